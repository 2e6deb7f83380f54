// Kernel (".krn") and filter (".flt") files read into the program's one kernel and one filter.
#pragma once

#include <cstdint>

constexpr int kMaxKernelSize = 15;
constexpr int kMaxTransferFunction = 79;

// A convolution kernel: `height` rows of `width` values, and the divisor (not checked).
struct KernelTable {
    int width = 0;
    int height = 0;
    int divisor = 0;
    std::int32_t values[kMaxKernelSize][kMaxKernelSize] = {};
};

// 0 when the kernel was read. A width or height outside 1..15 reports "invalid kernel
// dimensions" and returns its code; a missing file or any other bad input returns 1 without a
// message. The held kernel is dropped first in every case.
int load_kernel_file(const char* path);
// 0 when the transfer function was read; otherwise the reported code (2 when the file cannot
// be opened, the held function then staying; 3 when the file holds no function line or the
// line is longer than 79 characters, the held function then cleared).
int load_filter_file(const char* path);
void free_kernel();

// The held kernel, or null when none is held.
const KernelTable* held_kernel();
// The held transfer function; empty when no filter is held.
const char* transfer_function();

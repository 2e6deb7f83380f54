// Kernel (".krn") and filter (".flt") files: a convolution kernel and the text of a filter's
// transfer function.
#pragma once

#include <cstdint>
#include <string>

#include "base/error.h"

constexpr int kMaxKernelSize = 15;
constexpr int kMaxTransferFunction = 79;

// A convolution kernel: `height` rows of `width` values, and the divisor (not checked).
struct KernelTable {
    int width = 0;
    int height = 0;
    int divisor = 0;
    std::int32_t values[kMaxKernelSize][kMaxKernelSize] = {};
};

// How reading a kernel file ended: read, no such file, a width or height outside 1..15, or
// any other bad input (a missing line, a row short of numbers, a divisor beyond 32 bits).
enum class KernelFile { kRead, kCantOpen, kBadDimensions, kMalformed };
KernelFile read_kernel_file(const std::string& path, KernelTable* kernel);

// The first line of a filter file that is not a comment: kCantOpen when the file cannot be
// opened, kInvalidData when it holds no such line or the line is longer than 79 characters.
Error read_filter_file(const std::string& path, std::string* function);

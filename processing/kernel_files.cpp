// PLACEHOLDER until kernel and filter files land.
#include "processing/kernel_files.h"
int load_kernel_file(const char*) { return 1; }
int load_filter_file(const char*) { return 1; }
void free_kernel() {}

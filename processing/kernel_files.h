// Kernel (".krn") and filter (".flt") files read into the program's one kernel and one filter.
#pragma once

int load_kernel_file(const char* path);
int load_filter_file(const char* path);
void free_kernel();

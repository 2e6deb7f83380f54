// PLACEHOLDER until the memory budget lands.
#include "images/memory.h"
#include <cstdlib>
// Forwards allocation to malloc and release to free, so mem_alloc yields null on failure and
// mem_free accepts null.
long long memory_limit = 256ll << 20; long long bytes_allocated = 0; long long peak_bytes = 0; int block_count = 0; int release_mark = -1;
void* mem_alloc(std::size_t n) { return std::malloc(n); }
void mem_free(void* p) { std::free(p); }
void mem_mark() {}
void mem_release_to_mark() {}
void mem_reset_for_tests(long long limit) { memory_limit = limit; }

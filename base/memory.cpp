// The memory budget. Every large block passes through mem_alloc, which keeps a table of the
// live blocks so that the program stays within the budget given at start and so that a
// region of allocations (the JPEG library's, for instance) can be returned in one sweep.
#include "base/memory.h"

#include <cstdlib>

long long memory_limit = 256ll << 20;
long long bytes_allocated = 0;
long long peak_bytes = 0;
int block_count = 0;
int release_mark = -1;

namespace {

struct BlockEntry {
    void* address;
    std::size_t size;
};

BlockEntry block_table[kMaxBlocks];

void remove_entry(int i) {
    bytes_allocated -= static_cast<long long>(block_table[i].size);
    std::free(block_table[i].address);
    for (int k = i + 1; k < block_count; ++k) block_table[k - 1] = block_table[k];
    --block_count;
}

}  // namespace

void* mem_alloc(std::size_t size) {
    long long remaining = memory_limit - bytes_allocated;
    if (remaining < 0 || size > static_cast<unsigned long long>(remaining)) return nullptr;
    // A full table refuses the block: one that mem_free could never find again would be
    // counted nowhere and freed never.
    if (block_count >= kMaxBlocks) return nullptr;
    // A zero-byte request still gets a distinct block, so that null always means refusal.
    void* block = std::malloc(size ? size : 1);
    if (!block) return nullptr;
    block_table[block_count++] = {block, size};
    bytes_allocated += static_cast<long long>(size);
    if (bytes_allocated > peak_bytes) peak_bytes = bytes_allocated;
    return block;
}

void mem_free(void* block) {
    if (!block) return;
    for (int i = block_count - 1; i >= 0; --i) {
        if (block_table[i].address == block) {
            remove_entry(i);
            return;
        }
    }
}

void mem_mark() { release_mark = block_count; }

void mem_release_to_mark() {
    if (release_mark >= 0 && release_mark <= block_count) {
        while (block_count > release_mark) remove_entry(block_count - 1);
    }
    release_mark = -1;
}

void mem_reset_for_tests(long long limit) {
    memory_limit = limit;
    bytes_allocated = 0;
    peak_bytes = 0;
    block_count = 0;
    release_mark = -1;
}

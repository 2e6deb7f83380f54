// The memory budget. Every large block passes through mem_alloc, which keeps a table of the
// live blocks so that the program stays within the budget given at start and so that a
// region of allocations (the JPEG library's, for instance) can be returned in one sweep.
#include "base/memory.h"

#include <cstdlib>

namespace {

struct BlockEntry {
    void* address;
    std::size_t size;
};

struct Budget {
    long long limit = 256ll << 20;
    long long allocated = 0;
    long long peak = 0;
    int count = 0;
    int mark = -1;  // block-table position, or -1
    long long calls = 0;       // mem_alloc calls so far
    long long fail_from = 0;   // call number the exhaustion switch refuses, or 0
    bool fail_onward = false;  // and every call after it
    long long forced = 0;      // calls the switch refused
    BlockAdvice advice = nullptr;
    BlockEntry table[kMaxBlocks] = {};
};

// Set before any code runs: the exhaustion switch is armed from a static initialiser of another
// file (QZ_FAIL_ALLOC), which a budget initialised at run time would overwrite.
constinit Budget budget;

void remove_entry(int i) {
    budget.allocated -= static_cast<long long>(budget.table[i].size);
    std::free(budget.table[i].address);
    for (int k = i + 1; k < budget.count; ++k) budget.table[k - 1] = budget.table[k];
    --budget.count;
}

}  // namespace

void set_memory_limit(long long bytes) { budget.limit = bytes; }
long long memory_limit() { return budget.limit; }
long long bytes_allocated() { return budget.allocated; }
long long peak_bytes() { return budget.peak; }
int block_count() { return budget.count; }
void set_block_advice(BlockAdvice advice) { budget.advice = advice; }

namespace {

void* take_block(std::size_t size, bool zeroed) {
    ++budget.calls;
    if (budget.fail_from > 0 &&
        (budget.calls == budget.fail_from || (budget.fail_onward && budget.calls > budget.fail_from))) {
        ++budget.forced;
        return nullptr;
    }
    long long remaining = budget.limit - budget.allocated;
    if (remaining < 0 || size > static_cast<unsigned long long>(remaining)) return nullptr;
    // A full table refuses the block: one that mem_free could never find again would be
    // counted nowhere and freed never.
    if (budget.count >= kMaxBlocks) return nullptr;
    // A zero-byte request still gets a distinct block, so that null always means refusal.
    void* block = zeroed ? std::calloc(size ? size : 1, 1) : std::malloc(size ? size : 1);
    if (!block) return nullptr;
    if (budget.advice) budget.advice(block, size);
    budget.table[budget.count++] = {block, size};
    budget.allocated += static_cast<long long>(size);
    if (budget.allocated > budget.peak) budget.peak = budget.allocated;
    return block;
}

}  // namespace

void* mem_alloc(std::size_t size) { return take_block(size, false); }
void* mem_alloc_zeroed(std::size_t size) { return take_block(size, true); }

void mem_free(void* block) {
    if (!block) return;
    for (int i = budget.count - 1; i >= 0; --i) {
        if (budget.table[i].address == block) {
            remove_entry(i);
            return;
        }
    }
}

void mem_mark() { budget.mark = budget.count; }

void mem_release_to_mark() {
    if (budget.mark >= 0 && budget.mark <= budget.count) {
        while (budget.count > budget.mark) remove_entry(budget.count - 1);
    }
    budget.mark = -1;
}

void mem_release_from(int first) {
    if (first < 0) first = 0;
    while (budget.count > first) remove_entry(budget.count - 1);
    if (budget.mark > budget.count) budget.mark = -1;
}

void mem_fail_at(long long nth, bool onward) {
    budget.fail_from = nth > 0 ? budget.calls + nth : 0;
    budget.fail_onward = nth > 0 && onward;
}

long long mem_alloc_calls() { return budget.calls; }
long long mem_forced_failures() { return budget.forced; }

void mem_reset_for_tests(long long limit) {
    budget.limit = limit;
    budget.allocated = 0;
    budget.peak = 0;
    budget.count = 0;
    budget.mark = -1;
    budget.fail_from = 0;
    budget.fail_onward = false;
}

// The memory budget: every large block of the program comes from mem_alloc, which refuses a
// request that would take the live total past memory_limit.
#pragma once

#include <cstddef>
#include <utility>

constexpr int kMaxBlocks = 4096;

// The budget is the process's own, like the heap it stands on: one for the program, set once
// at start (tests set it afresh for each case).
void set_memory_limit(long long bytes);
long long memory_limit();     // bytes the program may hold in blocks
long long bytes_allocated();  // sum of the live blocks
long long peak_bytes();       // largest bytes_allocated so far
int block_count();            // live blocks in the block table

// Called with every block mem_alloc hands out, before it is used (the starter has the kernel
// back large ones with huge pages there); null, the default: nothing is called.
using BlockAdvice = void (*)(void* block, std::size_t size);
void set_block_advice(BlockAdvice advice);

// A block of `size` bytes, or null when the budget (or the system) cannot give it.
void* mem_alloc(std::size_t size);
// The same, every byte zero. A large block comes straight from the system's zeroed pages, which
// take no memory until something is written into them.
void* mem_alloc_zeroed(std::size_t size);
// Returns a block taken from mem_alloc; a block unknown to the table is left alone.
void mem_free(void* block);
void mem_mark();
void mem_release_to_mark();
// Frees the blocks at table position `first` and above: those taken since block_count() was
// `first`, when none older has been freed in the meantime (an older one freed moves the newer
// down, and the first of them is then kept). What a program's exit would free, for a harness
// that runs the program's work many times in one process.
void mem_release_from(int first);
// Forgets every block and the mark (tests use it between cases); frees nothing.
void mem_reset_for_tests(long long limit);

// The exhaustion switch, for tests: the nth mem_alloc from now (1 = the next) is refused as if
// the budget had run out, and with `onward` every one after it too, so that every way a
// shortage can strike is run on purpose. nth 0 takes the switch back. Programs arm it from
// QZ_FAIL_ALLOC (platform/dos/faults.h).
void mem_fail_at(long long nth, bool onward = false);
// Calls of mem_alloc since the program started, and how many of them the switch refused.
long long mem_alloc_calls();
long long mem_forced_failures();

// Owner of one mem_alloc block of T[count]: freed when it goes out of scope.
template <class T>
class MemBlock {
public:
    MemBlock() = default;
    explicit MemBlock(std::size_t count)
        : data_(count ? static_cast<T*>(mem_alloc(count * sizeof(T))) : nullptr), count_(data_ ? count : 0) {}
    ~MemBlock() { reset(); }
    MemBlock(const MemBlock&) = delete;
    MemBlock& operator=(const MemBlock&) = delete;
    MemBlock(MemBlock&& o) noexcept : data_(std::exchange(o.data_, nullptr)), count_(std::exchange(o.count_, 0)) {}
    MemBlock& operator=(MemBlock&& o) noexcept {
        if (this != &o) {
            reset();
            data_ = std::exchange(o.data_, nullptr);
            count_ = std::exchange(o.count_, 0);
        }
        return *this;
    }
    void reset() {
        if (data_) mem_free(data_);
        data_ = nullptr;
        count_ = 0;
    }
    // Gives up ownership; the caller frees the block with mem_free.
    T* release() {
        count_ = 0;
        return std::exchange(data_, nullptr);
    }
    T* get() const { return data_; }
    std::size_t size() const { return count_; }
    explicit operator bool() const { return data_ != nullptr; }
    T& operator[](std::size_t i) const { return data_[i]; }

private:
    T* data_ = nullptr;
    std::size_t count_ = 0;
};

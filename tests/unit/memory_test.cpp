#include "base/memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

class MemoryTest : public ::testing::Test {
protected:
    void SetUp() override { mem_reset_for_tests(1 << 20); }
};

TEST_F(MemoryTest, refuses_more_than_the_remaining_budget_even_when_the_system_could_give_it) {
    void* a = mem_alloc(1000);
    ASSERT_NE(a, nullptr);
    // 1048576 - 1000 leaves 1047576 bytes; a request for one more must fail and leave the byte and
    // block counts as they were.
    const std::size_t remaining = (1 << 20) - 1000;
    EXPECT_EQ(mem_alloc(remaining + 1), nullptr);
    EXPECT_EQ(bytes_allocated(), 1000);
    EXPECT_EQ(block_count(), 1);
    void* b = mem_alloc(remaining);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(bytes_allocated(), 1 << 20);
    EXPECT_EQ(mem_alloc(1), nullptr);
    void* empty = mem_alloc(0);
    EXPECT_NE(empty, nullptr) << "an empty block fits a full budget";
    mem_free(empty);
    mem_free(a);
    mem_free(b);
    // The peak keeps its highest value after the blocks are freed.
    EXPECT_EQ(peak_bytes(), 1 << 20);
}

TEST_F(MemoryTest, free_returns_the_size_and_ignores_unknown_blocks) {
    void* a = mem_alloc(100);
    void* b = mem_alloc(200);
    int outside = 0;
    mem_free(&outside);
    mem_free(nullptr);
    EXPECT_EQ(block_count(), 2);
    EXPECT_EQ(bytes_allocated(), 300);
    mem_free(a);
    EXPECT_EQ(block_count(), 1);
    EXPECT_EQ(bytes_allocated(), 200);
    mem_free(a);  // already gone: nothing happens
    EXPECT_EQ(bytes_allocated(), 200);
    mem_free(b);
    EXPECT_EQ(bytes_allocated(), 0);
    EXPECT_EQ(peak_bytes(), 300);
}

TEST_F(MemoryTest, release_to_mark_frees_only_the_blocks_after_the_mark) {
    void* keep = mem_alloc(10);
    mem_mark();
    mem_alloc(20);
    void* freed_early = mem_alloc(30);
    mem_alloc(40);
    mem_free(freed_early);
    // The mark stands after one block, so the blocks of 20 and 40 bytes go, the one of 30 is
    // already gone, and 10 bytes stay.
    mem_release_to_mark();
    EXPECT_EQ(block_count(), 1);
    EXPECT_EQ(bytes_allocated(), 10);
    // The release used up the mark: a second one frees nothing, not even a newer block.
    void* later = mem_alloc(50);
    mem_release_to_mark();
    EXPECT_EQ(block_count(), 2);
    EXPECT_EQ(bytes_allocated(), 60);
    mem_free(later);
    mem_free(keep);
}

TEST_F(MemoryTest, a_mark_beyond_the_live_blocks_frees_nothing) {
    void* a = mem_alloc(10);
    void* b = mem_alloc(10);
    mem_mark();  // after two blocks
    mem_free(b);
    mem_free(a);
    void* c = mem_alloc(5);
    ASSERT_NE(c, nullptr);
    mem_release_to_mark();  // one block live: the mark lies beyond it
    EXPECT_EQ(block_count(), 1);
    EXPECT_EQ(bytes_allocated(), 5);
    // The mark is gone all the same: with three blocks live, a release frees none of them.
    void* d = mem_alloc(6);
    void* e = mem_alloc(7);
    // Had the mark survived at two blocks, this would free the third and leave 11 bytes instead of
    // 18.
    mem_release_to_mark();
    EXPECT_EQ(block_count(), 3);
    EXPECT_EQ(bytes_allocated(), 18);
    mem_free(e);
    mem_free(d);
    mem_free(c);
}

TEST_F(MemoryTest, release_from_a_position_frees_the_newer_blocks_and_never_an_older_one) {
    void* old_a = mem_alloc(10);
    void* old_b = mem_alloc(20);
    const int first = block_count();
    mem_alloc(30);
    mem_alloc(40);
    mem_release_from(first);
    EXPECT_EQ(block_count(), 2);
    EXPECT_EQ(bytes_allocated(), 30);
    // An older block freed meanwhile moves the newer down: the first of them stays, no older goes.
    mem_alloc(50);
    mem_alloc(60);
    mem_free(old_a);
    mem_release_from(first);
    EXPECT_EQ(block_count(), 2);
    EXPECT_EQ(bytes_allocated(), 70);
    mem_release_from(0);
    EXPECT_EQ(block_count(), 0);
    EXPECT_EQ(bytes_allocated(), 0);
    (void)old_b;
}

TEST_F(MemoryTest, a_full_block_table_refuses_rather_than_losing_track) {
    std::vector<void*> blocks;
    for (int i = 0; i < kMaxBlocks; ++i) {
        void* p = mem_alloc(1);
        ASSERT_NE(p, nullptr) << i;
        blocks.push_back(p);
    }
    EXPECT_EQ(mem_alloc(1), nullptr);
    EXPECT_EQ(block_count(), kMaxBlocks);
    // Freeing a block from the middle makes room in the table for one new block.
    mem_free(blocks[100]);
    void* again = mem_alloc(1);
    EXPECT_NE(again, nullptr);
    mem_free(again);
    for (int i = 0; i < kMaxBlocks; ++i)
        if (i != 100) mem_free(blocks[i]);
    EXPECT_EQ(block_count(), 0);
    EXPECT_EQ(bytes_allocated(), 0);
}

TEST_F(MemoryTest, mem_block_owner_frees_on_scope_exit_and_on_move) {
    {
        MemBlock<int> a(10);
        ASSERT_TRUE(a);
        EXPECT_EQ(bytes_allocated(), 40);
        // The move hands over the 40 bytes without a second allocation, so only b gives them back
        // at the end of the scope.
        MemBlock<int> b = std::move(a);
        EXPECT_FALSE(a);
        EXPECT_EQ(b.size(), 10u);
        // 1 << 20 ints need 4 MiB, four times the budget; a refused owner reports size 0, not the
        // size asked for.
        MemBlock<int> too_big(1 << 20);
        EXPECT_FALSE(too_big);
        EXPECT_EQ(too_big.size(), 0u);
    }
    EXPECT_EQ(bytes_allocated(), 0);
    EXPECT_EQ(block_count(), 0);
}

TEST_F(MemoryTest, exhaustion_switch_refuses_the_nth_block_or_every_block_from_it) {
    struct Case {
        long long nth;
        bool onward;
        const char* granted;  // the next five requests: 1 granted, 0 refused
    };
    const Case cases[] = {{1, false, "01111"}, {3, false, "11011"}, {3, true, "11000"}, {0, false, "11111"}};
    for (const Case& c : cases) {
        // These counters run on from case to case, so only their growth over the five requests is
        // compared.
        const long long calls = mem_alloc_calls();
        const long long forced = mem_forced_failures();
        // The count of requests starts anew here: {3, true} grants two and refuses three, although
        // the earlier cases already made ten.
        mem_fail_at(c.nth, c.onward);
        std::string granted;
        std::vector<void*> blocks;
        for (int i = 0; i < 5; ++i) {
            void* p = mem_alloc(8);
            granted += p ? '1' : '0';
            blocks.push_back(p);
        }
        mem_fail_at(0);
        // Refused requests left null entries in the list, which mem_free ignores.
        for (void* p : blocks) mem_free(p);
        EXPECT_EQ(granted, c.granted) << c.nth << (c.onward ? "+" : "");
        EXPECT_EQ(mem_alloc_calls() - calls, 5);
        EXPECT_EQ(mem_forced_failures() - forced, static_cast<long long>(std::count(granted.begin(), granted.end(), '0')));
        EXPECT_EQ(bytes_allocated(), 0);
    }
    // Taking the switch back leaves the budget as it was.
    void* p = mem_alloc(8);
    EXPECT_NE(p, nullptr);
    mem_free(p);
}

}  // namespace

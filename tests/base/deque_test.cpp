/*
 * Checks a double-ended queue that stores its elements in fixed-size blocks, with regard to both
 * its contents and its memory behaviour. The third template argument is the base-2 logarithm of
 * the block length, so 5 means 32 elements. Several tests compare element addresses and block
 * counts to show that appending leaves elements in place and that emptied blocks are used again.
 * Another runs random operations on the queue and on std::deque side by side and expects equal
 * results.
 */
#include <base/deque.h>
#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <vector>

namespace deque_test {

TEST(FastDeque, AppendingNeverMovesElements) {
    kqfastdeque<int, kqmalloc_alloc, 5> d;
    EXPECT_TRUE(d.empty());
    EXPECT_EQ(d.block_count(), 0u);

    std::vector<int*> addresses;
    // The address returned by push_back is kept and compared after all 1,000 insertions, so an
    // element moved by later growth would be noticed.
    for (int i = 0; i < 1000; ++i)
        addresses.push_back(&d.push_back(i));
    EXPECT_EQ(d.block_count(), 32u);  // ceil(1000 / 32)

    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(&d[i], addresses[i]);
        ASSERT_EQ(d[i], i);
    }
    // Elements of one block are contiguous.
    EXPECT_EQ(&d[31], &d[0] + 31);
    EXPECT_EQ(d.front(), 0);
    EXPECT_EQ(d.back(), 999);
}

TEST(FastDeque, BlocksEmptiedAtTheFrontAreReused) {
    kqfastdeque<uint32, kqmalloc_alloc, 5> d;
    for (uint32 i = 0; i < 64; ++i)
        d.push_back(i);
    ASSERT_EQ(d.block_count(), 2u);
    uint32* firstBlock = &d[0];

    for (int i = 0; i < 32; ++i)
        d.pop_front();
    // Popping 32 elements empties the first block, yet the count stays at 2 because the block is
    // kept for reuse.
    EXPECT_EQ(d.front(), 32u);
    EXPECT_EQ(d.block_count(), 2u);

    // The next element past the second block lands in the recycled first block.
    EXPECT_EQ(&d.push_back(64), firstBlock);
    EXPECT_EQ(d.block_count(), 2u);

    // A queue that empties restarts in its current block.
    while (!d.empty())
        d.pop_front();
    d.push_back(7);
    d.push_back(8);
    EXPECT_EQ(d.block_count(), 2u);
    EXPECT_EQ(d.front(), 7u);
}

TEST(FastDeque, SteadyQueueKeepsItsBlocks) {
    kqfastdeque<uint32, kqmalloc_alloc, 5> d;
    uint32 next = 0, expected = 0;
    for (int i = 0; i < 100; ++i)
        d.push_back(next++);
    const size_t blocks = d.block_count();
    for (int round = 0; round < 20000; ++round) {
        d.push_back(next++);
        ASSERT_EQ(d.front(), expected++);
        d.pop_front();
    }
    EXPECT_EQ(d.size(), 100u);
    // 100 elements fill four blocks at the start. As the queue slides, up to 101 elements can
    // begin at the last slot of a block and touch five, hence the one extra. Any further growth
    // would mean that blocks are not recycled.
    EXPECT_LE(d.block_count(), blocks + 1);
}

TEST(FastDeque, MatchesStdDequeForBothEnds) {
    std::mt19937 rng(99);
    kqfastdeque<uint64, kqaligned_alloc, 5> d;
    std::deque<uint64> model;
    for (int step = 0; step < 20000; ++step) {
        const uint32 op = rng() % 10;
        // A value is drawn even when the operation does not use it, so the random sequence depends
        // only on the step number. Pushes are twice as likely as pops, so the queue tends to grow
        // between the rare clears.
        const uint64 v = rng();
        if (op < 4) {
            d.push_back(v);
            model.push_back(v);
        } else if (op < 6) {
            d.push_front(v);
            model.push_front(v);
        } else if (op < 8) {
            if (!model.empty()) {
                d.pop_front();
                model.pop_front();
            }
        } else if (op < 9) {
            if (!model.empty()) {
                d.pop_back();
                model.pop_back();
            }
        } else if (step % 997 == 0) {
            d.clear();
            model.clear();
        }
        ASSERT_EQ(d.size(), model.size());
        if (!model.empty()) {
            ASSERT_EQ(d.front(), model.front());
            ASSERT_EQ(d.back(), model.back());
        }
        // Walking the iterators costs time in proportion to the size, so the full contents are
        // compared only every 500 steps.
        if (step % 500 == 0) {
            const std::vector<uint64> got(d.begin(), d.end());
            ASSERT_EQ(got, std::vector<uint64>(model.begin(), model.end()));
        }
    }
}

TEST(FastDeque, LargeBlocksCopyAndMove) {
    kqfastdeque<uint16, kqmalloc_alloc, 10> d;
    for (int i = 0; i < 3000; ++i)
        d.push_back((uint16)i);
    d.push_front(9);
    // 3,000 elements take three blocks of 1,024. The front insertion opens a fourth, although the
    // last block still has room, because that room lies at the other end.
    EXPECT_EQ(d.block_count(), 4u);

    kqfastdeque<uint16, kqmalloc_alloc, 10> copy(d);
    EXPECT_EQ(copy.size(), 3001u);
    EXPECT_EQ(copy[0], 9);
    EXPECT_EQ(copy[3000], 2999);
    // Element 1 of the original must still be 0 afterwards, which shows that the copy has blocks
    // of its own.
    copy[1] = 77;
    EXPECT_EQ(d[1], 0);

    kqfastdeque<uint16, kqmalloc_alloc, 10> moved(std::move(copy));
    // The queue itself promises that a moved-from object is empty, so reading copy here is
    // intended.
    EXPECT_TRUE(copy.empty());
    EXPECT_EQ(moved[1], 77);

    kqfastdeque<uint16, kqmalloc_alloc, 9> small;
    // Inserting at the front of a queue that has no blocks yet must work without an earlier
    // push_back.
    small.push_front(1);
    small.push_front(2);
    EXPECT_EQ(small.front(), 2);
    EXPECT_EQ(small.back(), 1);
}

}  // namespace deque_test

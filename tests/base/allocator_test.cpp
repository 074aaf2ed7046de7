#include <base/allocator.h>
#include <base/exception.h>
#include <gtest/gtest.h>

namespace allocator_test {

TEST(LinearAllocator, BlockRules) {
    KQLinearAllocator a(4096);
    EXPECT_EQ(a.GetTotalAllocatedSize(), 0u);

    // 100 and 3000 bytes share one block; 100 is rounded up to 104.
    char* p1 = (char*)a.Allocate(100);
    char* p2 = (char*)a.Allocate(3000);
    EXPECT_EQ(p2, p1 + 104);
    EXPECT_EQ(a.GetTotalAllocatedSize(), 4096u);
    EXPECT_EQ((uintptr)p1 % 8, 0u);

    // 2048 is half a block: it gets a block of its own, which has nothing left over.
    char* p3 = (char*)a.Allocate(2048);
    EXPECT_EQ(a.GetTotalAllocatedSize(), 4096u + 2048u);
    EXPECT_FALSE(p3 >= p1 && p3 < p1 + 4096);

    // So the next small request opens a new full block; the old block's tail is abandoned.
    char* p4 = (char*)a.Allocate(8);
    EXPECT_EQ(a.GetTotalAllocatedSize(), 2 * 4096u + 2048u);
    char* p5 = (char*)a.Allocate(1);
    EXPECT_EQ(p5, p4 + 8);

    for (char* p : {p1, p2 + 2999, p3, p3 + 2047, p4, p5})
        EXPECT_TRUE(a.Contains(p));
    EXPECT_FALSE(a.Contains(p3 + 2048));
    int outside;
    EXPECT_FALSE(a.Contains(&outside));

    // Reset keeps only the newest block and rewinds it.
    a.Reset();
    EXPECT_EQ(a.GetTotalAllocatedSize(), 4096u);
    EXPECT_FALSE(a.Contains(p1));
    EXPECT_EQ(a.Allocate(16), p4);

    a.Clear();
    EXPECT_EQ(a.GetTotalAllocatedSize(), 0u);
    EXPECT_FALSE(a.Contains(p4));
    a.Reset();  // nothing to keep
    EXPECT_EQ(a.GetTotalAllocatedSize(), 0u);
    EXPECT_NE(a.Allocate(8), nullptr);
}

TEST(LinearAllocator, AlignedAndSlowAllocations) {
    KQLinearAllocator a(1024);
    a.Allocate(8);
    for (size_t align : {16u, 64u, 256u}) {
        void* p = a.Allocate(24, align);
        EXPECT_EQ((uintptr)p % align, 0u) << align;
        EXPECT_TRUE(a.Contains((char*)p + 23));
    }

    struct alignas(32) Wide {
        char c[40];
    };
    EXPECT_EQ((uintptr)a.Allocate<Wide>() % 32, 0u);

    // Up to 8 the alignment adds nothing.
    char* q = (char*)a.Allocate(3, 4);
    EXPECT_EQ((char*)a.Allocate(1, 8), q + 8);

    // AllocateSlow always opens a block, even when the current one has room.
    const size_t before = a.GetTotalAllocatedSize();
    char* s = (char*)a.AllocateSlow(10);
    EXPECT_EQ(a.GetTotalAllocatedSize(), before + 1024);
    EXPECT_EQ((char*)a.Allocate(8), s + 16);
    void* big = a.AllocateSlow(600, 128);  // 600 + 127 rounded: a block of its own
    EXPECT_EQ((uintptr)big % 128, 0u);
    EXPECT_EQ(a.GetTotalAllocatedSize(), before + 1024 + 728);
}

TEST(LinearAllocator, SwapExchangesEverything) {
    KQLinearAllocator a(256), b(4096);
    void* pa = a.Allocate(16);
    a.Allocate(16);
    b.Allocate(8);
    a.Swap(b);
    EXPECT_TRUE(b.Contains(pa));
    EXPECT_FALSE(a.Contains(pa));
    EXPECT_EQ(a.GetTotalAllocatedSize(), 4096u);
    EXPECT_EQ(b.GetTotalAllocatedSize(), 256u);
    EXPECT_EQ((char*)b.Allocate(8), (char*)pa + 32);  // b carries a's free pointer
    b.Allocate(216);                                   // fills the block exactly
    b.Allocate(8);                                     // a new block of b's new size, 256
    EXPECT_EQ(b.GetTotalAllocatedSize(), 512u);
}

TEST(LinearAllocator, ImpossibleRequestsThrow) {
    KQLinearAllocator a(4096);
    a.Allocate(8);
    EXPECT_THROW(a.Allocate(SIZE_MAX), KQAllocationFailedException);
    EXPECT_THROW(a.Allocate(SIZE_MAX - 10, 64), KQAllocationFailedException);
    EXPECT_THROW(a.AllocateSlow(SIZE_MAX - 20), KQAllocationFailedException);
    EXPECT_EQ(a.GetTotalAllocatedSize(), 4096u);
}

TEST(FixedLinearAllocator, ThrowsWhenFull) {
    alignas(16) char buffer[64];
    KQFixedLinearAllocator a(buffer, sizeof buffer);
    EXPECT_EQ(a.Allocate(1), buffer);
    EXPECT_EQ(a.Allocate(40), buffer + 8);
    EXPECT_EQ(a.GetFreeSize(), 16u);
    try {
        a.Allocate(17);
        FAIL() << "no exception";
    } catch (const KQAllocationFailedException& e) {
        EXPECT_STREQ(e.what(), "Out of memory");
    }
    EXPECT_EQ(a.Allocate(16), buffer + 48);
    EXPECT_TRUE(a.Contains(buffer + 63));
    a.Reset();
    EXPECT_EQ(a.Allocate(16, 16), buffer);
}

TEST(Allocators, ThrowOom) {
    EXPECT_THROW(kqallocator_base::throw_oom(), KQAllocationFailedException);
    void* p = kqaligned_alloc::allocate(33);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ((uintptr)p % 16, 0u);
    kqaligned_alloc::deallocate(p);
}

}  // namespace allocator_test

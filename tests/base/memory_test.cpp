#include <base/memory.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <vector>

namespace memory_test {

TEST(KQMemoryAlloc, AlignedBlocksAreAlignedWritableAndRecordTheRawPointer) {
    for (size_t align : {1, 2, 4, 8, 16, 64, 4096}) {
        for (size_t size : {0, 1, 100, 5000}) {
            void* p = KQAlignedMalloc(size, align);
            ASSERT_NE(p, nullptr);
            EXPECT_EQ((uintptr_t)p % align, 0u) << "align " << align;

            // The raw block address is stored just below, at most align + 7 bytes back.
            uintptr_t raw;
            memcpy(&raw, (char*)p - 8, 8);
            EXPECT_EQ(((raw + align + 7) & ~(uintptr_t)(align - 1)), (uintptr_t)p);

            // ASan flags any byte outside the malloc'd block.
            memset(p, 0xA5, size);
            KQAlignedFree(p);
        }
    }
}

TEST(KQMemoryAlloc, ThrowingFormThrowsOnFailure) {
    void* p = KQAlignedMallocThrow(100, 64);
    EXPECT_EQ((uintptr_t)p % 64, 0u);
    KQAlignedFree(p);

    // A size that cannot be represented with the alignment slack fails before reaching malloc.
    EXPECT_EQ(KQAlignedMalloc(SIZE_MAX - 3, 16), nullptr);
    EXPECT_THROW(KQAlignedMallocThrow(SIZE_MAX - 3, 16), std::bad_alloc);
}

TEST(KQMemoryAlloc, PageBlocksHaveAHeaderPageWithTheMappingLength) {
    struct Case {
        size_t size;
        size_t mapped;
    };
    for (const Case& c : {Case { 1, 8192 }, Case { 4096, 8192 }, Case { 4097, 12288 },
                          Case { 0, 4096 }}) {
        char* p = (char*)KQAlignedVirtualAlloc(c.size);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ((uintptr_t)p % 4096, 0u);

        size_t len;
        memcpy(&len, p - 4096, sizeof len);
        EXPECT_EQ(len, c.mapped) << "size " << c.size;

        // Every byte of the caller's pages is writable and starts zeroed.
        for (size_t i = 0; i < c.mapped - 4096; ++i)
            ASSERT_EQ(p[i], 0);
        memset(p, 0x5A, c.mapped - 4096);
        KQAlignedVirtualFree(p);
    }
    KQAlignedVirtualFree(nullptr);
}

// A buffer with guard bytes on both sides; fills start at an odd offset so the functions
// must cope with unaligned destinations.
struct Guarded {
    static constexpr size_t kPad = 7;
    std::vector<uint8_t> buf;

    explicit Guarded(size_t n) : buf(n + 2 * kPad, 0xEE) {}
    uint8_t* data() { return buf.data() + kPad; }
    void ExpectGuardsIntact(size_t n) const {
        for (size_t i = 0; i < kPad; ++i) {
            EXPECT_EQ(buf[i], 0xEE);
            EXPECT_EQ(buf[kPad + n + i], 0xEE);
        }
    }
};

TEST(KQMemoryFill, ElementFillsWriteCountElements) {
    static const uint8_t pattern16[16] = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16 };
    static const void* const ptrValue = (const void*)(uintptr_t)0x1122334455667788ULL;

    struct Case {
        const char* name;
        size_t elemSize;
        void (*fill)(void*, size_t);
        uint8_t (*expected)(size_t byteIndex);
    };
    const Case cases[] = {
        { "8", 1, [](void* p, size_t n) { KQMemset8(p, 0x3C, n); }, [](size_t) -> uint8_t { return 0x3C; } },
        { "16", 2, [](void* p, size_t n) { KQMemset16(p, 0xBBAA, n); },
          [](size_t i) -> uint8_t { return i % 2 ? 0xBB : 0xAA; } },
        { "24", 3, [](void* p, size_t n) { KQMemset24(p, 1122867, n); },
          [](size_t i) -> uint8_t { return (uint8_t)(0x33 - 0x11 * (i % 3)); } },
        { "32", 4, [](void* p, size_t n) { KQMemset32(p, 0x44332211, n); },
          [](size_t i) -> uint8_t { return (uint8_t)(0x11 * (i % 4 + 1)); } },
        { "64", 8, [](void* p, size_t n) { KQMemset64(p, 0x8877665544332211ULL, n); },
          [](size_t i) -> uint8_t { return (uint8_t)(0x11 * (i % 8 + 1)); } },
        { "128", 16, [](void* p, size_t n) { KQMemset128(p, pattern16, n); },
          [](size_t i) -> uint8_t { return (uint8_t)(i % 16 + 1); } },
        { "ptr", 8, [](void* p, size_t n) { KQMemsetPointer(p, ptrValue, n); },
          [](size_t i) -> uint8_t { return (uint8_t)(0x88 - 0x11 * (i % 8)); } },
    };

    for (const Case& c : cases) {
        for (size_t count : { 0, 1, 2, 3, 4, 5, 9, 17 }) {
            const size_t bytes = count * c.elemSize;
            Guarded g(bytes + 1);
            uint8_t* p = g.data() + 1;
            c.fill(p, count);
            for (size_t i = 0; i < bytes; ++i)
                ASSERT_EQ(p[i], c.expected(i)) << c.name << " count " << count << " byte " << i;
            EXPECT_EQ(p[bytes], 0xEE) << c.name << " count " << count;
            EXPECT_EQ(p[-1], 0xEE);
            g.ExpectGuardsIntact(bytes + 1);
        }
    }
}

TEST(KQMemoryFill, Memset24WritesLowMiddleHighBytes) {
    uint8_t buf[8] = {};
    KQMemset24(buf, 1122867, 2);
    const uint8_t expected[8] = { 0x33, 0x22, 0x11, 0x33, 0x22, 0x11, 0, 0 };
    EXPECT_EQ(memcmp(buf, expected, 8), 0);
}

TEST(KQMemoryFill, RectFillsTouchOnlyTheRectangle) {
    // 4 rows of 10 bytes; the rectangle is 3 elements wide at column 1 of rows 0..2.
    constexpr ptrdiff_t kPitch = 10;
    struct Case {
        size_t elemSize;
        void (*fill)(void*, ptrdiff_t, size_t, size_t);
        uint8_t value;  // every byte of the element
    };
    const Case cases[] = {
        { 1, [](void* p, ptrdiff_t pitch, size_t w, size_t h) { KQMemset8Rect(p, pitch, 0x77, w, h); }, 0x77 },
        { 2, [](void* p, ptrdiff_t pitch, size_t w, size_t h) { KQMemset16Rect(p, pitch, 0x7777, w, h); }, 0x77 },
        { 3, [](void* p, ptrdiff_t pitch, size_t w, size_t h) { KQMemset24Rect(p, pitch, 0x777777, w, h); }, 0x77 },
        { 4, [](void* p, ptrdiff_t pitch, size_t w, size_t h) { KQMemset32Rect(p, pitch, 0x77777777, w, h); }, 0x77 },
    };

    for (const Case& c : cases) {
        uint8_t buf[4 * kPitch];
        // Width or height 0 does nothing.
        memset(buf, 0, sizeof buf);
        c.fill(buf + 1, kPitch, 0, 3);
        c.fill(buf + 1, kPitch, 2, 0);
        for (uint8_t b : buf)
            ASSERT_EQ(b, 0);

        // Forward pitch: rows 0..2.
        c.fill(buf + 1, kPitch, 2, 3);
        for (size_t y = 0; y < 4; ++y)
            for (size_t x = 0; x < (size_t)kPitch; ++x) {
                const bool inside = y < 3 && x >= 1 && x < 1 + 2 * c.elemSize;
                ASSERT_EQ(buf[y * kPitch + x], inside ? c.value : 0)
                    << "elem " << c.elemSize << " x " << x << " y " << y;
            }

        // Negative pitch from the last row walks upwards: rows 3..2.
        memset(buf, 0, sizeof buf);
        c.fill(buf + 3 * kPitch, -kPitch, 1, 2);
        for (size_t y = 0; y < 4; ++y)
            for (size_t x = 0; x < (size_t)kPitch; ++x) {
                const bool inside = y >= 2 && x < c.elemSize;
                ASSERT_EQ(buf[y * kPitch + x], inside ? c.value : 0);
            }
    }
}

TEST(KQMemoryCopy, MemcpyRect) {
    uint8_t src[6 * 8];
    for (size_t i = 0; i < sizeof src; ++i)
        src[i] = (uint8_t)(i + 1);

    uint8_t dst[6 * 8];

    // Zero width or height copies nothing (null pointers are never touched).
    memset(dst, 0, sizeof dst);
    KQMemcpyRect(dst, 8, src, 8, 0, 5);
    KQMemcpyRect(dst, 8, src, 8, 5, 0);
    KQMemcpyRect(nullptr, 8, nullptr, 8, 0, 0);
    for (uint8_t b : dst)
        ASSERT_EQ(b, 0);

    // Pitches equal to the width: one contiguous block of width x height bytes.
    memset(dst, 0, sizeof dst);
    KQMemcpyRect(dst, 5, src, 5, 5, 3);
    EXPECT_EQ(memcmp(dst, src, 15), 0);
    EXPECT_EQ(dst[15], 0);

    // Different pitches: rows of 3 bytes from a pitch-8 source to a pitch-4 destination.
    memset(dst, 0, sizeof dst);
    KQMemcpyRect(dst, 4, src + 1, 8, 3, 3);
    const uint8_t expected[12] = { 2, 3, 4, 0, 10, 11, 12, 0, 18, 19, 20, 0 };
    EXPECT_EQ(memcmp(dst, expected, 12), 0);

    // Negative destination pitch flips the rows.
    memset(dst, 0, sizeof dst);
    KQMemcpyRect(dst + 2 * 4, -4, src, 8, 4, 3);
    const uint8_t flipped[12] = { 17, 18, 19, 20, 9, 10, 11, 12, 1, 2, 3, 4 };
    EXPECT_EQ(memcmp(dst, flipped, 12), 0);
}

TEST(KQMemoryCopy, CompareRectLooksOnlyInsideTheRows) {
    uint8_t a[3 * 6], b[3 * 6];
    for (size_t i = 0; i < sizeof a; ++i)
        a[i] = b[i] = (uint8_t)i;

    // Bytes beyond the width differ in every row, but do not count.
    for (size_t y = 0; y < 3; ++y)
        b[y * 6 + 5] ^= 0xFF;
    EXPECT_FALSE(KQCompareRect(a, 6, b, 6, 5, 3));
    EXPECT_TRUE(KQCompareRect(a, 6, b, 6, 6, 3));

    // A difference in the last row of the rectangle is found.
    b[2 * 6 + 4] ^= 1;
    EXPECT_TRUE(KQCompareRect(a, 6, b, 6, 5, 3));
    EXPECT_FALSE(KQCompareRect(a, 6, b, 6, 5, 2));

    // Contiguous form (pitches equal to the width): one run over width x height bytes, which
    // here reaches the changed byte at offset 5 only when it spans more than one row.
    EXPECT_FALSE(KQCompareRect(a, 5, b, 5, 5, 1));
    EXPECT_TRUE(KQCompareRect(a, 3, b, 3, 3, 2));

    // Empty rectangles never differ.
    EXPECT_FALSE(KQCompareRect(a, 6, b, 6, 0, 3));
    EXPECT_FALSE(KQCompareRect(a, 6, b, 6, 6, 0));
}

TEST(KQMemoryCheck, MemCheck8FindsTheFirstDifferingByte) {
    uint8_t buf[48];
    for (size_t start : { 0, 3 }) {
        const size_t n = sizeof buf - start;
        memset(buf, 0x5A, sizeof buf);
        EXPECT_EQ(KQMemCheck8(buf + start, 0x5A, n), nullptr);
        EXPECT_EQ(KQMemCheck8(buf + start, 0x5A, 0), nullptr);

        for (size_t pos = 0; pos < n; ++pos) {
            memset(buf, 0x5A, sizeof buf);
            buf[start + pos] = 0x5B;
            // A later difference must not hide the first one.
            if (start + pos + 1 < sizeof buf)
                buf[start + pos + 1] = 0;
            ASSERT_EQ(KQMemCheck8(buf + start, 0x5A, n), buf + start + pos) << start << "/" << pos;
            // Not seen when outside the count.
            ASSERT_EQ(KQMemCheck8(buf + start, 0x5A, pos), nullptr);
        }
    }
}

TEST(KQMemoryCheck, InvertMemory) {
    uint8_t buf[21];
    for (size_t i = 0; i < sizeof buf; ++i)
        buf[i] = (uint8_t)(i * 37);

    KQInvertMemory(buf + 1, 19);
    for (size_t i = 0; i < sizeof buf; ++i) {
        const uint8_t v = (uint8_t)(i * 37);
        EXPECT_EQ(buf[i], (i >= 1 && i < 20) ? (uint8_t)~v : v) << i;
    }
}

TEST(KQMemorySwap, ScalarAndSSESwapExactlyTheRange) {
    alignas(16) uint8_t a[80], b[80];
    for (auto swap : { KQSwapMemoryScalar, KQSwapMemorySSE }) {
        for (size_t offA : { 0, 16, 1 }) {
            for (size_t offB : { 0, 5 }) {
                for (size_t n : { 0, 1, 15, 16, 17, 33, 48 }) {
                    for (size_t i = 0; i < 80; ++i) {
                        a[i] = (uint8_t)i;
                        b[i] = (uint8_t)(0x80 + i);
                    }
                    swap(a + offA, b + offB, n);
                    for (size_t i = 0; i < 80; ++i) {
                        const bool inA = i >= offA && i < offA + n;
                        const bool inB = i >= offB && i < offB + n;
                        ASSERT_EQ(a[i], inA ? (uint8_t)(0x80 + i - offA + offB) : (uint8_t)i);
                        ASSERT_EQ(b[i], inB ? (uint8_t)(i - offB + offA) : (uint8_t)(0x80 + i));
                    }
                }
            }
        }
    }
}

TEST(KQMemoryMisc, GuardedCopyAndRegionChecks) {
    char src[5] = "abcd", dst[5] = {};
    EXPECT_TRUE(KQMemcpyGuarded(dst, src, 5));
    EXPECT_STREQ(dst, "abcd");
    EXPECT_TRUE(KQMemcpyGuarded(nullptr, nullptr, 0));

    KQFastMemcpyPartial(dst, "wxyz", 4);
    KQFastMemcpyFinish();
    EXPECT_STREQ(dst, "wxyz");

    EXPECT_TRUE(KQIsValidReadRegion(nullptr, 0));
    EXPECT_FALSE(KQIsValidReadRegion(nullptr, 1));
    EXPECT_TRUE(KQIsValidReadRegion(src, 5));
    EXPECT_TRUE(KQIsValidWriteRegion(nullptr, 0));
    EXPECT_FALSE(KQIsValidWriteRegion(nullptr, 1));
    EXPECT_TRUE(KQIsValidWriteRegion(dst, 5));

    EXPECT_FALSE(IsMMXState());
}

}  // namespace memory_test

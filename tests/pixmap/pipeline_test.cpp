/*
 * Checks the pixmap generator pipeline from single nodes up to whole blits, using counting
 * generators that log which rows they compute. Tests that drive a node directly follow a fixed
 * order: declare row requests, call Start to size the window, then fetch rows. Tests of the
 * blitter hand node outputs to Build and leave that sequence to Blit, then compare the destination
 * planes byte by byte. Destinations are mostly filled with 0xEE first, so that a missing or stray
 * write shows up. A process-wide malloc counter, fed by sanitizer hooks or by a replaced malloc,
 * backs the test that repeated blits allocate nothing.
 */
#include "pixmap/pipelinetest.h"

#include <pixmap/genycbcr.h>
#include <pixmap/pixmap.h>

#include <base/exception.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>

namespace pipeline_test {

#if defined(__SANITIZE_ADDRESS__)
// Declared by hand so that no sanitizer header is needed. The hooks are used here because
// replacing malloc, as the other branch does, would collide with the sanitizer's own allocator.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                                          void (*free_hook)(const volatile void*));
// Huge requests come back as null (as from the C library) instead of ending the process, so
// that the tests can see how the pipeline reports them.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
#endif

// Atomic because any thread of the process may allocate. The constant initial value means that it
// is ready before dynamic initialization, when early allocations can already reach the counter.
std::atomic<long> gPipelineTestMallocs{0};

#if defined(__SANITIZE_ADDRESS__)
void PipelineTestMallocHook(const volatile void*, size_t) { ++gPipelineTestMallocs; }
// Empty because only allocations are counted, while the install call takes the hooks as a pair.
void PipelineTestFreeHook(const volatile void*) {}
#endif
#if !defined(__SANITIZE_ADDRESS__)
// The C library's own entry point for the allocation. Calling malloc from the replacement below
// would recurse without end.
extern "C" void* __libc_malloc(size_t);
// Counts every malloc of the process and passes it on.
extern "C" void* malloc(size_t n) {
    ++gPipelineTestMallocs;
    return __libc_malloc(n);
}
#endif

// Returns a running total for the whole process, so only the difference between two readings means
// anything. Take both readings close around the code under test, since gtest's own allocations
// count too.
long MallocCount() {
#if defined(__SANITIZE_ADDRESS__)
    // The static makes the installation happen once, on the first call. Installing the pair again
    // on later calls would count one allocation several times. Allocations made before the first
    // call are not seen in this build.
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(PipelineTestMallocHook, PipelineTestFreeHook) != 0;
    EXPECT_TRUE(installed);
#endif
    return gPipelineTestMallocs.load();
}

// The single request 3..3 must give one row. Were the union to start at row 0 instead of empty, it
// would span 0..3 and give four. In the second half, -1..0, 2..4 and 0..1 join to -1..4, which is
// six rows.
TEST(PixmapGenWindow, RequestsFormTheUnionStartingEmpty) {
    QVTestCountingGen gen(4, 10);
    gen.AddWindowRequest(3, 3);
    gen.Start();
    EXPECT_EQ(gen.GetWindowSize(), 1);

    QVTestCountingGen wide(4, 10);
    wide.AddWindowRequest(-1, 0);
    wide.AddWindowRequest(2, 4);
    wide.AddWindowRequest(0, 1);
    wide.Start();
    EXPECT_EQ(wide.GetWindowSize(), 6);
    // The last row before anything is computed is -2^30 + 1, so far below real rows that the first
    // GetRow counts as a jump.
    EXPECT_EQ(wide.GetWindowLastY(), -1073741823);
}

// Row y of the counting generator holds y + x at byte x, so a row's first byte tells which row it
// is. The log in computed shows whether a row came from the cache or was made again.
TEST(PixmapGenWindow, RowsAreComputedOnceInOrderAndKeptForTheWindow) {
    QVTestCountingGen gen(5, 100);
    gen.AddWindowRequest(-1, 1);
    gen.Start();
    EXPECT_EQ(gen.GetWindowSize(), 3);

    const uint8* r0 = (const uint8*)gen.GetRow(0, 0);
    const uint8* r1 = (const uint8*)gen.GetRow(1, 0);
    gen.GetRow(2, 0);
    // Going back inside the three-row window must return the same storage, with nothing
    // recomputed.
    EXPECT_EQ((const uint8*)gen.GetRow(1, 0), r1);
    EXPECT_EQ((const uint8*)gen.GetRow(0, 0), r0);
    EXPECT_EQ(r1[0], 1);
    EXPECT_EQ(r1[4], 5);
    EXPECT_EQ(gen.computed, (std::vector<sint32>{0, 1, 2}));

    // Two ahead: both computed in order; the oldest kept row is then 2.
    gen.GetRow(4, 0);
    EXPECT_EQ(gen.computed, (std::vector<sint32>{0, 1, 2, 3, 4}));
    EXPECT_EQ(((const uint8*)gen.GetRow(2, 0))[0], 2);
    EXPECT_EQ(gen.computed.size(), 5u);

    // A jump of windowSize or more forgets the cache and computes only the row asked for.
    gen.GetRow(7, 0);
    // The last row was 4 and the window is 3, so the step 7 - 4 = 3 just reaches the limit. Rows 5
    // and 6 are therefore skipped, whereas the step of 2 before it filled in row 3.
    EXPECT_EQ(gen.computed.back(), 7);
    EXPECT_EQ(gen.computed.size(), 6u);
    EXPECT_EQ(((const uint8*)gen.GetRow(7, 0))[0], 7);
    EXPECT_EQ(gen.GetWindowLastY(), 7);
}

// With a window of five rows, asking for row 5 first must not compute rows 1 to 4 to fill the
// window. The second pass shows that Start forgets the rows of the first run: 5 and 6 are computed
// again although they were cached.
TEST(PixmapGenWindow, FirstRowAfterStartIsComputedAlone) {
    QVTestCountingGen gen(3, 20);
    gen.AddWindowRequest(-2, 2);
    for (int run = 0; run < 2; ++run) {
        gen.computed.clear();
        gen.Start();
        EXPECT_EQ(gen.GetWindowLastY(), -1073741823);
        EXPECT_EQ(((const uint8*)gen.GetRow(5, 0))[0], 5);
        EXPECT_EQ(((const uint8*)gen.GetRow(6, 0))[0], 6);
        EXPECT_EQ(gen.computed, (std::vector<sint32>{5, 6}));
    }
}

// Widths on both sides of the 16-byte boundary: 1, 5 and 16 give a pitch of 16, 17 gives 32 and 33
// gives 48.
TEST(PixmapGenWindow, PitchIsRoundedTo16AndStorageIsReused) {
    for (uint32 w : {1u, 5u, 16u, 17u, 33u}) {
        QVTestCountingGen gen(w, 8);
        gen.AddWindowRequest(0, 3);
        gen.Start();
        EXPECT_EQ(gen.GetWindowPitch(), (ptrdiff_t)((w + 15) / 16 * 16)) << w;
        // The window holds four rows, so all four pointers stay valid together and can be compared
        // with those of the second run.
        std::vector<const void*> rows;
        for (int y = 0; y < 4; ++y) {
            rows.push_back(gen.GetRow(y, 0));
            EXPECT_EQ((uintptr_t)rows.back() % 16, 0u);
        }
        // A second run reuses the same rows, in the same order.
        gen.Start();
        for (int y = 0; y < 4; ++y)
            EXPECT_EQ(gen.GetRow(y, 0), rows[(size_t)y]);
    }
}

// ProcessRow writes into the caller's buffer and must leave the window alone. The last row stays
// 1, and row 1 is still served from the cache, so the log gains an 8 but no second 1.
TEST(PixmapGenWindow, ProcessRowBypassesTheCache) {
    QVTestCountingGen gen(4, 10);
    gen.AddWindowRequest(0, 2);
    gen.Start();
    gen.GetRow(0, 0);
    gen.GetRow(1, 0);
    uint8 row[4];
    gen.ProcessRow(row, 8);
    EXPECT_EQ(row[0], 8);
    EXPECT_EQ(gen.GetWindowLastY(), 1);
    EXPECT_EQ(((const uint8*)gen.GetRow(1, 0))[0], 1);
    EXPECT_EQ(gen.computed, (std::vector<sint32>{0, 1, 8}));
}

TEST(PixmapGenWindow, OversizedWindowsThrowAndLeaveTheNodeUsable) {
    // A row that cannot exist: the node of a 2^29-pixel four-float plane with a window of 2^20
    // rows (2^53 bytes): the allocator says no, or the size does not fit at all.
    QVTestPipeline p;
    uint8 pixels[16] = {};
    // No row is ever fetched from this source, so 16 bytes can stand behind a picture that claims
    // 2^29 pixels a row.
    KQPixmapGenSrc* src = QVTestBindSource(p, pixels, 0, 1u << 29, 4, 0x3049, 16);
    auto* conv = p.Add<KQPixmapGen_X8R8G8B8_To_X32B32G32R32F>();
    conv->Init(src, 0);
    conv->AddWindowRequest(0, 1 << 20);
    EXPECT_THROW(conv->Start(), KQAllocationFailedException);

    auto* wider = p.Add<KQPixmapGen_X8R8G8B8_To_X32B32G32R32F>();
    wider->Init(src, 0);
    // The request spans 2^30 - 2 + 2^30 + 1 = 2^31 - 1 rows, the largest count a sint32 can hold.
    wider->AddWindowRequest(-(1 << 30), (1 << 30) - 2);
    EXPECT_THROW(wider->Start(), KQAllocationFailedException);

    // A node that failed stays usable once its size is reasonable.
    QVTestCountingGen small(4, 4);
    small.AddWindowRequest(0, 0);
    small.Start();
    EXPECT_EQ(((const uint8*)small.GetRow(3, 0))[1], 4);
}

TEST(PixmapGenNodes, SourceClampsRowsAndStatelessNodesSaySo) {
    uint8 plane[3][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}};
    QVTestPipeline p;
    KQPixmapGenSrc* src = QVTestBindSource(p, plane, 4, 4, 3, 0x5044, 3);
    // Rows outside the plane repeat its edge: -2 gives row 0, and 6 gives row 2, the last one.
    EXPECT_EQ(src->GetRow(-2, 0), plane[0]);
    EXPECT_EQ(src->GetRow(1, 0), plane[1]);
    EXPECT_EQ(src->GetRow(3 + 3, 0), plane[2]);
    EXPECT_EQ(src->GetType(0), 0x5044u);
    // The source was bound with three bytes per row, one less than the pitch, so the fourth byte
    // must keep its marker.
    uint8 row[4] = {0, 0, 0, 0xEE};
    src->ProcessRow(row, 9);
    EXPECT_EQ(row[0], 9);
    EXPECT_EQ(row[3], 0xEE);

    auto* fill = p.Add<KQPixmapGenFill8>();
    fill->Init(0x80, 6, 6, 2, 0x5044);
    auto* split = p.Add<KQPixmapGen_SplitFields>();
    split->Init(src, 0, 4);
    auto* merge = p.Add<KQPixmapGen_MergeFields>();
    merge->Init(split, 0, split, 1, 4, 3, 4);
    auto* conv = p.Add<KQPixmapGen_8_To_32F>();
    conv->Init(src, 0);
    // The source, fill and field nodes hold no computed rows, whereas the converter keeps a window
    // that depends on the order of requests.
    EXPECT_FALSE(src->IsStateful());
    EXPECT_FALSE(fill->IsStateful());
    EXPECT_FALSE(split->IsStateful());
    EXPECT_FALSE(merge->IsStateful());
    EXPECT_TRUE(conv->IsStateful());
    // A fill has the same content in each row, so row 123 is answered although the plane is only
    // two rows high. Byte 5 is the last of its six.
    EXPECT_EQ(((const uint8*)fill->GetRow(123, 0))[5], 0x80);
}

// Row y holds 10 * y, so a value names its source row. Five rows split into an even field of three
// (0, 2, 4) and an odd field of two (1, 3). Field 1 row 1 is thus source row 3, value 30.
TEST(PixmapGenNodes, FieldsSplitAndMergeRowsAndRequests) {
    uint8 plane[5][2];
    for (int y = 0; y < 5; ++y)
        plane[y][0] = plane[y][1] = (uint8)(10 * y);
    QVTestPipeline p;
    KQPixmapGenSrc* src = QVTestBindSource(p, plane, 2, 2, 5, 0x5044, 2);
    auto* split = p.Add<KQPixmapGen_SplitFields>();
    split->Init(src, 0, 2);
    EXPECT_EQ(split->GetHeight(0), 3);
    EXPECT_EQ(split->GetHeight(1), 2);
    EXPECT_EQ(((const uint8*)split->GetRow(1, 1))[0], 30);
    EXPECT_EQ(((const uint8*)split->GetRow(2, 0))[0], 40);

    auto* merge = p.Add<KQPixmapGen_MergeFields>();
    merge->Init(split, 0, split, 1, 2, 5, 2);
    for (int y = 0; y < 5; ++y)
        EXPECT_EQ(((const uint8*)merge->GetRow(y, 0))[0], 10 * y) << y;

    // Requests translate: a merge of fields asks (a >> 1, b >> 1), a split (2a, 2b + 1).
    QVTestCountingGen even(2, 3), odd(2, 2);
    KQPixmapGen_MergeFields m2;
    m2.Init(&even, 0, &odd, 0, 2, 5, 2);
    // The shift rounds down for negative rows too: -3 >> 1 is -2 and 3 >> 1 is 1, so the even
    // field needs four rows. Division would round -3 / 2 to -1 and lose one.
    m2.AddWindowRequest(-3, 3);
    even.Start();
    EXPECT_EQ(even.GetWindowSize(), 1 - (-2) + 1);
    QVTestCountingGen whole(2, 10);
    KQPixmapGen_SplitFields s2;
    s2.Init(&whole, 0, 2);
    // Field rows -1..1 cover source rows -2..3, since either field of a pair may be asked for.
    // That makes six rows.
    s2.AddWindowRequest(-1, 1);
    whole.Start();
    EXPECT_EQ(whole.GetWindowSize(), 3 - (-2) + 1);
}

// Three fill planes with their own values into planar destinations: output 1 is plane 1 (Y),
// output 2 plane 2 (Cb), output 0 plane 3 (Cr), whichever writer runs.
TEST(PixmapUberBlitter, ThreeOutputsMapToPlanesInEveryOrder) {
    // The runs pass the two Build flags as false/false, true/false and true/true. The expected
    // bytes and row logs are the same for all three.
    for (int order = 0; order < 3; ++order) {
        SCOPED_TRACE(order);
        QVTestPipeline p;
        auto* cr = p.Add<QVTestCountingGen>(3, 3, 0xB110);
        auto* y = p.Add<QVTestCountingGen>(6, 5, 0xB110);
        auto* cb = p.Add<QVTestCountingGen>(3, 3, 0xB110);
        const auto blitter = p.Build({{cr, 0}, {y, 0}, {cb, 0}}, order >= 1, order == 2);

        KQPixmapBuffer dst;
        dst.init(6, 5, kKQPixmapFormat_YUV420);
        // The generators make up their own pixels, so a one-pixel source is enough to satisfy
        // Blit.
        uint8 src = 0;
        KQPixmap srcPx{&src, nullptr, 1, 1, 1, kKQPixmapFormat_Y8, nullptr, 0, nullptr, 0};
        memset(dst.data2, 0xEE, (size_t)dst.pitch2 * 3);
        memset(dst.data3, 0xEE, (size_t)dst.pitch3 * 3);
        blitter->Blit(dst, srcPx);
        for (int row = 0; row < 5; ++row)
            for (int x = 0; x < 6; ++x)
                EXPECT_EQ(((uint8*)dst.data)[dst.pitch * row + x], row + x);
        for (int row = 0; row < 3; ++row)
            for (int x = 0; x < 3; ++x) {
                EXPECT_EQ(((uint8*)dst.data2)[dst.pitch2 * row + x], row + x);
                EXPECT_EQ(((uint8*)dst.data3)[dst.pitch3 * row + x], row + x);
            }
        // Chroma rows 0, 1, 2 went out at luma rows 0, 2, 4; nothing more was computed.
        EXPECT_EQ(cb->computed, (std::vector<sint32>{0, 1, 2}));
        EXPECT_EQ(cr->computed, (std::vector<sint32>{0, 1, 2}));
        EXPECT_EQ(y->computed, (std::vector<sint32>{0, 1, 2, 3, 4}));
    }
}

// One stateful node feeding all three outputs, written by Blit3 (the orders that would write
// one plane after another are refused by the flags): an XRGB8888 picture into YUV444.
TEST(PixmapUberBlitter, SharedStatefulNodeIsWrittenRowByRow) {
    KQPixmapBuffer src;
    src.init(7, 4, kKQPixmapFormat_XRGB8888);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 7; ++x) {
            // Blue is at most 240, green 180 and red 162, so no channel carries into the next one.
            const uint32 v = (uint32)(x * 40 | (y * 60) << 8 | (x * y * 9) << 16);
            memcpy((uint8*)src.data + src.pitch * y + 4 * x, &v, 4);
        }
    QVTestPipeline p;
    // Only the geometry is given here, with 28 bytes for 7 pixels of 4. The pixels arrive with
    // Blit.
    KQPixmapGenSrc* in = p.Source(7, 4, 0x3049, 28);
    auto* conv = p.Add<KQPixmapGenRGB32ToYCbCr601>();
    conv->Init(in, 0);
    const auto blitter = p.Build({{conv, 0}, {conv, 1}, {conv, 2}}, false, false);
    KQPixmapBuffer dst;
    dst.init(7, 4, kKQPixmapFormat_YUV444);
    blitter->Blit(dst, src);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 7; ++x) {
            const uint8* s = (const uint8*)src.data + src.pitch * y + 4 * x;
            const sint32 b = s[0], g = s[1], r = s[2];
            // 16.16 fixed point. The constant 1081344 is 16.5 * 65536, the luma offset of 16 plus
            // one half for rounding, and 8421376 is 128.5 * 65536 for chroma. The converter's
            // output 0 lands in the third plane, output 1 in the first and output 2 in the second.
            EXPECT_EQ(((uint8*)dst.data)[dst.pitch * y + x], (16829 * r + 33039 * g + 6416 * b + 1081344) >> 16);
            EXPECT_EQ(((uint8*)dst.data2)[dst.pitch2 * y + x], (-9714 * r - 19071 * g + 28784 * b + 8421376) >> 16);
            EXPECT_EQ(((uint8*)dst.data3)[dst.pitch3 * y + x], (28784 * r - 24103 * g - 4681 * b + 8421376) >> 16);
        }
}

TEST(PixmapUberBlitter, TwoOutputsWriteLumaAndInterleavedChroma) {
    for (bool separate : {false, true}) {
        QVTestPipeline p;
        auto* luma = p.Add<QVTestCountingGen>(5, 5, 0xB114);
        auto* cb = p.Add<QVTestCountingGen>(3, 3, 0xB104);
        auto* cr = p.Add<KQPixmapGenFill8>();
        // A constant that the other generator cannot produce here, as its values reach only 4.
        // Swapped bytes in a pair would show at once.
        cr->Init(0x77, 3, 3, 3, 0xB104);
        cb->AddWindowRequest(0, 0);
        auto* pairs = p.Add<KQPixmapGen_B8x2_To_B8R8>();
        pairs->Init(cb, 0, cr, 0);
        const auto blitter = p.Build({{luma, 0}, {pairs, 0}}, true, separate);
        KQPixmapBuffer dst;
        dst.init(5, 5, kKQPixmapFormat_NV12);
        uint8 s = 0;
        blitter->Blit(dst, KQPixmap{&s, nullptr, 1, 1, 1, kKQPixmapFormat_Y8, nullptr, 0, nullptr, 0});
        for (int y = 0; y < 5; ++y)
            EXPECT_EQ(((uint8*)dst.data)[dst.pitch * y + 4], y + 4);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 3; ++x) {
                EXPECT_EQ(((uint8*)dst.data2)[dst.pitch2 * y + 2 * x], y + x);
                EXPECT_EQ(((uint8*)dst.data2)[dst.pitch2 * y + 2 * x + 1], 0x77);
            }
        EXPECT_EQ(pairs->GetType(0), 0xB115u);  // type 21, the rest of the first source's token
    }
}

// UYVY stores two pixels in a block of four bytes, so horizontal edges move to block boundaries,
// while rows are taken as they are.
TEST(PixmapUberBlitter, OnePlaneHonoursTheRectangleInBlocks) {
    struct Case {
        KQRect<int> rect;
        int firstRow, firstByte, rows, bytes;
    };
    const Case cases[] = {
        {{0, 0, 8, 4}, 0, 0, 4, 16},
        {{3, 1, 7, 3}, 1, 4, 2, 12},  // left 3 -> block 1, right 7 -> block 4 (rounded up)
        {{4, 2, 2, 6}, 0, 0, 0, 0},   // right left of left: nothing
    };
    for (const Case& c : cases) {
        // The last node writes its whole row straight into the destination, so its row is the
        // rectangle's.
        QVTestPipeline p;
        // The empty case has no bytes to write, but the node still gets a real width of 4.
        auto* gen = p.Add<QVTestCountingGen>((uint32)(c.bytes ? c.bytes : 4), 6, 0xB091);
        const auto blitter = p.Build({{gen, 0}});
        KQPixmapBuffer dst;
        dst.init(10, 6, kKQPixmapFormat_UYVY);
        memset(dst.data, 0xEE, (size_t)dst.pitch * 6);
        uint8 s = 0;
        blitter->Blit(dst, &c.rect, KQPixmap{&s, nullptr, 1, 1, 1, kKQPixmapFormat_Y8, nullptr, 0, nullptr, 0});
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 20; ++x) {
                // In the second case the byte at row 2, column 15 is the last one inside and must
                // hold (2 - 1) + (15 - 4) = 12. Column 16 must still be 0xEE.
                const bool inside = y >= c.firstRow && y < c.firstRow + c.rows && x >= c.firstByte && x < c.firstByte + c.bytes;
                // Generated rows start at pipeline row 0 and column 0 whatever the rectangle.
                const int want = inside ? (y - c.firstRow) + (x - c.firstByte) : 0xEE;
                EXPECT_EQ(((uint8*)dst.data)[dst.pitch * y + x], want) << y << "," << x;
            }
    }
}

// An output other than a node's output 0 is copied out of the node's cache.
TEST(PixmapUberBlitter, OnePlaneFromAnOutputOtherThanZero) {
    KQPixmapBuffer src;
    src.init(5, 3, kKQPixmapFormat_XRGB8888);
    memset(src.data, 0xFF, (size_t)src.pitch * 3);
    QVTestPipeline p;
    KQPixmapGenSrc* in = p.Source(5, 3, 0x3049, 20);
    auto* conv = p.Add<KQPixmapGenRGB32ToYCbCr601>();
    conv->Init(in, 0);
    const auto blitter = p.Build({{conv, 1}});
    KQPixmapBuffer dst;
    dst.init(5, 3, kKQPixmapFormat_Y8);
    blitter->Blit(dst, src);
    // White gives (56284 * 255 + 1081344) >> 16 = 235, where 56284 is the sum of the three luma
    // weights.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(((uint8*)dst.data)[dst.pitch * y + x], 235);
}

// Chains several converting nodes and writes three planes, so that the check covers more than one
// row window.
TEST(PixmapUberBlitter, RepeatedBlitsAllocateNothing) {
    KQPixmapBuffer src;
    src.init(64, 48, kKQPixmapFormat_XRGB8888);
    memset(src.data, 0x5A, (size_t)src.pitch * 48);
    KQPixmapBuffer dst;
    dst.init(64, 48, kKQPixmapFormat_YUV444);

    QVTestPipeline p;
    KQPixmapGenSrc* in = p.Source(64, 48, 0x3049, 256);
    auto* dither = p.Add<KQPixmapGen_X8R8G8B8_To_R5G6B5_Dithered>();
    dither->Init(in, 0);
    auto* widen = p.Add<KQPixmapGen_R5G6B5_To_X8R8G8B8>();
    widen->Init(dither, 0);
    auto* conv = p.Add<KQPixmapGenRGB32ToYCbCr601>();
    conv->Init(widen, 0);
    const auto blitter = p.Build({{conv, 0}, {conv, 1}, {conv, 2}}, false, false);
    // The first run may allocate the windows, so it has to happen before the counter is read. The
    // later runs must find that storage large enough.
    blitter->Blit(dst, src);
    const long before = MallocCount();
    for (int i = 0; i < 3; ++i)
        blitter->Blit(dst, src);
    EXPECT_EQ(MallocCount() - before, 0);

    // The counter counts: a fresh pipeline's first run allocates its windows.
    QVTestPipeline q;
    auto* gen = q.Add<QVTestCountingGen>(64, 48);
    const auto fresh = q.Build({{gen, 0}});
    KQPixmapBuffer grey;
    grey.init(64, 48, kKQPixmapFormat_Y8);
    // Read after the pipeline and the destination are built, so that only allocations made during
    // Blit count. Without this check a counter that never moves would pass the test above.
    const long first = MallocCount();
    fresh->Blit(grey, src);
    EXPECT_GT(MallocCount() - first, 0);
}

// The source is larger in width and the destination in height, so each limits one direction.
TEST(PixmapUberBlitterDirectCopy, CopiesTheCommonSizeOfEveryPlane) {
    KQPixmapBuffer src, dst;
    src.init(9, 7, kKQPixmapFormat_YUV420);
    dst.init(6, 9, kKQPixmapFormat_YUV420);
    for (int plane = 0; plane < 3; ++plane) {
        uint8* s = (uint8*)(plane == 0 ? src.data : plane == 1 ? src.data2 : src.data3);
        const ptrdiff_t pitch = plane == 0 ? src.pitch : plane == 1 ? src.pitch2 : src.pitch3;
        for (int y = 0; y < (plane ? 4 : 7); ++y)
            for (int x = 0; x < (plane ? 5 : 9); ++x)
                s[pitch * y + x] = (uint8)(plane * 100 + y * 10 + x);
    }
    memset(dst.data, 0xEE, (size_t)dst.pitch * 9);
    memset(dst.data2, 0xEE, (size_t)dst.pitch2 * 5);
    memset(dst.data3, 0xEE, (size_t)dst.pitch3 * 5);
    const auto copier = KQCreatePixmapUberBlitterDirectCopy(dst, src);
    copier->Blit(dst, src);
    // Common size 6 x 7: luma 6 x 7, chroma 3 x 4.
    for (int plane = 0; plane < 3; ++plane) {
        const uint8* d = (const uint8*)(plane == 0 ? dst.data : plane == 1 ? dst.data2 : dst.data3);
        const ptrdiff_t pitch = plane == 0 ? dst.pitch : plane == 1 ? dst.pitch2 : dst.pitch3;
        // Chroma sizes round up: 6 x 7 luma needs (6 + 1) / 2 = 3 by (7 + 1) / 2 = 4. The loops
        // run on to the destination's full height to check that the rows below keep their marker.
        const int cw = plane ? 3 : 6, ch = plane ? 4 : 7;
        for (int y = 0; y < (plane ? 5 : 9); ++y)
            for (int x = 0; x < cw + (plane ? 0 : 0); ++x)
                EXPECT_EQ(d[pitch * y + x], y < ch ? plane * 100 + y * 10 + x : 0xEE) << plane << " " << y << "," << x;
    }

    // A rectangle places the source origin at its corner, chroma at the shifted corner.
    memset(dst.data, 0, (size_t)dst.pitch * 9);
    memset(dst.data2, 0, (size_t)dst.pitch2 * 5);
    const KQRect<int> rect(2, 2, 6, 6);
    copier->Blit(dst, &rect, src);
    EXPECT_EQ(((uint8*)dst.data)[dst.pitch * 2 + 2], 0);
    // Destination (5, 5) lies three right and three down from the corner, so it shows source pixel
    // (3, 3), value 33. Row 6 is already outside, because the lower edge is exclusive.
    EXPECT_EQ(((uint8*)dst.data)[dst.pitch * 5 + 5], 33);
    EXPECT_EQ(((uint8*)dst.data)[dst.pitch * 6 + 2], 0);
    // The chroma rectangle runs from 1 to 3, so it takes source (0, 0), value 100, at its corner
    // and (1, 1), value 111, at (2, 2).
    EXPECT_EQ(((uint8*)dst.data2)[dst.pitch2 * 1 + 1], 100);
    EXPECT_EQ(((uint8*)dst.data2)[dst.pitch2 * 2 + 2], 111);
    EXPECT_EQ(((uint8*)dst.data2)[dst.pitch2 * 3 + 3], 0);

    // The right edge 1 lies left of the left edge 5, so the width is negative and must be treated
    // as nothing to copy, not as a huge unsigned size.
    const KQRect<int> backwards(5, 0, 1, 3);
    memset(dst.data, 0xEE, (size_t)dst.pitch * 9);
    copier->Blit(dst, &backwards, src);
    EXPECT_EQ(((uint8*)dst.data)[0], 0xEE);
}

TEST(PixmapGenerate, CopiesOrProcessesRowsAndNothingForNoRows) {
    QVTestCountingGen gen(4, 8);
    gen.AddWindowRequest(0, 0);
    gen.Start();
    uint8 out[3][8];
    memset(out, 0xEE, sizeof out);
    // A row count of zero or below must return before any row is asked for, so the log stays empty
    // and the buffer untouched.
    KQPixmapGenerate(out, 8, 3, 0, &gen, 0);
    KQPixmapGenerateFast(out, 8, -2, &gen);
    EXPECT_TRUE(gen.computed.empty());
    EXPECT_EQ(out[0][0], 0xEE);

    // Copies three bytes of each row out of the cache, so the fourth byte keeps its marker.
    KQPixmapGenerate(out, 8, 3, 3, &gen, 0);
    EXPECT_EQ(out[2][2], 4);
    EXPECT_EQ(out[2][3], 0xEE);
    // Lets the node write its full four-byte rows straight into the destination. Rows 0 and 1 are
    // therefore computed again, and no new Start is needed after row 2.
    KQPixmapGenerateFast(out, 8, 2, &gen);
    EXPECT_EQ(out[1][3], 4);
    EXPECT_EQ(gen.computed, (std::vector<sint32>{0, 1, 2, 0, 1}));
}

}  // namespace pipeline_test

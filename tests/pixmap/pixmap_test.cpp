/*
 * Checks pixel buffers, plane layouts, views and blits by comparing pointers, pitches, sizes and
 * bytes with figures worked out by hand. A layout holds plane positions as offsets, a view holds
 * them as pointers, and a buffer is a view that also owns its storage, so the same geometry is
 * examined in each form. Expected sizes depend on the buffer rounding its rows to 16 bytes and on
 * chroma dimensions rounding up. Requests that must fail run against a buffer that already holds
 * pixels, to show that a refusal leaves it unchanged.
 */
#include <pixmap/blt.h>
#include <pixmap/pixmap.h>

#include <base/exception.h>
#include <base/memory.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <utility>

namespace pixmap_test {

bool Aligned16(const void* p) { return ((uintptr_t)p & 15) == 0; }

TEST(PixmapBuffer, InitLaysOutPlanesAndPalette) {
    struct Case {
        int w, h, format;
        ptrdiff_t pitch;
        size_t size;
        int planes;      // chroma planes
        ptrdiff_t chromaPitch;
        ptrdiff_t paletteAt;  // -1: no palette
    };
    // Rows are rounded up to 16 bytes, so 5 RGB888 pixels (15 bytes) fit in 16 while 6 (18 bytes)
    // need 32. The palette follows the pixels: Pal8 at 3 x 2 has 2 * 16 = 32 pixel bytes plus 256
    // entries of 4 bytes, 1056 in total, and Pal1 adds just two entries, 8 bytes.
    const Case cases[] = {
        {3, 2, kKQPixmapFormat_Pal8, 16, 1056, 0, 0, 32},
        {5, 2, kKQPixmapFormat_RGB888, 16, 32, 0, 0, -1},
        {6, 3, kKQPixmapFormat_RGB888, 32, 96, 0, 0, -1},
        {4, 3, kKQPixmapFormat_XRGB8888, 16, 48, 0, 0, -1},
        {5, 3, kKQPixmapFormat_XRGB8888, 32, 96, 0, 0, -1},
        {13, 1, kKQPixmapFormat_Pal1, 16, 16 + 8, 0, 0, 16},
        // chroma 3 x 2 in rows of 16
        {5, 3, kKQPixmapFormat_YUV420, 16, 48 + 2 * 32, 2, 16, -1},
        {5, 3, kKQPixmapFormat_NV12, 16, 48 + 32, 1, 16, -1},
        // out of range reads as Null: nothing but the slack
        {4, 4, 37, 0, 0, 0, 0, -1},
        {4, 4, -1, 0, 0, 0, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " format " << c.format);
        KQPixmapBuffer buf;
        buf.init(c.w, c.h, c.format);
        EXPECT_EQ(buf.pitch, c.pitch);
        EXPECT_EQ(buf.size(), c.size);
        EXPECT_EQ(buf.width, c.w);
        EXPECT_EQ(buf.height, c.h);
        EXPECT_EQ(buf.format, c.format);
        EXPECT_TRUE(Aligned16(buf.data));
        const uint8* base = (const uint8*)buf.data;
        if (c.planes >= 1) {
            // The first chroma plane starts right after the last luma row, padding included: 3
            // rows of 16 put it at 48.
            EXPECT_EQ((const uint8*)buf.data2, base + c.pitch * c.h);
            EXPECT_EQ(buf.pitch2, c.chromaPitch);
        } else {
            EXPECT_EQ(buf.data2, nullptr);
            EXPECT_EQ(buf.pitch2, 0);
        }
        if (c.planes == 2) {
            // Chroma rows round up, so a height of 3 gives 2 rows and the third plane begins 32
            // bytes after the second.
            EXPECT_EQ((const uint8*)buf.data3, (const uint8*)buf.data2 + c.chromaPitch * ((c.h + 1) / 2));
            EXPECT_EQ(buf.pitch3, c.chromaPitch);
        } else {
            EXPECT_EQ(buf.data3, nullptr);
        }
        if (c.paletteAt >= 0)
            EXPECT_EQ((const uint8*)buf.palette, base + c.paletteAt);
        else
            EXPECT_EQ(buf.palette, nullptr);
        // Every byte of the storage is usable (ASan catches a short allocation).
        if (c.size)
            memset(buf.data, 0xA5, c.size);
    }
}

TEST(PixmapBuffer, ReinitReusesStorageOfTheSameSize) {
    KQPixmapBuffer buf;
    buf.init(4, 4, kKQPixmapFormat_XRGB8888);
    void* first = buf.data;
    ((uint8*)first)[5] = 0x5A;
    // The marker written at byte 5 must survive, which shows that a request of equal size neither
    // reallocates nor clears. A caller therefore can't count on zeroed pixels after init.
    buf.init(16, 1, kKQPixmapFormat_XRGB8888);  // one row of 64 bytes: the same total as 4 rows of 16
    EXPECT_EQ(buf.data, first);
    EXPECT_EQ(((uint8*)buf.data)[5], 0x5A);
    EXPECT_EQ(buf.width, 16);
    // 8 pixels take 32 bytes, and 8 such rows make 256, so the total differs from the 64 bytes
    // held before.
    buf.init(8, 8, kKQPixmapFormat_XRGB8888);
    EXPECT_EQ(buf.size(), 256u);
}

TEST(PixmapBuffer, RefusesNegativeAndOversizedRequests) {
    KQPixmapBuffer buf;
    buf.init(2, 2, kKQPixmapFormat_RGB888);
    void* kept = buf.data;
    EXPECT_THROW(buf.init(-1, 5, kKQPixmapFormat_RGB888), KQAllocationFailedException);
    EXPECT_THROW(buf.init(5, -1, kKQPixmapFormat_XRGB8888), KQAllocationFailedException);
    // A row is 2^28 * 4 = 2^30 bytes and 256 rows make 2^38. Each dimension fits an int, so the
    // refusal has to come from the computed size.
    EXPECT_THROW(buf.init(0x10000000, 0x100, kKQPixmapFormat_XRGB8888), KQAllocationFailedException);
    // The buffer is left as it was.
    EXPECT_EQ(buf.data, kept);
    EXPECT_EQ(buf.width, 2);
    EXPECT_EQ(buf.format, kKQPixmapFormat_RGB888);
}

TEST(PixmapLayout, LinearLayoutPlacesPlanesOneAfterAnother) {
    struct Case {
        int format, w, h, alignment;
        ptrdiff_t pitch, data2, pitch2, data3;
        size_t total;
    };
    // Each row is rounded to the given alignment before the next plane is placed. For YUV422_16F
    // at 5 x 3, luma is 10 bytes rounded to 12, so plane 2 starts at 36; chroma is 6 bytes rounded
    // to 8, so plane 3 starts at 36 + 24 = 60 and the total is 84.
    const Case cases[] = {
        {kKQPixmapFormat_YUV420, 5, 3, 16, 16, 48, 16, 80, 112},
        // 2 blocks of 8 pixels
        {kKQPixmapFormat_Pal1, 13, 1, 4, 4, 0, 0, 0, 4},
        // chroma 3 x 3 samples of 2 bytes, rows of 8
        {kKQPixmapFormat_YUV422_16F, 5, 3, 4, 12, 36, 8, 60, 84},
        // chroma 3 x 2 pairs: 6 bytes, rows of 8
        {kKQPixmapFormat_NV12, 5, 3, 8, 8, 24, 8, 0, 40},
        // 3 blocks of 2 pixels
        {kKQPixmapFormat_UYVY, 5, 2, 4, 12, 0, 0, 0, 24},
        {kKQPixmapFormat_RGB888, 7, 2, 1, 21, 0, 0, 0, 42},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(KQPixmapGetInfo(c.format).name);
        KQPixmapLayout layout;
        layout.palette = (const uint32*)&layout;  // must be cleared
        EXPECT_EQ(KQPixmapCreateLinearLayout(layout, c.format, c.w, c.h, c.alignment), c.total);
        EXPECT_EQ(layout.data, 0);
        EXPECT_EQ(layout.palette, nullptr);
        EXPECT_EQ(layout.pitch, c.pitch);
        EXPECT_EQ(layout.data2, c.data2);
        EXPECT_EQ(layout.pitch2, c.pitch2);
        EXPECT_EQ(layout.data3, c.data3);
        // pitch3 is set just for formats with a third plane, where it equals pitch2; elsewhere it
        // must be zero.
        EXPECT_EQ(layout.pitch3, c.data3 ? c.pitch2 : 0);
        EXPECT_EQ(layout.width, c.w);
        EXPECT_EQ(layout.height, c.h);
        EXPECT_EQ(KQPixmapLayoutGetMinSize(layout), c.total);
        // Bottom-up, the planes end after their top rows: the same minimum size.
        KQPixmapLayoutFlipV(layout);
        EXPECT_EQ(layout.pitch, -c.pitch);
        // Flipping moves the offset to the last row and negates the pitch. With YUV420 here that
        // is 16 * 2 = 32, and stepping by -16 walks back to offset 0.
        EXPECT_EQ(layout.data, c.pitch * (c.h - 1));
        EXPECT_EQ(KQPixmapLayoutGetMinSize(layout), c.total);
    }
}

TEST(PixmapLayout, MinSizeIsTheLargestPlaneEndIn32Bits) {
    KQPixmapLayout layout;
    KQPixmapCreateLinearLayout(layout, kKQPixmapFormat_YUV444, 4, 4, 4);
    // Plane 3 first, plane 1 last and bottom-up: plane 1 now ends highest.
    std::swap(layout.data, layout.data3);
    // The planes started at 0, 16 and 32. After the swap plane 1 is at 32, and adding 12 puts its
    // top row at 44, so with a pitch of -4 its rows lie at 44, 40, 36 and 32 and it ends at 48.
    layout.data += 12;
    layout.pitch = -4;
    EXPECT_EQ(KQPixmapLayoutGetMinSize(layout), 32u + 12 + 4);
    // Offsets are taken modulo 2^32: plane 1 now ends at 20, below plane 2's end.
    layout.data = (ptrdiff_t)0x100000010ll;
    EXPECT_EQ(KQPixmapLayoutGetMinSize(layout), 32u);
}

// Plane offsets of a view relative to another view of the same storage.
ptrdiff_t Delta(const void* a, const void* b) { return (const uint8*)a - (const uint8*)b; }

TEST(PixmapLayout, OffsetRoundsBlocksUpAndChromaDown) {
    KQPixmapBuffer yuv;
    yuv.init(8, 8, kKQPixmapFormat_YUV420);
    // For a view, the odd position 3 maps to chroma column and row 3 >> 1 = 1. The layout variant
    // further down rounds the same position up to 2, so the two functions aren't interchangeable
    // at odd positions.
    const KQPixmap o = KQPixmapOffset(yuv, 3, 3);
    EXPECT_EQ(Delta(o.data, yuv.data), 3 + 3 * yuv.pitch);
    EXPECT_EQ(Delta(o.data2, yuv.data2), 1 + yuv.pitch2);
    EXPECT_EQ(Delta(o.data3, yuv.data3), 1 + yuv.pitch3);
    // An offset moves the plane pointers and leaves the size alone; reducing it is up to the
    // caller.
    EXPECT_EQ(o.width, 8);
    EXPECT_EQ(o.height, 8);

    KQPixmapLayout layout;
    KQPixmapCreateLinearLayout(layout, kKQPixmapFormat_YUV420, 8, 8, 16);
    const KQPixmapLayout lo = KQPixmapLayoutOffset(layout, 3, 3);
    EXPECT_EQ(lo.data, 3 + 3 * layout.pitch);
    EXPECT_EQ(lo.data2 - layout.data2, 2 + 2 * layout.pitch2);
    EXPECT_EQ(lo.data3 - layout.data3, 2 + 2 * layout.pitch3);
    // Even positions agree.
    const KQPixmapLayout even = KQPixmapLayoutOffset(layout, 4, 2);
    const KQPixmap evenView = KQPixmapOffset(yuv, 4, 2);
    // Comparing a layout offset with a pointer distance works because both chroma pitches are 16:
    // column 2 of row 1 is 18 bytes in either form.
    EXPECT_EQ(even.data2 - layout.data2, Delta(evenView.data2, yuv.data2));

    struct Case {
        int format, x;
        ptrdiff_t bytes;
    };
    // A horizontal position inside a block advances past that block. Pal4 at x = 3 is 2 blocks of
    // one byte, and UYVY at x = 3 is 2 blocks of 4 bytes, giving 8.
    const Case cases[] = {
        {kKQPixmapFormat_Pal4, 3, 2},   {kKQPixmapFormat_Pal1, 1, 1},  {kKQPixmapFormat_Pal1, 8, 1},
        {kKQPixmapFormat_UYVY, 3, 8},   {kKQPixmapFormat_RGB888, 3, 9}, {kKQPixmapFormat_NV12, 3, 3},
    };
    for (const Case& c : cases) {
        KQPixmapBuffer buf;
        buf.init(16, 4, c.format);
        const KQPixmap v = KQPixmapOffset(buf, c.x, 2);
        EXPECT_EQ(Delta(v.data, buf.data), c.bytes + 2 * buf.pitch) << KQPixmapGetInfo(c.format).name;
    }
    // NV12: Cb/Cr pairs, so one chroma column is 2 bytes.
    KQPixmapBuffer nv;
    nv.init(16, 4, kKQPixmapFormat_NV12);
    // Column 5 halves to pair 2, which is 4 bytes, and row 3 halves to chroma row 1.
    EXPECT_EQ(Delta(KQPixmapOffset(nv, 5, 3).data2, nv.data2), 4 + nv.pitch2);
}

TEST(PixmapLayout, ClipKeepsTheSmallerSize) {
    KQPixmapBuffer buf;
    buf.init(10, 6, kKQPixmapFormat_XRGB8888);
    // Each dimension is the smaller of the source's and the requested one: min(10, 3) = 3 and
    // min(6, 20) = 6. The x position moves the pointer by 4 pixels of 4 bytes.
    const KQPixmap c = KQPixmapClip(buf, 4, 2, 3, 20);
    EXPECT_EQ(Delta(c.data, buf.data), 16 + 2 * buf.pitch);
    EXPECT_EQ(c.width, 3);
    EXPECT_EQ(c.height, 6);  // the source height, not reduced by y
}

TEST(PixmapLayout, FlipTwiceGivesBackTheView) {
    KQPixmapBuffer buf;
    buf.init(5, 5, kKQPixmapFormat_YUV420);
    KQPixmap v = buf;
    KQPixmapFlipV(v);
    EXPECT_EQ(Delta(v.data, buf.data), 4 * buf.pitch);
    EXPECT_EQ(Delta(v.data2, buf.data2), 2 * buf.pitch2);  // 3 chroma rows
    EXPECT_EQ(v.pitch3, -buf.pitch3);
    KQPixmapFlipV(v);
    // The whole view is compared, so a flip that changed the size, format or palette pointer would
    // fail here too.
    EXPECT_EQ(memcmp(&v, static_cast<const KQPixmap*>(&buf), sizeof v), 0);
}

TEST(PixmapLayout, FieldsHalveTheHeightAndDoubleThePitches) {
    for (int format : {kKQPixmapFormat_YUV420, kKQPixmapFormat_YUV422, kKQPixmapFormat_Pal8}) {
        SCOPED_TRACE(KQPixmapGetInfo(format).name);
        const KQPixmapFormatInfo& info = KQPixmapGetInfo(format);
        KQPixmapBuffer buf;
        buf.init(4, 5, format);
        for (bool odd : {false, true}) {
            const KQPixmap f = KQPixmapExtractField(buf, odd);
            // 5 >> 1 = 2 for either field, so the even field doesn't report the fifth row.
            EXPECT_EQ(f.height, 2);
            EXPECT_EQ(f.width, 4);
            EXPECT_EQ(f.pitch, 2 * buf.pitch);
            EXPECT_EQ(Delta(f.data, buf.data), odd ? buf.pitch : 0);
            if (info.chromaPlanes) {
                EXPECT_EQ(f.pitch2, 2 * buf.pitch2);
                EXPECT_EQ(f.pitch3, 2 * buf.pitch3);
                // Subsampled rows are shared by both fields.
                const ptrdiff_t move = odd && !info.chromaHeightShift ? buf.pitch2 : 0;
                EXPECT_EQ(Delta(f.data2, buf.data2), move);
                EXPECT_EQ(Delta(f.data3, buf.data3), move);
            }
        }
    }
    // A view without pixels stays without them.
    KQPixmap none{};
    none.height = 3;
    none.pitch = 8;
    // The odd field normally adds one pitch to the pointer; without a null test this would give
    // address 8 instead of null.
    EXPECT_EQ(KQPixmapExtractField(none, true).data, nullptr);
}

TEST(PixmapBuffer, InitForALayoutSpansAllPlanesThenPaletteThenExtra) {
    // A bottom-up luma plane and chroma planes above offset 0: the storage covers [lo, hi).
    KQPixmapLayout layout;
    KQPixmapCreateLinearLayout(layout, kKQPixmapFormat_YUV420, 5, 3, 16);
    KQPixmapLayoutFlipV(layout);
    // The flip put plane 2's top row at 48 + 16 = 64. Subtracting 200 moves it to -136, and its
    // second row to -152, below the other planes.
    layout.data2 -= 200;  // plane 2 now spans [-152, -120)
    KQPixmapBuffer buf;
    buf.init(layout, 10, 32);
    // lo = -152, hi = 112; span 264.
    EXPECT_EQ(buf.size(), 264u + 10);
    // Plane 2's bottom row (its top row is at -136) starts the storage.
    uint8* low = (uint8*)buf.data2 + buf.pitch2;
    // The alignment applies to the lowest byte of the storage, not to data, which may lie anywhere
    // inside it.
    EXPECT_EQ((uintptr_t)low % 32, 0u);
    // Distances between planes are kept from the layout: plane 1's top row has offset 32, which is
    // 32 + 152 = 184 bytes above the lowest byte.
    EXPECT_EQ(Delta(buf.data, low), 32 + 152);
    EXPECT_EQ(Delta(buf.data3, low), 96 + 152);
    EXPECT_EQ(buf.pitch, -16);
    EXPECT_EQ(buf.palette, nullptr);
    memset(low, 0x11, buf.size());

    // The debug display's picture: Pal8, pitch 416, data offset 4, palette copied in.
    uint32 pal[256];
    for (int i = 0; i < 256; ++i)
        pal[i] = (uint32)i * 0x10203;
    KQPixmapLayout dbg{};
    dbg.data = 4;
    dbg.palette = pal;
    dbg.width = 376;
    dbg.height = 240;
    dbg.pitch = 416;
    dbg.format = kKQPixmapFormat_Pal8;
    KQPixmapBuffer pic(dbg);
    // The storage begins at layout offset 0 even though the pixels begin at 4, so those 4 leading
    // bytes count towards the size. The last row counts with its full pitch of 416, not its 376
    // visible pixels.
    EXPECT_EQ(pic.size(), 4u + 416 * 240 + 1024);
    EXPECT_EQ((uintptr_t)pic.data % 16, 4u);
    EXPECT_EQ((const uint8*)pic.palette, (const uint8*)pic.data - 4 + 4 + 416 * 240);
    EXPECT_EQ(memcmp(pic.palette, pal, sizeof pal), 0);

    // The span is rounded up to 4 before the palette.
    dbg.data = 1;
    dbg.pitch = 3;
    dbg.height = 2;
    dbg.palette = nullptr;
    // The pixels end at 1 + 2 * 3 = 7, rounded to 8. The 1024 palette bytes are reserved even
    // though the layout brings no palette, and the 3 extra bytes follow them.
    pic.init(dbg, 3);
    EXPECT_EQ(pic.size(), 8u + 1024 + 3);
    EXPECT_EQ(Delta(pic.palette, pic.data), 7);
    EXPECT_EQ((uintptr_t)pic.palette % 4, 0u);
}

TEST(PixmapBuffer, LayoutRequestsThatOverflowAreRefused) {
    KQPixmapBuffer buf;
    buf.init(2, 2, kKQPixmapFormat_RGB888);
    void* kept = buf.data;
    KQPixmapLayout layout;
    KQPixmapCreateLinearLayout(layout, kKQPixmapFormat_XRGB8888, 4, 4, 16);
    // Four rows of 2^62 bytes come to 2^64, which wraps to 0 in 64 bits and would look like a tiny
    // request. The negative pitch tries the same below offset 0, and 2^31 gives a span that fits
    // 64 bits but not 32.
    for (ptrdiff_t pitch : {(ptrdiff_t)1 << 62, -((ptrdiff_t)1 << 62), (ptrdiff_t)1 << 31}) {
        layout.pitch = pitch;
        EXPECT_THROW(buf.init(layout, 0), KQAllocationFailedException);
    }
    // The pitch is put back to a valid value so that the negative height alone causes the refusal.
    layout.pitch = 16;
    layout.height = -1;
    EXPECT_THROW(buf.init(layout, 0), KQAllocationFailedException);
    EXPECT_EQ(buf.data, kept);
    EXPECT_EQ(buf.format, kKQPixmapFormat_RGB888);
    // Rows of 2^33 bytes times 2^31 - 1 rows come to 2^64 - 2^33, which is negative when read as a
    // signed 64-bit number.
    EXPECT_THROW(buf.init(0x7FFFFFFF, 0x7FFFFFFF, kKQPixmapFormat_XRGB8888), KQAllocationFailedException);
    EXPECT_EQ(buf.data, kept);
}

// Byte (x, y) of a plane.
uint8& At(void* data, ptrdiff_t pitch, int x, int y) { return ((uint8*)data + pitch * y)[x]; }

TEST(PixmapBuffer, AssignCopiesEveryPlaneIntoItsOwnLayout) {
    // A bottom-up NV12 source 5 x 3 with wide rows: chroma is 3 pairs (6 bytes) by 2 rows.
    KQPixmapLayout layout;
    KQPixmapCreateLinearLayout(layout, kKQPixmapFormat_NV12, 5, 3, 64);
    KQPixmapLayoutFlipV(layout);
    KQPixmapBuffer src(layout);
    // Two pitches from the top row lead to the lowest byte, since the pitch is negative. Filling
    // the whole storage with 0xEE makes a byte copied from row padding stand out.
    memset((uint8*)src.data + src.pitch * 2, 0xEE, src.size());
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            At(src.data, src.pitch, x, y) = (uint8)(10 * y + x);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 6; ++x)
            At(src.data2, src.pitch2, x, y) = (uint8)(100 + 10 * y + x);

    KQPixmapBuffer copy;
    copy.assign(src);
    EXPECT_EQ(copy.format, kKQPixmapFormat_NV12);
    // The copy takes the size and format but not the source's geometry: rows run top-down at 16
    // bytes although the source is bottom-up at 64.
    EXPECT_EQ(copy.pitch, 16);
    EXPECT_EQ(copy.pitch2, 16);
    EXPECT_EQ(Delta(copy.data2, copy.data), 48);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(At(copy.data, copy.pitch, x, y), 10 * y + x);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(At(copy.data2, copy.pitch2, x, y), 100 + 10 * y + x);

    // Copy construction does the same, also from a buffer.
    KQPixmapBuffer again(copy);
    EXPECT_NE(again.data, copy.data);
    EXPECT_EQ(At(again.data2, again.pitch2, 5, 1), 115);

    // A palette image brings its palette along.
    uint32 pal[16];
    for (int i = 0; i < 16; ++i)
        pal[i] = 0xFF000000u | (uint32)i;
    KQPixmapBuffer p4;
    p4.init(3, 1, kKQPixmapFormat_Pal4);
    // The palette pointer is aimed at memory outside the buffer, so the copy must duplicate the
    // entries rather than keep the pointer or assume a place in the storage.
    p4.palette = pal;
    memset(p4.data, 0x12, 2);
    // The cast selects construction from a plain view instead of the buffer's copy constructor.
    KQPixmapBuffer p4copy(static_cast<const KQPixmap&>(p4));
    EXPECT_NE(p4copy.palette, pal);
    EXPECT_EQ(memcmp(p4copy.palette, pal, sizeof pal), 0);
    EXPECT_EQ(At(p4copy.data, 0, 1, 0), 0x12);

    // A view of the buffer's own pixels can be assigned to it.
    KQPixmap inner = KQPixmapClip(copy, 2, 1, 3, 2);
    // The source points into storage that this call replaces, 80 bytes becoming 48, so the pixels
    // must be copied before the old block is released. Pixel (2, 1) held 10 + 2 = 12, and its
    // chroma pair 1 of row 0 starts with 102.
    copy.assign(inner);
    EXPECT_EQ(copy.width, 3);
    EXPECT_EQ(copy.height, 2);
    EXPECT_EQ(At(copy.data, copy.pitch, 0, 0), 12);
    EXPECT_EQ(At(copy.data2, copy.pitch2, 0, 0), 102);

    // A Null source empties the buffer; a later init allocates afresh.
    KQPixmap null{};
    copy.assign(null);
    EXPECT_EQ(copy.format, kKQPixmapFormat_Null);
    EXPECT_EQ(copy.data, nullptr);
    EXPECT_EQ(copy.size(), 0u);
    copy.init(2, 2, kKQPixmapFormat_Y8);
    EXPECT_EQ(copy.size(), 32u);
    memset(copy.data, 0, 32);
}

TEST(PixmapBuffer, MoveAndSwapHandOverStorage) {
    KQPixmapBuffer a, b;
    a.init(3, 2, kKQPixmapFormat_Pal8);
    b.init(4, 4, kKQPixmapFormat_XRGB8888);
    void* aData = a.data;
    void* bData = b.data;
    // Pointers into the storage, the palette included, stay valid because the blocks change owner
    // without moving.
    a.swap(b);
    EXPECT_EQ(a.data, bData);
    EXPECT_EQ(a.size(), 64u);
    EXPECT_EQ(b.data, aData);
    EXPECT_EQ(b.size(), 1056u);
    EXPECT_NE(b.palette, nullptr);

    // Moving a buffer into itself must do nothing; releasing the target first would lose its
    // pixels.
    a.move_from(a);
    EXPECT_EQ(a.data, bData);
    EXPECT_EQ(a.format, kKQPixmapFormat_XRGB8888);

    a.move_from(b);
    EXPECT_EQ(a.data, aData);
    EXPECT_EQ(a.format, kKQPixmapFormat_Pal8);
    EXPECT_EQ(a.size(), 1056u);
    const KQPixmap zero{};
    // The source is left as an all-zero view, so it keeps no pointer to the storage it gave away.
    EXPECT_EQ(memcmp(static_cast<const KQPixmap*>(&b), &zero, sizeof zero), 0);
    EXPECT_EQ(b.size(), 0u);
}

// Fills each pixel with a value that depends on its position, under a top byte of 0xEE that isn't
// part of the colour. Pixel (1, 1) becomes 0xEE040108. The sizes used here are small enough that
// no carry reaches the top byte.
void FillXRGB(KQPixmapBuffer& px) {
    for (int y = 0; y < px.height; ++y)
        for (int x = 0; x < px.width; ++x)
            ((uint32*)((uint8*)px.data + px.pitch * y))[x] = 0xEE000000u | (uint32)(x * 0x10101 + y * 0x30000 + 7);
}

TEST(PixmapBlt, ConvertsBetweenRGB888AndXRGB8888) {
    KQPixmapBuffer src;
    src.init(5, 3, kKQPixmapFormat_XRGB8888);
    FillXRGB(src);

    KQPixmapBuffer rgb;
    rgb.init(5, 3, kKQPixmapFormat_RGB888);
    ASSERT_TRUE(KQPixmapBlt(rgb, src));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
            const uint32 v = ((const uint32*)((const uint8*)src.data + src.pitch * y))[x];
            const uint8* p = (const uint8*)rgb.data + rgb.pitch * y + 3 * x;
            EXPECT_EQ(p[0], (uint8)v);          // blue
            EXPECT_EQ(p[1], (uint8)(v >> 8));   // green
            EXPECT_EQ(p[2], (uint8)(v >> 16));  // red
        }

    KQPixmapBuffer back;
    back.init(5, 3, kKQPixmapFormat_XRGB8888);
    ASSERT_TRUE(KQPixmapBlt(back, rgb));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
            const uint32 v = ((const uint32*)((const uint8*)src.data + src.pitch * y))[x];
            const uint32 b = ((const uint32*)((const uint8*)back.data + back.pitch * y))[x];
            // RGB888 has no fourth byte, so the 0xEE of the source can't come back and the
            // comparison masks it out.
            EXPECT_EQ(b & 0xFFFFFF, v & 0xFFFFFF);
        }
}

TEST(PixmapBlt, CopiesTheCommonAreaOnly) {
    KQPixmapBuffer src;
    src.init(6, 4, kKQPixmapFormat_XRGB8888);
    FillXRGB(src);

    // A bottom-up destination view, wider than the source and lower.
    KQPixmapBuffer dstBuf;
    dstBuf.init(8, 2, kKQPixmapFormat_XRGB8888);
    memset(dstBuf.data, 0, dstBuf.size());
    KQPixmap dst = dstBuf;
    // With two rows, one pitch leads to the last one, which becomes the top row of the flipped
    // view.
    dst.data = (uint8*)dst.data + dst.pitch;
    dst.pitch = -dst.pitch;

    ASSERT_TRUE(KQPixmapBlt(dst, src));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 8; ++x) {
            const uint32 got = ((const uint32*)((const uint8*)dst.data + dst.pitch * y))[x];
            // The common area is 6 x 2. Columns 6 and 7 must keep the zeros written beforehand,
            // which shows that the blit stops at the source's width.
            const uint32 want = x < 6 ? ((const uint32*)((const uint8*)src.data + src.pitch * y))[x] : 0;
            EXPECT_EQ(got, want) << x << "," << y;
        }

    // An empty common area succeeds without writing.
    KQPixmapBuffer empty;
    empty.init(0, 3, kKQPixmapFormat_RGB888);
    EXPECT_TRUE(KQPixmapBlt(empty, src));
}

TEST(PixmapBlt, ReportsMissingRoutesWithoutWriting) {
    struct Case {
        int dst, src;
    };
    // Matching pixel sizes don't make a route: XVYU and XRGB8888 both use 4 bytes a pixel but
    // differ in colour space, and XRGB8888 and ARGB8888 aren't treated as the same format in
    // either direction.
    const Case cases[] = {
        {kKQPixmapFormat_XRGB8888, kKQPixmapFormat_XVYU},   {kKQPixmapFormat_XRGB8888, kKQPixmapFormat_ARGB8888},
        {kKQPixmapFormat_ARGB8888, kKQPixmapFormat_XRGB8888}, {kKQPixmapFormat_Pal8, kKQPixmapFormat_XRGB8888},
        {kKQPixmapFormat_Pal4, kKQPixmapFormat_Pal8},       {kKQPixmapFormat_RGB888, kKQPixmapFormat_Null},
    };
    for (const Case& c : cases) {
        KQPixmapBuffer src, dst;
        src.init(2, 2, c.src);
        dst.init(2, 2, c.dst);
        // A Null source has no storage, so its data is null and must not be passed to memset.
        if (src.size())
            memset(src.data, 0x55, src.size());
        memset(dst.data, 0xAA, dst.size());
        EXPECT_FALSE(KQPixmapBlt(dst, src)) << c.src << " -> " << c.dst;
        EXPECT_EQ(KQMemCheck8(dst.data, 0xAA, dst.size()), nullptr);
    }
    KQPixmapBuffer dst;
    dst.init(2, 2, kKQPixmapFormat_RGB888);
    // This view shares the valid pixels of dst and changes just the format number, so the refusal,
    // tried on either side, can't be due to missing data.
    KQPixmap bad = dst;
    bad.format = 40;
    EXPECT_FALSE(KQPixmapBlt(bad, dst));
    EXPECT_FALSE(KQPixmapBlt(dst, bad));
    // A palette image needs its palette.
    KQPixmapBuffer pal;
    pal.init(2, 2, kKQPixmapFormat_Pal8);
    pal.palette = nullptr;
    EXPECT_FALSE(KQPixmapBlt(dst, pal));
}

}  // namespace pixmap_test

#include <pixmap/blt.h>
#include <pixmap/pixmap.h>

#include <base/exception.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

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
            EXPECT_EQ((const uint8*)buf.data2, base + c.pitch * c.h);
            EXPECT_EQ(buf.pitch2, c.chromaPitch);
        } else {
            EXPECT_EQ(buf.data2, nullptr);
            EXPECT_EQ(buf.pitch2, 0);
        }
        if (c.planes == 2) {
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
    buf.init(16, 1, kKQPixmapFormat_XRGB8888);  // one row of 64 bytes: the same total as 4 rows of 16
    EXPECT_EQ(buf.data, first);
    EXPECT_EQ(((uint8*)buf.data)[5], 0x5A);
    EXPECT_EQ(buf.width, 16);
    buf.init(8, 8, kKQPixmapFormat_XRGB8888);
    EXPECT_EQ(buf.size(), 256u);
}

TEST(PixmapBuffer, RefusesNegativeAndOversizedRequests) {
    KQPixmapBuffer buf;
    buf.init(2, 2, kKQPixmapFormat_RGB888);
    void* kept = buf.data;
    EXPECT_THROW(buf.init(-1, 5, kKQPixmapFormat_RGB888), KQAllocationFailedException);
    EXPECT_THROW(buf.init(5, -1, kKQPixmapFormat_XRGB8888), KQAllocationFailedException);
    EXPECT_THROW(buf.init(0x10000000, 0x100, kKQPixmapFormat_XRGB8888), KQAllocationFailedException);
    // The buffer is left as it was.
    EXPECT_EQ(buf.data, kept);
    EXPECT_EQ(buf.width, 2);
    EXPECT_EQ(buf.format, kKQPixmapFormat_RGB888);
}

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
    dst.data = (uint8*)dst.data + dst.pitch;
    dst.pitch = -dst.pitch;

    ASSERT_TRUE(KQPixmapBlt(dst, src));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 8; ++x) {
            const uint32 got = ((const uint32*)((const uint8*)dst.data + dst.pitch * y))[x];
            const uint32 want = x < 6 ? ((const uint32*)((const uint8*)src.data + src.pitch * y))[x] : 0;
            EXPECT_EQ(got, want) << x << "," << y;
        }

    // An empty common area succeeds without writing.
    KQPixmapBuffer empty;
    empty.init(0, 3, kKQPixmapFormat_RGB888);
    EXPECT_TRUE(KQPixmapBlt(empty, src));
}

TEST(PixmapBlt, ReportsMissingRoutes) {
    KQPixmapBuffer src, dst;
    src.init(2, 2, kKQPixmapFormat_Pal8);
    dst.init(2, 2, kKQPixmapFormat_RGB888);
    EXPECT_FALSE(KQPixmapBlt(dst, src));
    KQPixmap bad = dst;
    bad.format = 40;
    EXPECT_FALSE(KQPixmapBlt(bad, dst));
}

}  // namespace

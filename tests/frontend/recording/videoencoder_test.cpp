// The video encoders byte for byte where the bitmap codes are fixed (RLE8 piece lengths, row
// ends, delta moves; the ZMBV key header), the output bound of very narrow RLE pictures, the
// SSE2 block routines against the plain ones, and the ZMBV motion search on a scrolling scene.
// Whole recordings are decoded by ffmpeg and the python model in videowriter_test.cpp.
#include <frontend/recording/videoencoder.h>

#include <base/cpufeatures.h>

#include "recordingtest.h"

#include <gtest/gtest.h>

#include <iterator>

namespace videoencoder_test {

using namespace recordingtest;

std::vector<uint8> Encoded(const IQVVideoEncoder& enc) {
    const uint8* p = (const uint8*)enc.GetEncodedData();
    return std::vector<uint8>(p, p + enc.GetEncodedLength());
}

KQPixmap Pal8(std::vector<uint8>& pixels, int w, int h, const uint32* palette) {
    KQPixmap px{};
    px.data = pixels.data();
    px.palette = palette;
    px.width = w;
    px.height = h;
    px.pitch = w;
    px.format = kKQPixmapFormat_Pal8;
    return px;
}

// Pixels that never hold three equal neighbours.
std::vector<uint8> Distinct(int n) {
    std::vector<uint8> v((size_t)n);
    for (int i = 0; i < n; ++i)
        v[(size_t)i] = (uint8)(i % 200 + 1);
    return v;
}

TEST(VideoEncoderRLE, KeyFrameCodes) {
    static const uint32 palette[256] = {};
    struct Case {
        const char* name;
        std::vector<uint8> pixels;
        int w, h;
        std::vector<uint8> expect;
    };
    std::vector<uint8> lit257 = Distinct(257);
    std::vector<uint8> expect257 = {0, 254};
    expect257.insert(expect257.end(), lit257.begin(), lit257.begin() + 254);
    expect257.insert(expect257.end(), {0, 3, lit257[254], lit257[255], lit257[256], 0, 0, 1});
    std::vector<Case> cases = {
        {"run of 256", std::vector<uint8>(256, 9), 256, 1, {252, 9, 4, 9, 0, 1}},
        {"literal of 257", lit257, 257, 1, expect257},
        {"literal of 3", {5, 6, 7}, 3, 1, {0, 3, 5, 6, 7, 0, 0, 1}},
        {"literal of 2 as runs", {5, 6}, 2, 1, {1, 5, 1, 6, 0, 1}},
        {"literal then run", {1, 2, 3, 3, 3, 3}, 6, 1, {1, 1, 1, 2, 4, 3, 0, 1}},
        // Bottom row first; only the top row ends the frame.
        {"two rows", {1, 1, 1, 2, 3, 4}, 3, 2, {0, 3, 2, 3, 4, 0, 0, 0, 3, 1, 0, 1}},
        {"width 0", {}, 0, 3, {0, 0, 0, 0, 0, 1}},
    };
    for (Case& c : cases) {
        QVVideoEncoderRLE enc((uint32)c.w, (uint32)c.h);
        enc.Compress(Pal8(c.pixels, c.w, c.h, palette), true, false);
        EXPECT_EQ(Encoded(enc), c.expect) << c.name;
    }
}

TEST(VideoEncoderRLE, DeltaFrames) {
    static const uint32 palette[256] = {};
    const int w = 4, h = 600;
    std::vector<uint8> pixels((size_t)w * h, 3);
    QVVideoEncoderRLE enc(w, h);
    enc.Compress(Pal8(pixels, w, h, palette), true, false);

    // Unchanged: nothing, or the end of the frame alone with encodeAllFrames.
    enc.Compress(Pal8(pixels, w, h, palette), false, false);
    EXPECT_EQ(enc.GetEncodedLength(), 0u);
    enc.Compress(Pal8(pixels, w, h, palette), false, true);
    EXPECT_EQ(Encoded(enc), (std::vector<uint8>{0, 1}));

    // The top-left pixel lies 599 rows up from the start: moves of at most 255 rows.
    pixels[0] = 8;
    enc.Compress(Pal8(pixels, w, h, palette), false, false);
    EXPECT_EQ(Encoded(enc), (std::vector<uint8>{0, 2, 0, 255, 0, 2, 0, 255, 0, 2, 0, 89, 1, 8, 0, 1}));

    // Bottom row: 3, 7, 3, 7 over 3, 3, 3, 3 is one literal (an unchanged stretch needs the
    // following pixels unchanged too); the rows above start left of the position and so first
    // return to column 0.
    pixels[0] = 3;
    pixels[(size_t)(h - 1) * w + 1] = 7;
    pixels[(size_t)(h - 1) * w + 3] = 7;
    pixels[(size_t)(h - 2) * w + 0] = 9;
    enc.Compress(Pal8(pixels, w, h, palette), false, false);
    EXPECT_EQ(Encoded(enc), (std::vector<uint8>{0, 4, 3, 7, 3, 7, 0, 0, 1, 9, 0, 0, 0, 2, 0, 255, 0, 2, 0, 255, 0, 2,
                                                0, 87, 1, 3, 0, 1}));
}

// Widths 1 to 3 produce more than two bytes per pixel; noise through key and delta frames must
// stay inside the encoder's buffer (the sanitizer build checks every write).
TEST(VideoEncoderRLE, NarrowPicturesStayInsideTheBuffer) {
    for (int w = 1; w <= 5; ++w) {
        const int h = 40;
        TestPicture pic(w, h, false);
        QVVideoEncoderRLE enc((uint32)w, (uint32)h);
        std::mt19937 rng((uint32)w);
        for (int f = 0; f < 30; ++f) {
            for (uint8& p : pic.pixels)
                p = (uint8)(rng() % 3);
            enc.Compress(pic.Pixmap(), f % 10 == 0, false);
            EXPECT_LE(enc.GetEncodedLength(), QVVideoEncoderRLE::GetWorstCaseSize((uint32)w, (uint32)h));
        }
        EXPECT_GT(QVVideoEncoderRLE::GetWorstCaseSize((uint32)w, (uint32)h), 2u * (uint32)w * h);
    }
}

TEST(VideoEncoderRaw, BottomRowFirstAndStillFrames) {
    TestPicture pic(5, 3, false);
    pic.Render(Motion::kNoise, 0);
    QVVideoEncoderRaw enc(5, 3, kKQPixmapFormat_Pal8);
    enc.Compress(pic.Pixmap(), true, false);
    const std::vector<uint8> out = Encoded(enc);
    ASSERT_EQ(out.size(), 24u);  // rows padded to 8 bytes
    for (int y = 0; y < 3; ++y)
        EXPECT_EQ(0, memcmp(&out[(size_t)(2 - y) * 8], &pic.pixels[(size_t)y * 5], 5));
    enc.Compress(pic.Pixmap(), false, false);
    EXPECT_EQ(enc.GetEncodedLength(), 0u);
    enc.Compress(pic.Pixmap(), false, true);
    EXPECT_EQ(enc.GetEncodedLength(), 24u);
}

TEST(VideoEncoderZMBV, KeyHeaderAndStillFrames) {
    for (bool rgb32 : {false, true}) {
        TestPicture pic(100, 16, rgb32);
        pic.Render(Motion::kStill, 0);
        QVVideoEncoderZMBV enc(100, 16, rgb32);
        enc.Compress(pic.Pixmap(), true, false);
        const std::vector<uint8> out = Encoded(enc);
        ASSERT_GE(out.size(), 9u);
        EXPECT_EQ(std::vector<uint8>(out.begin(), out.begin() + 9),
                  (std::vector<uint8>{1, 0, 1, 1, (uint8)(rgb32 ? 8 : 4), 16, 16, 0x78, 0xDA}));
        enc.Compress(pic.Pixmap(), false, false);
        EXPECT_EQ(enc.GetEncodedLength(), 0u);
        enc.Compress(pic.Pixmap(), false, true);
        ASSERT_GT(enc.GetEncodedLength(), 1u);
        EXPECT_EQ(Encoded(enc)[0], 0);

        QVVideoRecordingDebugInfo info;
        ASSERT_TRUE(enc.GetDebugInfo(info));
        EXPECT_EQ(info.mNumBlocksX, 7u);
        EXPECT_EQ(info.mNumBlocksY, 1u);
        EXPECT_EQ(info.mMotionVectors.size(), 7u);
    }
}

// A scene scrolled left by 3 pixels per frame: the search finds (3, 0) for the blocks whose
// source stays inside the previous picture.
TEST(VideoEncoderZMBV, MotionSearchFollowsScrolling) {
    for (bool rgb32 : {false, true}) {
        TestPicture pic(160, 64, rgb32);
        QVVideoEncoderZMBV enc(160, 64, rgb32);
        pic.Render(Motion::kScroll, 0);
        enc.Compress(pic.Pixmap(), true, false);
        pic.Render(Motion::kScroll, 1);
        enc.Compress(pic.Pixmap(), false, false);
        QVVideoRecordingDebugInfo info;
        ASSERT_TRUE(enc.GetDebugInfo(info));
        ASSERT_EQ(info.mMotionVectors.size(), 40u);
        for (uint32 by = 0; by < 4; ++by)
            for (uint32 bx = 0; bx < 9; ++bx) {
                const auto mv = info.mMotionVectors[by * 10 + bx];
                EXPECT_EQ(mv.x, 3) << bx << "," << by;
                EXPECT_EQ(mv.y, 0) << bx << "," << by;
            }
    }
}

TEST(VideoEncoderZMBV, SSE2RoutinesGiveThePlainResults) {
    std::mt19937 rng(5);
    const ptrdiff_t pitch = 64 * 4 + 16;
    std::vector<uint8> a((size_t)pitch * 16), b((size_t)pitch * 16);
    for (int round = 0; round < 50; ++round) {
        for (size_t i = 0; i < a.size(); ++i) {
            a[i] = (uint8)rng();
            b[i] = round % 3 == 0 ? a[i] : (uint8)(a[i] ^ (rng() % 4 == 0 ? rng() : 0));
        }
        const uint32 h = 1 + (uint32)round % 16;
        EXPECT_EQ(nsQVZMBV::BlockDiff16_8(a.data(), b.data(), pitch, h),
                  nsQVZMBV::BlockDiff16_8_SSE2(a.data(), b.data(), pitch, h));
        EXPECT_EQ(nsQVZMBV::BlockDiff16_32(a.data(), b.data(), pitch, h),
                  nsQVZMBV::BlockDiff16_32_SSE2(a.data(), b.data(), pitch, h));
        EXPECT_EQ(nsQVZMBV::BlockDiff16_8(a.data(), b.data(), pitch, h),
                  nsQVZMBV::BlockDiff_8(a.data(), b.data(), pitch, 16, h));
        EXPECT_EQ(nsQVZMBV::BlockDiff16_32(a.data(), b.data(), pitch, h),
                  nsQVZMBV::BlockDiff_32(a.data(), b.data(), pitch, 16, h));
        // The wider forms, where this processor has them, and the counts cut short at a limit:
        // exact below it, at or above it otherwise.
        using Diff = uint32 (*)(const uint8*, const uint8*, ptrdiff_t, uint32, uint32);
        const long ext = CPUCheckForExtensions();
        const struct {
            Diff fn;
            bool rgb32;
            bool available;
        } forms[] = {
            {nsQVZMBV::BlockDiff16_8, false, true},
            {nsQVZMBV::BlockDiff16_8_SSE2, false, true},
            {nsQVZMBV::BlockDiff16_8_SSSE3, false, (ext & kKQCPUExtSSSE3) != 0},
            {nsQVZMBV::BlockDiff16_32, true, true},
            {nsQVZMBV::BlockDiff16_32_SSE2, true, true},
            {nsQVZMBV::BlockDiff16_32_SSSE3, true, (ext & kKQCPUExtSSSE3) != 0},
            {nsQVZMBV::BlockDiff16_32_AVX2, true, (ext & kKQCPUExtAVX2) != 0},
            {[](const uint8* pa, const uint8* pb, ptrdiff_t p, uint32 n, uint32 limit) {
                 return nsQVZMBV::BlockDiff_8(pa, pb, p, 13, n, limit);
             },
             false, true},
            {[](const uint8* pa, const uint8* pb, ptrdiff_t p, uint32 n, uint32 limit) {
                 return nsQVZMBV::BlockDiff_32(pa, pb, p, 13, n, limit);
             },
             true, true},
        };
        for (size_t f = 0; f < std::size(forms); ++f) {
            if (!forms[f].available)
                continue;
            const uint32 exact = forms[f].fn(a.data(), b.data(), pitch, h, UINT32_MAX);
            if (f + 2 < std::size(forms)) {
                EXPECT_EQ(exact, forms[f].rgb32 ? nsQVZMBV::BlockDiff16_32(a.data(), b.data(), pitch, h)
                                                : nsQVZMBV::BlockDiff16_8(a.data(), b.data(), pitch, h))
                    << f;
            }
            for (uint32 limit : {0u, 1u, exact / 2, exact, exact + 1, (uint32)rng() % 2000}) {
                const uint32 cut = forms[f].fn(a.data(), b.data(), pitch, h, limit);
                if (exact < limit) {
                    EXPECT_EQ(cut, exact) << f << " limit " << limit;
                } else {
                    EXPECT_GE(cut, limit) << f << " limit " << limit;
                }
            }
        }
        uint8 x1[64 * 16], x2[64 * 16];
        nsQVZMBV::ComputeXor16_8(x1, a.data(), b.data(), pitch, h);
        nsQVZMBV::ComputeXor16_8_SSE2(x2, a.data(), b.data(), pitch, h);
        EXPECT_EQ(0, memcmp(x1, x2, 16 * h));
        nsQVZMBV::ComputeXor16_32(x1, a.data(), b.data(), pitch, h);
        nsQVZMBV::ComputeXor16_32_SSE2(x2, a.data(), b.data(), pitch, h);
        EXPECT_EQ(0, memcmp(x1, x2, 64 * h));
        for (uint32 i = 3; i < 64 * h; i += 4)
            ASSERT_EQ(x1[i], 0);
    }
}

// A whole recording's chunks with the processor-extension flag off and on.
TEST(VideoEncoderZMBV, SameOutputWithAndWithoutSSE2) {
    const long saved = g_lCPUExtensionsEnabled;
    for (bool rgb32 : {false, true}) {
        std::vector<std::vector<uint8>> runs[2];
        for (int pass = 0; pass < 2; ++pass) {
            CPUEnableExtensions(pass ? (CPUCheckForExtensions() | kKQCPUExtSSE2) : 0);
            EXPECT_EQ(SSE2_enabled, pass == 1);
            TestPicture pic(75, 40, rgb32);
            QVVideoEncoderZMBV enc(75, 40, rgb32);
            for (int f = 0; f < 8; ++f) {
                pic.Render(f < 3 ? Motion::kScroll : Motion::kPatch, f);
                enc.Compress(pic.Pixmap(), f == 0, false);
                runs[pass].push_back(Encoded(enc));
            }
        }
        EXPECT_EQ(runs[0], runs[1]);
    }
    CPUEnableExtensions(saved);
}

}  // namespace videoencoder_test

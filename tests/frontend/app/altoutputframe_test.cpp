// The window's copy of an alternate output's picture: the display area converted to XRGB8888,
// refreshed only on a change, and nothing while the output passes the computer's video through.
#include <gtest/gtest.h>

#include "../../machine/fakevideooutput.h"
#include <frontend/app/altoutputframe.h>

#include <vector>

namespace {

struct PaletteOutput {
    QVFakeVideoOutput mOutput{"xep80", L"XEP80"};
    std::vector<uint8> mPixels = std::vector<uint8>(8 * 4);
    uint32 mPalette[256] = {};

    PaletteOutput() {
        for (size_t i = 0; i < mPixels.size(); ++i)
            mPixels[i] = (uint8)i;
        for (uint32 i = 0; i < 256; ++i)
            mPalette[i] = i * 0x010203u;
        mOutput.mFrame = KQPixmap{mPixels.data(), mPalette, 8, 4, 8, kKQPixmapFormat_Pal8, nullptr, 0, nullptr, 0};
        mOutput.mInfo.mPixelAspectRatio = 0.5;
        mOutput.mInfo.mDisplayArea = {2, 1, 6, 3};
    }
};

uint32 Pixel(const KQPixmap& px, int x, int y) {
    return static_cast<const uint32*>(px.data)[y * px.pitch / 4 + x] & 0xFFFFFF;
}

TEST(AltOutputFrame, CopiesTheDisplayAreaOnChange) {
    PaletteOutput out;
    QVAltOutputFrame frame;
    ASSERT_TRUE(frame.Update(out.mOutput));
    const KQPixmap& px = frame.GetPixels();
    ASSERT_EQ(px.width, 4);
    ASSERT_EQ(px.height, 2);
    EXPECT_EQ(frame.GetPixelAspectRatio(), 0.5);
    EXPECT_EQ(Pixel(px, 0, 0), out.mPalette[1 * 8 + 2]);
    EXPECT_EQ(Pixel(px, 3, 1), out.mPalette[2 * 8 + 5]);

    // Unchanged counts keep the old copy; a new change count brings the new pixels.
    out.mPixels[1 * 8 + 2] = 200;
    ASSERT_TRUE(frame.Update(out.mOutput));
    EXPECT_EQ(Pixel(frame.GetPixels(), 0, 0), out.mPalette[10]);
    out.mOutput.mInfo.mFrameBufferChangeCount = 2;
    ASSERT_TRUE(frame.Update(out.mOutput));
    EXPECT_EQ(Pixel(frame.GetPixels(), 0, 0), out.mPalette[200]);

    // An area outside the frame buffer means all of it.
    out.mOutput.mInfo.mDisplayArea = {20, 20, 30, 30};
    ASSERT_TRUE(frame.Update(out.mOutput));
    EXPECT_EQ(frame.GetPixels().width, 8);
    EXPECT_EQ(frame.GetPixels().height, 4);
    EXPECT_EQ(Pixel(frame.GetPixels(), 7, 3), out.mPalette[31]);
}

TEST(AltOutputFrame, NothingWhilePassingThroughOrWithoutAPicture) {
    PaletteOutput out;
    QVAltOutputFrame frame;
    out.mOutput.mInfo.mbSignalPassThrough = true;
    EXPECT_FALSE(frame.Update(out.mOutput));
    out.mOutput.mInfo.mbSignalPassThrough = false;
    EXPECT_TRUE(frame.Update(out.mOutput));

    QVFakeVideoOutput empty("none", L"None");
    EXPECT_FALSE(frame.Update(empty));
}

}  // namespace

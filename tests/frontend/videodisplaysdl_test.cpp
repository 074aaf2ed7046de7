/*
 * Posts small hand-made frames to a KQVideoDisplaySDL3 built with a null first argument and checks
 * its bookkeeping. A frame goes in through PostBuffer as pending; PrepareFrame turns it into
 * packed 32-bit pixels and makes it the previous one. Frames holds one reference to each frame it
 * makes, so a frame the display has let go can still be inspected, and a shared death count shows
 * when the last reference went. Where the display is a local, Frames is declared first and so
 * outlives it.
 */
#include <frontend/display/videodisplaysdl.h>

#include <gtest/gtest.h>

#include <vector>

namespace videodisplaysdl_test {

// A frame that counts how often it is released for good.
class CountedFrame final : public KQVideoDisplayFrame {
public:
    // The counter is borrowed and written from the destructor, so it must outlive the frame.
    explicit CountedFrame(int* deaths) : mpDeaths(deaths) {}
    ~CountedFrame() override { ++*mpDeaths; }

    int* mpDeaths;
    std::vector<uint8> mStorage;
};

// Each frame from Make is released once by the destructor. The deaths member is still alive then,
// because members are destroyed after the destructor's body has run.
struct Frames {
    int deaths = 0;
    std::vector<CountedFrame*> frames;

    // A frame the test holds one reference to.
    CountedFrame* Make(int w, int h, sint32 format, int bytesPerPixel, const uint32* palette = nullptr) {
        CountedFrame* f = new CountedFrame(&deaths);
        f->AddRef();
        const int pitch = w * bytesPerPixel + 12;  // rows with padding
        // At least one row is reserved, so a 0 by 0 frame gets 12 bytes of storage but still a
        // null data pointer. The pixmap points into mStorage, so tests write into it in place and
        // must not resize it.
        f->mStorage.assign((size_t)(pitch * (h > 0 ? h : 1)), 0);
        f->mPixmap.data = w > 0 && h > 0 ? f->mStorage.data() : nullptr;
        f->mPixmap.width = w;
        f->mPixmap.height = h;
        f->mPixmap.pitch = pitch;
        f->mPixmap.format = format;
        f->mPixmap.palette = palette;
        frames.push_back(f);
        return f;
    }

    ~Frames() {
        // A test that has released its frames itself must clear the list first, or this would
        // release them a second time.
        for (CountedFrame* f : frames)
            f->Release();
    }
};

TEST(VideoDisplaySDL, PostingKeepsTheNewestPendingAndTheOneBeforeAsPrevious) {
    Frames fs;
    {
        KQVideoDisplaySDL3 display(nullptr, 640, 480);
        CountedFrame* a = fs.Make(4, 2, kKQPixmapFormat_XRGB8888, 4);
        CountedFrame* b = fs.Make(4, 2, kKQPixmapFormat_XRGB8888, 4);
        CountedFrame* c = fs.Make(4, 2, kKQPixmapFormat_XRGB8888, 4);
        display.PostBuffer(nullptr);
        EXPECT_EQ(display.GetQueuedFrames(), 0);
        display.PostBuffer(a);
        display.PostBuffer(b);
        display.PostBuffer(c);
        // Each post moves the pending frame into the previous slot: after a, b, c the display
        // holds c and b, and a has left both slots. The queue count covers the pending frame
        // alone, hence 1 and not 2.
        EXPECT_EQ(display.GetPendingFrame(), c);
        EXPECT_EQ(display.GetPreviousFrame(), b);
        EXPECT_EQ(display.GetQueuedFrames(), 1);
        EXPECT_TRUE(display.IsFramePending());

        // Revoking: the previous frame first, the pending one only when allowed.
        KQVideoDisplayFrame* out = nullptr;
        ASSERT_TRUE(display.RevokeBuffer(false, &out));
        EXPECT_EQ(out, b);
        // The revoked frame comes with a reference that now belongs to the caller.
        out->Release();
        // A marker that is compared but not dereferenced: with the previous slot empty and the
        // pending frame withheld, the call fails and must leave out as it was.
        out = reinterpret_cast<KQVideoDisplayFrame*>(0x1);
        EXPECT_FALSE(display.RevokeBuffer(false, &out));
        EXPECT_EQ(out, reinterpret_cast<KQVideoDisplayFrame*>(0x1));
        ASSERT_TRUE(display.RevokeBuffer(true, &out));
        EXPECT_EQ(out, c);
        EXPECT_EQ(display.GetQueuedFrames(), 0);
        out->Release();
        EXPECT_FALSE(display.RevokeBuffer(true, &out));
        EXPECT_EQ(fs.deaths, 0);  // the test still holds its references
    }
    // A display that released more than it had taken would have ended a frame by now.
    EXPECT_EQ(fs.deaths, 0);
}

TEST(VideoDisplaySDL, TheDisplayDropsItsReferencesOnFlushResetAndDestruction) {
    Frames fs;
    auto* display = new KQVideoDisplaySDL3(nullptr, 640, 480);
    CountedFrame* a = fs.Make(4, 2, kKQPixmapFormat_XRGB8888, 4);
    CountedFrame* b = fs.Make(4, 2, kKQPixmapFormat_XRGB8888, 4);
    display->PostBuffer(a);
    display->PostBuffer(b);
    display->FlushBuffers();
    EXPECT_EQ(display->GetPendingFrame(), nullptr);
    EXPECT_EQ(display->GetPreviousFrame(), nullptr);
    display->PostBuffer(a);
    display->Reset();
    EXPECT_EQ(display->GetPendingFrame(), nullptr);
    display->PostBuffer(a);
    display->PostBuffer(b);
    display->Destroy();
    // Every display reference is gone: releasing the test's own ends the frames.
    for (CountedFrame* f : fs.frames)
        f->Release();
    fs.frames.clear();
    // One death for each frame; a reference left behind in the display would keep the count below
    // 2.
    EXPECT_EQ(fs.deaths, 2);
}

TEST(VideoDisplaySDL, PreparedFramesBecomeXRGBWhateverTheirFormat) {
    Frames fs;
    KQVideoDisplaySDL3 display(nullptr, 640, 480);
    // False because no picture exists yet; once one does, the call returns true even with nothing
    // pending.
    EXPECT_FALSE(display.PrepareFrame());

    uint32 palette[256];
    // The 0xAB top byte must not reach the picture: entry 7 is 0xAB070E15 and is expected as
    // 0xFF070E15.
    for (uint32 i = 0; i < 256; ++i)
        palette[i] = 0xAB000000u | i * 0x010203u;
    CountedFrame* pal = fs.Make(3, 2, kKQPixmapFormat_Pal8, 1, palette);
    const uint8 indices[2][3] = {{0, 1, 255}, {7, 8, 9}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            pal->mStorage[(size_t)(y * pal->mPixmap.pitch + x)] = indices[y][x];
    display.PostBuffer(pal);
    ASSERT_TRUE(display.PrepareFrame());
    EXPECT_EQ(display.GetFrameWidth(), 3);
    EXPECT_EQ(display.GetFrameHeight(), 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(display.GetPixels()[y * 3 + x], 0xFF000000u | ((palette[indices[y][x]]) & 0xFFFFFF)) << x << y;
    EXPECT_EQ(display.GetPreviousFrame(), pal);
    EXPECT_EQ(display.GetPendingFrame(), nullptr);

    // No palette: indices as grey levels.
    CountedFrame* grey = fs.Make(2, 1, kKQPixmapFormat_Pal8, 1);
    grey->mStorage[0] = 0x10;
    grey->mStorage[1] = 0xFE;
    display.PostBuffer(grey);
    ASSERT_TRUE(display.PrepareFrame());
    EXPECT_EQ(display.GetPixels()[0], 0xFF101010u);
    EXPECT_EQ(display.GetPixels()[1], 0xFFFEFEFEu);

    // 24-bit rows are converted, not copied four bytes a pixel past their end.
    CountedFrame* rgb = fs.Make(2, 2, kKQPixmapFormat_RGB888, 3);
    // Bytes lie blue, green, red: 01 02 03 reads as 0x030201. Pixel 3 is the second of row 1,
    // bytes 14 15 16, so 0x161514. The checks mask off the top byte.
    const uint8 bgr[2][6] = {{0x01, 0x02, 0x03, 0x04, 0x05, 0x06}, {0x11, 0x12, 0x13, 0x14, 0x15, 0x16}};
    for (int y = 0; y < 2; ++y)
        std::copy(bgr[y], bgr[y] + 6, rgb->mStorage.begin() + y * rgb->mPixmap.pitch);
    display.PostBuffer(rgb);
    ASSERT_TRUE(display.PrepareFrame());
    EXPECT_EQ(display.GetPixels()[0] & 0xFFFFFF, 0x030201u);
    EXPECT_EQ(display.GetPixels()[1] & 0xFFFFFF, 0x060504u);
    EXPECT_EQ(display.GetPixels()[3] & 0xFFFFFF, 0x161514u);

    // 32-bit rows are copied as they are, padding skipped.
    CountedFrame* xrgb = fs.Make(2, 2, kKQPixmapFormat_XRGB8888, 4);
    // The zero top bytes come through unchanged, unlike the 0xFF that the palette conversion puts
    // there.
    const uint32 words[4] = {0x00123456, 0x00ABCDEF, 0x01020304, 0x00FFFFFF};
    for (int y = 0; y < 2; ++y)
        memcpy(xrgb->mStorage.data() + y * xrgb->mPixmap.pitch, words + 2 * y, 8);
    display.PostBuffer(xrgb);
    ASSERT_TRUE(display.PrepareFrame());
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(display.GetPixels()[i], words[i]);
}

TEST(VideoDisplaySDL, FramesThatCannotBeShownAreRetiredAndThePictureStays) {
    Frames fs;
    KQVideoDisplaySDL3 display(nullptr, 640, 480);
    CountedFrame* good = fs.Make(2, 1, kKQPixmapFormat_XRGB8888, 4);
    good->mStorage[0] = 0x42;
    display.PostBuffer(good);
    ASSERT_TRUE(display.PrepareFrame());

    CountedFrame* empty = fs.Make(0, 0, kKQPixmapFormat_XRGB8888, 4);
    display.PostBuffer(empty);
    EXPECT_TRUE(display.PrepareFrame());
    EXPECT_EQ(display.GetPreviousFrame(), empty);
    EXPECT_EQ(display.GetPendingFrame(), nullptr);

    // No converter leads from the null format into 32 bits: retired unseen.
    CountedFrame* odd = fs.Make(2, 1, kKQPixmapFormat_Null, 4);
    display.PostBuffer(odd);
    EXPECT_TRUE(display.PrepareFrame());
    EXPECT_EQ(display.GetPreviousFrame(), odd);
    EXPECT_EQ(display.GetFrameWidth(), 2);
    EXPECT_EQ(display.GetPixels()[0], 0x42u);

    // A flush drops a pending frame unseen; the prepared picture remains.
    CountedFrame* late = fs.Make(5, 5, kKQPixmapFormat_XRGB8888, 4);
    display.PostBuffer(late);
    display.FlushBuffers();
    EXPECT_TRUE(display.PrepareFrame());
    EXPECT_EQ(display.GetFrameWidth(), 2);
    EXPECT_EQ(display.GetPixels()[0], 0x42u);
}

TEST(VideoDisplaySDL, ScreenEffectsFollowTheLastPostedFrame) {
    Frames fs;
    KQVideoDisplaySDL3 display(nullptr, 800, 600);
    KQVideoDisplayScreenFXInfo fx;
    fx.mVignetteIntensity = 0.5f;
    CountedFrame* a = fs.Make(2, 1, kKQPixmapFormat_XRGB8888, 4);
    a->mpScreenFX = &fx;
    display.PostBuffer(a);
    // The effects are taken over when the frame is posted; no PrepareFrame is needed.
    EXPECT_TRUE(display.HasScreenFX());
    EXPECT_EQ(display.GetScreenFX().mVignetteIntensity, 0.5f);
    CountedFrame* b = fs.Make(2, 1, kKQPixmapFormat_XRGB8888, 4);
    display.PostBuffer(b);
    // b carries no effects, and posting it switches off those of a.
    EXPECT_FALSE(display.HasScreenFX());
    display.SetSourcePersistent(false, b->mPixmap, false, &fx, nullptr);
    EXPECT_TRUE(display.HasScreenFX());

    EXPECT_EQ(display.GetMonitorRect(), (KQRect<sint32>{0, 0, 800, 600}));
    EXPECT_EQ(display.GetVSyncStatus().mRefreshRate, -1.0f);
    EXPECT_EQ(display.GetFilterMode(), 2);
    EXPECT_FALSE(display.IsScreenFXPreferred());
    display.SetOpenGLMode(true);
    EXPECT_TRUE(display.IsScreenFXPreferred());
}

}  // namespace videodisplaysdl_test

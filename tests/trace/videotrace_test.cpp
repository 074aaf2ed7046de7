// The video trace channel (pictures stored once while they repeat, frames kept in time order,
// the nearest frame of a time range) and the video tracer (one frame in N, scaled to a fixed
// height with black bars, timed at the middle of the frame).
#include <trace/tracechannel.h>
#include <trace/videotrace.h>

#include <pixmap/pixmap.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace videotrace_test {

// A YUV420C picture with every luma byte set to luma and every chroma byte to 128.
KQPixmapBuffer Picture(int w, int h, uint8 luma) {
    KQPixmapBuffer px;
    px.init(w, h, kKQPixmapFormat_YUV420C);
    for (int y = 0; y < h; ++y)
        memset((uint8*)px.data + px.pitch * y, luma, (size_t)w);
    for (int y = 0; y < (h + 1) / 2; ++y) {
        memset((uint8*)px.data2 + px.pitch2 * y, 128, (size_t)(w + 1) / 2);
        memset((uint8*)px.data3 + px.pitch3 * y, 128, (size_t)(w + 1) / 2);
    }
    return px;
}

struct ChannelRef {
    ChannelRef() : mpChannel(QVCreateTraceChannelVideo(L"Video", &mTracker)) {}
    ~ChannelRef() { mpChannel->Release(); }
    IQVTraceChannelVideo* operator->() const { return mpChannel; }

    QVTraceMemoryTracker mTracker;
    IQVTraceChannelVideo* mpChannel;
};

TEST(VideoTraceChannel, InterfacesAndTheTraceChannelSide) {
    ChannelRef c;
    EXPECT_EQ(c->AsInterface(0x74637664), static_cast<void*>(c->AsTraceChannel()));
    EXPECT_EQ(c->AsInterface(0x74636976), static_cast<void*>(c.mpChannel));
    EXPECT_EQ(c->AsInterface(0x74636368), nullptr);
    EXPECT_STREQ(c->AsTraceChannel()->GetName(), L"Video");

    auto* side = static_cast<QVTraceChannelVideo*>(c->AsTraceChannel());
    EXPECT_TRUE(side->IsEmpty());
    EXPECT_EQ(side->GetDuration(), 0.0);
    c->AddFrame(Picture(8, 6, 50), 0.5);
    c->AddFrame(Picture(8, 6, 50), 1.25);
    EXPECT_FALSE(side->IsEmpty());
    EXPECT_EQ(side->GetDuration(), 1.25);
    EXPECT_EQ(side->GetEventCount(), 2u);
}

TEST(VideoTraceChannel, RepeatedPicturesAreStoredOnce) {
    ChannelRef c;
    c->AddFrame(Picture(9, 7, 40), 0.1);
    const uint64 oneBuffer = c->GetTraceSize();
    EXPECT_GT(oneBuffer, 9u * 7u);
    EXPECT_EQ(c.mTracker.GetBytes(), oneBuffer);

    c->AddFrame(Picture(9, 7, 40), 0.2);  // same picture
    EXPECT_EQ(c->GetFrameBufferCount(), 1u);
    EXPECT_EQ(c->GetFrameBufferIndexForFrame(0), 0u);
    EXPECT_EQ(c->GetFrameBufferIndexForFrame(1), 0u);
    EXPECT_EQ(c->GetTraceSize(), oneBuffer);

    // One chroma byte differs (the odd width's last column): a new buffer.
    KQPixmapBuffer chroma = Picture(9, 7, 40);
    ((uint8*)chroma.data3)[chroma.pitch3 * 3 + 4] = 99;
    c->AddFrame(chroma, 0.3);
    EXPECT_EQ(c->GetFrameBufferIndexForFrame(2), 1u);

    // One luma byte differs in the last row.
    KQPixmapBuffer luma = Picture(9, 7, 40);
    ((uint8*)luma.data)[luma.pitch * 6 + 8] = 41;
    c->AddFrame(luma, 0.4);
    EXPECT_EQ(c->GetFrameBufferIndexForFrame(3), 2u);

    // Another size never reuses the buffer, even with the same bytes at the start.
    c->AddFrame(Picture(8, 7, 40), 0.5);
    c->AddFrame(Picture(8, 7, 40), 0.6);
    EXPECT_EQ(c->GetFrameBufferIndexForFrame(4), 3u);
    EXPECT_EQ(c->GetFrameBufferIndexForFrame(5), 3u);
    EXPECT_EQ(c->GetFrameBufferCount(), 4u);
    EXPECT_EQ(c->GetFrameBufferIndexForFrame(6), 0xFFFFFFFFu);
    EXPECT_EQ(c->GetFrameBufferIndexForFrame(-1), 0xFFFFFFFFu);

    uint32 w = 0, h = 0;
    c->GetFrameSizeByIndex(3, w, h);
    EXPECT_EQ(w, 8u);
    EXPECT_EQ(h, 7u);
    EXPECT_EQ(c.mTracker.GetBytes(), c->GetTraceSize());
}

TEST(VideoTraceChannel, BottomUpPicturesCompareByContent) {
    ChannelRef c;
    KQPixmapBuffer a = Picture(6, 4, 10);
    KQPixmapBuffer b = Picture(6, 4, 10);
    KQPixmap flippedA = a;
    KQPixmap flippedB = b;
    KQPixmapFlipV(flippedA);
    KQPixmapFlipV(flippedB);
    c->AddFrame(flippedA, 0.0);
    c->AddFrame(flippedB, 1.0);
    EXPECT_EQ(c->GetFrameBufferCount(), 1u);
    ((uint8*)b.data)[0] = 11;  // the flipped view's last row
    c->AddFrame(flippedB, 2.0);
    EXPECT_EQ(c->GetFrameBufferCount(), 2u);
}

TEST(VideoTraceChannel, FramesInsertedByTime) {
    ChannelRef c;
    c->AddRawFrameBuffer(Picture(4, 4, 1));
    c->AddRawFrameBuffer(Picture(4, 4, 1));  // not compared
    EXPECT_EQ(c->GetFrameBufferCount(), 2u);
    c->AddFrame(2.0, 0);
    c->AddFrame(3.0, 1);
    c->AddFrame(1.0, 1);  // earlier than all: first
    c->AddFrame(2.0, 1);  // equal to one in the middle: before it
    c->AddFrame(3.0, 0);  // equal to the last: at the end
    const double times[] = {1.0, 2.0, 2.0, 3.0, 3.0};
    const uint32 buffers[] = {1, 1, 0, 1, 0};
    for (uint32 i = 0; i < 5; ++i) {
        EXPECT_EQ(c->GetTimeForFrame(i), times[i]) << i;
        EXPECT_EQ(c->GetFrameBufferIndexForFrame((int)i), buffers[i]) << i;
    }
}

TEST(VideoTraceChannel, NearestFrameOfARange) {
    ChannelRef c;
    for (uint32 i = 0; i < 3; ++i)
        c->AddRawFrameBuffer(Picture(4, 4, (uint8)i));
    c->AddFrame(1.0, 0);
    c->AddFrame(2.0, 1);
    c->AddFrame(4.0, 2);

    struct Case {
        double mStart, mEnd;
        uint32 mIndex;
        double mTime;
    };
    const Case cases[] = {
        {0.5, 1.5, 0, 1.0},          // exact middle
        {1.5, 2.4, 1, 2.0},          // mid 1.95: 2.0 nearer than 1.0
        {1.0, 1.9, 0, 1.0},          // mid 1.45: 1.0 nearer than 2.0
        {2.9, 3.1, 0xFFFFFFFF, 0},   // nearest is 2.0 or 4.0, outside the range
        {3.9, 4.0, 0xFFFFFFFF, 0},   // 4.0 is the end: excluded
        {3.9, 4.1, 2, 4.0},
        {5.0, 9.0, 0xFFFFFFFF, 0},   // past every frame: the last is outside
        {0.0, 0.9, 0xFFFFFFFF, 0},   // just before the first
    };
    for (const Case& k : cases) {
        double t = -1.0;
        EXPECT_EQ(c->GetNearestFrameIndex(k.mStart, k.mEnd, t), k.mIndex) << k.mStart << ".." << k.mEnd;
        if (k.mIndex != 0xFFFFFFFF)
            EXPECT_EQ(t, k.mTime);
        else
            EXPECT_EQ(t, -1.0);
    }
}

// ---- Tracer ---------------------------------------------------------------------------------

struct TracerFixture : ::testing::Test {
    TracerFixture() : mpTracer(QVCreateVideoTracer()) {}
    ~TracerFixture() override {
        mpTracer->Shutdown();
        mpTracer->Release();
    }

    // An XRGB8888 frame of one colour.
    static KQPixmapBuffer Frame(int w, int h, uint32 rgb) {
        KQPixmapBuffer px;
        px.init(w, h, kKQPixmapFormat_XRGB8888);
        for (int y = 0; y < h; ++y) {
            uint32* row = (uint32*)((uint8*)px.data + px.pitch * y);
            for (int x = 0; x < w; ++x)
                row[x] = rgb;
        }
        return px;
    }

    ChannelRef mChannel;
    IQVVideoTracer* mpTracer;
};

TEST_F(TracerFixture, FrameHeightIsClampedAndEven) {
    const uint32 cases[][2] = {{1000, 512}, {7, 16}, {101, 100}, {16, 16}, {512, 512}, {513, 512}, {0, 16}};
    for (const auto& k : cases) {
        mpTracer->Init(mChannel.mpChannel, 0, 1.0, 1, k[0]);
        EXPECT_EQ(static_cast<QVVideoTracer*>(mpTracer)->GetFrameHeight(), k[1]) << k[0];
    }
}

TEST_F(TracerFixture, KeepsOneFrameInNFromTheBaseTick) {
    mpTracer->Init(mChannel.mpChannel, 1000, 0.5, 3, 32);
    IQVGTIAVideoTap* tap = mpTracer->AsVideoTap();
    const KQPixmapBuffer frame = Frame(64, 48, 0x000000);
    tap->WriteFrame(frame, 900, 999, 1.0f);  // before the base tick: not counted
    tap->WriteFrame(frame, 500, 700, 1.0f);
    for (uint64 i = 1; i <= 9; ++i)
        tap->WriteFrame(frame, 1000 + i * 100, 1000 + i * 100 + 51, 1.0f);

    // Frames 3, 6 and 9, timed at the middle (start + 51 / 2 = start + 25) from the base.
    auto* side = static_cast<QVTraceChannelVideo*>(mChannel->AsTraceChannel());
    ASSERT_EQ(side->GetEventCount(), 3u);
    EXPECT_EQ(mChannel->GetTimeForFrame(0), (300 + 25) * 0.5);
    EXPECT_EQ(mChannel->GetTimeForFrame(1), (600 + 25) * 0.5);
    EXPECT_EQ(mChannel->GetTimeForFrame(2), (900 + 25) * 0.5);
    EXPECT_EQ(mChannel->GetFrameBufferCount(), 1u);  // the same black picture
}

TEST_F(TracerFixture, ScalesToTheHeightWithBarsOnTheSides) {
    // 336 x 240 at height 100 is 140 wide at aspect 1: at 0.5, 70; at 0.75, 105 -> 106 (rounded
    // up to even); at 0.55, 77 -> 78.
    const struct {
        float mAspect;
        uint32 mWidth;
    } cases[] = {{0.5f, 70}, {0.75f, 106}, {0.55f, 78}};
    mpTracer->Init(mChannel.mpChannel, 0, 1.0, 1, 100);
    IQVGTIAVideoTap* tap = mpTracer->AsVideoTap();
    for (uint32 i = 0; i < 3; ++i) {
        tap->WriteFrame(Frame(336, 240, 0xFFFFFF), i * 10, i * 10 + 10, cases[i].mAspect);
        uint32 w = 0, h = 0;
        mChannel->GetFrameSizeByIndex(i, w, h);
        EXPECT_EQ(w, cases[i].mWidth) << cases[i].mAspect;
        EXPECT_EQ(h, 100u);
        EXPECT_EQ(mChannel->GetFrameBufferByIndex(i).format, kKQPixmapFormat_YUV420C);
    }

    // A white frame that fills its picture exactly (140 x 200 -> 70 x 100), and one that needs
    // 72.5 columns of a 74-wide picture, leaving black bars of 0.75 columns at both sides.
    ChannelRef bars;
    IQVVideoTracer* tracer = QVCreateVideoTracer();
    tracer->Init(bars.mpChannel, 0, 1.0, 1, 100);
    tracer->AsVideoTap()->WriteFrame(Frame(140, 200, 0xFFFFFF), 0, 2, 1.0f);  // 70 wide, even
    tracer->AsVideoTap()->WriteFrame(Frame(145, 200, 0xFFFFFF), 2, 4, 1.0f);  // 72.5 -> 74
    tracer->Shutdown();
    tracer->Release();

    const KQPixmap& full = bars->GetFrameBufferByIndex(0);
    const KQPixmap& barred = bars->GetFrameBufferByIndex(1);
    ASSERT_EQ(full.width, 70);
    ASSERT_EQ(barred.width, 74);
    const uint8* row = (const uint8*)barred.data + barred.pitch * 50;
    const uint8 white = ((const uint8*)full.data)[full.pitch * 50 + 35];
    EXPECT_GT(white, 200);
    EXPECT_EQ(row[37], white);   // the middle
    EXPECT_LT(row[0], 40);       // 0.75 columns of black on each side
    EXPECT_LT(row[73], 40);
    EXPECT_GT(row[2], 200);
}

TEST_F(TracerFixture, WithoutAChannelNothingIsWritten) {
    mpTracer->Init(mChannel.mpChannel, 0, 1.0, 1, 32);
    mpTracer->Shutdown();
    mpTracer->AsVideoTap()->WriteFrame(Frame(16, 16, 0), 0, 10, 1.0f);
    EXPECT_EQ(mChannel->GetFrameBufferCount(), 0u);
}

}  // namespace videotrace_test

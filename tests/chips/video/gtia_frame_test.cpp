// GTIA's frame pipeline against a scriptable display: buffer recycling and refusal, the retry
// callback, frame dropping, taps and raw-frame callbacks, the frame properties, the geometry of
// the posted frames, interlace fields, and the debugging views.
#include "videotestdisplay.h"
#include "videotestmachine.h"
#include "videotestpixels.h"

#include <chips/video/artifacting.h>
#include <chips/video/displayvars.h>
#include <chips/video/gtiaframebuffer.h>

#include <gtest/gtest.h>

#include <set>

namespace gtia_frame_test {

using namespace videotest;

constexpr uint16 kCOLBK = 0xD01A;
constexpr uint16 kDMACTL = 0xD400;

class CountingTap final : public IQVGTIAVideoTap {
public:
    void WriteFrame(const KQPixmap& frame, uint64 start, uint64 end, float aspect) override {
        ++mFrames;
        mLast = frame;
        mStart = start;
        mEnd = end;
        mAspect = aspect;
        if (mpOnWrite)
            mpOnWrite();
    }

    uint32 mFrames = 0;
    KQPixmap mLast = {};
    uint64 mStart = 0;
    uint64 mEnd = 0;
    float mAspect = 0;
    std::function<void()> mpOnWrite;
};

// One frame start and end by hand, as the simulator does at line 248.
bool CycleFrame(Machine& m, uint32 n, bool force = false) {
    if (!m.mGTIA.BeginFrame(n, 248, force, false))
        return false;
    m.mGTIA.UpdateScreen(false, false);
    return true;
}

// A screen of background colour only: a blank-line display list that keeps the playfield off.
void StartBlankScreen(Machine& m, ScriptCPU& cpu, uint8 background) {
    m.SetCPU(&cpu);
    StartDisplayList(m, {0x70, 0x70, 0x41, 0x00, 0x30}, 0x22);
    m.Write(kCOLBK, background);
}

// A display that applies screen effects, and scanlines for it to draw.
void UseAcceleratedScanlines(Machine& m, FakeDisplay& display) {
    m.mGTIA.SetVideoOutput(&display);
    display.mbScreenFXPreferred = true;
    m.mGTIA.SetAcceleratedEffects(true);
    m.mGTIA.SetScanlinesEnabled(true);
}

QVFrameBuffer* Frame(KQVideoDisplayFrame* f) {
    return static_cast<QVFrameBuffer*>(f);
}

uint8 Pixel8(const KQPixmap& px, uint32 x, uint32 y) {
    return ((const uint8*)px.data)[(ptrdiff_t)y * px.pitch + x];
}
// ---- buffers, refusal and retry -------------------------------------------------------------------

TEST(GTIAFrameTest, WithoutADisplayNothingIsProduced) {
    Machine m;
    CountingTap tap;
    uint32 rawCalls = 0;
    const kqfunction<void(const KQPixmap&)> raw = [&](const KQPixmap&) { ++rawCalls; };
    m.mGTIA.AddVideoTap(&tap);
    m.mGTIA.AddRawFrameCallback(&raw);
    ScriptCPU cpu;
    StartBlankScreen(m, cpu, 0x46);
    m.mbDriveFrames = true;
    m.RunFrames(cpu, 3);
    EXPECT_FALSE(m.mbFrameRefused);
    EXPECT_FALSE(m.mGTIA.IsFrameInFlight());
    EXPECT_FALSE(m.mGTIA.IsLastFrameBufferAvailable());
    EXPECT_EQ(tap.mFrames, 0u);
    EXPECT_EQ(rawCalls, 0u);
    m.mGTIA.RemoveRawFrameCallback(&raw);
}

TEST(GTIAFrameTest, BuffersComeBackFromTheDisplayPreviousFirst) {
    FakeDisplay display;
    Machine m;
    m.mGTIA.SetVideoOutput(&display);

    for (uint32 i = 0; i < 6; ++i)
        ASSERT_TRUE(CycleFrame(m, i));
    // Two new buffers, then the display's previous frame every time: the first two alternate.
    ASSERT_EQ(display.mPosted.size(), 6u);
    std::set<KQVideoDisplayFrame*> distinct(display.mPosted.begin(), display.mPosted.end());
    EXPECT_EQ(distinct.size(), 2u);
    EXPECT_EQ(display.mPosted[2], display.mPosted[0]);
    EXPECT_EQ(display.mPosted[3], display.mPosted[1]);
    EXPECT_EQ(display.mRevokeCalls, (std::vector<uint32>{0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(display.mPosted[4]->mFrameNumber, 4u);
    // The buffers start on a 32-byte boundary; 456 palette bytes a row round up to 464.
    for (KQVideoDisplayFrame* frame : distinct) {
        const KQPixmapBuffer& buffer = static_cast<QVFrameBuffer*>(frame)->mBuffer;
        EXPECT_EQ((uintptr_t)buffer.data % 32, 0u);
        EXPECT_EQ(buffer.pitch, 464);
    }
}

TEST(GTIAFrameTest, ThreeLiveBuffersAndNoneReturnedRefuseUntilTheDisplayFreesOne) {
    FakeDisplay display;
    Machine m;
    m.mGTIA.SetVideoOutput(&display);
    uint32 retries = 0;
    m.mGTIA.SetOnRetryFrame([&] { ++retries; });

    display.mbHold = true;
    for (uint32 i = 0; i < 3; ++i)
        ASSERT_TRUE(CycleFrame(m, i));
    std::set<KQVideoDisplayFrame*> distinct(display.mPosted.begin(), display.mPosted.end());
    EXPECT_EQ(distinct.size(), 3u);

    // The fourth frame finds three live buffers: the display is asked for its previous frame and
    // then for its pending one, and the frame is refused.
    display.mRevokeCalls.clear();
    EXPECT_FALSE(m.mGTIA.BeginFrame(3, 248, false, false));
    EXPECT_EQ(display.mRevokeCalls, (std::vector<uint32>{0, 1}));
    EXPECT_FALSE(m.mGTIA.IsFrameInFlight());
    EXPECT_EQ(retries, 0u);

    // A freed frame fires the retry exactly once.
    display.FreeOldest();
    EXPECT_EQ(retries, 1u);
    display.FreeOldest();
    EXPECT_EQ(retries, 1u);

    // The retried frame gets the freed buffer's slot.
    display.mbHold = false;
    EXPECT_TRUE(CycleFrame(m, 3));
    EXPECT_EQ(display.mPosted.size(), 4u);

    // Forced, a frame goes on without a buffer.
    display.mbHold = true;
    CycleFrame(m, 4);
    CycleFrame(m, 5);
    EXPECT_TRUE(m.mGTIA.BeginFrame(6, 248, true, false));
    EXPECT_FALSE(m.mGTIA.IsFrameInFlight());
}

TEST(GTIAFrameTest, AFullQueueWithoutFrameSkippingGoesStraightToThePendingFrame) {
    FakeDisplay display;
    Machine m;
    m.mGTIA.SetVideoOutput(&display);
    ASSERT_TRUE(CycleFrame(m, 0));
    display.mQueuedOverride = 2;
    display.mRevokeCalls.clear();
    // Neither a new buffer nor one taken back: the frame goes on unstored.
    ASSERT_TRUE(CycleFrame(m, 1));
    EXPECT_TRUE(display.mRevokeCalls.empty());
    EXPECT_EQ(display.mPosted.size(), 1u);

    // A tap must see the frame: the display's pending frame is taken back for it.
    CountingTap tap;
    m.mGTIA.AddVideoTap(&tap);
    ASSERT_TRUE(CycleFrame(m, 2));
    EXPECT_EQ(display.mRevokeCalls, (std::vector<uint32>{1}));
    ASSERT_EQ(display.mPosted.size(), 2u);
    EXPECT_EQ(display.mPosted[1], display.mPosted[0]);
    EXPECT_EQ(tap.mFrames, 1u);
    m.mGTIA.RemoveVideoTap(&tap);

    // With frame skipping a second buffer is made instead.
    m.mGTIA.SetFrameSkippingAllowed(true);
    display.mRevokeCalls.clear();
    ASSERT_TRUE(CycleFrame(m, 3));
    EXPECT_TRUE(display.mRevokeCalls.empty());
    ASSERT_EQ(display.mPosted.size(), 3u);
    EXPECT_NE(display.mPosted[2], display.mPosted[1]);
    EXPECT_TRUE(display.mPosted[2]->mFlags & KQVideoDisplayFrame::kFlagAllowFrameSkip);
}

TEST(GTIAFrameTest, DetachingDropsTheFrameInFlightAndDiscardFlushesTheDisplay) {
    FakeDisplay display;
    Machine m;
    m.mGTIA.SetVideoOutput(&display);
    ASSERT_TRUE(CycleFrame(m, 0));
    ASSERT_TRUE(m.mGTIA.BeginFrame(1, 248, false, false));
    EXPECT_TRUE(m.mGTIA.IsFrameInFlight());
    m.mGTIA.DiscardInFlightFrame();
    EXPECT_FALSE(m.mGTIA.IsFrameInFlight());
    EXPECT_EQ(display.mFlushes, 1u);

    ASSERT_TRUE(m.mGTIA.BeginFrame(2, 248, false, false));
    m.mGTIA.SetVideoOutput(nullptr);
    EXPECT_FALSE(m.mGTIA.IsFrameInFlight());
    EXPECT_FALSE(display.mStatusCallback);
}

// ---- dropping ---------------------------------------------------------------------------------------

TEST(GTIAFrameTest, TwentyLateFramesDropTheTwentyFirstUnlessATapWatches) {
    for (bool withTap : {false, true}) {
        SCOPED_TRACE(withTap);
        FakeDisplay display;
        Machine m;
        CountingTap tap;
        m.mGTIA.SetVideoOutput(&display);
        if (withTap)
            m.mGTIA.AddVideoTap(&tap);
        display.mLag = 0.0071f;

        for (uint32 i = 0; i < 20; ++i)
            ASSERT_TRUE(CycleFrame(m, i));
        EXPECT_EQ(display.mPosted.size(), 20u);
        ASSERT_TRUE(CycleFrame(m, 20));
        EXPECT_EQ(display.mPosted.size(), withTap ? 21u : 20u);
        EXPECT_EQ(tap.mFrames, withTap ? 21u : 0u);

        // The count starts again: twenty more late frames before the next drop.
        for (uint32 i = 21; i < 41; ++i)
            ASSERT_TRUE(CycleFrame(m, i));
        EXPECT_EQ(display.mPosted.size(), withTap ? 41u : 40u);
        if (withTap)
            m.mGTIA.RemoveVideoTap(&tap);
    }
}

TEST(GTIAFrameTest, AFrameInTimeResetsTheLateCountAndOnlinePlayNeverDrops) {
    FakeDisplay display;
    Machine m;
    m.mGTIA.SetVideoOutput(&display);
    display.mLag = 0.01f;
    for (uint32 i = 0; i < 20; ++i)
        CycleFrame(m, i);
    display.mLag = 0.007f;  // not above the threshold
    CycleFrame(m, 20);
    display.mLag = 0.01f;
    for (uint32 i = 21; i < 41; ++i)
        CycleFrame(m, i);
    EXPECT_EQ(display.mPosted.size(), 41u);

    m.mGTIA.SetNoFrameDrop(true);
    for (uint32 i = 41; i < 80; ++i)
        CycleFrame(m, i);
    EXPECT_EQ(display.mPosted.size(), 80u);

    // The simulator's own drop request.
    m.mGTIA.SetNoFrameDrop(false);
    display.mLag = 0;
    EXPECT_TRUE(m.mGTIA.BeginFrame(80, 248, false, true));
    EXPECT_FALSE(m.mGTIA.IsFrameInFlight());
}

// ---- taps and raw frames -----------------------------------------------------------------------------

TEST(GTIAFrameTest, TapsSeeEveryFrameAndMayLeaveDuringDelivery) {
    FakeDisplay display;
    Machine m;
    ScriptCPU cpu;
    m.mGTIA.SetVideoOutput(&display);
    CountingTap first;
    CountingTap second;
    first.mpOnWrite = [&] {
        if (first.mFrames == 2)
            m.mGTIA.RemoveVideoTap(&first);
    };
    m.mGTIA.AddVideoTap(&first);
    m.mGTIA.AddVideoTap(&second);

    StartBlankScreen(m, cpu, 0x46);
    m.mbDriveFrames = true;
    m.RunFrames(cpu, 5);
    EXPECT_EQ(first.mFrames, 2u);
    EXPECT_EQ(second.mFrames, display.mPosted.size());
    EXPECT_GE(second.mFrames, 4u);
    // The tap gets the posted picture, its time span (one frame of cycles) and its aspect.
    EXPECT_EQ(second.mLast.data, display.mPosted.back()->mPixmap.data);
    EXPECT_EQ(second.mEnd - second.mStart, 262u * 114u);
    EXPECT_FLOAT_EQ(second.mAspect, 0.857141f);
    m.mGTIA.RemoveVideoTap(&second);
}

TEST(GTIAFrameTest, RawFrameCallbacksGetTheFrameJustCompletedAtLine248) {
    FakeDisplay display;
    Machine m;
    ScriptCPU cpu;
    m.mGTIA.SetVideoOutput(&display);
    std::vector<uint8> seen;
    std::vector<uint32> lines;
    KQPixmap last = {};
    const kqfunction<void(const KQPixmap&)> raw = [&](const KQPixmap& px) {
        last = px;
        seen.push_back(Pixel8(px, 100, 120));
        lines.push_back(m.mAntic.mY);
    };
    m.mGTIA.AddRawFrameCallback(&raw);

    StartBlankScreen(m, cpu, 0x10);
    m.mbDriveFrames = true;
    m.RunUntilAfter(cpu, 248, 20);
    // Each frame in its own background colour, set during the blank lines before it.
    for (uint8 c : {0x24, 0x36, 0x48, 0x5A, 0x6C}) {
        m.RunUntilAfter(cpu, 0, 0);
        m.Write(kCOLBK, c);
        m.RunUntilAfter(cpu, 248, 20);
    }
    // Three buffers cycle, so a stale buffer would show a colour three frames old.
    EXPECT_EQ(seen, (std::vector<uint8>{0x24, 0x36, 0x48, 0x5A, 0x6C}));
    EXPECT_EQ(lines, (std::vector<uint32>(5, 248)));
    EXPECT_EQ(last.width, 376);
    EXPECT_EQ(last.height, 240);
    EXPECT_EQ(last.format, kKQPixmapFormat_Pal8);
    m.mGTIA.RemoveRawFrameCallback(&raw);
}

// ---- frame properties -------------------------------------------------------------------------------

struct PropertyCase {
    const char* mpName;
    bool mbPAL;
    bool mbVBXE;
    QVArtifactMode mMode;
    bool mbFrameBlending;
    bool mbScanlines;
    bool mbAccelerated;  // the display prefers screen effects and GTIA may use them
    bool mbRawCallback;
    bool mbMask;
    QVMonitorMode mMonitor;
    // Expected.
    uint8 mArtifactMode;
    bool mbSoftware;
    bool mbRGB32;
    bool mbEngineIdle;
    int mPalette;
};

const PropertyCase kPropertyCases[] = {
    // Defaults: idle engine, 8-bit frames with the corrected palette.
    {"defaults", false, false, QVArtifactMode::kNone, false, false, false, false, false, QVMonitorMode::kColor,
     0, true, false, true, 0},
    {"auto ntsc", false, false, QVArtifactMode::kAuto, false, false, false, false, false, QVMonitorMode::kColor,
     1, true, true, false, 2},
    {"auto pal", true, false, QVArtifactMode::kAuto, false, false, false, false, false, QVMonitorMode::kColor,
     2, true, true, false, 2},
    {"auto high pal", true, false, QVArtifactMode::kAutoHi, false, false, false, false, false,
     QVMonitorMode::kColor, 4, true, true, false, 2},
    {"vbxe ntsc", false, true, QVArtifactMode::kNTSC, false, false, false, false, false, QVMonitorMode::kColor,
     0, true, true, true, 0},
    {"vbxe ntsc high", false, true, QVArtifactMode::kNTSCHi, false, false, false, false, false,
     QVMonitorMode::kColor, 0, true, true, true, 0},
    {"vbxe pal high", true, true, QVArtifactMode::kPALHi, false, false, false, false, false,
     QVMonitorMode::kColor, 2, true, true, false, 2},
    // Accelerated PAL blending by the display (the PAL mode chosen on an NTSC machine, whose
    // colours need correction): extended-range palettes, corrected (1) unless the display
    // corrects too (mask on: 3).
    {"pal by effects", false, false, QVArtifactMode::kPAL, false, false, true, false, false, QVMonitorMode::kColor,
     2, false, false, true, 1},
    {"pal by effects, mask", false, false, QVArtifactMode::kPAL, false, false, true, false, true,
     QVMonitorMode::kColor, 2, false, false, true, 3},
    // A raw-frame callback forces the software path.
    {"raw callback", false, false, QVArtifactMode::kPAL, false, false, true, true, false, QVMonitorMode::kColor,
     2, true, true, false, 2},
    {"software scanlines", false, false, QVArtifactMode::kNone, false, true, false, false, false,
     QVMonitorMode::kColor, 0, true, true, false, 2},
    {"accelerated scanlines", false, false, QVArtifactMode::kNone, false, true, true, false, false,
     QVMonitorMode::kColor, 0, false, false, true, 0},
    {"frame blending", false, false, QVArtifactMode::kNone, true, false, false, false, false,
     QVMonitorMode::kColor, 0, true, true, false, 2},
    // A monochrome monitor at gamma 1 needs no correction.
    {"mono", false, false, QVArtifactMode::kNone, false, false, false, false, false, QVMonitorMode::kMonoGreen,
     0, true, false, true, 2},
};
TEST(GTIAFrameTest, FramePropertiesFollowTheSettings) {
    for (const PropertyCase& c : kPropertyCases) {
        SCOPED_TRACE(c.mpName);
        FakeDisplay display;
        Machine m;
        QVGTIAEmulator& g = m.mGTIA;
        g.SetVideoOutput(&display);
        g.SetPALMode(c.mbPAL);
        g.SetVBXEAttached(c.mbVBXE);
        g.SetArtifactingMode(c.mMode);
        g.SetFrameBlending(c.mbFrameBlending);
        g.SetScanlinesEnabled(c.mbScanlines);
        display.mbScreenFXPreferred = c.mbAccelerated;
        g.SetAcceleratedEffects(c.mbAccelerated);
        KQDScreenMaskParams mask;
        mask.mbEnabled = c.mbMask;
        g.SetScreenMaskParams(mask);
        g.SetMonitorMode(c.mMonitor);
        const kqfunction<void(const KQPixmap&)> raw = [](const KQPixmap&) {};
        if (c.mbRawCallback)
            g.AddRawFrameCallback(&raw);

        ASSERT_TRUE(g.BeginFrame(0, 248, false, false));
        const auto& p = g.GetFrameProperties();
        EXPECT_EQ(p.mArtifactMode, c.mArtifactMode);
        EXPECT_EQ(p.mbSoftware, c.mbSoftware);
        EXPECT_EQ(p.mbRGB32, c.mbRGB32);
        EXPECT_EQ(p.mbEngineIdle, c.mbEngineIdle);
        EXPECT_EQ(p.mbPostProcess, !c.mbVBXE && !c.mbEngineIdle);
        g.UpdateScreen(false, false);
        ASSERT_EQ(display.mPosted.size(), 1u);
        const KQVideoDisplayFrame* f = display.mPosted[0];
        EXPECT_EQ(f->mpPalette, g.GetPalette(c.mPalette));
        EXPECT_EQ(f->mPixmap.format, c.mbRGB32 ? kKQPixmapFormat_XRGB8888 : kKQPixmapFormat_Pal8);
        if (c.mbRawCallback)
            g.RemoveRawFrameCallback(&raw);
    }
}

TEST(GTIAFrameTest, TheEngineGetsTheFrameModeAndBlendingHistoryAfterABlendedFrame) {
    FakeDisplay display;
    Machine m;
    QVGTIAEmulator& g = m.mGTIA;
    const QVArtifactingEngine& e = *g.GetArtifactingEngine();
    g.SetVideoOutput(&display);
    g.SetPALMode(true);
    g.SetArtifactingMode(QVArtifactMode::kAutoHi);
    g.SetFrameBlending(true);

    ASSERT_TRUE(g.BeginFrame(0, 248, false, false));
    EXPECT_TRUE(e.mbPALMode);
    EXPECT_TRUE(e.mbChromaArtifacts);
    EXPECT_TRUE(e.mbHighArtifacting);
    EXPECT_TRUE(e.mbFrameBlending);
    EXPECT_TRUE(e.mbRecordOnly);
    EXPECT_FALSE(e.mbBypassColorCorrection);
    EXPECT_FALSE(e.mbExtendedRangeOutput);
    g.UpdateScreen(false, false);

    // The previous frame was blended with the same persistence setting: its history is valid.
    ASSERT_TRUE(g.BeginFrame(1, 248, false, false));
    EXPECT_FALSE(e.mbRecordOnly);
    g.UpdateScreen(false, false);
    EXPECT_EQ(display.mPosted[1]->mPixmap.width, 168 * 4);
}

// ---- geometry -------------------------------------------------------------------------------------------

TEST(GTIAFrameTest, OverscanModesGiveTheFrameSizes) {
    using O = QVGTIAEmulator::OverscanMode;
    struct Case {
        O mMode;
        bool mbPAL;
        int mWidth;
        int mHeight;
        KQRect<sint32> mArea;
    };
    const Case cases[] = {
        {O::kNormal, false, 336, 224, {44, 16, 212, 240}},
        {O::kNormal, true, 336, 240, {44, 8, 212, 248}},
        {O::kExtended, false, 376, 240, {34, 8, 222, 248}},
        {O::kFull, false, 456, 262, {0, 0, 228, 262}},
        {O::kOSScreen, false, 320, 192, {48, 32, 208, 224}},
        {O::kWidescreen, false, 352, 224, {40, 16, 216, 240}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((int)c.mMode);
        FakeDisplay display;
        Machine m;
        m.mGTIA.SetVideoOutput(&display);
        m.mGTIA.SetPALMode(c.mbPAL);
        m.mGTIA.SetOverscanMode(c.mMode);
        EXPECT_EQ(m.mGTIA.GetFrameScanArea(), c.mArea);
        int w;
        int h;
        bool rgb32;
        m.mGTIA.GetRawFrameFormat(w, h, rgb32);
        EXPECT_EQ(w, c.mWidth);
        EXPECT_EQ(h, c.mHeight);
        EXPECT_FALSE(rgb32);
        ASSERT_TRUE(CycleFrame(m, 0));
        EXPECT_EQ(display.mPosted[0]->mPixmap.width, c.mWidth);
        EXPECT_EQ(display.mPosted[0]->mPixmap.height, c.mHeight);
    }
}

TEST(GTIAFrameTest, VerticalModesPALExtendedHeightAndAnalysisAreas) {
    using V = QVGTIAEmulator::VerticalOverscanMode;
    Machine m;
    QVGTIAEmulator& g = m.mGTIA;
    g.SetVerticalOverscanMode(V::kNormal);
    EXPECT_EQ(g.GetFrameScanArea(), KQRect<sint32>(44, 16, 212, 240));
    g.SetPALMode(true);
    EXPECT_EQ(g.GetFrameScanArea(), KQRect<sint32>(44, 8, 212, 248));
    g.SetOverscanPALExtended(true);
    EXPECT_EQ(g.GetFrameScanArea(), KQRect<sint32>(44, -17, 212, 273));
    g.SetVerticalOverscanMode(V::kOSScreen);
    EXPECT_EQ(g.GetFrameScanArea(), KQRect<sint32>(44, -17, 212, 273));
    g.SetVerticalOverscanMode(V::kFull);
    EXPECT_EQ(g.GetFrameScanArea(), KQRect<sint32>(44, -25, 212, 287));
    g.SetVerticalOverscanMode(V::kDerived);
    g.SetAnalysisMode(QVGTIAEmulator::AnalysisMode::kLayers);
    EXPECT_EQ(g.GetFrameScanArea(), KQRect<sint32>(0, -25, 228, 287));
    g.SetPALMode(false);
    EXPECT_EQ(g.GetFrameScanArea(), KQRect<sint32>(0, 0, 228, 262));
    g.SetAnalysisMode(QVGTIAEmulator::AnalysisMode::kNone);
    g.SetActivityMapEnabled(true);
    EXPECT_EQ(g.GetFrameScanArea(), KQRect<sint32>(0, 0, 228, 262));
}

TEST(GTIAFrameTest, PixelAspectAndMultiples) {
    Machine m;
    QVGTIAEmulator& g = m.mGTIA;
    int h;
    int v;
    g.GetPixelAspectMultiple(h, v);
    EXPECT_EQ(h, 1);
    EXPECT_EQ(v, 1);
    EXPECT_DOUBLE_EQ(g.GetPixelAspectRatio(), 0.857141);
    g.Set50HzMode(true);
    EXPECT_DOUBLE_EQ(g.GetPixelAspectRatio(), 1.03964);
    g.Set50HzMode(false);

    g.SetArtifactingMode(QVArtifactMode::kNTSCHi);
    g.SetScanlinesEnabled(true);
    g.GetPixelAspectMultiple(h, v);
    EXPECT_EQ(h, 2);
    EXPECT_EQ(v, 2);
    EXPECT_DOUBLE_EQ(g.GetPixelAspectRatio(), 0.857141);

    // GetFrameSize doubles both dimensions when either multiple is 2.
    g.SetScanlinesEnabled(false);
    int w;
    int ht;
    bool rgb32;
    g.GetRawFrameFormat(w, ht, rgb32);
    EXPECT_EQ(w, 672);
    EXPECT_EQ(ht, 224);
    EXPECT_TRUE(rgb32);
    g.GetFrameSize(w, ht);
    EXPECT_EQ(w, 672);
    EXPECT_EQ(ht, 448);
    EXPECT_DOUBLE_EQ(g.GetPixelAspectRatio(), 0.5 * 0.857141);
}

TEST(GTIAFrameTest, AcceleratedScanlinesHalveTheFramesAspect) {
    FakeDisplay display;
    Machine m;
    UseAcceleratedScanlines(m, display);
    ASSERT_TRUE(CycleFrame(m, 0));
    const QVFrameBuffer* f = Frame(display.mPosted[0]);
    // Scanlines count twice in the multiples; the display draws them, so the frame is single height.
    EXPECT_FLOAT_EQ(f->mPixelAspectRatio, (float)(2 * 0.857141 * 0.5));
    EXPECT_EQ(f->mPixmap.height, 224);
    ASSERT_NE(f->mpScreenFX, nullptr);
    EXPECT_FLOAT_EQ(f->mpScreenFX->mScanlineIntensity, 0.75f);
}

TEST(GTIAFrameTest, PALExtendedHeightStoresTheTopLinesFirst) {
    FakeDisplay display;
    Machine m;
    ScriptCPU cpu;
    m.mGTIA.SetVideoOutput(&display);
    m.mAntic.SetPALMode(true);
    m.mGTIA.SetPALMode(true);
    m.mGTIA.SetOverscanPALExtended(true);
    m.mGTIA.SetOverscanMode(QVGTIAEmulator::OverscanMode::kFull);
    m.mGTIA.SetVerticalOverscanMode(QVGTIAEmulator::VerticalOverscanMode::kExtended);
    StartBlankScreen(m, cpu, 0x46);
    m.mbDriveFrames = true;
    m.RunFrames(cpu, 2);

    // A frame from line 248 on, with another background from line 300 to line 9.
    m.RunUntilAfter(cpu, 248, 20);
    m.RunUntilAfter(cpu, 299, 113);
    m.Write(kCOLBK, 0x88);
    m.RunUntilAfter(cpu, 9, 113);
    m.Write(kCOLBK, 0x46);
    m.RunUntilAfter(cpu, 248, 20);

    const KQPixmap& px = display.mPosted.back()->mPixmap;
    EXPECT_EQ(px.height, 290);
    // Lines 296-311 go to rows 0-15, lines 0-273 to rows 16-289.
    EXPECT_EQ(Pixel8(px, 200, 3), 0x46);
    EXPECT_EQ(Pixel8(px, 200, 4), 0x88);
    EXPECT_EQ(Pixel8(px, 200, 25), 0x88);
    EXPECT_EQ(Pixel8(px, 200, 26), 0x46);
    EXPECT_EQ(Pixel8(px, 200, 289), 0x46);
    SavePixmapIfRequested(px, display.mPosted.back()->mpPalette, "frame_pal_extended");
}

// Each visible row of a posted frame records whether its line had the hires treatment: ten mode
// F lines (24-33) between blank and mode E lines, with and without PAL extended height.
TEST(GTIAFrameTest, VisibleRowsCarryTheirLinesHiresTreatment) {
    struct Case {
        bool mbPAL;
        QVGTIAEmulator::VerticalOverscanMode mVertical;
        uint32 mRowOfLine24;
    };
    using V = QVGTIAEmulator::VerticalOverscanMode;
    const Case cases[] = {{false, V::kNormal, 24}, {false, V::kFull, 24}, {true, V::kFull, 40}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mbPAL << " " << (int)c.mVertical);
        FakeDisplay display;
        Machine m;
        ScriptCPU cpu;
        m.SetCPU(&cpu);
        m.mGTIA.SetVideoOutput(&display);
        m.mAntic.SetPALMode(c.mbPAL);
        m.mGTIA.SetPALMode(c.mbPAL);
        m.mGTIA.SetOverscanPALExtended(c.mbPAL);
        m.mGTIA.SetVerticalOverscanMode(c.mVertical);
        StartDisplayList(m,
                         {0x70, 0x70, 0x4F, 0x00, 0x40, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F,
                          0x0E, 0x0E, 0x0E, 0x0E, 0x0E, 0x0E, 0x0E, 0x0E, 0x0E, 0x0E, 0x41, 0x00, 0x30},
                         0x22);
        m.mbDriveFrames = true;
        m.RunFrames(cpu, 3);
        ASSERT_FALSE(display.mPosted.empty());
        const QVFrameBuffer& f = *Frame(display.mPosted.back());
        ASSERT_GT(f.mVisibleRows, 40u);
        for (uint32 r = 0; r < 312; ++r) {
            const bool visible = r >= f.mYOffset && r < f.mYOffset + f.mVisibleRows;
            EXPECT_EQ(f.mLineHires[r], visible && r >= c.mRowOfLine24 && r < c.mRowOfLine24 + 10) << r;
        }
    }
}

// ---- interlace ----------------------------------------------------------------------------------------

TEST(GTIAFrameTest, InterlaceFieldsFollowTheDMACTLOffCycleOfLines251To256) {
    FakeDisplay display;
    Machine m;
    ScriptCPU cpu;
    m.SetCPU(&cpu);
    m.mGTIA.SetVideoOutput(&display);
    m.mGTIA.SetInterlaceEnabled(true);
    std::vector<bool> fields;
    display.mOnPost = [&](KQVideoDisplayFrame* f) { fields.push_back(Frame(f)->mbOddField); };
    // Hires lines down to the end of the display, so that the detector is armed at line 248.
    std::vector<uint8> dl = {0x4F, 0x00, 0x40};
    for (int i = 0; i < 239; ++i)
        dl.push_back(0x0F);
    dl.insert(dl.end(), {0x41, 0x00, 0x30});
    for (size_t i = 0; i < dl.size(); ++i)
        m.mRAM[0x3000 + i] = dl[i];
    m.mAntic.WriteByte(0x02, 0x00);
    m.mAntic.WriteByte(0x03, 0x30);
    m.mAntic.WriteByte(0x00, 0x22);
    m.mbDriveFrames = true;
    m.RunFrames(cpu, 2);

    // One frame each: playfield DMA switched off at cycle 60 of line 251 (late), at cycle 4
    // (early), ... In the blank lines the display list restarts, as an interlacing program's
    // vertical-blank handler would do it, so that every frame ends in hires lines.
    const uint32 writeCycles[] = {60, 4, 60, 60, 4, 4};
    for (uint32 cycle : writeCycles) {
        m.RunUntilAfter(cpu, 251, cycle - 1);
        cpu.Write(kDMACTL, 0x00);
        m.RunUntilAfter(cpu, 258, 0);
        cpu.Write(0xD402, 0x00);
        cpu.Write(0xD403, 0x30);
        cpu.Write(kDMACTL, 0x22);
    }
    // Each write sets the field of the frame that begins at the next line 248 but one.
    m.RunUntilAfter(cpu, 251, 0);
    m.RunUntilAfter(cpu, 249, 0);
    ASSERT_GE(fields.size(), 6u);
    // Late: odd field; early: even field; the same polarity twice flips as if none had been seen.
    EXPECT_EQ(std::vector<bool>(fields.end() - 6, fields.end()),
              (std::vector<bool>{true, false, true, false, false, true}));
    // An interlaced frame is double height, both fields woven together.
    EXPECT_EQ(display.mPosted.back()->mPixmap.height, 2 * 224);
}

// ---- debugging views -------------------------------------------------------------------------------

TEST(GTIAFrameTest, ActivityMapDimsAndMarksBusyCycles) {
    FakeDisplay display;
    Machine m;
    ScriptCPU cpu;
    m.mGTIA.SetVideoOutput(&display);
    m.mGTIA.SetActivityMapEnabled(true);
    StartBlankScreen(m, cpu, 0x94);
    m.mbDriveFrames = true;
    m.RunUntilAfter(cpu, 249, 0);
    m.RunUntilAfter(cpu, 50, 0);
    m.Write(kCOLBK, 0x0E);
    m.RunUntilAfter(cpu, 247, 113);

    // Cycle 20 of lines 40 and 100 busy, everything else idle.
    std::vector<uint8> map(262 * 114, 0);
    map[40 * 114 + 20] = 1;
    map[100 * 114 + 20] = 1;
    m.mGTIA.RenderActivityMap(map.data());
    m.RunUntilAfter(cpu, 248, 0);

    const KQPixmap& px = display.mPosted.back()->mPixmap;
    ASSERT_EQ(px.width, 456);
    EXPECT_EQ(Pixel8(px, 80, 40), 0x9A);
    EXPECT_EQ(Pixel8(px, 83, 40), 0x9A);
    EXPECT_EQ(Pixel8(px, 84, 40), 0x92);
    EXPECT_EQ(Pixel8(px, 80, 100), 0x0F);
    EXPECT_EQ(Pixel8(px, 79, 100), 0x07);
    EXPECT_EQ(Pixel8(px, 84, 100), 0x07);
}

TEST(GTIAFrameTest, AnalysisSwatchesShowTheColourRegistersAndTheDisplayListByte) {
    FakeDisplay display;
    Machine m;
    ScriptCPU cpu;
    m.mGTIA.SetVideoOutput(&display);
    StartBlankScreen(m, cpu, 0x46);
    m.Write(0xD012, 0x12);  // COLPM0
    m.Write(0xD019, 0x98);  // COLPF3
    m.mGTIA.SetAnalysisMode(QVGTIAEmulator::AnalysisMode::kColorRegisters);
    m.mbDriveFrames = true;
    m.RunFrames(cpu, 2);
    const KQPixmap& px = display.mPosted.back()->mPixmap;
    EXPECT_EQ(px.width, 456);
    EXPECT_EQ(Pixel8(px, 0, 100), 0x12);
    EXPECT_EQ(Pixel8(px, 1, 100), 0x12);
    EXPECT_EQ(Pixel8(px, 14, 100), 0x98);
    EXPECT_EQ(Pixel8(px, 16, 100), 0x46);
    EXPECT_EQ(Pixel8(px, 17, 100), 0x46);

    // The display-list view: line 10 runs the blank instruction $70 (no DLI, bits 6-4 set, mode 0).
    m.mGTIA.SetAnalysisMode(QVGTIAEmulator::AnalysisMode::kDisplayList);
    m.RunFrames(cpu, 1);
    const KQPixmap& dl = display.mPosted.back()->mPixmap;
    EXPECT_EQ(Pixel8(dl, 0, 10), 0x00);
    EXPECT_EQ(Pixel8(dl, 2, 10), 0x3F);
    EXPECT_EQ(Pixel8(dl, 4, 10), 0x5F);
    EXPECT_EQ(Pixel8(dl, 6, 10), 0x7F);
    EXPECT_EQ(Pixel8(dl, 8, 10), 0x0F);
    EXPECT_EQ(Pixel8(dl, 11, 10), 0x0F);
}

TEST(GTIAFrameTest, AStoppedMachineShowsTheBeamAndTheLastFrameBelowIt) {
    FakeDisplay display;
    Machine m;
    ScriptCPU cpu;
    m.mGTIA.SetVideoOutput(&display);
    StartBlankScreen(m, cpu, 0x20);
    m.mbDriveFrames = true;
    m.RunUntilAfter(cpu, 248, 20);
    for (uint8 c : {0x30, 0x40, 0x50}) {
        m.RunUntilAfter(cpu, 0, 0);
        m.Write(kCOLBK, c);
        m.RunUntilAfter(cpu, 248, 20);
    }
    // The frame in flight reuses the buffer of the 0x30 frame; the last completed one is 0x50.
    m.Write(kCOLBK, 0x88);
    m.RunUntilAfter(cpu, 100, 49);

    m.mGTIA.UpdateScreen(true, false);
    EXPECT_EQ(display.mPersistentShows, 1u);
    EXPECT_TRUE(m.mGTIA.IsFrameInFlight());
    const KQPixmap& px = display.mPersistent;
    // Visible from line 16 and colour clock 44 (pixel 88); the beam is at colour clock 98.
    auto at = [&](uint32 pixel, uint32 line) { return Pixel8(px, pixel - 88, line - 16); };
    EXPECT_EQ(at(100, 99), 0x88);
    EXPECT_EQ(at(190, 100), 0x88);
    EXPECT_EQ(at(195, 101), 0x00);
    EXPECT_EQ(at(196, 101), 0xFF);
    EXPECT_EQ(at(100, 150), 0x50);
    EXPECT_EQ(at(100, 239), 0x50);
    SavePixmapIfRequested(px, display.mPosted.back()->mpPalette, "frame_stopped_beam");

    // Without a frame in flight the last frame is shown again.
    m.RunUntilAfter(cpu, 248, 20);
    m.mGTIA.DiscardInFlightFrame();
    m.mGTIA.UpdateScreen(false, true);
    EXPECT_EQ(display.mPersistentShows, 2u);
    EXPECT_EQ(display.mPersistent.data, display.mPosted.back()->mPixmap.data);
}

TEST(GTIAFrameTest, TheLastFrameWithScreenEffectsIsRenderedInSoftwareOnRequest) {
    FakeDisplay display;
    Machine m;
    ScriptCPU cpu;
    UseAcceleratedScanlines(m, display);
    StartBlankScreen(m, cpu, 0x46);
    m.mbDriveFrames = true;
    m.RunFrames(cpu, 3);

    KQPixmapBuffer buffer;
    KQPixmap px;
    float aspect = 0;
    ASSERT_TRUE(m.mGTIA.GetLastFrameBufferRaw(buffer, px, aspect));
    EXPECT_EQ(px.format, kKQPixmapFormat_Pal8);
    EXPECT_EQ(px.height, 224);
    EXPECT_FLOAT_EQ(aspect, 0.857141f);

    // The display would draw the scanline gaps; the software rendering adds them itself and
    // converts through the engine's own corrected palette.
    ASSERT_TRUE(m.mGTIA.GetLastFrameBuffer(buffer, px));
    EXPECT_EQ(px.format, kKQPixmapFormat_XRGB8888);
    EXPECT_EQ(px.width, 336);
    EXPECT_EQ(px.height, 448);
    const uint32* row = (const uint32*)((const uint8*)px.data + 100 * px.pitch);
    EXPECT_EQ(row[0], m.mGTIA.GetArtifactingEngine()->mPaletteCorrected[0x46]);
    EXPECT_EQ(row[335], m.mGTIA.GetArtifactingEngine()->mPaletteCorrected[0x46]);
    // The engine's frame state is as before.
    EXPECT_TRUE(m.mGTIA.GetFrameProperties().mbEngineIdle);
}

}  // namespace gtia_frame_test

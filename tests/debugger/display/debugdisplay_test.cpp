// The debug display against the machine's own video: ca65 kernels (every mode 2-15, character
// sets changed between lines, scrolled regions on narrow, normal and wide playfields, mode 3
// descenders, GTIA modes 9-11) run
// headless, and the redrawn image must equal the frame GTIA produced over the playfield, pixel
// by pixel in RGB. Then the renderer's own rules on a hand-made display-list record: playfield
// DMA off, the playfield override across a 4 KB boundary, the analysis palette and the end of
// the walk.
#include <chips/video/antic.h>
#include <chips/video/gtia.h>
#include <debugger/display/debugdisplay.h>
#include <machine/headlessmachine.h>
#include <machine/memorymanager.h>
#include <machine/simulator.h>
#include <pixmap/pngencoder.h>

#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>

namespace debugdisplay_test {

// Records what the renderer posts.
class PostedDisplay final : public IKQVideoDisplay {
public:
    void PostBuffer(KQVideoDisplayFrame*) override {}
    bool RevokeBuffer(bool, KQVideoDisplayFrame**) override { return false; }
    void FlushBuffers() override { ++mFlushes; }
    int GetQueuedFrames() override { return 0; }
    KQVideoDisplayVSyncStatus GetVSyncStatus() override { return {}; }
    bool IsScreenFXPreferred() override { return false; }
    void SetSourcePersistent(bool changed, const KQPixmap& px, bool, const KQVideoDisplayScreenFXInfo* fx,
                             IKQVideoDisplayScreenFXEngine* engine) override {
        ++mPosts;
        mbChanged = changed;
        mPixmap = px;
        mbNoEffects = !fx && !engine;
    }
    void SetFrameStatusCallback(const kqfunction<void(int)>&) override {}
    uint8 GetHDRAvailability() override { return 0; }
    uint8 GetWCGAvailability() override { return 0; }

    int mPosts = 0;
    int mFlushes = 0;
    bool mbChanged = false;
    bool mbNoEffects = false;
    KQPixmap mPixmap{};
};

uint32 FramePixel(const KQPixmap& px, int x, int y) {
    const uint8* row = (const uint8*)px.data + (ptrdiff_t)y * px.pitch;
    if (px.format == kKQPixmapFormat_Pal8)
        return px.palette[row[x]] & 0xFFFFFF;
    return ((const uint32*)row)[x] & 0xFFFFFF;
}

void WritePNG(const KQPixmap& px, const std::string& path) {
    std::unique_ptr<IKQImageEncoderPNG> encoder(KQCreateImageEncoderPNG());
    const void* data;
    uint32 size;
    encoder->Encode(px, data, size, true);
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    fwrite(data, 1, size, f);
    fclose(f);
}

struct Kernel {
    const char* mpName;
    // The image area compared, within the frame's (columns 24-359, rows 8-231).
    int mX0, mX1, mY0, mY1;
};

void PrintTo(const Kernel& k, std::ostream* os) { *os << k.mpName; }

class DebugDisplayMachine : public ::testing::TestWithParam<Kernel> {};

TEST_P(DebugDisplayMachine, RedrawEqualsTheMachineFrameOverThePlayfield) {
    const std::vector<uint8> rom = QVTestReadFile(QVTestBuildPath(std::string("tests/roms/") + GetParam().mpName + ".rom"));
    ASSERT_EQ(rom.size(), 0x4000u);
    QVHeadlessMachine::Config c;
    c.mpKernel = rom.data();
    c.mKernelSize = rom.size();
    QVHeadlessMachine m(c);
    ASSERT_TRUE(m.RunFrames(12));
    QVSimulator& sim = m.Sim();

    PostedDisplay posted;
    QVDebugDisplay dd;
    dd.Init(sim.GetMemoryManager(), &sim.GetAntic(), &sim.GetGTIA(), &posted);
    dd.Update();
    ASSERT_EQ(posted.mPosts, 1);
    EXPECT_TRUE(posted.mbChanged);
    EXPECT_TRUE(posted.mbNoEffects);
    const KQPixmap& img = dd.GetImage();
    ASSERT_EQ(img.width, 376);
    ASSERT_EQ(img.height, 240);
    ASSERT_EQ(img.pitch, 416);
    ASSERT_EQ(img.format, kKQPixmapFormat_Pal8);
    ASSERT_EQ(img.data, posted.mPixmap.data);

    KQPixmap frame;
    ASSERT_TRUE(m.GetLastFrame(frame));
    if (const char* dir = getenv("QV_DEBUGDISPLAY_PNG_DIR")) {
        WritePNG(img, std::string(dir) + "/" + GetParam().mpName + "_pane.png");
        WritePNG(frame, std::string(dir) + "/" + GetParam().mpName + "_frame.png");
    }
    // The frame (normal overscan) starts at image column 24 and image row 8 (scan line 16).
    ASSERT_EQ(frame.width, 336);
    ASSERT_EQ(frame.height, 224);
    int mismatches = 0;
    const Kernel& k = GetParam();
    for (int y = k.mY0; y < k.mY1; ++y) {
        for (int x = k.mX0; x < k.mX1; ++x) {
            const uint8 index = ((const uint8*)img.data)[y * img.pitch + x];
            const uint32 ours = dd.GetPalette()[index] & 0xFFFFFF;
            const uint32 theirs = FramePixel(frame, x - 24, y - 8);
            if (ours != theirs && ++mismatches <= 5)
                ADD_FAILURE() << k.mpName << " at " << x << "," << y << ": ours " << std::hex << ours
                              << " (index " << (int)index << "), frame " << theirs;
        }
    }
    EXPECT_EQ(mismatches, 0) << k.mpName;
    dd.Shutdown();
    EXPECT_EQ(posted.mFlushes, 1);
    EXPECT_EQ(dd.GetImage().data, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Kernels, DebugDisplayMachine,
                         // The GTIA modes 10 and 11 give the background outside the playfield
                         // other colours (COLPM0, luminance 0), which the redraw leaves COLBK; mode
                         // 10's pixels start two columns into the playfield.
                         ::testing::Values(Kernel{"dispmodes", 24, 360, 8, 232}, Kernel{"dispchbase", 24, 360, 8, 232},
                                           Kernel{"dispscroll", 24, 360, 8, 232},
                                           Kernel{"dispnarrow", 24, 360, 8, 232}, Kernel{"dispwide", 24, 360, 8, 232},
                                           Kernel{"dispgr15", 24, 360, 8, 232}, Kernel{"dispgtia9", 24, 360, 8, 232}, Kernel{"dispgtia10", 34, 352, 24, 215},
                                           Kernel{"dispgtia11", 32, 352, 24, 215}),
                         [](const ::testing::TestParamInfo<Kernel>& info) { return std::string(info.param.mpName); });

// A kernel run headless for 12 frames (its screen fill takes about five) with the redraw attached.
class DebugDisplayRules : public ::testing::Test {
protected:
    void Run(const char* name) {
        mRom = QVTestReadFile(QVTestBuildPath(std::string("tests/roms/") + name + ".rom"));
        ASSERT_EQ(mRom.size(), 0x4000u);
        QVHeadlessMachine::Config c;
        c.mpKernel = mRom.data();
        c.mKernelSize = mRom.size();
        mMachine = std::make_unique<QVHeadlessMachine>(c);
        ASSERT_TRUE(mMachine->RunFrames(12));
        QVSimulator& sim = mMachine->Sim();
        mDisplay.Init(sim.GetMemoryManager(), &sim.GetAntic(), &sim.GetGTIA(), &mPosted);
    }
    void TearDown() override { mDisplay.Shutdown(); }

    uint8 Pixel(int x, int y) const { return ((const uint8*)mDisplay.GetImage().data)[y * 416 + x]; }
    std::set<uint8> Colors() const {
        std::set<uint8> c;
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 376; ++x)
                c.insert(Pixel(x, y));
        return c;
    }

    std::vector<uint8> mRom;
    std::unique_ptr<QVHeadlessMachine> mMachine;
    PostedDisplay mPosted;
    QVDebugDisplay mDisplay;
};

TEST_F(DebugDisplayRules, PlayfieldDMAOffLeavesPlainBackground) {
    Run("dispoff");
    mDisplay.Update();
    EXPECT_EQ(Colors(), (std::set<uint8>{0x22}));
}

TEST_F(DebugDisplayRules, AnalysisPaletteShowsFixedColoursOverTheMachinePalette) {
    Run("dispmodes");
    mDisplay.Update();
    EXPECT_GT(Colors().size(), 5u);
    EXPECT_TRUE(Colors().count(0x94));
    mDisplay.SetPaletteMode(1);
    mDisplay.Update();
    // Mode 2's set pixels are (COLPF2 & $F0) | (COLPF1 & $0E) = $08.
    EXPECT_EQ(Colors(), (std::set<uint8>{0x00, 0x04, 0x08, 0x0C, 0x0F}));
    uint32 palette[256];
    mMachine->Sim().GetGTIA().GetPalette(palette);
    EXPECT_EQ(memcmp(palette, mDisplay.GetPalette(), sizeof palette), 0);
    EXPECT_EQ(mPosted.mPixmap.palette, mDisplay.GetPalette());
}

TEST_F(DebugDisplayRules, PlayfieldOverrideWrapsTheFetchAndContinuesFromLineToLine) {
    Run("dispmodes");
    QVMemoryManager& mem = *mMachine->Sim().GetMemoryManager();
    // Codes at $0FF0-$0FFF and $0000-$0017 (the 4 KB wrap of the first line) and at $1018.
    for (uint32 i = 0; i < 40; ++i)
        mem.CPUWriteByte((uint16)((0x0FF0 + i) & 0x0FFF), (uint8)(i + 1));
    for (uint32 i = 0; i < 40; ++i)
        mem.CPUWriteByte((uint16)(0x1018 + i), (uint8)(0x41 + i));
    mem.CPUWriteByte(0x1000, 0x7F);  // where a fetch without the wrap would read
    mDisplay.SetPFAddrOverride(0x0FF0);
    mDisplay.Update();
    // Mode 2 at row 24: glyph row g of code c from the box font at $E000, set pixels $9A, clear $94;
    // the second line (mode 2, row 32) starts at $1018.
    for (int line = 0; line < 2; ++line) {
        for (int i = 0; i < 40; ++i) {
            const uint8 code = line ? (uint8)(0x41 + i) : (uint8)(i + 1);
            for (int g = 0; g < 8; ++g) {
                const uint8 glyph = mem.DebugAnticReadByte((uint16)(0xE000 + code * 8 + g));
                for (int b = 0; b < 8; ++b) {
                    const uint8 expected = (glyph >> (7 - b)) & 1 ? 0x9A : 0x94;
                    ASSERT_EQ(Pixel(32 + 8 * i + b, 24 + 8 * line + g), expected)
                        << "line " << line << " char " << i << " row " << g << " bit " << b;
                }
            }
        }
    }
    // Without the override the lines read the recorded addresses again.
    const std::vector<uint8> overridden((const uint8*)mDisplay.GetImage().data,
                                        (const uint8*)mDisplay.GetImage().data + 416 * 239 + 376);
    mDisplay.SetPFAddrOverride(-1);
    mDisplay.Update();
    EXPECT_NE(memcmp(overridden.data(), mDisplay.GetImage().data, overridden.size()), 0);
}

// The machine stopped at every cycle of a frame of a still screen: the lines of the frame
// under way and those still to come from the frame before draw the same picture, the line the
// beam is on included. A line whose instruction loads the screen address, stopped after the
// instruction fetch (cycle 1) but before the address bytes (cycles 6 and 7), is drawn from the
// address it is about to load, not from where the previous line left the fetch.
TEST_F(DebugDisplayRules, EveryStopInAFrameOfAStillScreenDrawsTheSamePicture) {
    Run("dispmodes");
    mDisplay.Update();
    const std::vector<uint8> whole((const uint8*)mDisplay.GetImage().data,
                                   (const uint8*)mDisplay.GetImage().data + 416 * 239 + 376);
    const QVAnticEmulator& antic = mMachine->Sim().GetAntic();
    int stops = 0, differing = 0;
    const uint32 frame = antic.mFrame;
    while (antic.mFrame == frame) {
        ASSERT_TRUE(mMachine->RunCycles(1));
        ++stops;
        mDisplay.Update();
        if (memcmp(whole.data(), mDisplay.GetImage().data, whole.size()) != 0 && ++differing <= 5)
            ADD_FAILURE() << "stopped at line " << antic.GetBeamY() << " cycle " << antic.GetBeamX();
    }
    EXPECT_GT(stops, 20000);
    EXPECT_EQ(differing, 0);
}

}  // namespace debugdisplay_test

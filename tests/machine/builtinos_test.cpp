// The built-in operating system on the whole machine: each machine type starts to its idle
// screen with no media, the vertical blank counts the clock, a cartridge of the test's own
// starts, a warm reset keeps memory on the XL, and outside test programs load as executables
// (through the loader below) and run. Frames are compared with goldens that were looked at as
// PNG files first; with QV_TEST_PNG_DIR set the frames are written there.
#include <support/testpaths.h>
#include "simtesthelpers.h"

#include <support/screenrow.h>

#include <core/resources.h>
#include <cpu/cpu.h>
#include <cpu/cpuhookmanager.h>
#include <machine/memorymanager.h>

#include <cstdlib>
#include <string>

namespace builtinos_test {

constexpr uint16 kRTCLOK = 0x12;
constexpr uint16 kWARMST = 0x08;
constexpr uint16 kCOLDST = 0x244;
constexpr uint16 kRUNAD = 0x2E0;
constexpr uint16 kINITAD = 0x2E2;
constexpr uint16 kBLKBDV = 0xE471;
constexpr uint16 kDSKINV = 0xE453;
constexpr uint32 kCyclesPerFrame = 29868;  // NTSC

std::vector<uint8> BuiltInKernel(QVHardwareMode hw) {
    kqfastvector<uint8> image;
    EXPECT_TRUE(QVLoadKernelResource(hw == kQVHardwareMode_800 ? 110 : 174, image));
    return std::vector<uint8>(image.begin(), image.end());
}

std::unique_ptr<QVHeadlessMachine> MakeMachine(const std::vector<uint8>& kernel, QVHardwareMode hw,
                                               QVMemoryMode memory) {
    QVHeadlessMachine::Config c = SimTestConfig(kernel, hw);
    c.mMemoryMode = memory;
    return std::make_unique<QVHeadlessMachine>(c);
}

void CheckFrame(QVHeadlessMachine& m, const char* name, uint64 golden) {
    if (const char* dir = getenv("QV_TEST_PNG_DIR")) {
        EXPECT_TRUE(m.WriteLastFramePNG((std::string(dir) + "/" + name + ".png").c_str())) << name;
    }
    EXPECT_EQ(m.GetLastFrameHash(), golden) << name << " 0x" << std::hex << m.GetLastFrameHash();
}

// A small executable loader: once the system has started and calls its idle routine (BLKBDV),
// the segments go into memory one by one; a segment that sets INITAD is followed by a call of
// that routine, which returns into BLKBDV again for the next segment; at the end the program
// runs through RUNAD.
class TestLoader {
public:
    TestLoader(QVHeadlessMachine& m, std::vector<uint8> file) : mMachine(m), mFile(std::move(file)) {
        mpHook = m.Sim().GetCPUHookManager()->AddHook(kQVCPUHookMode_Always, kBLKBDV, 0,
                                                      [this](uint16) { return OnIdle(); });
    }
    ~TestLoader() { mMachine.Sim().GetCPUHookManager()->RemoveHook(mpHook); }

    bool Ran() const { return mbRan; }
    bool Malformed() const { return mbMalformed; }

private:
    uint8 OnIdle() {
        if (mbRan || mbMalformed)
            return 0;
        QVSimulator& sim = mMachine.Sim();
        QVCPUEmulator& cpu = sim.GetCPU();
        if (mPos == 0)
            WriteWord(kRUNAD, 0);
        while (mPos < mFile.size()) {
            if (mPos + 2 <= mFile.size() && mFile[mPos] == 0xFF && mFile[mPos + 1] == 0xFF) {
                mPos += 2;
                continue;
            }
            if (mPos + 4 > mFile.size()) {
                mbMalformed = true;
                return 0;
            }
            const uint32 first = mFile[mPos] | mFile[mPos + 1] << 8;
            const uint32 last = mFile[mPos + 2] | mFile[mPos + 3] << 8;
            mPos += 4;
            if (last < first || mPos + (last - first + 1) > mFile.size()) {
                mbMalformed = true;
                return 0;
            }
            WriteWord(kINITAD, 0);
            for (uint32 a = first; a <= last; ++a)
                sim.DebugGlobalWriteByte(a, mFile[mPos++]);
            const uint16 init = mMachine.PeekWord(kINITAD);
            if (init) {
                cpu.PushWord(kBLKBDV - 1);
                cpu.Jump(init);
                return 0x4C;
            }
        }
        mbRan = true;
        const uint16 run = mMachine.PeekWord(kRUNAD);
        if (!run)
            return 0;
        cpu.Jump(run);
        return 0x4C;
    }

    void WriteWord(uint16 address, uint16 value) {
        mMachine.Sim().DebugGlobalWriteByte(address, (uint8)value);
        mMachine.Sim().DebugGlobalWriteByte(address + 1u, (uint8)(value >> 8));
    }

    QVHeadlessMachine& mMachine;
    std::vector<uint8> mFile;
    size_t mPos = 0;
    QVCPUHookNode* mpHook = nullptr;
    bool mbRan = false;
    bool mbMalformed = false;
};

// A cartridge of the test's own for the left slot: its header at $BFFA-$BFFF asks for no disk
// boot and a start through ($BFFA); its program sets the background shadow and counts in a loop.
struct OwnCartridge {
    uint8 mROM[0x2000];
    QVMemoryManager& mMemory;
    QVMemoryLayer* mpLayer;

    explicit OwnCartridge(QVHeadlessMachine& m) : mMemory(*m.Sim().GetMemoryManager()) {
        memset(mROM, 0xFF, sizeof mROM);
        const uint8 program[] = {
            0xA9, 0x55, 0x8D, 0x80, 0x06,  // LDA #$55 / STA $0680
            0xA9, 0x46, 0x8D, 0xC8, 0x02,  // LDA #$46 / STA COLOR4
            0xEE, 0x81, 0x06,              // loop: INC $0681
            0x4C, 0x0A, 0xA0,              // JMP loop
            0x60,                          // init: RTS
        };
        memcpy(mROM, program, sizeof program);
        const uint8 header[] = {0x00, 0xA0, 0x00, 0x04, 0x10, 0xA0};  // run, 0, flags, init
        memcpy(mROM + 0x1FFA, header, sizeof header);
        mpLayer = mMemory.CreateLayer(10, mROM, 0xA0, 0x20, true);
        mMemory.EnableLayer(mpLayer, true);
    }
    ~OwnCartridge() { mMemory.DeleteLayer(mpLayer); }
};
// With nothing attached each model starts to its idle screen: the 400/800 shows the system's
// name, the XL class runs the self-test, which shows the version. The first disk call comes
// within 30 frames; the clock counts one a frame.
TEST(BuiltInOS, EachModelStartsToItsIdleScreen) {
    struct Case {
        const char* mpName;
        QVHardwareMode mHardware;
        QVMemoryMode mMemory;
        const char* mpText;  // the 400/800's first row, the XL's second
        uint64 mHash;
    };
    const Case cases[] = {
        {"os_800", kQVHardwareMode_800, kQVMemoryMode_48K, "QuelvanOS 1.0 for 400/800", 0x2c4699d6ec0f79aeull},
        {"os_800xl", kQVHardwareMode_800XL, kQVMemoryMode_64K, "SELF-TEST", 0xeee6db9dcbb8e87eull},
        {"os_1200xl", kQVHardwareMode_1200XL, kQVMemoryMode_64K, "SELF-TEST", 0xeee6db9dcbb8e87eull},
        {"os_130xe", kQVHardwareMode_130XE, kQVMemoryMode_128K, "SELF-TEST", 0xeee6db9dcbb8e87eull},
        {"os_xegs", kQVHardwareMode_XEGS, kQVMemoryMode_64K, "SELF-TEST", 0xeee6db9dcbb8e87eull},
    };
    for (const Case& c : cases) {
        const std::vector<uint8> kernel = BuiltInKernel(c.mHardware);
        auto m = MakeMachine(kernel, c.mHardware, c.mMemory);
        // Power-on to the first disk call (DSKINV) within 30 frames.
        const uint32 start = m->Sim().GetTimestamp();
        uint32 firstDisk = 0;
        QVCPUHookManager& hooks = *m->Sim().GetCPUHookManager();
        QVCPUHookNode* hook = hooks.AddHook(kQVCPUHookMode_KernelROM, kDSKINV, 0, [&](uint16) -> uint8 {
            if (!firstDisk)
                firstDisk = m->Sim().GetTimestamp() - start;
            return 0;
        });
        ASSERT_TRUE(m->RunFrames(150)) << c.mpName;
        hooks.RemoveHook(hook);
        ASSERT_NE(firstDisk, 0u) << c.mpName;
        EXPECT_LT(firstDisk, 30u * kCyclesPerFrame) << c.mpName;
        printf("[ figures  ] %s: first DSKINV after %.2f frames\n", c.mpName, firstDisk / (double)kCyclesPerFrame);
        if (c.mHardware == kQVHardwareMode_800) {
            EXPECT_EQ(m->Peek(kCOLDST), 0) << "the start has finished";
            EXPECT_EQ(QVTestScreenRow(*m, 0), c.mpText);
        } else {  // the self-test (a reset from it starts cold)
            EXPECT_EQ(QVTestScreenRow(*m, 0), "QuelvanOS 1.0") << c.mpName;
            EXPECT_EQ(QVTestScreenRow(*m, 1), c.mpText) << c.mpName;
        }
        CheckFrame(*m, c.mpName, c.mHash);

        const uint32 before = m->Peek(kRTCLOK) << 16 | m->Peek(kRTCLOK + 1) << 8 | m->Peek(kRTCLOK + 2);
        ASSERT_TRUE(m->RunFrames(300));
        const uint32 after = m->Peek(kRTCLOK) << 16 | m->Peek(kRTCLOK + 1) << 8 | m->Peek(kRTCLOK + 2);
        EXPECT_EQ(after - before, 300u) << c.mpName;
    }
}

TEST(BuiltInOS, OwnCartridgeStarts) {
    for (QVHardwareMode hw : {kQVHardwareMode_800, kQVHardwareMode_800XL}) {
        const std::vector<uint8> kernel = BuiltInKernel(hw);
        auto m = MakeMachine(kernel, hw, hw == kQVHardwareMode_800 ? kQVMemoryMode_48K : kQVMemoryMode_64K);
        OwnCartridge cart(*m);
        ASSERT_TRUE(m->RunFrames(60));
        EXPECT_EQ(m->Peek(0x0680), 0x55) << hw;
        const uint8 count = m->Peek(0x0681);
        ASSERT_TRUE(m->RunFrames(1));
        EXPECT_NE(m->Peek(0x0681), count) << hw << ": the cartridge's loop runs";
        EXPECT_EQ(m->Peek(0x02C8), 0x46) << hw;
        EXPECT_EQ(m->Sim().GetGTIA().ReadBackWriteRegister(0x1A) & 0xFE, 0x46) << hw;
    }
}

// A warm reset on the XL keeps memory and starts warm (the cartridge runs again); a cold one
// clears it.
TEST(BuiltInOS, WarmResetKeepsMemoryOnTheXL) {
    const std::vector<uint8> kernel = BuiltInKernel(kQVHardwareMode_800XL);
    auto m = MakeMachine(kernel, kQVHardwareMode_800XL, kQVMemoryMode_64K);
    OwnCartridge cart(*m);
    ASSERT_TRUE(m->RunFrames(60));
    for (uint32 i = 0; i < 256; ++i)
        m->Sim().DebugGlobalWriteByte(0x4000 + i, (uint8)(i * 7 + 3));
    m->Sim().DebugGlobalWriteByte(0x0680, 0);
    m->Sim().WarmReset();
    ASSERT_TRUE(m->RunFrames(60)) << std::hex << m->Sim().GetCPU().GetPC();
    EXPECT_EQ(m->Peek(kWARMST), 0xFF);
    EXPECT_EQ(m->Peek(kCOLDST), 0);
    EXPECT_EQ(m->Peek(0x0680), 0x55);
    for (uint32 i = 0; i < 256; ++i)
        ASSERT_EQ(m->Peek((uint16)(0x4000 + i)), (uint8)(i * 7 + 3)) << i;

    m->Sim().ColdReset();
    ASSERT_TRUE(m->RunFrames(60));
    EXPECT_EQ(m->Peek(kWARMST), 0);
    uint32 kept = 0;
    for (uint32 i = 0; i < 256; ++i)
        kept += m->Peek((uint16)(0x4000 + i)) == (uint8)(i * 7 + 3);
    EXPECT_LT(kept, 8u);
}

// The outside test programs load as executables on a 64 KB 800XL and run; each frame after N
// frames matches its golden (the game has a test of its own, GameRuns).
TEST(BuiltInOS, TestProgramsRun) {
    struct Case {
        const char* mpFile;
        uint32 mFrames;
        uint64 mHash;
    };
    const Case cases[] = {
        {"colors/colors.xex", 60, 0x19e514afd72acf1aull},
        {"colors/colormix.xex", 60, 0xf3b498d51802e0a6ull},
        {"pokey/detect_2nd_pokey.xex", 60, 0x7cce268cc8fddf1aull},
        {"dli-tutorial/background_color_kernel.xex", 60, 0x10894ed9fe19571aull},
        {"dli-tutorial/dli_interrupting_dli.xex", 60, 0x253394f299ea32eaull},
        {"dli-tutorial/dli_interrupting_vbi.xex", 60, 0xa764beac79be58baull},
        {"dli-tutorial/first_dli.xex", 60, 0x81283724cf39dc4eull},
        {"dli-tutorial/first_dli_with_wsync.xex", 60, 0x68ce8ddb6b8f0102ull},
        {"dli-tutorial/marching_rainbow.xex", 60, 0x4e9d37e0f3146d52ull},
        {"dli-tutorial/moving_dli.xex", 60, 0xb2c65d109b49e94eull},
        {"dli-tutorial/multiple_dli_same_page.xex", 60, 0xb054800c95457faull},
        {"dli-tutorial/multiple_scrolling_regions.xex", 60, 0x236b5c3a9755eb2ull},
        {"dli-tutorial/multiplex_player_movement.xex", 60, 0xb046b7c4c638ab92ull},
        {"dli-tutorial/parallax_scrolling.xex", 60, 0xc1f1c3c66e032742ull},
        {"dli-tutorial/rainbow_wsync.xex", 60, 0x3cd651e59bec7c4aull},
        {"dli-tutorial/reusing_player_horz.xex", 60, 0xa6c3d9915761d496ull},
        {"dli-tutorial/sample_display_list.xex", 60, 0x5bfdee5d38d035faull},
        {"dli-tutorial/simple_chbase.xex", 60, 0xbf79da4cc23f473aull},
        {"dli-tutorial/simple_multiplex_player.xex", 60, 0x5dc9782f3b73f812ull},
        {"dli-tutorial/simple_multiplex_player_no_wsync.xex", 60, 0x5ce4ddd529931c52ull},
        {"dli-tutorial/vbi_interrupting_dli.xex", 60, 0x40f65b14a15bc6deull},
            };
    const std::vector<uint8> kernel = BuiltInKernel(kQVHardwareMode_800XL);
    for (const Case& c : cases) {
        const std::vector<uint8> file = QVTestReadFile(std::string(QV_TEST_DATA_DIR) + "/atari/" + c.mpFile);
        ASSERT_FALSE(file.empty()) << c.mpFile;
        auto m = MakeMachine(kernel, kQVHardwareMode_800XL, kQVMemoryMode_64K);
        TestLoader loader(*m, file);
        ASSERT_TRUE(m->RunFrames(60 + c.mFrames)) << c.mpFile;
        EXPECT_TRUE(loader.Ran()) << c.mpFile;
        EXPECT_FALSE(loader.Malformed()) << c.mpFile;
        std::string name = c.mpFile;
        name = name.substr(name.find('/') + 1);
        name = "xex_" + name.substr(0, name.find('.'));
        CheckFrame(*m, name.c_str(), c.mHash);
        if (name == "xex_detect_2nd_pokey") {
            EXPECT_EQ(m->Sim().GetGTIA().ReadBackWriteRegister(0x1A) & 0xFE, 0x74) << "one POKEY: background $74";
        }
    }
}

// Executables of the test's own (roms/graphics.inc) open graphics modes 9-11 and (XL) 15 through
// the system's central I/O and put 16 rows of colour bands: each frame, looked at as a PNG, shows
// the bands in GTIA's mode as the system set it in PRIOR (mode 9: 16 luminances of the
// background's hue; 10: the nine colour registers, the background PCOLR0's; 11: 16 hues;
// 15: the background and three playfield colours).
TEST(BuiltInOS, GraphicsModesBeyond8Draw) {
    struct Case {
        const char* mpName;
        QVHardwareMode mHardware;
        uint8 mPrior;
        uint64 mHash;
    };
    const Case cases[] = {
        {"gr9", kQVHardwareMode_800, 0x40, 0x6cd216c54b19fd1aull},
        {"gr9", kQVHardwareMode_800XL, 0x40, 0x6cd216c54b19fd1aull},
        {"gr10", kQVHardwareMode_800XL, 0x80, 0xf53c5d200b928b9aull},
        {"gr11", kQVHardwareMode_800, 0xC0, 0xf1bc2b40ae504a9aull},
        {"gr15", kQVHardwareMode_800XL, 0x00, 0x75390e6f3b45091aull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mpName) + (c.mHardware == kQVHardwareMode_800 ? " on the 800" : " on the XL"));
        const std::vector<uint8> kernel = BuiltInKernel(c.mHardware);
        auto m = MakeMachine(kernel, c.mHardware, c.mHardware == kQVHardwareMode_800 ? kQVMemoryMode_48K : kQVMemoryMode_64K);
        TestLoader loader(*m, QVTestReadFile(QVTestBuildPath("tests/roms/") + c.mpName + ".xex"));
        for (int frame = 0; frame < 400 && m->Peek(0x0680) != 0x5A; ++frame)
            ASSERT_TRUE(m->RunFrames(1));
        ASSERT_TRUE(m->RunFrames(2));
        ASSERT_TRUE(loader.Ran());
        ASSERT_EQ(m->Peek(0x0680), 0x5A) << "the program has drawn";
        EXPECT_EQ(m->Peek(0x0681), 1) << "the open's status";
        EXPECT_EQ(m->Sim().GetGTIA().ReadBackWriteRegister(0x1B) & 0xC0, c.mPrior);
        CheckFrame(*m, (std::string("os_") + c.mpName + (c.mHardware == kQVHardwareMode_800 ? "_800" : "_xl")).c_str(),
                   c.mHash);
    }
}

// colors.xex draws a 16 x 16 grid in GTIA mode 9 on a narrow playfield: from scan line 32 it
// re-points the display list every line at one mode F line over the stack page, where it has
// pushed the byte pairs $00 $00 $11 $11 ... $FF $FF (luminance j in columns of 8 colour clocks
// from clock 64), and after every 12 lines it adds $10 to COLBK (the hue; the first band keeps
// the VBI's COLOR4, 0). So the cell in band k, column j shows palette index k * 16 + j on both
// colour clocks of each mode 9 pixel; a chip with the earlier defect (type 1) shows
// ((a | b) * 4 + b) on the second clock instead, a and b being the two high and the two low bits
// of j. The frame starts at scan line 16 and colour clock 44, two pixels a clock.
TEST(BuiltInOS, ColorsGridCellsFollowTheProgram) {
    const std::vector<uint8> kernel = BuiltInKernel(kQVHardwareMode_800XL);
    const std::vector<uint8> file = QVTestReadFile(std::string(QV_TEST_DATA_DIR) + "/atari/colors/colors.xex");
    ASSERT_FALSE(file.empty());
    for (QVGTIADefectMode defect : {QVGTIADefectMode::kNone, QVGTIADefectMode::kType1}) {
        SCOPED_TRACE((int)defect);
        auto m = MakeMachine(kernel, kQVHardwareMode_800XL, kQVMemoryMode_64K);
        m->Sim().GetGTIA().SetDefectMode(defect);
        TestLoader loader(*m, file);
        ASSERT_TRUE(m->RunFrames(80));
        ASSERT_TRUE(loader.Ran());
        KQPixmap px;
        ASSERT_TRUE(m->GetLastFrame(px));
        ASSERT_EQ(px.format, kKQPixmapFormat_Pal8);
        const auto at = [&](int line, int clock) {
            return ((const uint8*)px.data)[(line - 16) * px.pitch + 2 * (clock - 44)];
        };
        for (int band = 0; band < 16; ++band)
            for (int column = 0; column < 16; ++column) {
                const int line = 32 + 12 * band, clock = 64 + 8 * column;
                const int a = column >> 2, b = column & 3;
                const int second = defect == QVGTIADefectMode::kType1 ? (a | b) * 4 + b : column;
                // Every pixel of the cell but the first line of a band, where COLBK changes
                // mid-line.
                for (int y = line + 1; y < line + 12; ++y)
                    for (int c = clock; c < clock + 8; ++c)
                        ASSERT_EQ(at(y, c), band * 16 + ((c & 1) ? second : column))
                            << "band " << band << " column " << column << " line " << y << " clock " << c;
            }
        // Above and below the grid the background stays black.
        EXPECT_EQ(at(31, 100), 0);
        EXPECT_EQ(at(32 + 12 * 16 + 2, 100), 0);
    }
}

// The game is written for PAL machines: it waits for VCOUNT bit 7 (lines 256 on) before it puts
// up its own display list, while the loaded data at the OS screen's list raises DLIs whose
// handlers (16 WSYNCs each, nested) fill the short NTSC window of lines 256-261. On PAL that
// window runs to line 311, and the title screen comes up.
TEST(BuiltInOS, GameRuns) {
    const std::vector<uint8> kernel = BuiltInKernel(kQVHardwareMode_800XL);
    const std::vector<uint8> file = QVTestReadFile(std::string(QV_TEST_DATA_DIR) + "/atari/pacmad/pacmad.xex");
    ASSERT_FALSE(file.empty());
    QVHeadlessMachine::Config c = SimTestConfig(kernel, kQVHardwareMode_800XL);
    c.mVideoStandard = kQVVideoStandard_PAL;
    QVHeadlessMachine m(c);
    TestLoader loader(m, file);
    ASSERT_TRUE(m.RunFrames(360));
    EXPECT_TRUE(loader.Ran());
    EXPECT_FALSE(loader.Malformed());
    // The game has switched the OS off and runs on its own interrupt vector, without a halt.
    EXPECT_EQ(m.Sim().GetBankRegister(), 0xFE);
    EXPECT_EQ(m.PeekWord(0xFFFA), 0x2C02);
    ASSERT_TRUE(m.RunFrames(40)) << "the machine stopped";
    // Its own display list, copied to $AE00, is the one on screen.
    EXPECT_EQ(m.PeekWord(0x0230), 0xAE00);
    EXPECT_EQ(m.Sim().GetAntic().GetDLIST() & 0xFF00, 0xAE00);
    CheckFrame(m, "xex_pacmad_title", 0x940083d4adbade48ull);
}

}  // namespace builtinos_test

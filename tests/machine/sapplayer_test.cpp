// Converted SAP files played on the whole machine with the built-in operating system: the
// executable is put in memory when the system goes idle and started through RUNAD; the test
// tune counts its player calls and plays the count as AUDF1, so the calls per frame and the
// POKEY registers show whether the player's timing and the type R decoder work.
#include <support/testpaths.h>
#include "simtesthelpers.h"

#include <chips/audio/music/sapconverter.h>
#include <chips/audio/pokey.h>
#include <core/resources.h>
#include <cpu/cpu.h>
#include <cpu/cpuhookmanager.h>

#include <support/testfiles.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace sapplayer_test {

constexpr uint16 kRUNAD = 0x2E0;
constexpr uint16 kBLKBDV = 0xE471;
// The test tune's variables.
constexpr uint16 kFrames = 0x2080;
constexpr uint16 kSong = 0x2082;
constexpr uint16 kMusic = 0x2083;
constexpr uint16 kIdle = 0x2085;

struct Fixtures {
    QVTestTempDir mDir{"qvsapm"};
    Fixtures() {
        const std::string script = QVTestSourceDir(__FILE__) + "/../chips/audio/music/sapfixtures.py";
        EXPECT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " " + script + " make " + (mDir / "")), 0);
    }
    kqfastvector<uint8> Executable(const char* name) const {
        const std::vector<uint8> sap = QVTestReadFile(mDir / (std::string(name) + ".sap"));
        EXPECT_FALSE(sap.empty()) << name;
        kqfastvector<uint8> exe;
        QVConvertSAPToPlayer(sap.data(), (uint32)sap.size(), exe);
        return exe;
    }
    std::vector<uint8> Frames(const char* name, uint32 frameSize) const {
        const std::vector<uint8> sap = QVTestReadFile(mDir / (std::string(name) + ".sap"));
        for (size_t i = 0; i + 3 < sap.size(); ++i) {
            if (sap[i] == '\r' && sap[i + 1] == '\n' && sap[i + 2] == '\r' && sap[i + 3] == '\n') {
                std::vector<uint8> f(sap.begin() + (ptrdiff_t)i + 4, sap.end());
                f.resize(f.size() / frameSize * frameSize);
                return f;
            }
        }
        return {};
    }
};

const Fixtures& TheFixtures() {
    static const Fixtures f;
    return f;
}

// A machine with the built-in XL system that runs the executable once the system is idle.
class Player {
public:
    Player(const kqfastvector<uint8>& exe, QVVideoStandard standard, bool dual = false)
        : mKernel(LoadKernel()), mExe(exe.begin(), exe.end()) {
        QVHeadlessMachine::Config c = SimTestConfig(mKernel);
        c.mVideoStandard = standard;
        mpMachine = std::make_unique<QVHeadlessMachine>(c);
        if (dual)
            mpMachine->Sim().SetDualPokeysEnabled(true);
        mpHook = mpMachine->Sim().GetCPUHookManager()->AddHook(kQVCPUHookMode_Always, kBLKBDV, 0,
                                                                [this](uint16) { return Load(); });
    }
    ~Player() { mpMachine->Sim().GetCPUHookManager()->RemoveHook(mpHook); }

    QVHeadlessMachine& M() { return *mpMachine; }
    bool Started() const { return mStartFrame != 0; }

    // Runs until the program started, then n more frames.
    void Run(uint32 n) {
        for (int i = 0; i < 300 && !Started(); ++i)
            ASSERT_TRUE(mpMachine->RunFrames(1));
        ASSERT_TRUE(Started());
        ASSERT_TRUE(mpMachine->RunFrames(n));
    }

    QVPokeyRegisterState Registers() {
        QVPokeyRegisterState st;
        mpMachine->Sim().GetPokey().GetRegisterState(st);
        return st;
    }

private:
    static std::vector<uint8> LoadKernel() {
        kqfastvector<uint8> image;
        EXPECT_TRUE(QVLoadKernelResource(174, image));
        return std::vector<uint8>(image.begin(), image.end());
    }

    uint8 Load() {
        if (mStartFrame)
            return 0;
        QVSimulator& sim = mpMachine->Sim();
        size_t pos = 2;
        while (pos + 4 <= mExe.size()) {
            const uint32 first = mExe[pos] | mExe[pos + 1] << 8;
            const uint32 last = mExe[pos + 2] | mExe[pos + 3] << 8;
            pos += 4;
            for (uint32 a = first; a <= last && pos < mExe.size(); ++a)
                sim.DebugGlobalWriteByte(a, mExe[pos++]);
        }
        mStartFrame = 1;
        sim.GetCPU().Jump(mpMachine->PeekWord(kRUNAD));
        return 0x4C;
    }

    std::vector<uint8> mKernel;
    std::vector<uint8> mExe;
    std::unique_ptr<QVHeadlessMachine> mpMachine;
    QVCPUHookNode* mpHook = nullptr;
    uint32 mStartFrame = 0;
};

TEST(SAPPlayer, TypesBAndCCallThePlayerAtTheirSpeed) {
    struct Case {
        const char* mpName;
        QVVideoStandard mStandard;
        double mCallsPerFrame;
        uint8 mSong;
    };
    const Case cases[] = {
        // B: FASTPLAY 156 (a call every 156 lines); C: NTSC timing (262 lines).
        {"b", kQVVideoStandard_NTSC, 262.0 / 156.0, 1},
        {"b", kQVVideoStandard_PAL, 312.0 / 156.0, 1},
        {"c", kQVVideoStandard_NTSC, 1.0, 10},
        {"c", kQVVideoStandard_PAL, 312.0 / 262.0, 10},
    };
    for (const Case& c : cases) {
        Player p(TheFixtures().Executable(c.mpName), c.mStandard);
        p.Run(20);
        const uint16 before = p.M().PeekWord(kFrames);
        ASSERT_TRUE(p.M().RunFrames(300));
        const uint16 calls = (uint16)(p.M().PeekWord(kFrames) - before);
        EXPECT_NEAR(calls, 300 * c.mCallsPerFrame, 1.5) << c.mpName << " " << (int)c.mStandard;
        printf("[ figures  ] %s on %s: %u calls in 300 frames\n", c.mpName,
               c.mStandard == kQVVideoStandard_PAL ? "PAL" : "NTSC", calls);
        EXPECT_EQ(p.M().Peek(kSong), c.mSong) << c.mpName;
        const QVPokeyRegisterState st = p.Registers();
        EXPECT_EQ(st.mReg[0], p.M().Peek(kFrames)) << c.mpName;
        EXPECT_EQ(st.mReg[1], 0xA8) << c.mpName;
    }

    // Type C set-up: MUSIC reached the tune in X/Y; the screen shows song 11 of 12.
    Player p(TheFixtures().Executable("c"), kQVVideoStandard_NTSC);
    p.Run(10);
    EXPECT_EQ(p.M().PeekWord(kMusic), 0x2345);
    const uint16 line3 = 0x105B;
    EXPECT_EQ(p.M().Peek(line3 + 10), 0x11);
    EXPECT_EQ(p.M().Peek(line3 + 11), 0x11);
    EXPECT_EQ(p.M().Peek(line3 + 13), 0x11);
    EXPECT_EQ(p.M().Peek(line3 + 14), 0x12);
}

TEST(SAPPlayer, TypeDSchedulesCallsForTheOtherStandard) {
    struct Case {
        const char* mpName;
        QVVideoStandard mStandard;
        double mCallsPerFrame;
    };
    const Case cases[] = {
        {"d", kQVVideoStandard_PAL, 1.0},          // PAL image at home
        {"d", kQVVideoStandard_NTSC, 5.0 / 6.0},   // 5 calls in 6 frames
        {"dntsc", kQVVideoStandard_NTSC, 1.0},
        {"dntsc", kQVVideoStandard_PAL, 6.0 / 5.0},  // 6 calls in 5 frames
    };
    for (const Case& c : cases) {
        Player p(TheFixtures().Executable(c.mpName), c.mStandard);
        p.Run(20);
        const uint16 before = p.M().PeekWord(kFrames);
        const uint8 idleBefore = p.M().Peek(kIdle);
        ASSERT_TRUE(p.M().RunFrames(300));
        const uint16 calls = (uint16)(p.M().PeekWord(kFrames) - before);
        EXPECT_NEAR(calls, 300 * c.mCallsPerFrame, 1.5) << c.mpName << " " << (int)c.mStandard;
        printf("[ figures  ] %s on %s: %u calls in 300 frames\n", c.mpName,
               c.mStandard == kQVVideoStandard_PAL ? "PAL" : "NTSC", calls);
        EXPECT_NE(p.M().Peek(kIdle), idleBefore) << "INIT keeps running";
        EXPECT_EQ(p.Registers().mReg[1], 0xA8);
    }
}

TEST(SAPPlayer, TypeRDecodesTheFrames) {
    for (bool stereo : {false, true}) {
        const uint32 frameSize = stereo ? 18 : 9;
        const std::vector<uint8> frames = TheFixtures().Frames(stereo ? "rstereo" : "r", frameSize);
        ASSERT_EQ(frames.size(), 300u * frameSize);
        // r is PAL-timed, rstereo NTSC-timed: each plays at one frame a frame on its own standard.
        Player p(TheFixtures().Executable(stereo ? "rstereo" : "r"),
                 stereo ? kQVVideoStandard_NTSC : kQVVideoStandard_PAL, stereo);
        p.Run(0);
        // Every frame's registers appear in POKEY, in order.
        size_t next = 0;
        for (int f = 0; f < 320 && next < 300; ++f) {
            ASSERT_TRUE(p.M().RunFrames(1));
            QVPokeyRegisterState st;
            p.M().Sim().GetPokey().GetRegisterState(st);
            for (size_t k = next; k < next + 3 && k < 300; ++k) {
                const uint8* want = &frames[k * frameSize];
                bool same = std::equal(want, want + 9, st.mReg);
                if (stereo)
                    same = same && std::equal(want + 9, want + 18, st.mReg + 16);
                if (same) {
                    next = k + 1;
                    break;
                }
            }
        }
        EXPECT_GE(next, 295u) << "frames seen in order, stereo " << stereo;
        // Elapsed time: about 5 to 6 seconds after 300 frames.
        ASSERT_TRUE(p.M().RunFrames(60));
        const uint16 line3 = 0x0852;
        EXPECT_EQ(p.M().Peek(line3 + 16), 0x10);
        EXPECT_GE(p.M().Peek(line3 + 17), 0x15);
        EXPECT_LE(p.M().Peek(line3 + 17), 0x17);
    }
}

}  // namespace sapplayer_test

// Converted SAP files played on the whole machine with the built-in operating system: the
// executable is put in memory when the system goes idle and started through RUNAD; the test
// tune counts its player calls and plays the count as AUDF1, so the calls per frame and the
// POKEY registers show whether the player's timing and the type R decoder work.
#include "sapplayerhelpers.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace sapplayer_test {

using namespace sapplayerhelpers;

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

// A type D file without a player routine, as hardware tests are written (roms/sapnmist.s): INIT
// polls NMIST with NMIs off. The loader leaves them off and installs no handler that would
// reset the status, so the vertical blank's bit is there at line 260 of every frame.
TEST(SAPPlayer, TypeDWithoutPlayerLeavesTheInterruptsToTheProgram) {
    const std::vector<uint8> sap = QVTestReadFile(QVTestBuildPath("tests/roms/sapnmist.sap"));
    ASSERT_FALSE(sap.empty());
    kqfastvector<uint8> exe;
    QVConvertSAPToPlayer(sap.data(), (uint32)sap.size(), exe);
    Player p(exe, kQVVideoStandard_NTSC);
    p.Run(10);
    const uint8 before = p.M().Peek(0x0600);
    ASSERT_TRUE(p.M().RunFrames(60));
    EXPECT_EQ((uint8)(p.M().Peek(0x0600) - before), 60);
    EXPECT_EQ(p.M().Peek(0x0601), 0x5F);
    EXPECT_EQ(p.M().Sim().GetAntic().GetNMIEN(), 0);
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

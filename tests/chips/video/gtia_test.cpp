// GTIA through the cycle loop: register delays, players and missiles against ANTIC's playfield,
// collisions, the priority rules of the data sheet as rendered rows, the GTIA modes over ANTIC
// modes F and D, and the inputs.
#include "videotestmachine.h"
#include "videotestpixels.h"

#include <base/cpufeatures.h>
#include <chips/video/gtiarenderer.h>

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <random>

namespace gtia_test {

using namespace videotest;

enum : uint16 {
    kHPOSP0 = 0xD000,
    kHPOSM0 = 0xD004,
    kSIZEP0 = 0xD008,
    kSIZEM = 0xD00C,
    kGRAFP0 = 0xD00D,
    kGRAFM = 0xD011,
    kCOLPM0 = 0xD012,
    kCOLPF0 = 0xD016,
    kCOLBK = 0xD01A,
    kPRIOR = 0xD01B,
    kVDELAY = 0xD01C,
    kGRACTL = 0xD01D,
    kHITCLR = 0xD01E,
    kCONSOL = 0xD01F,
};

// Players 0x16..0x46, playfields 0x56..0x86, background 0x00, as letters: a-d, 0-3, space.
const std::map<uint8, char> kLegend = {{0x16, 'a'}, {0x26, 'b'}, {0x36, 'c'}, {0x46, 'd'}, {0x56, '0'},
                                       {0x66, '1'}, {0x76, '2'}, {0x86, '3'}, {0x00, ' '}};

class GTIATest : public testing::Test {
protected:
    GTIATest() {
        m.SetCPU(&cpu);
        for (uint8 i = 0; i < 8; ++i)
            Poke((uint16)(kCOLPM0 + i), (uint8)(0x16 + 0x10 * i));
    }

    void Poke(uint16 address, uint8 value) { m.Write(address, value); }

    // One character per colour clock [from, to) of a rendered line.
    std::string Clocks(uint32 y, uint32 from, uint32 to) const {
        std::string text;
        for (uint32 x = from; x < to; ++x) {
            const auto it = kLegend.find(m.Row(y)[2 * x]);
            text += it == kLegend.end() ? '?' : it->second;
        }
        return text;
    }

    uint8 ReadGTIA(uint8 reg) { return m.mGTIA.ReadByte(reg); }

    Machine m;
    ScriptCPU cpu;
};
TEST_F(GTIATest, CollisionRegistersAfterColdReset) {
    const uint8 expected[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0x0F, 0x0F, 0x0F, 0x0F, 0x0E, 0x0D, 0x0B, 0x07};
    for (uint8 reg = 0; reg < 16; ++reg)
        EXPECT_EQ(ReadGTIA(reg), expected[reg]) << (int)reg;

    // Also after lines whose collisions nobody read: P0 over PF0 at clock 48 of a mode E line.
    m.mRAM[0x4000] = 0x40;
    StartDisplayList(m, {0x70, 0x4E, 0x00, 0x40, 0x41, 0x00, 0x30}, 0x22);
    Poke(kHPOSP0, 48);
    Poke(kGRAFP0, 0x80);
    m.RunFrames(cpu, 1);
    m.mGTIA.ColdReset();
    for (uint8 reg = 0; reg < 16; ++reg)
        EXPECT_EQ(ReadGTIA(reg), expected[reg]) << (int)reg;
}

TEST_F(GTIATest, PlayerAtHPOS48MeetsTheFirstNormalPlayfieldClock) {
    // Mode E, normal width: the first byte puts PF0 on colour clock 48 only.
    m.mRAM[0x4000] = 0x40;
    StartDisplayList(m, {0x70, 0x4E, 0x00, 0x40, 0x41, 0x00, 0x30}, 0x22);
    Poke(kHPOSP0, 48);
    Poke(kGRAFP0, 0x80);
    Poke(kPRIOR, 0x01);
    Poke(kHITCLR, 0);
    m.RunFrames(cpu, 1);
    EXPECT_EQ(Clocks(16, 46, 52), "  a   ");
    EXPECT_EQ(Clocks(15, 46, 52), "  a   ");
    EXPECT_EQ(ReadGTIA(0x04), 0x01);  // P0PF: PF0
    Poke(kPRIOR, 0x04);
    m.RunFrames(cpu, 1);
    EXPECT_EQ(Clocks(16, 46, 52), "  0   ");
}

// Switching a kind of collision off and on again drops what was found meanwhile, also what no
// read has seen yet; the other kind keeps it.
TEST_F(GTIATest, CollisionsFoundWhileSwitchedOffAreDroppedWhenSwitchedOn) {
    // P0 and P1 at clock 48 over the first PF0 clock of a mode E line.
    m.mRAM[0x4000] = 0x40;
    StartDisplayList(m, {0x70, 0x4E, 0x00, 0x40, 0x41, 0x00, 0x30}, 0x22);
    Poke(kHPOSP0, 48);
    Poke(kHPOSP0 + 1, 48);
    Poke(kGRAFP0, 0x80);
    Poke(kGRAFP0 + 1, 0x80);
    for (const bool players : {true, false}) {
        SCOPED_TRACE(players);
        Poke(kHITCLR, 0);
        m.RunFrames(cpu, 1);
        players ? m.mGTIA.SetPMCollisionsEnabled(false) : m.mGTIA.SetPFCollisionsEnabled(false);
        m.RunFrames(cpu, 1);
        players ? m.mGTIA.SetPMCollisionsEnabled(true) : m.mGTIA.SetPFCollisionsEnabled(true);
        EXPECT_EQ(ReadGTIA(0x0C), players ? 0x00 : 0x02);  // P0PL: P1
        EXPECT_EQ(ReadGTIA(0x04), players ? 0x01 : 0x00);  // P0PF: PF0
        m.RunFrames(cpu, 1);
        EXPECT_EQ(ReadGTIA(0x0C), 0x02);
        EXPECT_EQ(ReadGTIA(0x04), 0x01);
    }
}

TEST_F(GTIATest, COLBKWrittenInCycleCShowsFromColourClock2CPlus1) {
    Poke(kCOLBK, 0x00);
    m.RunUntilAfter(cpu, 100, 59);
    cpu.Write(kCOLBK, 0x46);
    m.RunUntilAfter(cpu, 101, 0);
    ASSERT_EQ(cpu.mDone.back().mX, 60u);
    EXPECT_EQ(m.Row(100)[240], 0x00);
    EXPECT_EQ(m.Row(100)[241], 0x00);
    EXPECT_EQ(m.Row(100)[242], 0x46);
    EXPECT_EQ(m.Row(100)[243], 0x46);
}

TEST_F(GTIATest, ObjectRegistersTakeEffectAfterTheirDelays) {
    struct Case {
        uint16 mRegister;
        uint8 mValue;
        uint32 mCycle;
        const char* mClocks;  // colour clocks 96..132 of the line
    };
    // The player starts as GRAF $FF at HPOS 100 (clocks 100-107).
    const Case cases[] = {
        // HPOS lands at 2c + 5: at 99 the player has not started yet and shows at 120 only; at
        // 101 it already started and starts again at 120.
        {kHPOSP0, 120, 47, "                        aaaaaaaa     "},
        {kHPOSP0, 120, 48, "    aaaaaaaa            aaaaaaaa     "},
        // GRAF lands at 2c + 3: at 99 it loads the new pattern, at 103 only the next line does
        // (cycle 49 is a refresh cycle).
        {kGRAFP0, 0xAA, 48, "    a a a a                          "},
        {kGRAFP0, 0xAA, 50, "    aaaaaaaa                         "},
        // SIZE at 2c + 3: double width from clock 103 stretches the remaining five pixels.
        {kSIZEP0, 0x01, 50, "    aaaaaaaaaaaaa                    "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "register " << std::hex << c.mRegister << " cycle " << std::dec << c.mCycle);
        Machine machine;
        ScriptCPU script;
        machine.SetCPU(&script);
        machine.Write(kCOLPM0, 0x16);
        machine.Write(kHPOSP0, 100);
        machine.Write(kGRAFP0, 0xFF);
        machine.RunUntilAfter(script, 60, c.mCycle - 1);
        script.Write(c.mRegister, c.mValue);
        machine.RunUntilAfter(script, 61, 0);
        ASSERT_EQ(script.mDone.back().mX, c.mCycle);
        std::string text;
        for (uint32 x = 96; x < 133; ++x)
            text += machine.Row(60)[2 * x] == 0x16 ? 'a' : ' ';
        EXPECT_EQ(text, c.mClocks);
    }
}

// Objects across the edges of the display window (34-222) show inside it only, on every line
// (their starts are made ahead from the second line on), with and without the shortcuts.
TEST_F(GTIATest, ObjectsAcrossTheWindowEdgesShowInsideItOnly) {
    for (const bool shortcuts : {true, false}) {
        SCOPED_TRACE(shortcuts);
        Machine machine;
        ScriptCPU script;
        machine.SetCPU(&script);
        machine.mGTIA.SetObjectShortcutsEnabled(shortcuts);
        for (uint8 i = 0; i < 4; ++i) {
            machine.Write((uint16)(kCOLPM0 + i), (uint8)(0x16 + 0x10 * i));
            machine.Write((uint16)(kGRAFP0 + i), 0xFF);
        }
        machine.Write(kHPOSP0, 27);      // clocks 27-34
        machine.Write(kHPOSP0 + 1, 20);  // double width: 20-35
        machine.Write(kSIZEP0 + 1, 1);
        machine.Write(kHPOSP0 + 2, 215);  // 215-222
        machine.Write(kHPOSP0 + 3, 200);  // quadruple width: 200-231
        machine.Write(kSIZEP0 + 3, 3);
        machine.RunUntilAfter(script, 103, 0);
        for (uint32 y = 100; y < 103; ++y) {
            std::string left, right;
            for (uint32 x = 30; x < 38; ++x)
                left += machine.Row(y)[2 * x] == 0x16 ? 'a' : machine.Row(y)[2 * x] == 0x26 ? 'b' : ' ';
            for (uint32 x = 212; x < 226; ++x)
                right += machine.Row(y)[2 * x] == 0x36 ? 'c' : machine.Row(y)[2 * x] == 0x46 ? 'd' : ' ';
            EXPECT_EQ(left, "    ab  ") << y;
            EXPECT_EQ(right, "dddccccccc    ") << y;
        }

        // Nor do they collide there: player 1 (double width at 20) meets player 0 at clock 20
        // only (double width at 19), or at clock 33 only (normal width at 27).
        struct Meeting {
            uint8 mPos, mSize, mGraf0, mGraf1;
        };
        uint32 y = 110;
        for (const Meeting& c : {Meeting{19, 1, 0x80, 0x80}, Meeting{27, 0, 0x02, 0x02}}) {
            machine.Write(kHPOSP0, c.mPos);
            machine.Write(kSIZEP0, c.mSize);
            machine.Write(kGRAFP0, c.mGraf0);
            machine.Write(kGRAFP0 + 1, c.mGraf1);
            machine.Write(kHITCLR, 0);
            machine.RunUntilAfter(script, y += 10, 0);
            EXPECT_EQ(machine.mGTIA.ReadByte(0x0D), 0x00) << (int)c.mPos;  // P1PL
        }
    }
}

// A quadruple-width player's last pixel collides too: player 1 (GRAF $01, clocks 128-131) over
// player 0 at clock 130, with and without the vector paths.
TEST_F(GTIATest, QuadrupleWidthPlayersCollideInTheirLastPixel) {
    constexpr long kWide = kKQCPUExtSSE2 | kKQCPUExtSSSE3 | kKQCPUExtAVX | kKQCPUExtAVX2;
    const long saved = g_lCPUExtensionsEnabled;
    for (const long extensions : {0L, kWide}) {
        if (extensions && (CPUCheckForExtensions() & kWide) != kWide)
            continue;
        SCOPED_TRACE(extensions);
        CPUEnableExtensions(extensions);
        Machine machine;
        ScriptCPU script;
        machine.SetCPU(&script);
        machine.Write(kHPOSP0, 130);
        machine.Write(kGRAFP0, 0x80);
        machine.Write(kHPOSP0 + 1, 100);
        machine.Write(kSIZEP0 + 1, 3);
        machine.Write(kGRAFP0 + 1, 0x01);
        machine.Write(kHITCLR, 0);
        machine.RunUntilAfter(script, 60, 0);
        EXPECT_EQ(machine.mGTIA.ReadByte(0x0D), 0x01);  // P1PL: P0
        EXPECT_EQ(machine.mGTIA.ReadByte(0x0C), 0x02);  // P0PL: P1
    }
    CPUEnableExtensions(saved);
}

TEST_F(GTIATest, HPOSWrittenAtTheLineEndLandsOnTheNextLine) {
    Poke(kHPOSP0, 60);
    Poke(kGRAFP0, 0xFF);
    m.RunUntilAfter(cpu, 100, 111);
    cpu.Write(kHPOSP0, 140);  // at clock 224 + 5
    m.RunUntilAfter(cpu, 102, 0);
    EXPECT_EQ(Clocks(100, 60, 61), "a");
    EXPECT_EQ(Clocks(101, 60, 61), " ");
    EXPECT_EQ(Clocks(101, 140, 141), "a");
}

TEST_F(GTIATest, RestartingAShiftingPlayerORsBothPatterns) {
    Poke(kHPOSP0, 60);
    Poke(kGRAFP0, 0xC3);
    m.RunUntilAfter(cpu, 100, 27);
    cpu.Write(kHPOSP0, 64);  // from clock 61: the copy at 60 is still shifting at 64
    m.RunUntilAfter(cpu, 101, 0);
    ASSERT_EQ(cpu.mDone[0].mX, 28u);
    // 60-63: 1100 of $C3; from 64 the rest (0011) OR a new $C3.
    EXPECT_EQ(Clocks(100, 58, 74), "  aa  aaaa  aa  ");
}

TEST_F(GTIATest, SizeTwoHoldsAHalfOutputDoublePixel) {
    for (bool vbxe : {false, true}) {
        SCOPED_TRACE(vbxe);
        Machine machine;
        ScriptCPU script;
        machine.SetCPU(&script);
        machine.mGTIA.SetVBXEAttached(vbxe);
        machine.Write(kCOLPM0, 0x16);
        machine.Write(kHPOSP0, 80);
        machine.Write(kSIZEP0, 1);
        machine.Write(kGRAFP0, 0x80);
        // Player 1 beside it, started ahead on every line.
        machine.Write(kCOLPM0 + 1, 0x26);
        machine.Write(kHPOSP0 + 1, 150);
        machine.Write(kGRAFP0 + 1, 0x80);
        machine.RunUntilAfter(script, 100, 38);
        script.Write(kSIZEP0, 2);  // lands at clock 81, in the middle of the double pixel
        script.Write(kGRAFP0, 0);
        machine.RunUntilAfter(script, 102, 0);
        auto lit = [&](uint32 y, uint32 x) { return machine.Row(y)[2 * x] == 0x16; };
        EXPECT_TRUE(lit(100, 80));
        EXPECT_TRUE(lit(100, 81));
        // Held to the end of the line and on into the next; with a VBXE size 2 is size 0.
        EXPECT_EQ(lit(100, 82), !vbxe);
        EXPECT_EQ(lit(100, 221), !vbxe);
        EXPECT_EQ(lit(101, 40), !vbxe);
        // Up to the restart at the player's position, which ends the held pixel.
        EXPECT_EQ(lit(101, 79), !vbxe);
        EXPECT_FALSE(lit(101, 80));
        EXPECT_EQ(machine.Row(101)[2 * 150], 0x26);
    }
}

// A player's copy crosses the line end while player DMA gives it a new latch on every line; a
// size 2 write landing in the middle of the copy's last double pixel, at clock 1 of the next
// line, holds that pixel, which is bit 0 of the latch the copy was loaded with. The shortcuts
// give the same rows as the plain path.
TEST_F(GTIATest, AHeldPixelFromACopyAcrossTheLineEndIsTheLatchItStartedWith) {
    std::vector<uint8> rows[2];
    for (const bool shortcuts : {false, true}) {
        SCOPED_TRACE(shortcuts);
        Machine machine;
        ScriptCPU script;
        machine.SetCPU(&script);
        machine.mGTIA.SetObjectShortcutsEnabled(shortcuts);
        // Single-line player DMA at PMBASE $80: player 0 ($8400) alternates $01 and $02.
        for (uint32 y = 0; y < 256; ++y)
            machine.mRAM[0x8400 + y] = (uint8)(y & 1 ? 0x01 : 0x02);
        machine.mAntic.WriteByte(0x07, 0x80);
        StartDisplayList(machine, {0x70, 0x41, 0x00, 0x30}, 0x1C);
        machine.Write(kGRACTL, 0x02);
        machine.Write(kCOLPM0, 0x16);
        machine.Write(kHPOSP0, 214);  // double width: 214-229, the last pixel at 228-229
        machine.Write(kSIZEP0, 1);
        for (const uint32 y : {101u, 102u}) {
            machine.RunUntilAfter(script, y, 112);
            script.Write(kSIZEP0, 2);  // cycle 113: lands at clock 229 (clock 1 of line y + 1)
            machine.RunUntilAfter(script, y + 1, 100);
            script.Write(kSIZEP0, 1);  // lands at clock 203, before the next start
        }
        machine.RunUntilAfter(script, 105, 0);
        for (uint32 y = 100; y < 105; ++y)
            rows[shortcuts].insert(rows[shortcuts].end(), machine.Row(y), machine.Row(y) + Machine::kRowBytes);
        // Line 101's copy (latch $01) holds its lit last pixel over line 102, line 102's ($02) an
        // empty one.
        EXPECT_EQ(machine.Row(102)[2 * 100], 0x16);
        EXPECT_NE(machine.Row(103)[2 * 100], 0x16);
    }
    EXPECT_TRUE(rows[0] == rows[1]);
}

TEST_F(GTIATest, ObjectDMAWithVDELAYLoadsOnOddLinesOnly) {
    // Single-line DMA at PMBASE $80: the byte for line y is y, for player 0 ($8400) and for the
    // missiles ($8300: missile 0 shows bits 1-0, missile 1 bits 3-2).
    for (uint32 y = 0; y < 256; ++y) {
        m.mRAM[0x8400 + y] = (uint8)y;
        m.mRAM[0x8300 + y] = (uint8)y;
    }
    m.mAntic.WriteByte(0x07, 0x80);
    StartDisplayList(m, {0x70, 0x41, 0x00, 0x30}, 0x1C);
    Poke(kGRACTL, 0x03);
    Poke(kHPOSP0, 100);
    Poke(kHPOSM0, 120);
    Poke(kHPOSM0 + 1, 140);
    Poke(kVDELAY, 0x11);  // player 0 and missile 0
    m.RunFrames(cpu, 2);

    auto bits = [&](uint32 y, uint32 x, uint32 count, uint8 color) {
        uint8 v = 0;
        for (uint32 i = 0; i < count; ++i)
            v = (uint8)((v << 1) | (m.Row(y)[2 * (x + i)] == color ? 1 : 0));
        return v;
    };
    EXPECT_EQ(bits(101, 100, 8, 0x16), 101);
    EXPECT_EQ(bits(102, 100, 8, 0x16), 101);  // player 0 waits for the odd line
    EXPECT_EQ(bits(103, 100, 8, 0x16), 103);
    EXPECT_EQ(bits(101, 120, 2, 0x16), 101 & 3);
    EXPECT_EQ(bits(102, 120, 2, 0x16), 101 & 3);  // so does missile 0
    EXPECT_EQ(bits(102, 140, 2, 0x26), (102 >> 2) & 3);
    EXPECT_EQ(bits(103, 120, 2, 0x16), 103 & 3);

    Poke(kVDELAY, 0x00);
    m.RunFrames(cpu, 1);
    EXPECT_EQ(bits(102, 100, 8, 0x16), 102);
    EXPECT_EQ(bits(102, 120, 2, 0x16), 102 & 3);
}

// A cold reset empties the missile latches: DMA bytes equal to what they held before load them.
TEST_F(GTIATest, MissileDMAAfterAColdResetLoadsTheLatches) {
    memset(&m.mRAM[0x8300], 0xFF, 256);  // single-line missile DMA at PMBASE $80
    m.mAntic.WriteByte(0x07, 0x80);
    StartDisplayList(m, {0x70, 0x41, 0x00, 0x30}, 0x1C);
    Poke(kGRACTL, 0x01);
    Poke(kHPOSM0, 120);
    m.RunFrames(cpu, 1);
    EXPECT_EQ(m.Row(100)[240], 0x16);
    m.mGTIA.ColdReset();
    Poke(kGRACTL, 0x01);
    Poke(kHPOSM0, 120);
    Poke(kCOLPM0, 0x16);
    m.RunFrames(cpu, 1);
    EXPECT_EQ(m.Row(100)[240], 0x16);
}

TEST_F(GTIATest, WithoutPlayerDMAThePlayerLatchesPickUpTheDataBus) {
    // Missile DMA alone, or display-list DMA alone: the player latches take whatever is on the
    // bus in their cycles, here the CPU's reads of $0000.
    for (uint8 dmactl : {0x04, 0x20}) {
        SCOPED_TRACE((int)dmactl);
        Machine machine;
        ScriptCPU script;
        machine.SetCPU(&script);
        machine.mRAM[0] = 0x81;
        StartDisplayList(machine, {0x70, 0x70, 0x41, 0x00, 0x30}, dmactl);
        machine.Write(kGRACTL, 0x03);
        machine.Write(kCOLPM0, 0x16);
        machine.Write(kHPOSP0, 100);
        machine.RunFrames(script, 1);
        std::string text;
        for (uint32 x = 98; x < 110; ++x)
            text += machine.Row(16)[2 * x] == 0x16 ? 'a' : ' ';
        EXPECT_EQ(text, "  a      a  ");
    }
}

TEST_F(GTIATest, PRIORReachesTheMergeTwoClocksAfterTheWrite) {
    // PF1 everywhere; a one-clock player just before or at the clock where mode 9 (which has
    // no playfield to collide with) takes over.
    memset(&m.mRAM[0x4000], 0xAA, 120);
    StartDisplayList(m, {0x70, 0x4E, 0x00, 0x40, 0x0E, 0x0E, 0x41, 0x00, 0x30}, 0x22);
    Poke(kGRAFP0, 0x80);
    for (uint32 hpos : {123u, 124u}) {
        SCOPED_TRACE(hpos);
        Poke(kPRIOR, 0x00);
        Poke(kHPOSP0, (uint8)hpos);
        m.RunUntilAfter(cpu, 17, 30);
        Poke(kHITCLR, 0);
        m.RunUntilAfter(cpu, 17, 60);
        cpu.Write(kPRIOR, 0x40);  // cycle 61: the merge switches at clock 124
        m.RunUntilAfter(cpu, 18, 0);
        ASSERT_EQ(cpu.mDone.back().mX, 61u);
        EXPECT_EQ(ReadGTIA(0x04), hpos < 124 ? 0x02 : 0x00);
        m.RunFrames(cpu, 1);
    }
}

TEST_F(GTIATest, ObjectsMeetTheRewrittenPlayfieldAfterASwitchBackFromMode9) {
    // Mode 9 until PRIOR 0, written in cycle 61, reaches the merge at clock 124; a one-clock
    // player meets the playfield after the switch. Mode D (lores): clock 124 takes the pixel
    // value of clock 123 (PF2) in place of its own (PF0). Mode F (hires): the line stays
    // converted to lores colours after the switch, also in a later span (an HPOS write in
    // cycle 80 splits the line at clock 165): hires pair 01 is PF1 there, not PF2.
    struct Case {
        uint8 mMode;
        uint8 mLeft, mRight;  // screen bytes 0-18 and 19-39
        uint8 mPlayerX;
        uint8 mP0PF;
    };
    const Case cases[] = {
        {0x0D, 0xFF, 0x55, 124, 0x04},
        {0x0F, 0x55, 0x55, 180, 0x02},
    };
    Poke(kGRAFP0, 0x80);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mMode);
        // Line 17: the first mode line's second scanline (D) or the second mode line (F).
        for (uint16 row : {0x4000, 0x4028}) {
            memset(&m.mRAM[row], c.mLeft, 19);
            memset(&m.mRAM[row + 19], c.mRight, 21);
        }
        StartDisplayList(m, {0x70, (uint8)(0x40 | c.mMode), 0x00, 0x40, c.mMode, 0x41, 0x00, 0x30}, 0x22);
        Poke(kHPOSP0, c.mPlayerX);
        Poke(kPRIOR, 0x40);
        m.RunUntilAfter(cpu, 17, 30);
        Poke(kHITCLR, 0);
        m.RunUntilAfter(cpu, 17, 60);
        cpu.Write(kPRIOR, 0x00);
        m.RunUntilAfter(cpu, 17, 79);
        cpu.Write((uint16)(kHPOSP0 + 1), 0);
        m.RunUntilAfter(cpu, 18, 0);
        EXPECT_EQ(ReadGTIA(0x04), c.mP0PF);
        m.RunFrames(cpu, 1);
    }
}

TEST_F(GTIATest, MissilesCollideWithPlayersAndPlayfieldButNotEachOther) {
    // Mode E: PF1 on clocks 48-51.
    m.mRAM[0x4000] = 0xAA;
    StartDisplayList(m, {0x70, 0x4E, 0x00, 0x40, 0x41, 0x00, 0x30}, 0x22);
    Poke(kHPOSP0 + 1, 70);       // P1 at 70-77
    Poke(kGRAFP0 + 1, 0xFF);
    Poke(kHPOSM0 + 0, 48);       // M0 over PF1
    Poke(kHPOSM0 + 1, 72);       // M1 over P1
    Poke(kHPOSM0 + 2, 72);       // M2 over P1 and M1
    Poke(kGRAFM, 0x3F);          // M0-M2 two clocks wide
    Poke(kPRIOR, 0x01);
    m.RunFrames(cpu, 1);
    Poke(kHITCLR, 0);
    m.RunFrames(cpu, 1);

    EXPECT_EQ(ReadGTIA(0x00), 0x02);  // M0PF: PF1
    EXPECT_EQ(ReadGTIA(0x08), 0x00);  // M0PL
    EXPECT_EQ(ReadGTIA(0x09), 0x02);  // M1PL: P1
    EXPECT_EQ(ReadGTIA(0x0A), 0x02);  // M2PL: P1, not M1
    EXPECT_EQ(ReadGTIA(0x0D), 0x00);  // P1PL
    EXPECT_EQ(Clocks(16, 48, 50), "aa");  // missiles in their player's colour
    // Fifth player: missiles in PF3's colour, under P1.
    Poke(kPRIOR, 0x11);
    m.RunFrames(cpu, 1);
    EXPECT_EQ(Clocks(16, 48, 50), "33");
    EXPECT_EQ(Clocks(16, 72, 74), "bb");
}

TEST_F(GTIATest, PlayerCollisionsReadSymmetricallyAndHITCLRCutsAtItsClock) {
    Poke(kHPOSP0, 100);
    Poke(kHPOSP0 + 2, 104);
    Poke(kHPOSP0 + 3, 150);
    Poke(kGRAFP0, 0xFF);
    Poke(kGRAFP0 + 2, 0xFF);
    Poke(kGRAFP0 + 3, 0xFF);
    m.RunUntilAfter(cpu, 99, 113);
    Poke(kHITCLR, 0);
    m.RunUntilAfter(cpu, 100, 0);
    // P2 meets P0 at 104-107, P3 alone at 150. HITCLR written in cycle 70 lands at clock 143.
    m.RunUntilAfter(cpu, 100, 69);
    cpu.Write(kHITCLR, 0);
    m.RunUntilAfter(cpu, 100, 80);
    EXPECT_EQ(ReadGTIA(0x0C), 0x00);  // P0PL: cleared after the meeting
    EXPECT_EQ(ReadGTIA(0x0E), 0x00);

    Poke(kHPOSP0 + 3, 102);  // next line P3 meets P0 and P2 as well
    m.RunUntilAfter(cpu, 101, 112);
    EXPECT_EQ(ReadGTIA(0x0C), 0x0C);  // P0PL: P2, P3
    EXPECT_EQ(ReadGTIA(0x0D), 0x00);
    EXPECT_EQ(ReadGTIA(0x0E), 0x09);  // P2PL: P0, P3
    EXPECT_EQ(ReadGTIA(0x0F), 0x05);  // P3PL: P0, P2

    // Disabled and enabled again, player collisions start from nothing.
    m.mGTIA.SetPMCollisionsEnabled(false);
    EXPECT_EQ(ReadGTIA(0x0C), 0x00);
    EXPECT_FALSE(m.mGTIA.ArePMCollisionsEnabled());
    m.mGTIA.SetPMCollisionsEnabled(true);
    EXPECT_EQ(ReadGTIA(0x0C), 0x00);
}

TEST_F(GTIATest, PriorityRulesOfTheDataSheet) {
    // Mode 4 characters four colour clocks wide: PF0, PF1, PF2, PF3, background, repeated.
    const uint8 font[4][8] = {{0}, {0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55},
                              {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA},
                              {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};
    memcpy(&m.mRAM[0xE000], font, sizeof font);
    m.mAntic.WriteByte(0x09, 0xE0);
    for (uint32 i = 0; i < 40; ++i) {
        static const uint8 kCodes[5] = {0x01, 0x02, 0x03, 0x83, 0x00};
        m.mRAM[0x4000 + i] = kCodes[i % 5];
    }
    StartDisplayList(m, {0x70, 0x44, 0x00, 0x40, 0x41, 0x00, 0x30}, 0x22);
    // Four quad-width players, 32 clocks each, overlapping their neighbours.
    for (uint8 i = 0; i < 4; ++i) {
        Poke((uint16)(kHPOSP0 + i), (uint8)(48 + 20 * i));
        Poke((uint16)(kSIZEP0 + i), 3);
        Poke((uint16)(kGRAFP0 + i), 0xFF);
    }

    struct Case {
        uint8 mPrior;
        const char* mClocks;  // colour clocks 44..143
    };
    const Case cases[] = {
        {0x01, "    aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaabbbbbbbbbbbbbbbbbbbbccccccccccccccccccccdddddddddddddddddddd3333"},
        {0x02, "    aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaabbbbbbbbbbbbbbbbbbbb3333cccc0000111122223333dddd0000111122223333"},
        {0x04, "    0000111122223333aaaa0000111122223333bbbb0000111122223333cccc0000111122223333dddd0000111122223333"},
        {0x08, "    00001111aaaaaaaaaaaa00001111aaaabbbbbbbb00001111bbbbcccccccc00001111ccccdddddddd00001111dddd3333"},
    };
    for (const Case& c : cases) {
        Poke(kPRIOR, c.mPrior);
        m.RunFrames(cpu, 1);
        EXPECT_EQ(Clocks(16, 44, 144), c.mClocks) << "PRIOR " << (int)c.mPrior;
        const std::string name = "gtia_prior_" + std::to_string(c.mPrior);
        SaveRowsIfRequested(m, name.c_str(), 14, 6);
    }
}

TEST_F(GTIATest, GTIAModesOverHiresAndLoresPlayfields) {
    Poke(kCOLBK, 0x90);
    Poke(kPRIOR, 0x40);
    // Mode F: each nibble of a screen byte becomes one mode 9 pixel of two colour clocks.
    memset(&m.mRAM[0x4000], 0x5A, 40);
    // Mode D: the playfield codes become the 2-bit values (PF0 and background 0, PF1 1,
    // PF2 2): $1B gives 00 00 01 10, pixels 0 and 6.
    memset(&m.mRAM[0x5000], 0x1B, 40);
    StartDisplayList(m, {0x70, 0x4F, 0x00, 0x40, 0x4D, 0x00, 0x50, 0x41, 0x00, 0x30}, 0x22);
    m.RunFrames(cpu, 1);
    EXPECT_EQ(std::vector<uint8>(m.Row(16) + 96, m.Row(16) + 104),
              (std::vector<uint8>{0x95, 0x95, 0x95, 0x95, 0x9A, 0x9A, 0x9A, 0x9A}));
    EXPECT_EQ(std::vector<uint8>(m.Row(17) + 96, m.Row(17) + 104),
              (std::vector<uint8>{0x90, 0x90, 0x90, 0x90, 0x96, 0x96, 0x96, 0x96}));
}

TEST_F(GTIATest, CTIAModeMasksPRIOR) {
    m.mGTIA.SetCTIAMode(true);
    Poke(kPRIOR, 0xC4);
    EXPECT_EQ(m.mGTIA.ReadBackWriteRegister(0x1B), 0xC4);
    m.RunUntilAfter(cpu, 20, 0);
    EXPECT_EQ(m.mGTIA.GetRenderer()->GetActivePRIOR(), 0x04);
}

TEST_F(GTIATest, TriggersConsoleAndPAL) {
    EXPECT_EQ(ReadGTIA(0x14), 0x0F);
    m.mGTIA.SetPALMode(true);
    EXPECT_EQ(ReadGTIA(0x14), 0x01);

    // The console switches read 0 until the program releases CONSOL's outputs.
    EXPECT_EQ(ReadGTIA(0x1F), 0x00);
    Poke(kCONSOL, 0x08);
    EXPECT_EQ(ReadGTIA(0x1F), 0x07);
    m.mGTIA.SetConsoleSwitch(0x02, true);
    EXPECT_EQ(ReadGTIA(0x1F), 0x05);
    m.mGTIA.SetForcedConsoleSwitches(0x0E);
    EXPECT_EQ(ReadGTIA(0x1F), 0x04);
    m.mEvents.clear();
    Poke(kCONSOL, 0x00);
    EXPECT_EQ(m.EventsOf(Event::kSpeaker).size(), 1u);
    EXPECT_TRUE(m.EventsOf(Event::kSelectController).empty());
    Poke(kCONSOL, 0x05);
    EXPECT_EQ(m.EventsOf(Event::kSelectController).size(), 1u);

    // The trigger latch holds a press until GRACTL bit 2 is cleared and set again.
    Poke(kGRACTL, 0x04);
    m.mGTIA.SetControllerTrigger(1, true);
    m.mGTIA.SetControllerTrigger(1, false);
    EXPECT_EQ(ReadGTIA(0x11), 0);
    EXPECT_EQ(ReadGTIA(0x10), 1);
    Poke(kGRACTL, 0x00);
    EXPECT_EQ(ReadGTIA(0x11), 1);
    Poke(kGRACTL, 0x04);
    EXPECT_EQ(ReadGTIA(0x11), 1);
}

TEST_F(GTIATest, SECAMTriggersChangeAtTheirLineEdge) {
    m.mGTIA.SetSECAMMode(true);
    m.RunUntilAfter(cpu, 50, 60);
    EXPECT_EQ(ReadGTIA(0x12), 1);
    m.mGTIA.SetControllerTrigger(2, true);
    EXPECT_EQ(ReadGTIA(0x12), 1);
    m.RunUntilAfter(cpu, 50, 108);
    EXPECT_EQ(ReadGTIA(0x12), 1);  // trigger 2's edge is cycle 109
    m.RunUntilAfter(cpu, 50, 109);
    EXPECT_EQ(ReadGTIA(0x12), 0);
}

// A playfield hand-off left of the display window (ANTIC's windows start at clock 44, so only
// a direct call reaches there) renders from clock 0, whether or not the renderer starts lines
// at clock 34 otherwise.
TEST_F(GTIATest, PlayfieldLeftOfTheDisplayWindowIsRendered) {
    Poke(kCOLBK, 0x02);
    uint8 bytes[24];
    memset(bytes, 0x88, sizeof bytes);  // lores: PF3 PF3; hires: PF2 with both halves lit
    // A line that takes the colour writes.
    m.mGTIA.BeginScanline(19, false);
    m.mGTIA.EndScanline(0, true);
    std::vector<uint8> rows[2];
    for (const bool skip : {false, true}) {
        m.mGTIA.GetRenderer()->SetLeftBorderSkipEnabled(skip);
        // Lores and hires, many bytes at a time and one.
        for (int form = 0; form < 4; ++form) {
            const bool hires = form & 1;
            QVGTIAEmulator& gtia = m.mGTIA;
            gtia.BeginScanline(20, hires);
            if (form == 0)
                gtia.UpdatePlayfield160(10, bytes, 12);
            else if (form == 1)
                gtia.UpdatePlayfield320(20, bytes, 12);
            else if (form == 2)
                gtia.UpdatePlayfield160(11, bytes[0]);
            else
                gtia.UpdatePlayfield320(22, bytes[0]);
            gtia.EndScanline(0, true);
            rows[skip].insert(rows[skip].end(), m.Row(20), m.Row(20) + Machine::kRowBytes);
            EXPECT_NE(m.Row(20)[2 * 22], 0x02) << form;
        }
    }
    m.mGTIA.GetRenderer()->SetLeftBorderSkipEnabled(true);
    EXPECT_EQ(rows[0], rows[1]);
}

TEST_F(GTIATest, VectorPlayfieldExpansionMatchesPortable) {
    std::mt19937 rng(111);
    uint8 bytes[128];
    for (uint8& b : bytes)
        b = (uint8)rng();
    // Portable, SSE2 and, where the processor has them, the 32-byte AVX2 forms.
    constexpr long kWide = kKQCPUExtSSE2 | kKQCPUExtAVX | kKQCPUExtAVX2;
    const int forms = (CPUCheckForExtensions() & kWide) == kWide ? 3 : 2;
    std::vector<uint8> results[3][2];
    const long saved = g_lCPUExtensionsEnabled;
    for (int sse2 = 0; sse2 < forms; ++sse2) {
        CPUEnableExtensions(sse2 == 2 ? kWide : sse2 ? (long)kKQCPUExtSSE2 : 0L);
        for (uint32 count : {1u, 15u, 16u, 17u, 31u, 32u, 33u, 40u, 44u, 63u, 80u, 97u}) {
            QVGTIAEmulator& gtia = m.mGTIA;
            gtia.BeginScanline(20, false);
            gtia.UpdatePlayfield160(22, bytes, count);
            results[sse2][0].insert(results[sse2][0].end(), gtia.GetLayerBuffer(), gtia.GetLayerBuffer() + 240);
            gtia.BeginScanline(20, true);
            gtia.UpdatePlayfield320(44, bytes + 3, count);
            results[sse2][1].insert(results[sse2][1].end(), gtia.GetLayerBuffer(), gtia.GetLayerBuffer() + 240);
            results[sse2][1].insert(results[sse2][1].end(), gtia.GetHiresBuffer(), gtia.GetHiresBuffer() + 240);
        }
    }
    CPUEnableExtensions(saved);
    for (int form = 1; form < forms; ++form) {
        EXPECT_EQ(results[0][0], results[form][0]) << form;
        EXPECT_EQ(results[0][1], results[form][1]) << form;
    }
    EXPECT_EQ(results[0][0][44], bytes[0] >> 4);
    EXPECT_EQ(results[0][0][45], bytes[0] & 15);
    EXPECT_EQ(results[0][1][240 + 44], (bytes[3] >> 2) & 3);
}

// The object shortcuts: DMA bytes that nothing can observe before their clock skip the change
// queue, bytes equal to their latches are dropped, runs outside the display window are not kept
// and a start long after the last catch-up finds the old copy shifted out. Random object,
// priority, colour, VDELAY and HITCLR writes and collision reads at random cycles over hires and
// lores lines, with player and missile DMA on over data that changes on every line or repeats
// in runs of lines, some of them without any data: the rows, the collision reads and the final collision registers are those
// of the plain path. The quiet rounds (18 on) keep the registers unchanged over runs of lines, for
// the starts made ahead at a line's first start and the classes kept from line to line, and
// then make a single write (position, size, latch, VDELAY, GRACTL, PRIOR or HITCLR) anywhere in a
// line, with DMA data that seldom changes or DMA off. The shortcuts run with the runs of the
// starts made ahead merged from their words and, as a second form, as object images; where the
// processor has AVX2, also with the vector paths (the ahead runs merged 32 clocks at a time).
TEST(GTIAObjectShortcuts, MatchThePlainPath) {
    constexpr long kWide = kKQCPUExtSSE2 | kKQCPUExtSSSE3 | kKQCPUExtAVX | kKQCPUExtAVX2;
    const int forms = (CPUCheckForExtensions() & kWide) == kWide ? 4 : 3;
    const long savedExtensions = g_lCPUExtensionsEnabled;
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE(round);
        // Form 0 the plain path, 1 the shortcuts with the ahead runs as images, 2 all shortcuts,
        // 3 all shortcuts with the vector paths.
        auto run = [round](int form, std::vector<uint8>& rows, std::vector<uint8>& reads) {
            std::mt19937 rng(140 + round);
            CPUEnableExtensions(form == 3 ? kWide : 0L);
            Machine machine;
            ScriptCPU script;
            machine.SetCPU(&script);
            machine.mGTIA.SetObjectShortcutsEnabled(form != 0);
            machine.mGTIA.SetAheadRunMergeEnabled(form >= 2);
            // Player and missile data: new on every line, or repeated in runs, or in runs that
            // are mostly 0 (lines on which no object has data).
            const bool quiet = round >= 18;
            const bool runs = quiet || round % 3 != 0;
            const bool sparse = round % 3 == 2;
            uint8 data = 0;
            for (uint32 i = 0; i < 0x800; ++i) {
                if (!runs || rng() % (quiet ? 40 : 12) == 0)
                    data = (uint8)(sparse ? (rng() % 8 ? 0 : rng()) : (rng() % 3 ? rng() : 0));
                machine.mRAM[0x8000 + i] = data;
            }
            for (uint32 i = 0; i < 0x400; ++i) {
                machine.mRAM[0x4000 + i] = (uint8)rng();  // screen
                machine.mRAM[0x2000 + i] = (uint8)rng();  // characters
            }
            machine.mAntic.WriteByte(0x07, 0x80);
            machine.mAntic.WriteByte(0x09, 0x20);
            // Text (hires) and four-colour (lores) lines.
            StartDisplayList(machine, {0x70, 0x42, 0x00, 0x40, 0x02, 0x02, 0x0E, 0x0E, 0x0E, 0x0E, 0x02, 0x0D, 0x0D, 0x41, 0x00, 0x30},
                             (uint8)(round & 1 ? 0x3E : 0x2E));
            machine.Write(kGRACTL, 0x03);
            for (uint8 i = 0; i < 8; ++i)
                machine.Write((uint16)(kHPOSP0 + i), (uint8)(40 + 25 * i));
            // Mostly on screen; some in the first clocks of the line, where the DMA bytes land,
            // or about the edges of the display window.
            auto position = [&rng] {
                const uint32 where = rng() % 8;
                return (uint8)(where < 5 ? 32 + rng() % 200 : where == 5 ? rng() % 16 : where == 6 ? 16 + rng() % 24 : 210 + rng() % 46);
            };
            if (quiet) {
                for (uint8 i = 0; i < 8; ++i)
                    machine.Write((uint16)(kHPOSP0 + i), position());
                for (uint8 i = 0; i < 4; ++i) {
                    machine.Write((uint16)(kSIZEP0 + i), (uint8)rng());
                    machine.Write((uint16)(kGRAFP0 + i), (uint8)rng());
                }
                machine.Write(kSIZEM, (uint8)rng());
                machine.Write(kGRAFM, (uint8)rng());
                machine.Write(kVDELAY, (uint8)rng());
                machine.Write(kGRACTL, (uint8)(rng() % 4));
            }
            static const uint16 kRegisters[] = {kHPOSP0, kHPOSP0 + 1, kHPOSP0 + 2, kHPOSP0 + 3, kHPOSM0, kHPOSM0 + 1,
                                                kHPOSM0 + 2, kHPOSM0 + 3, kSIZEP0, kSIZEP0 + 3, kSIZEM, kGRAFP0,
                                                kGRAFP0 + 2, kGRAFM, kCOLPM0, kCOLBK, kPRIOR, kVDELAY, kHITCLR};
            static const uint16 kQuietRegisters[] = {kHPOSP0, kHPOSP0 + 1, kHPOSP0 + 2, kHPOSP0 + 3, kHPOSM0, kHPOSM0 + 1,
                                                     kHPOSM0 + 2, kHPOSM0 + 3, kSIZEP0, kSIZEP0 + 1, kSIZEP0 + 2, kSIZEP0 + 3,
                                                     kSIZEM, kGRAFP0, kGRAFP0 + 1, kGRAFP0 + 2, kGRAFP0 + 3, kGRAFM,
                                                     kPRIOR, kVDELAY, kGRACTL, kHITCLR};
            // Quiet rounds: a write every two to four lines on average.
            const uint32 quietWrites = 2 + (uint32)round % 4;
            for (int op = 0; op < 60000; ++op) {
                if (quiet) {
                    const uint32 kind = rng() % 1000;
                    if (kind < quietWrites) {
                        const uint16 reg = kQuietRegisters[rng() % std::size(kQuietRegisters)];
                        uint8 value = (uint8)rng();
                        if (reg >= kHPOSP0 && reg < kHPOSP0 + 8)
                            value = position();
                        else if (reg == kPRIOR && rng() % 4)
                            value &= 0x3F;
                        else if (reg == kGRACTL && rng() % 3)
                            value = 0x03;
                        script.Write(reg, value);
                    } else if (kind < 30) {
                        script.Read((uint16)(0xD000 + rng() % 16));
                    } else {
                        script.Read(0);
                    }
                    continue;
                }
                const uint32 kind = rng() % 8;
                if (kind < 3) {
                    const uint16 reg = kRegisters[rng() % std::size(kRegisters)];
                    uint8 value = (uint8)rng();
                    if (reg == kPRIOR && rng() % 4)
                        value &= 0x3F;
                    if (reg >= kHPOSP0 && reg < kHPOSP0 + 8)
                        value = position();
                    script.Write(reg, value);
                } else if (kind == 3) {
                    script.Read((uint16)(0xD000 + rng() % 16));
                } else {
                    script.Read(0);
                }
            }
            machine.RunFrames(script, 2);
            for (uint32 y = 8; y < 248; ++y)
                rows.insert(rows.end(), machine.Row(y), machine.Row(y) + Machine::kRowBytes);
            for (const ScriptCPU::Done& done : script.mDone) {
                if (!done.mOp.mWrite && done.mOp.mAddress)
                    reads.push_back(done.mValue);
            }
            for (uint8 reg = 0; reg < 16; ++reg)
                reads.push_back(machine.mGTIA.ReadByte(reg));
        };
        std::vector<uint8> rows[4];
        std::vector<uint8> reads[4];
        for (int form = 0; form < forms; ++form)
            run(form, rows[form], reads[form]);
        CPUEnableExtensions(savedExtensions);
        ASSERT_GT(reads[0].size(), 100u);
        for (int form = 1; form < forms; ++form) {
            EXPECT_TRUE(rows[0] == rows[form]) << form;
            EXPECT_EQ(reads[0], reads[form]) << form;
        }
    }
}

TEST(GTIASpriteState, AdvanceMatchesClockByClockShifting) {
    // The size state machine of the data sheet: next phase by size and phase; the register
    // shifts when the phase returns to 0.
    static const uint8 kNext[4][4] = {{0, 0, 0, 0}, {1, 0, 1, 0}, {0, 2, 2, 0}, {1, 2, 3, 0}};
    std::mt19937 rng(117);
    for (int i = 0; i < 20000; ++i) {
        QVGTIAEmulator::SpriteState start{(uint8)rng(), (uint8)(rng() & 3), (uint8)(rng() & 3), 0};
        if (i & 1)
            start.mShift = 0;
        const uint32 n = rng() % 300;
        QVGTIAEmulator::SpriteState expected = start;
        for (uint32 k = 0; k < n; ++k) {
            expected.mPhase = kNext[expected.mSizeMode][expected.mPhase];
            if (!expected.mPhase)
                expected.mShift <<= 1;
        }
        QVGTIAEmulator::SpriteState advanced = start;
        advanced.Advance(n);
        ASSERT_EQ(advanced.mShift, expected.mShift) << i;
        ASSERT_EQ(advanced.mPhase, expected.mPhase) << i;

        // Generate shows bit 7 on each clock and ends in the same state.
        uint8 row[300] = {};
        QVGTIAEmulator::SpriteState generated = start;
        generated.Generate(n, 0x10, row);
        ASSERT_EQ(generated.mShift, expected.mShift) << i;
        ASSERT_EQ(generated.mPhase, expected.mPhase) << i;
        QVGTIAEmulator::SpriteState walk = start;
        for (uint32 k = 0; k < n; ++k) {
            ASSERT_EQ(row[k], (walk.mShift & 0x80) ? 0x10 : 0x00) << i << " clock " << k;
            walk.mPhase = kNext[walk.mSizeMode][walk.mPhase];
            if (!walk.mPhase)
                walk.mShift <<= 1;
        }
    }
}

// Generate and Detect against the clock-by-clock walk on random layer and hires bytes: the bytes
// written and the OR of the layers under lit pixels (PF2 for a set hires byte, with the
// hires rule).
TEST(GTIASpriteState, GenerateAndDetectMatchTheClockWalk) {
    static const uint8 kNext[4][4] = {{0, 0, 0, 0}, {1, 0, 1, 0}, {0, 2, 2, 0}, {1, 2, 3, 0}};
    std::mt19937 rng(131);
    for (int i = 0; i < 20000; ++i) {
        const QVGTIAEmulator::SpriteState start{(uint8)rng(), (uint8)(rng() & 3), (uint8)(rng() % 5 ? 0 : rng() & 3), 0};
        const uint32 n = rng() % 40;
        const bool hires = (i & 1) != 0;
        const uint8 bits = (uint8)(0x10 << (rng() & 3));
        uint8 layers[48];
        uint8 hiresBytes[48];
        for (int k = 0; k < 48; ++k) {
            layers[k] = (uint8)rng();
            hiresBytes[k] = (uint8)(rng() % 3 ? rng() & 3 : rng());
        }

        uint8 expectedRow[48];
        memcpy(expectedRow, layers, sizeof layers);
        uint8 expectedCollided = 0;
        QVGTIAEmulator::SpriteState walk = start;
        for (uint32 k = 0; k < n; ++k) {
            if (walk.mShift & 0x80) {
                expectedCollided |= hires ? (uint8)((layers[k] & 0xF0) | (hiresBytes[k] ? 4 : 0)) : layers[k];
                expectedRow[k] |= bits;
            }
            walk.mPhase = kNext[walk.mSizeMode][walk.mPhase];
            if (!walk.mPhase)
                walk.mShift <<= 1;
        }

        uint8 row[48];
        memcpy(row, layers, sizeof layers);
        QVGTIAEmulator::SpriteState detected = start;
        const uint8 seen = hires ? detected.Detect(n, row, hiresBytes) : detected.Detect(n, row);
        ASSERT_EQ(seen, expectedCollided) << i;
        ASSERT_EQ(memcmp(row, layers, sizeof row), 0) << i;
        QVGTIAEmulator::SpriteState generated = start;
        const uint8 collided = hires ? generated.Generate(n, bits, row, hiresBytes) : generated.Generate(n, bits, row);
        ASSERT_EQ(collided, expectedCollided) << i;
        ASSERT_EQ(memcmp(row, expectedRow, sizeof row), 0) << i;
        ASSERT_EQ(generated.mShift, walk.mShift) << i;
        ASSERT_EQ(generated.mPhase, walk.mPhase) << i;
    }
}

}  // namespace gtia_test

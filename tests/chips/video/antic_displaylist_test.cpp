// ANTIC's display list and playfield decode, seen through the display-list history, the fetched
// bytes and GTIA's rendered rows: addressing wraps, JVB, vertical and horizontal scrolling,
// mid-line DMACTL and CHBASE writes, the text modes' inverse/blank/reflect and descenders, and
// the decode of every mode.
#include "videotestmachine.h"
#include "videotestpixels.h"

#include <gtest/gtest.h>

#include <cstring>

namespace antic_displaylist_test {

using namespace videotest;

constexpr uint8 kGlyph1[8] = {0x18, 0x24, 0x42, 0x7E, 0x42, 0x42, 0x42, 0x00};
constexpr uint8 kGlyph2[8] = {0xF0, 0x0F, 0xF0, 0x0F, 0xAA, 0x55, 0xFF, 0x81};

// Mode lines from line 16: the colours of a text screen (PF2 background, PF1 luma) and a font
// at $E000 with two glyphs.
class AnticDisplayList : public testing::Test {
protected:
    AnticDisplayList() {
        m.SetCPU(&cpu);
        memcpy(&m.mRAM[0xE008], kGlyph1, 8);
        memcpy(&m.mRAM[0xE010], kGlyph2, 8);
        m.mAntic.WriteByte(0x09, 0xE0);
        m.mAntic.WriteByte(0x01, 0x02);
        m.mGTIA.WriteByte(0x17, 0x0A);  // COLPF1
        m.mGTIA.WriteByte(0x18, 0x94);  // COLPF2
        m.mGTIA.WriteByte(0x1A, 0x00);  // COLBK
    }

    // The font address of a character row.
    void SetGlyph(uint8 code, const uint8 (&rows)[8]) { memcpy(&m.mRAM[0xE000 + 8 * code], rows, 8); }

    Machine m;
    ScriptCPU cpu;
};

const std::map<uint8, char> kTextLegend = {{0x94, '.'}, {0x9A, '#'}, {0x00, ' '}};
TEST_F(AnticDisplayList, DisplayListWrapsInside1KBJumpsAndJVBWaitsForTheNextFrame) {
    // 33FE: 8 blank lines, 33FF: 8 blank lines, then 3000 (not 3400): JMP $3100 (one line),
    // then JVB to 33FE.
    m.Load(0x33FE, {0x70, 0x70});
    m.Load(0x3400, {0x42, 0x00, 0x40});
    m.Load(0x3000, {0x01, 0x00, 0x31});
    m.Load(0x3100, {0x41, 0xFE, 0x33});
    m.mAntic.WriteByte(0x02, 0xFE);
    m.mAntic.WriteByte(0x03, 0x33);
    m.mAntic.WriteByte(0x00, 0x20);
    m.RunFrames(cpu, 1);

    const QVAnticEmulator::DLHistoryEntry* history = m.mAntic.GetDLHistory();
    std::vector<std::pair<uint32, uint16>> starts;
    for (uint32 y = 0; y < 262; ++y) {
        if (history[y].mFlags & 0x80)
            starts.emplace_back(y, history[y].mDLAddress);
    }
    EXPECT_EQ(starts, (std::vector<std::pair<uint32, uint16>>{{8, 0x33FE}, {16, 0x33FF}, {24, 0x3000}, {25, 0x3100}}));
    EXPECT_EQ(history[24].mControl, 0x01);
    EXPECT_EQ(history[25].mControl, 0x41);
    // After the JVB no instruction fetch steals cycle 1.
    EXPECT_FALSE(cpu.mRan[25][1]);
    EXPECT_TRUE(cpu.mRan[26][1]);
    EXPECT_TRUE(cpu.mRan[200][1]);
    EXPECT_EQ(m.mAntic.GetDLIST(), 0x33FE);

    m.RunFrames(cpu, 1);
    EXPECT_EQ(history[8].mDLAddress, 0x33FE);
    EXPECT_TRUE(history[8].mFlags & 0x80);
}

TEST_F(AnticDisplayList, ScreenFetchesWrapInside4KB) {
    memset(&m.mRAM[0x4FF0], 0x11, 16);
    memset(&m.mRAM[0x4000], 0x22, 64);
    memset(&m.mRAM[0x5000], 0x33, 64);
    StartDisplayList(m, {0x70, 0x4F, 0xF0, 0x4F, 0x41, 0x00, 0x30}, 0x22);
    m.RunUntilAfter(cpu, 16, 105);
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(m.mAntic.mPFDataBuffer[i], i < 16 ? 0x11 : 0x22) << i;
    EXPECT_EQ(m.mAntic.mPFRowDMAPtrBase, 0x4000u);
    EXPECT_EQ(m.mAntic.mPFRowDMAPtrOffset, 0x1018u);
}

TEST_F(AnticDisplayList, VerticallyScrolledRegionStartsAndEndsAtVSCROL) {
    // Scrolled, scrolled, unscrolled mode 2 lines with VSCROL 3: rows 3-7, 0-7, 0-3.
    StartDisplayList(m, {0x70, 0x62, 0x00, 0x40, 0x22, 0x02, 0x41, 0x00, 0x30}, 0x22);
    m.mAntic.WriteByte(0x05, 3);
    m.RunFrames(cpu, 1);

    const QVAnticEmulator::DLHistoryEntry* history = m.mAntic.GetDLHistory();
    std::vector<uint32> starts;
    for (uint32 y = 0; y < 262; ++y) {
        if (history[y].mFlags & 0x80)
            starts.push_back(y);
    }
    EXPECT_EQ(starts, (std::vector<uint32>{8, 16, 21, 29, 33}));
}

TEST_F(AnticDisplayList, DLIIsLatchedOnTheLastRowOfTheModeLine) {
    StartDisplayList(m, {0x70, 0xC2, 0x00, 0x40, 0x02, 0x41, 0x00, 0x30}, 0x22);
    m.mAntic.WriteByte(0x0E, 0x80);
    m.RunFrames(cpu, 1);
    const std::vector<Event> dli = m.EventsOf(Event::kDLI);
    ASSERT_EQ(dli.size(), 1u);
    EXPECT_EQ(dli[0].mY, 23u);
    EXPECT_EQ(dli[0].mX, 8u);
}

TEST_F(AnticDisplayList, PlayfieldWidthWrittenMidLineKeepsThePassedStart) {
    // Mode F: screen fetches on even cycles 20..98. Widening at cycle 43 keeps the start and
    // moves the end to the wide window's (108): the fetch at 106 is virtual.
    StartDisplayList(m, {0x70, 0x4F, 0x00, 0x40, 0x0F, 0x0F, 0x0F, 0x0F, 0x41, 0x00, 0x30}, 0x22);
    m.RunUntilAfter(cpu, 17, 42);
    cpu.Write(0xD400, 0x23);
    m.RunUntilAfter(cpu, 17, 50);
    ASSERT_EQ(cpu.mDone.back().mX, 43u);
    EXPECT_EQ(PatternLine(m),
              ".D..................F.F.FRF.FRF.FRF.FRF.FRF.FRF.FRF.FRF.FRF.F.F.F.F.F.F.F.F.F.F.F.F.F.F.F.F.F.F.F.F.F.F.F.V.......");

    // Switched on after its start cycle, playfield DMA waits for the next line.
    m.mAntic.WriteByte(0x00, 0x20);
    m.RunUntilAfter(cpu, 18, 20);
    cpu.Write(0xD400, 0x22);
    m.RunUntilAfter(cpu, 18, 30);
    ASSERT_EQ(cpu.mDone.back().mX, 21u);
    EXPECT_EQ(PatternLine(m),
              ".D.......................R...R...R...R...R...R...R...R...R........................................................");
    m.RunUntilAfter(cpu, 19, 30);
    EXPECT_EQ(PatternLine(m).substr(18, 8), "..F.F.FR");
}

TEST_F(AnticDisplayList, Mode2TwoGlyphFontWithInverseBlankAndReflect) {
    m.Load(0x4000, {0x01, 0x02, 0x81, 0x82});
    StartDisplayList(m, {0x70, 0x42, 0x00, 0x40, 0x02, 0x41, 0x00, 0x30}, 0x22);
    m.RunFrames(cpu, 2);
    SaveRowsIfRequested(m, "antic_mode2_font", 8, 24);

    // Four characters from colour clock 48 (hires pixel 96), eight hires pixels each.
    EXPECT_EQ(PixelRows(m, 16, 8, 96, 32, kTextLegend), (std::vector<std::string>{
                                                             "...##...####....###..###....####",
                                                             "..#..#......######.##.######....",
                                                             ".#....#.####....#.####.#....####",
                                                             ".######.....#####......#####....",
                                                             ".#....#.#.#.#.#.#.####.#.#.#.#.#",
                                                             ".#....#..#.#.#.##.####.##.#.#.#.",
                                                             ".#....#.#########.####.#........",
                                                             "........#......#########.######.",
                                                         }));
    // The background outside the playfield.
    EXPECT_EQ(PixelText(m, 16, 90, 6, kTextLegend), "      ");

    struct Case {
        uint8 mCHACTL;
        const char* mRow0;
    };
    for (const Case& c : {Case{0x00, "...##...####.......##...####...."}, Case{0x01, "...##...####...................."},
                          Case{0x03, "...##...####....################"}, Case{0x06, "........#......#########.######."}}) {
        m.mAntic.WriteByte(0x01, c.mCHACTL);
        m.RunFrames(cpu, 1);
        EXPECT_EQ(PixelText(m, 16, 96, 32, kTextLegend), c.mRow0) << "CHACTL " << (int)c.mCHACTL;
    }
}

TEST_F(AnticDisplayList, Mode3LowercaseCharactersDescend) {
    constexpr uint8 kCross[8] = {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81};
    SetGlyph(0x61, kCross);
    m.Load(0x4000, {0x01, 0x61, 0xE1});
    StartDisplayList(m, {0x70, 0x43, 0x00, 0x40, 0x41, 0x00, 0x30}, 0x22);
    m.RunFrames(cpu, 2);
    SaveRowsIfRequested(m, "antic_mode3_descenders", 8, 20);

    EXPECT_EQ(PixelRows(m, 16, 10, 96, 24, kTextLegend), (std::vector<std::string>{
                                                              "...##...........########",
                                                              "..#..#..........########",
                                                              ".#....#...#..#..##.##.##",
                                                              ".######....##...###..###",
                                                              ".#....#....##...###..###",
                                                              ".#....#...#..#..##.##.##",
                                                              ".#....#..#....#.#.####.#",
                                                              "........#......#.######.",
                                                              "........#......#.######.",
                                                              ".........#....#.#.####.#",
                                                          }));
}

TEST_F(AnticDisplayList, CHBASEWrittenMidLineChangesTheFontTwoCyclesLater) {
    memset(&m.mRAM[0xE008], 0xFF, 8);  // font $E0: character 1 solid
    memset(&m.mRAM[0xA008], 0x00, 8);  // font $A0: character 1 empty
    memset(&m.mRAM[0x4000], 0x01, 40);
    StartDisplayList(m, {0x70, 0x42, 0x00, 0x40, 0x41, 0x00, 0x30}, 0x22);
    // Row 1 of the mode line leaves the CPU the even cycles; font bytes are read on odd cycles
    // 21 + 2i for character i. Written in cycle 40, the new base applies from cycle 42.
    m.RunUntilAfter(cpu, 17, 39);
    cpu.Write(0xD409, 0xA0);
    m.RunUntilAfter(cpu, 18, 0);
    ASSERT_EQ(cpu.mDone.back().mX, 40u);
    EXPECT_EQ(PixelText(m, 17, 96, 8 * 13, kTextLegend),
              std::string(8 * 11, '#') + std::string(8 * 2, '.'));
}

TEST_F(AnticDisplayList, OddHSCROLDelaysThePlayfieldOneColourClock) {
    for (uint32 i = 0; i < 48; ++i)
        m.mRAM[0x4000 + i] = (uint8)(i & 1 ? 0x01 : 0x02);
    StartDisplayList(m, {0x70, 0x52, 0x00, 0x40, 0x41, 0x00, 0x30}, 0x22);

    std::string rows[3];
    for (uint8 hscrol : {2, 3, 4}) {
        m.mAntic.WriteByte(0x04, hscrol);
        m.RunFrames(cpu, 1);
        rows[hscrol - 2] = PixelText(m, 16, 96, 320, kTextLegend);
    }
    // One colour clock is two hires pixels; HSCROL 4 moves the fetch window one cycle.
    EXPECT_EQ(rows[1].substr(2), rows[0].substr(0, 318));
    EXPECT_EQ(rows[2].substr(4), rows[0].substr(0, 316));
    EXPECT_NE(rows[0], rows[1]);
}

TEST_F(AnticDisplayList, EveryModeDecodesToItsColourClocks) {
    // Screen byte $1B (pixels 00 01 10 11) or, in text modes 4-7, a character whose font byte
    // is $1B. The layer codes of the first 16 colour clocks of the playfield: 0 background,
    // 1-8 PF0-PF3 (4 also the hires playfield of modes 2, 3 and F).
    struct Case {
        uint8 mMode;
        uint8 mScreenByte;
        const char* mLayers;
    };
    const Case cases[] = {
        {0x4, 0x03, "0124012401240124"},  // four colour clocks per font byte
        {0x4, 0x83, "0128012801280128"},  // inverse code: 11 shows PF3
        {0x5, 0x03, "0124012401240124"},
        {0x6, 0x43, "0002202200022022"},  // colour from code bits 6-7: PF1
        {0x7, 0xC3, "0008808800088088"},
        {0x8, 0x1B, "0000111122224444"},  // four clocks per pixel
        {0x9, 0x1B, "0000001111001111"},
        {0xA, 0x1B, "0011224400112244"},
        {0xB, 0x1B, "0001101100011011"},
        {0xC, 0x1B, "0001101100011011"},
        {0xD, 0x1B, "0124012401240124"},
        {0xE, 0x1B, "0124012401240124"},
        {0xF, 0x1B, "4444444444444444"},
    };
    constexpr uint8 kByte1B[8] = {0x1B, 0x1B, 0x1B, 0x1B, 0x1B, 0x1B, 0x1B, 0x1B};

    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << (int)c.mMode << " byte " << (int)c.mScreenByte);
        Machine machine;
        ScriptCPU script;
        machine.SetCPU(&script);
        memcpy(&machine.mRAM[0xE018], kByte1B, 8);
        machine.mAntic.WriteByte(0x09, 0xE0);
        memset(&machine.mRAM[0x4000], c.mScreenByte, 48);
        StartDisplayList(machine, {0x70, (uint8)(0x40 | c.mMode), 0x00, 0x40, 0x41, 0x00, 0x30}, 0x22);
        machine.RunFrames(script, 1);
        machine.RunUntilAfter(script, 17, 10);  // the layer buffer still holds line 16
        std::string layers;
        for (uint32 x = 48; x < 64; ++x)
            layers += (char)('0' + machine.mGTIA.GetLayerBuffer()[x]);
        EXPECT_EQ(layers, c.mLayers);
        EXPECT_EQ(machine.mGTIA.GetLayerBuffer()[47], 0);
    }
}

}  // namespace antic_displaylist_test

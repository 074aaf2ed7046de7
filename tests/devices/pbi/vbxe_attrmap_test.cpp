// The board's attribute map: cell colours, palettes and priority registers per hires position,
// the map's horizontal scroll and edges, the per-pixel bit on hires lines, and the resolution
// swap that shows hires pixel pairs as playfield colours (and lores colours as hires pairs).
#include "vbxetestboard.h"

#include <gtest/gtest.h>

namespace {

using namespace vbxetest;

constexpr uint32 kMap = 0x10000;

// A list that turns the map on at kMap with the scroll and cell width for 256 lines, without
// an overlay.
std::vector<uint8> MapList(uint8 hscroll, uint8 width) {
    return {0x2C, 0x06, 0xFF, (uint8)kMap, (uint8)(kMap >> 8), (uint8)(kMap >> 16), 0, 0, hscroll, 0,
            (uint8)(width - 1), 7};
}

// Cell i: PF0 $10 + 2i, PF1 $80 + 2i, PF2 $C0 + 2i, the given control byte.
void FillCells(Board& b, uint8 control) {
    for (uint32 i = 0; i < 64; ++i)
        b.Poke(kMap + 4 * i, {(uint8)(0x10 + 2 * i), (uint8)(0x80 + 2 * i), (uint8)(0xC0 + 2 * i), control});
}

TEST(VBXEAttrMap, CellsByScrollAndWidthWithinTheMapsEdges) {
    struct Case {
        const char* name;
        uint8 scroll, width;
        std::vector<std::pair<uint32, uint32>> colours;  // (hires position, PF0 colour drawn)
    };
    const Case cases[] = {
        {"three positions into the first cell", 3, 8, {{95, 0x44}, {96, 0x10}, {100, 0x10}, {101, 0x12}, {108, 0x12}, {109, 0x14}}},
        {"a scroll not below the width stretches the first cell", 12, 8, {{96, 0x10}, {123, 0x10}, {124, 0x12}}},
        {"the overlay's right edge ends the map", 0, 8, {{415, 0x10 + 2 * 39}, {416, 0x44}}},
        {"at most 43 cells", 0, 4, {{267, 0x10 + 2 * 42}, {268, 0x44}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Board b;
        FillCells(b, 0x00);
        b.vbxe.SetRegisterImmediate(0x16, 0x44);
        std::fill(b.layers.begin(), b.layers.end(), 0x01);
        b.StartXDL(0x100, MapList(c.scroll, c.width));
        b.Line();
        for (const auto& [h, colour] : c.colours) {
            EXPECT_EQ(b.Pixel(2 * h), std::make_pair(0u, colour)) << h;
            EXPECT_EQ(b.Pixel(2 * h + 1), std::make_pair(0u, colour)) << h;
        }
    }
}

TEST(VBXEAttrMap, CellControlPicksPaletteColoursAndPriority) {
    for (bool xcolor : {false, true}) {
        SCOPED_TRACE(xcolor);
        Board b;
        // Cell 0 odd colours and playfield palette 2, priority register P2; cell 1 plain.
        b.Poke(kMap, {0x11, 0x81, 0xC1, 0x82});
        b.Poke(kMap + 4, {0x20, 0x90, 0xD0, 0x00});
        b.vbxe.WriteControl(0x57, 0x00);  // P2: overlay below everything
        b.vbxe.WriteControl(0x55, 0xFF);  // P0: above everything
        b.StartXDL(0x100, MapList(0, 8), xcolor ? 0x02 : 0x00);
        for (uint32 c = 48; c < 56; ++c)
            b.layers[c] = c < 50 ? 0x02 : 0x04;  // PF1, then PF2
        b.Line();
        const uint32 odd = xcolor ? 1 : 0;
        EXPECT_EQ(b.Pixel(2 * 96), std::make_pair(2u, 0x80 + odd));
        EXPECT_EQ(b.Pixel(2 * 100), std::make_pair(2u, 0xC0 + odd));
        EXPECT_EQ(b.Pixel(2 * 104), std::make_pair(0u, 0xD0u));
        // Each cell's priority register: P2 hides the overlay over its playfield, P0 does not.
        EXPECT_EQ(b.vbxe.GetPriorityByte(96), 0x02);
        EXPECT_EQ(b.vbxe.GetPriorityByte(104), 0x00);
        EXPECT_EQ(b.vbxe.GetCollisionByte(96), 0x02);
    }
}

TEST(VBXEAttrMap, PixelBitTurnsPF2IntoPF3OnHiresLines) {
    Board b;
    // Cell 0's first byte $F0: columns 0-3 have the bit.
    b.Poke(kMap, {0xF0, 0x80, 0xC0, 0x00});
    b.vbxe.SetRegisterImmediate(0x19, 0x66);  // COLPF3
    std::fill(b.layers.begin(), b.layers.end(), 0x04);
    b.StartXDL(0x100, MapList(0, 8));
    b.Line(true);
    for (uint32 h = 96; h < 100; ++h)
        EXPECT_EQ(b.Pixel(2 * h), std::make_pair(0u, 0x66u)) << h;
    for (uint32 h = 100; h < 104; ++h)
        EXPECT_EQ(b.Pixel(2 * h), std::make_pair(0u, 0xC0u)) << h;
}

TEST(VBXEAttrMap, ResolutionSwap) {
    struct Case {
        const char* name;
        bool hiresLine;
        uint8 control;
        uint8 layers[4];
        uint8 hires[4];
        PixelList expected;  // hires positions 96-103 (colour clocks 48-51), left pixel of each
    };
    const Case cases[] = {
        {"hires pairs as PF0-PF3",
         true,
         0x04,
         {4, 4, 4, 4},
         {0, 1, 2, 3},
         {{0, 0x10}, {0, 0x10}, {0, 0x8A}, {0, 0x8A}, {0, 0xC0}, {0, 0xC0}, {0, 0x66}, {0, 0x66}}},
        // Lit pixels take PF1's luma; the cell's pixel bit ($10: column 3) makes PF3 of h 99.
        {"hires line without the swap",
         true,
         0x00,
         {4, 4, 4, 4},
         {0, 1, 2, 3},
         {{0, 0xC0}, {0, 0xC0}, {0, 0xC0}, {0, 0x6A}, {0, 0xCA}, {0, 0xC0}, {0, 0xCA}, {0, 0xCA}}},
        // Background as 00, PF0 as 01 (right lit), PF1 as 10 (left lit), PF2 as 11; lit pixels
        // take PF1's luma, and the pixel bit makes PF3 of h 99 again.
        {"lores colours as hires pairs",
         false,
         0x04,
         {0, 1, 2, 4},
         {0, 0, 0, 0},
         {{0, 0xC0}, {0, 0xC0}, {0, 0xC0}, {0, 0x6A}, {0, 0xCA}, {0, 0xC0}, {0, 0xCA}, {0, 0xCA}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Board b;
        b.Poke(kMap, {0x10, 0x8A, 0xC0, c.control});
        b.vbxe.SetRegisterImmediate(0x19, 0x66);
        for (uint32 i = 0; i < 4; ++i) {
            b.layers[48 + i] = c.layers[i];
            b.hires[2 + 48 + i] = c.hires[i];
        }
        b.StartXDL(0x100, MapList(0, 8));
        b.Line(c.hiresLine);
        PixelList got;
        for (uint32 h = 96; h < 104; ++h)
            got.push_back(b.Pixel(2 * h));
        EXPECT_EQ(got, c.expected);
    }
}

}  // namespace

// The board's overlay over the playfield, its collisions with GTIA's layers, and the light
// sensors' view of the drawn row, driven directly on the core.
#include "vbxetestboard.h"

#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace vbxetest;

constexpr uint32 kOverlay = 0x20000;
// Lists store the font address in 2K units, so this must be a multiple of $800; $30000 is stored
// as $60.
constexpr uint32 kFont = 0x30000;

// Mode bits: kText, or kGraphics with the resolution bits of the second byte.
enum : uint8 { kText = 1, kGraphics = 2 };
// Bits 4-5 of an entry's second byte, used together with the graphics bit; text lists pass 0.
enum : uint8 { kSR = 0x00, kHR = 0x10, kLR = 0x20 };

// A list that sets the overlay (at kOverlay, 320 bytes a line), its width and palettes, its
// priority and text scroll for 256 lines.
std::vector<uint8> OverlayList(uint8 mode, uint8 resolution, uint8 attr = 0x11, uint8 priority = 0xFF,
                               uint8 hscroll = 0, uint32 address = kOverlay, uint32 font = kFont) {
    // Flags in the first two bytes announce the fields after them, which must come in this order:
    // repeat, address, step, scrolls, font, attributes, priority. $FF repeats for 256 lines, more
    // than the 240 of a frame, so no end entry is needed. The step is low byte first: $40 $01 is
    // 320.
    return {(uint8)(mode | 0x20 | 0x40 | 0x80), (uint8)(resolution | 0x08 | 0x01), 0xFF, (uint8)address,
            (uint8)(address >> 8), (uint8)(address >> 16), 0x40, 0x01, hscroll, 0, (uint8)(font >> 11), attr,
            priority};
}

// VIDEO_CONTROL bit 2: transparency off; bit 3: colour 15 of each 16 transparent.
constexpr uint8 kOpaque = 0x04;
constexpr uint8 kTrans15 = 0x08;

TEST(VBXEOverlay, GraphicsModesByWidth) {
    struct Case {
        const char* name;
        uint8 resolution, attr;
        std::vector<uint8> bytes;
        // There are four pixels to a colour clock: normal width begins at clock 48, pixel 192;
        // narrow at 64, pixel 256; wide at 44, pixel 176.
        uint32 firstPixel;
        std::vector<uint32> indices;  // palette 1 entries from the first pixel on
    };
    // An SR byte covers two pixels, an HR nibble one (high nibble first) and an LR byte four. The
    // low bits of the attribute choose the width, and its $10 selects palette 1.
    const Case cases[] = {
        {"SR byte pairs", kSR, 0x11, {0x12, 0x34}, 192, {0x12, 0x12, 0x34, 0x34}},
        {"HR nibbles, entries 0-15 only", kHR, 0x11, {0xAB, 0xCD, 0xFF}, 192, {0x0A, 0x0B, 0x0C, 0x0D, 0x0F}},
        {"LR bytes per colour clock", kLR, 0x11, {0x56, 0x78}, 192, {0x56, 0x56, 0x56, 0x56, 0x78}},
        {"narrow from clock 64", kSR, 0x10, {0x21, 0x43}, 256, {0x21, 0x21, 0x43}},
        {"wide from clock 44", kSR, 0x12, {0x65, 0x87}, 176, {0x65, 0x65, 0x87}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Board b;
        b.vbxe.SetRegisterImmediate(0x1A, 0x0E);
        b.Poke(kOverlay, c.bytes);
        b.StartXDL(0x100, OverlayList(kGraphics, c.resolution, c.attr), kOpaque);
        b.Line();
        // The pair is palette and index. Looking at the pixel just left of the first one pins the
        // edge: an overlay that began too early would show palette 1 here instead of the
        // background's $0E.
        EXPECT_EQ(b.Pixel(c.firstPixel - 1), std::make_pair(0u, 0x0Eu));
        for (uint32 i = 0; i < c.indices.size(); ++i)
            EXPECT_EQ(b.Pixel(c.firstPixel + i), std::make_pair(1u, c.indices[i])) << i;
    }
}

TEST(VBXEOverlay, TransparencyAndTrans15) {
    struct Case {
        uint8 control;
        bool zeroShown, fifteenShown;
    };
    for (const Case& c : {Case{0, false, true}, Case{kTrans15, false, false}, Case{kOpaque, true, true}}) {
        SCOPED_TRACE(c.control);
        Board b;
        b.vbxe.SetRegisterImmediate(0x1A, 0x0E);
        // At two pixels a byte these land on 192, 194 and 196. $1F ends in 15, so kTrans15 hides
        // it. $20 ends in 0, but only a whole zero byte is transparent, so it shows in all three
        // cases.
        b.Poke(kOverlay, {0x00, 0x1F, 0x20});
        b.StartXDL(0x100, OverlayList(kGraphics, kSR), c.control);
        b.Line();
        EXPECT_EQ(b.Pixel(192), c.zeroShown ? std::make_pair(1u, 0x00u) : std::make_pair(0u, 0x0Eu));
        EXPECT_EQ(b.Pixel(194), c.fifteenShown ? std::make_pair(1u, 0x1Fu) : std::make_pair(0u, 0x0Eu));
        EXPECT_EQ(b.Pixel(196), std::make_pair(1u, 0x20u));
    }
}

TEST(VBXEOverlay, TextColoursAndVisibility) {
    struct Case {
        uint8 attr, control;
        std::pair<uint32, uint32> foreground, background;
    };
    // With attribute bit 7 set ($85) the background is the attribute itself and stays visible.
    // With it clear ($05) the background is $80, drawn only while transparency is off; otherwise
    // the playfield's $0E shows. The foreground drops bit 7, so it is $05 in all four cases.
    const Case cases[] = {
        {0x85, kOpaque, {1, 0x05}, {1, 0x85}},
        {0x05, kOpaque, {1, 0x05}, {1, 0x80}},
        {0x85, 0, {1, 0x05}, {1, 0x85}},
        {0x05, 0, {1, 0x05}, {0, 0x0E}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (int)c.attr << " " << (int)c.control);
        Board b;
        b.vbxe.SetRegisterImmediate(0x1A, 0x0E);
        // A text cell is a character code followed by its attribute. A glyph has eight bytes, one
        // a row, so character 1 starts at kFont + 8.
        b.Poke(kOverlay, {0x01, c.attr});
        b.Poke(kFont + 8, {0xC3});  // character 1, row 0: 11000011
        b.StartXDL(0x100, OverlayList(kText, 0), c.control);
        b.Line();
        const PixelList expected = {c.foreground, c.foreground, c.background, c.background,
                                    c.background, c.background, c.foreground, c.foreground};
        EXPECT_EQ(b.Pixels(192, 200), expected);
    }
}

TEST(VBXEOverlay, TextScrollShiftsLeftAndDecodesBeyondTheRightEdge) {
    // Each run gets a new board that differs in the scroll alone. The row is returned by value
    // because the board ends with the call.
    auto run = [](uint8 scroll) {
        Board b;
        // 81 characters: the last one lies past the normal width (80).
        for (uint32 i = 0; i < 81; ++i)
            b.Poke(kOverlay + 2 * i, {(uint8)(i + 1), (uint8)(0x80 | i)});
        // Each character has its own font byte and, above, its own attribute, so a wrong shift or
        // a repeated column cannot pass unnoticed.
        for (uint32 i = 0; i < 81; ++i)
            b.Poke(kFont + 8 * (i + 1), {(uint8)(0x5A ^ i)});
        b.StartXDL(0x100, OverlayList(kText, 0, 0x11, 0xFF, scroll), kOpaque);
        b.Line();
        return b.row;
    };
    const std::vector<uint32> plain = run(0);
    const std::vector<uint32> scrolled = run(3);
    // The normal width is 80 characters of 8 pixels: 192 + 640 = 832.
    for (uint32 p = 192; p < 832; ++p) {
        // With a scroll of 3, pixel 828 shows what the plain row has at 831, and 829-831 show the
        // first three pixels of character 80, which the plain row does not hold. Its font byte is
        // $5A ^ 80 = $0A; the top three bits are clear, so the background $80 + 80 = $D0 is
        // expected.
        const uint32 from = p + 3;
        // Character 80's font byte, high nibble first.
        const auto expected = from < 832 ? DecodedColour(plain[from])
                                         : std::make_pair(1u, (0x5A ^ 80) & (0x80 >> (from - 832)) ? 80u : 0x80u + 80);
        ASSERT_EQ(DecodedColour(scrolled[p]), expected) << p;
    }
    // Past the overlay the playfield again.
    EXPECT_EQ(DecodedColour(scrolled[832]).first, 0u);
}

TEST(VBXEOverlay, PriorityRegisterAgainstLayersByRevision) {
    struct Case {
        uint8 layer;
        bool over126, over124;
    };
    // $0F: above the players, below every playfield colour; on 1.26 also below the background,
    // which a position without playfield counts as, players or not.
    const Case cases[] = {{0x10, false, true}, {0x01, false, false}, {0x08, false, false}, {0x00, false, true}};
    for (uint32 version : {126u, 124u}) {
        Board b;
        b.vbxe.SetVersion(version);
        // Four neighbouring positions put the whole table into one line. The overlay is $22
        // throughout, so the layer bytes alone decide what shows.
        for (uint32 i = 0; i < 4; ++i)
            b.layers[60 + i] = cases[i].layer;
        b.Poke(kOverlay, std::vector<uint8>(320, 0x22));
        b.StartXDL(0x100, OverlayList(kGraphics, kSR, 0x11, 0x0F), kOpaque);
        b.Line();
        // A player over PF0 with $1F (P0 and PF0 bits): above both.
        b.layers[70] = 0x11;
        // Being above takes a set bit for both layers present here. $1F has the PF0 bit that $0F
        // lacks, and the table's PF0 case shows the overlay losing without it.
        b.StartXDL(0x100, OverlayList(kGraphics, kSR, 0x11, 0x1F), kOpaque);
        b.Line();
        EXPECT_EQ(b.Pixel(4 * 70).first, 1u);
        b.layers[70] = 0;
        // Position 70 is cleared and the list started again with $0F, because the table's
        // expectations hold for that priority only.
        b.StartXDL(0x100, OverlayList(kGraphics, kSR, 0x11, 0x0F), kOpaque);
        b.Line();
        for (uint32 i = 0; i < 4; ++i) {
            SCOPED_TRACE(testing::Message() << version << " layer " << (int)cases[i].layer);
            const bool over = version == 126 ? cases[i].over126 : cases[i].over124;
            // Position c begins at pixel 4 * c. Palette 1 means that the overlay won, palette 0
            // that the playfield or player stayed on top.
            EXPECT_EQ(b.Pixel(4 * (60 + i)).first, over ? 1u : 0u);
        }
    }
}

TEST(VBXEOverlay, CollisionsByColourGroup) {
    struct Case {
        const char* name;
        uint8 colour, colMask, control, priority;
        uint8 detected;  // COLDETECT as read
    };
    // Colour $10 lies in group 0 and $20 in group 1, and bit n of the mask enables group n. The
    // layer under the overlay is PF1 in every case, which reads back as $20.
    const Case cases[] = {
        {"group 0 over PF1", 0x10, 0x01, 0, 0xFF, 0x20},
        {"group 1 not enabled", 0x20, 0x01, 0, 0xFF, 0x00},
        {"group 1 enabled", 0x20, 0x02, 0, 0xFF, 0x20},
        {"no mask, no detection", 0x10, 0x00, 0, 0xFF, 0x00},
        {"hidden and transparent: none", 0x10, 0x01, 0, 0x00, 0x00},
        {"hidden but opaque: detected", 0x10, 0x01, kOpaque, 0x00, 0x20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Board b;
        b.layers[60] = 0x02;
        // The overlay begins at position 48 and SR has two bytes to a position, so offset 2 * 12 =
        // 24 and two equal bytes cover exactly position 60, where the layer byte was set.
        b.Poke(kOverlay + 2 * (60 - 48), {c.colour, c.colour});
        b.vbxe.WriteControl(0x49, c.colMask);
        b.StartXDL(0x100, OverlayList(kGraphics, kSR, 0x11, c.priority), c.control);
        b.Line();
        EXPECT_EQ(b.vbxe.ReadControl(0x4A), c.detected);
        // A write to $4A clears the result, so the read after it must give 0 even where a
        // collision was found.
        b.vbxe.WriteControl(0x4A, 0);
        EXPECT_EQ(b.vbxe.ReadControl(0x4A), 0);
    }
}

// Luma of pixel p is lumas[p] (grey $LLLLLL through the corrector); 0 elsewhere.
TEST(VBXEOverlay, SenseScanlineWeighsFromTheCallersStartAndSaturates) {
    QVPaletteCorrector corrector;
    QVVBXEEmulator vbxe;
    vbxe.Init(nullptr, nullptr, nullptr);
    std::vector<uint32> row(912);
    std::vector<uint8> layers(228), hires(230);
    // Drawing one line hands the core the row's address. The cases below overwrite the pixels in
    // that same buffer and SenseScanline reads them when called, so one drawn line serves them
    // all.
    vbxe.BeginScanline(40, row.data(), layers.data(), hires.data() + 2, false);
    vbxe.RenderScanline(222, true);
    vbxe.EndScanline();
    auto grey = [&](uint32 luma) { return corrector.CorrectSingleColor(luma * 0x010101u, false, false); };
    // The top byte of a corrected pixel carries its luma. This is checked once with 200, because
    // every expected sum below rests on it.
    ASSERT_EQ(grey(200) >> 24, 200u);

    struct Case {
        const char* name;
        // A range of positions of two pixels each, without h1 itself. Weight 0 belongs to h0 even
        // when h0 is clipped away.
        int h0, h1;
        std::vector<std::pair<int, uint8>> weights;  // (index, weight); the rest 0
        std::vector<std::pair<uint32, uint32>> lumas;  // (pixel, luma); the rest 0
        sint32 expected;
    };
    std::vector<std::pair<int, uint8>> full;
    std::vector<std::pair<uint32, uint32>> white;
    for (int i = 0; i < 456; ++i)
        full.emplace_back(i, 255);
    for (uint32 p = 0; p < 912; ++p)
        white.emplace_back(p, 255);
    // A position adds its weight times the squared luma, for positions 68 to 443. In the second
    // case index 19 is position 79, pixels 158-159, so 2 * 7 * 7 = 98 and pixel 160 is outside. In
    // the third, index 13 is position 443 and gives 20 * 20 = 400, while 14 is cut off. The bright
    // mask would sum to 376 * 255 * 255 * 255, about 6.2 thousand million, so it stops at
    // INT32_MAX.
    const Case cases[] = {
        // Positions 60-67 are clipped off; position 68 takes weight 8, the mean luma (10 + 13 + 1) / 2.
        {"clipped start", 60, 80, {{8, 3}, {0, 200}}, {{120, 255}, {136, 10}, {137, 13}}, 3 * 12 * 12},
        {"last position", 60, 80, {{19, 2}}, {{158, 7}, {159, 7}, {160, 255}}, 2 * 49},
        {"end clipped at 444", 430, 450, {{13, 1}, {14, 255}}, {{886, 20}, {887, 20}, {888, 255}}, 400},
        {"wide bright mask saturates", 0, 456, full, white, INT32_MAX},
        {"empty span", 444, 456, full, white, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8> weights((size_t)(c.h1 - c.h0));
        for (const auto& [i, w] : c.weights) {
            // The full mask lists 456 weights but the span from 444 to 456 has 12, so the surplus
            // is dropped instead of written past the end.
            if ((size_t)i < weights.size())
                weights[(size_t)i] = w;
        }
        std::fill(row.begin(), row.end(), grey(0));
        for (const auto& [p, l] : c.lumas)
            row[p] = grey(l);
        EXPECT_EQ(vbxe.SenseScanline(c.h0, c.h1, weights.data()), c.expected);
    }

    // A line without a row sees nothing.
    vbxe.BeginScanline(41, nullptr, layers.data(), hires.data() + 2, false);
    // The old buffer still holds white from the last case and the weights are full, so reading it
    // by mistake would give more than 0.
    std::vector<uint8> weights(20, 255);
    EXPECT_EQ(vbxe.SenseScanline(60, 80, weights.data()), 0);
}

TEST(VBXEOverlay, ScanlinesMatchTheModel) {
    std::string output;
    // The model must exit with 0 before its output is parsed. The last argument is the number of
    // cases, which the count at the end has to match.
    ASSERT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " " + QVTestSourceDir(__FILE__) + "/overlay_model.py 108 96",
                               &output),
              0);
    std::istringstream in(output);
    std::string x, r;
    int cases = 0;
    std::set<std::string> kinds;
    // A case is two lines: the inputs, tagged X, then the expected pixels and collision value.
    while (std::getline(in, x) && std::getline(in, r)) {
        std::istringstream head(x);
        std::string tag, regs, layers, ov, font;
        uint32 version = 0, mode = 0, attr = 0, priority = 0, control = 0, hscroll = 0, colmask = 0, address = 0,
               charbase = 0;
        // A stream keeps its number base until it is changed, so the place of each std::hex and
        // std::dec matters: hscroll is decimal between hexadecimal fields, and a 10 read in the
        // wrong base would pass as 16 without an error.
        head >> tag >> version >> mode >> std::hex >> attr >> priority >> control >> std::dec >> hscroll >> std::hex >>
            colmask >> address >> charbase >> regs >> layers >> ov >> font;
        ASSERT_EQ(tag, "X");
        SCOPED_TRACE(x.substr(0, 60));
        // Revision, mode and width make a kind: 2 x 4 x 3 gives the 24 asked for at the end.
        kinds.insert(std::to_string(version) + " " + std::to_string(mode) + " " + std::to_string(attr & 3));

        Board b;
        b.vbxe.SetVersion(version);
        const std::vector<uint8> reg = HexBytes(regs);
        for (uint8 i = 0; i < 9; ++i)
            b.vbxe.SetRegisterImmediate((uint8)(0x12 + i), reg[i]);
        const std::vector<uint8> layer = HexBytes(layers);
        std::copy(layer.begin(), layer.end(), b.layers.begin());
        b.Poke(charbase, HexBytes(font));
        b.Poke(address, HexBytes(ov));
        b.vbxe.WriteControl(0x49, (uint8)colmask);
        // Indexed by the model's mode number: 0 SR, 1 HR, 2 LR, 3 text.
        static const uint8 kModeBits[4][2] = {{kGraphics, kSR}, {kGraphics, kHR}, {kGraphics, kLR}, {kText, 0}};
        b.StartXDL(0x40000,
                   OverlayList(kModeBits[mode][0], kModeBits[mode][1], (uint8)attr, (uint8)priority, (uint8)hscroll,
                               address, charbase),
                   (uint8)control);
        b.Line();

        // Two leading characters, 912 pixels of eight hex digits, a separator and two digits of
        // collision make 7301. Checking the length first keeps the substr calls below inside the
        // text.
        ASSERT_EQ(r.size(), 2 + 912 * 8 + 3);
        for (uint32 p = 0; p < 912; ++p)
            ASSERT_EQ(b.row[p], (uint32)std::stoul(r.substr(2 + 8 * p, 8), nullptr, 16)) << "pixel " << p;
        EXPECT_EQ(b.vbxe.ReadControl(0x4A), (sint32)std::stoul(r.substr(2 + 912 * 8 + 1), nullptr, 16));
        ++cases;
    }
    // The loop also ends quietly on empty or short output, so this count is what shows that the
    // cases really ran.
    EXPECT_EQ(cases, 96);
    // Every mode on both revisions, and every width.
    EXPECT_GE(kinds.size(), 24u);
}

}  // namespace

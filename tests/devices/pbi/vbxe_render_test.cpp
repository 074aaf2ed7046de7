// The board's playfield renderers driven directly with hand-made layer and hires arrays. Palette
// 0 is GTIA's palette with entry n = $0000nn, so a pixel's low byte is its colour number.
#include <chips/video/artifacting.h>
#include <devices/pbi/vbxe.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Renderer {
    QVPaletteCorrector corrector;
    QVVBXEEmulator vbxe;
    std::vector<uint32> row = std::vector<uint32>(912, 0xDEADBEEF);
    std::vector<uint8> layers = std::vector<uint8>(224);
    std::vector<uint8> hires = std::vector<uint8>(226);  // two zero bytes before the line

    Renderer() {
        vbxe.Init(nullptr, nullptr, nullptr);
        std::vector<uint32> pal(256);
        for (uint32 i = 0; i < 256; ++i)
            pal[i] = i;
        vbxe.SetDefaultPalette(pal.data(), &corrector);
    }

    void Line(bool hiresLine, bool active = true) {
        vbxe.BeginScanline(40, row.data(), layers.data(), hires.data() + 2, hiresLine);
        vbxe.RenderScanline(222, active);
        vbxe.EndScanline();
    }

    // The colour number at colour clock c (left hires position; both pixels must agree).
    uint32 At(uint32 c, uint32 half = 0) const {
        EXPECT_EQ(row[c * 4 + half * 2], row[c * 4 + half * 2 + 1]);
        return row[c * 4 + half * 2] & 0xFF;
    }
};

TEST(VBXERender, QueuedBackgroundChangesApplyByPosition) {
    Renderer r;
    r.vbxe.SetRegisterImmediate(0x1A, 0x02);
    r.vbxe.BeginScanline(40, r.row.data(), r.layers.data(), r.hires.data() + 2, false);
    r.vbxe.AddRegisterChange(150, 0x1A, 0x06);
    r.vbxe.AddRegisterChange(100, 0x1A, 0x04);
    r.vbxe.AddRegisterChange(240, 0x1A, 0x08);  // past the line: applied at its end
    r.vbxe.RenderScanline(222, true);
    r.vbxe.EndScanline();
    for (uint32 c = 0; c < 222; ++c)
        ASSERT_EQ(r.At(c), c < 100 ? 2u : c < 150 ? 4u : 6u) << c;
    // The right border still has the last colour of the line; the leftover shows from the next.
    EXPECT_EQ(r.row[911] & 0xFF, 6u);
    r.Line(false);
    EXPECT_EQ(r.At(0), 8u);
    EXPECT_EQ(r.row[900] & 0xFF, 8u);
}

TEST(VBXERender, PlayfieldColoursAndXColor) {
    Renderer r;
    const uint8 regs[9] = {0x11, 0x21, 0x31, 0x41, 0x35, 0x57, 0x69, 0x7B, 0x03};
    for (uint8 i = 0; i < 9; ++i)
        r.vbxe.SetRegisterImmediate((uint8)(0x12 + i), regs[i]);
    struct Case {
        uint8 layer;
        uint8 plain, full;
    };
    // PRIOR 1: players over every playfield.
    r.vbxe.SetRegisterImmediate(0x1B, 0x01);
    const Case cases[] = {
        {0x00, 0x02, 0x03}, {0x01, 0x34, 0x35}, {0x02, 0x56, 0x57}, {0x04, 0x68, 0x69},
        {0x08, 0x7A, 0x7B}, {0x10, 0x10, 0x11}, {0x81, 0x40, 0x41}, {0x30, 0x10, 0x11},
    };
    for (bool xcolor : {false, true}) {
        r.vbxe.WriteControl(0x40, xcolor ? 0x02 : 0x00);
        for (uint32 i = 0; i < 8; ++i)
            r.layers[40 + i] = cases[i].layer;
        r.Line(false);
        for (uint32 i = 0; i < 8; ++i)
            EXPECT_EQ(r.At(40 + i), xcolor ? cases[i].full : cases[i].plain) << i << " " << xcolor;
        // No playfield data: the background everywhere.
        r.Line(false, false);
        EXPECT_EQ(r.At(40), xcolor ? 0x03u : 0x02u);
    }
}

TEST(VBXERender, HiresLineAndPriorSwitchToMode9) {
    Renderer r;
    r.vbxe.SetRegisterImmediate(0x17, 0x0C);  // COLPF1: luma $C
    r.vbxe.SetRegisterImmediate(0x18, 0x94);  // COLPF2
    r.vbxe.SetRegisterImmediate(0x1A, 0x20);  // COLBK
    for (uint32 c = 0; c < 222; ++c) {
        r.layers[c] = 0x04;
        r.hires[c + 2] = 2;  // left pixel lit
    }
    r.vbxe.BeginScanline(40, r.row.data(), r.layers.data(), r.hires.data() + 2, true);
    r.vbxe.AddRegisterChange(120, 0x1B, 0x40);
    r.vbxe.RenderScanline(222, true);
    r.vbxe.EndScanline();
    EXPECT_EQ(r.At(60, 0), 0x9Cu);  // lit: PF2's hue with PF1's luma
    EXPECT_EQ(r.At(60, 1), 0x94u);
    // Mode 9 from 120: the background's hue with the 4-bit value of the clock pair (2, 2).
    EXPECT_EQ(r.At(120, 0), 0x2Au);
    EXPECT_EQ(r.At(121, 1), 0x2Au);
}

TEST(VBXERender, GTIAModes) {
    struct Case {
        const char* name;
        uint8 prior;
        uint8 hiresPair[2];  // hires bytes of the clock pair 60-61 (and 58-59 for mode 10)
        uint8 layer;
        uint8 expected;
    };
    const Case cases[] = {
        {"9 value", 0x40, {3, 1}, 0x00, 0x2F},
        {"9 player blocks the value", 0x40, {3, 1}, 0x10, 0x10},
        {"10 player colour", 0x80, {0, 1}, 0x00, 0x12},
        {"10 PF0", 0x80, {1, 0}, 0x00, 0x34},
        {"10 background", 0x80, {2, 3}, 0x00, 0x26},
        {"11 hue", 0xC0, {1, 2}, 0x00, 0x66},
        {"11 hue 0 keeps the background's hue", 0xC0, {0, 0}, 0x00, 0x20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Renderer r;
        r.vbxe.SetRegisterImmediate(0x12, 0x10);
        r.vbxe.SetRegisterImmediate(0x13, 0x12);
        r.vbxe.SetRegisterImmediate(0x16, 0x34);
        r.vbxe.SetRegisterImmediate(0x1A, 0x26);
        r.vbxe.SetRegisterImmediate(0x1B, c.prior);
        for (uint32 x : {58u, 60u}) {
            r.hires[x + 2] = c.hiresPair[0];
            r.hires[x + 3] = c.hiresPair[1];
        }
        r.layers[60] = r.layers[61] = c.layer;
        r.Line(false);
        EXPECT_EQ(r.At(c.prior == 0x80 ? 61 : 60), c.expected);
    }
}

TEST(VBXERender, PriorityBytesByRevision) {
    struct Case {
        uint8 layer;
        uint8 priority126, priority124, collision;
    };
    const Case cases[] = {
        {0x00, 0x08, 0x00, 0x00}, {0x12, 0x12, 0x12, 0x12}, {0x08, 0x04, 0x08, 0x04}, {0x0C, 0x04, 0x0C, 0x04},
    };
    for (uint32 version : {126u, 124u}) {
        Renderer r;
        r.vbxe.SetVersion(version);
        for (uint32 i = 0; i < 4; ++i)
            r.layers[50 + i] = cases[i].layer;
        r.Line(false);
        for (uint32 i = 0; i < 4; ++i) {
            SCOPED_TRACE(testing::Message() << version << " " << i);
            EXPECT_EQ(r.vbxe.GetPriorityByte((50 + i) * 2), version == 126 ? cases[i].priority126 : cases[i].priority124);
            EXPECT_EQ(r.vbxe.GetCollisionByte((50 + i) * 2 + 1), cases[i].collision);
        }
    }
}

}  // namespace

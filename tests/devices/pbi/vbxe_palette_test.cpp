// The board's corrected palettes, its two colour tables built from GTIA's colour registers,
// and the queue of GTIA register writes within a scanline.
#include <chips/video/artifacting.h>
#include <devices/pbi/vbxe.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(VBXEPalette, CorrectedColoursFollowEntriesAndDimming) {
    QVPaletteCorrector corrector;
    QVVBXEEmulator vbxe;
    vbxe.Init(nullptr, nullptr, nullptr);
    std::vector<uint32> gtia(256);
    for (uint32 i = 0; i < 256; ++i)
        gtia[i] = i * 0x010101u;
    vbxe.SetDefaultPalette(gtia.data(), &corrector);
    EXPECT_EQ(vbxe.GetCorrectedColor(0, 0x80), corrector.CorrectSingleColor(0x808080, false, false));
    EXPECT_EQ(vbxe.GetCorrectedColor(0, 0xFF) & 0xFFFFFF, 0xFFFFFFu);

    // A component write recorrects its entry at once.
    vbxe.WriteControl(0x45, 3);
    vbxe.WriteControl(0x44, 7);
    vbxe.WriteControl(0x46, 0xFE);
    EXPECT_EQ(vbxe.GetCorrectedColor(3, 7), corrector.CorrectSingleColor(0xFF0000, false, false));

    // The frame's dimming recorrects every palette; an unchanged frame leaves them.
    vbxe.BeginFrame(0, true);
    EXPECT_EQ(vbxe.GetCorrectedColor(3, 7) & 0xFFFFFF, 0xBF4040u);
    EXPECT_EQ(vbxe.GetCorrectedColor(0, 0xFF) & 0xFFFFFF, 0xBFBFBFu);
    vbxe.BeginFrame(0, false);
    EXPECT_EQ(vbxe.GetCorrectedColor(0, 0xFF) & 0xFFFFFF, 0xFFFFFFu);

    // Without a corrector nothing is recorrected.
    QVVBXEEmulator bare;
    bare.Init(nullptr, nullptr, nullptr);
    bare.SetDefaultPalette(gtia.data(), nullptr);
    EXPECT_EQ(bare.GetCorrectedColor(0, 0xFF), 0u);
}

TEST(VBXEPalette, ColourTablesFromGTIARegisters) {
    QVVBXEEmulator vbxe;
    vbxe.Init(nullptr, nullptr, nullptr);
    const uint8 regs[10] = {0x11, 0x23, 0x45, 0x89, 0x35, 0x02, 0x04, 0x61, 0xF7, 0x00};
    for (uint8 r = 0; r < 10; ++r)
        vbxe.SetRegisterImmediate((uint8)(0x12 + r), regs[r]);
    vbxe.SetRegisterImmediate(0x1C, 0xFF);  // not a colour register

    struct Entry {
        int index;
        uint8 plain, full;
    };
    const Entry entries[] = {
        {0, 0x10, 0x11}, {1, 0x22, 0x23}, {2, 0x44, 0x45}, {3, 0x88, 0x89}, {4, 0x34, 0x35},
        {5, 0x02, 0x02}, {6, 0x04, 0x04}, {7, 0x60, 0x61}, {8, 0xF6, 0xF7}, {9, 0x00, 0x00},
        {10, 0x32, 0x33}, {11, 0xCC, 0xCD}, {12, 0x00, 0x00}, {20, 0x00, 0x00},
        {21, 0x64, 0x65}, {22, 0xE8, 0xE9}, {23, 0xEC, 0xED},
    };
    for (bool xcolor : {false, true}) {
        vbxe.WriteControl(0x40, xcolor ? 0x02 : 0x00);
        for (const Entry& e : entries)
            EXPECT_EQ(vbxe.GetColorTable()[e.index], xcolor ? e.full : e.plain) << e.index << " " << xcolor;
    }
    // The board's reset goes back to the table without bit 0.
    vbxe.WarmReset();
    EXPECT_EQ(vbxe.GetColorTable()[4], 0x34);
    EXPECT_EQ(vbxe.GetPRIOR(), 0x00);
}

TEST(VBXEPalette, QueuedChangesInPositionOrder) {
    QVVBXEEmulator vbxe;
    vbxe.Init(nullptr, nullptr, nullptr);
    vbxe.BeginScanline(20, nullptr, nullptr, nullptr, true);
    vbxe.AddRegisterChange(150, 0x1A, 0x44);
    vbxe.AddRegisterChange(100, 0x1A, 0x22);
    vbxe.AddRegisterChange(150, 0x1A, 0x66);  // after the earlier write at 150
    vbxe.AddRegisterChange(240, 0x1B, 0x40);
    EXPECT_EQ(vbxe.GetQueuedRegisterChangeCount(), 4u);
    EXPECT_EQ(vbxe.GetColorTable()[8], 0x00);
    // What is still queued when the scanline ends is applied there, in order.
    vbxe.EndScanline();
    EXPECT_EQ(vbxe.GetQueuedRegisterChangeCount(), 0u);
    EXPECT_EQ(vbxe.GetColorTable()[8], 0x66);
    EXPECT_EQ(vbxe.GetPRIOR(), 0x40);
}

}  // namespace

// The mode records against the bank groups, RAM and BASIC flags transcribed from the mode
// list, and the hardware compatibility test.
#include <base/types.h>
#include <devices/cartridge/cartridgemodes.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace cartmodes_test {

// initial bank, initial bank 2; bank minimum..maximum; bank 2 minimum..maximum | modes
const char* const kBankGroups[] = {
    "0,-1;0..0;-1..-1|1,2,27,28,29,30,31,36,41,69,70,71,84,97",
    "0,-1;0..3;-1..-1|3,45,65,81,86",
    "0,-1;0..7;-1..-1|4,38,39,66,79,82,87",
    "0,-1;0..15;-1..-1|5,67,88",
    "0,-1;0..31;-1..-1|42,89",
    "0,-1;0..63;-1..-1|43,90",
    "0,-1;0..127;-1..-1|44,91",
    "0,-1;0..1;-1..-1|64,85",
    "0,-1;0..255;-1..-1|51,52,53,92,106",
    "0,-1;-1..0;-1..-1|15,48,49,57,98",
    "0,-1;-1..1;-1..-1|16,93,99",
    "0,-1;-1..3;-1..-1|6,17,47,50,68,100",
    "0,-1;-1..7;-1..-1|7,18,37,59,60,101",
    "0,-1;-1..15;-1..-1|8,12,13,19,46,54,61,80,102",
    "0,-1;-1..31;-1..-1|9,20,103",
    "0,-1;-1..63;-1..-1|10,21,63,104",
    "0,-1;-1..127;-1..-1|11,22,62,77,105",
    "127,-1;-1..127;-1..-1|14",
    "0,-1;-1..8;-1..-1|40",
    "0,-1;-1..16;-1..-1|35",
    "0,-1;-1..64;-1..-1|32,33",
    "0,-1;-1..254;-1..-1|72",
    "254,-1;-1..254;-1..-1|73",
    "0,-1;-1..262143;-1..262143|74,75,76",
    "0,0;0..3;0..3|24,34,78",
    "2,0;-1..6;-1..0|25,55",
    "3,0;-1..6;-1..0|26",
    "1,0;-1..1;-1..0|56",
    "0,0;-1..0;0..127|58",
    "0,0;-1..7;0..2047|83",
    "7,-1;-1..7;-1..-1|94",
    "13,12;-1..15;-1..15|95",
    "1,-1;0..1;-1..-1|96",
    "-1,-1;-1..-1;-1..-1|0,23",
};

// Each group line is parsed into six numbers and a mode list, and every listed mode's record must
// hold those six numbers. The second loop then checks RAM size, fill and flags against conditions
// on the mode number.
TEST(CartridgeModeTable, RecordsMatchTheTranscribedTable) {
    std::vector<int> seen(kQVCartridgeModeCount, 0);
    for (const char* group : kBankGroups) {
        // For "0,-1;0..3;-1..-1|3,45" the array becomes 0, -1, 0, 3, -1, -1. Each ".." takes two
        // reads of sep, one per dot, and the last read must land on the '|', which the assertion
        // below uses to catch a malformed line.
        int v[6];
        char sep;
        std::istringstream in(group);
        in >> v[0] >> sep >> v[1] >> sep >> v[2] >> sep >> sep >> v[3] >> sep >> v[4] >> sep >> sep >> v[5] >> sep;
        ASSERT_EQ(sep, '|') << group;
        int mode;
        // The comma after each number is read at the end of the body. After the last number that
        // read fails, the stream turns false and the loop ends.
        while (in >> mode) {
            SCOPED_TRACE(testing::Message() << "mode " << mode);
            const QVCartridgeModeRecord& r = kQVCartridgeModeTable[mode];
            EXPECT_EQ((std::vector<int>{r.mInitialBank, r.mInitialBank2, r.mBankMin, r.mBankMax, r.mBank2Min,
                                        r.mBank2Max}),
                      (std::vector<int>(v, v + 6)));
            ++seen[mode];
            in >> sep;
        }
    }
    // A mode left out of the groups counts 0 and one listed twice counts 2, so a new mode has to
    // be entered in exactly one line.
    for (uint32 mode = 0; mode < kQVCartridgeModeCount; ++mode)
        EXPECT_EQ(seen[mode], 1) << "mode " << mode << " in exactly one group";

    for (uint32 mode = 0; mode < kQVCartridgeModeCount; ++mode) {
        SCOPED_TRACE(testing::Message() << "mode " << mode);
        const QVCartridgeModeRecord& r = kQVCartridgeModeTable[mode];
        // A mode not named here is expected to have no RAM, so giving a record RAM means extending
        // this expression too.
        const uint32 ram = mode == 36 || mode == 97 ? 256
                           : mode == 83             ? 256 * 1024
                           : mode == 33 || (mode >= 74 && mode <= 76) ? 512 * 1024
                                                                     : 0;
        EXPECT_EQ(r.mRAMSize, ram);
        // Just the 256-byte RAMs start as $FF; the larger ones, and records without RAM, carry a
        // fill of 0.
        EXPECT_EQ(r.mRAMFill, ram == 256 ? 0xFF : 0x00);
        EXPECT_EQ(r.mbBASICDisableForbidden, mode == 12 || mode == 14 || mode == 62);
        EXPECT_EQ(r.mVariable1.mReserved, 0);
        // The control window is page $D5 only, and decodes something when present.
        if (r.mControl.mbPresent) {
            EXPECT_TRUE(r.mControl.mbReadsDecoded || r.mControl.mbWritesDecoded);
        }
    }
}

TEST(CartridgeModeTable, SmallROMsSitAtTheTopOfTheirWindow) {
    // {mode, first page, page mask, image offset}
    const uint32 rows[][4] = {{69, 0xA0, 0x07, 0x1800}, {70, 0xA0, 0x0F, 0x1000}, {71, 0x80, 0x0F, 0x1000}};
    // The mask repeats the ROM over the $20 pages of the window. Mode 69 has mask 7, so 8 pages
    // (2K) appear four times, and its offset $1800 plus $800 ends exactly at the 8K image's end,
    // $2000.
    for (const auto& row : rows) {
        const auto& w = kQVCartridgeModeTable[row[0]].mFixed1;
        EXPECT_EQ((std::vector<uint32>{w.mFirstPage, w.mPageCount, w.mPageMask, w.mImageOffset}),
                  (std::vector<uint32>{row[1], 0x20, row[2], row[3]}))
            << "mode " << row[0];
    }
}

TEST(CartridgeModeTable, NamesAndHardwareCompatibility) {
    EXPECT_STREQ(QVGetCartridgeModeName(1), L"8K");
    EXPECT_STREQ(QVGetCartridgeModeName(25), L"OSS '034M'");
    EXPECT_STREQ(QVGetCartridgeModeName(78), L"Bounty Bob (5200) - Alternate layout");
    EXPECT_STREQ(QVGetCartridgeModeName(106), L"DCart");
    // The number after the last name checked here gives an empty string, not a null pointer.
    EXPECT_STREQ(QVGetCartridgeModeName(107), L"");
    for (sint32 mode = 1; mode <= kQVCartridgeMode_Last; ++mode)
        EXPECT_STRNE(QVGetCartridgeModeName(mode), L"") << mode;

    // The pairs show both answers for the same mode: 27 goes with hardware value 2 but not 1, and
    // mode 1 with 0 but not 2.
    EXPECT_TRUE(QVIsCartridgeModeHWCompatible(27, 2));
    EXPECT_FALSE(QVIsCartridgeModeHWCompatible(27, 1));
    EXPECT_TRUE(QVIsCartridgeModeHWCompatible(1, 0));
    EXPECT_FALSE(QVIsCartridgeModeHWCompatible(1, 2));
    EXPECT_TRUE(QVIsCartridgeModeHWCompatible(78, 2));
}

}  // namespace cartmodes_test

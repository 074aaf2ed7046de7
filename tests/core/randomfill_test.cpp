#include <core/randomfill.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace randomfill_test {

// Expected values below come from data/gen_randomfill.py, an independent model of the generators
// and of the SHA-256 compression function (itself checked against hashlib's SHA-256).

TEST(RandomFillTest, ByteAndWordStepsFromOneSeed) {
    uint8 bytes[4];
    EXPECT_EQ(QVRandomizeMemory8(bytes, 4, 0x12345678), 0x02B5FA13u);
    EXPECT_EQ(std::vector<uint8>(bytes, bytes + 4), (std::vector<uint8> {0x78, 0x56, 0x34, 0x02}));

    uint32 word = 0;
    EXPECT_EQ(QVRandomizeMemory32(&word, 1, 0x12345678), 0x02B5FA13u);
    EXPECT_EQ(word, 0x12345678u);

    EXPECT_EQ(QVRandomizeMemory8(bytes, 0, 0xCAFEF00D), 0xCAFEF00Du);
    EXPECT_EQ(QVRandomizeMemory32(&word, 0, 0xCAFEF00D), 0xCAFEF00Du);

    // Words go to memory little-endian.
    uint32 words[4];
    EXPECT_EQ(QVRandomizeMemory32(words, 4, 0x12345678), 0x6793D01Cu);
    const uint8 expected[16] = {0x78, 0x56, 0x34, 0x12, 0x13, 0xFA, 0xB5, 0x02,
                                0x8B, 0x38, 0x6B, 0x81, 0x3A, 0x8C, 0xAA, 0x64};
    EXPECT_EQ(memcmp(words, expected, 16), 0);
}

// The same logical block must get the same bytes wherever it lies in host memory.
TEST(RandomFillTest, BlockContentsIgnoreHostAlignment) {
    struct Case {
        size_t n;
        uint32 seed;
        uint32 finalState;
        std::vector<uint8> bytes;
    };
    const Case cases[] = {
        // Four word steps, then three byte steps.
        {19, 0xDEADBEEF, 0x310B20CB,
         {0xEF, 0xBE, 0xAD, 0xDE, 0xD2, 0x3C, 0x8D, 0x62, 0x6C, 0x5D, 0x09, 0x0D, 0xF8, 0x3D, 0x15, 0x7D, 0x0A,
          0x0C, 0x3E}},
        // Short blocks take byte steps only: the fourth byte differs from a word step's.
        {7, 0xDEADBEEF, 0xAD5D6C0E, {0xEF, 0xBE, 0xAD, 0x7C, 0xD2, 0x3C, 0x8D}},
        {0, 0xDEADBEEF, 0xDEADBEEF, {}},
    };

    alignas(8) uint8 buf[48];
    for (const Case& c : cases) {
        for (size_t offset = 0; offset < 8; ++offset) {
            memset(buf, 0xA5, sizeof buf);
            EXPECT_EQ(QVRandomizeMemory(buf + offset, c.n, c.seed), c.finalState) << c.n << " at +" << offset;
            EXPECT_EQ(std::vector<uint8>(buf + offset, buf + offset + c.n), c.bytes) << c.n << " at +" << offset;
            for (size_t i = 0; i < sizeof buf; ++i) {
                if (i < offset || i >= offset + c.n) {
                    ASSERT_EQ(buf[i], 0xA5) << "byte " << i << " outside the block, " << c.n << " at +" << offset;
                }
            }
        }
    }
}

TEST(RandomFillTest, AlignedTwelveBytesAreThreeWordSteps) {
    alignas(8) uint8 block[12];
    uint32 words[3];
    EXPECT_EQ(QVRandomizeMemory(block, 12, 0x12345678), QVRandomizeMemory32(words, 3, 0x12345678));
    EXPECT_EQ(memcmp(block, words, 12), 0);
}

TEST(RandomFillTest, SeedTable) {
    const uint32 kMaster1[9] = {0xD50F11DB, 0xCBF340C1, 0x315419D1, 0x983028DC, 0xED83F835,
                                0x0FE50DA4, 0xF9554DFA, 0x641E99E1, 0xD882973A};
    const uint32 kMaster12345678[9] = {0x95D643D1, 0xF2D848BB, 0x22D1DBAF, 0xE964CFA3, 0x21EAFEE0,
                                       0x5E935C2C, 0x104302EE, 0xE10A8A49, 0xC2491F19};

    QVSetRandomizationSeeds(0x12345678);
    EXPECT_EQ(memcmp(g_QVRandomizationSeeds, kMaster12345678, sizeof kMaster12345678), 0);

    QVSetRandomizationSeeds(1);
    EXPECT_EQ(memcmp(g_QVRandomizationSeeds, kMaster1, sizeof kMaster1), 0);

    // 0 counts as 1.
    memset(g_QVRandomizationSeeds, 0, sizeof g_QVRandomizationSeeds);
    QVSetRandomizationSeeds(0);
    EXPECT_EQ(memcmp(g_QVRandomizationSeeds, kMaster1, sizeof kMaster1), 0);
}

}  // namespace randomfill_test

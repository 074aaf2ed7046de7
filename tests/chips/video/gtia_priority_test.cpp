// GTIA's priority tables against the priority rules of the GTIA data sheet, the luma ramps and
// the defect mode names.
#include <chips/video/gtiapriority.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace gtia_priority_test {

class GTIAPriority : public testing::Test {
protected:
    GTIAPriority() { QVInitGTIAPriorityTables(mTables); }

    uint8 At(uint8 prior, uint8 layers) const { return mTables[QVGetGTIAPriorityTableIndex(prior)][layers]; }

    uint8 mTables[32][256];
};

// Colour table indices.
enum : uint8 { P0 = 0, P1 = 1, P2 = 2, P3 = 3, PF0 = 4, PF1 = 5, PF2 = 6, PF3 = 7, BAK = 8, BLACK = 9 };
enum : uint8 { LPF0 = 0x01, LPF1 = 0x02, LPF2 = 0x04, LPF3 = 0x08, LP0 = 0x10, LP1 = 0x20, LP2 = 0x40, LP3 = 0x80 };
TEST_F(GTIAPriority, DataSheetPriorityOrders) {
    struct Case {
        uint8 mPrior;
        uint8 mLayers;
        uint8 mColor;
    };
    const Case cases[] = {
        // PRIOR 1: all players over all playfields.
        {0x01, LP0 | LPF0, P0}, {0x01, LP3 | LPF3, P3}, {0x01, LP2 | LPF1, P2}, {0x01, LP1 | LP2, P1},
        // PRIOR 2: P0-P1 over the playfields over P2-P3.
        {0x02, LP1 | LPF2, P1}, {0x02, LP2 | LPF0, PF0}, {0x02, LP3 | LPF3, PF3}, {0x02, LP3, P3},
        // PRIOR 4: the playfields over the players.
        {0x04, LP0 | LPF0, PF0}, {0x04, LP3 | LPF2, PF2}, {0x04, LP1, P1},
        // PRIOR 8: PF0-PF1 over the players over PF2-PF3.
        {0x08, LP0 | LPF1, PF1}, {0x08, LP2 | LPF0, PF0}, {0x08, LP0 | LPF2, P0}, {0x08, LP3 | LPF3, P3},
        // Lower-numbered objects win among players, higher-numbered playfields win among them.
        {0x01, LP0 | LP1 | LP2 | LP3, P0}, {0x01, LPF0 | LPF1 | LPF2, PF2}, {0x04, LPF3 | LPF0, PF3},
        // PRIOR 0: a player meeting a playfield of its pair shows the OR of both colours.
        {0x00, LP0 | LPF0, 12}, {0x00, LP0 | LPF3, P0}, {0x00, LP2 | LPF3, 21},
        // Multicolour players (PRIOR bit 5): P0 and P1 overlap as their OR.
        {0x21, LP0 | LP1, 10}, {0x21, LP2 | LP3, 11}, {0x01, LP0 | LP1, P0},
        // Contradicting priority bits leave no layer: black.
        {0x05, LP0 | LPF0, BLACK}, {0x05, LP1 | LPF1, BLACK},
        {0x01, LP2 | LPF0, P2}, {0x04, LP2 | LPF0, PF0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(At(c.mPrior, c.mLayers), c.mColor) << "PRIOR " << (int)c.mPrior << " layers " << (int)c.mLayers;

    for (uint32 table = 0; table < 32; ++table)
        EXPECT_EQ(mTables[table][0], BAK);
}

TEST_F(GTIAPriority, LumaRamps) {
    float linear[16];
    float xl[16];
    float other[16];
    QVComputeLumaRamp(QVLumaRampMode::kLinear, linear);
    QVComputeLumaRamp(QVLumaRampMode::kXL, xl);
    QVComputeLumaRamp((QVLumaRampMode)5, other);
    EXPECT_EQ(0, memcmp(xl, other, sizeof xl));
    EXPECT_FLOAT_EQ(linear[3], 0.2f);
    EXPECT_FLOAT_EQ(xl[1], 0.0658340f);
    EXPECT_FLOAT_EQ(xl[8], 0.5156392f);
    for (int k = 0; k < 16; ++k)
        EXPECT_NEAR(xl[15 - k], 1.0f - xl[k], 1e-6f) << k;
}

TEST_F(GTIAPriority, DefectModeNames) {
    const QVEnumLookupTable& table = QVGetEnumLookupTable<QVGTIADefectMode>();
    EXPECT_STREQ(QVEnumToString(table, 2), "type2");
    const QVEnumParseResult<QVGTIADefectMode> r = QVParseEnum<QVGTIADefectMode>(KQStringSpanA("Type1"));
    EXPECT_TRUE(r.mValid);
    EXPECT_EQ(r.mValue, QVGTIADefectMode::kType1);
}

}  // namespace gtia_priority_test

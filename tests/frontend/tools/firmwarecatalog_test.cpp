// The firmware type catalogue: every id either listed once or "(Unknown)", the combo list's order,
// the role names, and the list orders of the firmware windows.
#include <frontend/tools/firmwarecatalog.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace firmwarecatalog_test {

TEST(FirmwareCatalog, TypeNames) {
    struct Case {
        uint32 type;
        const char* name;
    } const cases[] = {
        {0, "(Unknown)"},  {8, "(Unknown)"},  {10, "(Unknown)"}, {20, "(Unknown)"},
        {21, "(Unknown)"}, {68, "(Unknown)"}, {255, "(Unknown)"}, {1000, "(Unknown)"},
        {57, "\"TONG\" Disk Controller"}, {1, "400/800 OS-A"}, {7, "BASIC"}, {61, "820"},
        {24, "Happy 810"}, {66, "Speedy XF"}, {9, "Ultimate1MB"}, {67, "Karin Maxi Drive"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(GetFirmwareTypeName(c.type), c.name) << c.type;
    EXPECT_STREQ(GetFirmwareTypeName(kQVFirmwareType_Basic), "BASIC");
    EXPECT_STREQ(GetFirmwareTypeName(kQVFirmwareType_5200Cartridge), "(Unknown)");
}

TEST(FirmwareCatalog, CategoriesCoverEveryNamedTypeOnce) {
    const char* const names[] = {"Computer", "Printers", "Disk Drives", "Hardware"};
    const size_t counts[] = {12, 3, 24, 24};
    std::set<uint32> seen;
    for (size_t c = 0; c < kFwCategoryCount; ++c) {
        EXPECT_STREQ(kFwCategories[c].mpName, names[c]);
        EXPECT_EQ(kFwCategories[c].mCount, counts[c]);
        for (size_t i = 0; i < kFwCategories[c].mCount; ++i)
            EXPECT_TRUE(seen.insert(kFwCategories[c].mpTypes[i].mType).second) << kFwCategories[c].mpTypes[i].mType;
    }
    // The ids left out are exactly the ones without a display name; the rest have a registry name.
    for (uint32 type = 0; type < kQVFirmwareTypeCount; ++type) {
        const bool unlisted = type == 0 || type == 8 || type == 10 || type == 20 || type == 21;
        EXPECT_EQ(seen.count(type) == 0, unlisted) << type;
        if (!unlisted) {
            EXPECT_STRNE(QVGetFirmwareTypeName((QVFirmwareType)type), "") << type;
        }
    }
}

TEST(FirmwareCatalog, ComboListIsBuiltOnceInCategoryOrder) {
    for (int i = 0; i < 5; ++i)
        BuildFwTypeCombo();
    const std::vector<FwTypeComboEntry>& v = BuildFwTypeCombo();
    ASSERT_EQ(v.size(), 63u);
    EXPECT_EQ(v[0].mType, 1);
    EXPECT_STREQ(v[0].mpName, "400/800 OS-A");
    EXPECT_EQ(v[11].mType, 7);
    EXPECT_EQ(v[12].mType, 61);
    EXPECT_STREQ(v[12].mpName, "820");
    EXPECT_EQ(v[15].mType, 23);
    EXPECT_EQ(v[39].mType, 9);
    EXPECT_EQ(v[62].mType, 67);
    EXPECT_STREQ(v[62].mpName, "Karin Maxi Drive");
    EXPECT_EQ(FindFwTypeComboIndex(61), 12);
    EXPECT_EQ(FindFwTypeComboIndex(0), -1);
    EXPECT_EQ(FindFwTypeComboIndex(8), -1);
}

TEST(FirmwareCatalog, RoleNames) {
    const char* const names[] = {"BASIC rev. A", "BASIC rev. B", "BASIC rev. C", "OS-A",
                                 "OS-B", "XL/XE OS ver. 2", "XL/XE/XEGS OS ver. 4"};
    for (int role = 1; role <= 7; ++role)
        EXPECT_STREQ(kFwSpecificNames[role - 1], names[role - 1]) << role;
}

TEST(FirmwareCatalog, CompareFoldsOnlyAsciiLetters) {
    EXPECT_EQ(FwCompareNoCase("Basic", "BASIC"), 0);
    EXPECT_LT(FwCompareNoCase("820", "BASIC"), 0);
    EXPECT_LT(FwCompareNoCase("1050", "400/800 OS-A"), 0);
    EXPECT_LT(FwCompareNoCase("abc", "abcd"), 0);
    // '_' (0x5F) sits between the upper and lower letters: folding to lower case puts it first.
    EXPECT_LT(FwCompareNoCase("_", "a"), 0);
    EXPECT_LT(FwCompareNoCase("_", "A"), 0);
    // Bytes above 0x7F compare by value, after every ASCII letter.
    EXPECT_GT(FwCompareNoCase("\xC3\x84", "z"), 0);
    EXPECT_NE(FwCompareNoCase("\xC3\xA4", "\xC3\x84"), 0);
}

TEST(FirmwareCatalog, ManagerListOrder) {
    std::vector<FwListRowKey> rows = {
        {7, 0, "- No firmware -"},      // BASIC placeholder
        {7, 5, "zeta basic"},           // BASIC
        {7, 6, "Alpha BASIC"},          // BASIC
        {61, 7, "my 820"},              // "820"
        {26, 8, "x"},                   // "1050"
        {1, 9, "os a"},                 // "400/800 OS-A"
        {21, 10, "relocator"},          // "(Unknown)", id 21
        {8, 11, "cart"},                // "(Unknown)", id 8
        {8, 0, "- No firmware -"},      // placeholder of type 8
    };
    std::sort(rows.begin(), rows.end(), FwManagerRowLess);
    const std::vector<std::pair<uint32, std::string>> expected = {
        {8, "cart"}, {8, "- No firmware -"}, {21, "relocator"}, {26, "x"}, {1, "os a"},
        {61, "my 820"}, {7, "Alpha BASIC"}, {7, "zeta basic"}, {7, "- No firmware -"},
    };
    ASSERT_EQ(rows.size(), expected.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].mType, expected[i].first) << i;
        EXPECT_EQ(rows[i].mpLabel, expected[i].second) << i;
    }
}

TEST(FirmwareCatalog, AuditListOrder) {
    EXPECT_TRUE(FwAuditRowLess("5200 OS", "zz", "BASIC", "aa"));
    EXPECT_TRUE(FwAuditRowLess("BASIC", "atari basic", "basic", "Atari BASIC rev. B"));
    EXPECT_FALSE(FwAuditRowLess("BASIC", "Atari BASIC rev. B", "basic", "atari basic"));
    EXPECT_FALSE(FwAuditRowLess("BASIC", "Same", "BASIC", "same"));
}

}  // namespace firmwarecatalog_test

#include <core/enumtable.h>

#include <gtest/gtest.h>

#include <string>

namespace enumtable_test {

enum class HardwareMode : uint32 { k800, k800XL, k5200, kXEGS, k1200XL, k130XE, k1400XL };

constexpr QVEnumLookupEntry kHardwareModeEntries[] = {
    QVEnumEntry("800", HardwareMode::k800),       QVEnumEntry("800xl", HardwareMode::k800XL),
    QVEnumEntry("5200", HardwareMode::k5200),     QVEnumEntry("XEGS", HardwareMode::kXEGS),
    QVEnumEntry("1200xl", HardwareMode::k1200XL), QVEnumEntry("130xe", HardwareMode::k130XE),
    QVEnumEntry("1400xl", HardwareMode::k1400XL),
};
constexpr QVEnumLookupTable kHardwareModeTable = QVMakeEnumLookupTable(kHardwareModeEntries, HardwareMode::k800XL);

// A default that is not the first entry, and one value under two names.
constexpr QVEnumLookupEntry kMemoryEntries[] = {
    QVEnumEntry("48k", 0), QVEnumEntry("64k", 1), QVEnumEntry("320k", 4),
    QVEnumEntry("rambo", 4), QVEnumEntry("", 9), QVEnumEntry("a-b", 10),
};
constexpr QVEnumLookupTable kMemoryTable = QVMakeEnumLookupTable(kMemoryEntries, 4);

static_assert(QVEnumNameHash("default") == 0x3F1CCB38);
static_assert(QVEnumNameHash("performance") == 0x2084EA21);
static_assert(QVEnumNameHash("efficiency") == 0x3DE144E2);

}  // namespace enumtable_test

template<>
const QVEnumLookupTable& QVGetEnumLookupTable<enumtable_test::HardwareMode>() {
    return enumtable_test::kHardwareModeTable;
}

namespace enumtable_test {

TEST(EnumTableTest, NameHash) {
    EXPECT_EQ(QVEnumNameHash(""), 0x811C9DC5u);
    EXPECT_EQ(QVEnumNameHash("default"), 0x3F1CCB38u);
    EXPECT_EQ(QVEnumNameHash("DeFaulT"), 0x3F1CCB38u);
    EXPECT_EQ(QVEnumNameHash("performance"), 0x2084EA21u);
    EXPECT_EQ(QVEnumNameHash("efficiency"), 0x3DE144E2u);
}

TEST(EnumTableTest, NarrowParse) {
    struct Case {
        const char* text;
        bool valid;
        uint32 value;
    };
    const Case cases[] = {
        {"xegs", true, 3},   {"XEGS", true, 3},  {"XeGs", true, 3},   {"800XL", true, 1},
        {"800", true, 0},    {"1400XL", true, 6}, {"800 ", false, 1}, {" 800", false, 1},
        {"800x", false, 1},  {"", false, 1},
    };

    for (const Case& c : cases) {
        const QVEnumParseResult<uint32> r = QVParseEnum(kHardwareModeTable, KQStringSpanA(c.text));
        EXPECT_EQ(r.mValid, c.valid) << '"' << c.text << '"';
        EXPECT_EQ(r.mValue, c.value) << '"' << c.text << '"';
    }

    // Only the listed span is parsed, not the text after it.
    const char* text = "130xe-extra";
    const QVEnumParseResult<uint32> r = QVParseEnum(kHardwareModeTable, KQStringSpanA(text, 5));
    EXPECT_TRUE(r.mValid);
    EXPECT_EQ(r.mValue, 5u);
}

TEST(EnumTableTest, FailedParseGivesTheDefault) {
    const QVEnumParseResult<uint32> bad = QVParseEnum(kMemoryTable, KQStringSpanA("64k "));
    EXPECT_FALSE(bad.mValid);
    EXPECT_EQ(bad.mValue, 4u);

    // The hash masks bit 5 of every byte, not only of letters: '-' (0x2D) and CR (0x0D) hash
    // alike, and the name comparison must still tell them apart.
    const QVEnumParseResult<uint32> collide = QVParseEnum(kMemoryTable, KQStringSpanA("a\rb"));
    EXPECT_FALSE(collide.mValid);
    EXPECT_EQ(collide.mValue, 4u);
    EXPECT_EQ(QVEnumNameHash("a\rb"), QVEnumNameHash("a-b"));

    const QVEnumParseResult<uint32> wideCollide = QVParseEnum(kMemoryTable, KQStringSpanW(L"a\rb"));
    EXPECT_FALSE(wideCollide.mValid);

    // The empty text matches only an empty name.
    EXPECT_EQ(QVParseEnum(kMemoryTable, KQStringSpanA("")).mValue, 9u);
    EXPECT_FALSE(QVParseEnum(kHardwareModeTable, KQStringSpanW(L"")).mValid);
}

TEST(EnumTableTest, WideParse) {
    struct Case {
        const wchar_t* text;
        bool valid;
        uint32 value;
    };
    const Case cases[] = {
        {L"xegs", true, 3},   {L"XeGs", true, 3},     {L"800XL", true, 1},    {L"130XE", true, 5},
        {L"800 ", false, 1},
        // Characters above U+00FF whose low byte would complete a name: U+0130 ends in '0',
        // U+0145 in 'E'.
        {L"80\u0130", false, 1}, {L"X\u0145GS", false, 1},
    };

    for (const Case& c : cases) {
        const QVEnumParseResult<uint32> r = QVParseEnum(kHardwareModeTable, KQStringSpanW(c.text));
        EXPECT_EQ(r.mValid, c.valid) << (int)c.text[0];
        EXPECT_EQ(r.mValue, c.value) << (int)c.text[0];
    }

    EXPECT_EQ(QVParseEnum(kMemoryTable, KQStringSpanW(L"RAMBO")).mValue, 4u);
    EXPECT_EQ(QVParseEnum(kMemoryTable, KQStringSpanW(L"A-B")).mValue, 10u);
}

TEST(EnumTableTest, TypedParse) {
    const QVEnumParseResult<HardwareMode> ok = QVParseEnum<HardwareMode>("1200XL");
    EXPECT_TRUE(ok.mValid);
    EXPECT_EQ(ok.mValue, HardwareMode::k1200XL);

    const QVEnumParseResult<HardwareMode> bad = QVParseEnum<HardwareMode>("1300xl");
    EXPECT_FALSE(bad.mValid);
    EXPECT_EQ(bad.mValue, HardwareMode::k800XL);
}

TEST(EnumTableTest, ToString) {
    EXPECT_STREQ(QVEnumToString(kHardwareModeTable, 3), "XEGS");
    EXPECT_STREQ(QVEnumToString(kMemoryTable, 4), "320k");
    EXPECT_STREQ(QVEnumToString(kMemoryTable, 5), "");
    EXPECT_STREQ(QVEnumToString(kHardwareModeTable, 0xFFFFFFFF), "");
}

}  // namespace enumtable_test

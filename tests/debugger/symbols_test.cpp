// The symbol store: the nearest-symbol lookup and its one-candidate rule, the deferred sort,
// lengths beyond 16 bits, bank-0-global symbols, read and write register names, file names
// (canonical form, matching from the end, the 16-bit id limit) and source lines (first wins,
// the search upwards).
#include <debugger/symbols.h>

#include <base/refcount.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace symbols_test {

// "name" or "-" for no symbol.
std::string Lookup(QVSymbolStore& store, uint32 offset, uint32 mask = kQVSymbolAny) {
    QVSymbol sym{};
    return store.LookupSymbol(offset, mask, sym) ? std::string(sym.mpName) : std::string("-");
}

std::vector<std::string> Names(QVSymbolStore& store) {
    std::vector<std::string> names;
    for (uint32 i = 0; i < store.GetSymbolCount(); ++i) {
        QVSymbolInfo info{};
        store.GetSymbol(i, info);
        names.push_back(info.mpName);
    }
    return names;
}

TEST(SymbolStore, NearestSymbolOfTheKindDecides) {
    QVSymbolStore s;
    s.AddSymbol(0x2010, "B", 1, kQVSymbolAny);
    s.AddSymbol(0x2000, "A", 0x100, kQVSymbolAny);
    s.AddSymbol(0x3000, "OPEN", 0, kQVSymbolExecute);
    s.AddSymbol(0x3100, "WONLY", 1, kQVSymbolWrite);
    s.AddSymbol(0xE000, "HUGE", 70000, kQVSymbolAny);
    s.AddReadWriteRegisterSymbol(0xD200, "AUDF1", "POT0");

    struct Case {
        uint32 mOffset;
        uint32 mMask;
        const char* mpExpected;
    } const cases[] = {
        {0x1FFF, kQVSymbolAny, "-"},         // below the first
        {0x2000, kQVSymbolAny, "A"},         //
        {0x200F, kQVSymbolAny, "A"},         //
        {0x2010, kQVSymbolAny, "B"},         //
        {0x2020, kQVSymbolAny, "-"},         // B is nearest and too short; A is not tried
        {0x3000, kQVSymbolExecute, "OPEN"},  //
        {0x30FF, kQVSymbolExecute, "OPEN"},  // length 0 reaches the next symbol of the kind
        {0x3100, kQVSymbolExecute, "OPEN"},  // the write-only symbol is not of the kind
        {0x3100, kQVSymbolRead, "-"},        // OPEN is not readable, A ends at $20FF
        {0x3100, kQVSymbolWrite, "WONLY"},   //
        {0x3101, kQVSymbolWrite, "-"},       //
        {0xE000 + 69999, kQVSymbolAny, "HUGE"},  // 70,000 is stored as unlimited
        {0x30000, kQVSymbolAny, "HUGE"},     //
        {0xD200, kQVSymbolRead, "POT0"},     //
        {0xD200, kQVSymbolWrite, "AUDF1"},   //
    };
    for (const Case& c : cases)
        EXPECT_EQ(Lookup(s, c.mOffset, c.mMask), c.mpExpected) << std::hex << c.mOffset << " mask " << c.mMask;

    QVSymbolStore empty;
    EXPECT_EQ(Lookup(empty, 0), "-");
}

TEST(SymbolStore, InsertionOrderUntilAnOffsetLookupOrRemoval) {
    QVSymbolStore s;
    s.AddSymbol(0x3000, "C", 1, kQVSymbolAny);
    s.AddSymbol(0x1000, "A", 1, kQVSymbolAny);
    s.AddSymbol(0x2000, "B", 1, kQVSymbolAny);
    // Offsets above $7FFFFFFF sort as unsigned numbers.
    s.AddSymbol(0x80000000, "HIGH", 1, kQVSymbolAny);

    // Name lookups and indexing keep the order of insertion.
    EXPECT_EQ(s.LookupSymbol("b"), 0x2000u);
    EXPECT_EQ(s.LookupSymbol("nosuch"), 0xFFFFFFFFu);
    EXPECT_EQ(Names(s), (std::vector<std::string>{"C", "A", "B", "HIGH"}));

    EXPECT_EQ(Lookup(s, 0x1000), "A");
    EXPECT_EQ(Names(s), (std::vector<std::string>{"A", "B", "C", "HIGH"}));

    s.AddSymbol(0x0800, "Z", 1, kQVSymbolAny);
    EXPECT_EQ(Names(s).back(), "Z");
    s.RemoveSymbol(0x2000);
    EXPECT_EQ(Names(s), (std::vector<std::string>{"Z", "A", "C", "HIGH"}));
    s.RemoveSymbol(0x2001);  // nothing there
    EXPECT_EQ(s.GetSymbolCount(), 4u);
}

TEST(SymbolStore, RemoveTakesOneOfTwoAtAnOffset) {
    QVSymbolStore s;
    s.AddSymbol(0x2000, "ONE", 1, kQVSymbolAny);
    s.AddSymbol(0x2000, "TWO", 1, kQVSymbolAny);
    const std::string found = Lookup(s, 0x2000);
    EXPECT_TRUE(found == "ONE" || found == "TWO");
    s.RemoveSymbol(0x2000);
    ASSERT_EQ(s.GetSymbolCount(), 1u);
    EXPECT_NE(Lookup(s, 0x2000), "-");
    s.RemoveSymbol(0x2000);
    EXPECT_EQ(Lookup(s, 0x2000), "-");
}

TEST(SymbolStore, AddressesAreBaseRelativeAndBankZeroCanBeGlobal) {
    QVSymbolStore s;
    s.Init(0xD800, 0x800);
    s.AddSymbol(0xD8E6, "FASC", 1, kQVSymbolAny);
    EXPECT_EQ(s.GetDefaultBase(), 0xD800u);
    EXPECT_EQ(s.GetDefaultSize(), 0x800u);
    QVSymbol sym{};
    ASSERT_TRUE(s.LookupSymbol(0xE6, kQVSymbolAny, sym));
    EXPECT_EQ(sym.mOffset, 0xE6u);
    EXPECT_EQ(s.LookupSymbol("FASC"), 0xE6u);

    // A bank-0 label names its 16-bit address in every bank once the store is marked.
    QVSymbolStore banked;
    banked.Init(0, 0xFFFFFFFF);
    banked.AddSymbol(0x2000, "COMMON", 2, kQVSymbolAny);
    EXPECT_EQ(Lookup(banked, 0x52001), "-");
    banked.SetBank0Global(true);
    EXPECT_EQ(Lookup(banked, 0x52001), "COMMON");
    EXPECT_EQ(Lookup(banked, 0x52002), "-");

    // Records made with AddName go in as they are.
    QVSymbolStore records;
    const QVSymbolStore::Symbol rec[] = {{records.AddName(KQStringSpanA("REC")), 0x40, kQVSymbolRead, 4, 2, 7}};
    records.AddSymbols(kqvector_view<const QVSymbolStore::Symbol>(rec));
    ASSERT_TRUE(records.LookupSymbol(0x43, kQVSymbolRead, sym));
    EXPECT_STREQ(sym.mpName, "REC");
    EXPECT_EQ(sym.mFileId, 2);
    EXPECT_EQ(sym.mLine, 7);

    kqrefptr<IQVCustomSymbolStore> custom;
    IQVCustomSymbolStore* raw = nullptr;
    QVCreateCustomSymbolStore(&raw);
    custom = raw;
    raw->Release();
    EXPECT_EQ(custom->GetDefaultBase(), 0u);
    EXPECT_EQ(custom->GetDefaultSize(), 0x10000u);
    EXPECT_EQ(custom->GetSymbolCount(), 0u);
}

TEST(SymbolStore, FileNamesAreCanonicalAndMatchedFromTheirEnds) {
    QVSymbolStore s;
    const uint16 x = s.AddFileName(L"src/lib//x.s");
    EXPECT_EQ(x, 1);
    EXPECT_EQ(s.AddFileName(L"SRC\\LIB\\X.S"), x);
    EXPECT_STREQ(s.GetFileName(x), L"src\\lib\\x.s");
    const uint16 unc = s.AddFileName(L"\\\\server//share/y.c");
    EXPECT_STREQ(s.GetFileName(unc), L"\\\\server\\share\\y.c");
    const uint16 main = s.AddFileName(L"src\\main.c");
    const uint16 xmain = s.AddFileName(L"xmain.c");
    EXPECT_EQ(s.GetFileName(0), nullptr);
    EXPECT_EQ(s.GetFileName(99), nullptr);

    struct Case {
        const wchar_t* mpPath;
        uint16 mId;
        int mQuality;
    } const cases[] = {
        {L"main.c", main, 10000 * 6 - 10},          // not xmain.c: no component boundary there
        {L"C:/work/SRC/MAIN.C", main, 10000 * 10 - 10},
        {L"lib/x.s", x, 10000 * 7 - 11},
        {L"x.s", x, 10000 * 3 - 11},
        {L"ain.c", 0, 0},
        {L"other.c", 0, 0},
    };
    for (const Case& c : cases) {
        int quality = -1;
        EXPECT_EQ(s.GetFileId(c.mpPath, &quality), c.mId) << KQTextWToU8(KQStringSpanW(c.mpPath)).c_str();
        EXPECT_EQ(quality, c.mQuality) << KQTextWToU8(KQStringSpanW(c.mpPath)).c_str();
    }
    EXPECT_EQ(s.GetFileId(L"xmain.c", nullptr), xmain);
}

TEST(SymbolStore, TheSixtyFiveThousandFiveHundredThirtySixthFileHasNoId) {
    QVSymbolStore s;
    for (uint32 i = 1; i <= 65535; ++i)
        ASSERT_EQ(s.AddFileName(std::to_wstring(i).c_str()), i);
    // No id is left for further names, nor do they wrap round onto the first ids.
    EXPECT_EQ(s.AddFileName(L"one too many"), 0);
    EXPECT_EQ(s.AddFileName(L"two too many"), 0);
    EXPECT_EQ(s.GetFileId(L"one too many", nullptr), 0);
    EXPECT_EQ(s.GetFileId(L"two too many", nullptr), 0);
    EXPECT_EQ(s.AddFileName(L"65535"), 65535);
    EXPECT_STREQ(s.GetFileName(65535), L"65535");
    EXPECT_EQ(s.GetFileName(1), std::wstring(L"1"));
}

TEST(SymbolStore, FirstLineAtAnOffsetAndFirstOffsetOfALineWin) {
    QVSymbolStore s;
    const uint16 f = s.AddFileName(L"a.c");
    const uint16 g = s.AddFileName(L"b.c");
    s.AddSourceLine(f, 10, 0x100, 4);
    s.AddSourceLine(f, 11, 0x100, 4);  // same offset: only the line map takes it
    s.AddSourceLine(f, 10, 0x200, 4);  // same line: only the offset map takes it
    s.AddSourceLine(g, 5, 0x180, 0);
    s.AddSourceLine(f, 12, 0x300, 0);

    uint32 offset = 0;
    ASSERT_TRUE(s.GetOffsetForLine({0, 10, f}, offset));
    EXPECT_EQ(offset, 0x100u);
    ASSERT_TRUE(s.GetOffsetForLine({0, 11, f}, offset));
    EXPECT_EQ(offset, 0x100u);
    EXPECT_FALSE(s.GetOffsetForLine({0, 13, f}, offset));

    kqfastvector<QVSourceLineInfo> lines;
    s.GetLines(f, lines);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].mOffset, 0x100u);
    EXPECT_EQ(lines[0].mLine, 10);
    EXPECT_EQ(lines[1].mOffset, 0x200u);
    EXPECT_EQ(lines[1].mLine, 10);
    EXPECT_EQ(lines[2].mOffset, 0x300u);

    // offset, search upwards, expected line (0: none).
    struct Case {
        uint32 mOffset;
        bool mbUp;
        uint16 mLine;
    } const cases[] = {
        {0x0FF, false, 0}, {0x100, false, 10}, {0x103, false, 10}, {0x104, false, 0}, {0x17F, false, 0},
        {0x180, false, 5}, {0x1FF, false, 5},  {0x2FF, false, 0},  {0x9000, false, 12},
        // Upwards only an entry of length 0 reaches back.
        {0x0FF, true, 0},  {0x101, true, 5},   {0x181, true, 0},   {0x2FF, true, 12}, {0x300, true, 0},
    };
    for (const Case& c : cases) {
        QVSourceLineInfo info{};
        const bool found = s.GetLineForOffset(c.mOffset, c.mbUp, info);
        EXPECT_EQ(found ? info.mLine : 0, c.mLine) << std::hex << c.mOffset << (c.mbUp ? " up" : "");
    }
}

TEST(SymbolStore, DirectivesAreReplacedWhole) {
    QVSymbolStore s;
    const QVSymbolStore::Directive d[] = {
        {QVSymbolDirectiveType::Assert, 0x3000, s.AddName(KQStringSpanA("a==1"))},
        {QVSymbolDirectiveType::Trace, 0x3002, s.AddName(KQStringSpanA("x=%d"))},
    };
    s.SetDirectives(kqvector_view<const QVSymbolStore::Directive>(d));
    ASSERT_EQ(s.GetDirectiveCount(), 2u);
    QVSymbolDirectiveInfo info{};
    s.GetDirective(1, info);
    EXPECT_EQ(info.mType, QVSymbolDirectiveType::Trace);
    EXPECT_EQ(info.mOffset, 0x3002u);
    EXPECT_STREQ(info.mpArguments, "x=%d");
    s.SetDirectives(kqvector_view<const QVSymbolStore::Directive>(d, 1));
    EXPECT_EQ(s.GetDirectiveCount(), 1u);
}

}  // namespace symbols_test

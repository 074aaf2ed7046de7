// The assembler listing and label file readers on fixtures in the layouts of MADS, xasm, the
// CC65 label list, plain address labels and the kernel listing (listing_fixtures.py, one per
// line form and comment command), each loaded through the detection as the debugger loads
// them and compared with what the fixture says it holds.
#include <debugger/symfile.h>
#include <debugger/symbols.h>

#include <base/refcount.h>
#include <base/text.h>

#include <support/testfiles.h>
#include <support/testpaths.h>

#include "symfiletest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace symfilelisting_test {

std::string Hex(uint32 v) { return QVTestHex(v); }

// The store in the fixtures' terms: range, bank-0 mark, symbols in order, lines by file name
// and offset, directives in order.
std::string Describe(QVSymbolStore& store) {
    const uint32 base = store.GetDefaultBase();
    std::string out = "range " + Hex(base) + " " + Hex(store.GetDefaultSize()) + "\n";
    out += std::string("global ") + (store.IsBank0Global() ? "1" : "0") + "\n";
    for (uint32 i = 0; i < store.GetSymbolCount(); ++i) {
        QVSymbolInfo info{};
        store.GetSymbol(i, info);
        out += std::string("sym ") + info.mpName + " " + Hex(base + info.mOffset) + "\n";
    }
    std::vector<std::tuple<std::string, uint32, uint32>> lines;
    for (uint16 id = 1; store.GetFileName(id); ++id) {
        const std::string name = KQTextWToU8(KQStringSpanW(store.GetFileName(id))).c_str();
        kqfastvector<QVSourceLineInfo> fileLines;
        store.GetLines(id, fileLines);
        for (const QVSourceLineInfo& l : fileLines)
            lines.emplace_back(name, base + l.mOffset, l.mLine);
    }
    std::sort(lines.begin(), lines.end());
    for (const auto& [name, offset, line] : lines)
        out += "line " + name + " " + std::to_string(line) + " " + Hex(offset) + "\n";
    for (uint32 i = 0; i < store.GetDirectiveCount(); ++i) {
        QVSymbolDirectiveInfo d{};
        store.GetDirective(i, d);
        out += std::string("dir ") + (d.mType == QVSymbolDirectiveType::Assert ? "assert " : "trace ") +
               Hex(d.mOffset) + " " + d.mpArguments + "\n";
    }
    return out;
}

TEST(SymbolFileListings, EveryFixtureLoadsAsItSays) {
    QVTestTempDir dir("qvlisting");
    ASSERT_TRUE(dir.ok());
    std::string manifest;
    ASSERT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " '" + QVTestSourceDir(__FILE__) + "/listing_fixtures.py' '" +
                                   dir / "" + "'",
                               &manifest),
              0);
    std::istringstream in(manifest);
    std::string name, path;
    int cases = 0;
    while (in >> name >> path) {
        SCOPED_TRACE(name);
        const std::vector<uint8> expected = QVTestReadFile(dir / (name + ".expect"));
        IQVSymbolStore* raw = nullptr;
        ASSERT_NO_THROW(QVLoadSymbols(KQTextU8ToW(KQStringSpanA(path.c_str())).c_str(), &raw));
        kqrefptr<IQVSymbolStore> store(raw);
        raw->Release();
        // The loaders make QVSymbolStore objects.
        EXPECT_EQ(Describe(static_cast<QVSymbolStore&>(*store)), std::string(expected.begin(), expected.end()));
        ++cases;
    }
    EXPECT_EQ(cases, 13);
}

// The bank-0 mark is what lets a bank-0 label name its address in another bank.
TEST(SymbolFileListings, BankZeroGlobalLabelsNameEveryBank) {
    QVTestTempDir dir("qvlisting");
    ASSERT_TRUE(dir.ok());
    for (const bool mark : {false, true}) {
        const std::string path = dir / "g.lst";
        FILE* f = fopen(path.c_str(), "wb");
        ASSERT_TRUE(f);
        fprintf(f, "mads 2.1.0\r\nLabel table:\r\n00 2000 COMMON\r\n01 0000 __QVBANK_01_RAM\r\n%s",
                mark ? "00 0000 __QVBANK_00_GLOBAL\r\n" : "");
        fclose(f);
        IQVSymbolStore* raw = nullptr;
        QVLoadSymbols(KQTextU8ToW(KQStringSpanA(path.c_str())).c_str(), &raw);
        kqrefptr<IQVSymbolStore> store(raw);
        raw->Release();
        EXPECT_EQ(store->GetSymbolCount(), 1u);
        QVSymbol sym{};
        EXPECT_EQ(store->LookupSymbol(0x72000, kQVSymbolAny, sym), mark);
        EXPECT_TRUE(store->LookupSymbol(0x2000, kQVSymbolAny, sym));
    }
}

}  // namespace symfilelisting_test

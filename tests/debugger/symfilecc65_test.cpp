// The CC65 tool chain's symbol files, made by cl65 while the test runs: the debug information
// of a C program and of an assembler program against an independent reader of the same file
// (cc65dbg.py) and the linker's label list, the label list itself, and ca65's listing, which
// is refused. Then the reader's handling of hand-made records.
#include <debugger/symfile.h>
#include <debugger/symbols.h>

#include <base/refcount.h>
#include <base/stream.h>
#include <base/text.h>

#include <support/testfiles.h>
#include <support/testpaths.h>

#include "symfiletest.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace symfilecc65_test {

bool Missing(const char* tool) { return QVTestToolMissing(tool); }

// Returns null when the file can't be loaded, so callers test the result before using it. The
// message goes to error if the caller passed one.
kqrefptr<IQVSymbolStore> Load(const std::string& path, std::string* error = nullptr) {
    QVTestLoadedSymbols loaded = QVTestLoadSymbolFile(path);
    if (error)
        *error = loaded.mError;
    return loaded.mpStore;
}

// Feeds text straight to the loader. The texts begin with the "version" line, by which the debug
// information is recognised. Unlike Load, it doesn't catch the reader's exception, so a refused
// text fails the test that called it.
kqrefptr<IQVSymbolStore> LoadText(const std::string& text) {
    KQMemoryStream stream(text.data(), (uint32)text.size());
    IQVSymbolStore* raw = nullptr;
    QVLoadSymbols(L"x.dbg", stream, &raw);
    kqrefptr<IQVSymbolStore> store(raw);
    raw->Release();
    return store;
}

// cl65 -g -t atari (with the assembler configuration for .s) -Wl --dbgfile -Ln -m on a copy of
// the program in a folder of its own; the outputs are <dir>/prog.*.
class Cc65Program {
public:
    // Builds in the constructor, so that a test has its files as soon as the object exists.
    // Without cl65 or a temporary folder it returns early and mbBuilt stays false. A test must
    // therefore check for the missing tool, and skip, before it asserts Built().
    explicit Cc65Program(const char* source) : mDir("qvcc65") {
        if (Missing(QV_CL65) || !mDir.ok())
            return;
        const std::string src = QVTestSourceDir(__FILE__) + "/programs/" + source;
        const bool assembler = std::string(source).ends_with(".s");
        // The fixed name gives both kinds of program the same output paths, and working on a copy
        // keeps what the tools write out of the source tree.
        const std::string copy = mDir / (assembler ? "prog.s" : "prog.c");
        // The steps are joined by &&, so the first failure decides the exit code. 2>&1 brings
        // cl65's own messages into the output, which is shown if the build fails.
        const std::string cmd = "cp '" + src + "' '" + copy + "' && cd '" + mDir / "" + "' && '" + QV_CL65 +
                                "' -g -t atari " + (assembler ? "-C atari-asm.cfg " : "") +
                                "-Wl --dbgfile,prog.dbg -Ln prog.lbl -m prog.map -o prog.xex '" + copy + "' 2>&1";
        std::string out;
        mbBuilt = QVTestRunCommand(cmd, &out) == 0;
        // googletest's ASSERT macros can't be used in a constructor. The failure is recorded here,
        // and the test stops at its own assertion on Built().
        EXPECT_TRUE(mbBuilt) << out;
    }

    bool Built() const { return mbBuilt; }
    std::string Path(const char* name) const { return mDir / name; }

    // The independent reader's lines, by kind.
    std::map<std::string, std::vector<std::string>> Reference() const {
        // Groups the script's lines by their first word and leaves them whole and in order: a line
        // that starts with "sym " goes under "sym". A kind that doesn't occur yields an empty list
        // when indexed.
        std::string out;
        EXPECT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " '" + QVTestSourceDir(__FILE__) + "/cc65dbg.py' '" +
                                       Path("prog.dbg") + "'",
                                   &out),
                  0);
        std::map<std::string, std::vector<std::string>> kinds;
        std::istringstream in(out);
        for (std::string line; std::getline(in, line);)
            kinds[line.substr(0, line.find(' '))].push_back(line);
        return kinds;
    }

    // The linker's label list in file order: each name without its dot, and its address.
    std::vector<std::pair<std::string, uint32>> LabelLines() const {
        // A line such as "al 002000 .go" becomes the pair "go" and 0x2000. Reading stops at the
        // first group that lacks one of its three words.
        std::vector<std::pair<std::string, uint32>> labels;
        const std::vector<uint8> file = QVTestReadFile(Path("prog.lbl"));
        std::istringstream in(std::string(file.begin(), file.end()));
        std::string al, hex, name;
        while (in >> al >> hex >> name)
            labels.emplace_back(name.substr(1), (uint32)std::stoul(hex, nullptr, 16));
        return labels;
    }
    // For lookups by name. Where a name occurs more than once the map keeps its first address, so
    // the test of the label list compares LabelLines() instead.
    std::map<std::string, uint32> Labels() const {
        const auto lines = LabelLines();
        return std::map<std::string, uint32>(lines.begin(), lines.end());
    }

private:
    QVTestTempDir mDir;
    bool mbBuilt = false;
};

std::string Hex(uint32 v) { return QVTestHex(v); }

// Writes the symbols in the form of the script's "sym" lines, so that the two can be compared as
// text. The offset is printed as the address, which holds because stores read from these files
// have base 0.
std::vector<std::string> SymbolLines(IQVSymbolStore& store) {
    std::vector<std::string> lines;
    for (uint32 i = 0; i < store.GetSymbolCount(); ++i) {
        QVSymbolInfo info{};
        store.GetSymbol(i, info);
        lines.push_back(std::string("sym ") + info.mpName + " " + Hex(info.mOffset) + " " + Hex(info.mLength));
    }
    return lines;
}

// "at FILE LINE START" for every line entry of the store, by address.
std::vector<std::string> LineEntries(IQVSymbolStore& store) {
    // File ids run from 1 without gaps, so the first null name ends the loop. The address is kept
    // beside the text for sorting: sorted as text alone, the entries would be grouped by file
    // name.
    std::vector<std::pair<uint32, std::string>> entries;
    for (uint16 id = 1; store.GetFileName(id); ++id) {
        kqfastvector<QVSourceLineInfo> lines;
        store.GetLines(id, lines);
        const std::string name = KQTextWToU8(KQStringSpanW(store.GetFileName(id))).c_str();
        for (const QVSourceLineInfo& l : lines)
            entries.emplace_back(l.mOffset, "at " + name + " " + std::to_string(l.mLine) + " " + Hex(l.mOffset));
    }
    std::sort(entries.begin(), entries.end());
    std::vector<std::string> out;
    for (const auto& e : entries)
        out.push_back(e.second);
    return out;
}

// Checks the store from both sides: the script's view of the whole file, and the linker's
// addresses for three functions. The expected lists must not be short, or two empty results would
// pass as equal.
TEST(CC65DebugInfo, CProgramMatchesTheLinkersFilesAndAnIndependentReader) {
    Cc65Program prog("symprog.c");
    if (Missing(QV_CL65))
        GTEST_SKIP() << "cl65 (package cc65) is not installed";
    ASSERT_TRUE(prog.Built());
    kqrefptr<IQVSymbolStore> store = Load(prog.Path("prog.dbg"));
    ASSERT_TRUE(store);
    auto ref = prog.Reference();

    // Symbols: the same records in the same order, with the store's 16-bit lengths.
    std::vector<std::string> expectedSymbols;
    for (const std::string& line : ref["sym"]) {
        std::istringstream in(line);
        std::string kind, name, value, size;
        in >> kind >> name >> value >> size;
        const uint32 length = (uint32)std::stoul(size, nullptr, 16);
        // The store keeps lengths in 16 bits, with 0 for unlimited: 0xFFFF stays as it is, 0x10000
        // becomes 0.
        expectedSymbols.push_back("sym " + name + " " + value + " " + Hex(length < 0x10000 ? length : 0));
    }
    ASSERT_GT(expectedSymbols.size(), 3u);
    // This has to come before the lookups by address below, which may sort the store and lose the
    // file's order.
    EXPECT_EQ(SymbolLines(*store), expectedSymbols);

    // Each function sits at its label in the linker's label list.
    const std::map<std::string, uint32> labels = prog.Labels();
    for (const char* fn : {"_twice", "_fill", "_main"}) {
        // Ends the test with the function's name; labels.at would otherwise throw on a missing
        // label.
        ASSERT_TRUE(labels.count(fn)) << fn;
        EXPECT_EQ(store->LookupSymbol(fn), labels.at(fn)) << fn;
        QVSymbol sym{};
        ASSERT_TRUE(store->LookupSymbol(labels.at(fn), kQVSymbolExecute, sym));
        EXPECT_STREQ(sym.mpName, fn);
    }

    // Lines: the first range at each address, and the first address of each line.
    std::vector<std::string> expectedAt;
    // Cuts off the last field, the size, because LineEntries prints none.
    for (const std::string& line : ref["at"])
        expectedAt.push_back(line.substr(0, line.rfind(' ')));
    ASSERT_GE(expectedAt.size(), 10u);
    EXPECT_EQ(LineEntries(*store), expectedAt);
    for (const std::string& line : ref["at"]) {
        std::istringstream in(line);
        std::string kind, file, lineNo, start, size;
        in >> kind >> file >> lineNo >> start >> size;
        // An empty range has no last byte; the sum below would point to the byte before its start.
        if (size == "0")
            continue;
        // A range at 0x2004 of size 2 ends at 0x2005.
        const uint32 last = (uint32)std::stoul(start, nullptr, 16) + (uint32)std::stoul(size, nullptr, 16) - 1;
        QVSourceLineInfo info{};
        ASSERT_TRUE(store->GetLineForOffset(last, false, info)) << line;
        // The range's last byte belongs to it unless another range begins inside it.
        if (info.mOffset == (uint32)std::stoul(start, nullptr, 16)) {
            EXPECT_EQ(std::to_string(info.mLine), lineNo) << line;
        }
    }
    for (const std::string& line : ref["first"]) {
        std::istringstream in(line);
        std::string kind, file, lineNo, start;
        in >> kind >> file >> lineNo >> start;
        // The store numbers files itself, so the id is looked up by name; 0 means that no file
        // matched.
        const uint16 id = store->GetFileId(KQTextU8ToW(KQStringSpanA(file.c_str())).c_str(), nullptr);
        ASSERT_NE(id, 0) << file;
        uint32 offset = 0;
        ASSERT_TRUE(store->GetOffsetForLine({0, (uint16)std::stoul(lineNo), id}, offset)) << line;
        EXPECT_EQ(Hex(offset), start) << line;
    }
}

// The lines are compared unchanged, without the cut to 16-bit lengths made for the C program. The
// reader takes C source lines only, so a program without C code must leave the line table empty,
// in the store as in the script's answer.
TEST(CC65DebugInfo, AssemblerProgramHasSymbolsAndNoCLines) {
    Cc65Program prog("symasm.s");
    if (Missing(QV_CL65))
        GTEST_SKIP() << "cl65 (package cc65) is not installed";
    ASSERT_TRUE(prog.Built());
    kqrefptr<IQVSymbolStore> store = Load(prog.Path("prog.dbg"));
    ASSERT_TRUE(store);
    auto ref = prog.Reference();
    std::vector<std::string> expected;
    for (const std::string& line : ref["sym"])
        expected.push_back(line);
    EXPECT_EQ(SymbolLines(*store), expected);
    const std::map<std::string, uint32> labels = prog.Labels();
    for (const char* name : {"start", "loop", "data", "zpvar"})
        EXPECT_EQ(store->LookupSymbol(name), labels.at(name)) << name;
    // The zero-page variable, by its address.
    QVSymbol sym{};
    ASSERT_TRUE(store->LookupSymbol(labels.at("zpvar"), kQVSymbolRead, sym));
    EXPECT_STREQ(sym.mpName, "zpvar");
    EXPECT_TRUE(LineEntries(*store).empty());
    EXPECT_TRUE(ref["at"].empty());
}

// Compares lists rather than maps, so that order and repeated names count too.
TEST(CC65DebugInfo, LabelListLoadsWithoutDotsAndListingsAreRefused) {
    Cc65Program prog("symprog.c");
    if (Missing(QV_CL65) || Missing(QV_CA65))
        GTEST_SKIP() << "cl65 and ca65 (package cc65) are not installed";
    ASSERT_TRUE(prog.Built());
    kqrefptr<IQVSymbolStore> store = Load(prog.Path("prog.lbl"));
    ASSERT_TRUE(store);
    // Every "al" line, its name without the dot.
    const std::vector<std::pair<std::string, uint32>> expected = prog.LabelLines();
    std::vector<std::pair<std::string, uint32>> got;
    for (uint32 i = 0; i < store->GetSymbolCount(); ++i) {
        QVSymbolInfo info{};
        store->GetSymbol(i, info);
        got.emplace_back(info.mpName, info.mOffset);
    }
    ASSERT_GT(expected.size(), 20u);
    EXPECT_EQ(got, expected);

    const std::string listing = prog.Path("prog.lst");
    // The build above makes no listing, so ca65 is run on its own. The object file is named
    // explicitly to land in the temporary folder.
    ASSERT_EQ(QVTestRunCommand(std::string("'") + QV_CA65 + "' -l '" + listing + "' -o '" + prog.Path("l.o") + "' '" +
                               QVTestSourceDir(__FILE__) + "/programs/symasm.s'"),
              0);
    std::string error;
    EXPECT_FALSE(Load(listing, &error));
    // The message shows that the listing was recognised by its content, as a .lst file with other
    // text is not refused this way.
    EXPECT_EQ(error, "CA65 listings are not supported.");
}

TEST(CC65DebugInfo, RecordsTheReaderTakesAndSkips) {
    // Values in any order; quoted names may hold commas; a bad number drops its record.
    const kqrefptr<IQVSymbolStore> syms = LoadText(
        "version\tmajor=2,minor=0\n"
        "sym\tname=\"a,b\",val=0x2000,addrsize=absolute,id=0\n"
        "sym\tid=1,name=\"zp\",addrsize=zeropage,val=0x80,size=2\n"
        "sym\tid=2,name=\"far\",addrsize=far,val=0x10000\n"
        "sym\tid=3,name=\"zero\",addrsize=absolute,val=010,size=0\n"
        "sym\tid=4,name=\"badsize\",addrsize=absolute,val=1,size=x\n"
        "sym\tid=5,name=\"badval\",addrsize=absolute,val=0x2x\n"
        "sym\tid=6,name=\"noval\",addrsize=absolute\n"
        "sym\tname=\"noid\",addrsize=absolute,val=5\n"
        "sym\tid=7,name=\"later\"x,addrsize=absolute,val=6\n"
        "sym\tid=8,name=\"cut\",junk,addrsize=absolute,val=7\n"
        "sym id=9,name=\"notab\",addrsize=absolute,val=8\n");
    // Three of the eleven records remain. "a,b" has no size and gets length 1. The leading 0 makes
    // val=010 octal, hence 8, and its size of 0 is kept. The others fall out for a far address, a
    // malformed or missing value, a missing id, text after a closing quote, a field without '=',
    // or a blank in place of the tab.
    EXPECT_EQ(SymbolLines(*syms), (std::vector<std::string>{"sym a,b 2000 1", "sym zp 80 2", "sym zero 8 0"}));

    // Lines: C lines only, spans split at '+', resolved at the end through absolute segments.
    const kqrefptr<IQVSymbolStore> lines = LoadText(
        "version\tmajor=2,minor=0\n"
        "line\tid=0,file=0,line=10,type=1,span=0+1+x+9\n"
        "line\tid=1,file=0,line=11,type=2,span=2\n"
        "line\tid=2,file=0,line=12,span=2\n"
        "line\tid=3,file=0,line=13,type=1,span=3\n"
        "line\tid=4,file=1,line=70000,type=1,span=2\n"
        "line\tid=5,file=9,line=14,type=1,span=2\n"
        "span\tid=0,seg=0,start=4,size=2\n"
        "span\tid=1,seg=0,start=16,size=0\n"
        "span\tid=2,seg=0,start=32,size=1\n"
        "span\tid=3,seg=1,start=0,size=1\n"
        "seg\tid=0,name=\"CODE\",start=0x2000,addrsize=absolute\n"
        "seg\tid=1,name=\"ZEROPAGE\",start=0x80,addrsize=zeropage\n"
        "file\tid=0,name=\"src/a.c\"\n"
        "file\tid=1,name=\"b.c\"\n"
        "file\tid=1,name=\"ignored.c\"\n");
    EXPECT_EQ(LineEntries(*lines),
              (std::vector<std::string>{"at src\\a.c 10 2004", "at src\\a.c 10 2010", "at b.c 4464 2020"}));
    QVSourceLineInfo info{};
    // Span 0 covers two bytes, 0x2004 and 0x2005. The next address belongs to no line, as span 1
    // begins only at 0x2010.
    ASSERT_TRUE(lines->GetLineForOffset(0x2005, false, info));
    EXPECT_FALSE(lines->GetLineForOffset(0x2006, false, info));
    ASSERT_TRUE(lines->GetLineForOffset(0x201F, false, info));  // size 0: unlimited
    EXPECT_EQ(info.mOffset, 0x2010u);
    uint32 offset = 0;
    ASSERT_TRUE(lines->GetOffsetForLine({0, 10, 1}, offset));
    EXPECT_EQ(offset, 0x2004u);
}

}  // namespace symfilecc65_test

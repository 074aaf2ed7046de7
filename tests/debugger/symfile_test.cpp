// Symbol files: the choice of reader by content and extension, and our own format, read and
// written, against an independent model of the format (nativesymbols.py) over its own files
// and random ones; a save that fails leaves the old file.
#include <debugger/symfile.h>
#include <debugger/symbols.h>

#include <base/refcount.h>
#include <base/stream.h>
#include <base/text.h>

#include <support/testfiles.h>
#include <support/testpaths.h>

#include "../media/mediatesthelpers.h"
#include "symfiletest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace symfile_test {

KQStringW Wide(const std::string& s) { return KQTextU8ToW(KQStringSpanA(s.c_str())); }

std::string Model() { return std::string(QV_PYTHON3) + " '" + QVTestSourceDir(__FILE__) + "/nativesymbols.py'"; }

void WriteFile(const std::string& path, const std::string& bytes) {
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

std::string ReadText(const std::string& path) {
    const std::vector<uint8> bytes = QVTestReadFile(path);
    return std::string(bytes.begin(), bytes.end());
}

using Loaded = QVTestLoadedSymbols;

Loaded Load(const std::string& path) {
    Loaded out = QVTestLoadSymbolFile(path);
    EXPECT_TRUE(out.mpStore || !out.mError.empty());
    return out;
}

Loaded LoadBytes(const std::string& bytes, const wchar_t* name) {
    Loaded out;
    KQMemoryStream stream(bytes.data(), (uint32)bytes.size());
    IQVSymbolStore* raw = nullptr;
    try {
        QVLoadSymbols(name, stream, &raw);
        out.mpStore = raw;
        raw->Release();
    } catch (const KQException& e) {
        out.mError = e.c_str();
    }
    return out;
}

// "flags address length name" per symbol in store order, hexadecimal, as the model prints.
std::string Dump(IQVSymbolStore& store) {
    std::string out;
    char buf[64];
    for (uint32 i = 0; i < store.GetSymbolCount(); ++i) {
        QVSymbolInfo info{};
        store.GetSymbol(i, info);
        snprintf(buf, sizeof buf, "%u %x %x ", info.mFlags, store.GetDefaultBase() + info.mOffset, info.mLength);
        out += buf;
        out += info.mpName;
        out += '\n';
    }
    return out;
}

// The 52-byte header of a 64-bit file.
constexpr char kELF64Header[52] = {0x7F, 'E', 'L', 'F', 2, 1, 1};

// The reader each kind of file reaches, told by the range it sets and what it reads.
TEST(SymbolFileDetection, ContentFirstThenTheExtension) {
    struct Case {
        const char* mpBytes;
        size_t mSize;  // 0: the text's length
        const wchar_t* mpName;
        const char* mpExpected;  // "base size first-symbol" or "error: message"
    } const cases[] = {
        // ELF by its first four bytes whatever the extension; this one is a 64-bit file.
        {kELF64Header, sizeof kELF64Header, L"x.lbl",
         "error: The ELF file uses features not currently supported by this program."},
        {"\x7F" "EL", 3, L"x.lab", "0 10000 -"},  // three bytes: the text path
        {"mads 2.1.0\nSource: a.asm\n     1 2000 A9 00\tLDA #0\n", 0, L"x.lab", "0 1000000 -"},
        {"xasm 3.1.0\nLabel table:\n00 2000 START\n", 0, L"x", "0 1000000 START"},
        {"Quelvan symbol file and more\n[symbols]\nrwx 2000,10 START\n", 0, L"x.lbl", "0 10000 START"},
        {"ca65 V2.18 - Debian 2.19-1\nMain file   : a.s\n", 0, L"a.lst", "error: CA65 listings are not supported."},
        {"version\tmajor=2,minor=0\nsym\tid=0,name=\"_main\",addrsize=absolute,val=0x2000\n", 0, L"a.lab",
         "0 10000 _main"},
        // "mads" without its blank is no banner; the extension decides.
        {"mads\nal 002000 .go\n", 0, L"x.LBL", "0 10000 go"},
        {"al 002000 .go\n", 0, L"dir.lab/x.lbl", "0 10000 go"},
        {"002000 go\n", 0, L"x.Lab", "0 10000 go"},
        {"002000 go\n", 0, L"x.lbl.txt", "d800 2800 -"},
        {"", 0, L"noext", "d800 2800 -"},
        {"garbage\n", 0, L"x.lst", "d800 2800 -"},
    };
    for (const Case& c : cases) {
        const std::string bytes(c.mpBytes, c.mSize ? c.mSize : strlen(c.mpBytes));
        const Loaded loaded = LoadBytes(bytes, c.mpName);
        std::string got;
        if (!loaded.mpStore) {
            got = "error: " + loaded.mError;
        } else {
            IQVSymbolStore& s = *loaded.mpStore;
            char buf[64];
            snprintf(buf, sizeof buf, "%x %x ", s.GetDefaultBase(), s.GetDefaultSize());
            QVSymbolInfo first{"-", 0, 0, 0};
            if (s.GetSymbolCount())
                s.GetSymbol(0, first);
            got = std::string(buf) + first.mpName;
        }
        EXPECT_EQ(got, c.mpExpected) << KQTextWToU8(KQStringSpanW(c.mpName)).c_str();
    }
}

TEST(NativeSymbolFile, LinesAcceptedAndRefused) {
    struct Case {
        const char* mpLine;
        const char* mpExpected;  // "flags address length name" or "error"
    } const cases[] = {
        {"rwx 2000,10 START ; entry", "7 2000 10 START"},
        {"r 0x2000,1 X", "1 2000 1 X"},
        {"xw\t1234,0\tLOOP", "6 1234 0 LOOP"},
        {"r+ 2000, 3 A;B", "1 2000 3 A"},        // the length may have blanks before it; ';' ends a name
        {"r -1,-1 NEG", "1 ffffffff 0 NEG"},     // kept to 32 bits; the length is then unlimited
        {"r 2000,10000 BIG", "1 2000 0 BIG"},    // 65,536 bytes and more: unlimited
        {"q 2000,1 X", "error"},                 // no flag letter
        {"r 2000 ,1 X", "error"},                // a blank before the comma
        {"r 2000,1", "error"},                   // no name
        {"r 2000,1 A B", "error"},               // text after the name
        {"rw", "error"},                         // nothing after the flags word
        {"r ,1 X", "error"},                     // no address digits
        {"r 2000, X", "error"},                  // no length digits
    };
    for (const Case& c : cases) {
        const std::string file = std::string("Quelvan symbol file\r\n\r\n[symbols]\r\n") + c.mpLine + "\r\n";
        const Loaded loaded = LoadBytes(file, L"x.sym");
        const std::string got = loaded.mpStore ? Dump(*loaded.mpStore) : loaded.mError;
        const std::string expected = std::string(c.mpExpected) == "error"
                                         ? std::string("Symbol file parsing failed at line 4.")
                                         : std::string(c.mpExpected) + "\n";
        EXPECT_EQ(got, expected) << c.mpLine;
    }

    // Sections: only "[symbols]" exactly, whatever follows its ']'; an unclosed header fails.
    const Loaded sections = LoadBytes("Quelvan symbol file\n[Symbols]\nbroken line\n[symbols] ; on\nr 10,1 A\n"
                                      "[other]\nbroken too\n",
                                      L"x");
    ASSERT_TRUE(sections.mpStore) << sections.mError;
    EXPECT_EQ(Dump(*sections.mpStore), "1 10 1 A\n");
    EXPECT_EQ(LoadBytes("Quelvan symbol file\n\n[symbols\n", L"x").mError, "Symbol file parsing failed at line 3.");
}

TEST(NativeSymbolFile, ReaderAgreesWithTheModelOnRandomFiles) {
    QVTestTempDir dir("qvnative");
    ASSERT_TRUE(dir.ok());
    ASSERT_EQ(QVTestRunCommand(Model() + " cases '" + dir / "" + "' 400 98"), 0);
    std::string all;
    ASSERT_EQ(QVTestRunCommand(Model() + " read '" + dir / "" + "'case*.sym", &all), 0);
    // "== path" heads each file's answer.
    std::map<std::string, std::string> answers;
    for (size_t at = all.find("== "); at != std::string::npos;) {
        const size_t eol = all.find('\n', at);
        const size_t next = all.find("\n== ", eol);
        answers[all.substr(at + 3, eol - at - 3)] =
            all.substr(eol + 1, (next == std::string::npos ? all.size() : next + 1) - eol - 1);
        at = next == std::string::npos ? next : next + 1;
    }
    int files = 0, symbols = 0, errors = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "")) {
        const std::string path = entry.path().string();
        const std::string& model = answers[path];
        const Loaded loaded = Load(path);
        std::string got;
        if (loaded.mpStore) {
            got = "ok\n" + Dump(*loaded.mpStore);
            symbols += (int)loaded.mpStore->GetSymbolCount();
        } else {
            int line = 0;
            ASSERT_EQ(sscanf(loaded.mError.c_str(), "Symbol file parsing failed at line %d.", &line), 1)
                << loaded.mError;
            got = "error " + std::to_string(line) + "\n";
            ++errors;
        }
        EXPECT_EQ(got, model) << path << "\n" << ReadText(path);
        ++files;
    }
    EXPECT_EQ(files, 400);
    // Both outcomes are well represented.
    EXPECT_GT(symbols, 100);
    EXPECT_GT(errors, 100);
}

TEST(NativeSymbolFile, WriterMatchesTheModelAndReadsBack) {
    QVTestTempDir dir("qvnative");
    ASSERT_TRUE(dir.ok());
    QVSymbolStore store;
    store.Init(0xD800, 0x800);
    store.AddSymbol(0xD800, "AFP", 1, kQVSymbolExecute);
    store.AddSymbol(0xD8E6, "FASC", 0x20, kQVSymbolRead | kQVSymbolWrite);
    store.AddSymbol(0xD900, "NOFLAGS", 1, 0);        // no lookup finds it: left out
    store.AddSymbol(0xD901, "TWO WORDS", 2, kQVSymbolAny);  // written up to the blank
    store.AddSymbol(0xD902, " LEADING", 2, kQVSymbolAny);   // nothing left to write: left out
    store.AddSymbol(0x12345, "FAR", 0, kQVSymbolAny);
    store.AddSymbol(0xD000, "WRAP", 70000, kQVSymbolWrite);
    const std::string path = dir / "out.sym";
    QVSaveSymbols(Wide(path).c_str(), &store);

    std::string input;
    for (uint32 i = 0; i < store.GetSymbolCount(); ++i) {
        QVSymbolInfo info{};
        store.GetSymbol(i, info);
        char buf[64];
        snprintf(buf, sizeof buf, "%u %x %x ", info.mFlags, 0xD800 + info.mOffset, info.mLength);
        input += std::string(buf) + info.mpName + "\n";
    }
    WriteFile(dir / "symbols.txt", input);
    ASSERT_EQ(QVTestRunCommand(Model() + " write '" + dir / "model.sym" + "' < '" + dir / "symbols.txt" + "'"), 0);
    EXPECT_EQ(ReadText(path), ReadText(dir / "model.sym"));
    const std::string head = "Quelvan symbol file\r\n\r\n[symbols]\r\nx d800,1 AFP\r\n";
    EXPECT_EQ(ReadText(path).substr(0, head.size()), head);

    const Loaded back = Load(path);
    ASSERT_TRUE(back.mpStore) << back.mError;
    EXPECT_EQ(Dump(*back.mpStore), "4 d800 1 AFP\n3 d8e6 20 FASC\n7 d901 2 TWO\n7 12345 0 FAR\n2 d000 0 WRAP\n");
}

TEST(NativeSymbolFile, AFailedSaveKeepsTheOldFile) {
    QVTestTempDir dir("qvnative");
    ASSERT_TRUE(dir.ok());
    const std::string path = dir / "labels.sym";
    const std::string old = "Quelvan symbol file\r\n\r\n[symbols]\r\nrwx 2000,1 OLD\r\n";
    WriteFile(path, old);

    // Under 4 KiB of text: all of it goes out in the writer's last write, which the limit of
    // 100 bytes makes fail.
    QVSymbolStore store;
    for (int i = 0; i < 40; ++i)
        store.AddSymbol(0x3000 + i, ("LABEL" + std::to_string(i)).c_str(), 1, kQVSymbolAny);
    const std::string result = QVTestSaveOnAFullDisk([] {}, [&] { QVSaveSymbols(Wide(path).c_str(), &store); }, 100);
    EXPECT_EQ(result, "File too large");
    EXPECT_EQ(ReadText(path), old);
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir / ""))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"labels.sym"});

    // Without the limit the same save goes through.
    EXPECT_EQ(QVTestSaveOnAFullDisk([] {}, [&] { QVSaveSymbols(Wide(path).c_str(), &store); }, RLIM_INFINITY),
              "saved");
    const Loaded back = Load(path);
    ASSERT_TRUE(back.mpStore);
    EXPECT_EQ(back.mpStore->GetSymbolCount(), 40u);
}

TEST(NativeSymbolFile, AMissingFileRaisesTheFileSystemsError) {
    const Loaded missing = Load("/nonexistent/dir/file.sym");
    EXPECT_FALSE(missing.mpStore);
    EXPECT_FALSE(missing.mError.empty());
}

}  // namespace symfile_test

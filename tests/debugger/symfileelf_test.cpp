// ELF files with DWARF 5: a two-file C program built for the MSP430 (2-byte addresses) by
// clang and linked by lld while the test runs, against readelf and llvm-dwarfdump
// (dwarfdump.py, which checks that the two agree); 32-bit x86 output of gcc, whose units of
// 4-byte addresses are left alone; files of a python ELF writer (elfwriter.py) in both byte
// orders with every attribute form and the line program's corners; the number decoding.
#include <debugger/symfile.h>
#include <debugger/symfileelf.h>
#include <debugger/symbols.h>

#include <base/refcount.h>
#include <base/text.h>

#include <support/testfiles.h>
#include <support/testpaths.h>

#include "symfiletest.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

// The binary is linked with malloc, calloc and realloc wrapped: the largest request of the
// libraries' containers while a test watches.
namespace symfileelf_test {
bool g_watchAllocations = false;
size_t g_largestAllocation = 0;

void Note(size_t n) {
    if (g_watchAllocations && n > g_largestAllocation)
        g_largestAllocation = n;
}
}  // namespace symfileelf_test

extern "C" {
void* __real_malloc(size_t n);
void* __real_calloc(size_t n, size_t size);
void* __real_realloc(void* p, size_t n);

void* __wrap_malloc(size_t n) {
    symfileelf_test::Note(n);
    return __real_malloc(n);
}

void* __wrap_calloc(size_t n, size_t size) {
    symfileelf_test::Note(n * size);
    return __real_calloc(n, size);
}

void* __wrap_realloc(void* p, size_t n) {
    symfileelf_test::Note(n);
    return __real_realloc(p, n);
}
}

namespace symfileelf_test {

bool Missing(const char* tool) { return QVTestToolMissing(tool); }
std::string Hex(uint32 v) { return QVTestHex(v); }
using Loaded = QVTestLoadedSymbols;
Loaded Load(const std::string& path) { return QVTestLoadSymbolFile(path); }

// "sym NAME ADDRESS LENGTH" in store order, then "at FILE LINE ADDRESS LENGTH" by address with
// the length each line reaches (0: unlimited), then "first FILE LINE ADDRESS" in dwarfdump.py's
// order when given one.
std::vector<std::string> Describe(IQVSymbolStore& store, const std::vector<std::string>& firsts = {}) {
    std::vector<std::string> out;
    for (uint32 i = 0; i < store.GetSymbolCount(); ++i) {
        QVSymbolInfo info{};
        store.GetSymbol(i, info);
        out.push_back(std::string("sym ") + info.mpName + " " + Hex(info.mOffset) + " " + Hex(info.mLength));
    }
    std::vector<std::pair<uint32, std::string>> at;
    for (uint16 id = 1; store.GetFileName(id); ++id) {
        kqfastvector<QVSourceLineInfo> lines;
        store.GetLines(id, lines);
        for (const QVSourceLineInfo& l : lines) {
            // The length, found as the last offset that still reaches the entry.
            uint32 length = 0;
            QVSourceLineInfo probe{};
            for (uint32 n = 1; n < 0x10000; ++n) {
                if (!store.GetLineForOffset(l.mOffset + n, false, probe) || probe.mOffset != l.mOffset) {
                    length = n;
                    break;
                }
            }
            at.emplace_back(l.mOffset, "at " + std::string(KQTextWToU8(KQStringSpanW(store.GetFileName(id))).c_str()) +
                                           " " + std::to_string(l.mLine) + " " + Hex(l.mOffset) + " " + Hex(length));
        }
    }
    std::sort(at.begin(), at.end());
    for (const auto& a : at)
        out.push_back(a.second);
    for (const std::string& f : firsts) {
        std::istringstream in(f);
        std::string kind, file, line;
        in >> kind >> file >> line;
        uint32 offset = 0;
        const uint16 id = store.GetFileId(KQTextU8ToW(KQStringSpanA(file.c_str())).c_str(), nullptr);
        out.push_back(store.GetOffsetForLine({0, (uint16)std::stoul(line), id}, offset)
                          ? "first " + file + " " + line + " " + Hex(offset)
                          : "first " + file + " " + line + " none");
    }
    return out;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            lines.push_back(line);
    return lines;
}

TEST(ELFSymbols, ClangMsp430ProgramMatchesReadelfAndLlvmDwarfdump) {
    if (Missing(QV_CLANG) || Missing(QV_LD_LLD) || Missing(QV_READELF) || Missing(QV_LLVM_DWARFDUMP))
        GTEST_SKIP() << "clang, lld, llvm and binutils are needed";
    QVTestTempDir dir("qvelf");
    ASSERT_TRUE(dir.ok());
    const std::string programs = QVTestSourceDir(__FILE__) + "/programs";
    // One unit unoptimised, one optimised; lld gives each its own string offset and address
    // tables, named by the units' bases.
    std::string out;
    const std::string build = "cd '" + dir / "" + "' && cp '" + programs + "/mspmain.c' '" + programs +
                              "/msputil.c' . && '" + QV_CLANG + "' --target=msp430 -gdwarf-5 -O0 -c mspmain.c && '" +
                              QV_CLANG + "' --target=msp430 -gdwarf-5 -O1 -c msputil.c && '" + QV_LD_LLD +
                              "' -m msp430elf -Ttext=0x2000 -e main -o prog.elf mspmain.o msputil.o 2>&1";
    ASSERT_EQ(QVTestRunCommand(build, &out), 0) << out;

    std::string reference;
    ASSERT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " '" + QVTestSourceDir(__FILE__) + "/dwarfdump.py' '" +
                                   QV_READELF + "' '" + QV_LLVM_DWARFDUMP + "' '" + dir / "prog.elf" + "'",
                               &reference),
              0)
        << reference;
    const std::vector<std::string> expected = Lines(reference);
    std::vector<std::string> firsts;
    for (const std::string& line : expected)
        if (line.starts_with("first "))
            firsts.push_back(line);

    const Loaded loaded = Load(dir / "prog.elf");
    ASSERT_TRUE(loaded.mpStore) << loaded.mError;
    EXPECT_EQ(Describe(*loaded.mpStore, firsts), expected);
    // Both units' functions, each named from its own unit's tables.
    for (const char* name : {"accumulate", "main", "scale", "unused_helper"})
        EXPECT_NE(loaded.mpStore->LookupSymbol(name), 0xFFFFFFFFu) << name;
    EXPECT_GT(expected.size(), 30u);
}

TEST(ELFSymbols, UnitsOfFourByteAddressesAreLeftAlone) {
    if (Missing(QV_GCC) || Missing(QV_BINUTILS_LD))
        GTEST_SKIP() << "gcc and binutils are needed";
    QVTestTempDir dir("qvelf");
    ASSERT_TRUE(dir.ok());
    // No headers and no libraries: -m32 needs no 32-bit C library to compile, and binutils links
    // the object on its own.
    std::string out;
    const std::string build = "cd '" + dir / "" + "' && cp '" + QVTestSourceDir(__FILE__) +
                              "/programs/x86part.c' . && '" + QV_GCC + "' -m32 -gdwarf-5 -O1 -c x86part.c && '" +
                              QV_BINUTILS_LD + "' -m elf_i386 -e start -o x86part.elf x86part.o 2>&1";
    ASSERT_EQ(QVTestRunCommand(build, &out), 0) << out;

    // The executable reads cleanly: neither its functions nor its rows are misread as 16-bit.
    const Loaded linked = Load(dir / "x86part.elf");
    ASSERT_TRUE(linked.mpStore) << linked.mError;
    EXPECT_EQ(Describe(*linked.mpStore), std::vector<std::string>{});
    // The object has no program headers, which this reader does not take.
    const Loaded object = Load(dir / "x86part.o");
    EXPECT_EQ(object.mError, "The ELF file uses features not currently supported by this program.");
}

// The python writer's file with every form, in both byte orders.
TEST(ELFSymbols, WrittenFileInBothByteOrders) {
    QVTestTempDir dir("qvelf");
    ASSERT_TRUE(dir.ok());
    const std::vector<std::string> expected = {
        "sym alpha 1000 20",       // strx1, addrx1, a data2 length
        "sym ranged 1100 80",      // a string, addresses for both ends
        "sym linestr 1200 10",     // a line string, addrx, an implicit constant length
        "sym delta 1300 44",       // strx2, addrx2, udata, after every other form stepped over
        "sym beta 6000 8",         // the second unit's own tables
        "at a.c 5 1000 3",         //
        "at a.c 6 1003 5",         //
        "at a.c 11 2000 4",        // the later of two rows at one address
        "at sub\\b.c 21 2ff0 30",  // the row the next one did not pass is gone
        "at a.c 30 5000 4",        // the row left pending at the unit's end is gone
    };
    std::vector<std::string> described[2];
    for (int big = 0; big < 2; ++big) {
        const std::string path = dir / (big ? "full.be.elf" : "full.elf");
        ASSERT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " '" + QVTestSourceDir(__FILE__) + "/elfwriter.py' full " +
                                   (big ? "big" : "little") + " '" + path + "'"),
                  0);
        const Loaded loaded = Load(path);
        ASSERT_TRUE(loaded.mpStore) << loaded.mError;
        described[big] = Describe(*loaded.mpStore);
        EXPECT_EQ(loaded.mpStore->GetDefaultBase(), 0u);
        EXPECT_EQ(loaded.mpStore->GetDefaultSize(), 0x10000u);
    }
    EXPECT_EQ(described[0], expected);
    EXPECT_EQ(described[1], described[0]);
}

TEST(ELFSymbols, BrokenAndBareFiles) {
    const char* const notSupported = "The ELF file uses features not currently supported by this program.";
    const char* const unexpectedEnd = "Unexpected end of stream while reading from ELF file.";
    struct Case {
        const char* mpName;
        const char* mpError;  // null: loads; "": fails reading the file
        uint32 mSymbols;
    } const cases[] = {
        {"class64", notSupported, 0},   {"onesection", nullptr, 0},      {"noabbrev", nullptr, 0},
        {"shortinfo", notSupported, 0}, {"badabbrev", notSupported, 0},  {"badstrx", notSupported, 0},
        {"unterminated", unexpectedEnd, 0}, {"bigcode", notSupported, 0}, {"linev4", notSupported, 0},
        {"linetrunc", unexpectedEnd, 0},
        // Bounded work: no quadratic walk over the attributes, no allocation the file does
        // not back.
        {"crowded", notSupported, 0},
        {"nobits", "", 0},
    };
    QVTestTempDir dir("qvelf");
    ASSERT_TRUE(dir.ok());
    for (const Case& c : cases) {
        for (const char* order : {"little", "big"}) {
            SCOPED_TRACE(std::string(c.mpName) + " " + order);
            const std::string path = dir / (std::string(c.mpName) + "." + order + ".elf");
            ASSERT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " '" + QVTestSourceDir(__FILE__) + "/elfwriter.py' " +
                                       c.mpName + " " + order + " '" + path + "'"),
                      0);
            g_largestAllocation = 0;
            g_watchAllocations = true;
            const Loaded loaded = Load(path);
            g_watchAllocations = false;
            // Buffers no larger than what the file holds, give or take a read's chunk.
            EXPECT_LT(g_largestAllocation, 4u << 20);
            if (c.mpError && !*c.mpError) {
                // The file's own read error.
                EXPECT_FALSE(loaded.mError.empty());
                EXPECT_FALSE(loaded.mpStore);
            } else if (c.mpError) {
                EXPECT_EQ(loaded.mError, c.mpError);
                EXPECT_FALSE(loaded.mpStore);
            } else {
                ASSERT_TRUE(loaded.mpStore) << loaded.mError;
                EXPECT_EQ(loaded.mpStore->GetSymbolCount(), c.mSymbols);
            }
        }
    }
}

TEST(ELFSymbols, LEB128NumbersInThirtyTwoBits) {
    struct Case {
        std::vector<uint8> mBytes;
        bool mbSigned;
        const char* mpExpected;  // hexadecimal value, "unsupported" or "end"
    } const cases[] = {
        {{0x7F}, false, "7f"},
        {{0x7F}, true, "ffffffff"},                       // bit 6 of the first byte signs
        {{0xE5, 0x8E, 0x26}, false, "98765"},
        {{0x80, 0x7F}, true, "ffffff80"},                 // from bit 13
        {{0x80, 0x80, 0x80, 0x7F}, true, "ffe00000"},     // from bit 27
        {{0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, false, "ffffffff"},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, true, "ffffffff"},  // five bytes: as they are
        {{0x80, 0x80, 0x80, 0x80, 0x10}, false, "unsupported"},
        {{0x80, 0x80, 0x80, 0x80, 0x7F}, true, "unsupported"},  // below -2^27
        {{0x81, 0x80, 0x80, 0x80, 0x8F, 0x80, 0x00}, false, "f0000001"},  // empty continuation bytes
        {{0x81, 0x80, 0x80, 0x80, 0x8F, 0x81, 0x00}, false, "unsupported"},
        {{0x80, 0x80}, false, "end"},
        {{}, false, "end"},
    };
    for (const Case& c : cases) {
        for (const bool big : {false, true}) {
            QVELFStreamReader r(c.mBytes.data(), c.mBytes.data() + c.mBytes.size(), big);
            std::string got;
            try {
                got = Hex(c.mbSigned ? (uint32)r.ReadSLEB128() : r.ReadULEB128());
                EXPECT_TRUE(r.AtEnd());
            } catch (const QVELFNotSupportedException&) {
                got = "unsupported";
            } catch (const QVELFUnexpectedEndException&) {
                got = "end";
            }
            EXPECT_EQ(got, c.mpExpected) << testing::PrintToString(c.mBytes) << (c.mbSigned ? " signed" : "");
        }
    }

    // Fixed-size values follow the file's byte order.
    const uint8 bytes[] = {0x12, 0x34, 0x56, 0x78};
    QVELFStreamReader little(bytes, bytes + 4, false), big(bytes, bytes + 4, true);
    EXPECT_EQ(little.ReadU32(), 0x78563412u);
    EXPECT_EQ(big.ReadU16(), 0x1234u);
    EXPECT_EQ(big.ReadU8(), 0x56u);
    EXPECT_THROW(big.ReadU16(), QVELFUnexpectedEndException);
}

}  // namespace symfileelf_test

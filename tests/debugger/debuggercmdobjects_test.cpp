// SpartaDOS X's symbol chain read from memory, the symbol search against Python's fnmatch, and
// executables copied into memory: cl65's Atari output against a Python segment reader, and
// files that end or lie inside a header or a segment.
#include "debuggercmdtest.h"
#include "symfiletest.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace debuggercmdobjects_test {

using debuggercmdtest::BareCommandMachine;
using debuggercmdtest::Line;

// Drives the symbol and file loading commands and compares the console text and memory with
// hand-written results or Python models. Tests put bytes in memory with Poke and Entry or files in
// mDir with WriteFile, type a line through RunLine, then look at the result with Peek or Symbols.
// The Python scripts get the same files and patterns as the command, so both sides work from one
// input. Memory keeps its contents between commands of one test, so the loops over files clear
// what they are about to check.
class DebuggerCmdObjects : public BareCommandMachine {
protected:
    void Poke(uint16 address, std::initializer_list<uint8> bytes) {
        std::vector<uint8> v(bytes);
        Dbg().WriteMemoryCPU(address, v.data(), (uint32)v.size());
    }
    // Low byte first, as the 6502 stores addresses: $3000 goes in as $00, $30.
    void PokeWord(uint16 address, uint16 value) { Poke(address, {(uint8)value, (uint8)(value >> 8)}); }

    // An SDX entry: the next entry, the name padded to eight bytes, a spare byte, the value.
    void Entry(uint16 at, uint16 next, const char* name, uint16 value) {
        // Offsets from the entry's start: 0 the link, 2 to 9 the name, 10 the spare byte, 11 and
        // 12 the value. An entry is 13 bytes long, so entries $20 apart do not overlap.
        PokeWord(at, next);
        std::vector<uint8> padded(8, ' ');
        // Testing the index first keeps an eight-letter name such as EIGHTCHR from being read past
        // its last letter; it gets no padding. An empty name leaves eight blanks, which the
        // blank-name case below depends on.
        for (size_t i = 0; i < 8 && name[i]; ++i)
            padded[i] = (uint8)name[i];
        Dbg().WriteMemoryCPU((uint16)(at + 2), padded.data(), 8);
        Poke((uint16)(at + 10), {0});
        PokeWord((uint16)(at + 11), value);
    }

    std::string Symbols(const char* pattern) { return RunLine(std::string("x ") + pattern); }

    uint8 Peek(uint16 address) { return Sim().DebugReadByte(address); }

    std::string WriteFile(const std::string& name, const std::vector<uint8>& bytes) {
        const std::string path = mDir / name;
        // The stream is a temporary, closed at the end of this statement, so the bytes are in the
        // file before a command opens the path.
        std::ofstream(path, std::ios::binary).write((const char*)bytes.data(), (std::streamsize)bytes.size());
        return path;
    }

    QVTestTempDir mDir{"qvcmdobj"};
};

TEST_F(DebuggerCmdObjects, SDXSymbolChainBecomesAModule) {
    // DOSVEC at $0700: the chain's pointer is at $0827.
    PokeWord(0x000A, 0x0700);
    // The link to the first entry lies $0127 bytes past the address in DOSVEC: $0700 + $0127 =
    // $0827.
    PokeWord(0x0827, 0x3000);
    Entry(0x3000, 0x3020, "MYSYM", 0x1234);
    Entry(0x3020, 0x3040, "PRINTF", 0xE456);
    Entry(0x3040, 0x3020, "EIGHTCHR", 0x2000);  // back to an entry already read
    // The third entry links back to the second, so a walk that did not notice the repeat would go
    // round without end. Three symbols means that every entry was taken once.
    EXPECT_EQ(RunLine(".sdx_loadsyms"), "3 symbols added.\n");
    EXPECT_EQ(Symbols("sdx!*"), "$1234       sdx!MYSYM\n$E456       sdx!PRINTF\n$2000       sdx!EIGHTCHR\n");
    // Asked for in upper case here and in lower case further down; both must find the module. An
    // id of 0 stands for no such module.
    const uint32 id = Dbg().GetCustomModuleIdByShortName("SDX");
    ASSERT_NE(id, 0u);
    EXPECT_EQ(std::string(Dbg().GetModuleById(id)->mName.c_str()), "SpartaDOS X Symbol Table");

    // A second load makes the module again; a given pointer address replaces DOSVEC's.
    PokeWord(0x0500, 0x3020);
    // Link $0000 is below $0200, so this entry is now the last. Starting from $3020 the walk takes
    // PRINTF and EIGHTCHR and leaves out MYSYM.
    Entry(0x3040, 0x0000, "EIGHTCHR", 0x2000);
    EXPECT_EQ(RunLine(".sdx_loadsyms 500"), "2 symbols added.\n");
    // A new id, together with a listing that no longer has MYSYM, shows that the first module was
    // replaced and not added to.
    EXPECT_NE(Dbg().GetCustomModuleIdByShortName("sdx"), id);
    EXPECT_EQ(Symbols("sdx!*"), "$E456       sdx!PRINTF\n$2000       sdx!EIGHTCHR\n");

    // Entries outside $0200-$FFEC, blank or unprintable names end the walk.
    const struct {
        // $01FF and $FFED are one below and one above the accepted range, so both of its ends are
        // tested from outside.
        uint16 first;
        const char* name;
        const char* expected;
    } cases[] = {
        {0x01FF, "LOW", "0 symbols added.\n"},
        {0xFFED, "HIGH", "0 symbols added.\n"},
        {0x3000, "", "0 symbols added.\n"},
        {0x3000, "BAD\x7F", "0 symbols added.\n"},
        {0x3000, "ONE", "1 symbols added.\n"},
    };
    for (const auto& c : cases) {
        PokeWord(0x0500, c.first);
        // For the two addresses out of range just the pointer is written, since no entry should be
        // read there. The link $0100 is out of range too and ends the walk after at most one
        // symbol, which is why ONE gives a count of 1.
        if (c.first >= 0x0200 && c.first <= 0xFFEC)
            Entry(c.first, 0x0100, c.name, 0x4000);
        // The argument is hexadecimal with or without the dollar sign: 500 above and $500 here
        // name the same address.
        EXPECT_EQ(RunLine(".sdx_loadsyms $500"), c.expected) << c.name;
        // A load that finds no symbols still leaves a module behind.
        EXPECT_NE(Dbg().GetCustomModuleIdByShortName("sdx"), 0u);
    }
    EXPECT_EQ(RunLine(".sdx_loadsyms 500 600"), "Extraneous argument: 600\n");
}

// Random names in three modules against Python's fnmatch with both sides folded to lower case
// (no brackets, which fnmatch reads as sets).
TEST_F(DebuggerCmdObjects, SymbolSearchAgreesWithFnmatch) {
    // Two names share a beginning and differ in case: "kernel*!a*" has to reach both kernel and
    // KernelDB, while "KERNEL!*" has to stop at kernel.
    const char* modules[] = {"kernel", "KernelDB", "user"};
    // A fixed seed gives the same names and addresses on every run, so a failure can be repeated.
    std::mt19937 rng(105);
    // Both cases of the same three letters make names that are equal once folded, and the
    // underscore and digit have no case. There are no blanks, which the script's split into three
    // fields needs.
    const std::string letters = "abcABC_1";
    std::string table;  // "module name address" per line
    for (const char* m : modules) {
        const uint32 id = Dbg().AddCustomModule(0, m, m);
        for (int i = 0; i < 40; ++i) {
            std::string name;
            for (int n = 1 + (int)(rng() % 6); n; --n)
                name += letters[rng() % letters.size()];
            // Addresses run from $1000 to $EFFF, so %04X gives four digits without padding and the
            // script can print the text as it stands.
            const uint32 address = 0x1000 + (uint32)(rng() % 0xE000);
            Dbg().AddCustomSymbol(address, 1, name.c_str(), 7, id);
            char line[64];
            snprintf(line, sizeof line, "%s %s %04X\n", m, name.c_str(), address);
            // Rows are kept in the order the symbols were added. The script prints them in that
            // order, so the comparison also fixes the order of the command's listing.
            table += line;
        }
    }
    // A module of another target is never listed.
    Dbg().AddCustomSymbol(0x5555, 1, "aaa", 7, Dbg().AddCustomModule(1, "Other", "kernel2"));

    // Patterns without "!" look at the symbol name in all modules of the target. "nomod!*" must
    // print nothing, and "*!*a*b*c" needs a matcher that can go back and try a later a or b.
    const std::vector<std::string> patterns = {"a*",       "*B*",  "?",       "??c*",     "kernel*!a*", "KERNEL!*",
                                               "us?r!*_*", "*!*1", "nomod!*", "*!*a*b*c", "A",          "*"};
    std::ofstream(mDir / "table.txt") << table;
    // Splits at the first "!" and matches the two halves apart: "us?r!*_*" becomes "us?r" for the
    // module and "*_*" for the symbol. The address is padded to ten columns and followed by two
    // blanks, as the command prints it.
    std::ofstream(mDir / "model.py") << "import fnmatch, sys\n"
                                        "rows = [l.split() for l in open(sys.argv[1])]\n"
                                        "pat = sys.argv[2]\n"
                                        "mp, sp = pat.split('!', 1) if '!' in pat else (None, pat)\n"
                                        "for m, n, a in rows:\n"
                                        "    if mp is not None and not fnmatch.fnmatchcase(m.lower(), mp.lower()):\n"
                                        "        continue\n"
                                        "    if fnmatch.fnmatchcase(n.lower(), sp.lower()):\n"
                                        "        print('%-10s  %s!%s' % ('$' + a, m, n))\n";
    for (const std::string& p : patterns) {
        std::string expected;
        // Single quotes keep the shell from expanding * and ? in the pattern into file names.
        ASSERT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " '" + (mDir / "model.py") + "' '" +
                                       (mDir / "table.txt") + "' '" + p + "'",
                                   &expected),
                  0);
        EXPECT_EQ(Symbols(p.c_str()), expected) << p;
    }
    EXPECT_EQ(RunLine("x"), "String parameter required.\n");
}

// cl65's executable: a data segment, the init vector, the code and the run vector.
TEST_F(DebuggerCmdObjects, ACl65ExecutableLoadsItsSegmentsAndSkipsTheVectors) {
    if (QVTestToolMissing(QV_CL65))
        GTEST_SKIP() << "cl65 (package cc65) is not installed";
    std::ofstream(mDir / "prog.c") << "unsigned char table[4] = {1, 2, 3, 4};\n"
                                      "int main(void) { return table[1]; }\n";
    std::string out;
    // Compiling from inside the temporary directory keeps the output there, and 2>&1 puts the
    // compiler's messages into the text shown on failure.
    ASSERT_EQ(QVTestRunCommand("cd '" + (mDir / "") + "' && '" + QV_CL65 + "' -t atari -o prog.xex prog.c 2>&1", &out),
              0)
        << out;
    // Prints the console lines expected from the command on stdout and, on stderr, the start
    // address and bytes of each segment that should be written. A segment is skipped if it lies
    // wholly within $02E0-$02E3, the run and init vectors. The first pair of numbers on a line is
    // the data's position in the file, with the last byte included.
    std::ofstream(mDir / "xex.py") << "import sys\n"
                                      "d = open(sys.argv[1], 'rb').read(); i = 0\n"
                                      "print('Loading %s:' % sys.argv[1])\n"
                                      "while len(d) - i >= 2:\n"
                                      "    s = d[i] | d[i + 1] << 8; i += 2\n"
                                      "    if s == 0xFFFF: continue\n"
                                      "    e = d[i] | d[i + 1] << 8; i += 2\n"
                                      "    kind = 'Skipping:' if s >= 0x2E0 and e <= 0x2E3 else 'Reading'\n"
                                      "    print('%s %04X-%04X to %04X-%04X' % (kind, i, i + e - s, s, e))\n"
                                      "    if kind == 'Reading':\n"
                                      "        sys.stderr.write('%04X %s\\n' % (s, d[i:i + e - s + 1].hex()))\n"
                                      "    i += e - s + 1\n";
    const std::string xex = mDir / "prog.xex";
    std::string expected;
    // The two streams are kept apart: stdout is compared with the console as it is, and the bytes
    // go to a file that is read back below.
    ASSERT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " '" + (mDir / "xex.py") + "' '" + xex + "' 2>'" +
                                   (mDir / "bytes.txt") + "'",
                               &expected),
              0);
    // Without a skipped segment in the file, the check that the vectors keep their values would
    // prove nothing.
    ASSERT_NE(expected.find("Skipping: "), std::string::npos) << expected;

    // Four different marks, so that a write to any one of the vector bytes shows up below.
    Poke(0x02E0, {0x11, 0x22, 0x33, 0x44});
    QVCPUExecState before{};
    Dbg().GetTarget()->GetExecState(before);
    EXPECT_EQ(RunLine(".loadobj \"" + xex + "\""), expected);

    std::ifstream segments(mDir / "bytes.txt");
    int count = 0;
    for (std::string start, hex; segments >> start >> hex; ++count) {
        const uint16 at = (uint16)std::stoul(start, nullptr, 16);
        std::string got;
        // Two hex digits stand for one byte, in lower case as Python's hex() writes them, so the
        // strings can be compared directly.
        for (size_t i = 0; i < hex.size() / 2; ++i) {
            char b[3];
            snprintf(b, sizeof b, "%02x", Peek((uint16)(at + i)));
            got += b;
        }
        EXPECT_EQ(got, hex) << start;
    }
    // Keeps the loop from passing on an empty list: two segments must have been compared.
    EXPECT_EQ(count, 2);
    // Gives back the marks from above: $02E0 gives 1 * $11 and $02E3 gives 4 * $11 = $44.
    for (uint16 a = 0x02E0; a < 0x02E4; ++a)
        EXPECT_EQ(Peek(a), 0x11 * (a - 0x02DF)) << a;
    // Nothing ran.
    QVCPUExecState after{};
    Dbg().GetTarget()->GetExecState(after);
    EXPECT_EQ(after.mPC, before.mPC);
    EXPECT_FALSE(Dbg().IsRunning());
}

TEST_F(DebuggerCmdObjects, ShortAndInvalidFilesStopWhereTheyEnd) {
    Poke(0x3000, {0, 0, 0, 0});
    // A marker, the header $3000-$3001 and two data bytes. The data starts at offset 6, hence
    // "Reading 0006-0007" in each expected text.
    const std::vector<uint8> seg = {0xFF, 0xFF, 0x00, 0x30, 0x01, 0x30, 0xAA, 0xBB};
    // Appends to a copy, so seg stays the same for the following cases.
    auto with = [&](std::initializer_list<uint8> tail) {
        std::vector<uint8> v = seg;
        v.insert(v.end(), tail);
        return v;
    };
    // A file may end without a warning where a new header would start, even after bare markers.
    // One byte left over, in the start or in the end address, is a truncated header. The good
    // segment before the bad tail must be loaded in every case.
    const struct {
        const char* name;
        std::vector<uint8> bytes;
        const char* tail;
    } cases[] = {
        {"exact", seg, ""},
        {"oddbyte", with({0x00}), "WARNING: Stopping at truncated header.\n"},
        {"oddend", with({0x00, 0x40, 0x05}), "WARNING: Stopping at truncated header.\n"},
        {"backwards", with({0x10, 0x40, 0x0F, 0x40}), "WARNING: Stopping at invalid header: $4010 > $400F\n"},
        {"markers", with({0xFF, 0xFF, 0xFF, 0xFF}), ""},
    };
    for (const auto& c : cases) {
        // Clears what the case before wrote; otherwise its $AA and $BB would hide a load that
        // wrote nothing.
        Poke(0x3000, {0, 0});
        const std::string path = WriteFile(c.name, c.bytes);
        EXPECT_EQ(RunLine(".loadobj \"" + path + "\""),
                  "Loading " + path + ":\nReading 0006-0007 to 3000-3001\n" + c.tail)
            << c.name;
        EXPECT_EQ(Peek(0x3000), 0xAA) << c.name;
        EXPECT_EQ(Peek(0x3001), 0xBB) << c.name;
    }

    // A segment that claims more bytes than follow: the file layer's error; the segment before
    // it and the bytes read of it stay written.
    std::vector<uint8> lying = with({0x00, 0x50, 0xFF, 0x57});
    // The header claims $5000-$57FF, 2,048 bytes, and 1,500 follow. The first chunk of 1,024 is
    // whole; the second finds just 476 bytes.
    lying.insert(lying.end(), 1500, 0x5A);
    Poke(0x5000, {0});
    // $5000 + 1,499 = $55DB is where the last byte in the file would go, so it shows whether part
    // of the second chunk was written.
    Poke(0x55DB, {0});
    const std::string path = WriteFile("lying", lying);
    const std::string out = RunLine(".loadobj \"" + path + "\"");
    // rfind with position 0 tests how the text begins. The error's wording is left open; the next
    // check just asks that something follows these lines.
    EXPECT_EQ(out.rfind("Loading " + path + ":\nReading 0006-0007 to 3000-3001\nReading 000C-080B to 5000-57FF\n", 0),
              0u)
        << out;
    EXPECT_GT(out.size(), std::string("Loading " + path + ":\nReading 0006-0007 to 3000-3001\nReading 000C-080B to "
                                      "5000-57FF\n")
                              .size());
    EXPECT_EQ(Peek(0x5000), 0x5A);
    EXPECT_EQ(Peek(0x53FF), 0x5A);  // the first chunk of 1,024 bytes
    EXPECT_EQ(Peek(0x55DB), 0x00);  // the second chunk never came whole

    // A segment may end at $FFFF.
    const std::string top = WriteFile("top", {0xFE, 0xFF, 0xFF, 0xFF, 0x01, 0x02});
    EXPECT_EQ(RunLine(".loadobj \"" + top + "\""), "Loading " + top + ":\nReading 0004-0005 to FFFE-FFFF\n");

    const std::string none = mDir / "none.xex";
    EXPECT_FALSE(RunLine(".loadobj \"" + none + "\"").empty());
    EXPECT_EQ(RunLine(".loadobj"), "Path parameter required.\n");
}

// Random files of markers, headers that lie and segments that end early, against a Python model
// of the same reading: the lines printed up to the file layer's error and the memory written.
TEST_F(DebuggerCmdObjects, RandomFilesAgreeWithAModelOfTheReader) {
    // Markers are passed over before a start address but not before an end address. Data counts as
    // written one chunk of up to 1,024 bytes at a time, and a chunk that is not all there writes
    // nothing. The three output rows are the status, the console text in hex so that its line
    // breaks do not split the row, and the memory as address:value pairs.
    std::ofstream(mDir / "model.py")
        << "import sys\n"
           "d = open(sys.argv[1], 'rb').read(); i = 0; mem = {}\n"
           "out = ['Loading %s:' % sys.argv[1]]\n"
           "def word():\n"
           "    global i\n"
           "    if len(d) - i < 2:\n"
           "        if len(d) - i == 1: out.append('WARNING: Stopping at truncated header.')\n"
           "        return None\n"
           "    w = d[i] | d[i + 1] << 8; i += 2; return w\n"
           "error = False\n"
           "while True:\n"
           "    s = word()\n"
           "    while s == 0xFFFF: s = word()\n"
           "    if s is None: break\n"
           "    e = word()\n"
           "    if e is None: break\n"
           "    if e < s:\n"
           "        out.append('WARNING: Stopping at invalid header: $%04X > $%04X' % (s, e)); break\n"
           "    n = e - s + 1\n"
           "    if s >= 0x2E0 and e <= 0x2E3:\n"
           "        out.append('Skipping: %04X-%04X to %04X-%04X' % (i, i + e - s, s, e))\n"
           "        if len(d) - i < n: error = True; break\n"
           "        i += n; continue\n"
           "    out.append('Reading %04X-%04X to %04X-%04X' % (i, i + e - s, s, e))\n"
           "    done = 0\n"
           "    while done < n:\n"
           "        c = min(1024, n - done)\n"
           "        if len(d) - i < c: error = True; break\n"
           "        for k in range(c): mem[(s + done + k) & 0xFFFF] = d[i + k]\n"
           "        i += c; done += c\n"
           "    if error: break\n"
           "print('ERROR' if error else 'OK')\n"
           "print(''.join(l + '\\n' for l in out).encode().hex())\n"
           "print(' '.join('%04X:%02X' % (a, v) for a, v in sorted(mem.items())))\n";

    std::mt19937 rng(22165);
    // Covers $3000-$7FFF. The highest start is $5FFF and the longest segment 1,500 bytes, so the
    // last possible write is at $65DA.
    const std::vector<uint8> zeros(0x5000, 0);
    for (int round = 0; round < 60; ++round) {
        std::vector<uint8> file;
        const auto put = [&](uint32 w) {
            file.push_back((uint8)w);
            file.push_back((uint8)(w >> 8));
        };
        for (int seg = 0, n = 1 + (int)(rng() % 4); seg < n; ++seg) {
            if (rng() % 3 == 0)
                put(0xFFFF);
            const uint32 start = rng() % 8 == 0 ? 0x02E0 + rng() % 4 : 0x3000 + rng() % 0x3000;
            // Lengths go up to 1,500 bytes, so some segments take two chunks.
            uint32 end = start + rng() % 1500;
            if (rng() % 8 == 0)
                end = start - 1 - rng() % 16;  // a header that runs backwards
            // Replaces whatever end was chosen above, so a segment that starts in the vectors also
            // ends there, at $02E3 at the latest, and is skipped.
            if (start < 0x0300)
                end = start + rng() % (0x02E4 - start);
            put(start);
            put(end & 0xFFFF);
            // Mostly whole segments; one cut short is the last, so that every header is one
            // of these and every write lands in RAM.
            const uint32 whole = end >= start ? end - start + 1 : 0;
            // A backwards header has no data, so nothing is cut and more segments may follow it.
            // Neither reader should get to them.
            const uint32 bytes = rng() % 6 == 0 ? rng() % (whole + 1) : whole;
            for (uint32 k = 0; k < bytes; ++k)
                file.push_back((uint8)rng());
            if (bytes < whole)
                break;
        }
        // The file may end inside a header (one or three bytes of it) or lose its last bytes.
        if (rng() % 4 == 0) {
            // Values $30 to $3F cannot form a marker. After a whole segment, one byte is half a
            // start address and three are a start and half an end.
            for (int k = rng() % 2 ? 3 : 1; k; --k)
                file.push_back((uint8)(0x30 + rng() % 16));
        } else if (rng() % 5 == 0) {
            file.resize(file.size() - 1 - rng() % std::min<size_t>(file.size() - 1, 3));
        }

        // Each round starts from zeros, because the comparison below treats a zero byte as not
        // written.
        Dbg().WriteMemoryCPU(0x3000, zeros.data(), (uint32)zeros.size());
        Poke(0x02E0, {0, 0, 0, 0});
        const std::string path = WriteFile("random.xex", file);
        std::string model;
        ASSERT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " '" + (mDir / "model.py") + "' '" + path + "'", &model),
                  0);
        const std::vector<std::string> rows = debuggertest::SplitLines(model);
        // The third row is empty when nothing was written, for example when all segments were
        // skipped, and must still be counted.
        ASSERT_EQ(rows.size(), 3u) << model;
        const std::string lines = debuggertest::Unhex(rows[1]);
        const std::string got = RunLine(".loadobj \"" + path + "\"");
        if (rows[0] == "OK") {
            EXPECT_EQ(got, lines) << round;
        } else {
            // The file layer's message follows what was printed before it.
            EXPECT_EQ(got.substr(0, lines.size()), lines) << round;
            EXPECT_GT(got.size(), lines.size()) << round;
        }
        std::string memory;
        // Visits $02E0-$02E3, then jumps to $3000 and goes on to $7FFF, the same areas that were
        // cleared.
        for (uint32 a = 0x02E0; a < 0x8000; a = a == 0x02E3 ? 0x3000 : a + 1) {
            const uint8 v = Peek((uint16)a);
            if (!v)
                continue;
            char item[16];
            snprintf(item, sizeof item, "%s%04X:%02X", memory.empty() ? "" : " ", a, v);
            memory += item;
        }
        std::string expected;
        for (const std::string& item : [&] {
                 std::vector<std::string> items;
                 std::istringstream in(rows[2]);
                 // An item looks like "3000:AA", so the value starts at index 5. Zero values are
                 // dropped here because the walk through memory drops them too.
                 for (std::string w; in >> w;)
                     if (w.substr(5) != "00")
                         items.push_back(w);
                 return items;
             }())
            expected += (expected.empty() ? "" : " ") + item;
        EXPECT_EQ(memory, expected) << round;
    }
}

TEST_F(DebuggerCmdObjects, ReloadReadsTheSymbolFilesAgain) {
    const std::string labels = mDir / "prog.lbl";
    std::ofstream(labels) << "al 002000 .first\n";
    RunLine(".loadsym \"" + labels + "\"");
    // Rewrites the file under the path already loaded, so the new label can reach the debugger
    // only if the file is read again.
    std::ofstream(labels) << "al 002100 .second\n";
    RunTranscript({{"x *", ""}, {".reload", "Reloaded symbols: " + labels + "\n"}, {".reload x", "Extraneous argument: x\n"}});
    EXPECT_EQ(Dbg().ResolveSymbol("second", false, false, false), 0x2100u);
    // $FFFFFFFF means not found: the reload replaces the old labels and does not merge the two
    // sets.
    EXPECT_EQ(Dbg().ResolveSymbol("first", false, false, false), 0xFFFFFFFFu);
}

}  // namespace debuggercmdobjects_test

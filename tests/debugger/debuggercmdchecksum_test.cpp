// The console's checksums on a whole machine: ".crc", ".sum" and ".pagesums" typed at the
// console, compared with binascii.crc_hqx, zlib.crc32 and one's-complement sums in Python over
// the same bytes.
#include "debuggercmdtest.h"

#include <cpu/debugtarget.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace debuggercmdchecksum_test {

using debuggercmdtest::CommandMachine;
using debuggercmdtest::Line;

// What each command prints, from the machine's whole 64 KB (argv[1]) and the command's words.
constexpr const char* kModel = R"(import binascii, sys, zlib
mem = open(sys.argv[1], 'rb').read()
words = sys.argv[2:]
def crc(start, n, init):
    data = bytes(mem[(start + i) & 0xFFFF] for i in range(n))
    c16 = binascii.crc_hqx(data, init & 0xFFFF)
    c32 = zlib.crc32(data, ~init & 0xFFFFFFFF)
    print('$%04X + L%X:' % (start, n))
    print('CRC-16-CCITT   $%04X' % c16)
    print('CRC-32         $%08X' % c32)
def fold(total, bits):
    mask = (1 << bits) - 1
    while total >> bits:
        total = (total & mask) + (total >> bits)
    return total
def sum_bytes(start, n):
    data = [mem[(start + i) & 0xFFFF] for i in range(n)]
    print('Sum[$%04X + L%x] = $%02X (checksum = $%02X)' % (start, n, sum(data), fold(sum(data), 8)))
def sum_words(start, n):
    data = [mem[(start + 2 * i) & 0xFFFF] | mem[(start + 2 * i + 1) & 0xFFFF] << 8 for i in range(n)]
    c = fold(sum(data), 16)
    inv = ~c & 0xFFFF
    swapped = ((inv & 0xFF) << 8) | (inv >> 8)
    print('Sum[$%04X + L%x] = $%04X (checksum = $%04X, inv swap = $%04X)' % (start, n, sum(data), c, swapped))
def page_sums():
    f = lambda c: (c ^ (c >> 8)) & 0xFF
    print('    ' + ' '.join('x%X' % j for j in range(16)))
    for r in range(16):
        s = [f(binascii.crc_hqx(mem[(16 * r + j) * 256:(16 * r + j + 1) * 256], 0)) for j in range(16)]
        row = f(binascii.crc_hqx(bytes(s), 0))
        print('%Xx: %s-%s | %02X' % (r, ' '.join('%02X' % v for v in s[:8]), ' '.join('%02X' % v for v in s[8:]), row))
if words[0] == 'crc':
    crc(int(words[1], 16), int(words[2], 16), int(words[3], 0))
elif words[0] == 'sum':
    sum_bytes(int(words[1], 16), int(words[2], 16))
elif words[0] == 'sumw':
    sum_words(int(words[1], 16), int(words[2], 16))
else:
    page_sums()
)";

// Each comparison runs a console command and the Python model over the same 64 KB of target
// memory, so the tests need no expected values for bytes the machine itself put there.
class DebuggerCmdChecksum : public CommandMachine {
protected:
    void SetUp() override {
        CommandMachine::SetUp();
        // Stopping here keeps the program from changing memory between a command's run and the
        // model's snapshot.
        Dbg().Break();
        // The process id keeps test processes running at the same time out of each other's files.
        mDir = std::filesystem::temp_directory_path() / ("qv_cmdchecksum_" + std::to_string(getpid()));
        std::filesystem::create_directories(mDir);
        // The temporary stream closes at the end of the statement, so the script is fully on disk
        // before Python opens it.
        std::ofstream(mDir / "model.py") << kModel;
        TakeOut();
    }
    void TearDown() override {
        std::filesystem::remove_all(mDir);
        CommandMachine::TearDown();
    }

    // What the model prints for its words over the memory the target sees now.
    std::string Model(const std::string& words) {
        // The whole address space is dumped because the model indexes by absolute address and
        // wraps with & 0xFFFF.
        std::vector<uint8> memory(0x10000);
        Dbg().GetTarget()->DebugReadMemory(0, memory.data(), 0x10000);
        std::ofstream((mDir / "mem.bin"), std::ios::binary).write((const char*)memory.data(), 0x10000);
        int status = 0;
        // The words are spliced in unquoted and must split at spaces: "crc 2F00 1234 -1" has to
        // arrive as four arguments.
        const std::string out = debuggertest::RunCapture(std::string(QV_PYTHON3) + " " + (mDir / "model.py").string() +
                                                             " " + (mDir / "mem.bin").string() + " " + words,
                                                         &status);
        // EXPECT rather than ASSERT, since ASSERT's bare return does not compile in a function
        // that returns a string.
        EXPECT_EQ(status, 0) << words;
        return out;
    }

    std::filesystem::path mDir;
};

TEST_F(DebuggerCmdChecksum, KnownValues) {
    const uint8 abc[] = {'a', 'b', 'c'};
    Dbg().WriteMemoryCPU(0x3000, abc, 3);
    // The first two bytes give $FF + $02 = $101, folded to $01 + $01 = $02. The last four are the
    // little-endian words $FFFF and $0002: their sum $10001 folds to $0002, which inverts to $FFFD
    // and swaps to $FDFF.
    const uint8 sum[] = {0xFF, 0x02, 0xFF, 0xFF, 0x02, 0x00};
    Dbg().WriteMemoryCPU(0x3010, sum, sizeof sum);
    // "L>3002" gives an inclusive end address, hence three bytes. A length of 0 shows the seeds
    // alone: $FFFF and $00000000 by default, $0000 and $FFFFFFFF with -i 0, as the CRC-32 result
    // is inverted.
    const Line lines[] = {
        {".crc 3000 L3", "$3000 + L3:\nCRC-16-CCITT   $514A\nCRC-32         $352441C2\n"},
        {".crc 3000 L>3002", "$3000 + L3:\nCRC-16-CCITT   $514A\nCRC-32         $352441C2\n"},
        {".crc 3000 L0", "$3000 + L0:\nCRC-16-CCITT   $FFFF\nCRC-32         $00000000\n"},
        {".crc -i 0 3000 L0", "$3000 + L0:\nCRC-16-CCITT   $0000\nCRC-32         $FFFFFFFF\n"},
        {".sum 3010 L2", "Sum[$3010 + L2] = $101 (checksum = $02)\n"},
        {".sum -w 3012 L2", "Sum[$3012 + L2] = $10001 (checksum = $0002, inv swap = $FDFF)\n"},
        {".sum 3010 L0", "Sum[$3010 + L0] = $00 (checksum = $00)\n"},
        {".crc", "Missing numeric argument.\n"},
        {".crc 3000", "Length parameter required.\n"},
        {".sum 3000 L1 -w -w", "Extraneous argument: -w\n"},
        {".crc -i", "Switch -i requires a numeric argument.\n"},
        {".pagesums x", "Extraneous argument: x\n"},
    };
    RunTranscript(lines);
}

// Pseudo-random bytes across page boundaries, with other initial values and odd starts.
TEST_F(DebuggerCmdChecksum, RangesAgreeWithPython) {
    std::vector<uint8> bytes(0x1234);
    uint32 x = 12345;
    for (uint8& b : bytes) {
        // Unsigned arithmetic wraps modulo 2^32, and the fixed seed repeats the same bytes on
        // every run. The byte comes from bits 16 to 23 because the low bits of such a generator
        // have short cycles; bit 0 merely alternates.
        x = x * 1103515245 + 12345;
        b = (uint8)(x >> 16);
    }
    // The data fills $2F00 to $4133.
    Dbg().WriteMemoryCPU(0x2F00, bytes.data(), (uint32)bytes.size());
    // The model takes its seed as a signed or prefixed number: -1 stands for the default, masked
    // to $FFFF for CRC-16 and inverted to 0 for zlib. With -w the length counts words, so 2F01
    // L91A covers $1234 bytes, and 3FFF L3 starts with a word split across a page boundary.
    const struct {
        const char* line;
        const char* model;
    } cases[] = {
        {".crc 2F00 L1234", "crc 2F00 1234 -1"},
        {".crc -i $1D0F 2F00 L1234", "crc 2F00 1234 0x1D0F"},
        {".crc -i:0 3001 L777", "crc 3001 777 0"},
        {".sum 2F00 L1234", "sum 2F00 1234"},
        {".sum 3333 L1", "sum 3333 1"},
        {".sum -w 2F01 L91A", "sumw 2F01 91A"},
        {".sum -w 3FFF L3", "sumw 3FFF 3"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RunLine(c.line), Model(c.model)) << c.line;
}

TEST_F(DebuggerCmdChecksum, PageSumsAgreeWithPython) {
    // A zero page and a zero row show 00.
    std::vector<uint8> zeros(0x1000, 0);
    // These zeros fill pages $30 to $3F, the whole of row 3x. A CRC seeded with 0 stays 0 over
    // zero bytes, and so does the row's CRC over its sixteen zero page sums.
    Dbg().WriteMemoryCPU(0x3000, zeros.data(), (uint32)zeros.size());
    uint8 marks[] = {1, 2, 3};
    Dbg().WriteMemoryCPU(0x2080, marks, sizeof marks);
    const std::string out = RunLine(".pagesums");
    EXPECT_EQ(out, Model("pagesums"));
    const std::vector<std::string> lines = debuggertest::SplitLines(out);
    // One header and sixteen rows; the assertion must stop the test before the indexing below
    // could run past the end.
    ASSERT_EQ(lines.size(), 17u);
    EXPECT_EQ(lines[0], "    x0 x1 x2 x3 x4 x5 x6 x7 x8 x9 xA xB xC xD xE xF");
    // The header shifts the rows by one, so row 3x is at index 4.
    EXPECT_EQ(lines[4], "3x: 00 00 00 00 00 00 00 00-00 00 00 00 00 00 00 00 | 00");
}

}  // namespace debuggercmdchecksum_test

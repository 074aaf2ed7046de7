// The 6502-family formatter against Debian's cc65: da65 over every opcode of the 6502 (with the
// undocumented ones) and of the 65C02, and, since da65 has no 65C816, a ca65 source of every
// 65C816 opcode in the four M/X widths whose listing gives the bytes of each source line.
#include "debuggertestsupport.h"

#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

namespace disasm6502_tools_test {

using namespace debuggertest;

// Runs a Python script that drives da65 or ca65 and compares the mnemonic, operand and length it
// reports for each opcode with the formatter's own. Both tests read one opcode per script line,
// build a history entry from it and let Ours reduce our line to the script's MNEMONIC|OPERAND
// form. A machine without the cc65 tool skips the test.
std::string Script() { return QVTestSourceDir(__FILE__) + "/disasm6502_tools.py"; }

// "MNEMONIC|OPERAND" of our line without address, bytes or labels.
std::string Ours(const QVCPUHistoryEntry& e, QVDebugDisasmMode mode, uint32* length) {
    FormatFlags f;
    f.mShowPC = false;
    QVDisasmResult r;
    const std::string line = Format(e, mode, f, nullptr, &r);
    *length = (uint16)(r.mNextPC - e.mPC);
    // The first blank splits mnemonic from operand: "LDA #$34" becomes "LDA|#$34", and a bare
    // "NOP" still gets its bar, "NOP|".
    const size_t blank = line.find(' ');
    return blank == std::string::npos ? line + "|" : line.substr(0, blank) + "|" + line.substr(blank + 1);
}

TEST(Disasm6502Tools, EveryOpcodeMatchesDa65) {
    if (!HaveTool("da65"))
        GTEST_SKIP() << "da65 (cc65) is not installed";
    struct Cpu {
        const char* da65Name;
        QVDebugDisasmMode mode;
    } cpus[] = {{"6502x", QVDebugDisasmMode::k6502}, {"65c02", QVDebugDisasmMode::k65C02}};
    for (const Cpu& cpu : cpus) {
        int status = 0;
        const std::vector<std::string> lines =
            SplitLines(RunCapture(std::string(QV_PYTHON3) + " " + Script() + " da65 " + cpu.da65Name, &status));
        ASSERT_EQ(status, 0);
        ASSERT_EQ(lines.size(), 256u);
        uint32 compared = 0;
        for (const std::string& line : lines) {
            std::istringstream in(line);
            // The opcode is hex and the length decimal; the stream's base is sticky, hence the
            // switch back.
            unsigned op = 0, length = 0;
            std::string text;
            in >> std::hex >> op >> std::dec >> length;
            std::getline(in >> std::ws, text);
            uint32 ourLength = 0;
            const std::string ours = Ours(Entry(0x2000, {(uint8)op, 0x34, 0x12, 0x56}), cpu.mode, &ourLength);
            if (!length) {
                // Left as data by da65: the 65C02's undefined opcodes, NOPs here.
                EXPECT_EQ(ours.substr(0, 4), "NOP|") << cpu.da65Name << " " << line;
                continue;
            }
            EXPECT_EQ(ours, text) << cpu.da65Name << " opcode " << std::hex << op;
            EXPECT_EQ(ourLength, length) << cpu.da65Name << " opcode " << std::hex << op;
            ++compared;
        }
        // A floor against a script that leaves too much as data: the 6502 may skip nothing, the
        // 65C02 at most 46 opcodes.
        EXPECT_GE(compared, cpu.mode == QVDebugDisasmMode::k6502 ? 256u : 210u) << cpu.da65Name;
    }
}

TEST(Disasm6502Tools, Every65C816OpcodeInEveryWidthMatchesTheAssembledSource) {
    if (!HaveTool("ca65"))
        GTEST_SKIP() << "ca65 (cc65) is not installed";
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("qv_disasm816_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    int status = 0;
    const std::vector<std::string> lines =
        SplitLines(RunCapture(std::string(QV_PYTHON3) + " " + Script() + " ca65 " + dir.string(), &status));
    // Removed before the assertions, since a failing ASSERT leaves the test at once and would keep
    // the directory.
    std::filesystem::remove_all(dir);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(lines.size(), 4u * 256u);
    for (const std::string& line : lines) {
        std::istringstream in(line);
        unsigned p = 0, pc = 0;
        std::string hex, text;
        in >> std::hex >> p >> pc >> hex;
        std::getline(in >> std::ws, text);
        // Branches print their target, so the entry needs the listing's address for the operands
        // to agree.
        QVCPUHistoryEntry e = Entry((uint16)pc, {});
        // With the emulation flag set the widths would ignore P, and the 16-bit cases would come
        // out one byte short.
        e.mFlags = 0;
        e.mP = (uint8)p;
        // Two digits make one byte, four bytes at most: "A93412" fills A9, 34, 12 and must give
        // "LDA|#$1234".
        for (size_t i = 0; i + 1 < hex.size() && i < 8; i += 2)
            e.mOpcode[i / 2] = (uint8)std::stoul(hex.substr(i, 2), nullptr, 16);
        uint32 length = 0;
        EXPECT_EQ(Ours(e, QVDebugDisasmMode::k65C816, &length), text) << line;
        EXPECT_EQ(length, hex.size() / 2) << line;
        EXPECT_EQ(QVGetOpcodeLength(e.mOpcode[0], e.mP, false, QVDebugDisasmMode::k65C816), hex.size() / 2) << line;
    }
}

}  // namespace disasm6502_tools_test

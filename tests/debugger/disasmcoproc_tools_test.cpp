// The co-processor formatters over whole instruction tables, against independent python models
// of the published instruction sets and against real disassemblers and assemblers from Debian:
// z80dasm and binutils' objdump for the Z80, sdas8051 (sdcc) listings for the 8051, d48 (d52)
// for the 8048.
#include "debuggertestsupport.h"

#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

namespace disasmcoproc_tools_test {

using namespace debuggertest;

// A test formats a set of instructions into a case file in its own directory, then a Python script
// compares each line with a model or a real tool and reports through its text and exit status.
class DisasmCoprocTools : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps concurrent runs apart and the test name keeps the tests of one run
        // apart, so no test reads or deletes another's files.
        mDir = std::filesystem::temp_directory_path() /
               ("qv_coproc_" + std::to_string(getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(mDir);
    }
    void TearDown() override { std::filesystem::remove_all(mDir); }

    // Runs a script of this folder with arguments; its report on failure.
    std::string RunScript(const std::string& script, const std::string& args, int* status) {
        // Standard error is folded into the captured text so that a Python traceback shows up in
        // the failure message.
        return RunCapture(std::string(QV_PYTHON3) + " " + QVTestSourceDir(__FILE__) + "/" + script + " " + args +
                              " 2>&1",
                          status);
    }

    // Writes "HEXBYTES|LINE" for each instruction.
    static void WriteCase(std::ofstream& out, const std::vector<uint8>& bytes, const std::string& line) {
        static const char kHex[] = "0123456789abcdef";
        for (uint8 b : bytes)
            out << kHex[b >> 4] << kHex[b & 15];
        out << "|" << line << "\n";
    }

    std::filesystem::path mDir;
};

TEST_F(DisasmCoprocTools, Z80EveryTableMatchesTheModelAndTheDisassemblers) {
    if (!HaveTool("z80dasm") || !HaveTool("z80-unknown-coff-objdump"))
        GTEST_SKIP() << "z80dasm or binutils-z80 is not installed";
    std::vector<std::vector<uint8>> codes;
    for (uint32 op = 0; op < 256; ++op) {
        // The four prefix bytes start no instruction of their own here; the rows below cover them
        // with every second byte.
        if (op != 0xCB && op != 0xDD && op != 0xED && op != 0xFD)
            codes.push_back({(uint8)op, 0x34, 0x12, 0x56});
        codes.push_back({0xCB, (uint8)op, 0, 0});
        codes.push_back({0xED, (uint8)op, 0x34, 0x92});
        // DD rows carry displacement $05 (+5) and FD rows $FB (-5), so both signs are printed. In
        // the CB forms the displacement comes before the opcode, which is why op is the last byte
        // there; FD uses $80 (-128), the lowest displacement.
        for (uint8 prefix : {(uint8)0xDD, (uint8)0xFD}) {
            if (op != 0xCB)
                codes.push_back({prefix, (uint8)op, prefix == 0xDD ? (uint8)0x05 : (uint8)0xFB, 0x7F});
            codes.push_back({prefix, 0xCB, prefix == 0xDD ? (uint8)0x05 : (uint8)0x80, (uint8)op});
        }
    }
    {
        // The inner block closes the stream before the script runs; otherwise the last lines could
        // still sit in the buffer.
        std::ofstream out(mDir / "z80.txt");
        for (const std::vector<uint8>& code : codes) {
            QVCPUHistoryEntry e = Entry(0x1000, {code[0], code[1], code[2], code[3]});
            WriteCase(out, code, Format(e, QVDebugDisasmMode::kZ80));
        }
    }
    int status = 0;
    const std::string report = RunScript("disasmz80_model.py", (mDir / "z80.txt").string(), &status);
    EXPECT_EQ(status, 0) << report;
    // A zero exit status is not enough: the summary must also be present, which shows that the
    // script reached its comparison.
    EXPECT_NE(report.find("mismatches"), std::string::npos) << report;
}

// The listing gives each source line's bytes; the formatter's line for those bytes must say what
// the source says.
TEST_F(DisasmCoprocTools, I8051EveryOpcodeMatchesTheAssembledSource) {
    if (!HaveTool("sdas8051"))
        GTEST_SKIP() << "sdas8051 (sdcc) is not installed";
    int status = 0;
    const std::string listing = RunScript("disasmmcs_tools.py", "source8051 " + mDir.string(), &status);
    ASSERT_EQ(status, 0) << listing;
    const std::vector<std::string> lines = SplitLines(listing);
    ASSERT_GT(lines.size(), 200u);
    {
        std::ofstream out(mDir / "cases.txt");
        for (const std::string& line : lines) {
            // A listing line starts with four hex digits of address and one separator, and the
            // code bytes run from column 5 to the bar.
            const uint16 address = (uint16)std::stoul(line.substr(0, 4), nullptr, 16);
            const std::string hex = line.substr(5, line.find('|') - 5);
            std::vector<uint8> code;
            for (size_t i = 0; i + 1 < hex.size(); i += 2)
                code.push_back((uint8)std::stoul(hex.substr(i, 2), nullptr, 16));
            // The formatter gets four bytes, so shorter instructions are padded with zeros. The
            // case file must hold the real length again: six hex digits give three bytes written,
            // without the padding.
            code.resize(4);
            WriteCase(out, {code.begin(), code.begin() + (long)hex.size() / 2},
                      Format(Entry(address, {code[0], code[1], code[2], code[3]}), QVDebugDisasmMode::k8051));
        }
    }
    const std::string report =
        RunScript("disasmmcs_tools.py", "check8051 " + mDir.string() + " " + (mDir / "cases.txt").string(), &status);
    EXPECT_EQ(status, 0) << report;
}

TEST_F(DisasmCoprocTools, I8048EveryOpcodeMatchesD48) {
    if (!HaveTool("d48"))
        GTEST_SKIP() << "d48 (d52) is not installed";
    {
        std::ofstream out(mDir / "cases.txt");
        // Both bytes are written for every opcode, one-byte instructions included, so a case
        // always has the same length.
        for (uint32 op = 0; op < 256; ++op)
            WriteCase(out, {(uint8)op, 0x5A}, Format(Entry(0, {(uint8)op, 0x5A}), QVDebugDisasmMode::k8048));
    }
    int status = 0;
    const std::string report = RunScript("disasmmcs_tools.py", "check8048 " + (mDir / "cases.txt").string(), &status);
    EXPECT_EQ(status, 0) << report;
}

// No Debian tool reads the 6809: a model of the published instruction set stands in, over every
// opcode of the three pages with random operands and registers, every indexed postbyte, every
// register list and register pair.
TEST_F(DisasmCoprocTools, M6809EveryOpcodeMatchesTheModel) {
    // The fixed seed makes every run produce the same cases, so a mismatch can be reproduced.
    // Adding or moving a call to rng changes all the cases after it.
    std::mt19937 rng(6809);
    std::vector<std::vector<uint8>> codes;
    for (uint32 op = 0; op < 256; ++op) {
        for (int k = 0; k < 4; ++k) {
            codes.push_back({(uint8)op, (uint8)rng(), (uint8)rng(), (uint8)rng(), (uint8)rng()});
            codes.push_back({0x10, (uint8)op, (uint8)rng(), (uint8)rng(), (uint8)rng()});
            codes.push_back({0x11, (uint8)op, (uint8)rng(), (uint8)rng(), (uint8)rng()});
        }
        // Here op is the second byte: the postbyte of an indexed load ($A6), the register list of
        // the push and pull opcodes ($34-$37) and the register pair of a transfer ($1F). The row
        // after the loop repeats the indexed postbytes behind the $10 prefix.
        for (uint8 opcode : {(uint8)0xA6, (uint8)0x34, (uint8)0x35, (uint8)0x36, (uint8)0x37, (uint8)0x1F})
            codes.push_back({opcode, (uint8)op, (uint8)rng(), (uint8)rng(), (uint8)rng()});
        codes.push_back({0x10, 0xAE, (uint8)op, (uint8)rng(), (uint8)rng()});
    }
    {
        std::ofstream out(mDir / "m6809.txt");
        for (const std::vector<uint8>& code : codes) {
            QVCPUHistoryEntry e{};
            uint8* raw = (uint8*)&e;
            // The whole history entry is random first, so every recorded register differs from
            // case to case; the fields that matter are overwritten afterwards.
            for (size_t b = 0; b < sizeof e; ++b)
                raw[b] = (uint8)rng();
            for (int i = 0; i < 4; ++i)
                e.mOpcode[i] = code[i];
            // mOpcode is filled with four bytes, and the fifth byte of the instruction travels in
            // mB.
            e.mB = code[4];
            if (rng() % 2)
                e.mK = 0;  // direct page 0: no annotation
            // The three low bits choose the format options: 5, for example, means annotations and
            // lowercase without code bytes. The number leads the line so that the model can apply
            // the same options.
            const uint32 flags = rng() % 8;
            FormatFlags f;
            f.mAnnotateRecorded = flags & 1;
            f.mShowCodeBytes = flags & 2;
            f.mLowercase = flags & 4;
            out << std::hex << flags << " ";
            // The dump is taken after the overwrites, so the model sees the same entry as the
            // formatter.
            for (size_t b = 0; b < sizeof e; ++b) {
                static const char kHex[] = "0123456789abcdef";
                out << kHex[raw[b] >> 4] << kHex[raw[b] & 15];
            }
            out << std::dec << "|" << Format(e, QVDebugDisasmMode::k6809, f) << "\n";
        }
    }
    int status = 0;
    const std::string report = RunScript("disasm6809_model.py", (mDir / "m6809.txt").string(), &status);
    EXPECT_EQ(status, 0) << report;
    // The leading space matters: without it "10 mismatches" would also match.
    EXPECT_NE(report.find(" 0 mismatches"), std::string::npos) << report;
}

}  // namespace disasmcoproc_tools_test

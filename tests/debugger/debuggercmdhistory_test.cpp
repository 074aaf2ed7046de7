// The CPU history listing and the disassembly file on a whole machine running the history
// kernel (nested calls, a busy loop, POKEY's timer interrupt): the order of entries, the
// prefix's clock, loop compression, the filters and the pattern; ".dumpdsm" against da65's
// listing of the same bytes, its switches, its end rules and its routine breaks for each
// processor family.
#include "debuggercmdtest.h"

#include <debugger/commands/cmdhistory.h>

#include <base/file.h>
#include <chips/audio/pokey.h>
#include <cpu/cpu.h>
#include <machine/cputimestamp.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace debuggercmdhistory_test {

using debuggercmdtest::CommandMachine;
using debuggercmdtest::Line;

// Addresses of the history kernel (ld65's label file).
constexpr uint16 kLoopStart = 0xC026, kWait = 0xC028, kLoopEnd = 0xC029, kJmpMain = 0xC02B, kIRQ = 0xC045,
                 kNMI = 0xC053;

class DebuggerCmdHistory : public CommandMachine {
protected:
    void SetUp() override {
        Start("tests/roms/historyprog.rom", {});
        Sim().GetCPU().SetHistoryEnabled(true);
    }

    // Runs until the newest history entry is the instruction at pc and the one before it at
    // prev.
    void RunTo(uint16 pc, uint16 prev) {
        for (int i = 0; i < 400000 && !(Entry(0).mPC == pc && Entry(1).mPC == prev); ++i)
            ASSERT_TRUE(mpMachine->RunCycles(1));
        ASSERT_EQ(Entry(0).mPC, pc);
        Dbg().Break();
        TakeOut();
    }

    // The record of history index i (0 the newest).
    QVCPUHistoryEntry& Entry(uint32 i) {
        QVCPUEmulator& cpu = Sim().GetCPU();
        const uint32 n = cpu.GetHistoryLength();
        const uint32 pos = (uint32)(cpu.GetHistoryWritePosition() - cpu.GetHistory());
        return const_cast<QVCPUHistoryEntry&>(cpu.GetHistory()[(pos + n - 1 - i % n) % n]);
    }

    // The index each line of a listing starts with; -1 for the omission lines.
    static std::vector<int> Indexes(const std::string& text) {
        std::vector<int> out;
        for (const std::string& l : debuggertest::SplitLines(text))
            out.push_back(l.rfind("[", 0) == 0 ? -1 : std::atoi(l.c_str()));
        return out;
    }

    void StopTimerInterrupts() {
        Sim().GetPokey().WriteByte(0x0E, 0x00);
    }
};

TEST_F(DebuggerCmdHistory, NewestLastWithTheClockOfEachEntry) {
    ASSERT_TRUE(mpMachine->RunFrames(2));
    RunTo(kWait, kLoopStart);
    // Index 0 is the loop's first DEX, 1 the LDX #20 before it, 2 the RTS of outer.
    const std::string five = RunLine("h 5");
    const std::vector<std::string> lines = debuggertest::SplitLines(five);
    ASSERT_EQ(lines.size(), 5u) << five;
    EXPECT_EQ(Indexes(five), (std::vector<int>{4, 3, 2, 1, 0}));
    EXPECT_NE(lines[4].find("C028: CA"), std::string::npos) << lines[4];
    EXPECT_NE(lines[4].find("DEX"), std::string::npos) << lines[4];
    EXPECT_NE(lines[3].find("C026: A2 14"), std::string::npos) << lines[3];
    EXPECT_NE(lines[3].find("LDX #$14"), std::string::npos) << lines[3];
    EXPECT_NE(lines[2].find("RTS"), std::string::npos) << lines[2];
    EXPECT_EQ(RunLine(".history 5"), five);
    EXPECT_EQ(RunLine("h 5 * extra words"), five);

    const std::vector<int> all = Indexes(RunLine("h"));
    ASSERT_EQ(all.size(), 32u);
    EXPECT_EQ(all.front(), 31);
    EXPECT_EQ(all.back(), 0);
    EXPECT_EQ(RunLine("h 0"), "");
    EXPECT_EQ(Indexes(RunLine("h $A")).size(), 10u);

    // The prefix of index 0 from its registers and the frame clock.
    const QVCPUHistoryEntry& e = Entry(0);
    const QVCPUTimestampDecoder d = Sim().GetTimestampDecoder();
    const sint64 delta = (sint32)(e.mCycle - d.mFrameTimestampBase);
    const sint64 frame = d.mFrameCounter + (delta >= 0 ? delta / d.mCyclesPerFrame : -((-delta + d.mCyclesPerFrame - 1) / d.mCyclesPerFrame));
    const sint64 r = delta - (frame - d.mFrameCounter) * d.mCyclesPerFrame;
    char prefix[128];
    std::snprintf(prefix, sizeof prefix, "      0) T=%05d|%3d,%3d A=%02X X=%02X Y=%02X S=%02X P=%02X (", (int)frame,
                  (int)(r / 114), (int)(r % 114), e.mA, e.mX, e.mY, e.mS, e.mP);
    EXPECT_EQ(lines[4].rfind(prefix, 0), 0u) << lines[4] << "\n" << prefix;
}

TEST_F(DebuggerCmdHistory, HighLevelEmulationAndTheFlagLetters) {
    ASSERT_TRUE(mpMachine->RunFrames(1));
    RunTo(kWait, kLoopStart);
    QVCPUHistoryEntry& e = Entry(0);
    const QVCPUTimestampDecoder d = Sim().GetTimestampDecoder();
    // Two frames and 10 lines and 7 cycles past the frame start; an entry before the frame
    // start belongs to the frame before.
    e.mCycle = d.mFrameTimestampBase + 2 * d.mCyclesPerFrame + 114 * 10 + 7;
    e.mFlags = QVCPUHistoryEntry::kFlagIRQ | QVCPUHistoryEntry::kFlagNMI;
    e.mPC = 0xE459;
    e.mA = 0x12, e.mX = 0x34, e.mY = 0x56, e.mS = 0x78, e.mP = 0xCB;
    QVCPUHistoryEntry& before = Entry(1);
    before.mCycle = d.mFrameTimestampBase - 114 - 3;
    char expected[256];
    std::snprintf(expected, sizeof expected,
                  "      0) T=%05u| 10,  7 A=12 X=34 Y=56 S=78 P=CB (NVD ZC) E459: -- High level emulation --\n",
                  d.mFrameCounter + 2);
    const std::vector<std::string> lines = debuggertest::SplitLines(RunLine("h 2"));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1] + "\n", expected);
    char earlier[64];
    std::snprintf(earlier, sizeof earlier, "      1) T=%05u|260,111 ", d.mFrameCounter - 1);
    EXPECT_EQ(lines[0].rfind(earlier, 0), 0u) << lines[0];
}

TEST_F(DebuggerCmdHistory, ALoopIsCompressedToItsFirstRepeats) {
    ASSERT_TRUE(mpMachine->RunFrames(1));
    StopTimerInterrupts();
    RunTo(kJmpMain, kLoopEnd);
    // Newest first: 0 JMP main, 1-40 the twenty DEX/BNE pairs, 41 LDX, 42 RTS, ...
    ASSERT_EQ(Entry(0).mOpcode[0], 0x4C);
    ASSERT_EQ(Entry(41).mOpcode[0], 0xA2);
    const std::string text = RunLine("h -c 50");
    std::vector<int> expected;
    for (int i = 49; i >= 35; --i)
        expected.push_back(i);
    expected.push_back(-1);
    expected.push_back(0);
    EXPECT_EQ(Indexes(text), expected) << text;
    EXPECT_NE(text.find("\n[34 lines omitted]\n"), std::string::npos) << text;
    // Without -c nothing is omitted; -s turns compression on and starts at its index.
    EXPECT_EQ(Indexes(RunLine("h 50")).size(), 50u);
    EXPECT_EQ(Indexes(RunLine("h -s 45 10")), (std::vector<int>{45, 44, 43, 42, 41, 40, 39, 38, 37, 36}));
    const std::string inLoop = RunLine("h -s:30 10");
    EXPECT_EQ(Indexes(inLoop), (std::vector<int>{30, 29, 28, 27, 26, 25, -1}));
    EXPECT_NE(inLoop.find("\n[4 lines omitted]\n"), std::string::npos) << inLoop;
}

TEST_F(DebuggerCmdHistory, FiltersAndPatterns) {
    ASSERT_TRUE(mpMachine->RunFrames(3));
    RunTo(kWait, kLoopStart);
    const uint32 window = 3000;
    uint32 irqEntries = 0, jumps = 0, jsrs = 0;
    for (uint32 i = 0; i < window; ++i) {
        const QVCPUHistoryEntry& e = Entry(i);
        irqEntries += e.mPC == kIRQ || e.mPC == kNMI;
        const uint8 op = e.mOpcode[0];
        jumps += op == 0x20 || op == 0x4C || op == 0xD0;
        jsrs += op == 0x20;
    }
    ASSERT_GT(irqEntries, 0u);

    const std::string w = std::to_string(window);
    const std::vector<std::string> irq = debuggertest::SplitLines(RunLine("h -i " + w));
    EXPECT_EQ(irq.size(), irqEntries);
    // The kernel's NMI vector points at the RTI that ends the IRQ handler.
    for (const std::string& l : irq)
        EXPECT_TRUE(l.find("C045: 48") != std::string::npos || l.find("C053: 40") != std::string::npos) << l;

    const std::vector<std::string> j = debuggertest::SplitLines(RunLine("h -j " + w));
    EXPECT_EQ(j.size(), jumps);
    for (const std::string& l : j)
        EXPECT_TRUE(std::regex_search(l, std::regex(" (JSR|JMP|BNE) "))) << l;

    const std::vector<std::string> calls = debuggertest::SplitLines(RunLine("h " + w + " *JSR*"));
    EXPECT_EQ(calls.size(), jsrs);
    for (const std::string& l : calls)
        EXPECT_NE(l.find("JSR"), std::string::npos) << l;
    // The pattern covers the whole line, prefix included; without a count it is the count.
    EXPECT_EQ(RunLine("h 20 C0*"), "");
    EXPECT_EQ(debuggertest::SplitLines(RunLine("h 20 *)?T=*")).size(), 20u);
    EXPECT_EQ(RunLine("h *JSR*"), "Invalid numeric argument: *JSR*\n");
    EXPECT_EQ(RunLine("h -s:x"), "Invalid numeric switch argument: -s:x\n");
    EXPECT_EQ(RunLine("h -1"), "Numeric argument out of range: -1\n");
}

// ---- .dumpdsm -------------------------------------------------------------------------------

class DebuggerCmdDumpDsm : public DebuggerCmdHistory {
protected:
    void SetUp() override {
        DebuggerCmdHistory::SetUp();
        Dbg().Break();
        TakeOut();
        mDir = std::filesystem::temp_directory_path() / ("qvdumpdsm" + std::to_string(::getpid()));
        std::filesystem::create_directories(mDir);
    }
    void TearDown() override {
        std::filesystem::remove_all(mDir);
        DebuggerCmdHistory::TearDown();
    }
    std::string Path(const char* name) const { return (mDir / name).string(); }
    static std::string Read(const std::string& path) {
        std::ifstream f(path, std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    std::filesystem::path mDir;
};

TEST_F(DebuggerCmdDumpDsm, TheKernelAgreesWithDa65) {
    if (std::system("command -v da65 >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "da65 (cc65) is not installed";
    // The kernel's code, $C000-$C053, as da65 lists it from the ROM image.
    const std::string out = Path("kernel.txt");
    EXPECT_EQ(RunLine(".dumpdsm -n " + out + " C000 L>C053"), "Disassembled C000-C053 to " + out + "\n");
    const std::string info = Path("da65.info");
    {
        std::ofstream f(info);
        f << "GLOBAL { STARTADDR $C000; INPUTSIZE $54; CPU \"6502\"; };\n";
    }
    const std::string listing = Path("da65.txt");
    const std::string cmd = "da65 -i " + info + " -o " + listing + " " + QVTestBuildPath("tests/roms/historyprog.rom") +
                            " >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;

    // Both as "mnemonic operand", upper case, without blanks, da65's $ forms kept.
    std::vector<std::string> ours, theirs;
    for (std::string l : debuggertest::SplitLines(Read(out))) {
        if (!l.empty() && l.back() == '\r')
            l.pop_back();
        ASSERT_FALSE(l.empty());
        EXPECT_EQ(l.find_last_not_of(' '), l.size() - 1) << "trailing blank: " << l;
        std::string s;
        for (char c : l)
            if (c != ' ')
                s += (char)std::toupper((unsigned char)c);
        ours.push_back(s);
    }
    for (std::string l : debuggertest::SplitLines(Read(listing))) {
        if (l.empty() || l[0] == ';')
            continue;
        // A label of da65's own ("LC028:") stands before the instruction.
        if (l[0] != ' ') {
            const size_t colon = l.find(':');
            if (colon == std::string::npos)
                continue;
            l = l.substr(colon + 1);
        }
        const size_t first = l.find_first_not_of(' ');
        if (first == std::string::npos)
            continue;
        std::string t = l.substr(first);
        if (t[0] == '.')
            continue;
        std::string s;
        for (char c : t)
            if (c != ' ')
                s += (char)std::toupper((unsigned char)c);
        theirs.push_back(s);
    }
    // da65 writes labels for targets; the ROM's own code has no symbols here, so our operands
    // show addresses: compare the mnemonics and the immediate and zero-page operands.
    ASSERT_EQ(ours.size(), theirs.size()) << Read(out) << "\n----\n" << Read(listing);
    for (size_t i = 0; i < ours.size(); ++i) {
        EXPECT_EQ(ours[i].substr(0, 3), theirs[i].substr(0, 3)) << ours[i] << " / " << theirs[i];
        if (theirs[i].find('#') != std::string::npos || theirs[i].find("$") != std::string::npos) {
            EXPECT_EQ(ours[i], theirs[i]);
        }
    }
}

TEST_F(DebuggerCmdDumpDsm, SwitchesTabsAndRoutineBreaks) {
    const std::string out = Path("sw.txt");
    // $C02E outer: PHA, JSR inner, PLA, RTS; then inner.
    RunLine(".dumpdsm -p -c -s " + out + " C02E L8");
    EXPECT_EQ(Read(out),
              "C02E: 48                  PHA\r\n"
              "C02F: 20 34 C0            JSR $C034\r\n"
              "C032: 68                  PLA\r\n"
              "C033: 60                  RTS\r\n"
              "\r\n"
              "C034: A0 05               LDY #$05\r\n");
    // Without -p, -c and -s: the label column and the instructions, no break after the RTS.
    RunLine(".dumpdsm " + out + " C032 L3");
    EXPECT_EQ(Read(out), "        PLA\r\n        RTS\r\n        LDY #$05\r\n");
    RunLine(".dumpdsm -p -c -t -l " + out + " C02E L2");
    // Lower-case mnemonics in the wide form; the runs up to column 26 and 34 become tabs to the
    // last stop before them and two blanks.
    EXPECT_EQ(Read(out), "C02E: 48\t\t\t\t  pha\r\nC02F: 20 34 C0\t\t\t  jsr\t  $C034\r\n");
    EXPECT_EQ(RunLine(".dumpdsm " + out + " C02E"), "Length parameter required.\n");
    EXPECT_EQ(RunLine(".dumpdsm " + out + " C02E L2 x"), "Extraneous argument: x\n");
    EXPECT_EQ(RunLine(".dumpdsm"), "Path parameter required.\n");
}

TEST_F(DebuggerCmdDumpDsm, EndsAtTheBankTopAndAtTheSpaceEnd) {
    const std::string out = Path("end.txt");
    // The last instructions of the 64 KB space: the listing stops when the next PC wraps.
    EXPECT_EQ(RunLine(".dumpdsm -p " + out + " FFFA L100"), "Disassembled FFFA-100F9 to " + out + "\n");
    const std::vector<std::string> lines = debuggertest::SplitLines(Read(out));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front().substr(0, 5), "FFFA:");
    EXPECT_EQ(lines.back().substr(0, 2), "FF");
    // The end is clipped at $1000000.
    EXPECT_EQ(RunLine(".dumpdsm " + out + " $FFFFF0 L$100"), "Disassembled FFFFF0-FFFFFF to " + out + "\n");
}

TEST_F(DebuggerCmdDumpDsm, AnExistingFileIsReplacedWhole) {
    const std::string out = Path("keep.txt");
    {
        std::ofstream f(out);
        f << "previous contents that are longer than the new listing\n";
    }
    RunLine(".dumpdsm -p " + out + " C02E L1");
    EXPECT_EQ(Read(out).substr(0, 5), "C02E:");
    EXPECT_EQ(Read(out).find("previous"), std::string::npos);
    // A folder cannot be replaced: the error names it and nothing is left beside it.
    const std::string folder = Path("sub");
    std::filesystem::create_directories(folder);
    const std::string msg = RunLine(".dumpdsm " + folder + " C02E L1");
    EXPECT_NE(msg.find("Cannot open file"), std::string::npos) << msg;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(mDir), std::filesystem::directory_iterator()), 2);
}

TEST(DebuggerRoutineEnds, EachFamilysReturnsAndJumps) {
    struct Case {
        QVDebugDisasmMode mMode;
        std::vector<uint8> mEnds;       // one-byte opcodes that end a routine
        std::vector<uint8> mNotEnds;
    };
    using M = QVDebugDisasmMode;
    const Case cases[] = {
        {M::k6502, {0x40, 0x4C, 0x60, 0x6C}, {0x20, 0x00, 0x6B, 0xD0}},
        {M::k65C816, {0x40, 0x4C, 0x60, 0x6C}, {0x20, 0x22}},
        {M::k8048, {0x04, 0x24, 0x44, 0x64, 0x84, 0xA4, 0xC4, 0xE4, 0x83, 0x93, 0xB3}, {0x14, 0x03, 0x00}},
        {M::k6809, {0x16, 0x20, 0x39, 0x3B, 0x6E, 0x7E}, {0x17, 0x8D, 0xBD, 0x26}},
        {M::kZ80, {0xC9, 0xC3, 0x18, 0xE9}, {0xCD, 0xC8, 0xC2, 0x20, 0x00, 0x10}},
        {M::k8051, {0x22, 0x32, 0x02, 0x01, 0x21, 0x41, 0xE1, 0x80, 0x73}, {0x11, 0x31, 0x12, 0x70, 0x00}},
    };
    for (const Case& c : cases) {
        for (uint8 op : c.mEnds) {
            const uint8 bytes[4] = {op, 0, 0, 0};
            EXPECT_TRUE(QVDebuggerIsRoutineEnd(c.mMode, bytes)) << (int)c.mMode << " " << (int)op;
        }
        for (uint8 op : c.mNotEnds) {
            const uint8 bytes[4] = {op, 0, 0, 0};
            EXPECT_FALSE(QVDebuggerIsRoutineEnd(c.mMode, bytes)) << (int)c.mMode << " " << (int)op;
        }
    }
    // Two-byte forms: RETN and RETI but not other ED opcodes; PULS and PULU only with PC.
    const uint8 retn[4] = {0xED, 0x45}, reti[4] = {0xED, 0x4D}, neg[4] = {0xED, 0x44};
    EXPECT_TRUE(QVDebuggerIsRoutineEnd(M::kZ80, retn));
    EXPECT_TRUE(QVDebuggerIsRoutineEnd(M::kZ80, reti));
    EXPECT_FALSE(QVDebuggerIsRoutineEnd(M::kZ80, neg));
    const uint8 pulsPC[4] = {0x35, 0x80}, pulsNoPC[4] = {0x35, 0x7F}, puluPC[4] = {0x37, 0x81};
    EXPECT_TRUE(QVDebuggerIsRoutineEnd(M::k6809, pulsPC));
    EXPECT_FALSE(QVDebuggerIsRoutineEnd(M::k6809, pulsNoPC));
    EXPECT_TRUE(QVDebuggerIsRoutineEnd(M::k6809, puluPC));
}

TEST(DebuggerTabify, RunsOfBlanksBecomeTabsToTheStops) {
    const std::pair<const char*, const char*> cases[] = {
        {"LDA #$01", "LDA #$01"},
        {"AB  CD", "AB\tCD"},
        {"A  B", "A  B"},  // columns 1 to 3: no stop between, so the blanks stay
        {"ABC     D", "ABC\t\tD"},
        {"ABCD  E", "ABCD  E"},  // 4 to 6: short of the stop at 8
        {"  X", "  X"},
        {"    X", "\tX"},
        {"AB   CDE      F", "AB\t CDE\t  F"},
        {"", ""},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(std::string(QVDebuggerTabifyLine(in).c_str()), out) << in;
}

}  // namespace debuggercmdhistory_test

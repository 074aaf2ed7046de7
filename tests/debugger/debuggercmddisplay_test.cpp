// The display list commands on a whole machine: the list of the display list kernel decoded
// with and without collapsing, lists written to memory for the instruction forms, the 1 KB
// counter wrap and the length limit, and ANTIC's history of the kernel's frame.
#include "debuggercmdtest.h"

#include <chips/video/antic.h>

#include <cstdio>
#include <string>
#include <vector>

namespace debuggercmddisplay_test {

using debuggercmdtest::CommandMachine;
using debuggercmdtest::Line;

class DebuggerCmdDisplay : public CommandMachine {
protected:
    void SetUp() override {
        Start("tests/roms/dlistprog.rom", {});
        ASSERT_TRUE(mpMachine->RunFrames(3));
        Dbg().Break();
        TakeOut();
    }
    void Poke(uint16 address, std::initializer_list<uint8> bytes) {
        std::vector<uint8> v(bytes);
        Dbg().WriteMemoryCPU(address, v.data(), (uint32)v.size());
    }
};

TEST_F(DebuggerCmdDisplay, TheKernelsListCollapsedAndInFull) {
    const Line lines[] = {
        {".dumpdlist C002",
         "  C002:      blank 8\n"
         "  C003:      blank.i 8\n"
         "  C004: x3   mode 2 @ 2000\n"
         "  C00D: x5   mode 2\n"
         "  C012: x2   mode F @ 3000\n"
         "  C018:      mode.v 2\n"
         "  C019:      jump 0241\n"
         "  0241:      waitvbl C002\n"},
        {".dumpdlist -n $C002",
         "  C002: blank 8\n"
         "  C003: blank.i 8\n"
         "  C004: mode 2 @ 2000\n"
         "  C007: mode 2 @ 2000\n"
         "  C00A: mode 2 @ 2000\n"
         "  C00D: mode 2\n"
         "  C00E: mode 2\n"
         "  C00F: mode 2\n"
         "  C010: mode 2\n"
         "  C011: mode 2\n"
         "  C012: mode F @ 3000\n"
         "  C015: mode F @ 3000\n"
         "  C018: mode.v 2\n"
         "  C019: jump 0241\n"
         "  0241: waitvbl C002\n"},
        {".dumpdlist C019 x", "Extraneous argument: x\n"},
        {".dumpdlist C019 -n -n", "Extraneous argument: -n\n"},
    };
    RunTranscript(lines);
    // Without an address the walk starts at ANTIC's display list pointer.
    char word[16];
    std::snprintf(word, sizeof word, "$%04X", Sim().GetAntic().GetDLIST());
    EXPECT_EQ(RunLine(".dumpdlist"), RunLine(std::string(".dumpdlist ") + word));
    // The expression's low 16 bits.
    EXPECT_EQ(RunLine(".dumpdlist $100241"), "  0241:      waitvbl C002\n");
}

TEST_F(DebuggerCmdDisplay, InstructionFormsRepeatsAndTheCounterWrap) {
    // LMS then 23 equal mode lines; every flag of each instruction kind.
    Poke(0x5400, {0x42, 0x00, 0x40});
    std::vector<uint8> run(23, 0x02);
    Dbg().WriteMemoryCPU(0x5403, run.data(), (uint32)run.size());
    Poke(0x541A, {0xF2, 0x34, 0x12, 0x32, 0x4F, 0x00, 0x70, 0x4F, 0x00, 0x70, 0xA1, 0x00, 0x55});
    Poke(0x5500, {0x01, 0x03, 0x55, 0xC1, 0x00, 0x54});
    // A list running over the end of its 1 KB block continues at the block's start, also
    // inside an instruction's address bytes.
    Poke(0x53FE, {0x70, 0x42});
    Poke(0x5000, {0x00, 0x60, 0x41, 0xFE, 0x53});
    const Line lines[] = {
        {".dumpdlist 5400",
         "  5400:      mode 2 @ 4000\n"
         "  5403: x23  mode 2\n"
         "  541A:      mode.i.v.h 2 @ 1234\n"
         "  541D:      mode.v.h 2\n"
         "  541E: x2   mode F @ 7000\n"
         "  5424:      jump.i.v 5500\n"
         "  5500:      jump 5503\n"
         "  5503:      waitvbl.i 5400\n"},
        {".dumpdlist 53FE",
         "  53FE:      blank 8\n"
         "  53FF:      mode 2 @ 6000\n"
         "  5002:      waitvbl 53FE\n"},
    };
    RunTranscript(lines);
    const std::string full = RunLine(".dumpdlist -n 5400");
    EXPECT_EQ(full.rfind("  5400: mode 2 @ 4000\n  5403: mode 2\n  5404: mode 2\n", 0), 0u) << full;
    size_t modeLines = 0;
    for (size_t at = 0; (at = full.find(": mode 2\n", at)) != std::string::npos; ++at)
        ++modeLines;
    EXPECT_EQ(modeLines, 23u);
}

TEST_F(DebuggerCmdDisplay, AListWithoutVerticalBlankWaitIsCut) {
    // A jump to itself: each line counts once, and jumps are never collapsed.
    Poke(0x5800, {0x01, 0x00, 0x58});
    std::string expected;
    for (int i = 0; i < 500; ++i)
        expected += "  5800:      jump 5800\n";
    expected += "(display list too long)\n";
    EXPECT_EQ(RunLine(".dumpdlist 5800"), expected);

    // Repeats count towards the limit while they are collected: 700 blank instructions make one
    // line of 500 repeats, cut at once.
    std::vector<uint8> blanks(700, 0x70);
    Dbg().WriteMemoryCPU(0x5C00, blanks.data(), (uint32)blanks.size());
    EXPECT_EQ(RunLine(".dumpdlist 5C00"), "  5C00: x501 blank 8\n(display list too long)\n");
}

TEST_F(DebuggerCmdDisplay, HistoryOfTheKernelsFrame) {
    std::string expected = "Ycoord DLIP PFAD H V DMACTL MODE\n--------------------------------\n";
    // Blank lines keep the playfield address the last frame ended with.
    expected +=
        "    8: C002 3050 0 3   22   70\n"
        "   16: C003 3050 0 3   22   F0\n"
        "   24: C004 2000 0 3   22   42\n"
        "   32: C007 2000 0 3   22   42\n"
        "   40: C00A 2000 0 3   22   42\n"
        "   48: C00D 2028 0 3   22   02\n"
        "   56: C00E 2050 0 3   22   02\n"
        "   64: C00F 2078 0 3   22   02\n"
        "   72: C010 20A0 0 3   22   02\n"
        "   80: C011 20C8 0 3   22   02\n"
        "   88: C012 3000 0 3   22   4F\n"
        "   89: C015 3000 0 3   22   4F\n"
        "   90: C018 3028 0 3   22   22\n"
        "   95: C019 3050 0 3   22   01\n"
        "   96: 0241 ---- - -   22   01\n"
        "   97: 0241 ---- - -   22   01\n"
        "   98: 0241 ---- - -   22   01\n"
        "   99: 0241 3050 0 3   22   41\n";
    RunTranscript({{".dlhistory", expected}, {".dlhistory 1", "Extraneous argument: 1\n"}});
}

}  // namespace debuggercmddisplay_test

// The heat map commands on the breakpoint kernel, whose loop reads $0610 and $0601, writes
// COLBK and $0620 and increments $0601: the access runs, the per-address states, the
// registers, the trap sets, and a trap on the read of a byte marked uninitialised. A reset
// heat map holds every byte as preset from itself with no bit valid.
#include "debuggercmdtest.h"

#include <debugger/commands/cmdheatmap.h>

#include <cpu/cpu.h>
#include <cpu/cpuheatmap.h>

#include <string>

namespace debuggercmdheatmap_test {

using debuggercmdtest::CommandMachine;
using debuggercmdtest::Line;

// Fixture whose tests begin with the kernel two frames in, the debugger stopped and its output
// drained, so the first command's text is not mixed with that of the stop.
class DebuggerCmdHeatMap : public CommandMachine {
protected:
    void SetUp() override {
        CommandMachine::SetUp();
        ASSERT_TRUE(mpMachine->RunFrames(2));
        Dbg().Break();
        TakeOut();
    }
    void TearDown() override {
        // GoogleTest calls TearDown even after a fatal failure in SetUp, so there may be no
        // machine to switch the heat map off on.
        if (mpMachine)
            Sim().SetHeatMapEnabled(false);
        CommandMachine::TearDown();
    }
    // Runs the kernel's loop for a while with the debugger running.
    void RunLoop(uint32 cycles) {
        Dbg().Run(QVDebugSrcMode::Same);
        mpMachine->RunCycles(cycles);
        Dbg().Break();
        // Drops what the run and the stop printed; a test that wants that text has to run the
        // machine itself.
        TakeOut();
    }
};

TEST_F(DebuggerCmdHeatMap, EverythingButEnableNeedsTheHeatMap) {
    // The lines share one state, so their order matters. "hme off" is silent at first because the
    // map is already off, and the second "hme on" changes nothing. "hme maybe" prints nothing and
    // leaves the map on, as the "now disabled" of the next line shows. The last line turns it on
    // again for the check below.
    const Line lines[] = {
        {"hmc", "Heat map is not enabled.\n\n"},
        {"hma", "Heat map is not enabled.\n\n"},
        {"hmd 600", "Heat map is not enabled.\n\n"},
        {"hmr", "Heat map is not enabled.\n\n"},
        {"hmu 600", "Heat map is not enabled.\n\n"},
        {"hmp 600", "Heat map is not enabled.\n\n"},
        {"hmt", "Heat map is not enabled.\n\n"},
        // hmt checks before its arguments, the others after.
        {"hmt nosuch words here", "Heat map is not enabled.\n\n"},
        {"hma 0 L10 x", "Extraneous argument: x\n"},
        {"hme", "Missing boolean argument.\n"},
        {"hme off", ""},
        {"hme on", "Heat map is now enabled.\n"},
        {"hme on", ""},
        {"hme maybe", ""},
        {"hme off", "Heat map is now disabled.\n"},
        {"hme true", "Heat map is now enabled.\n"},
    };
    RunTranscript(lines);
    EXPECT_TRUE(Sim().IsHeatMapEnabled());
}

TEST_F(DebuggerCmdHeatMap, AccessRunsOfTheLoop) {
    RunLine("hme on");
    const Line fresh[] = {
        {"hmc", "Heat map reset.\n"},
        {"hma", ""},
        {"hmc x", "Extraneous argument: x\n"},
    };
    RunTranscript(fresh);
    RunLoop(2000);
    // INC both reads and writes $0601, so that run carries both words. L0 is an empty range, and
    // L>061F names the last address: $0611-$061F lies just between the touched bytes $0610 and
    // $0620.
    const Line lines[] = {
        {"hma 600 L100",
         "$0601-0601 (   0K) read  write\n"
         "$0610-0610 (   0K) read      \n"
         "$0620-0620 (   0K)       write\n"},
        {"hma 0 L0", ""},
        {"hma 0610 L1", "$0610-0610 (   0K) read      \n"},
        {"hma 0611 L>061F", ""},
    };
    RunTranscript(lines);
    const std::string all = RunLine("hma");
    // A match at position 0 makes this a prefix test, so it also proves that no address below
    // $0601 was recorded since the reset.
    EXPECT_EQ(all.rfind("$0601-0601 (   0K) read  write\n$0610-0610 (   0K) read      \n"
                        "$0620-0620 (   0K)       write\n",
                        0),
              0u)
        << all;
    EXPECT_NE(all.find("$D01A-D01A (   0K)       write\n"), std::string::npos) << all;

    // A run is closed by the step past its end, and its size shown in KB.
    QVCPUHeatMap& heatMap = *Sim().GetHeatMap();
    // Marks the accesses straight in the map: $4000-$4BFF is $C00 bytes, 3 KB. Asked from $4800,
    // the run is cut to the start given and shows $400 bytes, 1 KB. Without a length the listing
    // goes on to $D01A, and no run appears for the kernel's own code at $C000, so opcode fetches
    // do not count as reads.
    for (uint32 a = 0x4000; a < 0x4C00; ++a)
        heatMap.mMemAccess[a] = QVCPUHeatMap::kAccessWrite;
    RunTranscript({{"hma 4000 L$C00", "$4000-4BFF (   3K)       write\n"},
                   {"hma 4800", "$4800-4BFF (   1K)       write\n$D01A-D01A (   0K)       write\n"}});
}

TEST_F(DebuggerCmdHeatMap, StatesOfAddressesAndRegisters) {
    RunLine("hme on");
    RunLine("hmc");
    RunLoop(2000);
    QVCPUHeatMap& heatMap = *Sim().GetHeatMap();
    // A tag holds its kind above bit 15 and an address in the low 16 bits, so this one is shown as
    // an immediate from $C020. The kind in the third tag matches none that hmd names and comes out
    // as Unknown.
    heatMap.mMemTags[0x0603] = QVCPUHeatMap::kTypeImm | 0xC020;
    heatMap.mMemTags[0x0604] = QVCPUHeatMap::kTypeHardware | 0xD20A;
    heatMap.mMemTags[0x0605] = 0x00070000;
    // hmu and hmp act on the source as well as the valid bits: $0602 goes from Unknown with ~00 to
    // Preset with ~FF. Without a length hmd shows eight addresses, and a range from $FFFF goes on
    // at $0000.
    const Line lines[] = {
        {"hmu 602", ""},
        {"hmd 600",
         "$0600:    | ~00 | Preset from $0600\n"
         "$0601: RW | ~00 | Computed by insn at $C00F\n"
         "$0602:    | ~00 | Unknown\n"
         "$0603:    | ~00 | Immediate from insn at $C020\n"
         "$0604:    | ~00 | Hardware register at $D20A\n"
         "$0605:    | ~00 | Unknown\n"
         "$0606:    | ~00 | Preset from $0606\n"
         "$0607:    | ~00 | Preset from $0607\n"},
        {"hmp 602", ""},
        {"hmd 602 L1", "$0602:    | ~FF | Preset from $0602\n"},
        {"hmp 6FF L5", ""},
        {"hmu 700 L>702", ""},
        {"hmd FFFF L3",
         "$FFFF:    | ~00 | Preset from $FFFF\n"
         "$0000:    | ~00 | Preset from $0000\n"
         "$0001:    | ~00 | Preset from $0001\n"},
        {"hmd", "Missing numeric argument.\n"},
        {"hmu", "Missing numeric argument.\n"},
    };
    RunTranscript(lines);
    // "hmp 6FF L5" made $06FF-$0703 valid and "hmu 700 L>702" then cleared $0700-$0702, end
    // included, so the bytes on either side must still be valid.
    EXPECT_EQ(heatMap.mMemValid[0x6FF], 0xFF);
    EXPECT_EQ(heatMap.mMemValid[0x700], 0x00);
    EXPECT_EQ(heatMap.mMemValid[0x702], 0x00);
    EXPECT_EQ(heatMap.mMemValid[0x703], 0xFF);

    // The loop last loaded A from $0601 (computed by the INC at $C00F).
    QVCPUEmulator& cpu = Sim().GetCPU();
    // Sets X by hand to a partly valid value without a source, so its mask and text are fixed in
    // the expected string.
    heatMap.mXValid = 0x0F;
    heatMap.mXTag = 0;
    char expected[256];
    // A and Y are compared by source too: a tag other than the one expected puts "?" in the
    // string, which is meant to make the comparison fail. P has a mask but no source.
    std::snprintf(expected, sizeof expected,
                  "A = $%02X ~%02X (%s)\nX = $%02X ~0F (Unknown)\nY = $%02X ~%02X (%s)\nP = $%02X ~%02X\n",
                  cpu.GetA(), heatMap.mAValid, heatMap.mATag == 0x3C00F ? "Computed by insn at $C00F" : "?",
                  cpu.GetX(), cpu.GetY(), heatMap.mYValid, heatMap.mYTag ? "?" : "Unknown", cpu.GetP(),
                  heatMap.mPValid);
    EXPECT_EQ(RunLine("hmr"), expected);
}

TEST_F(DebuggerCmdHeatMap, TrapSets) {
    RunLine("hme on");
    const std::string header = "Type    Early  Normal  Desc\n------------------------------------------\n";
    // "early" sets both columns while "on" sets just the normal one. Trap and mode names are
    // case-sensitive, and the refused lines leave the traps as they were.
    const Line lines[] = {
        {"hmt", header +
                    "load      off    off  Load from uninited data\n"
                    "branch    off    off  Branch on result calculated from uninit-derived data\n"
                    "compute   off    off  Computation with uninit-derived data\n"
                    "ea        off    off  Indexing with uninit-derived index\n"
                    "hwstore   off    off  Store to hardware register with uninit-derived data\n"},
        {"hmt load early", "Trap 'load' is now enabled early.\n"},
        {"hmt ea on", "Trap 'ea' is now enabled.\n"},
        {"hmt", header +
                    "load       on     on  Load from uninited data\n"
                    "branch    off    off  Branch on result calculated from uninit-derived data\n"
                    "compute   off    off  Computation with uninit-derived data\n"
                    "ea        off     on  Indexing with uninit-derived index\n"
                    "hwstore   off    off  Store to hardware register with uninit-derived data\n"},
        {"hmt load off", "Trap 'load' is now disabled.\n"},
        {"hmt ea On", "Unknown trap mode 'On'.\n"},
        {"hmt Load on", "Unknown trap type 'Load'.\n"},
        {"hmt load", "Name parameter required.\n"},
        {"hmt load on x", "Extraneous argument: x\n"},
        {"hmt * early", "All traps are now enabled early.\n"},
        {"hmt * on", "All traps are now enabled.\n"},
    };
    RunTranscript(lines);
    const QVCPUHeatMap& heatMap = *Sim().GetHeatMap();
    // All traps were early before "hmt * on", so the zero shows that "on" also takes the early
    // flag away. 31 is five set bits, one for each trap type listed.
    EXPECT_EQ((uint32)heatMap.mEarlyTrapFlags, 0u);
    EXPECT_EQ((uint32)heatMap.mNormalTrapFlags, 31u);
    RunTranscript({{"hmt * off", "All traps are now disabled."
                                 "\n"}});
    EXPECT_EQ((uint32)heatMap.mNormalTrapFlags, 0u);
}

TEST_F(DebuggerCmdHeatMap, AnUninitialisedReadTraps) {
    RunLine("hme on");
    RunLine("hmc");
    // Has to follow hmc, which would turn the byte back into a preset one.
    RunLine("hmu 610");
    RunLine("hmt load on");
    // Not RunLoop, which would throw away the trap's message.
    Dbg().Run(QVDebugSrcMode::Same);
    mpMachine->RunCycles(2000);
    Dbg().Break();
    const std::string out = TakeOut();
    EXPECT_NE(out.find("VERIFIER: Load from uninitialized memory.\n"), std::string::npos) << out;
    // AD 10 06 is LDA $0610, low address byte first: the stop shows the load that hit the marked
    // byte.
    EXPECT_NE(out.find("C003: AD 10 06"), std::string::npos) << out;
    // The trapped read is still recorded as an access, and it leaves the byte's source and valid
    // bits alone.
    EXPECT_EQ(RunLine("hmd 610 L1"), "$0610: R  | ~00 | Unknown\n");
}

}  // namespace debuggercmdheatmap_test

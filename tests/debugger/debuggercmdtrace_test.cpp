// The tracing switches and the path commands on the built-in system: CIO and SIO tracing of the
// calls it makes while it starts, POKEY's serial trace, and path recording with its dump file
// labelled through a module that is gone again afterwards.
#include "debuggercmdtest.h"

#include <debugger/breakpointmanager.h>

#include <chips/audio/pokey.h>
#include <core/resources.h>
#include <cpu/cpu.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace debuggercmdtrace_test {

using debuggercmdtest::CommandMachine;
using debuggercmdtest::Line;

// Boots the built-in system instead of the test ROM that CommandMachine::SetUp would load, because
// the traces need real CIO and SIO calls to report. Tests throw switches with console lines, call
// Boot to cold-start and collect the output, then Break before giving further commands. The dump
// folder's name holds the process id, so two processes running at once don't share it.
class DebuggerCmdTrace : public CommandMachine {
protected:
    void SetUp() override {
        kqfastvector<uint8> os;
        ASSERT_TRUE(QVLoadKernelResource(174, os));
        // StartKernel stores the image in mRom before it points the configuration at it, so the
        // bytes outlive the local buffer.
        StartKernel(std::vector<uint8>(os.begin(), os.end()), {});
        mDir = std::filesystem::temp_directory_path() / ("qvpathdump" + std::to_string(::getpid()));
        std::filesystem::create_directories(mDir);
    }
    void TearDown() override {
        std::filesystem::remove_all(mDir);
        // If loading the kernel fails, SetUp returns before StartKernel and mpMachine is still
        // null here. The switches go off before the base TearDown because that destroys the
        // machine which Sim() dereferences.
        if (mpMachine) {
            Dbg().SetCIOTracingEnabled(false);
            Dbg().SetSIOTracingEnabled(false);
            Sim().GetPokey().SetSerialTraceEnabled(false);
        }
        CommandMachine::TearDown();
    }

    size_t BreakpointsAt(uint32 pc) {
        kqfastvector<uint32> at;
        // Target 0 is the main CPU. The count covers whatever breakpoints the manager has at that
        // address, so 1 after repeated "on" commands shows that they do not stack.
        Dbg().GetBreakpointManager()->GetAtPC(0, pc, at);
        return at.size();
    }

    // Cold-starts the system with the debugger running and answers what it printed.
    std::string Boot() {
        TakeOut();
        Sim().ColdReset();
        Dbg().Run(QVDebugSrcMode::Same);
        // RunFrames answers true when nothing stopped the machine, so this also checks that the
        // tracing breakpoints report and let the CPU go on.
        EXPECT_TRUE(mpMachine->RunFrames(200));
        return TakeOut();
    }

    std::filesystem::path mDir;
};

TEST_F(DebuggerCmdTrace, CIOAndSIOSwitchesHoldOneBreakpointEach) {
    // The lines build on each other. "ON" and "On" count as "on"; a rejected word such as "yes"
    // leaves the switch alone, as the query after it shows; and a surplus word is named in the
    // error. "-x" is reported as a surplus argument, not as a syntax error.
    const Line lines[] = {
        {".tracecio", "CIO call tracing is currently off.\n"},
        {".tracecio on", "CIO call tracing is now on.\n"},
        {".tracecio ON", "CIO call tracing is now on.\n"},
        {".tracecio yes", "Syntax: .tracecio on|off\n"},
        {".tracecio", "CIO call tracing is currently on.\n"},
        {".tracecio on off", "Extraneous argument: off\n"},
        {".tracesio", "SIO call tracing is currently off.\n"},
        {".tracesio On", "SIO call tracing is now on.\n"},
        {".tracesio -x", "Extraneous argument: -x\n"},
        {".tracesio maybe", "Syntax: .tracesio on|off\n"},
    };
    RunTranscript(lines);
    // $E456 and $E459 are the operating system's entry vectors for CIO and SIO. Tracing works
    // through a breakpoint there, and two accepted "on" lines for CIO still leave one.
    EXPECT_EQ(BreakpointsAt(0xE456), 1u);
    EXPECT_EQ(BreakpointsAt(0xE459), 1u);

    // While it starts, the system opens the screen editor and asks drive 1 for its status.
    const std::string boot = Boot();
    EXPECT_NE(boot.find("CIO: IOCB=0, CMD=$03 (open), AUX1=$0C, AUX2=$00, filename=\"E:\"\n"), std::string::npos)
        << boot;
    EXPECT_NE(boot.find("SIO: Device $31[1], command $53"), std::string::npos) << boot;

    Dbg().Break();
    RunTranscript({{".tracecio OFF", "CIO call tracing is now off.\n"},
                   {".tracesio off", "SIO call tracing is now off.\n"},
                   {".tracecio off", "CIO call tracing is now off.\n"}});
    // Switching CIO tracing off a second time was accepted with nothing left to remove. The next
    // Boot repeats the same 200 frames, so the missing text comes from the switches and not from a
    // shorter run.
    EXPECT_EQ(BreakpointsAt(0xE456), 0u);
    EXPECT_EQ(BreakpointsAt(0xE459), 0u);
    const std::string quiet = Boot();
    EXPECT_EQ(quiet.find("CIO:"), std::string::npos) << quiet;
    EXPECT_EQ(quiet.find("SIO:"), std::string::npos) << quiet;
}

TEST_F(DebuggerCmdTrace, SerialTraceOfPOKEY) {
    const Line lines[] = {
        {".traceser", "Serial I/O tracing is currently off.\n"},
        {".traceser on", "Serial I/O call tracing is now on.\n"},
        {".traceser", "Serial I/O tracing is currently on.\n"},
        {".traceser 1", "Syntax: .traceser on|off\n"},
    };
    RunTranscript(lines);
    EXPECT_TRUE(Sim().GetPokey().IsSerialTraceEnabled());
    // The command frame of the system's first poll goes out on the bus.
    const std::string boot = Boot();
    EXPECT_NE(boot.find("POKEY: Transmitted serial byte 4F to SIO bus at "), std::string::npos) << boot;
    Dbg().Break();
    RunTranscript({{".traceser off", "Serial I/O call tracing is now off.\n"}});
    EXPECT_FALSE(Sim().GetPokey().IsSerialTraceEnabled());
    EXPECT_EQ(Boot().find("POKEY: Transmitted"), std::string::npos);
}

TEST_F(DebuggerCmdTrace, PathRecordingBreakAndReset) {
    QVCPUEmulator& cpu = Sim().GetCPU();
    // The two switches differ on an unknown word: .pathrecord just reports its state, .pathbreak
    // prints its syntax. The list has to leave path breaking off, as a stop on a new path would
    // fail the RunFrames check in Boot.
    const Line lines[] = {
        {".pathrecord", "CPU path recording is now off.\n"},
        {".pathrecord on", "CPU path recording is now on.\n"},
        {".pathrecord", "CPU path recording is now on.\n"},
        {".pathrecord yes", "CPU path recording is now on.\n"},  // keeps the state
        {".pathrecord on x", "Extraneous argument: x\n"},
        {".pathbreak", "Breaking on new paths is off.\n"},
        {".pathbreak on", "Breaking on new paths is now on.\n"},
        {".pathbreak", "Breaking on new paths is on.\n"},
        {".pathbreak Off", "Breaking on new paths is now off.\n"},
        {".pathbreak x", "Syntax: .pathbreak on|off\n"},
        {".pathreset x", "Extraneous argument: x\n"},
    };
    RunTranscript(lines);
    EXPECT_TRUE(cpu.IsPathfindingEnabled());
    EXPECT_FALSE(cpu.IsPathBreakEnabled());
    Boot();
    Dbg().Break();
    // GetNextPathInstruction(-1) gives the first recorded address, or a negative number when there
    // is none, so this makes sure that .pathreset has something to clear.
    ASSERT_GE(cpu.GetNextPathInstruction(-1), 0);
    RunTranscript({{".pathreset", ""}});
    EXPECT_LT(cpu.GetNextPathInstruction(-1), 0);
    RunTranscript({{".pathrecord off", "CPU path recording is now off.\n"}});
    EXPECT_FALSE(cpu.IsPathfindingEnabled());
}

TEST_F(DebuggerCmdTrace, PathDumpLabelsEachPathStart) {
    QVCPUEmulator& cpu = Sim().GetCPU();

    // No paths: an empty file, and the message.
    const std::string empty = (mDir / "empty.txt").string();
    EXPECT_EQ(RunLine(".pathdump " + empty), "Paths dumped to " + empty + "\n");
    EXPECT_TRUE(std::filesystem::exists(empty));
    EXPECT_EQ(std::filesystem::file_size(empty), 0u);

    RunLine(".pathrecord on");
    Boot();
    Dbg().Break();
    std::vector<sint32> path, starts;
    // The order of this walk matters: line i of the dump is later compared with path[i].
    for (sint32 a = cpu.GetNextPathInstruction(-1); a >= 0; a = cpu.GetNextPathInstruction(a)) {
        path.push_back(a);
        if (cpu.IsPathStart((uint16)a))
            starts.push_back(a);
    }
    // The check on labelled below needs at least two starts to mean something: with two, more than
    // 2 / 2 = 1 must carry a label.
    ASSERT_GT(starts.size(), 1u);
    kqfastvector<uint32> modulesBefore;
    Dbg().GetModuleIds(modulesBefore);

    const std::string out = (mDir / "paths.txt").string();
    EXPECT_EQ(RunLine(".pathdump " + out), "Paths dumped to " + out + "\n");
    std::ifstream f(out, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    std::vector<std::string> lines;
    // Each line must end in CR LF: getline takes the LF, and the CR is checked and cut off. The
    // binary open above keeps the CR from being translated away. An empty line fails before back()
    // is reached.
    for (std::string l; std::getline(ss, l);) {
        ASSERT_FALSE(l.empty());
        ASSERT_EQ(l.back(), '\r');
        l.pop_back();
        lines.push_back(l);
    }
    ASSERT_EQ(lines.size(), path.size());
    size_t labelled = 0;
    for (size_t i = 0; i < path.size(); ++i) {
        char address[8], label[8];
        std::snprintf(address, sizeof address, "%04X", path[i]);
        std::snprintf(label, sizeof label, "L%04X", path[i]);
        EXPECT_NE(lines[i].find(address), std::string::npos) << lines[i];
        const bool isStart = std::find(starts.begin(), starts.end(), path[i]) != starts.end();
        // A path start carries its label unless the system's own symbols name the address.
        if (isStart && lines[i].find(label) != std::string::npos)
            ++labelled;
        if (!isStart) {
            EXPECT_EQ(lines[i].find(label), std::string::npos) << lines[i];
        }
    }
    EXPECT_GT(labelled, starts.size() / 2);

    kqfastvector<uint32> modulesAfter;
    Dbg().GetModuleIds(modulesAfter);
    EXPECT_EQ(modulesAfter.size(), modulesBefore.size());

    // A folder cannot be written: the error, and again no module left behind.
    const std::string folder = (mDir / "sub").string();
    std::filesystem::create_directories(folder);
    const std::string msg = RunLine(".pathdump " + folder);
    EXPECT_NE(msg.find("Cannot open file"), std::string::npos) << msg;
    kqfastvector<uint32> modulesFailed;
    Dbg().GetModuleIds(modulesFailed);
    EXPECT_EQ(modulesFailed.size(), modulesBefore.size());
    EXPECT_EQ(RunLine(".pathdump"), "Path parameter required.\n");
}

}  // namespace debuggercmdtrace_test

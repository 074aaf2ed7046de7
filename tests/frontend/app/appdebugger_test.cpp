// The program's debugger: started the way the program starts it, its console runs the console
// command table and the "?" evaluator.
#include <frontend/app/appdebugger.h>

#include <frontend/app/appservices.h>

#include <base/text.h>
#include <core/savestatepackage.h>
#include <cpu/cpuconsole.h>
#include <debugger/debugger.h>
#include <machine/headlessmachine.h>
#include <machine/simservices.h>
#include <machine/simulator.h>

#include <support/osmachine.h>
#include <support/testfiles.h>

#include <gtest/gtest.h>

#include <fstream>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>

namespace appdebugger_test {

TEST(AppDebugger, TheProgramsConsoleRunsTheCommandTable) {
    QVHeadlessMachine machine({});
    QVAppInitDebugger(machine.Sim());
    std::string out;
    // The program's console prints formatted lines only while its window (or a log) is there;
    // here the test's capture stands for the window.
    QVConsoleSetOutput([&](const char* s) { out += s; });
    QVConsoleSetPrintfGate(nullptr);

    for (const char* name : {"a", "g", "gf", "gs", "gt", "gv", "r", "s", "sw", "sa", "si", "u", ".ctc", ".echo", ".error",
                             ".fdc", ".printf", ".riot", ".sprintf", ".via"})
        EXPECT_TRUE(QVDebuggerIsCommandDefined(name)) << name;

    QVGetDebugger()->Break();
    out.clear();
    for (const char* line : {".printf \"%d-%x\" 10 $ff", "? 2*3", "gs 999", ".echo done"})
        QVGetDebugger()->QueueCommand(line, false);
    QVAppTickDebugger();
    // With the symbol lookup in place a bare number is hexadecimal.
    EXPECT_EQ(out, "16-ff\n2*3 = 6 ($0006)\nInvalid scanline.\ndone\n");

    QVConsoleSetOutput({});
    QVAppShutdownDebugger();
    QVConsoleSetEvaluator(nullptr);
}

// Counts the frame marks it is given; never attached to a running profile.
class RecordingProfilers final : public IQVCPUProfilerFactory {
public:
    class Profiler final : public IQVCPUProfilerService {
    public:
        explicit Profiler(RecordingProfilers& owner) : mOwner(owner) {}
        QVCPUProfiler* GetCPUProfiler() override { return nullptr; }
        void BeginFrame() override { mOwner.mMarks += 'b'; }
        void EndFrame() override { mOwner.mMarks += 'e'; }
        RecordingProfilers& mOwner;
    };

    IQVCPUProfilerService* CreateCPUProfiler(QVCPUEmulator*, QVCPUEmulatorMemory*, QVCPUEmulatorCallbacks*, QVScheduler*,
                                             QVScheduler*, IQVCPUTimestampDecoderProvider*) override {
        return new Profiler(*this);
    }

    std::string mMarks;
};

class AppDebuggerCommands : public ::testing::Test {
protected:
    void SetUp() override {
        mpMachine = QVTestMakeBuiltInOSMachine(QVAppGetServiceFactory());
        ASSERT_TRUE(mpMachine);
        QVAppInitDebugger(mpMachine->Sim());
        QVConsoleSetOutput([&](const char* s) { mOut += s; });
        QVConsoleSetPrintfGate(nullptr);
        QVGetDebugger()->Break();
    }
    void TearDown() override {
        QVConsoleSetOutput({});
        QVAppShutdownDebugger();
        QVConsoleSetEvaluator(nullptr);
    }

    std::string Run(std::initializer_list<std::string> lines) {
        mOut.clear();
        for (const std::string& line : lines)
            QVGetDebugger()->QueueCommand(line.c_str(), false);
        QVAppTickDebugger();
        return mOut;
    }

    static std::string Read(const std::string& path) {
        std::ifstream f(path, std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }

    std::unique_ptr<QVHeadlessMachine> mpMachine;
    QVTestTempDir mDir;
    std::string mOut;
};

// Opening a second log closes the first: each file has what was printed while it was open.
TEST_F(AppDebuggerCommands, LogFilesTakeTheConsoleOutputWhileOpen) {
    const std::string first = mDir / "first.log";
    const std::string second = mDir / "second.log";
    Run({".logopen " + first, ".echo one", ".logopen " + second, ".echo two", ".logclose", ".echo three"});
    EXPECT_NE(Read(first).find("one"), std::string::npos);
    EXPECT_EQ(Read(first).find("two"), std::string::npos);
    EXPECT_NE(Read(second).find("two"), std::string::npos);
    EXPECT_EQ(Read(second).find("one"), std::string::npos);
    EXPECT_EQ(Read(second).find("three"), std::string::npos);
    // The log took over the console's output and its gate: the test's capture comes back.
    QVConsoleSetOutput([&](const char* s) { mOut += s; });
    QVConsoleSetPrintfGate(nullptr);
    EXPECT_EQ(Run({".logclose x"}), "Extraneous argument: x\n");
}

// A state saved at a stop mid-frame and loaded later: the machine goes on as it did from there.
TEST_F(AppDebuggerCommands, ASavedStateLoadsBackToItsMoment) {
    QVInitSaveStateDeserializer();
    QVSimulator& sim = mpMachine->Sim();
    sim.Resume();
    ASSERT_TRUE(mpMachine->RunFrames(3));
    ASSERT_TRUE(mpMachine->RunCycles(5000));
    QVGetDebugger()->Break();
    const std::string path = mDir / "moment.qvstate2";
    EXPECT_EQ(Run({".savestate " + path}), "");
    const uint8 clock = mpMachine->Peek(0x14);

    sim.Resume();
    ASSERT_TRUE(mpMachine->RunFrames(10));
    const uint64 after = mpMachine->GetLastFrameHash();
    ASSERT_TRUE(mpMachine->RunFrames(20));
    ASSERT_NE(mpMachine->Peek(0x14), clock);

    QVGetDebugger()->Break();
    EXPECT_EQ(Run({".loadstate " + path}), "");
    EXPECT_EQ(mpMachine->Peek(0x14), clock);
    sim.Resume();
    ASSERT_TRUE(mpMachine->RunFrames(10));
    EXPECT_EQ(mpMachine->GetLastFrameHash(), after);

    // A file that is not there is refused; the path is a required string.
    QVGetDebugger()->Break();
    EXPECT_NE(Run({".loadstate " + mDir / "missing.qvstate2"}), "");
    EXPECT_EQ(Run({".savestate"}), "String parameter required.\n");
}

TEST_F(AppDebuggerCommands, ProfilerFramesGoToTheProfilerWhileOneRuns) {
    IQVCPUProfilerFactory* previous = QVGetCPUProfilerFactory();
    RecordingProfilers profilers;
    QVSetCPUProfilerFactory(&profilers);
    EXPECT_EQ(Run({".profile_beginframe", ".profile_endframe"}), "");
    EXPECT_EQ(profilers.mMarks, "");
    mpMachine->Sim().SetProfilingEnabled(true);
    EXPECT_EQ(Run({".profile_beginframe", ".profile_endframe", ".profile_endframe", ".profile_beginframe x"}),
              "Extraneous argument: x\n");
    EXPECT_EQ(profilers.mMarks, "bee");
    mpMachine->Sim().SetProfilingEnabled(false);
    QVSetCPUProfilerFactory(previous);
}

}  // namespace appdebugger_test

// Source-line breakpoints and source-mode steps over a whole machine whose kernel, srclines.s,
// is built here by cl65 with ld65's debug information: its lines of C source resolve through
// the modules that load it, at once, when a deferred load happens, and as the ranges a source
// step runs over.
#include <debugger/control/stepping.h>
#include <debugger/debuggercore.h>

#include <base/text.h>
#include <debugger/symbollookup.h>

#include "debuggermachine.h"
#include "../symfiletest.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace sourcelines_test {

class SourceLines : public debuggertest::DebuggerMachineTest {
protected:
    void SetUp() override {
        if (QVTestToolMissing(QV_CL65))
            GTEST_SKIP() << "cl65 (package cc65) is not installed";
        const std::string dir = QVTestSourceDir(__FILE__) + "/../roms/";
        const std::string cmd = "cp '" + dir + "srclines.s' '" + (mDir / "srclines.s") + "' && cd '" + (mDir / "") +
                                "' && '" + QV_CL65 + "' -g -t none -C '" + dir + "historyprog.cfg'" +
                                " -Wl --dbgfile,srclines.dbg -Ln srclines.lbl -o srclines.rom srclines.s 2>&1";
        std::string out;
        ASSERT_EQ(QVTestRunCommand(cmd, &out), 0) << out;
        mKernel = QVTestReadFile(mDir / "srclines.rom");
        mLabels = debuggertest::ReadLabels(mDir / "srclines.lbl");

        // The C line each labelled ".dbg line" gives its code.
        std::ifstream src(mDir / "srclines.s");
        const std::regex marked(R"(^(\w+):\s+\.dbg line, "srclines\.c", (\d+))");
        std::smatch m;
        for (std::string text; std::getline(src, text);)
            if (std::regex_search(text, m, marked))
                mLines[m[1]] = (uint32)std::stoul(m[2]);
        for (const char* label : {"call", "count", "nested", "again", "outer"})
            ASSERT_TRUE(mLabels.count(label) && mLines.count(label)) << label;

        StartWith();
        mDbgPath = KQTextU8ToW(KQStringSpanA((mDir / "srclines.dbg").c_str()));
    }

    void TearDown() override {
        if (mpMachine)
            Dbg().SetSymbolLoadMode(true, QVDebuggerSymbolLoadMode::Enabled);
        DebuggerMachineTest::TearDown();
    }

    uint32 LoadLines() { return Dbg().LoadSymbols(mDbgPath.c_str(), false, nullptr, false); }

    uint32 SourceBreakpoint(const char* label) {
        const uint32 slot = Dbg().SetSourceBreakpoint("srclines.c", mLines.at(label), nullptr, nullptr, false);
        Dbg().RegisterUserBreakpoint(slot, nullptr);
        return slot;
    }

    // Runs to a breakpoint toggled on the label's line, which a second toggle removes.
    void StopOnLine(const char* label) {
        Dbg().ToggleSourceBreakpoint("srclines.c", mLines.at(label));
        Dbg().Run(QVDebugSrcMode::Same);
        ASSERT_TRUE(RunToStop());
        ASSERT_EQ(CPU().GetPC(), mLabels[label]);
        Dbg().ToggleSourceBreakpoint("srclines.c", mLines.at(label));
        ASSERT_FALSE(Dbg().IsBreakpointAtPC(mLabels[label]));
    }

    // The manager breakpoint's PC, or -1 while the breakpoint still waits for lines.
    sint64 BreakpointPC(uint32 slot) {
        QVDebuggerBreakpointInfo info;
        EXPECT_TRUE(Dbg().GetBreakpointInfo(slot, info));
        if (info.mbDeferred) {
            EXPECT_EQ(Dbg().LookupUserBreakpoint(slot), 0);
            return -1;
        }
        EXPECT_TRUE(info.mbBreakOnPC);
        return info.mAddress;
    }

    // The address ranges of the source line at the PC, as the module's line table gives them:
    // from each entry of that line to the next entry of the file.
    std::vector<QVDebuggerStepRange> RangesOfLineAt(uint32 pc) {
        uint32 module = 0;
        QVSourceLineInfo at{};
        std::vector<QVDebuggerStepRange> ranges;
        if (!Dbg().LookupLine(pc, false, module, at))
            return ranges;
        kqfastvector<QVSourceLineInfo> lines;
        Dbg().GetLinesForFile(module, at.mFileId, lines);
        std::sort(lines.begin(), lines.end(), [](auto& a, auto& b) { return a.mOffset < b.mOffset; });
        const uint32 base = Dbg().GetModuleById(module)->mBase;
        for (size_t i = 0; i + 1 < lines.size(); ++i)
            if (lines[i].mLine == at.mLine)
                ranges.push_back({base + lines[i].mOffset, lines[i + 1].mOffset - lines[i].mOffset});
        return ranges;
    }

    QVTestTempDir mDir{"qvsrclines"};
    std::map<std::string, uint32> mLines;
    KQStringW mDbgPath;
};

TEST_F(SourceLines, BreakpointsResolveThroughTheModulesNowOrOnceTheLinesLoad) {
    // Before any line information the breakpoint waits.
    const uint32 waiting = SourceBreakpoint("count");
    EXPECT_EQ(BreakpointPC(waiting), -1);
    EXPECT_EQ(Dbg().ResolveSourceLocation("srclines.c", mLines.at("nested")), -1);

    // Loading the debug information gives it its PC, and new ones resolve at once.
    const uint32 module = LoadLines();
    EXPECT_EQ(BreakpointPC(waiting), mLabels["count"]);
    const uint32 nested = mLines.at("nested");
    const struct {
        const char* mpFile;
        uint32 mLine;
        sint32 mAddress;
    } kLocations[] = {
        {"srclines.c", nested, (sint32)mLabels["nested"]},
        {"SRCLINES.C", nested, (sint32)mLabels["nested"]},
        {"src/srclines.c", nested, (sint32)mLabels["nested"]},
        {"srclines.c", mLines.at("outer"), (sint32)mLabels["outer"]},
        {"srclines.c", 1, -1},  // no code
        {"other.c", nested, -1},
        {"srclines.s", nested, -1},  // assembler lines are not the debug information's
        {"srclines.c", 0x10000 + nested, -1},
    };
    for (const auto& l : kLocations)
        EXPECT_EQ(Dbg().ResolveSourceLocation(l.mpFile, l.mLine), l.mAddress) << l.mpFile << ":" << l.mLine;

    // A toggle on a line with code: a breakpoint at its PC, which a second toggle removes.
    Dbg().ToggleSourceBreakpoint("srclines.c", nested);
    EXPECT_TRUE(Dbg().IsBreakpointAtPC(mLabels["nested"]));
    Dbg().ToggleSourceBreakpoint("srclines.c", nested);
    EXPECT_FALSE(Dbg().IsBreakpointAtPC(mLabels["nested"]));

    // The machine stops on the line.
    Dbg().Run(QVDebugSrcMode::Same);
    ASSERT_TRUE(RunToStop());
    EXPECT_EQ(CPU().GetPC(), mLabels["count"]);
    EXPECT_NE(mOut.find("Breakpoint 0 hit\n"), std::string::npos) << mOut;

    // Once its module is gone a new breakpoint waits again; a deferred load of the file stays
    // without lines until it is read, by itself or with all deferred ones.
    Dbg().ClearUserBreakpoint(waiting, true);
    Dbg().UnloadSymbols(module);
    Dbg().SetSymbolLoadMode(true, QVDebuggerSymbolLoadMode::Deferred);
    const uint32 first = SourceBreakpoint("nested");
    const uint32 deferred = LoadLines();
    EXPECT_TRUE(Dbg().GetModuleById(deferred)->mbDeferred);
    EXPECT_EQ(BreakpointPC(first), -1);
    Dbg().LoadDeferredSymbols(deferred);
    EXPECT_EQ(BreakpointPC(first), mLabels["nested"]);

    Dbg().UnloadSymbols(deferred);
    const uint32 second = SourceBreakpoint("again");
    LoadLines();
    EXPECT_EQ(BreakpointPC(second), -1);
    Dbg().LoadAllDeferredSymbols();
    EXPECT_EQ(BreakpointPC(second), mLabels["again"]);
}

TEST_F(SourceLines, AWaitingBreakpointResolvesByTheModulesOfItsOwnTarget) {
    const uint32 slot = SourceBreakpoint("nested");
    debuggertest::FakeTarget peripheral;
    AddTarget(&peripheral);
    ASSERT_TRUE(Dbg().SetTarget(1));

    // The main CPU's lines load while the peripheral is current: the breakpoint is the main
    // CPU's and takes its PC from them, which the peripheral's lookups do not see.
    const uint32 mainCPU = 0;
    Dbg().LoadSymbols(mDbgPath.c_str(), false, &mainCPU, false);
    EXPECT_EQ(Dbg().ResolveSourceLocation("srclines.c", mLines.at("nested")), -1);
    ASSERT_TRUE(Dbg().SetTarget(0));
    EXPECT_EQ(BreakpointPC(slot), mLabels["nested"]);
    EXPECT_TRUE(Dbg().IsBreakpointAtPC(mLabels["nested"]));
}

TEST_F(SourceLines, SourceStepsRunOverTheRangesOfTheDebugInfosLines) {
    LoadLines();
    ASSERT_NO_FATAL_FAILURE(StopOnLine("call"));

    // A line with a call in its middle: the call runs whole and the step ends on the next line.
    std::vector<QVDebuggerStepRange> ranges = RangesOfLineAt(CPU().GetPC());
    ASSERT_EQ(ranges.size(), 1u);
    EXPECT_EQ(ranges[0].mStart, mLabels["call"]);
    EXPECT_EQ(ranges[0].mLength, mLabels["count"] - mLabels["call"]);
    Dbg().StepOver(QVDebugSrcMode::Source, ranges.data(), (uint32)ranges.size());
    EXPECT_TRUE(Dbg().IsSourceMode());
    ASSERT_TRUE(RunToStop());
    EXPECT_EQ(CPU().GetPC(), mLabels["count"]);
    EXPECT_EQ(mpMachine->Peek(0x81), 6) << "twice(3)";

    // A line holding a whole loop is one step.
    ranges = RangesOfLineAt(CPU().GetPC());
    Dbg().StepOver(QVDebugSrcMode::Same, ranges.data(), (uint32)ranges.size());
    ASSERT_TRUE(RunToStop());
    EXPECT_EQ(CPU().GetPC(), mLabels["nested"]);
    EXPECT_EQ(mpMachine->Peek(0x80), 100);

    // Into the call of the next line. The called function's line begins with a call, which a
    // step over runs alone, as at any call; the next step over the line runs out of it.
    const uint8 depth = mpMachine->Peek(0x82), calls = mpMachine->Peek(0x83);
    ranges = RangesOfLineAt(CPU().GetPC());
    Dbg().StepInto(QVDebugSrcMode::Same, ranges.data(), (uint32)ranges.size());
    ASSERT_TRUE(RunToStop());
    EXPECT_EQ(CPU().GetPC(), mLabels["outer"]);
    ranges = RangesOfLineAt(CPU().GetPC());
    ASSERT_EQ(ranges.size(), 1u);
    Dbg().StepOver(QVDebugSrcMode::Same, ranges.data(), (uint32)ranges.size());
    ASSERT_TRUE(RunToStop());
    EXPECT_EQ(CPU().GetPC(), mLabels["outret"]);
    EXPECT_EQ(mpMachine->Peek(0x83), (uint8)(calls + 1));
    ranges = RangesOfLineAt(CPU().GetPC());
    Dbg().StepOver(QVDebugSrcMode::Same, ranges.data(), (uint32)ranges.size());
    ASSERT_TRUE(RunToStop());
    EXPECT_EQ(CPU().GetPC(), mLabels["again"]);
    EXPECT_EQ(mpMachine->Peek(0x82), (uint8)(depth + 1));
}

// Names every address: a lookup other than the debugger's modules.
class Elsewhere final : public IQVDebuggerSymbolLookup {
public:
    bool LookupSymbol(uint32 address, uint32, QVSymbol& symbol) override {
        symbol = QVSymbol{};
        symbol.mpName = "elsewhere";
        symbol.mOffset = address;
        return true;
    }
    uint32 ResolveSymbol(const char*, bool, bool, bool) override { return 0xFFFFFFFF; }
};

TEST_F(SourceLines, CallStackFramesAreNamedByTheModules) {
    LoadLines();
    ASSERT_NO_FATAL_FAILURE(StopOnLine("inner"));

    Elsewhere elsewhere;
    IQVDebuggerSymbolLookup* previous = QVGetDebuggerSymbolLookup();
    QVSetDebuggerSymbolLookup(&elsewhere);
    mOut.clear();
    Dbg().DumpCallStack();
    QVSetDebuggerSymbolLookup(previous);

    // Interrupts stay masked since the reset: every frame has I.
    const uint32 sp = 0x100 + CPU().GetS();
    const struct {
        uint32 mSP;
        const char* mpLabel;
    } kFrames[] = {{sp, "inner"}, {sp + 2, "outret"}, {sp + 4, "again"}};
    std::string expected = "I SP    PC\n----------------------\n";
    for (const auto& f : kFrames) {
        char line[64];
        snprintf(line, sizeof line, "* %04X  %04X (%s)\n", f.mSP, mLabels.at(f.mpLabel), f.mpLabel);
        expected += line;
    }
    expected += "End of stack trace.\n";
    EXPECT_EQ(mOut, expected);
}

}  // namespace sourcelines_test

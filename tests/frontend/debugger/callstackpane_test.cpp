// The call stack pane on the debugger kernel stopped inside its two nested calls: the frames
// with their symbols, the current frame's mark, a double-click moving the frame, and nothing
// while the machine runs.
#include "panemachine.h"

#include <frontend/debugger/callstackpane.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

using CallStackPaneTest = PaneMachineTest;

TEST_F(CallStackPaneTest, FramesOfTheNestedCallsWithTheirSymbols) {
    QVImGuiCallStackPane* pane = Get<QVImGuiCallStackPane>(kQVPaneId_CallStack);
    ASSERT_TRUE(pane);
    EXPECT_STREQ(pane->GetTitle(), "Call Stack");
    // ld65's labels name their own addresses only; symbols with lengths name the calls' return
    // points inside the two callers.
    Dbg().AddCustomSymbol(Label("outer"), Label("inner") - Label("outer"), "outer_fn", kQVSymbolExecute, 0);
    Dbg().AddCustomSymbol(Label("loop"), Label("park") - Label("loop"), "loop_fn", kQVSymbolExecute, 0);
    Dbg().ToggleBreakpoint(Label("inner"));
    ASSERT_TRUE(RunToStop());
    ASSERT_TRUE(pane->IsDirty());
    pane->RebuildStack();
    const auto& frames = pane->GetEntries();
    ASSERT_GE(frames.size(), 3u);
    // The kernel runs with interrupts masked (I set: "*"); inner stands at its label, with no
    // offset; outer's and loop's frames inside their routines after the calls.
    char want[64];
    snprintf(want, sizeof want, ">01FB: *%04X (inner)", Label("inner"));
    EXPECT_EQ(std::string(frames[0].mText.c_str()), want);
    EXPECT_TRUE(frames[0].mbCurrent);
    const struct {
        const char* mpRoutine;
        uint16 mSP;
    } kCallers[] = {{"outer", 0x1FD}, {"loop", 0x1FF}};
    const char* const kNames[] = {"outer_fn", "loop_fn"};
    for (size_t i = 0; i < 2; ++i) {
        const auto& f = frames[i + 1];
        const uint32 base = Label(kCallers[i].mpRoutine);
        ASSERT_GT(f.mPC, base);
        snprintf(want, sizeof want, " %04X: *%04X (%s+%u)", kCallers[i].mSP, f.mPC, kNames[i], f.mPC - base);
        EXPECT_EQ(std::string(f.mText.c_str()), want);
        EXPECT_FALSE(f.mbCurrent);
    }

    // A double-click on outer's frame moves the debugger's frame there; the pane marks it.
    pane->SelectEntry(1);
    EXPECT_EQ(Dbg().GetFramePC(), (uint16)frames[1].mPC);
    Settle();
    pane->RebuildStack();
    ASSERT_GE(pane->GetEntries().size(), 3u);
    EXPECT_FALSE(pane->GetEntries()[0].mbCurrent);
    EXPECT_TRUE(pane->GetEntries()[1].mbCurrent);
    EXPECT_EQ(pane->GetEntries()[1].mText.c_str()[0], '>');

    // While the machine runs the pane keeps no frames.
    Dbg().ClearAllBreakpoints();
    Dbg().Run(QVDebugSrcMode::Same);
    Settle();
    ASSERT_TRUE(pane->mLastState.mbRunning);
    pane->RebuildStack();
    EXPECT_TRUE(pane->GetEntries().empty());
}

TEST_F(CallStackPaneTest, ADeeperStackShowsItsFirst64Frames) {
    auto* pane = Get<QVImGuiCallStackPane>(kQVPaneId_CallStack);
    ASSERT_TRUE(pane);
    Dbg().ToggleBreakpoint(Label("inner"));
    ASSERT_TRUE(RunToStop());
    Dbg().ClearAllBreakpoints();
    // A routine calling itself 99 times deep, stopped at its innermost return.
    static const uint8 kProgram[] = {
        0xA2, 0x64,              // $0600 ldx #100
        0xCA,                    // $0602 rec: dex
        0xF0, 0x03,              //       beq done
        0x20, 0x02, 0x06,        //       jsr rec
        0x60,                    // $0608 done: rts
    };
    Dbg().WriteMemoryCPU(0x0600, kProgram, sizeof kProgram);
    Dbg().SetPC(0x0600);
    Dbg().ToggleBreakpoint(0x0608);
    ASSERT_TRUE(RunToStop());
    ASSERT_EQ(mMachine->Sim().GetCPU().GetInsnPC(), 0x0608);
    QVCallStackFrame frames[128];
    ASSERT_GT(Dbg().GetCallStack(frames, 128), QVImGuiCallStackPane::kMaxFrames);
    pane->RebuildStack();
    ASSERT_EQ(pane->GetEntries().size(), QVImGuiCallStackPane::kMaxFrames);
    EXPECT_EQ(pane->GetEntries()[0].mPC, 0x0608u);
    EXPECT_EQ(pane->GetEntries()[63].mPC, frames[63].mPC);
}

}  // namespace

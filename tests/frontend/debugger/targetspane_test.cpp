// The targets pane: entries of a target list with empty slots, and the pane over the debugger
// of a running machine.
#include "fakedebugtarget.h"
#include "panemachine.h"

#include <frontend/debugger/targetspane.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Flattens each entry to one string, with ">" marking the current target and "|" the others, so a
// single vector comparison checks index, mark, type and name, and a failure prints whole rows.
std::vector<std::string> Lines(const std::vector<QVImGuiTargetsPane::TargetEntry>& entries) {
    std::vector<std::string> lines;
    for (const auto& e : entries)
        lines.push_back(std::to_string(e.mIndex) + (e.mbCurrent ? " > " : " | ") + e.mType.c_str() + " | " +
                        e.mName.c_str());
    return lines;
}

TEST(TargetsList, EmptySlotsKeepTheOthersIndices) {
    FakeDebugTarget cpu("Main CPU", QVDebugDisasmMode::k6502, 1789773.0f);
    FakeDebugTarget z80("Drive CPU", QVDebugDisasmMode::kZ80, 4000000.0f);
    // 999 Hz is 0.000999 MHz, which two decimals show as 0.00MHz: a very slow clock still gets its
    // row.
    FakeDebugTarget m6809("Coprocessor", QVDebugDisasmMode::k6809, 999.0f);
    kqfastvector<IQVDebugTarget*> targets;
    targets.push_back(&cpu);
    targets.push_back(nullptr);
    targets.push_back(&z80);
    targets.push_back(&m6809);
    std::vector<QVImGuiTargetsPane::TargetEntry> entries;
    // The 2 is a slot number in the target list, not a row number. Slot 1 is null and yields no
    // row, so the Z80 in slot 2 becomes the second row yet keeps index 2 and takes the mark.
    QVImGuiTargetsPane::MakeEntries(targets, 2, entries);
    const std::vector<std::string> expected = {"0 | 6502 @ 1.79MHz | Main CPU", "2 > Z80 @ 4.00MHz | Drive CPU",
                                               "3 | 6809 @ 0.00MHz | Coprocessor"};
    EXPECT_EQ(Lines(entries), expected);
}

using TargetsPaneTest = PaneMachineTest;

TEST_F(TargetsPaneTest, TheMainCPUIsTheCurrentTarget) {
    auto* pane = Get<QVImGuiTargetsPane>(kQVPaneId_Targets);
    ASSERT_TRUE(pane);
    EXPECT_STREQ(pane->GetTitle(), "Targets");
    ASSERT_TRUE(pane->IsDirty());
    // Besides filling the list, this clears the dirty flag, which the breakpoint event check below
    // relies on.
    pane->RebuildList();
    ASSERT_EQ(pane->GetEntries().size(), 1u);
    const auto& e = pane->GetEntries()[0];
    EXPECT_EQ(e.mIndex, 0u);
    EXPECT_TRUE(e.mbCurrent);
    EXPECT_EQ(std::string(e.mType.c_str()), "6502 @ 1.79MHz");
    EXPECT_STREQ(e.mName.c_str(), Dbg().GetTarget()->GetName());
    // The target events ask for a rebuild; the breakpoint event does not.
    pane->OnDebuggerEvent(kQVDebugEvent_BreakpointsChanged);
    EXPECT_FALSE(pane->IsDirty());
    for (QVDebugEvent event : {kQVDebugEvent_CurrentProcessChanged, kQVDebugEvent_TargetsChanged}) {
        // Rebuilding on every pass clears the flag again; otherwise the first event's flag would
        // let the second pass unnoticed.
        pane->RebuildList();
        pane->OnDebuggerEvent(event);
        EXPECT_TRUE(pane->IsDirty()) << event;
    }
}

}  // namespace

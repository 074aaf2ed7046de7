// The first memory pane over a ca65 kernel that rewrites $0600-$09FF on each pass
// (roms/mempane.s), stopped at the end of two passes: the dump and its change marks against an
// independent model (memorydump_model.py), then a value typed into the pane that the kernel's
// own loop copies, read back through the CPU.
#include "kernelpanetest.h"

#include <cpu/debugtarget.h>
#include <frontend/debugger/memorypane.h>

#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace memorypane_kernel_test {

class MemoryPaneKernelTest : public KernelPaneTest {
protected:
    void SetUp() override {
        Start("mempane");
        if (IsSkipped() || HasFatalFailure())
            return;
        QVGetDebuggerObject().ToggleBreakpoint(Label("Written"));
    }

    // The dump as the model prints it: "AAAA:", the cells with "*" on the marked ones, and the
    // character column.
    static std::string DumpText(const QVImGuiMemoryPaneImpl& pane) {
        std::string text;
        const std::vector<uint8>& data = pane.GetData();
        const uint32 columns = pane.GetColumns();
        for (size_t p = 0; p + columns <= data.size(); p += columns) {
            char address[16];
            snprintf(address, sizeof address, "%04X:", (pane.GetViewStart() + (uint32)p) & 0xFFFF);
            text += address;
            std::string chars;
            for (size_t i = p; i < p + columns; ++i) {
                char cell[8];
                QVMemoryFormatCell(cell, pane.GetValueMode(), data[i]);
                text += std::string(" ") + cell + (pane.GetChanged()[i] ? "*" : "");
                chars += QVMemoryDisplayChar(data[i], pane.GetInterpretMode() == kQVMemoryInterpret_Internal);
            }
            text += " |" + chars + "|\n";
        }
        return text;
    }
};

TEST_F(MemoryPaneKernelTest, DumpFollowsTheModelAndATypedValueIsCopiedByTheCPU) {
    ASSERT_TRUE(RunToStop(5));
    ASSERT_EQ(mMachine->Sim().GetCPU().GetInsnPC(), Label("Written"));
    QVActivateUIPane(kQVPaneId_Memory1, true, true, 0, 0);
    auto* pane = dynamic_cast<QVImGuiMemoryPaneImpl*>(QVUIDebuggerGetPane(kQVPaneId_Memory1));
    ASSERT_TRUE(pane);
    pane->SetValueMode(kQVMemoryValue_HexBytes);
    pane->SetInterpretMode(kQVMemoryInterpret_Atascii);
    pane->SetColumns(16);
    pane->NavigateToAddress("$0600");
    Frame();
    Frame();
    ASSERT_EQ(pane->GetViewStart(), 0x0600u);

    // The second pass: every eighth byte changed.
    ASSERT_TRUE(RunToStop(5));
    Frame();
    Frame();
    IQVDebugTarget* target = QVGetDebugger()->GetTarget();
    ASSERT_EQ(target->DebugReadByte(0x80), 2);
    const uint32 rows = (uint32)pane->GetData().size() / 16;
    ASSERT_GE(rows, 4u);
    ASSERT_LE(0x0600 + rows * 16, 0x0A00u) << "the model covers $0600-$09FF";
    std::string model;
    ASSERT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " " + QVTestSourceDir(__FILE__) + "/memorydump_model.py 0600 16 " +
                                   std::to_string(rows) + " 2 1",
                               &model),
              0)
        << model;
    EXPECT_EQ(DumpText(*pane), model);

    // $0A00 typed in as 5A through the dump; the kernel's loop copies it to $0A01.
    pane->NavigateToAddress("$0A00");
    Frame();
    ImGuiWindow* dump = nullptr;
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
        if (w->ParentWindow && !strcmp(w->ParentWindow->Name, "Memory 1") && strstr(w->Name, "MemoryHex"))
            dump = w;
    ASSERT_TRUE(dump);
    ClickAt(ImVec2(dump->Pos.x + 4, dump->Pos.y + ImGui::GetTextLineHeight() * 0.5f));
    pane->SelectLocked(0x0A00, false);
    Frame();
    mLog.clear();
    Type("5a");
    EXPECT_NE(mLog.find("[Debugger] addr=00000A00 wrote=5A readback=5A OK\n"), std::string::npos) << mLog;
    ASSERT_TRUE(RunToStop(5));
    EXPECT_EQ(target->DebugReadByte(0x80), 3);
    EXPECT_EQ(target->DebugReadByte(0x0A01), 0x5A);
}

}  // namespace memorypane_kernel_test

// The memory panes' frame work: four panes of 100 rows x 64 columns in the 1-bpp graphics mode
// over the built-in machine stopped in the debugger, each frame rebuilding the bitmap of every
// pane and drawing its dump (headless ImGui frames: no texture upload, no GPU work); the aim is
// 1 ms per frame. "rows" counts the rows the dumps formatted in a frame.
#include <frontend/app/appservices.h>
#include <frontend/debugger/debuggerpane.h>
#include <frontend/debugger/debuggerui.h>
#include <frontend/debugger/docklayout.h>
#include <frontend/debugger/memorypane.h>
#include <frontend/ui/uifonts.h>

#include <base/registry.h>
#include <debugger/debugger.h>

#include <tests/frontend/ui/uitestsupport.h>
#include <tests/support/osmachine.h>

#include <benchmark/benchmark.h>
#include <imgui.h>

namespace memorypane_bench {

void BM_MemoryPanesBitmapFrame(benchmark::State& state) {
    KQRegistryProviderMemory store;
    KQSetRegistryProvider(&store);
    std::unique_ptr<QVHeadlessMachine> machine = QVTestMakeBuiltInOSMachine(QVAppGetServiceFactory());
    if (!machine) {
        state.SkipWithError("no built-in kernel");
        KQSetRegistryProvider(nullptr);
        return;
    }
    QVInitDebugger(machine->Sim());
    {
        HeadlessUI ui(1.0f, 2600, 2200);
        QVUIDebuggerOpen();
        QVGetDebugger()->Break();
        QVUIDebuggerTick();
        QVImGuiMemoryPaneImpl* panes[4];
        for (int i = 0; i < 4; ++i) {
            QVActivateUIPane(kQVPaneId_Memory1 + (uint32)i, false, true, 0, 0);
            panes[i] = static_cast<QVImGuiMemoryPaneImpl*>(QVUIDebuggerGetPane(kQVPaneId_Memory1 + (uint32)i));
            panes[i]->SetInterpretMode(kQVMemoryInterpret_Gfx1);
            panes[i]->SetColumns(64);
            char address[16];
            snprintf(address, sizeof address, "$%04X", 0x2000 * i);
            panes[i]->NavigateToAddress(address);
        }
        // Floating (the default layout's docks are dropped after the first frame), each with room
        // for 100 rows.
        QVUIState uiState;
        auto frame = [&] {
            QVUIFontsRebuildIfDirty();
            ImGui::NewFrame();
            ImGui::PushFont(QVUIGetFontMono());
            for (int i = 0; i < 4; ++i) {
                char title[16];
                snprintf(title, sizeof title, "Memory %d", i + 1);
                ImGui::SetNextWindowPos(ImVec2(10.0f + 640.0f * (float)(i % 4), 10.0f));
                ImGui::SetNextWindowSize(ImVec2(630, 2100));
                ImGui::Begin(title);
                ImGui::End();
                panes[i]->Render();
            }
            ImGui::PopFont();
            ImGui::Render();
        };
        ui.Frame(uiState);
        QVDockGetTree().Clear();
        for (int i = 0; i < 3; ++i)
            frame();
        uint32 rows = 0;
        for (QVImGuiMemoryPaneImpl* p : panes)
            rows += p->GetVisibleRows() >= 100 ? 0 : 1;
        if (rows) {
            state.SkipWithError("fewer than 100 rows fit");
        } else {
            for (auto _ : state)
                frame();
            rows = 0;
            for (QVImGuiMemoryPaneImpl* p : panes)
                rows += p->GetRowsFormatted();
            state.counters["rows"] = rows;
            state.counters["bitmap_px"] = (double)panes[0]->GetBitmap().size();
        }
        QVUIDebuggerClose();
        QVUIDebuggerShutdown();
    }
    QVShutdownDebugger();
    machine.reset();
    QVDockGetTree().Clear();
    KQSetRegistryProvider(nullptr);
}
BENCHMARK(BM_MemoryPanesBitmapFrame)->Unit(benchmark::kMicrosecond);

}  // namespace memorypane_bench

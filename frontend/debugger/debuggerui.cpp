/*
 * Runs the debugger's user interface: opening and closing it, drawing its windows each frame, and
 * turning user commands into debugger calls. A frame draws the dock host first, then the emulated
 * display, then the visible panes in registry order, and notes which pane has the focus. That
 * focused id is the link between drawing and commands: it selects the source mode for run and
 * step, and the pane that close, undock and cycle act on. Opening enables the debugger and
 * attaches the panes, and closing undoes both but keeps the panes registered for the next opening.
 */
#include <frontend/debugger/debuggerui.h>

#include <base/exception.h>
#include <cpu/cpuconsole.h>
#include <debugger/debuggercore.h>
#include <frontend/debugger/debuggerpane.h>
#include <frontend/debugger/docklayout.h>
#include <frontend/debugger/sourcepane.h>
#include <frontend/display/displaybackend.h>
#include <frontend/shell/consoleoutput.h>
#include <frontend/ui/menus/uitextselect.h>
#include <frontend/ui/uifonts.h>
#include <frontend/ui/uimain.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <vector>

namespace debuggerui {

bool g_debuggerOpen = false;
// Worked out again in each frame drawn with the debugger open; 0 means that no pane has the focus.
// Commands issued between frames see the last frame's value.
uint32 g_focusedPaneId = 0;
bool g_dockLayoutApplied = false;
uint32 g_dockSpaceId = 0;

// Bounds the loop in QVUIDebuggerTick, so that a debugger which always has more to do cannot hold
// up the caller.
constexpr int kMaxTicksPerCall = 1000;

bool Enabled() {
    IQVDebugger* debugger = QVGetDebugger();
    return debugger && debugger->IsEnabled();
}

// The plain numbers 0, 1 and 2 are cast to the enum, so its values must stay in step with
// QVUIDebuggerGetSourceMode.
QVDebugSrcMode SourceMode() { return (QVDebugSrcMode)QVUIDebuggerGetSourceMode(); }

// A step that throws KQException is reported on the console and ends there; other exception types
// pass through.
template <class Step>
void GuardedStep(Step&& step) {
    try {
        step();
    } catch (const KQException& e) {
        QVConsolePrintfImpl("%s\n", e.what());
    }
}

void ApplyDefaultLayout(uint32 dockspace, ImVec2 hostSize) {
    QVDockNode* node = QVDockBuilderGetNode(dockspace);
    fprintf(stderr, "[DockLayout] dockspace_id=0x%08X node=%p children=%p\n", dockspace, (void*)node,
            node && node->mChild[0] ? (void*)QVDockBuilderGetNode(node->mChild[0]) : nullptr);
    // A split node means an arrangement is already present, so it is kept instead of being
    // replaced by the default.
    if (node && node->IsSplit()) {
        fprintf(stderr, "[DockLayout] Skipping \u2014 saved layout exists\n");
        return;
    }
    fprintf(stderr, "[DockLayout] Applying default layout\n");
    // The node is removed and added again so that the splits below start from an empty one.
    QVDockBuilderRemoveNode(dockspace);
    QVDockBuilderAddNode(dockspace);
    QVDockBuilderSetNodeSize(dockspace, hostSize);
    uint32 bottom = 0, main = 0, disasm = 0, rest = 0, display = 0, right = 0, colB = 0, colA = 0;
    uint32 watch = 0, memory = 0, lowerB = 0, history = 0, callstack = 0, regs = 0;
    // Each ratio is a share of the node being split, not of the whole host. Leaving out splitters,
    // a host 1000 wide gives disasm 240, then display 0.52 of the remaining 760, about 395, then
    // colB 0.29 of the remaining 365, about 106.
    QVDockBuilderSplitNode(dockspace, ImGuiDir_Down, 0.19f, &bottom, &main);
    QVDockBuilderSplitNode(main, ImGuiDir_Right, 0.24f, &disasm, &rest);
    QVDockBuilderSplitNode(rest, ImGuiDir_Left, 0.52f, &display, &right);
    QVDockBuilderSplitNode(right, ImGuiDir_Right, 0.29f, &colB, &colA);
    QVDockBuilderSplitNode(colA, ImGuiDir_Down, 0.29f, &watch, &memory);
    QVDockBuilderSplitNode(colB, ImGuiDir_Down, 0.5f, &lowerB, &history);
    QVDockBuilderSplitNode(lowerB, ImGuiDir_Down, 0.46f, &callstack, &regs);
    fprintf(stderr, "[DockLayout] hostSize=%.0fx%.0f\n", (double)hostSize.x, (double)hostSize.y);
    fprintf(stderr,
            "[DockLayout] dock IDs: display=0x%08X memory=0x%08X watch=0x%08X regs=0x%08X callstack=0x%08X "
            "history=0x%08X disasm=0x%08X bottom=0x%08X\n",
            display, memory, watch, regs, callstack, history, disasm, bottom);
    // Windows are placed by title, so these strings must match the names given to ImGui::Begin
    // exactly; a renamed pane would lose its default place.
    QVDockBuilderDockWindow("Display", display);
    QVDockBuilderDockWindow("Console", bottom);
    QVDockBuilderDockWindow("Memory 1", memory);
    QVDockBuilderDockWindow("Watch 1", watch);
    QVDockBuilderDockWindow("Registers", regs);
    QVDockBuilderDockWindow("Call Stack", callstack);
    QVDockBuilderDockWindow("History", history);
    QVDockBuilderDockWindow("Disassembly", disasm);
    QVDockBuilderFinish(dockspace);
    fprintf(stderr, "[DockLayout] Finished applying default layout\n");
}

void RenderDisplayWindow() {
    // Without padding the picture can reach the window's edges. The pop at the end is outside the
    // branches, so it balances this push on every path.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    // The close box is put back every frame: the picture cannot be closed.
    bool open = true;
    ImGuiWindowFlags flags = 0;
    if (QVDockPrepareWindow("Display", flags, false)) {
        if (ImGui::Begin("Display", &open, flags)) {
            IDisplayBackend* backend = QVUIGetDisplayBackend();
            const ImTextureID texture = backend && backend->HasTexture() ? (ImTextureID)backend->GetImGuiTextureID() : nullptr;
            if (!texture) {
                ImGui::TextDisabled("(no display)");
            } else {
                const ImVec2 avail = ImGui::GetContentRegionAvail();
                const int tw = backend->GetTextureWidth(), th = backend->GetTextureHeight();
                // Rules out a division by zero below, and an image without area when the window is
                // squeezed shut.
                if (avail.x > 0 && avail.y > 0 && tw > 0 && th > 0) {
                    const float aspect = (float)tw / (float)th;
                    // The picture is bound by height when fitting the full width would make it too
                    // tall. A 376 x 240 texture in an 800 x 400 area would need a height of about
                    // 511, so it becomes about 627 x 400 and is moved right by about 87.
                    const bool heightBound = avail.y < avail.x / aspect;
                    const ImVec2 size(heightBound ? aspect * avail.y : avail.x, heightBound ? avail.y : avail.x / aspect);
                    ImVec2 cursor = ImGui::GetCursorPos();
                    if (avail.x > size.x)
                        cursor.x += (avail.x - size.x) * 0.5f;
                    if (avail.y > size.y)
                        cursor.y += (avail.y - size.y) * 0.5f;
                    ImGui::SetCursorPos(cursor);
                    // Read after centring and before Image, which moves the cursor on. The mouse
                    // handling and the overlay need the picture's own corner.
                    const ImVec2 pos = ImGui::GetCursorScreenPos();
                    ImGui::Image(texture, size, ImVec2(0, 0), ImVec2(1, 1), ImVec4(1, 1, 1, 1), ImVec4(0, 0, 0, 0));
                    // A drag or an existing selection keeps getting the mouse outside the window;
                    // otherwise the pointer has to be over it.
                    if (QVUIGetTextSelection().mbDragging || QVUIIsTextSelected() || ImGui::IsWindowHovered())
                        QVUITextSelectionHandleMouse(pos, size);
                    QVUITextSelectionDrawOverlay(pos, size, ImGui::GetWindowDrawList());
                }
            }
        }
        // Called even when Begin returned false, as ImGui requires, but not when the dock held the
        // window back.
        ImGui::End();
    }
    ImGui::PopStyleVar();
}

}  // namespace debuggerui

void QVUIDebuggerOpen() {
    using namespace debuggerui;
    IQVDebugger* debugger = QVGetDebugger();
    if (g_debuggerOpen || !debugger)
        return;
    g_debuggerOpen = true;
    // Makes the next frame check again whether the default layout is needed.
    g_dockLayoutApplied = false;
    // Enabling comes before the Ensure calls because registration attaches a new pane only to an
    // enabled debugger.
    debugger->SetEnabled(true);
    // Attaches the panes left from before. It runs ahead of the Ensure calls, whose new panes
    // attach themselves and would otherwise be added twice.
    for (size_t i = 0; i < QVUIDebuggerGetPaneCount(); ++i)
        debugger->AddClient(QVUIDebuggerGetPaneAt(i)->AsClient(), true);
    QVUIDebuggerEnsureConsolePane();
    QVUIDebuggerEnsureRegistersPane();
    QVUIDebuggerEnsureDisassemblyPane();
    QVUIDebuggerEnsureHistoryPane();
    QVUIDebuggerEnsureMemoryPane(0);
    QVUIDebuggerEnsureWatchPane(0);
    QVUIDebuggerEnsureCallStackPane();
    debugger->ShowBannerOnce();
}

void QVUIDebuggerClose() {
    using namespace debuggerui;
    if (!g_debuggerOpen)
        return;
    if (IQVDebugger* debugger = QVGetDebugger()) {
        // The panes are only detached: they keep their registration and visibility, so that
        // reopening brings back the same set.
        for (size_t i = 0; i < QVUIDebuggerGetPaneCount(); ++i)
            debugger->RemoveClient(QVUIDebuggerGetPaneAt(i)->AsClient());
        debugger->SetEnabled(false);
    }
    g_debuggerOpen = false;
}

bool QVUIDebuggerIsOpen() { return debuggerui::g_debuggerOpen; }
uint32 QVUIDebuggerGetFocusedPaneId() { return debuggerui::g_focusedPaneId; }
uint32 QVUIDebuggerGetDockSpaceId() { return debuggerui::g_dockSpaceId; }
// Clears the flag alone. QVUIDebuggerShutdown calls it after detaching and releasing the panes
// itself.
void QVUIDebuggerResetOpenState() { debuggerui::g_debuggerOpen = false; }

// Disassembly gives 1 and a source window, 0x10000 or above, gives 2. Other panes, and no focus at
// all, give 0.
uint8 QVUIDebuggerGetSourceMode() {
    const uint32 id = debuggerui::g_focusedPaneId;
    if (id == kQVPaneId_Disassembly)
        return 1;
    return id >= kQVPaneId_SourceFirst ? 2 : 0;
}

void QVUIDebuggerRenderPanes(QVSimulator&, QVUIState&) { QVUIDebuggerRenderPanes(); }

void QVUIDebuggerRenderPanes() {
    using namespace debuggerui;
    if (!g_debuggerOpen) {
        // The performance analyzer is a window of its own that works without the debugger.
        kqrefptr<QVImGuiDebuggerPane> viewer(QVUIDebuggerGetPane(kQVPaneId_TraceViewer));
        // The reference held by viewer keeps the pane alive through its own Render, even if it is
        // unregistered meanwhile.
        if (viewer && viewer->mbVisible && !viewer->Render())
            viewer->mbVisible = false;
        return;
    }
    // The work area already leaves out the main menu bar.
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    const ImVec2 hostPos = viewport->WorkPos, hostSize = viewport->WorkSize;
    ImGui::SetNextWindowPos(hostPos);
    ImGui::SetNextWindowSize(hostSize);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    constexpr ImGuiWindowFlags kHostFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                            ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                                            ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                            ImGuiWindowFlags_NoNavFocus | ImGuiWindowFlags_NoSavedSettings |
                                            ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse;
    ImGui::Begin(kQVDebuggerDockHostName, nullptr, kHostFlags);
    // Popped right after Begin, which has already used the values, so that the windows drawn later
    // do not inherit them.
    ImGui::PopStyleVar(3);
    // Windows that never come to the front start at the back: the host goes behind them all,
    // so that only its splitters and tab strips, which no docked window covers, take the mouse.
    ImGui::BringWindowToDisplayBack(ImGui::GetCurrentWindow());
    // GetID hashes the name with the current window's id stack, so it must be called inside the
    // host window to give the same id each frame.
    const uint32 dockspace = ImGui::GetID(kQVDebuggerDockSpaceName);
    g_dockSpaceId = dockspace;
    // Done before QVDockSpace, so that the first frame after opening already uses the layout.
    if (!g_dockLayoutApplied) {
        g_dockLayoutApplied = true;
        ApplyDefaultLayout(dockspace, hostSize);
    }
    QVDockSpace(dockspace, hostPos, hostSize);
    ImGui::End();

    RenderDisplayWindow();

    ImFont* mono = QVUIGetFontMono();
    if (mono)
        ImGui::PushFont(mono);
    g_focusedPaneId = 0;
    // Goes by index and asks for the count again on each pass, because a pane's Render can
    // register another one, as Escape does with a missing console, and that would invalidate
    // iterators.
    for (size_t i = 0; i < QVUIDebuggerGetPaneCount(); ++i) {
        // Keeps the pane alive to the end of the pass if its Render leads to its removal from the
        // registry.
        kqrefptr<QVImGuiDebuggerPane> pane(QVUIDebuggerGetPaneAt(i));
        if (!pane->mbVisible)
            continue;
        // False means the user closed the window; the pane is hidden, not unregistered.
        if (!pane->Render())
            pane->mbVisible = false;
        if (pane->mbHasFocus)
            g_focusedPaneId = pane->GetId();
    }
    if (mono)
        ImGui::PopFont();
    QVDockEndFrame();
}

void QVUIDebuggerTick() {
    IQVDebugger* debugger = QVGetDebugger();
    if (!debugger)
        return;
    // The work is done in the condition: ticking stops at the first false or after 1000 calls.
    for (int i = 0; i < debuggerui::kMaxTicksPerCall && debugger->Tick(); ++i) {
    }
}

// One command with three outcomes: a disabled debugger is only opened, a busy one is stopped, and
// an idle one runs.
void QVUIDebuggerRunStop() {
    IQVDebugger* debugger = QVGetDebugger();
    if (!debugger)
        return;
    if (!debugger->IsEnabled()) {
        QVUIDebuggerOpen();
        return;
    }
    // Queued commands count as busy, so the command also interrupts a batch between two of its
    // steps.
    if (debugger->IsRunning() || debugger->AreCommandsQueued()) {
        QVOpenConsole();
        debugger->Break();
    } else {
        debugger->Run(debuggerui::SourceMode());
    }
}

void QVUIDebuggerBreak() {
    if (debuggerui::Enabled())
        QVGetDebugger()->Break();
}

void QVUIDebuggerToggleBreakpoint() {
    // The address is the debugger's current frame PC, whatever pane has the focus.
    if (debuggerui::Enabled())
        QVGetDebuggerObject().ToggleBreakpoint(QVGetDebugger()->GetFramePC());
}

void QVUIDebuggerStepInto() {
    // A source window gets the first chance. Only when it does not handle the step does the
    // debugger step, in the mode of the focused pane.
    if (debuggerui::Enabled())
        if (!QVUIDebuggerSourceStepInto())
            debuggerui::GuardedStep([] { QVGetDebuggerObject().StepInto(debuggerui::SourceMode(), nullptr, 0); });
}

void QVUIDebuggerStepOver() {
    if (debuggerui::Enabled())
        if (!QVUIDebuggerSourceStepOver())
            debuggerui::GuardedStep([] { QVGetDebuggerObject().StepOver(debuggerui::SourceMode(), nullptr, 0); });
}

void QVUIDebuggerStepOut() {
    if (debuggerui::Enabled())
        debuggerui::GuardedStep([] { QVGetDebuggerObject().StepOut(debuggerui::SourceMode()); });
}

void QVUIDebuggerFocusDisplay() { ImGui::SetWindowFocus("Display"); }

void QVUIDebuggerCloseActivePane() {
    using namespace debuggerui;
    if (!g_debuggerOpen || !g_focusedPaneId)
        return;
    if (QVImGuiDebuggerPane* pane = QVUIDebuggerGetPane(g_focusedPaneId))
        pane->mbVisible = false;
    // Cleared at once, so that a second call before the next frame does not act on the pane just
    // hidden.
    g_focusedPaneId = 0;
}

void QVUIDebuggerUndockActivePane() {
    using namespace debuggerui;
    if (!g_debuggerOpen || !g_focusedPaneId)
        return;
    if (QVImGuiDebuggerPane* pane = QVUIDebuggerGetPane(g_focusedPaneId))
        if (ImGui::FindWindowByName(pane->GetTitle()))
            QVDockUndockWindow(pane->GetTitle());
}

// Moves the focus by direction places among the visible panes, in registry order and wrapping at
// both ends.
void QVUIDebuggerCyclePane(int direction) {
    using namespace debuggerui;
    if (!g_debuggerOpen)
        return;
    std::vector<QVImGuiDebuggerPane*> visible;
    int focused = -1;
    for (size_t i = 0; i < QVUIDebuggerGetPaneCount(); ++i) {
        QVImGuiDebuggerPane* pane = QVUIDebuggerGetPaneAt(i);
        if (!pane->mbVisible)
            continue;
        if (pane->GetId() == g_focusedPaneId && focused < 0)
            focused = (int)visible.size();
        visible.push_back(pane);
    }
    const int n = (int)visible.size();
    // Also keeps the remainder below from dividing by zero.
    if (!n)
        return;
    // Adding n lets a step of -1 wrap: with 5 panes and index 0 focused, (-1 + 5 + 0) % 5 is 4.
    // With no focus the count starts from index 0, so +1 picks the second pane.
    const int target = (direction + n + (focused < 0 ? 0 : focused)) % n;
    // The remainder keeps the sign in C++, so a direction below -n can come out negative: -7 with
    // 5 panes and index 0 gives -2.
    if (target < 0)
        return;
    QVImGuiDebuggerPane* pane = visible[(size_t)target];
    ImGui::SetWindowFocus(pane->GetTitle());
    // A docked pane behind another tab is not drawn: its request brings its tab forward and
    // focuses it on the next frame.
    pane->mbFocusRequested = true;
    // Set now instead of on the next frame, so that a repeated call in between moves on from this
    // pane.
    g_focusedPaneId = pane->GetId();
}

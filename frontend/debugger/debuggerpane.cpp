/*
 * Keeps the registry of live panes and the window code that panes share. Opening a pane by id goes
 * from QVActivateUIPane through Ensure to the factory, and its result comes back through
 * QVUIDebuggerRegisterPane, which takes the registry's reference and attaches the pane if the
 * debugger is enabled. Showing and closing only change mbVisible, which the frame loop reads, so a
 * closed pane stays registered and attached. Focus is a request flag too, used up by BeginPane on
 * the first frame in which the dock lets the window be drawn.
 */
#include <frontend/debugger/debuggerpane.h>

#include <frontend/debugger/debuggerpanes.h>
#include <frontend/debugger/debuggerui.h>
#include <frontend/debugger/docklayout.h>
#include <frontend/debugger/sourcepane.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <vector>

namespace debuggerpane {

struct PaneEntry {
    uint32 mId;
    kqrefptr<QVImGuiDebuggerPane> mpPane;
};
struct PaneCreatorEntry {
    uint32 mId;
    bool (*mpTypeCreator)(QVUIPane**);
    bool (*mpClassCreator)(uint32, QVUIPane**);
};

// Holds at most one entry per id, because registration removes an older one first. The entries own
// a reference; the pointers handed out by the lookup functions do not.
std::vector<PaneEntry> g_debugPanes;
QVUIDebuggerItemRecorder g_itemRecorder = nullptr;
std::vector<PaneCreatorEntry> g_paneCreators;

// The result points into the vector, so it must not be kept across a registration or removal.
PaneEntry* Find(uint32 id) {
    for (PaneEntry& e : g_debugPanes)
        if (e.mId == id)
            return &e;
    return nullptr;
}

void Detach(QVImGuiDebuggerPane* pane) {
    if (IQVDebugger* debugger = QVGetDebugger())
        debugger->RemoveClient(pane->AsClient());
}

// The factory can answer null, in which case nothing is registered. Callers that need the pane
// look it up again afterwards.
void Ensure(uint32 id) {
    if (Find(id))
        return;
    if (QVImGuiDebuggerPane* pane = QVUIDebuggerCreatePane(id))
        QVUIDebuggerRegisterPane(pane);
}

// Finds or appends the entry for an id. The reference is good only until the next append, which
// may move the vector's storage.
PaneCreatorEntry& CreatorEntry(uint32 id) {
    for (PaneCreatorEntry& e : g_paneCreators)
        if (e.mId == id)
            return e;
    return g_paneCreators.emplace_back(PaneCreatorEntry{id, nullptr, nullptr});
}

}  // namespace debuggerpane

QVImGuiDebuggerPane::QVImGuiDebuggerPane(uint32 id, const char* title) : mPaneId(id), mTitle(title) {}

// An override that wants mLastState and mbStateValid kept current has to call this one.
void QVImGuiDebuggerPane::OnDebuggerSystemStateUpdate(const QVDebuggerSystemState& state) {
    mLastState = state;
    mbStateValid = true;
}

// A false answer with open still true means "not drawn this frame", for example behind another
// tab, so that the caller does not take it for a close.
bool QVImGuiDebuggerPane::BeginPane(bool& open, int flags, float defaultW, float defaultH) {
    open = true;
    mbBegun = false;
    const bool focus = mbFocusRequested;
    ImGuiWindowFlags windowFlags = flags;
    // Leaving here keeps mbFocusRequested set, so the request is tried again on the next frame
    // instead of being lost.
    if (!QVDockPrepareWindow(mTitle.c_str(), windowFlags, focus)) {
        mbHasFocus = false;
        return false;
    }
    // ImGui applies this to the next Begin, so it has to come before that call.
    if (focus) {
        ImGui::SetNextWindowFocus();
        mbFocusRequested = false;
    }
    // The first size only where the dock has not sized the window: a docked window fills its
    // leaf, and a window just undocked keeps the size it had there. A later size call would
    // take the place of the dock's.
    const bool placed = (ImGui::GetCurrentContext()->NextWindowData.Flags & ImGuiNextWindowDataFlags_HasSize) != 0;
    if (defaultW > 0 && defaultH > 0 && !placed)
        ImGui::SetNextWindowSize(ImVec2(defaultW, defaultH), ImGuiCond_FirstUseEver);
    // Set before Begin because ImGui wants an End for each Begin, even one that returns false for
    // a collapsed or clipped window.
    mbBegun = true;
    if (!ImGui::Begin(mTitle.c_str(), &open, windowFlags)) {
        mbHasFocus = false;
        return false;
    }
    mbHasFocus = ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows);
    return true;
}

// The focus test looks at the current ImGui window, so this must run between BeginPane and
// EndPane. The console may be created here, which can grow the registry while the frame loop is
// going through it.
void QVImGuiDebuggerPane::HandleEscapeToConsole() {
    if (ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows) && !ImGui::GetIO().WantTextInput &&
        ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), true))
        QVUIDebuggerFocusConsole();
}

bool QVImGuiDebuggerPane::BeginPaneTable(const char* id, int columns) {
    constexpr ImGuiTableFlags kFlags = ImGuiTableFlags_Resizable | ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersOuterH |
                                       ImGuiTableFlags_BordersInnerV | ImGuiTableFlags_BordersOuterV |
                                       ImGuiTableFlags_ScrollY;
    if (!ImGui::BeginTable(id, columns, kFlags))
        return false;
    // Zero columns and one row are frozen. ImGui needs this before the first row is submitted.
    ImGui::TableSetupScrollFreeze(0, 1);
    return true;
}

// Can be called whatever BeginPane answered: mbBegun tells whether there is a window to end. The
// open flag is passed through as the result of Render.
bool QVImGuiDebuggerPane::EndPane(bool open) {
    if (mbBegun)
        ImGui::End();
    mbBegun = false;
    return open;
}

void QVUIDebuggerRegisterPane(QVImGuiDebuggerPane* pane) {
    using namespace debuggerpane;
    if (!pane)
        return;
    // If the same object is registered again, the erase below could drop its last reference; this
    // one keeps it alive until it is pushed back.
    kqrefptr<QVImGuiDebuggerPane> hold(pane);
    for (auto it = g_debugPanes.begin(); it != g_debugPanes.end(); ++it) {
        if (it->mId == pane->GetId()) {
            // Detached before its last reference goes: the debugger never keeps a dropped pane.
            Detach(it->mpPane.get());
            g_debugPanes.erase(it);
            break;
        }
    }
    // A pane that replaces another goes to the end, so it also moves to the end of the drawing and
    // cycling order.
    g_debugPanes.push_back({pane->GetId(), hold});
    IQVDebugger* debugger = QVGetDebugger();
    // While the debugger is disabled the pane is only listed; QVUIDebuggerOpen attaches the listed
    // panes later.
    if (debugger && debugger->IsEnabled())
        debugger->AddClient(pane->AsClient(), true);
}

void QVUIDebuggerUnregisterPane(uint32 id) {
    using namespace debuggerpane;
    for (auto it = g_debugPanes.begin(); it != g_debugPanes.end(); ++it) {
        if (it->mId == id) {
            // This copy outlives the erase, so the registry's release cannot destroy the pane
            // while the vector is being changed.
            kqrefptr<QVImGuiDebuggerPane> pane = it->mpPane;
            Detach(pane.get());
            g_debugPanes.erase(it);
            return;
        }
    }
}

QVImGuiDebuggerPane* QVUIDebuggerGetPane(uint32 id) {
    debuggerpane::PaneEntry* e = debuggerpane::Find(id);
    return e ? e->mpPane.get() : nullptr;
}

void QVUIDebuggerSetItemRecorder(QVUIDebuggerItemRecorder recorder) { debuggerpane::g_itemRecorder = recorder; }

void QVUIDebuggerRecordItem(const char* label) {
    if (!debuggerpane::g_itemRecorder)
        return;
    // ImGui reports the rectangle of the item submitted last, so the call must directly follow the
    // field it labels.
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    debuggerpane::g_itemRecorder(label, a.x, a.y, b.x, b.y);
}

size_t QVUIDebuggerGetPaneCount() { return debuggerpane::g_debugPanes.size(); }

QVImGuiDebuggerPane* QVUIDebuggerGetPaneAt(size_t index) {
    return index < debuggerpane::g_debugPanes.size() ? debuggerpane::g_debugPanes[index].mpPane.get() : nullptr;
}

bool QVUIDebuggerHasVisiblePanes() {
    for (const debuggerpane::PaneEntry& e : debuggerpane::g_debugPanes)
        if (e.mpPane->mbVisible)
            return true;
    return false;
}

void QVUIDebuggerClosePaneById(uint32 id) {
    if (QVImGuiDebuggerPane* pane = QVUIDebuggerGetPane(id))
        pane->mbVisible = false;
}

// A missing pane is created even when visible is false, and is then hidden. A focus request made
// on a hidden pane stays pending until it is drawn.
void QVActivateUIPane(uint32 id, bool giveFocus, bool visible, uint32, uint32) {
    QVImGuiDebuggerPane* pane = QVUIDebuggerGetPane(id);
    if (!pane) {
        switch (id) {
            case kQVPaneId_Console: QVUIDebuggerEnsureConsolePane(); break;
            case kQVPaneId_Registers: QVUIDebuggerEnsureRegistersPane(); break;
            case kQVPaneId_CallStack: QVUIDebuggerEnsureCallStackPane(); break;
            case kQVPaneId_Disassembly: QVUIDebuggerEnsureDisassemblyPane(); break;
            case kQVPaneId_History: QVUIDebuggerEnsureHistoryPane(); break;
            case kQVPaneId_PrinterOutput: QVUIDebuggerEnsurePrinterOutputPane(); break;
            case kQVPaneId_TraceViewer: QVUIDebuggerEnsureTraceViewerPane(); break;
            case kQVPaneId_DebugDisplay: QVUIDebuggerEnsureDebugDisplayPane(); break;
            case kQVPaneId_Breakpoints: QVUIDebuggerEnsureBreakpointsPane(); break;
            case kQVPaneId_Targets: QVUIDebuggerEnsureTargetsPane(); break;
            default:
                // Clearing the low two bits maps a block of four ids to its first: 0x202 gives
                // 0x200 and so watch index 2, while 0x204 does not match.
                if ((id & ~3u) == kQVPaneId_Watch1)
                    QVUIDebuggerEnsureWatchPane((int)(id - kQVPaneId_Watch1));
                else if ((id & ~3u) == kQVPaneId_Memory1)
                    QVUIDebuggerEnsureMemoryPane((int)(id - kQVPaneId_Memory1));
                else
                    fprintf(stderr, "[Debugger] QVActivateUIPane(0x%x) \u2014 no ImGui pane implemented yet\n", id);
                break;
        }
        // Looked up again because the id may be unknown or its creator may have returned null.
        pane = QVUIDebuggerGetPane(id);
        if (!pane)
            return;
    }
    pane->mbVisible = visible;
    if (giveFocus)
        pane->mbFocusRequested = true;
}

void QVUIDebuggerFocusConsole() {
    QVUIDebuggerEnsureConsolePane();
    if (QVImGuiDebuggerPane* console = QVUIDebuggerGetPane(kQVPaneId_Console)) {
        console->mbVisible = true;
        console->mbFocusRequested = true;
    }
}

void QVRegisterUIPaneType(uint32 id, bool (*creator)(QVUIPane**)) {
    debuggerpane::PaneCreatorEntry& e = debuggerpane::CreatorEntry(id);
    // An id has one kind of creator at a time, so setting this kind clears the other.
    e.mpTypeCreator = creator;
    e.mpClassCreator = nullptr;
}

void QVRegisterUIPaneClass(uint32 id, bool (*creator)(uint32, QVUIPane**)) {
    debuggerpane::PaneCreatorEntry& e = debuggerpane::CreatorEntry(id);
    e.mpClassCreator = creator;
    e.mpTypeCreator = nullptr;
}

void QVUIDebuggerInit() {}

// Panes are detached first, while the registry still holds them, so that the debugger is not left
// with a pointer to a released pane.
void QVUIDebuggerShutdown() {
    using namespace debuggerpane;
    for (PaneEntry& e : g_debugPanes)
        Detach(e.mpPane.get());
    // Moving the list out empties the registry before the references are released, so a pane's
    // destructor that looks into it finds no half-destroyed entries.
    std::vector<PaneEntry> panes = std::move(g_debugPanes);
    g_debugPanes.clear();
    panes.clear();
    g_paneCreators.clear();
    QVUIDebuggerClearSourceWindows();
    QVUIDebuggerResetOpenState();
}

void QVUIDebuggerEnsureConsolePane() { debuggerpane::Ensure(kQVPaneId_Console); }
void QVUIDebuggerEnsureRegistersPane() { debuggerpane::Ensure(kQVPaneId_Registers); }
void QVUIDebuggerEnsureCallStackPane() { debuggerpane::Ensure(kQVPaneId_CallStack); }
void QVUIDebuggerEnsureDisassemblyPane() { debuggerpane::Ensure(kQVPaneId_Disassembly); }
void QVUIDebuggerEnsureHistoryPane() { debuggerpane::Ensure(kQVPaneId_History); }
void QVUIDebuggerEnsurePrinterOutputPane() { debuggerpane::Ensure(kQVPaneId_PrinterOutput); }
void QVUIDebuggerEnsureTraceViewerPane() { debuggerpane::Ensure(kQVPaneId_TraceViewer); }
void QVUIDebuggerEnsureDebugDisplayPane() { debuggerpane::Ensure(kQVPaneId_DebugDisplay); }
void QVUIDebuggerEnsureBreakpointsPane() { debuggerpane::Ensure(kQVPaneId_Breakpoints); }
void QVUIDebuggerEnsureTargetsPane() { debuggerpane::Ensure(kQVPaneId_Targets); }
// Indexes outside 0 to 3 are ignored; index 3 gives id 0x103.
void QVUIDebuggerEnsureMemoryPane(int index) {
    if (index >= 0 && index < 4)
        debuggerpane::Ensure(kQVPaneId_Memory1 + (uint32)index);
}
void QVUIDebuggerEnsureWatchPane(int index) {
    if (index >= 0 && index < 4)
        debuggerpane::Ensure(kQVPaneId_Watch1 + (uint32)index);
}

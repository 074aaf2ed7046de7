/*
 * Runs the trace window: it starts and stops tracing on the simulator, loads, saves, imports and
 * exports traces, and draws menu, toolbar, timeline and panels around one shared context. A
 * finished capture, a loaded file and an imported one all end in Install, which hands the
 * collection to that context. Two requests can come from outside the frame, a file operation and
 * the simulator's tracing limit; they are merely stored, in a slot under a mutex and in a flag,
 * and Render acts on them when it next draws. A global pointer to the newest pane lets a plain
 * function callback reach it.
 */
#include <frontend/debugger/traceviewer.h>

#include <base/exception.h>
#include <base/text.h>
#include <frontend/app/mainwindow.h>
#include <frontend/debugger/consoleservices.h>
#include <frontend/debugger/debuggerpane.h>
#include <frontend/shell/filedialog.h>
#include <machine/simeventmanager.h>
#include <machine/simulator.h>
#include <trace/tracelogimport.h>

#include <imgui.h>

#include <cstdio>
#include <mutex>
#include <string>

namespace traceviewerpane {

constexpr long kTraceKey = 0x74726365;  // 'trce'
// The dialog calls pass the length of these arrays as a literal, 2 for load and import and 1 for
// save and export, so adding a filter means changing its call too.
constexpr QVUIDialogFileFilter kLoadFilters[] = {{"Quelvan Trace (*.qv2trace)", "qv2trace"}, {"All Files", "*"}};
constexpr QVUIDialogFileFilter kSaveFilters[] = {{"Quelvan Trace (*.qv2trace)", "qv2trace"}};
constexpr long kChromeKey = 0x63747263;  // 'ctrc'
constexpr QVUIDialogFileFilter kExportFilters[] = {{"Chrome Trace JSON (*.json)", "json"}};
constexpr QVUIDialogFileFilter kImportFilters[] = {{"Atari800 Trace (*.txt)", "txt"}, {"All Files", "*"}};

class TraceViewerPane;
// Set by the constructor and cleared by the destructor; the callback that starts a trace from the
// panels has no captures and finds the pane through this pointer.
TraceViewerPane* s_pActiveTraceViewerPane = nullptr;

// A file operation chosen in a dialog, which may answer from a worker thread: the pane runs it
// at its next frame.
std::mutex g_fileOpMutex;
// One slot, not a queue: a second choice made before the next frame replaces the first. None marks
// it empty. Both variables are touched only with g_fileOpMutex held.
QVTraceViewerFileOp g_pendingOp = QVTraceViewerFileOp::None;
std::string g_pendingPath;

// The path is copied, so the caller's buffer need not outlive the call. It must not be null.
void QueueFileOp(QVTraceViewerFileOp op, const char* path) {
    std::lock_guard lock(g_fileOpMutex);
    g_pendingOp = op;
    g_pendingPath = path;
}

class TraceViewerPane final : public QVImGuiDebuggerPane {
public:
    TraceViewerPane() : QVImGuiDebuggerPane(kQVPaneId_TraceViewer, "Performance Analyzer") {
        mpSim = QVUIDebuggerGetConsoleSimulator();
        // The callback holds this pane's address, so the destructor has to remove it. It does no
        // more than raise the flag; the stop itself, which replaces the collection being drawn, is
        // left to Render.
        if (mpSim && mpSim->GetEventManager())
            mEventCallbackId = mpSim->GetEventManager()->AddEventCallback(
                kQVSimEvent_TracingLimitReached, [this] { mContext.mbStopRequest.store(true); });
        s_pActiveTraceViewerPane = this;
        // StartStopTracing is a toggle, so the test of mbTracing keeps this start request from
        // ending a trace that already runs.
        QVImGuiTraceViewer_SetEnableCPUHistoryCallback([] {
            if (s_pActiveTraceViewerPane && !s_pActiveTraceViewerPane->mContext.mbTracing)
                s_pActiveTraceViewerPane->StartStopTracing();
        });
    }

    ~TraceViewerPane() override {
        if (mEventCallbackId && mpSim && mpSim->GetEventManager())
            mpSim->GetEventManager()->RemoveEventCallback(mEventCallbackId);
        // A newer pane may have registered itself since; then the pointer and the callback belong
        // to it and must stay.
        if (s_pActiveTraceViewerPane == this) {
            s_pActiveTraceViewerPane = nullptr;
            QVImGuiTraceViewer_SetEnableCPUHistoryCallback(nullptr);
        }
    }

    bool Render() override;

    // Starting empties the view, then lets the simulator run with the current settings. Stopping
    // pauses the simulator and shows what was captured. Without a simulator neither happens.
    void StartStopTracing() {
        if (!mpSim)
            return;
        if (!mContext.mbTracing) {
            mContext.mbTracing = true;
            Install(nullptr);
            mpSim->StartTracing(mContext.mTraceSettings);
            mpSim->Resume();
        } else {
            mContext.mbTracing = false;
            // Takes a reference before StopTracing, so the collection stays alive until Install
            // has it, whatever the simulator lets go of.
            kqrefptr<QVTraceCollection> collection(mpSim->GetTraceCollection());
            mpSim->StopTracing();
            mpSim->Pause();
            Install(collection.get());
            char suffix[32];
            // The first capture is number 1. The text needs at most 15 + 10 digits + 1 terminator
            // = 26 of the 32 bytes.
            snprintf(suffix, sizeof suffix, "Captured Trace %u", ++mCaptureCounter);
            mTitleSuffix = suffix;
        }
    }

    // Stopping goes through StartStopTracing as for a normal trace, because mbTracing is set here
    // as well. There is no test for a running trace; the menu item is disabled during one.
    void StartNativeTrace() {
        if (!mpSim)
            return;
        mContext.mbTracing = true;
        Install(nullptr);
        mpSim->StartNativeTracing(QVNativeTraceSettings{mContext.mTraceSettings.mbAutoLimitTraceMemory});
        mpSim->Resume();
    }

    // Called at the start of Render, so the collection changes before anything of the frame is
    // drawn from it.
    void RunPendingFileOp() {
        QVTraceViewerFileOp op;
        std::string path;
        {
            // The lock covers just the hand-over. File work follows outside it, so a dialog
            // answering meanwhile does not wait for the disk. The moved-from path is not read
            // again until QueueFileOp assigns a new one.
            std::lock_guard lock(g_fileOpMutex);
            op = g_pendingOp;
            path = std::move(g_pendingPath);
            g_pendingOp = QVTraceViewerFileOp::None;
        }
        if (op == QVTraceViewerFileOp::None)
            return;
        const KQStringW widePath = KQTextU8ToW(KQStringSpanA(path.c_str(), path.size()));
        try {
            if (op == QVTraceViewerFileOp::Load) {
                // Read whole before anything is replaced: a bad file keeps what is shown.
                kqrefptr<QVTraceCollection> collection = QVTraceViewerReadFile(widePath.c_str());
                Install(collection.get());
                // Set after the read and the install, so an exception leaves the old title with
                // the old trace.
                mTitleSuffix = path.c_str();
            } else if (op == QVTraceViewerFileOp::Import) {
                // The smart pointer adds a reference of its own, which is why the one that came
                // with the result is given back; without that the imported collection would never
                // be freed.
                kqrefptr<QVTraceCollection> collection(QVLoadTraceFromAtari800(widePath.c_str()));
                if (collection)
                    collection->Release();  // handed over with one reference
                Install(collection.get());
                mTitleSuffix = path.c_str();
            } else if (op == QVTraceViewerFileOp::Export) {
                QVTraceViewerExportChromeTrace(mContext, widePath.c_str());
            } else if (mContext.mpCollection) {
                // Save is the one operation left for this branch. With no collection installed it
                // does nothing.
                QVTraceViewerWriteFile(*mContext.mpCollection, widePath.c_str());
            }
        } catch (const KQException& e) {
            // Indexed by the value of the enum, so the names must keep its order. The empty first
            // entry belongs to None, which has returned above.
            static const char* const kNames[] = {"", "Load", "Save", "Import", "Export"};
            fprintf(stderr, "[TraceViewer] ERROR: %s failed: %s\n", kNames[(int)op], e.c_str());
        }
    }

    // Public because QVUITraceViewerGetContext hands out its address, which is valid as long as
    // the pane lives.
    QVImGuiTraceViewerContext mContext;
    KQStringA mTitleSuffix;

private:
    // Null empties the view. Without a simulator a fixed decoder takes the place of its own, so a
    // trace file can still be opened.
    void Install(QVTraceCollection* collection) {
        mContext.Install(collection, mpSim ? mpSim->GetTimestampDecoder() : QVCPUTimestampDecoder{0, 0, 1});
    }

    // A null list or a null first entry means that nothing was chosen, and nothing is queued.
    // Further files in the list are ignored.
    static void OnDialog(const char* const* files, QVTraceViewerFileOp op) {
        if (files && files[0])
            QueueFileOp(op, files[0]);
    }

    void RenderMenuBar();
    void RenderToolbar();
    void RenderMemoryStatisticsPopup();

    QVSimulator* mpSim = nullptr;
    // 0 means that no callback was registered and the destructor has none to remove.
    uint32 mEventCallbackId = 0;
    bool mbShowMemoryStatistics = false;
    uint32 mCaptureCounter = 0;
};

void TraceViewerPane::RenderMenuBar() {
    // ImGui wants EndMenuBar, EndMenu and EndPopup only after their Begin returned true, while End
    // and EndChild are due in either case, as in Render.
    if (!ImGui::BeginMenuBar())
        return;
    QVImGuiTraceViewerContext& c = mContext;
    if (ImGui::BeginMenu("File")) {
        // Load and Import are disabled while tracing, since each would install another collection
        // in the middle of the capture.
        if (ImGui::MenuItem("Load...", nullptr, false, !c.mbTracing))
            QVUIShowOpenFileDialog(
                kTraceKey,
                [](void*, const char* const* f, int) { OnDialog(f, QVTraceViewerFileOp::Load); }, nullptr,
                g_pWindow, kLoadFilters, 2, false, nullptr);
        if (ImGui::MenuItem("Save...", nullptr, false, c.mpCollection != nullptr))
            QVUIShowSaveFileDialog(
                kTraceKey,
                [](void*, const char* const* f, int) { OnDialog(f, QVTraceViewerFileOp::Save); }, nullptr,
                g_pWindow, kSaveFilters, 1, nullptr);
        ImGui::Separator();
        if (ImGui::BeginMenu("Import")) {
            if (ImGui::MenuItem("Atari800WinPlus / Atari800 Monitor Trace...", nullptr, false, !c.mbTracing))
                QVUIShowOpenFileDialog(
                    kTraceKey, [](void*, const char* const* f, int) { OnDialog(f, QVTraceViewerFileOp::Import); },
                    nullptr, g_pWindow, kImportFilters, 2, false, nullptr);
            ImGui::EndMenu();
        }
        if (ImGui::BeginMenu("Export")) {
            // Export depends on the instruction history, so a trace recorded without it can be
            // saved but not exported.
            if (ImGui::MenuItem("Chrome Trace Event Format...", nullptr, false, c.mpCPUHistoryChannel != nullptr))
                QVUIShowSaveFileDialog(
                    kChromeKey, [](void*, const char* const* f, int) { OnDialog(f, QVTraceViewerFileOp::Export); },
                    nullptr, g_pWindow, kExportFilters, 1, nullptr);
            ImGui::EndMenu();
        }
        ImGui::EndMenu();
    }
    if (ImGui::BeginMenu("Trace")) {
        if (ImGui::MenuItem(c.mbTracing ? "Stop Trace" : "Start Trace"))
            StartStopTracing();
        if (ImGui::MenuItem("Start Native Trace", nullptr, false, !c.mbTracing))
            StartNativeTrace();
        ImGui::Separator();
        ImGui::TextDisabled("Settings");
        QVTraceSettings& s = c.mTraceSettings;
        ImGui::MenuItem("CPU Instruction History", nullptr, &s.mbTraceCPUHistory);
        ImGui::MenuItem("Trace Video", nullptr, &s.mbTraceVideo);
        if (s.mbTraceVideo) {
            ImGui::Indent(16);
            static const char* const kRates[] = {"All frames", "Every 2 frames", "Every 3 frames"};
            // List index and divisor differ by one: divisor 3 shows index 2, "Every 3 frames", and
            // picking that entry stores 2 + 1. Any other divisor than 2 or 3 shows as "All
            // frames".
            int rate = s.mVideoFrameDivisor == 2 || s.mVideoFrameDivisor == 3 ? (int)s.mVideoFrameDivisor - 1 : 0;
            if (ImGui::Combo("Video Rate", &rate, kRates, 3))
                s.mVideoFrameDivisor = (uint32)rate + 1;
            static const char* const kSizes[] = {"Small (128)", "Medium (192)", "Large (256)"};
            static constexpr uint32 kHeights[] = {128, 192, 256};
            // A height between the presets shows as the next larger one, 160 as Medium, and
            // anything above 192 as Large. The setting itself changes only when the user picks an
            // entry.
            int size = s.mVideoFrameHeight <= 128 ? 0 : s.mVideoFrameHeight <= 192 ? 1 : 2;
            if (ImGui::Combo("Video Size", &size, kSizes, 3))
                s.mVideoFrameHeight = kHeights[size];
            ImGui::Unindent(16);
        }
        ImGui::MenuItem("Trace BASIC", nullptr, &s.mbTraceBasic);
        ImGui::MenuItem("Auto-Limit Memory", nullptr, &s.mbAutoLimitTraceMemory);
        ImGui::EndMenu();
    }
    if (ImGui::BeginMenu("Tools")) {
        if (ImGui::MenuItem("View Memory Statistics...", nullptr, false, c.mpCollection != nullptr))
            mbShowMemoryStatistics = true;
        ImGui::EndMenu();
    }
    ImGui::EndMenuBar();
}

void TraceViewerPane::RenderToolbar() {
    QVImGuiTraceViewerContext& c = mContext;
    const float avail = ImGui::GetContentRegionAvail().x;
    // The time at the middle of the width, which zooming takes as its pivot: a view starting at 2
    // s with 800 pixels of 0.001 s each gives 2 + 400 * 0.001 = 2.4 s.
    const double pivot = c.mViewStart + avail * 0.5 * c.mSecondsPerPixel;
    if (ImGui::Button(c.mbTracing ? "Stop" : "Start"))
        StartStopTracing();
    ImGui::SameLine();
    if (ImGui::Button("Zoom In"))
        c.ZoomDeltaSteps(pivot, 2, avail);
    ImGui::SameLine();
    if (ImGui::Button("Zoom Out"))
        c.ZoomDeltaSteps(pivot, -2, avail);
    ImGui::SameLine();
    ImGui::TextDisabled("|");
    ImGui::SameLine();
    if (ImGui::RadioButton("Select", c.mInteractionMode == 1))
        c.mInteractionMode = 1;
    ImGui::SameLine();
    if (ImGui::RadioButton("Move", c.mInteractionMode == 0))
        c.mInteractionMode = 0;
}

void TraceViewerPane::RenderMemoryStatisticsPopup() {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowSize(ImVec2(500, 300), ImGuiCond_Appearing);
    ImGui::SetNextWindowPos(ImVec2(viewport->Pos.x + viewport->Size.x * 0.5f, viewport->Pos.y + viewport->Size.y * 0.5f),
                            ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    if (ImGui::Begin("Memory Statistics###MemStats", &mbShowMemoryStatistics, ImGuiWindowFlags_NoSavedSettings)) {
        if (!mContext.mpCollection)
            ImGui::TextUnformatted("No trace loaded.");
        else
            for (const std::string& line : QVTraceViewerMemoryStatistics(*mContext.mpCollection))
                ImGui::TextUnformatted(line.c_str());
    }
    ImGui::End();
}

bool TraceViewerPane::Render() {
    RunPendingFileOp();
    if (mbFocusRequested) {
        ImGui::SetNextWindowFocus();
        mbFocusRequested = false;
    }
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowSize(ImVec2(900, 600), ImGuiCond_Appearing);
    ImGui::SetNextWindowPos(ImVec2(viewport->Pos.x + viewport->Size.x * 0.5f, viewport->Pos.y + viewport->Size.y * 0.5f),
                            ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    std::string name = "Performance Analyzer";
    if (!mTitleSuffix.empty()) {
        name += " - ";
        name += mTitleSuffix.c_str();
    }
    // ImGui builds the window's identity from the part after ###, so a new title suffix keeps the
    // same window with its place and size.
    name += "###PerfAnalyzer";
    bool open = true;
    if (ImGui::Begin(name.c_str(), &open, ImGuiWindowFlags_MenuBar | ImGuiWindowFlags_NoSavedSettings)) {
        mbHasFocus = ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows);
        RenderMenuBar();
        RenderToolbar();
        // The exchange comes first and clears the flag even when no trace runs, so a limit event
        // that arrives after a manual stop is used up here instead of ending a later trace.
        if (mContext.mbStopRequest.exchange(false) && mContext.mbTracing)
            StartStopTracing();
        const float timelineHeight = ImGui::GetContentRegionAvail().y * 0.6f;
        // Stays 0 when the timeline child is not visible, and FollowCursor is then given that 0.
        float timelineWidth = 0;
        if (ImGui::BeginChild("##TVTimeline", ImVec2(0, timelineHeight), true)) {
            timelineWidth = ImGui::GetContentRegionAvail().x - mContext.mLabelColumnWidth;
            QVImGuiTraceViewer_RenderTimeline(mContext);
        }
        ImGui::EndChild();
        if (ImGui::BeginChild("##TVPanels", ImVec2(0, 0), true))
            QVImGuiTraceViewer_RenderPanels(mContext);
        ImGui::EndChild();
        // Comes after the panels because a click on a history row moves the cursor and asks the
        // view to follow it.
        mContext.FollowCursor(timelineWidth);
        if (mbShowMemoryStatistics)
            RenderMemoryStatisticsPopup();
    }
    ImGui::End();
    return open;
}

}  // namespace traceviewerpane

QVImGuiDebuggerPane* QVUIDebuggerCreateTraceViewerPane() { return new traceviewerpane::TraceViewerPane; }

// Null for a null pane or one of another kind, as dynamic_cast yields null for both.
QVImGuiTraceViewerContext* QVUITraceViewerGetContext(QVImGuiDebuggerPane* pane) {
    auto* viewer = dynamic_cast<traceviewerpane::TraceViewerPane*>(pane);
    return viewer ? &viewer->mContext : nullptr;
}

void QVUITraceViewerStartStopTracing(QVImGuiDebuggerPane* pane) {
    if (auto* viewer = dynamic_cast<traceviewerpane::TraceViewerPane*>(pane))
        viewer->StartStopTracing();
}

// Uses the same slot as the dialogs, so it may be called from another thread, and the result shows
// after the pane's next Render.
void QVUITraceViewerQueueFileOp(QVTraceViewerFileOp op, const char* utf8Path) {
    traceviewerpane::QueueFileOp(op, utf8Path);
}

// The pointer refers to the pane's own string and is valid until the title changes or the pane is
// destroyed.
const char* QVUITraceViewerGetTitleSuffix(QVImGuiDebuggerPane* pane) {
    auto* viewer = dynamic_cast<traceviewerpane::TraceViewerPane*>(pane);
    return viewer ? viewer->mTitleSuffix.c_str() : "";
}

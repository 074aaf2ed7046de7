// The analyzer's lower half: the tab bar of its panels and the CPU History panel, which lists
// the instructions around the cursor time.
#include <frontend/debugger/traceviewer.h>

#include <debugger/disasm.h>

#include <imgui.h>

#include <algorithm>
#include <vector>

namespace qv_traceviewer_panels {

// Holds copies of the entries around the cursor, so they are read again only when the cursor moves
// or a follow request comes. Row i of mEntries is event mFirstEntryIndex + i of the trace;
// mSelectedRow counts from the start of mEntries.
struct HistoryState {
    double mLastCursorTime = -1;
    std::vector<QVCPUHistoryEntry> mEntries;
    sint32 mSelectedRow = 0;
    uint32 mFirstEntryIndex = 0;
    bool mbValid = false;
    bool mbScrollPending = false;
};

HistoryState s_histState;
void (*s_enableCPUHistoryFn)() = nullptr;

// The entries are copies from one trace and would outlive it on screen. With the time at -1, any
// cursor at 0 or later triggers a rebuild.
void ResetCPUHistoryState() {
    s_histState.mEntries.clear();
    s_histState.mbValid = false;
    s_histState.mLastCursorTime = -1;
}

void SetEnableCPUHistoryCallback(void (*fn)()) { s_enableCPUHistoryFn = fn; }
void (*GetEnableCPUHistoryCallback())() { return s_enableCPUHistoryFn; }

// Puts the row half a window below the top: row 100 at 17 pixels in a window of 200 gives 1700 -
// 100 = 1600. Rows near the start come out negative and are held at 0.
void ScrollRowToCentre(int row) {
    // A table drawn for the first time knows no scroll limit yet; ImGui limits the scroll
    // itself once it has the rows' height.
    float target = std::max(0.0f, row * ImGui::GetTextLineHeightWithSpacing() - ImGui::GetWindowHeight() * 0.5f);
    if (ImGui::GetScrollMaxY() > 0)
        target = std::min(ImGui::GetScrollMaxY(), target);
    ImGui::SetScrollY(target);
}

// Shared with the profile panel: what to do when the trace has no instructions.
void RenderNoCPUHistory(QVImGuiTraceViewerContext& c) {
    ImGui::TextUnformatted("No CPU history in this trace.");
    ImGui::TextUnformatted("Enable 'CPU Instruction History' in Trace settings and re-record.");
    if (c.mTraceSettings.mbTraceCPUHistory) {
        ImGui::TextDisabled("(CPU Instruction History is now enabled. Start a new trace to capture data.)");
    } else if (ImGui::Button("Enable CPU Instruction History and Start Trace")) {
        // Must be set before the callback, which starts a trace with these same settings.
        c.mTraceSettings.mbTraceCPUHistory = true;
        if (s_enableCPUHistoryFn)
            s_enableCPUHistoryFn();
    }
}

void RebuildHistory(QVImGuiTraceViewerContext& c, QVTraceChannelCPUHistory& channel) {
    HistoryState& h = s_histState;
    // Noted before the early returns, so a cursor with nothing to show is not looked up again in
    // every frame.
    h.mLastCursorTime = c.mCursorTime;
    h.mEntries.clear();
    h.mbValid = false;
    const uint32 count = channel.GetEventCount();
    if (c.mCursorTime < 0 || !count)
        return;
    const QVTraceChannelCPUHistoryCursor cursor = channel.StartHistoryIteration(0, 0);
    const uint32 index = channel.FindEvent(cursor, c.mCursorTime);
    const QVTraceViewerHistoryWindow window = QVTraceViewerGetHistoryWindow(index, count);
    QVTraceViewerReadHistory(channel, window, h.mEntries);
    // The event's index becomes a row in the window: event 1000 in a window that starts at 900 is
    // row 100.
    h.mSelectedRow = (sint32)(index - window.mFirst);
    h.mFirstEntryIndex = window.mFirst;
    // Scrolling waits for RenderCPUHistory, since it needs the table to be open.
    h.mbValid = h.mbScrollPending = !h.mEntries.empty();
}

void RenderCPUHistory(QVImGuiTraceViewerContext& c) {
    if (!c.mpCPUHistoryChannel) {
        RenderNoCPUHistory(c);
        return;
    }
    QVTraceChannelCPUHistory& channel = *c.mpCPUHistoryChannel;
    HistoryState& h = s_histState;
    static const char* const kClickText = "Click on the timeline to show CPU instructions at that point.";
    if (c.mbFollowCursorRequest || c.mCursorTime != h.mLastCursorTime)
        RebuildHistory(c, channel);
    if (!h.mbValid) {
        ImGui::TextUnformatted(kClickText);
        return;
    }
    constexpr ImGuiTableFlags kFlags = ImGuiTableFlags_Resizable | ImGuiTableFlags_RowBg |
                                       ImGuiTableFlags_BordersInnerV | ImGuiTableFlags_SizingFixedFit |
                                       ImGuiTableFlags_ScrollY;
    if (!ImGui::BeginTable("##CPUHistory", 8, kFlags))
        return;
    static constexpr struct {
        const char* mpName;
        float mWidth;
    } kColumns[] = {{"Cycle", 70}, {"PC", 50}, {"Instruction", 200}, {"A", 30},
                    {"X", 30},     {"Y", 30},  {"S", 30},            {"Flags", 80}};
    ImGui::TableSetupScrollFreeze(0, 1);
    for (const auto& col : kColumns)
        ImGui::TableSetupColumn(col.mpName, ImGuiTableColumnFlags_WidthFixed, col.mWidth);
    ImGui::TableHeadersRow();
    const uint32 tickOrigin = (uint32)channel.GetTickOrigin();
    const QVDebugDisasmMode mode = channel.GetDisasmMode();
    // Only the rows in view are formatted and disassembled, however long the window is.
    ImGuiListClipper clipper;
    clipper.Begin((int)h.mEntries.size());
    KQStringA line;
    while (clipper.Step()) {
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
            const QVCPUHistoryEntry& e = h.mEntries[(size_t)i];
            ImGui::TableNextRow();
            const bool selected = i == h.mSelectedRow;
            if (selected)
                ImGui::TableSetBgColor(ImGuiTableBgTarget_RowBg0, IM_COL32(80, 80, 40, 255));
            ImGui::TableNextColumn();
            char text[32];
            // The cycle is shown relative to the trace's origin; unsigned subtraction stays right
            // across a wrap, so cycle 5 with origin 0xFFFFFFFB gives 10. ImGui hides the part from
            // ## on, which keeps the row's id unique when numbers repeat.
            snprintf(text, sizeof text, "%u##%d", e.mCycle - tickOrigin, i);
            if (ImGui::Selectable(text, selected, ImGuiSelectableFlags_SpanAllColumns)) {
                const double t = channel.GetEventTime(channel.StartHistoryIteration(0, 0), h.mFirstEntryIndex + (uint32)i);
                // A negative time is not taken as a cursor. The click changes just the context,
                // and the entries are rebuilt on a later draw, so the rows of this loop stay as
                // they are.
                if (t >= 0) {
                    c.mCursorTime = t;
                    c.mbFollowCursorRequest = true;
                }
            }
            ImGui::TableNextColumn();
            ImGui::Text("%04X", e.mPC);
            ImGui::TableNextColumn();
            line.clear();
            QVDisassembleInsn(line, nullptr, mode, e, false, true, false, true, false, false, false, true, true, false);
            ImGui::TextUnformatted(line.c_str());
            const uint8 regs[4] = {e.mA, e.mX, e.mY, e.mS};
            for (uint8 r : regs) {
                ImGui::TableNextColumn();
                ImGui::Text("%02X", r);
            }
            ImGui::TableNextColumn();
            char flags[9];
            QVTraceViewerFormatFlags(e.mP, flags);
            ImGui::TextUnformatted(flags);
        }
    }
    // Done before EndTable because a table with ScrollY is a window of its own, and the scroll
    // calls act on the current window.
    if (h.mbScrollPending) {
        h.mbScrollPending = false;
        ScrollRowToCentre(h.mSelectedRow);
    }
    ImGui::EndTable();
}

}  // namespace qv_traceviewer_panels

void QVImGuiTraceViewer_RenderPanels(QVImGuiTraceViewerContext& c) {
    if (!ImGui::BeginTabBar("##TraceViewerTabs"))
        return;
    // Only the selected tab's body runs, so a hidden panel brings its state up to date when it is
    // next shown.
    if (ImGui::BeginTabItem("CPU History")) {
        qv_traceviewer_panels::RenderCPUHistory(c);
        ImGui::EndTabItem();
    }
    if (ImGui::BeginTabItem("CPU Profile")) {
        qv_traceviewer_panels::RenderCPUProfile(c);
        ImGui::EndTabItem();
    }
    if (ImGui::BeginTabItem("Log")) {
        qv_traceviewer_panels::RenderLog(c);
        ImGui::EndTabItem();
    }
    ImGui::EndTabBar();
}

// The panels keep their state in globals, apart from the context, so it has to be cleared
// separately from the context's own data.
void QVImGuiTraceViewer_ResetPanelState() {
    qv_traceviewer_panels::ResetCPUHistoryState();
    qv_traceviewer_panels::ResetCPUProfileState();
    qv_traceviewer_panels::ResetLogState();
}

void QVImGuiTraceViewer_SetEnableCPUHistoryCallback(void (*fn)()) {
    qv_traceviewer_panels::SetEnableCPUHistoryCallback(fn);
}

// The analyzer's Log tab: the events of the trace's log channel as time-stamped lines, with a
// choice of time format, a time origin, copying, and the cursor moved to an entry by a double
// click (and an entry selected when the cursor moves elsewhere).
#include <frontend/debugger/traceviewer.h>

#include <base/text.h>

#include <SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <limits>

namespace qv_traceviewer_panels {

// One state for the tab. The entries belong to mpSourceChannel, a plain pointer that is only
// compared and does not keep the channel alive.
LogState s_logState;

namespace {

const char* const kTimestampModes[] = {"None", "Beam Position", "Cycle", "Microseconds"};

}  // namespace

// Clearing the source pointer makes RenderLog read the entries again the next time it draws a log
// channel. The timestamp mode is kept; the origin and the selection last until that rebuild.
void ResetLogState() {
    s_logState.mbBuilt = false;
    s_logState.mEntries.clear();
    s_logState.mpSourceChannel = nullptr;
}

void RebuildLogEntries(QVImGuiTraceViewerContext& c) {
    LogState& s = s_logState;
    s.mEntries.clear();
    s.mbBuilt = false;
    s.mpSourceChannel = c.mpLogChannel.get();
    // The selection is an index into the old entries and the origin a time in the old trace, so
    // neither may outlive them.
    s.mSelected = -1;
    s.mOrigin = 0;
    IQVTraceChannel* channel = c.mpLogChannel.get();
    if (!channel)
        return;
    // Past the duration: an iteration ends before an event starting at its end, and a log
    // entry has no length, so the last one starts at the duration.
    channel->StartIteration(0, std::numeric_limits<double>::max(), 0);
    QVTraceEvent ev;
    // An event without a label still gets an entry, with empty text. The entries keep the
    // channel's order, which FindNearestLogEntry needs to be ascending in time.
    while (channel->GetNextEvent(ev))
        s.mEntries.push_back({ev.mStart, ev.mpLabel ? KQTextWToU8(ev.mpLabel, -1) : KQStringA()});
    s.mbBuilt = true;
}

void FormatLogTimestamp(char* buffer, size_t size, double time, int mode, const QVImGuiTraceViewerContext& c) {
    if (!size)
        return;
    // Terminated at once, so the early returns below leave an empty string.
    buffer[0] = 0;
    const QVTraceChannelCPUHistory* history = c.mpCPUHistoryChannel.get();
    const double origin = s_logState.mOrigin;
    switch (mode) {
        case 1: {
            if (!history)
                return;
            const QVCPUTimestampDecoder& d = c.mTimestampDecoder;
            const sint64 cycle = (sint64)(sint32)(time / history->GetSecondsPerTick()) - (sint64)d.mFrameTimestampBase;
            const sint64 perFrame = d.mCyclesPerFrame ? d.mCyclesPerFrame : 1;
            sint64 frame = cycle / perFrame;
            sint64 rest = cycle % perFrame;
            if (rest < 0) {
                rest += perFrame;
                --frame;
            }
            snprintf(buffer, size, "(%5u:%3u,%3u) ", (unsigned)(frame + d.mFrameCounter), (unsigned)(rest / 114),
                     (unsigned)(rest % 114));
            return;
        }
        case 2:
            // The cycle count needs the history's tick length; without a history the time is shown
            // as in mode 3. 1500 cycles after the origin prints as "(T+1500    ) ".
            if (history) {
                snprintf(buffer, size, "(T%+-9lld) ", (long long)((time - origin) / history->GetSecondsPerTick()));
                return;
            }
            [[fallthrough]];
        // Prints seconds with six decimals, so the last digit is a microsecond.
        case 3: snprintf(buffer, size, "(%9.6f) ", time - origin); return;
        default: return;
    }
}

// Binary search for the first entry at or after the time, then a comparison with the one before
// it. With entries at 1.0 and 2.0, time 1.4 gives index 0 and the tie at 1.5 gives index 1; a time
// past the end gives the last entry.
int FindNearestLogEntry(double time) {
    const auto& entries = s_logState.mEntries;
    if (entries.empty())
        return -1;
    auto it = std::lower_bound(entries.begin(), entries.end(), time,
                               [](const LogState::LogEntry& e, double t) { return e.mTime < t; });
    size_t index = it == entries.end() ? entries.size() - 1 : (size_t)(it - entries.begin());
    // A tie goes to the later entry.
    if (index > 0 && std::fabs(entries[index - 1].mTime - time) < std::fabs(entries[index].mTime - time))
        --index;
    return (int)index;
}

// An index that matches no entry, such as -1 for no selection, gives an empty string, on which
// CopyLogEntries does nothing. The stamp brings its own trailing space; in mode 0 the line is the
// text alone.
std::string FormatLogEntries(const QVImGuiTraceViewerContext& c, bool all, int index) {
    const LogState& s = s_logState;
    std::string text;
    for (size_t i = 0; i < s.mEntries.size(); ++i) {
        if (!all && (int)i != index)
            continue;
        if (s.mTimestampMode > 0) {
            char stamp[64];
            FormatLogTimestamp(stamp, sizeof stamp, s.mEntries[i].mTime, s.mTimestampMode, c);
            text += stamp;
        }
        text += s.mEntries[i].mText.c_str();
        text += '\n';
    }
    return text;
}

void CopyLogEntries(const QVImGuiTraceViewerContext& c, bool all, int index) {
    const std::string text = FormatLogEntries(c, all, index);
    if (!text.empty())
        SDL_SetClipboardText(text.c_str());
}

// Draws from the stored entries, reading them first when the channel has changed or the state was
// reset. Selection, origin and mode live in s_logState; the cursor goes through the context, which
// the timeline shares.
void RenderLog(QVImGuiTraceViewerContext& c) {
    LogState& s = s_logState;
    if (!c.mpLogChannel) {
        ImGui::TextUnformatted("No log channel in this trace.");
        return;
    }
    if (s.mpSourceChannel != c.mpLogChannel.get())
        RebuildLogEntries(c);
    if (!s.mbBuilt) {
        RebuildLogEntries(c);
        if (!s.mbBuilt)
            return;
    }
    // The request is only read here and FollowCursor clears it, so the tab reacts only if it is
    // drawn while the request is still raised.
    if (c.mbFollowCursorRequest && c.mCursorTime >= 0 && !s.mEntries.empty()) {
        s.mSelected = FindNearestLogEntry(c.mCursorTime);
        s.mbScrollPending = true;
    }
    ImGui::SetNextItemWidth(150);
    ImGui::Combo("Timestamp", &s.mTimestampMode, kTimestampModes, 4);
    ImGui::SameLine();
    if (ImGui::Button("Copy Selected"))
        CopyLogEntries(c, false, s.mSelected);
    ImGui::SameLine();
    if (ImGui::Button("Copy All"))
        CopyLogEntries(c, true, -1);
    ImGui::SameLine();
    if (ImGui::Button("Reset Origin"))
        s.mOrigin = 0;

    constexpr ImGuiTableFlags kFlags = ImGuiTableFlags_Resizable | ImGuiTableFlags_RowBg |
                                       ImGuiTableFlags_BordersInnerV | ImGuiTableFlags_ScrollY;
    // EndTable belongs only to a BeginTable that returned true. A pending scroll stays pending
    // when the table is not drawn.
    if (!ImGui::BeginTable("##LogTable", 2, kFlags))
        return;
    ImGui::TableSetupScrollFreeze(0, 1);
    ImGui::TableSetupColumn("Time", ImGuiTableColumnFlags_WidthFixed, 150);
    ImGui::TableSetupColumn("Event", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableHeadersRow();
    // Only the rows in view are formatted and tested for clicks, which keeps a long log cheap to
    // draw.
    ImGuiListClipper clipper;
    clipper.Begin((int)s.mEntries.size());
    // The rows only note the right click; the popup is opened once after them, at the ID level
    // where BeginPopup looks for it.
    bool openMenu = false;
    while (clipper.Step()) {
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
            const LogState::LogEntry& e = s.mEntries[(size_t)i];
            ImGui::TableNextRow();
            if (i == s.mSelected)
                ImGui::TableSetBgColor(ImGuiTableBgTarget_RowBg0, IM_COL32(60, 60, 100, 255));
            ImGui::TableNextColumn();
            char stamp[64];
            FormatLogTimestamp(stamp, sizeof stamp, e.mTime, s.mTimestampMode, c);
            ImGui::TextUnformatted(stamp);
            ImGui::TableNextColumn();
            ImGui::TextUnformatted(e.mText.c_str());
            // Refers to the text item just drawn, so clicks in the time column do nothing.
            if (ImGui::IsItemHovered()) {
                // Tested first, because the second press of a double click also counts as a click.
                if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
                    c.mCursorTime = e.mTime;
                    c.mbFollowCursorRequest = true;
                } else if (ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
                    s.mSelected = i;
                }
                if (ImGui::IsMouseClicked(ImGuiMouseButton_Right)) {
                    s.mSelected = i;
                    openMenu = true;
                }
            }
        }
    }
    if (openMenu)
        ImGui::OpenPopup("LogContextMenu");
    if (ImGui::BeginPopup("LogContextMenu")) {
        const bool valid = s.mSelected >= 0 && (size_t)s.mSelected < s.mEntries.size();
        if (ImGui::MenuItem("Copy Selected", nullptr, false, s.mSelected >= 0))
            CopyLogEntries(c, false, s.mSelected);
        if (ImGui::MenuItem("Copy All", nullptr, false, !s.mEntries.empty()))
            CopyLogEntries(c, true, -1);
        ImGui::Separator();
        if (ImGui::MenuItem("Reset Timestamp Origin"))
            s.mOrigin = 0;
        // A disabled item returns false, so the index below is used only when it is in range.
        if (ImGui::MenuItem("Set Timestamp Origin", nullptr, false, valid))
            s.mOrigin = s.mEntries[(size_t)s.mSelected].mTime;
        ImGui::Separator();
        for (int m = 0; m < 4; ++m)
            if (ImGui::MenuItem(kTimestampModes[m], nullptr, s.mTimestampMode == m))
                s.mTimestampMode = m;
        ImGui::EndPopup();
    }
    // Done before EndTable, as ScrollRowToCentre works on the table being drawn. The flag is
    // cleared so that the user can scroll away afterwards.
    if (s.mbScrollPending && s.mSelected >= 0) {
        s.mbScrollPending = false;
        ScrollRowToCentre(s.mSelected);
    }
    ImGui::EndTable();
}

}  // namespace qv_traceviewer_panels

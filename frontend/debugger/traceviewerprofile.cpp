// The analyzer's CPU Profile tab: a profile of the trace's instruction history over the
// timeline's selection or the whole trace, as a sortable table of code addresses, copied as CSV.
#include <frontend/debugger/traceviewer.h>

#include <base/exception.h>
#include <debugger/debuggercore.h>
#include <trace/cpuprofiler.h>
#include <trace/profilesession.h>

#include <SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace qv_traceviewer_panels {

// One state for the whole program, so options, results and the dialog's stored texts are shared by
// whatever context is drawn.
ProfileState s_profState;

namespace {

// The index is mMode, which BuildProfile casts to QVProfileMode, so the order must follow that
// enum.
const char* const kModeNames[] = {"Instructions", "Functions", "Call Graph", "Basic Blocks", "Basic Lines"};
const char* const kThreadNames[] = {"Main", "Interrupt", "IRQ", "VBI", "DLI"};
// Indexed by the counter mode itself, with 0 for no counter, whereas kCounterItems leaves out that
// entry and is indexed by mode - 1.
const char* const kCounterModeNames[] = {"?", "Taken", "NotTaken", "PageCross", "Redundant"};
const char* const kCounterItems[] = {"Branch Taken", "Branch Not Taken", "Page Crossing", "Redundant Op"};

// The dialog edits these copies; ProfileState changes only when OK accepts them, so Cancel has
// nothing to undo.
char sEditAddr1[256];
char sEditAddr2[256];
bool sEditEndFunction = false;
KQStringA sValidationError;
// Remembers the last frame's state, which is how the dialog notices that it has just been opened.
bool sWasOpen = false;

// Both buffers hold 256 characters.
void CopyText(char (&to)[256], const char (&from)[256]) {
    memcpy(to, from, sizeof to);
    to[sizeof to - 1] = 0;
}

// Asked before QVGetDebuggerObject is used; without an enabled debugger, addresses stay plain
// numbers and expressions go unchecked.
bool HaveDebugger() {
    IQVDebugger* d = QVGetDebugger();
    return d && d->IsEnabled();
}

}  // namespace

const char* ProfileThreadName(uint32 thread) { return thread < 5 ? kThreadNames[thread] : ""; }

const char* ProfileCounterName(uint32 mode) { return mode >= 1 && mode <= 4 ? kCounterModeNames[mode] : "?"; }

KQStringA ProfileAddressText(uint32 address) {
    if (HaveDebugger())
        return QVGetDebuggerObject().GetAddressText(address, false, true);
    char text[16];
    // Pads to four digits but does not cut longer addresses: 0x600 becomes $0600 and 0x12345
    // becomes $12345.
    snprintf(text, sizeof text, "$%04X", address);
    return KQStringA(text);
}

// Switches a counter off if it is in a slot, or else puts it into the second slot. With both slots
// taken that would replace the second counter, so the Options menu disables the other items then.
void ToggleProfileCounter(uint32 modes[2], uint32 mode) {
    if (modes[0] == mode)
        modes[0] = 0;
    else if (modes[1] == mode)
        modes[1] = 0;
    else
        modes[1] = mode;
    // The two swaps leave the modes ascending with an empty slot last. Adding 1 to {3, 0} gives
    // {3, 1}, then {1, 3}; removing 1 from that gives {0, 3}, then {3, 0}. The table's columns and
    // sort keys rely on slot 0 being filled first.
    if (modes[0] > modes[1])
        std::swap(modes[0], modes[1]);
    if (!modes[0])
        std::swap(modes[0], modes[1]);
}

// Drops the results and the remembered selection, -1 meaning none, but keeps the user's choices
// such as the mode and the dialog's addresses.
void ResetCPUProfileState() {
    ProfileState& s = s_profState;
    s.mbDirty = true;
    s.mbHasData = false;
    s.mSortedRecords.clear();
    s.mpMergedFrame.reset();
    s.mLastRange[0] = s.mLastRange[1] = -1;
    s.mCounterColumns[0] = s.mCounterColumns[1] = 0;
}

// Feeds the instruction history of the chosen range to a builder in batches, merges all frames of
// the resulting session into one, and unpacks its records into plain rows for sorting. The old
// result is cleared first, so each early return leaves the panel saying that there is no data.
void BuildProfile(QVImGuiTraceViewerContext& c) {
    ProfileState& s = s_profState;
    s.mbHasData = false;
    s.mSortedRecords.clear();
    s.mpMergedFrame.reset();
    // Cleared before the work, so a build that ends early is not repeated in every frame but waits
    // for the next change or Refresh.
    s.mbDirty = false;
    QVTraceChannelCPUHistory* channel = c.mpCPUHistoryChannel.get();
    if (!channel)
        return;
    QVCPUProfileBuilder builder;
    builder.Init((QVProfileMode)s.mMode, (QVProfileCounterMode)c.mProfileCounterModes[0],
                 (QVProfileCounterMode)c.mProfileCounterModes[1]);
    builder.SetGlobalAddressesEnabled(c.mbGlobalAddresses);
    const QVCPUTimestampDecoder decoder = channel->GetTimestampDecoder();
    double start = 0, end = channel->GetDuration();
    // The selection may have been dragged to the left, so its ends are put in order here.
    if (c.mbSelectionValid) {
        start = std::min(c.mSelectionAnchor, c.mSelectionEnd);
        end = std::max(c.mSelectionAnchor, c.mSelectionEnd);
    }
    const QVTraceChannelCPUHistoryCursor cursor = channel->StartHistoryIteration(0, 0);
    uint32 i0 = channel->FindEvent(cursor, start);
    uint32 i1 = channel->FindEvent(cursor, end);
    // If the end finds no event after the start, the range runs to the last event of the trace
    // instead.
    if (i1 <= i0)
        i1 = channel->GetEventCount();
    const QVCPUHistoryEntry* first = nullptr;
    // The first event supplies the stack pointer and the cycle at which the frame opens, so there
    // is no profile without it.
    if (!channel->ReadHistoryEvents(cursor, &first, i0, 1))
        return;
    builder.SetS(first->mS);
    builder.OpenFrame(first->mCycle, first->mCycle, decoder);
    // One place more than a batch holds, for the event that follows the counted ones.
    const QVCPUHistoryEntry* batch[kQVTraceViewerHistoryBatch + 1];
    while (i0 < i1) {
        // Asks for one event more than it counts. With 10 events left it reads 11, counts 10 and
        // is done. At the end of the trace it may get just 10: it counts 9, then reads the last
        // one alone and stops.
        const uint32 n = channel->ReadHistoryEvents(cursor, batch, i0, std::min(i1 - i0, kQVTraceViewerHistoryBatch) + 1);
        // A single event would advance i0 by 0 and the loop would never end.
        if (n < 2)
            break;
        builder.Update(decoder, batch, n - 1, c.mbGlobalAddresses);
        i0 += n - 1;
    }
    const QVCPUHistoryEntry* last = nullptr;
    // The test of i1 keeps the unsigned index from wrapping below 0; a failed read closes the
    // frame at cycle 0.
    const uint32 lastCycle = channel->ReadHistoryEvents(cursor, &last, i1 ? i1 - 1 : 0, 1) ? last->mCycle : 0;
    builder.CloseFrame(lastCycle, lastCycle, true);
    builder.Finalize();
    s.mSession = QVProfileSession();
    builder.TakeSession(s.mSession);
    if (s.mSession.mpFrames.empty())
        return;
    QVProfileMergedFrame* merged = nullptr;
    QVProfileMergeFrames(s.mSession, 0, (uint32)s.mSession.mpFrames.size(), &merged);
    if (!merged)
        return;
    // mpMergedFrame takes its own reference, and Release gives back the one received from the
    // merge.
    s.mpMergedFrame = merged;
    merged->Release();
    // Taken from the session rather than from the options, so headers and counters describe the
    // same build. A missing mode becomes 0, which hides its columns.
    for (int i = 0; i < 2; ++i)
        s.mCounterColumns[i] = i < (int)s.mSession.mCounterModes.size() ? (uint32)s.mSession.mCounterModes[(size_t)i] : 0;
    // Calls and thread share one packed word, the calls in the low bits and the thread above them;
    // the instruction count is masked out of another. The values are matched to SortedRecord's
    // fields by position, so their order matters.
    for (const QVProfileRecord& r : merged->mRecords)
        s.mSortedRecords.push_back({r.mAddress, r.mCallsAndContext >> QVProfileRecord::kKeyShift,
                                    r.mCallsAndContext & QVProfileRecord::kCallsMask,
                                    r.mInsnsAndWidth & QVProfileRecord::kInsnsMask, r.mCycles, r.mUnhaltedCycles,
                                    r.mCounters[0], r.mCounters[1]});
    // Puts the most expensive addresses first; records with equal cycles keep the order of the
    // merged frame.
    std::stable_sort(s.mSortedRecords.begin(), s.mSortedRecords.end(),
                     [](const ProfileState::SortedRecord& a, const ProfileState::SortedRecord& b) {
                         return a.mCycles > b.mCycles;
                     });
    s.mbHasData = true;
}

// The sort keys by column; DMA% compares (cycles - unhalted) / cycles by cross-multiplication.
bool ProfileRecordLess(const ProfileState::SortedRecord& a, const ProfileState::SortedRecord& b, int column) {
    switch (column) {
        case 0: return a.mThread < b.mThread;
        case 1: return a.mAddress < b.mAddress;
        case 2: return a.mCalls < b.mCalls;
        // A percentage divides each row's count by the same total, so it sorts like the count
        // itself and shares its case.
        case 3:
        case 5: return a.mCycles < b.mCycles;
        case 4:
        case 6: return a.mInsns < b.mInsns;
        case 7:
        case 8: return a.mUnhaltedCycles < b.mUnhaltedCycles;
        case 9: {
            // With 100 cycles of which 80 are unhalted against 50 of which 30 are, da and db are
            // both 20; 20 * 50 < 20 * 100, so the first is less, as 20% is below 40%. The
            // differences are widened to 64 bits so the products fit, and held at 0 if unhalted
            // exceeds cycles.
            const uint64 da = a.mCycles > a.mUnhaltedCycles ? a.mCycles - a.mUnhaltedCycles : 0;
            const uint64 db = b.mCycles > b.mUnhaltedCycles ? b.mCycles - b.mUnhaltedCycles : 0;
            return da * b.mCycles < db * a.mCycles;
        }
        // Columns 10 and 11 belong to counter 0 whenever they exist, because a single counter is
        // kept in slot 0.
        case 10:
        case 11: return a.mCounters[0] < b.mCounters[0];
        case 12:
        case 13: return a.mCounters[1] < b.mCounters[1];
        default: return false;
    }
}

void AppendCsvField(std::string& line, const char* text) {
    // Text with a space, comma or quote is put in quotes and its own quotes are doubled: a"b
    // becomes "a""b". Every field ends with a comma, and EndCsvLine removes the last one.
    if (strpbrk(text, " ,\"")) {
        line += '"';
        for (const char* p = text; *p; ++p) {
            if (*p == '"')
                line += '"';
            line += *p;
        }
        line += '"';
    } else {
        line += text;
    }
    line += ',';
}

namespace {

void EndCsvLine(std::string& text) {
    // Removes exactly one comma, so an empty last field still counts: "5,," becomes "5,".
    if (!text.empty() && text.back() == ',')
        text.pop_back();
    text += "\r\n";
}

// A total of 0 is replaced by 1, which avoids a division by zero.
float Percent(uint32 value, uint32 total) { return (float)value / (float)(total ? total : 1) * 100.0f; }

}  // namespace

// Writes the rows in the order the table was last sorted. The result is empty, without even a
// header, when there is no profile.
std::string FormatProfileCsv() {
    const ProfileState& s = s_profState;
    std::string text;
    if (s.mSortedRecords.empty() || !s.mpMergedFrame)
        return text;
    for (const char* h : {"Thread", "Address", "Calls", "Clocks", "Insns", "Clocks%", "Insns%", "CPUClocks",
                          "CPUClocks%", "DMA%"})
        AppendCsvField(text, h);
    // Skips the same unused counters as the loop over each record's counters below; the two must
    // agree or the values slide under the wrong headers.
    for (uint32 mode : s.mCounterColumns) {
        if (!mode)
            continue;
        AppendCsvField(text, ProfileCounterName(mode));
        AppendCsvField(text, (std::string(ProfileCounterName(mode)) + "%").c_str());
    }
    EndCsvLine(text);
    const QVProfileMergedFrame& m = *s.mpMergedFrame;
    char field[64];
    for (const ProfileState::SortedRecord& r : s.mSortedRecords) {
        AppendCsvField(text, ProfileThreadName(r.mThread));
        AppendCsvField(text, ProfileAddressText(r.mAddress).c_str());
        const uint32 counts[3] = {r.mCalls, r.mCycles, r.mInsns};
        for (uint32 v : counts) {
            snprintf(field, sizeof field, "%u", v);
            AppendCsvField(text, field);
        }
        snprintf(field, sizeof field, "%.2f%%", Percent(r.mCycles, m.mTotalCycles));
        AppendCsvField(text, field);
        snprintf(field, sizeof field, "%.2f%%", Percent(r.mInsns, m.mTotalInsns));
        AppendCsvField(text, field);
        snprintf(field, sizeof field, "%u", r.mUnhaltedCycles);
        AppendCsvField(text, field);
        snprintf(field, sizeof field, "%.2f%%", Percent(r.mUnhaltedCycles, m.mTotalUnhaltedCycles));
        AppendCsvField(text, field);
        // Left empty when there are no cycles to divide by, but still appended so that later
        // fields keep their columns. 1000 cycles with 750 unhalted give 25.00%.
        field[0] = 0;
        if (r.mCycles)
            snprintf(field, sizeof field, "%.2f%%", (1.0f - (float)r.mUnhaltedCycles / (float)r.mCycles) * 100.0f);
        AppendCsvField(text, field);
        for (int i = 0; i < 2; ++i) {
            if (!s.mCounterColumns[i])
                continue;
            snprintf(field, sizeof field, "%u", r.mCounters[i]);
            AppendCsvField(text, field);
            field[0] = 0;
            // This share is of the record's own instructions, not of the trace's total.
            if (r.mInsns)
                snprintf(field, sizeof field, "%.2f%%", Percent(r.mCounters[i], r.mInsns));
            AppendCsvField(text, field);
        }
        EndCsvLine(text);
    }
    return text;
}

void CopyProfileAsCsv() {
    const std::string text = FormatProfileCsv();
    // Skipped without a profile, so the clipboard keeps what it had.
    if (!text.empty())
        SDL_SetClipboardText(text.c_str());
}

// Has to be called in every frame, also while closed, since that is when sWasOpen is reset and the
// next opening loads the stored values afresh.
void RenderBoundaryRuleDialog() {
    ProfileState& s = s_profState;
    if (!s.mbDialogOpen) {
        sWasOpen = false;
        return;
    }
    if (!sWasOpen) {
        CopyText(sEditAddr1, s.mStartAddressText);
        CopyText(sEditAddr2, s.mEndAddressText);
        sEditEndFunction = s.mbEndAtReturn;
        sValidationError.clear();
        sWasOpen = true;
    }
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowSizeConstraints(ImVec2(420, 0), ImVec2(1e9f, 1e9f));
    ImGui::SetNextWindowPos(ImVec2(viewport->Pos.x + viewport->Size.x * 0.5f, viewport->Pos.y + viewport->Size.y * 0.5f),
                            ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    // The window's close box clears mbDialogOpen directly and so has the same effect as Cancel.
    if (ImGui::Begin("Trigger On PC Address", &s.mbDialogOpen,
                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_AlwaysAutoResize |
                         ImGuiWindowFlags_NoCollapse)) {
        ImGui::TextUnformatted("Start frame address");
        ImGui::SameLine(160);
        ImGui::SetNextItemWidth(-1);
        ImGui::InputText("##addr1", sEditAddr1, 255);
        ImGui::SetCursorPosX(160);
        ImGui::Checkbox("End frame when function returns", &sEditEndFunction);
        // The end address is greyed out while the frame ends with the function, and OK then
        // neither checks nor keeps it.
        ImGui::BeginDisabled(sEditEndFunction);
        ImGui::TextUnformatted("End frame address (optional)");
        ImGui::SameLine(160);
        ImGui::SetNextItemWidth(-1);
        ImGui::InputText("##addr2", sEditAddr2, 255);
        ImGui::EndDisabled();
        ImGui::Separator();
        if (!sValidationError.empty()) {
            ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1.0f, 0.3f, 0.3f, 1.0f));
            ImGui::TextWrapped("%s", sValidationError.c_str());
            ImGui::PopStyleColor();
        }
        const float buttons = 80 * 2 + ImGui::GetStyle().ItemSpacing.x;
        ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - buttons));
        if (ImGui::Button("OK", ImVec2(80, 0))) {
            sValidationError.clear();
            bool ok = true;
            if (!*sEditAddr1) {
                sValidationError = "Start frame address is required.";
                ok = false;
            }
            // Only whether the evaluation throws matters: the value is dropped and the text is
            // what gets stored. Without a debugger any text that is not empty passes.
            if (ok && HaveDebugger()) {
                try {
                    QVGetDebuggerObject().EvaluateThrow(sEditAddr1);
                } catch (const KQException& e) {
                    sValidationError = (std::string("Start address: ") + e.c_str()).c_str();
                    ok = false;
                }
            }
            if (ok && !sEditEndFunction && *sEditAddr2 && HaveDebugger()) {
                try {
                    QVGetDebuggerObject().EvaluateThrow(sEditAddr2);
                } catch (const KQException& e) {
                    sValidationError = (std::string("End address: ") + e.c_str()).c_str();
                    ok = false;
                }
            }
            // Reached with ok still true only if every check passed; otherwise nothing is stored
            // and the dialog stays open with the message.
            if (ok) {
                CopyText(s.mStartAddressText, sEditAddr1);
                if (!sEditEndFunction) {
                    CopyText(s.mEndAddressText, sEditAddr2);
                    // 2 stands for a start address with an optional end address, 3 for a frame
                    // that ends when the function returns. The Frame Trigger menu ticks its one PC
                    // Address item for both.
                    s.mFrameTrigger = 2;
                } else {
                    s.mEndAddressText[0] = 0;
                    s.mFrameTrigger = 3;
                }
                s.mbEndAtReturn = sEditEndFunction;
                s.mbDialogOpen = false;
            }
        }
        ImGui::SameLine();
        if (ImGui::Button("Cancel", ImVec2(80, 0)))
            s.mbDialogOpen = false;
    }
    ImGui::End();
}

void RenderProfileOptions(QVImGuiTraceViewerContext& c) {
    ProfileState& s = s_profState;
    if (!ImGui::BeginPopup("ProfileOptions"))
        return;
    for (uint32 mode = 1; mode <= 4; ++mode) {
        const bool checked = c.mProfileCounterModes[0] == mode || c.mProfileCounterModes[1] == mode;
        // Once two counters are chosen the others are disabled, while the chosen ones stay enabled
        // so they can be switched off.
        const bool enabled = checked || !c.mProfileCounterModes[0] || !c.mProfileCounterModes[1];
        if (ImGui::MenuItem(kCounterItems[mode - 1], nullptr, checked, enabled)) {
            ToggleProfileCounter(c.mProfileCounterModes, mode);
            s.mbDirty = true;
        }
    }
    ImGui::Separator();
    if (ImGui::BeginMenu("Frame Trigger")) {
        if (ImGui::MenuItem("None", nullptr, s.mFrameTrigger == 0))
            s.mFrameTrigger = 0;
        if (ImGui::MenuItem("Vertical Blank", nullptr, s.mFrameTrigger == 1))
            s.mFrameTrigger = 1;
        // Opens the dialog without touching the trigger, which changes when OK is accepted.
        if (ImGui::MenuItem("PC Address...", nullptr, s.mFrameTrigger == 2 || s.mFrameTrigger == 3))
            s.mbDialogOpen = true;
        ImGui::EndMenu();
    }
    ImGui::Separator();
    if (ImGui::MenuItem("Enable Global Addresses", nullptr, c.mbGlobalAddresses)) {
        c.mbGlobalAddresses = !c.mbGlobalAddresses;
        s.mbDirty = true;
    }
    ImGui::EndPopup();
}

// Compares the trace's generation and the selection with those last seen and rebuilds once if
// anything differs, instead of in every frame.
void UpdateProfileInputs(QVImGuiTraceViewerContext& c) {
    ProfileState& s = s_profState;
    if (c.mGeneration != s.mLastGeneration) {
        s.mLastGeneration = c.mGeneration;
        s.mbDirty = true;
        // Old results belong to another trace, so they are hidden at once even if the new one has
        // no events to profile.
        s.mbHasData = false;
    }
    if (c.mbSelectionValid) {
        if (c.mSelectionAnchor != s.mLastRange[0] || c.mSelectionEnd != s.mLastRange[1]) {
            s.mLastRange[0] = c.mSelectionAnchor;
            s.mLastRange[1] = c.mSelectionEnd;
            s.mbDirty = true;
        }
    } else if (s.mLastRange[0] >= 0) {
        s.mLastRange[0] = s.mLastRange[1] = -1;
        s.mbDirty = true;
    }
    // While the channel has no events the dirty mark stays set, so the profile is built as soon as
    // some arrive.
    if (s.mbDirty && c.mpCPUHistoryChannel && c.mpCPUHistoryChannel->GetEventCount())
        BuildProfile(c);
}

void RenderCPUProfile(QVImGuiTraceViewerContext& c) {
    ProfileState& s = s_profState;
    if (!c.mpCPUHistoryChannel) {
        RenderNoCPUHistory(c);
        return;
    }
    ImGui::SetNextItemWidth(150);
    if (ImGui::Combo("Mode", &s.mMode, kModeNames, 5))
        s.mbDirty = true;
    ImGui::SameLine();
    if (ImGui::Button("Refresh"))
        s.mbDirty = true;
    ImGui::SameLine();
    if (ImGui::Button("Options"))
        ImGui::OpenPopup("ProfileOptions");
    // The popup and the mode box can mark the profile dirty, so they come before
    // UpdateProfileInputs and their change shows in the same frame.
    RenderProfileOptions(c);
    if (c.mbSelectionValid) {
        ImGui::SameLine();
        ImGui::Text("Range: %.6fs - %.6fs", std::min(c.mSelectionAnchor, c.mSelectionEnd),
                    std::max(c.mSelectionAnchor, c.mSelectionEnd));
    }
    RenderBoundaryRuleDialog();
    UpdateProfileInputs(c);
    if (!s.mbHasData || !s.mpMergedFrame) {
        ImGui::TextUnformatted("No profile data. Click Refresh to build.");
        return;
    }
    // Refers into mpMergedFrame, which a build replaces; the one call that can build has already
    // been made for this frame.
    const QVProfileMergedFrame& m = *s.mpMergedFrame;
    ImGui::Text("Total: %u cycles, %u insns", m.mTotalCycles, m.mTotalInsns);
    const int counters = (s.mCounterColumns[0] ? 1 : 0) + (s.mCounterColumns[1] ? 1 : 0);
    constexpr ImGuiTableFlags kFlags = ImGuiTableFlags_Resizable | ImGuiTableFlags_Sortable | ImGuiTableFlags_RowBg |
                                       ImGuiTableFlags_BordersInnerV | ImGuiTableFlags_SizingFixedFit |
                                       ImGuiTableFlags_ScrollY;
    // Each active counter adds a count and a percentage column, so one counter makes 12. The
    // number must match the TableSetupColumn calls and the cells drawn per row.
    if (!ImGui::BeginTable("##CPUProfile", 10 + 2 * counters, kFlags))
        return;
    ImGui::TableSetupScrollFreeze(0, 1);
    static constexpr struct {
        const char* mpName;
        float mWidth;
    } kColumns[] = {{"Thread", 65},  {"Address", 120}, {"Calls", 60},     {"Clocks", 80},     {"Insns", 70},
                    {"Clocks%", 60}, {"Insns%", 60},   {"CPUClocks", 80}, {"CPUClocks%", 70}, {"DMA%", 50}};
    for (int i = 0; i < 10; ++i) {
        ImGuiTableColumnFlags flags = ImGuiTableColumnFlags_WidthFixed;
        // Column numbers here are those that ProfileRecordLess expects, so moving a column means
        // changing its sort case too.
        if (i == 1)
            flags |= ImGuiTableColumnFlags_DefaultSort;
        if (i == 3)
            flags |= ImGuiTableColumnFlags_PreferSortDescending;
        ImGui::TableSetupColumn(kColumns[i].mpName, flags, kColumns[i].mWidth);
    }
    char percentNames[2][32];
    for (int i = 0, k = 0; i < 2; ++i) {
        if (!s.mCounterColumns[i])
            continue;
        snprintf(percentNames[k], sizeof percentNames[k], "%s%%", ProfileCounterName(s.mCounterColumns[i]));
        ImGui::TableSetupColumn(ProfileCounterName(s.mCounterColumns[i]), ImGuiTableColumnFlags_WidthFixed, 70);
        ImGui::TableSetupColumn(percentNames[k], ImGuiTableColumnFlags_WidthFixed, 60);
        ++k;
    }
    ImGui::TableHeadersRow();
    ImGuiTableSortSpecs* specs = ImGui::TableGetSortSpecs();
    // ImGui marks the specs dirty when the user changes the sorting, and also for a new table.
    // Clearing the mark avoids sorting in every frame.
    if (specs && specs->SpecsDirty) {
        if (specs->SpecsCount > 0) {
            const int column = specs->Specs[0].ColumnIndex;
            const bool ascending = specs->Specs[0].SortDirection == ImGuiSortDirection_Ascending;
            std::sort(s.mSortedRecords.begin(), s.mSortedRecords.end(),
                      [column, ascending](const ProfileState::SortedRecord& a, const ProfileState::SortedRecord& b) {
                          // Descending order swaps the arguments rather than negating the result,
                          // since std::sort needs equal records to compare as not less in both
                          // directions.
                          return ascending ? ProfileRecordLess(a, b, column) : ProfileRecordLess(b, a, column);
                      });
        }
        specs->SpecsDirty = false;
    }
    ImGuiListClipper clipper;
    clipper.Begin((int)s.mSortedRecords.size());
    while (clipper.Step()) {
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
            const ProfileState::SortedRecord& r = s.mSortedRecords[(size_t)i];
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ImGui::TextUnformatted(ProfileThreadName(r.mThread));
            ImGui::TableNextColumn();
            ImGui::TextUnformatted(ProfileAddressText(r.mAddress).c_str());
            ImGui::TableNextColumn();
            ImGui::Text("%u", r.mCalls);
            ImGui::TableNextColumn();
            ImGui::Text("%u", r.mCycles);
            ImGui::TableNextColumn();
            ImGui::Text("%u", r.mInsns);
            ImGui::TableNextColumn();
            ImGui::Text("%.2f%%", Percent(r.mCycles, m.mTotalCycles));
            ImGui::TableNextColumn();
            ImGui::Text("%.2f%%", Percent(r.mInsns, m.mTotalInsns));
            ImGui::TableNextColumn();
            ImGui::Text("%u", r.mUnhaltedCycles);
            ImGui::TableNextColumn();
            ImGui::Text("%.2f%%", Percent(r.mUnhaltedCycles, m.mTotalUnhaltedCycles));
            ImGui::TableNextColumn();
            // The column was already advanced, so a record without cycles leaves a blank cell and
            // the next values stay in place.
            if (r.mCycles)
                ImGui::Text("%.2f%%", (1.0f - (float)r.mUnhaltedCycles / (float)r.mCycles) * 100.0f);
            for (int k = 0; k < 2; ++k) {
                if (!s.mCounterColumns[k])
                    continue;
                ImGui::TableNextColumn();
                ImGui::Text("%u", r.mCounters[k]);
                ImGui::TableNextColumn();
                if (r.mInsns)
                    ImGui::Text("%.2f%%", Percent(r.mCounters[k], r.mInsns));
            }
        }
    }
    // Tested before EndTable, while the table's scrolling window is the current one, so a right
    // click counts only over the table.
    if (ImGui::IsWindowHovered() && ImGui::IsMouseClicked(ImGuiMouseButton_Right))
        ImGui::OpenPopup("##ProfileContextMenu");
    if (ImGui::BeginPopup("##ProfileContextMenu")) {
        if (ImGui::MenuItem("Copy As CSV"))
            CopyProfileAsCsv();
        ImGui::EndPopup();
    }
    ImGui::EndTable();
}

}  // namespace qv_traceviewer_panels

/*
 * Shows the user breakpoints as a table of ready-made strings and turns clicks on it into edits. A
 * breakpoint event, a deletion or a breakpoint set in the dialog only raises mbDirty; the next
 * Render that draws the window calls RebuildList, which asks the debugger for the whole list
 * again. The drawing loop therefore works on entries that do not change under it, though they can
 * lag behind the debugger until that frame. The dialog itself is drawn at the end of Render,
 * outside the pane's window.
 */
#include <frontend/debugger/breakpointspane.h>

#include <debugger/debuggercore.h>
#include <frontend/debugger/breakpointdialog.h>

#include <imgui.h>

#include <algorithm>

QVImGuiBreakpointsPane::QVImGuiBreakpointsPane() : QVImGuiDebuggerPane(kQVPaneId_Breakpoints, "Breakpoints") {}

void QVImGuiBreakpointsPane::OnDebuggerEvent(QVDebugEvent event) {
    if (event == kQVDebugEvent_BreakpointsChanged)
        mbDirty = true;
}

// The flag is cleared before anything is asked, so without a debugger the list stays empty and is
// not rebuilt until something raises mbDirty again.
void QVImGuiBreakpointsPane::RebuildList() {
    mbDirty = false;
    mEntries.clear();
    if (!QVGetDebugger())
        return;
    QVDebugger& debugger = QVGetDebuggerObject();
    kqvector<KQStringA> groups = debugger.GetBreakpointGroups();
    // The empty name compares lowest, which is what puts the unnamed group first.
    std::sort(groups.begin(), groups.end(), [](const KQStringA& a, const KQStringA& b) { return a < b; });
    for (const KQStringA& group : groups) {
        kqfastvector<uint32> ids;
        debugger.GetBreakpointList(ids, group.c_str());
        for (uint32 id : ids) {
            QVDebuggerBreakpointInfo info;
            // An id without info gets no row, so a row's index says nothing about its breakpoint
            // id; double-click and delete go through mId.
            if (!debugger.GetBreakpointInfo(id, info))
                continue;
            BPEntry e{id, group, {}, {}, {}};
            // The number shown is info.mNumber, not the id: number 3 reads "3" in the unnamed
            // group and "patch.3" in a group named patch.
            if (group.empty())
                e.mIdText.sprintf("%d", (int)info.mNumber);
            else
                e.mIdText.sprintf("%s.%d", group.c_str(), (int)info.mNumber);
            e.mTargetText.sprintf("%u", info.mTargetIndex);
            const KQStringA address = info.mbBreakOnPC || info.mbBreakOnRead || info.mbBreakOnWrite
                                          ? debugger.GetAddressText(info.mAddress, true, true)
                                          : KQStringA();
            // The first match names the kind, so the test for read and write together has to come
            // before the single ones, or an access breakpoint would show as "Read". The parts
            // after it are appended in a fixed order, as in "Read X when C, run command: K
            // [trace]". A breakpoint of none of these kinds shows its bare address, 0x600 as
            // "$0600".
            if (info.mbBreakOnPC)
                e.mDescription = address;
            else if (info.mbBreakOnRead && info.mbBreakOnWrite)
                e.mDescription.sprintf("Access %s", address.c_str());
            else if (info.mbBreakOnRead)
                e.mDescription.sprintf("Read %s", address.c_str());
            else if (info.mbBreakOnWrite)
                e.mDescription.sprintf("Write %s", address.c_str());
            else if (info.mbBreakOnInsn)
                e.mDescription = "Any insn";
            else
                e.mDescription.sprintf("$%04X", info.mAddress);
            if (QVDebugExpNode* condition = debugger.GetBreakpointCondition(id)) {
                KQStringA text;
                condition->ToString(text);
                e.mDescription.append_sprintf(" when %s", text.c_str());
            }
            if (info.mpCommand && *info.mpCommand)
                e.mDescription.append_sprintf(", run command: %s", info.mpCommand);
            if (info.mbOneShot)
                e.mDescription.append(" [one-shot]");
            if (info.mbContinueExecution)
                e.mDescription.append(" [trace]");
            if (info.mbClearOnReset)
                e.mDescription.append(" [clear-on-reset]");
            mEntries.push_back(std::move(e));
        }
    }
}

// Removes the breakpoint from the debugger but leaves mEntries alone; the row goes at the next
// rebuild. That is what lets Render call this from inside its loop over the entries. An index past
// the end, or no debugger, does nothing.
void QVImGuiBreakpointsPane::DeleteEntry(size_t index) {
    if (index >= mEntries.size() || !QVGetDebugger())
        return;
    QVGetDebuggerObject().ClearUserBreakpoint(mEntries[index].mId, true);
    mbDirty = true;
}

void QVImGuiBreakpointsPane::RenderNewItem() {
    if (ImGui::MenuItem("New Breakpoint..."))
        QVUIDebuggerShowBreakpointDialog(-1);
}

bool QVImGuiBreakpointsPane::Render() {
    bool open = true;
    if (BeginPane(open, 0, 450, 250)) {
        if (mbDirty)
            RebuildList();
        if (mEntries.empty()) {
            ImGui::TextDisabled("(no breakpoints)");
        } else {
            if (BeginPaneTable("BPTable", 3)) {
                ImGui::TableSetupColumn("ID", ImGuiTableColumnFlags_WidthFixed, 60);
                ImGui::TableSetupColumn("Target", ImGuiTableColumnFlags_WidthFixed, 50);
                ImGui::TableSetupColumn("Description", ImGuiTableColumnFlags_WidthStretch);
                ImGui::TableHeadersRow();
                for (size_t i = 0; i < mEntries.size(); ++i) {
                    const BPEntry& e = mEntries[i];
                    ImGui::TableNextRow();
                    // The index keeps the ids apart: the rows share the labels "##row" and
                    // "BPCtx", which would clash without it.
                    ImGui::PushID((int)i);
                    ImGui::TableSetColumnIndex(0);
                    // A selectable without a visible label, spanning the columns, makes the whole
                    // row one click target. The hover test and the context popup below refer to
                    // the last item submitted, so they have to come before the row's texts.
                    ImGui::Selectable("##row", false,
                                      ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowItemOverlap);
                    if (ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left))
                        QVUIDebuggerShowBreakpointDialog((int)e.mId);
                    bool deleted = false;
                    if (ImGui::BeginPopupContextItem("BPCtx")) {
                        if (QVGetDebugger()) {
                            RenderNewItem();
                            ImGui::Separator();
                            if (ImGui::MenuItem("Delete"))
                                deleted = true;
                        }
                        ImGui::EndPopup();
                    }
                    ImGui::SameLine();
                    ImGui::TextUnformatted(e.mIdText.c_str());
                    ImGui::TableSetColumnIndex(1);
                    ImGui::TextUnformatted(e.mTargetText.c_str());
                    ImGui::TableSetColumnIndex(2);
                    ImGui::TextUnformatted(e.mDescription.c_str());
                    ImGui::PopID();
                    // After the row's last use of its entry: deleting rebuilds the list.
                    if (deleted)
                        DeleteEntry(i);
                }
                ImGui::EndTable();
            }
        }
        // The menu for the empty space: it stays shut over a row, which has its own. The hover
        // flags let the click count over child windows and while another popup is open.
        if (ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByPopup | ImGuiHoveredFlags_ChildWindows) &&
            !ImGui::IsAnyItemHovered() && ImGui::IsMouseClicked(ImGuiMouseButton_Right))
            ImGui::OpenPopup("BPEmptyCtx");
        if (ImGui::BeginPopup("BPEmptyCtx")) {
            RenderNewItem();
            ImGui::EndPopup();
        }
        HandleEscapeToConsole();
    }
    // Runs whether or not BeginPane returned true, as the two calls form a pair.
    const bool stillOpen = EndPane(open);
    // Outside the pane's window, so that the popup keeps one id whether the pane is drawn,
    // collapsed or a hidden tab.
    if (QVUIDebuggerRenderBreakpointDialog())
        mbDirty = true;
    return stillOpen;
}

QVImGuiDebuggerPane* QVUIDebuggerCreateBreakpointsPane() { return new QVImGuiBreakpointsPane; }

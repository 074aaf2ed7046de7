/*
 * The pane draws from a cached list of entries and not from the live targets. Stops and target
 * events only mark that list dirty, and the next visible frame rebuilds it before drawing. A
 * double-click passes the entry's stored index back to the debugger, so that index has to be the
 * position in the debugger's own list.
 */
#include <frontend/debugger/targetspane.h>

#include <base/text.h>
#include <cpu/debugtarget.h>
#include <debugger/disasm.h>

#include <imgui.h>

QVImGuiTargetsPane::QVImGuiTargetsPane() : QVImGuiDebuggerPane(kQVPaneId_Targets, "Targets") {}

void QVImGuiTargetsPane::OnDebuggerSystemStateUpdate(const QVDebuggerSystemState& state) {
    QVImGuiDebuggerPane::OnDebuggerSystemStateUpdate(state);
    // States sent while the target runs are ignored, so the list is not rebuilt during execution.
    if (!state.mbRunning)
        mbDirty = true;
}

void QVImGuiTargetsPane::OnDebuggerEvent(QVDebugEvent event) {
    if (event == kQVDebugEvent_CurrentProcessChanged || event == kQVDebugEvent_TargetsChanged)
        mbDirty = true;
}

void QVImGuiTargetsPane::RebuildList() {
    // Cleared first: with no debugger the list stays empty and is not retried until something
    // marks it dirty again.
    mbDirty = false;
    mEntries.clear();
    IQVDebugger* debugger = QVGetDebugger();
    if (!debugger)
        return;
    kqfastvector<IQVDebugTarget*> targets;
    debugger->GetTargetList(targets);
    MakeEntries(targets, debugger->GetTargetIndex(), mEntries);
}

void QVImGuiTargetsPane::MakeEntries(const kqfastvector<IQVDebugTarget*>& targets, uint32 current,
                                     std::vector<TargetEntry>& out) {
    out.clear();
    // i counts the empty slots as well. With slots A, null, B the entries get the indexes 0 and 2,
    // and 2 is what SetTarget needs for B.
    for (uint32 i = 0; i < (uint32)targets.size(); ++i) {
        IQVDebugTarget* target = targets[i];
        if (!target)
            continue;
        TargetEntry e{i, i == current, KQStringA(target->GetName()), {}};
        const KQStringA mode = KQTextWToU8(QVDebugGetDisasmModeDisplayName(target->GetDisasmMode()), -1);
        // The clock is divided by a million and rounded to two decimals: 2500000 shows as
        // "2.50MHz" after the mode's name.
        e.mType.sprintf("%s @ %.2fMHz", mode.c_str(), (double)target->GetDisplayCPUClock() / 1000000.0);
        out.push_back(std::move(e));
    }
}

bool QVImGuiTargetsPane::Render() {
    bool open = true;
    if (BeginPane(open, 0, 400, 200)) {
        if (mbDirty)
            RebuildList();
        if (mEntries.empty()) {
            ImGui::TextDisabled("(no targets)");
        } else {
            if (BeginPaneTable("TargetsTable", 4)) {
                ImGui::TableSetupColumn("", ImGuiTableColumnFlags_WidthFixed, 20);
                ImGui::TableSetupColumn("ID", ImGuiTableColumnFlags_WidthFixed, 30);
                ImGui::TableSetupColumn("Type", ImGuiTableColumnFlags_WidthFixed, 150);
                ImGui::TableSetupColumn("Description", ImGuiTableColumnFlags_WidthStretch);
                ImGui::TableHeadersRow();
                for (size_t i = 0; i < mEntries.size(); ++i) {
                    const TargetEntry& e = mEntries[i];
                    ImGui::TableNextRow();
                    ImGui::PushID((int)i);
                    ImGui::TableSetColumnIndex(0);
                    // The label is hidden by "##" and is the same in each row; the PushID above
                    // makes the ids differ.
                    ImGui::Selectable("##row", e.mbCurrent,
                                      ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowItemOverlap);
                    // Tested right after the Selectable, because IsItemHovered speaks of the last
                    // item and the texts below would replace it.
                    const bool pick = ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
                    ImGui::SameLine();
                    ImGui::TextUnformatted(e.mbCurrent ? "\xE2\x96\xBA" : " ");
                    ImGui::TableSetColumnIndex(1);
                    ImGui::Text("%u", e.mIndex);
                    ImGui::TableSetColumnIndex(2);
                    ImGui::TextUnformatted(e.mType.c_str());
                    ImGui::TableSetColumnIndex(3);
                    ImGui::TextUnformatted(e.mName.c_str());
                    ImGui::PopID();
                    // Acts on the stored index. A target event raised by the call only sets the
                    // dirty flag, so the entries are not replaced while this loop still walks
                    // them.
                    if (pick)
                        if (IQVDebugger* debugger = QVGetDebugger())
                            debugger->SetTarget(e.mIndex);
                }
                // Belongs inside the condition: a table that did not begin must not be ended,
                // whereas EndPane below runs in both cases.
                ImGui::EndTable();
            }
        }
        HandleEscapeToConsole();
    }
    return EndPane(open);
}

QVImGuiDebuggerPane* QVUIDebuggerCreateTargetsPane() { return new QVImGuiTargetsPane; }

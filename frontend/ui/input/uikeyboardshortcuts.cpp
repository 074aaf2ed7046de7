#include <frontend/ui/input/uikeyboardshortcuts.h>

#include <frontend/commands/uiaccel.h>
#include <frontend/ui/input/uiinputprobe.h>
#include <frontend/ui/uistate.h>

#include <base/text.h>

#include <imgui.h>

#include <algorithm>
#include <cstdint>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

namespace uikeyboardshortcuts {

sint32 s_selectedContext = -1;
sint32 s_selectedIndex = -1;
bool s_captureRequested = false;
bool s_showConflict = false;
char s_conflictCmd[256] = {};
char s_filterBuf[128] = {};

const char* const kContextNames[kQVUIAccelContextCount] = {"Global", "Display", "Debugger"};

bool IsReleaseBinding(const KQAccelTableEntry& entry) {
    return (entry.mAccel.mModifiers & kKQUIAccelModifier_Release) != 0;
}

// The selected binding, or null when the selection no longer lies inside its table.
const KQAccelTableEntry* SelectedEntry() {
    if (s_selectedContext < 0 || s_selectedContext >= kQVUIAccelContextCount || s_selectedIndex < 0)
        return nullptr;
    const KQAccelTableDefinition& table = QVUIGetAccelTables()[s_selectedContext];
    return (size_t)s_selectedIndex < table.GetSize() ? &table[(size_t)s_selectedIndex] : nullptr;
}

void ClearSelection() {
    s_selectedContext = -1;
    s_selectedIndex = -1;
}

void StoreTables() {
    QVUISaveAccelTables();
    QVUIInvalidateShortcutCache();
}

// The accelerator's text in UTF-8, in a buffer that lives until the next call (rows are drawn
// without allocating once the wide buffer has grown).
const char* AccelText(const KQUIAccelerator& accel) {
    static KQStringW s_wide;
    static char s_text[128];
    KQUIGetAcceleratorString(accel, s_wide);
    size_t consumed = 0;
    const size_t n = KQCodePointToU8((uint8*)s_text, sizeof s_text - 1, s_wide.c_str(), SIZE_MAX, consumed);
    s_text[n] = 0;
    return s_text;
}

// Moves the selected binding to its table's end with the captured key.
void RebindSelected(const KQUIAccelerator& accel) {
    const KQAccelTableEntry* entry = SelectedEntry();
    if (!entry)
        return;
    const std::string command = entry->mpCommand ? entry->mpCommand : "";
    KQAccelTableDefinition& table = QVUIGetAccelTables()[s_selectedContext];
    table.RemoveAt((size_t)s_selectedIndex);
    table.Add(KQAccelTableEntry{command.c_str(), 0, accel});
    s_selectedIndex = (sint32)table.GetSize() - 1;
    StoreTables();
}

void RemoveSelected() {
    if (!SelectedEntry())
        return;
    QVUIGetAccelTables()[s_selectedContext].RemoveAt((size_t)s_selectedIndex);
    StoreTables();
    ClearSelection();
}

void ResetToDefaults() {
    const KQAccelTableDefinition* defaults = QVUIGetDefaultAccelTables();
    KQAccelTableDefinition* live = QVUIGetAccelTables();
    for (int i = 0; i < kQVUIAccelContextCount; ++i)
        live[i] = defaults[i];
    StoreTables();
    ClearSelection();
}

// Takes the other command's binding of the captured key away and gives the key to the selection.
void ReplaceConflict(const KQUIAccelerator& accel) {
    const KQAccelTableEntry* selected = SelectedEntry();
    const std::string remembered = selected && selected->mpCommand ? selected->mpCommand : "";
    KQAccelTableDefinition* tables = QVUIGetAccelTables();
    for (sint32 t = 0; t < kQVUIAccelContextCount; ++t) {
        KQAccelTableDefinition& table = tables[t];
        for (size_t i = 0; i < table.GetSize(); ++i) {
            const KQAccelTableEntry& entry = table[i];
            if (entry.mAccel.mVirtKey == accel.mVirtKey && entry.mpCommand && !strcmp(entry.mpCommand, s_conflictCmd)) {
                table.RemoveAt(i);
                if (t == s_selectedContext && (sint32)i < s_selectedIndex)
                    --s_selectedIndex;
                break;
            }
        }
    }
    if (!remembered.empty() && SelectedEntry()) {
        KQAccelTableDefinition& table = tables[s_selectedContext];
        table.RemoveAt((size_t)s_selectedIndex);
        table.Add(KQAccelTableEntry{remembered.c_str(), 0, accel});
        s_selectedIndex = (sint32)table.GetSize() - 1;
    }
    StoreTables();
}

void PendingCommand() {
    if (g_pendingShortcutAssign.empty())
        return;
    const KQAccelTableDefinition* tables = QVUIGetAccelTables();
    bool found = false;
    for (sint32 t = 0; t < kQVUIAccelContextCount && !found; ++t) {
        for (size_t i = 0; i < tables[t].GetSize(); ++i) {
            const char* name = tables[t][i].mpCommand;
            if (name && !strcmp(name, g_pendingShortcutAssign.c_str()) && !IsReleaseBinding(tables[t][i])) {
                s_selectedContext = t;
                s_selectedIndex = (sint32)i;
                s_captureRequested = true;
                found = true;
                break;
            }
        }
    }
    g_pendingShortcutAssign.clear();
}

void DrawRows() {
    const KQAccelTableDefinition* tables = QVUIGetAccelTables();
    for (sint32 t = 0; t < kQVUIAccelContextCount; ++t) {
        for (size_t i = 0; i < tables[t].GetSize(); ++i) {
            const KQAccelTableEntry& entry = tables[t][i];
            if (IsReleaseBinding(entry))
                continue;
            const char* command = entry.mpCommand ? entry.mpCommand : "";
            char shortcut[128];
            snprintf(shortcut, sizeof shortcut, "%s", AccelText(entry.mAccel));
            if (s_filterBuf[0] && !QVUIInputContainsNoCase(command, s_filterBuf) && !QVUIInputContainsNoCase(shortcut, s_filterBuf))
                continue;
            ImGui::PushID(t * 100000 + (int)i);
            ImGui::TableNextRow();
            ImGui::TableSetColumnIndex(0);
            const bool selected = s_selectedContext == t && s_selectedIndex == (sint32)i;
            if (ImGui::Selectable(command, selected,
                                  ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowDoubleClick)) {
                s_selectedContext = t;
                s_selectedIndex = (sint32)i;
                if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left))
                    s_captureRequested = true;
            }
            if (QVUIInputIsRecording()) {
                char probe[300];
                snprintf(probe, sizeof probe, "%s|%s", kContextNames[t], command);
                QVUIInputRecordItem(probe);
            }
            if (ImGui::BeginPopupContextItem("##row_ctx")) {
                s_selectedContext = t;
                s_selectedIndex = (sint32)i;
                if (ImGui::MenuItem("Rebind..."))
                    s_captureRequested = true;
                QVUIInputRecordItem("##row_ctx|Rebind...");
                bool removed = false;
                if (ImGui::MenuItem("Remove")) {
                    QVUIGetAccelTables()[t].RemoveAt(i);
                    StoreTables();
                    ClearSelection();
                    removed = true;
                }
                QVUIInputRecordItem("##row_ctx|Remove");
                ImGui::EndPopup();
                if (removed) {
                    ImGui::PopID();
                    return;
                }
            }
            ImGui::TableSetColumnIndex(1);
            ImGui::TextUnformatted(shortcut);
            ImGui::TableSetColumnIndex(2);
            ImGui::TextDisabled("%s", kContextNames[t]);
            ImGui::PopID();
        }
    }
}

void DrawButtons(QVUIState& state) {
    if (ImGui::Button("Rebind", ImVec2(80, 0)) && SelectedEntry())
        s_captureRequested = true;
    QVUIInputRecordItem("Rebind");
    ImGui::SameLine();
    if (ImGui::Button("Remove", ImVec2(80, 0)))
        RemoveSelected();
    QVUIInputRecordItem("Remove");
    ImGui::SameLine();
    if (ImGui::Button("Reset to Defaults", ImVec2(130, 0)))
        ResetToDefaults();
    QVUIInputRecordItem("Reset to Defaults");
    ImGui::SameLine();
    const float right = ImGui::GetWindowContentRegionMax().x - 80;
    if (right > ImGui::GetCursorPosX())
        ImGui::SetCursorPosX(right);
    if (ImGui::Button("Close", ImVec2(80, 0)))
        state.showKeyboardShortcuts = false;
    QVUIInputRecordItem("Close");
}

void CenterNextWindow() {
    ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
}

void DrawCaptureDialog() {
    CenterNextWindow();
    if (!ImGui::BeginPopupModal("Capture Key", nullptr, ImGuiWindowFlags_AlwaysAutoResize))
        return;
    if (const KQAccelTableEntry* entry = SelectedEntry())
        ImGui::Text("Press a key combination for: %s", entry->mpCommand ? entry->mpCommand : "");
    ImGui::TextUnformatted("(Press ESC to cancel)");
    if (g_shortcutCaptureResult.mbCaptured) {
        g_shortcutCaptureActive = false;
        const uint32 mods = g_shortcutCaptureResult.mModifiers;
        const KQUIAccelerator accel{g_shortcutCaptureResult.mVirtKey, mods};
        const KQAccelTableEntry* selected = SelectedEntry();
        const KQAccelTableEntry* conflict = QVUIFindConflictingVirtKeyMapping(
            accel.mVirtKey, (mods & kKQUIAccelModifier_Alt) != 0, (mods & kKQUIAccelModifier_Ctrl) != 0,
            (mods & kKQUIAccelModifier_Shift) != 0, (mods & kKQUIAccelModifier_Extended) != 0,
            (QVUIAccelContext)std::max<sint32>(s_selectedContext, 0));
        const char* conflictName = conflict && conflict->mpCommand ? conflict->mpCommand : "";
        if (conflict && (!selected || strcmp(conflictName, selected->mpCommand ? selected->mpCommand : ""))) {
            snprintf(s_conflictCmd, sizeof s_conflictCmd, "%s", conflictName);
            s_showConflict = true;
            ImGui::CloseCurrentPopup();
        } else {
            RebindSelected(accel);
            g_shortcutCaptureResult.mbCaptured = false;
            ImGui::CloseCurrentPopup();
        }
    } else if (!g_shortcutCaptureActive && !s_showConflict) {
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

void DrawConflictDialog() {
    if (s_showConflict) {
        s_showConflict = false;
        ImGui::OpenPopup("Shortcut Conflict");
    }
    CenterNextWindow();
    if (!ImGui::BeginPopupModal("Shortcut Conflict", nullptr, ImGuiWindowFlags_AlwaysAutoResize))
        return;
    const KQUIAccelerator accel{g_shortcutCaptureResult.mVirtKey, g_shortcutCaptureResult.mModifiers};
    ImGui::Text("%s is already assigned to: %s", AccelText(accel), s_conflictCmd);
    ImGui::TextUnformatted("Replace the existing binding?");
    if (ImGui::Button("Replace", ImVec2(100, 0))) {
        ReplaceConflict(accel);
        g_shortcutCaptureResult.mbCaptured = false;
        ImGui::CloseCurrentPopup();
    }
    QVUIInputRecordItem("Replace");
    ImGui::SameLine();
    if (ImGui::Button("Cancel", ImVec2(100, 0))) {
        g_shortcutCaptureResult.mbCaptured = false;
        ImGui::CloseCurrentPopup();
    }
    QVUIInputRecordItem("Cancel");
    ImGui::EndPopup();
}

}  // namespace uikeyboardshortcuts

void QVUIKeyboardShortcutsGetSelection(sint32& context, sint32& index) {
    context = uikeyboardshortcuts::s_selectedContext;
    index = uikeyboardshortcuts::s_selectedIndex;
}

void QVUIKeyboardShortcutsResetState() {
    using namespace uikeyboardshortcuts;
    ClearSelection();
    s_captureRequested = false;
    s_showConflict = false;
    s_conflictCmd[0] = 0;
    s_filterBuf[0] = 0;
}

void QVUIRenderKeyboardShortcuts(QVUIState& state) {
    using namespace uikeyboardshortcuts;
    if (!state.showKeyboardShortcuts)
        return;
    ImGui::SetNextWindowSize(ImVec2(620, 480), ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_FirstUseEver, ImVec2(0.5f, 0.5f));
    if (!ImGui::Begin("Keyboard Shortcuts", &state.showKeyboardShortcuts, ImGuiWindowFlags_NoSavedSettings)) {
        ImGui::End();
        return;
    }
    PendingCommand();
    // The capture dialog is a popup of this window: the Escape that ends a capture must not
    // also close the window.
    if (ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows | ImGuiFocusedFlags_NoPopupHierarchy) &&
        ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), true) && !g_shortcutCaptureActive) {
        state.showKeyboardShortcuts = false;
        ImGui::End();
        return;
    }

    ImGui::SetNextItemWidth(200);
    ImGui::InputTextWithHint("##filter", "Filter...", s_filterBuf, sizeof s_filterBuf);
    QVUIInputRecordItem("##filter");
    ImGui::SameLine();
    ImGui::TextDisabled("(?)");
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("Double-click a row to rebind its shortcut.\nPress ESC to cancel during key capture.");
    ImGui::Separator();

    const ImGuiTableFlags flags = ImGuiTableFlags_Resizable | ImGuiTableFlags_RowBg | ImGuiTableFlags_Borders |
                                  ImGuiTableFlags_ScrollY;
    if (ImGui::BeginTable("Shortcuts", 3, flags, ImVec2(0, ImGui::GetContentRegionAvail().y - 35))) {
        ImGui::TableSetupScrollFreeze(0, 1);
        ImGui::TableSetupColumn("Command", ImGuiTableColumnFlags_WidthStretch, 0.45f);
        ImGui::TableSetupColumn("Shortcut", ImGuiTableColumnFlags_WidthStretch, 0.30f);
        ImGui::TableSetupColumn("Context", ImGuiTableColumnFlags_WidthStretch, 0.25f);
        ImGui::TableHeadersRow();
        DrawRows();
        ImGui::EndTable();
    }
    DrawButtons(state);

    if (s_captureRequested && SelectedEntry()) {
        s_captureRequested = false;
        g_shortcutCaptureResult.mbCaptured = false;
        g_shortcutCaptureActive = true;
        s_showConflict = false;
        ImGui::OpenPopup("Capture Key");
    }
    DrawCaptureDialog();
    DrawConflictDialog();
    ImGui::End();
}

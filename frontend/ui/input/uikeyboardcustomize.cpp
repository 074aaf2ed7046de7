/*
 * Edits a working copy of the custom key map, held in s_kc. Open loads the copy, the lists and
 * buttons change it, and OK writes it to the settings and the live key map, while Cancel drops it.
 * A binding is one uint32: the kQVKeyMap_ResultMask bits hold the emulated key and the rest hold
 * the host key with its modifiers. File dialogs just leave a path behind, which is handled at the
 * start of a later frame. Each frame then runs capture before the lists and buttons, so a captured
 * key shows at once.
 */
#include <frontend/ui/input/uikeyboardcustomize.h>

#include <frontend/commands/uiaccel.h>
#include <frontend/input/keymap.h>
#include <frontend/shell/filedialog.h>
#include <frontend/shell/uistateaccess.h>
#include <frontend/ui/input/uiinputprobe.h>
#include <frontend/ui/input/uikeymapfile.h>
#include <frontend/ui/input/uikeynames.h>
#include <frontend/ui/uistate.h>

#include <core/uirenderer.h>
#include <machine/settingsfrontend.h>

#include <base/exception.h>
#include <base/text.h>
#include <base/thread.h>

#include <SDL.h>
#include <imgui.h>

#include <algorithm>
#include <bitset>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

namespace uikeyboardcustomize {

constexpr long kFileDialogKey = 0x6B6D6170;  // 'kmap'
constexpr QVUIDialogFileFilter kKeyMapFilter[] = {{"Quelvan keyboard map", "qvkmap"}};
// Key, modifiers and the character flag together. Two bindings that are equal under this mask are
// for the same host key.
constexpr uint32 kHostKeyMask = ~kQVKeyMap_ResultMask;

// The selections are positions, not key codes: selectedEmuKey indexes filtered and selectedBinding
// indexes mappings, with -1 for none. Code that changes either list must also put the matching
// selection right.
struct KbdCustomizeState {
    bool initialized = false;
    // Kept in CompareMappingOrder order, which the binary search in AddBinding relies on.
    kqfastvector<uint32> mappings;
    // Indexes into kScanCodeTable of the emulated keys that match the search.
    kqfastvector<sint32> filtered;
    // The position of each emulated key code in kScanCodeTable, or kScanCodeTableSize for a code
    // that is not in it. It is indexed by the masked result, so it must cover the whole range of
    // kQVKeyMap_ResultMask.
    uint32 order[512] = {};
    char search[128] = {};
    sint32 selectedEmuKey = -1;
    sint32 selectedBinding = -1;
    bool charMode = false;
    bool capturing = false;
    // Host key bits without a result, because Add ORs the emulated key into them. Meaningful while
    // hasCapturedKey is true.
    uint32 capturedKey = 0;
    bool hasCapturedKey = false;
    bool scrollToBinding = false;
    bool scrollToEmuKey = false;
    // Carries a finished capture from Capture to AfterCapture in the same frame.
    bool captureJustDone = false;
    // The binding that waits for an answer in the shortcut conflict popup.
    uint32 pendingAdd = 0;
    // Guards importPath and exportPath, the two fields that the request functions write. The
    // drawing code uses the other fields without it.
    KQCriticalSection mutex;
    std::string importPath;
    std::string exportPath;
};

KbdCustomizeState s_kc;

// Sorts by the emulated key's place in kScanCodeTable, and bindings of the same emulated key by
// their whole value. It reads s_kc.order, so Open has to fill that table before anything is sorted
// or inserted.
bool CompareMappingOrder(uint32 a, uint32 b) {
    const uint32 ra = a & kQVKeyMap_ResultMask;
    const uint32 rb = b & kQVKeyMap_ResultMask;
    if (ra != rb)
        return s_kc.order[ra] < s_kc.order[rb];
    return a < b;
}

void SortMappings() { std::sort(s_kc.mappings.begin(), s_kc.mappings.end(), CompareMappingOrder); }

// An empty search keeps every table entry that has a name; entries without one are left out. The
// result depends on the search text and not on the mappings, so selectedEmuKey still fits after an
// edit of the bindings.
void RebuildFilteredList() {
    s_kc.filtered.clear();
    for (size_t i = 0; i < kScanCodeTableSize; ++i) {
        const char* name = GetNameForKeyCode(kScanCodeTable[i]);
        if (name && (!s_kc.search[0] || QVUIInputContainsNoCase(name, s_kc.search)))
            s_kc.filtered.push_back((sint32)i);
    }
}

void Open() {
    s_kc.initialized = true;
    QVUIGetCustomKeyMap(s_kc.mappings);
    // The fill marks codes as missing from the table before the loop gives the listed ones their
    // positions. Both must come before SortMappings, which compares through this array.
    std::fill(std::begin(s_kc.order), std::end(s_kc.order), (uint32)kScanCodeTableSize);
    for (size_t i = 0; i < kScanCodeTableSize; ++i)
        s_kc.order[kScanCodeTable[i]] = (uint32)i;
    SortMappings();
    s_kc.search[0] = 0;
    s_kc.selectedEmuKey = -1;
    s_kc.selectedBinding = -1;
    s_kc.charMode = false;
    s_kc.capturing = false;
    s_kc.capturedKey = 0;
    s_kc.hasCapturedKey = false;
    s_kc.scrollToBinding = false;
    s_kc.scrollToEmuKey = false;
    s_kc.captureJustDone = false;
    s_kc.pendingAdd = 0;
    RebuildFilteredList();
}

// Clearing initialized makes the next showing run Open, which loads the current map again. That is
// how unsaved edits are discarded.
void Close(QVUIState& state) {
    state.showKeyboardCustomize = false;
    s_kc.initialized = false;
    s_kc.capturing = false;
}

// The message goes to stderr in any case, and also on screen when a state host and its renderer
// exist.
void ReportFileFailure(const char* what, const char* path, const KQException& e) {
    fprintf(stderr, "[input] Keyboard map %s failed (%s): %s\n", what, path, e.c_str());
    IQVUIStateHost* host = QVUIGetStateHost();
    if (IQVUIRenderer* r = host ? host->GetUIRenderer() : nullptr) {
        const KQStringW text = KQTextU8ToW(e.c_str(), -1);
        r->SetMessage(IQVUIRenderer::kStatusPriority_High, text.c_str());
    }
}

// Selects the emulated key of a result code in the list, when the list shows it.
void SelectEmuKeyFor(uint32 result) {
    for (size_t i = 0; i < s_kc.filtered.size(); ++i) {
        if (kScanCodeTable[(size_t)s_kc.filtered[i]] == result) {
            // This is the position in the filtered list, not the index into kScanCodeTable.
            s_kc.selectedEmuKey = (sint32)i;
            s_kc.scrollToEmuKey = true;
            return;
        }
    }
}

// An import is handled before an export, so if both are pending the export writes the list just
// imported. Each path is cleared after success or a caught failure, so a bad file is reported once
// and not on every frame.
void ProcessFileRequests() {
    std::lock_guard<KQCriticalSection> lock(s_kc.mutex);
    if (!s_kc.importPath.empty()) {
        try {
            // Reading goes into a separate list, so when the reader throws, the working mappings
            // are left as they were.
            kqfastvector<uint32> entries;
            QVKeyMapFileRead(KQTextU8ToW(s_kc.importPath.c_str(), -1).c_str(), entries);
            s_kc.mappings = entries;
            SortMappings();
            s_kc.selectedBinding = -1;
            RebuildFilteredList();
        } catch (const KQException& e) {
            ReportFileFailure("import", s_kc.importPath.c_str(), e);
        }
        s_kc.importPath.clear();
    }
    if (!s_kc.exportPath.empty()) {
        try {
            QVKeyMapFileWrite(KQTextU8ToW(s_kc.exportPath.c_str(), -1).c_str(), s_kc.mappings);
        } catch (const KQException& e) {
            ReportFileFailure("export", s_kc.exportPath.c_str(), e);
        }
        s_kc.exportPath.clear();
    }
}

// A null or empty file list, as from a cancelled dialog, does nothing; otherwise the first file is
// used. The path is just stored, and the window does the reading.
void ImportFileCallback(void*, const char* const* files, int) {
    if (files && files[0])
        QVUIKeyboardCustomizeRequestImport(files[0]);
}

void ExportFileCallback(void*, const char* const* files, int) {
    if (files && files[0])
        QVUIKeyboardCustomizeRequestExport(files[0]);
}

// Algorithm of Add: one binding per host key, inserted in display order.
void AddBinding(uint32 binding) {
    kqfastvector<uint32>& m = s_kc.mappings;
    // Drops the old binding of this host key, so one key cannot give two results. Several host
    // keys may still lead to the same emulated key, and the same key with other modifiers counts
    // as a different host key.
    m.erase(std::remove_if(m.begin(), m.end(),
                           [binding](uint32 e) { return (e & kHostKeyMask) == (binding & kHostKeyMask); }),
            m.end());
    auto it = std::lower_bound(m.begin(), m.end(), binding, CompareMappingOrder);
    // The position is taken after the erase, which may shift entries, and before the insert, which
    // may invalidate the iterator.
    const size_t index = (size_t)(it - m.begin());
    m.insert(it, binding);
    s_kc.selectedBinding = (sint32)index;
    s_kc.scrollToBinding = true;
    RebuildFilteredList();
}

// Unpacks the host key and asks each accelerator context in turn; the first entry with a non-empty
// command wins. Null means there is no conflict.
const KQAccelTableEntry* FindShortcut(uint32 hostKey) {
    const uint32 vk = (hostKey >> kQVKeyMap_KeyShift) & 0xFFFF;
    for (int context = 0; context < kQVUIAccelContextCount; ++context) {
        const KQAccelTableEntry* entry = QVUIFindConflictingVirtKeyMapping(
            vk, (hostKey & kQVKeyMap_Alt) != 0, (hostKey & kQVKeyMap_Ctrl) != 0, (hostKey & kQVKeyMap_Shift) != 0,
            (hostKey & kQVKeyMap_Extended) != 0, (QVUIAccelContext)context);
        if (entry && entry->mpCommand && entry->mpCommand[0])
            return entry;
    }
    return nullptr;
}

// Runs on each frame while capturing is set, until a key arrives or Escape cancels. The click that
// started the capture has already cleared hasCapturedKey, so after a cancel there is no host key
// and Add is disabled.
void Capture() {
    // ImGui applies this request to the next frame, so it has to be repeated for as long as the
    // capture lasts.
    ImGui::CaptureKeyboardFromApp(true);
    ImGuiIO& io = ImGui::GetIO();
    // Tested first in both modes, so Escape itself cannot be captured.
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) {
        s_kc.capturing = false;
        return;
    }
    uint32 key = 0;
    if (s_kc.charMode) {
        // The first queued character is taken. Emptying the queue keeps the typed text from also
        // reaching the search box, which is drawn later in the same frame.
        if (io.InputQueueCharacters.Size > 0) {
            key = ((uint32)io.InputQueueCharacters[0] << kQVKeyMap_KeyShift) | kQVKeyMap_Char;
            io.InputQueueCharacters.resize(0);
        }
    } else {
        constexpr size_t kKeys = sizeof io.KeysDown / sizeof io.KeysDown[0];
        bool pressed[kKeys];
        // Repeat is off, so a key that is held down counts just on the frame it is pressed.
        for (size_t i = 0; i < kKeys; ++i)
            pressed[i] = ImGui::IsKeyPressed((int)i, false);
        key = QVUICaptureHostKey(pressed, kKeys, io.KeyShift, io.KeyCtrl, io.KeyAlt);
    }
    // Zero means no key was captured in this frame, so capturing goes on.
    if (!key)
        return;
    s_kc.capturedKey = key;
    s_kc.hasCapturedKey = true;
    s_kc.capturing = false;
    s_kc.captureJustDone = true;
}

// If the captured host key is already bound, selects that binding and its emulated key, so the
// user sees what the key does now. Otherwise the selections stay, and Add can bind the new key to
// the chosen emulated key.
void AfterCapture() {
    if (!s_kc.captureJustDone)
        return;
    s_kc.captureJustDone = false;
    for (size_t i = 0; i < s_kc.mappings.size(); ++i) {
        if ((s_kc.mappings[i] & kHostKeyMask) == (s_kc.capturedKey & kHostKeyMask)) {
            s_kc.selectedBinding = (sint32)i;
            s_kc.scrollToBinding = true;
            SelectEmuKeyFor(s_kc.mappings[i] & kQVKeyMap_ResultMask);
            return;
        }
    }
}

void DrawEmuKeys(float height) {
    // bitset::set throws for positions of 512 and above, so the values under kQVKeyMap_ResultMask
    // must stay below 512.
    std::bitset<512> mapped;
    for (uint32 e : s_kc.mappings)
        mapped.set(e & kQVKeyMap_ResultMask);
    ImGui::BeginChild("EmuKeys", ImVec2(220, height), true);
    char label[96];
    for (size_t i = 0; i < s_kc.filtered.size(); ++i) {
        const uint32 code = kScanCodeTable[(size_t)s_kc.filtered[i]];
        const char* name = GetNameForKeyCode(code);
        if (mapped.test(code))
            snprintf(label, sizeof label, "%s", name);
        else
            snprintf(label, sizeof label, "%s [not mapped]", name);
        ImGui::PushID((int)code);
        const bool selected = s_kc.selectedEmuKey == (sint32)i;
        // Jumps to the first binding of the clicked key in display order. A key that is not mapped
        // leaves the selected binding unchanged.
        if (ImGui::Selectable(label, selected)) {
            s_kc.selectedEmuKey = (sint32)i;
            for (size_t b = 0; b < s_kc.mappings.size(); ++b) {
                if ((s_kc.mappings[b] & kQVKeyMap_ResultMask) == code) {
                    s_kc.selectedBinding = (sint32)b;
                    s_kc.scrollToBinding = true;
                    break;
                }
            }
        }
        char probe[112];
        snprintf(probe, sizeof probe, "emu|%s", label);
        QVUIInputRecordItem(probe);
        // Scrolls once. The request stays pending until the selected row is drawn.
        if (selected && s_kc.scrollToEmuKey) {
            ImGui::SetScrollHereY(0.5f);
            s_kc.scrollToEmuKey = false;
        }
        ImGui::PopID();
    }
    ImGui::EndChild();
}

void DrawBindings(float height) {
    ImGui::BeginChild("Bindings", ImVec2(0, height), true);
    const ImGuiTableFlags flags =
        ImGuiTableFlags_Resizable | ImGuiTableFlags_RowBg | ImGuiTableFlags_Borders | ImGuiTableFlags_ScrollY;
    if (ImGui::BeginTable("BindingsTable", 2, flags)) {
        ImGui::TableSetupColumn("Emulation Key", ImGuiTableColumnFlags_WidthFixed, 180);
        ImGui::TableSetupColumn("Host Key", ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableHeadersRow();
        char id[32];
        char host[64];
        for (size_t i = 0; i < s_kc.mappings.size(); ++i) {
            const uint32 entry = s_kc.mappings[i];
            const uint32 result = entry & kQVKeyMap_ResultMask;
            // A result code that is not in the scan code table has no place in the order array and
            // is shown as "?".
            const char* name = s_kc.order[result] < kScanCodeTableSize ? GetNameForKeyCode(result) : nullptr;
            FormatMappingHostKey(entry, host, sizeof host);
            ImGui::TableNextRow();
            ImGui::TableSetColumnIndex(0);
            // The text after ## is an invisible id, so the selectable spans the row and the key
            // names are drawn over it.
            snprintf(id, sizeof id, "##bind%d", (int)i);
            if (ImGui::Selectable(id, s_kc.selectedBinding == (sint32)i, ImGuiSelectableFlags_SpanAllColumns)) {
                s_kc.selectedBinding = (sint32)i;
                SelectEmuKeyFor(result);
                // Loads the binding's host key as if it had just been captured. The user can then
                // pick another emulated key and press Add, which replaces this binding because the
                // host key is the same.
                s_kc.capturedKey = entry & kHostKeyMask;
                s_kc.hasCapturedKey = true;
                s_kc.charMode = (entry & kQVKeyMap_Char) != 0;
            }
            char probe[160];
            snprintf(probe, sizeof probe, "bind|%s|%s", name ? name : "?", host);
            QVUIInputRecordItem(probe);
            if (s_kc.scrollToBinding && s_kc.selectedBinding == (sint32)i) {
                ImGui::SetScrollHereY(0.5f);
                s_kc.scrollToBinding = false;
            }
            ImGui::SameLine();
            ImGui::TextUnformatted(name ? name : "?");
            ImGui::TableSetColumnIndex(1);
            ImGui::TextUnformatted(host);
        }
        ImGui::EndTable();
    }
    ImGui::EndChild();
}

void DrawHostKey() {
    ImGui::Separator();
    // Changing the mode affects the next capture; a key already captured is kept.
    if (ImGui::RadioButton("Virtual Key", !s_kc.charMode))
        s_kc.charMode = false;
    QVUIInputRecordItem("Virtual Key");
    ImGui::SameLine();
    if (ImGui::RadioButton("Character", s_kc.charMode))
        s_kc.charMode = true;
    QVUIInputRecordItem("Character");
    ImGui::SameLine();
    ImGui::TextUnformatted("Host key:");
    ImGui::SameLine();
    char text[64] = "(none)";
    if (s_kc.capturing)
        snprintf(text, sizeof text, "[Press a key...]");
    else if (s_kc.hasCapturedKey)
        FormatMappingHostKey(s_kc.capturedKey, text, sizeof text);
    ImGui::SetNextItemWidth(200);
    // The box is a read-only display filled again on each frame. Clicking it starts a capture,
    // which Capture picks up on the next frame.
    ImGui::InputText("##HostKey", text, sizeof text, ImGuiInputTextFlags_ReadOnly);
    QVUIInputRecordItem("##HostKey");
    if (ImGui::IsItemClicked()) {
        s_kc.capturing = true;
        s_kc.hasCapturedKey = false;
    }
}

// Drawn on each frame after DrawActions opens it. The shortcut is looked up again from pendingAdd,
// so the popup needs no state beyond that binding; No closes it without adding anything.
void DrawConflictPopup() {
    if (!ImGui::BeginPopupModal("ShortcutConflict", nullptr, ImGuiWindowFlags_AlwaysAutoResize))
        return;
    char host[64];
    FormatMappingHostKey(s_kc.pendingAdd, host, sizeof host);
    const KQAccelTableEntry* shortcut = FindShortcut(s_kc.pendingAdd);
    ImGui::Text("This key (%s) is already bound as a keyboard shortcut\nto: %s", host,
                shortcut ? shortcut->mpCommand : "unknown");
    ImGui::TextUnformatted("The shortcut will override this mapping. Bind it anyway?");
    ImGui::Separator();
    if (ImGui::Button("Yes", ImVec2(80, 0))) {
        AddBinding(s_kc.pendingAdd);
        ImGui::CloseCurrentPopup();
    }
    QVUIInputRecordItem("ShortcutConflict|Yes");
    ImGui::SameLine();
    if (ImGui::Button("No", ImVec2(80, 0)))
        ImGui::CloseCurrentPopup();
    QVUIInputRecordItem("ShortcutConflict|No");
    ImGui::EndPopup();
}

void DrawClearPopup() {
    if (!ImGui::BeginPopupModal("ConfirmClear", nullptr, ImGuiWindowFlags_AlwaysAutoResize))
        return;
    ImGui::TextUnformatted("Clear all key mappings?");
    if (ImGui::Button("OK", ImVec2(80, 0))) {
        // Empties the working copy alone; cancelling the whole window still leaves the saved map
        // as it was.
        s_kc.mappings.clear();
        s_kc.selectedBinding = -1;
        RebuildFilteredList();
        ImGui::CloseCurrentPopup();
    }
    QVUIInputRecordItem("ConfirmClear|OK");
    ImGui::SameLine();
    if (ImGui::Button("Cancel", ImVec2(80, 0)))
        ImGui::CloseCurrentPopup();
    QVUIInputRecordItem("ConfirmClear|Cancel");
    ImGui::EndPopup();
}

// The working list is in display order, so a copy is sorted by plain value for storage. The
// virtual key map is initialized last, after the new custom map has been set.
void Commit() {
    kqfastvector<uint32> sorted = s_kc.mappings;
    std::sort(sorted.begin(), sorted.end());
    // The settings keep their own copy, which they store and apply again on every rebuild.
    QVGetFrontEndSettings().mCustomKeyMap = sorted;
    QVUISetCustomKeyMap(sorted.data(), sorted.size());
    QVUIInitVirtualKeyMap(g_kbdOpts);
}

void DrawActions(QVUIState& state) {
    ImGui::Separator();
    // The position is checked against the current list before it is used as an index below.
    const bool validEmuKey = s_kc.selectedEmuKey >= 0 && (size_t)s_kc.selectedEmuKey < s_kc.filtered.size();
    ImGui::BeginDisabled(!(s_kc.hasCapturedKey && validEmuKey));
    if (ImGui::Button("Add")) {
        const uint32 binding = kScanCodeTable[(size_t)s_kc.filtered[(size_t)s_kc.selectedEmuKey]] | s_kc.capturedKey;
        // Character bindings skip the shortcut test, since shortcuts are looked up by virtual key.
        // A conflict puts the binding aside and asks first; without one it is added at once.
        if (!(binding & kQVKeyMap_Char) && FindShortcut(binding)) {
            s_kc.pendingAdd = binding;
            ImGui::OpenPopup("ShortcutConflict");
        } else {
            AddBinding(binding);
        }
    }
    ImGui::EndDisabled();
    QVUIInputRecordItem("Add");
    DrawConflictPopup();

    ImGui::SameLine();
    const bool validBinding = s_kc.selectedBinding >= 0 && (size_t)s_kc.selectedBinding < s_kc.mappings.size();
    ImGui::BeginDisabled(!validBinding);
    if (ImGui::Button("Remove")) {
        s_kc.mappings.erase(s_kc.mappings.begin() + s_kc.selectedBinding);
        // The selection stays in place and so moves to the following binding, except at the end:
        // removing index 2 of 3 leaves 2 entries and selects index 1, and removing the sole entry
        // gives -1, which means none.
        if ((size_t)s_kc.selectedBinding == s_kc.mappings.size())
            s_kc.selectedBinding = (sint32)s_kc.mappings.size() - 1;
        RebuildFilteredList();
    }
    ImGui::EndDisabled();
    QVUIInputRecordItem("Remove");
    ImGui::SameLine();
    ImGui::BeginDisabled(s_kc.mappings.empty());
    if (ImGui::Button("Clear"))
        ImGui::OpenPopup("ConfirmClear");
    ImGui::EndDisabled();
    QVUIInputRecordItem("Clear");
    DrawClearPopup();

    ImGui::SameLine(0, 20);
    // The chosen path comes back through ImportFileCallback, and ProcessFileRequests then replaces
    // the working list. The imported map still needs OK to take effect.
    if (ImGui::Button("Import..."))
        QVUIShowOpenFileDialog(kFileDialogKey, ImportFileCallback, nullptr, SDL_GetKeyboardFocus(), kKeyMapFilter, 1,
                               false, nullptr);
    ImGui::SameLine();
    ImGui::BeginDisabled(s_kc.mappings.empty());
    // The export writes the working list as it stands when the request is handled, including edits
    // not yet confirmed with OK.
    if (ImGui::Button("Export..."))
        QVUIShowSaveFileDialog(kFileDialogKey, ExportFileCallback, nullptr, SDL_GetKeyboardFocus(), kKeyMapFilter, 1,
                               nullptr);
    ImGui::EndDisabled();

    // Moves to the right edge, leaving 170 units for two buttons of 80 and the gap between them.
    ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - 170);
    if (ImGui::Button("OK", ImVec2(80, 0))) {
        // Commit has to run first, while the edited list is still the current one.
        Commit();
        Close(state);
    }
    QVUIInputRecordItem("OK");
    ImGui::SameLine();
    if (ImGui::Button("Cancel", ImVec2(80, 0)))
        Close(state);
    QVUIInputRecordItem("Cancel");
}

}  // namespace uikeyboardcustomize

// Stores the path for the next frame in which the window is shown. A null path becomes empty,
// which means no request, and a second call before that frame replaces the first.
void QVUIKeyboardCustomizeRequestImport(const char* utf8Path) {
    std::lock_guard<KQCriticalSection> lock(uikeyboardcustomize::s_kc.mutex);
    uikeyboardcustomize::s_kc.importPath = utf8Path ? utf8Path : "";
}

// Works like the import request, with its own path, so one of each can be pending together.
void QVUIKeyboardCustomizeRequestExport(const char* utf8Path) {
    std::lock_guard<KQCriticalSection> lock(uikeyboardcustomize::s_kc.mutex);
    uikeyboardcustomize::s_kc.exportPath = utf8Path ? utf8Path : "";
}

void QVUIRenderKeyboardCustomize(QVUIState& state) {
    using namespace uikeyboardcustomize;
    if (!state.showKeyboardCustomize)
        return;
    if (!s_kc.initialized)
        Open();
    // Placed before Begin, so a pending file is handled even when the window's contents are not
    // visible.
    ProcessFileRequests();

    ImGui::SetNextWindowSize(ImVec2(740, 520), ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_FirstUseEver, ImVec2(0.5f, 0.5f));
    bool open = true;
    const bool visible = ImGui::Begin("Keyboard Customize", &open,
                                      ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings);
    // A window that is merely not visible keeps its state and is tried again next frame; the close
    // button discards the edits like Cancel.
    if (!open || !visible) {
        ImGui::End();
        if (!open)
            Close(state);
        return;
    }
    // During a capture Escape belongs to Capture, which runs after this test, so one press cancels
    // the capture without also closing the window. Escape in a popup does not count here either.
    if (!s_kc.capturing &&
        ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows | ImGuiFocusedFlags_NoPopupHierarchy) &&
        ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) {
        Close(state);
        ImGui::End();
        return;
    }
    if (s_kc.capturing)
        Capture();
    AfterCapture();

    ImGui::SetNextItemWidth(200);
    // The filtered list has changed, so the old position could point at a different key and is
    // dropped.
    if (ImGui::InputTextWithHint("##Search", "Search emulated keys...", s_kc.search, sizeof s_kc.search)) {
        RebuildFilteredList();
        s_kc.selectedEmuKey = -1;
    }
    QVUIInputRecordItem("##Search");
    // Reserves 110 units below the two lists for the host key row and the buttons.
    const float height = ImGui::GetContentRegionAvail().y - 110;
    DrawEmuKeys(height);
    ImGui::SameLine();
    DrawBindings(height);
    DrawHostKey();
    DrawActions(state);
    ImGui::End();
}

/*
 * Draws the cheat search window and edits the machine's cheat engine through it. Each frame first
 * carries out any load or save whose path a file dialog callback left behind, then draws the
 * search line, the two lists with transfer buttons between them, the button line and the edit
 * popup. The search keeps a capped copy of matching offsets, while cheats are read from the engine
 * anew each frame. Selections are plain indices, so code that replaces or shortens a list must
 * reset or check them. s_cheatFileMutex guards the two pending paths and nothing else.
 */
#include "cheater.h"

#include <base/exception.h>
#include <base/text.h>
#include <frontend/shell/filedialog.h>
#include <frontend/ui/uirecord.h>
#include <frontend/ui/uistate.h>
#include <machine/cheatengine.h>
#include <machine/simulator.h>

#include <SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace cheater {

// Index into kSearchModeLabels that is also cast to QVCheatSnapshotMode, so labels and enum must
// keep the same order.
int s_searchMode = 0;
char s_searchValue[16] = {};
// An int rather than a bool because the radio buttons write 0 or 1 through its address.
int s_search16Bit = 0;
// Only the first s_resultCount entries are meaningful; anything after them may be left from an
// earlier search.
uint32 s_resultOffsets[kMaxResults] = {};
uint32 s_resultCount = 0;
// Counts all matches and can exceed kMaxResults, while s_resultCount cannot.
uint32 s_totalMatches = 0;
int s_selectedResult = -1;
int s_selectedCheat = -1;
// A one-shot request: OpenEditDialog sets it and EditDialog clears it when it opens the popup.
bool s_showEditCheat = false;
bool s_editIsNew = false;
char s_editAddress[8] = {};
char s_editValue[8] = {};
int s_editIs16Bit = 0;
int s_editIndex = -1;
std::mutex s_cheatFileMutex;
std::string s_pendingCheatLoadPath;
std::string s_pendingCheatSavePath;

// The number of entries is repeated as a literal 8 in SearchLine, so the two must change together.
const char* const kSearchModeLabels[8] = {
    "Start with new snapshot",
    "= : Unchanged",
    "!= : Changed",
    "< : Values going down",
    "<= : Values sometimes going down",
    "> : Values going up",
    ">= : Values sometimes going up",
    "=X : Find an exact value",
};

// Both file dialog calls pass the count 2 by hand.
const QVUIDialogFileFilter kCheatFilters[] = {{"Quelvan cheat set", "qvcheats"}, {"All Files", "*"}};

// Does no more than store the path; TakePendingFiles does the loading on a later frame. A null or
// empty file list leaves any earlier path in place, and a second choice replaces one not yet
// taken.
void LoadCheatsCallback(void*, const char* const* files, int) {
    if (!files || !files[0])
        return;
    std::lock_guard<std::mutex> lock(s_cheatFileMutex);
    s_pendingCheatLoadPath = files[0];
}

void SaveCheatsCallback(void*, const char* const* files, int) {
    if (!files || !files[0])
        return;
    std::lock_guard<std::mutex> lock(s_cheatFileMutex);
    s_pendingCheatSavePath = files[0];
}

void ResetCheaterState() {
    s_searchMode = 0;
    s_searchValue[0] = 0;
    s_search16Bit = 0;
    // Zeroing the count is enough to retire the old offsets, so the array itself is not cleared.
    s_resultCount = 0;
    s_totalMatches = 0;
    s_selectedResult = -1;
    s_selectedCheat = -1;
    s_showEditCheat = false;
    s_editIsNew = false;
    s_editAddress[0] = 0;
    s_editValue[0] = 0;
    s_editIs16Bit = 0;
    s_editIndex = -1;
    // Needed just for the two paths, which the dialog callbacks also write.
    std::lock_guard<std::mutex> lock(s_cheatFileMutex);
    s_pendingCheatLoadPath.clear();
    s_pendingCheatSavePath.clear();
}

namespace {

// Takes the widget's result as an argument, so the widget is drawn before its rectangle is
// recorded.
bool Recorded(bool pressed, const char* label) {
    QVUIRecordItemRect(label);
    return pressed;
}

// Fails on text without a leading hex number, such as an empty box, and then leaves value
// untouched.
bool ParseHex(const char* text, unsigned& value) { return sscanf(text, "%x", &value) == 1; }

// The lock is held through the engine's file work, so a callback arriving meanwhile waits. If both
// paths are pending, the load runs first and the save writes the engine's state after it.
void TakePendingFiles(QVCheatEngine& engine) {
    std::lock_guard<std::mutex> lock(s_cheatFileMutex);
    if (!s_pendingCheatLoadPath.empty()) {
        const KQStringW path = KQTextU8ToW(s_pendingCheatLoadPath.c_str(), -1);
        // Cleared before the attempt, so a file that fails to load is not tried again on every
        // frame.
        s_pendingCheatLoadPath.clear();
        try {
            engine.Load(path.c_str());
            // Reached only if Load did not throw; after a failure the search results and
            // selections stay as they were.
            s_resultCount = 0;
            s_totalMatches = 0;
            s_selectedResult = -1;
            s_selectedCheat = -1;
        } catch (const KQException& e) {
            fprintf(stderr, "[UI] ERROR: Failed to load cheats: %s\n", e.c_str());
        }
    }
    if (!s_pendingCheatSavePath.empty()) {
        const KQStringW path = KQTextU8ToW(s_pendingCheatSavePath.c_str(), -1);
        s_pendingCheatSavePath.clear();
        try {
            engine.Save(path.c_str());
        } catch (const KQException& e) {
            fprintf(stderr, "[UI] ERROR: Failed to save cheats: %s\n", e.c_str());
        }
    }
}

// Prepares the fields and leaves opening the popup to EditDialog. A negative index means a new
// cheat.
void OpenEditDialog(QVCheatEngine& engine, int index) {
    s_showEditCheat = true;
    s_editIsNew = index < 0;
    s_editIndex = index;
    if (index < 0) {
        s_editAddress[0] = 0;
        s_editValue[0] = 0;
        // A new cheat starts with the width chosen for searching.
        s_editIs16Bit = s_search16Bit;
        return;
    }
    const QVCheatEngine::Cheat& cheat = engine.GetCheatByIndex((uint32)index);
    snprintf(s_editAddress, sizeof s_editAddress, "%04X", (unsigned)cheat.mAddress & 0xFFFF);
    // Pads to the cheat's own width: a value of 5 becomes "05" for 8 bits and "0005" for 16.
    snprintf(s_editValue, sizeof s_editValue, cheat.mb16Bit ? "%04X" : "%02X", (unsigned)cheat.mValue);
    s_editIs16Bit = cheat.mb16Bit ? 1 : 0;
}

void SearchLine(QVCheatEngine& engine) {
    ImGui::SetNextItemWidth(280);
    QVUIRecordedCombo("##mode", s_searchMode, kSearchModeLabels, 8);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(80);
    // The value box is usable only in mode 7, "Find an exact value".
    ImGui::BeginDisabled(s_searchMode != 7);
    ImGui::InputText("##searchval", s_searchValue, sizeof s_searchValue,
                     ImGuiInputTextFlags_CharsHexadecimal | ImGuiInputTextFlags_CharsUppercase);
    QVUIRecordItemRect("##searchval");
    ImGui::EndDisabled();
    ImGui::SameLine();
    if (Recorded(ImGui::Button("Update"), "Update")) {
        // Stays 0 in the other modes, and also in mode 7 when the box holds no hex number.
        unsigned value = 0;
        if (s_searchMode == 7 && !ParseHex(s_searchValue, value))
            value = 0;
        engine.Snapshot((QVCheatSnapshotMode)s_searchMode, value, s_search16Bit != 0);
        // The first call, with no buffer, gets just the total; the second fills at most
        // kMaxResults offsets. The smaller of the two numbers is then how many entries can be
        // read.
        s_totalMatches = engine.GetValidOffsets(nullptr, 0);
        engine.GetValidOffsets(s_resultOffsets, kMaxResults);
        s_resultCount = std::min<uint32>(s_totalMatches, kMaxResults);
        // The old index would point at an unrelated offset in the new results.
        s_selectedResult = -1;
    }
    ImGui::SameLine();
    Recorded(ImGui::RadioButton("8-bit", &s_search16Bit, 0), "8-bit");
    ImGui::SameLine();
    Recorded(ImGui::RadioButton("16-bit", &s_search16Bit, 1), "16-bit");
}

void ResultsPane(QVCheatEngine& engine, const ImVec2& size) {
    ImGui::BeginChild("##results", size, true);
    ImGui::TextUnformatted("Search Results");
    ImGui::Separator();
    // Follows the radio buttons at once: switching the width shows the stored offsets with wider
    // or narrower values, without a new search.
    const bool wide = s_search16Bit != 0;
    for (uint32 i = 0; i < s_resultCount; ++i) {
        const uint32 address = s_resultOffsets[i];
        // Asked of the engine every frame, so the list shows current values, not those at search
        // time.
        const uint32 value = engine.GetOffsetCurrentValue(address, wide);
        char label[64];
        // Both formats take the same four arguments. Row 3 at address $0600 holding 5 gives "$0600
        // $05 (5)##r3", whose hidden tail tells rows apart.
        snprintf(label, sizeof label, wide ? "$%04X  $%04X (%u)##r%u" : "$%04X  $%02X (%u)##r%u", (unsigned)address,
                 (unsigned)value, (unsigned)value, (unsigned)i);
        if (ImGui::Selectable(label, (int)i == s_selectedResult, ImGuiSelectableFlags_AllowDoubleClick)) {
            s_selectedResult = (int)i;
            if (ImGui::IsMouseDoubleClicked(0))
                engine.AddCheat(address, wide);
        }
        QVUIRecordItemRect(label);
    }
    ImGui::EndChild();
}

void TransferPane(QVCheatEngine& engine, const ImVec2& size) {
    ImGui::BeginChild("##xfer", size, false);
    ImGui::Spacing();
    // Places the buttons 40 percent of the way down the pane.
    ImGui::SetCursorPosY(size.y * 0.4f);
    const bool wide = s_search16Bit != 0;
    if (Recorded(ImGui::Button(">", ImVec2(36, 0)), ">")) {
        // Guards against no selection (-1) and an index past the current results.
        if (s_selectedResult >= 0 && (uint32)s_selectedResult < s_resultCount)
            engine.AddCheat(s_resultOffsets[s_selectedResult], wide);
    }
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("Transfer selected result to active cheats");
    if (Recorded(ImGui::Button(">>", ImVec2(36, 0)), ">>")) {
        // Covers the offsets held in the array, so matches beyond kMaxResults are not transferred.
        for (uint32 i = 0; i < s_resultCount; ++i)
            engine.AddCheat(s_resultOffsets[i], wide);
    }
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("Transfer all results to active cheats");
    ImGui::EndChild();
}

void ActivePane(QVCheatEngine& engine, const ImVec2& size) {
    ImGui::BeginChild("##active", size, true);
    ImGui::TextUnformatted("Active Cheats");
    ImGui::Separator();
    const int n = (int)engine.GetCheatCount();
    // The list may have become shorter since the last frame, for instance through a load.
    if (s_selectedCheat >= n)
        s_selectedCheat = -1;
    for (int i = 0; i < n; ++i) {
        // Gives each row its own ID scope, so the repeated "##en" and two identical cheats do not
        // clash.
        ImGui::PushID(i);
        // A local copy: the checkbox changes mbEnabled here, and UpdateCheat has to write it back.
        QVCheatEngine::Cheat cheat = engine.GetCheatByIndex((uint32)i);
        bool enabled = cheat.mbEnabled;
        char label[64];
        if (ImGui::Checkbox("##en", &enabled)) {
            cheat.mbEnabled = enabled;
            engine.UpdateCheat((uint32)i, cheat);
        }
        // Rectangles are recorded under names without the row's ID scope, so the index is put into
        // the name.
        snprintf(label, sizeof label, "##en%d", i);
        QVUIRecordItemRect(label);
        ImGui::SameLine();
        snprintf(label, sizeof label, cheat.mb16Bit ? "$%04X = $%04X (%u)" : "$%04X = $%02X (%u)",
                 (unsigned)cheat.mAddress, (unsigned)cheat.mValue, (unsigned)cheat.mValue);
        if (ImGui::Selectable(label, i == s_selectedCheat, ImGuiSelectableFlags_AllowDoubleClick)) {
            s_selectedCheat = i;
            if (ImGui::IsMouseDoubleClicked(0))
                OpenEditDialog(engine, i);
        }
        QVUIRecordItemRect(label);
        ImGui::PopID();
    }
    ImGui::EndChild();
}

void ButtonLine(QVCheatEngine& engine) {
    const int n = (int)engine.GetCheatCount();
    if (Recorded(ImGui::Button("Add..."), "Add..."))
        OpenEditDialog(engine, -1);
    ImGui::SameLine();
    // Worked out once, before any button can change the selection, so BeginDisabled and both click
    // tests agree.
    const bool selected = s_selectedCheat >= 0 && s_selectedCheat < n;
    ImGui::BeginDisabled(!selected);
    // Recorded stands to the left of && so that the rectangle is recorded even while the button is
    // disabled.
    if (Recorded(ImGui::Button("Edit..."), "Edit...") && selected)
        OpenEditDialog(engine, s_selectedCheat);
    ImGui::SameLine();
    if (Recorded(ImGui::Button("Delete"), "Delete") && selected) {
        engine.RemoveCheatByIndex((uint32)s_selectedCheat);
        // After the removal this index would name another cheat or none.
        s_selectedCheat = -1;
    }
    ImGui::EndDisabled();
    ImGui::SameLine();
    ImGui::TextUnformatted("|");
    ImGui::SameLine();
    if (Recorded(ImGui::Button("Load..."), "Load..."))
        QVUIShowOpenFileDialog(QVUIDialogKey("CHET"), LoadCheatsCallback, nullptr, SDL_GetKeyboardFocus(),
                               kCheatFilters, 2, false, nullptr);
    ImGui::SameLine();
    if (Recorded(ImGui::Button("Save..."), "Save..."))
        QVUIShowSaveFileDialog(QVUIDialogKey("CHET"), SaveCheatsCallback, nullptr, SDL_GetKeyboardFocus(),
                               kCheatFilters, 2, nullptr);
}

void EditDialog(QVCheatEngine& engine) {
    // The title is also the popup's ID, so OpenPopup and BeginPopupModal must get the same string.
    const char* title = s_editIsNew ? "Add Cheat" : "Edit Cheat";
    if (s_showEditCheat) {
        ImGui::OpenPopup(title);
        // Without this, OpenPopup would run on every frame and bring the popup back after OK or
        // Cancel.
        s_showEditCheat = false;
    }
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    // EndPopup may be called only when this returns true, hence the plain return.
    if (!ImGui::BeginPopupModal(title, nullptr,
                                ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings))
        return;
    const ImGuiInputTextFlags hex = ImGuiInputTextFlags_CharsHexadecimal | ImGuiInputTextFlags_CharsUppercase;
    ImGui::TextUnformatted("Address (hex):");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(80);
    ImGui::InputText("##addr", s_editAddress, sizeof s_editAddress, hex);
    QVUIRecordItemRect("##addr");
    ImGui::TextUnformatted("Value (hex):  ");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(80);
    ImGui::InputText("##val", s_editValue, sizeof s_editValue, hex);
    QVUIRecordItemRect("##val");
    Recorded(ImGui::RadioButton("8-bit (0-255)", &s_editIs16Bit, 0), "8-bit (0-255)");
    ImGui::SameLine();
    Recorded(ImGui::RadioButton("16-bit (0-65535)", &s_editIs16Bit, 1), "16-bit (0-65535)");
    ImGui::Separator();
    if (Recorded(ImGui::Button("OK", ImVec2(80, 0)), "OK")) {
        unsigned address = 0, value = 0;
        // Both fields must parse, or the engine is left unchanged; the popup closes in either
        // case.
        if (ParseHex(s_editAddress, address) && ParseHex(s_editValue, value)) {
            // The box accepts up to seven digits and the mask keeps the low 16 bits, so "12345" is
            // stored as 0x2345.
            const QVCheatEngine::Cheat cheat{address, (uint16)(value & 0xFFFF), s_editIs16Bit != 0, true};
            if (s_editIsNew)
                engine.AddCheat(cheat);
            else if (s_editIndex >= 0)
                engine.UpdateCheat((uint32)s_editIndex, cheat);
        }
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    if (Recorded(ImGui::Button("Cancel", ImVec2(80, 0)), "Cancel"))
        ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

}  // namespace

}  // namespace cheater

void QVUIRenderCheater(QVSimulator& sim, QVUIState& state) {
    using namespace cheater;
    // Opening the window is enough to turn the engine on if the simulator has none yet.
    if (!sim.GetCheatEngine())
        sim.SetCheatEngineEnabled(true);
    // Gives null both for a missing engine and for one of another type; the function then returns
    // with pending paths still waiting.
    QVCheatEngine* engine = dynamic_cast<QVCheatEngine*>(sim.GetCheatEngine());
    if (!engine)
        return;
    // Runs ahead of Begin, so a chosen file is handled even when the window is collapsed and the
    // function returns early.
    TakePendingFiles(*engine);

    ImGui::SetNextWindowSize(ImVec2(680, 480), ImGuiCond_Appearing);
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    if (!ImGui::Begin("Cheater", &state.showCheater, ImGuiWindowFlags_NoSavedSettings)) {
        ImGui::End();
        return;
    }
    if (ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows) &&
        ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) {
        state.showCheater = false;
        ImGui::End();
        return;
    }

    SearchLine(*engine);
    char results[64];
    if (s_totalMatches <= kMaxResults)
        snprintf(results, sizeof results, "Results: %u matches", (unsigned)s_totalMatches);
    else
        snprintf(results, sizeof results, "Results: %u shown of %u matches", (unsigned)s_resultCount,
                 (unsigned)s_totalMatches);
    ImGui::TextUnformatted(results);
    QVUIRecordItemRect(results);

    const ImVec2 avail = ImGui::GetContentRegionAvail();
    // The side panes share what the 50-pixel middle leaves: 650 available gives 300 each. The 40
    // taken from the height is room for the button line.
    const float side = (avail.x - 50) * 0.5f;
    const float height = avail.y - 40;
    ResultsPane(*engine, ImVec2(side, height));
    ImGui::SameLine();
    TransferPane(*engine, ImVec2(50, height));
    ImGui::SameLine();
    ActivePane(*engine, ImVec2(side, height));
    ButtonLine(*engine);
    // Comes after the panes and buttons, so an edit asked for in this frame opens at once. It is
    // also outside their child windows and ID scopes, where OpenPopup and BeginPopupModal resolve
    // the title to the same ID.
    EditDialog(*engine);
    ImGui::End();
}

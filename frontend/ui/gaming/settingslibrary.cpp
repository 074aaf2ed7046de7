/*
 * Draws the library page anew on each frame and writes an edit back at the moment it is made. A
 * frame starts by copying the library's source list; the folder, archive and file sections draw
 * from that copy, so a removal can replace the library's own list under them. Adding runs in two
 * steps: a button opens a picker with a function pointer, and that function later appends the
 * chosen path and hands the list to Commit(). Changes to sources or options are saved to the
 * settings and then flushed to disk.
 */
#include "settingslibrary.h"

#include <frontend/gamelibrary/gamebrowser.h>
#include <frontend/gamelibrary/gamelibrary.h>
#include <frontend/ui/gaming/filebrowser.h>
#include <frontend/ui/gaming/gamebrowser.h>
#include <frontend/ui/gaming/mobileui.h>
#include <frontend/ui/gaming/touchtoasts.h>
#include <frontend/ui/gaming/touchwidgets.h>
#include <frontend/ui/uirecord.h>

#include <base/settingsfile.h>
#include <base/text.h>

#include <imgui.h>

#include <ctime>
#include <string>
#include <unistd.h>
#include <vector>

namespace settingslibrary {

// Null means that Now() reads time().
QVSettingsLibraryClock g_clock = nullptr;

// Counts in seconds, the unit of the library's last scan time, because the page subtracts one from
// the other.
uint64 Now() { return g_clock ? g_clock() : (uint64)time(nullptr); }

// Creates the library on first use. The result can still be null, so the page tests it before each
// section that needs it.
QVGameLibrary* Library() {
    QVGameLibrary* lib = GetGameLibrary();
    if (!lib) {
        GameBrowser_Init();
        lib = GetGameLibrary();
    }
    return lib;
}

// The new list is installed first, so that both the save and the scan work from it. The flush
// comes last to cover the save.
void Commit(QVGameLibrary& lib, std::vector<GameSource> sources) {
    lib.SetSources(std::move(sources));
    lib.SaveSettingsToRegistry();
    lib.StartScan();
    QVRegistryFlushToDisk();
}

// Runs as the folder picker's callback. A plain function pointer carries no state, so the library
// is looked up again here.
void AddFolder(const KQStringW& path) {
    QVGameLibrary* lib = GetGameLibrary();
    if (!lib)
        return;
    // The same folder may be listed twice.
    std::vector<GameSource> sources = lib->GetSources();
    // With both flags false the source is neither archive nor file, which is what the Game Folders
    // section filters for.
    sources.push_back({path, false, false});
    Commit(*lib, std::move(sources));
}

void AddArchive(const KQStringW& path) {
    QVGameLibrary* lib = GetGameLibrary();
    if (!lib)
        return;
    // A path already listed as an archive returns before Commit(), so it causes no save and no
    // rescan. The comparison is of the exact path text.
    std::vector<GameSource> sources = lib->GetSources();
    for (const GameSource& s : sources)
        if (s.isArchive && s.path == path)
            return;
    sources.push_back({path, true, false});
    Commit(*lib, std::move(sources));
}

// Runs when the confirmation dialog calls back. Sources and games are emptied before the settings
// and the cache are saved, so both are written from the empty state.
void ClearLibrary() {
    QVGameLibrary* lib = GetGameLibrary();
    if (!lib)
        return;
    lib->SetSources({});
    lib->GetGames().clear();
    lib->SaveSettingsToRegistry();
    lib->SaveCache();
    std::string dir = QVGetConfigDir().c_str();
    if (dir.empty() || dir.back() != '/')
        dir += '/';
    // Copies left beside the cache would still hold the old list. The result of unlink() is
    // ignored, since a file that does not exist needs no removal.
    for (const char* name : {"gamelibrary.json.bak", "gamelibrary.json.tmp"})
        unlink((dir + name).c_str());
    GameBrowser_Invalidate();
    QVRegistryFlushToDisk();
}

std::string U8(const KQStringW& s) { return KQTextWToU8(s.c_str(), -1).c_str(); }

// One section's rows; true when a row was removed (the list changed under the loop).
bool SourceRows(QVGameLibrary& lib, const std::vector<GameSource>& sources, bool archives, bool files, int idBase) {
    const float c = QVMobileUI_GetContentScale();
    const QVMobilePalette& pal = QVMobileGetPalette();
    for (size_t i = 0; i < sources.size(); ++i) {
        const GameSource& s = sources[i];
        if (s.isArchive != archives || s.isFile != files)
            continue;
        // The index counts through the whole list, not just this section, so it serves erase()
        // below as well. An archive at index 3 gets the ID 1003.
        ImGui::PushID(idBase + (int)i);
        const float rowH = 44 * c;
        const ImVec2 start = ImGui::GetCursorPos();
        const float avail = ImGui::GetContentRegionAvail().x;
        const std::string path = U8(s.path);
        const ImVec2 screen = ImGui::GetCursorScreenPos();
        const float textY = screen.y + (rowH - ImGui::GetTextLineHeight()) / 2;
        // The path is cut off 44 units before the right edge while the button starts at 32, which
        // leaves a gap of 12 after a long path.
        ImGui::PushClipRect(screen, ImVec2(screen.x + avail - 44 * c, screen.y + rowH), true);
        ImGui::GetWindowDrawList()->AddText(ImVec2(screen.x, textY), QVMobileColorU32(pal.text), path.c_str());
        ImGui::PopClipRect();
        ImGui::SetCursorPos(ImVec2(start.x + avail - 32 * c, start.y + (rowH - 32 * c) / 2));
        const bool remove = QVTouchButton("X##rm", ImVec2(32 * c, 32 * c), kQVTouchButtonStyle_TextOnly);
        QVUIRecordItemRect(("X " + path).c_str());
        // The button ends above the bottom of the row, so the cursor is moved there by hand. The
        // empty item makes ImGui count that position in the content size.
        ImGui::SetCursorPos(ImVec2(start.x, start.y + rowH));
        ImGui::Dummy(ImVec2(0, 0));
        ImGui::PopID();
        // Handled after PopID(), so the early return leaves the ID stack balanced.
        if (remove) {
            // The caller's snapshot is const and now out of date. Returning at once keeps its
            // remaining rows from being drawn or removed by a stale index.
            std::vector<GameSource> copy = sources;
            copy.erase(copy.begin() + (long)i);
            lib.SetSources(std::move(copy));
            lib.PurgeRemovedSourceEntries();
            lib.SaveSettingsToRegistry();
            lib.StartScan();
            GameBrowser_Invalidate();
            QVRegistryFlushToDisk();
            return true;
        }
    }
    return false;
}

// Tests `enabled` again on return, so a disabled button reports no press whatever the widget
// returns.
bool Button(const char* label, QVTouchButtonStyle style, bool enabled = true) {
    const float c = QVMobileUI_GetContentScale();
    ImGui::BeginDisabled(!enabled);
    const bool pressed = QVTouchButton(label, ImVec2(-1, 44 * c), style);
    ImGui::EndDisabled();
    QVUIRecordItemRect(label);
    return pressed && enabled;
}

}  // namespace settingslibrary

void QVSettingsLibrary_SetClock(QVSettingsLibraryClock clock) { settingslibrary::g_clock = clock; }

// Division drops the remainder: 59 gives "just now", 3599 gives "59 min ago" and 7200 gives "2
// hours ago". Hours are the largest unit, so two days read as 48 hours.
void QVSettingsLibrary_FormatLastScan(uint64 seconds, char* text, int size) {
    if (seconds < 60)
        snprintf(text, (size_t)size, "Last scan: just now");
    else if (seconds < 3600)
        snprintf(text, (size_t)size, "Last scan: %d min ago", (int)(seconds / 60));
    else
        snprintf(text, (size_t)size, "Last scan: %d hours ago", (int)(seconds / 3600));
}

void RenderSettingsPage_GameLibrary(QVMobileUIState& state) {
    using namespace settingslibrary;
    QVGameLibrary* lib = Library();
    // A copy, not a reference: SourceRows() replaces the library's list while this one is in use.
    const std::vector<GameSource> sources = lib ? lib->GetSources() : std::vector<GameSource>();

    QVTouchSection("Game Folders");
    bool removed = lib && SourceRows(*lib, sources, false, false, 0);
    if (Button("+ Add Folder", kQVTouchButtonStyle_Accent)) {
        // Set before the picker opens, so that returning to the settings screen lands on this page
        // and not on the category list.
        QVMobileUI_SettingsReturn().page = kQVSettingsPage_GameLibrary;
        QVFileBrowser_OpenFolderPicker(state, &AddFolder, kQVMobileScreen_Settings);
    }
    ImGui::Spacing();
    QVTouchSection("Game Archives");
    // After a removal the later sections are skipped for this frame, as their indexes come from
    // the old list. The next frame draws them from a new copy.
    if (lib && !removed)
        removed = SourceRows(*lib, sources, true, false, 1000);
    if (Button("+ Add Archive (ZIP)", kQVTouchButtonStyle_Accent)) {
        QVMobileUI_SettingsReturn().page = kQVSettingsPage_GameLibrary;
        QVFileBrowser_OpenArchivePicker(state, &AddArchive, kQVMobileScreen_Settings);
    }
    ImGui::Spacing();
    QVTouchSection("Game Files");
    if (lib && !removed)
        SourceRows(*lib, sources, false, true, 2000);
    ImGui::Spacing();
    ImGui::Spacing();

    QVTouchSection("Options");
    if (lib) {
        // The widgets edit a local copy, which is stored once below if anything changed.
        GameLibrarySettings s = lib->GetSettings();
        bool changed = QVTouchToggle("Scan subfolders recursively", &s.Recursive);
        QVUIRecordItemRect("Scan subfolders recursively");
        // The |= operator still calls the widget when `changed` is already true; a
        // short-circuiting || would leave it undrawn for that frame.
        changed |= QVTouchToggle("Match game-art from other folders", &s.CrossFolderArt);
        QVUIRecordItemRect("Match game-art from other folders");
        changed |= QVTouchToggle("Add booted games to library", &s.AddBootedToLibrary);
        QVUIRecordItemRect("Add booted games to library");
        static constexpr const char* kGrid[] = {"Small", "Medium", "Large"};
        static constexpr const char* kList[] = {"Compact", "Medium", "Large"};
        int grid = s.GridSize, list = s.ListSize;
        changed |= QVTouchSegmented("Grid tile size", &grid, kGrid, 3);
        changed |= QVTouchSegmented("List row size", &list, kList, 3);
        s.GridSize = grid;
        s.ListSize = list;
        if (changed) {
            lib->SetSettings(s);
            lib->SaveSettingsToRegistry();
            QVRegistryFlushToDisk();
        }
    }
    ImGui::Spacing();
    ImGui::Spacing();

    QVTouchSection("Library");
    if (lib) {
        ImGui::Text("Games found: %d", (int)lib->GetGames().size());
        QVUIRecordItemRect(("Games found: " + std::to_string(lib->GetGames().size())).c_str());
        // Zero means there is no scan time to show, so the line is left out.
        if (const uint64 last = lib->GetLastScanTime()) {
            char text[64];
            QVSettingsLibrary_FormatLastScan(Now() - last, text, sizeof text);
            ImGui::TextUnformatted(text);
            QVUIRecordItemRect(text);
        }
        ImGui::Spacing();
        // During a scan a disabled button stands in for the rescan button, so this page cannot
        // start a second one.
        if (lib->IsScanning())
            Button("Scanning...", kQVTouchButtonStyle_Plain, false);
        else if (Button("Rescan Now", kQVTouchButtonStyle_Accent))
            lib->StartScan();
        ImGui::Spacing();
        if (Button("Save Screenshot as Game Art", kQVTouchButtonStyle_Plain,
                   state.gameLoaded && GameBrowser_HasCurrentGame())) {
            GameBrowser_SetCurrentFrameAsArtAndReport();
        }
        ImGui::Spacing();
        if (Button("Clear Play History", kQVTouchButtonStyle_Plain)) {
            lib->ClearHistory();
            GameBrowser_Invalidate();
        }
        ImGui::Spacing();
        if (Button("Clear Entire Library", kQVTouchButtonStyle_Danger))
            ShowConfirmDialog("Clear Library",
                              "Remove all game sources and cached data?  This does not delete your game files.",
                              &ClearLibrary);
    }
}

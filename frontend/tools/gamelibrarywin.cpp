/*
 * Draws the game library window and turns what the user does there into calls on the library. Each
 * frame takes finished scan results first, then folders and files left by the dialog callbacks,
 * and only then draws the tabs and popups, so the game list is not replaced in the middle of
 * drawing. Changes to the sources go through CommitSources, and starts of a game go through
 * BootVariant, which queues the boot and asks for the window to close. Popups and closing are
 * requested through flags that the end of the frame acts on. The dialog callbacks share only the
 * two pending strings with the frame, under a mutex.
 */
#include "gamelibrarywin.h"

#include <base/path.h>
#include <base/settingsfile.h>
#include <base/text.h>
#include <frontend/gamelibrary/gamebrowser.h>
#include <frontend/shell/filedialog.h>
#include <frontend/ui/uideferred.h>
#include <frontend/ui/uirecord.h>
#include <frontend/ui/uistate.h>

#include <imgui.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <strings.h>

namespace gamelibwin {

// Guards only the two pending strings below, which a dialog callback may write from another
// thread. The rest of the window state has no lock and must stay on the UI thread.
std::mutex g_pendingMutex;
std::string g_pendingAddFolder;
std::string g_pendingAddFile;
char g_filterBuf[128] = {};
int g_sortColumn = 0;
bool g_sortDescending = false;
// An index into the library's list, not a row of the table, so filtering or sorting leaves the
// same game selected. It is checked against the list size before use because the list can shrink.
int g_selectedEntry = -1;
size_t g_variantEntryIdx = 0;
// The popup flags are set deep inside a tab and acted on in RenderPopups. ImGui derives a popup's
// ID from the current ID stack, so opening it inside the tab or table would not match the
// BeginPopupModal call made at window level.
bool g_openVariantPopup = false;
bool g_openClearLibPopup = false;
bool g_pendingClose = false;

namespace {

const QVUIDialogFileFilter kAddFileFilters[] = {
    {"Games & Archives", "atr;xfd;dcm;pro;atx;xex;obx;com;bin;rom;car;cas;wav;zip;atz;gz;arc"},
    {"All Files", "*"},
};

// The shown order and what it was computed from.
struct ShownCache {
    // Compared as an address only and never dereferenced, so a pointer left over from a replaced
    // list does no harm here.
    const GameEntry* mpData = nullptr;
    size_t mCount = 0;
    uint64 mHistorySum = 0;
    std::string mFilter;
    // No column has the number -1, so the first call to ShownOrder never matches the cache and
    // computes an order.
    int mColumn = -1;
    bool mbDescending = false;
    std::vector<size_t> mOrder;
};
ShownCache g_shown;

// The widget call is the argument, so it has run before this body starts and is still ImGui's last
// item when its rectangle is recorded. Drawing anything between the two would record the wrong
// rectangle.
bool Recorded(bool pressed, const char* label) {
    QVUIRecordItemRect(label);
    return pressed;
}

// Changes A to Z only. Bytes of multi-byte UTF-8 characters are outside that range and pass
// through, so accented letters match only in the same case.
char FoldAscii(char c) { return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c; }

// Whether the filter occurs in the name, ASCII letters compared without regard to case.
bool ContainsFolded(const std::string& name, const std::string& filter) {
    if (filter.empty())
        return true;
    if (filter.size() > name.size())
        return false;
    // Tries each start at which the filter still fits. For the name "Pac-Man" and the filter "man"
    // the starts are 0 to 4, and the match comes at 4, where "Man" folds to "man".
    for (size_t i = 0; i + filter.size() <= name.size(); ++i) {
        size_t k = 0;
        while (k < filter.size() && FoldAscii(name[i + k]) == FoldAscii(filter[k]))
            ++k;
        if (k == filter.size())
            return true;
    }
    return false;
}

// An entry may have no variants, so the first one is read only after the check. Sorting by type
// uses this value, which means that an entry with mixed variants sorts by its first.
int FirstType(const GameEntry& e) { return e.variants.empty() ? kGameVariant_Unknown : (int)e.variants[0].type; }

const char* TypeName(const GameEntry& e) {
    switch (e.variants.empty() ? -1 : (int)e.variants[0].type) {
        case kGameVariant_Disk: return "Disk";
        case kGameVariant_Executable: return "Executable";
        case kGameVariant_Cartridge: return "Cartridge";
        case kGameVariant_Cassette: return "Cassette";
        default: return "Unknown";
    }
}

KQStringA U8(const KQStringW& s) { return KQTextWToU8(s.c_str(), (int)s.size()); }

// Only notes the request. RenderPopups opens the picker later in the same frame and checks the
// index again, since the list may have changed while the popup was open.
void OpenVariantPicker(size_t entry) {
    g_variantEntryIdx = entry;
    g_openVariantPopup = true;
}

// A double click or "Launch": the picker for several variants, the only one booted at once.
void Launch(QVGameLibrary& library, size_t entry) {
    const size_t n = library.GetGames()[entry].variants.size();
    if (n == 0)
        return;
    if (n > 1)
        OpenVariantPicker(entry);
    else
        BootVariant(library, entry, 0);
}

// Runs on the UI thread before the tabs are drawn. A folder and a file can both be waiting, and
// each is committed on its own, the folder first.
void TakePendingPaths(QVGameLibrary& library) {
    std::string folder, file;
    {
        // The lock covers just the two swaps. They empty the shared strings, so each pick is
        // handled once, and a callback never has to wait for the saving and scanning below.
        std::lock_guard<std::mutex> lock(g_pendingMutex);
        folder.swap(g_pendingAddFolder);
        file.swap(g_pendingAddFile);
    }
    if (!folder.empty()) {
        const KQStringW path = KQTextU8ToW(folder.c_str(), -1);
        std::vector<GameSource> sources = library.GetSources();
        // A folder counts as known only when a source of the same kind has exactly the same path.
        // Without this check a second pick of the folder would add a second row and start another
        // scan.
        const bool known = std::any_of(sources.begin(), sources.end(), [&](const GameSource& s) {
            return !s.isArchive && !s.isFile && s.path == path;
        });
        if (!known) {
            sources.push_back({path, false, false});
            CommitSources(library, std::move(sources));
        }
    }
    if (!file.empty()) {
        const KQStringW path = KQTextU8ToW(file.c_str(), -1);
        // Takes the part after the last slash of either kind: "/games/a.atr" has its last slash at
        // index 6, so the name is "a.atr". A path without a slash is used whole.
        const size_t slash = file.find_last_of("/\\");
        const KQStringW name = KQTextU8ToW(slash == std::string::npos ? file.c_str() : file.c_str() + slash + 1, -1);
        GameSource source{path, false, false};
        // The archive test comes first, so an extension that both tests accept is stored as an
        // archive. A file that neither accepts is dropped without a message, which matters because
        // the dialog also offers all files.
        if (IsArchiveExtension(name.c_str()))
            source.isArchive = true;
        else if (IsSupportedGameExtension(name.c_str()))
            source.isFile = true;
        else
            return;
        std::vector<GameSource> sources = library.GetSources();
        const bool known = std::any_of(sources.begin(), sources.end(), [&](const GameSource& s) {
            return s.path == path && s.isArchive == source.isArchive && s.isFile == source.isFile;
        });
        if (!known) {
            sources.push_back(source);
            CommitSources(library, std::move(sources));
        }
    }
}

// ImGui reads a negative height as space to leave free at the bottom. That keeps one row of
// buttons visible below the table however small the window gets.
float TableHeight() { return -(ImGui::GetFrameHeightWithSpacing() + 4.0f); }

void RenderGamesTab(QVGameLibrary& library) {
    // Leaves 180 pixels at the right for the scan progress or the game count, which follows on the
    // same line.
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - 180.0f);
    ImGui::InputTextWithHint("##filter", "Filter by name...", g_filterBuf, sizeof g_filterBuf);
    QVUIRecordItemRect("##filter");
    ImGui::SameLine();
    std::vector<GameEntry>& games = library.GetGames();
    if (library.IsScanning()) {
        ImGui::TextColored(ImVec4(0.45f, 0.65f, 0.90f, 1.0f), "Scanning... (%d)", (int)library.GetScanFileCount());
    } else {
        const std::string ago = FormatAgo(library.GetLastScanTime());
        if (ago.empty())
            ImGui::Text("%zu games", games.size());
        else
            ImGui::Text("%zu games  \xC2\xB7  %s", games.size(), ago.c_str());
    }

    const ImGuiTableFlags flags = ImGuiTableFlags_Resizable | ImGuiTableFlags_Sortable | ImGuiTableFlags_RowBg |
                                  ImGuiTableFlags_Borders | ImGuiTableFlags_ScrollY;
    if (ImGui::BeginTable("##GamesTbl", 5, flags, ImVec2(0, TableHeight()))) {
        ImGui::TableSetupScrollFreeze(0, 1);
        // The last argument of each column is its sort code, not its position. "Variants" stands
        // third but has code 4, so columns can be moved here without changing what
        // ComputeShownOrder receives, as long as the codes stay.
        ImGui::TableSetupColumn("Name", ImGuiTableColumnFlags_WidthStretch | ImGuiTableColumnFlags_DefaultSort, 0.55f,
                                0);
        ImGui::TableSetupColumn("Type", ImGuiTableColumnFlags_WidthFixed, 90.0f, 1);
        ImGui::TableSetupColumn("Variants", ImGuiTableColumnFlags_WidthFixed, 70.0f, 4);
        ImGui::TableSetupColumn("Last played", ImGuiTableColumnFlags_WidthFixed, 140.0f, 2);
        ImGui::TableSetupColumn("Plays", ImGuiTableColumnFlags_WidthFixed, 60.0f, 3);
        ImGui::TableHeadersRow();
        if (ImGuiTableSortSpecs* specs = ImGui::TableGetSortSpecs()) {
            // ImGui raises the dirty flag when the sort changes and leaves clearing it to the
            // program. The sort is copied to the window state, which ShownOrder reads just below,
            // so a click on a header takes effect in the same frame.
            if (specs->SpecsDirty && specs->SpecsCount > 0) {
                g_sortColumn = (int)specs->Specs[0].ColumnUserID;
                g_sortDescending = specs->Specs[0].SortDirection == ImGuiSortDirection_Descending;
                specs->SpecsDirty = false;
            }
        }
        const std::vector<size_t>& order = ShownOrder(games);
        // A double click is only noted inside the loop and carried out after EndTable. Launching
        // records a play in the library, and the rows still to be drawn hold references into its
        // list.
        bool launch = false;
        size_t launchEntry = 0;
        ImGuiListClipper clipper;
        // The clipper steps only through the rows in view, so a large library costs little per
        // frame. It needs rows of equal height, which is why each cell holds a single line.
        clipper.Begin((int)order.size());
        while (clipper.Step()) {
            for (int row = clipper.DisplayStart; row < clipper.DisplayEnd; ++row) {
                const size_t idx = order[(size_t)row];
                const GameEntry& e = games[idx];
                // Keeps the widget IDs apart when two games have the same display name, and ties
                // them to the entry, not to the row it is shown in.
                ImGui::PushID((int)idx);
                ImGui::TableNextRow();
                ImGui::TableSetColumnIndex(0);
                const KQStringA name = U8(e.displayName);
                if (ImGui::Selectable(name.c_str(), g_selectedEntry == (int)idx,
                                      ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowDoubleClick)) {
                    g_selectedEntry = (int)idx;
                    if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
                        launch = true;
                        launchEntry = idx;
                    }
                }
                QVUIRecordItemRect(name.c_str());
                ImGui::TableSetColumnIndex(1);
                ImGui::TextUnformatted(TypeName(e));
                ImGui::TableSetColumnIndex(2);
                ImGui::Text("%zu", e.variants.size());
                ImGui::TableSetColumnIndex(3);
                // Zero means never played and shows a dash. If the time cannot be converted, the
                // text stays empty.
                if (e.lastPlayed) {
                    const time_t t = (time_t)e.lastPlayed;
                    struct tm local {};
                    char text[32] = "";
                    if (localtime_r(&t, &local))
                        strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
                    ImGui::TextUnformatted(text);
                } else {
                    ImGui::TextDisabled("\xE2\x80\x94");
                }
                ImGui::TableSetColumnIndex(4);
                ImGui::Text("%u", e.playCount);
                ImGui::PopID();
            }
        }
        ImGui::EndTable();
        if (launch)
            Launch(library, launchEntry);
    }

    // The selection may be -1 or past the end of a list that has shrunk, so both bounds are tested
    // before the entry is read. The button is disabled in the same cases.
    const bool canLaunch = g_selectedEntry >= 0 && (size_t)g_selectedEntry < games.size() &&
                           !games[(size_t)g_selectedEntry].variants.empty();
    ImGui::BeginDisabled(!canLaunch);
    if (Recorded(ImGui::Button("Launch", ImVec2(120, 0)), "Launch") && canLaunch)
        Launch(library, (size_t)g_selectedEntry);
    ImGui::EndDisabled();
}

void RenderSourcesTab(QVGameLibrary& library, SDL_Window* window) {
    const std::vector<GameSource>& sources = library.GetSources();
    // Removal waits until the table is finished, because CommitSources replaces the very list that
    // the loop walks by reference.
    int removeIdx = -1;
    const ImGuiTableFlags flags =
        ImGuiTableFlags_Resizable | ImGuiTableFlags_RowBg | ImGuiTableFlags_Borders | ImGuiTableFlags_ScrollY;
    if (ImGui::BeginTable("##SourcesTbl", 3, flags, ImVec2(0, TableHeight()))) {
        ImGui::TableSetupScrollFreeze(0, 1);
        ImGui::TableSetupColumn("Path", ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableSetupColumn("Type", ImGuiTableColumnFlags_WidthFixed, 90.0f);
        ImGui::TableSetupColumn("", ImGuiTableColumnFlags_WidthFixed, 80.0f);
        ImGui::TableHeadersRow();
        for (size_t i = 0; i < sources.size(); ++i) {
            const GameSource& s = sources[i];
            ImGui::PushID((int)i);
            ImGui::TableNextRow();
            ImGui::TableSetColumnIndex(0);
            const KQStringA path = U8(s.path);
            ImGui::TextUnformatted(path.c_str());
            ImGui::TableSetColumnIndex(1);
            ImGui::TextUnformatted(s.isArchive ? "Archive" : s.isFile ? "File" : "Folder");
            ImGui::TableSetColumnIndex(2);
            if (ImGui::SmallButton("Remove"))
                removeIdx = (int)i;
            QVUIRecordItemRect(("Remove " + std::string(path.c_str())).c_str());
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    if (removeIdx >= 0) {
        // The library hands out a const reference, so a changed copy is committed as a whole. The
        // selection is dropped afterwards, since purging entries can shift the indices of those
        // that remain.
        std::vector<GameSource> copy = sources;
        copy.erase(copy.begin() + removeIdx);
        CommitSources(library, std::move(copy));
        g_selectedEntry = -1;
    }

    if (Recorded(ImGui::Button("Add Folder..."), "Add Folder..."))
        QVUIShowOpenFolderDialog(AddFolderCallback, nullptr, window, nullptr);
    ImGui::SameLine();
    if (Recorded(ImGui::Button("Add File or Archive..."), "Add File or Archive..."))
        QVUIShowOpenFileDialog(QVUIDialogKey("glib"), AddFileCallback, nullptr, window,
                               kAddFileFilters, 2, false, nullptr);
    ImGui::SameLine();
    // Read once, so that the disabled state, the button text and the click test agree within the
    // frame even if a scan ends meanwhile. The recorded name stays "Rescan Now" whatever the
    // button shows.
    const bool scanning = library.IsScanning();
    ImGui::BeginDisabled(scanning);
    if (Recorded(ImGui::Button(scanning ? "Scanning..." : "Rescan Now"), "Rescan Now") && !scanning)
        library.StartScan();
    ImGui::EndDisabled();
}

void RenderOptionsTab(QVGameLibrary& library) {
    // The checkboxes edit a copy. Only when one of them was toggled is it handed back, saved and
    // flushed, so an idle frame writes nothing to disk.
    GameLibrarySettings settings = library.GetSettings();
    bool changed = false;
    changed |= Recorded(ImGui::Checkbox("Scan subfolders recursively", &settings.Recursive),
                        "Scan subfolders recursively");
    changed |= Recorded(ImGui::Checkbox("Match game art from other folders", &settings.CrossFolderArt),
                        "Match game art from other folders");
    changed |= Recorded(ImGui::Checkbox("Add booted games to library automatically", &settings.AddBootedToLibrary),
                        "Add booted games to library automatically");
    if (changed) {
        library.SetSettings(settings);
        library.SaveSettingsToRegistry();
        QVRegistryFlushToDisk();
    }
    ImGui::Separator();
    ImGui::Text("Library: %zu games", library.GetGames().size());
    const std::string ago = FormatAgo(library.GetLastScanTime());
    if (!ago.empty()) {
        ImGui::SameLine();
        ImGui::TextDisabled(" \xC2\xB7  last scan: %s", ago.c_str());
    }
    ImGui::Spacing();
    if (Recorded(ImGui::Button("Clear Play History", ImVec2(180, 0)), "Clear Play History")) {
        library.ClearHistory();
        library.SaveCache();
    }
    ImGui::SameLine();
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.60f, 0.18f, 0.18f, 1.0f));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0.75f, 0.22f, 0.22f, 1.0f));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(0.50f, 0.14f, 0.14f, 1.0f));
    if (Recorded(ImGui::Button("Clear Entire Library...", ImVec2(200, 0)), "Clear Entire Library..."))
        g_openClearLibPopup = true;
    // The count must equal the three colours pushed above, or the red would carry over to later
    // widgets.
    ImGui::PopStyleColor(3);
}

// Empties the sources and games in memory first and saves afterwards, so that what is saved is the
// empty state. Unlike CommitSources it starts no scan.
void ClearLibrary(QVGameLibrary& library) {
    library.SetSources({});
    library.GetGames().clear();
    library.SaveSettingsToRegistry();
    library.SaveCache();
    std::string dir = QVGetConfigDir().c_str();
    // Adds the slash only where it is missing: "/cfg" and "/cfg/" both give
    // "/cfg/gamelibrary.json.bak".
    if (dir.empty() || dir.back() != '/')
        dir += '/';
    for (const char* name : {"gamelibrary.json.bak", "gamelibrary.json.tmp"}) {
        const KQStringW path = KQTextU8ToW((dir + name).c_str(), -1);
        KQRemoveFile(path.c_str());
    }
    QVRegistryFlushToDisk();
    g_selectedEntry = -1;
}

void RenderPopups(QVGameLibrary& library) {
    if (g_openVariantPopup) {
        ImGui::OpenPopup("Pick variant##gamelib");
        g_openVariantPopup = false;
        ImGui::SetNextWindowSize(ImVec2(520, 0));
    }
    if (g_openClearLibPopup) {
        ImGui::OpenPopup("Clear Library?##gamelib");
        g_openClearLibPopup = false;
        ImGui::SetNextWindowSize(ImVec2(440, 0));
    }
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoSavedSettings;
    if (ImGui::BeginPopupModal("Pick variant##gamelib", nullptr, flags)) {
        std::vector<GameEntry>& games = library.GetGames();
        // The list can change between frames while the picker is open, for example through a
        // finished scan. An index beyond its end closes the popup instead of being read.
        if (g_variantEntryIdx >= games.size()) {
            ImGui::CloseCurrentPopup();
        } else {
            const GameEntry& e = games[g_variantEntryIdx];
            ImGui::Text("%s", U8(e.displayName).c_str());
            ImGui::Separator();
            // SIZE_MAX stands for no choice. The boot happens after the loop, when the variants
            // are no longer being walked.
            size_t picked = SIZE_MAX;
            for (size_t v = 0; v < e.variants.size(); ++v) {
                const GameVariant& variant = e.variants[v];
                const KQStringA label = U8(variant.label.empty() ? variant.path : variant.label);
                ImGui::PushID((int)v);
                if (ImGui::Selectable(label.c_str()))
                    picked = v;
                QVUIRecordItemRect(label.c_str());
                ImGui::PopID();
            }
            ImGui::Separator();
            if (Recorded(ImGui::Button("Cancel", ImVec2(120, 0)), "Cancel"))
                ImGui::CloseCurrentPopup();
            if (picked != SIZE_MAX) {
                BootVariant(library, g_variantEntryIdx, picked);
                ImGui::CloseCurrentPopup();
            }
        }
        ImGui::EndPopup();
    }
    if (ImGui::BeginPopupModal("Clear Library?##gamelib", nullptr, flags)) {
        ImGui::TextWrapped(
            "Remove all game sources and cached library data? This does not delete any game files on disk.");
        ImGui::Spacing();
        if (Recorded(ImGui::Button("Clear", ImVec2(120, 0)), "Clear")) {
            ClearLibrary(library);
            ImGui::CloseCurrentPopup();
        }
        ImGui::SameLine();
        if (Recorded(ImGui::Button("Cancel", ImVec2(120, 0)), "Cancel"))
            ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }
}

}  // namespace

// The order matters: the purge works against the new sources, and the flush can only write what
// the save has already put into the registry.
void CommitSources(QVGameLibrary& library, std::vector<GameSource> sources) {
    library.SetSources(std::move(sources));
    library.PurgeRemovedSourceEntries();
    library.SaveSettingsToRegistry();
    library.StartScan();
    QVRegistryFlushToDisk();
}

std::string FormatAgo(uint64 t) {
    if (t == 0)
        return {};
    const uint64 now = (uint64)time(nullptr);
    char text[64];
    // A time in the future, as after the clock was set back, also reads "just now". Testing it
    // first keeps the unsigned subtraction below from wrapping to a huge age.
    if (now < t || now - t < 60)
        return "just now";
    const uint64 d = now - t;
    // Whole units are cut off, not rounded: 3599 seconds give "59 min ago", 7300 give "2 hours
    // ago" and 200000 give "2 days ago".
    if (d < 3600)
        snprintf(text, sizeof text, "%d min ago", (int)(d / 60));
    else if (d < 86400)
        snprintf(text, sizeof text, "%d hours ago", (int)(d / 3600));
    else
        snprintf(text, sizeof text, "%d days ago", (int)(d / 86400));
    return text;
}

void BootVariant(QVGameLibrary& library, size_t entry, size_t variant) {
    std::vector<GameEntry>& games = library.GetGames();
    if (entry >= games.size() || variant >= games[entry].variants.size())
        return;
    // The boot is queued as a deferred action and not run in the middle of drawing. The close flag
    // is read after the window has ended, in QVUIRenderGameLibrary.
    QVUIPushDeferred(kQVDeferredAction_BootImage, U8(games[entry].variants[variant].path).c_str(), 0);
    library.RecordPlay(entry);
    g_pendingClose = true;
}

void AddFolderCallback(void*, const char* const* files, int) {
    // A null list or an empty one leaves an earlier pick waiting as it was. A new path replaces
    // one that has not yet been taken.
    if (!files || !files[0])
        return;
    std::lock_guard<std::mutex> lock(g_pendingMutex);
    g_pendingAddFolder = files[0];
}

void AddFileCallback(void*, const char* const* files, int) {
    if (!files || !files[0])
        return;
    std::lock_guard<std::mutex> lock(g_pendingMutex);
    g_pendingAddFile = files[0];
}

std::vector<size_t> ComputeShownOrder(const std::vector<GameEntry>& games, const char* filter, int column,
                                      bool descending) {
    const std::string f = filter;
    // Every name is converted once, up front, so that the comparison does not convert again at
    // each step of the sort. The array is indexed like the games, not like the filtered order.
    std::vector<std::string> names(games.size());
    std::vector<size_t> order;
    order.reserve(games.size());
    for (size_t i = 0; i < games.size(); ++i) {
        names[i] = U8(games[i].displayName).c_str();
        if (ContainsFolded(names[i], f))
            order.push_back(i);
    }
    auto less = [&](size_t a, size_t b) {
        const GameEntry& x = games[a];
        const GameEntry& y = games[b];
        switch (column) {
            case 1: return FirstType(x) < FirstType(y);
            case 2: return x.lastPlayed < y.lastPlayed;
            case 3: return x.playCount < y.playCount;
            case 4: return x.variants.size() > y.variants.size();
            default: return strcasecmp(names[a].c_str(), names[b].c_str()) < 0;
        }
    };
    // Descending swaps the arguments instead of negating the result. A negated comparison would
    // call two equal entries less than each other, which std::sort does not allow.
    if (descending)
        std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return less(b, a); });
    else
        std::sort(order.begin(), order.end(), less);
    return order;
}

const std::vector<size_t>& ShownOrder(const std::vector<GameEntry>& games) {
    uint64 history = 0;
    // Folds the play data into one number, so a recorded play is noticed although address and
    // count stay the same. Entries with time 100 and 2 plays, then 0 and 0, give 102 and then 102
    // * 31 = 3162. Overflow just wraps, as the type is unsigned.
    for (const GameEntry& e : games)
        history = history * 31 + (uint64)e.lastPlayed + e.playCount;
    if (g_shown.mpData != games.data() || g_shown.mCount != games.size() || g_shown.mHistorySum != history ||
        g_shown.mFilter != g_filterBuf || g_shown.mColumn != g_sortColumn ||
        g_shown.mbDescending != g_sortDescending) {
        g_shown.mpData = games.data();
        g_shown.mCount = games.size();
        g_shown.mHistorySum = history;
        g_shown.mFilter = g_filterBuf;
        g_shown.mColumn = g_sortColumn;
        g_shown.mbDescending = g_sortDescending;
        g_shown.mOrder = ComputeShownOrder(games, g_filterBuf, g_sortColumn, g_sortDescending);
    }
    return g_shown.mOrder;
}

void ResetGameLibraryWindowState() {
    {
        std::lock_guard<std::mutex> lock(g_pendingMutex);
        g_pendingAddFolder.clear();
        g_pendingAddFile.clear();
    }
    g_filterBuf[0] = 0;
    g_sortColumn = 0;
    g_sortDescending = false;
    g_selectedEntry = -1;
    g_variantEntryIdx = 0;
    g_openVariantPopup = false;
    g_openClearLibPopup = false;
    g_pendingClose = false;
    // Drops the cached order too. Otherwise a new list at the same address with equal values could
    // be shown in the old order.
    g_shown = ShownCache();
}

}  // namespace gamelibwin

void QVUIRenderGameLibrary(QVSimulator&, QVUIState& state, SDL_Window* window) {
    using namespace gamelibwin;
    GameBrowser_Init();
    QVGameLibrary* library = GetGameLibrary();
    ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowSize(ImVec2(780, 520), ImGuiCond_Appearing);
    ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    if (!ImGui::Begin("Game Library", &state.showGameLibrary, ImGuiWindowFlags_NoSavedSettings)) {
        // ImGui wants End even when Begin returns false. A collapsed window stops here, so scan
        // results and picked paths wait until it is open again.
        ImGui::End();
        return;
    }
    if (!library) {
        ImGui::TextWrapped("Game Library is not available.");
        QVUIRecordItemRect("Game Library is not available.");
        ImGui::End();
        return;
    }
    // Must come before anything takes a reference into the game list, since taking the results can
    // change that list.
    if (library->HasScanResults())
        library->ConsumeScanResults();
    TakePendingPaths(*library);
    if (ImGui::BeginTabBar("##GameLibTabs")) {
        const bool games = ImGui::BeginTabItem("Games");
        // Recorded right after BeginTabItem, while the tab itself is still the last item, and
        // whether or not the tab is open.
        QVUIRecordItemRect("Games");
        if (games) {
            RenderGamesTab(*library);
            ImGui::EndTabItem();
        }
        const bool sources = ImGui::BeginTabItem("Sources");
        QVUIRecordItemRect("Sources");
        if (sources) {
            RenderSourcesTab(*library, window);
            ImGui::EndTabItem();
        }
        const bool options = ImGui::BeginTabItem("Options");
        QVUIRecordItemRect("Options");
        if (options) {
            RenderOptionsTab(*library);
            ImGui::EndTabItem();
        }
        ImGui::EndTabBar();
    }
    RenderPopups(*library);
    ImGui::End();
    // Closing waits until the window has been ended, so the frame that starts a game is still
    // drawn in full.
    if (g_pendingClose) {
        state.showGameLibrary = false;
        g_pendingClose = false;
    }
}

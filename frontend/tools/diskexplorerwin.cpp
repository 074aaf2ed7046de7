/*
 * Draws the disk explorer window with Dear ImGui and turns clicks into calls on the shared
 * g_diskExplorer state. QVUIRenderDiskExplorer loads settings and handles pending requests, then
 * shows one of three bodies: the directory browser when a file system is mounted, the partition
 * list when there is just a block device, or a hint. File dialogs answer through callbacks, so
 * what an export needs is put in globals before the dialog opens. An action can replace the list
 * in mid-frame, so the row loops stop after one. QVUIDiskExplorerClose zeroes the stored window
 * size, which tells the poller that nothing is left to close.
 */
#include "diskexplorerwin.h"

#include "diskexplorer.h"
#include "fileviewformat.h"

#include <base/function.h>
#include <base/text.h>
#include <frontend/app/mainwindow.h>
#include <frontend/shell/filedialog.h>
#include <frontend/ui/uimain.h>
#include <frontend/ui/uirecord.h>
#include <frontend/ui/uistate.h>
#include <machine/simulator.h>
#include <sio/disk.h>

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

namespace diskexplorerwin {

// The position in this table is the mode number kept in mViewMode. kViewModeNames must stay in the
// same order, and the menu loop and the viewer's range check both use the count 6.
constexpr const char* kViewModeItems[] = {"Text: no line wrapping",
                                          "Text: wrap to window",
                                          "Text: wrap to GR.0 screen (38 columns)",
                                          "Hex dump",
                                          "Executable",
                                          "MAC/65"};
constexpr const char* kViewModeNames[] = {"Text", "Text (wrap)", "GR.0 (38 col)", "Hex dump", "Executable", "MAC/65"};

// The dialog calls pass the number of rows by hand (2 for this table), so a new row also needs a
// new count at those calls.
constexpr QVUIDialogFileFilter kDiskImageFilters[] = {{"Disk Images", "atr;xfd;dcm;pro;atx;gz;zip;atz"},
                                                      {"All Files", "*"}};
constexpr QVUIDialogFileFilter kPartitionExportFilters[] = {{"Atari Disk Image", "atr"}, {"All Files", "*"}};
constexpr QVUIDialogFileFilter kAllFilesFilters[] = {{"All Files", "*"}};
// Dialogs for whole disk images, those for partitions included, pass this key; dialogs for single
// files inside an image pass kFileKey.
constexpr long kDiskKey = QVUIDialogKey("disk");
constexpr long kFileKey = QVUIDialogKey("dexp");

// ImGui edits the caller's buffer in place, so the text has to outlive the frame. It holds 63
// characters and the terminator.
char newDirName[64] = "";
// Key of the entry to rename, set by the row menu; 0 means no target, and then the rename popup
// gets nothing to run.
QVDiskFSKey s_renameKey = 0;
char s_renameBuf[64] = "";
// Requests from the row menu, carried out by RenderBrowsing after the list is drawn. ImGui derives
// a popup's id from the id stack, so opening one inside a row would not match the BeginPopup call
// at window level.
bool s_wantNewDir = false;
bool s_wantRename = false;

// Widgets report their rectangles by label (the test mode clicks them by that name).
void Record(const char* label) { QVUIRecordItemRect(label); }

// Record is given a label and no rectangle, so it is called straight after the widget, before
// another item is drawn.
bool Item(const char* label, bool enabled = true, bool checked = false) {
    const bool chosen = ImGui::MenuItem(label, nullptr, checked, enabled);
    Record(label);
    return chosen;
}

// The disabled scope has to be closed under the same condition that opened it. The rectangle is
// recorded for a greyed button too, and the result is true only for an enabled one.
bool SmallButton(const char* label, bool enabled) {
    if (!enabled)
        ImGui::BeginDisabled();
    const bool pressed = ImGui::SmallButton(label);
    Record(label);
    if (!enabled)
        ImGui::EndDisabled();
    return pressed && enabled;
}

// The match is on the exact name "..", so the parent row is known by its name and not by its key.
bool IsParent(const DiskExplorerState::Entry& e) { return !strcmp(e.mFileName.c_str(), ".."); }

// A row that export can take: a file, not "..", with a key.
bool IsExportable(const DiskExplorerState::Entry& e) { return !e.mbIsDirectory && !IsParent(e) && e.mKey != 0; }

// The callback is the only thing that tells import from import as text; the key and filter are
// shared.
void OpenFileDialog(QVUIDialogCallback callback, SDL_Window* window) {
    QVUIShowOpenFileDialog(kFileKey, callback, nullptr, window, kAllFilesFilters, 1, false, nullptr);
}

void SaveFileDialog(QVUIDialogCallback callback, SDL_Window* window) {
    QVUIShowSaveFileDialog(kFileKey, callback, nullptr, window, kAllFilesFilters, 1, nullptr);
}

// Copies the key and date out of the row, so the export callback does not depend on the list still
// being the same when the user has picked a name. mDate counts only when mbDateValid is set.
void SetExportInfo(DiskExportInfo& info, const DiskExplorerState::Entry& e) {
    info.mKey = e.mKey;
    info.mbDateValid = e.mbDateValid;
    info.mDate = e.mDate;
}

// Queues every exportable selected row in list order and asks for the folder.
void ExportSelectedToFolder(bool asText, SDL_Window* window) {
    const DiskExplorerState& ex = g_diskExplorer;
    // Entries left from an earlier export are dropped first. With "..", a directory and two files
    // selected, the queue ends up with the two files.
    g_diskMultiExportEntries.clear();
    g_diskMultiExportAsText = asText;
    for (size_t i = 0; i < ex.mEntries.size(); ++i) {
        const DiskExplorerState::Entry& e = ex.mEntries[i];
        if (ex.mSelection[i] && IsExportable(e))
            g_diskMultiExportEntries.push_back({e.mKey, e.mFileName.c_str(), e.mbDateValid, e.mDate});
    }
    // The queue and the text flag are complete before the dialog opens, because the callback is
    // passed nullptr where a context could go.
    QVUIShowOpenFolderDialog(DiskExplorerMultiExportCallback, nullptr, window, nullptr);
}

void RenderMenuBar(QVSimulator& sim, QVUIState& state, SDL_Window* window) {
    DiskExplorerState& ex = g_diskExplorer;
    // ImGui wants EndMenuBar only after a BeginMenuBar that returned true; the same holds for the
    // menus below.
    if (!ImGui::BeginMenuBar())
        return;
    if (ImGui::BeginMenu("File")) {
        if (Item("Open Disk Image..."))
            QVUIShowOpenFileDialog(kDiskKey, DiskExplorerOpenCallback, nullptr, window, kDiskImageFilters, 2, false,
                                   nullptr);
        if (ImGui::BeginMenu("Open Mounted Drive")) {
            bool any = false;
            // Drives count from 0 here and from 1 in the label: index 0 is shown as D1: and index
            // 14 as D15:. Slots without an interface or an image are skipped.
            for (int drive = 0; drive < 15; ++drive) {
                QVDiskInterface* slot = static_cast<QVDiskInterface*>(sim.GetDiskInterface(drive));
                if (!slot || !slot->GetDiskImage())
                    continue;
                any = true;
                char label[16];
                snprintf(label, sizeof label, "D%d:", drive + 1);
                if (Item(label))
                    QVUIOpenDiskExplorerForMountedDrive(*slot);
            }
            // Keeps the submenu from opening as an empty box.
            if (!any)
                ImGui::TextDisabled("No disk images mounted");
            ImGui::EndMenu();
        }
        Record("Open Mounted Drive");
        ImGui::Separator();
        // This empties the explorer while its window is still being drawn. The menus are still
        // ended in order, and QVUIRenderDiskExplorer checks the flag afterwards to skip the body.
        if (Item("Close"))
            QVUIDiskExplorerClose(state);
        ImGui::EndMenu();
    }
    Record("File");
    if (ImGui::BeginMenu("View")) {
        for (int mode = 0; mode < 6; ++mode) {
            if (Item(kViewModeItems[mode], true, ex.mViewMode == mode)) {
                ex.mViewMode = mode;
                // The text is built again from the file data already in memory, so changing the
                // mode does not read the disk. With no data loaded the view stays invalid and the
                // viewer keeps its prompt.
                ex.FormatView();
                ex.mbViewValid = !ex.mFileData.empty();
            }
        }
        ImGui::EndMenu();
    }
    Record("View");
    if (ImGui::BeginMenu("Options")) {
        if (ImGui::BeginMenu("Filename Checking")) {
            // Strict and Relaxed are the two values of one flag. A mounted file system is told at
            // once; without one, only the state remembers the choice.
            if (Item("Strict", true, ex.mbStrictFilenames)) {
                ex.mbStrictFilenames = true;
                if (ex.mpFS)
                    ex.mpFS->SetStrictNameChecking(true);
            }
            if (Item("Relaxed", true, !ex.mbStrictFilenames)) {
                ex.mbStrictFilenames = false;
                if (ex.mpFS)
                    ex.mpFS->SetStrictNameChecking(false);
            }
            ImGui::Separator();
            // Unlike the name check, this only flips the flag in the state; the file system is not
            // called.
            if (Item("Adjust Conflicting Filenames", true, ex.mbAdjustFilenames))
                ex.mbAdjustFilenames = !ex.mbAdjustFilenames;
            ImGui::EndMenu();
        }
        Record("Filename Checking");
        ImGui::EndMenu();
    }
    Record("Options");
    ImGui::EndMenuBar();
}

// A popup with one name field, OK and Cancel (closes at once without a file system). OK or Enter
// with a non-empty name runs apply; a failure becomes the status and the popup stays open for
// another name. Cancel closes; the new-directory popup also empties its field then and on success.
void RenderNamePopup(const char* id, const char* prompt, const char* field, char* buf, size_t size, bool clear,
                     const char* failure, const kqfunction<void(IQVDiskFS&)>& apply) {
    DiskExplorerState& ex = g_diskExplorer;
    if (!ImGui::BeginPopup(id))
        return;
    // BeginPopup returned true, so EndPopup is still due on this early way out.
    if (!ex.mpFS) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return;
    }
    ImGui::TextUnformatted(prompt);
    ImGui::SetNextItemWidth(200);
    // The name field takes the keys as the popup opens.
    if (ImGui::IsWindowAppearing())
        ImGui::SetKeyboardFocusHere();
    // With this flag InputText returns true only for Enter, not for each edit, so typing alone
    // never submits the name.
    const bool entered = ImGui::InputText(field, buf, size, ImGuiInputTextFlags_EnterReturnsTrue);
    Record(field);
    const bool ok = ImGui::Button("OK");
    Record("OK");
    ImGui::SameLine();
    const bool cancelled = ImGui::Button("Cancel");
    Record("Cancel");
    // An empty apply makes OK and Enter do nothing, as an empty name does; Cancel still works
    // then.
    if ((ok || entered) && buf[0] && apply) {
        try {
            // The order matters: the change, then OnFSModified, then clearing and closing. An
            // exception from either call jumps past the last two, so the typed name is still in
            // the field beside the failure status.
            apply(*ex.mpFS);
            ex.OnFSModified();
            if (clear)
                buf[0] = 0;
            ImGui::CloseCurrentPopup();
        } catch (const std::exception& e) {
            ex.mStatus = std::string(failure) + e.what();
        }
    } else if (cancelled) {
        if (clear)
            buf[0] = 0;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

void RenderNewDirPopup() {
    // The lambda captures nothing and reads the current directory and the buffer when it runs, so
    // the folder goes where the user is at the moment of OK.
    RenderNamePopup("NewDirPopup", "Directory name:", "##dirname", newDirName, sizeof newDirName, true,
                    "Create dir failed: ",
                    [](IQVDiskFS& fs) { fs.CreateDir(g_diskExplorer.mCurrentDir, newDirName); });
}

void RenderRenamePopup() {
    // Stays empty while no rename target is set, which RenderNamePopup takes as nothing to apply.
    // The key is not cleared after a rename; the row menu overwrites it for the next one.
    kqfunction<void(IQVDiskFS&)> rename;
    if (s_renameKey)
        rename = [](IQVDiskFS& fs) { fs.RenameFile(s_renameKey, s_renameBuf); };
    RenderNamePopup("RenamePopup", "New name:", "##rename", s_renameBuf, sizeof s_renameBuf, false, "Rename failed: ",
                    rename);
}

// The context menu of row index; true when the list changed under it (the rest of the list is
// not drawn in this frame).
bool RenderRowMenu(int index, SDL_Window* window) {
    DiskExplorerState& ex = g_diskExplorer;
    // Sorts the whole selection into kinds, not just the row clicked. With "..", one directory and
    // two files selected, count is 4, files is 2 and both flags are true, so View, Rename, Delete
    // and both exports are greyed.
    int count = 0, files = 0;
    bool special = false, directory = false;
    for (size_t i = 0; i < ex.mEntries.size(); ++i) {
        if (!ex.mSelection[i])
            continue;
        const DiskExplorerState::Entry& e = ex.mEntries[i];
        ++count;
        // The parent row and rows without a key name nothing that could be changed or exported, so
        // one of them in the selection blocks those actions for all of it.
        if (IsParent(e) || e.mKey == 0)
            special = true;
        else if (e.mbIsDirectory)
            directory = true;
        else
            ++files;
    }
    const bool writable = !ex.mbReadOnly;
    const bool onlyFile = count == 1 && !special && !directory;

    if (Item("View", onlyFile)) {
        ex.mFocus = index;
        // The directory listing is not touched by a view, so the function goes on and returns
        // false.
        ex.LoadFileView(index);
    }
    ImGui::Separator();
    if (Item("New Folder...", writable))
        s_wantNewDir = true;
    // Directories may be renamed too; the condition asks only for a single selected row that is
    // not special.
    if (Item("Rename...", writable && count == 1 && !special)) {
        for (size_t i = 0; i < ex.mEntries.size(); ++i) {
            const DiskExplorerState::Entry& e = ex.mEntries[i];
            // Exactly one row is selected at this point, so the first match is the target. Its
            // present name fills the field as a starting text, cut to 63 characters if longer.
            if (ex.mSelection[i] && !IsParent(e) && e.mKey) {
                s_renameKey = e.mKey;
                snprintf(s_renameBuf, sizeof s_renameBuf, "%s", e.mFileName.c_str());
                s_wantRename = true;
                break;
            }
        }
    }
    if (Item("Delete", writable && count > 0 && !special)) {
        // Deleting can change the entries and the selection, so returning true makes
        // RenderFileList leave its loop before it uses an old index.
        ex.DeleteSelected();
        return true;
    }
    ImGui::Separator();
    if (Item("Import File...", writable))
        OpenFileDialog(DiskExplorerImportCallback, window);
    if (Item("Import File as Text...", writable))
        OpenFileDialog(DiskExplorerImportTextCallback, window);
    ImGui::Separator();
    // Stricter than the tool row's button: a directory in the selection greys the export here,
    // while the button skips it.
    const bool exportable = count > 0 && !special && !directory;
    for (const bool asText : {false, true}) {
        if (!Item(asText ? "Export File as Text..." : "Export File...", exportable))
            continue;
        // An enabled item means the selection holds files only, so files is at least 1. One file
        // gets a save dialog with its own name choice; from two on, a folder is asked for.
        if (files < 2) {
            SetExportInfo(asText ? g_diskExportTextInfo : g_diskExportInfo, ex.mEntries[size_t(index)]);
            SaveFileDialog(asText ? DiskExplorerExportTextCallback : DiskExplorerExportCallback, window);
        } else {
            ExportSelectedToFolder(asText, window);
        }
    }
    return false;
}

void RenderToolRow(SDL_Window* window) {
    DiskExplorerState& ex = g_diskExplorer;
    // Measured before the path is drawn, while the cursor is still at the start of the row and the
    // full width is available.
    const float avail = ImGui::GetContentRegionAvail().x;
    ImGui::Text("Path: %s", ex.mPath.c_str());
    Record("Path");
    // The row ends at the window's right edge (a fixed 200 pixels would leave "Write" outside
    // the window); a long path pushes it right.
    const ImGuiStyle& style = ImGui::GetStyle();
    // Adds up what the controls will need: the checkbox square, its gap and its label, then for
    // the three buttons the text, the padding on both sides and the spacing. Renaming a control
    // means changing the label here as well.
    float row = ImGui::GetFrameHeight() + style.ItemInnerSpacing.x + ImGui::CalcTextSize("Write").x;
    for (const char* label : {"Import...", "Export...", "New Dir..."})
        row += ImGui::CalcTextSize(label).x + 2 * style.FramePadding.x + style.ItemSpacing.x;
    // SameLine takes an offset within the window, but the item rectangle is in screen coordinates,
    // so the window position is subtracted. The larger value wins: if the controls would start at
    // 500 and the path ends at 560, they start just after 560.
    ImGui::SameLine(std::max(avail - row, ImGui::GetItemRectMax().x - ImGui::GetWindowPos().x + style.ItemSpacing.x));
    if (SmallButton("Import...", !ex.mbReadOnly))
        OpenFileDialog(DiskExplorerImportCallback, window);
    ImGui::SameLine();
    int exportable = 0, first = -1;
    for (size_t i = 0; i < ex.mEntries.size(); ++i) {
        // Rows that cannot be exported are passed over. A selected directory and one file give
        // exportable 1, with first at the file, and so the save dialog for a single file.
        if (ex.mSelection[i] && IsExportable(ex.mEntries[i])) {
            if (first < 0)
                first = int(i);
            ++exportable;
        }
    }
    if (SmallButton("Export...", exportable > 0)) {
        if (exportable == 1) {
            SetExportInfo(g_diskExportInfo, ex.mEntries[size_t(first)]);
            SaveFileDialog(DiskExplorerExportCallback, window);
        } else {
            ExportSelectedToFolder(false, window);
        }
    }
    ImGui::SameLine();
    // The popup can be opened directly from here, since this row is drawn at the same id level as
    // RenderNewDirPopup.
    if (SmallButton("New Dir...", !ex.mbReadOnly))
        ImGui::OpenPopup("NewDirPopup");
    ImGui::SameLine();
    // The box shows the opposite of mbReadOnly. Ticking it makes write true and calls
    // Remount(false); the next frame reads the state again, so the box shows what the remount
    // really gave.
    bool write = !ex.mbReadOnly;
    if (ImGui::Checkbox("Write", &write))
        ex.Remount(!write);
    Record("Write");
}

void RenderFileList(SDL_Window* window) {
    DiskExplorerState& ex = g_diskExplorer;
    constexpr ImGuiTableFlags kFlags = ImGuiTableFlags_Resizable | ImGuiTableFlags_Sortable | ImGuiTableFlags_RowBg |
                                       ImGuiTableFlags_Borders | ImGuiTableFlags_SizingStretchProp |
                                       ImGuiTableFlags_ScrollY;
    // The list takes 55 percent of the height left and the viewer gets the rest. EndTable must not
    // be called when BeginTable returns false.
    if (!ImGui::BeginTable("FileList", 4, kFlags, ImVec2(0, ImGui::GetContentRegionAvail().y * 0.55f)))
        return;
    // Keeps the header row in sight while the list scrolls.
    ImGui::TableSetupScrollFreeze(0, 1);
    ImGui::TableSetupColumn("Name", ImGuiTableColumnFlags_WidthStretch | ImGuiTableColumnFlags_DefaultSort, 0.40f);
    ImGui::TableSetupColumn("Sectors", ImGuiTableColumnFlags_WidthStretch, 0.15f);
    ImGui::TableSetupColumn("Size", ImGuiTableColumnFlags_WidthStretch, 0.20f);
    ImGui::TableSetupColumn("Date", ImGuiTableColumnFlags_WidthStretch, 0.25f);
    ImGui::TableHeadersRow();
    // The order is the listing's own: header clicks change nothing.
    if (ImGuiTableSortSpecs* specs = ImGui::TableGetSortSpecs())
        specs->SpecsDirty = false;

    const ImGuiIO& io = ImGui::GetIO();
    for (size_t row = 0; row < ex.mEntries.size(); ++row) {
        const int i = int(row);
        // Copied: a change below lists the directory again.
        const DiskExplorerState::Entry e = ex.mEntries[row];
        // The row number goes into the ids, so the "##row" popup and rows with equal labels stay
        // apart.
        ImGui::PushID(i);
        ImGui::TableNextRow();
        ImGui::TableSetColumnIndex(0);
        // Brackets mark a directory: DOS is shown as [DOS]. The recorded label has them too.
        const std::string label = e.mbIsDirectory ? "[" + std::string(e.mFileName.c_str()) + "]" : e.mFileName.c_str();
        bool changed = false;
        if (ImGui::Selectable(label.c_str(), ex.mSelection[row],
                              ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowDoubleClick)) {
            // A double click also arrives as a click, so the selection is updated first and the
            // directory is opened after it.
            ex.Click(i, io.KeyCtrl, io.KeyShift);
            if (e.mbIsDirectory && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
                // A current directory of 0 is the root. Its ".." row leads back to the partitions
                // when the file system came from a block device; deeper down, it goes up one
                // directory. The root test must come first.
                if (IsParent(e) && ex.mCurrentDir == 0 && ex.mpBlockDevice)
                    ex.ReturnToPartitionList();
                else if (IsParent(e))
                    ex.NavigateTo(ex.mpFS->GetParentDirectory(ex.mCurrentDir));
                else
                    ex.NavigateTo(e.mKey);
                changed = true;
            }
        }
        Record(label.c_str());
        // Skipped after a navigation, since the row index may no longer belong to the entry just
        // drawn.
        if (!changed && ImGui::BeginPopupContextItem("##row")) {
            // The popup is ended before the result is looked at, so the ImGui calls stay paired
            // even when the row was deleted.
            changed = RenderRowMenu(i, window);
            ImGui::EndPopup();
        }
        if (changed) {
            // The break jumps past the PopID at the loop's end, so the id is popped here.
            ImGui::PopID();
            break;
        }
        if (!e.mbIsDirectory) {
            ImGui::TableSetColumnIndex(1);
            ImGui::Text("%u", e.mSectors);
            ImGui::TableSetColumnIndex(2);
            ImGui::Text("%u", e.mBytes);
        }
        if (e.mbDateValid) {
            ImGui::TableSetColumnIndex(3);
            const KQExpandedDate& d = e.mDate;
            char date[32];
            // Two digits for the year: 5 March 1987, 14:07:09 becomes 03/05/87 14:07:09.
            snprintf(date, sizeof date, "%02u/%02u/%02u %02u:%02u:%02u", d.mMonth, d.mDay, d.mYear % 100, d.mHour,
                     d.mMinute, d.mSecond);
            ImGui::TextUnformatted(date);
            Record(date);
        }
        ImGui::PopID();
    }
    ImGui::EndTable();
}

void RenderViewer() {
    DiskExplorerState& ex = g_diskExplorer;
    ImGui::Separator();
    // A mode outside 0 to 5 would index past the table, so it is captioned as mode 2.
    ImGui::Text("View: %s", kViewModeNames[ex.mViewMode >= 0 && ex.mViewMode < 6 ? ex.mViewMode : 2]);
    Record("View:");
    if (ex.mbViewValid) {
        ImGui::SameLine();
        char bytes[32];
        // This is the size of the raw file data, not of the formatted text, which can be much
        // longer in a hex dump.
        snprintf(bytes, sizeof bytes, "(%u bytes)", unsigned(ex.mFileData.size()));
        ImGui::TextUnformatted(bytes);
        Record(bytes);
    }
    const bool wrap = ex.mViewMode == kQVFileViewTextWrapped;
    // Wrapped text never runs past the edge, so only the other modes get a horizontal scrollbar.
    // EndChild is due whatever BeginChild returns.
    ImGui::BeginChild("FileView", ImVec2(0, 0), true, wrap ? 0 : ImGuiWindowFlags_HorizontalScrollbar);
    if (!ex.mbViewValid)
        ImGui::TextDisabled("Select a file to view its contents.");
    else if (wrap) {
        ImGui::PushTextWrapPos(0.0f);
        // The text is passed by its bounds and not as a format, so a percent sign in a file is
        // shown as it is.
        ImGui::TextUnformatted(ex.mViewText.data(), ex.mViewText.data() + ex.mViewText.size());
        ImGui::PopTextWrapPos();
    } else
        ImGui::TextUnformatted(ex.mViewText.data(), ex.mViewText.data() + ex.mViewText.size());
    ImGui::EndChild();
    if (!ex.mStatus.empty()) {
        // The child took all the height that was left, so the cursor goes back up one line to keep
        // the status within the window.
        ImGui::SetCursorPosY(ImGui::GetCursorPosY() - ImGui::GetTextLineHeightWithSpacing());
        ImGui::TextDisabled("%s", ex.mStatus.c_str());
        Record("Status");
    }
}

void RenderBrowsing(SDL_Window* window) {
    RenderToolRow(window);
    // A remount that found no file system leaves nothing to list (the status says why).
    if (!g_diskExplorer.mpFS)
        return;
    RenderNewDirPopup();
    ImGui::Separator();
    RenderFileList(window);
    // The flag is cleared as the popup opens, or it would open again on the next frame.
    // RenderNewDirPopup has already run, so this popup appears one frame later; the rename popup
    // is drawn in the same frame.
    if (s_wantNewDir) {
        s_wantNewDir = false;
        ImGui::OpenPopup("NewDirPopup");
    }
    if (s_wantRename) {
        s_wantRename = false;
        ImGui::OpenPopup("RenamePopup");
    }
    RenderRenamePopup();
    RenderViewer();
}

void RenderPartitions(SDL_Window* window) {
    DiskExplorerState& ex = g_diskExplorer;
    ImGui::Text("Block Device - %d partition(s)", int(ex.mPartitions.size()));
    if (!ex.mStatus.empty()) {
        ImGui::TextDisabled("%s", ex.mStatus.c_str());
        Record("Status");
    }
    ImGui::Separator();
    constexpr ImGuiTableFlags kFlags = ImGuiTableFlags_Resizable | ImGuiTableFlags_RowBg | ImGuiTableFlags_Borders |
                                       ImGuiTableFlags_SizingStretchProp | ImGuiTableFlags_ScrollY;
    if (!ImGui::BeginTable("PartitionList", 4, kFlags, ImVec2(0, 0)))
        return;
    ImGui::TableSetupScrollFreeze(0, 1);
    ImGui::TableSetupColumn("Name", ImGuiTableColumnFlags_WidthStretch, 0.40f);
    ImGui::TableSetupColumn("Sectors", ImGuiTableColumnFlags_WidthStretch, 0.20f);
    ImGui::TableSetupColumn("Size", ImGuiTableColumnFlags_WidthStretch, 0.20f);
    ImGui::TableSetupColumn("Date", ImGuiTableColumnFlags_WidthStretch, 0.20f);
    ImGui::TableHeadersRow();
    // A partition that cannot be opened leaves a status text and the list in place; the exception
    // must not escape between Begin and End calls.
    const auto open = [&ex](int i) {
        try {
            ex.OpenPartition(i);
        } catch (const std::exception& e) {
            ex.mStatus = std::string("Open partition failed: ") + e.what();
        }
    };
    for (size_t row = 0; row < ex.mPartitions.size(); ++row) {
        const int i = int(row);
        // A copy, because opening a partition may change the list this row came from.
        const QVPartitionInfo p = ex.mPartitions[row];
        ImGui::PushID(i);
        ImGui::TableNextRow();
        ImGui::TableSetColumnIndex(0);
        const KQStringA name = KQTextWToU8(p.mName);
        bool opened = false;
        if (ImGui::Selectable(name.c_str(), ex.mSelectedPartition == i,
                              ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowDoubleClick)) {
            // A single click only marks the partition; opening takes a double click or the menu.
            ex.mSelectedPartition = i;
            if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
                open(i);
                opened = true;
            }
        }
        Record(name.c_str());
        if (!opened && ImGui::BeginPopupContextItem("##partition")) {
            if (Item("Open")) {
                open(i);
                opened = true;
            }
            ImGui::Separator();
            // Writing needs both the partition and the device under it to be writable. Export only
            // reads and has no such condition.
            if (Item("Import Disk Image...", !p.mbReadOnly && !ex.mpBlockDevice->IsReadOnly())) {
                // Stored before the dialog opens, since its callback gets no index.
                g_diskExplorerPartitionImportIdx = i;
                QVUIShowOpenFileDialog(kDiskKey, DiskExplorerPartitionImportCallback, nullptr, window,
                                       kDiskImageFilters, 2, false, nullptr);
            }
            if (Item("Export Disk Image...")) {
                g_diskExplorerPartitionExportIdx = i;
                QVUIShowSaveFileDialog(kDiskKey, DiskExplorerPartitionExportCallback, nullptr, window,
                                       kPartitionExportFilters, 2, nullptr);
            }
            ImGui::EndPopup();
        }
        if (opened) {
            ImGui::PopID();
            break;
        }
        ImGui::TableSetColumnIndex(1);
        ImGui::Text("%u", p.mSectorCount);
        ImGui::TableSetColumnIndex(2);
        // Sectors times sector size: 720 sectors of 128 bytes are shown as 92160.
        ImGui::Text("%u", p.mSectorCount * p.mSectorSize);
        ImGui::PopID();
    }
    ImGui::EndTable();
}

void RenderEmpty() {
    const DiskExplorerState& ex = g_diskExplorer;
    ImGui::TextWrapped("No disk image loaded. Use File > Open Disk Image to browse a disk.");
    if (!ex.mStatus.empty()) {
        ImGui::TextColored(ImVec4(1.0f, 0.4f, 0.4f, 1.0f), "%s", ex.mStatus.c_str());
        Record("Status");
    }
}

}  // namespace diskexplorerwin

// The settings are saved first, while the state and the window size still hold their values. The
// zeroed size also keeps the poller from closing a second time.
void QVUIDiskExplorerClose(QVUIState& state) {
    DiskExplorerSaveSettings();
    g_diskExplorer.Reset();
    g_diskExplorerWinSize[0] = g_diskExplorerWinSize[1] = 0;
    state.showDiskExplorer = false;
}

void QVUIRenderDiskExplorer(QVSimulator& sim, QVUIState& state, SDL_Window* window) {
    using namespace diskexplorerwin;
    // Both calls come before the drawing, so work left by dialog callbacks changes the state
    // before this frame lays out its rows.
    DiskExplorerLoadSettings();
    DiskExplorerProcessRequests();

    ImGui::SetNextWindowSize(ImVec2(850, 620), ImGuiCond_Appearing);
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    // The pivot of 0.5 puts the window's middle, not its corner, on the viewport's middle. Both
    // settings apply only as the window appears, so the user can move and resize it.
    ImGui::SetNextWindowPos(ImVec2(viewport->Pos.x + viewport->Size.x * 0.5f, viewport->Pos.y + viewport->Size.y * 0.5f),
                            ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    bool open = true;
    const bool expanded = ImGui::Begin("Disk Explorer", &open, ImGuiWindowFlags_MenuBar | ImGuiWindowFlags_NoSavedSettings);
    const ImVec2 pos = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
    // Stored while the window is collapsed too, before the early return. A size above zero is what
    // shows the poller that a close is still due.
    g_diskExplorerWinPos[0] = pos.x;
    g_diskExplorerWinPos[1] = pos.y;
    g_diskExplorerWinSize[0] = size.x;
    g_diskExplorerWinSize[1] = size.y;
    // The close box closes a collapsed window too.
    const bool escape = expanded && ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows) &&
                        ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), true);
    // End is due after Begin even for a collapsed window. Collapsing alone keeps the explorer
    // loaded and just skips the body.
    if (!open || escape || !expanded) {
        ImGui::End();
        if (!open || escape)
            QVUIDiskExplorerClose(state);
        return;
    }

    RenderMenuBar(sim, state, window);
    // File > Close may have emptied the state just now, so nothing more is drawn from it.
    if (!state.showDiskExplorer) {
        ImGui::End();
        return;
    }
    const DiskExplorerState& ex = g_diskExplorer;
    // The file system is tested first because a partition opened from a block device has both set;
    // the other order would show the partition list for ever.
    if (ex.mpFS)
        RenderBrowsing(window);
    else if (ex.mpBlockDevice)
        RenderPartitions(window);
    else
        RenderEmpty();
    ImGui::End();
}

bool QVUIDiskExplorerDropRectCorners(float& x0, float& y0, float& x1, float& y1) {
    ImVec2 pos, size;
    if (!QVUIDiskExplorerGetDropRect(pos, size))
        return false;
    // Turns position and size into two corners: a window at 100,50 of 850 by 620 gives 100,50 and
    // 950,670. The outputs are left as they were when false is returned.
    x0 = pos.x, y0 = pos.y, x1 = pos.x + size.x, y1 = pos.y + size.y;
    return true;
}

void QVUIRegisterDiskExplorerWindow() {
    // Order 19 in the shell's window table is the Disk Explorer's.
    QVUISetWindowRenderer(19, [](QVSimulator* sim, QVUIState& state) {
        // The renderer needs a simulator to list the mounted drives, so without one the explorer
        // is closed.
        if (sim)
            QVUIRenderDiskExplorer(*sim, state, g_pWindow);
        else
            QVUIDiskExplorerClose(state);
    });
    QVUISetWindowPoller(19, [](QVSimulator*, QVUIState& state) {
        if (!state.showDiskExplorer && (g_diskExplorerWinSize[0] > 0 || g_diskExplorerWinSize[1] > 0))
            QVUIDiskExplorerClose(state);
    });
}

/*
 * Lists a host folder or the inside of a ZIP archive and turns a tap on a row into booting,
 * mounting, picking or entering it. One global State holds the rows, the open archive and the
 * current mode, while the host folder itself is kept by the QVMobileUI functions. Navigation
 * changes the location and requests a refresh; the next RenderFileBrowser takes that request and
 * rebuilds the rows before drawing. The open functions set a mode and then show the browser, and a
 * finished choice or the back action ends the mode and selects the next screen. Taps on rows and
 * the back action are handled after the page has been closed.
 */
#include "filebrowser.h"

#include <frontend/gamelibrary/gamelibrary.h>
#include <frontend/ui/gaming/mobileui.h>
#include <frontend/ui/gaming/touchtoasts.h>
#include <frontend/ui/gaming/touchwidgets.h>
#include <frontend/ui/uideferred.h>
#include <frontend/ui/uimachine.h>
#include <frontend/ui/uirecord.h>
#include <frontend/ui/uistate.h>

#include <base/directory.h>
#include <base/exception.h>
#include <base/stream.h>
#include <base/text.h>
#include <base/vfspath.h>
#include <base/ziparchive.h>
#include <machine/options.h>

#include <imgui.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <utility>

namespace filebrowser {

// Everything the browser remembers between frames. The mode flags are separate fields, so the
// order in which Back and Tap test them decides which one wins.
struct State {
    std::vector<FileBrowserEntry> mEntries;
    // Empty means a host folder is shown; otherwise this is the host path of the open archive. All
    // navigation code branches on it.
    KQStringW mZipArchivePath;
    // Folder inside the archive, with '/' between levels and without a leading one; empty at the
    // archive's top level.
    KQStringW mZipInternalDir;
    bool mbShowAllFiles = false;
    bool mbROMFolderMode = false;
    KQStringW mROMDir;
    // Stays -1 until a firmware import has run, then holds the number of images found, which may
    // be 0.
    int mROMScanResult = -1;
    bool mbFolderPickerMode = false;
    // Held only while its picker is open: choosing moves it out and leaving the picker drops it,
    // so it runs at most once per opening.
    QVFileBrowserCallback mFolderPickerCallback;
    uint32 mFolderPickerReturnScreen = kQVMobileScreen_Settings;
    bool mbArchivePickerMode = false;
    QVFileBrowserCallback mArchivePickerCallback;
    uint32 mArchivePickerReturnScreen = kQVMobileScreen_Settings;
    // Counted from 0, so 0 is shown as D1: and 14 as D15:; -1 means the browser is not choosing a
    // disk to mount.
    int mMountTargetDrive = -1;
};

State g_state;

std::string U8(const KQStringW& s) { return KQTextWToU8(s.c_str(), -1).c_str(); }
KQStringW W(const char* s) { return KQTextU8ToW(s, -1); }

// The part after the last '/'.
KQStringW FileNameOf(const KQStringW& path) {
    const size_t slash = path.rfind(L'/');
    return slash == KQStringW::npos ? path : KQStringW(path.c_str() + slash + 1);
}

// The text after the last '.', lower-cased (ASCII letters); false without a '.'.
bool LowerExtension(const wchar_t* name, std::wstring& ext) {
    const wchar_t* dot = wcsrchr(name, L'.');
    if (!dot)
        return false;
    ext.clear();
    for (const wchar_t* p = dot + 1; *p; ++p)
        ext.push_back(*p >= L'A' && *p <= L'Z' ? (wchar_t)(*p + 32) : *p);
    return true;
}

bool IsZipRowName(const KQStringW& name) {
    std::wstring ext;
    return LowerExtension(name.c_str(), ext) && ext == L"zip";
}

// Mounting is not counted here: it browses with the same rows and archive handling as loading a
// game.
bool InAnyPickerMode() { return g_state.mbFolderPickerMode || g_state.mbArchivePickerMode || g_state.mbROMFolderMode; }

void Sort(std::vector<FileBrowserEntry>& entries) {
    std::sort(entries.begin(), entries.end(), [](const FileBrowserEntry& a, const FileBrowserEntry& b) {
        // Folders come before files, and names are compared only within the same kind.
        if (a.isDirectory != b.isDirectory)
            return a.isDirectory;
        // Code values as 32-bit numbers: upper case before lower case.
        return std::lexicographical_compare(a.name.begin(), a.name.end(), b.name.begin(), b.name.end(),
                                            [](wchar_t x, wchar_t y) { return (uint32)x < (uint32)y; });
    });
}

// Appends the rows of one host folder, unsorted; RefreshFileBrowser clears the list before and
// sorts it after.
void ListHostFolder(const KQStringW& dir) {
    KQStringW prefix = dir;
    // Exactly one separator is needed: "/home" becomes "/home/", while "/" stays as it is, so the
    // root's rows do not start with "//".
    if (!prefix.empty() && prefix.back() != L'/')
        prefix += L'/';
    const bool romMode = g_state.mbROMFolderMode;
    KQDirectoryIterator it(dir.c_str());
    while (it.Next()) {
        const KQStringW& name = it.GetName();
        // Drops hidden names as well as "." and "..", which would otherwise appear as folders;
        // going up has its own button.
        if (name.empty() || name[0] == L'.')
            continue;
        FileBrowserEntry e;
        e.name = name;
        e.fullPath = prefix + name;
        // Links are followed; a path that cannot be queried counts as a file.
        struct stat st;
        e.isDirectory = stat(U8(e.fullPath).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        bool keep;
        if (romMode)
            keep = e.isDirectory;
        else if (g_state.mbArchivePickerMode)
            keep = e.isDirectory || IsArchiveExtension(name.c_str());
        else
            keep = e.isDirectory || g_state.mbShowAllFiles || IsSupportedExtension(name.c_str());
        if (keep)
            g_state.mEntries.push_back(std::move(e));
    }
}

// An archive is a flat list of member paths, so the rows of one level are derived from the names
// that start with the current folder.
void ListArchiveFolder() {
    KQStringW prefix = g_state.mZipInternalDir;
    if (!prefix.empty() && prefix.back() != L'/')
        prefix += L'/';
    try {
        KQFileStream stream(g_state.mZipArchivePath.c_str(),
                            nsKQFile::kRead | nsKQFile::kDenyWrite | nsKQFile::kOpenExisting);
        KQZipArchive zip;
        zip.Init(&stream);
        std::vector<KQStringW> folders;
        const int count = zip.GetFileCount();
        for (int i = 0; i < count; ++i) {
            const KQStringW& member = zip.GetFileInfo(i).mFileName;
            // The size test also skips the entry for the folder itself: with prefix "games/" the
            // member "games/" has nothing left to show.
            if (member.size() <= prefix.size() || !member.starts_with(prefix))
                continue;
            const KQStringW rest(member.c_str() + prefix.size());
            const size_t slash = rest.find(L'/');
            // With prefix "games/", the member "games/a/b.atr" leaves "a/b.atr" and yields the
            // folder "a" with path "games/a". A second member below "a" finds it in folders and
            // adds no row.
            if (slash != KQStringW::npos) {
                const KQStringW folder = rest.substr(0, slash);
                if (std::find(folders.begin(), folders.end(), folder) != folders.end())
                    continue;
                folders.push_back(folder);
                // A folder row carries a path inside the archive, while a file row below carries a
                // complete VFS path. Tap relies on this difference.
                g_state.mEntries.push_back({folder, prefix + folder, true});
                continue;
            }
            if (g_state.mbROMFolderMode)
                continue;
            if (!g_state.mbShowAllFiles && !IsSupportedExtension(rest.c_str()))
                continue;
            // The VFS path names both archive and member, so mounting and booting can treat it
            // like a host path.
            g_state.mEntries.push_back(
                {rest, QVMakeVFSPathForZipFile(g_state.mZipArchivePath.c_str(), member.c_str()), false});
        }
    } catch (const std::exception&) {
        // A damaged or vanished archive is left silently.
        g_state.mZipArchivePath.clear();
        g_state.mZipInternalDir.clear();
    }
}

// Only requests the rebuild, so it can be called while the current rows are still in use.
void SetRefresh() { QVMobileUI_InvalidateFileBrowser(); }

// The back action: leaves any archive, then ends the mode that brought the browser up.
void Back(QVMobileUIState& state) {
    g_state.mZipArchivePath.clear();
    g_state.mZipInternalDir.clear();
    // The mount target is tested first, so it decides the screen even if a picker flag is set too.
    if (g_state.mMountTargetDrive >= 0) {
        g_state.mMountTargetDrive = -1;
        state.screen = kQVMobileScreen_DiskManager;
    } else if (g_state.mbFolderPickerMode) {
        g_state.mbFolderPickerMode = false;
        g_state.mFolderPickerCallback = nullptr;
        state.screen = g_state.mFolderPickerReturnScreen;
    } else if (g_state.mbArchivePickerMode) {
        g_state.mbArchivePickerMode = false;
        g_state.mArchivePickerCallback = nullptr;
        SetRefresh();
        state.screen = g_state.mArchivePickerReturnScreen;
    } else if (g_state.mbROMFolderMode) {
        g_state.mbROMFolderMode = false;
        state.screen = kQVMobileScreen_Settings;
    } else {
        state.screen = kQVMobileScreen_GameBrowser;
    }
}

// False without a machine, so callers still need their own null check before using one.
bool SessionEngaged() {
    IQVUIMachine* m = QVUIGetMachine();
    return m && m->IsNetplaySessionEngaged();
}

constexpr const char* kSessionTitle = "Online Session";
constexpr const char* kSessionBootText =
    "Games cannot be started here while an online session is running: the other machine would no "
    "longer match.";

void Mount(QVMobileUIState& state, const FileBrowserEntry& e) {
    // Taken before any return, so a refused, failed or successful mount all end mount mode and
    // lead to the disk manager.
    const int drive = std::exchange(g_state.mMountTargetDrive, -1);
    state.screen = kQVMobileScreen_DiskManager;
    IQVUIMachine* m = QVUIGetMachine();
    if (SessionEngaged()) {
        ShowInfoModal(kSessionTitle, kQVMobileSessionDiskText);
        return;
    }
    if (!m)
        return;
    try {
        // The general default applies unless the drive reports a write mode of its own, which then
        // takes precedence.
        QVMediaWriteMode mode = (QVMediaWriteMode)g_QVOptions.mDefaultWriteMode;
        QVMediaWriteMode slotMode;
        if (m->GetDiskInterfaceWriteMode((uint32)drive, slotMode))
            mode = slotMode;
        // The recent list and the success message follow the mount, so an exception from it skips
        // both and shows the error instead.
        m->MountDisk((uint32)drive, e.fullPath.c_str(), mode);
        m->AddMRU(e.fullPath.c_str());
        char text[1024];
        snprintf(text, sizeof text, "Mounted into D%d:\n\n%s", drive + 1, U8(e.fullPath).c_str());
        QVTouchPushFeedback("Disk Mounted", text, kQVTouchToastSeverity_Success, false, 4000);
    } catch (const std::exception& ex) {
        ShowInfoModal("Mount Failed", ex.what());
    }
}

void Boot(QVMobileUIState& state, int index, const FileBrowserEntry& e) {
    // Checked before the state is touched, so a refusal leaves the browser open with its
    // selection.
    if (SessionEngaged()) {
        ShowInfoModal(kSessionTitle, kSessionBootText);
        return;
    }
    state.fileBrowserSelection = index;
    // The image is queued, not loaded here. The screen changes at once and gameLoaded is set
    // without waiting for the result; QVMobileUI_SaveSuspendState later reads that flag.
    QVUIPushDeferred(kQVDeferredAction_BootImage, U8(e.fullPath).c_str(), 0);
    state.gameLoaded = true;
    state.screen = kQVMobileScreen_Game;
    if (IQVUIMachine* m = QVUIGetMachine())
        m->Resume();
}

// The order of the tests matters: folders open in every mode, and a ZIP on the host is entered
// before the mount target is considered, so it can be browsed for a disk. A ZIP inside an archive
// is not entered; it goes on to mounting or booting.
void Tap(QVMobileUIState& state, int index) {
    // A copy: the callbacks and the refresh may replace the list.
    const FileBrowserEntry e = g_state.mEntries[(size_t)index];
    const bool inArchive = !g_state.mZipArchivePath.empty();
    if (e.isDirectory) {
        if (inArchive) {
            // Here the row's path is relative to the archive. It must not become the host folder,
            // which stays put and is shown again on leaving the archive.
            g_state.mZipInternalDir = e.fullPath;
        } else {
            QVMobileUI_SetFileBrowserDir(e.fullPath);
            SaveFileBrowserDir(e.fullPath);
        }
        SetRefresh();
        // The selection is a row index and would mark an unrelated row in the new list.
        state.fileBrowserSelection = -1;
    } else if (g_state.mbArchivePickerMode && IsArchiveExtension(e.name.c_str())) {
        // Flag, callback and screen are settled before the callback runs, so it may open another
        // picker or choose another screen without being overwritten.
        g_state.mbArchivePickerMode = false;
        QVFileBrowserCallback callback = std::exchange(g_state.mArchivePickerCallback, nullptr);
        SetRefresh();
        state.screen = g_state.mArchivePickerReturnScreen;
        if (callback)
            callback(e.fullPath);
        state.fileBrowserSelection = -1;
    } else if (!inArchive && !InAnyPickerMode() && IsZipRowName(e.name)) {
        g_state.mZipArchivePath = e.fullPath;
        g_state.mZipInternalDir.clear();
        SetRefresh();
        state.fileBrowserSelection = -1;
    } else if (g_state.mMountTargetDrive >= 0) {
        Mount(state, e);
    } else if (!InAnyPickerMode()) {
        Boot(state, index, e);
    }
}

// Scans the shown host folder and leaves firmware mode whatever the outcome. Without a machine the
// count stays 0 and the message says that nothing was found.
void ImportROMFolder(QVMobileUIState& state) {
    g_state.mROMDir = QVMobileUI_GetFileBrowserDir();
    int found = 0;
    if (IQVUIMachine* m = QVUIGetMachine()) {
        found = m->ScanFirmwareFolder(g_state.mROMDir.c_str());
        // Follows the scan, so the reload can use what the scan has just found.
        m->ReloadFirmware();
    }
    g_state.mROMScanResult = found;
    g_state.mbROMFolderMode = false;
    state.screen = kQVMobileScreen_Settings;
    const std::string folder = U8(g_state.mROMDir);
    char text[1024];
    if (found > 0) {
        // The plural depends on the count: 1 gives "1 ROM file", 2 gives "2 ROM files".
        snprintf(text, sizeof text, "Found %d ROM file%s in:\n\n%s\n\nThese firmware images are now available.", found,
                 found == 1 ? "" : "s", folder.c_str());
        ShowInfoModal("ROMs Imported", text);
    } else {
        snprintf(text, sizeof text,
                 "No recognized Atari ROM files were found in:\n\n%s\n\nQuelvan identifies firmware by content hash, "
                 "so\nunmodified ROMs are detected automatically.\nThe built-in replacement kernel is still "
                 "available.",
                 folder.c_str());
        ShowInfoModal("No ROMs Found", text);
    }
}

std::string HomeFolderU8() {
    const char* home = getenv("HOME");
    return home ? home : "";
}

ImVec4 Color(QVMobileColor c) { return ImGui::ColorConvertU32ToFloat4(QVMobileColorU32(c)); }

// A navigation button that follows on the line while it fits.
bool NavButton(const char* label, float width, float height, bool selected, bool& first, float& lastRight) {
    const ImGuiStyle& style = ImGui::GetStyle();
    if (!first) {
        const float avail = ImGui::GetWindowContentRegionMax().x;
        // Both sides are measured from the window's left edge. With 400 available, a last edge at
        // 250 and spacing 8, a button 100 wide ends at 358 and stays on the line; one 150 wide
        // would end at 408 and wraps.
        if (lastRight + style.ItemSpacing.x + width <= avail)
            ImGui::SameLine();
    }
    first = false;
    const bool pressed =
        QVTouchButton(label, ImVec2(width, height), selected ? kQVTouchButtonStyle_Accent : kQVTouchButtonStyle_Plain);
    // Must come directly after the button, because the recorded rectangle and the right edge below
    // belong to the last item drawn.
    QVUIRecordItemRect(label);
    lastRight = ImGui::GetItemRectMax().x - ImGui::GetWindowPos().x;
    return pressed;
}

}  // namespace filebrowser

// ---- model

bool IsSupportedExtension(const wchar_t* name) {
    std::wstring ext;
    if (!name || !filebrowser::LowerExtension(name, ext))
        return false;
    // Only "gz" has two letters and the table holds three-letter entries, so other lengths are
    // rejected without a search. A new extension of another length needs a change here too.
    if (ext.size() == 2)
        return ext == L"gz";
    if (ext.size() != 3)
        return false;
    static constexpr const wchar_t* kExtensions[] = {L"xex", L"atr", L"car", L"bin", L"rom", L"cas",
                                                     L"dcm", L"atz", L"zip", L"xfd", L"atx", L"obx",
                                                     L"com", L"exe", L"pro", L"wav"};
    for (const wchar_t* e : kExtensions)
        if (ext == e)
            return true;
    return false;
}

// While an archive is open the argument is not used: the rows come from the archive and the host
// folder stays as it was.
void RefreshFileBrowser(const KQStringW& dir) {
    using namespace filebrowser;
    g_state.mEntries.clear();
    if (g_state.mZipArchivePath.empty()) {
        QVMobileUI_SetFileBrowserDir(dir);
        ListHostFolder(dir);
    } else {
        ListArchiveFolder();
        // A damaged archive was left: its folder, not an empty list.
        if (g_state.mZipArchivePath.empty()) {
            g_state.mEntries.clear();
            ListHostFolder(QVMobileUI_GetFileBrowserDir());
        }
    }
    Sort(g_state.mEntries);
    // The request is consumed here as well, so a direct call does not cause a second rebuild on
    // the next frame.
    QVMobileUI_TakeFileBrowserRefresh();
}

// Goes up one level. Inside an archive it moves towards the top level first, and from there back
// to the host folder that was shown before.
void NavigateUp() {
    using namespace filebrowser;
    if (g_state.mZipArchivePath.empty()) {
        const KQStringW& dir = QVMobileUI_GetFileBrowserDir();
        if (dir.empty() || dir == L"/")
            return;
        KQStringW copy = dir;
        // Trailing separators would make the last '/' the end of the path and the parent the same
        // folder: "/home/user/" is cut to "/home/user", whose parent is "/home".
        while (!copy.empty() && copy.back() == L'/')
            copy.pop_back();
        const size_t slash = copy.rfind(L'/');
        // A '/' at position 0, as in "/home", means the parent is the root; cutting there would
        // give an empty path.
        const KQStringW parent = slash == KQStringW::npos || slash == 0 ? KQStringW(L"/") : copy.substr(0, slash);
        QVMobileUI_SetFileBrowserDir(parent);
        SetRefresh();
        SaveFileBrowserDir(parent);
        return;
    }
    if (g_state.mZipInternalDir.empty()) {
        g_state.mZipArchivePath.clear();
    } else {
        KQStringW copy = g_state.mZipInternalDir;
        while (!copy.empty() && copy.back() == L'/')
            copy.pop_back();
        const size_t slash = copy.rfind(L'/');
        // "games/a" becomes "games", and "games" has no '/' and becomes empty, the archive's top
        // level.
        g_state.mZipInternalDir = slash == KQStringW::npos ? KQStringW() : copy.substr(0, slash);
    }
    SetRefresh();
}

// Leaves any open archive first; otherwise the refresh would go on listing the archive instead of
// the new folder. A null path becomes an empty one.
void JumpToDirectory(const char* path) {
    using namespace filebrowser;
    g_state.mZipArchivePath.clear();
    g_state.mZipInternalDir.clear();
    const KQStringW dir = W(path ? path : "");
    QVMobileUI_SetFileBrowserDir(dir);
    SetRefresh();
    SaveFileBrowserDir(dir);
}

// ---- modes

void QVFileBrowser_OpenForMount(QVMobileUIState& state, int drive) {
    // Drives 0 to 14 are accepted; any other number opens the browser without a mount target.
    filebrowser::g_state.mMountTargetDrive = drive >= 0 && drive <= 14 ? drive : -1;
    filebrowser::g_state.mbROMFolderMode = false;
    QVMobileUI_OpenFileBrowser(state);
}

void QVFileBrowser_OpenFolderPicker(QVMobileUIState& state, QVFileBrowserCallback callback, uint32 returnScreen) {
    using namespace filebrowser;
    // The picker returns a host folder, so an archive left open is closed before it starts.
    g_state.mZipArchivePath.clear();
    g_state.mZipInternalDir.clear();
    g_state.mbArchivePickerMode = false;
    g_state.mArchivePickerCallback = nullptr;
    g_state.mbFolderPickerMode = true;
    g_state.mFolderPickerCallback = std::move(callback);
    g_state.mFolderPickerReturnScreen = returnScreen;
    QVMobileUI_OpenFileBrowser(state);
}

void QVFileBrowser_OpenArchivePicker(QVMobileUIState& state, QVFileBrowserCallback callback, uint32 returnScreen) {
    using namespace filebrowser;
    // Ends a folder picker and releases its callback, so the two pickers are not active together.
    g_state.mbFolderPickerMode = false;
    g_state.mFolderPickerCallback = nullptr;
    g_state.mbArchivePickerMode = true;
    g_state.mArchivePickerCallback = std::move(callback);
    g_state.mArchivePickerReturnScreen = returnScreen;
    QVMobileUI_OpenFileBrowser(state);
}

void QVFileBrowser_OpenROMFolder(QVMobileUIState& state) {
    filebrowser::g_state.mbROMFolderMode = true;
    QVMobileUI_OpenFileBrowser(state);
}

void QVFileBrowser_OpenForGame(QVMobileUIState& state) {
    filebrowser::g_state.mbROMFolderMode = false;
    QVMobileUI_OpenFileBrowser(state);
}

// These return references to the live state: the next refresh or navigation changes what they
// refer to, so copy what must last longer.
const std::vector<FileBrowserEntry>& QVFileBrowser_GetEntries() { return filebrowser::g_state.mEntries; }
const KQStringW& QVFileBrowser_GetArchivePath() { return filebrowser::g_state.mZipArchivePath; }
const KQStringW& QVFileBrowser_GetArchiveFolder() { return filebrowser::g_state.mZipInternalDir; }
bool QVFileBrowser_IsShowingAllFiles() { return filebrowser::g_state.mbShowAllFiles; }
int QVFileBrowser_GetMountTarget() { return filebrowser::g_state.mMountTargetDrive; }
bool QVFileBrowser_IsFolderPickerMode() { return filebrowser::g_state.mbFolderPickerMode; }
bool QVFileBrowser_IsArchivePickerMode() { return filebrowser::g_state.mbArchivePickerMode; }
bool QVFileBrowser_IsROMFolderMode() { return filebrowser::g_state.mbROMFolderMode; }
const KQStringW& QVFileBrowser_GetROMDir() { return filebrowser::g_state.mROMDir; }
int QVFileBrowser_GetROMScanResult() { return filebrowser::g_state.mROMScanResult; }

// Inside an archive the text starts with the archive's file name rather than its host path, and
// ends with '/'.
std::string QVFileBrowser_GetLocationText(bool shortened) {
    using namespace filebrowser;
    std::string full;
    if (g_state.mZipArchivePath.empty()) {
        full = U8(QVMobileUI_GetFileBrowserDir());
    } else {
        full = U8(FileNameOf(g_state.mZipArchivePath)) + "/";
        if (!g_state.mZipInternalDir.empty())
            full += U8(g_state.mZipInternalDir) + "/";
    }
    if (!shortened || full.empty())
        return full;
    // From the second '/' counted back from the end, unless that is the first character.
    int found = 0;
    for (size_t i = full.size(); i-- > 0;) {
        if (full[i] != '/')
            continue;
        // "/home/user/games" becomes ".../user/games". "/home/user" stays whole, because its
        // second '/' from the end is the first character. For "pack.zip/games/" the closing '/'
        // counts too, giving ".../games/".
        if (++found == 2) {
            if (i == 0)
                break;
            return "..." + full.substr(i, 255);
        }
    }
    return full;
}

// Looks in the desktop's user-dirs.dirs first and falls back to Downloads under the home folder.
// Only the fallback is checked for existence; an empty result means no folder is known.
std::string QVFileBrowser_GetDownloadsFolder() {
    using namespace filebrowser;
    const std::string home = HomeFolderU8();
    std::string config;
    // An empty XDG_CONFIG_HOME counts as unset.
    if (const char* xdg = getenv("XDG_CONFIG_HOME"); xdg && *xdg)
        config = xdg;
    else if (!home.empty())
        config = home + "/.config";
    if (!config.empty()) {
        std::ifstream in(config + "/user-dirs.dirs");
        std::string line;
        while (std::getline(in, line)) {
            const size_t start = line.find_first_not_of(" \t");
            // The name must be the first text on the line, so a line commented out with '#' does
            // not match. 17 is the length of the name including '='.
            if (start == std::string::npos || line.compare(start, 17, "XDG_DOWNLOAD_DIR=") != 0)
                continue;
            std::string value = line.substr(start + 17);
            // Trailing blanks and a carriage return go first; otherwise the closing quote would
            // not be the last character and the quotes would stay.
            while (!value.empty() && (value.back() == '\r' || value.back() == ' ' || value.back() == '\t'))
                value.pop_back();
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                value = value.substr(1, value.size() - 2);
            // With home "/home/u", "$HOME/Downloads" becomes "/home/u/Downloads" and passes the
            // test for an absolute path below.
            if (value.compare(0, 5, "$HOME") == 0)
                value = home + value.substr(5);
            // The file's rules: an absolute path or one under $HOME; anything else is ignored.
            if (!value.empty() && value[0] == '/')
                return value;
        }
    }
    if (!home.empty()) {
        const std::string downloads = home + "/Downloads";
        struct stat st;
        if (stat(downloads.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            return downloads;
    }
    return std::string();
}

// Compares text only; links and ".." are not resolved.
bool QVFileBrowser_FolderContains(const std::string& folder, const std::string& shown) {
    std::string f = folder;
    while (f.size() > 1 && f.back() == '/')
        f.pop_back();
    if (f.empty() || shown.compare(0, f.size(), f) != 0)
        return false;
    // The match must end at a path boundary: "/home/u" contains "/home/u" and "/home/u/games", but
    // not "/home/user".
    return shown.size() == f.size() || shown[f.size()] == '/';
}

void QVFileBrowser_ResetForTests() { filebrowser::g_state = filebrowser::State(); }

// ---- page

void RenderFileBrowser(QVUIState&, QVMobileUIState& state) {
    using namespace filebrowser;
    // Done before anything is drawn, so the rows and the location shown in this frame belong
    // together.
    if (QVMobileUI_TakeFileBrowserRefresh())
        RefreshFileBrowser(QVMobileUI_GetFileBrowserDir());

    const QVMobilePalette& pal = QVMobileGetPalette();
    const float c = QVMobileUI_GetContentScale();
    if (!QVMobileUI_BeginPage("##FileBrowser", state)) {
        // The page is ended even when it did not open.
        QVMobileUI_EndPage();
        return;
    }

    bool back = QVMobileUI_BackPressed();

    // Header: "<" and the title.
    if (QVTouchButton("<##fbback", ImVec2(48 * c, 48 * c), kQVTouchButtonStyle_TextOnly))
        back = true;
    QVUIRecordItemRect("<");
    char title[64];
    if (g_state.mMountTargetDrive >= 0)
        snprintf(title, sizeof title, "Mount into D%d:", g_state.mMountTargetDrive + 1);
    else
        snprintf(title, sizeof title, "%s",
                 g_state.mbFolderPickerMode    ? "Select Folder"
                 : g_state.mbArchivePickerMode ? "Select ZIP Archive"
                 : g_state.mbROMFolderMode     ? "Select Firmware Folder"
                                               : "Load Game");
    ImGui::SameLine();
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + (48 * c - ImGui::GetTextLineHeight()) / 2);
    ImGui::PushStyleColor(ImGuiCol_Text, Color(pal.titleText));
    ImGui::TextUnformatted(title);
    ImGui::PopStyleColor();
    QVUIRecordItemRect(title);
    ImGui::Separator();

    // Location.
    const std::string location = QVFileBrowser_GetLocationText(true);
    ImGui::PushStyleColor(ImGuiCol_Text, Color(pal.textMuted));
    ImGui::TextUnformatted(location.c_str());
    ImGui::PopStyleColor();
    QVUIRecordItemRect(("location:" + location).c_str());
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", QVFileBrowser_GetLocationText(false).c_str());

    // Navigation.
    const bool inArchive = !g_state.mZipArchivePath.empty();
    const KQStringW& dirW = QVMobileUI_GetFileBrowserDir();
    const std::string dir = U8(dirW);
    const float navH = 44 * c;
    bool first = true;
    float lastRight = 0;
    // Inside an archive the button stays usable even if the host folder is the root, since it then
    // leads out of the archive.
    const bool upDisabled = !inArchive && (dirW.empty() || dirW == L"/");
    ImGui::BeginDisabled(upDisabled);
    if (NavButton("..##up", 64 * c, navH, false, first, lastRight))
        NavigateUp();
    ImGui::EndDisabled();

    const std::string downloads = QVFileBrowser_GetDownloadsFolder();
    const std::string home = HomeFolderU8();
    const bool inDownloads = !downloads.empty() && QVFileBrowser_FolderContains(downloads, dir);
    const bool inHome = !home.empty() && QVFileBrowser_FolderContains(home, dir);
    // Usually both folders contain the path, and the longer, more specific one is highlighted.
    // With "/home/u" and "/home/u/Downloads", a path below the latter selects Downloads; equal
    // lengths also select Downloads.
    const bool homeSelected = inHome && (!inDownloads || home.size() > downloads.size());
    const bool downloadsSelected = inDownloads && !homeSelected;
    const bool rootSelected = !inDownloads && !inHome && (dir == "/" || dir.compare(0, 2, "//") == 0);
    const float pad = 2 * 16 * c;
    // The button is drawn in any case; a tap without a known folder does nothing.
    if (NavButton("Downloads", ImGui::CalcTextSize("Downloads").x + pad, navH, downloadsSelected, first, lastRight) &&
        !downloads.empty())
        JumpToDirectory(downloads.c_str());
    if (NavButton("Home", ImGui::CalcTextSize("Home").x + pad, navH, homeSelected, first, lastRight))
        JumpToDirectory(home.empty() ? "/" : home.c_str());
    if (NavButton("/", 40 * c, navH, rootSelected, first, lastRight))
        JumpToDirectory("/");
    // The mode is tested first, so in a picker the button is not even drawn.
    if (!InAnyPickerMode() &&
        NavButton("All (*)", ImGui::CalcTextSize("All (*)").x + pad, navH, g_state.mbShowAllFiles, first, lastRight)) {
        g_state.mbShowAllFiles = !g_state.mbShowAllFiles;
        SetRefresh();
    }

    if (g_state.mbROMFolderMode) {
        const bool use = QVTouchButton("Use This Folder", ImVec2(-1, 48 * c), kQVTouchButtonStyle_Accent);
        QVUIRecordItemRect("Use This Folder");
        if (use)
            ImportROMFolder(state);
    }
    if (g_state.mbFolderPickerMode) {
        const bool select = QVTouchButton("Select This Folder", ImVec2(-1, 48 * c), kQVTouchButtonStyle_Accent);
        QVUIRecordItemRect("Select This Folder");
        if (select) {
            // A copy, because the callback may move the browser elsewhere. As in Tap, the mode is
            // ended and the screen set before the callback runs.
            const KQStringW chosen = QVMobileUI_GetFileBrowserDir();
            g_state.mbFolderPickerMode = false;
            state.screen = g_state.mFolderPickerReturnScreen;
            QVFileBrowserCallback callback = std::exchange(g_state.mFolderPickerCallback, nullptr);
            if (callback)
                callback(chosen);
        }
    }
    ImGui::Separator();

    if (!g_state.mZipArchivePath.empty()) {
        ImVec4 bg = Color(pal.accent);
        bg.w *= pal.isDark ? 0.25f : 0.14f;
        ImGui::PushStyleColor(ImGuiCol_ChildBg, bg);
        ImGui::PushStyleColor(ImGuiCol_Border, Color(pal.accent));
        const float lineH = ImGui::GetTextLineHeightWithSpacing();
        // Room for three text lines plus the padding above and below: lines of 20 with padding 8
        // give 76.
        const float bannerH = lineH * 3 + ImGui::GetStyle().WindowPadding.y * 2;
        ImGui::BeginChild("ZipBanner", ImVec2(0, bannerH), true, ImGuiWindowFlags_NoScrollbar);
        ImGui::PushStyleColor(ImGuiCol_Text, Color(pal.accent));
        ImGui::Text("Inside archive: %s", U8(FileNameOf(g_state.mZipArchivePath)).c_str());
        ImGui::PopStyleColor();
        ImGui::PushStyleColor(ImGuiCol_Text, Color(pal.textMuted));
        if (!g_state.mZipInternalDir.empty()) {
            ImGui::SameLine(0, 0);
            ImGui::Text("  /%s", U8(g_state.mZipInternalDir).c_str());
        }
        ImGui::TextWrapped("%s", g_state.mMountTargetDrive >= 0
                                     ? "Tap a disk image to mount it, or use \"<\" / \"..\" to leave the archive."
                                     : "Tap a game to boot it, or use \"<\" / \"..\" to leave the archive.");
        ImGui::PopStyleColor();
        ImGui::EndChild();
        // Removes the background and border colours pushed before the child; the text colours were
        // popped inside it.
        ImGui::PopStyleColor(2);
        QVUIRecordItemRect("ZipBanner");
    }

    // The list.
    ImGui::BeginChild("FileList", ImVec2(0, 0), false);
    QVTouchDragScroll();
    int tapped = -1;
    // Must agree with the condition in Tap that opens archives, or a row would promise contents
    // that a tap does not show.
    const bool zipRows = !inArchive && !InAnyPickerMode();
    const size_t count = g_state.mEntries.size();
    for (size_t i = 0; i < count; ++i) {
        const FileBrowserEntry& e = g_state.mEntries[i];
        const std::string name = U8(e.name);
        const bool zip = !e.isDirectory && zipRows && IsZipRowName(e.name);
        char label[512];
        snprintf(label, sizeof label, "%s%s", e.isDirectory ? "[DIR] " : zip ? "[ZIP] " : "      ", name.c_str());
        const char* subtitle = !zip                        ? nullptr
                               : g_state.mMountTargetDrive < 0 ? "Archive \xE2\x80\x94 tap to open contents"
                                                              : "Archive \xE2\x80\x94 tap to browse contents";
        // The index keeps rows apart whose labels are equal, for example after being cut to the
        // buffer's size.
        ImGui::PushID((int)i);
        if (QVTouchListItem(label, subtitle, (int)i == state.fileBrowserSelection, e.isDirectory || zip))
            tapped = (int)i;
        ImGui::PopID();
        QVUIRecordItemRect(label);
    }
    QVTouchEndDragScroll();
    ImGui::EndChild();
    QVMobileUI_EndPage();

    // Acting only now keeps the list unchanged while its rows are drawn. The index is checked
    // against the current size, and a tapped row takes precedence over the back action.
    if (tapped >= 0 && (size_t)tapped < g_state.mEntries.size())
        Tap(state, tapped);
    else if (back)
        Back(state);
}

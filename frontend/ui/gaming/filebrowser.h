// Gaming Mode's file browser (screen 2): one host folder, or one folder inside a zip archive, as
// a touch list. One page serves five modes: loading a game (no other mode), mounting into a
// drive, picking a folder, picking an archive and importing firmware from a folder. The folder
// shown outside archives is Gaming Mode's "FileBrowserDir" (mobileui.h); archive positions are
// not remembered. Everything runs on the UI thread inside the frame; the machine is reached
// through the UI's IQVUIMachine.
#pragma once

#include <base/string.h>
#include <base/types.h>

#include <functional>
#include <string>
#include <vector>

struct QVUIState;
struct QVMobileUIState;

struct FileBrowserEntry {
    KQStringW name;
    // Host entry: folder + "/" + name; folder in an archive: its path inside the archive (no
    // trailing "/"); file in an archive: the member's virtual-file path.
    KQStringW fullPath;
    bool isDirectory = false;
};

using QVFileBrowserCallback = std::function<void(const KQStringW&)>;

// Rebuilds the list from the host folder `dir` (stored as the shown folder), or from the open
// archive when one is open (`dir` unused), and clears the refresh flag. A folder that cannot be
// read lists empty; an archive that cannot be read is left (its folder lists again next time).
void RefreshFileBrowser(const KQStringW& dir);
// The listing's extension test: xex atr car bin rom cas dcm atz zip xfd atx obx com exe pro wav
// and gz, ASCII letters in any case.
bool IsSupportedExtension(const wchar_t* name);
// The parent folder (saved), or out of an archive folder or the archive (not saved).
void NavigateUp();
// Leaves any archive and shows (and saves) the host folder `path` (UTF-8).
void JumpToDirectory(const char* path);
void RenderFileBrowser(QVUIState& ui, QVMobileUIState& state);

// ---- entering the browser in a mode (each sets the screen and the refresh flag)
// Mounting into drive 0-14 (the folder-import mode ends).
void QVFileBrowser_OpenForMount(QVMobileUIState& state, int drive);
// The two pickers clear each other's mode and callback; the folder picker starts outside any
// archive.
void QVFileBrowser_OpenFolderPicker(QVMobileUIState& state, QVFileBrowserCallback callback, uint32 returnScreen);
void QVFileBrowser_OpenArchivePicker(QVMobileUIState& state, QVFileBrowserCallback callback, uint32 returnScreen);
void QVFileBrowser_OpenROMFolder(QVMobileUIState& state);
// Loading a game: out of the firmware-folder mode.
void QVFileBrowser_OpenForGame(QVMobileUIState& state);

// ---- what the pages and tests read back
const std::vector<FileBrowserEntry>& QVFileBrowser_GetEntries();
// Empty outside an archive.
const KQStringW& QVFileBrowser_GetArchivePath();
const KQStringW& QVFileBrowser_GetArchiveFolder();
bool QVFileBrowser_IsShowingAllFiles();
int QVFileBrowser_GetMountTarget();
bool QVFileBrowser_IsFolderPickerMode();
bool QVFileBrowser_IsArchivePickerMode();
bool QVFileBrowser_IsROMFolderMode();
// The folder firmware was last imported from, and how many images that import identified (-1
// before the first).
const KQStringW& QVFileBrowser_GetROMDir();
int QVFileBrowser_GetROMScanResult();
// The location line as drawn (shortened to its last two components) and in full.
std::string QVFileBrowser_GetLocationText(bool shortened);
// The user's downloads folder: XDG_DOWNLOAD_DIR of $XDG_CONFIG_HOME/user-dirs.dirs (else
// ~/.config/user-dirs.dirs; "$HOME" expanded), else ~/Downloads when it exists, else empty.
std::string QVFileBrowser_GetDownloadsFolder();
// Whether the folder `folder` holds `shown` (or is it); UTF-8 bytes.
bool QVFileBrowser_FolderContains(const std::string& folder, const std::string& shown);

// Forgets the list, the archive position and every mode (tests).
void QVFileBrowser_ResetForTests();

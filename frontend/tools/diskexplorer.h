// The Disk Explorer's model: the file system of a drive's image, of an image file opened directly
// or of a hard disk's partition; the listed directory, its selection and the file shown in the
// viewer; writing files with DOS name rules and conflict adjustment, import and export (binary
// and text), deletes; the paths the file dialogs hand over, taken once per frame.
#pragma once

#include <base/date.h>
#include <base/refcount.h>
#include <base/types.h>
#include <base/vector.h>
#include <media/disk/diskfs.h>
#include <media/disk/diskpartition.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

class IQVBlockDevice;
struct ImVec2;
class IQVDiskImage;
class QVDiskInterface;

class DiskExplorerState {
public:
    // A row of the list: a file system's own entry record ("..", the parent, is a directory).
    using Entry = QVDiskFSEntryInfo;

    void Reset();
    void ValidateForWrites();
    void NavigateTo(QVDiskFSKey key);
    void RefreshPartitions();
    // Throws when the partition holds no file system it can mount.
    void OpenPartition(int index);
    void ReturnToPartitionList();
    void RefreshDirectory();
    void LoadFileView(int index);
    void OnFSModified();
    void FormatView();

    // Opens an image file read-only; failures leave the explorer empty with a status.
    void OpenImageFile(const wchar_t* path);
    // The window's "Write" checkbox: mounts again with the new read-only value.
    void Remount(bool readOnly);
    // A click on row i of the list, with the Ctrl and Shift modifiers.
    void Click(int index, bool ctrl, bool shift);
    // Deletes the selected rows from the last to the first, each failure its own status.
    void DeleteSelected();
    // The mounted file system's one read-only rule, for opening and for remounting.
    void ApplyWritableMount();

    kqrefptr<IQVDiskImage> mpImage;
    std::unique_ptr<IQVDiskFS> mpFS;
    bool mbReadOnly = true;
    QVDiskFSKey mCurrentDir = 0;
    kqrefptr<IQVBlockDevice> mpBlockDevice;
    kqrefptr<QVPartitionDiskView> mpPartitionView;
    kqvector<QVPartitionInfo> mPartitions;
    int32 mSelectedPartition = -1;
    QVDiskInterface* mpDriveSlot = nullptr;
    bool mbFlushImageAfterChange = false;
    bool mbStrictFilenames = true;
    bool mbAdjustFilenames = true;
    std::vector<Entry> mEntries;
    int32 mFocus = -1;
    std::vector<bool> mSelection;
    int32 mAnchor = -1;
    int32 mViewMode = 2;
    std::vector<uint8> mFileData;
    std::string mViewText;
    bool mbViewValid = false;
    std::string mPath = "/";
    std::string mStatus;

    // Lists the directory again; a read-only or validation notice set before stays the status.
    void RefreshKeepingNotice();

private:
    // Rows, selection, focus, anchor and the viewer's validity.
    void ClearList();
    void Mount(IQVDiskImage* image, bool readOnly);
};

extern DiskExplorerState g_diskExplorer;

struct DiskExportInfo {
    QVDiskFSKey mKey = 0;
    bool mbDateValid = false;
    KQExpandedDate mDate;
};

struct DiskMultiExportEntry {
    QVDiskFSKey mKey = 0;
    std::string mName;
    bool mbDateValid = false;
    KQExpandedDate mDate;
};

extern std::mutex g_diskExplorerMutex;
extern std::string g_diskExplorerPendingOpen;
extern std::string g_diskExplorerPendingImport;
extern std::string g_diskExplorerPendingImportText;
extern std::string g_diskExplorerPendingExport;
extern std::string g_diskExplorerPendingExportText;
extern std::string g_diskExplorerPendingPartitionImport;
extern std::string g_diskExplorerPendingPartitionExport;
extern std::string g_diskExplorerPendingMultiExport;

extern DiskExportInfo g_diskExportInfo;
extern DiskExportInfo g_diskExportTextInfo;
extern std::vector<DiskMultiExportEntry> g_diskMultiExportEntries;
extern bool g_diskMultiExportAsText;
extern int32 g_diskExplorerPartitionImportIdx;
extern int32 g_diskExplorerPartitionExportIdx;
extern float g_diskExplorerWinPos[2];
extern float g_diskExplorerWinSize[2];
extern bool g_diskExplorerSettingsLoaded;

// Opens the explorer on drive 0..14's image, the slot of the settings' machine (nothing when
// there is no such machine or the slot is empty).
void QVUIOpenDiskExplorerForDrive(int drive, bool writable, bool flushAfterChange);
// Opens the explorer on a drive slot's image (nothing when the slot is empty).
void QVUIOpenDiskExplorerForSlot(QVDiskInterface& slot, bool writable, bool flushAfterChange);
// "Open Mounted Drive": always read-only, no flush after changes.
void QVUIOpenDiskExplorerForMountedDrive(QVDiskInterface& slot);
void QVUIOpenDiskExplorerForBlockDevice(IQVBlockDevice* device);

// A file dropped at (x, y): imported when a writable file system is shown and the point lies in
// the window's last rectangle (edges included); true then, also when the import fails.
bool QVUIDiskExplorerHandleDrop(const char* utf8Path, float x, float y);
// Where drops are taken: false without a writable file system or while the window is closed.
bool QVUIDiskExplorerGetDropRect(ImVec2& pos, ImVec2& size);

// Writes into the current directory; with adjust filenames a refused name is normalised and then
// counted up (README1.TXT, README2.TXT, ...), at most 100 writes.
void DiskExplorerWriteFile(const char* name, const void* data, uint32 size, const KQExpandedDate* date);
// At most 8 name characters, '.', at most 3 extension characters and a NUL (out >= 13 bytes).
// Strict or relaxed by the explorer's strict-filenames setting.
void NormalizeDOSFilename(const char* in, char* out, int& nameLength);
void DiskExplorerSaveSettings();
// Reads the three settings once per process (a stored view mode outside 0..5 reads as 2).
void DiskExplorerLoadSettings();

// CR LF, a lone CR and a lone LF become $9B, in place; the new length.
size_t DiskExplorerTextToATASCII(uint8* data, size_t len);
// Every $9B becomes CR LF.
void DiskExplorerATASCIIToText(std::vector<uint8>& data);
// Whether a name read from an image may become one file name in a host folder.
bool DiskExplorerIsSafeHostName(const char* name);

// Takes the pending requests under the mutex and processes them, once per frame.
void DiskExplorerProcessRequests();

void DiskExplorerOpenCallback(void* userdata, const char* const* paths, int filter);
void DiskExplorerImportCallback(void* userdata, const char* const* paths, int filter);
void DiskExplorerImportTextCallback(void* userdata, const char* const* paths, int filter);
void DiskExplorerExportCallback(void* userdata, const char* const* paths, int filter);
void DiskExplorerExportTextCallback(void* userdata, const char* const* paths, int filter);
void DiskExplorerPartitionImportCallback(void* userdata, const char* const* paths, int filter);
void DiskExplorerPartitionExportCallback(void* userdata, const char* const* paths, int filter);
void DiskExplorerMultiExportCallback(void* userdata, const char* const* paths, int filter);

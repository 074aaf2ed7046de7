// Scanning a folder for firmware images: every file the detection identifies exactly is
// registered with the firmware manager, and identified members of the zip archives directly in
// the folder are first extracted into "firmware/" of the settings folder. The counts go to the
// firmware manager window, which shows them in a popup.
#pragma once

#include <base/string.h>
#include <base/types.h>

#include <mutex>
#include <vector>

class QVFirmwareManager;

// The firmware manager window's state that the scan and the audit report into.
struct FwManagerState {
    bool mbScanResultPending = false;
    int mScanAdded = 0;
    int mScanAlreadyPresent = 0;
    bool mbAuditOpen = false;

    // The list's selection (-1 none), type filter (0 all) and the in-place rename.
    int mSelected = -1;
    int mTypeFilter = 0;
    int mRenameRow = -1;
    char mRenameBuf[256] = {};
    bool mbRenameFocus = false;
};
extern FwManagerState g_fwMgr;

// A folder picked for a scan, waiting for the main loop.
struct FwPendingScan {
    bool mbPending = false;
    KQStringW mFolder;
};
extern FwPendingScan g_fwPendingScan;
extern std::mutex g_fwScanMutex;

struct FwScanCounts {
    int mAdded = 0;
    int mAlreadyPresent = 0;
};

// The folder dialog's callback; any thread. Stores the first path as the pending folder.
void FirmwareScanFolderCallback(void* userData, const char* const* fileList, int filter);

// Scans the folder behind the progress display and posts the counts to g_fwMgr; also returns
// them. A cancel ends the scan and still posts the counts reached.
FwScanCounts ExecuteFirmwareScan(QVFirmwareManager* manager, const KQStringW& folder);

// Runs the pending scan, if any, outside the UI frame; true when one ran.
bool RunPendingFirmwareScan(QVFirmwareManager* manager);

// Registers an exactly identified image under the path unless it is registered already; the
// first image of a role takes that role when it is free.
void TryRegisterFirmware(QVFirmwareManager* manager, const KQStringW& path, const std::vector<uint8>& data,
                         int& added, int& alreadyPresent);

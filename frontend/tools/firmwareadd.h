// Adding one firmware file: the file dialog's callback (or a drop) reads and identifies it on
// its own thread and leaves the result pending for the firmware manager window; errors wait
// there as a message.
#pragma once

#include <base/string.h>
#include <base/types.h>
#include <machine/firmware.h>

#include <mutex>
#include <string>
#include <vector>

// Files larger than this are refused before they are read.
inline constexpr sint64 kFwAddMaxSize = 67108864;

struct FwPendingAdd {
    bool mbPending = false;
    KQStringW mPath;
    std::vector<uint8> mData;
    QVFirmwareInfo mRecord;
    int mSpecificRole = 0;
    bool mbBlank = false;
    // An add that failed, and its message.
    bool mbErrorPending = false;
    std::string mErrorMessage;
};
extern FwPendingAdd g_fwPendingAdd;
extern std::mutex g_fwAddMutex;

// The text after the last '/' or '\\'.
const char* FwFileNamePart(const char* path);

// The open dialog's callback; any thread. Only the first path counts, and only while no file
// is pending.
void FirmwareAddCallback(void* userData, const char* const* fileList, int filter);

class QVFirmwareManager;

// The edit dialog ("Edit Firmware Settings") and the add flow's window state; main thread only.
struct FwEditState {
    bool mbDialogOpen = false;
    uint64 mEditedId = 0;
    char mNameBuf[256] = {};
    int mTypeIndex = -1;  // position in BuildFwTypeCombo(), -1 none
    bool mbOptionInverted = false;
    bool mbAddMode = false;
    QVFirmwareInfo mAddRecord;
    int mAddRole = 0;
    std::vector<uint8> mAddData;
    int mBlankWarning = 0;  // 0 idle, 1 requested, 2 shown
    // The CRC line: computed once per opening of the dialog.
    uint64 mCrcId = 0;
    bool mbCrcAddMode = false;
    bool mbCrcValid = false;
    char mCrc[16] = {};
};
extern FwEditState g_fwEdit;

// Moves a pending file into the edit dialog (a blank one asks first); while no warning is up.
void FirmwareTakeOverPendingAdd();
// The blank-file warning and the add-error popup.
void RenderFirmwareAddPopups();
// Opens the edit dialog for a registered image; nothing when it is not registered.
void OpenEditFirmwareDialog(QVFirmwareManager* manager, uint64 id);
// Draws the edit dialog while it is open.
void RenderFirmwareEditDialog(QVFirmwareManager& manager);

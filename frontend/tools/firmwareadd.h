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

// The open dialog's callback; any thread. Only the first path counts, and only while no file
// is pending.
void FirmwareAddCallback(void* userData, const char* const* fileList, int filter);

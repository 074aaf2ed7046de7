// The known-firmware audit: one row per entry of the table of known dumps, marked with the
// registered image that is that dump. A worker thread reads and identifies every registered
// image; the window takes its matches over frame by frame.
#pragma once

#include <base/string.h>
#include <base/types.h>

#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

class QVFirmwareManager;

struct AuditEntry {
    AuditEntry() = default;
    AuditEntry(const AuditEntry&) = default;
    AuditEntry& operator=(const AuditEntry&) = default;

    std::string mTypeName;
    std::string mKnownName;
    uint32 mSize = 0;
    uint32 mCRC = 0;
    std::string mImage;  // the matching registered image's name; empty while none matched
};

struct AuditState {
    struct ScanItem {
        KQStringW mPath;
        uint64 mId = 0;
        std::string mName;
    };

    std::mutex mMutex;
    std::thread mWorker;
    // Guarded by the mutex.
    bool mbCancel = false;
    bool mbFinished = false;
    std::vector<ScanItem> mScanItems;
    size_t mScanned = 0;
    std::unordered_map<size_t, std::string> mResults;  // known index -> image name
    // Main thread only.
    std::vector<AuditEntry> mEntries;
    std::unordered_map<size_t, size_t> mEntryIndex;  // known index -> row
};
extern AuditState g_audit;

// Starts the audit, or restarts it from scratch while one runs.
void StartAudit(QVFirmwareManager* manager);
void AuditScanThreadFunc();
// Stops the worker and joins it, closes the window and drops the rows.
void StopAudit();
// Copies the worker's matches into rows still without an image; the first name seen stays.
void AuditTakeResults();
// Draws the audit window while it is open.
void RenderFirmwareAudit();

// The shader-pack download: a detached worker fetches the public slang-shaders archive with curl
// (wget when curl fails), checks the archive's member names and sizes, unpacks it with unzip
// into the shader folder and reports its progress in a shared status text. The tools are
// started without a shell, with argument vectors.
#pragma once

#include <memory>
#include <mutex>
#include <string>

// Shared by the UI thread and the worker; the worker keeps its own reference, so the state
// outlives the program's statics when the worker is still running at exit.
struct QVShaderDownloadState {
    std::mutex mMutex;
    std::string mStatus;  // empty until a download starts
    bool mbInProgress = false;
};

std::shared_ptr<QVShaderDownloadState> QVShaderDownloadGetState();
// Replaces the status text under the state's mutex.
void SetDownloadStatus(const std::string& text);

// Starts the worker; the caller holds the state's mutex and has checked that none runs.
void QVShaderDownloadStartLocked(const std::shared_ptr<QVShaderDownloadState>& state);

// The folders of one download (taken on the UI thread when it starts) and the worker's body.
struct QVShaderDownloadJob {
    std::string mShaderDir;  // S
    std::string mPackDir;  // P = S/slang-shaders
    std::string mArchive;  // Z = S/slang-shaders.zip
    std::string mUnpackedDir;  // M = S/slang-shaders-master
    std::string mAddress;  // A
};
QVShaderDownloadJob QVShaderDownloadMakeJob();
void DownloadShaderPackThread(std::shared_ptr<QVShaderDownloadState> state, QVShaderDownloadJob job);

// Whether an archive may be unpacked into a folder: every member name relative and free of ".."
// components and backslashes, no symbolic links, at most kQVShaderPackMaxEntries members and
// kQVShaderPackMaxUnpackedBytes in all, the file itself at most kQVShaderPackMaxArchiveBytes.
// A file without a zip end record is left to unzip, which refuses it.
constexpr unsigned kQVShaderPackMaxEntries = 200000;
constexpr unsigned long long kQVShaderPackMaxUnpackedBytes = 2ull << 30;
constexpr unsigned long long kQVShaderPackMaxArchiveBytes = 512ull << 20;
enum class QVShaderPackCheck { kSafe, kUnsafe, kNotZip };
QVShaderPackCheck QVShaderPackCheckArchive(const std::string& path, std::string* reason = nullptr);

// Test builds: the archive's address (empty restores the public one).
void QVShaderDownloadSetAddress(const char* address);

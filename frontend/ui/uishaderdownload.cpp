/*
 * Fetches the slang-shaders archive on a detached thread, checks its directory, unpacks it with
 * external tools and moves the result into the shader folder. QVShaderDownloadStartLocked marks
 * the shared state busy and hands the worker its own job, so paths and address are fixed from then
 * on. The worker reports through the state's status text and ends each path by clearing the busy
 * flag, both under the state's mutex. Success is judged by the pack's crt folder being there, both
 * before the download and after it.
 */
#include <frontend/ui/uishaderdownload.h>

#include <frontend/ui/uishaderpresets.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

// Passed to posix_spawnp so that the tools inherit this process's environment, including any proxy
// settings.
extern char** environ;

namespace uishaderdownload {

constexpr const char* kArchiveAddress = "https://github.com/libretro/slang-shaders/archive/refs/heads/master.zip";
constexpr const char* kRepositoryAddress = "https://github.com/libretro/slang-shaders";

// Replaces the built-in archive address while it is not empty; it is read when a job is made.
std::string g_addressOverride;

std::shared_ptr<QVShaderDownloadState>& SharedState() {
    // Never destroyed: a worker still running at exit keeps using it through its own reference,
    // and the UI's reference must not die before the last frame.
    static auto* state = new std::shared_ptr<QVShaderDownloadState>(std::make_shared<QVShaderDownloadState>());
    return *state;
}

// Runs a tool found through PATH with the given arguments, without a shell; stderr goes to
// /dev/null when asked. True when it ran and exited with status 0.
bool RunTool(const std::vector<std::string>& args, bool quietErrors) {
    // The pointers refer to the strings in args, which must stay unchanged until the spawn
    // returns. The list needs a null at its end.
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (quietErrors)
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // A tool that is not installed ends up as false, either here or through the child's exit
    // status, so the caller can simply try another.
    if (error != 0)
        return false;
    int status = 0;
    // A signal can interrupt the wait before the child has ended, in which case it is repeated.
    // The wait also collects the child, so no zombie process is left.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// An operand that could pass for an option ("-x/...") is given as "./-x/...".
std::string PathOperand(const std::string& path) { return !path.empty() && path[0] == '-' ? "./" + path : path; }

bool IsDirectory(const std::string& path) { return QVShaderPresets::DirectoryExists(path); }

// The error code overload does not throw for a missing or locked file, and the result is ignored:
// cleaning up is best effort.
void RemoveFile(const std::string& path) {
    std::error_code ec;
    std::filesystem::remove(path, ec);
}

// Text and flag change under one lock, so a reader who sees the download ended also sees its final
// message.
void Finish(QVShaderDownloadState& state, const std::string& text) {
    std::lock_guard<std::mutex> lock(state.mMutex);
    state.mStatus = text;
    state.mbInProgress = false;
}

void SetStatus(QVShaderDownloadState& state, const std::string& text) {
    std::lock_guard<std::mutex> lock(state.mMutex);
    state.mStatus = text;
}

// Goes from the last byte to the first, so the bytes 50 4B 01 02 give 0x02014b50. It holds at most
// four bytes.
uint32_t ReadLE(const unsigned char* p, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

// Unreadable and oversized files get this result as well as bad names. The reason pointer may be
// null.
QVShaderPackCheck Refuse(std::string* reason, const std::string& why) {
    if (reason)
        *reason = why;
    return QVShaderPackCheck::kUnsafe;
}

// Judges a member name by its text alone. It turns down absolute paths, backslashes, embedded zero
// bytes, a colon in second place as in C:, and any path part that is exactly two dots. So a/../b
// is refused, while a..b/c passes.
bool NameIsSafe(const std::string& name) {
    if (name.empty() || name[0] == '/' || name.find('\\') != std::string::npos || name.find('\0') != std::string::npos)
        return false;
    if (name.size() >= 2 && name[1] == ':')
        return false;
    size_t start = 0;
    // The <= lets a name with a trailing slash end in one last empty part; start then passes the
    // size and the loop stops.
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos)
            end = name.size();
        if (name.compare(start, end - start, "..") == 0 && end - start == 2)
            return false;
        start = end + 1;
    }
    return true;
}

}  // namespace uishaderdownload

std::shared_ptr<QVShaderDownloadState> QVShaderDownloadGetState() { return uishaderdownload::SharedState(); }

// Takes the state's mutex itself, so it must not be called while the caller already holds it.
void SetDownloadStatus(const std::string& text) { uishaderdownload::SetStatus(*uishaderdownload::SharedState(), text); }

// Null returns to the built-in address. A download already running keeps the address in its job.
void QVShaderDownloadSetAddress(const char* address) { uishaderdownload::g_addressOverride = address ? address : ""; }

QVShaderPackCheck QVShaderPackCheckArchive(const std::string& path, std::string* reason) {
    using namespace uishaderdownload;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f)
        return Refuse(reason, "cannot open");
    std::vector<unsigned char> data;
    bool ok = fseek(f, 0, SEEK_END) == 0;
    const long size = ok ? ftell(f) : -1;
    if (size < 0 || (unsigned long long)size > kQVShaderPackMaxArchiveBytes) {
        fclose(f);
        return Refuse(reason, "size");
    }
    // The end record lies within the last 64 KiB + 22 bytes (its comment is at most 64 KiB).
    const long tail = size < 65557 ? size : 65557;
    // 22 bytes is the size of an end record without a comment, so a shorter file cannot be a zip.
    if (tail < 22) {
        fclose(f);
        if (reason)
            *reason = "not a zip archive";
        return QVShaderPackCheck::kNotZip;
    }
    data.resize((size_t)tail);
    ok = fseek(f, size - tail, SEEK_SET) == 0 && fread(data.data(), 1, data.size(), f) == data.size();
    if (!ok) {
        fclose(f);
        return Refuse(reason, "read");
    }
    long endRecord = -1;
    // Searches backwards, because the record sits at the very end unless a comment follows it. In
    // a 1000 byte file the first place tried is offset 978.
    for (long i = tail - 22; i >= 0; --i) {
        if (ReadLE(&data[(size_t)i], 4) == 0x06054b50u) {
            endRecord = i;
            break;
        }
    }
    if (endRecord < 0) {
        fclose(f);
        if (reason)
            *reason = "not a zip archive";
        return QVShaderPackCheck::kNotZip;
    }
    const unsigned char* e = &data[(size_t)endRecord];
    // Offsets within the end record: 10 holds the number of entries, 12 the directory's size and
    // 16 its position in the file.
    const uint32_t count = ReadLE(e + 10, 2);
    const uint32_t directorySize = ReadLE(e + 12, 4);
    const uint32_t directoryOffset = ReadLE(e + 16, 4);
    // Fields filled with ones mean that the real values are in ZIP64 records, which are not read
    // here, so such archives are refused. The sum is made in 64 bits because two 32-bit values
    // could wrap round and seem to fit. This check also bounds the allocation that follows by the
    // file's size.
    if (count == 0xFFFF || directorySize == 0xFFFFFFFFu || directoryOffset == 0xFFFFFFFFu || count > kQVShaderPackMaxEntries ||
        (unsigned long long)directoryOffset + directorySize > (unsigned long long)size) {
        fclose(f);
        return Refuse(reason, "directory");
    }
    std::vector<unsigned char> dir(directorySize);
    ok = fseek(f, (long)directoryOffset, SEEK_SET) == 0 && fread(dir.data(), 1, dir.size(), f) == dir.size();
    fclose(f);
    if (!ok)
        return Refuse(reason, "directory");
    unsigned long long total = 0;
    size_t pos = 0;
    for (uint32_t i = 0; i < count; ++i) {
        // Every directory entry starts with 46 fixed bytes, which must be present before any field
        // is read.
        if (pos + 46 > dir.size() || ReadLE(&dir[pos], 4) != 0x02014b50u)
            return Refuse(reason, "directory");
        const unsigned char* h = &dir[pos];
        // The high byte names the system that made the entry, and 3 stands for Unix.
        const uint32_t madeBy = ReadLE(h + 4, 2) >> 8;
        const uint32_t unpacked = ReadLE(h + 24, 4);
        const size_t nameLength = ReadLE(h + 28, 2);
        const size_t extraLength = ReadLE(h + 30, 2);
        const size_t commentLength = ReadLE(h + 32, 2);
        const uint32_t attributes = ReadLE(h + 38, 4);
        // Name, extra field and comment follow the fixed part; their lengths are checked before
        // the name is read.
        if (pos + 46 + nameLength + extraLength + commentLength > dir.size())
            return Refuse(reason, "directory");
        const std::string name((const char*)h + 46, nameLength);
        if (!NameIsSafe(name))
            return Refuse(reason, "unsafe name: " + name);
        // Unix hosts keep the mode in the high half of the attributes.
        if (madeBy == 3 && ((attributes >> 16) & S_IFMT) == S_IFLNK)
            return Refuse(reason, "symbolic link: " + name);
        if (unpacked == 0xFFFFFFFFu)
            return Refuse(reason, "size");
        // Adds up the unpacked sizes stated in the directory. The 64-bit total cannot wrap, and
        // the limit is tested after each entry.
        total += unpacked;
        if (total > kQVShaderPackMaxUnpackedBytes)
            return Refuse(reason, "size");
        pos += 46 + nameLength + extraLength + commentLength;
    }
    return QVShaderPackCheck::kSafe;
}

// Runs on the thread that starts the download, so the worker never reads the address override
// itself. GitHub's archive of the master branch unpacks into a folder ending in -master, which is
// renamed to the pack folder later.
QVShaderDownloadJob QVShaderDownloadMakeJob() {
    QVShaderDownloadJob job;
    job.mShaderDir = QVShaderPresets::GetDefaultShaderDir();
    job.mPackDir = job.mShaderDir + "/slang-shaders";
    job.mArchive = job.mShaderDir + "/slang-shaders.zip";
    job.mUnpackedDir = job.mShaderDir + "/slang-shaders-master";
    job.mAddress = uishaderdownload::g_addressOverride.empty() ? uishaderdownload::kArchiveAddress
                                                               : uishaderdownload::g_addressOverride;
    return job;
}

// The shared pointer is taken by value and keeps the state alive for as long as the worker runs.
void DownloadShaderPackThread(std::shared_ptr<QVShaderDownloadState> statePtr, QVShaderDownloadJob job) {
    using namespace uishaderdownload;
    QVShaderDownloadState& state = *statePtr;
    const std::string& s = job.mShaderDir;
    const std::string& p = job.mPackDir;
    const std::string& z = job.mArchive;
    if (IsDirectory(p + "/crt")) {
        Finish(state, "Shaders already installed at:\n" + p + "\n\nTo re-download, delete the folder first.");
        return;
    }
    SetStatus(state, "Creating directory...");
    std::error_code ec;
    std::filesystem::create_directories(s, ec);
    if (ec) {
        Finish(state, "Error: could not create directory:\n" + s);
        return;
    }
    SetStatus(state, "Downloading slang-shaders (~60 MB compressed)...");
    // wget runs only if curl is missing or fails, and writes to the same file. The -f option makes
    // curl fail on an HTTP error instead of saving the error page as the archive.
    bool fetched = RunTool({"curl", "-fSL", "-o", z, job.mAddress}, true) ||
                   RunTool({"wget", "-q", "-O", z, job.mAddress}, false);
    // An archive whose members would land outside the shader folder, or that is too large, is
    // thrown away as a failed download.
    if (fetched && QVShaderPackCheckArchive(z) == QVShaderPackCheck::kUnsafe)
        fetched = false;
    if (!fetched) {
        std::lock_guard<std::mutex> lock(state.mMutex);
        state.mStatus = std::string("Download failed. Please download manually:\n") + kRepositoryAddress +
                        "\nClick 'Code' > 'Download ZIP', then extract to:\n" + s;
        state.mbInProgress = false;
        RemoveFile(z);
        return;
    }
    SetStatus(state, "Extracting...");
    // On failure the archive stays on disk, because the message sends the user to it. The -o
    // option overwrites existing files without asking; a prompt would leave the worker waiting.
    if (!RunTool({"unzip", "-q", "-o", PathOperand(z), "-d", s}, true)) {
        Finish(state, "Extraction failed. The ZIP was downloaded to:\n" + z + "\n\nPlease extract it manually to:\n" + s);
        return;
    }
    // The rename's error code is not examined: if the move failed, the crt folder is missing below
    // and the last message is shown.
    if (IsDirectory(job.mUnpackedDir))
        std::filesystem::rename(job.mUnpackedDir, p, ec);
    RemoveFile(z);
    if (IsDirectory(p + "/crt")) {
        // Cleared before the final status is published, so whoever reads the success message
        // already finds the tree marked as not scanned.
        QVShaderPresets::s_shaderTreeScanned.store(false);
        Finish(state, "Done! Shaders installed to:\n" + p);
    } else {
        Finish(state, "Something went wrong during extraction.\nCheck the contents of:\n" + s);
    }
}

// Writes both fields without locking, so the caller must hold the state's mutex; locking again
// here would deadlock. The busy flag is set before the thread exists, or a worker that finished
// quickly could have its false overwritten.
void QVShaderDownloadStartLocked(const std::shared_ptr<QVShaderDownloadState>& state) {
    state->mbInProgress = true;
    state->mStatus = "Starting download...";
    std::thread(DownloadShaderPackThread, state, QVShaderDownloadMakeJob()).detach();
}

/*
 * Turns each open, save or folder call into a request, passes it to one back end shared by the
 * program and converts the result into the C-style list the callback expects. Calls with a key go
 * through ShowDialog, which looks up the remembered path beforehand and stores the new one before
 * the callback runs. The zenity back end builds its command line on the calling thread, then runs
 * the program and parses its output on a detached thread. The strings given to a callback live
 * only until it returns.
 */
#include <frontend/shell/filedialogbackend.h>

#include <base/path.h>
#include <base/text.h>
#include <frontend/shell/filespec.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

extern char** environ;

namespace filedialog {

// Covers choosing, reading and replacing the pointer, not the use of the reference Backend()
// returns, which stays valid until the back end is replaced.
std::mutex g_backendMutex;
std::unique_ptr<IQVFileDialogBackend> g_backend;

IQVFileDialogBackend& Backend() {
    std::lock_guard lock(g_backendMutex);
    // PATH is searched only when no back end is set, so the choice holds until
    // QVUISetFileDialogBackend changes it.
    if (!g_backend)
        g_backend = QVFileDialogFindInPath("zenity") ? QVCreateZenityFileDialogBackend() : QVCreateImGuiFileDialogBackend();
    return *g_backend;
}

// The remembered path of the key wins over the caller's location: a folder is used itself, a
// file gives its folder.
std::string DefaultLocation(long key, const char* callerLocation) {
    const KQStringW remembered = KQGetLastLoadSavePath(key);
    if (!remembered.empty()) {
        const uint32 attributes = KQFileGetAttributes(remembered.c_str());
        KQStringW location = remembered;
        // A remembered path that can no longer be read is treated like a file, so a deleted image
        // still leads to its folder. A path without a folder part is used whole.
        if (attributes == kKQFileAttr_Invalid || !(attributes & kKQFileAttr_Directory)) {
            location = KQFileSplitPathLeft(remembered);
            if (location.empty())
                location = remembered;
        }
        return KQTextWToHost(location.c_str(), -1).c_str();
    }
    return callerLocation ? callerLocation : "";
}

// Hands the result to the caller's callback as a null-ended list (null on error).
void Deliver(QVUIDialogCallback callback, void* userData, bool ok, const std::vector<std::string>& paths, int filter) {
    // Without a callback the result is dropped. A cancel arrives as ok with no paths and gives a
    // list holding just the null entry, which differs from the null list of an error.
    if (!callback)
        return;
    std::vector<const char*> list;
    // Iterates by reference because the list keeps pointers into these strings; pointers into
    // copies would dangle.
    for (const std::string& p : paths)
        list.push_back(p.c_str());
    list.push_back(nullptr);
    callback(userData, ok ? list.data() : nullptr, filter);
}

void ShowDialog(bool save, long key, QVUIDialogCallback callback, void* userData, const QVUIDialogFileFilter* filters,
                int filterCount, bool allowMany, const char* defaultLocation) {
    QVFileDialogRequest request;
    request.mbSave = save;
    // Saving yields one path, so allowMany has no effect there.
    request.mbAllowMany = allowMany && !save;
    request.mLocation = DefaultLocation(key, defaultLocation);
    // Names and patterns are pushed in pairs, so index i in both lists is the caller's filter i.
    // The strings are copied, so the caller's array need not outlive this call.
    for (int i = 0; i < filterCount; ++i) {
        request.mNames.push_back(filters[i].name ? filters[i].name : "");
        request.mPatterns.push_back(QVUIExpandFilterPattern(filters[i].pattern));
    }

    // Captures by value, since the completion can run long after this function has returned.
    Backend().Show(request, [key, callback, userData](bool ok, const std::vector<std::string>& paths, int filter) {
        // A cancel or an error leaves the remembered path alone. Storing it before Deliver lets a
        // callback that opens another dialog with the same key start from the new path.
        if (ok && !paths.empty())
            KQSetLastLoadSavePath(key, KQTextHostToW(paths[0].c_str(), -1).c_str());
        Deliver(callback, userData, ok, paths, filter);
    });
}

// Runs the program with the arguments; stdout is collected, stderr dropped. Returns the exit
// status, or -1 when the program could not run.
int RunCollecting(const std::vector<std::string>& args, std::string& output) {
    int pipeFds[2];
    // With close-on-exec the child loses both original pipe ends and keeps only the copy made on
    // its standard output.
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return -1;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    // The pointers refer into args, which must stay unchanged until the spawn and hold at least
    // the program name, as argv[0] is used below.
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    pid_t pid = -1;
    const int spawnError = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end must go before reading starts; while it is open, read would never
    // report the end and the loop would hang.
    close(pipeFds[1]);
    if (spawnError != 0) {
        close(pipeFds[0]);
        return -1;
    }

    // Output is drained before waiting for the child: in the other order, a child that fills the
    // pipe would block while the parent waits for its exit.
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
        if (n > 0)
            output.append(buffer, (size_t)n);
        else if (n == 0 || errno != EINTR)
            break;
    }
    close(pipeFds[0]);

    int status = 0;
    // An interrupted wait is repeated, which also makes sure the finished child is reaped.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    // A child ended by a signal has no exit status and is reported as -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class ZenityBackend final : public IQVFileDialogBackend {
public:
    explicit ZenityBackend(const char* program) : mProgram(program) {}

    void Show(const QVFileDialogRequest& request, QVFileDialogCompletion completion) override {
        std::vector<std::string> args = BuildArguments(request);
        // The thread owns the arguments and the completion and does not touch the back end object,
        // so a dialog on screen survives the back end being replaced.
        std::thread([args = std::move(args), completion = std::move(completion)] {
            std::string output;
            const int status = RunCollecting(args, output);
            std::vector<std::string> paths;
            if (status == 0) {
                // Splits at the separator BuildArguments asks for: "/a/x.atr\n/a/y.atr\n" gives
                // two paths, and empty pieces are skipped. The output names no filter, hence the
                // -1 below.
                size_t pos = 0;
                while (pos < output.size()) {
                    size_t end = output.find('\n', pos);
                    if (end == std::string::npos)
                        end = output.size();
                    if (end > pos)
                        paths.push_back(output.substr(pos, end - pos));
                    pos = end + 1;
                }
            }
            // Exit status 1 is a cancel; anything else but success is an error.
            completion(status == 0 || status == 1, paths, -1);
        }).detach();
    }

private:
    std::vector<std::string> BuildArguments(const QVFileDialogRequest& request) const {
        // Each element reaches the program as one argument without a shell, so spaces and quotes
        // in paths need no escaping.
        std::vector<std::string> args{mProgram, "--file-selection"};
        if (request.mbFolder)
            args.push_back("--directory");
        if (request.mbSave) {
            args.push_back("--save");
            args.push_back("--confirm-overwrite");
        }
        if (request.mbAllowMany) {
            args.push_back("--multiple");
            args.push_back("--separator=\n");
        }
        // A filter named "Disks" with the pattern "atr;ATR" becomes "--file-filter=Disks | *.atr
        // *.ATR". A lone "*" gets no "*." in front, and an empty pattern shows every file.
        for (size_t i = 0; i < request.mPatterns.size(); ++i) {
            std::string globs;
            const std::string& pattern = request.mPatterns[i];
            size_t pos = 0;
            while (pos < pattern.size()) {
                size_t end = pattern.find(';', pos);
                if (end == std::string::npos)
                    end = pattern.size();
                const std::string item = pattern.substr(pos, end - pos);
                if (!item.empty()) {
                    if (!globs.empty())
                        globs += ' ';
                    globs += item == "*" ? item : "*." + item;
                }
                pos = end + 1;
            }
            args.push_back("--file-filter=" + request.mNames[i] + " | " + (globs.empty() ? "*" : globs));
        }
        if (!request.mLocation.empty()) {
            std::string location = request.mLocation;
            const KQStringW wide = KQTextHostToW(location.c_str(), -1);
            const uint32 attributes = KQFileGetAttributes(wide.c_str());
            // A trailing slash makes zenity open the folder rather than preselect a file in it.
            if (attributes != kKQFileAttr_Invalid && (attributes & kKQFileAttr_Directory) && location.back() != '/')
                location += '/';
            args.push_back("--filename=" + location);
        }
        return args;
    }

    std::string mProgram;
};

}  // namespace filedialog

std::string QVUIExpandFilterPattern(const char* pattern) {
    if (!pattern || !*pattern)
        return std::string();
    if (!strcmp(pattern, "*"))
        return "*";

    // Each item is followed by its upper-case form if that differs: "7z;ATR" gives "7z;7Z;ATR".
    // Only ASCII letters are changed, and a mixed-case "Atr" gives "Atr;ATR", without an all-lower
    // form. A trailing ';' adds nothing, because the loop stops at the terminator.
    std::string expanded;
    const char* p = pattern;
    while (*p) {
        const char* end = strchr(p, ';');
        const size_t len = end ? (size_t)(end - p) : strlen(p);
        const std::string item(p, len);
        if (!expanded.empty())
            expanded += ';';
        expanded += item;
        std::string upper = item;
        for (char& c : upper) {
            if (c >= 'a' && c <= 'z')
                c = (char)(c - 'a' + 'A');
        }
        if (upper != item) {
            expanded += ';';
            expanded += upper;
        }
        if (!end)
            break;
        p = end + 1;
    }
    return expanded;
}

void QVUIShowOpenFileDialog(long key, QVUIDialogCallback callback, void* userData, SDL_Window*,
                            const QVUIDialogFileFilter* filters, int filterCount, bool allowMany,
                            const char* defaultLocation) {
    filedialog::ShowDialog(false, key, callback, userData, filters, filterCount, allowMany, defaultLocation);
}

void QVUIShowSaveFileDialog(long key, QVUIDialogCallback callback, void* userData, SDL_Window*,
                            const QVUIDialogFileFilter* filters, int filterCount, const char* defaultLocation) {
    filedialog::ShowDialog(true, key, callback, userData, filters, filterCount, false, defaultLocation);
}

void QVUIShowOpenFolderDialog(QVUIDialogCallback callback, void* userData, SDL_Window*, const char* defaultLocation) {
    // Goes past ShowDialog because there is no key to look up or store. With no filters in the
    // request, both back ends report filter -1.
    QVFileDialogRequest request;
    request.mbFolder = true;
    request.mLocation = defaultLocation ? defaultLocation : "";
    filedialog::Backend().Show(request, [callback, userData](bool ok, const std::vector<std::string>& paths, int filter) {
        filedialog::Deliver(callback, userData, ok, paths, filter);
    });
}

std::unique_ptr<IQVFileDialogBackend> QVCreateZenityFileDialogBackend(const char* program) {
    return std::make_unique<filedialog::ZenityBackend>(program);
}

bool QVFileDialogFindInPath(const char* program) {
    const char* path = getenv("PATH");
    if (!path || !program || !*program)
        return false;
    const char* p = path;
    for (;;) {
        const char* end = strchr(p, ':');
        // An empty entry in PATH means the current folder, so "/usr/bin::/bin" is searched as
        // "/usr/bin", "." and "/bin".
        std::string folder(p, end ? (size_t)(end - p) : strlen(p));
        if (folder.empty())
            folder = ".";
        const std::string candidate = folder + "/" + program;
        struct stat st;
        // The regular-file test is needed because folders usually pass the execute check too.
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
            return true;
        if (!end)
            return false;
        p = end + 1;
    }
}

void QVUISetFileDialogBackend(std::unique_ptr<IQVFileDialogBackend> backend) {
    // Takes the same lock as Backend(), so a first use on another thread cannot choose a back end
    // in the middle of the exchange.
    std::lock_guard lock(filedialog::g_backendMutex);
    filedialog::g_backend = std::move(backend);
}

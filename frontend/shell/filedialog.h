// The program's file dialogs. Each call names its dialog with a key; the dialog starts in the
// folder last used for that key (frontend/shell/filespec.h), shows the caller's filters widened
// so that upper-case extensions match too, remembers the first chosen path for the key and then
// hands the result to the caller's callback.
//
// The dialog itself is the desktop's (zenity, run on a worker thread) when it is installed, and
// otherwise one drawn by the UI (QVUIRenderFileDialogs, called every UI frame). The callback may
// therefore run on a worker thread: callers copy the result and hand it to the main thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

struct SDL_Window;

// A filter as the caller shows it: a display name and extensions separated by ';' ("atr;xfd"),
// or "*" for every file.
struct QVUIDialogFileFilter {
    const char* name;
    const char* pattern;
};

// The chosen paths as UTF-8, ended by a null entry; an empty list when cancelled, null on
// error. filter: the index of the chosen filter in the caller's order, -1 when unknown.
using QVUIDialogCallback = void (*)(void* userData, const char* const* fileList, int filter);

void QVUIShowOpenFileDialog(long key, QVUIDialogCallback callback, void* userData, SDL_Window* window,
                            const QVUIDialogFileFilter* filters, int filterCount, bool allowMany,
                            const char* defaultLocation);
void QVUIShowSaveFileDialog(long key, QVUIDialogCallback callback, void* userData, SDL_Window* window,
                            const QVUIDialogFileFilter* filters, int filterCount, const char* defaultLocation);
// Chooses one folder. No key: it starts at the given location (null: the back end's own choice)
// and remembers nothing.
void QVUIShowOpenFolderDialog(QVUIDialogCallback callback, void* userData, SDL_Window* window,
                              const char* defaultLocation);

// atr;xfd -> atr;ATR;xfd;XFD; "*" unchanged; null or empty -> "".
std::string QVUIExpandFilterPattern(const char* pattern);

// One dialog as the back end sees it.
struct QVFileDialogRequest {
    bool mbSave = false;
    bool mbAllowMany = false;
    bool mbFolder = false;  // a folder is chosen; no filters
    std::string mLocation;  // UTF-8, empty: none
    std::vector<std::string> mNames;
    std::vector<std::string> mPatterns;  // widened, one per filter
};

// The result: paths (possibly none) or, with ok false, an error; filter as for the callback.
using QVFileDialogCompletion = std::function<void(bool ok, const std::vector<std::string>& paths, int filter)>;

// Shows dialogs. Show returns at once; the completion runs once, on any thread.
class IQVFileDialogBackend {
public:
    virtual ~IQVFileDialogBackend() = default;
    virtual void Show(const QVFileDialogRequest& request, QVFileDialogCompletion completion) = 0;
};

// The desktop's dialog through the zenity program found in PATH (or the one given).
std::unique_ptr<IQVFileDialogBackend> QVCreateZenityFileDialogBackend(const char* program = "zenity");
// The dialog the UI draws.
std::unique_ptr<IQVFileDialogBackend> QVCreateImGuiFileDialogBackend();
// Whether a program of that name is an executable file in one of PATH's folders.
bool QVFileDialogFindInPath(const char* program);

// The back end in use: chosen on first use (zenity when found in PATH, else the UI's own) unless
// one is installed. Null restores the automatic choice.
void QVUISetFileDialogBackend(std::unique_ptr<IQVFileDialogBackend> backend);

// Draws the UI's own dialogs that are open.
void QVUIRenderFileDialogs();
// Whether one of the UI's own dialogs is open.
bool QVUIIsFileDialogOpen();

// The file dialogs' back ends: the request a dialog call turns into, the interface that shows
// it, the two back ends (the desktop's zenity and the dialog drawn by the UI) and the hook that
// swaps the back end (tests). Callers of the dialogs need only frontend/shell/filedialog.h.
#pragma once

#include <frontend/shell/filedialog.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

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

// The program's file dialogs. Each call names its dialog with a key; the dialog starts in the
// folder last used for that key (frontend/shell/filespec.h), shows the caller's filters widened
// so that upper-case extensions match too, remembers the first chosen path for the key and then
// hands the result to the caller's callback.
//
// The dialog itself is the desktop's (zenity, run on a worker thread) when it is installed, and
// otherwise one drawn by the UI (QVUIRenderFileDialogs, called every UI frame). The callback may
// therefore run on a worker thread: callers copy the result and hand it to the main thread.
//
// The back ends' interface is in frontend/shell/filedialogbackend.h.
#pragma once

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

// A dialog's key from four characters ("disk" and the like): dialogs with one key share their
// remembered folder.
constexpr long QVUIDialogKey(const char (&code)[5]) {
    return ((long)code[0] << 24) | ((long)code[1] << 16) | ((long)code[2] << 8) | (long)code[3];
}

void QVUIShowOpenFileDialog(long key, QVUIDialogCallback callback, void* userData, SDL_Window* window,
                            const QVUIDialogFileFilter* filters, int filterCount, bool allowMany,
                            const char* defaultLocation);
void QVUIShowSaveFileDialog(long key, QVUIDialogCallback callback, void* userData, SDL_Window* window,
                            const QVUIDialogFileFilter* filters, int filterCount, const char* defaultLocation);
// Chooses one folder. No key: it starts at the given location (null: the back end's own choice)
// and remembers nothing.
void QVUIShowOpenFolderDialog(QVUIDialogCallback callback, void* userData, SDL_Window* window,
                              const char* defaultLocation);

// Draws the UI's own dialogs that are open.
void QVUIRenderFileDialogs();
// Whether one of the UI's own dialogs is open.
bool QVUIIsFileDialogOpen();

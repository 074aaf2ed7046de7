// The menus' file services: the recently used images, the one in-memory quick save state,
// the file dialogs behind the boot, open, source-file and save-frame items, and the per-frame
// step that finishes dialogs whose answers arrive on other threads.
#pragma once

#include <base/refcount.h>

class IQVSerializable;
class IDisplayBackend;
class QVSimulator;
struct QVUIState;
struct SDL_Window;

// Height of the in-window menu bar (0 while none is drawn); the display layout reads it.
extern float g_menuBarHeight;

// Puts the path at the front of the "MRU List" settings (10 slots "A"-"J").
void QVAddMRU(const wchar_t* path);

// What the quick save state is taken from and applied to (the simulator by default).
class IQVUIQuickStateTarget {
public:
    virtual ~IQVUIQuickStateTarget() = default;
    // Throws on failure.
    virtual kqrefptr<IQVSerializable> CreateSnapshot() = 0;
    virtual void ApplySnapshot(const IQVSerializable& state) = 0;
    virtual void Resume() = 0;
};
void QVUISetQuickStateTarget(IQVUIQuickStateTarget* target);

void QVUIQuickSaveState();
void QVUIQuickLoadState();
bool QVUIHasQuickSaveState();
// Drops the state (at exit).
void QVUIReleaseQuickSaveState();

void QVUIShowBootImageDialog(SDL_Window* window);
void QVUIShowOpenImageDialog(SDL_Window* window);
void QVUIShowOpenSourceFileDialog(SDL_Window* window);
void QVUIShowSaveFrameDialog(SDL_Window* window);

// The dialog callbacks (any thread).
void QVUIBootImageCallback(void* userData, const char* const* paths, int filter);
void QVUIOpenImageCallback(void* userData, const char* const* paths, int filter);
void QVUIOpenSourceFileCallback(void* userData, const char* const* paths, int filter);

void QVUIProcessDeferredMenuDialogs(SDL_Window* window);
// A right click on the last item offers to rebind the command's shortcut.
void QVUIMenuShortcutContextMenu(const char* command);

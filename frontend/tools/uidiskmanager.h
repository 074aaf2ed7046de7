// The Disk drives window: the control panel of the fifteen disk slots D1:-D15: (what each
// holds, mount, eject, write mode, the drive menu) and the emulation level of the high-level
// drives. File-dialog results reach it on the dialog's thread; they wait in one pending list
// that the main thread drains every UI frame, also while the window is closed.
#pragma once

#include <base/function.h>

#include <string>

class QVSimulator;
struct QVUIState;
struct SDL_Window;

void QVUIRenderDiskManager(QVSimulator& sim, QVUIState& state, SDL_Window* window);

// Begins a disk window: the size and the centre of the main viewport applied each time it
// appears, no saved settings; false (and closed) on Escape while it has the focus, false when
// collapsed.
bool QVUIDiskBeginWindow(const char* title, bool& open, float w, float h);

// Installs the window in the shell's window table, with the pending-result drain.
void QVUIRegisterDiskManagerWindow();

// Runs action at once, or after the "Discard disk image" question when drive (0..14) holds an
// image with unsaved changes.
void QVUIDiskConfirmDiscardIfDirty(QVSimulator& sim, int drive, kqfunction<void()> action);

// File-dialog results of the disk windows, queued from any thread and applied on the main
// thread by QVUIDiskWindowsDrainPending.
enum class QVUIDiskPendingKind : int {
    kMount,
    kSaveAs,
    kBootSectors,
    kMountFolderDOS2,
    kMountFolderSDFS,
};
void QVUIDiskWindowsQueueResult(QVUIDiskPendingKind kind, int drive, const char* path, int filter);
void QVUIDiskWindowsDrainPending(QVSimulator& sim);

// The write-mode combo's entry for a slot: 0 "Off" without an image; 1 "VRWSafe", 5 "VRW",
// 7 "R/W" and every other mode "R/O".
int QVUIDiskWriteModeIndex(bool loaded, int writeMode);
// The emulation-level combo's entry for a drive's mode (0 "Generic" for an unknown mode).
int QVUIDiskEmulationLevelIndex(int mode);
// What the Image column shows: "(empty)", "(loaded)" or the part after the last '/'.
std::string QVUIDiskImageLabel(bool loaded, const wchar_t* path);

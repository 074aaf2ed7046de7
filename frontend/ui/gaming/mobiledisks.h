// Gaming Mode's disk drives (screen 6): one card per drive with the image's name and unsaved
// changes, Mount (the file browser in mount mode), Side (another file of the same library game,
// through the game browser's variant picker) and Eject, D5: to D15: on request, and the drive
// type of all fifteen drives. Reached from the menu and back to it. The machine is the UI's
// IQVUIMachine; every change of a drive is refused while an online session runs. UI thread only.
#pragma once

struct QVUIState;
struct QVMobileUIState;
struct SDL_Window;

// One frame of the screen; may change the screen.
void RenderMobileDiskManager(QVUIState& ui, QVMobileUIState& state, SDL_Window* window);
// One drive's card (0-14) at the cursor.
void RenderMobileDiskRow(int drive, QVMobileUIState& state);

// The "Drive type" choice shown for a drive's emulation mode: Generic 0, Fast 1, 810 2, 1050 3,
// Happy 4; every other mode shows Generic.
int QVMobileDisks_DriveTypeIndex(unsigned mode);
// Whether D5: to D15: are shown (for the run, not saved).
bool QVMobileDisks_IsShowingAllDrives();
void QVMobileDisks_ResetForTests();

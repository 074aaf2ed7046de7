// The Disk Explorer window over g_diskExplorer: a menu bar (open an image file or a mounted
// drive, the viewer's six modes, the file-name options), the path and tool row, the directory
// list with multiple selection and its context menu, the new-directory and rename popups and
// the file viewer; for a block device, its partition list. Main thread only.
#pragma once

class QVSimulator;
struct QVUIState;
struct SDL_Window;

// One frame of the window, drawn while the state's Disk Explorer flag is set.
void QVUIRenderDiskExplorer(QVSimulator& sim, QVUIState& state, SDL_Window* window);

// Every close (close box, Escape, File > Close, or the flag cleared from elsewhere): the
// settings saved, the explorer emptied and the stored window size zero (no drops then).
void QVUIDiskExplorerClose(QVUIState& state);

// The drop rectangle as the UI shell's drag overlay takes it (corners); false while the explorer
// takes no drops.
bool QVUIDiskExplorerDropRectCorners(float& x0, float& y0, float& x1, float& y1);

// Installs the window in the shell's window table, with a poller that closes the explorer when
// its flag was cleared while the window was not drawing.
void QVUIRegisterDiskExplorerWindow();

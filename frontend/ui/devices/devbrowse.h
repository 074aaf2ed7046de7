// Browse buttons of the device pages. A "..." button beside a path field opens the file or folder
// dialog; the dialog answers on any thread, so its path is queued and copied into the field at
// the start of the device configuration window's next frame, before the page draws.
//
// Every request carries the window's open generation: a result that arrives after the window
// closed, or after it was opened again for another device, is dropped rather than written into
// a field that now belongs to something else.
#pragma once

#include <frontend/shell/filedialog.h>

#include <base/types.h>

// The dialog key that all device pages share (one remembered folder).
inline constexpr long kQVDevBrowseDialogKey = 0x64766272;  // 'dvbr'

// A text field (no flags) and, on the same line inside the ID scope id, a small "..." button;
// true in the frame the button is clicked.
bool InputTextWithBrowse(const char* label, char* buffer, int size, const char* id);
// Whether the text field of the last InputTextWithBrowse is hovered (for its tooltip).
bool DevBrowseFieldHovered();

void DevBrowseForFile(char* buffer, int size, const QVUIDialogFileFilter* filters, int filterCount);
void DevBrowseForSaveFile(char* buffer, int size, const QVUIDialogFileFilter* filters, int filterCount);
void DevBrowseForFolder(char* buffer, int size);

// Dialog completions: the first chosen path is queued for the request's field; the request is
// freed in every case.
void DevBrowseFileCallback(void* request, const char* const* files, int filter);
void DevBrowseFolderCallback(void* request, const char* const* files, int filter);

// Copies the queued results of the current generation into their fields (at most size - 1
// bytes and a terminating zero), in arrival order, and empties the queue. Main thread.
void DevBrowseApplyPending();

// Starts a new generation: results of requests made before are dropped. Called whenever the
// device configuration window opens or closes.
void DevBrowseNewGeneration();

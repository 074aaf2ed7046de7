// The game library page of Gaming Mode's settings: the library's folder, archive and file
// sources (added through the file browser's pickers, removed with their games), its scan and
// display options, the last scan, and clearing the play history or the whole library. Drawn
// inside the settings page's window; UI thread only.
#pragma once

#include <base/types.h>

struct QVMobileUIState;

void RenderSettingsPage_GameLibrary(QVMobileUIState& state);

// "Last scan: ..." for a scan `seconds` ago.
void QVSettingsLibrary_FormatLastScan(uint64 seconds, char* text, int size);
// The seconds clock the page measures the last scan against (time() unless replaced; null
// restores it).
using QVSettingsLibraryClock = uint64 (*)();
void QVSettingsLibrary_SetClock(QVSettingsLibraryClock clock);
// The settings page shown after the file browser's pickers hand back (the game library's).
inline constexpr sint32 kQVSettingsPage_GameLibrary = 8;

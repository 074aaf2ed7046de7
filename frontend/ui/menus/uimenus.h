// The in-window menu bar: File, View, System, Input, Cheat, Debug, Online, Record, Tools, Window
// and Help, each drawn from the menu model (uimenubuilders.h). Items that show a command's
// shortcut run that command through the registry when it is registered, and otherwise do the
// same work themselves.
#pragma once

#include <base/types.h>

struct QVUIState;
struct SDL_Window;

// The frame's menu step: deferred dialog answers, then the menu bar (which sets g_menuBarHeight).
void QVUIRenderMainMenu(SDL_Window* window, QVUIState& state);

// Whether the pan/zoom tool is active (the tool reads it).
bool QVUIIsPanZoomToolActive();
void QVUISetPanZoomToolActive(bool active);

// The filter mode that "Next Mode" selects after the given one.
int QVUINextFilterMode(int mode);
// The run/stop hint of "Run/Break" from the shortcuts of Debug.Run and Debug.RunStop.
void QVUIFormatRunStopHint(const char* run, const char* runStop, char (&buffer)[64]);

// Tests and window scripts find menu items by label: the recorder gets each drawn item's
// rectangle in screen pixels (null: none).
using QVUIMenuItemRecorder = void (*)(const char* label, float x0, float y0, float x1, float y1);
void QVUISetMenuItemRecorder(QVUIMenuItemRecorder recorder);

// Installs the menus, dialogs, frame capture and overlays of this folder into the UI frame.
void QVUIInstallMenus();

// The firmware page of Gaming Mode's settings: the firmware folder and the last import's count,
// the button that imports a folder through the file browser, and per OS and BASIC slot the
// image in use, with a picker of the registered images of that type (or the built-in kernel).
// Drawn inside the settings page's window; the machine through the UI's IQVUIMachine. A choice
// reloads the firmware and cold-resets at once. While an online session is engaged the page
// changes nothing. UI thread only.
#pragma once

#include <base/types.h>

struct QVMobileUIState;

void RenderSettingsPage_Firmware(QVMobileUIState& state);
// 0 while the slot list is shown, else the firmware type being picked.
sint32 QVSettingsFirmware_GetPicker();
// Back to the slot list (the settings page's back, and leaving the page).
void QVSettingsFirmware_ResetPicker();

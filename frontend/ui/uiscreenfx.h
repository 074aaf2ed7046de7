// The display's tool windows: "Adjust Screen Effects", which edits the built-in CRT effects of
// the video chip (scanlines, distortion, bloom, mask, vignette), and the helpers the screen
// tool windows share (Calibrate, the shader windows). Main thread only.
#pragma once

class QVSimulator;
struct QVUIState;

// Draws Adjust Screen Effects while state.showScreenEffects is set.
void QVUIRenderScreenEffects(QVSimulator& sim, QVUIState& state);

// Places Adjust Screen Effects, Shader Parameters, Shader Setup and Calibrate in the shell's
// fixed window order.
void QVUIInstallScreenToolWindows();

// The distortion angle and ratio that switching distortion back on restores.
void QVUIGetSavedDistortion(float& x, float& y);
void QVUIResetSavedDistortion();

// Test builds: reports the rectangle (screen coordinates) of every labelled widget of the screen
// tool windows as it is drawn; null stops.
using QVUIScreenToolRecorder = void (*)(const char* label, float x0, float y0, float x1, float y1);
void QVUISetScreenToolRecorder(QVUIScreenToolRecorder recorder);
// Reports the last widget under this label.
void QVUIScreenToolRecord(const char* label);
// Begins a window of fixed size, centred each time it appears, placement not saved; Escape
// while it has focus clears the flag (the window still finishes the frame). False: call End
// only (as after ImGui::Begin).
bool QVUIScreenToolBegin(const char* title, bool& open, float w, float h, int extraFlags = 0);

// Gaming Mode's simple screen-effect switches and performance presets, and the quick-save file
// that keeps the machine across a suspend. The operations without a simulator argument work on
// the program's simulator (the settings' one) and the shell's UI state; UI thread only.
#pragma once

class QVSimulator;
struct QVUIState;
struct QVMobileUIState;

// The five switches onto the video chip: scanlines, bloom (the default radius and intensities
// when none is set), distortion (off keeps the angle and ratio for switching it on again),
// vignette (the default intensity, else 18%, when none is set) and the aperture grille mask.
void QVMobileUI_ApplyVisualEffects(QVSimulator& sim, const QVMobileUIState& state);
void QVMobileUI_ApplyVisualEffects(const QVMobileUIState& state);
// Presets 0 Efficient, 1 Balanced, 2 Quality: the effect fields, display filter, fast boot,
// interlace, non-linear mixing, drive sounds, the screen-effects mode (unless a shader preset is
// in use) and the artifacting mode; the view settings are saved only when that mode changed.
// Custom (3) and above change nothing. The Gaming Mode settings are not saved here.
void QVMobileUI_ApplyPerformancePreset(QVSimulator& sim, QVUIState& ui, QVMobileUIState& state);
void QVMobileUI_ApplyPerformancePreset(QVMobileUIState& state);
// Both, in Gaming Mode only: what start-up runs once the settings are loaded.
void QVMobileUI_ApplyStartupEffects(QVSimulator& sim, QVUIState& ui, QVMobileUIState& state);

// With a game, the state goes to the quick-save file; without one an old file is deleted.
// Failures are reported on standard error, never thrown.
void QVMobileUI_SaveSuspendState(QVSimulator& sim, const QVMobileUIState& state);
void QVMobileUI_ClearSuspendState();
// Loads the quick-save file and resumes; a file that throws while loading is deleted.
bool QVMobileUI_RestoreSuspendState(QVSimulator& sim, QVMobileUIState& state);

// The distortion angle and ratio switching distortion on restores (tests).
void QVMobileUI_GetSavedDistortion(float& x, float& y);
void QVMobileUI_ResetSavedDistortion();

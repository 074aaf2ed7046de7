// The Adjust Colors window: edits the colour parameters from which GTIA builds its palette (one
// set per standard or one shared set), built-in presets, a live preview, colour settings files,
// the palette export and the palette solver.
#pragma once

class QVSimulator;
struct QVUIState;

void QVUIRenderAdjustColors(QVSimulator& sim, QVUIState& state);

// File-dialog callbacks; they may run on another thread. Loading hands the settings to the
// window's next frame; saving and exporting are queued for the main thread.
void AdjustColorsLoadCallback(void* userData, const char* const* paths, int filter);
void AdjustColorsSaveCallback(void* userData, const char* const* paths, int filter);
void AdjustColorsExportPaletteCallback(void* userData, const char* const* paths, int filter);

// The Display Settings window: filter, stretch and overscan modes and the picture's overlays,
// each applied as it changes.
#pragma once

class QVSimulator;
struct QVUIState;

void QVUIRenderDisplaySettings(QVSimulator& sim, QVUIState& state);

// The Palette Solver window: loads a reference palette (a 768-byte .pal/.act file or a PNG of
// the 16 x 16 colour chart) and fits GTIA's colour parameters to it on a worker thread, writing
// every improvement into the colour settings as the search goes.
#pragma once

#include <base/types.h>

#include <string>

class QVSimulator;

// open is the caller's flag, cleared by the close box and by Escape (which also stops a search).
void QVUIRenderPaletteSolver(QVSimulator& sim, bool& open);
// Stops the worker and forgets the reference.
void QVUIShutdownPaletteSolver();
// The open-file dialog's callback; may run on another thread.
void PaletteSolverLoadCallback(void* userData, const char* const* paths, int filter);

// The reference loader: a 256-entry palette 0x00RRGGBB and the message to show.
bool QVUILoadPaletteSolverReference(const char* path, uint32 (&palette)[256], std::string& message);
// The reference as a search starts from it: each channel times the gain, truncated, at most 255.
void QVUIPaletteSolverApplyGain(const uint32* reference, float gainScale, uint32* target);
// The error figure and its quality word as the status line shows them.
double QVUIPaletteSolverErrorFigure(uint32 error);
const char* QVUIPaletteSolverQuality(double figure);
// Test seams: whether a search runs, waiting for it to end (false after the timeout), a fixed
// random seed for the solver (0: from the clock), and holding a new search before its first
// step until released or cancelled.
bool QVUIPaletteSolverIsRunning();
bool QVUIPaletteSolverWaitForTest(int timeoutMs);
void QVUIPaletteSolverSetSeedForTest(uint32 seed);
void QVUIPaletteSolverHoldForTest(bool hold);

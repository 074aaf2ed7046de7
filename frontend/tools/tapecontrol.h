// The Cassette Tape Control window: the deck worked like a tape recorder, with a File menu for
// tapes, a position slider that shows the time, and the transport buttons.
#pragma once

#include <string>

class QVSimulator;
struct QVUIState;
struct SDL_Window;

void QVUIRenderCassetteControl(QVSimulator& sim, QVUIState& state, SDL_Window* window);

// A tape time as the window shows it: "m:ss.t", or "h:mm:ss.t" from an hour on.
std::string QVTapeControlFormatTime(float seconds);

// The deferred action a save dialog's answer queues: the WAV writer when the WAV filter was
// chosen or the name ends in ".wav", else the CAS writer.
int QVTapeControlSaveAction(const char* path, int filter);

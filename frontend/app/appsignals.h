// Ending the program from outside: SIGTERM and SIGINT end it as Quit does, but without the exit
// question. What that question would have warned of is not lost: each modified disk (and
// writable firmware) is written as a copy into a new folder under the temporary directory, and
// the program says where.
#pragma once

#include <string>
#include <vector>

class QVSimulator;

// Installs the handlers of SIGTERM and SIGINT (SDL's own must be off: SDL_HINT_NO_SIGNAL_HANDLERS
// before SDL_Init). The handler only records the signal.
void QVAppInstallQuitSignals();
// The signal received (0: none).
int QVAppGetQuitSignal();

// Writes the modified media of the machine as copies into a new folder made under tempDir; one
// line for each item, saying where its copy is or why it has none. Nothing is made when nothing
// is modified.
std::vector<std::string> QVAppKeepModifiedMedia(QVSimulator& sim, const std::string& tempDir);
// TMPDIR, else /tmp.
std::string QVAppGetTempDir();

// The test-mode server: with --test-mode an outside test driver inspects and steers the desktop
// UI over a Unix-domain stream socket, "/tmp/quelvan-test-<pid>.sock" (mode 0600, peers of this
// user only, one client at a time): newline-terminated commands in, one compact JSON object per
// line out. It reports the open dialogs and ImGui windows, lists the widgets of the last UI frame
// (captured through ImGui's test-engine hooks), opens and closes dialogs, clicks widgets with
// synthetic mouse input over three frames, waits for UI frames, resets, pauses and resumes the
// machine, queues media and save-state actions and asks for a saved frame.
//
// Main thread only: the main loop calls QVTestModePollCommands once per turn before the machine
// advances, the UI shell calls QVTestModePostRender at the end of every UI frame. Without
// --test-mode (g_testModeEnabled false) no socket exists and every entry point returns at once.
// Diagnostics go to standard error, each line starting with "[TestMode] ".
#pragma once

class QVSimulator;
struct QVUIState;

// Set by main when the command line holds "--test-mode", before QVTestModeInit.
extern bool g_testModeEnabled;

// Listens, turns the item hooks of the current ImGui context on and registers the frame hook;
// false (nothing installed) when the socket cannot be made. True at once when disabled.
bool QVTestModeInit();
// Stops listening, removes the socket file and forgets the client, the captured items and the
// pending actions.
void QVTestModeShutdown();
// One poll: accepts a client, reads at most 4 KiB and runs every complete command line (until a
// wait blocks), then sends what the socket takes.
void QVTestModePollCommands(QVSimulator& sim, QVUIState& state);
// After a UI frame has been drawn: moves the queued clicks and waits on by one frame.
void QVTestModePostRender(QVSimulator& sim, QVUIState& state);

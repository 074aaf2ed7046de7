// The main loop's one stop request: a quit after confirmation, the platform's terminating event,
// the bridge's QUIT and the UI's exit request all end the loop here. The loop looks at the flag
// after draining events, after each sleep and at the end of each pass (never in the middle of an
// emulation step), then shuts down in its fixed order, and main returns the status recorded by
// the last request that gave one (0 for a plain quit). Main thread only.
#pragma once

// The flag the main loop tests; true once a stop has been requested.
extern bool g_QVAppStopRequested;
// The status main returns after the shutdown.
extern int g_QVAppExitStatus;

// Asks the main loop to stop at its next check and main to return status.
void QVBridgeRequestAppQuit(int status);

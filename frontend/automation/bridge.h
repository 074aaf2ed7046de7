// The bridge server: one local program drives and inspects the running emulator through a line
// protocol (one command per line, one compact JSON object per reply) over loopback TCP or a
// Unix-domain stream socket. The server writes where it listens and a random session token into
// a token file only its user can read; a client proves it read the file by sending
// "HELLO <token>" first. The main loop calls Init with the --bridge spec, Poll once per turn,
// OnFrameCompleted after each posted frame and Shutdown first at exit; without --bridge none of
// them does anything. Everything runs on the main thread, and nothing blocks. Diagnostics go to
// standard error, each line starting with "[Bridge] ".
#pragma once

#include <base/types.h>

#include <cstddef>
#include <vector>

class QVSimulator;
struct QVUIState;

namespace QVBridge {

// Listens as the spec says and writes the token file; false (nothing running) when the
// transport cannot listen or the token file cannot be made.
bool Init(const char* spec);
// Stops the server, undoes the client's injected input, removes the socket and token files.
void Shutdown(QVSimulator& sim);
// One pass: accepts the client, reads its bytes and runs the complete command lines.
void Poll(QVSimulator& sim, QVUIState& uiState);
// Counts down a FRAME request; the machine pauses when it reaches 0.
void OnFrameCompleted(QVSimulator& sim);
bool IsEnabled();
// This platform's sockets need no start-up.
inline void InitNetSubsystem() {}

// What the server holds for its client: input not yet run and replies not yet sent.
struct Backlog {
    size_t mInbound;
    size_t mPendingOut;
};
Backlog GetBacklog();

// What the server and its verbs do outside the machine: ending the program, reading and writing
// the files a client names, and the clock of the unauthenticated client's deadline. Tests and
// the fuzz target replace them; every verb that touches files goes through them.
struct Hooks {
    void (*mpRequestQuit)(int status);
    bool (*mpReadFile)(const char* path, std::vector<uint8>& data);
    bool (*mpWriteFile)(const char* path, const void* data, size_t size);
    uint64 (*mpNowMs)();
};
// The program's own: QVBridgeRequestAppQuit, the file system, the monotonic clock.
Hooks DefaultHooks();
const Hooks& GetHooks();
void SetHooks(const Hooks& hooks);

// The debugger's stop at an executable's run address, as CONFIG reads and sets it. The program
// registers the debugger engine's switch; without one (null, as in the fuzz target) the setting
// reads false and cannot be set.
struct DebuggerSwitch {
    bool (*mpIsBreakOnRunEnabled)();
    void (*mpSetBreakOnRunEnabled)(bool enabled);
};
void SetDebuggerSwitch(const DebuggerSwitch* sw);

}  // namespace QVBridge

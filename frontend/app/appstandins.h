// The services of the program's parts that are not built yet, as the main loop calls them: each
// answers as absent (nothing to poll, no session, no debugger, no command-line media). Each
// one is replaced by the real service when its part lands.
#pragma once

#include <base/types.h>

#include <cstddef>

struct SDL_Window;
class IDisplayBackend;
class QVSimulator;
struct QVUIState;


// The test-mode server and the automation bridge.
inline bool QVTestModeInit() { return true; }
inline void QVTestModePollCommands(QVSimulator&, QVUIState&) {}
inline void QVTestModeShutdown() {}
namespace QVBridge {
inline bool Init(const char*) { return false; }
inline void Poll(QVSimulator&, QVUIState&) {}
inline void OnFrameCompleted(QVSimulator&) {}
inline void Shutdown(QVSimulator&) {}
}  // namespace QVBridge

// Online play.
namespace QVNetplayGlue {
inline void Poll(uint32) {}
inline bool IsSessionEngaged() { return false; }
inline bool IsLockstepping() { return false; }
inline void OnFrameAdvanced() {}
inline void Shutdown() {}
}  // namespace QVNetplayGlue
inline void QVNetplayUI_Poll(uint32) {}

// Input: the host keyboard and the on-screen keyboard.
inline void QVInputSDL2_ReleaseAllKeys() {}
inline void QVUIVirtualKeyboard_GetDisplayInset(bool, int, float& bottom, float& side) {
    bottom = 0;
    side = 0;
}

// Recording, the debugger and shader presets.
inline void QVUICheckRecordingExceptions() {}
inline void QVUIDebuggerTick() {}
inline bool QVUIDebuggerIsOpen() { return false; }
inline void QVUIShaderPresetsAutoLoad(IDisplayBackend*) {}

// Typing into the emulated keyboard and the cassette deck's transport.
inline void QVUIPasteTextDirect(const wchar_t*, size_t) {}
inline void QVCassetteSeekToTime(QVSimulator&, float) {}

// The services of the program's parts that are not built yet, as the main loop calls them: each
// answers as absent (nothing to poll, no session, no debugger, no command-line media). Each
// one is replaced by the real service when its part lands.
#pragma once

#include <base/types.h>
#include <frontend/debugger/debuggerpane.h>
#include <frontend/debugger/debuggerui.h>
#include <frontend/ui/netplay/netplaywidgets.h>
#include <frontend/ui/uideferred.h>
#include <netplay/netplayglue.h>
#include <netplay/netplayprofile.h>

struct SDL_KeyboardEvent;
union SDL_Event;
struct SDL_Window;
class QVGTIAEmulator;
class QVInputManager;
class QVPokeyEmulator;
class IDisplayBackend;
class QVSimulator;
struct QVUIState;
struct QVMobileUIState;


// Online play: the glue is real (netplay/netplayglue.h); its screens are not built yet.
inline void QVNetplayUI_Poll(uint32) {}
// No online-play screen exists: none is ever open, and Gaming Mode's frame draws none.
inline bool QVNetplayUI_IsActive() { return false; }
inline void QVNetplayUI_RenderMobile(QVUIState&, QVMobileUIState&) {}
// Gaming Mode's menu opens the online-play browser and the list of the user's hosted games.
inline void QVNetplayUI_OpenBrowser() {}
inline void QVNetplayUI_OpenMyHostedGames() {}
// The online-play screens' start-up requests.
namespace QVNetplayUI {
inline void InitAutoHostBaseline() {}
inline void SetPendingDeepLinkSessionId(const char*) {}
inline void SetPendingDeepLinkCode(const char*) {}
inline void RequestAutoHost(const char*, const char*) {}
}  // namespace QVNetplayUI
// Runs nothing and answers false (the caller resets at once) while no session can be active.
template <class Action>
inline bool QVNetplayUI_TryConfirmResetEndsSession(const char*, Action&&) {
    return false;
}
namespace QVEmotePicker {
inline void Open() {}
inline bool IsOpen() { return false; }
}  // namespace QVEmotePicker
namespace QVEmoteNetplay {
inline bool& SendEnabledStandIn() {
    static bool enabled = true;
    return enabled;
}
inline bool GetSendEnabled() { return SendEnabledStandIn(); }
inline void SetSendEnabled(bool enable) { SendEnabledStandIn() = enable; }
}  // namespace QVEmoteNetplay
// The online-play preferences page body of Gaming Mode's settings: nothing drawn, no change
// reported.
namespace QVNetplayUI {
inline bool RenderOnlinePlayPrefsBody() { return false; }
}  // namespace QVNetplayUI


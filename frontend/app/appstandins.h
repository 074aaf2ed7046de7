// The services of the program's parts that are not built yet, as the main loop calls them: each
// answers as absent (nothing to poll, no session, no debugger, no command-line media). Each
// one is replaced by the real service when its part lands.
#pragma once

#include <base/types.h>
#include <frontend/debugger/debuggerpane.h>
#include <frontend/debugger/debuggerui.h>
#include <frontend/ui/netplay/deeplink.h>
#include <frontend/ui/netplay/netplayui.h>
#include <frontend/ui/netplay/emotes.h>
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

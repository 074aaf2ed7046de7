// The online play UI as the rest of the program calls it: start-up and shutdown, the per-pass
// poll that applies the lobby worker's results and reconciles the hosted games, the menu
// commands that open screens, the confirmation that a reset ends an online session, and the
// reports of the deferred actions that boot games for hosting and joining. Main thread only.
#pragma once

#include <base/types.h>

#include <functional>

struct SDL_Window;
class QVSimulator;
struct QVUIState;
struct QVMobileUIState;

namespace QVNetplayUI {
struct LobbyResult;
// One lobby result applied to the state (the poll's handler), `now` the current tick.
void HandleLobbyResult(LobbyResult& result, uint64 now);
// The toast for a change of the connection path (0 none, 1 direct, 2 relay), or null.
const char* PathChangeToast(uint8 from, uint8 to, int* severity, uint64* lifetimeMs);
// The received game's extension as the host sent it: "." and 1-7 letters or digits naming an
// image kind the boot loads (or a zip or gzip file).
bool IsBootableGameExtension(const char* ext);
// The hand-over mark of the joiner's received game (tests).
void ResetJoinerHandOverForTests();
}  // namespace QVNetplayUI

void QVNetplayUI_Initialize(SDL_Window* window);
void QVNetplayUI_Shutdown();
void QVNetplayUI_Poll(uint64 nowMs);
// Outside Gaming Mode: the desktop online play drawing of the frame (the window of the screen
// shown, and the emote button while a session lockstepps).
void QVNetplayUI_RenderDesktop(QVSimulator* sim, QVUIState& ui, SDL_Window* window);
// In Gaming Mode: the sheet of the screen shown (QVNetplayUI::QVNetplayUI_DispatchScreen), whose
// answer it returns; the in-session display is drawn with the frame's online play layer.
bool QVNetplayUI_RenderMobile(QVUIState& ui, QVMobileUIState& mobile);
// A screen is shown.
bool QVNetplayUI_IsActive();
void QVNetplayUI_OpenBrowser();
void QVNetplayUI_OpenPrefs();
void QVNetplayUI_OpenMyHostedGames();
void QVNetplayUI_EndSession();
// False (nothing done) without an online session; otherwise the confirmation is shown, and
// onConfirmed runs after the session ended when the user confirms.
bool QVNetplayUI_TryConfirmResetEndsSession(const char* action, std::function<void()> onConfirmed);
// The body's markup characters are escaped; neither text is a format.
void QVNetplayUI_Notify(const char* title, const char* body);
void QVNetplayUI_ApplyPlayerNickname(const char* nickname);
void QVNetplayUI_JoinerSnapshotApplied();
void QVNetplayUI_JoinerSnapshotFailed(const char* reason);
void QVNetplayUI_HostBootFailed(const char* gameId, const char* reason);
void QVNetplayUI_SubmitHostGameFileForGame(const char* gameId);

// The online play UI as the rest of the program calls it: start-up and shutdown, the per-pass
// poll that applies the lobby worker's results and reconciles the hosted games, the menu
// commands that open screens, the confirmation that a reset ends an online session, and the
// reports of the deferred actions that boot games for hosting and joining. Main thread only.
#pragma once

#include <base/types.h>

#include <functional>

struct SDL_Window;

namespace QVNetplayUI {
struct LobbyResult;
// One lobby result applied to the state (the poll's handler), `now` the current tick.
void HandleLobbyResult(LobbyResult& result, uint64 now);
// "a" to "c", "a" to "c" joined by the toast rule: the toast for a path change, or null.
const char* PathChangeToast(uint8 from, uint8 to, int* severity, uint64* lifetimeMs);
// The hand-over mark of the joiner's received game (tests).
void ResetJoinerHandOverForTests();
}  // namespace QVNetplayUI

void QVNetplayUI_Initialize(SDL_Window* window);
void QVNetplayUI_Shutdown();
void QVNetplayUI_Poll(uint64 nowMs);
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

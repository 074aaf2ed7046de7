// Online play started from the command line: a deep link names a lobby session to join (looked
// up on the first HTTP lobby after the first-run nickname gate, in Gaming Mode), and automatic
// hosting publishes the game this start of the program boots under a given title. The setters
// may run on any thread; everything else on the main thread, driven by the poll.
#pragma once

#include <base/types.h>

#include <string>

namespace QVNetplayUI {

struct LobbyResult;

inline constexpr uint32 kDeepLinkTag = 0x5DEA1ED0u;

void SetPendingDeepLinkSessionId(const char* id);
void SetPendingDeepLinkCode(const char* code);
void ClearPendingDeepLink();
bool HasPendingDeepLink();
void DriveDeepLinkJoin();
bool OnDeepLinkLobbyResult(LobbyResult& result);
// The phase when it is 1 to 4, else 0.
int GetDeepLinkUiState();
void SubmitDeepLinkNickname(const char* nickname);
void CancelDeepLink();
void RetryDeepLinkFirmware();
// The error shown for a failed session look-up.
std::string DeepLinkLookupErrorText(int httpStatus, const std::string& error);

void InitAutoHostBaseline();
void RequestAutoHost(const char* title, const char* path);
void ClearPendingAutoHost();
bool HasPendingAutoHost();
void DriveAutoHost();

// Tests: phase 0, no fetch, no auto-host baseline or request.
void ResetDeepLinkForTests();

}  // namespace QVNetplayUI

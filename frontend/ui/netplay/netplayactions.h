// The online play actions the screens call: start hosting the game of the host form, stop all
// hosting, join the selected session (directly or through the lobby relay), hand a hosted game's
// file to its coordinator, and the firmware check before a join. Also the single-player session
// mode and the game library for the pickers. Main thread only.
#pragma once

#include <base/types.h>
#include <frontend/ui/netplay/machinetexts.h>

#include <string>

class QVGameLibrary;

namespace QVNetplay {
struct LobbySession;
}

namespace QVNetplayUI {

inline constexpr size_t kMaxSavedHostedGames = 256;
// A joiner's candidate text holds at most this many bytes.
inline constexpr size_t kMaxJoinerCandidateBytes = 511;

void StartHostingAction();
void StopHostingAction();
void SubmitHostGameFileForGame(const std::string& id);
void StartJoiningAction();
// One of the user's own sessions: registered by one of the hosted games, or hosted under the
// user's resolved nickname (both normalised).
bool IsOwnLobbySession(const QVNetplay::LobbySession& s);
// os and basic are CRC texts ("%08X"); the buffer, when given, holds 9 bytes.
JoinCompat CheckJoinCompat(const char* os, const char* basic, char* missingCrc);

// The reflexive address put first in a joiner's candidates unless already there, cut to 511 bytes.
std::string PrependCandidate(const std::string& candidates, const std::string& address);

void ActivityTrack_OnLocalPlayStart();
void ActivityTrack_OnLocalPlayStop();
void Activity_Hook();
void Activity_Unhook();

// The game browser's library (started when it is not yet), else one of online play's own with
// the settings folder, its settings and its cached list, made once.
QVGameLibrary& LibrarySingleton();

}  // namespace QVNetplayUI

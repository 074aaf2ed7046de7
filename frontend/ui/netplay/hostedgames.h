// The hosted games' lifecycle: switching them on and off, one host coordinator per live game,
// its lobby registrations (create, heartbeat, delete), the relay endpoint handed to the engine,
// the router port mapping's refresh and release, the join-request prompt, and the synchronous
// withdrawal of every registration at exit. Reconciled once per poll pass. Main thread only.
#pragma once

#include <base/types.h>
#include <frontend/ui/netplay/netplayuistate.h>
#include <netplay/lobbyclient.h>

#include <string>
#include <vector>

namespace QVNetplayUI {

inline constexpr size_t kMaxEnabledHostedGames = 5;
inline constexpr uint16 kLobbyRelayPort = 8081;
inline constexpr uint32 kLobbyProtocolVersion = 7;
// The largest game file offered or checksummed.
inline constexpr uint64 kMaxGameFileBytes = 33554432;

struct EnabledHttpLobby {
    std::string section;
    QVNetplay::LobbyEndpoint endpoint;
};

// The configured lobbies that take requests, in directory order.
std::vector<EnabledHttpLobby> AllEnabledHttpLobbies();

// The id's key in lobby requests and results: h * 31 + byte over the id, 1 for 0.
uint32 HostedGameKey(const std::string& id);
// The hosted game whose key is `key`; null for 0 or none.
HostedGame* FindHostedGameByKey(uint32 key);

// The 16-byte digest of an entry code, the same on host and joiner.
void EntryCodeDigest(const std::string& code, uint8 (&out)[16]);
// The boot configuration's extension field: the path's last "." and at most 6 more bytes.
void BootFileExtension(const std::string& path, char (&out)[8]);
// The stamp of the file that holds the game (the archive or image for a path inside one); 0
// when unavailable.
uint64 OuterFileStamp(const std::string& path);
// The game file whole (1 byte to kMaxGameFileBytes); false with the reason otherwise. Throws
// nothing.
bool ReadGameFile(const std::string& path, std::vector<uint8>& bytes, std::string& error);

void EnableHostedGame(const std::string& id);
void DisableHostedGame(const std::string& id);
void RemoveHostedGame(const std::string& id);
// Off, coordinator stopped, status 0 (no save).
void SwitchOffHostedGame(HostedGame& game);
void DisableAllHostedGames();

void ReconcileHostedGames(uint64 now);
void PostLobbyDeleteForSession(const std::string& section, const std::string& sessionId, const std::string& token);
void SyncDeleteAllRegistrationsForShutdown();
void OnLobbyCreateSucceeded(HostedGame& game, const std::string& section, const std::string& sessionId,
                            const std::string& token);

}  // namespace QVNetplayUI

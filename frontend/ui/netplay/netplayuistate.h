// The online play screens' one record: the screen shown and its back stack, the user's online
// play preferences (settings key "Netplay"), the hosted games, the browser's session list and
// lobby health, the join and host forms, and the bookkeeping of the per-pass poll. Also the
// nickname rules, the hosted-game ids and the cache of the lobby directory ("lobby.ini" in the
// settings folder). Main thread only; the lobby worker never touches the record.
#pragma once

#include <base/types.h>
#include <frontend/platform/netplaynotify.h>
#include <netplay/lobbyclient.h>
#include <netplay/lobbydirectory.h>

#include <string>
#include <vector>

namespace QVNetplayUI {

// Screen 14 is reserved and never shown.
enum class Screen : sint32 {
    None = 0,
    DeepLinkPrep = 1,
    Nickname = 2,
    Hub = 3,
    Browser = 4,
    MyHostedGames = 5,
    AddOffer = 6,
    LibraryPicker = 7,
    HostSetup = 8,
    JoinPrompt = 9,
    JoinConfirm = 10,
    Joining = 11,
    JoinRequests = 12,
    Prefs = 13,
    Error = 15,
};

// Lobbies accept nicknames of 1-24 characters; a stored nickname holds at most this many bytes.
inline constexpr size_t kMaxNicknameBytes = 24;

// The machine a hosted game boots; CRC 0 is the hardware type's default firmware.
struct MachineConfig {
    sint32 hardwareMode = 1;  // 800XL
    uint32 memoryMode = 4;    // 320K
    uint32 videoStandard = 0;  // NTSC
    bool basicEnabled = false;
    uint32 kernelCRC = 0;
    uint32 basicCRC = 0;
};

struct HostedGame {
    struct LobbyRegistration {
        std::string section;
        std::string sessionId;
        std::string token;
    };

    // Saved in the settings.
    std::string id;
    std::string path;
    std::string name;
    std::string art;
    bool isPrivate = false;
    std::string entryCode;
    bool enabled = false;
    MachineConfig config;
    uint32 fileCRC = 0;
    uint64 fileStamp = 0;

    // While the program runs.
    uint8 status = 0;  // 0 Off, 1 Open, 2 Connecting, 3 Playing, 4 Paused, 5 Failed
    std::vector<LobbyRegistration> registrations;
    uint16 boundPort = 0;
    uint64 lastHeartbeatMs = 0;
    std::string lastError;
    sint32 playerCount = 0;
    sint32 maxPlayers = 2;
    uint64 listedSinceMs = 0;
    std::string mappingProtocol;
    std::string mappingExternalAddress;
    uint16 mappingExternalPort = 0;
    uint16 mappingInternalPort = 0;
    uint32 mappingLeaseSeconds = 0;
    uint64 mappingObtainedMs = 0;
    bool mappingRefreshInFlight = false;
    uint64 mappingRefreshNotBeforeMs = 0;
    uint32 generation = 0;
    bool peerConnectingAnnounced = false;
    uint8 lastHostPhase = 0;
};

struct Session {
    struct PendingJoinRequest {
        std::string gameId;
        std::string gameName;
        std::string handle;
        uint64 requestedMs = 0;
    };

    std::string setupPath;
    std::string setupName;
    std::string setupArt;
    sint32 setupVisibility = 0;  // 0 public, 1 friends-only
    std::string setupCode;
    QVNetplay::LobbySession selectedSession;
    std::string joinCode;
    std::string errorText;
    std::vector<PendingJoinRequest> pendingJoinRequests;
    bool promptOpen = false;
    sint32 promptReturnScreen = 0;
    sint32 promptReturnMobileScreen = 0;
    bool pausedForPrompt = false;
    uint64 joinStartMs = 0;
    uint8 peerPath = 0;  // 0 none, 1 direct, 2 relay
};

struct State {
    Screen screen = Screen::None;
    std::string nickname;
    bool anonymous = false;
    QVNetplay::NotifyPrefs notify{true, true, true};
    sint32 inputDelayLan = 3;
    sint32 inputDelayNet = 4;
    std::string lastEntryCode;
    MachineConfig lastAddConfig;
    bool showSessionHUD = true;
    bool showBrowserArt = true;
    Session session;
    std::vector<QVNetplay::LobbySession> sessions;
    uint64 lastListMs = 0;
    bool refreshRequested = true;
    bool lobbyBusy = false;
    uint64 listRetryAfterMs = 0;
    uint32 listFailures = 0;
    std::string browserStatus;
    sint32 browserLastTappedTile = -1;
    char browserSearch[96] = {};
    sint32 browserLetter = -1;
    float browserSavedScroll = 0.0f;
    bool browserRestoreScroll = false;
    uint32 lobbyRttMs = 0;
    uint32 lobbyLastRttMs = 0;
    uint32 lobbyRttSamples = 0;
    uint64 lobbyLastOkMs = 0;
    uint64 lobbyLastFailMs = 0;
    std::string lobbyError;
    sint32 lobbyLastStatus = 0;
    QVNetplay::LobbyStats stats;
    uint64 statsUpdatedMs = 0;
    sint32 statsPending = 0;
    QVNetplay::LobbyStats statsSum;
    std::vector<HostedGame> hostedGames;
    uint8 activity = 0;  // 0 none, 1 single-player, 2 online match
    std::vector<Screen> backStack;
    bool sessionActive = false;
    std::string pickPath;
    std::string pickName;
    uint8 pickSource = 0;  // 1 the library, else a file
    std::string pickVariantLabel;
    sint32 pickLibraryEntry = -1;
    sint32 pickLibraryVariant = -1;
};

State& GetState();

// None empties the back stack; otherwise the current screen (unless None or Nickname) is pushed
// and the screen's first control is asked to take focus on the next frame.
void Navigate(Screen s);
// False (and the UI closed) when the stack is empty.
bool Back();
// Cuts the stack at the topmost s (emptying it when s is not there) and shows s.
void PopTo(Screen s);

std::string GenerateAnonymousNickname();
// The nickname, or the anonymous name made once for the run.
std::string ResolvedNickname();
// Bytes of 32 or less trimmed at both ends, A-Z folded to a-z.
std::string NormalizeHandle(const std::string& handle);
// At most maxBytes of text, cut before a UTF-8 sequence that would not fit whole.
std::string CutUtf8(const std::string& text, size_t maxBytes);

// The lobby directory, read on first use.
const std::vector<QVNetplay::LobbyEntry>& GetConfiguredLobbies();
void ReloadLobbyConfig();
// "lobby.ini" in the settings folder.
std::string LobbyIniPath();

HostedGame* FindHostedGame(const std::string& id);
std::string GenerateHostedGameId();

// Loads the preferences and hosted games once; saves them; saves and resets the record.
void Initialize();
void SaveToRegistry();
void Shutdown();

// Tests: the shared random state (0 reseeds from the clock on the next draw).
void SetRandomStateForTests(uint32 state);

}  // namespace QVNetplayUI

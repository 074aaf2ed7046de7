// What the player sees while an online session runs: the toasts of going live, resyncing and
// desyncing, the resync banner, the prompt shown when the peer stops sending, the status window
// (live / waiting / desync, peer silence, input delay, path, Disconnect), the banner of the
// peer's phase and the link-quality glyph. Drawn once per UI frame after the online play
// screens; reads the session through the glue's queries and changes nothing but ending the
// session on the user's request. Main thread only.
#pragma once

#include <base/types.h>
#include <netplay/netplayprotocol.h>

#include <string>

namespace QVNetplayUI {

// Silence at or above this means no packet has arrived yet.
inline constexpr uint64 kNoPeerPacket = 1ull << 62;

// One frame's reading of the lockstepping session.
struct SessionReadings {
    bool lockstepping = false;
    bool resyncing = false;
    // The resync's received chunks and their total, then the sent chunks acknowledged and theirs.
    uint32 chunksDone = 0, chunksTotal = 0;
    uint32 sentDone = 0, sentTotal = 0;
    bool desynced = false;
    sint64 desyncFrame = -1;
    uint64 silenceMs = kNoPeerPacket;
    uint32 inputDelay = 0;
    uint8 path = 0;  // 1 direct, 2 relay
    uint8 peerPhase = 0;
    uint64 peerPhaseAgeMs = kNoPeerPacket;
    QVNetplay::NetHeartbeat heartbeat;
    uint64 heartbeatAgeMs = kNoPeerPacket;
};

// What the HUD and the emotes ask of the session: the glue unless a test puts its own in.
struct SessionLink {
    SessionReadings (*read)(uint64 now);
    bool (*isLockstepping)();
    bool (*sendEmote)(uint8 emoteId);
    void (*disconnect)();
};
const SessionLink& GetSessionLink();
// Null restores the glue.
void SetSessionLinkForTests(const SessionLink* link);
SessionReadings ReadSessionFromGlue(uint64 now);

void RenderInSessionHUD();

// ---- the HUD's rules
enum class LinkStatus { Live, Waiting, Desync };
LinkStatus SessionStatus(const SessionReadings& r);
// The resync's progress: the received chunks while they have a total, else the sent ones.
void ResyncProgress(const SessionReadings& r, uint32& done, uint32& total);
std::string ResyncBannerText(uint32 done, uint32 total);
// The banner text of a peer phase report that old, or null for none.
const char* PeerPhaseBannerText(uint8 phase, uint64 ageMs);
// 0-3, or -1 when the heartbeat is too old for a glyph.
int LinkQualityGrade(const QVNetplay::NetHeartbeat& hb, uint64 ageMs);
// "1 frame", "3 frames".
std::string InputDelayText(uint32 frames);

// ---- what the tests read
bool IsStallPromptOpen();
bool IsStallDismissed();
void ResetSessionHUDForTests();

}  // namespace QVNetplayUI

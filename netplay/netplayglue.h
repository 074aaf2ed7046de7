// What joins the online-play sessions to the program: any number of hosted games (one
// coordinator each) and at most one joiner, polled once per main-loop pass and removed once
// finished; the machine put into a canonical state when a session enters the lockstep and let
// go when it leaves; each emulated frame gated on the lockstep loop, with the local input handed
// in, both players' inputs applied and the machine's state hash handed back; and the queries and
// commands of the online-play screens. The program reaches in through the host interface it
// registers (the machine, the speed controls, the input capture, the emote sink). Main thread
// only.
#pragma once

#include <base/types.h>
#include <netplay/netplayprotocol.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

class QVSimulator;

namespace QVNetplay {
class Coordinator;
}

namespace QVNetplayGlue {

// The program as the glue reaches it.
class IHost {
public:
    virtual QVSimulator* GetSimulator() = 0;
    // Warp, warp pulse, slow motion and the speed modifier off.
    virtual void ClearSpeedControls() = 0;
    // The local input capture: begun on entering the lockstep, ended on leaving it; the frame's
    // input word; both players' words applied to the machine.
    virtual void BeginCapture() = 0;
    virtual void EndCapture() = 0;
    virtual bool IsCapturing() = 0;
    virtual uint32 PollCapture() = 0;
    virtual void ApplyFrameInputs(const QVNetplay::NetInput& player1, const QVNetplay::NetInput& player2) = 0;
    // A received emote; called on the main thread while polling.
    virtual void OnEmote(uint8 emoteId) = 0;

protected:
    ~IHost() = default;
};

// Null detaches (nothing is emulated then; sessions still run their network side).
void SetHost(IHost* host);

// ---- main loop and global status
void Poll(uint64 now);
bool CanAdvanceThisTick();
void SubmitLocalInput();
void ApplyFrameInputsToSim();
void OnFrameAdvanced();
void Shutdown();
bool IsActive();
bool IsSessionEngaged();
bool IsLockstepping();
void SetSessionEndCleanupHook(void (*hook)());
using LibraryLookup = std::function<bool(uint32 crc32, uint64 size, const std::string& ext, std::vector<uint8>& out)>;
void SetLibraryLookupHook(LibraryLookup lookup);

// The machine as both sides put it on entering the lockstep: both schedulers rebased to
// 0x10000, cold reset, GTIA kept from dropping frames, resumed, reseeded with the master seed,
// A = X = Y = 0 and S = $FF.
void NormaliseForLockstep(QVSimulator& sim);
// Loads a resync state (at most kMaxResyncStateBytes, through the save-state reader) with both
// schedulers first moved to 0x10000: a load keeps the machine's own scheduler time, which the
// state hash covers, so the host loads its own capture the same way and the two agree.
bool LoadResyncState(QVSimulator& sim, const std::vector<uint8>& state);
// Runs the machine until its current frame has ended, however the display takes it; false when
// the machine stopped first.
bool RunOneMachineFrame(QVSimulator& sim);
// One main-loop pass of a lockstepping session: the local input submitted; while the frame may
// not run, Poll again for up to 11 ms (now() in ms), sleeping 1 ms between tries; then the
// inputs applied, exactly one frame run and the frame's hash handed on. True when a frame ran.
// Without a lockstepping session nothing is gated: false, and the caller runs its own pass.
bool GateAndRunFrame(QVSimulator& sim, const std::function<uint64()>& now, const std::function<void()>& sleep1ms);

// ---- hosting
bool StartHost(const char* offerId, uint16 port, const char* handle, const char* gameName, uint64 kernelId,
               uint64 basicId, uint64 hostValue, uint16 inputDelay, const uint8* joinCode,
               const QVNetplay::NetBootConfig& boot);
void StopHost(const char* offerId);
bool HostExists(const char* offerId);
uint8 HostPhase(const char* offerId);
uint16 HostBoundPort(const char* offerId);
std::string HostLastError(const char* offerId);
void SubmitHostSnapshot(const char* offerId, const uint8* bytes, size_t size);
void HostSetPromptAccept(const char* offerId, bool on);
size_t HostPendingCount(const char* offerId);
bool HostHasPendingDecision(const char* offerId);
bool HostPendingAt(const char* offerId, size_t index, char* buffer, size_t size, uint64* arrivalMs);
bool HostPendingJoinerHandle(const char* offerId, char* buffer, size_t size);
void HostAcceptPending(const char* offerId, size_t index);
void HostRejectPending(const char* offerId, size_t index);
uint8 HostPeerPath(const char* offerId);
void HostSetRelayContext(const char* offerId, const char* sessionId, const char* lobbyHost);
void HostIngestPeerHint(const char* offerId, const char* nonceText, const char* candidatesText);
std::string LockstepOfferId();

// ---- joining
bool StartJoin(const char* candidatesText, const char* handle, uint64 kernelId, uint64 basicId, bool termsAccepted,
               const uint8* joinCode);
bool StartJoinRelay(const char* lobbyEndpoint, const char* sessionId, const char* handle, uint64 kernelId,
                    uint64 basicId, bool termsAccepted, const uint8* joinCode);
void StopJoin();
bool JoinExists();
uint8 JoinPhase();
std::string JoinLastError();
uint16 JoinLastRejectReason();
void GetReceivedSnapshot(const uint8** bytes, size_t* size);
void AcknowledgeSnapshotApplied();
QVNetplay::NetBootConfig JoinBootConfig();
uint8 JoinerPeerPath();
void JoinerSetRelayContext(const char* sessionId, const char* lobbyHost);
bool JoinerGetSessionNonceHex(char* buffer);
uint16 JoinerBoundPort();
size_t JoinerBuildLocalCandidates(char* buffer, size_t size);

// ---- session status and control (the lockstepping coordinator)
uint32 CurrentFrame();
uint32 CurrentInputDelay();
bool IsDesynced(sint64* frame);
bool IsResyncing(uint32* chunksReceived, uint32* chunksTotalRx, uint32* chunksAcked, uint32* chunksTotalTx);
uint8 ActivePeerPath();
uint64 MsSinceLastPeerPacket(uint64 now);
uint64 MsSincePeerPhase(uint64 now);
uint64 MsSincePeerHeartbeat(uint64 now);
uint8 GetPeerPhase();
QVNetplay::NetHeartbeat GetPeerHeartbeat();
bool SendEmote(uint8 emoteId);
void DisconnectActive();

// ---- helpers with fixed rules, for the screens and tests
// The UI phase number of a coordinator phase (0-10 -> 1,2,3,4,5,6,7,11,8,9,10; above 10: 0).
uint8 UiPhase(uint8 coordinatorPhase);
// Hexadecimal digits read two by two into 16 bytes (see HostIngestPeerHint).
void ParseNonceText(const char* text, uint8 (&out)[16]);
// The candidate text of a port and the machine's addresses: "a:p;b:p;127.0.0.1:p", cut to
// size - 1 characters; returns the length (0 for a null buffer, size 0 or port 0).
size_t BuildCandidateText(const std::vector<std::string>& addresses, uint16 port, char* buffer, size_t size);

}  // namespace QVNetplayGlue

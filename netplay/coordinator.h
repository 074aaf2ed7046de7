// One side of one online-play session: a host offering one game or a joiner connecting to a
// host. The coordinator owns the datagram transport, the lockstep loop and the chunked game-data
// sender and receiver; the caller drives it with Poll(now) once per main-loop pass on its own
// millisecond clock and destroys it once it reaches a terminal phase (Ended, Desynced, Failed).
//
// Packets from outside are trusted only as far as their source: once the peer is known, only
// Hello and Punch are taken from other addresses; everything else must come from the peer, or in
// a relay frame from the relay's address carrying this session's id and the other side's role.
// A joiner takes Welcome and Reject only from a listed candidate or through the relay. Anything
// else is counted (foreignDropped) and dropped.
#pragma once

#include <base/types.h>
#include <netplay/lockstep.h>
#include <netplay/netplayprotocol.h>
#include <netplay/snapshottransfer.h>
#include <netplay/udptransport.h>

#include <memory>
#include <string>
#include <vector>

namespace QVNetplay {

class Coordinator {
public:
    enum class Role : uint8 { None = 0, Host = 1, Joiner = 2 };

    enum class Phase : uint8 {
        Idle = 0,
        WaitingForJoiner = 1,
        Handshaking = 2,
        SendingSnapshot = 3,
        ReceivingSnapshot = 4,
        SnapshotReady = 5,
        Lockstepping = 6,
        Resyncing = 7,
        Ended = 8,
        Desynced = 9,
        Failed = 10
    };

    enum PeerPath : uint8 { Direct = 0, Relay = 1, WsRelay = 2 };

    struct CandidateStat {
        Endpoint address;
        std::string label;
        uint32 rxCount = 0;
        uint32 rejectCount = 0;
    };

    struct PendingDecision {
        Endpoint address;
        std::vector<Endpoint> extraAddresses;
        uint8 nonce[16] = {};
        bool hasNonce = false;
        char handle[kHandleFieldSize + 1] = {};
        uint64 arrivedMs = 0;
    };

    struct RejectedPeer {
        Endpoint address;
        uint8 nonce[16] = {};
        bool hasNonce = false;
    };

    struct PunchTarget {
        uint8 nonce[16] = {};
        Endpoint address;
        uint64 firstSentMs = 0;
        uint64 lastSentMs = 0;
        uint32 sentCount = 0;
    };

    // Where a received emote number goes; the front end sets it. Called on the polling thread.
    using EmoteSink = void (*)(void* context, uint8 emoteId);

    // Bounds of the lists that outside packets grow.
    static constexpr size_t kMaxPending = 8;
    static constexpr size_t kMaxRejected = 32;
    static constexpr size_t kMaxExtraAddresses = 8;
    static constexpr size_t kMaxEvents = kMaxEventsPerBatch;
    static constexpr size_t kMaxHintAddresses = 8;
    static constexpr size_t kMaxPunchTargets = 16;
    static constexpr size_t kMaxPeerCandidates = 16;
    static constexpr uint32 kMaxDatagramsPerPoll = 64;
    // While the loop waits for the peer, the current input packet goes out again this often.
    static constexpr uint64 kStalledInputResendMs = 16;

    Coordinator();
    ~Coordinator();
    Coordinator(const Coordinator&) = delete;
    Coordinator& operator=(const Coordinator&) = delete;

    void SetTransport(std::unique_ptr<INetTransport> newTransport);
    void SetEmoteSink(EmoteSink sink, void* context);

    void Poll(uint64 now);
    void End(uint16 reason);

    // Starting (the joiner's settings: handle, identities, terms flag, entry code; a null code
    // is all zero).
    bool BeginHost(uint16 port, const char* handleText, const char* gameNameText, uint64 kernel, uint64 basic,
                   uint64 hostValueIn, uint16 delay, const uint8* code, const NetBootConfig& boot);
    bool BeginJoin(const char* hostAddress, const char* handleText, uint64 kernel, uint64 basic, uint8 terms,
                   const uint8* code);
    bool BeginJoinMulti(const char* candidatesText, uint16 port, const char* handleText, uint64 kernel, uint64 basic,
                        uint8 terms, const uint8* code);
    bool BeginJoinRelay(const char* lobbyName, const uint8* sessionId, uint16 port, const char* handleText,
                        uint64 kernel, uint64 basic, uint8 terms, const uint8* code);

    void FillHello(NetHello& hello) const;
    void GetSessionNonce(uint8 (&out)[16]) const;

    // Host decisions on queued joiners (prompt-accept).
    size_t PendingCount() const { return pending.size(); }
    std::string PendingJoinerHandle(size_t index) const;
    uint64 PendingArrivedMs(size_t index) const;
    void AcceptPendingJoiner(size_t index);
    void RejectPendingJoiner(size_t index);

    // Relay fallback.
    void SetRelayContext(const uint8* sessionId, const char* lobbyName);
    void IngestPeerHint(const uint8* nonce, const char* candidatesText);

    // Game data, lockstep and diagnostics.
    void SubmitSnapshotForUpload(const uint8* data, size_t length);
    void AcknowledgeSnapshotApplied();
    void SubmitResyncCapture(const uint8* data, size_t length);
    void AcknowledgeResyncApplied();
    void BeginJoinerResync(const NetResyncStart& start, uint64 now);
    void SubmitLocalInput(const NetInput& input);
    void OnFrameAdvanced(uint32 stateHash);
    void SendEmote(uint8 emoteId);
    void SubmitLocalSimHashDiag(const NetSimHashDiag& diag);
    // Diagnostic events for the peer: queued (the oldest dropped beyond 28) and sent in batches.
    void EmitEvent(uint8 kind, uint8 code, uint32 data, uint64 now);
    void FlushEventBatch(uint64 now);

    // Read access.
    Phase GetPhase() const { return phase; }
    Role GetRole() const { return role; }
    const std::string& GetMessage() const { return message; }
    uint16 GetLastRejectReason() const { return lastRejectReason; }
    uint8 GetPath() const { return path; }
    uint8 GetPeerPhase() const { return peerPhase; }
    uint64 GetPeerPhaseRxMs() const { return peerPhaseRxMs; }
    const NetHeartbeat& GetPeerHeartbeat() const { return peerHeartbeat; }
    uint64 GetPeerHeartbeatRxMs() const { return peerHeartbeatRxMs; }
    const NetBootConfig& GetBootConfig() const { return bootConfig; }
    const std::vector<uint8>& GetReceivedBytes() const { return receiver.bytes; }
    bool IsCaptureRequested() const { return captureRequested; }
    bool IsResyncPayloadComplete() const { return resyncPayloadComplete; }
    const SnapshotSender& GetSender() const { return sender; }
    const SnapshotReceiver& GetReceiver() const { return receiver; }
    uint16 GetInputDelay() const { return inputDelay; }
    uint16 BoundPort() const { return transport ? transport->BoundPort() : 0; }
    const LockstepLoop& GetLoop() const { return loop; }
    LockstepLoop& GetLoop() { return loop; }
    void SetPromptAccept(bool on) { promptAccept = on; }

    static const char* RoleName(Role r);
    static const char* PhaseName(Phase p);
    static const char* PathName(uint8 p);

    // Session state. Public so that tests and the fuzzer can look inside; the front end uses the
    // operations and accessors above.
    std::unique_ptr<INetTransport> transport;
    Role role = Role::None;
    Phase phase = Phase::Idle;
    Endpoint peer;
    bool peerKnown = false;
    std::string message;
    bool summaryEmitted = false;
    uint8 txBuffer[kMaxInnerPacketSize] = {};

    uint8 peerPhase = 0;
    uint16 peerPhaseDetail0 = 0;
    uint16 peerPhaseDetail1 = 0;
    uint64 peerPhaseRxMs = 0;
    NetHeartbeat peerHeartbeat;
    uint64 peerHeartbeatRxMs = 0;
    uint64 heartbeatSecond = 0;
    uint16 heartbeatSeq = 0;
    uint16 rttMs = 0;
    uint64 sessionStartMs = 0;
    std::vector<NetEvent> events;
    uint64 lastEventFlushMs = 0;

    uint8 sessionNonce[16] = {};
    uint8 handle[kHandleFieldSize] = {};
    uint8 gameName[kCartFieldSize] = {};
    uint64 kernelId = 0;
    uint64 basicId = 0;
    uint64 hostValue = 0;
    uint16 inputDelay = 3;
    uint8 joinCode[16] = {};
    bool isPrivate = false;
    uint8 termsAccepted = 0;
    NetBootConfig bootConfig;

    std::vector<Endpoint> candidates;
    std::vector<CandidateStat> candidateStats;
    uint64 lastHelloMs = 0;
    uint64 handshakeStartMs = 0;
    uint16 lastRejectReason = 0;
    bool rejectSeen = false;
    bool helloStopped = false;

    bool promptAccept = false;
    std::vector<PendingDecision> pending;
    uint8 acceptedNonce[16] = {};
    std::vector<RejectedPeer> rejected;
    bool joinerWaitingForData = false;

    std::vector<uint8> snapshot;
    uint32 snapshotCrc32 = 0;
    uint32 expectedCrc32 = 0;
    SnapshotSender sender;
    SnapshotReceiver receiver;
    uint8 progressQuartile = 0;
    bool welcomeAcked = false;
    uint64 welcomeSentMs = 0;
    uint64 lastChunkRxMs = 0;

    LockstepLoop loop;
    uint64 lastPollMs = 0;
    uint64 lastInputTxMs = 0;
    uint32 resyncEpoch = 0;
    uint32 resumeFrame = 0;
    uint32 resumeHash = 0;
    std::vector<uint8> resyncPayload;
    bool captureRequested = false;
    bool resyncPayloadComplete = false;
    bool awaitingResumeInput = false;
    bool desyncLogged = false;
    uint32 resyncCount = 0;
    uint64 resyncWindowStartMs = 0;
    uint64 resyncStartMs = 0;
    uint64 lastResyncStartTxMs = 0;
    uint64 lastResyncDoneTxMs = 0;

    NetSimHashDiag localDiag;
    NetSimHashDiag peerDiag;
    bool localDiagValid = false;
    bool peerDiagValid = false;
    sint64 lastDiffLoggedFrame = -1;

    uint8 path = Direct;
    bool relayIdSet = false;
    uint8 relaySessionId[16] = {};
    bool relayResolved = false;
    Endpoint relayEndpoint;
    std::string relayLobbyName;
    uint64 lastRelayRegisterMs = 0;
    uint64 relaySinceMs = 0;
    uint64 lastDirectProbeMs = 0;
    uint32 directProbeCount = 0;
    uint64 lastDirectRestoreMs = 0;
    uint32 relayEngageCount = 0;
    bool stayOnRelay = false;

    uint64 punchStartMs = 0;
    std::vector<PunchTarget> punchTargets;
    bool peerHintSeen = false;
    std::vector<Endpoint> peerCandidates;
    uint32 punchProbesReceived = 0;
    uint32 relayFramesRecv = 0;

    uint32 recvFrames = 0;
    uint32 recvBytes = 0;
    uint32 recvTruncated = 0;
    bool truncationLogged = false;
    uint32 decodeShort = 0;
    uint32 decodeBadMagic = 0;
    uint32 decodeBadSize = 0;
    uint32 foreignDropped = 0;
    uint32 chunksSent = 0;
    uint32 acksRecv = 0;
    uint32 chunksRecv = 0;
    uint32 acksSent = 0;

    EmoteSink emoteSink = nullptr;
    void* emoteSinkContext = nullptr;

private:
    // How a received datagram reached us.
    struct Arrival {
        Endpoint source;
        bool viaRelay = false;  // unwrapped from a relay frame the relay forwarded
    };

    // Core.
    void SetPhaseAndBroadcast(Phase newPhase, uint16 detail0 = 0, uint16 detail1 = 0);
    void FailWith(const char* text);
    void SendBye(uint16 reason);
    bool SendToPeer(size_t length);
    bool SendFramed(const uint8* packet, size_t length, const Endpoint& to);
    void WrapAndSend(const uint8* packet, size_t length, const Endpoint& to);
    bool SendRaw(const uint8* data, size_t length, const Endpoint& to);
    void EmitSessionSummary(const char* reason);
    void Dispatch(uint32 magic, const uint8* data, size_t length, const Arrival& from, uint64 now);
    bool AcceptsFromPeerOnly(const Arrival& from) const;
    bool IsRelaySource(const Endpoint& e) const { return relayResolved && e.Equals(relayEndpoint); }
    void HandleBye(const NetBye& bye, const Endpoint& source, uint64 now);
    void HandleTransportFailure();
    void LockstepTimeouts(uint64 now);
    const char* RoleText() const { return RoleName(role); }
    uint8 RoleByte() const { return role == Role::Joiner ? 1 : 0; }
    uint8 PeerRoleByte() const { return role == Role::Joiner ? 0 : 1; }

    // Handshake and admission.
    void StoreJoinerSettings(const char* handleText, uint64 kernel, uint64 basic, uint8 terms, const uint8* code);
    void GenerateSessionNonce();
    void SendHello();
    void SendWelcome(uint64 now);
    void SendReject(uint16 reason, const Endpoint& to);
    void HandleHelloFromJoiner(const NetHello& hello, const Endpoint& source, uint64 now);
    void HandleWelcomeFromHost(const NetWelcome& welcome, uint64 now);
    void HandleWelcomeAckFromJoiner(const Endpoint& source);
    void HandleRejectFromHost(uint16 reason);
    void HandleRejectPacket(const NetReject& reject, const Endpoint& source);
    void HandleWelcomePacket(const NetWelcome& welcome, const Arrival& from, uint64 now);
    void JoinerHandshakeStep(uint64 now);
    void StartUpload(uint64 now);
    void AddRejected(const Endpoint& address, const uint8* nonce, bool hasNonce);
    bool IsCandidate(const Endpoint& e) const;

    // Transfer, resync, heartbeats, events, emotes.
    void PumpSnapshotSender(uint64 now);
    void HandleSnapAck(const NetSnapAck& ack, uint64 now);
    void HandleSnapChunk(const NetSnapChunk& chunk, uint64 now);
    void ReportProgress(uint32 done, uint32 total, uint64 now);
    void HandleInputPacket(const NetInputPacket& packet, uint64 now);
    void PumpLockstepSend();
    void BeginHostResync(uint64 now);
    void HandleResyncStart(const NetResyncStart& start, uint64 now);
    void HandleResyncDone(const NetResyncDone& done);
    void ResyncResends(uint64 now);
    void HandleSimHashDiag(const NetSimHashDiag& diag);
    void MaybeLogSimHashDiff();
    void HandleEventBatchFromPeer(const NetEventBatch& batch);
    void HandleEmote(const NetEmote& emote);
    void BuildAndSendHeartbeat(uint64 now);
    bool IsRelayOnlySession() const { return path == Relay && relayResolved && peerKnown && peer.Equals(relayEndpoint); }

    // Relay and punching.
    void SendRelayRegister(uint64 now, bool force);
    void OnPeerPathFlippedToRelay(uint64 now);
    void SendWrappedViaLobby(const uint8* packet, size_t length);
    void MaybePrearmRelay(uint64 now);
    void PumpPunchProbes(uint64 now);
    void MaybeEngageRelay(uint64 now);
    void MaybeRescueRelayMidSession(uint64 now);
    void MaybeProbeDirectFromRelay(uint64 now);
    void HandlePunch(const NetPunch& punch, const Arrival& from, uint64 now);
    void CheckDirectTraffic(const Arrival& from, uint64 now);
    void SendPunch(const uint8 (&nonce)[16], const Endpoint& to);
    void PunchNonce(uint8 (&out)[16]) const;
};

// Splits a candidate list: tabs and blanks are skipped, ',' and ';' end a token, empty tokens
// are dropped.
std::vector<std::string> SplitCandidateText(const char* text);
// "a.b.c.d:port" for the logs.
std::string FormatEndpoint(const Endpoint& e);

}  // namespace QVNetplay

// The online-play wire protocol: one fixed-shape packet per UDP datagram, little-endian, with a
// four-letter magic first. Encoders write the magic themselves and zero every byte that belongs
// to no field; they return the bytes written, or 0 (having written nothing) when the capacity is
// short or a bound is broken. Decoders check the length, then the magic, read the header and
// then the bounds; longer datagrams than a fixed packet's size decode, the surplus ignored.
// Nothing here allocates, logs or throws.
#pragma once

#include <base/types.h>
#include <cstddef>

namespace QVNetplay {

// The magics, as the little-endian value of their four letters.
constexpr uint32 MakeMagic(char a, char b, char c, char d) {
    return (uint32)(uint8)a | ((uint32)(uint8)b << 8) | ((uint32)(uint8)c << 16) | ((uint32)(uint8)d << 24);
}

inline constexpr uint32 kMagicHello = MakeMagic('Q', 'N', 'P', 'L');
inline constexpr uint32 kMagicWelcome = MakeMagic('Q', 'N', 'P', 'W');
inline constexpr uint32 kMagicWelcomeAck = MakeMagic('Q', 'N', 'P', 'M');
inline constexpr uint32 kMagicReject = MakeMagic('Q', 'N', 'P', 'R');
inline constexpr uint32 kMagicInput = MakeMagic('Q', 'N', 'P', 'I');
inline constexpr uint32 kMagicBye = MakeMagic('Q', 'N', 'P', 'B');
inline constexpr uint32 kMagicPhase = MakeMagic('Q', 'N', 'P', 'F');
inline constexpr uint32 kMagicEventBatch = MakeMagic('Q', 'N', 'P', 'V');
inline constexpr uint32 kMagicHeartbeat = MakeMagic('Q', 'N', 'P', 'T');
inline constexpr uint32 kMagicSnapChunk = MakeMagic('Q', 'N', 'P', 'C');
inline constexpr uint32 kMagicSnapAck = MakeMagic('Q', 'N', 'P', 'A');
inline constexpr uint32 kMagicResyncStart = MakeMagic('Q', 'N', 'P', 'S');
inline constexpr uint32 kMagicResyncDone = MakeMagic('Q', 'N', 'P', 'D');
inline constexpr uint32 kMagicSimHashDiag = MakeMagic('Q', 'N', 'P', 'H');
inline constexpr uint32 kMagicEmote = MakeMagic('Q', 'N', 'P', 'E');
inline constexpr uint32 kMagicPunch = MakeMagic('N', 'Q', 'P', 'P');
inline constexpr uint32 kMagicSnapSkip = MakeMagic('Q', 'N', 'P', 'K');
inline constexpr uint32 kMagicRelayRegister = MakeMagic('Q', 'S', 'G', 'R');
inline constexpr uint32 kMagicRelayFrame = MakeMagic('Q', 'S', 'D', 'F');

inline constexpr uint16 kProtocolVersion = 7;
inline constexpr uint16 kBootProfileVersion = 1;

// Sizes on the wire.
inline constexpr size_t kHelloSize = 90;
inline constexpr size_t kWelcomeSize = 128;
inline constexpr size_t kWelcomeAckSize = 4;
inline constexpr size_t kRejectSize = 6;
inline constexpr size_t kInputPacketSize = 41;
inline constexpr size_t kByeSize = 6;
inline constexpr size_t kPhaseSize = 12;
inline constexpr size_t kEventBatchHeaderSize = 6;
inline constexpr size_t kEventRecordSize = 8;
inline constexpr size_t kHeartbeatSize = 16;
inline constexpr size_t kSnapChunkHeaderSize = 16;
inline constexpr size_t kSnapAckSize = 8;
inline constexpr size_t kResyncStartSize = 24;
inline constexpr size_t kResyncDoneSize = 12;
inline constexpr size_t kSimHashDiagSize = 52;
inline constexpr size_t kEmoteSize = 8;
inline constexpr size_t kPunchSize = 20;
inline constexpr size_t kSnapSkipSize = 24;
inline constexpr size_t kRelayRegisterSize = 24;
inline constexpr size_t kRelayHeaderSize = 24;

inline constexpr uint32 kMaxInputsPerPacket = 5;
inline constexpr uint32 kMaxEventsPerBatch = 28;
inline constexpr uint32 kSnapChunkPayloadSize = 1200;
// The largest datagram: a relay-wrapped chunk. Receivers read into a buffer of this size;
// senders build inner packets in one of kMaxInnerPacketSize.
inline constexpr size_t kMaxInnerPacketSize = kSnapChunkHeaderSize + kSnapChunkPayloadSize;
inline constexpr size_t kMaxRelayDatagramSize = kRelayHeaderSize + kMaxInnerPacketSize;

inline constexpr size_t kHandleFieldSize = 32;
inline constexpr size_t kCartFieldSize = 64;

enum class DecodeResult : uint8 {
    Ok = 0,
    Short = 1,     // fewer bytes than the packet needs
    BadMagic = 2,
    BadSize = 3    // a count or length field out of bounds
};

struct NetHello {
    uint32 magic = 0;
    uint16 protocolVersion = 0;
    uint16 reserved = 0;
    uint8 sessionNonce[16] = {};
    uint64 kernelId = 0;
    uint64 basicId = 0;
    uint8 handle[kHandleFieldSize] = {};
    uint16 termsAccepted = 0;
    uint8 joinCode[16] = {};
};

struct NetBootConfig {
    uint16 profileVersion = 0;
    uint16 reserved0 = 0;
    uint8 hardwareMode = 0;
    uint8 memoryMode = 0;
    uint8 videoStandard = 0;
    uint8 basicEnabled = 0;
    uint32 kernelCrc32 = 0;
    uint32 basicCrc32 = 0;
    uint32 gameFileCrc32 = 0;
    char fileExtension[8] = {};
    uint32 reserved1 = 0;
    uint32 reserved2 = 0;
};

struct NetWelcome {
    uint32 magic = 0;
    uint16 inputDelay = 0;
    uint16 constantTwo = 2;  // written as 2 whatever it holds; not read
    uint8 gameName[kCartFieldSize] = {};
    uint32 snapshotBytes = 0;
    uint32 snapshotChunks = 0;
    uint32 snapshotCrc32 = 0;
    uint64 hostValue = 0;
    NetBootConfig bootConfig;
};

struct NetWelcomeAck {
    uint32 magic = 0;
};

struct NetReject {
    uint32 magic = 0;
    uint16 reason = 0;
};

struct NetBye {
    uint32 magic = 0;
    uint16 reason = 0;
};

// One player's input for one frame.
struct NetInput {
    uint32 bits = 0;  // the packed controller state
    uint8 aux = 0;    // the host's round-trip class; 0 from the joiner
};

struct NetInputPacket {
    uint32 magic = 0;
    uint32 startFrame = 0;
    uint16 count = 0;
    uint16 hashFrame = 0;  // low 16 bits of the hashed frame
    uint32 stateHash = 0;  // 0: no hash
    NetInput inputs[kMaxInputsPerPacket] = {};
};

struct NetPhase {
    uint32 magic = 0;
    uint8 phase = 0;
    uint8 isJoiner = 0;
    uint16 detail0 = 0;
    uint16 detail1 = 0;
    uint16 reserved = 0;
};

struct NetEvent {
    uint16 ts = 0;
    uint8 kind = 0;
    uint8 code = 0;
    uint32 data = 0;
};

struct NetEventBatch {
    uint32 magic = 0;
    uint8 count = 0;
    uint8 reserved = 0;
    NetEvent events[kMaxEventsPerBatch] = {};
};

struct NetHeartbeat {
    uint32 magic = 0;
    uint16 rttMs = 0;
    uint8 lossPercent = 0;
    uint8 reserved0 = 0;
    uint16 framesBehind = 0;
    uint8 reserved1 = 0;
    uint8 constantOne = 1;  // written as 1 whatever it holds
    uint16 seq = 0;
    uint16 sendTimeMs = 0;
};

// The decoder points `payload` into the datagram (null for a length of 0) and copies nothing.
struct NetSnapChunk {
    uint32 magic = 0;
    uint32 index = 0;
    uint32 totalChunks = 0;
    uint32 length = 0;
    const uint8* payload = nullptr;
};

struct NetSnapAck {
    uint32 magic = 0;
    uint32 index = 0;
};

struct NetResyncStart {
    uint32 magic = 0;
    uint32 epoch = 0;
    uint32 payloadBytes = 0;
    uint32 payloadChunks = 0;
    uint32 resumeFrame = 0;
    uint32 resumeHash = 0;
};

struct NetResyncDone {
    uint32 magic = 0;
    uint32 epoch = 0;
    uint32 resumeFrame = 0;
};

struct NetSimHashDiag {
    uint32 magic = 0;
    uint32 frame = 0;
    uint32 reserved = 0;
    uint32 total = 0;
    uint32 cpu = 0;
    uint32 ram0 = 0;
    uint32 ram1 = 0;
    uint32 ram2 = 0;
    uint32 ram3 = 0;
    uint32 gtia = 0;
    uint32 antic = 0;
    uint32 pokey = 0;
    uint32 schedTick = 0;
};

struct NetEmote {
    uint32 magic = 0;
    uint8 emoteId = 0;
    uint8 pad[3] = {};  // written as zero; read back unchecked
};

struct NetPunch {
    uint32 magic = 0;
    uint8 nonce[16] = {};
};

// Defined for the shape only: nothing sends it and a session ignores it.
struct NetSnapSkip {
    uint32 magic = 0;
    uint8 data[16] = {};
    uint32 value = 0;
};

struct NetRelayRegister {
    uint32 magic = 0;
    uint8 sessionId[16] = {};
    uint8 role = 0;  // 0 host, 1 joiner
};

// The header of a relay frame; a whole packet follows it.
struct NetRelayDataHeader {
    uint32 magic = 0;
    uint8 sessionId[16] = {};
    uint8 role = 0;
};

uint32 Crc32(const void* data, size_t length);
bool PeekMagic(const void* data, size_t length, uint32& magic);

size_t EncodeHello(const NetHello& p, uint8* out, size_t capacity);
size_t EncodeWelcome(const NetWelcome& p, uint8* out, size_t capacity);
size_t EncodeWelcomeAck(const NetWelcomeAck& p, uint8* out, size_t capacity);
size_t EncodeReject(const NetReject& p, uint8* out, size_t capacity);
size_t EncodeInputPacket(const NetInputPacket& p, uint8* out, size_t capacity);
size_t EncodeBye(const NetBye& p, uint8* out, size_t capacity);
size_t EncodePhase(const NetPhase& p, uint8* out, size_t capacity);
size_t EncodeEventBatch(const NetEventBatch& p, uint8* out, size_t capacity);
size_t EncodeHeartbeat(const NetHeartbeat& p, uint8* out, size_t capacity);
size_t EncodeSnapChunk(const NetSnapChunk& p, uint8* out, size_t capacity);
size_t EncodeSnapAck(const NetSnapAck& p, uint8* out, size_t capacity);
size_t EncodeResyncStart(const NetResyncStart& p, uint8* out, size_t capacity);
size_t EncodeResyncDone(const NetResyncDone& p, uint8* out, size_t capacity);
size_t EncodeSimHashDiag(const NetSimHashDiag& p, uint8* out, size_t capacity);
size_t EncodeEmote(const NetEmote& p, uint8* out, size_t capacity);
size_t EncodePunch(const NetPunch& p, uint8* out, size_t capacity);
size_t EncodeSnapSkip(const NetSnapSkip& p, uint8* out, size_t capacity);
size_t EncodeRelayRegister(const NetRelayRegister& p, uint8* out, size_t capacity);
size_t EncodeRelayFrame(const NetRelayDataHeader& header, const uint8* payload, size_t payloadLength, uint8* out,
                        size_t capacity);

DecodeResult DecodeHello(const uint8* data, size_t length, NetHello& p);
DecodeResult DecodeWelcome(const uint8* data, size_t length, NetWelcome& p);
DecodeResult DecodeWelcomeAck(const uint8* data, size_t length, NetWelcomeAck& p);
DecodeResult DecodeReject(const uint8* data, size_t length, NetReject& p);
DecodeResult DecodeInputPacket(const uint8* data, size_t length, NetInputPacket& p);
DecodeResult DecodeBye(const uint8* data, size_t length, NetBye& p);
DecodeResult DecodePhase(const uint8* data, size_t length, NetPhase& p);
DecodeResult DecodeEventBatch(const uint8* data, size_t length, NetEventBatch& p);
DecodeResult DecodeHeartbeat(const uint8* data, size_t length, NetHeartbeat& p);
DecodeResult DecodeSnapChunk(const uint8* data, size_t length, NetSnapChunk& p);
DecodeResult DecodeSnapAck(const uint8* data, size_t length, NetSnapAck& p);
DecodeResult DecodeResyncStart(const uint8* data, size_t length, NetResyncStart& p);
DecodeResult DecodeResyncDone(const uint8* data, size_t length, NetResyncDone& p);
DecodeResult DecodeSimHashDiag(const uint8* data, size_t length, NetSimHashDiag& p);
DecodeResult DecodeEmote(const uint8* data, size_t length, NetEmote& p);
DecodeResult DecodePunch(const uint8* data, size_t length, NetPunch& p);
DecodeResult DecodeSnapSkip(const uint8* data, size_t length, NetSnapSkip& p);
DecodeResult DecodeRelayRegister(const uint8* data, size_t length, NetRelayRegister& p);
DecodeResult DecodeRelayFrame(const uint8* data, size_t length, NetRelayDataHeader& header, const uint8*& payload,
                              size_t& payloadLength);

// Fixed-width text fields: the writers zero the field and copy at most 31 / 63 characters (a
// null text leaves it zero); the readers return the field itself, its length being the place of
// the first zero byte or the whole field when it holds none.
void HandleFromString(const char* text, uint8 (&field)[kHandleFieldSize]);
void CartFromString(const char* text, uint8 (&field)[kCartFieldSize]);
const char* HandleToCStr(const uint8 (&field)[kHandleFieldSize], size_t* length = nullptr);
const char* CartToCStr(const uint8 (&field)[kCartFieldSize], size_t* length = nullptr);

// A 128-bit session id in hexadecimal: 32 digits, tabs, blanks and hyphens skipped anywhere.
// False for a null text, any other character, a 33rd digit or fewer than 32; output bytes are
// written as each pair completes.
bool UuidHexToBytes16(const char* text, uint8 (&out)[16]);

// Session termination codes, the reason of a Reject or a Bye.
namespace SessionTermination {
inline constexpr uint16 KernelMismatch = 1;
inline constexpr uint16 BasicMismatch = 2;
inline constexpr uint16 ProtocolMismatch = 3;
inline constexpr uint16 TermsRequired = 4;
inline constexpr uint16 HostBusy = 5;
inline constexpr uint16 HostNotReady = 6;
inline constexpr uint16 BadJoinCode = 7;
inline constexpr uint16 Declined = 8;
inline constexpr uint16 ProfileMismatch = 9;
inline constexpr uint16 SnapshotCorrupt = 100;
inline constexpr uint16 SnapshotApplyFailed = 101;
inline constexpr uint16 SnapshotTimeout = 102;
inline constexpr uint16 SnapshotTooLarge = 103;
inline constexpr uint16 SnapshotCaptureFailed = 104;
inline constexpr uint16 RepeatedDesync = 200;
inline constexpr uint16 ProtocolViolation = 201;
inline constexpr uint16 PeerInternalError = 202;
inline constexpr uint16 PeerProtocolMismatch = 203;
inline constexpr uint16 NetworkUnreachable = 300;
inline constexpr uint16 NatTraversalFailed = 301;
inline constexpr uint16 RelayLost = 302;
inline constexpr uint16 PeerTimeout = 303;
inline constexpr uint16 PeerLeft = 400;
inline constexpr uint16 EndedCleanly = 401;
inline constexpr uint16 Kicked = 402;
inline constexpr uint16 BrokerExpired = 500;
inline constexpr uint16 JoinerCanceled = 501;
inline constexpr uint16 HostCanceled = 502;
inline constexpr uint16 ApprovalTimeout = 503;
inline constexpr uint16 InternalError = 65000;
}  // namespace SessionTermination

const char* SessionTerminationToLocalizedString(uint16 code);

}  // namespace QVNetplay

#include <netplay/netplayprotocol.h>

#include <base/crc.h>
#include <cstring>

namespace QVNetplay {

namespace {

// Field access at fixed offsets of a datagram. The writer starts from a zeroed packet, so bytes
// of no field go out as zero.
struct Writer {
    uint8* p;
    void U8(size_t at, uint8 v) { p[at] = v; }
    void U16(size_t at, uint16 v) {
        p[at] = (uint8)v;
        p[at + 1] = (uint8)(v >> 8);
    }
    void U32(size_t at, uint32 v) {
        for (int i = 0; i < 4; ++i)
            p[at + i] = (uint8)(v >> (8 * i));
    }
    void U64(size_t at, uint64 v) {
        for (int i = 0; i < 8; ++i)
            p[at + i] = (uint8)(v >> (8 * i));
    }
    void Bytes(size_t at, const void* src, size_t n) { memcpy(p + at, src, n); }
};

struct Reader {
    const uint8* p;
    uint8 U8(size_t at) const { return p[at]; }
    uint16 U16(size_t at) const { return (uint16)(p[at] | (p[at + 1] << 8)); }
    uint32 U32(size_t at) const {
        return (uint32)p[at] | ((uint32)p[at + 1] << 8) | ((uint32)p[at + 2] << 16) | ((uint32)p[at + 3] << 24);
    }
    uint64 U64(size_t at) const { return (uint64)U32(at) | ((uint64)U32(at + 4) << 32); }
    void Bytes(size_t at, void* dst, size_t n) const { memcpy(dst, p + at, n); }
};

// Starts a fixed packet: null when the capacity is short, otherwise a zeroed buffer with the
// magic written.
bool Begin(uint8* out, size_t capacity, size_t size, uint32 magic, Writer& w) {
    if (!out || capacity < size)
        return false;
    memset(out, 0, size);
    w.p = out;
    w.U32(0, magic);
    return true;
}

// Checks length and magic, storing the magic in the record.
DecodeResult Open(const uint8* data, size_t length, size_t size, uint32 expected, uint32& magic, Reader& r) {
    if (!data || length < size)
        return DecodeResult::Short;
    r.p = data;
    magic = r.U32(0);
    return magic == expected ? DecodeResult::Ok : DecodeResult::BadMagic;
}

// Reject and Bye share their shape.
size_t EncodeReason(uint32 magic, uint16 reason, uint8* out, size_t capacity) {
    Writer w;
    if (!Begin(out, capacity, kRejectSize, magic, w))
        return 0;
    w.U16(4, reason);
    return kRejectSize;
}

DecodeResult DecodeReason(const uint8* data, size_t length, uint32 expected, uint32& magic, uint16& reason) {
    Reader r;
    DecodeResult result = Open(data, length, kRejectSize, expected, magic, r);
    if (result == DecodeResult::Ok)
        reason = r.U16(4);
    return result;
}

// RelayRegister and the relay frame's header share their shape.
void WriteRelayHeader(Writer& w, const uint8 (&sessionId)[16], uint8 role) {
    w.Bytes(4, sessionId, 16);
    w.U8(20, role);
}

void ReadRelayHeader(const Reader& r, uint8 (&sessionId)[16], uint8& role) {
    r.Bytes(4, sessionId, 16);
    role = r.U8(20);
}

template<size_t N>
void TextToField(const char* text, uint8 (&field)[N]) {
    memset(field, 0, N);
    if (!text)
        return;
    for (size_t i = 0; i < N - 1 && text[i]; ++i)
        field[i] = (uint8)text[i];
}

template<size_t N>
const char* FieldToText(const uint8 (&field)[N], size_t* length) {
    if (length) {
        const void* zero = memchr(field, 0, N);
        *length = zero ? (size_t)((const uint8*)zero - field) : N;
    }
    return (const char*)field;
}

}  // namespace

uint32 Crc32(const void* data, size_t length) {
    if (!data || !length)
        return 0;
    return ~KQCRCTable::CRC32.Process(0xFFFFFFFFu, data, length);
}

bool PeekMagic(const void* data, size_t length, uint32& magic) {
    if (!data || length < 4)
        return false;
    Reader r{(const uint8*)data};
    magic = r.U32(0);
    return true;
}

size_t EncodeHello(const NetHello& p, uint8* out, size_t capacity) {
    Writer w;
    if (!Begin(out, capacity, kHelloSize, kMagicHello, w))
        return 0;
    w.U16(4, p.protocolVersion);
    w.U16(6, p.reserved);
    w.Bytes(8, p.sessionNonce, 16);
    w.U64(24, p.kernelId);
    w.U64(32, p.basicId);
    w.Bytes(40, p.handle, kHandleFieldSize);
    w.U16(72, p.termsAccepted);
    w.Bytes(74, p.joinCode, 16);
    return kHelloSize;
}

DecodeResult DecodeHello(const uint8* data, size_t length, NetHello& p) {
    Reader r;
    DecodeResult result = Open(data, length, kHelloSize, kMagicHello, p.magic, r);
    if (result != DecodeResult::Ok)
        return result;
    p.protocolVersion = r.U16(4);
    p.reserved = r.U16(6);
    r.Bytes(8, p.sessionNonce, 16);
    p.kernelId = r.U64(24);
    p.basicId = r.U64(32);
    r.Bytes(40, p.handle, kHandleFieldSize);
    p.termsAccepted = r.U16(72);
    r.Bytes(74, p.joinCode, 16);
    return DecodeResult::Ok;
}

size_t EncodeWelcome(const NetWelcome& p, uint8* out, size_t capacity) {
    Writer w;
    if (!Begin(out, capacity, kWelcomeSize, kMagicWelcome, w))
        return 0;
    w.U16(4, p.inputDelay);
    w.U16(6, 2);
    w.Bytes(8, p.gameName, kCartFieldSize);
    w.U32(72, p.snapshotBytes);
    w.U32(76, p.snapshotChunks);
    w.U32(80, p.snapshotCrc32);
    w.U64(84, p.hostValue);
    const NetBootConfig& b = p.bootConfig;
    w.U16(92, b.profileVersion);
    w.U16(94, b.reserved0);
    w.U8(96, b.hardwareMode);
    w.U8(97, b.memoryMode);
    w.U8(98, b.videoStandard);
    w.U8(99, b.basicEnabled);
    w.U32(100, b.kernelCrc32);
    w.U32(104, b.basicCrc32);
    w.U32(108, b.gameFileCrc32);
    w.Bytes(112, b.fileExtension, 8);
    w.U32(120, b.reserved1);
    w.U32(124, b.reserved2);
    return kWelcomeSize;
}

DecodeResult DecodeWelcome(const uint8* data, size_t length, NetWelcome& p) {
    Reader r;
    DecodeResult result = Open(data, length, kWelcomeSize, kMagicWelcome, p.magic, r);
    if (result != DecodeResult::Ok)
        return result;
    p.inputDelay = r.U16(4);
    r.Bytes(8, p.gameName, kCartFieldSize);
    p.snapshotBytes = r.U32(72);
    p.snapshotChunks = r.U32(76);
    p.snapshotCrc32 = r.U32(80);
    p.hostValue = r.U64(84);
    NetBootConfig& b = p.bootConfig;
    b.profileVersion = r.U16(92);
    b.reserved0 = r.U16(94);
    b.hardwareMode = r.U8(96);
    b.memoryMode = r.U8(97);
    b.videoStandard = r.U8(98);
    b.basicEnabled = r.U8(99);
    b.kernelCrc32 = r.U32(100);
    b.basicCrc32 = r.U32(104);
    b.gameFileCrc32 = r.U32(108);
    r.Bytes(112, b.fileExtension, 8);
    b.reserved1 = r.U32(120);
    b.reserved2 = r.U32(124);
    return DecodeResult::Ok;
}

size_t EncodeWelcomeAck(const NetWelcomeAck&, uint8* out, size_t capacity) {
    Writer w;
    return Begin(out, capacity, kWelcomeAckSize, kMagicWelcomeAck, w) ? kWelcomeAckSize : 0;
}

DecodeResult DecodeWelcomeAck(const uint8* data, size_t length, NetWelcomeAck& p) {
    Reader r;
    return Open(data, length, kWelcomeAckSize, kMagicWelcomeAck, p.magic, r);
}

size_t EncodeReject(const NetReject& p, uint8* out, size_t capacity) {
    return EncodeReason(kMagicReject, p.reason, out, capacity);
}

DecodeResult DecodeReject(const uint8* data, size_t length, NetReject& p) {
    return DecodeReason(data, length, kMagicReject, p.magic, p.reason);
}

size_t EncodeBye(const NetBye& p, uint8* out, size_t capacity) {
    return EncodeReason(kMagicBye, p.reason, out, capacity);
}

DecodeResult DecodeBye(const uint8* data, size_t length, NetBye& p) {
    return DecodeReason(data, length, kMagicBye, p.magic, p.reason);
}

size_t EncodeInputPacket(const NetInputPacket& p, uint8* out, size_t capacity) {
    if (p.count > kMaxInputsPerPacket)
        return 0;
    Writer w;
    if (!Begin(out, capacity, kInputPacketSize, kMagicInput, w))
        return 0;
    w.U32(4, p.startFrame);
    w.U16(8, p.count);
    w.U16(10, p.hashFrame);
    w.U32(12, p.stateHash);
    for (uint32 i = 0; i < p.count; ++i) {
        w.U32(16 + 5 * i, p.inputs[i].bits);
        w.U8(20 + 5 * i, p.inputs[i].aux);
    }
    return kInputPacketSize;
}

DecodeResult DecodeInputPacket(const uint8* data, size_t length, NetInputPacket& p) {
    Reader r;
    DecodeResult result = Open(data, length, kInputPacketSize, kMagicInput, p.magic, r);
    if (result != DecodeResult::Ok)
        return result;
    p.startFrame = r.U32(4);
    p.count = r.U16(8);
    p.hashFrame = r.U16(10);
    p.stateHash = r.U32(12);
    if (p.count > kMaxInputsPerPacket)
        return DecodeResult::BadSize;
    for (uint32 i = 0; i < kMaxInputsPerPacket; ++i) {
        if (i < p.count) {
            p.inputs[i].bits = r.U32(16 + 5 * i);
            p.inputs[i].aux = r.U8(20 + 5 * i);
        } else {
            p.inputs[i] = NetInput{};
        }
    }
    return DecodeResult::Ok;
}

size_t EncodePhase(const NetPhase& p, uint8* out, size_t capacity) {
    Writer w;
    if (!Begin(out, capacity, kPhaseSize, kMagicPhase, w))
        return 0;
    w.U8(4, p.phase);
    w.U8(5, p.isJoiner);
    w.U16(6, p.detail0);
    w.U16(8, p.detail1);
    w.U16(10, p.reserved);
    return kPhaseSize;
}

DecodeResult DecodePhase(const uint8* data, size_t length, NetPhase& p) {
    Reader r;
    DecodeResult result = Open(data, length, kPhaseSize, kMagicPhase, p.magic, r);
    if (result != DecodeResult::Ok)
        return result;
    p.phase = r.U8(4);
    p.isJoiner = r.U8(5);
    p.detail0 = r.U16(6);
    p.detail1 = r.U16(8);
    p.reserved = r.U16(10);
    return DecodeResult::Ok;
}

size_t EncodeEventBatch(const NetEventBatch& p, uint8* out, size_t capacity) {
    if (p.count > kMaxEventsPerBatch)
        return 0;
    const size_t size = kEventBatchHeaderSize + kEventRecordSize * p.count;
    Writer w;
    if (!Begin(out, capacity, size, kMagicEventBatch, w))
        return 0;
    w.U8(4, p.count);
    w.U8(5, p.reserved);
    for (uint32 i = 0; i < p.count; ++i) {
        const size_t at = kEventBatchHeaderSize + kEventRecordSize * i;
        w.U16(at, p.events[i].ts);
        w.U8(at + 2, p.events[i].kind);
        w.U8(at + 3, p.events[i].code);
        w.U32(at + 4, p.events[i].data);
    }
    return size;
}

DecodeResult DecodeEventBatch(const uint8* data, size_t length, NetEventBatch& p) {
    Reader r;
    DecodeResult result = Open(data, length, kEventBatchHeaderSize, kMagicEventBatch, p.magic, r);
    if (result != DecodeResult::Ok)
        return result;
    p.count = r.U8(4);
    p.reserved = r.U8(5);
    if (p.count > kMaxEventsPerBatch)
        return DecodeResult::BadSize;
    if (length < kEventBatchHeaderSize + kEventRecordSize * p.count)
        return DecodeResult::Short;
    for (uint32 i = 0; i < kMaxEventsPerBatch; ++i) {
        if (i < p.count) {
            const size_t at = kEventBatchHeaderSize + kEventRecordSize * i;
            p.events[i].ts = r.U16(at);
            p.events[i].kind = r.U8(at + 2);
            p.events[i].code = r.U8(at + 3);
            p.events[i].data = r.U32(at + 4);
        } else {
            p.events[i] = NetEvent{};
        }
    }
    return DecodeResult::Ok;
}

size_t EncodeHeartbeat(const NetHeartbeat& p, uint8* out, size_t capacity) {
    Writer w;
    if (!Begin(out, capacity, kHeartbeatSize, kMagicHeartbeat, w))
        return 0;
    w.U16(4, p.rttMs);
    w.U8(6, p.lossPercent);
    w.U8(7, p.reserved0);
    w.U16(8, p.framesBehind);
    w.U8(10, p.reserved1);
    w.U8(11, 1);
    w.U16(12, p.seq);
    w.U16(14, p.sendTimeMs);
    return kHeartbeatSize;
}

DecodeResult DecodeHeartbeat(const uint8* data, size_t length, NetHeartbeat& p) {
    Reader r;
    DecodeResult result = Open(data, length, kHeartbeatSize, kMagicHeartbeat, p.magic, r);
    if (result != DecodeResult::Ok)
        return result;
    p.rttMs = r.U16(4);
    p.lossPercent = r.U8(6);
    p.reserved0 = r.U8(7);
    p.framesBehind = r.U16(8);
    p.reserved1 = r.U8(10);
    p.constantOne = r.U8(11);
    p.seq = r.U16(12);
    p.sendTimeMs = r.U16(14);
    return DecodeResult::Ok;
}

size_t EncodeSnapChunk(const NetSnapChunk& p, uint8* out, size_t capacity) {
    if (p.length > kSnapChunkPayloadSize || (p.length && !p.payload))
        return 0;
    const size_t size = kSnapChunkHeaderSize + p.length;
    Writer w;
    if (!Begin(out, capacity, size, kMagicSnapChunk, w))
        return 0;
    w.U32(4, p.index);
    w.U32(8, p.totalChunks);
    w.U32(12, p.length);
    if (p.length)
        w.Bytes(kSnapChunkHeaderSize, p.payload, p.length);
    return size;
}

DecodeResult DecodeSnapChunk(const uint8* data, size_t length, NetSnapChunk& p) {
    Reader r;
    DecodeResult result = Open(data, length, kSnapChunkHeaderSize, kMagicSnapChunk, p.magic, r);
    if (result != DecodeResult::Ok)
        return result;
    p.index = r.U32(4);
    p.totalChunks = r.U32(8);
    p.length = r.U32(12);
    if (p.length > kSnapChunkPayloadSize)
        return DecodeResult::BadSize;
    if (length < kSnapChunkHeaderSize + p.length)
        return DecodeResult::Short;
    p.payload = p.length ? data + kSnapChunkHeaderSize : nullptr;
    return DecodeResult::Ok;
}

size_t EncodeSnapAck(const NetSnapAck& p, uint8* out, size_t capacity) {
    Writer w;
    if (!Begin(out, capacity, kSnapAckSize, kMagicSnapAck, w))
        return 0;
    w.U32(4, p.index);
    return kSnapAckSize;
}

DecodeResult DecodeSnapAck(const uint8* data, size_t length, NetSnapAck& p) {
    Reader r;
    DecodeResult result = Open(data, length, kSnapAckSize, kMagicSnapAck, p.magic, r);
    if (result == DecodeResult::Ok)
        p.index = r.U32(4);
    return result;
}

size_t EncodeResyncStart(const NetResyncStart& p, uint8* out, size_t capacity) {
    Writer w;
    if (!Begin(out, capacity, kResyncStartSize, kMagicResyncStart, w))
        return 0;
    w.U32(4, p.epoch);
    w.U32(8, p.payloadBytes);
    w.U32(12, p.payloadChunks);
    w.U32(16, p.resumeFrame);
    w.U32(20, p.resumeHash);
    return kResyncStartSize;
}

DecodeResult DecodeResyncStart(const uint8* data, size_t length, NetResyncStart& p) {
    Reader r;
    DecodeResult result = Open(data, length, kResyncStartSize, kMagicResyncStart, p.magic, r);
    if (result != DecodeResult::Ok)
        return result;
    p.epoch = r.U32(4);
    p.payloadBytes = r.U32(8);
    p.payloadChunks = r.U32(12);
    p.resumeFrame = r.U32(16);
    p.resumeHash = r.U32(20);
    return DecodeResult::Ok;
}

size_t EncodeResyncDone(const NetResyncDone& p, uint8* out, size_t capacity) {
    Writer w;
    if (!Begin(out, capacity, kResyncDoneSize, kMagicResyncDone, w))
        return 0;
    w.U32(4, p.epoch);
    w.U32(8, p.resumeFrame);
    return kResyncDoneSize;
}

DecodeResult DecodeResyncDone(const uint8* data, size_t length, NetResyncDone& p) {
    Reader r;
    DecodeResult result = Open(data, length, kResyncDoneSize, kMagicResyncDone, p.magic, r);
    if (result != DecodeResult::Ok)
        return result;
    p.epoch = r.U32(4);
    p.resumeFrame = r.U32(8);
    return DecodeResult::Ok;
}

size_t EncodeSimHashDiag(const NetSimHashDiag& p, uint8* out, size_t capacity) {
    Writer w;
    if (!Begin(out, capacity, kSimHashDiagSize, kMagicSimHashDiag, w))
        return 0;
    w.U32(4, p.frame);
    w.U32(8, p.reserved);
    const uint32 parts[10] = {p.total, p.cpu, p.ram0, p.ram1, p.ram2, p.ram3, p.gtia, p.antic, p.pokey, p.schedTick};
    for (int i = 0; i < 10; ++i)
        w.U32(12 + 4 * i, parts[i]);
    return kSimHashDiagSize;
}

DecodeResult DecodeSimHashDiag(const uint8* data, size_t length, NetSimHashDiag& p) {
    Reader r;
    DecodeResult result = Open(data, length, kSimHashDiagSize, kMagicSimHashDiag, p.magic, r);
    if (result != DecodeResult::Ok)
        return result;
    p.frame = r.U32(4);
    p.reserved = r.U32(8);
    p.total = r.U32(12);
    p.cpu = r.U32(16);
    p.ram0 = r.U32(20);
    p.ram1 = r.U32(24);
    p.ram2 = r.U32(28);
    p.ram3 = r.U32(32);
    p.gtia = r.U32(36);
    p.antic = r.U32(40);
    p.pokey = r.U32(44);
    p.schedTick = r.U32(48);
    return DecodeResult::Ok;
}

size_t EncodeEmote(const NetEmote& p, uint8* out, size_t capacity) {
    Writer w;
    if (!Begin(out, capacity, kEmoteSize, kMagicEmote, w))
        return 0;
    w.U8(4, p.emoteId);
    return kEmoteSize;
}

DecodeResult DecodeEmote(const uint8* data, size_t length, NetEmote& p) {
    Reader r;
    DecodeResult result = Open(data, length, kEmoteSize, kMagicEmote, p.magic, r);
    if (result != DecodeResult::Ok)
        return result;
    p.emoteId = r.U8(4);
    r.Bytes(5, p.pad, 3);
    return DecodeResult::Ok;
}

size_t EncodePunch(const NetPunch& p, uint8* out, size_t capacity) {
    Writer w;
    if (!Begin(out, capacity, kPunchSize, kMagicPunch, w))
        return 0;
    w.Bytes(4, p.nonce, 16);
    return kPunchSize;
}

DecodeResult DecodePunch(const uint8* data, size_t length, NetPunch& p) {
    Reader r;
    DecodeResult result = Open(data, length, kPunchSize, kMagicPunch, p.magic, r);
    if (result == DecodeResult::Ok)
        r.Bytes(4, p.nonce, 16);
    return result;
}

size_t EncodeSnapSkip(const NetSnapSkip& p, uint8* out, size_t capacity) {
    Writer w;
    if (!Begin(out, capacity, kSnapSkipSize, kMagicSnapSkip, w))
        return 0;
    w.Bytes(4, p.data, 16);
    w.U32(20, p.value);
    return kSnapSkipSize;
}

DecodeResult DecodeSnapSkip(const uint8* data, size_t length, NetSnapSkip& p) {
    Reader r;
    DecodeResult result = Open(data, length, kSnapSkipSize, kMagicSnapSkip, p.magic, r);
    if (result != DecodeResult::Ok)
        return result;
    r.Bytes(4, p.data, 16);
    p.value = r.U32(20);
    return DecodeResult::Ok;
}

size_t EncodeRelayRegister(const NetRelayRegister& p, uint8* out, size_t capacity) {
    Writer w;
    if (!Begin(out, capacity, kRelayRegisterSize, kMagicRelayRegister, w))
        return 0;
    WriteRelayHeader(w, p.sessionId, p.role);
    return kRelayRegisterSize;
}

DecodeResult DecodeRelayRegister(const uint8* data, size_t length, NetRelayRegister& p) {
    Reader r;
    DecodeResult result = Open(data, length, kRelayRegisterSize, kMagicRelayRegister, p.magic, r);
    if (result == DecodeResult::Ok)
        ReadRelayHeader(r, p.sessionId, p.role);
    return result;
}

size_t EncodeRelayFrame(const NetRelayDataHeader& header, const uint8* payload, size_t payloadLength, uint8* out,
                        size_t capacity) {
    if (payloadLength && !payload)
        return 0;
    if (capacity < kRelayHeaderSize || capacity - kRelayHeaderSize < payloadLength)
        return 0;
    Writer w;
    if (!Begin(out, capacity, kRelayHeaderSize, kMagicRelayFrame, w))
        return 0;
    WriteRelayHeader(w, header.sessionId, header.role);
    if (payloadLength)
        memmove(out + kRelayHeaderSize, payload, payloadLength);
    return kRelayHeaderSize + payloadLength;
}

DecodeResult DecodeRelayFrame(const uint8* data, size_t length, NetRelayDataHeader& header, const uint8*& payload,
                              size_t& payloadLength) {
    Reader r;
    DecodeResult result = Open(data, length, kRelayHeaderSize, kMagicRelayFrame, header.magic, r);
    if (result != DecodeResult::Ok)
        return result;
    ReadRelayHeader(r, header.sessionId, header.role);
    payload = data + kRelayHeaderSize;
    payloadLength = length - kRelayHeaderSize;
    return DecodeResult::Ok;
}

void HandleFromString(const char* text, uint8 (&field)[kHandleFieldSize]) { TextToField(text, field); }
void CartFromString(const char* text, uint8 (&field)[kCartFieldSize]) { TextToField(text, field); }

const char* HandleToCStr(const uint8 (&field)[kHandleFieldSize], size_t* length) { return FieldToText(field, length); }
const char* CartToCStr(const uint8 (&field)[kCartFieldSize], size_t* length) { return FieldToText(field, length); }

bool UuidHexToBytes16(const char* text, uint8 (&out)[16]) {
    if (!text)
        return false;
    int digits = 0;
    uint8 high = 0;
    for (const char* s = text; *s; ++s) {
        const char c = *s;
        if (c == '\t' || c == ' ' || c == '-')
            continue;
        int v;
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'a' && c <= 'f')
            v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            v = c - 'A' + 10;
        else
            return false;
        if (digits == 32)
            return false;
        if (digits & 1)
            out[digits >> 1] = (uint8)((high << 4) | v);
        else
            high = (uint8)v;
        ++digits;
    }
    return digits == 32;
}

const char* SessionTerminationToLocalizedString(uint16 code) {
    switch (code) {
        case 1: return "OS ROM does not match the host's. Install the matching firmware and try again.";
        case 2: return "BASIC ROM does not match the host's. Install the matching firmware and try again.";
        case 3: return "Protocol version mismatch \u2014 your Quelvan build is incompatible with the host's.";
        case 4: return "Host requires terms-of-service acceptance.";
        case 5: return "The host chose another player, or is handling too many requests right now.";
        case 6: return "Host is not ready to accept joiners yet.";
        case 7: return "Incorrect join code. Ask the host for the right code and try again.";
        case 8: return "The host declined your request to join.";
        case 9:
            return "Host is running a different Online Play profile version. Both peers must run a compatible Quelvan "
                   "release.";
        case 100: return "Game state arrived corrupted \u2014 the host's snapshot failed verification.";
        case 101: return "Failed to apply the host's game state \u2014 emulator state was rejected.";
        case 102: return "Game state download timed out \u2014 the host stopped sending data.";
        case 103: return "Game state is too large for the network buffer.";
        case 104: return "Host failed to capture its game state.";
        case 200:
            return "Repeated desyncs \u2014 the session can't recover.  This usually means a non-deterministic emulator "
                   "setting.";
        case 201: return "Peer sent a protocol-violating packet \u2014 terminating session.";
        case 202: return "Peer's emulator reported an internal error.";
        case 203: return "Peer is running a different protocol version than this build.";
        case 300: return "Network unreachable \u2014 check your connection.";
        case 301: return "Couldn't establish a peer connection through your firewall / NAT.";
        case 302: return "Lost connection to the lobby relay server.";
        case 303: return "Peer stopped responding.";
        case 400: return "Peer left the session.";
        case 401: return "Session ended cleanly.";
        case 402: return "You were removed from the session.";
        case 500: return "Broker session expired \u2014 the host took too long to start the game.";
        case 501: return "The other player canceled before the game started.";
        case 502: return "The host canceled the session.";
        case 503: return "The host didn't approve in time.";
        case 65000: return "Internal error \u2014 see logs for details.";
        default: return "Host rejected the connection (unknown reason).";
    }
}

}  // namespace QVNetplay

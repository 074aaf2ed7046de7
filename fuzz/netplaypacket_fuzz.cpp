// The online-play packet decoders on outside datagrams. The input is one datagram, copied into a
// buffer of exactly its size so that any read past it is caught. PeekMagic and every decoder run
// on it; a decoded packet must encode again to its own size and decode back; a relay frame's
// payload goes through the decoders once more; decoded input packets feed a lockstep loop, which
// must keep the input it holds for the frame to run. A receiver is begun from the first eight
// bytes (chunk and byte count, refused past a 1 MiB cap) and fed the chunks decoded from the
// datagram and from the bytes after those eight.
#include <netplay/landiscovery.h>
#include <netplay/lockstep.h>
#include <netplay/nattraversal.h>
#include <netplay/netplayprotocol.h>
#include <netplay/snapshottransfer.h>

#include <cstdlib>
#include <cstring>
#include <vector>

using namespace QVNetplay;

static void Require(bool ok) {
    if (!ok)
        abort();
}

template<class R>
static void RoundTrip(const uint8* data, size_t size, DecodeResult (*decode)(const uint8*, size_t, R&),
                      size_t (*encode)(const R&, uint8*, size_t)) {
    R rec{};
    if (decode(data, size, rec) != DecodeResult::Ok)
        return;
    uint8 out[kMaxRelayDatagramSize];
    const size_t n = encode(rec, out, sizeof out);
    Require(n > 0 && n <= size);
    R back{};
    Require(decode(out, n, back) == DecodeResult::Ok);
    Require(encode(back, out, sizeof out) == n);
}

static LockstepLoop sLoop;

static void DecodeAll(const uint8* data, size_t size, int depth) {
    uint32 magic = 0;
    Require(PeekMagic(data, size, magic) == (size >= 4));
    RoundTrip(data, size, DecodeHello, EncodeHello);
    RoundTrip(data, size, DecodeWelcome, EncodeWelcome);
    RoundTrip(data, size, DecodeWelcomeAck, EncodeWelcomeAck);
    RoundTrip(data, size, DecodeReject, EncodeReject);
    RoundTrip(data, size, DecodeInputPacket, EncodeInputPacket);
    RoundTrip(data, size, DecodeBye, EncodeBye);
    RoundTrip(data, size, DecodePhase, EncodePhase);
    RoundTrip(data, size, DecodeEventBatch, EncodeEventBatch);
    RoundTrip(data, size, DecodeHeartbeat, EncodeHeartbeat);
    RoundTrip(data, size, DecodeSnapChunk, EncodeSnapChunk);
    RoundTrip(data, size, DecodeSnapAck, EncodeSnapAck);
    RoundTrip(data, size, DecodeResyncStart, EncodeResyncStart);
    RoundTrip(data, size, DecodeResyncDone, EncodeResyncDone);
    RoundTrip(data, size, DecodeSimHashDiag, EncodeSimHashDiag);
    RoundTrip(data, size, DecodeEmote, EncodeEmote);
    RoundTrip(data, size, DecodePunch, EncodePunch);
    RoundTrip(data, size, DecodeSnapSkip, EncodeSnapSkip);
    RoundTrip(data, size, DecodeRelayRegister, EncodeRelayRegister);

    NetSnapChunk chunk;
    if (DecodeSnapChunk(data, size, chunk) == DecodeResult::Ok && chunk.length) {
        Require(chunk.payload == data + kSnapChunkHeaderSize && chunk.length <= size - kSnapChunkHeaderSize);
        volatile uint8 last = chunk.payload[chunk.length - 1];
        (void)last;
    }

    NetInputPacket input;
    if (DecodeInputPacket(data, size, input) == DecodeResult::Ok) {
        const uint32 before = sLoop.currentFrame;
        NetInput held;
        const bool hadCurrent = sLoop.GetPeerInput(before, held);
        sLoop.OnPeerInputPacket(input, 1);
        NetInput now;
        // An input once held for the frame to run is never replaced or lost.
        Require(!hadCurrent || (sLoop.GetPeerInput(before, now) && now.bits == held.bits && now.aux == held.aux));
        NetInputPacket outgoing;
        sLoop.BuildOutgoingInputPacket(outgoing);
        Require(outgoing.count <= kMaxInputsPerPacket);
        if (sLoop.CanAdvance())
            sLoop.OnFrameAdvanced(input.stateHash);
        else if (sLoop.desyncFrame >= 0)
            sLoop.ResumeAt(input.startFrame, input.stateHash);
    }

    NetRelayDataHeader header;
    const uint8* payload = nullptr;
    size_t payloadLength = 0;
    if (DecodeRelayFrame(data, size, header, payload, payloadLength) == DecodeResult::Ok) {
        Require(payload == data + kRelayHeaderSize && payloadLength == size - kRelayHeaderSize);
        uint8 out[kMaxRelayDatagramSize + 64];
        if (payloadLength <= kMaxInnerPacketSize)
            Require(EncodeRelayFrame(header, payload, payloadLength, out, sizeof out) == size);
        if (depth == 0) {
            std::vector<uint8> inner(payload, payload + payloadLength);
            DecodeAll(inner.data(), inner.size(), 1);
        }
    }
}

// The LAN advert, the reflector's reply, the gateway's PCP and NAT-PMP answers and a routing
// table text, all from outside.
static void ReadAnswers(const uint8* data, size_t size) {
    LanAd ad;
    if (DecodeLanAd(data, size, ad) || (size >= kLanAdSize && memcmp(data, "QNLD", 4) == 0)) {
        Require(ad.firstText.size() <= kLanAdFirstTextMax && ad.secondText.size() <= kLanAdSecondTextMax &&
                ad.thirdText.size() <= kLanAdThirdTextSize);
        uint8 wire[kLanAdSize];
        Require(EncodeLanAd(ad, wire, sizeof wire) == kLanAdSize);
        LanAd back;
        Require(DecodeLanAd(wire, sizeof wire, back) == (ad.words[1] != 0));
        Require(back.firstText == ad.firstText && back.secondText == ad.secondText && back.thirdText == ad.thirdText &&
                back.values[0] == ad.values[0] && back.words[1] == ad.words[1]);
    }
    std::string endpoint;
    const uint32 nonce = size >= 8 ? (uint32)data[4] | (uint32)data[5] << 8 | (uint32)data[6] << 16 | (uint32)data[7] << 24 : 0;
    if (ReadReflectorReply(data, size, nonce, endpoint) == ReflectorReplyKind::Endpoint)
        Require(!endpoint.empty() && endpoint.size() <= 21);
    uint8 pcpNonce[12] = {};
    if (size >= 36)
        memcpy(pcpNonce, data + 24, 12);
    PortMapping mapping;
    uint8 code = 0;
    if (ReadPcpMapAnswer(data, size, pcpNonce, code, mapping) == PcpAnswerKind::Mapped)
        Require(size >= kPcpMapSize && code == 0 && mapping.externalAddress.size() <= 15);
    uint32 address = 0;
    ReadNatPmpAddressAnswer(data, size, address);
    uint16 port = 0;
    uint32 lifetime = 0;
    ReadNatPmpMapAnswer(data, size, port, lifetime);
    ParseDefaultGatewayRoute((const char*)data, size);
}

static void FeedReceiver(const uint8* data, size_t size) {
    if (size < 8)
        return;
    const uint32 chunks = (uint32)data[0] | (uint32)data[1] << 8 | (uint32)data[2] << 16 | (uint32)data[3] << 24;
    const uint32 bytes = (uint32)data[4] | (uint32)data[5] << 8 | (uint32)data[6] << 16 | (uint32)data[7] << 24;
    SnapshotReceiver r;
    if (!r.Begin(chunks, bytes, 1u << 20)) {
        Require(r.chunkCount == 0 && r.bytes.empty());
        return;
    }
    Require(r.bytes.size() == bytes && r.received.size() == chunks);
    for (const std::pair<const uint8*, size_t>& d : {std::make_pair(data, size), std::make_pair(data + 8, size - 8)}) {
        NetSnapChunk chunk;
        if (DecodeSnapChunk(d.first, d.second, chunk) == DecodeResult::Ok && r.OnChunk(chunk))
            Require(r.received[chunk.index] && r.receivedCount <= r.chunkCount);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (sLoop.currentFrame == 0 && !sLoop.peerPacketSeen)
        sLoop.Begin(Slot::Joiner, 3);
    std::vector<uint8> copy(data, data + size);
    DecodeAll(copy.data(), copy.size(), 0);
    FeedReceiver(copy.data(), copy.size());
    ReadAnswers(copy.data(), copy.size());
    return 0;
}

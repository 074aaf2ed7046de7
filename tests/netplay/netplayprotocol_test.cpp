// The online-play packets against an independent struct model (packets_model.py): every packet
// built from a table of field values, edge values included, must come out of the encoders byte
// for byte, and the decoders must read the model's bytes back field for field.

#include <netplay/netplayprotocol.h>

#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

using namespace QVNetplay;

namespace {

std::vector<uint8> FromHex(const std::string& hex) {
    std::vector<uint8> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back((uint8)std::stoul(hex.substr(i, 2), nullptr, 16));
    return out;
}

std::string ToHex(const void* data, size_t n) {
    static const char kDigits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        const uint8 b = ((const uint8*)data)[i];
        s += kDigits[b >> 4];
        s += kDigits[b & 15];
    }
    return s;
}

std::vector<std::string> Split(const std::string& s, char sep) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(s);
    while (std::getline(in, part, sep))
        parts.push_back(part);
    if (!s.empty() && s.back() == sep)
        parts.push_back("");
    return parts;
}

// One field of a record, set from and read as the model's text.
struct Field {
    std::string name;
    std::function<void(void*, const std::string&)> set;
    std::function<std::string(const void*)> get;
};

template<class R, class Ref>
Field Scalar(std::string name, Ref ref) {
    return {name,
            [ref](void* r, const std::string& v) {
                auto& f = ref(*(R*)r);
                f = (std::remove_reference_t<decltype(f)>)std::stoull(v);
            },
            [ref](const void* r) { return std::to_string((uint64)ref(*(R*)const_cast<void*>(r))); }};
}

template<class R, class Ref>
Field Bytes(std::string name, Ref ref) {
    return {name,
            [ref](void* r, const std::string& v) {
                auto& f = ref(*(R*)r);
                const std::vector<uint8> b = FromHex(v);
                ASSERT_EQ(b.size(), sizeof f);
                memcpy(&f, b.data(), sizeof f);
            },
            [ref](const void* r) {
                const auto& f = ref(*(R*)const_cast<void*>(r));
                return ToHex(&f, sizeof f);
            }};
}

#define QV_S(R, path) Scalar<R>(#path, [](R& r) -> auto& { return r.path; })
#define QV_B(R, path) Bytes<R>(#path, [](R& r) -> auto& { return r.path; })

struct ModelCase {
    std::string packet, name;
    std::map<std::string, std::string> fields;
    std::vector<uint8> bytes;
};

const std::vector<std::string>& ModelLines() {
    static const std::vector<std::string> lines = [] {
        std::string out;
        const std::string cmd = std::string(QV_PYTHON3) + " '" + QVTestSourceDir(__FILE__) + "/packets_model.py'";
        EXPECT_EQ(QVTestRunCommand(cmd, &out), 0);
        return Split(out, '\n');
    }();
    return lines;
}

std::vector<ModelCase> ModelCases() {
    std::vector<ModelCase> cases;
    for (const std::string& line : ModelLines()) {
        const std::vector<std::string> parts = Split(line, '|');
        if (parts.size() != 4 || parts[0] == "crc")
            continue;
        ModelCase c{parts[0], parts[1], {}, FromHex(parts[3])};
        for (const std::string& kv : Split(parts[2], ';')) {
            const size_t eq = kv.find('=');
            if (eq != std::string::npos)
                c.fields[kv.substr(0, eq)] = kv.substr(eq + 1);
        }
        cases.push_back(c);
    }
    return cases;
}

// Encodes the model's field values and decodes the model's bytes, both ways for one case.
template<class R>
void CheckCase(const ModelCase& c, const std::vector<Field>& fields, size_t (*encode)(const R&, uint8*, size_t),
               DecodeResult (*decode)(const uint8*, size_t, R&)) {
    SCOPED_TRACE(c.packet + " " + c.name);
    std::map<std::string, const Field*> byName;
    for (const Field& f : fields)
        byName[f.name] = &f;
    R rec{};
    rec.magic = 0x12345678;  // the encoder writes the magic itself
    for (const auto& [name, value] : c.fields) {
        ASSERT_TRUE(byName.count(name)) << name;
        byName[name]->set(&rec, value);
    }
    std::vector<uint8> out(1400, 0xAA);
    const size_t n = encode(rec, out.data(), out.size());
    ASSERT_EQ(n, c.bytes.size());
    EXPECT_EQ(ToHex(out.data(), n), ToHex(c.bytes.data(), n));
    EXPECT_EQ(out[n], 0xAA);

    // One byte of capacity short: nothing written.
    std::vector<uint8> small(c.bytes.size() - 1, 0xAA);
    EXPECT_EQ(encode(rec, small.data(), small.size()), 0u);
    EXPECT_EQ(small, std::vector<uint8>(small.size(), 0xAA));

    // Decoding the model's bytes, and the same with ten bytes more, gives every field back.
    for (size_t extra : {0, 10}) {
        std::vector<uint8> in = c.bytes;
        in.resize(in.size() + extra, 0x5C);
        R back;
        memset((void*)&back, 0xEE, sizeof back);
        ASSERT_EQ(decode(in.data(), in.size(), back), DecodeResult::Ok);
        const R zero{};
        for (const Field& f : fields) {
            const auto it = c.fields.find(f.name);
            EXPECT_EQ(f.get(&back), it != c.fields.end() ? it->second : f.get(&zero)) << f.name;
        }
        EXPECT_EQ(ToHex(&back.magic, 4), ToHex(c.bytes.data(), 4));
    }
    R back;
    EXPECT_EQ(decode(c.bytes.data(), c.bytes.size() - 1, back), DecodeResult::Short);
    std::vector<uint8> badMagic = c.bytes;
    badMagic[3] ^= 0x20;
    EXPECT_EQ(decode(badMagic.data(), badMagic.size(), back), DecodeResult::BadMagic);
}

std::vector<Field> InputFields() {
    std::vector<Field> f = {QV_S(NetInputPacket, startFrame), QV_S(NetInputPacket, count),
                            QV_S(NetInputPacket, hashFrame), QV_S(NetInputPacket, stateHash)};
    for (int i = 0; i < 5; ++i) {
        const std::string at = "inputs[" + std::to_string(i) + "]";
        f.push_back(Scalar<NetInputPacket>(at + ".bits", [i](NetInputPacket& r) -> auto& { return r.inputs[i].bits; }));
        f.push_back(Scalar<NetInputPacket>(at + ".aux", [i](NetInputPacket& r) -> auto& { return r.inputs[i].aux; }));
    }
    return f;
}

std::vector<Field> EventFields() {
    std::vector<Field> f = {QV_S(NetEventBatch, count), QV_S(NetEventBatch, reserved)};
    for (int i = 0; i < 28; ++i) {
        const std::string at = "events[" + std::to_string(i) + "]";
        f.push_back(Scalar<NetEventBatch>(at + ".ts", [i](NetEventBatch& r) -> auto& { return r.events[i].ts; }));
        f.push_back(Scalar<NetEventBatch>(at + ".kind", [i](NetEventBatch& r) -> auto& { return r.events[i].kind; }));
        f.push_back(Scalar<NetEventBatch>(at + ".code", [i](NetEventBatch& r) -> auto& { return r.events[i].code; }));
        f.push_back(Scalar<NetEventBatch>(at + ".data", [i](NetEventBatch& r) -> auto& { return r.events[i].data; }));
    }
    return f;
}

// The chunk's payload is a pointer: set from bytes kept here, read back through the pointer.
std::vector<Field> ChunkFields(std::vector<uint8>& storage) {
    return {QV_S(NetSnapChunk, index), QV_S(NetSnapChunk, totalChunks), QV_S(NetSnapChunk, length),
            {"payload",
             [&storage](void* r, const std::string& v) {
                 storage = FromHex(v);
                 ((NetSnapChunk*)r)->payload = storage.empty() ? nullptr : storage.data();
             },
             [](const void* r) {
                 const NetSnapChunk& c = *(const NetSnapChunk*)r;
                 return c.payload ? ToHex(c.payload, c.length) : std::string();
             }}};
}

TEST(NetplayPackets, EncodersAndDecodersMatchTheModel) {
    std::vector<uint8> chunkPayload;
    std::map<std::string, std::function<void(const ModelCase&)>> check = {
        {"Hello", [](const ModelCase& c) {
             CheckCase<NetHello>(c, {QV_S(NetHello, protocolVersion), QV_S(NetHello, reserved),
                                     QV_B(NetHello, sessionNonce), QV_S(NetHello, kernelId), QV_S(NetHello, basicId),
                                     QV_B(NetHello, handle), QV_S(NetHello, termsAccepted), QV_B(NetHello, joinCode)},
                                 EncodeHello, DecodeHello);
         }},
        {"Welcome", [](const ModelCase& c) {
             CheckCase<NetWelcome>(
                 c, {QV_S(NetWelcome, inputDelay), QV_B(NetWelcome, gameName), QV_S(NetWelcome, snapshotBytes),
                     QV_S(NetWelcome, snapshotChunks), QV_S(NetWelcome, snapshotCrc32), QV_S(NetWelcome, hostValue),
                     QV_S(NetWelcome, bootConfig.profileVersion), QV_S(NetWelcome, bootConfig.reserved0),
                     QV_S(NetWelcome, bootConfig.hardwareMode), QV_S(NetWelcome, bootConfig.memoryMode),
                     QV_S(NetWelcome, bootConfig.videoStandard), QV_S(NetWelcome, bootConfig.basicEnabled),
                     QV_S(NetWelcome, bootConfig.kernelCrc32), QV_S(NetWelcome, bootConfig.basicCrc32),
                     QV_S(NetWelcome, bootConfig.gameFileCrc32), QV_B(NetWelcome, bootConfig.fileExtension),
                     QV_S(NetWelcome, bootConfig.reserved1), QV_S(NetWelcome, bootConfig.reserved2)},
                 EncodeWelcome, DecodeWelcome);
         }},
        {"WelcomeAck", [](const ModelCase& c) { CheckCase<NetWelcomeAck>(c, {}, EncodeWelcomeAck, DecodeWelcomeAck); }},
        {"Reject", [](const ModelCase& c) { CheckCase<NetReject>(c, {QV_S(NetReject, reason)}, EncodeReject, DecodeReject); }},
        {"Bye", [](const ModelCase& c) { CheckCase<NetBye>(c, {QV_S(NetBye, reason)}, EncodeBye, DecodeBye); }},
        {"Input", [](const ModelCase& c) { CheckCase<NetInputPacket>(c, InputFields(), EncodeInputPacket, DecodeInputPacket); }},
        {"Phase", [](const ModelCase& c) {
             CheckCase<NetPhase>(c, {QV_S(NetPhase, phase), QV_S(NetPhase, isJoiner), QV_S(NetPhase, detail0),
                                     QV_S(NetPhase, detail1), QV_S(NetPhase, reserved)},
                                 EncodePhase, DecodePhase);
         }},
        {"EventBatch", [](const ModelCase& c) { CheckCase<NetEventBatch>(c, EventFields(), EncodeEventBatch, DecodeEventBatch); }},
        {"Heartbeat", [](const ModelCase& c) {
             CheckCase<NetHeartbeat>(c, {QV_S(NetHeartbeat, rttMs), QV_S(NetHeartbeat, lossPercent),
                                         QV_S(NetHeartbeat, reserved0), QV_S(NetHeartbeat, framesBehind),
                                         QV_S(NetHeartbeat, reserved1), QV_S(NetHeartbeat, seq),
                                         QV_S(NetHeartbeat, sendTimeMs)},
                                     EncodeHeartbeat, DecodeHeartbeat);
         }},
        {"SnapChunk", [&chunkPayload](const ModelCase& c) {
             CheckCase<NetSnapChunk>(c, ChunkFields(chunkPayload), EncodeSnapChunk, DecodeSnapChunk);
         }},
        {"SnapAck", [](const ModelCase& c) { CheckCase<NetSnapAck>(c, {QV_S(NetSnapAck, index)}, EncodeSnapAck, DecodeSnapAck); }},
        {"ResyncStart", [](const ModelCase& c) {
             CheckCase<NetResyncStart>(c, {QV_S(NetResyncStart, epoch), QV_S(NetResyncStart, payloadBytes),
                                           QV_S(NetResyncStart, payloadChunks), QV_S(NetResyncStart, resumeFrame),
                                           QV_S(NetResyncStart, resumeHash)},
                                       EncodeResyncStart, DecodeResyncStart);
         }},
        {"ResyncDone", [](const ModelCase& c) {
             CheckCase<NetResyncDone>(c, {QV_S(NetResyncDone, epoch), QV_S(NetResyncDone, resumeFrame)},
                                      EncodeResyncDone, DecodeResyncDone);
         }},
        {"SimHashDiag", [](const ModelCase& c) {
             CheckCase<NetSimHashDiag>(
                 c, {QV_S(NetSimHashDiag, frame), QV_S(NetSimHashDiag, reserved), QV_S(NetSimHashDiag, total),
                     QV_S(NetSimHashDiag, cpu), QV_S(NetSimHashDiag, ram0), QV_S(NetSimHashDiag, ram1),
                     QV_S(NetSimHashDiag, ram2), QV_S(NetSimHashDiag, ram3), QV_S(NetSimHashDiag, gtia),
                     QV_S(NetSimHashDiag, antic), QV_S(NetSimHashDiag, pokey), QV_S(NetSimHashDiag, schedTick)},
                 EncodeSimHashDiag, DecodeSimHashDiag);
         }},
        {"Emote", [](const ModelCase& c) { CheckCase<NetEmote>(c, {QV_S(NetEmote, emoteId)}, EncodeEmote, DecodeEmote); }},
        {"Punch", [](const ModelCase& c) { CheckCase<NetPunch>(c, {QV_B(NetPunch, nonce)}, EncodePunch, DecodePunch); }},
        {"SnapSkip", [](const ModelCase& c) {
             CheckCase<NetSnapSkip>(c, {QV_B(NetSnapSkip, data), QV_S(NetSnapSkip, value)}, EncodeSnapSkip, DecodeSnapSkip);
         }},
        {"RelayRegister", [](const ModelCase& c) {
             CheckCase<NetRelayRegister>(c, {QV_B(NetRelayRegister, sessionId), QV_S(NetRelayRegister, role)},
                                         EncodeRelayRegister, DecodeRelayRegister);
         }},
        {"RelayFrame", [](const ModelCase& c) {
             SCOPED_TRACE(c.name);
             NetRelayDataHeader h{};
             const std::vector<uint8> id = FromHex(c.fields.at("sessionId"));
             memcpy(h.sessionId, id.data(), 16);
             h.role = (uint8)std::stoul(c.fields.at("role"));
             const std::vector<uint8> payload = FromHex(c.fields.at("payload"));
             std::vector<uint8> out(c.bytes.size(), 0xAA);
             ASSERT_EQ(EncodeRelayFrame(h, payload.data(), payload.size(), out.data(), out.size()), c.bytes.size());
             EXPECT_EQ(out, c.bytes);
             EXPECT_EQ(EncodeRelayFrame(h, payload.data(), payload.size(), out.data(), out.size() - 1), 0u);
             NetRelayDataHeader back;
             const uint8* p = nullptr;
             size_t len = 99;
             ASSERT_EQ(DecodeRelayFrame(c.bytes.data(), c.bytes.size(), back, p, len), DecodeResult::Ok);
             EXPECT_EQ(back.magic, kMagicRelayFrame);
             EXPECT_EQ(ToHex(back.sessionId, 16), c.fields.at("sessionId"));
             EXPECT_EQ(back.role, h.role);
             EXPECT_EQ(p, c.bytes.data() + 24);
             EXPECT_EQ(len, payload.size());
         }},
    };
    std::map<std::string, int> seen;
    for (const ModelCase& c : ModelCases()) {
        ASSERT_TRUE(check.count(c.packet)) << c.packet;
        check[c.packet](c);
        ++seen[c.packet];
    }
    EXPECT_EQ(seen.size(), check.size());  // the model covers every packet
}

// The sizes and fixed bytes the protocol names, apart from the model.
TEST(NetplayPackets, SizesAndFixedBytes) {
    uint8 buf[kMaxRelayDatagramSize];
    EXPECT_EQ(EncodeHello(NetHello{}, buf, sizeof buf), 90u);
    NetWelcome w{};
    w.constantTwo = 7;
    w.bootConfig.profileVersion = 0x0102;
    ASSERT_EQ(EncodeWelcome(w, buf, sizeof buf), 128u);
    EXPECT_EQ(buf[6], 2);
    EXPECT_EQ(buf[92], 0x02);
    EXPECT_EQ(buf[93], 0x01);
    EXPECT_EQ(EncodeInputPacket(NetInputPacket{}, buf, sizeof buf), 41u);
    NetHeartbeat hb{};
    hb.constantOne = 0;
    ASSERT_EQ(EncodeHeartbeat(hb, buf, sizeof buf), 16u);
    EXPECT_EQ(buf[11], 1);
    ASSERT_EQ(EncodePunch(NetPunch{}, buf, sizeof buf), 20u);
    EXPECT_EQ(memcmp(buf, "NQPP", 4), 0);
    EXPECT_EQ(kMaxRelayDatagramSize, 1240u);
    EXPECT_EQ(kMaxInnerPacketSize, 1216u);
    NetEmote e{};
    e.pad[0] = e.pad[1] = e.pad[2] = 0xFF;
    ASSERT_EQ(EncodeEmote(e, buf, sizeof buf), 8u);
    EXPECT_EQ(buf[5] | buf[6] | buf[7], 0);
}

TEST(NetplayPackets, BoundsOnEncoding) {
    uint8 buf[kMaxRelayDatagramSize];
    memset(buf, 0xAA, sizeof buf);
    NetInputPacket in{};
    in.count = 6;
    EXPECT_EQ(EncodeInputPacket(in, buf, sizeof buf), 0u);
    NetEventBatch ev{};
    ev.count = 29;
    EXPECT_EQ(EncodeEventBatch(ev, buf, sizeof buf), 0u);
    const std::vector<uint8> payload(1217, 1);
    NetSnapChunk ch{};
    ch.length = 1201;
    ch.payload = payload.data();
    EXPECT_EQ(EncodeSnapChunk(ch, buf, sizeof buf), 0u);
    ch.length = 5;
    ch.payload = nullptr;
    EXPECT_EQ(EncodeSnapChunk(ch, buf, sizeof buf), 0u);
    EXPECT_EQ(EncodeRelayFrame(NetRelayDataHeader{}, payload.data(), 1217, buf, sizeof buf), 0u);
    for (uint8 b : buf)
        ASSERT_EQ(b, 0xAA);  // nothing written by any refusal
    EXPECT_EQ(EncodeRelayFrame(NetRelayDataHeader{}, payload.data(), 1216, buf, sizeof buf), 1240u);
}

std::vector<uint8> Datagram(const char* magic, size_t size, std::initializer_list<std::pair<size_t, uint32>> u32s = {}) {
    std::vector<uint8> d(size, 0);
    memcpy(d.data(), magic, 4);
    for (auto [at, v] : u32s)
        for (int i = 0; i < 4; ++i)
            d[at + i] = (uint8)(v >> (8 * i));
    return d;
}

TEST(NetplayPackets, DecodeOrderAndBounds) {
    // The input count is checked after the header is read.
    std::vector<uint8> d = Datagram("QNPI", 41, {{4, 77}, {8, 6 | (300u << 16)}, {12, 0xABCD}});
    NetInputPacket in;
    EXPECT_EQ(DecodeInputPacket(d.data(), d.size(), in), DecodeResult::BadSize);
    EXPECT_EQ(in.startFrame, 77u);
    EXPECT_EQ(in.count, 6);
    EXPECT_EQ(in.hashFrame, 300);
    EXPECT_EQ(in.stateHash, 0xABCDu);
    EXPECT_EQ(DecodeInputPacket(d.data(), 40, in), DecodeResult::Short);
    d = Datagram("QNPX", 41);
    EXPECT_EQ(DecodeInputPacket(d.data(), d.size(), in), DecodeResult::BadMagic);

    struct EventCase {
        uint8 count;
        size_t length;
        DecodeResult result;
    };
    for (const EventCase& c : {EventCase{29, 6 + 8 * 29, DecodeResult::BadSize}, EventCase{29, 6, DecodeResult::BadSize},
                               EventCase{3, 29, DecodeResult::Short}, EventCase{3, 30, DecodeResult::Ok},
                               EventCase{0, 6, DecodeResult::Ok}, EventCase{0, 5, DecodeResult::Short}}) {
        std::vector<uint8> e = Datagram("QNPV", std::max<size_t>(c.length, 6));
        e[4] = c.count;
        NetEventBatch batch;
        EXPECT_EQ(DecodeEventBatch(e.data(), c.length, batch), c.result) << (int)c.count << " " << c.length;
    }

    struct ChunkCase {
        uint32 length;
        size_t size;
        DecodeResult result;
    };
    for (const ChunkCase& c : {ChunkCase{1201, 16 + 1201, DecodeResult::BadSize}, ChunkCase{1201, 16, DecodeResult::BadSize},
                               ChunkCase{1200, 1215, DecodeResult::Short}, ChunkCase{1200, 1216, DecodeResult::Ok},
                               ChunkCase{0, 16, DecodeResult::Ok}, ChunkCase{0, 15, DecodeResult::Short}}) {
        std::vector<uint8> e = Datagram("QNPC", std::max<size_t>(c.size, 16), {{12, c.length}});
        NetSnapChunk chunk;
        chunk.payload = (const uint8*)&chunk;
        EXPECT_EQ(DecodeSnapChunk(e.data(), c.size, chunk), c.result) << c.length << " " << c.size;
        if (c.result == DecodeResult::Ok) {
            EXPECT_EQ(chunk.payload, c.length ? e.data() + 16 : nullptr);
        }
    }

    d = Datagram("QSDF", 24);
    NetRelayDataHeader h;
    const uint8* p = nullptr;
    size_t len = 5;
    EXPECT_EQ(DecodeRelayFrame(d.data(), 24, h, p, len), DecodeResult::Ok);
    EXPECT_EQ(len, 0u);
    EXPECT_EQ(DecodeRelayFrame(d.data(), 23, h, p, len), DecodeResult::Short);

    uint32 magic = 0;
    EXPECT_FALSE(PeekMagic(d.data(), 3, magic));
    EXPECT_FALSE(PeekMagic(nullptr, 8, magic));
    ASSERT_TRUE(PeekMagic(d.data(), 4, magic));
    EXPECT_EQ(magic, kMagicRelayFrame);
    EXPECT_EQ(magic, 0x46445351u);  // "QSDF" read little-endian
}

TEST(NetplayPackets, Crc32MatchesZlib) {
    int cases = 0;
    for (const std::string& line : ModelLines()) {
        const std::vector<std::string> parts = Split(line, '|');
        if (parts.size() != 3 || parts[0] != "crc")
            continue;
        const std::vector<uint8> data = FromHex(parts[1]);
        EXPECT_EQ(Crc32(data.data(), data.size()), (uint32)std::stoul(parts[2])) << data.size();
        ++cases;
    }
    EXPECT_GT(cases, 0);
    EXPECT_EQ(Crc32("123456789", 9), 0xCBF43926u);
    EXPECT_EQ(Crc32("x", 0), 0u);
    EXPECT_EQ(Crc32(nullptr, 5), 0u);
}

TEST(NetplayText, FieldsAreZeroPaddedAndReadWhole) {
    uint8 handle[kHandleFieldSize];
    memset(handle, 0x55, sizeof handle);
    HandleFromString("0123456789012345678901234567890123456789", handle);
    EXPECT_EQ(std::string((const char*)handle), "0123456789012345678901234567890");
    EXPECT_EQ(handle[31], 0);
    size_t length = 0;
    EXPECT_EQ(HandleToCStr(handle, &length), (const char*)handle);
    EXPECT_EQ(length, 31u);

    memset(handle, 0x55, sizeof handle);
    HandleFromString(nullptr, handle);
    EXPECT_EQ(ToHex(handle, 32), std::string(64, '0'));
    HandleFromString("ab", handle);
    EXPECT_EQ(ToHex(handle, 4), "61620000");
    HandleToCStr(handle, &length);
    EXPECT_EQ(length, 2u);
    memset(handle, 'h', sizeof handle);
    HandleToCStr(handle, &length);
    EXPECT_EQ(length, 32u);  // no zero byte: the whole field

    uint8 cart[kCartFieldSize];
    CartFromString(std::string(100, 'c').c_str(), cart);
    CartToCStr(cart, &length);
    EXPECT_EQ(length, 63u);
    EXPECT_EQ(cart[63], 0);
    memset(cart, 'g', sizeof cart);
    CartToCStr(cart, &length);
    EXPECT_EQ(length, 64u);
}

TEST(NetplayText, SessionIdParsing) {
    const std::string plain = "0123456789abcdefFEDCBA9876543210";
    const uint8 expected[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                                0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10};
    for (const char* text : {"0123456789abcdefFEDCBA9876543210", "01234567-89ab-cdef-FEDC-BA9876543210",
                             "0123 4567\t89ab-cdef FEDCBA98 76543210", " -0123456789ABCDEFfedcba9876543210- "}) {
        uint8 out[16] = {};
        EXPECT_TRUE(UuidHexToBytes16(text, out)) << text;
        EXPECT_EQ(ToHex(out, 16), ToHex(expected, 16)) << text;
    }
    for (const std::string& text : {plain.substr(0, 31), plain + "0", plain.substr(0, 16) + ":" + plain.substr(16),
                                    plain.substr(0, 31) + "g", std::string(), std::string("0123-")}) {
        uint8 out[16] = {};
        EXPECT_FALSE(UuidHexToBytes16(text.c_str(), out)) << text;
    }
    uint8 out[16];
    EXPECT_FALSE(UuidHexToBytes16(nullptr, out));
}

TEST(NetplayText, TerminationTexts) {
    struct Case {
        uint16 code;
        const char* text;
    };
    for (const Case& c : {
             Case{1, "OS ROM does not match the host's. Install the matching firmware and try again."},
             Case{3, "Protocol version mismatch \xE2\x80\x94 your Quelvan build is incompatible with the host's."},
             Case{9, "Host is running a different Online Play profile version. Both peers must run a compatible Quelvan release."},
             Case{102, "Game state download timed out \xE2\x80\x94 the host stopped sending data."},
             Case{200, "Repeated desyncs \xE2\x80\x94 the session can't recover.  This usually means a non-deterministic emulator setting."},
             Case{303, "Peer stopped responding."},
             Case{401, "Session ended cleanly."},
             Case{503, "The host didn't approve in time."},
             Case{65000, "Internal error \xE2\x80\x94 see logs for details."},
             Case{99, "Host rejected the connection (unknown reason)."},
             Case{0, "Host rejected the connection (unknown reason)."},
             Case{65535, "Host rejected the connection (unknown reason)."},
         })
        EXPECT_STREQ(SessionTerminationToLocalizedString(c.code), c.text) << c.code;
    // Every tabled code has its own text.
    int known = 0;
    for (uint32 code = 0; code < 65536; ++code)
        if (strcmp(SessionTerminationToLocalizedString((uint16)code), "Host rejected the connection (unknown reason).") != 0)
            ++known;
    EXPECT_EQ(known, 30);
}

}  // namespace

// Test support for the session coordinator: an in-memory datagram network of fake transports,
// a capture of the online-play log, and a model machine whose frame hash is an FNV-1a over both
// players' inputs so far.
#pragma once

#include <core/logchannel.h>
#include <netplay/coordinator.h>
#include <netplay/netplaylog.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace QVNetplayTest {

using namespace QVNetplay;

inline Endpoint Addr(uint16 port, const char* host = "127.0.0.1") {
    Endpoint e;
    EXPECT_TRUE(UdpTransport::Resolve((std::string(host) + ":" + std::to_string(port)).c_str(), e));
    return e;
}

inline Endpoint BridgeAddress() {
    Endpoint e;
    e.address[0] = 255;
    e.length = 1;
    return e;
}

struct Datagram {
    std::vector<uint8> bytes;
    Endpoint peer;  // destination of a sent datagram, source of a received one

    uint32 Magic() const {
        uint32 m = 0;
        PeekMagic(bytes.data(), bytes.size(), m);
        return m;
    }
    // The magic of the packet inside a relay frame, or of the datagram itself.
    uint32 InnerMagic() const {
        uint32 m = Magic();
        if (m == kMagicRelayFrame && bytes.size() >= 28)
            PeekMagic(bytes.data() + kRelayHeaderSize, bytes.size() - kRelayHeaderSize, m);
        return m;
    }
};

inline bool IsMagic(const uint8* data, size_t len, uint32 magic) {
    uint32 m = 0;
    return PeekMagic(data, len, m) && m == magic;
}

inline std::vector<uint8> Bytes(size_t n, uint8 fill = 0) { return std::vector<uint8>(n, fill); }

template<class R>
inline std::vector<uint8> Encoded(const R& rec, size_t (*encode)(const R&, uint8*, size_t)) {
    uint8 buf[kMaxRelayDatagramSize];
    const size_t n = encode(rec, buf, sizeof buf);
    EXPECT_GT(n, 0u);
    return std::vector<uint8>(buf, buf + n);
}

inline std::vector<uint8> ByePacket(uint16 reason) {
    NetBye b;
    b.reason = reason;
    return Encoded(b, EncodeBye);
}

inline std::vector<uint8> RelayFramed(const std::vector<uint8>& inner, const uint8 (&id)[16], uint8 role) {
    NetRelayDataHeader h;
    memcpy(h.sessionId, id, 16);
    h.role = role;
    uint8 buf[kMaxRelayDatagramSize];
    const size_t n = EncodeRelayFrame(h, inner.data(), inner.size(), buf, sizeof buf);
    EXPECT_GT(n, 0u);
    return std::vector<uint8>(buf, buf + n);
}

class FakeNet;

class FakeTransport final : public INetTransport {
public:
    FakeTransport(FakeNet* net, uint16 port, bool relayOnly = false) : mNet(net), mPort(port), mRelayOnly(relayOnly) {}
    ~FakeTransport() override;

    bool Listen(uint16) override;
    bool IsOpen() const override { return open; }
    uint16 BoundPort() const override { return open ? mPort : 0; }
    bool SendTo(const uint8* data, size_t len, const Endpoint& to) override;
    int RecvFrom(uint8* buffer, size_t capacity, size_t& outLen, Endpoint& outFrom) override {
        if (inbox.empty())
            return kRecvNothing;
        const Datagram d = inbox.front();
        inbox.pop_front();
        outLen = std::min(capacity, d.bytes.size());
        if (outLen)
            memcpy(buffer, d.bytes.data(), outLen);
        truncated = d.bytes.size() > capacity;
        outFrom = d.peer;
        return kRecvDatagram;
    }
    void Close() override { open = false; }
    bool IsRelayOnly() const override { return mRelayOnly; }
    bool HasFailed() const override { return failed; }
    const char* FailureReason() const override { return failureReason.c_str(); }
    bool ConsumeTruncationFlag() override {
        const bool t = truncated;
        truncated = false;
        return t;
    }

    Endpoint Address() const { return Addr(mPort); }
    void Inject(const std::vector<uint8>& bytes, const Endpoint& from) { inbox.push_back({bytes, from}); }
    // Sent datagrams with this (inner) magic.
    size_t CountSent(uint32 magic) const {
        size_t n = 0;
        for (const Datagram& d : sent)
            n += d.InnerMagic() == magic;
        return n;
    }
    size_t CountSentTo(uint32 magic, const Endpoint& to) const {
        size_t n = 0;
        for (const Datagram& d : sent)
            n += d.InnerMagic() == magic && d.peer.Equals(to);
        return n;
    }
    std::vector<Datagram> SentWith(uint32 magic) const {
        std::vector<Datagram> out;
        for (const Datagram& d : sent)
            if (d.InnerMagic() == magic)
                out.push_back(d);
        return out;
    }

    std::deque<Datagram> inbox;
    std::vector<Datagram> sent;
    bool open = false;
    bool failListen = false;
    bool failed = false;
    bool truncated = false;
    bool refuseSends = false;
    std::string failureReason;
    Endpoint bridgeTarget;  // relay-only: where datagrams to the bridge address go

private:
    FakeNet* mNet;
    uint16 mPort;
    bool mRelayOnly;
};

// Delivers datagrams between fake transports by address; `drop` may discard any of them.
class FakeNet {
public:
    void Add(FakeTransport* t) { nodes.push_back(t); }
    void Remove(FakeTransport* t) { nodes.erase(std::remove(nodes.begin(), nodes.end(), t), nodes.end()); }

    void Deliver(FakeTransport* from, const uint8* data, size_t len, const Endpoint& to) {
        if (drop && drop(from, data, len, to))
            return;
        std::vector<uint8> bytes(data, data + len);
        if (tamper)
            tamper(from, bytes, to);
        Endpoint target = to;
        if (from->IsRelayOnly() && to.Equals(BridgeAddress()))
            target = from->bridgeTarget;
        if (relayOn && target.Equals(relayAddress)) {
            RelayReceive(from->Address(), bytes);
            return;
        }
        for (FakeTransport* n : nodes) {
            if (n != from && n->open && n->Address().Equals(target)) {
                // A joiner behind the lobby bridge sees everything come from the bridge.
                Endpoint source = n->IsRelayOnly() && n->bridgeTarget.length ? BridgeAddress() : from->Address();
                n->inbox.push_back({bytes, source});
                return;
            }
        }
    }

    // The lobby relay at relayAddress: a registration records the sender for its session and
    // role; a relay frame goes whole to the other role's address, from the relay's.
    void EnableRelay(uint16 port) {
        relayOn = true;
        relayAddress = Addr(port);
    }
    void RelayReceive(const Endpoint& from, const std::vector<uint8>& bytes) {
        ++relayReceived;
        NetRelayRegister reg;
        if (DecodeRelayRegister(bytes.data(), bytes.size(), reg) == DecodeResult::Ok) {
            registry[{std::string((const char*)reg.sessionId, 16), reg.role}] = from;
            return;
        }
        NetRelayDataHeader h;
        const uint8* payload = nullptr;
        size_t len = 0;
        if (relaySilent || DecodeRelayFrame(bytes.data(), bytes.size(), h, payload, len) != DecodeResult::Ok)
            return;
        auto it = registry.find({std::string((const char*)h.sessionId, 16), (uint8)(h.role ^ 1)});
        if (it == registry.end())
            return;
        for (FakeTransport* n : nodes)
            if (n->open && n->Address().Equals(it->second)) {
                n->inbox.push_back({bytes, relayAddress});
                ++relayForwarded;
            }
    }

    std::vector<FakeTransport*> nodes;
    bool relayOn = false;
    bool relaySilent = false;
    Endpoint relayAddress;
    std::map<std::pair<std::string, uint8>, Endpoint> registry;
    size_t relayReceived = 0;
    size_t relayForwarded = 0;
    std::function<bool(FakeTransport*, const uint8*, size_t, const Endpoint&)> drop;
    std::function<void(FakeTransport*, std::vector<uint8>&, const Endpoint&)> tamper;
};

inline FakeTransport::~FakeTransport() {
    if (mNet)
        mNet->Remove(this);
}

inline bool FakeTransport::Listen(uint16) {
    if (failListen)
        return false;
    open = true;
    return true;
}

inline bool FakeTransport::SendTo(const uint8* data, size_t len, const Endpoint& to) {
    if (!open || refuseSends)
        return false;
    sent.push_back({std::vector<uint8>(data, data + len), to});
    if (mNet)
        mNet->Deliver(this, data, len, to);
    return true;
}

// Gives a coordinator a fake transport and returns it (the coordinator owns it).
inline FakeTransport* Attach(Coordinator& c, FakeNet* net, uint16 port, bool relayOnly = false) {
    auto t = std::make_unique<FakeTransport>(net, port, relayOnly);
    FakeTransport* raw = t.get();
    if (net)
        net->Add(raw);
    c.SetTransport(std::move(t));
    return raw;
}

// The online-play log of the test, captured while the scope lives.
class LogCapture {
public:
    LogCapture() {
        Text().clear();
        QVLogSetWriteCallbacks(Write, WriteV);
    }
    ~LogCapture() { QVLogSetWriteCallbacks(nullptr, nullptr); }
    const std::string& text() const { return Text(); }
    size_t Count(const std::string& needle) const {
        size_t n = 0;
        for (size_t p = Text().find(needle); p != std::string::npos; p = Text().find(needle, p + 1))
            ++n;
        return n;
    }
    bool Has(const std::string& needle) const { return Text().find(needle) != std::string::npos; }
    void Clear() { Text().clear(); }

private:
    static std::string& Text() {
        static std::string s;
        return s;
    }
    static void Write(QVLogChannel* channel, const char* text) {
        if (channel == &g_QVLCNetplay)
            Text() += text;
    }
    static void WriteV(QVLogChannel* channel, const char* format, va_list args) {
        char buf[4096];
        vsnprintf(buf, sizeof buf, format, args);
        Write(channel, buf);
    }
};

inline NetBootConfig TestBootConfig() {
    NetBootConfig b;
    b.profileVersion = 1;
    b.hardwareMode = 2;
    memcpy(b.fileExtension, "xex", 3);
    return b;
}

inline uint32 Fnv1a(uint32 h, uint32 v) {
    for (int i = 0; i < 4; ++i) {
        h ^= (v >> (8 * i)) & 0xFF;
        h *= 0x01000193u;
    }
    return h;
}

// One side's machine: submits one input per frame (a function of its seed and the frame the
// input is filed for), runs a frame whenever the loop releases one and hashes both inputs into
// its running state. A frame runs at most every `frameMs`.
class ModelMachine {
public:
    ModelMachine(Coordinator& c, uint32 seed) : coord(c), mSeed(seed) {}

    void Step(uint64 now) {
        if (coord.GetPhase() != Coordinator::Phase::Lockstepping)
            return;
        LockstepLoop& loop = coord.GetLoop();
        // As the front end does on every pass: the input of the frame `delay` ahead, unless the
        // loop holds it already (a resume clears what was filed before it).
        NetInput held;
        if (!loop.GetLocalInput(loop.currentFrame + loop.inputDelay, held)) {
            NetInput in;
            in.bits = InputFor(loop.currentFrame + loop.inputDelay);
            coord.SubmitLocalInput(in);
        }
        if (lastFrameMs != 0 && now - lastFrameMs < frameMs)
            return;
        if (!loop.CanAdvance())
            return;
        NetInput p1, p2;
        ASSERT_TRUE(loop.GetInputsForCurrentFrame(p1, p2));
        const uint32 frame = loop.currentFrame;
        state = Fnv1a(Fnv1a(state, p1.bits), p2.bits);
        if (corruptFrames.count(frame) && !corrupted.count(frame)) {
            corrupted.insert(frame);
            state ^= 0x00A5A500u;
        }
        const uint32 hash = state ? state : 1;
        record[frame] = {p1.bits, p2.bits, hash};
        lastFrameMs = now ? now : 1;
        coord.OnFrameAdvanced(hash);
    }

    uint32 InputFor(uint32 frame) const { return Fnv1a(mSeed, frame) & 0x00FFFFFFu; }

    // The machine state a resync carries: the running hash, padded to several chunks.
    std::vector<uint8> Capture() const {
        std::vector<uint8> out(5000, 0xEE);
        memcpy(out.data(), &state, 4);
        return out;
    }
    void Apply(const std::vector<uint8>& bytes) {
        ASSERT_GE(bytes.size(), 4u);
        memcpy(&state, bytes.data(), 4);
    }

    Coordinator& coord;
    uint32 state = 0x811C9DC5u;
    uint64 lastFrameMs = 0;
    uint64 frameMs = 16;
    std::map<uint32, std::array<uint32, 3>> record;  // frame -> player 1, player 2, hash
    std::set<uint32> corruptFrames;  // frames after which the state is altered (once each)
    std::set<uint32> corrupted;

private:
    uint32 mSeed;
};

// What the front end does between polls: boot received game data, capture and apply resync
// states.
inline void GlueStep(Coordinator& c, ModelMachine& m, bool captures = true) {
    using Phase = Coordinator::Phase;
    if (c.GetPhase() == Phase::SnapshotReady)
        c.AcknowledgeSnapshotApplied();
    if (c.GetPhase() == Phase::Resyncing && c.IsCaptureRequested() && captures) {
        const std::vector<uint8> state = m.Capture();
        c.SubmitResyncCapture(state.data(), state.size());
    }
    if (c.GetPhase() == Phase::Resyncing && c.IsResyncPayloadComplete()) {
        m.Apply(c.GetReceivedBytes());
        c.AcknowledgeResyncApplied();
    }
}

// Every frame both sides ran (the last run of each, after resyncs) carries equal inputs, and
// equal hashes where `hashChecked` says so (frames between an altered state and the resync that
// repaired it differ by design); returns the number of frames compared.
inline size_t ExpectRecordsEqual(const ModelMachine& a, const ModelMachine& b,
                                 const std::function<bool(uint32)>& hashChecked = nullptr) {
    size_t compared = 0;
    for (const auto& [frame, rec] : a.record) {
        auto it = b.record.find(frame);
        if (it == b.record.end())
            continue;
        const auto& other = it->second;
        const bool checkHash = !hashChecked || hashChecked(frame);
        const bool same = rec[0] == other[0] && rec[1] == other[1] && (!checkHash || rec[2] == other[2]);
        EXPECT_TRUE(same) << "frame " << frame << ": " << rec[0] << "/" << rec[1] << "/" << rec[2] << " vs "
                          << other[0] << "/" << other[1] << "/" << other[2];
        if (!same)
            return compared;
        ++compared;
    }
    return compared;
}

// A host and a joiner on the in-memory network, with model machines and the glue's steps.
struct FakePair {
    explicit FakePair(size_t dataSize = 3000, uint16 delay = 3, bool start = true) {
        ht = Attach(host, &net, 26001);
        jt = Attach(joiner, &net, 26002);
        data.resize(dataSize);
        for (size_t i = 0; i < dataSize; ++i)
            data[i] = (uint8)(i * 7 + 3);
        if (!start)
            return;
        EXPECT_TRUE(host.BeginHost(0, "hoster", "Game", 0, 0, 42, delay, nullptr, TestBootConfig()));
        if (dataSize)
            host.SubmitSnapshotForUpload(data.data(), data.size());
        EXPECT_TRUE(joiner.BeginJoinMulti("127.0.0.1:26001", 0, "joiner", 0, 0, 1, nullptr));
    }

    void Step(uint64 dt = 4) {
        now += dt;
        host.Poll(now);
        joiner.Poll(now);
        GlueStep(host, hm, glueCaptures);
        GlueStep(joiner, jm);
        hm.Step(now);
        jm.Step(now);
    }
    bool RunUntil(const std::function<bool()>& done, uint64 maxMs, uint64 dt = 4) {
        for (uint64 end = now + maxMs; now < end;) {
            if (done())
                return true;
            Step(dt);
        }
        return done();
    }
    bool BothLockstepping() const {
        return host.GetPhase() == Coordinator::Phase::Lockstepping &&
               joiner.GetPhase() == Coordinator::Phase::Lockstepping;
    }

    FakeNet net;
    Coordinator host;
    Coordinator joiner;
    FakeTransport* ht = nullptr;
    FakeTransport* jt = nullptr;
    ModelMachine hm{host, 0x1111};
    ModelMachine jm{joiner, 0x2222};
    std::vector<uint8> data;
    uint64 now = 1000;
    bool glueCaptures = true;
};

}  // namespace QVNetplayTest

// Online-play sessions on outside datagrams. A host and a joiner are brought to the phase the
// first byte names (host: waiting with or without prompt-accept, sending, lockstep, resync;
// joiner: handshaking, receiving, lockstep, resync) over an in-memory network and a fake clock.
// The rest of the input is a series of records, each fed to one of the two coordinators as a
// datagram from one of three sources (its peer, a stranger, the relay), or turned into a call the
// front end makes (accepting or rejecting a queued joiner, a peer hint, a resync capture, an
// input, an emote, a local end), with the clock moving on between them. Every list a peer can
// grow must stay within its bound, and a coordinator's phase must stay a known one.
#include <netplay/coordinator.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

using namespace QVNetplay;

namespace {

void Require(bool ok) {
    if (!ok)
        abort();
}

Endpoint Addr(uint16 port) {
    Endpoint e;
    Require(UdpTransport::Resolve(("127.0.0.1:" + std::to_string(port)).c_str(), e));
    return e;
}

class Net;

class FakeTransport final : public INetTransport {
public:
    FakeTransport(Net* net, uint16 port) : mNet(net), mAddress(Addr(port)) {}
    bool Listen(uint16) override { return open = true; }
    bool IsOpen() const override { return open; }
    uint16 BoundPort() const override { return 1; }
    bool SendTo(const uint8* data, size_t len, const Endpoint& to) override;
    int RecvFrom(uint8* buffer, size_t capacity, size_t& outLen, Endpoint& outFrom) override {
        if (inbox.empty())
            return kRecvNothing;
        const auto& d = inbox.front();
        outLen = std::min(capacity, d.first.size());
        if (outLen)
            memcpy(buffer, d.first.data(), outLen);
        outFrom = d.second;
        inbox.pop_front();
        return kRecvDatagram;
    }
    void Close() override { open = false; }
    bool IsRelayOnly() const override { return false; }
    bool HasFailed() const override { return false; }
    bool ConsumeTruncationFlag() override { return false; }

    std::deque<std::pair<std::vector<uint8>, Endpoint>> inbox;
    bool open = false;
    Endpoint mAddress;

private:
    Net* mNet;
};

class Net {
public:
    std::vector<FakeTransport*> nodes;
    bool connected = true;  // while the test drives both sides; cut once fuzzing begins
};

bool FakeTransport::SendTo(const uint8* data, size_t len, const Endpoint& to) {
    if (!open || !mNet->connected)
        return open;
    for (FakeTransport* n : mNet->nodes)
        if (n != this && n->open && n->mAddress.Equals(to) && n->inbox.size() < 4096)
            n->inbox.emplace_back(std::vector<uint8>(data, data + len), mAddress);
    return true;
}

const uint8 kSessionId[16] = {0x51, 0x56, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
constexpr uint16 kHostPort = 26001, kJoinerPort = 26002, kStrangerPort = 27000, kRelayPort = 28081;

void CheckBounds(const Coordinator& c) {
    Require((uint8)c.GetPhase() <= (uint8)Coordinator::Phase::Failed);
    Require(c.pending.size() <= Coordinator::kMaxPending);
    for (const auto& p : c.pending)
        Require(p.extraAddresses.size() <= Coordinator::kMaxExtraAddresses);
    Require(c.rejected.size() <= Coordinator::kMaxRejected);
    Require(c.events.size() <= Coordinator::kMaxEvents);
    Require(c.punchTargets.size() <= Coordinator::kMaxPunchTargets);
    Require(c.peerCandidates.size() <= Coordinator::kMaxPeerCandidates);
    Require(c.candidates.size() <= 1 && c.candidateStats.size() <= 1);
    Require(c.GetReceiver().bytes.size() <= kMaxGameDataBytes);
    Require(c.GetReceiver().receivedCount <= c.GetReceiver().chunkCount);
    Require(c.GetSender().ackedCount <= c.GetSender().chunkCount);
}

struct Session {
    Net net;
    Coordinator host;
    Coordinator joiner;
    FakeTransport* ht;
    FakeTransport* jt;
    std::vector<uint8> data;
    uint64 now = 1000;

    Session() {
        auto h = std::make_unique<FakeTransport>(&net, kHostPort);
        auto j = std::make_unique<FakeTransport>(&net, kJoinerPort);
        ht = h.get();
        jt = j.get();
        net.nodes = {ht, jt};
        host.SetTransport(std::move(h));
        joiner.SetTransport(std::move(j));
        data.assign(3000, 0x3C);
    }

    void Step() {
        now += 4;
        host.Poll(now);
        joiner.Poll(now);
        if (joiner.GetPhase() == Coordinator::Phase::SnapshotReady)
            joiner.AcknowledgeSnapshotApplied();
        for (Coordinator* c : {&host, &joiner}) {
            if (c->GetPhase() != Coordinator::Phase::Lockstepping)
                continue;
            LockstepLoop& loop = c->GetLoop();
            NetInput held;
            if (!loop.GetLocalInput(loop.currentFrame + loop.inputDelay, held))
                c->SubmitLocalInput(NetInput{loop.currentFrame * 3u, 0});
            if (loop.CanAdvance())
                c->OnFrameAdvanced(0x1000 + loop.currentFrame);
        }
    }

    template<class F>
    void RunUntil(F done, int steps) {
        for (int i = 0; i < steps && !done(); ++i)
            Step();
    }

    // Brings the pair to the scenario's phase; returns the coordinator to fuzz.
    Coordinator& Prepare(uint8 scenario) {
        using Phase = Coordinator::Phase;
        const bool prompt = scenario == 1;
        host.SetPromptAccept(prompt);
        Require(host.BeginHost(0, "host", "game", 0, 0, 0, 3, nullptr, [] {
            NetBootConfig b;
            b.profileVersion = 1;
            return b;
        }()));
        host.SetRelayContext(kSessionId, "127.0.0.1:28081");
        if (scenario <= 1)
            return host;
        host.SubmitSnapshotForUpload(data.data(), data.size());
        Require(joiner.BeginJoinMulti("127.0.0.1:26001", 0, "joiner", 0, 0, 1, nullptr));
        joiner.SetRelayContext(kSessionId, "127.0.0.1:28081");
        if (scenario == 5)
            return joiner;
        switch (scenario) {
            case 2: RunUntil([&] { return host.GetPhase() == Phase::SendingSnapshot; }, 50); return host;
            case 6: RunUntil([&] { return joiner.GetPhase() == Phase::ReceivingSnapshot; }, 50); return joiner;
            default: break;
        }
        RunUntil([&] { return host.GetPhase() == Phase::Lockstepping && joiner.GetPhase() == Phase::Lockstepping &&
                              host.GetLoop().currentFrame > 10; },
                 400);
        if (scenario == 3)
            return host;
        if (scenario == 7)
            return joiner;
        // A resync, as when the joiner's hash of the last frame differed.
        host.GetLoop().desyncFrame = host.GetLoop().currentFrame - 1;
        Step();
        if (host.IsCaptureRequested()) {
            const std::vector<uint8> state(2500, 0x77);
            host.SubmitResyncCapture(state.data(), state.size());
        }
        RunUntil([&] { return joiner.GetPhase() == Phase::Resyncing; }, 50);
        return scenario == 4 ? host : joiner;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8* input, size_t size) {
    if (size < 1)
        return 0;
    Session s;
    Coordinator& c = s.Prepare(input[0] % 9);
    s.net.connected = false;
    FakeTransport* t = &c == &s.host ? s.ht : s.jt;
    const Endpoint peerAddr = &c == &s.host ? s.jt->mAddress : s.ht->mAddress;
    const Endpoint sources[3] = {peerAddr, Addr(kStrangerPort), Addr(kRelayPort)};
    CheckBounds(c);

    size_t pos = 1;
    uint16 strangerPort = kStrangerPort;
    while (pos + 2 <= size) {
        const uint8 op = input[pos];
        size_t len = input[pos + 1];
        if (op & 0x80)
            len += 256;  // up to 511 bytes
        pos += 2;
        len = std::min(len, size - pos);
        const uint8* body = input + pos;
        pos += len;
        s.now += (op >> 3) & 0x0F ? (uint64)((op >> 3) & 0x0F) * 37 : 1;
        switch (op & 0x07) {
            case 0:
            case 1:
            case 2: t->inbox.emplace_back(std::vector<uint8>(body, body + len), sources[op & 0x07]); break;
            case 3: {
                // A stranger that walks through source addresses.
                strangerPort = strangerPort >= 60000 ? kStrangerPort : (uint16)(strangerPort + 1);
                const Endpoint e = Addr(strangerPort);
                t->inbox.emplace_back(std::vector<uint8>(body, body + len), e);
                break;
            }
            case 4: {
                const std::string text(reinterpret_cast<const char*>(body), len);
                c.IngestPeerHint(len >= 16 ? body : nullptr, text.c_str());
                break;
            }
            case 5:
                if (len && (body[0] & 1))
                    c.AcceptPendingJoiner(len > 1 ? body[1] % 10 : 0);
                else
                    c.RejectPendingJoiner(len > 1 ? body[1] % 10 : 0);
                break;
            case 6:
                if (c.IsCaptureRequested())
                    c.SubmitResyncCapture(body, len);
                else if (c.IsResyncPayloadComplete())
                    c.AcknowledgeResyncApplied();
                else
                    c.SubmitLocalInput(NetInput{len ? body[0] * 0x01010101u : 0, 0});
                break;
            case 7:
                if (len && body[0] == 0xEE)
                    c.End(len > 2 ? (uint16)(body[1] | body[2] << 8) : 401);
                else
                    c.SendEmote(len ? body[0] : 0);
                break;
        }
        c.Poll(s.now);
        if (c.GetPhase() == Coordinator::Phase::Lockstepping && c.GetLoop().CanAdvance())
            c.OnFrameAdvanced(0x2000 + c.GetLoop().currentFrame);
        CheckBounds(c);
    }
    return 0;
}

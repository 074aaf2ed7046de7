// The lockstep loop alone, and two loops exchanging their packets through a queue that drops,
// delays and reorders them.

#include <netplay/lockstep.h>
#include <netplay/netplayprotocol.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <tuple>
#include <vector>

using namespace QVNetplay;

namespace {

NetInput In(uint32 bits, uint8 aux = 0) { return NetInput{bits, aux}; }

NetInputPacket Packet(uint32 startFrame, std::vector<uint32> bits, uint32 hashFrame = 0, uint32 hash = 0) {
    NetInputPacket p{};
    p.magic = kMagicInput;
    p.startFrame = startFrame;
    p.count = (uint16)bits.size();
    for (size_t i = 0; i < bits.size() && i < 5; ++i)
        p.inputs[i] = In(bits[i]);
    p.hashFrame = (uint16)hashFrame;
    p.stateHash = hash;
    return p;
}

uint32 PeerBits(const LockstepLoop& l, uint32 frame) {
    NetInput in;
    return l.GetPeerInput(frame, in) ? in.bits : 0xDEADu;
}

TEST(Lockstep, BeginPrefillsTheDelay) {
    LockstepLoop l;
    l.Begin(Slot::Host, 3);
    for (uint32 f = 0; f < 3; ++f) {
        ASSERT_TRUE(l.CanAdvance()) << f;
        NetInput p1{7, 7}, p2{7, 7};
        ASSERT_TRUE(l.GetInputsForCurrentFrame(p1, p2));
        EXPECT_EQ(p1.bits | p1.aux | p2.bits | p2.aux, 0u);
        l.OnFrameAdvanced(100 + f);
    }
    EXPECT_EQ(l.currentFrame, 3u);
    EXPECT_FALSE(l.CanAdvance());
    NetInput p1{7, 7}, p2{7, 7};
    EXPECT_FALSE(l.GetInputsForCurrentFrame(p1, p2));
    EXPECT_EQ(p1.bits, 7u);  // untouched
    l.OnFrameAdvanced(1);    // not a lockstep frame: nothing happens
    EXPECT_EQ(l.currentFrame, 3u);

    LockstepLoop big;
    big.Begin(Slot::Joiner, 300);
    NetInput in;
    EXPECT_TRUE(big.GetLocalInput(255, in));
    EXPECT_TRUE(big.GetPeerInput(255, in));
    EXPECT_FALSE(big.GetLocalInput(256, in));
    EXPECT_EQ(big.inputDelay, 300u);
}

TEST(Lockstep, LocalSubmissionFilesAheadAndReplaces) {
    LockstepLoop l;
    l.Begin(Slot::Host, 3);
    l.SubmitLocalInput(In(0x11));
    l.SubmitLocalInput(In(0x22, 5));
    NetInput in;
    ASSERT_TRUE(l.GetLocalInput(3, in));
    EXPECT_EQ(in.bits, 0x22u);
    EXPECT_EQ(in.aux, 5);
    EXPECT_FALSE(l.GetLocalInput(4, in));
}

TEST(Lockstep, PeerInputsFirstWriteWinsWithinTheWindow) {
    LockstepLoop l;
    l.Begin(Slot::Host, 3);
    l.SubmitLocalInput(In(1));  // frame 3
    l.OnPeerInputPacket(Packet(2, {0xA2, 0xA3, 0xA4}), 1000);
    EXPECT_EQ(PeerBits(l, 2), 0u);  // the pre-filled frame stays
    EXPECT_EQ(PeerBits(l, 3), 0xA3u);
    l.OnPeerInputPacket(Packet(3, {0xB3, 0xB4, 0xB5, 0xB6, 0xB7}), 1001);
    EXPECT_EQ(PeerBits(l, 3), 0xA3u);
    EXPECT_EQ(PeerBits(l, 4), 0xA4u);
    EXPECT_EQ(PeerBits(l, 7), 0xB7u);
    // A count above five is read as five.
    NetInputPacket many = Packet(8, {1, 2, 3, 4, 5});
    many.count = 9;
    l.OnPeerInputPacket(many, 1002);
    EXPECT_EQ(PeerBits(l, 12), 5u);
    EXPECT_EQ(PeerBits(l, 13), 0xDEADu);

    // An entry 256 frames ahead, or 256 frames late, must not take the slot of a frame still to
    // run: the peer never sends that frame again.
    l.OnPeerInputPacket(Packet(3 + 256, {0xEE}), 1003);
    EXPECT_EQ(PeerBits(l, 3), 0xA3u);
    for (int i = 0; i < 3; ++i)
        l.OnFrameAdvanced(0);
    ASSERT_TRUE(l.CanAdvance());
    LockstepLoop late;
    late.Begin(Slot::Host, 3);
    late.ResumeAt(300, 0);
    late.OnPeerInputPacket(Packet(303, {0x303}), 1);
    late.OnPeerInputPacket(Packet(303 - 256, {0x47}), 2);
    EXPECT_EQ(PeerBits(late, 303), 0x303u);
    EXPECT_EQ(PeerBits(late, 47), 0xDEADu);

    // A packet with no inputs still counts as a sign of life and may carry a hash.
    LockstepLoop quiet;
    quiet.Begin(Slot::Joiner, 3);
    EXPECT_FALSE(quiet.PeerTimedOut(5000, 100));
    quiet.OnPeerInputPacket(Packet(0, {}, 0, 0), 2000);
    EXPECT_TRUE(quiet.peerPacketSeen);
    EXPECT_FALSE(quiet.PeerTimedOut(2000, 100));
    EXPECT_FALSE(quiet.PeerTimedOut(2100, 100));
    EXPECT_TRUE(quiet.PeerTimedOut(2101, 100));
    EXPECT_FALSE(quiet.PeerTimedOut(1000, 100));  // a clock behind the packet
}

TEST(Lockstep, HostIsPlayerOneOnBothSides) {
    LockstepLoop host, joiner;
    host.Begin(Slot::Host, 1);
    joiner.Begin(Slot::Joiner, 1);
    host.SubmitLocalInput(In(0x1111, 9));
    joiner.SubmitLocalInput(In(0x2222));
    NetInputPacket p;
    host.BuildOutgoingInputPacket(p);
    joiner.OnPeerInputPacket(p, 1);
    joiner.BuildOutgoingInputPacket(p);
    host.OnPeerInputPacket(p, 1);
    host.OnFrameAdvanced(1);
    joiner.OnFrameAdvanced(1);
    NetInput h1, h2, j1, j2;
    ASSERT_TRUE(host.GetInputsForCurrentFrame(h1, h2));
    ASSERT_TRUE(joiner.GetInputsForCurrentFrame(j1, j2));
    EXPECT_EQ(std::tie(h1.bits, h1.aux, h2.bits), std::make_tuple(0x1111u, (uint8)9, 0x2222u));
    EXPECT_EQ(std::tie(j1.bits, j1.aux, j2.bits), std::tie(h1.bits, h1.aux, h2.bits));
    EXPECT_EQ(host.AuthoritativeRttClass(1), 9);
    EXPECT_EQ(joiner.AuthoritativeRttClass(1), 9);
    EXPECT_EQ(joiner.AuthoritativeRttClass(2), 0);
}

TEST(Lockstep, OutgoingPacketRepeatsTheNewestFiveFrames) {
    LockstepLoop l;
    l.Begin(Slot::Host, 2);
    NetInputPacket p;
    l.BuildOutgoingInputPacket(p);
    EXPECT_EQ(p.magic, kMagicInput);
    EXPECT_EQ(p.startFrame, 0u);  // last + 1 = 3 < 5
    EXPECT_EQ(p.count, 2);        // frames 0 and 1; 2 not yet submitted
    EXPECT_EQ(p.hashFrame | p.stateHash, 0u);
    uint32 bits = 0x100;
    for (uint32 f = 0; f < 10; ++f) {
        l.SubmitLocalInput(In(bits + f));
        l.OnPeerInputPacket(Packet(f + 2, {0}), 1);
        ASSERT_TRUE(l.CanAdvance());
        l.OnFrameAdvanced(f == 6 ? 0xC0FFEEu : 0);
    }
    l.BuildOutgoingInputPacket(p);
    // current 10, last 12: frames 8..12, of which 12 is not yet submitted.
    EXPECT_EQ(p.startFrame, 8u);
    ASSERT_EQ(p.count, 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(p.inputs[i].bits, bits + 6 + i);
    EXPECT_EQ(p.hashFrame, 9);
    EXPECT_EQ(p.stateHash, 0u);  // hash 0 is no hash
    l.ResumeAt(7, 0xC0FFEEu);
    l.BuildOutgoingInputPacket(p);
    EXPECT_EQ(p.startFrame, 7u);  // the first frame held after the resume
    EXPECT_EQ(p.count, 2);
    EXPECT_EQ(p.hashFrame, 6);
    EXPECT_EQ(p.stateHash, 0xC0FFEEu);
}

TEST(Lockstep, HashMismatchBlocksUntilResume) {
    for (bool peerFirst : {false, true}) {
        SCOPED_TRACE(peerFirst);
        LockstepLoop l;
        l.Begin(Slot::Joiner, 3);
        if (peerFirst)
            l.OnPeerInputPacket(Packet(3, {}, 1, 0x5555), 1);
        l.OnFrameAdvanced(0x1111);
        l.OnFrameAdvanced(0x4444);
        EXPECT_EQ(l.desyncFrame, peerFirst ? 1 : -1);
        if (!peerFirst)
            l.OnPeerInputPacket(Packet(3, {}, 1, 0x5555), 1);
        EXPECT_EQ(l.desyncFrame, 1);
        l.OnPeerInputPacket(Packet(3, {}, 0, 0x2222), 1);  // an earlier frame differs too: the first stays
        EXPECT_EQ(l.desyncFrame, 1);
        EXPECT_FALSE(l.CanAdvance());
        l.ResumeAt(500, 0x9999);
        EXPECT_EQ(l.desyncFrame, -1);
        EXPECT_TRUE(l.CanAdvance());
        uint32 h;
        ASSERT_TRUE(l.GetLocalHash(499, h));
        EXPECT_EQ(h, 0x9999u);
    }
    // Equal hashes and absent hashes record nothing.
    LockstepLoop l;
    l.Begin(Slot::Host, 3);
    l.OnFrameAdvanced(0x1234);
    l.OnPeerInputPacket(Packet(3, {}, 0, 0x1234), 1);
    l.OnPeerInputPacket(Packet(3, {}, 1, 0), 1);
    l.OnFrameAdvanced(0x77);
    EXPECT_EQ(l.desyncFrame, -1);
}

TEST(Lockstep, HashFramesPastSixteenBits) {
    // The packet carries the hashed frame's low 16 bits: past frame 65,535 it must still meet
    // the local hash of the same frame.
    LockstepLoop l;
    l.Begin(Slot::Host, 3);
    l.ResumeAt(65534, 0);
    for (uint32 f = 65534; f < 65540; ++f) {
        l.SubmitLocalInput(In(0));
        l.OnPeerInputPacket(Packet(f + 3, {0}), 1);
        ASSERT_TRUE(l.CanAdvance());
        l.OnFrameAdvanced(0x100 + f);
    }
    l.OnPeerInputPacket(Packet(65540 + 3 - 4, {}, 65538 & 0xFFFF, 0x100 + 65538), 1);
    EXPECT_EQ(l.desyncFrame, -1);
    uint32 h;
    ASSERT_TRUE(l.GetPeerHash(65538, h));
    l.OnPeerInputPacket(Packet(65540 + 3 - 4, {}, 65539 & 0xFFFF, 0xBAD), 1);
    EXPECT_EQ(l.desyncFrame, 65539);

    struct Case {
        uint32 start;
        uint16 low;
        bool ok;
        uint32 frame;
    };
    for (const Case& c : {Case{0, 0, true, 0}, Case{0, 4, true, 4}, Case{0, 5, false, 0}, Case{65532, 0, true, 65536},
                          Case{65531, 0, true, 0}, Case{65531, 65535, true, 65535}, Case{70000, 4460, true, 69996},
                          Case{0xFFFFFFFEu, 0xFFFF, true, 0xFFFFFFFFu}, Case{0xFFFFFFFEu, 3, true, 0xFFFF0003u}, Case{0xFFFFFFFEu, 2, false, 0}}) {
        uint32 frame = 12345;
        EXPECT_EQ(LockstepLoop::WidenHashFrame(c.start, c.low, frame), c.ok) << c.start << " " << c.low;
        if (c.ok) {
            EXPECT_EQ(frame, c.frame) << c.start << " " << c.low;
        }
    }
}

TEST(Lockstep, RttClassesAndTargets) {
    for (auto [ms, cls] : {std::pair<uint16, uint8>{0, 0}, {3, 0}, {4, 1}, {1019, 254}, {1020, 255}, {65535, 255}})
        EXPECT_EQ(LockstepLoop::RttClassFromMs(ms), cls) << ms;
    for (auto [cls, target] : {std::pair<uint8, uint8>{0, 3}, {7, 3}, {8, 4}, {12, 5}, {111, 29}, {112, 30}, {255, 30}})
        EXPECT_EQ(LockstepLoop::TargetDelayFromRttClass(cls), target) << (int)cls;
}

// Runs frames on a host loop whose inputs carry the class; the peer's inputs come at once.
void RunHostFrames(LockstepLoop& l, uint32 frames, uint8 cls, uint32 bits) {
    for (uint32 i = 0; i < frames; ++i) {
        l.SubmitLocalInput(In(bits, cls));
        const uint32 f = l.currentFrame;
        l.OnPeerInputPacket(Packet(f + l.inputDelay, {bits ^ 0xFF}), 1);
        ASSERT_TRUE(l.CanAdvance()) << f;
        l.OnFrameAdvanced(1);
    }
}

TEST(Lockstep, RatchetArmsAfterSixtyFramesAndAppliesAtTheQuantum) {
    // A frame whose target does not exceed the delay restarts the count.
    LockstepLoop n;
    n.Begin(Slot::Host, 3);
    RunHostFrames(n, 3 + 30, 40, 0);  // frames 3..32 counted
    EXPECT_EQ(n.ratchetCounter, 30u);
    RunHostFrames(n, 1, 4, 0);  // the input of frame 36 carries class 4
    RunHostFrames(n, 3, 40, 0);
    EXPECT_EQ(n.ratchetCounter, 0u);
    EXPECT_EQ(n.pendingDelay, 0u);

    LockstepLoop m;
    m.Begin(Slot::Host, 3);
    RunHostFrames(m, 3 + 59, 40, 0);  // frames 3..61 counted: 59
    EXPECT_EQ(m.ratchetCounter, 59u);
    EXPECT_EQ(m.pendingDelay, 0u);
    RunHostFrames(m, 1, 40, 0x5A);  // frame 62: the 60th
    EXPECT_EQ(m.pendingDelay, 12u);
    EXPECT_EQ(m.pendingDelayFrame, 1024u);
    EXPECT_EQ(m.ratchetCounter, 0u);
    // Nothing changes until the submission of frame 1024.
    RunHostFrames(m, 1024 - 63, 40, 0x5A);
    EXPECT_EQ(m.currentFrame, 1024u);
    EXPECT_EQ(m.inputDelay, 3u);
    m.SubmitLocalInput(In(0x77, 40));
    EXPECT_EQ(m.inputDelay, 12u);
    EXPECT_EQ(m.pendingDelay, 0u);
    // The gap frames 1027..1035 repeat frame 1026's inputs on both sides; 1036 is the new one.
    NetInput in;
    for (uint32 f = 1027; f < 1036; ++f) {
        ASSERT_TRUE(m.GetLocalInput(f, in)) << f;
        EXPECT_EQ(in.bits, 0x5Au);
        ASSERT_TRUE(m.GetPeerInput(f, in)) << f;
        EXPECT_EQ(in.bits, 0x5Au ^ 0xFF);
    }
    ASSERT_TRUE(m.GetLocalInput(1036, in));
    EXPECT_EQ(in.bits, 0x77u);

    // A frame on a multiple of the quantum arms the next one, strictly after it.
    LockstepLoop q;
    q.Begin(Slot::Host, 3);
    q.ratchetHoldFrames = 1;
    RunHostFrames(q, 1021, 0, 0);
    RunHostFrames(q, 3, 8, 0);  // frames 1021..1023 run class 0; the inputs of 1024.. carry 8
    EXPECT_EQ(q.pendingDelay, 0u);
    RunHostFrames(q, 1, 8, 0);  // frame 1024
    EXPECT_EQ(q.pendingDelay, 4u);
    EXPECT_EQ(q.pendingDelayFrame, 2048u);

    // A pending value not above the delay is dropped; the delay never falls.
    LockstepLoop d;
    d.Begin(Slot::Host, 20);
    d.pendingDelay = 5;
    d.pendingDelayFrame = 0;
    d.SubmitLocalInput(In(1));
    EXPECT_EQ(d.inputDelay, 20u);
    EXPECT_EQ(d.pendingDelay, 0u);
    d.ratchetCounter = 0xFFFFFFFFu;
    d.ratchetHoldFrames = 0xFFFFFFFFu;
    d.inputDelay = 1;
    d.EvaluateDelayRatchet();  // the counter saturates
    EXPECT_EQ(d.pendingDelay, 3u);
}

// Two loops over a lossy, reordering link, as two coordinators drive them.
struct Link {
    struct Datagram {
        uint64 due;
        uint64 order;
        std::vector<uint8> bytes;
    };
    std::mt19937 rng;
    std::vector<Datagram> queue;
    uint64 sent = 0;
    uint64 lost = 0;

    explicit Link(uint32 seed) : rng(seed) {}

    void Send(const NetInputPacket& p, uint64 now) {
        if (rng() % 100 < 25) {
            ++lost;
            return;
        }
        Datagram d{now + rng() % 6, rng(), std::vector<uint8>(kInputPacketSize)};
        d.bytes.resize(EncodeInputPacket(p, d.bytes.data(), d.bytes.size()));
        queue.push_back(d);
        ++sent;
    }

    void Deliver(LockstepLoop& to, uint64 now) {
        // Everything due, in a random order.
        std::vector<Datagram> due, later;
        for (Datagram& d : queue)
            (d.due <= now ? due : later).push_back(std::move(d));
        queue = std::move(later);
        std::sort(due.begin(), due.end(), [](const Datagram& a, const Datagram& b) { return a.order < b.order; });
        for (const Datagram& d : due) {
            NetInputPacket p;
            ASSERT_EQ(DecodeInputPacket(d.bytes.data(), d.bytes.size(), p), DecodeResult::Ok);
            to.OnPeerInputPacket(p, now);
        }
    }
};

struct Side {
    LockstepLoop loop;
    std::mt19937 inputs;
    uint32 submittedFor = 0xFFFFFFFFu;
    uint32 hash = 0x811C9DC5u;
    std::map<uint32, std::tuple<uint32, uint8, uint32, uint8>> released;
    uint32 corruptAt = 0xFFFFFFFFu;

    explicit Side(uint32 seed) : inputs(seed) {}

    void Tick(uint8 cls) {
        if (submittedFor != loop.currentFrame) {
            loop.SubmitLocalInput(In(inputs(), cls));
            submittedFor = loop.currentFrame;
        }
        if (!loop.CanAdvance())
            return;
        NetInput p1, p2;
        ASSERT_TRUE(loop.GetInputsForCurrentFrame(p1, p2));
        const uint32 frame = loop.currentFrame;
        released[frame] = {p1.bits, p1.aux, p2.bits, p2.aux};
        for (uint32 v : {p1.bits, (uint32)p1.aux, p2.bits, (uint32)p2.aux, frame})
            hash = (hash ^ v) * 0x01000193u;
        loop.OnFrameAdvanced((hash ? hash : 1) ^ (frame == corruptAt ? 0x10 : 0));
    }
};

// Runs both sides until both reach `end` or a desync stops them; bounded.
void RunPair(Side& host, Side& joiner, Link& toJoiner, Link& toHost, uint32 end, uint64& now) {
    const uint64 limit = now + 20 * (uint64)(end - host.loop.currentFrame) + 1000;
    while ((host.loop.currentFrame < end || joiner.loop.currentFrame < end) && now < limit) {
        ++now;
        // The host's round trip of 160 ms: class 40, a target of 12 frames.
        if (host.loop.currentFrame < end)
            host.Tick(LockstepLoop::RttClassFromMs(160));
        if (joiner.loop.currentFrame < end)
            joiner.Tick(0);
        NetInputPacket p;
        host.loop.BuildOutgoingInputPacket(p);
        toJoiner.Send(p, now);
        joiner.loop.BuildOutgoingInputPacket(p);
        toHost.Send(p, now);
        toJoiner.Deliver(joiner.loop, now);
        toHost.Deliver(host.loop, now);
        if (host.loop.desyncFrame >= 0 && joiner.loop.desyncFrame >= 0)
            break;
    }
}

TEST(Lockstep, TwoLoopsOverALossyLinkReleaseTheSameInputs) {
    Side host(1), joiner(2);
    host.loop.Begin(Slot::Host, 3);
    joiner.loop.Begin(Slot::Joiner, 3);
    host.loop.ResumeAt(65000, 0xABCD);
    joiner.loop.ResumeAt(65000, 0xABCD);
    Link toJoiner(11), toHost(12);
    uint64 now = 0;
    RunPair(host, joiner, toJoiner, toHost, 75000, now);
    ASSERT_EQ(host.loop.currentFrame, 75000u);
    ASSERT_EQ(joiner.loop.currentFrame, 75000u);
    EXPECT_EQ(host.loop.desyncFrame, -1);
    EXPECT_EQ(joiner.loop.desyncFrame, -1);
    ASSERT_EQ(host.released.size(), 10000u);
    EXPECT_TRUE(host.released == joiner.released);
    // The ratchet raised the delay on both at the same frame (65,536), past 16 bits of frame.
    EXPECT_EQ(host.loop.inputDelay, 12u);
    EXPECT_EQ(joiner.loop.inputDelay, 12u);
    EXPECT_GT(toJoiner.lost + toHost.lost, 4000u);

    // One side's hash changed at a frame: both report exactly that frame.
    host.corruptAt = 0xFFFFFFFFu;
    joiner.corruptAt = 80000;
    RunPair(host, joiner, toJoiner, toHost, 90000, now);
    EXPECT_EQ(host.loop.desyncFrame, 80000);
    EXPECT_EQ(joiner.loop.desyncFrame, 80000);
    EXPECT_LT(host.loop.currentFrame, 80000u + 20);
}

}  // namespace

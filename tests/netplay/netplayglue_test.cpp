// The online-play glue: its fixed texts and numbers, its argument checks, and a hosted game on
// a real headless machine (the built-in XL OS) played in lockstep over loopback UDP against a
// joiner coordinator driving a second machine the way the glue does: equal state hashes frame
// after frame, a desync found, logged once and repaired by a resync without a second lockstep
// entry, and a finished session readable for one more poll.

#include <netplay/coordinator.h>
#include <netplay/inputword.h>
#include <netplay/netplayglue.h>
#include <netplay/netplaylog.h>
#include <netplay/netplaystate.h>
#include <netplay/udptransport.h>

#include "coordinatortestsupport.h"

#include <chips/video/gtia.h>
#include <core/configvar.h>
#include <core/resources.h>
#include <core/scheduler.h>
#include <cpu/cpu.h>
#include <machine/simtesthelpers.h>
#include <machine/simulator.h>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace QVNetplay;
using QVNetplayTest::LogCapture;
using Phase = Coordinator::Phase;

namespace {

TEST(NetplayGlueTexts, UiPhasesNoncesAndCandidates) {
    const uint8 ui[] = {1, 2, 3, 4, 5, 6, 7, 11, 8, 9, 10};
    for (uint8 p = 0; p <= 10; ++p)
        EXPECT_EQ(QVNetplayGlue::UiPhase(p), ui[p]) << (int)p;
    EXPECT_EQ(QVNetplayGlue::UiPhase(11), 0);
    EXPECT_EQ(QVNetplayGlue::UiPhase(255), 0);

    struct NonceCase {
        const char* text;
        std::vector<uint8> start;  // the rest zero
    };
    const NonceCase nonces[] = {
        {"0a1", {0x0A}},
        {"0A1B", {0x0A, 0x1B}},
        {"ffg0", {0xFF}},
        {"", {}},
        {nullptr, {}},
        {"000102030405060708090a0b0c0d0e0f10", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
        {" 01", {}},
    };
    for (const NonceCase& c : nonces) {
        uint8 out[16];
        memset(out, 0x77, sizeof out);
        QVNetplayGlue::ParseNonceText(c.text, out);
        std::vector<uint8> want = c.start;
        want.resize(16, 0);
        EXPECT_EQ(std::vector<uint8>(out, out + 16), want) << (c.text ? c.text : "(null)");
    }

    char buf[64];
    EXPECT_EQ(QVNetplayGlue::BuildCandidateText({"10.0.0.5", "192.168.1.9"}, 4321, buf, sizeof buf), 45u);
    EXPECT_STREQ(buf, "10.0.0.5:4321;192.168.1.9:4321;127.0.0.1:4321");
    EXPECT_EQ(QVNetplayGlue::BuildCandidateText({}, 80, buf, sizeof buf), 12u);
    EXPECT_STREQ(buf, "127.0.0.1:80");
    buf[0] = 'x';
    EXPECT_EQ(QVNetplayGlue::BuildCandidateText({"10.0.0.5"}, 4321, buf, 1), 0u);
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(QVNetplayGlue::BuildCandidateText({"10.0.0.5"}, 4321, buf, 6), 5u);
    EXPECT_STREQ(buf, "10.0.");
    EXPECT_EQ(QVNetplayGlue::BuildCandidateText({"10.0.0.5"}, 0, buf, sizeof buf), 0u);
    EXPECT_EQ(QVNetplayGlue::JoinerBuildLocalCandidates(buf, sizeof buf), 0u);  // no joiner
}

TEST(NetplayGlueJoin, RelayArgumentErrorsAreReportedAsFailed) {
    QVNetplayGlue::Shutdown();
    EXPECT_FALSE(QVNetplayGlue::StartJoinRelay(nullptr, "x", "me", 0, 0, true, nullptr));
    EXPECT_EQ(QVNetplayGlue::JoinPhase(), 10);
    EXPECT_EQ(QVNetplayGlue::JoinLastError(), "missing lobby endpoint or session id");
    EXPECT_FALSE(QVNetplayGlue::StartJoinRelay("127.0.0.1:9", "", "me", 0, 0, true, nullptr));
    EXPECT_EQ(QVNetplayGlue::JoinLastError(), "missing lobby endpoint or session id");
    EXPECT_FALSE(QVNetplayGlue::StartJoinRelay("127.0.0.1:9", "not-a-uuid", "me", 0, 0, true, nullptr));
    EXPECT_EQ(QVNetplayGlue::JoinPhase(), 10);
    EXPECT_EQ(QVNetplayGlue::JoinLastError(), "malformed session id");
    EXPECT_FALSE(QVNetplayGlue::JoinExists());
    char nonce[33];
    EXPECT_FALSE(QVNetplayGlue::JoinerGetSessionNonceHex(nonce));
    EXPECT_TRUE(QVNetplayGlue::CanAdvanceThisTick());  // nothing lockstepping: never gated
    EXPECT_FALSE(QVNetplayGlue::IsLockstepping());
    EXPECT_EQ(QVNetplayGlue::MsSinceLastPeerPacket(5000), (uint64)INT64_MAX);
    QVNetplayGlue::StopJoin();
    EXPECT_EQ(QVNetplayGlue::JoinPhase(), 0);
}

std::vector<uint8> XlKernel() {
    kqfastvector<uint8> image;
    EXPECT_TRUE(QVLoadKernelResource(174, image));
    return std::vector<uint8>(image.begin(), image.end());
}

uint32 ScriptWord(uint32 seed, uint32 n) {
    uint32 h = QVNetplayTest::Fnv1a(seed, n);
    // A stick direction and trigger most frames, now and then a key or a console switch.
    uint32 w = h & 0x10F;
    if ((h >> 12) % 23 == 0)
        w |= (uint32)(0x01 + (h >> 20) % 0x3F) << kInputKeyShift;
    if ((h >> 9) % 31 == 0)
        w |= kInputSelect;
    return w;
}

// The program side of the glue in the test: a headless machine, scripted local input.
class TestHost final : public QVNetplayGlue::IHost {
public:
    explicit TestHost(QVHeadlessMachine& m) : mMachine(m), mTarget(m.Sim()) {}
    QVSimulator* GetSimulator() override { return &mMachine.Sim(); }
    void ClearSpeedControls() override { ++speedCleared; }
    void BeginCapture() override {
        mApplier.Begin(&mMachine.Sim().GetCPU(), mMachine.Sim().GetPortManager());
        capturing = true;
        ++begins;
    }
    void EndCapture() override {
        mApplier.End(&mMachine.Sim().GetCPU(), &mTarget);
        capturing = false;
        ++ends;
    }
    bool IsCapturing() override { return capturing; }
    uint32 PollCapture() override { return ScriptWord(0x4057, polls++); }
    void ApplyFrameInputs(const NetInput& p1, const NetInput& p2) override { mApplier.Apply(p1, p2, mTarget); }
    void OnEmote(uint8 id) override { emotes.push_back(id); }

    QVHeadlessMachine& mMachine;
    SimInputTarget mTarget;
    InputApplier mApplier;
    bool capturing = false;
    int begins = 0, ends = 0, speedCleared = 0;
    uint32 polls = 0;
    std::vector<uint8> emotes;
};

// A hosted game through the glue and a joiner coordinator on a second machine, on loopback.
struct GluePair {
    GluePair() : hostMachine(SimTestConfig(kernel)), joinerMachine(SimTestConfig(kernel)), host(hostMachine),
                 joinerTarget(joinerMachine.Sim()) {
        g_QVCVNetplayLoopbackOnly = true;
        QVNetplayGlue::Shutdown();
        QVNetplayGlue::SetHost(&host);
        // Different histories before the session: the lockstep entry makes them equal.
        EXPECT_TRUE(hostMachine.RunFrames(7));
        EXPECT_TRUE(joinerMachine.RunFrames(31));
        game.resize(3000);
        for (size_t i = 0; i < game.size(); ++i)
            game[i] = (uint8)(i * 7);
        NetBootConfig boot = QVNetplayTest::TestBootConfig();
        EXPECT_TRUE(QVNetplayGlue::StartHost("offer-1", 0, "hoster", "Lock Game", 0, 0, 9, 3, nullptr, boot));
        QVNetplayGlue::SubmitHostSnapshot("offer-1", game.data(), game.size());
        port = QVNetplayGlue::HostBoundPort("offer-1");
        EXPECT_NE(port, 0);
        const std::string target = "127.0.0.1:" + std::to_string(port);
        EXPECT_TRUE(joiner.BeginJoinMulti(target.c_str(), 0, "joiner", 0, 0, 1, nullptr));
    }
    ~GluePair() {
        QVNetplayGlue::Shutdown();
        QVNetplayGlue::SetHost(nullptr);
        g_QVCVNetplayLoopbackOnly = false;
    }

    // The joiner's side of a pass, as the glue does it.
    void JoinerPass() {
        joiner.Poll(now);
        if (joiner.GetPhase() == Phase::SnapshotReady)
            joiner.AcknowledgeSnapshotApplied();
        if (joiner.GetPhase() == Phase::Resyncing && joiner.IsResyncPayloadComplete()) {
            const std::vector<uint8>& bytes = joiner.GetReceivedBytes();
            if (QVNetplayGlue::LoadResyncState(joinerMachine.Sim(), bytes))
                joiner.AcknowledgeResyncApplied();
        }
        if (joiner.GetPhase() != Phase::Lockstepping)
            return;
        if (!joinerEntered) {
            joinerEntered = true;
            NormaliseForJoiner();
        }
        LockstepLoop& loop = joiner.GetLoop();
        NetInput held;
        if (!loop.GetLocalInput(loop.currentFrame + loop.inputDelay, held))
            joiner.SubmitLocalInput(NetInput{ScriptWord(0x7077, joinerPolls++), 0});
        if (!loop.CanAdvance())
            return;
        NetInput p1, p2;
        ASSERT_TRUE(loop.GetInputsForCurrentFrame(p1, p2));
        joinerApplier.Apply(p1, p2, joinerTarget);
        const uint32 frame = loop.currentFrame;
        ASSERT_TRUE(QVNetplayGlue::RunOneMachineFrame(joinerMachine.Sim()));
        if (pokeAt == frame) {
            joinerMachine.Sim().DebugGlobalWriteByte((4u << 28) | 0x0600, 0x5A ^ joinerMachine.Peek(0x0600));
            pokeAt = UINT32_MAX;
        }
        const uint32 hash = ComputeSimStateHash(joinerMachine.Sim());
        joinerHashes[frame] = hash;
        joiner.OnFrameAdvanced(hash);
    }
    void NormaliseForJoiner() {
        QVNetplayGlue::NormaliseForLockstep(joinerMachine.Sim());
        joinerApplier.Begin(&joinerMachine.Sim().GetCPU(), joinerMachine.Sim().GetPortManager());
    }
    // The program's side of a pass: Poll, then the gate (its 1 ms sleeps let the joiner run).
    void Step() {
        now += 4;
        QVNetplayGlue::Poll(now);
        JoinerPass();
        if (QVNetplayGlue::IsLockstepping()) {
            const uint32 frame = QVNetplayGlue::CurrentFrame();
            if (QVNetplayGlue::GateAndRunFrame(
                    hostMachine.Sim(), [&] { return now; },
                    [&] {
                        ++now;
                        JoinerPass();
                    }))
                hostHashes[frame] = ComputeSimStateHash(hostMachine.Sim());
        }
    }
    bool RunUntil(const std::function<bool()>& done, int maxSteps) {
        for (int i = 0; i < maxSteps && !done(); ++i)
            Step();
        return done();
    }
    // Frames both sides ran with equal hashes, counting from `from`; stops at the first difference.
    size_t EqualFrames(uint32 from, uint32 to) const {
        size_t n = 0;
        for (uint32 f = from; f < to; ++f) {
            auto a = hostHashes.find(f), b = joinerHashes.find(f);
            if (a == hostHashes.end() || b == joinerHashes.end() || a->second != b->second)
                break;
            ++n;
        }
        return n;
    }

    std::vector<uint8> kernel = XlKernel();
    QVHeadlessMachine hostMachine;
    QVHeadlessMachine joinerMachine;
    TestHost host;
    Coordinator joiner;
    SimInputTarget joinerTarget;
    InputApplier joinerApplier;
    bool joinerEntered = false;
    uint32 joinerPolls = 0;
    uint32 pokeAt = UINT32_MAX;
    std::map<uint32, uint32> hostHashes, joinerHashes;
    std::vector<uint8> game;
    uint16 port = 0;
    uint64 now = 50000;
};

TEST(NetplayGlueSession, TwoMachinesStayEqualAndADesyncIsRepairedWithoutASecondEntry) {
    LogCapture log;
    GluePair p;
    EXPECT_EQ(QVNetplayGlue::HostPhase("offer-1"), 2);  // waiting for a joiner
    ASSERT_TRUE(p.RunUntil([&] { return p.hostHashes.size() >= 600 && p.joinerHashes.size() >= 600; }, 20000));
    EXPECT_EQ(QVNetplayGlue::HostPhase("offer-1"), 7);
    EXPECT_EQ(QVNetplayGlue::LockstepOfferId(), "offer-1");
    EXPECT_TRUE(QVNetplayGlue::IsSessionEngaged());
    EXPECT_EQ(p.joiner.GetReceivedBytes(), p.game);
    EXPECT_EQ(p.EqualFrames(0, 600), 600u);
    EXPECT_EQ(p.host.begins, 1);
    EXPECT_EQ(p.host.speedCleared, 1);
    // Once for each machine (the joiner's through the same function).
    EXPECT_EQ(log.Count("lockstep entry: rebased schedulers to 0x10000 + ColdReset"), 2u);
    EXPECT_EQ(log.Count("frame0 breakdown (role=host): total="), 1u);
    EXPECT_TRUE(log.Has("lockstep entry: reseeded RNG (master=0x5EED1A7C)"));
    EXPECT_TRUE(log.Has("lockstep entry: cleared warp/slow/speed-mod"));
    EXPECT_TRUE(log.Has("input: BeginSession (sim running=1 paused=0)"));
    // The host's inputs drove port 1 of both machines, the joiner's port 2: the inputs each side
    // applied were its own plus the other's.
    EXPECT_GE(p.host.polls, 600u);
    EXPECT_GE(p.joinerPolls, 600u);

    // The joiner's memory altered after a frame: found, logged once, resynced.
    const uint32 pokeFrame = p.joiner.GetLoop().currentFrame + 5;
    p.pokeAt = pokeFrame;
    ASSERT_TRUE(p.RunUntil([&] { return log.Has("desync breakdown @frame"); }, 2000));
    EXPECT_EQ(log.Count("desync breakdown @frame"), 1u);
    EXPECT_EQ(log.Count("desync page-hash ram0:"), 1u);
    EXPECT_EQ(log.Count("desync zp[$00..$FF]:"), 1u);
    ASSERT_TRUE(p.RunUntil([&] { return QVNetplayGlue::IsLockstepping() && p.joiner.GetPhase() == Phase::Lockstepping &&
                                        p.hostHashes.rbegin()->first > pokeFrame + 300; },
                           20000))
        << log.text().substr(log.text().size() > 6000 ? log.text().size() - 6000 : 0);
    const uint32 resumed = p.joiner.GetLoop().currentFrame - 200;
    EXPECT_EQ(p.EqualFrames(resumed, resumed + 150), 150u);
    // The session came back from the resync with capture on and no second normalisation.
    EXPECT_EQ(p.host.begins, 1);
    EXPECT_EQ(p.host.ends, 0);
    EXPECT_EQ(log.Count("lockstep entry: rebased schedulers"), 2u);
    EXPECT_FALSE(p.hostMachine.Sim().IsPaused());

    // The joiner leaves: the host's coordinator ends, is readable for one more poll, then goes.
    p.joiner.End(401);
    ASSERT_TRUE(p.RunUntil([&] { return QVNetplayGlue::HostPhase("offer-1") == 8; }, 500));
    EXPECT_TRUE(QVNetplayGlue::HostExists("offer-1"));
    EXPECT_EQ(p.host.ends, 1);
    EXPECT_TRUE(log.Has("input: EndSession"));
    p.Step();
    EXPECT_FALSE(QVNetplayGlue::HostExists("offer-1"));
    EXPECT_EQ(QVNetplayGlue::HostPhase("offer-1"), 0);
    EXPECT_FALSE(QVNetplayGlue::IsActive());
}

}  // namespace

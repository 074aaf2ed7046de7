// Emotes over real sockets: a hosted game through the glue (as the program runs it, its received
// emotes handed to the emote module as the program's glue host does) and a joiner coordinator on
// 127.0.0.1, in lockstep. What the host sends arrives at the joiner once per damping period;
// what the joiner sends is shown by the host's frame, damped, and not at all with receiving off.
#include "sessiontestsupport.h"

#include <netplay/coordinator.h>
#include <netplay/netplayglue.h>
#include <netplay/udptransport.h>

#include <core/configvar.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace emotesloopback_test {

using Phase = QVNetplay::Coordinator::Phase;

// The program's side of the glue without a machine: only received emotes matter here.
class EmoteHost final : public QVNetplayGlue::IHost {
public:
    QVSimulator* GetSimulator() override { return nullptr; }
    void ClearSpeedControls() override {}
    void BeginCapture() override { capturing = true; }
    void EndCapture() override { capturing = false; }
    bool IsCapturing() override { return capturing; }
    uint32 PollCapture() override { return 0; }
    void ApplyFrameInputs(const QVNetplay::NetInput&, const QVNetplay::NetInput&) override {}
    void OnEmote(uint8 emoteId) override { QVEmoteNetplay::OnReceivedFromPeer(emoteId); }
    bool capturing = false;
};

std::vector<uint8> g_joinerReceived;
uint64 g_now = 500000;
uint64 Now() { return g_now; }

class EmotesLoopbackTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_joinerReceived.clear();
        QVEmoteNetplay::ResetForTests();
        QVNetplayUI::SetNetplayClockForTests(Now);
        g_QVCVNetplayLoopbackOnly = true;
        QVNetplayGlue::Shutdown();
        QVNetplayGlue::SetHost(&mHost);
        QVNetplay::NetBootConfig boot;
        boot.profileVersion = 1;
        boot.hardwareMode = 2;
        memcpy(boot.fileExtension, "xex", 3);
        ASSERT_TRUE(QVNetplayGlue::StartHost("emotes", 0, "hoster", "Emote Game", 0, 0, 9, 3, nullptr, boot));
        mGame.assign(1500, 0x5A);
        QVNetplayGlue::SubmitHostSnapshot("emotes", mGame.data(), mGame.size());
        const std::string target = "127.0.0.1:" + std::to_string(QVNetplayGlue::HostBoundPort("emotes"));
        mJoiner.SetEmoteSink([](void*, uint8 n) { g_joinerReceived.push_back(n); }, nullptr);
        ASSERT_TRUE(mJoiner.BeginJoinMulti(target.c_str(), 0, "joiner", 0, 0, 1, nullptr));
        ASSERT_TRUE(RunUntil([] { return QVNetplayGlue::IsLockstepping(); }, 3000));
        ASSERT_EQ(mJoiner.GetPhase(), Phase::Lockstepping);
    }
    void TearDown() override {
        mJoiner.End(0);
        QVNetplayGlue::Shutdown();
        QVNetplayGlue::SetHost(nullptr);
        g_QVCVNetplayLoopbackOnly = false;
        QVNetplayUI::SetNetplayClockForTests(nullptr);
        QVEmoteNetplay::ResetForTests();
    }
    // One pass of both sides, 2 ms of the test's clock and 1 ms of real time.
    void Pass() {
        g_now += 2;
        QVNetplayGlue::Poll(g_now);
        mJoiner.Poll(g_now);
        if (mJoiner.GetPhase() == Phase::SnapshotReady)
            mJoiner.AcknowledgeSnapshotApplied();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    bool RunUntil(const std::function<bool()>& done, int maxPasses) {
        for (int i = 0; i < maxPasses && !done(); ++i)
            Pass();
        return done();
    }
    // Passes for the packets in flight to land; the frame's Process afterwards.
    void Settle() {
        for (int i = 0; i < 40; ++i)
            Pass();
        QVEmoteNetplay::Process(g_now);
    }

    EmoteHost mHost;
    QVNetplay::Coordinator mJoiner;
    std::vector<uint8> mGame;
};

TEST_F(EmotesLoopbackTest, SentOncePerDampingPeriodAndShownOnTheOtherSide) {
    // The host's emotes reach the joiner; a repeat within 4 s is not sent.
    ASSERT_TRUE(QVEmoteNetplay::Send(2));
    Settle();
    EXPECT_EQ(g_joinerReceived, std::vector<uint8>{2});
    EXPECT_FALSE(QVEmoteNetplay::Send(2));
    Settle();
    EXPECT_EQ(g_joinerReceived, std::vector<uint8>{2});
    g_now += 4000;
    ASSERT_TRUE(QVEmoteNetplay::Send(2));
    Settle();
    EXPECT_EQ(g_joinerReceived, (std::vector<uint8>{2, 2}));

    // The joiner's reach the host's overlay; its repeat within 4 s is dropped there.
    mJoiner.SendEmote(5);
    Settle();
    EXPECT_EQ(QVEmoteOverlay::InboundIcon(), 5);
    QVEmoteOverlay::Clear();
    mJoiner.SendEmote(5);
    Settle();
    EXPECT_EQ(QVEmoteOverlay::InboundIcon(), -1);
    g_now += 4000;
    mJoiner.SendEmote(5);
    Settle();
    EXPECT_EQ(QVEmoteOverlay::InboundIcon(), 5);

    // Receiving off: nothing shown.
    QVEmoteOverlay::Clear();
    g_now += 4000;
    QVEmoteNetplay::SetReceiveEnabled(false);
    mJoiner.SendEmote(7);
    Settle();
    EXPECT_EQ(QVEmoteOverlay::InboundIcon(), -1);
}

}  // namespace emotesloopback_test

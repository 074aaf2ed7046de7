// The in-session status display on a scripted session and clock, in whole shell frames: the
// toasts once per period, the resync banner, the stall prompt with Keep Waiting and End Session
// pressed by mouse, the status window and what the HUD switch hides; and its rules at their
// bounds (link grade, peer phase ages, status, resync progress, delay text).
#include "sessiontestsupport.h"

#include <frontend/ui/netplay/netplayuistate.h>

#include <cstring>

namespace netplaysession_test {

using namespace QVNetplayUI;

using SessionHUDTest = SessionTest;

TEST(SessionHUDRules, LinkGradeAtEveryBound) {
    struct Case {
        uint16 rtt;
        uint8 loss;
        uint64 age;
        int grade;
    };
    // The worse of delay and loss decides: 250 ms and 20 % are the last values for grade 3, 500
    // and 50 for grade 2, 1000 and 80 for grade 1. An age above 2000 ms forces grade 0 however
    // good the numbers are, and from 3000 ms on, or with no packet at all, the answer is -1, no
    // grade.
    const Case cases[] = {
        {250, 20, 0, 3},    {251, 20, 0, 2},    {250, 21, 0, 2},   {500, 50, 0, 2},   {501, 0, 0, 1},
        {0, 51, 0, 1},      {1000, 80, 0, 1},   {1001, 0, 0, 0},   {0, 81, 0, 0},     {0, 0, 2000, 3},
        {0, 0, 2001, 0},    {0, 0, 2999, 0},    {0, 0, 3000, -1},  {0, 0, kNoPeerPacket, -1},
    };
    for (const Case& c : cases) {
        QVNetplay::NetHeartbeat hb;
        hb.rttMs = c.rtt;
        hb.lossPercent = c.loss;
        EXPECT_EQ(LinkQualityGrade(hb, c.age), c.grade) << c.rtt << " ms " << (int)c.loss << " % age " << c.age;
    }
}

TEST(SessionHUDRules, PhaseBannerStatusAndTexts) {
    const std::pair<uint8, const char*> phases[] = {
        {3, "Opponent is connecting\xE2\x80\xA6"},
        {4, "Opponent is preparing the session\xE2\x80\xA6"},
        {5, "Opponent is loading game state\xE2\x80\xA6"},
        {6, "Opponent is starting the game\xE2\x80\xA6"},
        {8, "Opponent ended the session."},
        {9, "Opponent reported an unrecoverable desync."},
        {10, "Opponent reported a session error."},
        {11, "Opponent is recovering from desync\xE2\x80\xA6"},
    };
    for (auto [phase, text] : phases) {
        ASSERT_NE(PeerPhaseBannerText(phase, 4999), nullptr) << (int)phase;
        EXPECT_STREQ(PeerPhaseBannerText(phase, 4999), text);
        // A phase report goes stale at exactly 5000 ms, so an old one does not stay on screen.
        EXPECT_EQ(PeerPhaseBannerText(phase, 5000), nullptr) << (int)phase;
    }
    // Phases without a text give null even when fresh, and so do values beyond the known range,
    // which a peer could send.
    for (uint8 phase : {0, 1, 2, 7, 12, 255})
        EXPECT_EQ(PeerPhaseBannerText(phase, 0), nullptr) << (int)phase;

    SessionReadings r;
    // Fresh readings mean that no packet has come yet, which must not pass for a long silence.
    EXPECT_EQ(SessionStatus(r), LinkStatus::Live);  // no packet yet
    r.silenceMs = 500;
    EXPECT_EQ(SessionStatus(r), LinkStatus::Live);
    r.silenceMs = 501;
    EXPECT_EQ(SessionStatus(r), LinkStatus::Waiting);
    // The silence is still 501 ms here, so a desync outranks waiting.
    r.desynced = true;
    EXPECT_EQ(SessionStatus(r), LinkStatus::Desync);

    uint32 done = 0, total = 0;
    // The chunk counts win while their total is not zero; the sender's counts are used only
    // without it.
    r.chunksDone = 3, r.chunksTotal = 9, r.sentDone = 70, r.sentTotal = 80;
    ResyncProgress(r, done, total);
    EXPECT_EQ(done, 3u);
    EXPECT_EQ(total, 9u);
    r.chunksTotal = 0;
    ResyncProgress(r, done, total);
    EXPECT_EQ(done, 70u);
    EXPECT_EQ(total, 80u);
    EXPECT_EQ(ResyncBannerText(70, 80), "Resynchronizing with peer\xE2\x80\xA6 (70 / 80)");
    // Without a total the counter is left out, as "5 / 0" would tell the player nothing.
    EXPECT_EQ(ResyncBannerText(5, 0), "Resynchronizing with peer\xE2\x80\xA6");
    EXPECT_EQ(InputDelayText(1), "1 frame");
    EXPECT_EQ(InputDelayText(3), "3 frames");
    EXPECT_EQ(InputDelayText(0), "0 frames");
}

TEST_F(SessionHUDTest, ToastsOncePerPeriodAndNothingWhileNotLockstepping) {
    // Lockstepping is false in a fresh session, so several frames must leave neither a toast nor
    // the status window.
    Frames(3);
    EXPECT_TRUE(ToastTexts().empty());
    EXPECT_EQ(Window("##netplay_hud"), nullptr);

    Session().lockstepping = true;
    Session().silenceMs = 16;
    Frames(3);
    // Three frames have passed but there is one toast: the HUD announces the change to
    // lockstepping, not the state.
    EXPECT_EQ(ToastTexts(), std::vector<std::string>{"Connected \xE2\x80\x94 you are playing online."});
    EXPECT_NE(Window("##netplay_hud"), nullptr);
    ASSERT_EQ(QVTouchGetToasts().size(), 1u);
    EXPECT_EQ(QVTouchGetToasts()[0].lifetimeMs, 3000u);
    EXPECT_EQ(QVTouchGetToasts()[0].severity, kToastSuccess);

    Session().desynced = true;
    Session().desyncFrame = 4711;
    // The test's clock stands still between frames, so the first toast has not expired and the new
    // one comes second.
    Frames(3);
    ASSERT_EQ(ToastTexts().size(), 2u);
    EXPECT_EQ(ToastTexts()[1], "Desync detected at frame 4711 \xE2\x80\x94 ending session.");
    EXPECT_EQ(QVTouchGetToasts()[1].severity, kToastError);
    EXPECT_EQ(QVTouchGetToasts()[1].lifetimeMs, 6000u);

    // The session ends: the status window goes; a new lockstep period announces itself again.
    QVTouchClearToasts();
    // The frames drawn while not lockstepping are what lets the HUD announce the next period.
    Session().lockstepping = false;
    Session().desynced = false;
    Frames(2);
    EXPECT_EQ(Window("##netplay_hud"), nullptr);
    EXPECT_TRUE(ToastTexts().empty());
    Session().lockstepping = true;
    Frames(2);
    EXPECT_EQ(ToastTexts(), std::vector<std::string>{"Connected \xE2\x80\x94 you are playing online."});
}

TEST_F(SessionHUDTest, ResyncBannerBelowTheSafeTopWithOneToastPerResync) {
    QVNetplayUI_SetSafeAreaInsets(40, 0, 0, 0);
    Session().resyncing = true;
    Session().sentDone = 5;
    Session().sentTotal = 20;  // no chunk total: the sender's counts
    Frames(1);
    // The time at which the first frame pushed its toast, to be compared after the clock has
    // moved.
    const uint64 firstPush = Fake().now;
    Advance(500);
    Frames(2);
    EXPECT_EQ(ToastTexts(), std::vector<std::string>{"Resynchronizing with peer\xE2\x80\xA6"});
    EXPECT_EQ(QVTouchGetToasts()[0].lifetimeMs, 2500u);
    // The count alone would not show a repeated push: the second resync below, 1000 ms in and
    // within the toast's 2500 ms, still ends with one toast of this text and a new time. The
    // creation time tells the two apart.
    EXPECT_EQ(QVTouchGetToasts()[0].createdMs, firstPush);  // pushed once for the resync
    ImGuiWindow* banner = Window("##NetplayResyncBanner");
    ASSERT_NE(banner, nullptr);
    EXPECT_FLOAT_EQ(banner->Size.x, 420.0f);
    // 12 dp below the top inset of 40, and centred on the 1280 pixel width.
    EXPECT_FLOAT_EQ(banner->Pos.y, 40.0f + Dp(12));
    EXPECT_FLOAT_EQ(banner->Pos.x + banner->Size.x * 0.5f, 640.0f);

    Session().resyncing = false;
    // The HUD has to draw a frame without a resync, or it would take the next one for the same.
    Frames(2);
    EXPECT_EQ(Window("##NetplayResyncBanner"), nullptr);
    Session().resyncing = true;
    Advance(500);
    Frames(2);
    ASSERT_EQ(ToastTexts().size(), 1u);
    EXPECT_EQ(QVTouchGetToasts()[0].createdMs, Fake().now);  // a new resync, a new toast
    // The insets are global and the fixture does not reset them, so the test puts them back for
    // those that follow.
    QVNetplayUI_SetSafeAreaInsets(0, 0, 0, 0);
}

TEST_F(SessionHUDTest, StallPromptKeepWaitingAndEndSession) {
    Session().lockstepping = true;
    // One millisecond short of the prompt, though long past the 500 ms at which the status turns
    // to waiting.
    Session().silenceMs = 2999;
    Frames(3);
    EXPECT_FALSE(IsStallPromptOpen());
    EXPECT_EQ(SessionStatus(Session()), LinkStatus::Waiting);
    EXPECT_TRUE(HasItem("Disconnect##netplay_hud"));

    Session().silenceMs = 3000;
    Frames(3);
    EXPECT_TRUE(IsStallPromptOpen());
    Click("Keep Waiting");
    // The silence is still 3000 ms, so it is the dismissal, not a recovered link, that keeps the
    // prompt shut.
    EXPECT_FALSE(IsStallPromptOpen());
    EXPECT_TRUE(IsStallDismissed());
    Session().silenceMs = 9000;  // the same stall goes on
    Frames(3);
    EXPECT_FALSE(IsStallPromptOpen());

    // A packet within 3000 ms ends the stall; the next one prompts again.
    Session().silenceMs = 40;
    Frames(2);
    EXPECT_FALSE(IsStallDismissed());
    Session().silenceMs = 3500;
    Frames(3);
    EXPECT_TRUE(IsStallPromptOpen());
    Click("End Session");
    // The scripted link only counts the request; the session goes on lockstepping.
    EXPECT_EQ(Fake().disconnects, 1);
    EXPECT_FALSE(IsStallPromptOpen());

    // Below 3000 ms an open prompt closes by itself.
    Session().silenceMs = 3200;
    // Ending the session closed the prompt without dismissing the stall. As the scripted session
    // is still silent for more than 3000 ms, the prompt comes back on the next frames.
    Frames(3);
    EXPECT_TRUE(IsStallPromptOpen());
    Session().silenceMs = 100;
    Frames(3);
    EXPECT_FALSE(IsStallPromptOpen());

    // The HUD's Disconnect ends the session too.
    Click("Disconnect##netplay_hud");
    EXPECT_EQ(Fake().disconnects, 2);
}

TEST_F(SessionHUDTest, HUDSwitchHidesOnlyTheWindowBannerAndGlyph) {
    Session().lockstepping = true;
    Session().silenceMs = 3000;
    // Together with the fresh ages below, this meets the conditions for every part of the display
    // at once, so whatever is missing later was hidden by the switch.
    Session().peerPhase = 11;
    Session().peerPhaseAgeMs = 10;
    Session().heartbeatAgeMs = 10;
    Session().resyncing = true;
    Frames(3);
    EXPECT_NE(Window("##netplay_hud"), nullptr);
    EXPECT_NE(Window("##NetplayPeerPhaseBanner"), nullptr);
    EXPECT_NE(Window("##NetplayQualityGlyph"), nullptr);

    GetState().showSessionHUD = false;
    QVTouchClearToasts();
    // Forgets what was already announced, so both toasts and the stall prompt have to appear again
    // with the switch off.
    ResetSessionHUDForTests();
    Frames(3);
    EXPECT_EQ(Window("##netplay_hud"), nullptr);
    EXPECT_EQ(Window("##NetplayPeerPhaseBanner"), nullptr);
    EXPECT_EQ(Window("##NetplayQualityGlyph"), nullptr);
    EXPECT_NE(Window("##NetplayResyncBanner"), nullptr);
    EXPECT_TRUE(IsStallPromptOpen());
    EXPECT_EQ(ToastTexts().size(), 2u);  // live and resync
    GetState().showSessionHUD = true;

    // The glyph and banner go by their ages.
    Session().peerPhaseAgeMs = 5000;
    // With the switch on again, only age can hide the two: 5000 ms is the first at which the phase
    // banner goes, and 3000 ms the first without a link grade.
    Session().heartbeatAgeMs = 3000;
    Frames(2);
    EXPECT_EQ(Window("##NetplayPeerPhaseBanner"), nullptr);
    EXPECT_EQ(Window("##NetplayQualityGlyph"), nullptr);
}

TEST_F(SessionHUDTest, StatusWindowAnchoredTopRightOfTheSafeArea) {
    // Top 20 and right 30; the bottom and left insets play no part in this corner.
    QVNetplayUI_SetSafeAreaInsets(20, 0, 0, 30);
    Session().lockstepping = true;
    Session().silenceMs = 16;
    Session().inputDelay = 1;
    Frames(3);
    ImGuiWindow* hud = Window("##netplay_hud");
    ASSERT_NE(hud, nullptr);
    // The right edge is checked, not the left, because the window's width follows its content:
    // 1280 - 30 - 10 = 1240.
    EXPECT_FLOAT_EQ(hud->Pos.x + hud->Size.x, 1280.0f - 30.0f - 10.0f);
    EXPECT_FLOAT_EQ(hud->Pos.y, 20.0f + 10.0f);
    EXPECT_FLOAT_EQ(hud->WindowPadding.x, 10.0f);
    EXPECT_FLOAT_EQ(hud->WindowPadding.y, 8.0f);
    QVNetplayUI_SetSafeAreaInsets(0, 0, 0, 0);
}

}  // namespace netplaysession_test

/*
 * Checks the overlay renderer by recording its drawing instead of showing it. Tests set indicators
 * through mpIndicators and mpUI, two interfaces of the one renderer, then Draw runs a pass with a
 * RecordingPainter and returns the operations as text in drawing order. Fixed character sizes make
 * the coordinates predictable. A pass also clears the momentary flags, so those have to be read
 * before drawing. Further tests cover the stored settings, the notification fade, the simulator's
 * ownership of the renderer and the settings window.
 */
#include "uitestsupport.h"

#include <frontend/ui/uihud.h>
#include <frontend/ui/uiservices.h>
#include <machine/simulator.h>

#include <base/registry.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace uihud_test {

// Records the overlay's drawing; every character is 7 x 13 pixels.
class RecordingPainter final : public IQVHudPainter {
public:
    std::vector<std::string> mOps;
    void GetTextSize(const char* text, float& w, float& h) override {
        w = 7.0f * (float)strlen(text);
        h = 13.0f;
    }
    void FillRect(float x0, float y0, float x1, float y1, uint32 colour) override {
        // %g drops trailing zeros, so 8.0 is recorded as "8" and 302.5 stays as it is; the
        // expected strings rely on this.
        Add("rect %g,%g-%g,%g %08X", x0, y0, x1, y1, colour);
    }
    void DrawText(float x, float y, uint32 colour, const char* text) override {
        Add("text %g,%g %08X %s", x, y, colour, text);
    }

private:
    // The hidden this pointer counts as argument 1, which makes the format argument 2 and the
    // values start at 3.
    void Add(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        char buffer[256];
        va_list ap;
        va_start(ap, format);
        vsnprintf(buffer, sizeof buffer, format, ap);
        va_end(ap);
        mOps.push_back(buffer);
    }
};

class HudTest : public ::testing::Test {
protected:
    IQVUIRenderer* mpUI = nullptr;
    QVUIRendererImGui* mpHud = nullptr;
    IQVDeviceIndicatorManager* mpIndicators = nullptr;

    void SetUp() override {
        // Dropping the cached settings and then assigning defaults keeps these tests independent
        // of what is stored.
        QVUIResetHudSettings();
        QVUIGetHudSettings() = QVUIHudSettings();
        QVCreateUIRenderer(&mpUI);
        mpHud = g_pRendererImGui;
        // This is a plain conversion to a base interface and takes no reference, so TearDown
        // releases the renderer once.
        mpIndicators = mpUI;
    }
    void TearDown() override {
        // Release returns the count that remains. Zero means that the fixture held the last
        // reference, and a test that took another must give it back first.
        EXPECT_EQ(mpUI->Release(), 0);
        EXPECT_EQ(g_pRendererImGui, nullptr);
    }
    std::vector<std::string> Draw(float w = 640, float h = 480) {
        RecordingPainter p;
        mpHud->RenderOverlay(p, w, h);
        return p.mOps;
    }
};

using Ops = std::vector<std::string>;

TEST_F(HudTest, StatusRowStepsAndColours) {
    mpIndicators->SetDiskMotorActivity(0, true);   // D1: grey
    mpIndicators->SetDiskLEDState(2, 1);           // D3: green
    mpIndicators->SetDiskLEDState(3, -1);          // D4: amber
    mpIndicators->SetDiskLEDState(4, 1);
    mpIndicators->SetDiskErrorState(4, true);      // D5: red wins
    mpIndicators->SetDiskLEDState(9, 1);           // D10: never drawn
    mpIndicators->SetHActivity(true);
    mpIndicators->SetIDEActivity(true, 5);
    // The colour goes in as 0x102030 and is drawn as FF302010: red and blue swap places and full
    // alpha is added.
    mpIndicators->SetCartridgeActivity(0x102030, -1);
    mpIndicators->SetCassetteIndicatorVisible(true);
    // 75.9 seconds are cut to 1:15, not rounded up.
    mpIndicators->SetCassettePosition(75.9f, 3600.0f, false, true);
    mpIndicators->SetRecordingPosition(1.0f, 100, true);
    // B = 472; x: 8, 48, 88, 128, 168 (H:), 192 (IDE), 224 (cartridge), 236 (tape), 356 (REC).
    EXPECT_EQ(Draw(), (Ops{
                          "rect 8,458-16,466 FF505050", "text 18,456 FFC8C8C8 D1:",
                          "rect 48,458-56,466 FF00C800", "text 58,456 FFC8C8C8 D3:",
                          "rect 88,458-96,466 FF00B4FF", "text 98,456 FFC8C8C8 D4:",
                          "rect 128,458-136,466 FF3C3CFF", "text 138,456 FFC8C8C8 D5:",
                          "text 168,456 FF00C800 H:", "text 192,456 FF00C800 IDE",
                          "rect 224,458-232,466 FF302010",
                          "text 236,456 FFC8C8C8 C: 1:15/60:00 PLAY",
                          "text 356,456 FF3C3CFF REC VIDEO",
                      }));
}

TEST_F(HudTest, TapeSuffixAndLengthZero) {
    mpIndicators->SetCassetteIndicatorVisible(true);
    mpIndicators->SetCassettePosition(5, 0, true, true);
    // With a length of zero nothing is drawn, although the tape indicator is visible.
    EXPECT_TRUE(Draw().empty());
    mpIndicators->SetCassettePosition(5, 10, true, true);
    // With both flags set the suffix is REC. The last flag alone gives PLAY, and neither gives no
    // suffix.
    EXPECT_EQ(Draw(), Ops{"text 8,456 FFC8C8C8 C: 0:05/0:10 REC"});
    mpIndicators->SetCassettePosition(5, 10, false, false);
    EXPECT_EQ(Draw(), Ops{"text 8,456 FFC8C8C8 C: 0:05/0:10"});
}

TEST_F(HudTest, CartridgeLightStartsAtEightWithNothingBefore) {
    QVUIGetHudSettings().mbShowDiskLEDs = false;
    mpIndicators->SetDiskLEDState(0, 1);
    mpIndicators->SetCartridgeActivity(-1, 0xFF0000);
    // Hidden disk lights take no space even when one is lit, so the row still begins at x = 8.
    EXPECT_EQ(Draw(), Ops{"rect 8,458-16,466 FF0000FF"});
}

TEST_F(HudTest, MessagesWatchesFpsAndPause) {
    mpIndicators->SetStatusMessage(L"Hello");
    mpIndicators->ReportError(mpIndicators->AllocateErrorSourceId(), L"Bad");
    mpUI->SetWatchedValue(3, 42, IQVUIRenderer::kWatchFormat_Dec);
    mpUI->SetWatchedValue(1, 0xAB, IQVUIRenderer::kWatchFormat_None);  // skipped, no row
    mpUI->SetWatchedValue(5, 0xBEEF, IQVUIRenderer::kWatchFormat_Hex16);
    mpUI->SetWatchedValue(8, 1, IQVUIRenderer::kWatchFormat_Dec);  // ignored
    mpUI->ClearWatchedValue(-1);
    mpUI->SetFpsIndicator(59.94f);
    mpUI->SetPaused(true);
    // Centred text starts at half the free width: "Hello" is 35 wide, so (640 - 35) / 2 = 302.5.
    // Watch rows are packed, 17 apart, so W5 comes right below W3. The rate ends 8 before the
    // right edge: 640 - 56 - 8 = 576.
    EXPECT_EQ(Draw(), (Ops{
                          "text 302.5,456 FFC8FFFF Hello", "text 309.5,438 FF5050FF Bad",
                          "rect 6,7-52,22 8C000000", "text 8,8 FFC8FF00 W3: 42",
                          "rect 6,24-73,39 8C000000", "text 8,25 FFC8FF00 W5: $BEEF",
                          "text 576,8 B4C8C8C8 59.9 fps",
                          // y = max(0, 480 - 13 - (39 + 16)) = 412
                          "rect 291,408-349,429 A0000000", "text 299,412 FFFFFFFF PAUSED",
                      }));
    // On a low viewport the banner sits at the top.
    mpIndicators->SetStatusMessage(nullptr);
    // A null message removes the error. Id 1 is the one handed out above, as a new renderer starts
    // counting at 1.
    mpIndicators->ReportError(1, nullptr);
    mpUI->ClearWatchedValue(3);
    mpUI->ClearWatchedValue(5);
    mpUI->SetFpsIndicator(0);
    // 60 - 13 - 55 is -8, which the limit raises to 0. The box reaches 4 above the text, hence its
    // top at -4.
    EXPECT_EQ(Draw(640, 60), (Ops{"rect 291,-4-349,17 A0000000", "text 299,0 FFFFFFFF PAUSED"}));
}

TEST_F(HudTest, ErrorsBelongToTheirSource) {
    const uint32 a = mpIndicators->AllocateErrorSourceId();
    const uint32 b = mpIndicators->AllocateErrorSourceId();
    EXPECT_EQ(a, 1u);
    EXPECT_EQ(b, 2u);
    mpIndicators->ReportError(a, L"from a");
    // There is one error message, and the latest report replaces it. Clearing works just for the
    // source that owns the current text, so b cannot remove a's error here.
    mpIndicators->ClearErrors(b);
    EXPECT_EQ(mpHud->GetErrorMessage(), "from a");
    mpIndicators->ReportError(b, L"from b");
    mpIndicators->ClearErrors(a);
    EXPECT_EQ(mpHud->GetErrorMessage(), "from b");
    mpIndicators->ClearErrors(b);
    EXPECT_EQ(mpHud->GetErrorMessage(), "");
}

TEST_F(HudTest, RecordedStateAndPerPassFlags) {
    mpIndicators->SetStatusFlags(0x5);
    // The first value is the mask and the second the new bits: 5 without the bits of 6 leaves 1,
    // and adding 2 gives 3.
    mpIndicators->ResetStatusFlags(0x6, 0x2);
    EXPECT_EQ(mpHud->GetStatusFlags(), 0x3u);
    mpIndicators->PulseStatusFlags(0x10);
    mpIndicators->SetFlashWriteActivity();
    mpIndicators->SetFlashWriteActivity();
    mpIndicators->SetStatusCounter(7, 99);
    // Counter 8 and disk unit 15 must not disturb their neighbours: counter 7 keeps 99 and unit 14
    // stays 0.
    mpIndicators->SetStatusCounter(8, 1);
    mpIndicators->SetDiskLEDState(15, 1);
    EXPECT_EQ(mpHud->GetStatusCounter(7), 99u);
    EXPECT_EQ(mpHud->GetDiskLEDState(14), 0);
    EXPECT_TRUE(mpHud->IsFlashWriteActive());
    // Drawing ends the pass: flash activity and pulsed flags are gone afterwards, while the
    // ordinary status flags stay.
    Draw();
    EXPECT_FALSE(mpHud->IsFlashWriteActive());
    EXPECT_EQ(mpHud->GetPulseFlags(), 0u);
    EXPECT_EQ(mpHud->GetStatusFlags(), 0x3u);

    mpIndicators->SetRecordingPosition(3, 4, false);
    mpIndicators->SetRecordingPositionPaused();
    EXPECT_TRUE(mpHud->IsRecordingPaused());
    // The call without arguments ends the recording, in contrast to the pause before it.
    mpIndicators->SetRecordingPosition();
    EXPECT_FALSE(mpHud->IsRecordingActive());

    mpUI->SetMessage((IQVUIRenderer::StatusPriority)4, L"x");
    mpUI->SetMessage(IQVUIRenderer::kStatusPriority_High, L"high");
    EXPECT_EQ(mpHud->GetMessage(2), "high");
    EXPECT_EQ(mpUI->GetIndicatorSafeHeight(), 20);
    EXPECT_TRUE(mpUI->IsVisible());
    const KQRect<sint32> pad = mpUI->GetPadArea();
    // The OR of the four sides is zero exactly when all of them are zero.
    EXPECT_EQ(pad.left | pad.top | pad.right | pad.bottom, 0);
    EXPECT_EQ(mpUI->AddRef(), 2);
    EXPECT_EQ(mpUI->Release(), 1);
}

TEST_F(HudTest, SettingsLoadOnceAndSaveAllElevenValues) {
    {
        KQRegistryAppKey key("HUD", true, false);
        key.setBool("ShowFPS", false);
        key.setBool("ShowAudioScope", true);
    }
    // Settings are read once and then kept, so the cache must be dropped for the values just
    // written to be seen. Those not stored, such as ShowDiskLEDs, keep their defaults.
    QVUIResetHudSettings();
    QVUIHudSettings& hud = QVUIGetHudSettings();
    EXPECT_FALSE(hud.mbShowFPS);
    EXPECT_TRUE(hud.mbShowAudioScope);
    EXPECT_TRUE(hud.mbShowDiskLEDs);
    hud.mbShowErrors = false;
    QVUISaveHudSettings();
    KQRegistryAppKey key("HUD", false, false);
    int count = 0;
    // Adds one for each name whose stored type is 1; a value that was not saved leaves the count
    // below eleven.
    for (const char* name : {"ShowDiskLEDs", "ShowHActivity", "ShowCassette", "ShowRecording", "ShowFPS", "ShowWatches",
                             "ShowStatusMessage", "ShowErrors", "ShowPauseOverlay", "ShowHeldButtons",
                             "ShowAudioScope"})
        count += key.getValueType(name) == 1;
    EXPECT_EQ(count, 11);
    EXPECT_FALSE(key.getBool("ShowErrors", true));
    // The store outlasts this test, so the values are removed first and the cache dropped after;
    // otherwise ShowErrors would stay off.
    ClearSettingsValues("HUD", {"ShowDiskLEDs", "ShowHActivity", "ShowCassette", "ShowRecording", "ShowFPS",
                                "ShowWatches", "ShowStatusMessage", "ShowErrors", "ShowPauseOverlay",
                                "ShowHeldButtons", "ShowAudioScope"});
    QVUIResetHudSettings();
}

TEST(HudNotification, FadesBetweenThreeAndFourSeconds) {
    EXPECT_EQ(QVUIFullscreenNotificationFade(0.0f), 1.0f);
    EXPECT_EQ(QVUIFullscreenNotificationFade(3.0f), 1.0f);
    EXPECT_FLOAT_EQ(QVUIFullscreenNotificationFade(3.25f), 0.75f);
    // The fade is 4 minus the time between three and four seconds. At 4 that would give 0, but a
    // negative number is expected, which tells the end apart from a fully faded text.
    EXPECT_LT(QVUIFullscreenNotificationFade(4.0f), 0.0f);
}


// The simulator makes the status display through the front end's factory; its indicators reach
// the one renderer, which goes with the simulator.
TEST(HudSimulator, TheSimulatorCreatesAndReleasesTheRenderer) {
    // The factory has to be installed before Init, which is where the simulator obtains its
    // renderer.
    QVUIInstallServiceFactory();
    {
        QVSimulator sim;
        sim.Init();
        ASSERT_NE(g_pRendererImGui, nullptr);
        sim.Pause();
        RecordingPainter p;
        g_pRendererImGui->RenderOverlay(p, 640, 480);
        // The pause banner is the last thing drawn, so checking the final operation is enough
        // whatever else the simulator shows.
        EXPECT_EQ(p.mOps.back(), "text 299,412 FFFFFFFF PAUSED");
        sim.Shutdown();
    }
    EXPECT_EQ(g_pRendererImGui, nullptr);
    // The factory is global; taking it out keeps later simulators from creating this renderer.
    QVSetSimulatorServiceFactory(nullptr);
}

}  // namespace uihud_test

namespace uihud_test {

TEST(CustomizeHud, EscapeClosesTheWindow) {
    HeadlessUI ui;
    QVUIState state;
    state.showCustomizeHud = true;
    ui.Frame(state);
    ui.Frame(state);
    // Still open after two frames, so it is the key press below that closes the window.
    EXPECT_TRUE(state.showCustomizeHud);
    ui.Press(state, ImGuiKey_Escape);
    EXPECT_FALSE(state.showCustomizeHud);
}

}  // namespace uihud_test

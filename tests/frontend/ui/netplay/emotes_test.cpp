// The emotes on a scripted session and clock: sending and receiving with their damping, the
// pending icon taken every frame, the overlay's visibility, sizes and slide, the settings values
// saved and loaded with the environment category, and the built-in pictures (size and alpha).
#include "sessiontestsupport.h"

#include <base/registry.h>
#include <machine/settings.h>

#include <vector>

namespace netplaysession_test {

using EmotesTest = SessionTest;

TEST(EmoteOverlayRules, VisibilityAndIconHeight) {
    const std::pair<uint64, float> visibility[] = {{0, 0.0f},    {200, 0.5f},  {400, 1.0f},
                                                   {3600, 1.0f}, {3800, 0.5f}, {3999, 0.0f}};
    for (auto [t, v] : visibility)
        EXPECT_NEAR(QVEmoteOverlay::Visibility(t), v, 2e-4f) << t;
    EXPECT_FLOAT_EQ(QVEmoteOverlay::Visibility(100), 0.15625f);  // S(1/4) = 1/16 * 2.5
    EXPECT_FLOAT_EQ(QVEmoteOverlay::IconHeight(1920, 1080), 192.0f);
    EXPECT_FLOAT_EQ(QVEmoteOverlay::IconHeight(500, 400), 96.0f);
    EXPECT_FLOAT_EQ(QVEmoteOverlay::IconHeight(1000, 700), 150.0f);
}

TEST(EmotePictures, SixteenPicturesWithTheirAlpha) {
    std::vector<unsigned char> rgba(231 * 234 * 4);
    for (int n = 0; n < QVEmotes::kCount; ++n) {
        int w = 0, h = 0;
        ASSERT_TRUE(QVEmotes::DecodePicture(n, rgba.data(), (int)rgba.size(), w, h)) << n;
        EXPECT_EQ(w, 231);
        EXPECT_EQ(h, 234);
        // Transparent at the corner, opaque in the face.
        EXPECT_EQ(rgba[3], 0) << n;
        EXPECT_EQ(rgba[((size_t)86 * 231 + 115) * 4 + 3], 255) << n;
    }
    int w = 0, h = 0;
    EXPECT_FALSE(QVEmotes::DecodePicture(16, rgba.data(), (int)rgba.size(), w, h));
    EXPECT_FALSE(QVEmotes::DecodePicture(0, rgba.data(), 100, w, h));
    EXPECT_EQ(QVEmotes::GetTexture(0, nullptr, nullptr), nullptr);  // no display here
}

TEST_F(EmotesTest, SendingIsDampedAndRecordsFailedSends) {
    EXPECT_FALSE(QVEmoteNetplay::Send(3));  // not lockstepping
    Session().lockstepping = true;
    EXPECT_FALSE(QVEmoteNetplay::Send(-1));
    EXPECT_FALSE(QVEmoteNetplay::Send(16));
    EXPECT_TRUE(Fake().sent.empty());

    EXPECT_TRUE(QVEmoteNetplay::Send(3));
    EXPECT_EQ(QVEmoteOverlay::OutboundIcon(), 3);
    Advance(3999);
    EXPECT_FALSE(QVEmoteNetplay::Send(3));  // the same icon within 4 s
    Advance(1);
    EXPECT_TRUE(QVEmoteNetplay::Send(3));
    Advance(1499);
    EXPECT_FALSE(QVEmoteNetplay::Send(4));  // another within 1.5 s
    Advance(1);
    EXPECT_TRUE(QVEmoteNetplay::Send(4));
    EXPECT_EQ(Fake().sent, (std::vector<int>{3, 3, 4}));

    // A failed send still counts as the last one.
    Advance(5000);
    Fake().sendSucceeds = false;
    EXPECT_FALSE(QVEmoteNetplay::Send(7));
    Fake().sendSucceeds = true;
    Advance(1000);
    EXPECT_FALSE(QVEmoteNetplay::Send(8));
    EXPECT_EQ(QVEmoteOverlay::OutboundIcon(), 4);

    Advance(5000);
    QVEmoteNetplay::SetSendEnabled(false);
    EXPECT_FALSE(QVEmoteNetplay::Send(1));
    EXPECT_EQ(Fake().sent.size(), 4u);
}

TEST_F(EmotesTest, ReceivingIsDampedAndTheShellTakesThePendingIconEachFrame) {
    QVEmoteNetplay::OnReceivedFromPeer(5);
    Frame();
    EXPECT_EQ(QVEmoteOverlay::InboundIcon(), 5);
    QVEmoteOverlay::Clear();

    Advance(3900);
    QVEmoteNetplay::OnReceivedFromPeer(5);
    Frame();
    EXPECT_EQ(QVEmoteOverlay::InboundIcon(), -1);  // the same one within 4 s: dropped
    Advance(100);
    QVEmoteNetplay::OnReceivedFromPeer(5);
    Frame();
    EXPECT_EQ(QVEmoteOverlay::InboundIcon(), 5);

    Advance(1499);
    QVEmoteNetplay::OnReceivedFromPeer(6);
    Frame();
    EXPECT_EQ(QVEmoteOverlay::InboundIcon(), 5);
    Advance(1);
    QVEmoteNetplay::OnReceivedFromPeer(6);
    Frame();
    EXPECT_EQ(QVEmoteOverlay::InboundIcon(), 6);

    // Numbers beyond the sixteen are the peer's mistake; a second arrival replaces the first.
    Advance(5000);
    QVEmoteOverlay::Clear();
    for (uint8 bad : {16, 200, 255}) {
        QVEmoteNetplay::OnReceivedFromPeer(bad);
        Frame();
        EXPECT_EQ(QVEmoteOverlay::InboundIcon(), -1) << (int)bad;
    }
    QVEmoteNetplay::OnReceivedFromPeer(1);
    QVEmoteNetplay::OnReceivedFromPeer(2);
    Frame();
    EXPECT_EQ(QVEmoteOverlay::InboundIcon(), 2);

    // Receiving off: nothing shown, and the pending icon is still taken.
    Advance(5000);
    QVEmoteOverlay::Clear();
    QVEmoteNetplay::SetReceiveEnabled(false);
    QVEmoteNetplay::OnReceivedFromPeer(9);
    Frame();
    QVEmoteNetplay::SetReceiveEnabled(true);
    Frame();
    EXPECT_EQ(QVEmoteOverlay::InboundIcon(), -1);
}

TEST_F(EmotesTest, OverlaySlidesInFadesAndEmpties) {
    Frame();
    const uint64 t0 = Fake().now;
    QVEmoteOverlay::Show(2, t0);
    QVEmoteOverlay::ShowOutbound(3, t0);
    QVEmoteOverlay::SafeArea area;
    area.top = 20;
    area.right = 40;
    area.left = -5;  // counts as 0
    QVEmoteOverlay::SetSafeArea(area);
    // 1280 x 700 usable: height 0.15 * 1240 = 186; the texture's aspect gives the width.
    const float h = 186.0f, w = h * 231.0f / 234.0f;
    QVEmoteOverlay::Placement p;
    ASSERT_TRUE(QVEmoteOverlay::PlaceSlot(false, t0, 231, 234, p));
    EXPECT_FLOAT_EQ(p.centre.x, -8.0f - w * 0.5f);  // right edge 8 px left of the viewport
    EXPECT_FLOAT_EQ(p.centre.y, 20.0f + 16.0f + h * 0.5f);
    EXPECT_EQ(p.circleAlpha, 0);
    EXPECT_FLOAT_EQ(p.max.x - p.min.x, w * 0.25f);

    ASSERT_TRUE(QVEmoteOverlay::PlaceSlot(false, t0 + 200, 231, 234, p));
    EXPECT_EQ(p.circleAlpha, 55);
    EXPECT_EQ(p.tintAlpha, 127);
    EXPECT_NEAR(p.centre.x, 0.5f * ((-8.0f - w * 0.5f) + (16.0f + w * 0.5f)), 1e-3f);

    ASSERT_TRUE(QVEmoteOverlay::PlaceSlot(false, t0 + 400, 231, 234, p));
    EXPECT_FLOAT_EQ(p.min.x, 16.0f);
    EXPECT_FLOAT_EQ(p.min.y, 36.0f);
    EXPECT_EQ(p.circleAlpha, 110);
    EXPECT_EQ(p.tintAlpha, 255);
    ASSERT_TRUE(QVEmoteOverlay::PlaceSlot(true, t0 + 3600, 231, 234, p));
    EXPECT_FLOAT_EQ(p.max.x, 1280.0f - 40.0f - 16.0f);
    EXPECT_FLOAT_EQ(p.max.y, 720.0f - 16.0f);
    ASSERT_TRUE(QVEmoteOverlay::PlaceSlot(true, t0 + 3800, 231, 234, p));
    EXPECT_NEAR(p.v, 0.5f, 1e-4f);

    // A render resets the insets; from 4000 ms on the slots are empty.
    QVEmoteOverlay::Render(t0 + 3999);
    ASSERT_TRUE(QVEmoteOverlay::PlaceSlot(false, t0 + 400, 231, 234, p));
    EXPECT_FLOAT_EQ(p.min.y, 16.0f);
    EXPECT_FALSE(QVEmoteOverlay::PlaceSlot(false, t0 + 4000, 231, 234, p));
    QVEmoteOverlay::Render(t0 + 4000);
    EXPECT_EQ(QVEmoteOverlay::InboundIcon(), -1);
    EXPECT_EQ(QVEmoteOverlay::OutboundIcon(), -1);
}

TEST_F(EmotesTest, PickerOpensOnlyWhileItCanSend) {
    EXPECT_FALSE(QVEmotePicker::Open());  // not lockstepping
    Session().lockstepping = true;
    EXPECT_FALSE(QVEmotePicker::Open());  // no textures without a display
    Frame();
    EXPECT_FALSE(QVEmotePicker::IsOpen());
}

TEST_F(EmotesTest, SwitchesSavedAndLoadedWithTheEnvironmentCategory) {
    QVEmoteNetplay::Initialize();
    QVEmoteNetplay::SetSendEnabled(false);
    QVEmoteNetplay::SetReceiveEnabled(true);
    QVSaveSettings(kQVSettingsCategory_Environment);
    QVEmoteNetplay::SetSendEnabled(true);
    QVEmoteNetplay::SetReceiveEnabled(false);
    QVLoadSettings(kQVSettingsCategory_Hardware);  // another category leaves them
    EXPECT_TRUE(QVEmoteNetplay::GetSendEnabled());
    QVLoadSettings(kQVSettingsCategory_Environment);
    EXPECT_FALSE(QVEmoteNetplay::GetSendEnabled());
    EXPECT_TRUE(QVEmoteNetplay::GetReceiveEnabled());
    QVEmoteNetplay::Shutdown();
    QVEmoteNetplay::SetSendEnabled(true);
    QVSaveSettings(kQVSettingsCategory_Environment);
    QVEmoteNetplay::SetSendEnabled(false);
    QVLoadSettings(kQVSettingsCategory_Environment);
    EXPECT_FALSE(QVEmoteNetplay::GetSendEnabled());  // unregistered: neither saved nor loaded
}

}  // namespace netplaysession_test

namespace netplaysession_test {

class OnlinePlayPageTest : public SessionTest {
protected:
    // A frame of the settings dialog's page, with the left button as given.
    void PageFrame(bool down) {
        ImGui::GetIO().MouseDown[0] = down;
        ItemRects().clear();
        LabelRects().clear();
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(700, 500));
        ImGui::Begin("Configure System", nullptr, ImGuiWindowFlags_NoSavedSettings);
        RenderOnlinePlayCategory();
        ImGui::End();
        ImGui::Render();
    }
};

TEST_F(OnlinePlayPageTest, SwitchesChangeAndSaveAtOnce) {
    QVEmoteNetplay::Initialize();
    PageFrame(false);
    const char* kReceive = "Receive communication icons from the other player";
    ASSERT_TRUE(HasItem(kReceive));
    ASSERT_TRUE(HasItem("Send communication icons to the other player"));
    ImGui::GetIO().MousePos = LabelRects()[kReceive].GetCenter();
    PageFrame(false);
    PageFrame(true);
    PageFrame(false);
    EXPECT_FALSE(QVEmoteNetplay::GetReceiveEnabled());
    QVEmoteNetplay::SetReceiveEnabled(true);
    QVLoadSettings(kQVSettingsCategory_Environment);
    EXPECT_FALSE(QVEmoteNetplay::GetReceiveEnabled());  // saved with the click
    QVEmoteNetplay::Shutdown();
}

}  // namespace netplaysession_test

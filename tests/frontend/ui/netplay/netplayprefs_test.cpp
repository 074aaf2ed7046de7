// The online play preferences in headless frames: the shared controls refilled on the menu's
// focus request (cut at a character boundary) and typed into, the emote switches saved at once,
// the desktop window reached through the shell and left by Done or its close box (each saving
// the preferences), and the Gaming Mode sheet's back control.
#include "sessiontestsupport.h"

#include <frontend/ui/netplay/netplayuistate.h>

#include <base/registry.h>
#include <machine/settings.h>

#include <cstring>

namespace netplaysession_test {

using namespace QVNetplayUI;

class NetplayPrefsTest : public SessionTest {
protected:
    // A frame that draws one thing at top level, outside the shell.
    void Bare(void (*draw)()) {
        ItemRects().clear();
        LabelRects().clear();
        ImGui::NewFrame();
        draw();
        ImGui::Render();
    }
    // Tabs report no label to the hooks: the tab bar's own record places them.
    void ClickTab(const char* name) {
        ImGuiContext& g = *ImGui::GetCurrentContext();
        for (int i = 0; i < g.TabBars.GetMapSize(); ++i) {
            ImGuiTabBar* bar = g.TabBars.TryGetMapData(i);
            if (!bar)
                continue;
            for (ImGuiTabItem& tab : bar->Tabs) {
                if (strcmp(bar->GetTabName(&tab), name) != 0)
                    continue;
                ImGui::GetIO().MousePos = ImVec2(bar->BarRect.Min.x + tab.Offset + tab.Width * 0.5f, bar->BarRect.GetCenter().y);
                Frame();
                Frame(true);
                Frame();
                return;
            }
        }
        FAIL() << "no tab " << name;
    }
    static int SavedInt(const char* name) {
        KQRegistryAppKey key("Netplay", false, false);
        return key.getInt(name, -1);
    }
};

TEST_F(NetplayPrefsTest, MenuRequestRefillsTheNicknameCutAtACharacterBoundary) {
    State& st = GetState();
    std::string forty;
    for (int i = 0; i < 20; ++i)
        forty += "\xC3\xA9";  // 40 bytes
    st.nickname = forty;
    static bool changed = true;
    Bare([] { changed = RenderOnlinePlayPrefsBody(); });
    EXPECT_FALSE(changed);  // drawn without input: no preference changed
    EXPECT_STREQ(SharedNicknameBuffer(), "");  // nothing without the request
    OpenPrefsFromMenu();
    EXPECT_EQ(st.screen, Screen::Prefs);
    Bare(RenderPrefs);
    EXPECT_EQ(std::string(SharedNicknameBuffer()), forty.substr(0, 24));

    // The field has the focus: typing changes the nickname at once, never beyond 24 bytes.
    st.nickname = "ann";
    OpenPrefsFromMenu();
    Bare(RenderPrefs);
    Bare(RenderPrefs);
    // Focused, the refilled text is selected: typing replaces it.
    ImGui::GetIO().AddInputCharactersUTF8("bo");
    Bare(RenderPrefs);
    Bare(RenderPrefs);
    EXPECT_EQ(st.nickname, "bo");
    ImGui::GetIO().AddInputCharactersUTF8("abcdefghijklmnopqrstuvwxyz");
    Bare(RenderPrefs);
    Bare(RenderPrefs);
    EXPECT_EQ(st.nickname.size(), kMaxNicknameBytes);

    // The shared controls say when a preference changed (Gaming Mode's settings page saves then).
    OpenPrefsFromMenu();
    Bare([] { changed = RenderOnlinePlayPrefsBody(); });
    Bare([] { changed = RenderOnlinePlayPrefsBody(); });
    EXPECT_FALSE(changed);
    ImGui::GetIO().AddInputCharactersUTF8("q");
    Bare([] { changed = RenderOnlinePlayPrefsBody(); });
    bool any = changed;
    Bare([] { changed = RenderOnlinePlayPrefsBody(); });
    any |= changed;
    EXPECT_TRUE(any);
    EXPECT_EQ(st.nickname, "q");
}

TEST_F(NetplayPrefsTest, EmoteSwitchesAreSavedTheMomentTheyChange) {
    QVEmoteNetplay::Initialize();
    OpenPrefsFromMenu();
    mUI->Frame(mState);
    Frames(2);
    ASSERT_TRUE(HasItem("Receive Emoticons from the other player"));
    Click("Receive Emoticons from the other player");
    EXPECT_FALSE(QVEmoteNetplay::GetReceiveEnabled());
    // Saved before Done: a load of the environment category brings the off value back.
    QVEmoteNetplay::SetReceiveEnabled(true);
    QVLoadSettings(kQVSettingsCategory_Environment);
    EXPECT_FALSE(QVEmoteNetplay::GetReceiveEnabled());
    QVEmoteNetplay::Shutdown();
}

TEST_F(NetplayPrefsTest, DesktopWindowDoneAndCloseSaveAndGoBack) {
    State& st = GetState();
    st.nickname = "zed";
    st.inputDelayLan = 3;
    Navigate(Screen::MyHostedGames);
    OpenPrefsFromMenu();
    Frames(2);
    ImGuiWindow* window = Window("Online Play Preferences##netplay");
    ASSERT_NE(window, nullptr);
    EXPECT_FLOAT_EQ(window->Size.x, 520.0f);
    EXPECT_FLOAT_EQ(window->Size.y, 480.0f);
    EXPECT_STREQ(DesktopNicknameBuffer(), "zed");
    ClickTab("Hosting");
    Frames(1);
    ASSERT_TRUE(HasItem("LAN (frames)"));
    // Dragged to its right end the slider holds 10.
    const ImRect slider = LabelRects()["LAN (frames)"];
    ImGui::GetIO().MousePos = ImVec2(slider.Min.x + 2, slider.GetCenter().y);
    Frame();
    Frame(true);
    ImGui::GetIO().MousePos = ImVec2(slider.Max.x + 200, slider.GetCenter().y);
    Frame(true);
    Frame();
    EXPECT_EQ(st.inputDelayLan, 10);
    EXPECT_EQ(SavedInt("InputDelayLan"), -1);  // not before leaving
    Click("Done");
    EXPECT_EQ(SavedInt("InputDelayLan"), 10);
    EXPECT_EQ(st.screen, Screen::MyHostedGames);
    Frames(1);
    EXPECT_EQ(Window("Online Play Preferences##netplay"), nullptr);

    // The close box does the same; the buffer is seeded afresh next time.
    st.nickname = "amy";
    st.inputDelayNet = 7;
    OpenPrefsFromMenu();
    Frames(2);
    EXPECT_STREQ(DesktopNicknameBuffer(), "amy");
    window = Window("Online Play Preferences##netplay");
    ASSERT_NE(window, nullptr);
    const ImRect title = window->TitleBarRect();
    ImGui::GetIO().MousePos = ImVec2(title.Max.x - ImGui::GetStyle().FramePadding.x - 6, title.GetCenter().y);
    Frame();
    Frame(true);
    Frame();
    EXPECT_EQ(SavedInt("InputDelayNet"), 7);
    EXPECT_EQ(st.screen, Screen::MyHostedGames);
}

TEST_F(NetplayPrefsTest, GamingSheetSavesOnBack) {
    State& st = GetState();
    st.inputDelayNet = 9;
    QVUISetMode(kQVUIMode_Gaming);
    Navigate(Screen::Hub);
    Navigate(Screen::Prefs);
    ConsumeFocusRequest(kFocusPrefsScreen);  // no text field holds the keyboard
    Bare(RenderPrefs);
    EXPECT_EQ(SavedInt("InputDelayNet"), -1);
    // Escape is the header's back control.
    ImGui::GetIO().KeysDown[ImGuiKey_Escape] = true;
    Bare(RenderPrefs);
    ImGui::GetIO().KeysDown[ImGuiKey_Escape] = false;
    QVUISetMode(kQVUIMode_Desktop);
    EXPECT_EQ(SavedInt("InputDelayNet"), 9);
    EXPECT_EQ(st.screen, Screen::Hub);
}

}  // namespace netplaysession_test

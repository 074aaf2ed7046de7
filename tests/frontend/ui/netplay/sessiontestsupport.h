// The in-session tests' surroundings: a session the test scripts (what the HUD reads, whether it
// is lockstepping, the emotes it sends and the disconnects asked of it), a clock the test moves,
// the headless UI drawing whole shell frames, and every item's rectangle by its label (through
// ImGui's test-engine hooks) so that tests press buttons with the mouse.
#pragma once

#include "../uitestsupport.h"
#include "netplaytestsupport.h"

#include <frontend/imgui/testenginehooks.h>
#include <frontend/ui/gaming/touchtoasts.h>
#include <frontend/ui/gaming/touchwidgets.h>
#include <frontend/ui/netplay/emotes.h>
#include <frontend/ui/netplay/netplayprefs.h>
#include <frontend/ui/netplay/netplaywidgets.h>
#include <frontend/ui/netplay/sessionhud.h>
#include <frontend/ui/uistate.h>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace netplaysession_test {

struct FakeSession {
    QVNetplayUI::SessionReadings readings;
    bool sendSucceeds = true;
    std::vector<int> sent;
    int disconnects = 0;
    uint64 now = 100000;
};

inline FakeSession& Fake() {
    static FakeSession fake;
    return fake;
}

inline const QVNetplayUI::SessionLink kFakeLink = {
    [](uint64) { return Fake().readings; },
    [] { return Fake().readings.lockstepping; },
    [](uint8 n) {
        Fake().sent.push_back(n);
        return Fake().sendSucceeds;
    },
    [] { ++Fake().disconnects; },
};

inline uint64 FakeNow() { return Fake().now; }

// The items of the last frame: label -> rectangle, and the windows begun.
inline std::map<ImGuiID, ImRect>& ItemRects() {
    static std::map<ImGuiID, ImRect> rects;
    return rects;
}
inline std::map<std::string, ImRect>& LabelRects() {
    static std::map<std::string, ImRect> rects;
    return rects;
}
inline const QVImGuiTestEngineHooks kItemHooks = {
    [](ImGuiContext*, const ImRect& bb, ImGuiID id) { ItemRects()[id] = bb; },
    [](ImGuiContext*, ImGuiID id, const char* label, int) {
        auto it = ItemRects().find(id);
        if (label && it != ItemRects().end())
            LabelRects()[label] = it->second;
    },
    nullptr,
    nullptr,
};

class SessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        Fake() = FakeSession();
        QVNetplayUI::SetSessionLinkForTests(&kFakeLink);
        QVNetplayUI::SetNetplayClockForTests(FakeNow);
        QVTouchSetToastClock(FakeNow);
        QVTouchClearToasts();
        // The kit's drag-scroll slots and fields belong to the last test's UI context.
        QVTouchResetKitState();
        QVNetplayUI::ResetSessionHUDForTests();
        QVNetplayUI::ResetPrefsForTests();
        QVEmoteNetplay::ResetForTests();
        mUI.emplace(1.0f, 1280, 720);
        QVImGuiSetTestEngineHooks(&kItemHooks);
        ImGui::GetCurrentContext()->TestEngineHookItems = true;
    }
    void TearDown() override {
        QVImGuiSetTestEngineHooks(nullptr);
        mUI.reset();
        QVTouchClearToasts();
        QVTouchSetToastClock(nullptr);
        QVNetplayUI::SetNetplayClockForTests(nullptr);
        QVNetplayUI::SetSessionLinkForTests(nullptr);
        QVEmoteNetplay::ResetForTests();
        QVNetplayUI::ResetSessionHUDForTests();
    }

    QVNetplayUI::SessionReadings& Session() { return Fake().readings; }
    void Advance(uint64 ms) { Fake().now += ms; }

    // One shell frame with the left mouse button as given.
    void Frame(bool down = false) {
        ImGuiIO& io = ImGui::GetIO();
        io.MouseDown[0] = down;
        ItemRects().clear();
        LabelRects().clear();
        ImGui::GetCurrentContext()->TestEngineHookItems = true;
        mUI->Frame(mState);
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i)
            Frame();
    }
    bool HasItem(const char* label) { return LabelRects().count(label) != 0; }
    // Presses and releases the item drawn in the last frame.
    void Click(const char* label) {
        ASSERT_TRUE(HasItem(label)) << label;
        const ImRect r = LabelRects()[label];
        ImGui::GetIO().MousePos = r.GetCenter();
        Frame();
        Frame(true);
        Frame();
        ImGui::GetIO().MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    }
    static ImGuiWindow* Window(const char* name) {
        ImGuiWindow* w = ImGui::FindWindowByName(name);
        return w && w->Active ? w : nullptr;
    }
    static std::vector<std::string> ToastTexts() {
        std::vector<std::string> texts;
        for (const TouchToast& t : QVTouchGetToasts())
            texts.push_back(t.text);
        return texts;
    }

    netplayui_test::ScopedNetplaySettings mSettings;
    std::optional<HeadlessUI> mUI;
    QVUIState mState;
};

}  // namespace netplaysession_test

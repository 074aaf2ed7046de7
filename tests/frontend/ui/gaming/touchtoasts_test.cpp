// Toasts on a fake clock: pushing, feedback texts, expiry, the fade and the placement, read back
// from the foreground draw list of headless frames.
#include "../uitestsupport.h"

#include <frontend/ui/gaming/touchtoasts.h>
#include <frontend/ui/gaming/touchwidgets.h>
#include <machine/options.h>

#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// The time the toast clock reports, in milliseconds. Tests move it by hand, so a toast's age is
// exact whatever the real time. It sits at namespace scope because the clock lambda captures
// nothing.
uint64 g_nowMs = 0;
std::vector<std::string> g_modals;

// Installs the fake clock over an empty toast list and reads results back in two ways: the list
// itself through Texts, and the drawn vertices through AlphaOf and BoxOf, which need a Frame
// first.
class TouchToasts : public ::testing::Test {
protected:
    HeadlessUI mUI{1.0f, 1000, 800};
    QVUIState mState;
    // Read while the fixture is constructed, so it holds the mode from before SetUp overwrites it.
    uint8 mSavedTheme = g_QVOptions.mThemeMode;

    void SetUp() override {
        g_nowMs = 100000;
        g_modals.clear();
        g_QVOptions.mThemeMode = 2;
        QVTouchResetKitState();
        QVTouchClearToasts();
        QVTouchSetToastClock([] { return g_nowMs; });
    }
    void TearDown() override {
        // Also undoes the gaming mode that one of the tests ends in. gtest runs TearDown after a
        // failed ASSERT too, so the state shared between tests is put back either way.
        QVUISetMode(kQVUIMode_Desktop);
        QVTouchSetToastClock(nullptr);
        QVTouchSetInfoModalPresenter(nullptr);
        QVTouchClearToasts();
        g_QVOptions.mThemeMode = mSavedTheme;
    }
    void Frame() { mUI.Frame(mState); }
    static std::vector<std::string> Texts() {
        // Each entry is the text, a slash and the severity's number, oldest toast first, as in
        // "Saved/1".
        std::vector<std::string> texts;
        for (const TouchToast& t : QVTouchGetToasts())
            texts.push_back(t.text + "/" + std::to_string(t.severity));
        return texts;
    }
    // The highest alpha among the foreground vertices of this colour, -1 when none.
    static int AlphaOf(QVMobileColor c) {
        // Colours are compared without their alpha, because the alpha is what the fade changes.
        // Starting at -1 keeps "nothing drawn" apart from "drawn with alpha 0".
        int alpha = -1;
        const ImDrawList* dl = ImGui::GetForegroundDrawList();
        for (const ImDrawVert& v : dl->VtxBuffer)
            if ((v.col & 0x00FFFFFF) == (IM_COL32(c.r, c.g, c.b, 0) & 0x00FFFFFF))
                alpha = std::max(alpha, (int)(v.col >> IM_COL32_A_SHIFT));
        return alpha;
    }
    // The bounding box of the foreground vertices of this colour.
    static ImVec4 BoxOf(QVMobileColor c) {
        // The box starts inside out, so the first matching vertex sets all four sides. Vertices
        // with alpha 0 are skipped: they are the outer fringe of anti-aliasing and would widen the
        // box.
        ImVec4 box(1e9f, 1e9f, -1e9f, -1e9f);
        for (const ImDrawVert& v : ImGui::GetForegroundDrawList()->VtxBuffer)
            if ((v.col & 0x00FFFFFF) == (IM_COL32(c.r, c.g, c.b, 0) & 0x00FFFFFF) && (v.col >> IM_COL32_A_SHIFT) > 0) {
                box.x = std::min(box.x, v.pos.x);
                box.y = std::min(box.y, v.pos.y);
                box.z = std::max(box.z, v.pos.x);
                box.w = std::max(box.w, v.pos.y);
            }
        return box;
    }
};

TEST_F(TouchToasts, RepeatsRestartAndAFifthPushesTheOldestOut) {
    // Each push repeats the newest text and severity, so it restarts that toast instead of adding
    // one. The last round has i = 4, hence the lifetime of 1004 and the creation time of the final
    // clock step.
    for (int i = 0; i < 5; ++i) {
        g_nowMs += 100;
        QVTouchPushToast("Saved", kQVTouchToastSeverity_Success, 1000 + i);
    }
    ASSERT_EQ(QVTouchGetToasts().size(), 1u);
    EXPECT_EQ(QVTouchGetToasts()[0].createdMs, g_nowMs);
    EXPECT_EQ(QVTouchGetToasts()[0].lifetimeMs, 1004u);
    // The same text with another severity is a toast of its own, while null and empty texts add
    // nothing, which leaves two entries.
    QVTouchPushToast("Saved", kQVTouchToastSeverity_Error, 1000);
    QVTouchPushToast(nullptr, kQVTouchToastSeverity_Info, 1000);
    QVTouchPushToast("", kQVTouchToastSeverity_Info, 1000);
    EXPECT_EQ(Texts(), (std::vector<std::string>{"Saved/1", "Saved/3"}));
    // A and B fill the list up to four entries, then C pushes out the oldest, "Saved/1".
    QVTouchPushToast("A", kQVTouchToastSeverity_Info, 1000);
    QVTouchPushToast("B", kQVTouchToastSeverity_Warning, 1000);
    QVTouchPushToast("C", kQVTouchToastSeverity_Info, 1000);
    EXPECT_EQ(Texts(), (std::vector<std::string>{"Saved/3", "A/0", "B/2", "C/0"}));
    // Only the newest one is compared with.
    QVTouchPushToast("A", kQVTouchToastSeverity_Info, 1000);
    EXPECT_EQ(Texts(), (std::vector<std::string>{"A/0", "B/2", "C/0", "A/0"}));
    QVTouchClearToasts();
    EXPECT_TRUE(QVTouchGetToasts().empty());
}

TEST_F(TouchToasts, FeedbackTexts) {
    // One row per mix of present, empty and null parts. Two present parts are joined by a dash,
    // written as its UTF-8 bytes, with a space on either side; a single part stands alone without
    // the dash.
    struct Case {
        const char* title;
        const char* detail;
        const char* toast;  // null: none
    } cases[] = {
        {"Saved", "Emulator state saved.", "Saved \xE2\x80\x94 Emulator state saved."},
        {"", "Emulator state saved.", "Emulator state saved."},
        {nullptr, "Only detail", "Only detail"},
        {"Only title", "", "Only title"},
        {"Only title too", nullptr, "Only title too"},
        {"", "", nullptr},
        {nullptr, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        QVTouchClearToasts();
        QVTouchPushFeedback(c.title, c.detail, kQVTouchToastSeverity_Success, false, 4000);
        if (!c.toast) {
            EXPECT_TRUE(QVTouchGetToasts().empty());
            continue;
        }
        // Stops the test here on a wrong count, since the next lines index the first toast.
        ASSERT_EQ(QVTouchGetToasts().size(), 1u);
        EXPECT_EQ(QVTouchGetToasts()[0].text, c.toast);
        EXPECT_EQ(QVTouchGetToasts()[0].lifetimeMs, 4000u);
    }
    // As a modal: the title and the detail (the title again without one); no toast.
    QVTouchClearToasts();
    // Builds strings from both pointers, so it relies on neither being null. The third call below
    // passes a null title and expects it to arrive as an empty one.
    QVTouchSetInfoModalPresenter([](const char* title, const char* text) { g_modals.push_back(std::string(title) + "|" + text); });
    QVTouchPushFeedback("Save Failed", "Disk full", kQVTouchToastSeverity_Error, true, 4000);
    QVTouchPushFeedback("Only", nullptr, kQVTouchToastSeverity_Error, true, 4000);
    QVTouchPushFeedback(nullptr, "Body", kQVTouchToastSeverity_Error, true, 4000);
    EXPECT_EQ(g_modals, (std::vector<std::string>{"Save Failed|Disk full", "Only|Only", "|Body"}));
    EXPECT_TRUE(QVTouchGetToasts().empty());
}

TEST_F(TouchToasts, FadeInOverTheFirst180MsAndOutOverTheLast350) {
    const QVMobileColor success = QVMobileGetPalette().success;
    const QVMobileColor text = QVMobileGetPalette().textOnAccent;
    const uint64 start = g_nowMs;
    QVTouchPushToast("Hello", kQVTouchToastSeverity_Success, 1000);
    // With a lifetime of 1000 the fade out starts at 650. At 90 the alpha is 90 / 180 = 0.5, and
    // at 825 it is (1000 - 825) / 350 = 0.5; 255 * 0.5 = 127.5 is rounded to 128. At 999, 255 /
    // 350 is about 0.73 and rounds to 1.
    struct Case {
        uint64 elapsed;
        double a;
    } cases[] = {{0, 0}, {90, 0.5}, {179, 179 / 180.0}, {180, 1}, {500, 1}, {650, 1}, {825, 0.5}, {999, 1 / 350.0}};
    for (const Case& c : cases) {
        g_nowMs = start + c.elapsed;
        Frame();
        // Fully transparent shapes are not drawn at all.
        const int want = c.a == 0 ? -1 : (int)std::lround(255 * c.a);
        EXPECT_EQ(AlphaOf(success), want) << c.elapsed;
        EXPECT_EQ(AlphaOf(text), want) << c.elapsed;
    }
    // An age equal to the lifetime already counts as expired, and drawing the frame is what the
    // test relies on to remove the toast.
    g_nowMs = start + 1000;
    Frame();
    EXPECT_TRUE(QVTouchGetToasts().empty());
    EXPECT_EQ(AlphaOf(success), -1);
}

TEST_F(TouchToasts, StackedCentredInTheSafeArea) {
    const QVMobilePalette& p = QVMobileGetPalette();
    // The order is top, bottom, left, right. On the 1000 pixel wide display this leaves 1000 - 100
    // - 20 = 880 pixels, starting at x = 100.
    QVTouchSetSafeAreaInsets(30, 0, 100, 20);
    QVTouchPushToast("Warning", kQVTouchToastSeverity_Warning, 5000);
    QVTouchPushToast("Error", kQVTouchToastSeverity_Error, 5000);
    // Past the fade in and long before the fade out, so both toasts are drawn at full alpha.
    g_nowMs += 1000;
    Frame();
    const float dp = QVTouchDp(1.0f);
    const ImVec4 first = BoxOf(p.warning), second = BoxOf(p.error);
    // At most 520 dp wide, and never closer than 12 dp to either side of the safe area. With dp at
    // 1 this is min(520, 856) = 520, so the left edge lies at 100 + 180 = 280.
    const float w = std::min(520 * dp, 880 - 24 * dp);
    // The fill is inset half a pixel by anti-aliasing.
    EXPECT_NEAR(first.x, 100 + (880 - w) / 2, 1.0);
    EXPECT_NEAR(first.z - first.x, w, 1.5);
    EXPECT_NEAR(first.y, 30 + 12 * dp, 1.0);
    EXPECT_NEAR(second.y - first.w, 8 * dp, 1.5);
    EXPECT_NEAR(second.x, first.x, 0.01);
    QVTouchSetSafeAreaInsets(0, 0, 0, 0);
}

// The shell's frame draws them in either mode.
TEST_F(TouchToasts, EveryFrameDrawsThemInBothModes) {
    const QVMobileColor error = QVMobileGetPalette().error;
    QVTouchPushToast("Failed", kQVTouchToastSeverity_Error, 10000);
    g_nowMs += 1000;
    // The clock stands still here, so the one toast keeps its age of 1000 and must outlive the
    // change of mode.
    for (const QVUIMode mode : {kQVUIMode_Desktop, kQVUIMode_Gaming}) {
        QVUISetMode(mode);
        Frame();
        EXPECT_EQ(AlphaOf(error), 255) << (int)mode;
    }
}

TEST_F(TouchToasts, TooNarrowShowsNothingButToastsStillExpire) {
    const QVMobileColor success = QVMobileGetPalette().success;
    QVTouchPushToast("Saved", kQVTouchToastSeverity_Success, 1000);
    g_nowMs += 500;
    const float dp = QVTouchDp(1.0f);
    // The last two rows leave just under 80 dp of width or 40 dp of height. With dp at 1 the right
    // inset is 1000 - 80 + 1 = 921, leaving 79 pixels, and the bottom inset is 761, leaving 39.
    struct Case {
        int right, bottom;
        bool drawn;
    } cases[] = {{0, 0, true}, {1000 - (int)std::ceil(80 * dp) + 1, 0, false}, {0, 800 - (int)std::ceil(40 * dp) + 1, false}};
    for (const Case& c : cases) {
        QVTouchSetSafeAreaInsets(0, c.bottom, 0, c.right);
        Frame();
        EXPECT_EQ(AlphaOf(success) > 0, c.drawn) << c.right << " " << c.bottom;
    }
    // The insets of the last row are still set, so this frame has no room to draw in and must
    // still drop the toast, now 1000 old.
    g_nowMs += 500;
    Frame();
    EXPECT_TRUE(QVTouchGetToasts().empty());
    QVTouchSetSafeAreaInsets(0, 0, 0, 0);
}

}  // namespace

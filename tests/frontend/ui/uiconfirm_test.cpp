#include "uitestsupport.h"

#include <frontend/ui/uiconfirm.h>

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <string>
#include <vector>

namespace uiconfirm_test {

class ConfirmTest : public ::testing::Test {
protected:
    HeadlessUI mUI;
    QVUIState mState;
    std::vector<std::string> mAnswers;

    void Ask(const char* name, bool defaultCancel) {
        QVUIConfirmOptions o;
        o.title = name;
        o.message = "Sure?";
        o.defaultCancel = defaultCancel;
        o.onConfirm = [this, name] { mAnswers.push_back(std::string(name) + ":yes"); };
        o.onCancel = [this, name] { mAnswers.push_back(std::string(name) + ":no"); };
        QVUIShowConfirm(std::move(o));
    }
    // Frames until the queue is empty (at most a few).
    void Drain() {
        for (int i = 0; i < 4 && QVUIIsConfirmDialogActive(); ++i)
            mUI.Frame(mState, ImGuiKey_Escape);
    }
    void TearDown() override { Drain(); }
};

// Key sequences after the popup opened, by the initial selection.
TEST_F(ConfirmTest, KeysChooseTheAnswer) {
    struct Case {
        bool defaultCancel;
        std::vector<int> keys;
        const char* answer;
    } cases[] = {
        {true, {ImGuiKey_Enter}, "q:no"},
        {false, {ImGuiKey_Enter}, "q:yes"},
        {true, {ImGuiKey_Tab, ImGuiKey_Enter}, "q:yes"},
        {true, {ImGuiKey_LeftArrow, ImGuiKey_KeyPadEnter}, "q:yes"},
        {false, {ImGuiKey_RightArrow, ImGuiKey_Space}, "q:no"},
        {false, {ImGuiKey_Escape}, "q:no"},
        {true, {ImGuiKey_Tab, ImGuiKey_Tab, ImGuiKey_Space}, "q:no"},
    };
    for (const Case& c : cases) {
        mAnswers.clear();
        Ask("q", c.defaultCancel);
        mUI.Frame(mState);  // opens
        for (int key : c.keys) {
            ASSERT_TRUE(QVUIIsConfirmDialogActive());
            mUI.Press(mState, key);
        }
        EXPECT_FALSE(QVUIIsConfirmDialogActive());
        EXPECT_EQ(mAnswers, std::vector<std::string>{c.answer}) << c.answer << " " << c.keys.size();
    }
}

TEST_F(ConfirmTest, QuestionsComeOneAfterAnotherAndTheQueueIsShorterInTheCallback) {
    bool activeInCallback = true;
    QVUIConfirmOptions o;
    o.title = "first";
    o.onConfirm = [&] {
        activeInCallback = QVUIIsConfirmDialogActive();
        Ask("third", false);
    };
    QVUIShowConfirm(std::move(o));
    Ask("second", false);
    std::string title, message, yes, no;
    ASSERT_TRUE(QVUIGetFrontConfirmTexts(title, message, yes, no));
    EXPECT_EQ(title + "|" + message + "|" + yes + "|" + no, "first||OK|Cancel");

    mUI.Frame(mState);
    mUI.Press(mState, ImGuiKey_Enter);
    // The first was removed before its callback ran; the second remains.
    EXPECT_TRUE(activeInCallback);
    EXPECT_TRUE(mAnswers.empty());
    mUI.Frame(mState);
    mUI.Press(mState, ImGuiKey_Enter);
    EXPECT_EQ(mAnswers, std::vector<std::string>{"second:yes"});
    ASSERT_TRUE(QVUIGetFrontConfirmTexts(title, message, yes, no));
    EXPECT_EQ(title + "|" + message, "third|Sure?");
    mUI.Frame(mState);
    mUI.Press(mState, ImGuiKey_Escape);
    EXPECT_EQ(mAnswers, (std::vector<std::string>{"second:yes", "third:no"}));
    EXPECT_FALSE(QVUIIsConfirmDialogActive());
    EXPECT_FALSE(QVUIGetFrontConfirmTexts(title, message, yes, no));
}

int OpenPopupCount() { return ImGui::GetCurrentContext()->OpenPopupStack.Size; }

TEST_F(ConfirmTest, ANewQuestionFromACallbackWaitsForALaterFrame) {
    QVUIConfirmOptions o;
    o.onConfirm = [&] { Ask("next", false); };
    QVUIShowConfirm(std::move(o));
    mUI.Frame(mState);
    EXPECT_EQ(OpenPopupCount(), 1);
    mUI.Frame(mState, ImGuiKey_Enter);
    ASSERT_TRUE(QVUIIsConfirmDialogActive());
    EXPECT_EQ(OpenPopupCount(), 0);  // answered; the next one not opened in the same frame
    mUI.Frame(mState);
    EXPECT_EQ(OpenPopupCount(), 1);
}

// While a text field wants the keys, they answer nothing.
TEST_F(ConfirmTest, KeysAreIgnoredWhileTextInputIsWanted) {
    // Keyboard navigation would press the focused button itself; here only the question's own
    // key handling is under test.
    ImGui::GetIO().ConfigFlags &= ~ImGuiConfigFlags_NavEnableKeyboard;
    QVUIGetFrameHooks().mpAfterWindows = [](QVSimulator*, QVUIState&) {
        ImGui::GetCurrentContext()->WantTextInputNextFrame = 1;
    };
    Ask("q", false);
    mUI.Frame(mState);
    mUI.Frame(mState);
    ASSERT_TRUE(ImGui::GetIO().WantTextInput);
    for (int key : {ImGuiKey_Escape, ImGuiKey_Enter, ImGuiKey_Space, ImGuiKey_KeyPadEnter})
        mUI.Press(mState, key);
    EXPECT_TRUE(QVUIIsConfirmDialogActive());
    QVUIGetFrameHooks().mpAfterWindows = nullptr;
    mUI.Frame(mState);
    mUI.Frame(mState);
    mUI.Press(mState, ImGuiKey_Enter);
    EXPECT_EQ(mAnswers, std::vector<std::string>{"q:yes"});
}

TEST_F(ConfirmTest, DefaultsAndAnEmptyCancelCallback) {
    bool confirmed = false;
    QVUIShowConfirm(nullptr, nullptr, [&] { confirmed = true; }, true);
    mUI.Frame(mState);
    mUI.Press(mState, ImGuiKey_Enter);  // cancel is selected; no cancel callback
    EXPECT_FALSE(confirmed);
    EXPECT_FALSE(QVUIIsConfirmDialogActive());
}

}  // namespace uiconfirm_test

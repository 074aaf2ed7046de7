/*
 * Drives the simple information dialogs, the compatibility warning and the rewind browser through
 * a headless ImGui frame loop and checks what they ask of the machine. A test sets a flag in
 * QVUIState or in a dialog's own shared state, draws frames, presses keys, and then compares the
 * flags and the machine's log of calls. The machine pointer, the warning's state and the rewind
 * manager are process-wide, so whatever sets them also resets them. The rewind browser is fed by a
 * fake manager whose points record which of them was applied.
 */
#include "../uitestsupport.h"

#include <frontend/ui/menus/uidialogs.h>
#include <frontend/ui/menus/uimenus.h>
#include <frontend/ui/menus/uirewind.h>

#include <base/date.h>
#include <base/vector.h>
#include <core/rewind.h>
#include <frontend/ui/uideferred.h>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <string>

namespace uidialogs_test {

// Adds the calls that store a mute to the recorded log, so that a mute and the resume after it can
// be compared, with their order, as one list of strings.
class MutingMachine : public RecordingUIMachine {
public:
    // What IsRunning reports. The recorded pause and resume calls do not change it; the rewind
    // test clears it by hand to open the browser over a machine that is already paused.
    bool mbRunning = true;
    void SetCompatTitleMuted(const std::string& title) override { Note("mutetitle(%s)", title.c_str()); }
    void SetCompatAllMuted() override { Note("muteall"); }
    // Only the number of tags is logged, so an entry shows that an adjustment was asked for, not
    // which tags it was for.
    void CompatAdjust(const std::vector<std::string>& tags) override { Note("adjust(%zu)", tags.size()); }
    bool IsRunning() override { return mbRunning; }
};

class DialogTest : public ::testing::Test {
protected:
    HeadlessUI mUI;
    MutingMachine mMachine;
    QVUIState mState;
    void SetUp() override {
        QVUISetMachine(&mMachine);
        QVUIInstallMenus();
        // The reset has to follow QVUIInstallMenus, since hooks set by the installation would
        // otherwise stay in place.
        QVUIGetFrameHooks() = QVUIFrameHooks();  // the windows only
    }
    // The machine is a member of the fixture and goes away with it, so the global pointer is
    // cleared first.
    void TearDown() override { QVUISetMachine(nullptr); }
};

// Known tags run from 1 to 23. The numbers just outside, 0 and 24, get a placeholder text and not
// a null pointer, so a caller can print the result without a test.
TEST(UICompatTags, DisplayNames) {
    EXPECT_STREQ(QVUICompatGetKnownTagDisplayName(1), L"Requires BASIC");
    EXPECT_STREQ(QVUICompatGetKnownTagDisplayName(13), L"Incompatible with Ultimate1MB");
    EXPECT_STREQ(QVUICompatGetKnownTagDisplayName(23), L"Requires 50Hz (PAL ANTIC)");
    EXPECT_STREQ(QVUICompatGetKnownTagDisplayName(0), L"<Unknown tag>");
    EXPECT_STREQ(QVUICompatGetKnownTagDisplayName(24), L"<Unknown tag>");
}

TEST_F(DialogTest, EscapeClosesTheFocusedDialogOnly) {
    mState.showAbout = true;
    mState.showChangeLog = true;
    mUI.Frame(mState);
    mUI.Frame(mState);
    // The change log was drawn last and has the focus.
    mUI.Press(mState, ImGuiKey_Escape);
    EXPECT_TRUE(mState.showAbout);
    EXPECT_FALSE(mState.showChangeLog);
    // The focus is set by hand, so the second half does not depend on which window ImGui picks
    // once the change log is gone.
    ImGui::SetWindowFocus("About QuelvanSDL");
    mUI.Frame(mState);
    mUI.Press(mState, ImGuiKey_Escape);
    EXPECT_FALSE(mState.showAbout);
}

// Each dialog is opened twice. Between the rounds it is moved to (5, 5), resized to 300 x 200 and
// closed, so the second round passes only if opening sets size and place again and does not keep
// what the user left.
TEST_F(DialogTest, DialogsReopenCentredAtTheirSize) {
    struct Case {
        // A pointer to member lets one loop set and clear a different flag for each dialog.
        bool QVUIState::*mpFlag;
        const char* mpTitle;
        float mW, mH;
    };
    const Case cases[] = {{&QVUIState::showAbout, "About QuelvanSDL", 440, 280},
                          {&QVUIState::showChangeLog, "Change Log", 520, 400},
                          {&QVUIState::showCommandLineHelp, "Command-Line Help", 580, 520}};
    for (const Case& c : cases) {
        for (int round = 0; round < 2; ++round) {
            mState.*c.mpFlag = true;
            mUI.Frame(mState);
            ImGuiWindow* w = ImGui::FindWindowByName(c.mpTitle);
            ASSERT_NE(w, nullptr) << c.mpTitle;
            EXPECT_EQ(w->Size.x, c.mW) << c.mpTitle;
            EXPECT_EQ(w->Size.y, c.mH) << c.mpTitle;
            // The display is 1280 x 720: the 440 x 280 window has to sit at (840 / 2, 440 / 2) =
            // (420, 220).
            EXPECT_EQ(w->Pos.x, (1280 - c.mW) / 2) << c.mpTitle;
            EXPECT_EQ(w->Pos.y, (720 - c.mH) / 2) << c.mpTitle;
            ImGui::SetWindowPos(c.mpTitle, ImVec2(5, 5));
            ImGui::SetWindowSize(c.mpTitle, ImVec2(300, 200));
            mState.*c.mpFlag = false;
            // A frame with the flag clear makes the next round a new opening; without it the
            // dialog would simply have stayed open.
            mUI.Frame(mState);
        }
    }
}

// Escape answers the warning like "Boot anyway": a ticked mute is stored, then the machine
// resumes. The three parts tick both mutes, the title's only, and none. No part may log an
// "adjust".
TEST_F(DialogTest, CompatWarningCloseIsBootAnywayAndOnlyMutes) {
    QVUICompatWarningState& w = QVUIGetCompatWarningState();
    w.mTitle = "Some Game";
    w.mTags = {"Requires BASIC"};
    w.mbTitleMuted = true;
    w.mbAllMuted = true;
    // Setting the flag directly goes past the mute check that mbCheckPending starts, so the dialog
    // opens although both mutes are set.
    mState.showCompatWarning = true;
    mUI.Frame(mState);
    mUI.Press(mState, ImGuiKey_Escape);
    EXPECT_FALSE(mState.showCompatWarning);
    // The mute for all titles covers the one for this title, so only one is stored, and before the
    // machine resumes.
    EXPECT_EQ(mMachine.mLog, (std::vector<std::string>{"muteall", "resume"}));

    mMachine.mLog.clear();
    w.mbAllMuted = false;
    mState.showCompatWarning = true;
    mUI.Frame(mState);
    mUI.Press(mState, ImGuiKey_Escape);
    EXPECT_EQ(mMachine.mLog, (std::vector<std::string>{"mutetitle(Some Game)", "resume"}));

    mMachine.mLog.clear();
    w.mbTitleMuted = false;
    mState.showCompatWarning = true;
    mUI.Frame(mState);
    mUI.Press(mState, ImGuiKey_Escape);
    EXPECT_EQ(mMachine.mLog, (std::vector<std::string>{"resume"}));
    // The warning's state outlives the test, so it goes back to its defaults.
    w = QVUICompatWarningState();
}

// A boot stops for the warning's answer; a warning that is muted (for the title or for all) is
// not shown and the boot goes on as after "Boot anyway", without storing any mute again.
TEST_F(DialogTest, MutedCompatWarningResumesTheBoot) {
    struct Case {
        bool mbTitleMuted, mbAllMuted;
        bool mbShown;
        std::vector<std::string> mLog;
    };
    const Case cases[] = {
        {true, false, false, {"resume"}},
        {false, true, false, {"resume"}},
        {true, true, false, {"resume"}},
        {false, false, true, {}},
    };
    for (const Case& c : cases) {
        QVUICompatWarningState& w = QVUIGetCompatWarningState();
        w.mTitle = "Some Game";
        w.mTags = {"Requires BASIC"};
        w.mbTitleMuted = c.mbTitleMuted;
        w.mbAllMuted = c.mbAllMuted;
        // Asks the UI to check the mutes. It has to be clear afterwards in all four cases, shown
        // or not, or the check would be made again.
        w.mbCheckPending = true;
        mMachine.mLog.clear();
        mUI.Frame(mState);
        // If the check ran more than once, this second frame would add another "resume" to the
        // log.
        mUI.Frame(mState);
        EXPECT_EQ(mState.showCompatWarning, c.mbShown) << c.mbTitleMuted << c.mbAllMuted;
        EXPECT_EQ(mMachine.mLog, c.mLog) << c.mbTitleMuted << c.mbAllMuted;
        EXPECT_FALSE(w.mbCheckPending);
        mState.showCompatWarning = false;
    }
    QVUIGetCompatWarningState() = QVUICompatWarningState();
}

// Rewind points with fixed ages and run times.
class FakePoint final : public IQVAutoSaveView {
public:
    // The applied ids go into the manager's list by reference, so the manager has to outlive its
    // points.
    FakePoint(int id, std::vector<int>& applied, uint32 coldStart) : mId(id), mApplied(applied), mColdStart(coldStart) {}
    int AddRef() override { return ++mRefs; }
    int Release() override {
        // The new count is kept in a local, because mRefs is gone once the object has deleted
        // itself.
        const int n = --mRefs;
        if (!n)
            delete this;
        return n;
    }
    void* AsInterface(uint32) override { return nullptr; }
    const KQPixmap* GetImage() const override { return nullptr; }
    float GetImagePAR() const override { return 1; }
    KQRect<float> GetImageBeamRect() const override { return {}; }
    // A point answers with the present time, so its age is about zero whenever it is asked.
    KQDate GetTimestamp() const override { return KQGetCurrentDate(); }
    double GetRealTimeSeconds() const override { return 0; }
    // 3725.9 seconds are 1 hour, 2 minutes and 5.9 seconds, the run time that the label test
    // formats.
    double GetSimulatedTimeSeconds() const override { return 3725.9; }
    uint32 GetColdStartId() const override { return mColdStart; }
    void ApplyState() override { mApplied.push_back(mId); }

private:
    int mId;
    std::vector<int>& mApplied;
    uint32 mColdStart;
    int mRefs = 0;
};

// Makes mPoints new points on each request and counts the rewinds. The manager lives on the test's
// stack, so its reference calls return a constant and never delete it.
class FakeManager final : public IQVAutoSaveManager {
public:
    int mPoints = 3;
    bool mbEnabled = true;
    int mRewinds = 0;
    std::vector<int> mApplied;
    int AddRef() override { return 1; }
    int Release() override { return 1; }
    double GetCurrentRunTimeSeconds() const override { return 0; }
    uint32 GetCurrentColdStartId() const override { return 2; }
    bool GetRewindEnabled() const override { return mbEnabled; }
    void SetRewindEnabled(bool enabled) override { mbEnabled = enabled; }
    void Rewind() override { ++mRewinds; }
    void GetRewindStates(kqvector<kqrefptr<IQVAutoSaveView>>& states) override {
        // The ids follow the list, whose last point is the newest. Point 0 gets cold start 1 while
        // the manager reports 2, so it lies before the last cold reset.
        for (int i = 0; i < mPoints; ++i)
            states.push_back(kqrefptr<IQVAutoSaveView>(new FakePoint(i, mApplied, i == 0 ? 1 : 2)));
    }
};

// Ages are in units of 100 ns: 590000000 is 59 seconds, and 900000000 is 90 seconds, cut to 1
// minute. The unit stays plural for 1, and a negative age, as after a clock was set back, reads
// "just now".
TEST(UIRewind, Labels) {
    EXPECT_EQ(QVUIFormatRewindAge(0), "just now");
    EXPECT_EQ(QVUIFormatRewindAge(-5), "just now");
    EXPECT_EQ(QVUIFormatRewindAge(590000000), "59 seconds ago");
    EXPECT_EQ(QVUIFormatRewindAge(900000000), "1 minutes ago");
    EXPECT_EQ(QVUIFormatRewindAge(36000000000LL), "1 hours ago");
    EXPECT_EQ(QVUIFormatRewindAge(864000000000LL * 3), "3 days ago");
    // The fraction is cut, not rounded: 5.9 seconds show as 05.
    EXPECT_EQ(QVUIFormatRewindRunTime(3725.9, false), "Runtime: 1:02:05");
    EXPECT_EQ(QVUIFormatRewindRunTime(59, true), "Runtime: 0:00:59 [past cold reset]");
}

TEST_F(DialogTest, RewindQuickAndBrowser) {
    FakeManager manager;
    QVUISetRewindManager(&manager);
    EXPECT_TRUE(QVUIQuickRewind());
    manager.mbEnabled = false;
    EXPECT_FALSE(QVUIQuickRewind());
    // Still one: the call refused while rewinding was disabled did not reach the manager.
    EXPECT_EQ(manager.mRewinds, 1);

    manager.mPoints = 0;
    EXPECT_FALSE(QVUIOpenRewindDialog());

    // Opened while running: paused on the first frame, the newest point selected; keys move
    // within the list; Enter applies and resumes.
    manager.mPoints = 3;
    // Opening loads the points and sets the selection, so the selection can be read before a frame
    // is drawn. Whether the window is drawn depends on the state's flag, which is set separately.
    ASSERT_TRUE(QVUIOpenRewindDialog());
    mState.showRewind = true;
    EXPECT_EQ(QVUIGetRewindSelection(), 2);
    mUI.Frame(mState);
    EXPECT_EQ(mMachine.mLog, (std::vector<std::string>{"pause"}));
    // The last point is already selected; the key stops there and does not wrap to the first.
    mUI.Press(mState, ImGuiKey_RightArrow);
    EXPECT_EQ(QVUIGetRewindSelection(), 2);
    // Three steps left from index 2 would give -1, so this also checks that the selection stops at
    // 0.
    for (int i = 0; i < 3; ++i)
        mUI.Press(mState, ImGuiKey_LeftArrow);
    EXPECT_EQ(QVUIGetRewindSelection(), 0);
    mUI.Press(mState, ImGuiKey_RightArrow);
    mUI.Press(mState, ImGuiKey_Enter);
    EXPECT_FALSE(mState.showRewind);
    EXPECT_EQ(manager.mApplied, (std::vector<int>{1}));
    EXPECT_EQ(mMachine.mLog, (std::vector<std::string>{"pause", "resume"}));

    // Opened while paused: Escape leaves it paused and applies nothing.
    mMachine.mLog.clear();
    mMachine.mbRunning = false;
    ASSERT_TRUE(QVUIOpenRewindDialog());
    mState.showRewind = true;
    mUI.Frame(mState);
    mUI.Press(mState, ImGuiKey_Escape);
    EXPECT_FALSE(mState.showRewind);
    EXPECT_TRUE(mMachine.mLog.empty());
    // The one entry is from the first opening.
    EXPECT_EQ(manager.mApplied.size(), 1u);
    // The manager is a local, so the global pointer is cleared before it goes out of scope.
    QVUISetRewindManager(nullptr);
}

}  // namespace uidialogs_test

/*
 * Checks the profile actions and the Profiles window against an in-memory store. The store writes
 * the changes asked of it to a log, and a test compares that log as text, so both the calls and
 * their order count. The action tests call the functions directly; the window tests draw headless
 * shell frames and use the mouse or Escape. The rename in progress is kept outside the store and
 * outlives a test, so whoever starts one has to end it.
 */
#include "../uitestsupport.h"

#include <frontend/ui/sysconfig/profiles.h>

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <map>

namespace profiles_test {

// An in-memory profile store that records the changes made to it.
class FakeProfiles : public IQVProfilesHost {
public:
    struct Profile {
        std::string mName;
        bool mbVisible = true;
        uint32 mParent = 0;
        uint32 mMask = 0xFFFFFFFF;
    };
    // Id 0 is the global profile, 5 the current one and 9 an invisible one. The map is ordered by
    // id, which fixes the order of enumeration and so the rows that the mouse tests aim at.
    std::map<uint32, Profile> mProfiles = {{0, {"Default"}}, {5, {"XL/XE Computer"}}, {9, {"Hidden", false}}};
    uint32 mCurrent = 5;
    bool mbNetplay = false;
    bool mbTemporary = false;
    uint32 mDefaults[5] = {0, 0, 5, 0, 0};
    // Handed out unchanged on each call, so one store is good for a single added profile.
    uint32 mNextId = 7;
    std::vector<std::string> mLog;

    // Joins the log with spaces and empties it, so each check sees only the changes since the one
    // before.
    std::string Take() {
        std::string all;
        for (const std::string& s : mLog)
            all += (all.empty() ? "" : " ") + s;
        mLog.clear();
        return all;
    }
    bool IsNetplayEngaged() override { return mbNetplay; }
    uint32 GetCurrentProfileId() override { return mCurrent; }
    void EnumProfiles(std::vector<uint32>& ids) override {
        ids.clear();
        // The global profile is left out; the window shows it without finding it here.
        for (auto& [id, p] : mProfiles)
            if (id)
                ids.push_back(id);
    }
    // Looks before it indexes, as operator[] would add an empty profile for an unknown id.
    std::string GetName(uint32 id) override { return mProfiles.count(id) ? mProfiles[id].mName : ""; }
    void SetName(uint32 id, const char* name) override {
        mLog.push_back("name(" + std::to_string(id) + "," + name + ")");
        mProfiles[id].mName = name;
    }
    bool GetTemporaryMode() override { return mbTemporary; }
    void SetTemporaryMode(bool enable) override { mbTemporary = enable; }
    uint32 GetDefaultProfileId(uint32 slot) override { return mDefaults[slot]; }
    void SwitchProfile(uint32 id) override {
        mLog.push_back("switch(" + std::to_string(id) + ")");
        mCurrent = id;
    }
    void Resume() override { mLog.push_back("resume"); }
    bool GetVisible(uint32 id) override { return mProfiles[id].mbVisible; }
    void SetVisible(uint32 id, bool visible) override {
        mLog.push_back("visible(" + std::to_string(id) + "," + std::to_string(visible) + ")");
        mProfiles[id].mbVisible = visible;
    }
    void Delete(uint32 id) override {
        mLog.push_back("delete(" + std::to_string(id) + ")");
        mProfiles.erase(id);
    }
    uint32 GenerateId() override { return mNextId; }
    // The first call an added profile gets. Its id has no entry until operator[] makes one here.
    void SetParent(uint32 id, uint32 parent) override {
        mLog.push_back("parent(" + std::to_string(id) + "," + std::to_string(parent) + ")");
        mProfiles[id].mParent = parent;
    }
    void SetCategoryMask(uint32 id, uint32 mask) override {
        mLog.push_back("mask(" + std::to_string(id) + "," + std::to_string(mask) + ")");
        mProfiles[id].mMask = mask;
    }
};

TEST(ProfilesActions, SwitchAlwaysResumesAndSkipsTheCurrentProfile) {
    FakeProfiles p;
    QVProfilesSwitchAndResume(p, 9);
    EXPECT_EQ(p.Take(), "switch(9) resume");
    // Profile 9 is current by now, so nothing is switched, but the simulator still resumes.
    QVProfilesSwitchAndResume(p, 9);
    EXPECT_EQ(p.Take(), "resume");
}

TEST(ProfilesActions, AddOpensTheNameAndDoneKeepsIt) {
    FakeProfiles p;
    EXPECT_EQ(QVProfilesAdd(p), 7u);
    // The new profile is a child of the current one, 5, and starts with an empty category mask.
    // Its name is stored at once, which is why ending the rename afterwards writes nothing and
    // still keeps it.
    EXPECT_EQ(p.Take(), "parent(7,5) name(7,New Profile) mask(7,0) visible(7,1)");
    EXPECT_EQ(QVProfilesGetRenamingId(), 7);
    EXPECT_STREQ(QVProfilesGetRenameText(), "New Profile");
    QVProfilesEndRename();
    EXPECT_EQ(QVProfilesGetRenamingId(), -1);
    EXPECT_EQ(p.Take(), "");
    EXPECT_EQ(p.GetName(7), "New Profile");
}

TEST(ProfilesActions, EnterCommitsTheText) {
    FakeProfiles p;
    QVProfilesBeginRename(5, "XL/XE Computer");
    QVProfilesCommitRename(p, "Mine");
    EXPECT_EQ(p.Take(), "name(5,Mine)");
    EXPECT_EQ(QVProfilesGetRenamingId(), -1);
    // A long name is cut at 127 bytes without splitting a character.
    std::string longName(126, 'a');
    // Each of these characters takes two bytes, so the first would end at byte 128. A plain cut at
    // 127 would keep half of it; the text stops at 126 instead.
    longName += "\xC3\xA9\xC3\xA9";
    QVProfilesBeginRename(9, longName);
    EXPECT_EQ(strlen(QVProfilesGetRenameText()), 126u);
    QVProfilesEndRename();
}

class ProfilesWindowTest : public ::testing::Test {
protected:
    HeadlessUI mUI;
    QVUIState mState;
    FakeProfiles mHost;
    // The renderer is a lambda without captures, so it reaches the test's store through this
    // static.
    static inline FakeProfiles* sHost = nullptr;

    void SetUp() override {
        sHost = &mHost;
        QVUISetWindowRenderer(13, [](QVSimulator*, QVUIState& s) { QVUIRenderProfiles(*sHost, s); });
        mState.showProfiles = true;
    }
    void TearDown() override {
        QVUISetWindowRenderer(13, [](QVSimulator*, QVUIState& s) { s.showProfiles = false; });
        QVProfilesEndRename();
        sHost = nullptr;
    }
};

TEST_F(ProfilesWindowTest, DrawsWithoutChangesAndClosesOnEscape) {
    mUI.Frame(mState);
    ImGuiWindow* w = ImGui::FindWindowByName("Profiles");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->Size.x, 500);
    EXPECT_EQ(w->Size.y, 400);
    QVProfilesBeginRename(9, "Hidden");
    // Drawing the name field of an open rename must not write to the store.
    mUI.Frame(mState);
    EXPECT_EQ(mHost.Take(), "");
    // Escape goes to the focused window, so the focus is set explicitly.
    ImGui::SetWindowFocus("Profiles");
    mUI.Frame(mState, ImGuiKey_Escape);
    EXPECT_FALSE(mState.showProfiles);
}

// The centre of a row of the profile list, from the list's window and the style.
ImVec2 ListRowCentre(int row) {
    for (ImGuiWindow* w : GImGui->Windows) {
        // ImGui builds a child window's name from its parent's name, its own and an id, so only a
        // part of it can be matched.
        if (strstr(w->Name, "##ProfileList")) {
            const ImGuiStyle& style = ImGui::GetStyle();
            const float line = ImGui::GetTextLineHeight();
            // Rows are one text line plus the item spacing apart. With a 13 pixel line and a
            // spacing of 4, the centre of row 2 lies 2 x 17 + 6.5 = 40.5 pixels below the padding.
            return ImVec2(w->Pos.x + 40, w->Pos.y + style.WindowPadding.y + row * (line + style.ItemSpacing.y) + line / 2);
        }
    }
    ADD_FAILURE() << "no profile list";
    return ImVec2(0, 0);
}

TEST_F(ProfilesWindowTest, DoubleClickSwitchesThenRenames) {
    // The list's window has to exist before a row's position can be worked out.
    mUI.Frame(mState);
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ListRowCentre(2);  // "Hidden", after "Default" and the current profile
    mUI.Frame(mState);
    for (int i = 0; i < 2; ++i) {
        io.MouseDown[0] = true;
        mUI.Frame(mState);
        io.MouseDown[0] = false;
        mUI.Frame(mState);
    }
    // One switch for two clicks: the first made the profile current, so the second only opens the
    // rename.
    EXPECT_EQ(mHost.Take(), "switch(9) resume");
    EXPECT_EQ(QVProfilesGetRenamingId(), 9);
    EXPECT_STREQ(QVProfilesGetRenameText(), "Hidden");
}

TEST_F(ProfilesWindowTest, ClickOnTheGlobalProfileSwitches) {
    mUI.Frame(mState);
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ListRowCentre(0);
    mUI.Frame(mState);
    io.MouseDown[0] = true;
    mUI.Frame(mState);
    io.MouseDown[0] = false;
    mUI.Frame(mState);
    EXPECT_EQ(mHost.Take(), "switch(0) resume");
    // Clicking it again while it is current does nothing.
    io.MouseDown[0] = true;
    mUI.Frame(mState);
    io.MouseDown[0] = false;
    mUI.Frame(mState);
    // Not even a resume, which QVProfilesSwitchAndResume would log for the current profile.
    EXPECT_EQ(mHost.Take(), "");
}

TEST_F(ProfilesWindowTest, ClosedDuringOnlinePlay) {
    mHost.mbNetplay = true;
    mUI.Frame(mState);
    EXPECT_FALSE(mState.showProfiles);
    // The window was never begun: online play clears the flag before anything is drawn.
    EXPECT_EQ(ImGui::FindWindowByName("Profiles"), nullptr);
}

}  // namespace profiles_test

/*
 * Checks where the shader folder lies, how the preset tree is scanned, what loading and clearing
 * do to the recent list and the settings, and how the View menu offers it all. The tree, its
 * scanned flag and the recent list are state that outlives a single test, so the fixture resets
 * them and clears the stored settings both before and after each one. Tests load presets into the
 * scripted back end and then compare the back end, the recent list and the settings with each
 * other. The last test drives the menu in whole frames and completes a captured file dialog by
 * hand.
 */
#include "uiscreentoolsupport.h"

#include <frontend/ui/uishaderpresets.h>

#include <frontend/shell/filedialogbackend.h>
#include <frontend/ui/menus/uimenus.h>
#include <machine/settings.h>
#include <machine/simulator.h>
#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace uishaderpresets_test {

namespace fs = std::filesystem;
using namespace QVShaderPresets;

// Sets (or with null, unsets) an environment variable for the life of the object.
class ScopedEnv {
public:
    // Remembers whether the variable existed apart from its value, so one that was unset is unset
    // again instead of being left empty.
    ScopedEnv(const char* name, const char* value) : mName(name) {
        if (const char* old = getenv(name))
            mOld = old, mbHad = true;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (mbHad)
            setenv(mName.c_str(), mOld.c_str(), 1);
        else
            unsetenv(mName.c_str());
    }

private:
    std::string mName, mOld;
    bool mbHad = false;
};

// Creates the missing parent folders too, so a test can name a deep path in one call.
void Touch(const fs::path& p) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "shaders = 0\n";
}

// The marker for a failed read keeps an absent value apart from an emptied one, a difference that
// the checks of unused recent slots and of a cleared LastPreset depend on.
std::string ReadSetting(const char* key, const char* name) {
    KQRegistryAppKey k(key, false, false);
    KQStringW value;
    if (!k.getString(name, value))
        return "<missing>";
    return KQTextWToU8(value.c_str(), -1).c_str();
}

void ClearPresetSettings() {
    ClearSettingsValues("Shader Presets", {"LastPreset", "Recent0", "Recent1", "Recent2", "Recent3", "Recent4"});
    // Params holds one subkey for each preset key name, so it is removed as a whole tree and not
    // value by value.
    KQRegistryAppKey("Shader Presets", true, false).removeKeyRecursive("Params");
}

// A shader folder of the test's own under a temporary XDG data folder.
class ShaderPresetsTest : public ::testing::Test {
protected:
    QVTestTempDir mTemp{"qvshaderpresets"};  // of this process's own: shards run side by side
    fs::path mData = mTemp / "data";
    // Held by pointer so that SetUp can set the variable once the folder is ready and TearDown can
    // restore it at a chosen point.
    std::unique_ptr<ScopedEnv> mpXDG;
    ScreenToolBackend mBackend;

    void SetUp() override {
        fs::remove_all(mData);
        mpXDG = std::make_unique<ScopedEnv>("XDG_DATA_HOME", mData.c_str());
        ResetForTests();
        ClearPresetSettings();
    }
    void TearDown() override {
        ResetForTests();
        ClearPresetSettings();
        mpXDG.reset();
        fs::remove_all(mData);
    }
    fs::path Pack() const { return mData / "quelvan/shaders/slang-shaders"; }
    // Marks folders with a slash, so one comparison checks the order and the kind of all entries
    // of a level. Children are not followed.
    static std::vector<std::string> Names(const std::vector<ShaderTreeNode>& nodes) {
        std::vector<std::string> names;
        for (const ShaderTreeNode& n : nodes)
            names.push_back(n.isFolder ? n.name + "/" : n.name);
        return names;
    }
};

TEST_F(ShaderPresetsTest, TheShaderFolderFollowsXDGThenHome) {
    EXPECT_EQ(GetDefaultShaderDir(), mData.string() + "/quelvan/shaders");
    EXPECT_EQ(GetShaderPackDir(), mData.string() + "/quelvan/shaders/slang-shaders");
    // Hides the fixture's value until the test ends. An empty variable counts as unset, so HOME
    // decides from here on.
    ScopedEnv noXDG("XDG_DATA_HOME", "");
    {
        ScopedEnv home("HOME", "/home/someone");
        EXPECT_EQ(GetDefaultShaderDir(), "/home/someone/.local/share/quelvan/shaders");
    }
    // Created after the inner block has ended, so it remembers the real HOME and not the made-up
    // one. With neither variable the folder is a relative one.
    ScopedEnv noHome("HOME", nullptr);
    EXPECT_EQ(GetDefaultShaderDir(), "shaders");
}

// The key name is the file name without its last extension, so a.b.glslp gives a.b, and both slash
// and backslash end a folder. Presets with equal file names in different folders share a key, and
// a file called just .slangp has an empty one.
TEST_F(ShaderPresetsTest, KeyAndFileNames) {
    struct Case {
        const char* path;
        const char* key;
        const char* file;
    } cases[] = {
        {"/s/crt/crt-geom.slangp", "crt-geom", "crt-geom.slangp"},
        {"/s/other/crt-geom.slangp", "crt-geom", "crt-geom.slangp"},
        {"/s/noext", "noext", "noext"},
        {"/s/.slangp", "", ".slangp"},
        {"C:\\shaders\\x.slangp", "x", "x.slangp"},
        {"a.b.glslp", "a.b", "a.b.glslp"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PresetKeyName(c.path), c.key) << c.path;
        EXPECT_EQ(PresetFileName(c.path), c.file) << c.path;
    }
}

TEST_F(ShaderPresetsTest, TheTreeListsFoldersFirstInByteOrderAndDropsEmptyOnes) {
    const fs::path p = Pack();
    Touch(p / "A/x.slangp");
    Touch(p / "b.slangp");
    Touch(p / "a.GLSLP");
    Touch(p / "readme.txt");
    Touch(p / "Empty/sub/readme.txt");
    Touch(p / "alpha/r.SlangP");
    Touch(p / "Zeta/q.glslp");
    Touch(p / "x.slangp");
    Touch(p / "x.glslp");
    Touch(p / "x.slangp.bak");
    // Eight nested folders are listed, a ninth is not.
    Touch(p / "1/2/3/4/5/6/7/8/deep.slangp");
    Touch(p / "1/2/3/4/5/6/7/8/9/deeper.slangp");
    // A link to a folder counts as a folder.
    fs::create_directory_symlink("A", p / "Linked");

    // The count keeps running across tests, so checks compare with a value taken here instead of a
    // fixed number.
    const int scans = GetScanCount();
    EnsureShaderTreeScanned();
    EnsureShaderTreeScanned();
    EXPECT_EQ(GetScanCount(), scans + 1);
    // Byte order puts digits before capitals and capitals before small letters, so Zeta comes
    // ahead of alpha. Extensions match in any case and are cut from the names, which is why x
    // appears twice. Empty is missing because no preset lies anywhere below it.
    EXPECT_EQ(Names(s_shaderTree), (std::vector<std::string>{"1/", "A/", "Linked/", "Zeta/", "alpha/", "a", "b", "x", "x"}));
    // Follows the chain of single children from folder 1, so after the loop node is folder 8.
    const ShaderTreeNode* node = &s_shaderTree[0];
    for (int depth = 2; depth <= 8; ++depth) {
        ASSERT_EQ(node->children.size(), 1u);
        node = &node->children[0];
        EXPECT_EQ(node->name, std::to_string(depth));
    }
    // Folder 9 lies beyond the depth limit and is left out altogether, not listed as an empty
    // folder.
    EXPECT_EQ(Names(node->children), (std::vector<std::string>{"deep"}));
    EXPECT_EQ(node->children[0].path, (p / "1/2/3/4/5/6/7/8/deep.slangp").string());
    EXPECT_EQ(s_shaderTree[5].path, (p / "a.GLSLP").string());
    // Of the two entries called x, the one from x.glslp comes before the one from x.slangp.
    EXPECT_EQ(s_shaderTree[7].path, (p / "x.glslp").string());
    EXPECT_EQ(s_shaderTree[2].children[0].path, (p / "Linked/x.slangp").string());
    // Four presets at the top (a, b, x, x), one each in A, Linked, Zeta and alpha, and deep make
    // 9. The file behind the link is counted twice, once by each route.
    EXPECT_EQ(CountPresets(s_shaderTree), 9);

    // A cleared flag (a finished download) rebuilds it once.
    Touch(p / "c.slangp");
    s_shaderTreeScanned.store(false);
    EnsureShaderTreeScanned();
    EXPECT_EQ(GetScanCount(), scans + 2);
    EXPECT_EQ(CountPresets(s_shaderTree), 10);
}

TEST_F(ShaderPresetsTest, WithoutAPackTheTreeIsEmpty) {
    EnsureShaderTreeScanned();
    EXPECT_TRUE(s_shaderTree.empty());
    EXPECT_FALSE(DirectoryExists(Pack().string()));
    Touch(Pack() / "file");
    // A plain file at the path does not count as a folder. Creating it also created the pack
    // folder, which the next check finds.
    EXPECT_FALSE(DirectoryExists((Pack() / "file").string()));
    EXPECT_TRUE(DirectoryExists(Pack().string()));
}

TEST_F(ShaderPresetsTest, ActivatingKeepsFiveRecentAndTheSettings) {
    for (const char* path : {"/p/one.slangp", "/p/two.slangp", "/p/three.slangp"})
        LoadShaderPreset(&mBackend, path);
    EXPECT_EQ(GetRecentPresets(), (std::vector<std::string>{"/p/three.slangp", "/p/two.slangp", "/p/one.slangp"}));
    EXPECT_EQ(ReadSetting("Shader Presets", "Recent0"), "/p/three.slangp");
    EXPECT_EQ(ReadSetting("Shader Presets", "Recent2"), "/p/one.slangp");
    // Slots past the end of the list read as empty strings, not as the missing marker.
    EXPECT_EQ(ReadSetting("Shader Presets", "Recent3"), "");
    EXPECT_EQ(ReadSetting("Shader Presets", "Recent4"), "");
    EXPECT_EQ(ReadSetting("Shader Presets", "LastPreset"), "/p/three.slangp");

    // The third moves to the front; the others keep their order.
    LoadShaderPreset(&mBackend, "/p/one.slangp");
    EXPECT_EQ(GetRecentPresets(), (std::vector<std::string>{"/p/one.slangp", "/p/three.slangp", "/p/two.slangp"}));
    for (const char* path : {"/p/4.slangp", "/p/5.slangp", "/p/6.slangp"})
        LoadShaderPreset(&mBackend, path);
    // Six different presets have been loaded by now. Reloading one had moved it ahead of three and
    // two, so two is the oldest and drops off the list of five.
    EXPECT_EQ(GetRecentPresets(), (std::vector<std::string>{"/p/6.slangp", "/p/5.slangp", "/p/4.slangp",
                                                            "/p/one.slangp", "/p/three.slangp"}));
    EXPECT_EQ(ReadSetting("Shader Presets", "Recent4"), "/p/three.slangp");

    // A rejected preset leaves the list and the settings alone.
    testing::internal::CaptureStderr();
    // The path contains the back end's reject text, so the load returns false. By then the back
    // end has dropped its old preset, but the list and LastPreset still name /p/6.slangp.
    LoadShaderPreset(&mBackend, "/p/broken.slangp");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[ShaderPresets] ERROR: Failed to load preset: /p/broken.slangp\n");
    EXPECT_EQ(GetRecentPresets().front(), "/p/6.slangp");
    EXPECT_EQ(ReadSetting("Shader Presets", "LastPreset"), "/p/6.slangp");
    // Nothing for an empty path or no back end.
    LoadShaderPreset(nullptr, "/p/7.slangp");
    LoadShaderPreset(&mBackend, "");
    EXPECT_EQ(GetRecentPresets().front(), "/p/6.slangp");
}

TEST_F(ShaderPresetsTest, SavedParametersAreAppliedByKeyName) {
    mBackend.mParams = {{"curv", "Curvature", 1, 0, 2, 0.1f}, {"mask", "", 0, 0, 1, 1}, {"gone", "", 5, 0, 9, 1}};
    {
        // Stored under the bare key name while the preset is loaded from /other: the folder plays
        // no part in finding saved values.
        KQRegistryAppKey params("Shader Presets\\Params\\crt-geom", true, false);
        params.setString("curv", "1.25");
        params.setString("mask", "oops");  // not a number: 0
        params.setString("gone", "");  // empty: left alone
    }
    testing::internal::CaptureStderr();
    LoadShaderPreset(&mBackend, "/other/crt-geom.slangp");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[ShaderPresets] Activated preset: /other/crt-geom.slangp\n");
    EXPECT_FLOAT_EQ(mBackend.Param("curv"), 1.25f);
    EXPECT_EQ(mBackend.Param("mask"), 0.0f);
    // Still the starting value of 5. Had the empty text been parsed as a number, it would be 0.
    EXPECT_EQ(mBackend.Param("gone"), 5.0f);
    // A preset whose key name is empty reads nothing.
    mBackend.mParams[0].value = 1;
    // The back end keeps values across loads, so the 1.25 applied before was set back to 1 above.
    // That it stays 1 shows no saved value was applied.
    LoadShaderPreset(&mBackend, "/other/.slangp");
    EXPECT_EQ(mBackend.Param("curv"), 1.0f);
}

TEST_F(ShaderPresetsTest, ClearAutoLoadAndTheBrowseHandOff) {
    LoadShaderPreset(&mBackend, "/p/a.slangp");
    testing::internal::CaptureStderr();
    QVUIShaderPresetsClear(&mBackend);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[ShaderPresets] Cleared shader preset \xE2\x80\x94 built-in effects restored\n");
    EXPECT_FALSE(mBackend.HasShaderPreset());
    // Emptying LastPreset keeps the next start from loading the preset again, while the recent
    // list still offers it.
    EXPECT_EQ(ReadSetting("Shader Presets", "LastPreset"), "");
    EXPECT_EQ(GetRecentPresets().size(), 1u);
    QVUIShaderPresetsClear(nullptr);

    // Start-up: the recent list from the settings, the last preset only with shader support.
    KQRegistryAppKey("Shader Presets", true, false).setString("LastPreset", L"/p/b.slangp");
    // Drops the list held in memory, so whatever the start-up call brings back must come from the
    // settings, as after a restart.
    ResetForTests();
    mBackend.mbExternal = false;
    mBackend.mLog.clear();
    QVUIShaderPresetsAutoLoad(&mBackend);
    EXPECT_TRUE(mBackend.mLog.empty());
    EXPECT_EQ(GetRecentPresets(), (std::vector<std::string>{"/p/a.slangp"}));
    ResetForTests();
    mBackend.mbExternal = true;
    QVUIShaderPresetsAutoLoad(&mBackend);
    EXPECT_EQ(mBackend.GetShaderPresetPath(), "/p/b.slangp");
    // Loading at start-up counts as an activation like any other, so b goes to the front of the
    // list read from the settings.
    EXPECT_EQ(GetRecentPresets(), (std::vector<std::string>{"/p/b.slangp", "/p/a.slangp"}));

    // The dialog's choice waits for the next poll; a later choice replaces it; a cancel is none.
    const char* first[] = {"/p/c.slangp", nullptr};
    const char* second[] = {"/p/d.slangp", nullptr};
    const char* none[] = {nullptr};
    // The callback receives no back end and only stores the path; the poll does the loading.
    // Neither an empty list nor a null one disturbs the stored choice, so d is still waiting after
    // both.
    ShaderPresetFileCallback(nullptr, first, 0);
    ShaderPresetFileCallback(nullptr, second, 0);
    ShaderPresetFileCallback(nullptr, none, 0);
    ShaderPresetFileCallback(nullptr, nullptr, 0);
    EXPECT_EQ(mBackend.GetShaderPresetPath(), "/p/b.slangp");
    QVUIShaderPresetsPoll(&mBackend);
    EXPECT_EQ(mBackend.GetShaderPresetPath(), "/p/d.slangp");
    mBackend.mLog.clear();
    // The first poll used up the choice, so a second one must not load it again.
    QVUIShaderPresetsPoll(&mBackend);
    EXPECT_TRUE(mBackend.mLog.empty());
}

// Keeps the dialog a menu asked for; the test completes it.
struct CapturedDialog {
    QVFileDialogRequest mRequest;
    QVFileDialogCompletion mCompletion;
    // Lets the test tell a newly requested dialog from the data of the previous one.
    int mShown = 0;
};

// Shows nothing and never completes a dialog itself, so the test decides when and how it ends.
// Ownership of this object passes to the UI, which is why the results go to a struct that the test
// keeps. That struct must outlive the back end, as only a reference to it is stored.
class CapturingDialogBackend : public IQVFileDialogBackend {
public:
    explicit CapturingDialogBackend(CapturedDialog& out) : mOut(out) {}
    void Show(const QVFileDialogRequest& request, QVFileDialogCompletion completion) override {
        mOut.mRequest = request;
        mOut.mCompletion = completion;
        ++mOut.mShown;
    }

private:
    CapturedDialog& mOut;
};

// The menu as the View menu draws it, in whole frames over a simulator.
TEST_F(ShaderPresetsTest, TheViewMenuOffersTheTreeAndTheRecentList) {
    HeadlessUI ui;
    QVSimulator sim;
    sim.Init();
    QVSettingsSetSimulator(&sim);
    QVUIInstallMenus();
    // Menu items now report into the same map that ScreenToolFrames clicks from, so Click reaches
    // menu labels as well as window widgets.
    QVUISetMenuItemRecorder(ScreenToolRecordRect);
    {
        // Lives in an inner block because it points at the simulator and must be gone before the
        // shutdown below.
        ScreenToolFrames frames(&sim, &mBackend);
        // Click fails unless its label is already on record, so one frame has to run first. For
        // the same reason a menu is opened level by level: an entry is recorded only once its
        // parent is open.
        frames.Frame();
        for (const char* label : {"View", "Screen Effects", "Preset"})
            frames.Click(label);
        EXPECT_TRUE(frames.Has("(No shader packs installed)"));
        frames.Press(ImGuiKey_Escape);
        // A pack arrives and a finished download clears the flag: the next menu shows it.
        Touch(Pack() / "crt/crt-geom.slangp");
        Touch(Pack() / "crt/zfast.slangp");
        // Drawing the empty menu above has already set the flag, so without this the new files
        // would stay unseen.
        s_shaderTreeScanned.store(false);
        const int scans = GetScanCount();
        for (const char* label : {"View", "Screen Effects", "Preset", "crt"})
            frames.Click(label);
        const std::string geom = (Pack() / "crt/crt-geom.slangp").string();
        // Tree entries are recorded under their full path, which keeps presets of the same name
        // apart.
        frames.Click(geom.c_str());
        EXPECT_EQ(mBackend.GetShaderPresetPath(), geom);
        EXPECT_EQ(GetScanCount(), scans + 1);  // drawn in many frames, scanned once
        frames.mState.screenEffectsMode = 1;
        for (const char* label : {"View", "Screen Effects", "Preset"})
            frames.Click(label);
        // The prefix separates the recent entry from the tree entry for the same path.
        frames.Click(("recent:" + geom).c_str());
        EXPECT_EQ(mBackend.mLog.back(), "load " + geom);
        // Browse... starts in the pack folder once it holds stock.slangp; the chosen file is
        // loaded by the next frame.
        CapturedDialog dialog;
        QVUISetFileDialogBackend(std::make_unique<CapturingDialogBackend>(dialog));
        for (const char* label : {"View", "Screen Effects", "Preset", "Browse..."})
            frames.Click(label);
        ASSERT_EQ(dialog.mShown, 1);
        // The pack folder exists by now but has no stock.slangp yet, so the dialog is given no
        // starting folder.
        EXPECT_EQ(dialog.mRequest.mLocation, "");
        EXPECT_EQ(dialog.mRequest.mNames, (std::vector<std::string>{"Shader Presets (*.slangp, *.glslp)", "All Files (*.*)"}));
        EXPECT_FALSE(dialog.mRequest.mbAllowMany);
        dialog.mCompletion(true, {}, -1);  // cancelled
        Touch(Pack() / "stock.slangp");
        for (const char* label : {"View", "Screen Effects", "Preset", "Browse..."})
            frames.Click(label);
        ASSERT_EQ(dialog.mShown, 2);
        EXPECT_EQ(dialog.mRequest.mLocation, Pack().string());
        const std::string chosen = (mData / "elsewhere/mine.slangp").string();
        dialog.mCompletion(true, {chosen}, 0);
        // Completing the dialog only stores the choice; the back end is not touched until a frame
        // polls for it.
        EXPECT_NE(mBackend.GetShaderPresetPath(), chosen);
        frames.Frame();
        EXPECT_EQ(mBackend.GetShaderPresetPath(), chosen);
        EXPECT_EQ(GetRecentPresets().front(), chosen);
        // The installed back end refers to dialog, a local of this block, so it is removed before
        // the block ends.
        QVUISetFileDialogBackend(nullptr);

        // "(None)" drops the preset and the last-preset setting.
        for (const char* label : {"View", "Screen Effects", "(None)"})
            frames.Click(label);
        EXPECT_FALSE(mBackend.HasShaderPreset());
        EXPECT_EQ(ReadSetting("Shader Presets", "LastPreset"), "");

        // Without external shaders the submenu is disabled.
        mBackend.mbExternal = false;
        for (const char* label : {"View", "Screen Effects", "Preset"})
            frames.Click(label);
        // The click on Preset still needs a rectangle, so the disabled item goes on reporting one.
        // That crt is absent shows that the submenu did not open.
        EXPECT_FALSE(frames.Has("crt"));
        frames.Press(ImGuiKey_Escape);
    }
    QVUISetMenuItemRecorder(nullptr);
    // Assigning a default object drops all frame hooks, so nothing installed here runs in the
    // frames of later tests.
    QVUIGetFrameHooks() = QVUIFrameHooks();
    // The settings code was given the address of the local simulator and has to let go of it
    // before the simulator ends.
    QVSettingsSetSimulator(nullptr);
    sim.Shutdown();
}

}  // namespace uishaderpresets_test

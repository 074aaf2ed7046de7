/*
 * Exercises the shader parameter window, driven by simulated clicks against the scripted back end,
 * and the shader pack download, run against a real loopback server. The window tests compare back
 * end values and stored settings after the clicks. The download tests start a worker, poll its
 * shared state under a mutex until it stops, and then compare the status text and the files on
 * disk. The install folder derives from the environment, so the download fixture points
 * XDG_DATA_HOME at a temporary root before each test and puts the old values back afterwards.
 */
#include "uiscreentoolsupport.h"

#include <frontend/ui/uishaderdownload.h>
#include <frontend/ui/uishaderparams.h>
#include <frontend/ui/uishaderpresets.h>

#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

extern char** environ;

namespace uishaderparams_test {

namespace fs = std::filesystem;

// The marker text for a failed read lets a test tell a value that was never written from one
// stored as an empty string.
std::string ReadParam(const char* key, const char* name) {
    KQRegistryAppKey k(key, false, false);
    KQStringA value;
    return k.getString(name, value) ? std::string(value.c_str()) : std::string("<missing>");
}

class ShaderParametersTest : public ::testing::Test {
protected:
    HeadlessUI mUI;
    ScreenToolBackend mBackend;
    // Held by pointer so that TearDown can destroy it, and with it unhook the back end, while
    // mBackend and mUI still exist.
    std::unique_ptr<ScreenToolFrames> mpFrames;

    void SetUp() override {
        mpFrames = std::make_unique<ScreenToolFrames>(nullptr, &mBackend);
        // crt-geom is the key name of the preset path used below. Values left by an earlier run
        // would break the check that nothing is saved before the button is clicked.
        KQRegistryAppKey("Shader Presets\\Params", true, false).removeKeyRecursive("crt-geom");
    }
    void TearDown() override {
        mpFrames.reset();
        KQRegistryAppKey("Shader Presets\\Params", true, false).removeKeyRecursive("crt-geom");
    }
    // Runs two frames because a window that ImGui sizes to its content has its final layout only
    // after the first one, and clicks rely on the rectangles recorded last.
    void Open() {
        mpFrames->mState.showShaderParameters = true;
        mpFrames->Frames(2);
    }
};

TEST_F(ShaderParametersTest, ClosesItselfWithoutAPreset) {
    // The back end starts with an empty preset path, so HasShaderPreset is false. The second half
    // covers having no back end at all.
    Open();
    EXPECT_FALSE(mpFrames->mState.showShaderParameters);
    QVUISetDisplayBackend(nullptr);
    Open();
    EXPECT_FALSE(mpFrames->mState.showShaderParameters);
}

TEST_F(ShaderParametersTest, SwitchesAndSlidersApplyLiveAndSaveWritesEveryValue) {
    mBackend.mPreset = "/packs/crt/crt-geom.slangp";
    // The numbers of each entry are value, minimum, maximum and step.
    mBackend.mParams = {
        {"mask", "Mask", 0.7f, 0, 1, 1},  // a switch, ticked at 0.7
        {"fine", "Fine", 0.5f, 0, 1, 0.1f},  // the same range with a smaller step: a slider
        {"curv_x", "Curvature", 1.0f, 0, 2, 0.05f},
        {"curv_y", "Curvature", 1.0f, -1, 3, 0.05f},  // same description, its own slider
        {"tiny", "", 0.123456789f, 0, 1, 0.5f},
    };
    Open();
    ASSERT_TRUE(mpFrames->mState.showShaderParameters);
    // Unticking writes 0, and ticking again writes 1: the starting value of 0.7 does not come
    // back.
    mpFrames->Click("mask");
    EXPECT_EQ(mBackend.Param("mask"), 0.0f);
    mpFrames->Click("mask");
    EXPECT_EQ(mBackend.Param("mask"), 1.0f);
    // The slider is continuous: the far right gives the maximum, the far left the minimum.
    mpFrames->ClickAt("fine", 1.0f);
    // An exact comparison works although ClickAt presses one pixel inside the edge, because an
    // ImGui slider reaches its limit before the mouse reaches the end of its frame.
    EXPECT_EQ(mBackend.Param("fine"), 1.0f);
    mpFrames->ClickAt("curv_y", 1.0f);
    EXPECT_EQ(mBackend.Param("curv_y"), 3.0f);
    // The neighbour that was not clicked is checked as well: if the two sliders were told apart by
    // description, curv_x would move along with curv_y.
    EXPECT_EQ(mBackend.Param("curv_x"), 1.0f);
    mpFrames->ClickAt("curv_x", 0.0f);
    EXPECT_EQ(mBackend.Param("curv_x"), 0.0f);
    EXPECT_EQ(mBackend.Param("curv_y"), 3.0f);
    // Nothing is saved until asked.
    EXPECT_EQ(ReadParam("Shader Presets\\Params\\crt-geom", "mask"), "<missing>");
    mpFrames->Click("Save Parameters");
    EXPECT_EQ(ReadParam("Shader Presets\\Params\\crt-geom", "mask"), "1");
    EXPECT_EQ(ReadParam("Shader Presets\\Params\\crt-geom", "curv_y"), "3");
    // Stored text keeps six significant digits, so 0.123456789 becomes 0.123457. This parameter
    // was never touched and has no description, yet it is saved under its name like the others.
    EXPECT_EQ(ReadParam("Shader Presets\\Params\\crt-geom", "tiny"), "0.123457");
    EXPECT_EQ(ReadParam("Shader Presets\\Params\\crt-geom", "fine"), "1");

    // The preset goes away: the window closes.
    mBackend.mPreset.clear();
    mpFrames->Frame();
    EXPECT_FALSE(mpFrames->mState.showShaderParameters);
}

TEST_F(ShaderParametersTest, APresetWithoutParametersSaysSo) {
    mBackend.mPreset = "/packs/crt/crt-geom.slangp";
    Open();
    // A preset is loaded but mParams is empty, so the window stays open without a save button.
    // Only a missing preset makes it close itself.
    EXPECT_TRUE(mpFrames->mState.showShaderParameters);
    EXPECT_FALSE(mpFrames->Has("Save Parameters"));
    mpFrames->Press(ImGuiKey_Escape);
    EXPECT_FALSE(mpFrames->mState.showShaderParameters);
}

// The archives the download tests fetch, served on a loopback port by a Python process of the
// test's own.
class PackServer {
public:
    // Spawns the script with the folder to serve and the path of a port file, then polls for that
    // file for up to 400 x 25 ms = 10 seconds. If the spawn fails or the wait runs out, mPort
    // stays 0, which the fixture's SetUp reports as a failure.
    explicit PackServer(const fs::path& folder) {
        const fs::path portFile = folder / "port";
        fs::create_directories(folder);
        const std::string script = QVTestSourceDir(__FILE__) + "/shaderpack_server.py";
        const std::string served = (folder / "served").string();
        const std::string port = portFile.string();
        // posix_spawn wants a null-terminated array of non-const pointers, hence the casts. The
        // strings are named locals because the array only points into them.
        char* argv[] = {const_cast<char*>(QV_PYTHON3), const_cast<char*>(script.c_str()),
                        const_cast<char*>(served.c_str()), const_cast<char*>(port.c_str()), nullptr};
        // The pid is unspecified after a failed spawn, so it is set back to 0, the value that the
        // wait loop and the destructor test for.
        if (posix_spawn(&mPid, QV_PYTHON3, nullptr, nullptr, argv, environ) != 0)
            mPid = 0;
        for (int i = 0; i < 400 && mPid && !fs::exists(portFile); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        std::ifstream(portFile) >> mPort;
    }
    ~PackServer() {
        if (mPid > 0) {
            // Waiting after the signal reaps the child and returns only once the server has ended,
            // so its folder can then be removed.
            kill(mPid, SIGTERM);
            int status;
            waitpid(mPid, &status, 0);
        }
    }
    std::string Address(const char* name) const { return "http://127.0.0.1:" + std::to_string(mPort) + "/" + name; }
    int mPort = 0;

private:
    pid_t mPid = 0;
};

class ShaderDownloadTest : public ::testing::Test {
protected:
    // Folders of this process's own: test shards run side by side.
    static inline std::unique_ptr<QVTestTempDir> sServerDir;
    // One server process is shared by all tests of the suite, which therefore must not change the
    // served files.
    static inline std::unique_ptr<PackServer> sServer;
    // Must stay declared before mRoot, whose initializer reads it.
    QVTestTempDir mTemp{"qvshaderdl"};
    fs::path mRoot = mTemp / "root";
    std::string mOldXDG, mOldPath, mOldHome;

    static void SetUpTestSuite() {
        sServerDir = std::make_unique<QVTestTempDir>("qvshaderpack");
        sServer = std::make_unique<PackServer>(*sServerDir / "server");
    }
    static void TearDownTestSuite() {
        // The server goes first, since it serves files from the folder that the next line removes.
        sServer.reset();
        sServerDir.reset();
    }
    void SetUp() override {
        ASSERT_GT(sServer->mPort, 0) << "the loopback server did not start";
        // An unset variable is remembered as an empty string and restored as one. For
        // XDG_DATA_HOME the folder lookup treats both alike and falls back to HOME.
        mOldXDG = getenv("XDG_DATA_HOME") ? getenv("XDG_DATA_HOME") : "";
        mOldPath = getenv("PATH") ? getenv("PATH") : "";
        mOldHome = getenv("HOME") ? getenv("HOME") : "";
        fs::remove_all(mRoot);
        fs::create_directories(mRoot);
        setenv("XDG_DATA_HOME", mRoot.c_str(), 1);
        QVShaderPresets::ResetForTests();
    }
    void TearDown() override {
        setenv("XDG_DATA_HOME", mOldXDG.c_str(), 1);
        setenv("PATH", mOldPath.c_str(), 1);
        setenv("HOME", mOldHome.c_str(), 1);
        QVShaderDownloadSetAddress(nullptr);
        QVShaderPresets::ResetForTests();
        fs::remove_all(mRoot);
    }
    std::string Shaders() const { return (mRoot / "quelvan/shaders").string(); }

    // Starts a download as the Setup window does and waits for the worker to end.
    std::string Run(const char* archive) {
        QVShaderDownloadSetAddress(sServer->Address(archive).c_str());
        std::shared_ptr<QVShaderDownloadState> state = QVShaderDownloadGetState();
        {
            // The start call expects the caller to hold this mutex. The inner block releases it
            // before Wait, which locks the same mutex and would otherwise block on its own thread.
            std::lock_guard<std::mutex> lock(state->mMutex);
            QVShaderDownloadStartLocked(state);
        }
        return Wait();
    }
    // Polls for up to 1200 x 25 ms = 30 seconds and holds the lock only for each look, so the
    // worker can update its state in between. When nothing is running it returns the last status
    // at once, which the tests also use to show that a click started no download.
    static std::string Wait() {
        std::shared_ptr<QVShaderDownloadState> state = QVShaderDownloadGetState();
        for (int i = 0; i < 1200; ++i) {
            {
                std::lock_guard<std::mutex> lock(state->mMutex);
                if (!state->mbInProgress)
                    return state->mStatus;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return "<still running>";
    }
    // One text serves several cases: a missing file, no download tool, a refused connection and a
    // refused archive all end in it.
    static std::string Failed(const std::string& shaders) {
        return "Download failed. Please download manually:\nhttps://github.com/libretro/slang-shaders\n"
               "Click 'Code' > 'Download ZIP', then extract to:\n" + shaders;
    }
};

TEST_F(ShaderDownloadTest, CurlFetchesAndUnzipInstallsThroughTheSetupWindow) {
    HeadlessUI ui;
    ScreenToolBackend backend;
    ScreenToolFrames frames(nullptr, &backend);
    frames.mState.showShaderSetupHelp = true;
    frames.Frames(2);
    QVShaderDownloadSetAddress(sServer->Address("good.zip").c_str());
    // Marks the tree as scanned beforehand, so the false expected further down can only come from
    // the finished install.
    QVShaderPresets::s_shaderTreeScanned.store(true);
    frames.Click("Download Shader Pack");
    const std::string pack = Shaders() + "/slang-shaders";
    EXPECT_EQ(Wait(), "Done! Shaders installed to:\n" + pack);
    EXPECT_TRUE(fs::is_regular_file(pack + "/crt/crt-geom.slangp"));
    // Neither the downloaded archive nor the slang-shaders-master folder may be left beside the
    // installed pack.
    EXPECT_FALSE(fs::exists(Shaders() + "/slang-shaders.zip"));
    EXPECT_FALSE(fs::exists(Shaders() + "/slang-shaders-master"));
    EXPECT_FALSE(QVShaderPresets::s_shaderTreeScanned.load());
    // Installed: the window counts the presets, and the button starts nothing more.
    frames.Frame();
    EXPECT_EQ(QVShaderPresets::CountPresets(QVShaderPresets::s_shaderTree), 3);
    frames.Click("Download Shader Pack");
    // A worker started by this click would have changed the status to the already-installed text
    // that the next check gets.
    EXPECT_EQ(Wait(), "Done! Shaders installed to:\n" + pack);
    // A worker started anyway finds the pack in place.
    EXPECT_EQ(Run("good.zip"), "Shaders already installed at:\n" + pack + "\n\nTo re-download, delete the folder first.");
    frames.Press(ImGuiKey_Escape);
    EXPECT_FALSE(frames.mState.showShaderSetupHelp);
}

TEST_F(ShaderDownloadTest, WgetTakesOverWithoutCurl) {
    const fs::path bin = mRoot / "bin";
    fs::create_directories(bin);
    // PATH will hold nothing but these two links, so curl cannot be found even on a machine that
    // has it.
    for (const char* tool : {"wget", "unzip"})
        fs::create_symlink(std::string("/usr/bin/") + tool, bin / tool);
    setenv("PATH", bin.c_str(), 1);
    EXPECT_EQ(Run("good.zip"), "Done! Shaders installed to:\n" + Shaders() + "/slang-shaders");
    // Neither tool: the download fails.
    fs::remove_all(Shaders());
    // With the installed pack removed above, the worker has to fetch again instead of reporting it
    // as present.
    fs::remove(bin / "wget");
    EXPECT_EQ(Run("good.zip"), Failed(Shaders()));
}

TEST_F(ShaderDownloadTest, FailuresEndInTheirStatusTexts) {
    // All runs below share one root. That works because none of them leaves an installed pack,
    // which would turn the next result into the already-installed text.
    const std::string zip = Shaders() + "/slang-shaders.zip";
    EXPECT_EQ(Run("nocrt.zip"), "Something went wrong during extraction.\nCheck the contents of:\n" + Shaders());
    EXPECT_FALSE(fs::exists(zip));
    EXPECT_EQ(Run("missing.zip"), Failed(Shaders()));
    EXPECT_FALSE(fs::exists(zip));
    // Not an archive at all: unzip refuses it and the file stays for a look.
    EXPECT_EQ(Run("notzip.zip"), "Extraction failed. The ZIP was downloaded to:\n" + zip +
                                     "\n\nPlease extract it manually to:\n" + Shaders());
    EXPECT_TRUE(fs::exists(zip));
    // Nobody listens on port 1.
    QVShaderDownloadSetAddress("http://127.0.0.1:1/good.zip");
    // Run builds its address from the server's port, so this case repeats its steps by hand.
    std::shared_ptr<QVShaderDownloadState> state = QVShaderDownloadGetState();
    {
        std::lock_guard<std::mutex> lock(state->mMutex);
        QVShaderDownloadStartLocked(state);
    }
    EXPECT_EQ(Wait(), Failed(Shaders()));
    // The file kept by the notzip run is gone as well, so a failed fetch leaves no archive of an
    // earlier run behind.
    EXPECT_FALSE(fs::exists(zip));
}

TEST_F(ShaderDownloadTest, ArchivesReachingOutsideOrTooLargeAreRefused) {
    // Each refusal must leave neither the archive nor a half-unpacked folder, so the next archive
    // starts from the same state.
    for (const char* archive : {"escape.zip", "absolute.zip", "link.zip", "huge.zip"}) {
        EXPECT_EQ(Run(archive), Failed(Shaders())) << archive;
        EXPECT_FALSE(fs::exists(Shaders() + "/slang-shaders.zip")) << archive;
        EXPECT_FALSE(fs::exists(Shaders() + "/slang-shaders-master")) << archive;
    }
    EXPECT_FALSE(fs::exists(mRoot / "escaped.txt"));
    // Unpacked in quelvan/shaders, the member slang-shaders-master/../../escaped.txt goes one step
    // up to shaders and a second one to quelvan, which is where it would appear.
    EXPECT_FALSE(fs::exists(mRoot / "quelvan/escaped.txt"));
    EXPECT_FALSE(fs::exists("/tmp/absolute-member.txt"));
    // The checker is now called directly on the served files, because the status text does not
    // tell why an archive was refused.
    const fs::path served = *sServerDir / "server/served";
    std::string reason;
    EXPECT_EQ(QVShaderPackCheckArchive((served / "good.zip").string(), &reason), QVShaderPackCheck::kSafe) << reason;
    EXPECT_EQ(QVShaderPackCheckArchive((served / "escape.zip").string(), &reason), QVShaderPackCheck::kUnsafe);
    EXPECT_EQ(reason, "unsafe name: slang-shaders-master/../../escaped.txt");
    EXPECT_EQ(QVShaderPackCheckArchive((served / "link.zip").string(), &reason), QVShaderPackCheck::kUnsafe);
    EXPECT_EQ(reason, "symbolic link: slang-shaders-master/crt/link");
    EXPECT_EQ(QVShaderPackCheckArchive((served / "huge.zip").string(), &reason), QVShaderPackCheck::kUnsafe);
    EXPECT_EQ(reason, "size");
    EXPECT_EQ(QVShaderPackCheckArchive((served / "notzip.zip").string()), QVShaderPackCheck::kNotZip);
}

TEST_F(ShaderDownloadTest, AHomeWithShellSyntaxRunsNothing) {
    // The name holds a double quote, a command substitution and backticks. If the path were pasted
    // into a shell command line, touch would create pwned or pwned2.
    const fs::path home = mRoot / "h\"$(touch pwned)`touch pwned2`";
    fs::create_directories(home);
    setenv("HOME", home.c_str(), 1);
    // XDG_DATA_HOME takes precedence over HOME, so it has to be gone for the odd folder to be
    // used.
    unsetenv("XDG_DATA_HOME");
    const std::string shaders = home.string() + "/.local/share/quelvan/shaders";
    ASSERT_EQ(QVShaderPresets::GetDefaultShaderDir(), shaders);
    const fs::path cwd = fs::current_path();
    EXPECT_EQ(Run("good.zip"), "Done! Shaders installed to:\n" + shaders + "/slang-shaders");
    EXPECT_TRUE(fs::is_directory(shaders + "/slang-shaders/crt"));
    // The touch commands use relative names, so their files would land in the working folder of
    // whatever ran them. Every likely one is searched.
    for (const fs::path& where : {cwd, mRoot, home, fs::path(shaders)})
        for (const char* name : {"pwned", "pwned2"})
            EXPECT_FALSE(fs::exists(where / name)) << (where / name);

    // A folder that looks like an option stays a path.
    setenv("XDG_DATA_HOME", "-data", 1);
    // The path -data is relative, so the test moves into the temporary root to keep the install
    // there.
    fs::current_path(mRoot);
    const std::string status = Run("good.zip");
    // Moves back before the checks, so that a failing one cannot leave later tests in a folder
    // that TearDown removes.
    fs::current_path(cwd);
    EXPECT_EQ(status, "Done! Shaders installed to:\n-data/quelvan/shaders/slang-shaders");
    EXPECT_TRUE(fs::is_directory(mRoot / "-data/quelvan/shaders/slang-shaders/crt"));
}

}  // namespace uishaderparams_test

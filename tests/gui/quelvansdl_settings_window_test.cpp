// The emulator program started on settings files that would once have stopped it: a file it
// cannot use is set aside, the program starts with the defaults and its window says so; a saved
// window placement far beyond any screen brings the window back within the screen. Each run ends
// with status 0 after the exit question and leaves a settings file of its own (skipped without a
// display).
#include "guitestsupport.h"

#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <unistd.h>

namespace quelvansdl_settings_window_test {

using guitest::HostProcess;
using guitest::Shell;

class QuelvanSDLSettingsTest : public ::testing::Test {
protected:
    QVTestTempDir mDir;

    void SetUp() override {
        const std::string skip = guitest::PrepareProgramWindows(mDir / "");
        if (!skip.empty())
            GTEST_SKIP() << skip;
        Shell("mkdir -p " + (mDir / "quelvan"));
    }

    std::string SettingsPath() const { return mDir / "quelvan/settings.ini"; }

    static std::string ReadAll(const std::string& path) {
        std::ifstream f(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(f)), {});
    }

    // Starts the program on the settings as they stand, with its sound going nowhere; its
    // window's id.
    std::unique_ptr<HostProcess> Start(std::string* window) {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        auto program = std::make_unique<HostProcess>(QVTestBuildPath("frontend/QuelvanSDL"),
                                                     std::vector<std::string>{}, mDir / "program.log", true);
        unsetenv("SDL_AUDIODRIVER");
        EXPECT_TRUE(program->WaitForOutput("Quelvan: entering main loop")) << program->Output();
        std::string id;
        Shell("xdotool search --sync --onlyvisible --name '^QuelvanSDL/' | head -1", &id);
        *window = id.substr(0, id.find('\n'));
        EXPECT_FALSE(window->empty());
        return program;
    }

    // Closing asks first; Tab moves to Exit and Return confirms.
    static int Quit(HostProcess& program, const std::string& window) {
        guitest::RunAndWaitForChange(window, "wmctrl -c QuelvanSDL");
        for (const char* key : {"Tab", "Return"}) {
            Shell("xdotool windowactivate --sync " + window + " key --clearmodifiers " + key);
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
        }
        return program.Wait(60000);
    }

    // The window comes up within the 1920 x 1080 screen, goes on drawing frames, ends with status 0
    // after the exit question, and saves a placement that fits.
    void ExpectRunsWithinTheScreen(const std::string& label) {
        SCOPED_TRACE(label);
        std::string window;
        const std::unique_ptr<HostProcess> program = Start(&window);
        ASSERT_FALSE(window.empty());
        {
            std::string geometry;
            Shell("xdotool getwindowgeometry " + window, &geometry);
            int w = 0, h = 0;
            const size_t at = geometry.find("Geometry: ");
            ASSERT_NE(at, std::string::npos) << geometry;
            ASSERT_EQ(sscanf(geometry.c_str() + at, "Geometry: %dx%d", &w, &h), 2) << geometry;
            EXPECT_GT(w, 0);
            EXPECT_GT(h, 0);
            EXPECT_LE(w, 1920) << geometry;
            EXPECT_LE(h, 1080) << geometry;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(3000));
        EXPECT_EQ(program->Wait(0), HostProcess::kRunning) << program->Output();

        EXPECT_EQ(Quit(*program, window), 0) << program->Output();
        const std::string saved = ReadAll(SettingsPath());
        const size_t placement = saved.find("[User\\QuelvanSDL\\Window Placement]");
        ASSERT_NE(placement, std::string::npos) << saved;
        const size_t width = saved.find("\"Width\" = ", placement);
        ASSERT_NE(width, std::string::npos) << saved;
        const int savedW = atoi(saved.c_str() + width + 10);
        EXPECT_GT(savedW, 0) << saved;
        EXPECT_LE(savedW, 1920) << saved;
    }
};

// A settings file of zeros (what a crash while saving can leave): set aside unchanged, the
// defaults used, the notice shown over the booting machine and the first run's setup wizard
// until its OK is clicked. The notice
// names the folder, so the settings live in one whose name has the same letters in every run but
// for the process id (Roboto's digits are all as wide, so the notice keeps its size).
TEST_F(QuelvanSDLSettingsTest, AnUnusableFileIsSetAsideAndTheWindowSaysSo) {
    char folder[64];
    snprintf(folder, sizeof folder, "/tmp/qvnotice%07d", (int)getpid());
    std::filesystem::remove_all(folder);
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    struct RemoveFolder {
        const char* mpPath;
        ~RemoveFolder() { std::filesystem::remove_all(mpPath); }
    } removeFolder{folder};
    std::filesystem::create_directory_symlink(mDir / "quelvan", std::string(folder) + "/quelvan");
    setenv("XDG_CONFIG_HOME", folder, 1);
    const std::string zeros(3000, '\0');
    std::ofstream(SettingsPath(), std::ios::binary) << zeros;

    std::string window;
    const std::unique_ptr<HostProcess> program = Start(&window);
    ASSERT_FALSE(window.empty());
    const std::string aside = SettingsPath() + ".unusable";
    const std::string named = std::string(folder) + "/quelvan/settings.ini";
    const std::string log = program->Output();
    EXPECT_NE(log.find("[QuelvanSDL] Warning: the settings file " + named +
                       " cannot be used. It holds bytes that are not text. It was kept as " + named +
                       ".unusable; the defaults are used\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(ReadAll(aside), zeros);
    EXPECT_FALSE(std::filesystem::exists(SettingsPath()));

    // The notice is centred in the default 1280 x 720 window, its OK button at (548, 418).
    const std::string shot = mDir / "notice.png";
    EXPECT_LT(guitest::WindowDiffersFrom(window, shot, "quelvansdl_settings_notice.png", 2000, {30000, 15000}), 2000)
        << shot;
    Shell("xdotool mousemove --window " + window + " 548 418 click 1");
    EXPECT_GT(guitest::WindowDiffersMoreThan(window, shot, "quelvansdl_settings_notice.png", 20000), 20000) << shot;

    EXPECT_EQ(Quit(*program, window), 0) << program->Output();
    const std::string saved = ReadAll(SettingsPath());
    EXPECT_NE(saved.find("[User\\QuelvanSDL\\Window Placement]"), std::string::npos) << saved;
    EXPECT_NE(saved.find("\"Width\" = 1280"), std::string::npos) << saved;
    EXPECT_EQ(ReadAll(aside), zeros);
}

// A run that ended while an online session held the settings (its lock file left behind and
// the internal profile current): the next start makes the user's profile current again and
// removes the lock file and the internal profile before the last profile is loaded.
TEST_F(QuelvanSDLSettingsTest, ALeftoverOnlineSessionLockRestoresTheUsersProfile) {
    std::string window;
    {
        const std::unique_ptr<HostProcess> first = Start(&window);
        ASSERT_FALSE(window.empty());
        ASSERT_EQ(Quit(*first, window), 0) << first->Output();
    }
    std::string settings = ReadAll(SettingsPath());
    const size_t current = settings.find("\"Current profile\" = ");
    ASSERT_NE(current, std::string::npos) << settings;
    const size_t end = settings.find("\r\n", current);
    const std::string user = settings.substr(current + 20, end - current - 20);
    // The internal profile (4E50C0DE) current, as a crash mid-session leaves it.
    settings.replace(current, end - current, "\"Current profile\" = 1313915102");
    settings += "\r\n[User\\QuelvanSDL\\Profiles\\4E50C0DE]\r\n\"Name\" = \"Online Play (internal)\"\r\n";
    std::ofstream(SettingsPath(), std::ios::binary) << settings;
    char lock[64];
    snprintf(lock, sizeof lock, "v1\nprofile=%08X\ncanonical=1\n", (unsigned)std::stoul(user));
    const std::string lockPath = mDir / "quelvan/netplay_session.lock";
    std::ofstream(lockPath, std::ios::binary) << lock;

    {
        const std::unique_ptr<HostProcess> second = Start(&window);
        ASSERT_FALSE(window.empty());
        ASSERT_EQ(Quit(*second, window), 0) << second->Output();
    }
    EXPECT_FALSE(std::filesystem::exists(lockPath));
    const std::string after = ReadAll(SettingsPath());
    EXPECT_NE(after.find("\"Current profile\" = " + user + "\r\n"), std::string::npos) << after;
    EXPECT_EQ(after.find("Profiles\\4E50C0DE]"), std::string::npos) << after;
}

// A placement that once crashed every start (SIGSEGV in the X library).
TEST_F(QuelvanSDLSettingsTest, AnAbsurdWindowPlacementStartsWithinTheScreen) {
    std::ofstream(SettingsPath(), std::ios::binary)
        << "[User\\QuelvanSDL\\Window Placement]\r\n\"X\" = 0\r\n\"Y\" = 0\r\n\"Width\" = 16384\r\n\"Height\" = "
           "32768\r\n\"Fullscreen\" = 0\r\n";
    ExpectRunsWithinTheScreen("16384x32768");
}

// Every number of the settings file a run leaves (some two hundred: the window, the profiles,
// the options, the input maps) at once at an extreme: each start still runs within the screen.
TEST_F(QuelvanSDLSettingsTest, EveryNumberAtAnExtremeStillStarts) {
    std::string window;
    {
        const std::unique_ptr<HostProcess> first = Start(&window);
        ASSERT_FALSE(window.empty());
        ASSERT_EQ(Quit(*first, window), 0) << first->Output();
    }
    const std::string written = ReadAll(SettingsPath());
    ASSERT_NE(written.find("[User\\QuelvanSDL\\Window Placement]"), std::string::npos) << written;
    for (const char* extreme : {"65535", "2147483647", "-2147483648", "-1"}) {
        std::istringstream lines(written);
        std::ostringstream mutated;
        int numbers = 0;
        for (std::string line; std::getline(lines, line);) {
            const size_t eq = line.find("\" = ");
            if (!line.empty() && line[0] == '"' && eq != std::string::npos) {
                const std::string value = line.substr(eq + 4, line.find_last_not_of("\r") - eq - 3);
                if (!value.empty() && value.find_first_not_of("-0123456789") == std::string::npos) {
                    line = line.substr(0, eq + 4) + extreme + "\r";
                    ++numbers;
                }
            }
            mutated << line << "\n";
        }
        EXPECT_GT(numbers, 100);
        std::ofstream(SettingsPath(), std::ios::binary) << mutated.str();
        ExpectRunsWithinTheScreen(extreme);
    }
}

}  // namespace quelvansdl_settings_window_test

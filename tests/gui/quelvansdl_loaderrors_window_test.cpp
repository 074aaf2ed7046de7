// Failed loads in the emulator program's real window: files named on the command line that
// cannot be loaded are each named with the reason in the result message over the screen (a
// damaged cartridge header, a truncated zip member, a tape at an absurd sample rate, a save state
// without a machine, and a file whose Latin-1 name shows escaped), and a broken executable,
// which still starts, is named in the error line at the bottom. The files come from
// tests/frontend/app/route_files.py; they are named relative to the program's working folder,
// so that the messages do not depend on the test's temporary folder. Skipped without a display.
#include "guitestsupport.h"

#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace quelvansdl_loaderrors_window_test {

using guitest::HostProcess;
using guitest::Shell;

struct LoadErrorCase {
    const char* mpName;
    std::vector<std::string> mFiles;
    const char* mpOutput;  // a line the program writes to its terminal for the case, or null
    const char* mpGolden;
};

class QuelvanSDLLoadErrorsTest : public ::testing::TestWithParam<LoadErrorCase> {
protected:
    QVTestTempDir mDir;

    void SetUp() override {
        const std::string skip = guitest::PrepareProgramWindows(mDir / "");
        if (!skip.empty())
            GTEST_SKIP() << skip;
    }
};

TEST_P(QuelvanSDLLoadErrorsTest, TheWindowSaysWhy) {
    const LoadErrorCase& c = GetParam();
    ASSERT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " '" + QVTestSourceRoot() +
                               "/tests/frontend/app/route_files.py' '" + mDir / "" + "'"),
              0);
    std::ofstream(mDir / "caf\xE9.atr") << "no disk";
    Shell("mkdir -p " + (mDir / "quelvan"));
    // Bloom draws nothing on this driver yet.
    std::ofstream(mDir / "quelvan/settings.ini") << "[User\\QuelvanSDL\\Profiles\\00000000]\n\"ScreenFX: Bloom enable\" = 0\n";

    // The program starts in the folder of the files (it inherits the working folder).
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(mDir / "");
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    HostProcess program(QVTestBuildPath("frontend/QuelvanSDL"), c.mFiles, mDir / "program.log", true);
    unsetenv("SDL_AUDIODRIVER");
    std::filesystem::current_path(previous);
    ASSERT_TRUE(program.WaitForOutput("Quelvan: entering main loop")) << program.Output();
    if (c.mpOutput) {
        EXPECT_NE(program.Output().find(c.mpOutput), std::string::npos) << program.Output();
    }

    std::string id;
    Shell("xdotool search --sync --onlyvisible --name '^QuelvanSDL/' | head -1", &id);
    const std::string window = id.substr(0, id.find('\n'));
    ASSERT_FALSE(window.empty());
    // The machine reaches a still screen behind the message; a golden is written after 15 s.
    const std::string shot = mDir / (std::string(c.mpName) + ".png");
    EXPECT_LT(guitest::WindowDiffersFrom(window, shot, c.mpGolden, 2000, {30000, 15000}), 2000) << shot;
}

INSTANTIATE_TEST_SUITE_P(
    Files, QuelvanSDLLoadErrorsTest,
    ::testing::Values(
        LoadErrorCase{"failed_loads",
                      {"bad checksum.car", "cut.zip", "fast.wav", "empty machine.qvstate", "caf\xE9.atr"},
                      "[CmdLine] ERROR: Error loading 'fast.wav': 'fast.wav' declares a sample rate of 4000000000 Hz",
                      "quelvansdl_load_errors.png"},
        LoadErrorCase{"broken_executable", {"broken.xex"}, nullptr, "quelvansdl_broken_executable.png"}),
    [](const ::testing::TestParamInfo<LoadErrorCase>& info) { return std::string(info.param.mpName); });

}  // namespace quelvansdl_loaderrors_window_test

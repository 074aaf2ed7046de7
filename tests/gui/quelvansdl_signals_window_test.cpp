// SIGTERM and SIGINT end the program in a real window as Quit does, without its question: the
// settings and the window's placement are saved, and a disk the machine wrote to (mounted
// virtual read-write, so the changes live in memory only) is kept as a copy under TMPDIR, its
// place on the log, the original file untouched. The disk is a boot disk of the tests' own
// (roms/writeboot.s) that writes sector 5 and then shows a white screen. Skipped without a
// display.
#include "guitestsupport.h"

#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <string>
#include <thread>

namespace quelvansdl_signals_window_test {

using guitest::HostProcess;
using guitest::Shell;

std::vector<uint8> ReadAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8>(std::istreambuf_iterator<char>(f), {});
}

struct SignalCase {
    const char* mpName;
    int mSignal;
};

class QuelvanSDLSignalTest : public guitest::ProgramWindowTest, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(QuelvanSDLSignalTest, EndsAsQuitAndKeepsTheModifiedDisk) {
    const SignalCase& c = GetParam();
    guitest::WriteProgramSettings(mDir / "");
    Shell("mkdir -p " + (mDir / "tmp"));
    const std::string disk = mDir / "writeboot.atr";
    const std::vector<uint8> original = ReadAll(QVTestBuildPath("tests/roms/writeboot.atr"));
    ASSERT_EQ(original.size(), 16u + 720 * 128);
    std::ofstream(disk, std::ios::binary).write((const char*)original.data(), (std::streamsize)original.size());

    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("TMPDIR", (mDir / "tmp").c_str(), 1);
    HostProcess program(QVTestBuildPath("frontend/QuelvanSDL"), {"--nobasic", "--bootvrw", disk},
                        mDir / "program.log", true);
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("TMPDIR");
    const std::string window = guitest::WaitForProgramWindow(program);
    ASSERT_FALSE(window.empty());
    // The boot code has written its sector once the screen is white.
    int grey = 0;
    for (const auto start = std::chrono::steady_clock::now();
         (grey = guitest::MiddleGrey(window, mDir / "shot.png")) < 150 &&
         std::chrono::steady_clock::now() - start < std::chrono::seconds(60);)
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_GE(grey, 150) << "the boot disk did not run\n" << program.Output();

    program.Signal(c.mSignal);
    EXPECT_EQ(program.Wait(60000), 0) << "ended without a question\n" << program.Output();
    const std::string log = program.Output();
    EXPECT_NE(log.find("Quelvan: ending on signal " + std::to_string(c.mSignal)), std::string::npos) << log;
    const std::string kept = "Quelvan: The modified disk in D1: is kept as ";
    const size_t at = log.find(kept);
    ASSERT_NE(at, std::string::npos) << log;
    const std::string copy = log.substr(at + kept.size(), log.find('\n', at) - at - kept.size());
    EXPECT_EQ(copy.rfind(mDir / "tmp/quelvan-kept-", 0), 0u) << copy;
    const std::vector<uint8> written = ReadAll(copy);
    ASSERT_EQ(written.size(), original.size()) << copy;
    EXPECT_EQ(std::vector<uint8>(written.begin() + 16 + 4 * 128, written.begin() + 16 + 5 * 128),
              std::vector<uint8>(128, 0xA5));
    EXPECT_EQ(ReadAll(disk), original) << "the original stays as it was";

    std::ifstream settings(mDir / "quelvan/settings.ini");
    const std::string text((std::istreambuf_iterator<char>(settings)), {});
    EXPECT_NE(text.find("[User\\QuelvanSDL\\Window Placement]"), std::string::npos) << text;
    EXPECT_NE(text.find("\"Hardware mode\""), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(Signals, QuelvanSDLSignalTest,
                         ::testing::Values(SignalCase{"sigterm", SIGTERM}, SignalCase{"sigint", SIGINT}),
                         [](const auto& info) { return std::string(info.param.mpName); });

}  // namespace quelvansdl_signals_window_test

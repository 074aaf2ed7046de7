// The program runs the host socket layer: while its window shows, its socket and lookup worker
// threads run, and it still exits cleanly. Skipped without a display.
#include "guitestsupport.h"

#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace quelvansdl_sockets_window_test {

using guitest::HostProcess;

std::set<std::string> ThreadNames(const std::string& pid) {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + pid + "/task", ec)) {
        std::string name;
        std::getline(std::ifstream(task.path() / "comm"), name);
        names.insert(name);
    }
    return names;
}

using QuelvanSDLSockets = guitest::ProgramWindowTest;

TEST_F(QuelvanSDLSockets, WorkersRunWhileTheProgramRuns) {
    const QVTestTempDir& dir = mDir;
    guitest::WriteProgramSettings(dir / "");
    HostProcess program(QVTestBuildPath("frontend/QuelvanSDL"), {"--basic"}, dir / "program.log", true);
    const std::string window = guitest::WaitForProgramWindow(program);
    ASSERT_FALSE(window.empty());
    std::string pid;
    ASSERT_EQ(guitest::Shell("xdotool getwindowpid " + window, &pid), 0);
    while (!pid.empty() && (pid.back() == '\n' || pid.back() == ' '))
        pid.pop_back();
    const std::set<std::string> names = ThreadNames(pid);
    // Thread names are cut to 15 characters.
    EXPECT_TRUE(names.count("Net socket work")) << program.Output();
    EXPECT_TRUE(names.count("Net lookup work")) << program.Output();
    program.Signal(SIGTERM);
    EXPECT_EQ(program.Wait(60000), 0) << program.Output();
}

}  // namespace quelvansdl_sockets_window_test

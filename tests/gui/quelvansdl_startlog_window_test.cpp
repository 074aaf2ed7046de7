// What the program says at its default log level while it starts in a real window and runs
// BASIC to its prompt: no line per frame, the picture's place once, one line each for a machine
// without joysticks, without the shader library and without a sound device, and none of ALSA's
// own error lines where it has no card. Skipped without a display.
#include "guitestsupport.h"

#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace quelvansdl_startlog_window_test {

using guitest::HostProcess;
using guitest::Shell;

std::vector<std::string> LinesWith(const std::string& log, const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        if (line.find(text) != std::string::npos)
            lines.push_back(line);
    }
    return lines;
}

using QuelvanSDLStartLog = guitest::ProgramWindowTest;

TEST_F(QuelvanSDLStartLog, AFewLinesAndNonePerFrame) {
    const QVTestTempDir& dir = mDir;
    guitest::WriteProgramSettings(dir / "");
    // ALSA itself, as a desktop without sound hardware has it.
    setenv("SDL_AUDIODRIVER", "alsa", 1);
    HostProcess program(QVTestBuildPath("frontend/QuelvanSDL"), {"--basic"}, dir / "program.log", true);
    unsetenv("SDL_AUDIODRIVER");
    const std::string window = guitest::WaitForProgramWindow(program);
    ASSERT_FALSE(window.empty());
    // Some hundred frames: BASIC's READY on the screen.
    ASSERT_LT(guitest::WindowDiffersFrom(window, dir / "ready.png", "quelvansdl_ready.png", 300, {60000, 8000}), 300);
    program.Signal(SIGTERM);
    EXPECT_EQ(program.Wait(60000), 0);

    const std::string log = program.Output();
    EXPECT_TRUE(LinesWith(log, "RenderAndPresent").empty()) << log;
    EXPECT_TRUE(LinesWith(log, "RenderFrame").empty()) << log;
    EXPECT_EQ(LinesWith(log, "[Main] Picture: ").size(), 1u) << log;
    EXPECT_EQ(LinesWith(log, "[librashader]").size(), 1u) << log;
    if (!LinesWith(log, "[Joystick] No joystick or gamepad found").empty()) {
        EXPECT_EQ(LinesWith(log, "[Joystick]").size(), 1u) << log;
    }
    if (LinesWith(log, "Audio initialized at").empty()) {
        EXPECT_EQ(LinesWith(log, "Sound is off").size(), 1u) << log;
        EXPECT_TRUE(LinesWith(log, "ALSA lib").empty()) << log;
    }
    EXPECT_LT(LinesWith(log, "").size(), 30u) << log;
}

}  // namespace quelvansdl_startlog_window_test

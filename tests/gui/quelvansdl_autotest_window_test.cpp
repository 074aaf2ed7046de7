// The emulator program with --autotest in a real window: a debugger script of its own boots the
// tests' boot disk (roms/writeboot.s, which turns the screen white), waits for the screen colour,
// runs a UI command (the video standard switched to PAL), saves a frame, which PIL reads back
// (autotestframe_check.py), and ends the program with status 3. Skipped without an X display.
#include "guitestsupport.h"

#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace quelvansdl_autotest_window_test {

using guitest::HostProcess;

class QuelvanSDLAutotest : public guitest::ProgramWindowTest {};

TEST_F(QuelvanSDLAutotest, ScriptBootsRunsACommandSavesAFrameAndExitsWithItsStatus) {
    guitest::WriteProgramSettings(mDir / "");
    const std::string disk = mDir / "writeboot.atr";
    const std::vector<uint8> image = QVTestReadFile(QVTestBuildPath("tests/roms/writeboot.atr"));
    ASSERT_EQ(image.size(), 16u + 720 * 128);
    std::ofstream(disk, std::ios::binary).write((const char*)image.data(), (std::streamsize)image.size());

    const std::string frame = mDir / "frame.bmp";
    const std::string script = mDir / "script.txt";
    // Each screen check runs one more frame, so the saved frame is presented before the end.
    std::ofstream(script) << ".autotest_bootimage " << disk << "\n"
                          << ".autotest_wait \"db $02C8 = $0F\"\n"
                          << ".autotest_cmd Video.ToggleStandardNTSCPAL\n"
                          << ".autotest_checkscreen\n"
                          << ".autotest_saveimage " << frame << "\n"
                          << ".autotest_checkscreen\n"
                          << ".autotest_checkscreen\n"
                          << ".autotest_checkscreen\n"
                          << ".autotest_exit 3\n";

    setenv("SDL_AUDIODRIVER", "dummy", 1);
    HostProcess program(QVTestBuildPath("frontend/QuelvanSDL"), {"--autotest", "--debugcmd", ".batch " + script},
                        mDir / "program.log", true);
    unsetenv("SDL_AUDIODRIVER");
    EXPECT_EQ(program.Wait(120000), 3) << program.Output();
    const std::string log = program.Output();
    EXPECT_NE(log.find("[UI] Frame saved to " + frame + "\n"), std::string::npos) << log;
    EXPECT_EQ(guitest::RunModel("autotestframe_check.py", frame), 0) << frame;

    std::ifstream settings(mDir / "quelvan/settings.ini");
    const std::string text((std::istreambuf_iterator<char>(settings)), {});
    EXPECT_NE(text.find("\"PAL mode\" = 1"), std::string::npos) << text;
}

}  // namespace quelvansdl_autotest_window_test

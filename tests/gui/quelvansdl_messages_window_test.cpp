// What a new user sees in the window when what was named does not run: a file that loads as
// nothing opens a message over the machine with the reason and what to do, and a 5200 named
// without a cartridge shows the placeholder that asks for one. Screens are compared with
// reviewed goldens; the program is then ended by SIGTERM. Skipped without a display.
#include "guitestsupport.h"

#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <string>
#include <vector>

namespace quelvansdl_messages_window_test {

using guitest::HostProcess;
using guitest::Shell;

struct MessageCase {
    const char* mpName;
    std::vector<std::string> mArgs;  // "@" stands for the test's folder
    const char* mpGolden;
};

class QuelvanSDLMessageTest : public guitest::ProgramWindowTest, public ::testing::WithParamInterface<MessageCase> {};

TEST_P(QuelvanSDLMessageTest, SaysWhyAndWhatToDo) {
    const MessageCase& c = GetParam();
    guitest::WriteProgramSettings(mDir / "");
    std::ofstream(mDir / "notes.txt") << "hello, this is no image\n";
    std::vector<std::string> args;
    for (const std::string& a : c.mArgs)
        args.push_back(a[0] == '@' ? mDir / a.substr(1) : a);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    HostProcess program(QVTestBuildPath("frontend/QuelvanSDL"), args, mDir / "program.log", true);
    unsetenv("SDL_AUDIODRIVER");
    const std::string window = guitest::WaitForProgramWindow(program);
    ASSERT_FALSE(window.empty());
    const std::string shot = mDir / (std::string(c.mpName) + ".png");
    EXPECT_LT(guitest::WindowDiffersFrom(window, shot, c.mpGolden, 2000, {30000, 10000}), 2000) << shot;
    program.Signal(SIGTERM);
    EXPECT_EQ(program.Wait(60000), 0) << program.Output();
}

INSTANTIATE_TEST_SUITE_P(Messages, QuelvanSDLMessageTest,
                         ::testing::Values(MessageCase{"not_an_image", {"@notes.txt"}, "quelvansdl_not_an_image.png"},
                                           MessageCase{"no_5200_cartridge",
                                                       {"--hardware", "5200"},
                                                       "quelvansdl_no_5200_cartridge.png"}),
                         [](const auto& info) { return std::string(info.param.mpName); });

}  // namespace quelvansdl_messages_window_test

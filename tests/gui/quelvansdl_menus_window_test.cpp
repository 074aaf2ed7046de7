// The emulator program's menu bar in a real window, driven through the test mode by the python
// client and watched through the bridge (tests/gui/menusprogram_check.py): every menu listed,
// a special cartridge attached, a cheat switch checked on reopening, the debugger's panes shut,
// the window sized 2x, and the bar and the File, View, Cheat and Online menus against their
// reviewed pictures.
#include "guitestsupport.h"

#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <string>

namespace quelvansdl_menus_window_test {

TEST(QuelvanSDLMenus, TheBarsMenusDriveTheProgram) {
    QVTestTempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string skip = guitest::PrepareProgramWindows(dir / "config");
    if (!skip.empty())
        GTEST_SKIP() << skip;
    std::string workdir = dir / "";
    workdir.pop_back();
    const std::string source = QVTestSourceDir(__FILE__);
    std::string out;
    const int status = QVTestRunCommand(std::string(QV_PYTHON3) + " " + source + "/menusprogram_check.py " +
                                            QVTestBuildPath("frontend/QuelvanSDL") + " " + workdir + " " + source +
                                            "/data 2>&1",
                                        &out);
    EXPECT_EQ(status, 0) << out;
    printf("%s", out.c_str());
}

}  // namespace quelvansdl_menus_window_test

// Screen text in the emulator program's real window: a mouse drag made with xdotool selects
// BASIC's READY, the copy shortcut puts it on the X clipboard, the paste shortcut types it back
// into the machine, and a drag over both rows copies both lines. The points are those of the
// first two text rows in the default window (the test checks the picture's place first).
// Skipped without a display.
#include "guitestsupport.h"

#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace quelvansdl_textcopy_window_test {

using guitest::HostProcess;
using guitest::Shell;

class QuelvanSDLTextCopyTest : public ::testing::Test {
protected:
    QVTestTempDir mDir;
    std::string mWindow;

    void SetUp() override {
        const std::string skip = guitest::PrepareProgramWindows(mDir / "");
        if (!skip.empty())
            GTEST_SKIP() << skip;
    }
    static void Settle(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
    std::string At(int x, int y) const {
        return "mousemove --window " + mWindow + " " + std::to_string(x) + " " + std::to_string(y);
    }
    // Press, two moves and release, each given frames to arrive (the sanitizer build is slow).
    void Drag(int x1, int y1, int x2, int y2) const {
        Shell("xdotool " + At(x1, y1) + " mousedown 1");
        Settle(600);
        Shell("xdotool " + At((x1 + x2) / 2, (y1 + y2) / 2));
        Settle(600);
        Shell("xdotool " + At(x2, y2));
        Settle(600);
        Shell("xdotool mouseup 1");
        Settle(600);
    }
    std::string CopySelection() const {
        Shell("xdotool key alt+shift+c");
        Settle(600);
        std::string text;
        Shell("xclip -selection clipboard -o", &text);
        return text;
    }
};

TEST_F(QuelvanSDLTextCopyTest, DraggedTextCopiesAndPastesBack) {
    Shell("mkdir -p " + (mDir / "quelvan"));
    std::ofstream(mDir / "quelvan/settings.ini")
        << "[User\\QuelvanSDL\\Profiles\\00000000]\n\"ScreenFX: Bloom enable\" = 0\n\"Keyboard: Raw mode\" = 0\n";
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    HostProcess program(QVTestBuildPath("frontend/QuelvanSDL"), {"--basic"}, mDir / "program.log", true);
    unsetenv("SDL_AUDIODRIVER");
    ASSERT_TRUE(program.WaitForOutput("Quelvan: entering main loop")) << program.Output();
    ASSERT_TRUE(program.WaitForOutput("Picture: rect=(190.4,20.8,899.1,699.3)")) << program.Output();
    std::string id;
    Shell("xdotool search --sync --onlyvisible --name '^QuelvanSDL/' | head -1", &id);
    mWindow = id.substr(0, id.find('\n'));
    ASSERT_FALSE(mWindow.empty());
    // BASIC's READY (alone it differs from the empty screen in about 1,500 pixels): the screen
    // is retaken until it shows it; a golden is written after 8 s.
    const std::string ready = mDir / "ready.png";
    ASSERT_LT(guitest::WindowDiffersFrom(mWindow, ready, "quelvansdl_ready.png", 300, {30000, 8000}), 300) << ready;
    Shell("xdotool windowactivate --sync " + mWindow);

    // READY, from its R to its Y on the first row.
    Drag(258, 82, 368, 92);
    ASSERT_EQ(CopySelection(), "READY");

    // Typed back on the cursor's row; both rows then copy as two lines. Keys reach BASIC one
    // at a time, so the copy is retried, for up to 20 s, until the line is complete.
    Shell("xdotool key alt+shift+v");
    std::string both;
    for (const auto start = std::chrono::steady_clock::now();;) {
        Drag(258, 82, 368, 115);
        both = CopySelection();
        if (both == "READY\r\nREADY" || std::chrono::steady_clock::now() - start > std::chrono::seconds(20))
            break;
        Settle(500);
    }
    EXPECT_EQ(both, "READY\r\nREADY");
}

}  // namespace quelvansdl_textcopy_window_test

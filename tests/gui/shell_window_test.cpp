// The shell's windows in the test host: the crash report viewer and the Debug Log window against
// reviewed screenshots, and the file dialogs driven by keys: the UI's own when zenity is not in
// PATH, the real zenity when it is installed. Skipped without a display.
#include "guitestsupport.h"

#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace shell_window_test {

using guitest::HostProcess;
using guitest::Shell;

// Each test gets its own temporary folder and window id. StartHost has to run first: it hands
// mWindow to the support code to fill in, and DiffersFrom and Quit work on that window. Starting a
// second host reuses both mWindow and host.log, so the first one must have ended by then.
class ShellWindow : public ::testing::Test {
protected:
    QVTestTempDir mDir;
    std::string mWindow;

    void SetUp() override {
        const std::string skip = guitest::PrepareProgramWindows(mDir / "");
        if (!skip.empty())
            GTEST_SKIP() << skip;
    }
    std::unique_ptr<HostProcess> StartHost(const std::vector<std::string>& args) {
        auto host = guitest::StartUITestHost(args, mDir / "host.log", &mWindow);
        Pause(500);
        return host;
    }
    static void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
    // Activation and input go in one xdotool call because keys typed this way reach whichever
    // window has the focus. The window is a parameter so that zenity's own window can be driven as
    // well as the host's.
    void Keys(const std::string& window, const std::string& command) {
        Shell("xdotool windowactivate --sync " + window + " " + command);
        Pause(400);
    }
    // Differing pixels against tests/gui/data/<golden>, retaken until under the limit.
    long DiffersFrom(const std::string& golden, long limit) {
        return guitest::WindowDiffersFrom(mWindow, mDir / "shot.png", golden, limit);
    }
    // Closing through the window manager only raises the exit question, whose default answer is
    // Cancel: Tab moves to Exit and Return confirms. A dialog still open would take these keys
    // instead, so tests close theirs first.
    void Quit(HostProcess& host) {
        guitest::RunAndWaitForChange(mWindow, "wmctrl -c 'Quelvan UI Test Host'");
        Keys(mWindow, "key --clearmodifiers Tab");
        Keys(mWindow, "key --clearmodifiers Return");
        EXPECT_EQ(host.Wait(60000), 0) << host.Output();
    }
    // A folder of fixed name and contents, so that the dialog's screenshot does not vary.
    static std::string DialogFolder() {
        const std::string folder = "/tmp/qv-shell-dialog";
        // Files left from an earlier run would appear in the dialog's list and change the
        // screenshot.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder + "/games");
        for (const char* name : {"game.atr", "other.XFD", "notes.txt"})
            std::ofstream(folder + "/" + name) << name;
        return folder;
    }
};

TEST_F(ShellWindow, CrashReportViewer) {
    auto host = StartHost({"--crash-report"});
    // The limit appears twice: inside the call it ends the retaking of shots, outside it decides
    // the test.
    EXPECT_LT(DiffersFrom("shell_crash_report.png", 400), 400);
    Quit(*host);
}

TEST_F(ShellWindow, DebugLogWindowAndEscape) {
    auto host = StartHost({"--debug-log"});
    EXPECT_LT(DiffersFrom("shell_debug_log.png", 400), 400);
    Keys(mWindow, "key --clearmodifiers Escape");
    // The comparison is turned round here: the shot has to move away from the golden, which shows
    // that Escape closed the log window.
    EXPECT_GT(guitest::WindowDiffersMoreThan(mWindow, mDir / "shot.png", "shell_debug_log.png", 4000), 4000);  // closed
    Quit(*host);
}

TEST_F(ShellWindow, OwnDialogWithoutZenity) {
    const std::string folder = DialogFolder();
    // An empty folder given as the search path holds no zenity, so the host falls back to its own
    // dialog.
    const std::string bin = mDir / "bin";
    std::filesystem::create_directory(bin);
    auto host = StartHost({"--path", bin, "--open-dialog", folder});
    ASSERT_TRUE(host->WaitForOutput("dialog opened"));
    EXPECT_LT(DiffersFrom("shell_file_dialog.png", 400), 400);
    Keys(mWindow, "type --delay 30 '" + folder + "/game.atr'");
    Keys(mWindow, "key --clearmodifiers Return");
    // The thread line is the last of the three result lines, so waiting for it means the other two
    // are already in the output.
    ASSERT_TRUE(host->WaitForOutput("dialog thread:")) << host->Output();
    // One search string for three lines also checks their order and that nothing comes between
    // them. The UI's own dialog answers on the main thread, zenity on a worker.
    EXPECT_NE(host->Output().find("dialog: " + folder + "/game.atr\ndialog filter: 0\ndialog thread: main\n"),
              std::string::npos)
        << host->Output();
    Quit(*host);

    auto again = StartHost({"--path", bin, "--open-dialog", folder});
    ASSERT_TRUE(again->WaitForOutput("dialog opened"));
    Pause(600);
    Keys(mWindow, "key --clearmodifiers Escape");
    ASSERT_TRUE(again->WaitForOutput("dialog thread:")) << again->Output();
    EXPECT_NE(again->Output().find("dialog: cancelled\n"), std::string::npos) << again->Output();
    Quit(*again);
}

TEST_F(ShellWindow, RealZenity) {
    if (Shell("command -v zenity") != 0)
        GTEST_SKIP() << "zenity is not installed";
    const std::string folder = DialogFolder();
    for (const bool choose : {true, false}) {
        auto host = StartHost({"--open-dialog", folder});
        ASSERT_TRUE(host->WaitForOutput("dialog opened"));
        std::string id;
        // The search blocks until a zenity window is visible. Several ids may match, so only the
        // first is kept, and the next line cuts off its newline.
        Shell("xdotool search --sync --onlyvisible --class zenity | head -1", &id);
        const std::string dialog = id.substr(0, id.find('\n'));
        ASSERT_FALSE(dialog.empty());
        Pause(1000);
        if (choose) {
            // Ctrl+L opens the location field of the GTK file chooser, where a full path can be
            // typed.
            Keys(dialog, "key --clearmodifiers ctrl+l");
            Keys(dialog, "type --delay 30 '" + folder + "/game.atr'");
            Keys(dialog, "key --clearmodifiers Return");
        } else {
            Keys(dialog, "key --clearmodifiers Escape");
        }
        ASSERT_TRUE(host->WaitForOutput("dialog thread:")) << host->Output();
        const std::string expected = choose ? "dialog: " + folder + "/game.atr\n" : "dialog: cancelled\n";
        EXPECT_NE(host->Output().find(expected + "dialog filter: -1\ndialog thread: worker\n"), std::string::npos)
            << host->Output();
        Quit(*host);
    }
}

}  // namespace shell_window_test

// The menu bar, frame copy and text paste in a real window (the test host under an X server
// with a window manager): items are clicked at the rectangles the host prints, the copied frame
// is read back from the X clipboard and compared with a screenshot. Skipped without a display.
#include "guitestsupport.h"

#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace menus_window_test {

using guitest::HostProcess;
using guitest::Shell;

class MenusWindowTest : public ::testing::Test {
protected:
    QVTestTempDir mDir;
    std::string mWindow;

    void SetUp() override {
        const std::string skip = guitest::PrepareProgramWindows(mDir / "");
        if (!skip.empty())
            GTEST_SKIP() << skip;
    }
    std::unique_ptr<HostProcess> Start(const std::vector<std::string>& args) {
        auto host = guitest::StartUITestHost(args, mDir / "host.log", &mWindow);
        Settle();
        return host;
    }
    static void Settle(int ms = 500) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
    // Clicks the middle of the item whose rectangle the host printed.
    void ClickItem(HostProcess& host, const std::string& label) {
        ASSERT_TRUE(host.WaitForOutput("item: " + label + " ")) << host.Output();
        const std::string out = host.Output();
        std::istringstream in(out.substr(out.find("item: " + label + " ") + 7 + label.size()));
        int x0, y0, x1, y1;
        in >> x0 >> y0 >> x1 >> y1;
        Shell("xdotool mousemove --window " + mWindow + " " + std::to_string((x0 + x1) / 2) + " " +
              std::to_string((y0 + y1) / 2) + " click 1");
        Settle();
    }
    std::string Screenshot(const std::string& name) {
        const std::string path = mDir / (name + ".png");
        Shell("import -window " + mWindow + " " + path);
        return path;
    }
    // Pixels of the screenshot (taken into mDir/<name>.png) differing from the reviewed golden,
    // retaken until under the limit.
    long Difference(const std::string& name, const std::string& golden, long limit) {
        return guitest::WindowDiffersFrom(mWindow, mDir / (name + ".png"), golden, limit);
    }
    static void Quit() { Shell("pkill -x -n qvuitesthost"); }
};

TEST_F(MenusWindowTest, CopiedFrameEqualsTheWindow) {
    auto host = Start({"--copy-frame", "--debug-log"});
    ASSERT_TRUE(host->WaitForOutput("[UI] Frame copied to clipboard")) << host->Output();
    std::string targets;
    Shell("xclip -selection clipboard -t TARGETS -o", &targets);
    EXPECT_NE(targets.find("image/bmp"), std::string::npos) << targets;
    const std::string bmp = mDir / "clip.bmp";
    ASSERT_EQ(Shell("xclip -selection clipboard -t image/bmp -o > " + bmp), 0);
    const std::string shot = Screenshot("window");
    // Decoded by PIL: the same size and the same pixels as the window at 1:1.
    const std::string check = std::string(QV_PYTHON3) +
                              " -c \"import sys;from PIL import Image,ImageChops;a=Image.open(sys.argv[1]).convert('RGB');"
                              "b=Image.open(sys.argv[2]).convert('RGB');print(a.size,b.size,"
                              "ImageChops.difference(a,b).getbbox() if a.size==b.size else 'size')\" " +
                              bmp + " " + shot;
    std::string out;
    Shell(check, &out);
    EXPECT_EQ(out, "(800, 600) (800, 600) None\n");
    host.reset();
    // The xclip left serving the picture goes, so later tests start from an empty clipboard.
    Shell("pkill -x xclip");
}

TEST_F(MenusWindowTest, WithoutXclipTheCopyReportsTheError) {
    auto host = Start({"--copy-frame", "--path", "/nonexistent"});
    EXPECT_TRUE(host->WaitForOutput("[UI] ERROR: Failed to copy frame to clipboard: xclip: No such file or directory",
                                    10000))
        << host->Output();
}

TEST_F(MenusWindowTest, ViewMenuClickedByLabel) {
    auto host = Start({"--menus"});
    ClickItem(*host, "View");
    ASSERT_TRUE(host->WaitForOutput("item: Show FPS ")) << host->Output();
    EXPECT_LE(Difference("view_menu", "menus_view.png", 201), 200);
    ClickItem(*host, "Show FPS");
    // The overlay in the lower right corner now shows the rate (read from the shot that matched).
    EXPECT_LE(Difference("fps", "menus_fps_overlay.png", 401), 400);
    std::string text;
    Shell("convert " + (mDir / "fps.png") + " -crop 120x40+680+560 -format '%[fx:maxima.r]' info:", &text);
    EXPECT_NE(text, "0") << "no overlay drawn";
}

}  // namespace menus_window_test

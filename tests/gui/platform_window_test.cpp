// The platform services against a real X server: SDL's message boxes answered with keys through
// xdotool (and their look against reviewed screenshots), the clipboard in both directions
// through xclip, and opening a URL through a stand-in xdg-open. Skipped without a display.
#include "guitestsupport.h"

#include <frontend/platform/uiplatform.h>

#include <support/testfiles.h>
#include <support/testpaths.h>

#include <base/text.h>
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <future>
#include <string>
#include <thread>

namespace platform_window_test {

using guitest::Shell;

class PlatformWindowTest : public ::testing::Test {
protected:
    QVTestTempDir mDir;

    void SetUp() override {
        std::string error;
        if (!guitest::InitVideo(&error) || Shell("wmctrl -m") != 0)
            GTEST_SKIP() << "no X display with a window manager (run through scripts/gui-session.sh): " << error;
        // Without a parent window SDL 2 offers the box to zenity first, when it is installed; a
        // stand-in that fails its version check keeps SDL's own X11 box, which these tests see.
        mPath = getenv("PATH") ? getenv("PATH") : "";
        const std::string bin = mDir / "nozenity";
        Shell("mkdir -p '" + bin + "' && printf '#!/bin/sh\nexit 1\n' > '" + bin + "/zenity' && chmod +x '" + bin +
              "/zenity'");
        setenv("PATH", (bin + ":" + mPath).c_str(), 1);
    }
    void TearDown() override {
        if (!mPath.empty())
            setenv("PATH", mPath.c_str(), 1);
    }

    std::string mPath;

    // Shows the box on a worker thread (it blocks), finds it by its title, optionally compares
    // its screenshot (taken into shot) with the golden into *differing, answers with the key and
    // returns what the dialog returned.
    int Answer(const wchar_t* title, uint32 mask, const std::string& key, const std::string& shot = "",
               const std::string& golden = "", long* differing = nullptr) {
        QVUIGenericDialogOptions o;
        o.mpTitle = title;
        o.mpMessage = L"Replace the disk in drive 1?";
        o.mResultMask = mask;
        o.mIconKind = 2;
        auto result = std::async(std::launch::async, [o] { return QVUIShowGenericDialog(o); });
        // The box is found through the window manager's list (it names the box by its title).
        const std::string name = KQTextWToU8(KQStringW(title)).c_str();
        std::string id;
        for (int i = 0; i < 100 && id.empty(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            Shell("wmctrl -l | grep ' " + name + "$' | head -1 | cut -d' ' -f1", &id);
            id = id.substr(0, id.find('\n'));
        }
        EXPECT_FALSE(id.empty()) << name;
        Shell("wmctrl -i -a " + id);
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        if (differing)
            *differing = guitest::WindowDiffersFrom(id, shot, golden, 300);
        Shell("xdotool key --clearmodifiers " + key);
        if (result.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << "the box did not close";
            Shell("wmctrl -i -c " + id);
            Shell("xdotool key Escape");
        }
        return result.get();
    }

    // Runs a shell command on a worker thread while this thread serves SDL's X events (the
    // clipboard owner must answer the other program's requests).
    int ShellPumping(const std::string& command, std::string* out) {
        auto result = std::async(std::launch::async, [command, out] { return Shell(command, out); });
        while (result.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
            SDL_PumpEvents();
        return result.get();
    }
    // Waits (at most about 10 s) until xclip, which serves the selection from a process of its
    // own once started, reads the clipboard back as `want`.
    bool WaitForClipboard(const std::string& want) {
        std::string out;
        for (int i = 0; i < 50; ++i) {
            if (ShellPumping("timeout 10 xclip -selection clipboard -o", &(out = "")) == 0 && out == want)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        return false;
    }
};

TEST_F(PlatformWindowTest, MessageBoxesAnswerWithReturnAndEscape) {
    const std::string yesNo = mDir / "yesno.png";
    const std::string okCancel = mDir / "okcancel.png";
    long yesNoDiffering = LONG_MAX, okCancelDiffering = LONG_MAX;
    EXPECT_EQ(Answer(L"Quelvan Yes No", 0x30, "Return", yesNo, "platform_box_yesno.png", &yesNoDiffering), 4);
    EXPECT_EQ(Answer(L"Quelvan Yes No", 0x30, "Escape"), 5);
    EXPECT_EQ(Answer(L"Quelvan OK Cancel", 0x03, "Return", okCancel, "platform_box_okcancel.png", &okCancelDiffering),
              1);
    EXPECT_EQ(Answer(L"Quelvan OK Cancel", 0x03, "Escape"), 0);
    EXPECT_EQ(Answer(L"Quelvan Allow Deny", 0x0C, "Return"), 2);
    EXPECT_EQ(Answer(L"Quelvan Allow Deny", 0x0C, "Escape"), 3);
    EXPECT_EQ(Answer(L"Quelvan OK", 0x00, "Return"), 1);
    EXPECT_LT(yesNoDiffering, 300) << yesNo;
    EXPECT_LT(okCancelDiffering, 300) << okCancel;
}

TEST_F(PlatformWindowTest, ClipboardBothWays) {
    if (Shell("command -v xclip") != 0)
        GTEST_SKIP() << "xclip missing (scripts/setup.sh installs it)";
    QVCopyTextToClipboard(nullptr, L"Quelvan \u00e9t\u00e9 \u2192 clip");
    // Our claim on the selection reaches the X server when SDL next talks to it.
    SDL_PumpEvents();
    std::string out;
    EXPECT_EQ(ShellPumping("timeout 10 xclip -selection clipboard -o", &out), 0);
    EXPECT_EQ(out, "Quelvan \xC3\xA9t\xC3\xA9 \xE2\x86\x92 clip");
    EXPECT_TRUE(QVUIClipIsTextAvailable());

    // Empty text is not put on the clipboard.
    QVCopyTextToClipboard(nullptr, L"");
    QVCopyTextToClipboard(nullptr, (const char*)nullptr);
    ShellPumping("timeout 10 xclip -selection clipboard -o", &(out = ""));
    EXPECT_EQ(out, "Quelvan \xC3\xA9t\xC3\xA9 \xE2\x86\x92 clip");

    // From another program: the text up to the first NUL.
    const std::string file = mDir / "clip.bin";
    std::ofstream(file, std::ios::binary).write("from xclip \xE2\x9C\x93\0tail", 18);
    // xclip stays behind to serve the selection: its output must not hold the pipe open.
    ASSERT_EQ(Shell("xclip -selection clipboard -i < '" + file + "' > /dev/null"), 0);
    ASSERT_TRUE(WaitForClipboard(std::string("from xclip \xE2\x9C\x93\0tail", 18)));
    KQStringW text;
    ASSERT_TRUE(QVUIClipGetText(text));
    EXPECT_STREQ(KQTextWToU8(text).c_str(), "from xclip \xE2\x9C\x93");
    KQStringA narrow("untouched");
    bool unicode = false;
    ASSERT_TRUE(QVUIClipGetText(narrow, text, unicode));
    EXPECT_TRUE(unicode);
    EXPECT_STREQ(narrow.c_str(), "untouched");

    // An empty clipboard leaves the output as it was.
    ASSERT_EQ(Shell("printf '' | xclip -selection clipboard -i > /dev/null"), 0);
    ASSERT_TRUE(WaitForClipboard(""));
    text = L"kept";
    EXPECT_FALSE(QVUIClipGetText(text));
    EXPECT_STREQ(KQTextWToU8(text).c_str(), "kept");
}

TEST_F(PlatformWindowTest, URLGoesToTheSystemHandler) {
    const std::string bin = mDir / "bin";
    const std::string record = mDir / "opened.txt";
    ASSERT_EQ(Shell("mkdir -p '" + bin + "'"), 0);
    std::ofstream(bin + "/xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << record << "'\n";
    ASSERT_EQ(Shell("chmod +x '" + bin + "/xdg-open'"), 0);
    setenv("PATH", (bin + ":" + mPath).c_str(), 1);
    QVLaunchURL(nullptr);
    QVLaunchURL(L"");
    QVLaunchURL(L"https://example.invalid/a b?x=\u00e9&y='1'");
    std::string opened;
    for (int i = 0; i < 100 && opened.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::ifstream in(record);
        opened.assign(std::istreambuf_iterator<char>(in), {});
    }
    EXPECT_EQ(opened, "https://example.invalid/a b?x=\xC3\xA9&y='1'\n");
}

}  // namespace platform_window_test

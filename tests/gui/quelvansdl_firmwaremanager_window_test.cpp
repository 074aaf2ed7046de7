// The emulator program's Firmware window in a real window, driven through the test mode: by the
// python client (tests/gui/firmwaremanagerprogram_check.py), opened from the firmware page of
// Configure System, an image of our own XL/XE operating system added through "Add..." and the
// edit dialog, listed under its type and removed again, the window against its reviewed
// pictures; and here, the same image dropped on the window as a file manager drops it (XDND)
// goes to the add flow instead of booting.
#include "guitestsupport.h"

#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace quelvansdl_firmwaremanager_window_test {

TEST(QuelvanSDLFirmwareManager, TheFirmwarePageOpensTheWindowAndAnImageIsAddedAndRemoved) {
    QVTestTempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string skip = guitest::PrepareProgramWindows(dir / "config");
    if (!skip.empty())
        GTEST_SKIP() << skip;
    std::string workdir = dir / "";
    workdir.pop_back();
    const std::string source = QVTestSourceDir(__FILE__);
    std::string out;
    const int status = QVTestRunCommand(std::string(QV_PYTHON3) + " " + source + "/firmwaremanagerprogram_check.py " +
                                            QVTestBuildPath("frontend/QuelvanSDL") + " " + workdir + " " + source +
                                            "/data " + QVTestBuildPath("firmware/osxl.bin") + " 2>&1",
                                        &out);
    EXPECT_EQ(status, 0) << out;
    printf("%s", out.c_str());
}

// One connection to the program's test-mode server: a command line out, its reply line back.
class TestModeLine {
public:
    explicit TestModeLine(const std::string& path) {
        mFd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr = {};
        addr.sun_family = AF_UNIX;
        snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
        for (int i = 0; i < 600 && mFd >= 0; ++i) {
            if (connect(mFd, (const sockaddr*)&addr, sizeof addr) == 0) {
                mOk = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        timeval timeout = {60, 0};
        if (mFd >= 0)
            setsockopt(mFd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    }
    ~TestModeLine() {
        if (mFd >= 0)
            close(mFd);
    }
    bool ok() const { return mOk; }
    std::string Command(const std::string& line) {
        const std::string out = line + "\n";
        if (send(mFd, out.data(), out.size(), MSG_NOSIGNAL) != (ssize_t)out.size())
            return {};
        for (;;) {
            const size_t end = mPending.find('\n');
            if (end != std::string::npos) {
                std::string reply = mPending.substr(0, end);
                mPending.erase(0, end + 1);
                return reply;
            }
            char buf[65536];
            const ssize_t got = recv(mFd, buf, sizeof buf, 0);
            if (got <= 0)
                return {};
            mPending.append(buf, (size_t)got);
        }
    }
    // Waits (frame by frame, up to 600) for an item with the label in the window.
    bool WaitForItem(const std::string& window, const std::string& label) {
        for (int i = 0; i < 600; ++i) {
            if (Command("list_items \"" + window + "\"").find("\"label\":\"" + label + "\"") != std::string::npos)
                return true;
            Command("wait_frames 1");
        }
        return false;
    }
    bool Click(const std::string& window, const std::string& label) {
        const bool ok = Command("click \"" + window + "\" \"" + label + "\"").find("\"ok\":true") != std::string::npos;
        Command("wait_frames 4");
        return ok;
    }

private:
    int mFd = -1;
    bool mOk = false;
    std::string mPending;
};

int JsonInt(const std::string& reply, const char* name) {
    const size_t at = reply.find(std::string("\"") + name + "\":");
    return at == std::string::npos ? -1 : atoi(reply.c_str() + at + strlen(name) + 3);
}

TEST(QuelvanSDLFirmwareManager, AFileDroppedOnTheWindowIsAddedNotBooted) {
    QVTestTempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string skip = guitest::PrepareProgramWindows(dir / "config");
    if (!skip.empty())
        GTEST_SKIP() << skip;
    const std::string image = dir / "dropped.rom";
    std::filesystem::copy_file(QVTestBuildPath("firmware/osxl.bin"), image);
    guitest::Shell("xdotool mousemove 1919 1079");
    guitest::HostProcess program(QVTestBuildPath("frontend/QuelvanSDL"), {"--test-mode"}, dir / "program.log", true);
    const std::string window = guitest::WaitForProgramWindow(program);
    ASSERT_FALSE(window.empty());
    std::string pid;
    guitest::Shell("xdotool getwindowpid " + window, &pid);
    TestModeLine ui("/tmp/quelvan-test-" + std::to_string(atoi(pid.c_str())) + ".sock");
    ASSERT_TRUE(ui.ok()) << program.Output();

    ui.Command("pause");
    ui.Command("open_dialog SystemConfig");
    ASSERT_TRUE(ui.WaitForItem("Configure System", "Firmware"));
    ASSERT_TRUE(ui.Click("Configure System", "Firmware"));
    ASSERT_TRUE(ui.WaitForItem("Configure System", "Firmware Manager..."));
    ASSERT_TRUE(ui.Click("Configure System", "Firmware Manager..."));
    ASSERT_TRUE(ui.WaitForItem("Firmware###FirmwareMgr", "Add..."));

    // The window is centred in the program's. A drop lands where the pointer is, as the user's
    // drag leaves it: over the middle, inside the Firmware window.
    guitest::Shell("xdotool mousemove --window " + window + " 640 360");
    ASSERT_TRUE(guitest::DropFileOnWindow(window, image)) << program.Output();
    ASSERT_TRUE(ui.WaitForItem("Edit Firmware Settings###FwEdit", "OK")) << program.Output();
    ASSERT_TRUE(ui.Click("Edit Firmware Settings###FwEdit", "OK"));

    // Under the XL/XE OS filter (the combo is the window's first line, clicked with xdotool) the
    // dropped image is listed beside the built-in one.
    const std::string rect = ui.Command("query_window \"Firmware###FirmwareMgr\"");
    const int x = JsonInt(rect, "x"), y = JsonInt(rect, "y");
    ASSERT_GE(x, 0) << rect;
    guitest::Shell("xdotool mousemove --window " + window + " " + std::to_string(x + 40) + " " + std::to_string(y + 37) +
                   " click 1");
    ASSERT_TRUE(ui.WaitForItem("##Combo", "XL/XE OS"));
    ASSERT_TRUE(ui.Click("##Combo", "XL/XE OS"));
    EXPECT_TRUE(ui.WaitForItem("Firmware###FirmwareMgr", "dropped (dropped.rom)"));
    // Nothing was booted (a boot would have loaded it as a cartridge and said so).
    EXPECT_EQ(program.Output().find("dropped.rom\" has no cartridge header"), std::string::npos) << program.Output();
}

}  // namespace quelvansdl_firmwaremanager_window_test

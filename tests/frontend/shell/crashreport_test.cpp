/*
 * Checks the life of a crash report: blocks appended to a file, the file loaded into a viewer at
 * the next start and renamed with a ".seen" suffix, and a report shown at once in the running
 * session. The report state is global, so it is reset around each test, and a reset in mid-test
 * stands for a restart, since the files in the scoped config directory remain.
 */
#include "shelltestsupport.h"

#include <frontend/shell/crashreport.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace crashreport_test {

class CrashReport : public ::testing::Test {
protected:
    void SetUp() override { QVCrashReportResetForTests(); }
    void TearDown() override { QVCrashReportResetForTests(); }

    std::string Report() const { return mConfig.Path() + "/last_crash.txt"; }
    std::string Seen() const { return mConfig.Path() + "/last_crash.txt.seen"; }
    static std::string Slurp(const std::string& path) {
        const std::vector<uint8> data = QVTestReadFile(path);
        return std::string(data.begin(), data.end());
    }

    ShellScopedConfigDir mConfig;
};

// The two blocks land in one file, and a null phase or message is written as "?".
TEST_F(CrashReport, BlocksAreWrittenAsPythonExpects) {
    QVCrashReportWrite("firmware load", "no ROM");
    QVCrashReportWrite(nullptr, nullptr);
    std::string out;
    QVTestRunCommand(std::string(QV_PYTHON3) + " " + QVTestSourceDir(__FILE__) + "/data/check_crashreport.py " +
                         Report() + " 'firmware load' 'no ROM' '?' '?'",
                     &out);
    EXPECT_EQ(out, "ok\n");
}

TEST_F(CrashReport, TheNextStartShowsTheReportOnceAndSetsTheFileAside) {
    QVCrashReportWrite("main loop", "first");
    QVCrashReportWrite("main loop", "second");
    const std::string written = Slurp(Report());
    // An older set-aside report must be replaced, not block the move or be appended to.
    std::ofstream(Seen()) << "an older report";

    QVCrashReportLoadPrevious();
    EXPECT_TRUE(QVCrashReportIsViewerOpen());
    EXPECT_EQ(QVCrashReportGetText(), written);
    EXPECT_FALSE(std::filesystem::exists(Report()));
    EXPECT_EQ(Slurp(Seen()), written);

    QVCrashReportResetForTests();
    QVCrashReportLoadPrevious();
    EXPECT_FALSE(QVCrashReportIsViewerOpen());
    EXPECT_EQ(QVCrashReportGetText(), "");
}

TEST_F(CrashReport, LoadingIsCappedAndAnEmptyFileOpensNoViewer) {
    // Letters at every 97th position make the text uneven, so loading the wrong part would be
    // noticed. Only the first 262144 of the 300000 bytes are shown, yet the whole file is set
    // aside.
    std::string big(300000, 'x');
    for (size_t i = 0; i < big.size(); i += 97)
        big[i] = (char)('a' + i % 26);
    std::ofstream(Report(), std::ios::binary) << big;
    QVCrashReportLoadPrevious();
    EXPECT_TRUE(QVCrashReportGetText() == big.substr(0, 262144));
    EXPECT_TRUE(Slurp(Seen()) == big);

    QVCrashReportResetForTests();
    // Opening the stream is enough to create the empty file.
    std::ofstream(Report(), std::ios::binary).flush();
    QVCrashReportLoadPrevious();
    EXPECT_FALSE(QVCrashReportIsViewerOpen());
    EXPECT_TRUE(std::filesystem::exists(Seen()));
    EXPECT_FALSE(std::filesystem::exists(Report()));
}

TEST_F(CrashReport, ShowNowAppendsACutBlockAndTheViewerDraws) {
    ShellHeadlessImGui ui;
    ui.Frame(QVCrashReportRender);
    EXPECT_EQ(ui.FindWindow("Crash report"), nullptr);

    QVCrashReportShowNow("audio init", nullptr);
    const std::string first = "=== Quelvan crash report (this session) ===\nPhase:   audio init\nMessage: ?\n\n";
    EXPECT_EQ(QVCrashReportGetText(), first);
    QVCrashReportShowNow(nullptr, std::string(400, 'm').c_str());
    // The second block is cut to 255 characters. Its header, phase line and message label take 64,
    // so 191 of the 400 letters remain and the closing newlines are lost.
    const std::string second = "=== Quelvan crash report (this session) ===\nPhase:   ?\nMessage: " + std::string(400, 'm');
    EXPECT_EQ(QVCrashReportGetText(), first + "\n" + second.substr(0, 255));

    ui.Frame(QVCrashReportRender);
    ImGuiWindow* window = ui.FindWindow("Crash report");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->Size.x, 700.0f);
    EXPECT_EQ(window->Size.y, 500.0f);
}

}  // namespace crashreport_test

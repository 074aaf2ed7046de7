// Typing into the emulator program in a real window: xdotool types on the X keyboard, and the
// built-in BASIC shows the line. With the Natural layout the typed characters count, whatever
// the host layout (us or de, where Y and Z swap places and ';' is Shift+','); with the Raw
// layout the key positions of a US keyboard count for keys whose character the key map does
// not know. Typed at 20 keys a second, every key arrives, also when the machine runs only 20
// frames a second. Screens are compared with reviewed goldens (skipped without a display).
#include "guitestsupport.h"

#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace quelvansdl_typing_window_test {

using guitest::HostProcess;
using guitest::Shell;

// BASIC's READY alone differs from the empty screen in about 1,500 pixels.
constexpr long kReadyLimit = 300;

struct TypingCase {
    const char* mpName;
    const char* mpHostLayout;  // setxkbmap
    int mLayoutMode;           // the emulator's key map: 0 Natural, 1 Raw
    const char* mpGolden;
};

class QuelvanSDLTypingTest : public ::testing::TestWithParam<TypingCase> {
protected:
    QVTestTempDir mDir;

    void SetUp() override {
        const std::string skip = guitest::PrepareProgramWindows(mDir / "");
        if (!skip.empty())
            GTEST_SKIP() << skip;
    }
    void TearDown() override { Shell("setxkbmap us"); }
};

TEST_P(QuelvanSDLTypingTest, TypedLineShowsOnTheScreen) {
    const TypingCase& c = GetParam();
    Shell("mkdir -p " + (mDir / "quelvan"));
    // Bloom draws nothing on this driver yet; Cooked keyboard mode.
    std::ofstream(mDir / "quelvan/settings.ini")
        << "[User\\QuelvanSDL\\Profiles\\00000000]\n\"ScreenFX: Bloom enable\" = 0\n\"Keyboard: Raw mode\" = 0\n"
        << "\"Keyboard: Layout mode\" = " << c.mLayoutMode << "\n";
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    HostProcess program(QVTestBuildPath("frontend/QuelvanSDL"), {"--basic"}, mDir / "program.log", true);
    unsetenv("SDL_AUDIODRIVER");
    ASSERT_TRUE(program.WaitForOutput("Quelvan: entering main loop")) << program.Output();
    std::string id;
    Shell("xdotool search --sync --onlyvisible --name '^QuelvanSDL/' | head -1", &id);
    const std::string window = id.substr(0, id.find('\n'));
    ASSERT_FALSE(window.empty());
    ASSERT_EQ(Shell(std::string("setxkbmap ") + c.mpHostLayout), 0);
    // BASIC's READY first (the screen retaken until it shows it; a golden is written after
    // 8 s); then one key at a time, slower than the sanitizer build's frames (keys typed within
    // one emulated frame replace each other, as on the machine).
    const std::string ready = mDir / (std::string(c.mpName) + "_ready.png");
    ASSERT_LT(guitest::WindowDiffersFrom(window, ready, "quelvansdl_ready.png", kReadyLimit, {30000, 8000}),
              kReadyLimit)
        << ready;
    Shell("xdotool windowactivate --sync " + window + " type --delay 900 'PRINT 7*6;\"ZY;\"'");
    Shell("xdotool key --delay 900 Return");

    // The machine may still be taking the last keys: the shot is retaken for up to 20 s.
    const std::string shot = mDir / (std::string(c.mpName) + ".png");
    EXPECT_LT(guitest::WindowDiffersFrom(window, shot, c.mpGolden, 2000, {20000, 5000}), 2000) << shot;
}

// us and de type the same characters through the Natural layout: 42ZY; under the line. Through
// the Raw layout on de, ';' (Shift and the comma key) is Shift+',' = '[' and '*' (Shift and the
// key right of P) is Shift+'=' = '|'; letters follow their characters in both layouts.
INSTANTIATE_TEST_SUITE_P(Layouts, QuelvanSDLTypingTest,
                         ::testing::Values(TypingCase{"typing_us_natural", "us", 0, "quelvansdl_typed_natural.png"},
                                           TypingCase{"typing_de_natural", "de", 0, "quelvansdl_typed_natural.png"},
                                           TypingCase{"typing_de_raw", "de", 1, "quelvansdl_typed_de_raw.png"}),
                         [](const auto& info) { return std::string(info.param.mpName); });

// Typing at 20 keys a second (xdotool's 50 ms between keys) in the default keyboard mode: the
// whole line reaches BASIC, at the machine's normal speed and at a third of it, 20 frames a
// second, where keys come as fast as frames and two often fall between the same two frames (they
// replaced each other before the machine took them: "ABDFHJ..."). One character lost changes
// the screen in some 600 pixels (its echo and the printed line).
struct FastCase {
    const char* mpName;
    int mSpeedPercent;
};

class QuelvanSDLFastTypingTest : public guitest::ProgramWindowTest, public ::testing::WithParamInterface<FastCase> {};

TEST_P(QuelvanSDLFastTypingTest, NoKeyIsLost) {
    const FastCase& c = GetParam();
    guitest::WriteProgramSettings(mDir / "", "\"Speed: Frame rate modifier\" = " + std::to_string(c.mSpeedPercent) + "\n");
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    HostProcess program(QVTestBuildPath("frontend/QuelvanSDL"), {"--basic"}, mDir / "program.log", true);
    unsetenv("SDL_AUDIODRIVER");
    const std::string window = guitest::WaitForProgramWindow(program);
    ASSERT_FALSE(window.empty());
    const std::string ready = mDir / (std::string(c.mpName) + "_ready.png");
    ASSERT_LT(guitest::WindowDiffersFrom(window, ready, "quelvansdl_ready.png", kReadyLimit, {60000, 8000}),
              kReadyLimit)
        << ready;
    Shell("xdotool windowactivate --sync " + window +
          " type --delay 50 'PRINT \"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789\"'");
    Shell("xdotool key Return");
    const std::string shot = mDir / (std::string(c.mpName) + ".png");
    EXPECT_LT(guitest::WindowDiffersFrom(window, shot, "quelvansdl_typed_fast.png", 250, {30000, 8000}), 250) << shot;
}

INSTANTIATE_TEST_SUITE_P(Speeds, QuelvanSDLFastTypingTest,
                         ::testing::Values(FastCase{"typing_fast", 100}, FastCase{"typing_fast_20fps", 33}),
                         [](const auto& info) { return std::string(info.param.mpName); });

}  // namespace quelvansdl_typing_window_test

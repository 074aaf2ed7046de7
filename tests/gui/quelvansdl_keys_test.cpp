// The program's default keys in a real window, driven with xdotool: Alt+Enter fills the screen
// and gives the window back; F9 pauses the machine (even warp then runs nothing); F1 warps while
// held. The machine runs at a tenth of its speed a cartridge that counts frames and turns the
// screen white after 768 of them, which then takes 128 s unless warped; while Select (F3) is
// held it counts from 0 again and shows grey, so that the test knows the count without timing
// the program's start.
#include "guitestsupport.h"

#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace quelvansdl_keys_test {

using guitest::HostProcess;
using guitest::Shell;
using Clock = std::chrono::steady_clock;

// A standard 8K cartridge: ANTIC's DMA off and a black border, then one count per VCOUNT wrap;
// while Select is held the count restarts every frame and the border is grey ($06); at 3 x 256
// frames the border turns white for good.
std::vector<uint8> FrameCounterCartridge() {
    std::vector<uint8> code = {0xA9, 0x00, 0x85, 0x80, 0x85, 0x81, 0x8D, 0x00, 0xD4, 0x8D, 0x2F, 0x02,
                               0x8D, 0xC8, 0x02, 0x8D, 0x1A, 0xD0};
    const uint16 loop = (uint16)(0xA000 + code.size());
    code.insert(code.end(), {0xAD, 0x0B, 0xD4, 0xD0, 0xFB,   // wait for VCOUNT = 0
                             0xAD, 0x0B, 0xD4, 0xF0, 0xFB,   // and for it to leave 0
                             0xE6, 0x80, 0xD0, 0x02, 0xE6, 0x81,
                             0xA2, 0x00,                     // black
                             0xAD, 0x1F, 0xD0, 0x29, 0x02,   // CONSOL: Select reads 0 when held
                             0xD0, 0x06,                     // not held: keep counting
                             0x85, 0x80, 0x85, 0x81,         // held: the count back to 0
                             0xA2, 0x06,                     // and grey
                             0x8E, 0x1A, 0xD0, 0x8E, 0xC8, 0x02,
                             0xA5, 0x81, 0xC9, 0x03, 0xB0, 0x03, 0x4C, (uint8)loop, (uint8)(loop >> 8)});
    const uint16 done = (uint16)(0xA000 + code.size());
    code.insert(code.end(), {0xA9, 0x0F, 0x8D, 0x1A, 0xD0, 0x8D, 0xC8, 0x02, 0x4C, (uint8)done, (uint8)(done >> 8)});
    const uint16 init = (uint16)(0xA000 + code.size());
    code.push_back(0x60);
    std::vector<uint8> rom(8192, 0xFF);
    std::copy(code.begin(), code.end(), rom.begin());
    const uint8 trailer[] = {0x00, 0xA0, 0x00, 0x04, (uint8)init, (uint8)(init >> 8)};
    std::copy(std::begin(trailer), std::end(trailer), rom.end() - 6);
    uint32 sum = 0;
    for (uint8 b : rom)
        sum += b;
    std::vector<uint8> car = {'C', 'A', 'R', 'T', 0, 0, 0, 1, (uint8)(sum >> 24), (uint8)(sum >> 16),
                              (uint8)(sum >> 8), (uint8)sum, 0, 0, 0, 0};
    car.insert(car.end(), rom.begin(), rom.end());
    return car;
}

void Settle(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

double SecondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// The mean grey of the window's middle (0-255).
// The middle's grey for the border colour $06 (about 90 here; black about 0, white $0F about 200).
bool IsSelectGrey(int grey) { return grey >= 40 && grey < 140; }

// Waits up to 10 s for xdotool to report the window's geometry; the last report.
std::string WaitForGeometry(const std::string& window, const std::string& expected) {
    std::string geometry;
    for (const Clock::time_point start = Clock::now(); SecondsSince(start) < 10; Settle(250)) {
        Shell("xdotool getwindowgeometry " + window, &geometry);
        if (geometry.find(expected) != std::string::npos)
            break;
    }
    return geometry;
}

TEST(QuelvanSDLKeys, AltEnterF9AndF1) {
    QVTestTempDir dir;
    const std::string skip = guitest::PrepareProgramWindows(dir / "");
    if (!skip.empty())
        GTEST_SKIP() << skip;
    // The OpenGL bloom pass draws nothing on this driver yet (see the boot test). Normal speed
    // is 10%, so that warp stands out by far even when a loaded machine emulates slowly.
    Shell("mkdir -p " + (dir / "quelvan"));
    std::ofstream(dir / "quelvan/settings.ini")
        << "[User\\QuelvanSDL\\Profiles\\00000000]\n\"ScreenFX: Bloom enable\" = 0\n"
        << "\"Speed: Frame rate modifier\" = 10\n";
    const std::vector<uint8> car = FrameCounterCartridge();
    const std::string cart = dir / "counter.car";
    std::ofstream(cart, std::ios::binary).write((const char*)car.data(), (std::streamsize)car.size());

    HostProcess program(QVTestBuildPath("frontend/QuelvanSDL"), {cart}, dir / "program.log", true);
    ASSERT_TRUE(program.WaitForOutput("Quelvan: entering main loop")) << program.Output();
    std::string id;
    Shell("xdotool search --sync --onlyvisible --name '^QuelvanSDL/' | head -1", &id);
    const std::string window = id.substr(0, id.find('\n'));
    ASSERT_FALSE(window.empty());
    std::string title;
    Shell("xdotool getwindowname " + window, &title);
    EXPECT_EQ(title.rfind("QuelvanSDL/Linux/x64 dev [prerelease] [XL/XE Computer] - XL / NTSC / ", 0), 0u) << title;
    const std::string png = dir / "shot.png";

    // Select held until the screen shows grey: the machine has seen it, and counts from 0 again
    // every frame until the pause. However slowly the program started, the count is known. The
    // key is pressed afresh until then: a program that loses the focus while starting up lets
    // go of the keys held.
    int grey = -1;
    for (const Clock::time_point held = Clock::now(); SecondsSince(held) < 60;) {
        Shell("xdotool windowactivate --sync " + window + " keyup F3 keydown F3");
        Settle(500);
        if (IsSelectGrey(grey = guitest::MiddleGrey(window, png)))
            break;
    }
    ASSERT_TRUE(IsSelectGrey(grey)) << grey << ": the machine did not show Select held\n" << program.Output();

    // F9: paused; Select released, and F1 held for 4 s then runs nothing (one frame would turn
    // the screen black).
    Shell("xdotool windowactivate --sync " + window + " key --clearmodifiers F9");
    Shell("xdotool keyup F3");
    Settle(300);
    EXPECT_TRUE(IsSelectGrey(grey = guitest::MiddleGrey(window, png))) << grey;
    Shell("xdotool windowactivate --sync " + window + " keydown F1");
    Settle(4000);
    Shell("xdotool keyup F1");
    EXPECT_TRUE(IsSelectGrey(grey = guitest::MiddleGrey(window, png))) << grey << ": the machine ran while paused";

    // F9 again: running from a count of at most 1, with F1 held. Unwarped, the pacer runs at
    // most 5.99 frames a second of wall time (plus the two frame periods it may catch up),
    // however loaded the machine: white within kNormalSpeedLimit of the resume can only come
    // from warp, which needs no more than 13 frames a second for it.
    constexpr double kNormalSpeedLimit = 60;  // (60 + 0.34) x 5.99 + 2 = 364 < 768 frames
    const Clock::time_point resumed = Clock::now();
    Shell("xdotool windowactivate --sync " + window + " key --clearmodifiers F9");
    Shell("xdotool windowactivate --sync " + window + " keydown F1");
    double seen = 0;
    while ((grey = guitest::MiddleGrey(window, png)) < 150 && (seen = SecondsSince(resumed)) < kNormalSpeedLimit)
        Settle(250);
    if (grey >= 150)
        seen = SecondsSince(resumed);
    Shell("xdotool keyup F1");
    EXPECT_GE(grey, 150) << "no warp while F1 was held";
    EXPECT_LT(seen, kNormalSpeedLimit) << "white only after " << seen << " s: no faster than normal speed";

    // Alt+Enter fills the screen, and again gives the 1280 x 720 window back.
    std::string screen;
    Shell("xdotool getdisplaygeometry", &screen);
    const std::string screenSize = screen.substr(0, screen.find('\n'));
    ASSERT_EQ(screenSize.find(' ') != std::string::npos, true) << screen;
    const std::string expectFull = "Geometry: " + screenSize.substr(0, screenSize.find(' ')) + "x" +
                                   screenSize.substr(screenSize.find(' ') + 1);
    Shell("xdotool windowactivate --sync " + window + " key --clearmodifiers alt+Return");
    std::string geometry = WaitForGeometry(window, expectFull);
    EXPECT_NE(geometry.find(expectFull), std::string::npos) << geometry << " vs " << expectFull;
    Shell("xdotool windowactivate --sync " + window + " key --clearmodifiers alt+Return");
    geometry = WaitForGeometry(window, "Geometry: 1280x720");
    EXPECT_NE(geometry.find("Geometry: 1280x720"), std::string::npos) << geometry;
}

}  // namespace quelvansdl_keys_test

// The program's default keys in a real window, driven with xdotool: Alt+Enter fills the screen
// and gives the window back; F9 pauses the machine (even warp then runs nothing); F1 warps while
// held. The machine runs a cartridge that counts frames and turns the screen white after 768 of
// them, which takes 12.8 s at normal speed.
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
// at 3 x 256 frames the border turns white for good.
std::vector<uint8> FrameCounterCartridge() {
    std::vector<uint8> code = {0xA9, 0x00, 0x85, 0x80, 0x85, 0x81, 0x8D, 0x00, 0xD4, 0x8D, 0x2F, 0x02,
                               0x8D, 0xC8, 0x02, 0x8D, 0x1A, 0xD0};
    const uint16 loop = (uint16)(0xA000 + code.size());
    code.insert(code.end(), {0xAD, 0x0B, 0xD4, 0xD0, 0xFB,   // wait for VCOUNT = 0
                             0xAD, 0x0B, 0xD4, 0xF0, 0xFB,   // and for it to leave 0
                             0xE6, 0x80, 0xD0, 0x02, 0xE6, 0x81,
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
int MiddleGrey(const std::string& window, const std::string& png) {
    Shell("import -window " + window + " " + png);
    std::string out;
    Shell("convert " + png + " -crop 200x200+540+260 -resize 1x1 -colorspace Gray -format '%[fx:int(255*p{0,0}.r)]' info:",
          &out);
    return out.empty() ? -1 : std::stoi(out);
}

TEST(QuelvanSDLKeys, AltEnterF9AndF1) {
    QVTestTempDir dir;
    const std::string skip = guitest::PrepareProgramWindows(dir / "");
    if (!skip.empty())
        GTEST_SKIP() << skip;
    // The OpenGL bloom pass draws nothing on this driver yet (see the boot test).
    Shell("mkdir -p " + (dir / "quelvan"));
    std::ofstream(dir / "quelvan/settings.ini")
        << "[User\\QuelvanSDL\\Profiles\\00000000]\n\"ScreenFX: Bloom enable\" = 0\n";
    const std::vector<uint8> car = FrameCounterCartridge();
    const std::string cart = dir / "counter.car";
    std::ofstream(cart, std::ios::binary).write((const char*)car.data(), (std::streamsize)car.size());

    const Clock::time_point start = Clock::now();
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

    // F9: paused; F1 held for 4 s then runs nothing.
    Shell("xdotool windowactivate --sync " + window + " key --clearmodifiers F9");
    const double pausedAt = SecondsSince(start);
    // Normal speed then counts at most (5.5 + 7) x 60 = 750 frames before the last look below.
    ASSERT_LT(pausedAt, 5.5) << "the machine ran too long before the pause to tell warp from normal speed";
    Settle(300);
    EXPECT_LT(MiddleGrey(window, png), 60);
    Shell("xdotool windowactivate --sync " + window + " keydown F1");
    Settle(4000);
    Shell("xdotool keyup F1");
    EXPECT_LT(MiddleGrey(window, png), 60) << "the machine ran while paused";

    // F9 again: running; F1 held reaches 768 frames within 7 s.
    Shell("xdotool windowactivate --sync " + window + " key --clearmodifiers F9");
    const Clock::time_point resumed = Clock::now();
    Shell("xdotool windowactivate --sync " + window + " keydown F1");
    int grey = -1;
    while (SecondsSince(resumed) < 7.0 && (grey = MiddleGrey(window, png)) < 150)
        Settle(250);
    Shell("xdotool keyup F1");
    EXPECT_GE(grey, 150) << "no warp while F1 was held";

    // Alt+Enter fills the screen, and again gives the 1280 x 720 window back.
    std::string screen, geometry;
    Shell("xdotool getdisplaygeometry", &screen);
    const std::string screenSize = screen.substr(0, screen.find('\n'));
    ASSERT_EQ(screenSize.find(' ') != std::string::npos, true) << screen;
    const std::string expectFull = "Geometry: " + screenSize.substr(0, screenSize.find(' ')) + "x" +
                                   screenSize.substr(screenSize.find(' ') + 1);
    Shell("xdotool windowactivate --sync " + window + " key --clearmodifiers alt+Return");
    Settle(800);
    Shell("xdotool getwindowgeometry " + window, &geometry);
    EXPECT_NE(geometry.find(expectFull), std::string::npos) << geometry << " vs " << expectFull;
    Shell("xdotool windowactivate --sync " + window + " key --clearmodifiers alt+Return");
    Settle(800);
    Shell("xdotool getwindowgeometry " + window, &geometry);
    EXPECT_NE(geometry.find("Geometry: 1280x720"), std::string::npos) << geometry;
}

}  // namespace quelvansdl_keys_test

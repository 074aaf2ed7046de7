// The emulator program in a real window, reaching the services it is wired to as a user does:
// a state saved from the File menu and loaded back, the quick state through keys bound to its
// commands, a 5200 boot whose switch leaves the XL/XE profile an XL/XE after a restart, a tape a
// program wrote saved from the File menu, the Devices page's Copy on the X clipboard, the
// Program Error dialog over a program that stops the CPU with KIL, and a raw 8 KB cartridge of
// our own dropped and booted in the mode chosen in the mapper window. The programs and files are our own; the file dialogs are answered by
// a zenity of the test's (what the user picks), the window is driven with xdotool, and the
// program prints its items' rectangles (QUELVAN_UI_ITEM_LOG) so that clicks find them.
// Skipped without a display.
#include "guitestsupport.h"

#include <support/programfiles.h>
#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace quelvansdl_wiring_window_test {

using guitest::HostProcess;
using guitest::Shell;
using Clock = std::chrono::steady_clock;

void Settle(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void WriteFile(const std::string& path, const std::vector<uint8>& bytes) {
    std::ofstream(path, std::ios::binary).write((const char*)bytes.data(), (std::streamsize)bytes.size());
}

// An 8K cartridge with the screen's DMA off: the whole picture shows COLBK, which starts black
// and goes up by 6 on every press of Start (F2).
std::vector<uint8> StartCounterROM() {
    std::vector<uint8> rom(8192, 0xFF);
    const uint8 code[] = {
        0xA9, 0x00, 0x8D, 0x2F, 0x02, 0x85, 0x80, 0x85, 0x81,  // SDMCTL = 0, count and held = 0
        0xAD, 0x0B, 0xD4, 0xD0, 0xFB,                          // $A009: wait for VCOUNT = 0
        0xAD, 0x0B, 0xD4, 0xF0, 0xFB,                          // $A00E: and for it to leave 0
        0xAD, 0x1F, 0xD0, 0x29, 0x01,                          // $A013: CONSOL & Start
        0xD0, 0x11,                                            // not held: $A02B
        0xA5, 0x81, 0xD0, 0x11,                                // held before: $A02F
        0xA5, 0x80, 0x18, 0x69, 0x06, 0x85, 0x80,              // count += 6
        0xA9, 0x01, 0x85, 0x81, 0xD0, 0x04,                    // held = 1, to $A02F
        0xA9, 0x00, 0x85, 0x81,                                // $A02B: held = 0
        0xA5, 0x80, 0x8D, 0x1A, 0xD0, 0x8D, 0xC8, 0x02,        // $A02F: COLBK and COLOR4
        0x4C, 0x09, 0xA0,                                      // JMP $A009
        0x60,                                                  // init: RTS
    };
    std::copy(std::begin(code), std::end(code), rom.begin());
    const uint16 init = (uint16)(0xA000 + sizeof code - 1);
    const uint8 trailer[] = {0x00, 0xA0, 0x00, 0x04, (uint8)init, (uint8)(init >> 8)};
    std::copy(std::begin(trailer), std::end(trailer), rom.end() - 6);
    return rom;
}


// Waits for Start (F2) on a black screen, then writes 200 bytes to "C:" through the OS and
// turns the screen white; the name and the data follow the code.
std::vector<uint8> TapeWriterProgram() {
    std::vector<uint8> code = {0xA9, 0x00, 0x8D, 0x2F, 0x02,               // SDMCTL = 0
                               0xAD, 0x1F, 0xD0, 0x29, 0x01, 0xD0, 0xF9};  // $3005: wait for Start
    const uint8 writer[] = {
        0xA2, 0x10, 0xA9, 0x03, 0x9D, 0x42, 0x03, 0xA9, 0x80, 0x9D, 0x44, 0x03, 0xA9, 0x30, 0x9D,
        0x45, 0x03, 0xA9, 0x08, 0x9D, 0x4A, 0x03, 0xA9, 0x80, 0x9D, 0x4B, 0x03, 0x20, 0x56, 0xE4,
        0xA9, 0x0B, 0x9D, 0x42, 0x03, 0xA9, 0x00, 0x9D, 0x44, 0x03, 0xA9, 0x31, 0x9D, 0x45, 0x03,
        0xA9, 200,  0x9D, 0x48, 0x03, 0xA9, 0x00, 0x9D, 0x49, 0x03, 0x20, 0x56, 0xE4, 0xA9, 0x0C,
        0x9D, 0x42, 0x03, 0x20, 0x56, 0xE4,                                  // OPEN, PUT, CLOSE
        0xA9, 0x0F, 0x8D, 0xC8, 0x02,                                        // COLOR4 = white
    };
    code.insert(code.end(), std::begin(writer), std::end(writer));
    const uint16 self = (uint16)(0x3000 + code.size());
    code.insert(code.end(), {0x4C, (uint8)self, (uint8)(self >> 8)});
    code.resize(0x80, 0);
    code.insert(code.end(), {'C', ':', 0x9B});
    code.resize(0x100, 0);
    for (uint32 i = 0; i < 200; ++i)
        code.push_back((uint8)(i * 37 + 5));
    return code;
}


class QuelvanSDLWiringTest : public ::testing::Test {
protected:
    QVTestTempDir mDir;
    std::unique_ptr<HostProcess> mProgram;
    std::string mWindow;
    int mRuns = 0;

    void SetUp() override {
        const std::string skip = guitest::PrepareProgramWindows(mDir / "");
        if (!skip.empty())
            GTEST_SKIP() << skip;
        Shell("mkdir -p " + (mDir / "quelvan") + " " + (mDir / "bin"));
        // The file dialogs: what the user picks is the path in the answer file.
        const std::string zenity = mDir / "bin/zenity";
        std::ofstream(zenity) << "#!/bin/sh\necho \"$*\" >> '" << (mDir / "dialogs.txt") << "'\ncat '"
                              << (mDir / "answer.txt") << "'\n";
        Shell("chmod +x " + zenity);
    }
    void TearDown() override {
        if (mProgram)
            Quit();
    }

    void Settings(const std::string& text) { std::ofstream(mDir / "quelvan/settings.ini") << text; }
    void Answer(const std::string& path) { std::ofstream(mDir / "answer.txt") << path << "\n"; }

    void Start(const std::vector<std::string>& args) {
        Shell("xdotool mousemove 1919 1079");
        const std::string path = (mDir / "bin") + ":" + (getenv("PATH") ? getenv("PATH") : "");
        const std::string oldPath = getenv("PATH") ? getenv("PATH") : "";
        setenv("PATH", path.c_str(), 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("QUELVAN_UI_ITEM_LOG", "1", 1);
        mProgram = std::make_unique<HostProcess>(QVTestBuildPath("frontend/QuelvanSDL"), args,
                                                 mDir / ("program" + std::to_string(++mRuns) + ".log"), true);
        setenv("PATH", oldPath.c_str(), 1);
        unsetenv("SDL_AUDIODRIVER");
        unsetenv("QUELVAN_UI_ITEM_LOG");
        ASSERT_TRUE(mProgram->WaitForOutput("Quelvan: entering main loop")) << mProgram->Output();
        std::string id;
        Shell("xdotool search --sync --onlyvisible --name '^QuelvanSDL/' | head -1", &id);
        mWindow = id.substr(0, id.find('\n'));
        ASSERT_FALSE(mWindow.empty());
        Shell("xdotool windowactivate --sync " + mWindow);
    }
    // Closes the window and confirms the exit question; the exit status.
    int Quit() {
        guitest::RunAndWaitForChange(mWindow, "wmctrl -c QuelvanSDL");
        Key("Tab");
        Key("Return");
        const int status = mProgram->Wait(60000);
        mProgram.reset();
        return status;
    }
    void Key(const std::string& keys) {
        Shell("xdotool windowactivate --sync " + mWindow + " key --clearmodifiers " + keys);
        Settle(400);
    }
    // Start held long enough for a slow machine's frames to see it.
    void PressStart() {
        Shell("xdotool windowactivate --sync " + mWindow + " keydown F2");
        Settle(700);
        Shell("xdotool keyup F2");
        Settle(700);
    }
    std::string Title() {
        std::string title;
        Shell("xdotool getwindowname " + mWindow, &title);
        return title;
    }
    // The mean grey of the picture's middle (0-255).
    int MiddleGrey() {
        const std::string png = mDir / "shot.png";
        Shell("import -window " + mWindow + " " + png);
        std::string out;
        Shell("convert " + png +
                  " -crop 200x200+540+260 -resize 1x1 -colorspace Gray -format '%[fx:int(255*p{0,0}.r)]' info:",
              &out);
        return out.empty() ? -1 : std::stoi(out);
    }
    // Waits up to 60 s for the middle to reach the grey (within 25); the last grey seen.
    int WaitForGrey(int grey) {
        int seen = -1;
        for (const Clock::time_point start = Clock::now();
             std::chrono::duration<double>(Clock::now() - start).count() < 60; Settle(300)) {
            if (std::abs((seen = MiddleGrey()) - grey) <= 25)
                break;
        }
        return seen;
    }
    // The rectangle the program printed last for exactly this label ("item: LABEL x0 y0 x1 y1");
    // false when it printed none within a minute.
    bool ItemRect(const std::string& label, int& x, int& y) {
        const std::string key = "item: " + label + " ";
        for (int waited = 0; waited < 60000; waited += 200) {
            const std::string out = mProgram->Output();
            for (size_t at = out.rfind(key); at != std::string::npos; at = at ? out.rfind(key, at - 1) : std::string::npos) {
                const char next = out[at + key.size()];
                if (at > 0 && out[at - 1] != '\n')
                    continue;
                if ((next >= '0' && next <= '9') || next == '-') {
                    std::istringstream in(out.substr(at + key.size()));
                    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
                    in >> x0 >> y0 >> x1 >> y1;
                    x = (x0 + x1) / 2;
                    y = (y0 + y1) / 2;
                    return true;
                }
                if (!at)
                    break;
            }
            Settle(200);
        }
        return false;
    }
    // Clicks (button 1 or 3) the item the program printed under the label, after the frames
    // that draw it; a submenu opens the same way.
    void ClickItem(const std::string& label, int button = 1) {
        Settle(600);
        int x = 0, y = 0;
        ASSERT_TRUE(ItemRect(label, x, y)) << label << "\n" << mProgram->Output();
        Shell("xdotool mousemove --window " + mWindow + " " + std::to_string(x) + " " + std::to_string(y));
        Settle(300);
        Shell("xdotool click " + std::to_string(button));
        Settle(600);
    }
    // Waits for the file to exist with at least one byte.
    bool WaitForFile(const std::string& path) {
        for (int i = 0; i < 300; ++i) {
            std::error_code ec;
            if (std::filesystem::file_size(path, ec) > 0 && !ec)
                return true;
            Settle(200);
        }
        return false;
    }
};

// The quick state through keys bound to its commands (the settings hold the bindings as the
// Keyboard Shortcuts window stores them), then a state file through the File menu's Save
// State... and Load State...: each time the count of Start presses comes back.
TEST_F(QuelvanSDLWiringTest, SaveStateAndLoadItBackThroughTheFileMenuAndTheQuickKeys) {
    const std::string cart = mDir / "counter.car";
    WriteFile(cart, QVTestCarFile(StartCounterROM(), 1));
    // Shift+F6 and Shift+F7 of the display's table (modifier 2, virtual keys $75 and $76).
    Settings("[User\\QuelvanSDL\\AccelTables3\\1]\n\"00020075\" = \"File.QuickSaveState\"\n"
             "\"00020076\" = \"File.QuickLoadState\"\n");
    Start({cart});
    // Fresh effect settings on the software renderer: they start off, as the log says once.
    const std::string log = mProgram->Output();
    EXPECT_NE(log.find("Quelvan: software OpenGL renderer: screen effects start off"), std::string::npos) << log;
    const int black = WaitForGrey(0);
    ASSERT_LE(black, 25) << mProgram->Output();
    PressStart();
    const int one = WaitForGrey(60);
    ASSERT_GT(one, black + 30) << "Start was not seen";

    Key("shift+F6");
    ASSERT_TRUE(mProgram->WaitForOutput("[UI] Quick save state created")) << mProgram->Output();
    PressStart();
    const int two = MiddleGrey();
    ASSERT_GT(two, one + 30);
    Key("shift+F7");
    ASSERT_TRUE(mProgram->WaitForOutput("[UI] Quick load state applied")) << mProgram->Output();
    EXPECT_LE(std::abs(WaitForGrey(one) - one), 25) << "the quick state came back";

    const std::string state = mDir / "counter.qvstate2";
    Answer(state);
    ClickItem("File");
    ClickItem("Save State...");
    ASSERT_TRUE(WaitForFile(state)) << mProgram->Output();
    PressStart();
    ASSERT_GT(MiddleGrey(), one + 30);
    ClickItem("File");
    ClickItem("Load State...");
    EXPECT_LE(std::abs(WaitForGrey(one) - one), 25) << "the state file came back\n" << mProgram->Output();
    EXPECT_EQ(Quit(), 0);
}

// A 5200 cartridge on the command line of the XL/XE profile: the machine becomes a 5200 in the
// 5200's profile, and the XL/XE profile, chosen again after a restart, is still an XL/XE.
TEST_F(QuelvanSDLWiringTest, A5200BootLeavesTheXLXEProfileAnXLXEAfterARestart) {
    std::vector<uint8> rom(8192, 0xFF);
    rom[0] = 0x4C;
    rom[1] = 0x00;
    rom[2] = 0xA0;
    rom[0x1FFE] = 0x00;
    rom[0x1FFF] = 0xA0;
    const std::string cart = mDir / "game5200.car";
    WriteFile(cart, QVTestCarFile(rom, 19));
    Start({cart});
    EXPECT_NE(Title().find("[5200 Console]"), std::string::npos) << Title();
    ASSERT_EQ(Quit(), 0);
    std::ifstream in(mDir / "quelvan/settings.ini");
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    const size_t xl = text.find("[User\\QuelvanSDL\\Profiles\\3976D689]");
    ASSERT_NE(xl, std::string::npos) << text;
    const size_t next = text.find("\n[", xl + 1);
    const std::string section = text.substr(xl, next == std::string::npos ? std::string::npos : next - xl);
    EXPECT_NE(section.find("\"Hardware mode\" = 1\r\n"), std::string::npos) << section;

    Start({});
    EXPECT_NE(Title().find("[5200 Console]"), std::string::npos) << "the last profile comes back: " << Title();
    ClickItem("System");
    ClickItem("Profiles");
    ClickItem("XL/XE Computer");
    std::string title;
    for (int i = 0; i < 50 && (title = Title()).find("[XL/XE Computer] - XL / ") == std::string::npos; ++i)
        Settle(200);
    EXPECT_NE(title.find("[XL/XE Computer] - XL / "), std::string::npos) << title;
    EXPECT_EQ(Quit(), 0);
}

// A program writes a file to a new tape from the File menu; the menu's Save... writes the CAS
// file with the program's bytes.
TEST_F(QuelvanSDLWiringTest, TapeWrittenByAProgramIsSavedFromTheFileMenu) {
    const std::string program = mDir / "writer.xex";
    WriteFile(program, QVTestExecutableAt3000(TapeWriterProgram()));
    Start({"--siopatch", program});
    ASSERT_LE(WaitForGrey(0), 25) << mProgram->Output();
    ClickItem("File");
    ClickItem("Cassette");
    ClickItem("New Tape");
    PressStart();
    // The OS asks for a key after its beeps before it writes.
    int grey = -1;
    for (const Clock::time_point start = Clock::now();
         std::chrono::duration<double>(Clock::now() - start).count() < 90 && (grey = MiddleGrey()) < 150;) {
        Key("space");
        Settle(1000);
    }
    ASSERT_GE(grey, 150) << "the program did not finish writing\n" << mProgram->Output();

    const std::string tape = mDir / "written.cas";
    Answer(tape);
    ClickItem("File");
    ClickItem("Cassette");
    ClickItem("Save...");
    ASSERT_TRUE(WaitForFile(tape)) << mProgram->Output();
    Settle(500);
    const std::vector<std::vector<uint8>> chunks = QVTestCasDataChunks(QVTestReadFile(tape));
    ASSERT_EQ(chunks.size(), 3u);
    ASSERT_EQ(chunks[0].size(), 132u);
    for (uint32 i = 0; i < 128; ++i)
        EXPECT_EQ(chunks[0][3 + i], (uint8)(i * 37 + 5)) << i;
    EXPECT_EQ(Quit(), 0);
}

// The Devices page's row menu puts the device on the X clipboard: as device text and as the
// command-line switch that adds it.
TEST_F(QuelvanSDLWiringTest, DevicesPageCopiesToTheClipboard) {
    Start({"--adddevice", "covox"});
    Key("alt+s");
    ClickItem("Devices");
    ClickItem("Covox", 3);
    ClickItem("Copy");
    std::string text;
    Shell("xclip -selection clipboard -o", &text);
    EXPECT_NE(text.find("covox"), std::string::npos) << text;
    ClickItem("Covox", 3);
    ClickItem("Copy For Command Line");
    text.clear();
    Shell("xclip -selection clipboard -o", &text);
    EXPECT_EQ(text.rfind("--adddevice covox", 0), 0u) << text;
    Key("Escape");
    EXPECT_EQ(Quit(), 0);
}

// A program that stops the CPU with KIL: the Program Error dialog comes up over the paused
// machine; Escape (Pause) closes it.
TEST_F(QuelvanSDLWiringTest, KILRaisesTheProgramErrorDialog) {
    const std::string program = mDir / "kil.xex";
    // The screen's DMA off, three frames for the black picture to show, then KIL.
    WriteFile(program, QVTestExecutableAt3000({0xA9, 0x00, 0x8D, 0x2F, 0x02, 0x8D, 0x00, 0xD4, 0xA5, 0x14, 0x18,
                                                 0x69, 0x03, 0xC5, 0x14, 0xD0, 0xFC, 0x02}));
    Start({program});
    const std::string shot = mDir / "error.png";
    EXPECT_LT(guitest::WindowDiffersFrom(mWindow, shot, "quelvansdl_program_error.png", 3000, {60000, 10000}), 3000)
        << shot;
    Key("Escape");
    EXPECT_GT(guitest::WindowDiffersMoreThan(mWindow, shot, "quelvansdl_program_error.png", 3000), 3000);
    EXPECT_EQ(Quit(), 0);
}

// A raw 8 KB image of our own dropped on the window opens "Select Cartridge Mapper" with the
// detected mode recommended and chosen; its OK boots the cartridge, which runs.
TEST_F(QuelvanSDLWiringTest, RawCartridgeDroppedOnTheWindowBootsInTheChosenMode) {
    const std::string raw = mDir / "counter.bin";
    WriteFile(raw, StartCounterROM());
    // A program that ran before: no setup wizard over the screen.
    Settings("[User\\QuelvanSDL]\n\"ShownSetupWizard\" = 1\n");
    Start({});
    ASSERT_GT(WaitForGrey(60), 30) << "the system's own screen first";
    ASSERT_TRUE(guitest::DropFileOnWindow(mWindow, raw)) << mProgram->Output();
    int x = 0, y = 0;
    ASSERT_TRUE(ItemRect("8K (recommended)##m1", x, y)) << mProgram->Output();
    ClickItem("OK");
    EXPECT_LE(WaitForGrey(0), 25) << "the cartridge's black screen\n" << mProgram->Output();
    PressStart();
    EXPECT_GT(MiddleGrey(), 30) << "the cartridge counts Start";
    EXPECT_EQ(Quit(), 0);
}

}  // namespace quelvansdl_wiring_window_test

// The emulator program in a real window: it starts with either display back end (OpenGL, or the
// SDL renderer when the GL library cannot be loaded), boots the built-in operating system to
// its idle screen in a 1280 x 720 window, and ends with status 0 after the exit question is
// confirmed, leaving its settings file and, in its step log, its start-up phases, loop passes and
// shutdown calls in their order (skipped without a display); with --headless it runs
// without any display.
#include "guitestsupport.h"

#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace quelvansdl_window_test {

using guitest::HostProcess;
using guitest::Shell;

struct BackendCase {
    const char* mName;
    bool mbBreakGL;              // name a GL library that does not exist
    const char* mBackendLine;    // what start-up reports
    const char* mGolden;         // reviewed screenshot in tests/gui/data
};

class QuelvanSDLWindowTest : public ::testing::TestWithParam<BackendCase> {
protected:
    QVTestTempDir mDir;

    void SetUp() override {
        const std::string skip = guitest::PrepareProgramWindows(mDir / "");
        if (!skip.empty())
            GTEST_SKIP() << skip;
    }
    void TearDown() override { unsetenv("SDL_OPENGL_LIBRARY"); }

    static void Settle(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
    static void Key(const std::string& window, const std::string& keys) {
        Shell("xdotool windowactivate --sync " + window + " key --clearmodifiers " + keys);
        Settle(400);
    }
};

// The steps the program wrote down (QUELVAN_STEP_LOG): the start-up phases, then loop passes of
// the known shapes, most of them presenting a frame, then the shutdown calls in their order.
void ExpectStepsInOrder(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> steps;
    for (std::string line; std::getline(in, line);)
        steps.push_back(line);
    const std::vector<std::string> startup = {
        "phase startup",        "phase registry load", "phase window/GL",      "phase ImGui init",
        "phase simulator init", "phase firmware load", "phase audio init",     "QVProcessCommandLine",
        "phase main loop",      "FramePacer::Init",    "RenderAndPresent",
    };
    ASSERT_GT(steps.size(), startup.size());
    EXPECT_EQ(std::vector<std::string>(steps.begin(), steps.begin() + (long)startup.size()), startup);

    // Passes: each from "capture edges" to the next one; the last ends in the shutdown.
    using Steps = std::vector<std::string>;
    const Steps advance = {"capture edges", "events", "polls", "held keys", "Advance", "UI queue", "PrepareFrame",
                           "swap interval"};
    std::vector<Steps> passes;
    for (size_t i = startup.size(); i < steps.size(); ++i) {
        if (steps[i] == "capture edges" || passes.empty())
            passes.emplace_back();
        passes.back().push_back(steps[i]);
    }
    ASSERT_GE(passes.size(), 2u);
    size_t posted = 0;
    for (size_t n = 0; n + 1 < passes.size(); ++n) {
        Steps shape = passes[n];
        const std::string last = shape.back();
        if (last == "posted" || last == "stopped" || last == "no frame buffer")
            shape.pop_back();
        posted += last == "posted";
        const bool idle = shape == Steps{"capture edges", "events", "polls", "inactive"} ||
                          shape == Steps{"capture edges", "events", "polls", "suspended"};
        EXPECT_TRUE(shape == advance || idle) << "pass " << n << " ends with " << last;
    }
    EXPECT_GT(posted, 100u);
    const Steps shutdown = {"capture edges",
                            "events",
                            "QVBridge::Shutdown",
                            "SetVideoOutput",
                            "QVUIReleaseMouse",
                            "QVSaveWindowPlacement",
                            "QVNetplayProfile::EndSession",
                            "QVPersistAllForSuspend",
                            "joystick manager",
                            "QVCompatShutdown",
                            "QVShutdownEmuErrorHandler",
                            "QVShutdownDebugger",
                            "QVSocketPreShutdown",
                            "QVSimulator::Shutdown",
                            "QVSocketShutdown",
                            "QVUIShutdownProgress",
                            "QVTouchControls_Shutdown",
                            "QVNetplayUI_Shutdown",
                            "QVTestModeShutdown",
                            "QVUIShutdown",
                            "display",
                            "back end",
                            "window",
                            "SDL_Quit"};
    EXPECT_EQ(passes.back(), shutdown);
}

TEST_P(QuelvanSDLWindowTest, BootsTheBuiltInSystemAndExitsAfterTheQuestion) {
    const BackendCase& c = GetParam();
    if (c.mbBreakGL)
        setenv("SDL_OPENGL_LIBRARY", (mDir / "missing-libGL.so").c_str(), 1);
    // A program that ran before (no setup wizard). The OpenGL bloom pass draws nothing on this
    // driver yet: the settings switch it off; the other default screen effects (scanlines,
    // curvature, vignette) stay on.
    Shell("mkdir -p " + (mDir / "quelvan"));
    std::ofstream(mDir / "quelvan/settings.ini")
        << "[User\\QuelvanSDL]\n\"ShownSetupWizard\" = 1\n"
        << "[User\\QuelvanSDL\\Profiles\\00000000]\n\"ScreenFX: Bloom enable\" = 0\n";
    // Sound goes to SDL's file driver, which plays it out at the device's pace.
    const std::string audioFile = mDir / "audio.raw";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", audioFile.c_str(), 1);
    setenv("QUELVAN_STEP_LOG", (mDir / "steps.txt").c_str(), 1);
    HostProcess program(QVTestBuildPath("frontend/QuelvanSDL"), {}, mDir / "program.log", true);
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_DISKAUDIOFILE");
    unsetenv("QUELVAN_STEP_LOG");
    ASSERT_TRUE(program.WaitForOutput("Quelvan: entering main loop")) << program.Output();
    const std::string log = program.Output();
    EXPECT_NE(log.find(c.mBackendLine), std::string::npos) << log;
    EXPECT_NE(log.find("Audio initialized at 48000 Hz stereo"), std::string::npos) << log;

    // The title names the machine of the default profile.
    std::string id;
    Shell("xdotool search --sync --onlyvisible --name '^QuelvanSDL/' | head -1", &id);
    const std::string window = id.substr(0, id.find('\n'));
    ASSERT_FALSE(window.empty());
    std::string title;
    Shell("xdotool getwindowname " + window, &title);
    EXPECT_EQ(title.rfind("QuelvanSDL/Linux/x64 dev [prerelease] [XL/XE Computer] - XL / NTSC / ", 0), 0u) << title;
    std::string geometry;
    Shell("xdotool getwindowgeometry " + window, &geometry);
    EXPECT_NE(geometry.find("Geometry: 1280x720"), std::string::npos) << geometry;

    // The system reaches its idle screen (the memory check done) after a few seconds of
    // emulated time, which the sanitizer build needs longer for; the screen then stands still.
    // A golden is written after 15 s.
    const std::string shot = mDir / (std::string(c.mName) + ".png");
    EXPECT_LT(guitest::WindowDiffersFrom(window, shot, c.mGolden, 2000, {30000, 15000}), 2000) << shot;

    // Closing asks first; Tab moves to Exit and Return confirms.
    guitest::RunAndWaitForChange(window, "wmctrl -c QuelvanSDL");
    EXPECT_EQ(program.Wait(500), HostProcess::kRunning);
    Key(window, "Tab");
    Key(window, "Return");
    EXPECT_EQ(program.Wait(60000), 0) << program.Output();
    std::ifstream settings(mDir / "quelvan/settings.ini");
    const std::string text((std::istreambuf_iterator<char>(settings)), {});
    EXPECT_NE(text.find("[User\\QuelvanSDL]"), std::string::npos) << text;
    const size_t placement = text.find("[User\\QuelvanSDL\\Window Placement]");
    ASSERT_NE(placement, std::string::npos) << text;
    for (const char* value : {"\"Fullscreen\" = 0", "\"Width\" = 1280", "\"Height\" = 720"})
        EXPECT_NE(text.find(value, placement), std::string::npos) << value << "\n" << text;
    // A first run's latency is 30 ms; the device took at least a second of sound.
    EXPECT_NE(text.find("\"Audio: Latency\" = 30"), std::string::npos) << text;
    std::error_code ec;
    EXPECT_GT(std::filesystem::file_size(audioFile, ec), 48000u * 4u) << ec.message();

    ExpectStepsInOrder(mDir / "steps.txt");
}

// Without any display: --headless picks SDL's offscreen video driver, the program reaches its
// main loop with either back end, and the switch never reaches the command line.
TEST(QuelvanSDLHeadless, RunsWithoutADisplay) {
    QVTestTempDir dir;
    const std::string display = getenv("DISPLAY") ? getenv("DISPLAY") : "";
    unsetenv("DISPLAY");
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    setenv("XDG_CONFIG_HOME", (dir / "").c_str(), 1);
    HostProcess program(QVTestBuildPath("frontend/QuelvanSDL"), {"--headless"}, dir / "program.log", true);
    if (!display.empty())
        setenv("DISPLAY", display.c_str(), 1);
    ASSERT_TRUE(program.WaitForOutput("Quelvan: entering main loop")) << program.Output();
    const std::string log = program.Output();
    EXPECT_NE(log.find("Quelvan: --headless: SDL_HINT_VIDEO_DRIVER=offscreen SDL_HINT_AUDIO_DRIVER=dummy"),
              std::string::npos)
        << log;
    EXPECT_TRUE(log.find("[Main] OpenGL 3.3 Core context created successfully\n") != std::string::npos ||
                log.find("[Main] Falling back to SDL_Renderer (screen FX and librashader unavailable)\n") !=
                    std::string::npos)
        << log;
    EXPECT_EQ(log.find("[CmdLine]"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(
    Backends, QuelvanSDLWindowTest,
    ::testing::Values(BackendCase{"opengl", false, "[Main] OpenGL 3.3 Core context created successfully\n",
                                  "quelvansdl_boot_opengl.png"},
                      BackendCase{"sdlrenderer", true,
                                  "[Main] Falling back to SDL_Renderer (screen FX and librashader unavailable)\n",
                                  "quelvansdl_boot_sdlrenderer.png"}),
    [](const ::testing::TestParamInfo<BackendCase>& info) { return std::string(info.param.mName); });

}  // namespace quelvansdl_window_test

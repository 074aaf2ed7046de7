// Real windows for the display tests: an SDL window with an OpenGL 3.3 core (or ES 3.0)
// context or an SDL renderer, the test cards, window capture through ImageMagick's import and
// comparison helpers. The tests run inside scripts/gui-session.sh (an X server with a window
// manager).
#pragma once

#include <base/types.h>

#include <support/testfiles.h>

#include <SDL.h>
#include <gtest/gtest.h>

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace guitest {

// A 32-bit image, 0x00RRGGBB words, rows packed.
struct Image {
    int w = 0;
    int h = 0;
    std::vector<uint32> px;

    uint32 at(int x, int y) const { return px[(size_t)y * (size_t)w + (size_t)x]; }
};

// SDL's video subsystem, once per process; false with the reason in *error.
bool InitVideo(std::string* error);

// A shown window with a current context of the profile; null window on failure.
struct GLWindow {
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
};
GLWindow OpenGLWindow(int w, int h, bool es);

// The test card (tests/gui/data/card_WxH.png) as XRGB words.
Image LoadCard(int w, int h);
// Each pixel repeated factor times in both directions.
Image ScaleNearest(const Image& src, int factor);
// RGBA bytes as ReadPixels returns them, top row first, into XRGB words.
Image FromRGBA(const std::vector<uint8>& rgba, int w, int h);
// Largest per-channel difference; the position of the first pixel with it in *where.
int MaxChannelDifference(const Image& a, const Image& b, std::string* where = nullptr);

// The window's contents as the X server shows them, through "import -window"; empty image when
// the tool failed.
Image CaptureWindow(SDL_Window* window);

// Raw files for the python models: w, h as two little-endian 32-bit words, then the words.
void WriteRaw(const std::string& path, const Image& img);
std::string TempPath(const std::string& name);
// Runs the python model script with arguments; its exit status (0: agreed).
int RunModel(const std::string& script, const std::string& args);

// Runs a shell command with its standard error dropped; its exit status.
int Shell(const std::string& command, std::string* out = nullptr);

// A program the test drives: started at construction with its standard output (and with
// mergeStderr its standard error too) in the log file, killed at destruction when still running.
class HostProcess {
public:
    HostProcess(const std::string& program, const std::vector<std::string>& args, const std::string& log,
                bool mergeStderr = false);
    ~HostProcess();
    HostProcess(const HostProcess&) = delete;
    HostProcess& operator=(const HostProcess&) = delete;

    static constexpr int kRunning = -1000;
    // The exit status (-1 after a signal), or kRunning when the process still runs after the time.
    int Wait(int milliseconds);
    std::string Output() const;
    // Sends the signal to the process while it runs.
    void Signal(int signal);
    // Waits until the output holds the text (a loaded machine may start a program slowly).
    bool WaitForOutput(const std::string& text, int milliseconds = 60000);

private:
    pid_t mPid = -1;
    std::string mLog;
    bool mExited = false;
    int mStatus = 0;
};

// Whole programs in windows: the reason to skip without an X display and a window manager
// (empty otherwise). Points the settings folder at configDir, turns leak checking off for the
// programs started (the system's GL and D-Bus libraries keep allocations to the end) and keeps
// the desktop's theme out, so that screenshots match the reviewed ones.
std::string PrepareProgramWindows(const std::string& configDir);
// The fixture of a test of the program in a window: a folder of its own for the settings and the
// test's files; skipped without an X display with a window manager.
class ProgramWindowTest : public ::testing::Test {
protected:
    QVTestTempDir mDir;

    void SetUp() override {
        const std::string skip = PrepareProgramWindows(mDir / "");
        if (!skip.empty())
            GTEST_SKIP() << skip;
    }
};

// Writes configDir/quelvan/settings.ini for a run of the program: a program that ran before (no
// setup wizard), the default profile with the bloom pass off (it draws nothing on this driver
// yet) and the extra lines ("name" = value).
void WriteProgramSettings(const std::string& configDir, const std::string& extraLines = "");
// Runs the python check tests/gui/<script> with the emulator program and a work folder of its
// own as its first arguments, then extraArgs; the settings folder is a "config" folder beside
// the work folder, written by WriteProgramSettings with settingsLines unless they are null.
// Skips without an X display; expects the script's exit status 0 and prints its output.
void RunProgramCheck(const std::string& script, const std::string& extraArgs, const char* settingsLines);
// Waits until the program reaches its main loop and shows its window; the window's id (empty,
// with a failure recorded, when it did not come).
std::string WaitForProgramWindow(HostProcess& program);
// The grey level of the middle of the window's screenshot (taken into png): black about 0,
// white about 200.
int MiddleGrey(const std::string& window, const std::string& png);

// The emulator program's main window once it shows (its id; empty when there is none).
std::string FindProgramWindow();

// Starts the UI test host (tests/qvuitesthost) with the arguments and its output in the log, the
// pointer first moved out of the way of its window, waits until it is ready and its window is
// shown, and activates the window; its id in *window.
std::unique_ptr<HostProcess> StartUITestHost(const std::vector<std::string>& args, const std::string& log,
                                             std::string* window);

// xdotool's command with the window activated first, then a pause for the UI to follow.
void XdoInWindow(const std::string& window, const std::string& command);
// How long a screenshot comparison waits for the window to draw what it is compared with.
struct ShotWait {
    int timeoutMs = 15000;  // the shot is retaken every 500 ms until the result holds or this passes
    int settleMs = 1500;    // with QV_GUI_UPDATE_GOLDENS=1: the fixed wait before the one shot
};
// Pixels of the window's screenshot (taken into shot; "import -window", "compare -metric AE
// -fuzz 10%") differing from tests/gui/data/<golden>, LONG_MAX when compare gives no count. A
// loaded machine may not have drawn the window yet: the shot is retaken until fewer than limit
// pixels differ or the wait's time has passed, and the last count is returned. With
// QV_GUI_UPDATE_GOLDENS=1 the shot is taken once after the settle time and written to the golden.
long WindowDiffersFrom(const std::string& window, const std::string& shot, const std::string& golden, long limit,
                       const ShotWait& wait = {});
// The same retaken until more than least pixels differ (what was shown has gone); never writes
// the golden.
long WindowDiffersMoreThan(const std::string& window, const std::string& shot, const std::string& golden, long least,
                           const ShotWait& wait = {});
// Runs the command (a close request, say) and waits until the window's picture has changed in
// more than 1000 pixels (a question shown, for one), for up to 15 s: keys sent before the UI
// has drawn what they answer are lost.
void RunAndWaitForChange(const std::string& window, const std::string& command);
// Closes the test host's window and answers its exit question; the host's exit status.
int QuitUITestHost(HostProcess& host, const std::string& window);
// Clicks, with xdotool, the middle of the rectangle the host printed last for the label
// ("item: LABEL x0 y0 x1 y1"); false when it printed none within a minute.
bool ClickPrintedItem(HostProcess& host, const std::string& window, const std::string& label);

// Drops the file on the window as a file manager does (the XDND protocol, a "text/uri-list" of
// one file URI), at the window's middle; false when the window never answered.
bool DropFileOnWindow(const std::string& window, const std::string& path);

}  // namespace guitest

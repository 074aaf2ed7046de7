/*
 * Starts programs under an X server, drives them through shell tools such as xdotool and wmctrl,
 * and judges them by their log files and by screenshots compared with stored pictures.
 * PrepareProgramWindows comes before any program is started, because the environment it sets is
 * inherited by the child processes. A HostProcess then sends its output to a log, which
 * WaitForOutput and ClickPrintedItem read again and again. Waits on a window's picture share one
 * loop, GuiRetakeShot, which differs from caller to caller in its stop condition. The in-process
 * helpers open SDL windows and bring pixels into one Image layout, and a file drop talks to the
 * target window directly over Xlib.
 */
#include "guitestsupport.h"

#include <support/testfiles.h>
#include <support/testpaths.h>

#include <pixmap/blt.h>
#include <pixmap/pngdecoder.h>

#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <sstream>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <iterator>
#include <map>
#include <memory>

// POSIX leaves this declaration to the program; passing it to posix_spawn hands children the
// variables changed with setenv.
extern char** environ;

namespace guitest {

// The first call decides for the whole process: later calls repeat its result and reason, and a
// failure is not tried again.
bool InitVideo(std::string* error) {
    static int state = 0;  // 0 not tried, 1 ready, 2 failed
    static std::string reason;
    if (!state) {
        // Tested before SDL gets to pick a video driver, since the capture helpers work on X
        // windows.
        if (!getenv("DISPLAY")) {
            reason = "no X display: run the gui tests through scripts/gui-session.sh";
            state = 2;
        } else if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            reason = SDL_GetError();
            state = 2;
        } else {
            state = 1;
        }
    }
    // After a success the reason is empty, so the caller's string is cleared too.
    if (error)
        *error = reason;
    return state == 1;
}

GLWindow OpenGLWindow(int w, int h, bool es) {
    GLWindow result;
    // Attributes outlive a window, so those of an earlier call, perhaps for the other profile, are
    // dropped first. SDL reads them when it creates the window and the context, so they must all
    // be set before that.
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, es ? SDL_GL_CONTEXT_PROFILE_ES : SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, es ? 0 : 3);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    result.window = SDL_CreateWindow("display test", 0, 0, w, h, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
    if (!result.window)
        return result;
    result.context = SDL_GL_CreateContext(result.window);
    // Without a context the window is destroyed as well, so callers need to test only the window
    // member.
    if (!result.context) {
        SDL_DestroyWindow(result.window);
        result.window = nullptr;
        return result;
    }
    SDL_GL_MakeCurrent(result.window, result.context);
    // Swaps don't wait for the display's refresh.
    SDL_GL_SetSwapInterval(0);
    return result;
}

// Returns an empty image (0 x 0) when the file is missing, empty or not decodable.
Image DecodePNGFile(const std::string& path) {
    Image img;
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::unique_ptr<IKQImageDecoderPNG> decoder(KQCreateImageDecoderPNG());
    if (bytes.empty() || decoder->Decode(bytes.data(), (uint32)bytes.size()) != kPNGErrNone)
        return img;
    const KQPixmap& src = decoder->GetFrameBuffer();
    img.w = src.width;
    img.h = src.height;
    img.px.resize((size_t)img.w * (size_t)img.h);
    // dst describes the memory of img.px, so the vector must have its full size before the blit
    // and must not be resized until it is done. The blit converts whatever format the decoder
    // produced into 32-bit words.
    KQPixmap dst = {};
    dst.data = img.px.data();
    dst.width = img.w;
    dst.height = img.h;
    dst.pitch = (ptrdiff_t)img.w * 4;
    dst.format = kKQPixmapFormat_XRGB8888;
    KQPixmapBlt(dst, src);
    // The top byte of XRGB8888 carries no colour; clearing it keeps the 0x00RRGGBB form that Image
    // promises.
    for (uint32& p : img.px)
        p &= 0xFFFFFF;
    return img;
}

Image LoadCard(int w, int h) {
    return DecodePNGFile(QVTestSourceDir(__FILE__) + "/data/card_" + std::to_string(w) + "x" + std::to_string(h) +
                         ".png");
}

Image ScaleNearest(const Image& src, int factor) {
    Image out;
    out.w = src.w * factor;
    out.h = src.h * factor;
    out.px.resize((size_t)out.w * (size_t)out.h);
    // Integer division picks the source pixel: with factor 3, output columns 0 to 2 read source
    // column 0 and columns 3 to 5 read column 1.
    for (int y = 0; y < out.h; ++y)
        for (int x = 0; x < out.w; ++x)
            out.px[(size_t)y * (size_t)out.w + (size_t)x] = src.at(x / factor, y / factor);
    return out;
}

Image FromRGBA(const std::vector<uint8>& rgba, int w, int h) {
    Image img;
    img.w = w;
    img.h = h;
    img.px.resize((size_t)w * (size_t)h);
    // Bytes 12 34 56 FF become the word 0x123456; alpha is dropped. The vector must hold at least
    // w * h * 4 bytes.
    for (size_t i = 0; i < img.px.size(); ++i)
        img.px[i] = (uint32)rgba[4 * i] << 16 | (uint32)rgba[4 * i + 1] << 8 | rgba[4 * i + 2];
    return img;
}

int MaxChannelDifference(const Image& a, const Image& b, std::string* where) {
    // One more than the largest possible channel difference (255), so images of different sizes
    // fail any sensible tolerance.
    if (a.w != b.w || a.h != b.h)
        return 256;
    int worst = 0;
    for (int y = 0; y < a.h; ++y) {
        for (int x = 0; x < a.w; ++x) {
            const uint32 p = a.at(x, y), q = b.at(x, y);
            // Shifts 0, 8 and 16 compare blue, green and red in turn. For 0x102030 against
            // 0x102834 the differences are 4, 8 and 0, so the pixel counts as 8.
            for (int s = 0; s < 24; s += 8) {
                const int d = std::abs((int)((p >> s) & 0xFF) - (int)((q >> s) & 0xFF));
                // Strictly greater, so of several equal differences the first in row order is
                // reported. With identical images *where stays untouched.
                if (d > worst) {
                    worst = d;
                    if (where) {
                        char text[96];
                        snprintf(text, sizeof text, "(%d, %d): %06X vs %06X", x, y, p, q);
                        *where = text;
                    }
                }
            }
        }
    }
    return worst;
}

Image CaptureWindow(SDL_Window* window) {
    Image img;
    SDL_SysWMinfo info;
    // SDL requires the caller's version in the structure before it fills in the rest.
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return img;
    // The capture reads what is on the screen, where a window on top could cover this one.
    SDL_RaiseWindow(window);
    const std::string png = TempPath("capture.png");
    char command[512];
    snprintf(command, sizeof command, "import -window 0x%lx '%s' 2>/dev/null", (unsigned long)info.info.x11.window,
             png.c_str());
    if (system(command) != 0)
        return img;
    return DecodePNGFile(png);
}

void WriteRaw(const std::string& path, const Image& img) {
    std::ofstream out(path, std::ios::binary);
    // Header and pixels are written as they lie in memory, so the file is little-endian on a
    // little-endian machine. A 2 x 1 image takes 8 + 8 = 16 bytes.
    const uint32 header[2] = {(uint32)img.w, (uint32)img.h};
    out.write((const char*)header, sizeof header);
    out.write((const char*)img.px.data(), (std::streamsize)(img.px.size() * 4));
}

// The process id keeps test programs running side by side apart; within one process the same name
// gives the same file, which the next use overwrites.
std::string TempPath(const std::string& name) {
    const char* dir = getenv("TMPDIR");
    return std::string(dir ? dir : "/tmp") + "/qv_gui_" + std::to_string(getpid()) + "_" + name;
}

// The arguments reach the shell as they are, so the caller quotes what needs quoting. Gives -1
// when the command did not exit normally.
int RunModel(const std::string& script, const std::string& args) {
    const std::string command =
        std::string(QV_PYTHON3) + " '" + QVTestSourceDir(__FILE__) + "/" + script + "' " + args;
    const int status = system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The redirection is appended to the command's text, so in a pipeline it covers only the last
// program; the earlier ones need their own.
int Shell(const std::string& command, std::string* out) {
    const int status = QVTestRunCommand(command + " 2>/dev/null", out);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

HostProcess::HostProcess(const std::string& program, const std::vector<std::string>& args, const std::string& log,
                         bool mergeStderr)
    : mLog(log) {
    std::vector<std::string> all = {program};
    all.insert(all.end(), args.begin(), args.end());
    // posix_spawn wants a null-terminated array of writable strings. The pointers lead into the
    // strings of all, which must not change until the spawn is done.
    std::vector<char*> argv;
    for (std::string& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Truncating the log keeps WaitForOutput from finding text of an earlier run that used the
    // same file.
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // File actions run in the order they were added: descriptor 1 must already be the log when it
    // is copied to 2.
    if (mergeStderr)
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // This call does not search PATH, so the program has to be given as a path.
    posix_spawn(&mPid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
}

HostProcess::~HostProcess() {
    // Wait(0) also collects a child that has already ended. One that still runs is killed and then
    // waited for, so no zombie stays behind.
    if (mPid > 0 && Wait(0) == kRunning) {
        kill(mPid, SIGKILL);
        waitpid(mPid, nullptr, 0);
    }
}

int HostProcess::Wait(int milliseconds) {
    // A child can be collected only once, so its status is remembered for later calls.
    if (mExited)
        return mStatus;
    // Checks first and sleeps afterwards, so Wait(0) is a single look. The time is rounded up to
    // steps of 50 ms: Wait(120) looks at 0, 50, 100 and 150 ms before it gives kRunning.
    for (int waited = 0;; waited += 50) {
        int status = 0;
        if (waitpid(mPid, &status, WNOHANG) == mPid) {
            mExited = true;
            mStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            return mStatus;
        }
        if (waited >= milliseconds)
            return kRunning;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

void HostProcess::Signal(int signal) {
    // Once a child has been collected, the system may give its id to another process, so the
    // signal goes out only while the child is known to run.
    if (mPid > 0 && Wait(0) == kRunning)
        kill(mPid, signal);
}

// Reads the whole log anew on each call; text the program still holds in its own buffers is not in
// it yet.
std::string HostProcess::Output() const {
    std::ifstream f(mLog);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// Searches the whole log, including what was printed before the call, so a text that has already
// appeared once is found at once. A program that ends early does not cut the wait short.
bool HostProcess::WaitForOutput(const std::string& text, int milliseconds) {
    for (int waited = 0; waited < milliseconds; waited += 100) {
        if (Output().find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

std::string PrepareProgramWindows(const std::string& configDir) {
    // wmctrl -m asks the window manager about itself and fails when none is running.
    if (!getenv("DISPLAY") || Shell("wmctrl -m") != 0)
        return "no X display with a window manager (run through scripts/gui-session.sh)";
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    setenv("XDG_CONFIG_HOME", configDir.c_str(), 1);
    unsetenv("GTK_THEME");
    return std::string();
}

void WriteProgramSettings(const std::string& configDir, const std::string& extraLines) {
    // An output stream creates the file but not its folders.
    std::filesystem::create_directories(configDir + "/quelvan");
    // The extra lines land in the default profile's section, the last one written, unless they
    // begin with a section header of their own. The temporary stream closes the file at the end of
    // the statement.
    std::ofstream(configDir + "/quelvan/settings.ini")
        << "[User\\QuelvanSDL]\n\"ShownSetupWizard\" = 1\n"
        << "[User\\QuelvanSDL\\Profiles\\00000000]\n\"ScreenFX: Bloom enable\" = 0\n" << extraLines;
    // The program asks its lobbies for the session list at start-up: a directory whose one lobby
    // is off keeps it from talking to whatever listens on the built-in lobby's port (and its
    // console free of the failures). A test that plays online writes its own directory.
    const std::string lobbies = configDir + "/quelvan/lobby.ini";
    // A lobby file that is already there is left alone, so a test may write its own before this
    // call.
    if (!std::filesystem::exists(lobbies))
        std::ofstream(lobbies) << "[none]\nname = None\nurl = http://127.0.0.1:9\nenabled = false\n";
}

// The skip and the assertion macros return from this function only; the calling test goes on after
// it.
void RunProgramCheck(const std::string& script, const std::string& extraArgs, const char* settingsLines) {
    QVTestTempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string skip = PrepareProgramWindows(dir / "config");
    if (!skip.empty())
        GTEST_SKIP() << skip;
    if (settingsLines)
        WriteProgramSettings(dir / "config", settingsLines);
    std::string workdir = dir / "";
    // Removes the trailing slash that joining with an empty name leaves.
    workdir.pop_back();
    std::string out;
    const int status = QVTestRunCommand(std::string(QV_PYTHON3) + " " + QVTestSourceDir(__FILE__) + "/" + script + " " +
                                            QVTestBuildPath("frontend/QuelvanSDL") + " " + workdir +
                                            (extraArgs.empty() ? "" : " " + extraArgs) + " 2>&1",
                                        &out);
    // This is the undecoded wait status, which is 0 just when the script exited normally with 0.
    EXPECT_EQ(status, 0) << out;
    printf("%s", out.c_str());
}

std::string WaitForProgramWindow(HostProcess& program) {
    EXPECT_TRUE(program.WaitForOutput("Quelvan: entering main loop")) << program.Output();
    // A search can come back empty while the window manager is still mapping the window (a
    // busy machine): look again for a while.
    std::string window;
    // The first search starts at once; the 99 pauses between the others add up to 19.8 s, besides
    // the time of the searches.
    for (int attempt = 0; attempt < 100 && window.empty(); ++attempt) {
        if (attempt)
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        std::string id;
        Shell("xdotool search --sync --onlyvisible --name '^QuelvanSDL/' 2>/dev/null | head -1", &id);
        // With no newline find gives npos and the whole string is taken; empty output stays empty
        // and keeps the loop going.
        window = id.substr(0, id.find('\n'));
    }
    EXPECT_FALSE(window.empty()) << program.Output();
    return window;
}

int MiddleGrey(const std::string& window, const std::string& png) {
    Shell("import -window " + window + " " + png);
    std::string out;
    // The crop covers x 540 to 739 and y 260 to 459, the middle of a 1280 x 720 window. Shrinking
    // it to one pixel averages it, and the level is scaled to 0 to 255; -1 means convert printed
    // nothing.
    Shell("convert " + png + " -crop 200x200+540+260 -resize 1x1 -colorspace Gray -format '%[fx:int(255*p{0,0}.r)]' info:",
          &out);
    return out.empty() ? -1 : std::stoi(out);
}

std::string FindProgramWindow() {
    std::string id;
    Shell("xdotool search --sync --onlyvisible --name '^QuelvanSDL/' | head -1", &id);
    return id.substr(0, id.find('\n'));
}

std::unique_ptr<HostProcess> StartUITestHost(const std::vector<std::string>& args, const std::string& log,
                                             std::string* window) {
    // A window that appears under the pointer keeps the hover of where it appeared until a
    // click, whatever warps of the pointer follow (xdotool's mousemove --window): the test
    // before may have left the pointer anywhere, so it waits in the screen's far corner,
    // outside the host's centred window.
    Shell("xdotool mousemove 1919 1079");
    auto host = std::make_unique<HostProcess>(QVTestBuildPath("tests/qvuitesthost"), args, log);
    EXPECT_TRUE(host->WaitForOutput("ready")) << host->Output();
    std::string id;
    Shell("xdotool search --sync --onlyvisible --name 'Quelvan UI Test Host' | head -1", &id);
    *window = id.substr(0, id.find('\n'));
    EXPECT_FALSE(window->empty());
    // Key presses go to the active window, so this must come before a test types anything.
    Shell("xdotool windowactivate --sync " + *window);
    return host;
}

void XdoInWindow(const std::string& window, const std::string& command) {
    // Both commands run in one xdotool call, so the second starts only after the activation has
    // been waited for.
    Shell("xdotool windowactivate --sync " + window + " " + command);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
}

bool ClickPrintedItem(HostProcess& host, const std::string& window, const std::string& label) {
    // The space at the end keeps a label from matching a longer one that begins with the same
    // letters.
    const std::string key = "item: " + label + " ";
    if (!host.WaitForOutput(key))
        return false;
    const std::string out = host.Output();
    // The last rectangle printed counts, because the item may have moved since an earlier one.
    // After "item: OK 300 400 380 430" the click goes to 340, 415 within the window.
    std::istringstream in(out.substr(out.rfind(key) + key.size()));
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    in >> x0 >> y0 >> x1 >> y1;
    Shell("xdotool mousemove --window " + window + " " + std::to_string((x0 + x1) / 2) + " " +
          std::to_string((y0 + y1) / 2) + " click 1");
    return true;
}

namespace {

// compare prints its count on standard error, which Shell would drop, hence the direct call with
// 2>&1. Its exit status is ignored, as it is non-zero for pictures that merely differ.
long GuiShotDifference(const std::string& shot, const std::string& golden) {
    std::string out;
    QVTestRunCommand("compare -metric AE -fuzz 10% '" + shot + "' '" + golden + "' null: 2>&1", &out);
    char* end = nullptr;
    const long count = std::strtol(out.c_str(), &end, 10);
    // If strtol read no digits, the output was a message and not a count.
    return end != out.c_str() ? count : LONG_MAX;
}

// Takes the shot and compares it until done(count) or the time has passed; the last count.
template <typename Done>
long GuiRetakeShot(const std::string& window, const std::string& shot, const std::string& golden, int timeoutMs,
                   Done done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        std::error_code ec;
        std::filesystem::remove(shot, ec);  // a failed import leaves no earlier shot behind
        Shell("import -window " + window + " '" + shot + "'");
        const long count = GuiShotDifference(shot, golden);
        // The test comes after the shot, so even a timeout of 0 takes and compares one picture.
        if (done(count) || std::chrono::steady_clock::now() >= deadline)
            return count;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
}

std::string GuiGoldenPath(const std::string& golden) { return QVTestSourceDir(__FILE__) + "/data/" + golden; }

}  // namespace

long WindowDiffersFrom(const std::string& window, const std::string& shot, const std::string& golden, long limit,
                       const ShotWait& wait) {
    const std::string path = GuiGoldenPath(golden);
    // The variable only has to be set; its value is not looked at. The count returned compares the
    // shot with its own fresh copy, so it is 0 when both commands worked.
    if (getenv("QV_GUI_UPDATE_GOLDENS")) {
        std::this_thread::sleep_for(std::chrono::milliseconds(wait.settleMs));
        Shell("import -window " + window + " '" + shot + "'");
        Shell("cp '" + shot + "' '" + path + "'");
        return GuiShotDifference(shot, path);
    }
    // LONG_MAX is never below the limit, so a failed screenshot is simply taken again.
    return GuiRetakeShot(window, shot, path, wait.timeoutMs, [limit](long count) { return count < limit; });
}

long WindowDiffersMoreThan(const std::string& window, const std::string& shot, const std::string& golden, long least,
                           const ShotWait& wait) {
    // Here a failed comparison must be ruled out by name, since LONG_MAX would otherwise pass as a
    // very large difference.
    return GuiRetakeShot(window, shot, GuiGoldenPath(golden), wait.timeoutMs,
                         [least](long count) { return count != LONG_MAX && count > least; });
}

void RunAndWaitForChange(const std::string& window, const std::string& command) {
    // The picture from before the command plays the part of the golden, so it must be taken first.
    // When the time runs out the function just returns; the caller sees the effect in its next
    // step.
    const std::string before = TempPath("before.png");
    Shell("import -window " + window + " '" + before + "'");
    Shell(command);
    GuiRetakeShot(window, TempPath("after.png"), before, 15000,
                  [](long count) { return count != LONG_MAX && count > 1000; });
}

int QuitUITestHost(HostProcess& host, const std::string& window) {
    // The keys may follow only once the question is drawn. Tab then moves the focus within it and
    // Return presses the focused button.
    RunAndWaitForChange(window, "wmctrl -c 'Quelvan UI Test Host'");
    XdoInWindow(window, "key --clearmodifiers Tab");
    XdoInWindow(window, "key --clearmodifiers Return");
    return host.Wait(60000);
}

}  // namespace guitest

namespace guitest {

namespace {

// One XDND drop from a window of our own: enter, position, drop, then the selection served as
// the target asks for it, until the target says it has finished.
class XdndSource {
public:
    explicit XdndSource(Display* display) : mDisplay(display) {
        // A 1 x 1 window that is never shown: it owns the selection, and the target sends its
        // replies to it.
        mSource = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
        // Each name used with mAtoms must be in this list, as looking up a missing one in the map
        // silently gives 0, which is no atom.
        for (const char* name : {"XdndAware", "XdndEnter", "XdndPosition", "XdndStatus", "XdndDrop", "XdndFinished",
                                 "XdndSelection", "XdndActionCopy", "text/uri-list", "XdndLeave"})
            mAtoms[name] = XInternAtom(display, name, False);
    }
    ~XdndSource() { XDestroyWindow(mDisplay, mSource); }

    // Sends enter and position, then answers events: the first status brings the drop, a selection
    // request is served with the URI list, and the finished message ends it with true. After 30 s
    // without that message the result is false.
    bool Drop(Window target, const std::string& uriList) {
        int version = 5;
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(mDisplay, target, mAtoms["XdndAware"], 0, 1, False, AnyPropertyType, &type, &format,
                               &count, &after, &data) == Success && data) {
            // Xlib hands out 32-bit properties as an array of C longs, whatever their size, hence
            // the cast. A target that announces version 4 gives min(5, 4) = 4; without the
            // property 5 stays.
            if (count)
                version = std::min(5, (int)*(unsigned long*)data);
            XFree(data);
        }
        // Ownership comes before the first message, because the target may ask for the data as
        // soon as it knows of the drag.
        XSetSelectionOwner(mDisplay, mAtoms["XdndSelection"], mSource, CurrentTime);
        XWindowAttributes attributes;
        XGetWindowAttributes(mDisplay, target, &attributes);
        int x = 0, y = 0;
        Window child;
        XTranslateCoordinates(mDisplay, target, DefaultRootWindow(mDisplay), attributes.width / 2,
                              attributes.height / 2, &x, &y, &child);
        // The protocol version sits in the top byte, so version 5 is 0x05000000. The lowest bit
        // stays 0, which says that the offered types fit in the three words that follow.
        Send(target, "XdndEnter", {(long)mSource, (long)version << 24, (long)mAtoms["text/uri-list"], 0, 0});
        // Root coordinates share one word, x in the upper half: 700, 400 becomes 700 * 65536 + 400
        // = 45875600.
        Send(target, "XdndPosition", {(long)mSource, 0, ((long)x << 16) | y, CurrentTime, (long)mAtoms["XdndActionCopy"]});
        bool dropped = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            while (XPending(mDisplay)) {
                XEvent e;
                XNextEvent(mDisplay, &e);
                // A target may send several status messages; the flag keeps the drop to one.
                if (e.type == ClientMessage && e.xclient.message_type == mAtoms["XdndStatus"] && !dropped) {
                    Send(target, "XdndDrop", {(long)mSource, 0, CurrentTime, 0, 0});
                    dropped = true;
                } else if (e.type == SelectionRequest) {
                    const XSelectionRequestEvent& r = e.xselectionrequest;
                    XEvent reply{};
                    reply.xselection.type = SelectionNotify;
                    reply.xselection.requestor = r.requestor;
                    reply.xselection.selection = r.selection;
                    reply.xselection.target = r.target;
                    reply.xselection.time = r.time;
                    reply.xselection.property = r.property;
                    // The data must be in the requestor's property before the notification goes
                    // out, since the requestor reads it on receiving that event. The reply repeats
                    // the request's own fields so that it can be matched.
                    XChangeProperty(mDisplay, r.requestor, r.property, r.target, 8, PropModeReplace,
                                    (const unsigned char*)uriList.data(), (int)uriList.size());
                    XSendEvent(mDisplay, r.requestor, False, 0, &reply);
                    XFlush(mDisplay);
                } else if (e.type == ClientMessage && e.xclient.message_type == mAtoms["XdndFinished"]) {
                    return true;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

private:
    // A client message of format 32 carries five longs, so words may hold at most five; those not
    // given stay 0. The flush sends the message now instead of leaving it in Xlib's buffer.
    void Send(Window target, const char* message, std::initializer_list<long> words) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.display = mDisplay;
        e.xclient.window = target;
        e.xclient.message_type = mAtoms[message];
        e.xclient.format = 32;
        int i = 0;
        for (long w : words)
            e.xclient.data.l[i++] = w;
        XSendEvent(mDisplay, target, False, NoEventMask, &e);
        XFlush(mDisplay);
    }

    // Borrowed: DropFileOnWindow opens and closes the connection.
    Display* mDisplay;
    Window mSource;
    std::map<std::string, Atom> mAtoms;
};

}  // namespace

bool DropFileOnWindow(const std::string& window, const std::string& path) {
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    bool ok = false;
    {
        // The inner scope destroys the source's window while the connection is still open.
        XdndSource source(display);
        ok = source.Drop((Window)std::stoul(window), "file://" + path + "\r\n");
    }
    XCloseDisplay(display);
    return ok;
}

}  // namespace guitest

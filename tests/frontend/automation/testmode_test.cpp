// The test-mode server on an ImGui context of the tests' own without a back end (and, last, on
// the UI shell's headless context): the socket and who may use it, the command table, the widget
// capture, synthetic clicks and waits counted in UI frames, and the client's buffers. Clients are
// real Unix-socket connections pumped by the test's own polls, so every wait is a bounded loop.
#include "bridgetestsupport.h"
#include "../ui/uitestsupport.h"

#include <frontend/app/appcommands.h>
#include <frontend/automation/testmode.h>
#include <frontend/automation/testmodeinternal.h>
#include <frontend/ui/menus/uiframecapture.h>
#include <frontend/ui/menus/uimenus.h>
#include <frontend/ui/uideferred.h>
#include <machine/settings.h>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern void ImGuiTestEngineHook_Log(ImGuiContext* ctx, const char* fmt, ...);
extern const char* ImGuiTestEngine_FindItemDebugLabel(ImGuiContext* ctx, ImGuiID id);

namespace testmode_test {

using bridgetest::Reply;

std::string SocketPath() { return "/tmp/quelvan-test-" + std::to_string(getpid()) + ".sock"; }

// The server's reply lines as a client reads them, pumping the server while it waits.
class Client {
public:
    explicit Client(std::function<void()> pump) : mPump(std::move(pump)), mFd(bridgetest::ConnectUnix(SocketPath())) {}
    ~Client() { Close(); }
    Client(const Client&) = delete;

    void Close() {
        if (mFd >= 0)
            close(mFd);
        mFd = -1;
    }
    void Send(const std::string& bytes) {
        size_t sent = 0;
        for (int i = 0; sent < bytes.size() && i < 100000; ++i) {
            const ssize_t n = send(mFd, bytes.data() + sent, bytes.size() - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n > 0)
                sent += (size_t)n;
            else
                mPump();
        }
        EXPECT_EQ(sent, bytes.size());
    }
    // Takes what has arrived; false once the server has closed the connection.
    bool Drain() {
        char buffer[65536];
        for (;;) {
            const ssize_t n = recv(mFd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0) {
                mPending.append(buffer, (size_t)n);
                continue;
            }
            return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        }
    }
    // The complete lines that have arrived, without pumping.
    std::vector<std::string> Lines() {
        Drain();
        std::vector<std::string> lines;
        for (size_t end; (end = mPending.find('\n')) != std::string::npos;) {
            lines.push_back(mPending.substr(0, end));
            mPending.erase(0, end + 1);
        }
        return lines;
    }
    // The next line, pumping meanwhile; empty when none came.
    std::string ReadLine(int passes = 2000) {
        for (int i = 0; i < passes; ++i) {
            const bool open = Drain();
            const size_t end = mPending.find('\n');
            if (end != std::string::npos) {
                std::string line = mPending.substr(0, end);
                mPending.erase(0, end + 1);
                return line;
            }
            if (!open)
                return "";
            mPump();
        }
        return "";
    }
    std::string Command(const std::string& line) {
        Send(line + "\n");
        return ReadLine();
    }
    bool Closed(int passes = 200) {
        for (int i = 0; i < passes; ++i) {
            mPump();
            if (!Drain())
                return true;
        }
        return false;
    }
    int Fd() const { return mFd; }

private:
    std::function<void()> mPump;
    int mFd = -1;
    std::string mPending;
};

constexpr char kOk[] = R"({"ok":true})";
std::string Error(const std::string& message) { return R"({"ok":false,"error":")" + message + "\"}"; }

// A context of the test's own (800 x 600, default font, no back end) over a headless machine;
// the server is started by each test.
class TestModeTest : public ::testing::Test {
protected:
    std::unique_ptr<QVHeadlessMachine> mpMachine = bridgetest::MakeMachine();
    QVUIState mUI;
    ImGuiContext* mpPrevious = nullptr;
    ImGuiContext* mpContext = nullptr;
    bool mbStarted = false;

    void SetUp() override {
        mpPrevious = ImGui::GetCurrentContext();
        mpContext = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(800, 600);
        io.DeltaTime = 1.0f / 60.0f;
        unsigned char* pixels;
        int w, h;
        io.Fonts->GetTexDataAsAlpha8(&pixels, &w, &h);
        g_testModeEnabled = true;
    }
    void TearDown() override {
        Stop();
        g_testModeEnabled = false;
        ImGui::DestroyContext(mpContext);
        ImGui::SetCurrentContext(mpPrevious);
    }
    void Start() {
        ASSERT_TRUE(QVTestModeInit());
        mbStarted = true;
    }
    void Stop() {
        if (mbStarted)
            QVTestModeShutdown();
        mbStarted = false;
    }
    QVSimulator& Sim() { return mpMachine->Sim(); }
    void Poll() { QVTestModePollCommands(Sim(), mUI); }
    std::unique_ptr<Client> Connect() {
        auto client = std::make_unique<Client>([this] { Poll(); });
        Poll();
        return client;
    }
    std::string Dispatch(const std::string& line) { return QVTestMode::DispatchCommand(line, Sim(), mUI); }
    // One UI frame: the body builds it; then the post-render step.
    void Frame(const std::function<void()>& body) {
        ImGui::NewFrame();
        body();
        ImGui::Render();
        QVTestModePostRender(Sim(), mUI);
    }
};

// ---- the socket -----------------------------------------------------------------------------

TEST_F(TestModeTest, ListensOnTheProcessSocketForThisUserOnlyAndRemovesItAtShutdown) {
    const std::string path = SocketPath();
    const std::string pid = std::to_string(getpid());
    testing::internal::CaptureStderr();
    Start();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[TestMode] Listening on " + path + "\n[TestMode] Initialized (PID " + pid + ")\n");
    struct stat st;
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_uid, geteuid());
    EXPECT_TRUE(mpContext->TestEngineHookItems);

    testing::internal::CaptureStderr();
    {
        auto client = Connect();
        EXPECT_EQ(client->Command("ping"), kOk);
        client->Close();
        Poll();
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[TestMode] Client connected\n[TestMode] Client disconnected\n");

    testing::internal::CaptureStderr();
    Stop();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[TestMode] Shutdown\n");
    EXPECT_NE(lstat(path.c_str(), &st), 0);
    EXPECT_FALSE(mpContext->TestEngineHookItems);
}

TEST_F(TestModeTest, WithoutTheSwitchNothingExists) {
    // A killed program of an earlier run with this process id may have left its socket here.
    unlink(SocketPath().c_str());
    g_testModeEnabled = false;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(QVTestModeInit());
    Poll();
    QVTestModePostRender(Sim(), mUI);
    QVTestModeShutdown();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    struct stat st;
    EXPECT_NE(lstat(SocketPath().c_str(), &st), 0);
    EXPECT_FALSE(mpContext->TestEngineHookItems);
}

// A socket of this user left at the path is replaced; any other file there stays and the server
// does not start.
TEST_F(TestModeTest, ReplacesOnlyAStaleSocketOfItsOwn) {
    const std::string path = SocketPath();
    QVTestTempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string target = dir / "target";
    std::ofstream(target) << "keep";
    struct Case {
        const char* name;
        std::function<void()> make;
        bool starts;
    } cases[] = {
        {"stale socket",
         [&] {
             const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un addr = {};
             addr.sun_family = AF_UNIX;
             strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
             ASSERT_EQ(bind(fd, (const sockaddr*)&addr, sizeof addr), 0);
             close(fd);
         },
         true},
        {"regular file", [&] { std::ofstream(path) << "data"; }, false},
        {"link to a file", [&] { ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        unlink(path.c_str());
        c.make();
        testing::internal::CaptureStderr();
        EXPECT_EQ(QVTestModeInit(), c.starts);
        const std::string log = testing::internal::GetCapturedStderr();
        struct stat st;
        ASSERT_EQ(lstat(path.c_str(), &st), 0);
        if (c.starts) {
            EXPECT_EQ(st.st_mode & 07777, 0600u);
            QVTestModeShutdown();
        } else {
            EXPECT_EQ(log, "[TestMode] ERROR: " + path + " exists and is not a socket of this user\n");
            EXPECT_FALSE(S_ISSOCK(st.st_mode));
            EXPECT_FALSE(mpContext->TestEngineHookItems);
            unlink(path.c_str());
        }
    }
    std::ifstream in(target);
    std::string kept;
    in >> kept;
    EXPECT_EQ(kept, "keep");
}

// A peer of another user is refused at accept (with the file opened up so that it can connect at
// all) and the slot stays free for this user's client.
TEST_F(TestModeTest, RefusesAPeerOfAnotherUser) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to connect as another user";
    Start();
    const std::string path = SocketPath();
    ASSERT_EQ(chmod(path.c_str(), 0666), 0);
    const pid_t child = bridgetest::ConnectAsNobodyInChild(path);
    testing::internal::CaptureStderr();
    int status = -1;
    for (int i = 0; i < 2000; ++i, usleep(1000)) {
        Poll();
        if (waitpid(child, &status, WNOHANG) == child)
            break;
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[TestMode] Refused a client of another user (uid 65534)\n");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    auto client = Connect();
    EXPECT_EQ(client->Command("ping"), kOk);
}

// ---- the command table ----------------------------------------------------------------------

TEST_F(TestModeTest, CommandsAnswerAsTheTableSays) {
    const std::string help =
        R"({"ok":true,"commands":["ping","query_state","query_window <title>","list_items [window_filter]",)"
        R"("list_dialogs","open_dialog <name>","close_dialog <name>","click <window> <label>","wait_frames [n]",)"
        R"("screenshot <path>","cold_reset","warm_reset","pause","resume","boot_image <path>",)"
        R"("attach_disk <drive> <path>","load_state <path>","save_state <path>","list_emotes","query_confirm","help"]})";
    const std::string dialogs =
        R"({"ok":true,"dialogs":["SystemConfig","DiskManager","CassetteControl","About","AdjustColors",)"
        R"("DisplaySettings","CartridgeMapper","AudioOptions","InputMappings","InputSetup","Profiles",)"
        R"("CommandLineHelp","ChangeLog","CompatWarning","DiskExplorer","SetupWizard","KeyboardShortcuts",)"
        R"("KeyboardCustomize","CompatDB","AdvancedConfig","Cheater","LightPen","Rewind","ScreenEffects"]})";
    const struct {
        const char* line;
        std::string reply;
    } cases[] = {
        {"ping", kOk},
        {" \tping\t", kOk},
        {"\"ping\"", kOk},
        {" \t ", Error("empty command")},
        {"PING", Error("unknown command: PING")},
        {"frobnicate now", Error("unknown command: frobnicate")},
        {"help", help},
        {"list_dialogs", dialogs},
        {"query_window", Error("usage: query_window <title>")},
        {"query_window \"\"", Error("usage: query_window <title>")},
        {"query_window Nowhere", R"({"ok":true,"visible":false})"},
        {"query_confirm", R"({"ok":true,"open":false})"},
        {"list_items", R"({"ok":true,"items":[]})"},
        {"list_emotes", R"({"ok":true,"emotes":[]})"},
        {"open_dialog systemconfig", Error("unknown dialog: systemconfig")},
        {"open_dialog", Error("unknown dialog: ")},
        {"close_dialog \"Disk Manager\"", Error("unknown dialog: Disk Manager")},
        {"click", Error("usage: click <window> <label>")},
        {"click About", Error("usage: click <window> <label>")},
        {"click About OK", Error("item not found: OK in About")},
        {"click \"\" \"Not here\"", Error("item not found: Not here in ")},
        {"screenshot", Error("usage: screenshot <path>")},
        {"boot_image", Error("usage: boot_image <path>")},
        {"boot_image \t ", Error("usage: boot_image <path>")},
        {"attach_disk", Error("usage: attach_disk <drive_index> <path>")},
        {"attach_disk 1", Error("usage: attach_disk <drive_index> <path>")},
        {"attach_disk 15 d.atr", Error("attach_disk: drive must be 0..14")},
        {"attach_disk -1 d.atr", Error("attach_disk: drive must be 0..14")},
        {"attach_disk 99999999999 d.atr", Error("attach_disk: drive must be 0..14")},
        {"load_state", Error("usage: load_state <path>")},
        {"save_state", Error("usage: save_state <path>")},
        // Texts the client sent come back escaped: control characters as \u escapes, bytes that
        // are not UTF-8 as U+FFFD.
        {"bad\x01\x1f\xff\"\\", Error("unknown command: bad\\u0001\\u001f\xEF\xBF\xBD\\\"\\\\")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const std::string reply = Dispatch(c.line);
        EXPECT_EQ(reply, c.reply);
        Reply parsed(reply + "\n");
    }
    EXPECT_TRUE(QVTestMode::GetPendingActions().empty());
}

// Dialog names set and clear their window's flag, and only theirs.
TEST_F(TestModeTest, OpenAndCloseDialogSetTheWindowFlags) {
    const struct {
        const char* name;
        bool QVUIState::*flag;
    } dialogs[] = {{"SystemConfig", &QVUIState::showSystemConfig}, {"About", &QVUIState::showAbout},
                   {"CompatDB", &QVUIState::showCompatDB}, {"ScreenEffects", &QVUIState::showScreenEffects}};
    for (const auto& d : dialogs) {
        SCOPED_TRACE(d.name);
        EXPECT_EQ(Dispatch(std::string("open_dialog ") + d.name), kOk);
        for (const auto& other : dialogs)
            EXPECT_EQ(mUI.*other.flag, other.flag == d.flag) << other.name;
        EXPECT_FALSE(mUI.showHelpContents);
        EXPECT_EQ(Dispatch(std::string("close_dialog \"") + d.name + "\""), kOk);
        EXPECT_FALSE(mUI.*d.flag);
    }
}

// Media and state commands reach the machine through the deferred actions, with the whole rest of
// the line as the path (blanks and quotes kept) and the drive as C's atoi reads it.
TEST_F(TestModeTest, MediaCommandsQueueDeferredActions) {
    ScopedUIMachine machine;
    QVUIPollDeferredActions();
    const struct {
        const char* line;
        const char* logged;
    } cases[] = {
        {"attach_disk 3 /disks/a b.atr", "mount(3,/disks/a b.atr,"},
        {"attach_disk +14 x.atr", "mount(14,x.atr,"},
        {"attach_disk 2x \"q.atr\"", "mount(2,\"q.atr\","},
        {"attach_disk drive c.atr", "mount(0,c.atr,"},
        {"load_state  /s/one two.qvstate ", "loadstate(/s/one two.qvstate )"},
        {"save_state \"/s/q.qvstate\"", "savestate(\"/s/q.qvstate\")"},
        {"boot_image /b/c d.atr", "load(/b/c d.atr "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        machine->mLog.clear();
        EXPECT_EQ(Dispatch(c.line), kOk);
        EXPECT_TRUE(machine->mLog.empty());
        QVUIPollDeferredActions();
        bool found = false;
        for (const std::string& entry : machine->mLog)
            found |= entry.rfind(c.logged, 0) == 0;
        EXPECT_TRUE(found) << ::testing::PrintToString(machine->mLog);
    }
}

TEST_F(TestModeTest, ResetsPauseAndResumeActOnTheSimulator) {
    QVSimulator& sim = Sim();
    sim.DebugGlobalWriteByte(0x600, 0xA5);
    EXPECT_EQ(Dispatch("pause"), kOk);
    EXPECT_TRUE(sim.IsPaused());
    EXPECT_EQ(Dispatch("resume"), kOk);
    EXPECT_FALSE(sim.IsPaused());
    // A warm reset keeps RAM; a cold one clears it (this machine clears to zero); each resumes.
    EXPECT_EQ(Dispatch("pause"), kOk);
    EXPECT_EQ(Dispatch("warm_reset"), kOk);
    EXPECT_FALSE(sim.IsPaused());
    ASSERT_TRUE(mpMachine->RunFrames(2));
    EXPECT_EQ(mpMachine->Peek(0x600), 0xA5);
    EXPECT_EQ(Dispatch("pause"), kOk);
    EXPECT_EQ(Dispatch("cold_reset"), kOk);
    EXPECT_FALSE(sim.IsPaused());
    ASSERT_TRUE(mpMachine->RunFrames(2));
    EXPECT_EQ(mpMachine->Peek(0x600), 0);
}

// The path goes to the frame saver, which takes it after the next UI frame (here without a
// framebuffer, so it says so).
TEST_F(TestModeTest, ScreenshotLeavesThePathWithTheFrameSaver) {
    EXPECT_EQ(Dispatch("screenshot \"/tmp/shot one.png\" rest"), R"({"ok":true,"path":"/tmp/shot one.png"})");
    testing::internal::CaptureStdout();
    QVUIFrameSaveFramePending();
    EXPECT_NE(testing::internal::GetCapturedStdout().find("[UI] ERROR: Failed to read pixels"), std::string::npos);
    testing::internal::CaptureStdout();
    QVUIFrameSaveFramePending();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// ---- state of the UI ------------------------------------------------------------------------

TEST_F(TestModeTest, QueryStateReportsDialogsMachineAndShownWindows) {
    Start();
    auto window = [](const char* name, ImVec2 pos, ImVec2 size) {
        ImGui::SetNextWindowPos(pos);
        ImGui::SetNextWindowSize(size);
        ImGui::Begin(name);
        ImGui::Text("x");
        ImGui::End();
    };
    Frame([&] { window("Gone", ImVec2(5, 5), ImVec2(50, 50)); });
    Frame([&] {
        ImGui::SetNextWindowCollapsed(true);
        window("Folded", ImVec2(400, 400), ImVec2(100, 100));
        // A window that fits itself to its contents stays hidden in its first frame.
        ImGui::Begin("Fresh", nullptr, ImGuiWindowFlags_AlwaysAutoResize);
        ImGui::Text("new");
        ImGui::End();
        window("Alpha", ImVec2(10.7f, 20.9f), ImVec2(200.6f, 100.2f));
        ImGui::SetNextWindowFocus();
        window("Beta Two###b", ImVec2(-30.5f, 300.0f), ImVec2(120.0f, 80.9f));
    });
    mUI.showAbout = mUI.showScreenEffects = true;
    Dispatch("pause");
    std::string dialogs;
    for (const char* name : {"SystemConfig", "DiskManager", "CassetteControl", "About", "AdjustColors",
                             "DisplaySettings", "CartridgeMapper", "AudioOptions", "InputMappings", "InputSetup",
                             "Profiles", "CommandLineHelp", "ChangeLog", "CompatWarning", "DiskExplorer", "SetupWizard",
                             "KeyboardShortcuts", "KeyboardCustomize", "CompatDB", "AdvancedConfig", "Cheater",
                             "LightPen", "Rewind", "ScreenEffects"})
        dialogs += std::string(dialogs.empty() ? "" : ",") + "\"" + name + "\":" +
                   (!strcmp(name, "About") || !strcmp(name, "ScreenEffects") ? "true" : "false");
    auto flag = [](bool b) { return b ? "true" : "false"; };
    const std::string sim = std::string(R"("sim":{"running":)") + flag(Sim().IsRunning()) + R"(,"paused":true,"turbo":)" +
                            flag(Sim().IsTurboModeEnabled()) +
                            ",\"hardwareMode\":" + std::to_string((int)kQVHardwareMode_800XL) + "}";
    EXPECT_TRUE(Sim().IsPaused());
    // In ImGui's order of windows, those drawn in the last frame and not hidden (the collapsed
    // one shows its title bar); positions and sizes truncated toward zero; the focused window is
    // the navigation window.
    const std::string windows =
        R"("windows":[{"name":"Folded","x":400,"y":400,"w":100,"h":19,"focused":false},)"
        R"({"name":"Alpha","x":10,"y":20,"w":200,"h":100,"focused":false},)"
        R"({"name":"Beta Two###b","x":-30,"y":300,"w":120,"h":80,"focused":true}])";
    const std::string reply = Dispatch("query_state");
    EXPECT_EQ(reply, R"({"ok":true,"state":{"dialogs":{)" + dialogs + "}," + sim + "," + windows + "}}");
    Reply parsed(reply + "\n");

    EXPECT_EQ(Dispatch("query_window \"Beta Two###b\""), R"({"ok":true,"visible":true,"x":-30,"y":300,"w":120,"h":80})");
    EXPECT_EQ(Dispatch("query_window Beta Two###b"), R"({"ok":true,"visible":false})");
    EXPECT_EQ(Dispatch("query_window Folded"), R"({"ok":true,"visible":true,"x":400,"y":400,"w":100,"h":19})");
    EXPECT_EQ(Dispatch("query_window Fresh"), R"({"ok":true,"visible":false})");
    EXPECT_EQ(Dispatch("query_window Gone"), R"({"ok":true,"visible":false})");
}

// ---- the capture ----------------------------------------------------------------------------

struct Widgets {
    bool on = true, off = false, twinLeft = false, twinRight = false;
    char text[32] = "abc";
    int slide = 3;
    ImVec2 buttonMin, buttonMax;
    ImGuiID checkId = 0;

    void Draw() {
        ImGui::SetNextWindowPos(ImVec2(20.5f, 30.25f));
        ImGui::SetNextWindowSize(ImVec2(300, 400));
        ImGui::Begin("Widgets");
        ImGui::Checkbox("Check", &on);
        checkId = ImGui::GetItemID();
        ImGui::Checkbox("Off", &off);
        ImGui::SetNextItemOpen(true);
        if (ImGui::TreeNode("Open node")) {
            ImGui::Text("inside");
            ImGui::TreePop();
        }
        ImGui::SetNextItemOpen(false);
        if (ImGui::TreeNode("Shut node"))
            ImGui::TreePop();
        ImGui::InputText("Text", text, sizeof text);
        ImGui::SliderInt("Slide", &slide, 0, 10);
        ImGui::Button("Press");
        buttonMin = ImGui::GetItemRectMin();
        buttonMax = ImGui::GetItemRectMax();
        ImGui::InvisibleButton("##unnamed", ImVec2(10, 10));
        ImGui::Checkbox("Tab\there \"q\" \x01\xff##odd", &off);
        // Tabs report their labels before ImGui adds them.
        if (ImGui::BeginTabBar("##tabs")) {
            if (ImGui::BeginTabItem("First tab"))
                ImGui::EndTabItem();
            if (ImGui::BeginTabItem("Second tab"))
                ImGui::EndTabItem();
            ImGui::EndTabBar();
        }
        ImGui::End();
        Twin("Left pane", twinLeft, 400);
        Twin("Right pane", twinRight, 600);
    }
    static void Twin(const char* window, bool& value, float x) {
        ImGui::SetNextWindowPos(ImVec2(x, 30));
        ImGui::SetNextWindowSize(ImVec2(150, 100));
        ImGui::Begin(window);
        ImGui::Checkbox("Twin", &value);
        ImGui::End();
    }
};

std::string Narrow(const KQJSONValueRef& v) { return bridgetest::Narrow(v); }

TEST_F(TestModeTest, ListsEachWidgetWithItsType) {
    Start();
    Widgets w;
    Frame([&] { w.Draw(); });
    Frame([&] { w.Draw(); });
    const std::string line = Dispatch("list_items Widgets");
    Reply reply(line + "\n");
    ASSERT_TRUE(reply.Ok()) << line;
    const struct {
        const char* label;
        const char* type;
        const char* flag;  // "checked" or "opened"
        bool value;
    } expected[] = {
        {"Check", "checkbox", "checked", true}, {"Off", "checkbox", "checked", false},
        {"Open node", "treenode", "opened", true}, {"Shut node", "treenode", "opened", false},
        {"Text", "input", nullptr, false}, {"Slide", "input", nullptr, false},
        {"Press", "button", nullptr, false}, {"Tab\there \"q\" \x01\xEF\xBF\xBD##odd", "checkbox", "checked", false},
        {"First tab", "button", nullptr, false}, {"Second tab", "button", nullptr, false},
    };
    const KQJSONValueRef items = reply["items"];
    ASSERT_EQ(items.GetArrayLength(), std::size(expected)) << line;
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].label);
        const KQJSONValueRef item = items[i];
        EXPECT_EQ(Narrow(item["label"]), expected[i].label);
        EXPECT_EQ(Narrow(item["window"]), "Widgets");
        EXPECT_EQ(Narrow(item["type"]), expected[i].type);
        EXPECT_EQ(item.GetMemberCount(), expected[i].flag ? 9u : 8u);
        if (expected[i].flag) {
            EXPECT_EQ(item[expected[i].flag].AsBool(), expected[i].value);
        }
        EXPECT_GE(item["x"].AsInt64(), 20);
        EXPECT_GT(item["w"].AsInt64(), 0);
        EXPECT_GT(item["h"].AsInt64(), 0);
    }
    // The button's rectangle as ImGui laid it out, truncated; the id is ImGui's.
    const KQJSONValueRef press = items[6];
    EXPECT_EQ(press["x"].AsInt64(), (sint64)w.buttonMin.x);
    EXPECT_EQ(press["y"].AsInt64(), (sint64)w.buttonMin.y);
    EXPECT_EQ(press["w"].AsInt64(), (sint64)(w.buttonMax.x - w.buttonMin.x));
    EXPECT_EQ(press["h"].AsInt64(), (sint64)(w.buttonMax.y - w.buttonMin.y));
    EXPECT_EQ((ImGuiID)items[0]["id"].AsInt64(), w.checkId);
    EXPECT_STREQ(ImGuiTestEngine_FindItemDebugLabel(mpContext, w.checkId), "Check");
    EXPECT_EQ(ImGuiTestEngine_FindItemDebugLabel(mpContext, 12345), nullptr);

    // The unnamed button is captured but neither listed nor clickable; without a filter the
    // twins' windows come too.
    size_t unlabelled = 0;
    for (const QVTestMode::TestItem& item : QVTestMode::GetItems())
        unlabelled += QVTestMode::ItemWindow(item) == "Widgets" && QVTestMode::ItemLabel(item).empty();
    EXPECT_GE(unlabelled, 1u);
    EXPECT_EQ(Dispatch("click Widgets ##unnamed"), Error("item not found: ##unnamed in Widgets"));
    Reply all(Dispatch("list_items") + "\n");
    EXPECT_EQ(all["items"].GetArrayLength(), std::size(expected) + 2);
    EXPECT_EQ(Dispatch("list_items pane"), Dispatch("list_items \"t pa\""));
    EXPECT_EQ(Reply(Dispatch("list_items pane") + "\n")["items"].GetArrayLength(), 2u);

    testing::internal::CaptureStderr();
    ImGuiTestEngineHook_Log(mpContext, "frame %d", 7);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[TestMode] frame 7\n");

    // Hooks off: the next frame captures nothing, and logs nothing.
    Stop();
    Frame([&] { w.Draw(); });
    EXPECT_EQ(Dispatch("list_items"), R"({"ok":true,"items":[]})");
    EXPECT_EQ(ImGuiTestEngine_FindItemDebugLabel(mpContext, w.checkId), nullptr);
    testing::internal::CaptureStderr();
    ImGuiTestEngine_FindItemDebugLabel(mpContext, w.checkId);
    ImGuiTestEngineHook_Log(mpContext, "frame %d", 8);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// A frame of more items and label text than the capture first holds: every one is kept, and
// the labels read back whole (check boxes report their labels even when clipped).
TEST_F(TestModeTest, CapturesAFrameOfManyItemsWithLongLabels) {
    Start();
    size_t padding = 40;
    auto label = [&](int i) { return "Check box number " + std::to_string(i) + std::string(padding, 'x'); };
    bool values[1000] = {};
    auto draw = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(800, 600));
        ImGui::Begin("Many");
        for (int i = 0; i < 1000; ++i)
            ImGui::Checkbox(label(i).c_str(), &values[i]);
        ImGui::End();
    };
    // The second frame's labels are ten times longer: its text outgrows what the first left.
    for (size_t length : {40, 400}) {
        SCOPED_TRACE(length);
        padding = length;
        Frame(draw);
        Reply reply(Dispatch("list_items Many") + "\n");
        const KQJSONValueRef items = reply["items"];
        ASSERT_EQ(items.GetArrayLength(), 1000u);
        for (int i : {0, 255, 256, 999}) {
            EXPECT_EQ(Narrow(items[i]["label"]), label(i));
            EXPECT_EQ(Narrow(items[i]["window"]), "Many");
        }
        EXPECT_EQ(Dispatch("click Many \"" + label(999) + "\""), kOk);
    }
}

// ---- clicks and waits -----------------------------------------------------------------------

// A click moves, presses and releases over three frames; the widget acts on the release, which
// the frame after sees. The window argument tells the twins apart; an empty one takes the first.
TEST_F(TestModeTest, AClickActsInTheFourthFrame) {
    Start();
    Widgets w;
    Frame([&] { w.Draw(); });
    const struct {
        const char* line;
        bool Widgets::*flipped;
    } cases[] = {
        {"click \"Right pane\" Twin", &Widgets::twinRight},
        {"click \"\" Twin", &Widgets::twinLeft},
        {"click Widgets Check", &Widgets::on},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const Widgets before = w;
        EXPECT_EQ(Dispatch(c.line), kOk);
        for (int frame = 1; frame <= 3; ++frame) {
            Frame([&] { w.Draw(); });
            EXPECT_EQ(w.twinLeft, before.twinLeft) << frame;
            EXPECT_EQ(w.twinRight, before.twinRight) << frame;
            EXPECT_EQ(w.on, before.on) << frame;
        }
        EXPECT_TRUE(QVTestMode::GetPendingActions().empty());
        Frame([&] { w.Draw(); });
        EXPECT_EQ(w.*c.flipped, !(before.*c.flipped));
        EXPECT_EQ(w.twinLeft != before.twinLeft, c.flipped == &Widgets::twinLeft);
        EXPECT_EQ(w.twinRight != before.twinRight, c.flipped == &Widgets::twinRight);
        EXPECT_EQ(w.on != before.on, c.flipped == &Widgets::on);
    }
    // The list of the frame after the release shows the new state.
    Frame([&] { w.Draw(); });
    Reply reply(Dispatch("list_items Widgets") + "\n");
    EXPECT_EQ(Narrow(reply["items"][0]["label"]), "Check");
    EXPECT_FALSE(reply["items"][0]["checked"].AsBool());
}

// Every count below 2 waits one UI frame; a wait holds back the lines after it, which run at the
// next poll after its answer, and the replies keep the order of the commands.
TEST_F(TestModeTest, WaitsCountUIFramesAndHoldBackLaterLines) {
    Start();
    auto client = Connect();
    const struct {
        const char* count;
        int frames;
    } cases[] = {{"", 1}, {" 0", 1}, {" 1", 1}, {" -5", 1}, {" x", 1}, {" 3", 3}, {" \"2\"", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        client->Send(std::string("wait_frames") + c.count + "\nping\n");
        Poll();
        for (int frame = 1; frame < c.frames; ++frame) {
            Frame([] {});
            Poll();
            EXPECT_TRUE(client->Lines().empty()) << frame;
        }
        Frame([] {});
        EXPECT_EQ(client->Lines(), std::vector<std::string>{kOk});
        Poll();
        EXPECT_EQ(client->Lines(), std::vector<std::string>{kOk});
    }
    // Three commands in one write, one poll; CR LF ends a line as LF does; an empty line gets no
    // answer, a blank one an error.
    client->Send("ping\r\n\n \nhelp\nlist_dialogs\n");
    Poll();
    const std::vector<std::string> lines = client->Lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], kOk);
    EXPECT_EQ(lines[1], Error("empty command"));
    EXPECT_EQ(lines[2], Dispatch("help"));
    EXPECT_EQ(lines[3], Dispatch("list_dialogs"));
}

// Two clicks take six frames, and a wait of six queued after them is answered in the frame of the
// second release; the second widget shows its change in the frame after.
TEST_F(TestModeTest, QueuedClicksRunOneAfterAnotherWhileWaitsCountAlongside) {
    Start();
    Widgets w;
    Frame([&] { w.Draw(); });
    auto client = Connect();
    client->Send("click \"Left pane\" Twin\nclick \"Right pane\" Twin\nwait_frames 6\nlist_items pane\n");
    Poll();
    EXPECT_EQ(client->Lines(), (std::vector<std::string>{kOk, kOk}));
    for (int frame = 1; frame <= 5; ++frame) {
        Frame([&] { w.Draw(); });
        Poll();
        EXPECT_TRUE(client->Lines().empty()) << frame;
        EXPECT_EQ(w.twinLeft, frame >= 4) << frame;
    }
    Frame([&] { w.Draw(); });
    EXPECT_EQ(client->Lines(), std::vector<std::string>{kOk});
    EXPECT_FALSE(w.twinRight);
    Poll();
    std::vector<std::string> lines = client->Lines();
    ASSERT_EQ(lines.size(), 1u);
    Reply listed(lines[0] + "\n");
    EXPECT_TRUE(listed["items"][0]["checked"].AsBool());
    EXPECT_FALSE(listed["items"][1]["checked"].AsBool());
    Frame([&] { w.Draw(); });
    EXPECT_TRUE(w.twinRight);
}

// ---- the client's connection ------------------------------------------------------------------

TEST_F(TestModeTest, ADisconnectDropsTheWaitAndTheNextClientIsServed) {
    Start();
    Widgets w;
    Frame([&] { w.Draw(); });
    {
        auto first = Connect();
        first->Send("click Widgets Check\nwait_frames 100\nping\n");
        EXPECT_EQ(first->ReadLine(), kOk);
        // A second connection waits in the backlog while the first is served.
        auto second = std::make_unique<Client>([this] { Poll(); });
        second->Send("ping\n");
        Poll();
        EXPECT_TRUE(second->Lines().empty());
        EXPECT_FALSE(QVTestMode::GetPendingActions().empty());
        first->Close();
        Poll();
        EXPECT_TRUE(QVTestMode::GetPendingActions().empty());
        EXPECT_FALSE(QVTestMode::AreCommandsBlocked());
        EXPECT_EQ(second->ReadLine(), kOk);
    }
    // The dropped click never lands.
    for (int i = 0; i < 5; ++i)
        Frame([&] { w.Draw(); });
    EXPECT_TRUE(w.on);
}

// More than 1 MiB of unread input (here one line without its end) costs the connection.
TEST_F(TestModeTest, DropsAClientThatSendsMoreThanAMebibyteUnread) {
    Start();
    auto client = Connect();
    client->Send(std::string(QVTestMode::kMaxReceived, 'x'));
    for (int i = 0; i < 400; ++i)
        Poll();
    EXPECT_TRUE(client->Drain());
    testing::internal::CaptureStderr();
    client->Send("y");
    EXPECT_TRUE(client->Closed());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[TestMode] ERROR: Client disconnected (more than 1048576 bytes of commands unread)\n");
    auto next = Connect();
    EXPECT_EQ(next->Command("ping"), kOk);
}

// Replies the socket does not take at once leave on later flushes, in order. A client that has
// gone when a reply is sent costs nothing but its connection (no SIGPIPE).
TEST_F(TestModeTest, UnsentRepliesLeaveOnLaterFlushes) {
    Start();
    const std::string help = Dispatch("help");
    std::string commands;
    for (int i = 0; i < 3000; ++i)
        commands += i % 2 ? "help\n" : "ping\n";
    {
        auto client = Connect();
        int size = 16384;
        setsockopt(client->Fd(), SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        client->Send(commands);
        for (int i = 0; i < 20; ++i)
            Poll();
        for (int i = 0; i < 3000; ++i)
            ASSERT_EQ(client->ReadLine(), i % 2 ? help : kOk) << i;
    }
    signal(SIGPIPE, SIG_DFL);
    auto client = Connect();
    client->Send("wait_frames 1\n");
    Poll();
    client->Close();
    testing::internal::CaptureStderr();
    Frame([] {});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[TestMode] ERROR: Client disconnected (send error)\n");
    EXPECT_FALSE(QVTestMode::AreCommandsBlocked());
    auto next = Connect();
    EXPECT_EQ(next->Command("ping"), kOk);
}

// ---- the UI shell's frame -------------------------------------------------------------------

// Through the shell's headless frame with the menus: the About dialog opened by name, its OK
// button clicked, and the System menu's Cold Reset chosen, which resumes the paused machine.
TEST(TestModeShell, ClicksReachTheShellsWindowsAndMenus) {
    HeadlessUI ui;
    QVSimulator sim;
    sim.Init();
    QVSettingsSetSimulator(&sim);
    QVUICommandsAttachSimulator(&sim);
    QVUIInstallMenus();
    QVUIState state;
    g_testModeEnabled = true;
    ASSERT_TRUE(QVTestModeInit());
    auto frames = [&](int n) {
        for (int i = 0; i < n; ++i)
            QVUIRenderFrame(&sim, nullptr, state);
    };
    auto run = [&](const std::string& line) { return QVTestMode::DispatchCommand(line, sim, state); };
    frames(1);
    EXPECT_EQ(run("open_dialog About"), kOk);
    frames(2);
    EXPECT_NE(run("query_state").find(R"({"name":"About QuelvanSDL",)"), std::string::npos);
    EXPECT_EQ(run("click \"About QuelvanSDL\" OK"), kOk);
    frames(4);
    EXPECT_FALSE(state.showAbout);

    sim.Pause();
    EXPECT_EQ(run("click ##MainMenuBar System"), kOk);
    frames(4);
    EXPECT_EQ(run("click ##Menu \"Cold Reset\""), kOk) << run("list_items");
    frames(4);
    EXPECT_FALSE(sim.IsPaused());

    QVTestModeShutdown();
    g_testModeEnabled = false;
    QVUIGetFrameHooks() = QVUIFrameHooks();
    QVUICommandsAttachSimulator(nullptr);
    QVSettingsSetSimulator(nullptr);
    sim.Shutdown();
}

}  // namespace testmode_test

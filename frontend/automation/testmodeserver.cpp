// The test-mode server: its socket, the per-pass poll and the command dispatcher.
#include <frontend/automation/testmode.h>
#include <frontend/automation/testmodeinternal.h>

#include <frontend/automation/bridgecodec.h>
#include <frontend/automation/unixlisten.h>
#include <frontend/ui/menus/uiframecapture.h>
#include <frontend/ui/netplay/emotes.h>
#include <frontend/ui/uiconfirm.h>
#include <frontend/ui/uideferred.h>
#include <frontend/ui/uistate.h>
#include <machine/simulator.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

// Turns lines of text from one client into calls on the machine and the UI state, and sends JSON
// lines back. A poll appends received bytes to g_recvBuf, cuts lines from it for DispatchCommand
// and collects the replies in g_sendBuf, which FlushSendBuffer empties as far as the socket
// accepts. A wait sets g_commandsBlocked, so later lines stay in g_recvBuf until the capture half
// clears the flag after a UI frame and queues the answer. A client lost during a poll or a flush
// goes through DropClient, which resets buffers, flag and pending actions together. This state is
// global and has no lock, so the entry points must share one thread.
bool g_testModeEnabled = false;

namespace QVTestMode {

namespace {

// A longer burst is spread over several polls: 10000 bytes take three, the rest waiting in the
// kernel's socket buffer meanwhile.
constexpr size_t kReadSize = 4096;

// The listening socket and the one client. The socket file is the process's own: mode 0600, and
// only peers of this user are served.
class TestModeIPC {
public:
    // Covers an exit without QVTestModeShutdown. After an explicit Shutdown it finds both
    // descriptors at -1 and the path empty, and does nothing.
    ~TestModeIPC() { Shutdown(); }

    // Returns the socket path, or an empty string when the server did not start; QVTestModeInit
    // tests for that.
    std::string Init();
    bool TryAccept();
    bool HasClient() const { return mClientFd >= 0; }
    void DisconnectClient();
    // Returns the number of bytes taken, which may be fewer than length; 0 when the socket is full
    // for now; -1 without a client or on a broken connection.
    sint32 Send(const void* data, size_t length);
    // Returns the number of bytes read, 0 when nothing has arrived yet, and -1 without a client,
    // at end of stream or on an error. The size must not be zero, because recv would then return
    // 0, which is taken for end of stream.
    sint32 Recv(void* buffer, size_t size);
    void Shutdown();

private:
    int mListenFd = -1;
    int mClientFd = -1;
    // Non-empty while there is a socket file for Shutdown to remove.
    std::string mPath;
};

TestModeIPC g_ipc;
std::string g_ipcAddress;
// Between polls this starts at the beginning of a command line: complete lines held back by a
// wait, then perhaps an unfinished one.
std::string g_recvBuf;
// May begin in the middle of a reply when the socket took part of it, so bytes are removed from
// the front and added at the end.
std::string g_sendBuf;
// True from QueueWait until QVTestModePostRender has counted the wait down or the client is
// dropped.
bool g_commandsBlocked = false;

// Expects the result of lstat, not stat: a symbolic link then fails the socket test instead of
// being judged by its target.
bool IsOwnSocket(const struct stat& st) { return S_ISSOCK(st.st_mode) && st.st_uid == geteuid(); }

std::string TestModeIPC::Init() {
    // The longest result is 18 characters, up to 20 digits, 5 more characters and the NUL: 44
    // bytes.
    char path[64];
    snprintf(path, sizeof path, "/tmp/quelvan-test-%lu.sock", (unsigned long)getpid());
    mPath = path;
    // A socket of this user left by an earlier process of the same id goes; anything else at the
    // path stays, and the server does not start.
    struct stat st;
    if (lstat(path, &st) == 0) {
        if (!IsOwnSocket(st)) {
            fprintf(stderr, "[TestMode] ERROR: %s exists and is not a socket of this user\n", path);
            // With the path forgotten, Shutdown will not try to remove a file this server did not
            // create. The failed listen below clears it for the same reason.
            mPath.clear();
            return {};
        }
        unlink(path);
    }
    std::string error;
    mListenFd = QVAutomation::ListenUnixSocket(mPath, 1, error);
    if (mListenFd < 0) {
        fprintf(stderr, "[TestMode] ERROR: %s\n", error.c_str());
        mPath.clear();
        return {};
    }
    fprintf(stderr, "[TestMode] Listening on %s\n", path);
    return mPath;
}

// While a client is connected nothing is accepted; another connection has to wait until the
// present one is dropped.
bool TestModeIPC::TryAccept() {
    if (mClientFd >= 0 || mListenFd < 0)
        return false;
    // SOCK_CLOEXEC keeps the connection out of programs this process may start, where an inherited
    // copy would hold it open after our close.
    const int fd = accept4(mListenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
        return false;
    ucred peer = {};
    socklen_t length = sizeof peer;
    // The kernel recorded the peer's user id when it connected, so the check does not depend on
    // anything the client sends.
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != geteuid()) {
        fprintf(stderr, "[TestMode] Refused a client of another user (uid %u)\n", (unsigned)peer.uid);
        close(fd);
        return false;
    }
    // Recv and Send run on the main loop. On a blocking socket, an idle client or one that does
    // not read its replies would stall the UI and the machine.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL, 0) | O_NONBLOCK);
    mClientFd = fd;
    fprintf(stderr, "[TestMode] Client connected\n");
    return true;
}

void TestModeIPC::DisconnectClient() {
    if (mClientFd >= 0)
        close(mClientFd);
    mClientFd = -1;
}

sint32 TestModeIPC::Send(const void* data, size_t length) {
    if (mClientFd < 0)
        return -1;
    // The loop repeats only after EINTR. The length is capped at INT_MAX so that the count fits
    // the signed 32-bit result; FlushSendBuffer keeps the remainder.
    for (;;) {
        // MSG_NOSIGNAL: a client that has gone must not raise SIGPIPE.
        const ssize_t n = send(mClientFd, data, std::min(length, (size_t)INT_MAX), MSG_NOSIGNAL);
        if (n >= 0)
            return (sint32)n;
        if (errno == EINTR)
            continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    }
}

sint32 TestModeIPC::Recv(void* buffer, size_t size) {
    if (mClientFd < 0)
        return -1;
    for (;;) {
        const ssize_t n = recv(mClientFd, buffer, size, 0);
        if (n > 0)
            return (sint32)n;
        // Zero bytes from a stream socket mean the peer has closed its sending side. It becomes -1
        // because 0 already stands for "nothing yet".
        if (n == 0)
            return -1;
        if (errno == EINTR)
            continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    }
}

void TestModeIPC::Shutdown() {
    DisconnectClient();
    if (mListenFd >= 0)
        close(mListenFd);
    mListenFd = -1;
    if (!mPath.empty()) {
        struct stat st;
        // The file is examined again because something else may have taken its place since Init;
        // then it stays.
        if (lstat(mPath.c_str(), &st) == 0 && IsOwnSocket(st))
            unlink(mPath.c_str());
        mPath.clear();
    }
}

// Back to listening: the client's unread lines, unsent replies and pending actions go.
void DropClient() {
    g_ipc.DisconnectClient();
    g_recvBuf.clear();
    g_sendBuf.clear();
    ClearPendingActions();
    g_commandsBlocked = false;
}

// ---- text routines ----------------------------------------------------------------------------

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view SkipBlanks(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    return text.substr(i);
}

// The next argument, taken off text: up to the next blank, or between double quotes (no escape).
std::string NextToken(std::string_view& text) {
    text = SkipBlanks(text);
    if (text.empty())
        return {};
    if (text[0] == '"') {
        const size_t close = text.find('"', 1);
        if (close == std::string_view::npos) {
            std::string token(text.substr(1));
            text = {};
            return token;
        }
        std::string token(text.substr(1, close - 1));
        // Removes the closing quote too. Text directly after it, with no blank between, becomes
        // the next token.
        text.remove_prefix(close + 1);
        return token;
    }
    size_t end = 0;
    while (end < text.size() && !IsBlank(text[end]))
        ++end;
    std::string token(text.substr(0, end));
    text.remove_prefix(end);
    return token;
}

// The rest of the line from its first non-blank character, quotes and inner blanks kept.
std::string RestOfLine(std::string_view text) { return std::string(SkipBlanks(text)); }

// C's atoi (leading white space, a sign, decimal digits up to the first other character; 0 when
// there are none), saturating where atoi's result would be undefined.
sint32 Atoi(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    sint64 value = 0;
    // Clamping at each digit keeps value * 10 far inside 64 bits however long the number is. The
    // limit is INT_MAX + 1 so that a negative number can reach INT_MIN: -99999999999 stops at
    // 2147483648 and becomes -2147483648, while 99999999999 ends as 2147483647.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = std::min<sint64>(value * 10 + (text[i] - '0'), (sint64)INT_MAX + 1);
    value = negative ? -value : std::min<sint64>(value, INT_MAX);
    return (sint32)std::max<sint64>(value, INT_MIN);
}

std::string Success() { return WithoutLineFeed(QVBridge::JsonOk()); }
std::string JsonError(std::string_view message) { return WithoutLineFeed(QVBridge::JsonError(message)); }

struct DialogEntry {
    const char* mpName;
    // A pointer to member, so the table can be constant and is applied to whichever QVUIState a
    // command is given.
    bool QVUIState::*mpFlag;
};

// One table serves list_dialogs, open_dialog, close_dialog and the "dialogs" part of query_state,
// so a new row reaches all of them. Names are compared exactly, upper and lower case included.
constexpr DialogEntry kDialogMap[] = {
    {"SystemConfig", &QVUIState::showSystemConfig},
    {"DiskManager", &QVUIState::showDiskManager},
    {"CassetteControl", &QVUIState::showCassetteControl},
    {"About", &QVUIState::showAbout},
    {"AdjustColors", &QVUIState::showAdjustColors},
    {"DisplaySettings", &QVUIState::showDisplaySettings},
    {"CartridgeMapper", &QVUIState::showCartridgeMapper},
    {"AudioOptions", &QVUIState::showAudioOptions},
    {"InputMappings", &QVUIState::showInputMappings},
    {"InputSetup", &QVUIState::showInputSetup},
    {"Profiles", &QVUIState::showProfiles},
    {"CommandLineHelp", &QVUIState::showCommandLineHelp},
    {"ChangeLog", &QVUIState::showChangeLog},
    {"CompatWarning", &QVUIState::showCompatWarning},
    {"DiskExplorer", &QVUIState::showDiskExplorer},
    {"SetupWizard", &QVUIState::showSetupWizard},
    {"KeyboardShortcuts", &QVUIState::showKeyboardShortcuts},
    {"KeyboardCustomize", &QVUIState::showKeyboardCustomize},
    {"CompatDB", &QVUIState::showCompatDB},
    {"AdvancedConfig", &QVUIState::showAdvancedConfig},
    {"Cheater", &QVUIState::showCheater},
    {"LightPen", &QVUIState::showLightPen},
    {"Rewind", &QVUIState::showRewind},
    {"ScreenEffects", &QVUIState::showScreenEffects},
};

bool* FindDialogField(QVUIState& state, std::string_view name) {
    for (const DialogEntry& entry : kDialogMap)
        if (name == entry.mpName)
            return &(state.*entry.mpFlag);
    return nullptr;
}

// Text for the help reply alone. DispatchCommand does not read it, so a new command needs both a
// branch there and an entry here.
constexpr const char* kHelp[] = {
    "ping",          "query_state",  "query_window <title>",       "list_items [window_filter]",
    "list_dialogs",  "open_dialog <name>", "close_dialog <name>",  "click <window> <label>",
    "wait_frames [n]", "screenshot <path>", "cold_reset",          "warm_reset",
    "pause",         "resume",       "boot_image <path>",          "attach_disk <drive> <path>",
    "load_state <path>", "save_state <path>", "list_emotes", "query_confirm", "help",
};

std::string NameArray(const char* const* names, size_t count) {
    std::string array = "[";
    for (size_t i = 0; i < count; ++i) {
        if (i)
            array += ',';
        array += '"';
        array += QVBridge::JsonEscape(names[i]);
        array += '"';
    }
    array += ']';
    return array;
}

// ImGui keeps a window's record after the UI stops submitting it. Begin sets Active and the next
// NewFrame clears it, so between frames it tells whether the last frame built the window.
bool IsShown(const ImGuiWindow* window) { return window->Active && !window->Hidden; }

// The JSON is built from the inside out: dialogs, machine and windows are finished separately,
// then nested under "state". Without an ImGui context the windows array is empty and the rest is
// still reported.
std::string QueryState(QVSimulator& sim, QVUIState& state) {
    std::string dialogs;
    for (const DialogEntry& entry : kDialogMap)
        QVBridge::AddFlag(dialogs, entry.mpName, state.*entry.mpFlag);
    std::string simBody;
    QVBridge::AddFlag(simBody, "running", sim.IsRunning());
    QVBridge::AddFlag(simBody, "paused", sim.IsPaused());
    QVBridge::AddFlag(simBody, "turbo", sim.IsTurboModeEnabled());
    QVBridge::AddField(simBody, "hardwareMode", std::to_string((int)sim.GetHardwareMode()));
    std::string windows = "[";
    if (const ImGuiContext* g = ImGui::GetCurrentContext()) {
        // ImGui holds this list in display order, back to front, and child windows have entries of
        // their own.
        for (const ImGuiWindow* window : g->Windows) {
            if (!IsShown(window))
                continue;
            std::string body;
            QVBridge::AddString(body, "name", window->Name);
            AddRect(body, window->Pos.x, window->Pos.y, window->Size.x, window->Size.y);
            QVBridge::AddFlag(body, "focused", window == g->NavWindow);
            // The string starts as "[", so a length above 1 means an element is already there and
            // needs a comma after it.
            if (windows.size() > 1)
                windows += ',';
            windows += QVBridge::WrapObject(body);
        }
    }
    windows += ']';
    std::string stateBody;
    QVBridge::AddField(stateBody, "dialogs", QVBridge::WrapObject(dialogs));
    QVBridge::AddField(stateBody, "sim", QVBridge::WrapObject(simBody));
    QVBridge::AddField(stateBody, "windows", windows);
    std::string body;
    QVBridge::AddField(body, "state", QVBridge::WrapObject(stateBody));
    return WithoutLineFeed(QVBridge::JsonOk(body));
}

// The question the UI asks (its title, text and the two buttons' labels), if any.
std::string QueryConfirm() {
    std::string title, message, confirmLabel, cancelLabel;
    const bool open = QVUIGetFrontConfirmTexts(title, message, confirmLabel, cancelLabel);
    std::string body;
    QVBridge::AddFlag(body, "open", open);
    // The texts are left out when no question is open, so a driver has to look at "open" first.
    if (open) {
        QVBridge::AddString(body, "title", title);
        QVBridge::AddString(body, "message", message);
        QVBridge::AddString(body, "confirm", confirmLabel);
        QVBridge::AddString(body, "cancel", cancelLabel);
    }
    return WithoutLineFeed(QVBridge::JsonOk(body));
}

std::string QueryWindow(const std::string& title) {
    // FindWindowByName needs a current context, hence the test. It looks up a hash of the whole
    // name, unlike click, which accepts a part of it. An unknown title is not an error: the reply
    // is ok with "visible" false.
    const ImGuiWindow* window = ImGui::GetCurrentContext() ? ImGui::FindWindowByName(title.c_str()) : nullptr;
    std::string body;
    QVBridge::AddFlag(body, "visible", window && IsShown(window));
    if (window && IsShown(window))
        AddRect(body, window->Pos.x, window->Pos.y, window->Size.x, window->Size.y);
    return WithoutLineFeed(QVBridge::JsonOk(body));
}

// The emote pictures the last UI frame drew over everything (the main viewport's foreground draw
// list), in drawing order: the icon number and the rectangle its vertices span.
std::string ListEmotes() {
    std::string emotes = "[";
    const ImGuiContext* g = ImGui::GetCurrentContext();
    const ImGuiViewportP* viewport = g && !g->Viewports.empty() ? g->Viewports[0] : nullptr;
    const ImDrawList* list = viewport ? viewport->DrawLists[1] : nullptr;
    // ImGui resets the foreground list when it is first asked for in a frame. If nobody drew on it
    // in the last frame, it still holds older pictures, and the frame number gives that away.
    if (list && viewport->DrawListsLastFrame[1] == g->FrameCount) {
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            int icon = -1;
            // A draw command carries no emote number, so it is found by comparing textures. A null
            // texture id is ruled out first, as it could equal the result for a picture without a
            // texture.
            for (int n = 0; n < QVEmotes::kCount && icon < 0; ++n)
                if (cmd.TextureId && cmd.TextureId == QVEmotes::GetTexture(n, nullptr, nullptr))
                    icon = n;
            if (icon < 0 || !cmd.ElemCount)
                continue;
            ImVec2 min(FLT_MAX, FLT_MAX), max(-FLT_MAX, -FLT_MAX);
            for (unsigned int k = 0; k < cmd.ElemCount; ++k) {
                // Indices count from the command's VtxOffset, not from the start of the buffer. A
                // plain picture has 6 indices over 4 vertices: corners (10,20) and (42,52) give x
                // 10, y 20, w 32, h 32.
                const ImVec2 p = list->VtxBuffer[(int)(cmd.VtxOffset + list->IdxBuffer[(int)(cmd.IdxOffset + k)])].pos;
                min = ImVec2(std::min(min.x, p.x), std::min(min.y, p.y));
                max = ImVec2(std::max(max.x, p.x), std::max(max.y, p.y));
            }
            std::string body;
            QVBridge::AddS32(body, "icon", icon);
            AddRect(body, min.x, min.y, max.x - min.x, max.y - min.y);
            if (emotes.size() > 1)
                emotes += ',';
            emotes += QVBridge::WrapObject(body);
        }
    }
    emotes += ']';
    std::string body;
    QVBridge::AddField(body, "emotes", emotes);
    return WithoutLineFeed(QVBridge::JsonOk(body));
}

// A deferred action with a path: the path is the rest of the line.
std::string PushPathAction(QVDeferredActionType type, std::string_view rest, const char* usage) {
    const std::string path = RestOfLine(rest);
    if (path.empty())
        return JsonError(usage);
    QVUIPushDeferred(type, path.c_str(), 0);
    return Success();
}

// A coordinate truncated toward zero; outside int's range (or not a number) it saturates.
sint32 TruncateCoordinate(float value) {
    // Only NaN differs from itself; it gives 0. NaN would also pass both range tests below and
    // reach the cast, which is undefined for it.
    if (!(value == value))
        return 0;
    // 2147483520 is the largest float below 2 to the power 31. Converting a float at or above that
    // power to int is undefined, so the cast below must not see one.
    if (value >= 2147483520.0f)
        return INT_MAX;
    if (value <= -2147483648.0f)
        return INT_MIN;
    return (sint32)value;
}

}  // namespace

std::string WithoutLineFeed(std::string reply) {
    if (!reply.empty() && reply.back() == '\n')
        reply.pop_back();
    return reply;
}

// The trailing comma lets further members follow. Each value is truncated by itself, so the right
// edge can fall short: x 10.6 and w 20.6 become 10 and 20, ending at 30 instead of 31. Four
// numbers of 11 characters with their names need 65 bytes, within the buffer.
void AddRect(std::string& body, float x, float y, float w, float h) {
    char text[96];
    snprintf(text, sizeof text, "\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,", TruncateCoordinate(x), TruncateCoordinate(y),
             TruncateCoordinate(w), TruncateCoordinate(h));
    body += text;
}

// Only appends, so replies leave in the order they were queued; sending is left to
// FlushSendBuffer.
void QueueReply(std::string_view reply) {
    if (!g_ipc.HasClient())
        return;
    g_sendBuf.append(reply);
    g_sendBuf += '\n';
}

void SetCommandsBlocked(bool blocked) { g_commandsBlocked = blocked; }
bool AreCommandsBlocked() { return g_commandsBlocked; }

// Runs at the end of a poll and after each UI frame, so a reply the socket took in part continues
// on the next call. On a send error DropClient empties the received lines and the pending actions,
// so do not call this while walking through either.
void FlushSendBuffer() {
    if (!g_ipc.HasClient() || g_sendBuf.empty())
        return;
    const sint32 sent = g_ipc.Send(g_sendBuf.data(), g_sendBuf.size());
    if (sent < 0) {
        fprintf(stderr, "[TestMode] ERROR: Client disconnected (send error)\n");
        DropClient();
        return;
    }
    g_sendBuf.erase(0, (size_t)sent);
}

// Commands are matched exactly and surplus arguments are ignored. An empty result comes from
// wait_frames alone, whose answer is queued later by QVTestModePostRender. Nothing here touches
// g_recvBuf, which line points into during a poll.
std::string DispatchCommand(std::string_view line, QVSimulator& sim, QVUIState& state) {
    std::string_view rest = line;
    if (SkipBlanks(rest).empty())
        return JsonError("empty command");
    const std::string command = NextToken(rest);
    if (command == "ping")
        return Success();
    if (command == "query_state")
        return QueryState(sim, state);
    if (command == "query_window") {
        const std::string title = NextToken(rest);
        if (title.empty())
            return JsonError("usage: query_window <title>");
        return QueryWindow(title);
    }
    // Without an argument the filter is empty and the labelled items of all windows are listed.
    if (command == "list_items")
        return ListItems(NextToken(rest));
    if (command == "query_confirm")
        return QueryConfirm();
    if (command == "list_dialogs") {
        const char* names[std::size(kDialogMap)];
        for (size_t i = 0; i < std::size(kDialogMap); ++i)
            names[i] = kDialogMap[i].mpName;
        std::string body;
        QVBridge::AddField(body, "dialogs", NameArray(names, std::size(names)));
        return WithoutLineFeed(QVBridge::JsonOk(body));
    }
    if (command == "open_dialog" || command == "close_dialog") {
        const std::string name = NextToken(rest);
        // Opening and closing just set the flag the UI reads, so the reply comes before the dialog
        // has appeared or gone. Follow with wait_frames before querying it.
        bool* flag = FindDialogField(state, name);
        if (!flag)
            return JsonError("unknown dialog: " + name);
        *flag = command == "open_dialog";
        return Success();
    }
    if (command == "click") {
        const std::string window = NextToken(rest);
        const std::string label = NextToken(rest);
        if (label.empty())
            return JsonError("usage: click <window> <label>");
        // Success means the click is queued. With no other click ahead, a wait_frames 4 sent along
        // with it is answered once the release has been seen: frame 1 posts the move, frame 2 sees
        // it and posts the press, frame 3 the release, and frame 4 sees that. An empty window name
        // matches any window.
        if (!QueueClick(window, label))
            return JsonError("item not found: " + label + " in " + window);
        return Success();
    }
    if (command == "wait_frames") {
        // A missing or non-numeric count reads as 0, which QueueWait raises to one frame.
        QueueWait(Atoi(NextToken(rest)));
        return {};
    }
    if (command == "screenshot") {
        // Taken as a token, unlike the other paths, so a path with blanks must be quoted here.
        const std::string path = NextToken(rest);
        if (path.empty())
            return JsonError("usage: screenshot <path>");
        // The frame saver takes the path under the save-frame mutex after the next UI frame.
        QVUISetSaveFramePath(path.c_str());
        std::string body;
        QVBridge::AddString(body, "path", path);
        return WithoutLineFeed(QVBridge::JsonOk(body));
    }
    if (command == "cold_reset" || command == "warm_reset") {
        if (command == "cold_reset")
            sim.ColdReset();
        else
            sim.WarmReset();
        // After either reset the machine runs, even if a pause command had stopped it.
        sim.Resume();
        return Success();
    }
    if (command == "pause") {
        sim.Pause();
        return Success();
    }
    if (command == "resume") {
        sim.Resume();
        return Success();
    }
    if (command == "boot_image")
        return PushPathAction(kQVDeferredAction_BootImage, rest, "usage: boot_image <path>");
    if (command == "attach_disk") {
        const sint32 drive = Atoi(NextToken(rest));
        // Atoi's token has been taken off rest, so "attach_disk 1 my disk.dsk" gives drive 1 and
        // the path "my disk.dsk".
        const std::string path = RestOfLine(rest);
        if (path.empty())
            return JsonError("usage: attach_disk <drive_index> <path>");
        // The disk runner has drives 0 to 14 and would drop any other index without a word.
        if (drive < 0 || drive > 14)
            return JsonError("attach_disk: drive must be 0..14");
        QVUIPushDeferred(kQVDeferredAction_MountDisk, path.c_str(), drive);
        return Success();
    }
    if (command == "load_state")
        return PushPathAction(kQVDeferredAction_LoadState, rest, "usage: load_state <path>");
    if (command == "save_state")
        return PushPathAction(kQVDeferredAction_SaveState, rest, "usage: save_state <path>");
    if (command == "list_emotes")
        return ListEmotes();
    if (command == "help") {
        std::string body;
        QVBridge::AddField(body, "commands", NameArray(kHelp, std::size(kHelp)));
        return WithoutLineFeed(QVBridge::JsonOk(body));
    }
    return JsonError("unknown command: " + command);
}

}  // namespace QVTestMode

using namespace QVTestMode;

// The socket comes first so that a failure leaves ImGui untouched. Call it once the ImGui context
// exists: with a null context InstallCapture returns before it turns the item hooks on.
bool QVTestModeInit() {
    if (!g_testModeEnabled)
        return true;
    g_ipcAddress = g_ipc.Init();
    if (g_ipcAddress.empty())
        return false;
    InstallCapture(ImGui::GetCurrentContext());
    fprintf(stderr, "[TestMode] Initialized (PID %lu)\n", (unsigned long)getpid());
    return true;
}

void QVTestModeShutdown() {
    if (!g_testModeEnabled)
        return;
    // Needs the ImGui context still current, as that is where the item hooks are switched off.
    RemoveCapture(ImGui::GetCurrentContext());
    g_ipc.Shutdown();
    g_ipcAddress.clear();
    // The frame hook stays registered but does nothing once the capture is removed, so the last
    // frame's items have to be cleared here.
    ClearItems();
    g_recvBuf.clear();
    g_sendBuf.clear();
    ClearPendingActions();
    g_commandsBlocked = false;
    fprintf(stderr, "[TestMode] Shutdown\n");
}

void QVTestModePollCommands(QVSimulator& sim, QVUIState& state) {
    if (!g_testModeEnabled)
        return;
    g_ipc.TryAccept();
    if (!g_ipc.HasClient())
        return;
    char buffer[kReadSize];
    // A result of 0 does not end the poll: lines held back by a wait that has since finished still
    // have to run, even if the client sends nothing more.
    const sint32 received = g_ipc.Recv(buffer, sizeof buffer);
    if (received < 0) {
        fprintf(stderr, "[TestMode] Client disconnected\n");
        DropClient();
        return;
    }
    // Checked before appending, so the buffer never grows past the limit; exactly kMaxReceived
    // bytes are still accepted.
    if (g_recvBuf.size() + (size_t)received > kMaxReceived) {
        fprintf(stderr, "[TestMode] ERROR: Client disconnected (more than %zu bytes of commands unread)\n",
                kMaxReceived);
        DropClient();
        return;
    }
    g_recvBuf.append(buffer, (size_t)received);
    size_t start = 0;
    // Tested before each line, because the line just run may have been a wait. With "ping",
    // "wait_frames 2" and "query_state" received together, start stops at 19 and query_state stays
    // for a poll after the second UI frame.
    while (!g_commandsBlocked) {
        const size_t end = g_recvBuf.find('\n', start);
        if (end == std::string::npos)
            break;
        // A view into g_recvBuf, valid because the buffer is not changed until the loop has ended.
        std::string_view line(g_recvBuf.data() + start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // An empty line gets no reply, whereas one holding just blanks is dispatched and answered
        // with an error.
        if (line.empty())
            continue;
        const std::string reply = DispatchCommand(line, sim, state);
        if (!reply.empty())
            QueueReply(reply);
    }
    // Removes the finished lines in one step and keeps what follows: held-back lines or the start
    // of an unfinished one.
    g_recvBuf.erase(0, start);
    FlushSendBuffer();
}

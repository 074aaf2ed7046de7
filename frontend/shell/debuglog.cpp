/*
 * Gathers log lines into one mutex-guarded string, mirrors them to standard error and shows the
 * string in an ImGui window. Finished lines from the debugger's writer enter through
 * QVDebugLogCaptureLine, while channel and text pairs go through Deliver. Both routes end in
 * AppendRaw, which adds the line end and trims the front. The window draws from a snapshot copied
 * under the lock, so loggers on other threads wait only for the copy and not for the drawing.
 */
#include <frontend/shell/debuglog.h>

#include <core/logchannel.h>
#include <debugger/logoutput.h>
#include <frontend/ui/uistate.h>

#include <SDL.h>
#include <imgui.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

namespace debuglog {

// mMutex guards both other members. mText is a run of lines that each end in '\n', which the
// trimming in AppendRaw relies on.
struct LogRing {
    std::mutex mMutex;
    std::string mText;
    uint64 mDroppedLines = 0;
};

LogRing& GetRing() {
    static LogRing* ring = new LogRing;  // lives until exit: threads may log during shutdown
    return *ring;
}

void EchoWrite(const char* name, const char* text) {
    fprintf(stderr, "[%s] %s\n", name ? name : "?", text ? text : "");
}

// The echo of a formatted line gets the text already formatted: formatting the caller's
// arguments a second time would reuse a consumed va_list.
void EchoWriteV(const char* name, const char* formatted) {
    fprintf(stderr, "[%s] %s\n", name ? name : "?", formatted);
}

using EchoFn = void (*)(const char*, const char*);
// Null until QVDebugLogInstall runs; null means no echo for ordinary channels.
std::atomic<EchoFn> s_chainWrite{nullptr};
std::atomic<EchoFn> s_chainWriteV{nullptr};

// Zero stands for "no origin taken yet".
std::atomic<uint32> s_startMs{0};
std::atomic<uint32 (*)()> s_clock{nullptr};

std::string s_snapshot;

uint32 NowMs() {
    uint32 (*clock)() = s_clock.load(std::memory_order_relaxed);
    return clock ? clock() : SDL_GetTicks();
}

const char* ChannelName(QVLogChannel* channel) {
    return channel ? channel->mpName : nullptr;
}

bool IsNetplay(const char* name) {
    return name && !strcmp(name, "NETPLAY");
}

// "[T+s.mmm] " counted from the first online-play line. Two threads logging their first such
// line at once agree on one origin.
void FormatTimePrefix(char (&prefix)[32]) {
    const uint32 now = NowMs();
    uint32 expected = 0;
    // On success expected stays 0 and now is the origin; on failure expected receives the origin
    // already stored. With the first line at 5000 ms, a line at 6234 ms gives delta 1234 and the
    // prefix "[T+1.234] ". The unsigned subtraction also stays right when the clock wraps past 32
    // bits after the origin.
    s_startMs.compare_exchange_strong(expected, now);
    const uint32 start = expected ? expected : now;
    const uint32 delta = now - start;
    snprintf(prefix, sizeof prefix, "[T+%llu.%03u] ", (unsigned long long)(delta / 1000), delta % 1000);
}

void AppendNetplay(const char* name, const char* text) {
    char prefix[32];
    FormatTimePrefix(prefix);
    std::string line(prefix);
    line += text ? text : "";
    QVDebugLogAppend(name, line.c_str());
    // Calls EchoWrite directly instead of going through s_chainWrite, so these lines reach
    // standard error even before installation. The stamp is built once, so ring and echo show the
    // same time.
    EchoWrite(name, line.c_str());
}

// Declared here because the definition below stands outside the namespace block under its
// qualified name, which needs an earlier declaration.
void AppendRaw(const std::string& line);

// Online-play lines are stamped and always echoed; others are echoed once echoing is installed.
void Deliver(QVLogChannel* channel, const char* text, const std::atomic<EchoFn>& echo) {
    const char* name = ChannelName(channel);
    if (IsNetplay(name)) {
        AppendNetplay(name, text);
        return;
    }
    QVDebugLogAppend(name, text);
    // Loaded once, so the pointer tested is the one called. The ring's lock is already released
    // here, so a slow standard error does not block other loggers.
    if (EchoFn fn = echo.load())
        fn(name, text);
}

}  // namespace debuglog

void QVDebugLogInstall() {
    // The echo pointers are set before the debugger is hooked, so the first line that arrives
    // through the hook is already echoed.
    debuglog::s_chainWrite = debuglog::EchoWrite;
    debuglog::s_chainWriteV = debuglog::EchoWriteV;
    QVInitDebuggerLogging([](const char* line) { QVDebugLogCaptureLine(QVDebuggerGetLogWritingChannel(), line); });
}

void QVDebugLogCaptureLine(QVLogChannel* channel, const char* line) {
    std::string text = line ? line : "";
    // Strips one line end, since AppendRaw and the echo each add their own.
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    // The line already carries its channel name, so the stamp goes in front of it: a first line
    // "NETPLAY: hello" becomes "[T+0.000] NETPLAY: hello". Lines that come through Deliver have
    // the stamp after the "[NETPLAY] " tag instead.
    if (debuglog::IsNetplay(debuglog::ChannelName(channel))) {
        char prefix[32];
        debuglog::FormatTimePrefix(prefix);
        text.insert(0, prefix);
        debuglog::AppendRaw(text);
        fprintf(stderr, "%s\n", text.c_str());
        return;
    }
    debuglog::AppendRaw(text);
    // The pointer serves only as a switch here: calling it would put a second channel tag on the
    // line.
    if (debuglog::s_chainWrite.load())
        fprintf(stderr, "%s\n", text.c_str());
}

void QVDebugLogCaptureWrite(QVLogChannel* channel, const char* text) {
    debuglog::Deliver(channel, text, debuglog::s_chainWrite);
}

void QVDebugLogCaptureWriteV(QVLogChannel* channel, const char* format, va_list args) {
    char buffer[1024];
    // Declared at function level because text may point into it until Deliver returns.
    std::vector<char> longText;
    const char* text = buffer;

    va_list copy;
    // vsnprintf consumes the list it is given, so each pass works on its own copy and args stays
    // usable for the second.
    va_copy(copy, args);
    const int len = vsnprintf(buffer, sizeof buffer, format ? format : "", copy);
    va_end(copy);

    // When formatting fails the raw format string is logged, so the message is not lost entirely.
    // text is never null after this chain, which EchoWriteV depends on.
    if (len < 0 || !format) {
        text = format ? format : "(vformat error)";
    } else if ((size_t)len >= sizeof buffer) {
        // len excludes the terminator: 1023 characters still fit the buffer, while 1024 take this
        // branch and need 1025 bytes.
        longText.resize((size_t)len + 1);
        va_copy(copy, args);
        vsnprintf(longText.data(), longText.size(), format, copy);
        va_end(copy);
        text = longText.data();
    }

    debuglog::Deliver(channel, text, debuglog::s_chainWriteV);
}

void QVDebugLogAppend(const char* channelName, const char* text) {
    std::string line = "[";
    line += channelName ? channelName : "?";
    line += "] ";
    line += text ? text : "";
    debuglog::AppendRaw(line);
}

void debuglog::AppendRaw(const std::string& line) {
    debuglog::LogRing& ring = debuglog::GetRing();
    std::lock_guard lock(ring.mMutex);
    std::string& s = ring.mText;
    // Reserving for line and line end together means a failed allocation leaves the ring as it
    // was, not with half a line.
    s.reserve(s.size() + line.size() + 1);
    s += line;
    s += '\n';

    if (s.size() <= kQVDebugLogCapacity)
        return;

    // Cutting well below the capacity spares an erase on every append. At 262150 bytes c is 65542;
    // if the next line end is at 65600, cut is 65601 and 196549 bytes remain. A single line longer
    // than the kept size is cut away as well, leaving the ring empty.
    const size_t c = s.size() - kQVDebugLogKeepBytes;
    size_t cut;
    if (s[c] == '\n') {
        cut = c + 1;
    } else {
        const size_t lf = s.find('\n', c);
        cut = lf == std::string::npos ? s.size() : lf + 1;
    }
    // Counted before the erase, while the bytes are still there. A message with inner line ends
    // counts as several lines.
    ring.mDroppedLines += (uint64)std::count(s.begin(), s.begin() + (ptrdiff_t)cut, '\n');
    s.erase(0, cut);
}

void QVDebugLogGetRing(std::string& text, uint64& droppedLines) {
    debuglog::LogRing& ring = debuglog::GetRing();
    std::lock_guard lock(ring.mMutex);
    text = ring.mText;
    droppedLines = ring.mDroppedLines;
}

std::string QVDebugLogSnapshot() {
    std::string snapshot;
    {
        debuglog::LogRing& ring = debuglog::GetRing();
        std::lock_guard lock(ring.mMutex);
        if (ring.mDroppedLines) {
            char note[96];
            snprintf(note, sizeof note, "[debug-log] (%zu earlier lines dropped from ring)\n",
                     (size_t)ring.mDroppedLines);
            snapshot = note;
        }
        snapshot += ring.mText;
    }
    // The placeholder needs both an empty ring and no dropped lines, because the note alone
    // already makes the snapshot non-empty.
    if (snapshot.empty())
        snapshot = "(no log lines captured yet)\n";
    return snapshot;
}

// Leaves an origin already taken in place; QVDebugLogResetForTests clears it.
void QVDebugLogSetClock(uint32 (*clock)()) {
    debuglog::s_clock = clock;
}

// The installed clock and echo pointers are kept.
void QVDebugLogResetForTests() {
    debuglog::s_startMs = 0;
    debuglog::LogRing& ring = debuglog::GetRing();
    std::lock_guard lock(ring.mMutex);
    ring.mText.clear();
    ring.mDroppedLines = 0;
}

void QVUIRenderDebugLogDialog(QVUIState& state) {
    if (!state.showDebugLog)
        return;

    const ImGuiIO& io = ImGui::GetIO();
    // Sized only when the window appears, so the user can resize it afterwards. A display 600 wide
    // gives 570, one 1920 wide gives the cap of 760.
    ImGui::SetNextWindowSize(ImVec2(std::min(io.DisplaySize.x * 0.95f, 760.0f), std::min(io.DisplaySize.y * 0.85f, 540.0f)),
                             ImGuiCond_Appearing);
    ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x * 0.5f, io.DisplaySize.y * 0.5f), ImGuiCond_Appearing,
                            ImVec2(0.5f, 0.5f));
    // ImGui wants End for every Begin, even when Begin returns false.
    if (!ImGui::Begin("Debug Log", &state.showDebugLog, ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoCollapse)) {
        ImGui::End();
        return;
    }

    if (ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows) &&
        ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), true))
        state.showDebugLog = false;

    debuglog::s_snapshot = QVDebugLogSnapshot();

    ImGui::TextWrapped("Captures log output from this session (NETPLAY, audio, disk, etc.).  Useful when there's no "
                       "terminal to read stderr from \xE2\x80\x94 typically on Android.");
    ImGui::Separator();
    if (ImGui::Button("Copy to clipboard"))
        ImGui::SetClipboardText(debuglog::s_snapshot.c_str());
    ImGui::SameLine();
    if (ImGui::Button("Close"))
        state.showDebugLog = false;
    ImGui::SameLine();
    ImGui::TextDisabled("(%zu bytes)", debuglog::s_snapshot.size());
    ImGui::Separator();
    // The size includes the terminator. ImGui takes a writable buffer, but the read-only flag
    // keeps it from editing the snapshot.
    ImGui::InputTextMultiline("##debuglog", debuglog::s_snapshot.data(), debuglog::s_snapshot.size() + 1,
                              ImVec2(-FLT_MIN, -FLT_MIN), ImGuiInputTextFlags_ReadOnly);
    ImGui::End();
}

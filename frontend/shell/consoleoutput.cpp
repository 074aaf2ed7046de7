/*
 * Routes console text to the trace logger, then to the pane or, without one, to a kept buffer, and
 * last to the log file. The entry points that set up a sink or hand out the buffer also register
 * this route with the console layer, so whichever runs first connects it. Requests to the debugger
 * UI go through one shared services pointer and do nothing or answer false while it is null.
 */
#include <frontend/shell/consoleoutput.h>

#include <base/stream.h>
#include <base/textstream.h>
#include <cpu/cpuconsole.h>
#include <machine/settingsfrontend.h>

#include <cstring>
#include <memory>
#include <utility>

namespace consoleoutput {

IQVConsoleServices* g_pServices = nullptr;
std::atomic<IQVUIDebuggerConsoleWindow*> g_pWindow{nullptr};
kqfunction<void(const char*, uint64)> g_traceLogger;
std::atomic<bool> g_bHasTraceLogger{false};
std::atomic<bool> g_bBreakRequested{false};

// Guarded by g_logMutex; g_bLogOpen mirrors whether a log is open for the printf gate.
std::mutex g_logMutex;
std::unique_ptr<KQFileStream> g_pLogFile;
std::unique_ptr<KQTextOutputStream> g_pLogText;
std::atomic<bool> g_bLogOpen{false};

QVConsoleText& Text() {
    static QVConsoleText* text = new QVConsoleText;  // outlives the pane and late writers
    return *text;
}

// The kept buffer does not count here: with no pane, log or logger, printf text is never
// formatted, while text handed straight to Append is still buffered.
bool WouldPrint() {
    return g_pWindow.load() || g_bLogOpen.load() || g_bHasTraceLogger.load();
}

void Append(const char* text) {
    if (g_bHasTraceLogger.load())
        g_traceLogger(text, g_pServices ? g_pServices->GetSchedulerTick64() : 0);

    if (IQVUIDebuggerConsoleWindow* window = g_pWindow.load()) {
        window->Write(text);
        window->ShowEnd();
    } else {
        QVConsoleText& t = Text();
        {
            std::lock_guard lock(t.mMutex);
            t.mText += text;
        }
        t.mbTextChanged = true;
        t.mbScrollToEnd = true;
    }

    // Taken only now, so the pane and the trace logger run without the log mutex held.
    std::lock_guard lock(g_logMutex);
    if (!g_pLogText)
        return;
    const char* s = text;
    // Line breaks go through PutLine so that the file gets its own line ends: "a\nb" becomes
    // PutLine of "a" and then Write of "b", which leaves that line open for the next call.
    while (const char* lf = strchr(s, '\n')) {
        g_pLogText->PutLine(s, (int)(lf - s));
        s = lf + 1;
    }
    if (*s)
        g_pLogText->Write(s);
}

// The caller holds g_logMutex. The text stream goes first because it writes into the file stream
// and flushes once more when destroyed.
void DropLogLocked() {
    g_pLogText.reset();
    g_pLogFile.reset();
    g_bLogOpen = false;
}

void Install() {
    QVConsoleSetOutput(Append);
    QVConsoleSetPrintfGate(WouldPrint);
}

}  // namespace consoleoutput

void QVConsoleSetServices(IQVConsoleServices* services) {
    consoleoutput::g_pServices = services;
    consoleoutput::Install();
}

void QVConsoleSetWindow(IQVUIDebuggerConsoleWindow* window) {
    consoleoutput::Install();
    consoleoutput::g_pWindow = window;
}

QVConsoleText& QVConsoleGetText() {
    consoleoutput::Install();
    return consoleoutput::Text();
}

void QVConsoleSetTraceLogger(kqfunction<void(const char*, uint64)> logger) {
    consoleoutput::Install();
    // Append tests this flag before it calls the logger, so the flag is down during the swap and
    // comes back up only for a callable function.
    consoleoutput::g_bHasTraceLogger = false;
    consoleoutput::g_traceLogger = std::move(logger);
    consoleoutput::g_bHasTraceLogger = (bool)consoleoutput::g_traceLogger;
}

void QVConsoleOpenLogFile(const wchar_t* path) {
    consoleoutput::Install();
    QVConsoleCloseLogFile();

    // Both streams are built in locals, so a throwing constructor leaves no half-open log. Moving
    // the owner keeps the file object's address, which the text stream was given.
    auto file = std::make_unique<KQFileStream>(path, nsKQFile::kWrite | nsKQFile::kDenyWrite | nsKQFile::kCreateAlways);
    auto text = std::make_unique<KQTextOutputStream>(file.get());
    std::lock_guard lock(consoleoutput::g_logMutex);
    consoleoutput::g_pLogFile = std::move(file);
    consoleoutput::g_pLogText = std::move(text);
    consoleoutput::g_bLogOpen = true;
}

void QVConsoleCloseLogFile() {
    std::lock_guard lock(consoleoutput::g_logMutex);
    if (!consoleoutput::g_pLogText)
        return;
    // Flushing and closing by hand lets write errors reach the caller instead of being met in a
    // destructor.
    try {
        consoleoutput::g_pLogText->Flush();
        consoleoutput::g_pLogFile->close();
    } catch (...) {
        // The buffered text failed once: with the file closed, the stream's last flush on
        // destruction writes nothing more.
        consoleoutput::g_pLogFile->closeNT();
        consoleoutput::DropLogLocked();
        throw;
    }
    consoleoutput::DropLogLocked();
}

void QVConsoleCloseLogFileNT() {
    std::lock_guard lock(consoleoutput::g_logMutex);
    consoleoutput::DropLogLocked();
}

bool QVConsoleIsLogFileOpen() {
    return consoleoutput::g_bLogOpen;
}

void QVConsoleRequestBreak() {
    consoleoutput::g_bBreakRequested = true;
}

bool QVConsoleCheckBreak() {
    // One atomic step, so a request arriving during the check is not lost; several requests before
    // it count as one.
    return consoleoutput::g_bBreakRequested.exchange(false);
}

bool QVConsoleShowSource(uint32 address) {
    IQVConsoleServices* services = consoleoutput::g_pServices;
    if (!services)
        return false;
    uint32 moduleId = 0, fileId = 0, line = 0;
    if (!services->LookupLine(address, moduleId, fileId, line))
        return false;
    // An unknown path opens nothing, whatever the line.
    KQStringW path;
    if (!services->GetSourceFilePath(moduleId, fileId, path) || path.empty())
        return false;
    if (!services->OpenSourcePane(path.c_str()))
        return false;
    services->FocusSourcePaneOnLine(path.c_str(), (int)line - 1);
    return true;
}

void QVConsolePingBeamPosition(uint32 frame, uint32 y, uint32 x) {
    IQVConsoleServices* services = consoleoutput::g_pServices;
    if (!services)
        return;
    uint32 base = 0, baseFrame = 0, cyclesPerFrame = 0;
    services->GetTimestampDecoder(base, baseFrame, cyclesPerFrame);
    // Each row adds 114 cycles. With base 1000, baseFrame 10 and 29868 cycles per frame, frame 12,
    // y 100, x 20 gives 20 + 11400 + 1000 + 59736 = 72156. Unsigned wraparound also serves frames
    // before baseFrame: frame 9 subtracts 29868.
    const uint32 cycle = x + y * 114 + base + (frame - baseFrame) * cyclesPerFrame;
    if (!services->HistoryPaneJumpToCycle(cycle))
        services->OpenPane(kQVUIPaneId_History);
}

void QVShowConsole() {
    if (consoleoutput::g_pServices)
        consoleoutput::g_pServices->OpenDebuggerUI();
}

void QVOpenConsole() {
    if (QVUIGetFullscreen())
        QVSetFullscreen(false);
    QVShowConsole();
}

void QVCloseConsole() {
    if (consoleoutput::g_pServices)
        consoleoutput::g_pServices->CloseDebuggerUI();
}

bool QVIsDebugConsoleActive() {
    return consoleoutput::g_pServices && consoleoutput::g_pServices->IsDebuggerUIOpen();
}

bool QVOpenSourceWindow(const wchar_t* path) {
    return consoleoutput::g_pServices && consoleoutput::g_pServices->OpenSourcePane(path);
}

bool QVIsSourceWindowOpen(const wchar_t* path) {
    return consoleoutput::g_pServices && consoleoutput::g_pServices->IsSourcePaneOpen(path);
}

void QVUIShowSourceListDialog() {
    if (consoleoutput::g_pServices)
        consoleoutput::g_pServices->ShowSourceListDialog();
}

void QVCloseUIPane(uint32 id) {
    if (consoleoutput::g_pServices)
        consoleoutput::g_pServices->ClosePane(id);
}

// False tells the caller that no layout was restored.
bool QVRestorePaneLayout(const char*) { return false; }
void QVSavePaneLayout(const char*) {}
void QVLoadDefaultPaneLayout() {}

void QVConsoleGetCharMetrics(int& width, int& height) {
    width = 8;
    height = 16;
}

int QVGetConsoleFontLineHeightW32() { return 16; }
int QVConsoleGetPropFontLineHeightW32() { return 16; }
uint32 QVUIGetActivePaneId() { return 0; }
IQVUIDebuggerPane* QVGetUIPane(uint32) { return nullptr; }
IQVUIDebuggerPane* QVUIGetActivePane() { return nullptr; }

// The debugger console's sink: text written to "the console" goes to the console pane (or, while
// no pane exists, to the console text the pane shows when it opens), to an optional log file
// with CR LF line ends and to an optional trace logger. Beside it, the front end's answers to
// the console-related requests of the debugger: opening the debugger UI, showing source for an
// address, jumping to a beam position and the break request of long commands. The printf forms
// of cpu/cpuconsole.h format nothing while no pane, log file or trace logger exists.
#pragma once

#include <base/function.h>
#include <base/string.h>
#include <base/types.h>

#include <atomic>
#include <mutex>
#include <string>

// The console pane of the debugger UI, registered while it exists.
class IQVUIDebuggerConsoleWindow {
public:
    virtual void Write(const char* text) = 0;
    virtual void ShowEnd() = 0;

protected:
    ~IQVUIDebuggerConsoleWindow() = default;
};

// The console's text, shared with the console pane, which shows and trims it under the mutex.
struct QVConsoleText {
    std::mutex mMutex;
    std::string mText;
    std::atomic<bool> mbTextChanged{false};
    std::atomic<bool> mbScrollToEnd{false};
};

// What the console reaches in the machine, the debugger and the debugger UI.
class IQVConsoleServices {
public:
    // The fast scheduler's current 64-bit tick.
    virtual uint64 GetSchedulerTick64() = 0;
    // The simulator's timestamp decoder.
    virtual void GetTimestampDecoder(uint32& frameTimestampBase, uint32& frameCountBase, uint32& cyclesPerFrame) = 0;
    // The debugger's symbol lookup: the source line of an address.
    virtual bool LookupLine(uint32 address, uint32& moduleId, uint32& fileId, uint32& line) = 0;
    virtual bool GetSourceFilePath(uint32 moduleId, uint32 fileId, KQStringW& path) = 0;

    // The debugger UI.
    virtual bool IsDebuggerUIOpen() = 0;
    virtual void OpenDebuggerUI() = 0;
    virtual void CloseDebuggerUI() = 0;
    // Opens (or brings forward) the source pane for a path; false when none could be opened.
    virtual bool OpenSourcePane(const wchar_t* path) = 0;
    virtual bool IsSourcePaneOpen(const wchar_t* path) = 0;
    virtual void FocusSourcePaneOnLine(const wchar_t* path, int line) = 0;
    virtual void ShowSourceListDialog() = 0;
    // False when the history pane is not open.
    virtual bool HistoryPaneJumpToCycle(uint32 cycle) = 0;
    virtual void OpenPane(uint32 id) = 0;
    virtual void ClosePane(uint32 id) = 0;

protected:
    ~IQVConsoleServices() = default;
};

inline constexpr uint32 kQVUIPaneId_History = 6;

void QVConsoleSetServices(IQVConsoleServices* services);

// Registered by the console pane while it exists; null when it goes.
void QVConsoleSetWindow(IQVUIDebuggerConsoleWindow* window);
QVConsoleText& QVConsoleGetText();

// Installs or, with an empty function, removes the trace logger.
void QVConsoleSetTraceLogger(kqfunction<void(const char* text, uint64 tick)> logger);

// Closes any open log first, then creates (truncates) the file. Throws KQException when the
// file cannot be created; no log is open then.
void QVConsoleOpenLogFile(const wchar_t* path);
// Flushes and closes the log. When that throws, the log is dropped and the exception passes on.
void QVConsoleCloseLogFile();
void QVConsoleCloseLogFileNT();
bool QVConsoleIsLogFileOpen();

void QVConsoleRequestBreak();
// Reads and clears the break request.
bool QVConsoleCheckBreak();

// Opens the source pane at the line of the address; false when the address has no known line
// or its file has no known path.
bool QVConsoleShowSource(uint32 address);
// Scrolls the history pane to the cycle of the beam position, or opens the pane when closed.
void QVConsolePingBeamPosition(uint32 frame, uint32 y, uint32 x);

// Debugger UI requests.
void QVShowConsole();
// Leaves full screen first.
void QVOpenConsole();
void QVCloseConsole();
bool QVIsDebugConsoleActive();
bool QVOpenSourceWindow(const wchar_t* path);
bool QVIsSourceWindowOpen(const wchar_t* path);
void QVUIShowSourceListDialog();
void QVCloseUIPane(uint32 id);

// Fixed answers of the pane and font queries that other desktop builds back with native windows.
bool QVRestorePaneLayout(const char* name);
void QVSavePaneLayout(const char* name);
void QVLoadDefaultPaneLayout();
void QVConsoleGetCharMetrics(int& width, int& height);
int QVGetConsoleFontLineHeightW32();
int QVConsoleGetPropFontLineHeightW32();
uint32 QVUIGetActivePaneId();
class IQVUIDebuggerPane;
IQVUIDebuggerPane* QVGetUIPane(uint32 id);
IQVUIDebuggerPane* QVUIGetActivePane();

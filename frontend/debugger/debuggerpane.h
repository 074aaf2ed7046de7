// The debugger's panes: each window of the debugger UI is a reference-counted pane that draws one
// ImGui window and hears the debugger as one of its clients. The registry keeps the live panes in
// registration order (the order they are drawn and cycled in), attached to the debugger while it
// is enabled, and opens panes by their numeric id.
#pragma once

#include <base/refcount.h>
#include <base/string.h>
#include <base/types.h>
#include <debugger/debugger.h>

// Pane ids.
enum : uint32 {
    kQVPaneId_Console = 2,
    kQVPaneId_Registers = 3,
    kQVPaneId_CallStack = 4,
    kQVPaneId_Disassembly = 5,
    kQVPaneId_History = 6,
    kQVPaneId_PrinterOutput = 8,
    kQVPaneId_TraceViewer = 9,
    kQVPaneId_DebugDisplay = 10,
    kQVPaneId_Breakpoints = 11,
    kQVPaneId_Targets = 12,
    kQVPaneId_Memory1 = 0x100,
    kQVPaneId_Watch1 = 0x200,
    kQVPaneId_SourceFirst = 0x10000,
};

class QVImGuiDebuggerPane : public kqrefcounted<IKQRefCount>, public IQVDebuggerClient {
public:
    QVImGuiDebuggerPane(uint32 id, const char* title);

    // Draws the pane's window for this frame; false once the user closed it.
    virtual bool Render() = 0;
    void OnDebuggerSystemStateUpdate(const QVDebuggerSystemState& state) override;
    void OnDebuggerEvent(QVDebugEvent) override {}

    uint32 GetId() const { return mPaneId; }
    const char* GetTitle() const { return mTitle.c_str(); }
    IQVDebuggerClient* AsClient() { return this; }

    uint32 mPaneId;
    KQStringA mTitle;
    bool mbVisible = true;
    bool mbFocusRequested = false;
    bool mbHasFocus = false;
    QVDebuggerSystemState mLastState{};
    bool mbStateValid = false;

protected:
    // The common frame of Render: focus request, placement in the dock, Begin. Content is drawn
    // only when BeginPane answers true; EndPane always follows, with the window's open flag.
    bool BeginPane(bool& open, int flags = 0, float defaultW = 0, float defaultH = 0);
    bool EndPane(bool open);
    // After the content: Escape in a focused pane with no text field active goes to the console.
    void HandleEscapeToConsole();
    // The list panes' table: resizable, rows in alternating colours, outer horizontal and inner
    // and outer vertical borders, scrolling, the header row kept in view. EndTable follows
    // when it answers true.
    static bool BeginPaneTable(const char* id, int columns);

private:
    bool mbBegun = false;
};

class QVUIPane;

void QVUIDebuggerRegisterPane(QVImGuiDebuggerPane* pane);
void QVUIDebuggerUnregisterPane(uint32 id);
QVImGuiDebuggerPane* QVUIDebuggerGetPane(uint32 id);
bool QVUIDebuggerHasVisiblePanes();
void QVUIDebuggerClosePaneById(uint32 id);
// Opens a pane by id (creating a built-in one); the last two arguments are not used.
void QVActivateUIPane(uint32 id, bool giveFocus, bool visible, uint32 parentId = 0, uint32 dockCode = 0);
void QVUIDebuggerFocusConsole();
void QVRegisterUIPaneType(uint32 id, bool (*creator)(QVUIPane**));
void QVRegisterUIPaneClass(uint32 id, bool (*creator)(uint32, QVUIPane**));
void QVUIDebuggerInit();
void QVUIDebuggerShutdown();

// Where the panes report the screen rectangles of their fields (null: nowhere), for the window
// tests that click them by label.
using QVUIDebuggerItemRecorder = void (*)(const char* label, float x0, float y0, float x1, float y1);
void QVUIDebuggerSetItemRecorder(QVUIDebuggerItemRecorder recorder);
// The last ImGui item's rectangle, to the recorder.
void QVUIDebuggerRecordItem(const char* label);

// The registered panes in registration order.
size_t QVUIDebuggerGetPaneCount();
QVImGuiDebuggerPane* QVUIDebuggerGetPaneAt(size_t index);

// Ensure functions: create the pane when none of its id is registered.
void QVUIDebuggerEnsureConsolePane();
void QVUIDebuggerEnsureRegistersPane();
void QVUIDebuggerEnsureCallStackPane();
void QVUIDebuggerEnsureDisassemblyPane();
void QVUIDebuggerEnsureHistoryPane();
void QVUIDebuggerEnsurePrinterOutputPane();
void QVUIDebuggerEnsureTraceViewerPane();
void QVUIDebuggerEnsureDebugDisplayPane();
void QVUIDebuggerEnsureBreakpointsPane();
void QVUIDebuggerEnsureTargetsPane();
void QVUIDebuggerEnsureMemoryPane(int index);
void QVUIDebuggerEnsureWatchPane(int index);

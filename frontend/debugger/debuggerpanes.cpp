/*
 * Maps a built-in pane id to the function that creates that pane, turning the ids of the numbered
 * watch and memory panes into an index from 0 to 3.
 */
#include <frontend/debugger/debuggerpanes.h>

#include <frontend/debugger/breakpointspane.h>
#include <frontend/debugger/callstackpane.h>
#include <frontend/debugger/consolepane.h>
#include <frontend/debugger/debuggerpane.h>
#include <frontend/debugger/debugdisplaypane.h>
#include <frontend/debugger/disassemblypane.h>
#include <frontend/debugger/historypane.h>
#include <frontend/debugger/memorypane.h>
#include <frontend/debugger/printerpane.h>
#include <frontend/debugger/registerspane.h>
#include <frontend/debugger/targetspane.h>
#include <frontend/debugger/traceviewer.h>
#include <frontend/debugger/watchpane.h>

// The registry is not consulted here. Ensure checks the id first, since registering a second pane
// under it would replace the live one.
QVImGuiDebuggerPane* QVUIDebuggerCreatePane(uint32 id) {
    switch (id) {
        case kQVPaneId_Console: return QVUIDebuggerCreateConsolePane();
        case kQVPaneId_Registers: return QVUIDebuggerCreateRegistersPane();
        case kQVPaneId_CallStack: return QVUIDebuggerCreateCallStackPane();
        case kQVPaneId_Breakpoints: return QVUIDebuggerCreateBreakpointsPane();
        case kQVPaneId_Targets: return QVUIDebuggerCreateTargetsPane();
        case kQVPaneId_Disassembly: return QVUIDebuggerCreateDisassemblyPane();
        case kQVPaneId_History: return QVUIDebuggerCreateHistoryPane();
        case kQVPaneId_PrinterOutput: return QVUIDebuggerCreatePrinterOutputPane();
        case kQVPaneId_TraceViewer: return QVUIDebuggerCreateTraceViewerPane();
        case kQVPaneId_DebugDisplay: return QVUIDebuggerCreateDebugDisplayPane();
        // The offset from the first watch id is the index, so 0x203 asks for index 3.
        case kQVPaneId_Watch1:
        case kQVPaneId_Watch1 + 1:
        case kQVPaneId_Watch1 + 2:
        case kQVPaneId_Watch1 + 3: return QVUIDebuggerCreateWatchPane((int)(id - kQVPaneId_Watch1));
        default:
            // True for 0x100 to 0x103 only: 0x102 gives index 2, and 0x104 falls through to null.
            if ((id & ~3u) == kQVPaneId_Memory1)
                return QVUIDebuggerCreateMemoryPane((int)(id - kQVPaneId_Memory1));
            // Source window ids, from 0x10000 up, end here as well.
            return nullptr;
    }
}

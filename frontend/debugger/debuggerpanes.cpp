#include <frontend/debugger/debuggerpanes.h>

#include <frontend/debugger/consolepane.h>
#include <frontend/debugger/debuggerpane.h>
#include <frontend/debugger/traceviewer.h>

QVImGuiDebuggerPane* QVUIDebuggerCreatePane(uint32 id) {
    switch (id) {
        case kQVPaneId_Console: return QVUIDebuggerCreateConsolePane();
        case kQVPaneId_TraceViewer: return QVUIDebuggerCreateTraceViewerPane();
        default: return nullptr;
    }
}

#include <frontend/debugger/debuggerpanes.h>

#include <frontend/debugger/consolepane.h>
#include <frontend/debugger/debuggerpane.h>
#include <frontend/debugger/memorypane.h>
#include <frontend/debugger/printerpane.h>

QVImGuiDebuggerPane* QVUIDebuggerCreatePane(uint32 id) {
    switch (id) {
        case kQVPaneId_Console: return QVUIDebuggerCreateConsolePane();
        case kQVPaneId_PrinterOutput: return QVUIDebuggerCreatePrinterOutputPane();
        default:
            if ((id & ~3u) == kQVPaneId_Memory1)
                return QVUIDebuggerCreateMemoryPane((int)(id - kQVPaneId_Memory1));
            return nullptr;
    }
}

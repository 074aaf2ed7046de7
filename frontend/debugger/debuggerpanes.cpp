#include <frontend/debugger/debuggerpanes.h>

#include <frontend/debugger/consolepane.h>
#include <frontend/debugger/debuggerpane.h>

QVImGuiDebuggerPane* QVUIDebuggerCreatePane(uint32 id) {
    switch (id) {
        case kQVPaneId_Console: return QVUIDebuggerCreateConsolePane();
        default: return nullptr;
    }
}

#include <frontend/debugger/debuggerpanes.h>

#include <frontend/debugger/consolepane.h>
#include <frontend/debugger/debuggerpane.h>
#include <frontend/debugger/disassemblypane.h>
#include <frontend/debugger/historypane.h>

QVImGuiDebuggerPane* QVUIDebuggerCreatePane(uint32 id) {
    switch (id) {
        case kQVPaneId_Console: return QVUIDebuggerCreateConsolePane();
        case kQVPaneId_Disassembly: return QVUIDebuggerCreateDisassemblyPane();
        case kQVPaneId_History: return QVUIDebuggerCreateHistoryPane();
        default: return nullptr;
    }
}

#include <frontend/debugger/debuggerpanes.h>

#include <frontend/debugger/debuggerpane.h>

QVImGuiDebuggerPane* QVUIDebuggerCreatePane(uint32) { return nullptr; }

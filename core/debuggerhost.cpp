#include <core/debuggerhost.h>

namespace debuggerhost {

IQVDebuggerHost* g_pHost = nullptr;

}  // namespace debuggerhost

void QVSetDebuggerHost(IQVDebuggerHost* host) { debuggerhost::g_pHost = host; }

IQVDebuggerHost* QVGetDebuggerHost() { return debuggerhost::g_pHost; }

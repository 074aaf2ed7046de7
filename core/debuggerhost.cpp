/*
 * Holds the pointer to the one installed host and supplies the default answers for hosts that
 * leave the optional calls alone: no log, no UI commands, no saved frames.
 */
#include <core/debuggerhost.h>

#include <base/exception.h>

namespace debuggerhost {

IQVDebuggerHost* g_pHost = nullptr;

}  // namespace debuggerhost

void IQVDebuggerHost::OpenLogFile(const wchar_t*) { throw KQException("This program keeps no console log."); }

bool IQVDebuggerHost::GetUICommand(const char*, QVDebuggerUICommandInfo&) { return false; }

bool IQVDebuggerHost::SaveFrame(const wchar_t*) { return false; }

void QVSetDebuggerHost(IQVDebuggerHost* host) { debuggerhost::g_pHost = host; }

IQVDebuggerHost* QVGetDebuggerHost() { return debuggerhost::g_pHost; }

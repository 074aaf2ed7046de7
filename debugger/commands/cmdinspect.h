// The console commands that look at the current debug target: u (unassemble) and r (registers).
#pragma once

#include <debugger/debugger.h>

void QVConsoleCmdUnassemble(QVDebuggerCmdParser& parser);
void QVConsoleCmdRegisters(QVDebuggerCmdParser& parser);

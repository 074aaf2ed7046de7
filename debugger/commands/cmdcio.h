// The console commands that show the operating system's CIO control blocks (.iocb) and the
// memory manager's layers (.map).
#pragma once

#include <debugger/debugger.h>

void QVConsoleCmdIOCB(QVDebuggerCmdParser& parser);
void QVConsoleCmdMap(QVDebuggerCmdParser& parser);

// The console commands that run and stop the machine, and "a", which hands the console to the
// line assembler.
#pragma once

#include <base/types.h>
#include <debugger/debugger.h>

void QVConsoleCmdAssemble(QVDebuggerCmdParser& parser);
void QVConsoleCmdGo(QVDebuggerCmdParser& parser);
void QVConsoleCmdGoTraced(QVDebuggerCmdParser& parser);
void QVConsoleCmdGoFrameEnd(QVDebuggerCmdParser& parser);
void QVConsoleCmdGoScanline(QVDebuggerCmdParser& parser);
void QVConsoleCmdGoVBI(QVDebuggerCmdParser& parser);

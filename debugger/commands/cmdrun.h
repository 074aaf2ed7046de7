// The console commands that run, step and stop the machine, "k", which prints the call stack, and
// "a", which hands the console to the line assembler.
#pragma once

#include <base/types.h>
#include <debugger/debugger.h>

void QVConsoleCmdAssemble(QVDebuggerCmdParser& parser);
void QVConsoleCmdTrace(QVDebuggerCmdParser& parser);
void QVConsoleCmdStepOver(QVDebuggerCmdParser& parser);
void QVConsoleCmdCallStack(QVDebuggerCmdParser& parser);
void QVConsoleCmdGo(QVDebuggerCmdParser& parser);
void QVConsoleCmdGoTraced(QVDebuggerCmdParser& parser);
void QVConsoleCmdGoReturn(QVDebuggerCmdParser& parser);
void QVConsoleCmdGoCycleRelative(QVDebuggerCmdParser& parser);
void QVConsoleCmdGoFrameEnd(QVDebuggerCmdParser& parser);
void QVConsoleCmdGoScanline(QVDebuggerCmdParser& parser);
void QVConsoleCmdGoVBI(QVDebuggerCmdParser& parser);

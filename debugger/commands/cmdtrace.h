// The console's OS call and serial tracing switches (".tracecio", ".tracesio", ".traceser")
// and the main CPU's path recording (".pathrecord", ".pathreset", ".pathdump", ".pathbreak").
#pragma once

#include <debugger/debugger.h>

void QVConsoleCmdTraceCIO(QVDebuggerCmdParser& parser);
void QVConsoleCmdTraceSIO(QVDebuggerCmdParser& parser);
void QVConsoleCmdTraceSer(QVDebuggerCmdParser& parser);
void QVConsoleCmdPathRecord(QVDebuggerCmdParser& parser);
void QVConsoleCmdPathReset(QVDebuggerCmdParser& parser);
void QVConsoleCmdPathDump(QVDebuggerCmdParser& parser);
void QVConsoleCmdPathBreak(QVDebuggerCmdParser& parser);

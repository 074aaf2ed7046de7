// The console's breakpoint commands: setting PC, access, condition and sector breakpoints and
// trace points (bp, bt, ba, bta, bx, bs), and listing, clearing and re-conditioning them (bl,
// bc, bsc).
#pragma once

#include <debugger/debugger.h>

void QVConsoleCmdBreakptAccess(QVDebuggerCmdParser& parser);
void QVConsoleCmdBreakptClear(QVDebuggerCmdParser& parser);
void QVConsoleCmdBreakptList(QVDebuggerCmdParser& parser);
void QVConsoleCmdBreakpt(QVDebuggerCmdParser& parser);
void QVConsoleCmdBreakptSector(QVDebuggerCmdParser& parser);
void QVConsoleCmdBreakptSetCondition(QVDebuggerCmdParser& parser);
void QVConsoleCmdBreakptTrace(QVDebuggerCmdParser& parser);
void QVConsoleCmdBreakptTraceAccess(QVDebuggerCmdParser& parser);
void QVConsoleCmdBreakptExpr(QVDebuggerCmdParser& parser);

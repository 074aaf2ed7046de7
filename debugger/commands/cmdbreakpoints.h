// The console's breakpoint commands: setting PC, access, condition and sector breakpoints and
// trace points (bp, bt, ba, bta, bx, bs), and listing, clearing and re-conditioning them (bl,
// bc, bsc).
#pragma once

#include <base/string.h>
#include <base/types.h>
#include <debugger/debugger.h>

// A source location is a backquote, a file name (which may hold colons), a colon, a line number
// and an optional closing backquote. False, with file and line untouched, for a text without the
// leading backquote; throws "Invalid source location: %s" for one without a line above 0.
bool QVDebuggerParseBreakpointSourceLocation(const char* text, KQStringA& file, uint32& line);

// The console line a trace point runs, made from every word left in the parser (all are taken):
// ".printf" over the words, or, with "--" among them, ".sprintf" over the words before it and a
// hidden one-shot trace point at the return address printing that text with the words after it.
// A first word "@ts" is replaced by the temporary string as it is now.
void QVDebuggerMakeTracepointCommand(KQStringA& command, QVDebuggerCmdParser& parser);

void QVConsoleCmdBreakptAccess(QVDebuggerCmdParser& parser);
void QVConsoleCmdBreakptClear(QVDebuggerCmdParser& parser);
void QVConsoleCmdBreakptList(QVDebuggerCmdParser& parser);
void QVConsoleCmdBreakpt(QVDebuggerCmdParser& parser);
void QVConsoleCmdBreakptSector(QVDebuggerCmdParser& parser);
void QVConsoleCmdBreakptSetCondition(QVDebuggerCmdParser& parser);
void QVConsoleCmdBreakptTrace(QVDebuggerCmdParser& parser);
void QVConsoleCmdBreakptTraceAccess(QVDebuggerCmdParser& parser);
void QVConsoleCmdBreakptExpr(QVDebuggerCmdParser& parser);

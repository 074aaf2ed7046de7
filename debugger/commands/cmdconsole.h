// The console commands that steer the console itself: command aliases (a8, ac, al, ap, as),
// debugger scripts and the command lists run when a program loads or starts (.batch,
// .onexeload, .onexerun, .onexelist, .onexeclear), the source mode (.sourcemode) and the
// number base of expressions (.base).
#pragma once

#include <debugger/debugger.h>

// The aliases that give the console the command names of the Atari800 monitor.
void QVConsoleCmdAliasA8(QVDebuggerCmdParser& parser);
void QVConsoleCmdAliasClearAll(QVDebuggerCmdParser& parser);
void QVConsoleCmdAliasList(QVDebuggerCmdParser& parser);
// "ap <name[ pattern]> [template]": one pattern of an alias.
void QVConsoleCmdAliasPattern(QVDebuggerCmdParser& parser);
// "as <name> [command]": the alias passes every argument to the command.
void QVConsoleCmdAliasSet(QVDebuggerCmdParser& parser);

void QVConsoleCmdBatch(QVDebuggerCmdParser& parser);
void QVConsoleCmdOnExeLoad(QVDebuggerCmdParser& parser);
void QVConsoleCmdOnExeRun(QVDebuggerCmdParser& parser);
void QVConsoleCmdOnExeList(QVDebuggerCmdParser& parser);
void QVConsoleCmdOnExeClear(QVDebuggerCmdParser& parser);
void QVConsoleCmdSourceMode(QVDebuggerCmdParser& parser);
void QVConsoleCmdBase(QVDebuggerCmdParser& parser);

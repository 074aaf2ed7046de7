// The console's BASIC commands: the program lister (".basic_dumpline"), the interpreter's
// pointer block, runtime stack and variables (".basic", ".basic_dumpstack", ".basic_vars"), the
// table repairs (".basic_rebuildvnt", ".basic_rebuildvvt") and the SAVE file (".basic_save").
// Everything read is emulated memory at 16-bit CPU addresses; damaged programs appear in the
// output instead of raising errors.
#pragma once

#include <debugger/debugger.h>

void QVConsoleCmdBasic(QVDebuggerCmdParser& parser);
void QVConsoleCmdBasicDumpLine(QVDebuggerCmdParser& parser);
void QVConsoleCmdBasicDumpStack(QVDebuggerCmdParser& parser);
void QVConsoleCmdBasicRebuildVnt(QVDebuggerCmdParser& parser);
void QVConsoleCmdBasicRebuildVvt(QVDebuggerCmdParser& parser);
// The file is replaced whole: a write that fails keeps the old one.
void QVConsoleCmdBasicSave(QVDebuggerCmdParser& parser);
void QVConsoleCmdBasicVars(QVDebuggerCmdParser& parser);

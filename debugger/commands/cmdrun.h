// The console commands that run and stop the machine, and "a", which hands the console to the
// line assembler.
#pragma once

#include <base/types.h>
#include <debugger/debugger.h>

// Creates the line assembler at the address with one reference; throws when none can be made.
void QVCreateDebuggerCmdAssemble(uint32 address, IQVDebuggerActiveCommand** out);
// Replaces the function "a" creates its command with; null restores QVCreateDebuggerCmdAssemble.
void QVDebuggerSetAssemblerFactory(void (*create)(uint32 address, IQVDebuggerActiveCommand** out));

void QVConsoleCmdAssemble(QVDebuggerCmdParser& parser);
void QVConsoleCmdGo(QVDebuggerCmdParser& parser);
void QVConsoleCmdGoTraced(QVDebuggerCmdParser& parser);
void QVConsoleCmdGoFrameEnd(QVDebuggerCmdParser& parser);
void QVConsoleCmdGoScanline(QVDebuggerCmdParser& parser);
void QVConsoleCmdGoVBI(QVDebuggerCmdParser& parser);

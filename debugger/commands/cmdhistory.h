// The console's CPU history listing ("h", ".history") and disassembly file (".dumpdsm").
#pragma once

#include <base/string.h>
#include <base/types.h>
#include <cpu/cpu.h>
#include <debugger/debugger.h>

void QVConsoleCmdDumpHistory(QVDebuggerCmdParser& parser);
void QVConsoleCmdDumpDsm(QVDebuggerCmdParser& parser);

// Whether a listing puts an empty line after the instruction: it ends a routine (a return or an
// unconditional jump of the processor family). next is the byte after the opcode.
bool QVDebuggerIsRoutineEnd(QVDebugDisasmMode mode, const uint8* opcodeBytes);

// Runs of two or more blanks become tabs to the next 4-column stops up to the column where the
// next character stands, then the blanks still needed; single blanks stay.
KQStringA QVDebuggerTabifyLine(const char* line);

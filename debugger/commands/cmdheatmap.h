// The console's heat map commands: "hme" switches the memory heat map on and off, the others
// inspect or change it ("hmc", "hma", "hmd", "hmr", "hmu", "hmp", "hmt").
#pragma once

#include <base/string.h>
#include <base/types.h>
#include <debugger/debugger.h>

// Appends the text of a heat map origin tag: a hardware register, a preset, an immediate
// operand, a computed value or "Unknown".
void QVDebuggerPrintHeatMapState(KQStringA& out, uint32 state);

void QVConsoleCmdHeatMapDumpAccesses(QVDebuggerCmdParser& parser);
void QVConsoleCmdHeatMapClear(QVDebuggerCmdParser& parser);
void QVConsoleCmdHeatMapDumpMemory(QVDebuggerCmdParser& parser);
void QVConsoleCmdHeatMapEnable(QVDebuggerCmdParser& parser);
void QVConsoleCmdHeatMapRegisters(QVDebuggerCmdParser& parser);
void QVConsoleCmdHeatMapPreset(QVDebuggerCmdParser& parser);
void QVConsoleCmdHeatMapTrap(QVDebuggerCmdParser& parser);
void QVConsoleCmdHeatMapUninit(QVDebuggerCmdParser& parser);

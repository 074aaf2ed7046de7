// The console commands that show the machine's chips, banking and vectors, and reset it.
#pragma once

#include <base/types.h>
#include <debugger/debugger.h>

// The interface id a device answers with a PIA emulator of its own ('PIA ').
constexpr uint32 kQVDeviceIID_DevicePIA = 0x50494120;

void QVConsoleCmdAfxHighFilt(QVDebuggerCmdParser& parser);
void QVConsoleCmdAntic(QVDebuggerCmdParser& parser);
void QVConsoleCmdBank(QVDebuggerCmdParser& parser);
void QVConsoleCmdBeam(QVDebuggerCmdParser& parser);
void QVConsoleCmdGTIA(QVDebuggerCmdParser& parser);
void QVConsoleCmdDumpPIAState(QVDebuggerCmdParser& parser);
void QVConsoleCmdPokey(QVDebuggerCmdParser& parser);
void QVConsoleCmdRapidus(QVDebuggerCmdParser& parser);
void QVConsoleCmdColdReset(QVDebuggerCmdParser& parser);
void QVConsoleCmdVectors(QVDebuggerCmdParser& parser);
void QVConsoleCmdWarmReset(QVDebuggerCmdParser& parser);

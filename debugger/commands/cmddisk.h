// The console's disk sector commands over the drives' mounted images: phantom copy order
// (".diskorder"), a track's physical sectors (".disktrack"), the copies of a sector as hex
// (".diskdumpsec"), and copying a sector to or from memory (".diskreadsec", ".diskwritesec").
#pragma once

#include <debugger/debugger.h>

void QVConsoleCmdDiskDumpSec(QVDebuggerCmdParser& parser);
void QVConsoleCmdDiskOrder(QVDebuggerCmdParser& parser);
void QVConsoleCmdDiskReadSec(QVDebuggerCmdParser& parser);
void QVConsoleCmdDiskTrack(QVDebuggerCmdParser& parser);
void QVConsoleCmdDiskWriteSec(QVDebuggerCmdParser& parser);

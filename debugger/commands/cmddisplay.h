// The console's display list commands: ".dumpdlist" decodes a list in memory as ANTIC walks
// it, ".dlhistory" shows what ANTIC fetched on each scan line of the frame.
#pragma once

#include <debugger/debugger.h>

void QVConsoleCmdDumpDisplayList(QVDebuggerCmdParser& parser);
void QVConsoleCmdDumpDLHistory(QVDebuggerCmdParser& parser);

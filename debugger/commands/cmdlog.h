// The console's log channel switches ("lfe", "lfd", "lft", "lfl") and the CPU verifier's list of
// allowed kernel entry points ("vta", "vtc", "vtl", "vtr").
#pragma once

#include <debugger/debugger.h>

void QVConsoleCmdLogFilterEnable(QVDebuggerCmdParser& parser);
void QVConsoleCmdLogFilterDisable(QVDebuggerCmdParser& parser);
void QVConsoleCmdLogFilterList(QVDebuggerCmdParser& parser);
void QVConsoleCmdLogFilterTag(QVDebuggerCmdParser& parser);
void QVConsoleCmdVerifierTargetAdd(QVDebuggerCmdParser& parser);
void QVConsoleCmdVerifierTargetClear(QVDebuggerCmdParser& parser);
void QVConsoleCmdVerifierTargetList(QVDebuggerCmdParser& parser);
void QVConsoleCmdVerifierTargetReset(QVDebuggerCmdParser& parser);

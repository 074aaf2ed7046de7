// The console commands that hand a request to another part of the program: the console log
// file (.logopen, .logclose), save states (.loadstate, .savestate) and the CPU profiler's frame
// marks (.profile_beginframe, .profile_endframe).
#pragma once

#include <debugger/debugger.h>

void QVConsoleCmdLogOpen(QVDebuggerCmdParser& parser);
void QVConsoleCmdLogClose(QVDebuggerCmdParser& parser);
void QVConsoleCmdLoadState(QVDebuggerCmdParser& parser);
void QVConsoleCmdSaveState(QVDebuggerCmdParser& parser);
void QVConsoleCmdProfileBeginFrame(QVDebuggerCmdParser& parser);
void QVConsoleCmdProfileEndFrame(QVDebuggerCmdParser& parser);

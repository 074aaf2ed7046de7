// The debugger's log writer: the output of every log channel goes to the debugger console,
// each line preceded by the tags the channel's tag flags ask for (beam position, tape
// position, emulated seconds modulo 100, machine cycle) and the channel's name, then to the
// secondary writer when one is set. The machine position comes from the main simulator.
#pragma once

#include <base/function.h>
#include <base/types.h>

#include <cstdarg>

class QVLogChannel;

// Keeps the secondary writer (may be empty) and installs the two writers below as the log
// channels' writers.
void QVInitDebuggerLogging(kqfunction<void(const char* line)> secondary);

void QVConsoleLogWrite(QVLogChannel* channel, const char* text);
void QVConsoleLogWriteV(QVLogChannel* channel, const char* format, va_list args);

// While the writers pass a line on, the channel it came from (on the writing thread); null
// otherwise. Lets a secondary writer tell channels apart.
QVLogChannel* QVDebuggerGetLogWritingChannel();

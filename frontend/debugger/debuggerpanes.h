// The pane types the debugger UI is built with: one creator per pane id.
#pragma once

#include <base/types.h>

class QVImGuiDebuggerPane;

// A new pane for a built-in id, or null when that pane type is not part of the program.
QVImGuiDebuggerPane* QVUIDebuggerCreatePane(uint32 id);

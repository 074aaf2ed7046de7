// The debugger UI's host: while open it fills the window under the menu bar with a dock space
// holding the emulator's picture ("Display") and the visible panes, builds the default layout
// on an opening without one, and holds what menus and commands ask of the debugger (open and
// close, run and stop, steps, focus moves between panes) and its once-a-turn tick.
#pragma once

#include <base/types.h>

class QVSimulator;
struct QVUIState;

void QVUIDebuggerOpen();
void QVUIDebuggerClose();
bool QVUIDebuggerIsOpen();
uint32 QVUIDebuggerGetFocusedPaneId();
// Once a frame from the UI's frame function.
void QVUIDebuggerRenderPanes(QVSimulator&, QVUIState&);
void QVUIDebuggerRenderPanes();
// Once a turn of the main loop: the debugger's queued work, at most 1,000 steps.
void QVUIDebuggerTick();
void QVUIDebuggerRunStop();
void QVUIDebuggerBreak();
void QVUIDebuggerToggleBreakpoint();
void QVUIDebuggerStepInto();
void QVUIDebuggerStepOver();
void QVUIDebuggerStepOut();
void QVUIDebuggerFocusDisplay();
void QVUIDebuggerCloseActivePane();
void QVUIDebuggerUndockActivePane();
void QVUIDebuggerCyclePane(int direction);
// The source mode of runs and steps for the focused pane: 1 disassembly, 2 a source pane, else 0.
uint8 QVUIDebuggerGetSourceMode();

// The dock space's ImGui id and the name of the host window.
inline constexpr char kQVDebuggerDockSpaceName[] = "DebuggerDockSpace";
inline constexpr char kQVDebuggerDockHostName[] = "DebuggerDockHost";

// The dock space's id from the last frame drawn (0 before the first).
uint32 QVUIDebuggerGetDockSpaceId();

// For the registry's shutdown.
void QVUIDebuggerResetOpenState();

// The debugger inside the program: the answers of the front end to what the debugger asks (its
// console window, full screen, the user's break request, panes, source windows, file names),
// and the main loop's share of the debugger's work.
#pragma once

class QVSimulator;

// Starts the debugger on the machine and installs the front end as its host.
void QVAppInitDebugger(QVSimulator& sim);
void QVAppShutdownDebugger();

// Hands the debugger settings (symbol and script load modes, system symbols, the debug link, the
// stop at an executable's run address) to the debugger; called at start and after they change.
void QVAppApplyDebuggerSettings();

// Runs the debugger's queued work, at most 1,000 steps a frame.
void QVAppTickDebugger();

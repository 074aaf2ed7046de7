// The debugger inside the program: the answers of the front end to what the debugger asks (its
// console window, full screen, the user's break request, panes, source windows, file names),
// and the main loop's share of the debugger's work.
#pragma once

class QVSimulator;

// Starts the debugger on the machine and installs the front end as its host.
void QVAppInitDebugger(QVSimulator& sim);
void QVAppShutdownDebugger();

// Runs the debugger's queued work, at most 1,000 steps a frame.
void QVAppTickDebugger();

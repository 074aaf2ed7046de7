// The debugger UI's answers to what the console asks of the machine, the debugger and the UI:
// installed with the debugger on its machine, removed at shutdown.
#pragma once

class QVSimulator;

// Null removes them.
void QVUIDebuggerInstallConsoleServices(QVSimulator* sim);
// The machine they were installed with; null when none.
QVSimulator* QVUIDebuggerGetConsoleSimulator();

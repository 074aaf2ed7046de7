// The console's command table: QVDebuggerInitCommands registers every command with the
// debugger and installs the "?" evaluator; the program calls it once the debugger is up.
#pragma once

void QVDebuggerInitCommands();

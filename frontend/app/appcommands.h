// The desktop program's named commands: the actions its key bindings, scripts and the shortcuts
// window run by name. Two constant tables, the bound, debugger and pane commands first and the
// setting toggles and selections second, go into the global command registry once the simulator
// exists.
#pragma once

#include <cstddef>

class QVSimulator;
struct QVUICommand;

// The simulator the commands act on; null makes every command that needs it do nothing.
void QVUICommandsAttachSimulator(QVSimulator* sim);

// Registers both tables (the first one first). Later calls do nothing.
void QVUIInitSDL3Commands();

// The tables as registered, for the shortcuts window and tests.
const QVUICommand* QVUIGetSDL3Commands(size_t& count);
const QVUICommand* QVUIGetSDL3CommandsExtra(size_t& count);

// The builders of the menu bar's menus: each fills an empty menu from the program's state at
// the moment the menu opens (frontend/ui/menus/uimenumodel.h). They act on the simulator the
// settings hold and on the UI state the bar draws with; the file dialogs belong to the menu
// window.
#pragma once

#include <frontend/ui/menus/uimenumodel.h>

struct QVUIState;
struct SDL_Window;

void BuildFileMenu(QVUIMenu& menu);
void BuildViewMenu(QVUIMenu& menu);
void BuildSystemMenu(QVUIMenu& menu);
void BuildInputMenu(QVUIMenu& menu);
void BuildCheatMenu(QVUIMenu& menu);
void BuildDebugMenu(QVUIMenu& menu);
void BuildOnlineMenu(QVUIMenu& menu);
void BuildRecordMenu(QVUIMenu& menu);
void BuildToolsMenu(QVUIMenu& menu);
void BuildWindowMenu(QVUIMenu& menu);
void BuildHelpMenu(QVUIMenu& menu);

// The window the menus' dialogs and size items act on and the UI state whose windows they open
// (the bar sets both every frame; without a state, g_QVUIState).
void QVUISetMenuContext(SDL_Window* window, QVUIState* state);
SDL_Window* QVUIGetMenuWindow();

// Runs the registered command; false when there is none, so that the caller acts itself.
bool QVUIMenuRunCommand(const char* name);
// The UI state the menus open windows in.
QVUIState& QVUIMenuState();
// An item that shows a registered command's shortcut (a right click rebinds it) and runs that
// command when it is registered, else does the fallback's work itself.
void QVUIMenuAddCommandItem(QVUIMenu& menu, const char* title, const char* command, bool checked, bool enabled,
                            std::function<void()> fallback);

// The reason the debugger's items give on hover while its window is closed.
inline constexpr char kQVUIMenuNoDebugger[] = "Enable the debugger first (Debug › Enable Debugger).";

// Runs a menu action; an error it raises is reported like a failed deferred action.
void QVUIRunMenuAction(const std::function<void()>& action);

// The name a menu shows for a path: the text after its last "/", else after its last "\",
// else the whole path.
std::string QVUIMenuFileName(const std::string& path);

// Main thread, once a frame: a tool whose input file was chosen asks for its output file.
void QVUIProcessMenuToolDialogs();

// Three small Gaming Mode pieces: the About screen (the program, its licence and the components
// it is built on, the performance preset in use, the debug log), the first-run screen that offers
// a firmware folder or the built-in kernel, and a floating "Load Game" card a page may show over
// the emulator view. Immediate-mode ImGui inside the frame, sizes in Gaming Mode's content scale;
// they need no machine. UI thread only.
#pragma once

struct SDL_Window;
struct QVUIState;
struct QVMobileUIState;

// The screen's way back this frame: the pad's right face button always, Escape or Backspace only
// while no widget is active.
bool QVMobileScreenBackPressed();

// The About screen: Close, the pad's B, Escape and Backspace return to the menu; "Debug Log"
// opens the debug-log window over it.
void RenderMobileAbout(QVUIState& ui, QVMobileUIState& state, SDL_Window* window);
// The first-run screen; both of its buttons record the first run as complete.
void RenderFirstRunWizard(QVUIState& ui, QVMobileUIState& state, SDL_Window* window);
// The card with "Load Game" (the file browser in its game-loading mode) and a hint on reaching
// the menu; drawn by whichever page wants it.
void RenderLoadGamePrompt(QVUIState& ui, QVMobileUIState& state);

// The name the About screen gives a performance preset ("Balanced" outside 0-3).
const char* QVMobileAbout_PresetName(unsigned preset);

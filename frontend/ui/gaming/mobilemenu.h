// Gaming Mode's menu (screen 1): a panel on the right edge over the dimmed, paused machine with
// one touch button per command: back to the game, the game library, cover art from the screen,
// the disk drives, the on-screen keyboard, the sound, the quick save state, the resets, the
// settings, About, the setup wizard, online play and the way back to the desktop. The machine is
// the UI's IQVUIMachine. UI thread only.
#pragma once

#include <functional>

struct QVUIState;
struct QVMobileUIState;
struct SDL_Window;

// One frame of the menu while the screen is the menu; may close it or change the screen.
void RenderHamburgerMenu(QVUIState& ui, QVMobileUIState& state, SDL_Window* window);

// The panel's width for a display width at a content scale: 0.65 of the display, at least 280
// and at most 400 scaled units.
float QVMobileMenu_PanelWidth(float displayWidth, float scale);

// The question a reset asks first: true when online play took the reset over (it asks whether to
// end the session and runs the command itself), false when the menu asks its own. Null restores
// online play's (tests replace it).
using QVMobileMenuResetQuestion = bool (*)(const char* title, std::function<void()> command);
void QVMobileMenu_SetResetQuestion(QVMobileMenuResetQuestion question);

// Gaming Mode's face of the First Time Setup wizard: one full-screen page at a time with a header
// naming the step, a drag-scrolled body and "< Prev", "Next >" (or "Done") and "Close" below. The
// pages, their order and the way out are the wizard's own (g_setupWiz and the Wiz_* operations of
// frontend/tools/setupwizard.h), shared with the desktop window; every choice applies at once.
// While an online session is engaged the machine choices (system, video standard, experience
// and the firmware scan) are disabled: they would change this machine only. UI thread only.
#pragma once

struct SDL_Window;
class QVSimulator;
struct QVUIState;
struct QVMobileUIState;

// One frame of the SetupWizard screen; without the wizard's flag the screen becomes the game
// browser. Done, Close, the pad's B and Escape or Backspace (no widget active) end the wizard
// through Wiz_Finish.
void RenderMobileSetupWizard(QVSimulator& sim, QVUIState& ui, QVMobileUIState& mobile, SDL_Window* window);

// The header's step name of a page (null: none).
const char* QVMobileWizard_HeaderName(int page);

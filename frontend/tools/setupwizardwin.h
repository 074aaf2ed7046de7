// The First Time Setup window of the desktop interface: the list of steps, the current page and
// the navigation buttons over the wizard's shared state and services (setupwizard.h). Every way
// out of the window finishes the wizard.
#pragma once

struct SDL_Window;
class QVSimulator;
struct QVUIState;

// One frame of the window; the shell calls it while the wizard's flag is set in Desktop Mode.
void QVUIRenderSetupWizard(QVSimulator& sim, QVUIState& state, SDL_Window* window);
// Installs the window in the shell's window order.
void QVUIRegisterSetupWizardWindow();

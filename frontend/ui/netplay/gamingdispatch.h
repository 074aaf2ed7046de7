// Gaming Mode's online play: the one full-screen sheet of the current screen, drawn once per
// frame by the Gaming Mode render entry. Texts from lobbies and peers are drawn as text only.
// Main thread only, inside the ImGui frame.
#pragma once

namespace QVNetplayUI {

// False, drawing nothing, when no screen is shown (None); true otherwise, also when nothing is
// drawn: while the game browser picks a game for hosting, and for screen values no sheet has.
bool QVNetplayUI_DispatchScreen();

}  // namespace QVNetplayUI

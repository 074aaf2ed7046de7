// The desktop window of the user's hosted games: each saved game with its machine, whether it is
// switched on, its visibility, state and UDP port; switching games on and off (one by one or all
// at once), removing them and adding new ones. Every change goes to the hosted games' lifecycle,
// which saves the list. Main thread only.
#pragma once

#include <base/types.h>

#include <imgui.h>

#include <cstddef>

namespace QVNetplayUI {

struct State;

// One frame of the window "Online Play — Host Games##netplay".
void DesktopMyHostedGames();

// The status sentence under the lobby line, by the session mode (0 none, 1 single-player, 2
// online match), the number of saved games and the number switched on.
struct HostedGamesSentence {
    const char* text;
    ImVec4 color;
};
HostedGamesSentence HostedGamesSentenceFor(uint8 activity, size_t games, size_t enabled);
// "Off", "Open", "Connecting", "Playing", "Paused", "Failed"; "?" for any other state.
const char* HostedGameStateLabel(uint8 state);
ImVec4 HostedGameStateColor(uint8 state, bool dark);
// Whether the window asks for a lobby refresh at `now`: the last contact a minute old or none, no
// retry time ahead, nothing in flight.
bool HostedGamesRefreshDue(const State& st, uint64 now);

}  // namespace QVNetplayUI

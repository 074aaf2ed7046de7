// What Gaming Mode's hosting sheets (gaminghostsheets.h) show and decide beside their drawing:
// the hosted games' subtitles and lifecycle badges, and the add-game and host-form state for
// the tests. Main thread only.
#pragma once

#include <base/types.h>
#include <frontend/ui/netplay/netplayuistate.h>

#include <imgui.h>

#include <string>

namespace QVNetplayUI {

// The time a game has been listed: "%us" under a minute, "%um" under an hour, "%uh" under a
// day, else "%ud", each rounded down.
std::string ListedTimeText(uint64 elapsedMs);
// "spec · Private|Public", and " · N/M players · up T" when both the player limit and the
// listing time are known.
std::string HostedGameSubtitle(const HostedGame& game, uint64 now);

// A hosted game's cover art of w x h pixels on its row: Dp(44) high and as wide as its shape
// asks, at most Dp(72); (0, 0) for an empty size.
ImVec2 HostedGameArtSize(int w, int h);

struct HostedGameBadge {
    const char* text;
    int kind;  // StatusBadge's kinds
    bool pulsing;
};
// The lifecycle badge of a hosted game's status; "?" for values outside 0-5.
HostedGameBadge HostedGameStatusBadge(uint8 status);

// Tests: the add-game sheet unseeded with its switch and code cleared, the host form's code
// buffer emptied.
void ResetMobileHostingForTests();

}  // namespace QVNetplayUI

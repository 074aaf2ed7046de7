// The desktop windows of the online play screens: one ImGui window for the current screen, sized
// and centred each time it appears. Texts from lobbies and peers are drawn as text only. Main
// thread only, inside the ImGui frame.
#pragma once

#include <base/types.h>
#include <frontend/ui/netplay/netplayuistate.h>

#include <string>
#include <vector>

namespace QVNetplayUI {

// False, drawing nothing, when no screen is shown.
bool DesktopDispatch();

// The countdown of a join request that arrived ageMs ago: whole seconds left until it is
// declined, rounded up.
uint64 JoinRequestSecondsLeft(uint64 ageMs);

// The ordinal that accepting and rejecting use for request i: the earlier requests of its game.
size_t JoinRequestOrdinal(const Session& s, size_t i);

// The answer to the join requests shown in one frame (the desktop window and the Gaming Mode
// sheet decide alike).
struct JoinRequestChoice {
    enum Kind { kNone, kAllow, kDeny, kDenyAll } kind = kNone;
    std::string gameId;
    size_t ordinal = 0;
};
// The hosted-game ids of the requests that waited 20 s or more at `now`, in list order.
std::vector<std::string> StaleJoinRequestIds(const std::vector<Session::PendingJoinRequest>& list, uint64 now);
// Declines the stale requests, then applies the choice: Allow accepts and resumes the machine
// when the question paused it, Deny declines that request, Deny all each shown one (ordinal 0).
void ApplyJoinRequestChoice(const std::vector<Session::PendingJoinRequest>& shown,
                            const std::vector<std::string>& stale, const JoinRequestChoice& choice);

}  // namespace QVNetplayUI

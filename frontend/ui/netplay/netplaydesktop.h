// The desktop windows of the online play screens: one ImGui window for the current screen, sized
// and centred each time it appears. Texts from lobbies and peers are drawn as text only. Main
// thread only, inside the ImGui frame.
#pragma once

#include <base/types.h>

namespace QVNetplayUI {

// False, drawing nothing, when no screen is shown.
bool DesktopDispatch();

// The countdown of a join request that arrived ageMs ago: whole seconds left until it is
// declined, rounded up.
uint64 JoinRequestSecondsLeft(uint64 ageMs);

struct Session;
// The ordinal that accepting and rejecting use for request i: the earlier requests of its game.
size_t JoinRequestOrdinal(const Session& s, size_t i);

// What the desktop windows share: the placement of each window (sized and centred when it
// appears, no collapse button, no saved settings) and whether the style's text is bright.
namespace netplaydesktop {
bool BeginWindow(const char* title, float w, float h, bool* open);
bool BrightText();
}  // namespace netplaydesktop

}  // namespace QVNetplayUI

// The Gaming Mode sheets of hosting, drawn by the screen dispatch (gamingdispatch.h) for their
// screens: the hosted games list (MyHostedGames), the add-game sheet (AddOffer), the host-a-game
// sheet (HostSetup) and the join requests (JoinRequests). Each draws one frame of its full-screen
// sheet and follows the sheet conventions of gamingsheet.h. Main thread only, inside the ImGui
// frame.
#pragma once

namespace QVNetplayUI {

void RenderHostedGamesSheet();
void RenderAddGameSheet();
void RenderHostSetupSheet();
void RenderJoinRequestsSheet();

}  // namespace QVNetplayUI

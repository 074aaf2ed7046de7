// Gaming Mode's sheets of the host's side: the hosted games with their lifecycle badges and
// Host, Stop and Remove, adding a game to the hosted list (a pick from the game browser or a
// file, the machine, privacy), hosting the game booted now, and answering join requests. Drawn
// by the online play dispatcher inside the ImGui frame; main thread only, except the file
// dialog's callback, which only hands its pick to the main thread.
#pragma once

#include <base/string.h>
#include <base/types.h>
#include <frontend/ui/netplay/netplayuistate.h>

#include <string>

namespace QVNetplayUI {

void RenderMobileMyHostedGames();
void RenderMobileAddOffer();
void RenderMobileHostSetup();
void RenderMobileJoinRequests();

// The time a game has been listed: "%us" under a minute, "%um" under an hour, "%uh" under a
// day, else "%ud", each rounded down.
std::string ListedTimeText(uint64 elapsedMs);
// "spec · Private|Public", and " · N/M players · up T" when both the player limit and the
// listing time are known.
std::string HostedGameSubtitle(const HostedGame& game, uint64 now);

struct HostedGameBadge {
    const char* text;
    int kind;  // StatusBadge's kinds
    bool pulsing;
};
// The lifecycle badge of a hosted game's status; "?" for values outside 0-5.
HostedGameBadge HostedGameStatusBadge(uint8 status);

// The most recently used image of the "MRU List" settings: false when the list or its first
// entry is missing.
bool MostRecentImage(std::string& path, std::string& name);

// The file dialog's callback of the add-game sheet (any thread): the first chosen path waits
// for the main thread; a cancelled dialog changes nothing.
void MobileAddOfferFileCallback(void* userData, const char* const* fileList, int filter);
// Main thread: stores the waiting file pick, if any, as the picked game. The add-game sheet
// calls it every frame.
bool TakeMobileAddOfferFilePick();
// The library pick of the game browser's picker, stored as the picked game.
void StoreMobileLibraryPick(const KQStringW& path, int entryIndex, int variantIndex, const KQStringW& name,
                            const KQStringW& label);

// Tests: the add-game sheet unseeded with its switch and code cleared, the host form's code
// buffer emptied, no file pick waiting.
void ResetMobileHostingForTests();

}  // namespace QVNetplayUI

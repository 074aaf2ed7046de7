// The desktop session browser: the sessions the lobbies list, in list order, with their machine
// and whether this machine has the firmware to join; Join, Refresh, Host Games and Preferences.
// Lobby texts are drawn as text only; rows are told apart by their index. Main thread only.
#pragma once

#include <base/types.h>
#include <frontend/ui/netplay/machinetexts.h>

#include <string>

namespace QVNetplayUI {

// One frame of the window "Online Play — Browse Hosted Games##netplay".
void DesktopBrowser();

// The summary beside the buttons: 0 the lobby status reports a failure (red), 1 the lobby
// statistics, 2 the status, 3 "Refreshing..." while a request is out (else nothing); the text.
int BrowserLobbySummary(std::string& text);
// A session that cannot be joined: in play, or firmware missing here.
bool BrowserRowBlocked(JoinCompat compat, bool inPlay);
// The row's tooltip (%s: the missing firmware's CRC), or null.
const char* BrowserRowTooltip(JoinCompat compat, bool inPlay);
// Why the bottom Join is off for the selected row, or null; red unless in play.
const char* BrowserJoinDisabledReason(JoinCompat compat, bool inPlay, bool* red);

// The selected row (negative when none).
sint32 BrowserSelectedRow();
// Tests and pictures: a row selected as by a click (-1 none).
void SetBrowserSelectedRow(sint32 row);

}  // namespace QVNetplayUI

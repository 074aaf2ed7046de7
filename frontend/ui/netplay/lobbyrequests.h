// The session browser's lobby requests: one list request and one statistics request per enabled
// HTTP lobby of the directory, the lobby's address from its URL, and the browser's search test.
// UI thread only; the worker runs the requests and the poll collects them.
#pragma once

#include <netplay/lobbyclient.h>
#include <netplay/lobbydirectory.h>

#include <string>

namespace QVNetplayUI {

// Posts a list request to every enabled HTTP lobby, in directory order.
void QVNetplayUI_EnqueueBrowserRefresh();
// Posts a statistics request to every enabled HTTP lobby unless a batch is still open; opens the
// batch (the state's statsPending and statsSum).
void QVNetplayUI_EnqueueStatsRefresh();

// host[:port] of "http://host[:port][/...]" (port 80 without one, 0 when it is not a port),
// 5000 ms.
QVNetplay::LobbyEndpoint EndpointForLobby(const QVNetplay::LobbyEntry& lobby);
// Whether a lobby gets requests: enabled, HTTP, and not "https://" (no TLS here: such entries are
// skipped, never asked in plain text).
bool LobbyTakesRequests(const QVNetplay::LobbyEntry& lobby);

// The search text (already lower case in A-Z) occurs in the field with A-Z folded; an empty
// search matches.
bool SessionFieldMatchesSearch(const std::string& field, const std::string& search);

}  // namespace QVNetplayUI

#include <frontend/ui/netplay/lobbyrequests.h>

#include <frontend/ui/netplay/lobbyworker.h>
#include <frontend/ui/netplay/netplayuistate.h>
#include <netplay/netplaylog.h>

#include <cstring>
#include <set>

namespace QVNetplayUI {

namespace {

constexpr uint32 kBrowserTimeoutMs = 5000;

std::set<std::string> g_refusedLogged;

bool StartsWith(const std::string& s, const char* prefix) { return s.compare(0, strlen(prefix), prefix) == 0; }

// Leading blanks, a sign and digits as atoi reads them; a value outside 0-65535 is no port.
uint16 PortNumber(const char* p) {
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    uint32 value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (uint32)(*p - '0');
        if (value > 65535)
            return 0;
    }
    return negative ? 0 : (uint16)value;
}

size_t Post(LobbyRequestKind kind) {
    size_t posted = 0;
    for (const QVNetplay::LobbyEntry& lobby : GetConfiguredLobbies()) {
        if (!LobbyTakesRequests(lobby))
            continue;
        LobbyRequest request;
        request.kind = kind;
        request.endpoint = EndpointForLobby(lobby);
        if (GetWorker().Post(std::move(request), lobby.name))
            ++posted;
    }
    return posted;
}

}  // namespace

QVNetplay::LobbyEndpoint EndpointForLobby(const QVNetplay::LobbyEntry& lobby) {
    std::string rest = lobby.url;
    if (StartsWith(rest, "http://"))
        rest.erase(0, 7);
    const size_t slash = rest.find('/');
    if (slash != std::string::npos)
        rest.resize(slash);
    QVNetplay::LobbyEndpoint endpoint;
    const size_t colon = rest.rfind(':');
    if (colon != std::string::npos) {
        endpoint.host = rest.substr(0, colon);
        endpoint.port = PortNumber(rest.c_str() + colon + 1);
    } else {
        endpoint.host = rest;
        endpoint.port = 80;
    }
    endpoint.timeoutMs = kBrowserTimeoutMs;
    return endpoint;
}

bool LobbyTakesRequests(const QVNetplay::LobbyEntry& lobby) {
    if (!lobby.enabled || lobby.transport != QVNetplay::LobbyTransport::Http)
        return false;
    if (StartsWith(lobby.url, "https://")) {
        if (g_refusedLogged.insert(lobby.sectionId + "\n" + lobby.url).second)
            g_QVLCNetplay("lobby %s: https is not supported (no TLS); the lobby is skipped\n", lobby.name.c_str());
        return false;
    }
    return true;
}

void QVNetplayUI_EnqueueBrowserRefresh() { Post(LobbyRequestKind::List); }

void QVNetplayUI_EnqueueStatsRefresh() {
    State& st = GetState();
    if (st.statsPending > 0)
        return;
    st.statsPending = (sint32)Post(LobbyRequestKind::Stats);
    st.statsSum = QVNetplay::LobbyStats();
}

bool SessionFieldMatchesSearch(const std::string& field, const std::string& search) {
    if (search.empty())
        return true;
    std::string folded = field;
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z')
            c = (char)(c - 'A' + 'a');
    return folded.find(search) != std::string::npos;
}

}  // namespace QVNetplayUI

// The lobby client: registers a hosted game with an HTTP lobby server, keeps it alive, learns
// which joiners want to reach it and withdraws it; lists and fetches sessions, posts a joiner's
// address candidates and reads the lobby's counters. Every operation is one blocking exchange
// through HttpRequestSync with a small JSON body, and reports a bool plus the client's last
// error. The reply readers work in place on the response body, without a document tree.
#pragma once

#include <base/types.h>
#include <netplay/netplayprotocol.h>

#include <string>
#include <vector>

namespace QVNetplay {

struct HttpResponse;

// Where a lobby server listens: our own qvlobby on loopback unless configured otherwise.
struct LobbyEndpoint {
    std::string host = "127.0.0.1";
    uint16 port = 8080;
    uint32 timeoutMs = 2000;
};

// "http://host[:port][/...]" into an endpoint (port 80 when none is given; the timeout is kept).
// No TLS library is linked, so "https://" is refused rather than spoken to in plain text.
bool ParseLobbyUrl(const std::string& url, LobbyEndpoint& out, std::string& error);

struct LobbyCreateRequest {
    std::string cartName;
    std::string hostHandle;
    std::string hostEndpoint;
    std::vector<std::string> candidates;  // sent joined by ';'
    std::string region;
    int playerCount = 1;
    int maxPlayers = 2;
    int protocolVersion = kProtocolVersion;
    std::string visibility = "public";
    bool requiresCode = false;
    std::string cartArtHash;
    std::string kernelCRC32;
    std::string basicCRC32;
    std::string hardwareMode;
    std::string videoStandard;
    std::string memoryMode;
    bool wssRelayOnly = false;
};

struct LobbyCreateResponse {
    std::string sessionId;
    std::string token;
    int ttlSeconds = 0;
};

struct LobbySession {
    std::string sessionId;
    std::string cartName;
    std::string hostHandle;
    std::string hostEndpoint;
    std::string candidates;
    std::string region;
    int playerCount = 0;
    int maxPlayers = 0;
    int protocolVersion = 0;
    std::string visibility;
    bool requiresCode = false;
    std::string cartArtHash;
    std::string createdAt;
    std::string lastSeen;
    std::string kernelCRC32;
    std::string basicCRC32;
    std::string hardwareMode;
    std::string videoStandard;
    std::string memoryMode;
    std::string state;
    bool wssRelayOnly = false;
    // The directory section of the lobby that listed the record; the caller's, never the wire's.
    std::string lobbySection;
};

struct LobbySessionHint {
    std::string sessionNonce;
    std::string joinerHandle;
    std::string candidates;
    int ageMs = 0;
};

struct LobbyStats {
    int sessions = 0;
    int waiting = 0;
    int playing = 0;
    int hosts = 0;
};

// Request bodies: compact JSON in a fixed key order.
std::string LobbyCreateBody(const LobbyCreateRequest& request);
std::string LobbyHeartbeatBody(const std::string& token, int playerCount, const std::string& state);
std::string LobbyPeerHintBody(const std::string& joinerHandle, const std::string& sessionNonce,
                              const std::string& candidates);

// Reply readers; each returns false with its error text.
bool LobbyReadCreateReply(const uint8* data, size_t length, LobbyCreateResponse& out, std::string& error);
// Sessions read before a failure stay in `out`.
bool LobbyReadSessionList(const uint8* data, size_t length, std::vector<LobbySession>& out, std::string& error);
bool LobbyReadSession(const uint8* data, size_t length, LobbySession& out, std::string& error);
// Best effort: whatever hints could be read.
void LobbyReadHints(const uint8* data, size_t length, std::vector<LobbySessionHint>& out);
bool LobbyReadStats(const uint8* data, size_t length, LobbyStats& out, std::string& error);

// "HTTP <status>[ <reason>][: <lobby's error>]", or the transport's error text.
std::string FormatHttpError(const HttpResponse& response);

// Ids from a lobby go into request paths: 1-64 of [0-9A-Za-z_-]. Tokens go into a header:
// printable ASCII without blanks.
bool IsValidLobbySessionId(const std::string& id);
bool IsValidLobbyToken(const std::string& token);

class LobbyClient {
public:
    LobbyClient() = default;
    explicit LobbyClient(const LobbyEndpoint& endpoint) { SetEndpoint(endpoint); }

    void SetEndpoint(const LobbyEndpoint& endpoint);

    bool Create(const LobbyCreateRequest& request, LobbyCreateResponse& response);
    bool List(std::vector<LobbySession>& sessions);
    bool GetById(const std::string& sessionId, LobbySession& session);
    bool HeartbeatWithHints(const std::string& sessionId, const std::string& token, int playerCount,
                            const std::string& state, std::vector<LobbySessionHint>& hints);
    bool Heartbeat(const std::string& sessionId, const std::string& token, int playerCount, const std::string& state);
    bool PostPeerHint(const std::string& sessionId, const std::string& joinerHandle, const std::string& sessionNonce,
                      const std::string& candidates);
    bool Delete(const std::string& sessionId, const std::string& token);
    bool Stats(LobbyStats& stats);

    std::string host = "127.0.0.1";
    uint16 port = 8080;
    uint32 timeoutMs = 2000;
    std::string lastError;
    int lastStatus = 0;
    uint32 lastListMs = 0;

private:
    void Exchange(const char* method, const std::string& path, const std::string* body, const char* extraHeader,
                  HttpResponse& response);
    bool Fail(std::string message);
    bool Succeed();
};

}  // namespace QVNetplay

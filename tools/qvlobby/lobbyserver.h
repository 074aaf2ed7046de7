// The lobby's state and request handlers, apart from any socket: the HTTP API (sessions
// registered, listed, fetched, kept alive, withdrawn; joiners' peer hints handed to the host at
// its next heartbeat; counters), the UDP relay that forwards frames between the two registered
// addresses of a session, and the reflector that tells a sender the address it came from.
// Thread-safe: the HTTP workers and the UDP loop share one instance.
#pragma once

#include <base/types.h>

#include <functional>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <vector>

namespace QVLobby {

struct Settings {
    uint32 ttlSeconds = 120;
    size_t maxSessions = 1024;
    size_t maxHintsPerSession = 32;
    size_t maxBodyBytes = 16384;
};

struct HttpAnswer {
    int status = 200;
    std::string body;  // JSON, or empty for 204
};

struct Datagram {
    sockaddr_in to{};
    std::vector<uint8> data;
};

class LobbyServer {
public:
    // `random` fills a buffer with unpredictable bytes (ids and tokens).
    LobbyServer(const Settings& settings, std::function<void(uint8*, size_t)> random);

    // One request. `token` is the X-Session-Token header's value; `nowMs` a monotonic clock and
    // `wallSeconds` the time since 1970 for the texts a listing shows.
    HttpAnswer Handle(const std::string& method, const std::string& path, const std::string& token,
                      const std::string& body, uint64 nowMs, sint64 wallSeconds);

    // One datagram on the UDP port; what to send in answer is appended to `out`.
    void HandleDatagram(const uint8* data, size_t length, const sockaddr_in& from, uint64 nowMs,
                        std::vector<Datagram>& out);

    // Drops sessions not kept alive within the time-to-live.
    void Expire(uint64 nowMs);

    size_t SessionCount() const;

private:
    struct Hint {
        std::string sessionNonce;
        std::string joinerHandle;
        std::string candidates;
        uint64 postedMs = 0;
    };
    struct Session {
        std::string id;
        std::string token;
        std::string cartName, hostHandle, hostEndpoint, candidates, region, visibility;
        int playerCount = 1, maxPlayers = 2, protocolVersion = 0;
        bool requiresCode = false, wssRelayOnly = false;
        std::string cartArtHash, kernelCRC32, basicCRC32, hardwareMode, videoStandard, memoryMode;
        std::string state = "waiting";
        std::string createdAt, lastSeen;
        uint64 expiresMs = 0;
        std::vector<Hint> hints;
        sockaddr_in relay[2]{};
        bool relaySet[2] = {false, false};
        uint64 relayRegisteredMs[2] = {0, 0};
    };

    HttpAnswer Create(const std::string& body, uint64 nowMs, sint64 wallSeconds);
    HttpAnswer List() const;
    HttpAnswer Get(const std::string& id) const;
    HttpAnswer Heartbeat(const std::string& id, const std::string& body, uint64 nowMs, sint64 wallSeconds);
    HttpAnswer PeerHint(const std::string& id, const std::string& body, uint64 nowMs);
    HttpAnswer Delete(const std::string& id, const std::string& token);
    HttpAnswer Stats() const;
    std::string SessionJson(const Session& s) const;
    std::string RandomHex();
    void ExpireLocked(uint64 nowMs);

    Settings mSettings;
    std::function<void(uint8*, size_t)> mRandom;
    mutable std::mutex mMutex;
    std::map<std::string, Session> mSessions;
};

// {"error":"<message>"}
std::string ErrorBody(const char* message);

}  // namespace QVLobby

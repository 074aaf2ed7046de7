// The lobby worker: one thread that runs every lobby exchange of the online play UI (and the
// router port mapping and reflector probe before a registration) so that none of them blocks
// the main loop. Requests run one at a time in posting order; each leaves one result, which the
// main thread collects with Poll. Also the wording of lobby failures for the user.
#pragma once

#include <base/types.h>
#include <netplay/lobbyclient.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace QVNetplayUI {

enum class LobbyRequestKind : sint32 {
    List = 0,
    Create = 1,
    Heartbeat = 2,
    Delete = 3,
    Stats = 4,
    GetById = 5,
    PeerHint = 6,
    RefreshPortMapping = 7,
};

struct LobbyRequest {
    LobbyRequestKind kind = LobbyRequestKind::List;
    QVNetplay::LobbyEndpoint endpoint;
    QVNetplay::LobbyCreateRequest create;
    std::string sessionId;
    std::string token;  // PeerHint: the joiner's session nonce
    sint32 playerCount = 1;
    std::string stateText;  // Heartbeat: the session state; PeerHint: the joiner's handle
    uint32 tag = 0;
    uint32 generation = 0;
    uint16 mappingPort = 0;  // PeerHint: the joiner's UDP port, probed at the reflector first
    uint32 mappingLeaseSeconds = 0;  // 0: 7200
};

struct LobbyResult {
    LobbyRequestKind kind = LobbyRequestKind::List;
    bool ok = false;
    std::string error;
    sint32 httpStatus = 0;
    uint32 tag = 0;
    uint32 generation = 0;
    std::vector<QVNetplay::LobbySession> sessions;
    QVNetplay::LobbyCreateResponse create;
    QVNetplay::LobbyStats stats;
    std::string section;
    uint32 elapsedMs = 0;
    std::vector<QVNetplay::LobbySessionHint> hints;
    std::string mappingProtocol;
    std::string mappingExternalAddress;
    uint16 mappingExternalPort = 0;
    uint16 mappingInternalPort = 0;
    uint32 mappingLeaseSeconds = 0;
};

class LobbyWorker {
public:
    struct Queued {
        LobbyRequest request;
        std::string section;
    };

    LobbyWorker() = default;
    ~LobbyWorker();
    LobbyWorker(const LobbyWorker&) = delete;
    LobbyWorker& operator=(const LobbyWorker&) = delete;

    void Start();
    // False (and the request dropped) while the worker is not running.
    bool Post(LobbyRequest request, std::string section);
    // Main thread: the results queued so far, handed to the handler in order.
    void Poll(const std::function<void(LobbyResult&)>& handler);
    uint64 InFlightCount() const { return mInFlight.load(); }
    // Runs the requests still queued, then drops every result not collected.
    void Stop();
    bool IsRunning() const { return mRunning.load(); }

private:
    void ThreadMain();
    void Run(const LobbyRequest& request, LobbyResult& result);
    void RunCreate(const LobbyRequest& request, LobbyResult& result);

    std::mutex mMutex;
    std::condition_variable mWake;
    std::deque<Queued> mRequests;
    std::vector<LobbyResult> mResults;
    std::atomic<bool> mRunning{false};
    std::atomic<bool> mStopRequested{false};
    std::atomic<uint64> mInFlight{0};
    std::thread mThread;
    QVNetplay::LobbyClient mClient;  // the worker thread's only
};

LobbyWorker& GetWorker();

// The text shown for a lobby failure (the client's error text and the HTTP status, 0 for none).
std::string FriendlyLobbyError(const std::string& error, int status);

// The candidate list of a registration once the reflector reported the public address: added
// once, before a trailing loopback candidate.
void InsertReflexiveCandidate(std::vector<std::string>& candidates, const std::string& srflx);

}  // namespace QVNetplayUI

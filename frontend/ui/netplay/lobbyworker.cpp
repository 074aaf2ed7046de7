#include <frontend/ui/netplay/lobbyworker.h>

#include <frontend/ui/netplay/netplayactions.h>

#include <netplay/nattraversal.h>
#include <netplay/netplaylog.h>

#include <algorithm>
#include <cstdlib>

namespace QVNetplayUI {

namespace {

constexpr uint32 kMappingLeaseSeconds = 7200;
constexpr uint16 kReflectorPort = 8081;
constexpr uint32 kReflectorTimeoutMs = 1500;

bool Contains(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }

// The UDP port after the last ':' of "address:port"; 0 when there is none or it is no port.
uint16 EndpointPort(const std::string& endpoint) {
    const size_t colon = endpoint.rfind(':');
    if (colon == std::string::npos)
        return 0;
    const char* digits = endpoint.c_str() + colon + 1;
    char* end = nullptr;
    const unsigned long port = strtoul(digits, &end, 10);
    return (end != digits && port <= 65535) ? (uint16)port : 0;
}

}  // namespace

LobbyWorker::~LobbyWorker() { Stop(); }

void LobbyWorker::Start() {
    if (mRunning.load())
        return;
    if (mThread.joinable())
        mThread.join();
    mRunning.store(true);
    mStopRequested.store(false);
    mThread = std::thread([this] { ThreadMain(); });
}

bool LobbyWorker::Post(LobbyRequest request, std::string section) {
    if (!mRunning.load())
        return false;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mRequests.push_back({std::move(request), std::move(section)});
        ++mInFlight;
    }
    mWake.notify_one();
    return true;
}

void LobbyWorker::Poll(const std::function<void(LobbyResult&)>& handler) {
    std::vector<LobbyResult> results;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        results.swap(mResults);
    }
    for (LobbyResult& r : results)
        handler(r);
}

void LobbyWorker::Stop() {
    if (mRunning.exchange(false)) {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mStopRequested.store(true);
        }
        mWake.notify_all();
        if (mThread.joinable())
            mThread.join();
        std::lock_guard<std::mutex> lock(mMutex);
        mRequests.clear();
        mResults.clear();
        mInFlight.store(0);
        return;
    }
    if (mThread.joinable())
        mThread.join();
}

void LobbyWorker::ThreadMain() {
    for (;;) {
        Queued item;
        {
            std::unique_lock<std::mutex> lock(mMutex);
            mWake.wait(lock, [this] { return mStopRequested.load() || !mRequests.empty(); });
            if (mRequests.empty())
                return;  // stop asked and nothing left to run
            item = std::move(mRequests.front());
            mRequests.pop_front();
        }
        mClient.SetEndpoint(item.request.endpoint);
        LobbyResult result;
        result.kind = item.request.kind;
        result.tag = item.request.tag;
        result.generation = item.request.generation;
        result.section = std::move(item.section);
        Run(item.request, result);
        result.httpStatus = mClient.lastStatus;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mResults.push_back(std::move(result));
            --mInFlight;
        }
    }
}

void InsertReflexiveCandidate(std::vector<std::string>& candidates, const std::string& srflx) {
    if (std::find(candidates.begin(), candidates.end(), srflx) != candidates.end())
        return;
    if (!candidates.empty() && candidates.back().compare(0, 4, "127.") == 0)
        candidates.insert(candidates.end() - 1, srflx);
    else
        candidates.push_back(srflx);
}

void LobbyWorker::RunCreate(const LobbyRequest& request, LobbyResult& result) {
    QVNetplay::LobbyCreateRequest create = request.create;
    const uint16 localPort = EndpointPort(create.hostEndpoint);
    if (localPort != 0) {
        QVNetplay::PortMapping mapping;
        std::string error;
        if (QVNetplay::RequestUdpPortMapping(localPort, kMappingLeaseSeconds, mapping, error) &&
            !mapping.externalAddress.empty() && mapping.externalPort != 0) {
            result.mappingProtocol = mapping.protocol;
            result.mappingExternalAddress = mapping.externalAddress;
            result.mappingExternalPort = mapping.externalPort;
            result.mappingInternalPort = mapping.internalPort;
            result.mappingLeaseSeconds = mapping.lifetimeSeconds;
            const std::string external = mapping.externalAddress + ":" + std::to_string(mapping.externalPort);
            if (std::find(create.candidates.begin(), create.candidates.end(), external) == create.candidates.end())
                create.candidates.insert(create.candidates.begin(), external);
            create.hostEndpoint = external;
            g_QVLCNetplay("lobby Create: %s mapped %u \xE2\x86\x92 %s (lease %us) \xE2\x80\x94 router-assisted forward "
                          "active\n",
                          mapping.protocol.c_str(), (unsigned)localPort, external.c_str(),
                          (unsigned)mapping.lifetimeSeconds);
        } else {
            g_QVLCNetplay("lobby Create: NAT-PMP/PCP unavailable (%s) \xE2\x80\x94 falling back to reflector probe\n",
                          error.empty() ? "no response" : error.c_str());
        }

        std::string srflx, probeError;
        if (QVNetplay::ReflectorProbe().Run(request.endpoint.host.c_str(), kReflectorPort, localPort,
                                            kReflectorTimeoutMs, srflx, probeError) &&
            !srflx.empty()) {
            InsertReflexiveCandidate(create.candidates, srflx);
            create.hostEndpoint = srflx;
            g_QVLCNetplay("lobby Create: reflector yielded srflx=%s (also used as legacy hostEndpoint)\n", srflx.c_str());
        } else {
            g_QVLCNetplay("lobby Create: reflector probe failed (%s) \xE2\x80\x94 no srflx candidate\n",
                          probeError.empty() ? "timeout" : probeError.c_str());
        }
    }
    result.ok = mClient.Create(create, result.create);
}

void LobbyWorker::Run(const LobbyRequest& request, LobbyResult& result) {
    bool errorSet = false;
    switch (request.kind) {
        case LobbyRequestKind::List:
            result.ok = mClient.List(result.sessions);
            result.elapsedMs = mClient.lastListMs;
            break;
        case LobbyRequestKind::Create: RunCreate(request, result); break;
        case LobbyRequestKind::Heartbeat:
            result.ok = mClient.HeartbeatWithHints(request.sessionId, request.token, request.playerCount,
                                                   request.stateText, result.hints);
            break;
        case LobbyRequestKind::Delete: result.ok = mClient.Delete(request.sessionId, request.token); break;
        case LobbyRequestKind::Stats: result.ok = mClient.Stats(result.stats); break;
        case LobbyRequestKind::GetById: {
            QVNetplay::LobbySession session;
            result.ok = mClient.GetById(request.sessionId, session);
            if (result.ok)
                result.sessions.assign(1, std::move(session));
            break;
        }
        case LobbyRequestKind::PeerHint: {
            std::string candidates = request.create.candidates.empty() ? std::string() : request.create.candidates.front();
            if (request.mappingPort != 0) {
                // The joiner's public address from the lobby's reflector, off the main thread.
                std::string srflx, probeError;
                if (QVNetplay::ReflectorProbe().Run(request.endpoint.host.c_str(), kReflectorPort, request.mappingPort,
                                                    kReflectorTimeoutMs, srflx, probeError) &&
                    !srflx.empty()) {
                    candidates = PrependCandidate(candidates, srflx);
                    g_QVLCNetplay("joiner: reflector srflx %s (probe ok)\n", srflx.c_str());
                } else {
                    g_QVLCNetplay("joiner: reflector probe failed (%s) \xE2\x80\x94 falling back to lobby-side "
                                  "source-IP capture\n",
                                  probeError.empty() ? "timeout" : probeError.c_str());
                }
            }
            result.ok = mClient.PostPeerHint(request.sessionId, request.stateText, request.token, candidates);
            break;
        }
        case LobbyRequestKind::RefreshPortMapping: {
            QVNetplay::PortMapping mapping;
            std::string error;
            const uint32 lease = request.mappingLeaseSeconds ? request.mappingLeaseSeconds : kMappingLeaseSeconds;
            result.ok = QVNetplay::RequestUdpPortMapping(request.mappingPort, lease, mapping, error);
            if (result.ok) {
                result.mappingProtocol = mapping.protocol;
                result.mappingExternalAddress = mapping.externalAddress;
                result.mappingExternalPort = mapping.externalPort;
                result.mappingInternalPort = mapping.internalPort;
                result.mappingLeaseSeconds = mapping.lifetimeSeconds;
            } else {
                result.error = error.empty() ? "no response" : error;
            }
            errorSet = true;
            break;
        }
    }
    if (!result.ok && !errorSet)
        result.error = mClient.lastError;
}

LobbyWorker& GetWorker() {
    static LobbyWorker worker;
    return worker;
}

std::string FriendlyLobbyError(const std::string& error, int status) {
    if ((Contains(error, "hostHandle") || Contains(error, "joinerHandle")) &&
        (Contains(error, "required") || Contains(error, "too long") || Contains(error, "chars")))
        return "Nickname is required (1-24 characters).";
    if (status == 429) {
        if (Contains(error, "host limit reached"))
            return "You're already hosting the maximum number of games \xE2\x80\x94 remove one of your hosted games "
                   "and try again.";
        if (Contains(error, "lobby full"))
            return "Lobby is at capacity \xE2\x80\x94 try again in a few minutes.";
        return "Lobby is rate-limiting - please wait a moment";
    }
    if (status == 401 || status == 403)
        return "Lobby refused the request (auth)";
    if (status == 409)
        return "Lobby says this session is already registered";
    if (status == 404)
        return "Lobby endpoint not found (server may have changed)";
    if (status >= 500 && status <= 599)
        return "Lobby server error (HTTP " + std::to_string(status) + ") - try again later";
    if (status >= 400 && status <= 499)
        return "Lobby rejected the request (HTTP " + std::to_string(status) + ")";
    if (error.empty())
        return "Could not reach lobby server";
    if (error == "recv() failed" || error == "send() failed")
        return "Lobby server closed the connection unexpectedly";
    if (error == "recv hdr timeout" || error == "recv body timeout")
        return "Lobby server timed out";
    if (error == "connection closed before headers")
        return "Lobby dropped the connection before replying";
    if (error == "malformed status line" || error == "chunked transfer-encoding not supported" ||
        error == "response too large")
        return "Lobby returned data in an unexpected format";
    if (Contains(error, "getaddrinfo") || Contains(error, "DNS"))
        return "Could not resolve lobby hostname (check DNS)";
    if (Contains(error, "connect") || Contains(error, "refused"))
        return "Could not connect to lobby (server down?)";
    return "Lobby error: " + error;
}

}  // namespace QVNetplayUI

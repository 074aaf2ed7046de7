/*
 * Answers a game lobby's HTTP requests and UDP datagrams from one in-memory map of sessions, keyed
 * by a 32-character hex id. Both entry points take mMutex and sweep out expired sessions before
 * they look anything up; the one exception is the address probe, which touches no shared state.
 * The private handlers lock nothing themselves and count on being called with the mutex held. HTTP
 * creates a session, and heartbeats with its token keep it alive and collect the hints joiners
 * have left. UDP datagrams carry the same id as 16 raw bytes, which are turned into hex to find
 * the session whose two relay addresses they set or use.
 */
#include "lobbyserver.h"

#include <base/json.h>
#include <base/jsonwriter.h>
#include <base/text.h>
#include <netplay/netplayprotocol.h>

#include <climits>
#include <cstring>
#include <ctime>
#include <set>

namespace QVLobby {

namespace {

// A role's relay address may move to another sender only after this long without a
// registration from it, so that nobody who merely knows a listed session's id can take over
// its relay path while the player is there.
constexpr uint64 kRelayTakeoverMs = 30000;
// Caps the parsed document at 1 MiB; the body text itself is bounded separately by maxBodyBytes in
// Handle.
constexpr size_t kMaxJsonMemory = 1u << 20;

std::string Narrow(const wchar_t* text, size_t length) {
    const KQStringA s = KQTextWToU8(text, (int)length);
    return std::string(s.c_str(), s.size());
}

// Compact JSON written with the library writer, returned as UTF-8.
class JsonOut {
public:
    // The writer works on mOutput, which in turn appends to mText, so both must live as long as
    // the writer does.
    JsonOut() : mOutput(mText) { mWriter.Begin(&mOutput, true); }
    KQJSONWriter& operator*() { return mWriter; }
    KQJSONWriter* operator->() { return &mWriter; }
    void Name(const char* name) {
        const KQStringW w = KQTextU8ToW(name, -1);
        mWriter.WriteMemberName(w.c_str(), w.size());
    }
    void String(const char* name, const std::string& value) {
        Name(name);
        const KQStringW w = KQTextU8ToW(value.data(), (int)value.size());
        mWriter.WriteString(w.c_str(), w.size());
    }
    void Int(const char* name, sint64 value) {
        Name(name);
        mWriter.WriteInt(value);
    }
    void Bool(const char* name, bool value) {
        Name(name);
        mWriter.WriteBool(value);
    }
    // Call once, after every opened object and array has been closed; the writer is ended before
    // its text is read.
    std::string Finish() {
        mWriter.End();
        return Narrow(mText.c_str(), mText.size());
    }

private:
    // Declaration order matters: mOutput is constructed from mText, and the constructor body then
    // hands mOutput to mWriter.
    KQStringW mText;
    KQJSONStringOutput mOutput;
    KQJSONWriter mWriter;
};

HttpAnswer Refuse(int status, const char* message) {
    return HttpAnswer{status, ErrorBody(message)};
}

// A request body: a JSON object whose members are read by name and type.
class Body {
public:
    // Malformed text and a KQException from the reader, such as one for the memory limit, both
    // come back as false. The root must be an object because the getters below look members up by
    // name; a bare array or number is refused.
    bool Parse(const std::string& text) {
        KQJSONReader reader;
        reader.SetMemoryLimit(kMaxJsonMemory);
        try {
            if (!reader.Parse(text.data(), text.size(), mDocument))
                return false;
        } catch (const KQException&) {
            return false;
        }
        return mDocument.GetRoot().IsObject();
    }
    // Missing or null members leave `out` alone; another type is an error.
    bool Text(const char* name, std::string& out, std::string& error) const {
        const KQJSONValueRef v = mDocument.GetRoot()[name];
        if (v.IsNull())
            return true;
        if (!v.IsString()) {
            error = std::string(name) + " must be a string";
            return false;
        }
        out = Narrow(v.AsString(), v.GetStringLength());
        return true;
    }
    // The type is tested before the value is read, and the range before the cast, so the narrowing
    // to int never changes a number: 2147483648 is an error, not -2147483648. As with Text, a
    // missing member keeps the caller's default.
    bool Int(const char* name, int& out, std::string& error) const {
        const KQJSONValueRef v = mDocument.GetRoot()[name];
        if (v.IsNull())
            return true;
        if (!v.IsInt() || v.AsInt64() < INT_MIN || v.AsInt64() > INT_MAX) {
            error = std::string(name) + " must be a 32-bit integer";
            return false;
        }
        out = (int)v.AsInt64();
        return true;
    }
    bool Bool(const char* name, bool& out, std::string& error) const {
        const KQJSONValueRef v = mDocument.GetRoot()[name];
        if (v.IsNull())
            return true;
        if (!v.IsBool()) {
            error = std::string(name) + " must be true or false";
            return false;
        }
        out = v.AsBool();
        return true;
    }
    bool Has(const char* name) const { return !mDocument.GetRoot()[name].IsNull(); }

private:
    KQJSONDocument mDocument;
};

// Differences are gathered over the whole length instead of returning at the first one, so the
// loop does the same work wherever the mismatch lies. Only a different length ends early, and
// issued tokens all have 32 characters.
bool TokensEqual(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    uint8 diff = 0;
    for (size_t i = 0; i < a.size(); ++i)
        diff |= (uint8)(a[i] ^ b[i]);
    return diff == 0;
}

// Formats UTC, so 0 gives "1970-01-01T00:00:00Z". If the time cannot be converted the result is an
// empty string.
std::string WallText(sint64 seconds) {
    const time_t t = (time_t)seconds;
    tm parts;
    char text[32] = "";
    if (gmtime_r(&t, &parts))
        strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

// High nibble first and in lower case: the bytes 0x3f 0x0a give "3f0a". Map keys are compared
// exactly, so ids made by RandomHex and ids read from datagrams must both pass through here to
// match.
std::string HexOf(const uint8* bytes, size_t n) {
    static const char kHex[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += kHex[bytes[i] >> 4];
        s += kHex[bytes[i] & 15];
    }
    return s;
}

// Both sides hold network byte order, so the raw fields can be compared. The port counts too: the
// same host sending from a new port is a different address.
bool SameAddress(const sockaddr_in& a, const sockaddr_in& b) {
    return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

// "/v1/session/<id>[/<verb>]" split; false for any other shape.
bool SplitSessionPath(const std::string& path, std::string& id, std::string& verb) {
    static const char kPrefix[] = "/v1/session/";
    // sizeof counts the terminating null, hence the - 1. "/v1/session/ab/heartbeat" gives id "ab"
    // and verb "heartbeat"; "/v1/session/ab" and "/v1/session/ab/" both give an empty verb;
    // "/v1/session/ab/x/y" is rejected for the second slash.
    if (path.compare(0, sizeof kPrefix - 1, kPrefix) != 0)
        return false;
    const std::string rest = path.substr(sizeof kPrefix - 1);
    const size_t slash = rest.find('/');
    id = rest.substr(0, slash);
    verb = slash == std::string::npos ? "" : rest.substr(slash + 1);
    return !id.empty() && verb.find('/') == std::string::npos;
}

}  // namespace

std::string ErrorBody(const char* message) {
    JsonOut j;
    j->OpenObject();
    j.String("error", message);
    j->Close();
    return j.Finish();
}

// The random callback is later run with mMutex held, so it must not call back into this object:
// the mutex is not recursive.
LobbyServer::LobbyServer(const Settings& settings, std::function<void(uint8*, size_t)> random)
    : mSettings(settings), mRandom(std::move(random)) {}

// Takes no time and sweeps nothing, so sessions past their expiry are counted until the next call
// that expires them.
size_t LobbyServer::SessionCount() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mSessions.size();
}

// 16 bytes become 32 characters. Session ids must keep this size, since the relay code rebuilds
// the key from a 16-byte field.
std::string LobbyServer::RandomHex() {
    uint8 bytes[16];
    mRandom(bytes, sizeof bytes);
    return HexOf(bytes, sizeof bytes);
}

// Lets the owner drop stale sessions when no traffic arrives to do it. Code already holding mMutex
// must call ExpireLocked instead, or it would deadlock.
void LobbyServer::Expire(uint64 nowMs) {
    std::lock_guard<std::mutex> lock(mMutex);
    ExpireLocked(nowMs);
}

// The caller holds mMutex. A session is gone at the very millisecond it expires, not one later.
// erase returns the next iterator, because the erased one can no longer be advanced.
void LobbyServer::ExpireLocked(uint64 nowMs) {
    for (auto it = mSessions.begin(); it != mSessions.end();) {
        if (nowMs >= it->second.expiresMs)
            it = mSessions.erase(it);
        else
            ++it;
    }
}

// The lock is held until the answer is built, so handlers may keep iterators and references into
// mSessions. Expiry runs first, which means a late heartbeat finds no session and gets 404 rather
// than reviving it. `token` is used for DELETE only; a heartbeat carries its token in the body.
HttpAnswer LobbyServer::Handle(const std::string& method, const std::string& path, const std::string& token,
                               const std::string& body, uint64 nowMs, sint64 wallSeconds) {
    std::lock_guard<std::mutex> lock(mMutex);
    ExpireLocked(nowMs);
    if (body.size() > mSettings.maxBodyBytes)
        return Refuse(413, "request body too large");
    if (path == "/v1/session") {
        if (method != "POST")
            return Refuse(405, "method not allowed");
        return Create(body, nowMs, wallSeconds);
    }
    if (path == "/v1/sessions") {
        if (method != "GET")
            return Refuse(405, "method not allowed");
        return List();
    }
    if (path == "/v1/stats") {
        if (method != "GET")
            return Refuse(405, "method not allowed");
        return Stats();
    }
    std::string id, verb;
    if (!SplitSessionPath(path, id, verb))
        return Refuse(404, "not found");
    if (verb.empty()) {
        if (method == "GET")
            return Get(id);
        if (method == "DELETE")
            return Delete(id, token);
        return Refuse(405, "method not allowed");
    }
    // The verb is checked before the method, so an unknown verb is 404 whatever the method, and
    // 405 is kept for known paths.
    if (verb == "heartbeat" || verb == "peer-hint") {
        if (method != "POST")
            return Refuse(405, "method not allowed");
        return verb == "heartbeat" ? Heartbeat(id, body, nowMs, wallSeconds) : PeerHint(id, body, nowMs);
    }
    return Refuse(404, "not found");
}

HttpAnswer LobbyServer::Create(const std::string& text, uint64 nowMs, sint64 wallSeconds) {
    Body body;
    if (!body.Parse(text))
        return Refuse(400, "body must be a JSON object");
    if (mSessions.size() >= mSettings.maxSessions)
        return Refuse(503, "lobby full");
    Session s;
    std::string error;
    // The chain stops at the first member of the wrong type, so the error names that one. Members
    // left out keep the defaults in Session, for example two maxPlayers. Nothing is stored until
    // all of them have been accepted.
    const bool ok = body.Text("cartName", s.cartName, error) && body.Text("hostHandle", s.hostHandle, error) &&
                    body.Text("hostEndpoint", s.hostEndpoint, error) &&
                    body.Text("candidates", s.candidates, error) && body.Text("region", s.region, error) &&
                    body.Int("playerCount", s.playerCount, error) && body.Int("maxPlayers", s.maxPlayers, error) &&
                    body.Int("protocolVersion", s.protocolVersion, error) &&
                    body.Text("visibility", s.visibility, error) &&
                    body.Bool("requiresCode", s.requiresCode, error) &&
                    body.Text("cartArtHash", s.cartArtHash, error) &&
                    body.Text("kernelCRC32", s.kernelCRC32, error) &&
                    body.Text("basicCRC32", s.basicCRC32, error) &&
                    body.Text("hardwareMode", s.hardwareMode, error) &&
                    body.Text("videoStandard", s.videoStandard, error) &&
                    body.Text("memoryMode", s.memoryMode, error) &&
                    body.Bool("wssRelayOnly", s.wssRelayOnly, error);
    if (!ok)
        return Refuse(400, error.c_str());
    if (s.hostHandle.empty())
        return Refuse(400, "hostHandle is required");
    // Only the exact text "private" hides a session from the list; other values are stored as
    // given and listed.
    if (s.visibility.empty())
        s.visibility = "public";
    // An id already in use is drawn again, since emplace would leave the existing session in place
    // and drop the new one.
    do {
        s.id = RandomHex();
    } while (mSessions.count(s.id));
    s.token = RandomHex();
    s.createdAt = s.lastSeen = WallText(wallSeconds);
    // The cast widens before multiplying, as a 32-bit product would wrap for large settings. With
    // nowMs 5000 and 120 seconds the session expires at 125000.
    s.expiresMs = nowMs + (uint64)mSettings.ttlSeconds * 1000u;
    JsonOut j;
    j->OpenObject();
    j.String("sessionId", s.id);
    // This is the one answer that reveals the token; a host that loses it can neither heartbeat
    // nor delete the session.
    j.String("token", s.token);
    j.Int("ttlSeconds", mSettings.ttlSeconds);
    j->Close();
    // The key is copied out first, so it does not depend on when emplace moves from s.
    const std::string id = s.id;
    mSessions.emplace(id, std::move(s));
    return HttpAnswer{201, j.Finish()};
}

// Shared by List and Get, whose callers need no token, so the token, pending hints and relay
// addresses are left out. A field added here becomes public.
std::string LobbyServer::SessionJson(const Session& s) const {
    JsonOut j;
    j->OpenObject();
    j.String("sessionId", s.id);
    j.String("cartName", s.cartName);
    j.String("hostHandle", s.hostHandle);
    j.String("hostEndpoint", s.hostEndpoint);
    j.String("candidates", s.candidates);
    j.String("region", s.region);
    j.Int("playerCount", s.playerCount);
    j.Int("maxPlayers", s.maxPlayers);
    j.Int("protocolVersion", s.protocolVersion);
    j.String("visibility", s.visibility);
    j.Bool("requiresCode", s.requiresCode);
    j.String("cartArtHash", s.cartArtHash);
    j.String("createdAt", s.createdAt);
    j.String("lastSeen", s.lastSeen);
    j.String("kernelCRC32", s.kernelCRC32);
    j.String("basicCRC32", s.basicCRC32);
    j.String("hardwareMode", s.hardwareMode);
    j.String("videoStandard", s.videoStandard);
    j.String("memoryMode", s.memoryMode);
    j.String("state", s.state);
    j.Bool("wssRelayOnly", s.wssRelayOnly);
    j->Close();
    return j.Finish();
}

HttpAnswer LobbyServer::List() const {
    std::string out = "[";
    for (const auto& [id, s] : mSessions) {
        // A private game is reached by its id, never listed.
        if (s.visibility == "private")
            continue;
        // Tests the text rather than a loop index, because skipped private sessions must not leave
        // a stray comma; a size of 1 means only "[" has been written.
        if (out.size() > 1)
            out += ',';
        out += SessionJson(s);
    }
    out += ']';
    return HttpAnswer{200, out};
}

HttpAnswer LobbyServer::Get(const std::string& id) const {
    const auto it = mSessions.find(id);
    if (it == mSessions.end())
        return Refuse(404, "session not found");
    return HttpAnswer{200, SessionJson(it->second)};
}

HttpAnswer LobbyServer::Heartbeat(const std::string& id, const std::string& text, uint64 nowMs, sint64 wallSeconds) {
    const auto it = mSessions.find(id);
    if (it == mSessions.end())
        return Refuse(404, "session not found");
    Body body;
    if (!body.Parse(text))
        return Refuse(400, "body must be a JSON object");
    std::string token, state, error;
    // Starts from the current count, so a heartbeat without playerCount leaves it unchanged.
    int playerCount = it->second.playerCount;
    if (!body.Text("token", token, error) || !body.Int("playerCount", playerCount, error) ||
        !body.Text("state", state, error))
        return Refuse(400, error.c_str());
    Session& s = it->second;
    // A body without a token leaves it empty, which fails on length. All changes to the session
    // come after this check, so a refused heartbeat neither extends its life nor consumes hints.
    if (!TokensEqual(token, s.token))
        return Refuse(403, "invalid token");
    s.playerCount = playerCount;
    if (!state.empty())
        s.state = state;
    s.lastSeen = WallText(wallSeconds);
    // The lifetime restarts from now; time left over from the previous heartbeat is not added.
    s.expiresMs = nowMs + (uint64)mSettings.ttlSeconds * 1000u;
    JsonOut j;
    j->OpenObject();
    j.Bool("ok", true);
    j.Int("ttlSeconds", mSettings.ttlSeconds);
    j.Name("hints");
    j->OpenArray();
    for (const Hint& h : s.hints) {
        j->OpenObject();
        j.String("sessionNonce", h.sessionNonce);
        j.String("joinerHandle", h.joinerHandle);
        j.String("candidates", h.candidates);
        // A hint posted at 1000 and collected at 4500 reports 3500. Larger ages are capped at
        // 2147483647 ms, about 24.8 days, so the number fits a signed 32-bit integer.
        const uint64 age = nowMs - h.postedMs;
        j.Int("ageMs", (sint64)(age > (uint64)INT_MAX ? (uint64)INT_MAX : age));
        j->Close();
    }
    j->Close();
    j->Close();
    // The lock is still held, so no hint can slip in between writing the array and emptying it.
    s.hints.clear();  // each hint reaches the host once
    return HttpAnswer{200, j.Finish()};
}

HttpAnswer LobbyServer::PeerHint(const std::string& id, const std::string& text, uint64 nowMs) {
    const auto it = mSessions.find(id);
    if (it == mSessions.end())
        return Refuse(404, "session not found");
    Body body;
    if (!body.Parse(text))
        return Refuse(400, "body must be a JSON object");
    Hint h;
    std::string error;
    if (!body.Text("joinerHandle", h.joinerHandle, error) || !body.Text("sessionNonce", h.sessionNonce, error) ||
        !body.Text("candidates", h.candidates, error))
        return Refuse(400, error.c_str());
    if (h.sessionNonce.empty())
        return Refuse(400, "sessionNonce is required");
    // Hints pile up until the host's next heartbeat empties the list; with the default of 32, the
    // 33rd before then gets 429. Posting one does not extend the session's life.
    if (it->second.hints.size() >= mSettings.maxHintsPerSession)
        return Refuse(429, "too many pending hints");
    h.postedMs = nowMs;
    it->second.hints.push_back(std::move(h));
    JsonOut j;
    j->OpenObject();
    j.Bool("ok", true);
    j->Close();
    return HttpAnswer{200, j.Finish()};
}

HttpAnswer LobbyServer::Delete(const std::string& id, const std::string& token) {
    const auto it = mSessions.find(id);
    if (it == mSessions.end())
        return Refuse(404, "session not found");
    if (!TokensEqual(token, it->second.token))
        return Refuse(403, "invalid token");
    // Pending hints and relay addresses go with the session, so later relay frames for this id are
    // dropped.
    mSessions.erase(it);
    return HttpAnswer{204, ""};
}

// Private sessions are counted as well. A state other than the two named shows up only in the
// total, and hosts are distinct handles: sessions by "a", "a" and "b" count as 2.
HttpAnswer LobbyServer::Stats() const {
    int waiting = 0, playing = 0;
    std::set<std::string> hosts;
    for (const auto& [id, s] : mSessions) {
        waiting += s.state == "waiting";
        playing += s.state == "playing";
        hosts.insert(s.hostHandle);
    }
    JsonOut j;
    j->OpenObject();
    j.Int("sessions", (sint64)mSessions.size());
    j.Int("waiting", waiting);
    j.Int("playing", playing);
    j.Int("hosts", (sint64)hosts.size());
    j->Close();
    return HttpAnswer{200, j.Finish()};
}

// Tries three kinds in turn: address probe, relay registration, relay frame. Only a probe or a
// forwarded frame adds to `out`; everything else, refusals included, is dropped without a reply.
void LobbyServer::HandleDatagram(const uint8* data, size_t length, const sockaddr_in& from, uint64 nowMs,
                                 std::vector<Datagram>& out) {
    using namespace QVNetplay;
    // The length test comes first because both the comparison and the 8-byte copy below read from
    // data.
    if (length >= 8 && memcmp(data, "QSDR", 4) == 0) {
        Datagram reply;
        reply.to = from;
        reply.data.assign(24, 0);
        memcpy(reply.data.data(), data, 8);  // magic and the probe's nonce
        reply.data[8] = 4;
        // Port and address are copied as they stand in sockaddr_in, in network byte order, to
        // bytes 10-11 and 12-15. Bytes not set here stay zero from the assign.
        memcpy(&reply.data[10], &from.sin_port, 2);
        memcpy(&reply.data[12], &from.sin_addr.s_addr, 4);
        out.push_back(std::move(reply));
        return;
    }
    std::lock_guard<std::mutex> lock(mMutex);
    ExpireLocked(nowMs);
    NetRelayRegister reg;
    if (DecodeRelayRegister(data, length, reg) == DecodeResult::Ok) {
        const auto it = mSessions.find(HexOf(reg.sessionId, 16));
        // The role indexes two-element arrays below, so values above 1 must be turned away first.
        if (it == mSessions.end() || reg.role > 1)
            return;
        Session& s = it->second;
        const int role = reg.role;
        // The holder may register again at any time, which restarts the wait. If it last did so at
        // 10000, another address is ignored until 40000; an ignored attempt changes nothing.
        if (s.relaySet[role] && !SameAddress(s.relay[role], from) && nowMs < s.relayRegisteredMs[role] + kRelayTakeoverMs)
            return;
        s.relay[role] = from;
        s.relaySet[role] = true;
        s.relayRegisteredMs[role] = nowMs;
        return;
    }
    NetRelayDataHeader header;
    const uint8* payload = nullptr;
    size_t payloadLength = 0;
    if (DecodeRelayFrame(data, length, header, payload, payloadLength) == DecodeResult::Ok) {
        const auto it = mSessions.find(HexOf(header.sessionId, 16));
        if (it == mSessions.end() || header.role > 1)
            return;
        const Session& s = it->second;
        const int role = header.role;
        // A frame passes only if it comes from the address registered for the role it claims and
        // the other side has registered too. Frames do not renew relayRegisteredMs, so a player
        // must keep registering to hold its address.
        if (!s.relaySet[role] || !SameAddress(s.relay[role], from) || !s.relaySet[1 - role])
            return;
        Datagram frame;
        // 1 - role is the other player: 0 sends to 1 and 1 to 0.
        frame.to = s.relay[1 - role];
        // The whole datagram is forwarded, header included, not just the decoded payload.
        frame.data.assign(data, data + length);
        out.push_back(std::move(frame));
    }
}

}  // namespace QVLobby

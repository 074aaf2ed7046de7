#include <netplay/lobbyclient.h>

#include <netplay/httpclient.h>
#include <netplay/netplaylog.h>

#include <climits>
#include <cstdio>
#include <cstring>

namespace QVNetplay {

namespace {

// Compact JSON object, written byte by byte: only the escapes JSON needs, bytes of 0x80 and
// above copied as they are.
class BodyWriter {
public:
    explicit BodyWriter(size_t reserve) {
        mText.reserve(reserve);
        mText += '{';
    }
    void String(const char* key, const std::string& value) {
        Key(key);
        mText += '"';
        for (const char ch : value) {
            const uint8 c = (uint8)ch;
            switch (c) {
                case '\b': mText += "\\b"; break;
                case '\t': mText += "\\t"; break;
                case '\n': mText += "\\n"; break;
                case '\f': mText += "\\f"; break;
                case '\r': mText += "\\r"; break;
                case '"': mText += "\\\""; break;
                case '\\': mText += "\\\\"; break;
                default:
                    if (c < 0x20) {
                        char esc[8];
                        snprintf(esc, sizeof esc, "\\u%04X", (unsigned)c);
                        mText += esc;
                    } else {
                        mText += (char)c;
                    }
            }
        }
        mText += '"';
    }
    void Int(const char* key, int value) {
        Key(key);
        char digits[16];
        snprintf(digits, sizeof digits, "%d", value);
        mText += digits;
    }
    void Bool(const char* key, bool value) {
        Key(key);
        mText += value ? "true" : "false";
    }
    std::string Finish() {
        mText += '}';
        return std::move(mText);
    }

private:
    void Key(const char* key) {
        if (!mFirst)
            mText += ',';
        mFirst = false;
        mText += '"';
        mText += key;
        mText += "\":";
    }

    std::string mText;
    bool mFirst = true;
};

// The reading cursor over a reply body.
struct Cursor {
    const char* p;
    const char* end;
    bool ok = true;

    Cursor(const uint8* data, size_t length) : p((const char*)data), end((const char*)data + length) {}

    void SkipSpace() {
        while (p < end && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n'))
            ++p;
    }
    bool Peek(char c) {
        SkipSpace();
        return p < end && *p == c;
    }
    bool Take(char c) {
        if (!Peek(c))
            return false;
        ++p;
        return true;
    }
    bool Fail() {
        ok = false;
        return false;
    }
};

int JsonHexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool ParseString(Cursor& c, std::string* out) {
    c.SkipSpace();
    if (c.p >= c.end || *c.p != '"')
        return c.Fail();
    ++c.p;
    std::string text;
    for (;;) {
        if (c.p >= c.end)
            return c.Fail();
        const char ch = *c.p++;
        if (ch == '"')
            break;
        if (ch != '\\') {
            text += ch;
            continue;
        }
        if (c.p >= c.end)
            return c.Fail();
        const char e = *c.p++;
        switch (e) {
            case '"': text += '"'; break;
            case '/': text += '/'; break;
            case '\\': text += '\\'; break;
            case 'b': text += '\b'; break;
            case 'f': text += '\f'; break;
            case 'n': text += '\n'; break;
            case 'r': text += '\r'; break;
            case 't': text += '\t'; break;
            case 'u': {
                if (c.end - c.p < 4)
                    return c.Fail();
                uint32 code = 0;
                for (int i = 0; i < 4; ++i) {
                    const int v = JsonHexDigit(c.p[i]);
                    if (v < 0)
                        return c.Fail();
                    code = code * 16 + (uint32)v;
                }
                c.p += 4;
                if (code >= 0xD800 && code <= 0xDFFF)
                    code = 0xFFFD;
                if (code < 0x80) {
                    text += (char)code;
                } else if (code < 0x800) {
                    text += (char)(0xC0 | (code >> 6));
                    text += (char)(0x80 | (code & 0x3F));
                } else {
                    text += (char)(0xE0 | (code >> 12));
                    text += (char)(0x80 | ((code >> 6) & 0x3F));
                    text += (char)(0x80 | (code & 0x3F));
                }
                break;
            }
            default:
                return c.Fail();
        }
    }
    if (out)
        *out = std::move(text);
    return true;
}

// Base-10 with an optional sign; a value beyond an int fails rather than wraps.
bool ParseInt(Cursor& c, int& out) {
    c.SkipSpace();
    const char* q = c.p;
    bool negative = false;
    if (q < c.end && (*q == '+' || *q == '-'))
        negative = *q++ == '-';
    const char* digits = q;
    sint64 v = 0;
    for (; q < c.end && *q >= '0' && *q <= '9'; ++q) {
        v = v * 10 + (*q - '0');
        if (v > (sint64)INT_MAX + 1)
            return c.Fail();
    }
    if (q == digits)
        return c.Fail();
    if (negative)
        v = -v;
    if (v > INT_MAX)
        return c.Fail();
    out = (int)v;
    c.p = q;
    return true;
}

bool ParseBool(Cursor& c, bool& out) {
    c.SkipSpace();
    if (c.end - c.p >= 4 && memcmp(c.p, "true", 4) == 0) {
        out = true;
        c.p += 4;
        return true;
    }
    if (c.end - c.p >= 5 && memcmp(c.p, "false", 5) == 0) {
        out = false;
        c.p += 5;
        return true;
    }
    return c.Fail();
}

bool ParseNull(Cursor& c) {
    c.SkipSpace();
    if (c.end - c.p >= 4 && memcmp(c.p, "null", 4) == 0) {
        c.p += 4;
        return true;
    }
    return false;
}

bool SkipValue(Cursor& c) {
    c.SkipSpace();
    if (c.p >= c.end)
        return c.Fail();
    if (*c.p == '"')
        return ParseString(c, nullptr);
    if (*c.p == '{' || *c.p == '[') {
        const char open = *c.p;
        const char close = open == '{' ? '}' : ']';
        int depth = 0;
        bool inString = false;
        while (c.p < c.end) {
            const char ch = *c.p++;
            if (inString) {
                if (ch == '\\') {
                    if (c.p < c.end)
                        ++c.p;
                } else if (ch == '"') {
                    inString = false;
                }
            } else if (ch == '"') {
                inString = true;
            } else if (ch == open) {
                ++depth;
            } else if (ch == close && --depth == 0) {
                return true;
            }
        }
        return c.Fail();
    }
    while (c.p < c.end && *c.p != ' ' && *c.p != '\t' && *c.p != '\r' && *c.p != '\n' && *c.p != ',' &&
           *c.p != ']' && *c.p != '}')
        ++c.p;
    return true;
}

bool SkipOther(Cursor& c) {
    return ParseNull(c) || SkipValue(c);
}

// Reads one object; `member(key)` reads the value of each member.
template<class F>
bool ReadObject(Cursor& c, F&& member) {
    if (!c.Take('{'))
        return c.Fail();
    if (c.Take('}'))
        return c.ok;
    for (;;) {
        std::string key;
        if (!ParseString(c, &key) || !c.Take(':'))
            return c.Fail();
        if (!member(key) || !c.ok)
            return c.Fail();
        if (c.Take(','))
            continue;
        if (c.Take('}'))
            return c.ok;
        return c.Fail();
    }
}

bool ReadSessionObject(Cursor& c, LobbySession& s) {
    return ReadObject(c, [&](const std::string& key) -> bool {
        std::string* text = nullptr;
        int* number = nullptr;
        bool* flag = nullptr;
        if (key == "sessionId") text = &s.sessionId;
        else if (key == "cartName") text = &s.cartName;
        else if (key == "hostHandle") text = &s.hostHandle;
        else if (key == "hostEndpoint") text = &s.hostEndpoint;
        else if (key == "candidates") text = &s.candidates;
        else if (key == "region") text = &s.region;
        else if (key == "visibility") text = &s.visibility;
        else if (key == "cartArtHash") text = &s.cartArtHash;
        else if (key == "createdAt") text = &s.createdAt;
        else if (key == "lastSeen") text = &s.lastSeen;
        else if (key == "kernelCRC32") text = &s.kernelCRC32;
        else if (key == "basicCRC32") text = &s.basicCRC32;
        else if (key == "hardwareMode") text = &s.hardwareMode;
        else if (key == "videoStandard") text = &s.videoStandard;
        else if (key == "memoryMode") text = &s.memoryMode;
        else if (key == "state") text = &s.state;
        else if (key == "playerCount") number = &s.playerCount;
        else if (key == "maxPlayers") number = &s.maxPlayers;
        else if (key == "protocolVersion") number = &s.protocolVersion;
        else if (key == "requiresCode") flag = &s.requiresCode;
        else if (key == "wssRelayOnly") flag = &s.wssRelayOnly;
        if (text)
            return ParseString(c, text);
        if (number)
            return ParseInt(c, *number);
        if (flag)
            return ParseBool(c, *flag);
        return SkipOther(c);
    });
}

}  // namespace

bool ParseLobbyUrl(const std::string& url, LobbyEndpoint& out, std::string& error) {
    error.clear();
    auto startsWith = [&](const char* prefix) {
        const size_t n = strlen(prefix);
        if (url.size() < n)
            return false;
        for (size_t i = 0; i < n; ++i) {
            char c = url[i];
            if (c >= 'A' && c <= 'Z')
                c = (char)(c - 'A' + 'a');
            if (c != prefix[i])
                return false;
        }
        return true;
    };
    if (startsWith("https://")) {
        error = "https lobbies are not supported";
        return false;
    }
    if (!startsWith("http://")) {
        error = "lobby url must start with http://";
        return false;
    }
    const size_t hostStart = 7;
    size_t hostEnd = url.find_first_of(":/?#", hostStart);
    if (hostEnd == std::string::npos)
        hostEnd = url.size();
    std::string host = url.substr(hostStart, hostEnd - hostStart);
    if (host.empty() || host.size() > 255) {
        error = "lobby url has no host";
        return false;
    }
    for (const char c : host) {
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.')) {
            error = "lobby url has a malformed host";
            return false;
        }
    }
    uint32 port = 80;
    if (hostEnd < url.size() && url[hostEnd] == ':') {
        size_t i = hostEnd + 1;
        port = 0;
        const size_t digits = i;
        for (; i < url.size() && url[i] >= '0' && url[i] <= '9' && port <= 65535; ++i)
            port = port * 10 + (uint32)(url[i] - '0');
        if (i == digits || port == 0 || port > 65535 || (i < url.size() && url[i] != '/')) {
            error = "lobby url has a malformed port";
            return false;
        }
    }
    out.host = std::move(host);
    out.port = (uint16)port;
    return true;
}

std::string LobbyCreateBody(const LobbyCreateRequest& r) {
    std::string candidates;
    for (size_t i = 0; i < r.candidates.size(); ++i) {
        if (i)
            candidates += ';';
        candidates += r.candidates[i];
    }
    BodyWriter w(256);
    w.String("cartName", r.cartName);
    w.String("hostHandle", r.hostHandle);
    w.String("hostEndpoint", r.hostEndpoint);
    w.String("candidates", candidates);
    w.String("region", r.region);
    w.Int("playerCount", r.playerCount);
    w.Int("maxPlayers", r.maxPlayers);
    w.Int("protocolVersion", r.protocolVersion);
    w.String("visibility", r.visibility);
    w.Bool("requiresCode", r.requiresCode);
    w.String("cartArtHash", r.cartArtHash);
    w.String("kernelCRC32", r.kernelCRC32);
    w.String("basicCRC32", r.basicCRC32);
    w.String("hardwareMode", r.hardwareMode);
    w.String("videoStandard", r.videoStandard);
    w.String("memoryMode", r.memoryMode);
    if (r.wssRelayOnly)
        w.Bool("wssRelayOnly", true);
    return w.Finish();
}

std::string LobbyHeartbeatBody(const std::string& token, int playerCount, const std::string& state) {
    BodyWriter w(128);
    w.String("token", token);
    w.Int("playerCount", playerCount);
    if (!state.empty())
        w.String("state", state);
    return w.Finish();
}

std::string LobbyPeerHintBody(const std::string& joinerHandle, const std::string& sessionNonce,
                              const std::string& candidates) {
    BodyWriter w(256);
    w.String("joinerHandle", joinerHandle);
    w.String("sessionNonce", sessionNonce);
    w.String("candidates", candidates);
    return w.Finish();
}

bool LobbyReadCreateReply(const uint8* data, size_t length, LobbyCreateResponse& out, std::string& error) {
    Cursor c(data, length);
    const bool ok = c.Peek('{') && ReadObject(c, [&](const std::string& key) -> bool {
        if (key == "sessionId")
            return ParseString(c, &out.sessionId);
        if (key == "token")
            return ParseString(c, &out.token);
        if (key == "ttlSeconds")
            return ParseInt(c, out.ttlSeconds);
        return SkipOther(c);
    });
    if (!ok)
        error = "malformed createResp";
    return ok;
}

bool LobbyReadSessionList(const uint8* data, size_t length, std::vector<LobbySession>& out, std::string& error) {
    out.clear();
    Cursor c(data, length);
    if (ParseNull(c))
        return true;
    if (!c.Take('[')) {
        error = "expected JSON array";
        return false;
    }
    if (c.Take(']'))
        return true;
    for (;;) {
        LobbySession s;
        if (!ReadSessionObject(c, s)) {
            error = "malformed session entry";
            return false;
        }
        out.push_back(std::move(s));
        if (c.Take(','))
            continue;
        if (c.Take(']'))
            return true;
        error = "unterminated array";
        return false;
    }
}

bool LobbyReadSession(const uint8* data, size_t length, LobbySession& out, std::string& error) {
    Cursor c(data, length);
    if (!ReadSessionObject(c, out)) {
        error = "malformed session entry";
        return false;
    }
    return true;
}

void LobbyReadHints(const uint8* data, size_t length, std::vector<LobbySessionHint>& out) {
    out.clear();
    Cursor c(data, length);
    ReadObject(c, [&](const std::string& key) -> bool {
        if (key != "hints")
            return SkipOther(c);
        if (!c.Take('['))
            return false;
        if (c.Take(']'))
            return true;
        for (;;) {
            if (!c.Peek('{'))
                return false;  // a non-object ends the array, and the reading
            out.emplace_back();
            LobbySessionHint& h = out.back();
            const bool ok = ReadObject(c, [&](const std::string& k) -> bool {
                if (k == "sessionNonce")
                    return ParseString(c, &h.sessionNonce);
                if (k == "joinerHandle")
                    return ParseString(c, &h.joinerHandle);
                if (k == "candidates")
                    return ParseString(c, &h.candidates);
                if (k == "ageMs")
                    return ParseInt(c, h.ageMs);
                return SkipOther(c);
            });
            if (!ok)
                return false;
            if (c.Take(','))
                continue;
            return c.Take(']');
        }
    });
}

bool LobbyReadStats(const uint8* data, size_t length, LobbyStats& out, std::string& error) {
    out = LobbyStats{};
    Cursor c(data, length);
    if (!c.Peek('{')) {
        error = "expected JSON object";
        return false;
    }
    const bool ok = ReadObject(c, [&](const std::string& key) -> bool {
        if (key == "sessions")
            return ParseInt(c, out.sessions);
        if (key == "waiting")
            return ParseInt(c, out.waiting);
        if (key == "playing")
            return ParseInt(c, out.playing);
        if (key == "hosts")
            return ParseInt(c, out.hosts);
        return SkipOther(c);
    });
    if (!ok)
        error = "malformed stats response";
    return ok;
}

std::string FormatHttpError(const HttpResponse& response) {
    if (!response.error.empty())
        return response.error;
    std::string message = "HTTP " + std::to_string(response.status);
    if (!response.reason.empty())
        message += " " + response.reason;
    std::string lobbyError;
    bool found = false;
    Cursor c(response.body.data(), response.body.size());
    ReadObject(c, [&](const std::string& key) -> bool {
        if (key == "error" && !found && c.Peek('"')) {
            found = ParseString(c, &lobbyError);
            return found;
        }
        return SkipOther(c);
    });
    if (found)
        message += ": " + lobbyError;
    return message;
}

bool IsValidLobbySessionId(const std::string& id) {
    if (id.empty() || id.size() > 64)
        return false;
    for (const char c : id)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '-'))
            return false;
    return true;
}

bool IsValidLobbyToken(const std::string& token) {
    if (token.empty())
        return false;
    for (const char c : token)
        if ((uint8)c < 0x21 || (uint8)c > 0x7E)
            return false;
    return true;
}

void LobbyClient::SetEndpoint(const LobbyEndpoint& endpoint) {
    host = endpoint.host;
    port = endpoint.port;
    timeoutMs = endpoint.timeoutMs;
}

void LobbyClient::Exchange(const char* method, const std::string& path, const std::string* body,
                           const char* extraHeader, HttpResponse& response) {
    HttpRequest r;
    r.method = method;
    r.host = host.c_str();
    r.port = port;
    r.path = path.c_str();
    r.timeoutMs = timeoutMs;
    r.extraHeader = extraHeader;
    if (body) {
        r.contentType = "application/json";
        r.body = body->data();
        r.bodyLength = body->size();
    }
    HttpRequestSync(r, response);
    lastStatus = response.status;
}

bool LobbyClient::Fail(std::string message) {
    lastError = std::move(message);
    g_QVLCNetplay("lobby %s:%u: %s\n", host.c_str(), (unsigned)port, lastError.c_str());
    return false;
}

bool LobbyClient::Succeed() {
    lastError.clear();
    return true;
}

bool LobbyClient::Create(const LobbyCreateRequest& request, LobbyCreateResponse& response) {
    const std::string body = LobbyCreateBody(request);
    HttpResponse r;
    Exchange("POST", "/v1/session", &body, nullptr, r);
    if (!r.error.empty() || r.status != 201)
        return Fail(FormatHttpError(r));
    std::string error;
    if (!LobbyReadCreateReply(r.body.data(), r.body.size(), response, error))
        return Fail(error);
    return Succeed();
}

bool LobbyClient::List(std::vector<LobbySession>& sessions) {
    sessions.clear();
    lastListMs = 0;
    const uint64 start = MonotonicMillis();
    HttpResponse r;
    Exchange("GET", "/v1/sessions", nullptr, nullptr, r);
    if (!r.error.empty() || r.status != 200)
        return Fail(FormatHttpError(r));
    lastListMs = (uint32)(MonotonicMillis() - start);
    std::string error;
    if (!LobbyReadSessionList(r.body.data(), r.body.size(), sessions, error))
        return Fail(error);
    return Succeed();
}

bool LobbyClient::GetById(const std::string& sessionId, LobbySession& session) {
    session = LobbySession{};
    if (sessionId.empty()) {
        lastStatus = 0;
        return Fail("empty sessionId");
    }
    if (!IsValidLobbySessionId(sessionId)) {
        lastStatus = 0;
        return Fail("malformed sessionId");
    }
    HttpResponse r;
    Exchange("GET", "/v1/session/" + sessionId, nullptr, nullptr, r);
    if (!r.error.empty() || r.status != 200)
        return Fail(FormatHttpError(r));
    std::string error;
    if (!LobbyReadSession(r.body.data(), r.body.size(), session, error))
        return Fail(error);
    return Succeed();
}

bool LobbyClient::HeartbeatWithHints(const std::string& sessionId, const std::string& token, int playerCount,
                                     const std::string& state, std::vector<LobbySessionHint>& hints) {
    hints.clear();
    if (!IsValidLobbySessionId(sessionId)) {
        lastStatus = 0;
        return Fail("malformed sessionId");
    }
    if (!IsValidLobbyToken(token)) {
        lastStatus = 0;
        return Fail("malformed token");
    }
    const std::string body = LobbyHeartbeatBody(token, playerCount, state);
    HttpResponse r;
    Exchange("POST", "/v1/session/" + sessionId + "/heartbeat", &body, nullptr, r);
    if (!r.error.empty() || r.status != 200)
        return Fail(FormatHttpError(r));
    LobbyReadHints(r.body.data(), r.body.size(), hints);
    return Succeed();
}

bool LobbyClient::Heartbeat(const std::string& sessionId, const std::string& token, int playerCount,
                            const std::string& state) {
    std::vector<LobbySessionHint> dropped;
    return HeartbeatWithHints(sessionId, token, playerCount, state, dropped);
}

bool LobbyClient::PostPeerHint(const std::string& sessionId, const std::string& joinerHandle,
                               const std::string& sessionNonce, const std::string& candidates) {
    if (!IsValidLobbySessionId(sessionId)) {
        lastStatus = 0;
        return Fail("malformed sessionId");
    }
    const std::string body = LobbyPeerHintBody(joinerHandle, sessionNonce, candidates);
    HttpResponse r;
    Exchange("POST", "/v1/session/" + sessionId + "/peer-hint", &body, nullptr, r);
    if (!r.error.empty() || r.status != 200)
        return Fail(FormatHttpError(r));
    return Succeed();
}

bool LobbyClient::Delete(const std::string& sessionId, const std::string& token) {
    if (!IsValidLobbySessionId(sessionId)) {
        lastStatus = 0;
        return Fail("malformed sessionId");
    }
    if (!IsValidLobbyToken(token)) {
        lastStatus = 0;
        return Fail("malformed token");
    }
    const std::string header = "X-Session-Token: " + token;
    HttpResponse r;
    Exchange("DELETE", "/v1/session/" + sessionId, nullptr, header.c_str(), r);
    if (!r.error.empty() || (r.status != 204 && r.status != 404))
        return Fail(FormatHttpError(r));
    return Succeed();
}

bool LobbyClient::Stats(LobbyStats& stats) {
    stats = LobbyStats{};
    HttpResponse r;
    Exchange("GET", "/v1/stats", nullptr, nullptr, r);
    if (!r.error.empty() || r.status != 200)
        return Fail(FormatHttpError(r));
    std::string error;
    if (!LobbyReadStats(r.body.data(), r.body.size(), stats, error))
        return Fail(error);
    return Succeed();
}

}  // namespace QVNetplay

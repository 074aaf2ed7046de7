#include <netplay/httpclient.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

namespace QVNetplay {

namespace {

std::atomic<bool> sBrokenPipeIgnored{false};

// True only when the system reports the socket ready within `timeoutMs`.
bool WaitReady(int fd, short events, uint64 timeoutMs) {
    pollfd p{fd, events, 0};
    const int t = timeoutMs > (uint64)INT_MAX ? INT_MAX : (int)timeoutMs;
    for (;;) {
        const int r = poll(&p, 1, t);
        if (r < 0 && errno == EINTR)
            continue;
        return r == 1 && (p.revents & (events | POLLHUP | POLLERR)) != 0;
    }
}

bool IsWouldBlock(int e) {
    return e == EAGAIN || e == EWOULDBLOCK || e == EINPROGRESS || e == EINTR;
}

// Whether the header line starts with `name` and a colon, in any case; on a match `rest` is
// what follows the colon.
bool MatchHeader(const char* line, size_t length, const char* name, const char*& rest, size_t& restLength) {
    const size_t n = strlen(name);
    if (length < n + 1 || line[n] != ':' || strncasecmp(line, name, n) != 0)
        return false;
    rest = line + n + 1;
    restLength = length - n - 1;
    return true;
}

// Signed decimal with leading blanks skipped, saturating at the 64-bit limits; 0 without digits.
sint64 ParseInt64(const char* p, size_t length) {
    size_t i = 0;
    while (i < length && (p[i] == ' ' || p[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < length && (p[i] == '+' || p[i] == '-'))
        negative = p[i++] == '-';
    uint64 v = 0;
    bool overflow = false;
    for (; i < length && p[i] >= '0' && p[i] <= '9'; ++i) {
        const uint64 d = (uint64)(p[i] - '0');
        if (v > (UINT64_MAX - d) / 10)
            overflow = true;
        else
            v = v * 10 + d;
    }
    if (overflow || v > (uint64)INT64_MAX)
        return negative ? INT64_MIN : INT64_MAX;
    return negative ? -(sint64)v : (sint64)v;
}

// The status code: leading white space, optional sign and digits, as atoi reads it; false when
// the value does not fit an int.
bool ParseStatusCode(const char* p, size_t length, int& out) {
    size_t i = 0;
    while (i < length && (p[i] == ' ' || (p[i] >= '\t' && p[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < length && (p[i] == '+' || p[i] == '-'))
        negative = p[i++] == '-';
    sint64 v = 0;
    for (; i < length && p[i] >= '0' && p[i] <= '9'; ++i) {
        v = v * 10 + (p[i] - '0');
        if (v > (sint64)INT_MAX + 1)
            return false;
    }
    if (negative)
        v = -v;
    if (v > INT_MAX || v < INT_MIN)
        return false;
    out = (int)v;
    return true;
}

void AppendCapped(std::vector<uint8>& body, const uint8* data, size_t length) {
    const size_t room = kHttpMaxBodyBytes - std::min(body.size(), kHttpMaxBodyBytes);
    body.insert(body.end(), data, data + std::min(length, room));
}

class SocketCloser {
public:
    explicit SocketCloser(int fd) : mFd(fd) {}
    ~SocketCloser() { close(mFd); }
    SocketCloser(const SocketCloser&) = delete;
    SocketCloser& operator=(const SocketCloser&) = delete;

private:
    int mFd;
};

}  // namespace

uint64 MonotonicMillis() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64)ts.tv_sec * 1000u + (uint64)ts.tv_nsec / 1000000u;
}

void HttpResponse::Reset() {
    status = 0;
    reason.clear();
    body.clear();
    contentType.clear();
    error.clear();
}

std::string BuildHttpRequestHead(const HttpRequest& request) {
    const bool hasBody = request.body && request.bodyLength;
    std::string head;
    head.reserve(request.bodyLength + 256);
    head += request.method;
    head += ' ';
    head += request.path;
    head += " HTTP/1.1\r\nHost: ";
    head += request.host;
    if (request.port != 80) {
        char port[16];
        snprintf(port, sizeof port, ":%u", (unsigned)request.port);
        head += port;
    }
    head += "\r\nUser-Agent: QuelvanSDL-netplay/1.0\r\nAccept: application/json\r\nConnection: close\r\n";
    if (request.extraHeader && *request.extraHeader) {
        head += request.extraHeader;
        head += "\r\n";
    }
    if (hasBody) {
        if (request.contentType) {
            head += "Content-Type: ";
            head += request.contentType;
            head += "\r\n";
        }
        head += "Content-Length: ";
        head += std::to_string(request.bodyLength);
        head += "\r\n";
    }
    head += "\r\n";
    return head;
}

std::string ExtractContentType(const char* value, size_t length) {
    size_t i = 0;
    while (i < length && (value[i] == ' ' || value[i] == '\t'))
        ++i;
    size_t end = i;
    while (end < length && value[end] != ';')
        ++end;
    while (end > i && (value[end - 1] == ' ' || value[end - 1] == '\t'))
        --end;
    std::string out(value + i, end - i);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = (char)(c - 'A' + 'a');
    return out;
}

bool ParseHttpResponseHead(const char* data, size_t length, HttpResponse& response, HttpHeadInfo& info) {
    static const char kCrLf[] = "\r\n";
    info = HttpHeadInfo{};
    const char* end = data + length;
    const char* lineEnd = std::search(data, end, kCrLf, kCrLf + 2);
    const size_t lineLength = (size_t)(lineEnd - data);
    if (length < 6 || memcmp(data, "HTTP/", 5) != 0) {
        response.error = "malformed status line";
        return false;
    }
    const char* space = (const char*)memchr(data + 5, ' ', lineLength > 5 ? lineLength - 5 : 0);
    if (!space) {
        response.error = "malformed status line";
        return false;
    }
    const char* code = space + 1;
    const char* codeEnd = (const char*)memchr(code, ' ', (size_t)(lineEnd - code));
    if (!codeEnd)
        codeEnd = lineEnd;
    int status = 0;
    if (!ParseStatusCode(code, (size_t)(codeEnd - code), status)) {
        response.error = "malformed status line";
        return false;
    }
    response.status = status;
    if (codeEnd < lineEnd)
        response.reason.assign(codeEnd + 1, lineEnd);

    const char* line = lineEnd == end ? end : lineEnd + 2;
    while (line < end) {
        const char* next = std::search(line, end, kCrLf, kCrLf + 2);
        const size_t n = (size_t)(next - line);
        if (n == 0)
            break;
        const char* rest = nullptr;
        size_t restLength = 0;
        if (MatchHeader(line, n, "Content-Length", rest, restLength)) {
            info.contentLength = ParseInt64(rest, restLength);
        } else if (MatchHeader(line, n, "Transfer-Encoding", rest, restLength)) {
            std::string lowered(rest, restLength);
            for (char& c : lowered)
                if (c >= 'A' && c <= 'Z')
                    c = (char)(c - 'A' + 'a');
            if (lowered.find("chunked") != std::string::npos)
                info.chunked = true;
        } else if (MatchHeader(line, n, "Content-Type", rest, restLength)) {
            response.contentType = ExtractContentType(rest, restLength);
        }
        line = next == end ? end : next + 2;
    }
    return true;
}

void HttpRequestSync(const HttpRequest& request, HttpResponse& response) {
    response.Reset();
    if (!sBrokenPipeIgnored.exchange(true))
        signal(SIGPIPE, SIG_IGN);
    if (!request.host || !request.path || !request.method || request.path[0] != '/') {
        response.error = "bad request";
        return;
    }
    const uint64 t0 = MonotonicMillis();
    const uint64 T = request.timeoutMs ? request.timeoutMs : kHttpDefaultTimeoutMs;
    // What is left of the shared deadline; 0 once it has passed.
    auto remaining = [&]() -> uint64 {
        const uint64 elapsed = MonotonicMillis() - t0;
        return elapsed >= T ? 0 : T - elapsed;
    };

    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* results = nullptr;
    char portText[8];
    snprintf(portText, sizeof portText, "%u", (unsigned)request.port);
    if (getaddrinfo(request.host, portText, &hints, &results) != 0 || !results) {
        if (results)
            freeaddrinfo(results);
        response.error = "getaddrinfo failed";
        return;
    }
    const int fd = socket(results->ai_family, results->ai_socktype, results->ai_protocol);
    if (fd < 0) {
        freeaddrinfo(results);
        response.error = "socket() failed";
        return;
    }
    SocketCloser closer(fd);
    const int flags = fcntl(fd, F_GETFL, 0);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
        freeaddrinfo(results);
        response.error = "set-nonblocking failed";
        return;
    }
    const int rc = connect(fd, results->ai_addr, results->ai_addrlen);
    const int connectErrno = errno;
    freeaddrinfo(results);
    if (rc != 0) {
        if (connectErrno != EINPROGRESS && connectErrno != EWOULDBLOCK && connectErrno != EAGAIN) {
            response.error = "connect() failed";
            return;
        }
        // The connect wait takes the whole time-out, whatever the look-up took.
        if (!WaitReady(fd, POLLOUT, T)) {
            response.error = "connect timed out";
            return;
        }
        int soError = 0;
        socklen_t soLength = sizeof soError;
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &soLength) != 0 || soError != 0) {
            response.error = "connect failed (SO_ERROR)";
            return;
        }
    }

    const std::string head = BuildHttpRequestHead(request);
    auto sendAll = [&](const uint8* data, size_t length) -> bool {
        while (length) {
            const uint64 left = remaining();
            if (left == 0 || !WaitReady(fd, POLLOUT, left)) {
                response.error = "send timed out";
                return false;
            }
            const ssize_t n = send(fd, data, length, MSG_NOSIGNAL);
            if (n > 0) {
                data += n;
                length -= (size_t)n;
            } else if (n < 0 && !IsWouldBlock(errno)) {
                response.error = "send() failed";
                return false;
            }
        }
        return true;
    };
    if (!sendAll((const uint8*)head.data(), head.size()))
        return;
    if (request.body && request.bodyLength && !sendAll((const uint8*)request.body, request.bodyLength))
        return;

    uint8 chunk[4096];
    std::string buffer;
    buffer.reserve(1024);
    size_t headEnd = std::string::npos;
    while (headEnd == std::string::npos) {
        const uint64 left = remaining();
        if (left == 0 || !WaitReady(fd, POLLIN, left)) {
            response.error = "recv hdr timeout";
            return;
        }
        const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
        if (n == 0) {
            response.error = "connection closed before headers";
            return;
        }
        if (n < 0) {
            if (IsWouldBlock(errno))
                continue;
            response.error = "recv() failed";
            return;
        }
        const size_t searchFrom = buffer.size() >= 3 ? buffer.size() - 3 : 0;
        buffer.append((const char*)chunk, (size_t)n);
        if (buffer.size() > kHttpMaxHeadBytes) {
            response.error = "response too large";
            return;
        }
        headEnd = buffer.find("\r\n\r\n", searchFrom);
    }

    HttpHeadInfo info;
    if (!ParseHttpResponseHead(buffer.data(), headEnd + 4, response, info))
        return;
    if (info.chunked) {
        response.error = "chunked transfer-encoding not supported";
        return;
    }
    AppendCapped(response.body, (const uint8*)buffer.data() + headEnd + 4, buffer.size() - headEnd - 4);

    if (info.contentLength < 0) {
        // Without a length the body ends when the peer closes, on an error or at the time-out.
        while (response.body.size() < kHttpMaxBodyBytes) {
            const uint64 left = remaining();
            if (left == 0 || !WaitReady(fd, POLLIN, left))
                break;
            const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
            if (n == 0)
                break;
            if (n < 0) {
                if (IsWouldBlock(errno))
                    continue;
                break;
            }
            AppendCapped(response.body, chunk, (size_t)n);
        }
        return;
    }
    while ((sint64)response.body.size() < info.contentLength && response.body.size() < kHttpMaxBodyBytes) {
        const uint64 left = remaining();
        if (left == 0 || !WaitReady(fd, POLLIN, left)) {
            response.error = "recv body timeout";
            return;
        }
        const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
        if (n == 0)
            return;  // closed early: a short body, no error
        if (n < 0) {
            if (IsWouldBlock(errno))
                continue;
            response.error = "recv() failed";
            return;
        }
        AppendCapped(response.body, chunk, (size_t)n);
    }
    if (response.body.size() >= kHttpMaxBodyBytes)
        response.error = "response too large";
}

void UrlPercentEncode(const char* text, size_t length, std::string& out) {
    static const char kHex[] = "0123456789ABCDEF";
    for (size_t i = 0; i < length; ++i) {
        const uint8 c = (uint8)text[i];
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out += (char)c;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
}

}  // namespace QVNetplay

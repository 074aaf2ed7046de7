/*
 * Carries the byte stream between the bridge and its single client without ever waiting on a
 * socket. Listen picks TCP or Unix from the spec and leaves the result in listenFd; TryAccept then
 * polls that socket and turns a connection into clientFd. Recv and SendAll work on clientFd, and
 * what a send cannot place stays in pendingOut for a later Flush. A kClosed or kFailed result
 * leaves clientFd open, so the caller has to end the connection with DropClient. Shutdown undoes
 * everything and may run repeatedly, as the destructor calls it too.
 */
#include <frontend/automation/bridgetransport.h>

#include <frontend/automation/unixlisten.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace QVBridge {

namespace {

// Reads the flags first so that the others survive the update. On failure errno still belongs to
// the failed fcntl, which ListenTcp prints.
bool SetNonBlocking(int fd) {
    const int flags = fcntl(fd, F_GETFL, 0);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) >= 0;
}

bool IsTransient(int error) { return error == EINTR || error == EAGAIN || error == EWOULDBLOCK || error == EINPROGRESS; }

// A file at the path may be replaced only when it is a socket of this user (a stale one of an
// earlier run); anything else there stays, and the bridge does not listen.
bool ClearStaleSocket(const std::string& path) {
    struct stat st;
    // lstat judges a symbolic link itself and not its target, so a link at the path is refused
    // even when it points to a socket.
    if (lstat(path.c_str(), &st) != 0)
        return true;
    if (!S_ISSOCK(st.st_mode) || st.st_uid != geteuid()) {
        fprintf(stderr, "[Bridge] ERROR: refusing to replace %s: not a socket of this user\n", path.c_str());
        return false;
    }
    unlink(path.c_str());
    return true;
}

// Removes the socket file at shutdown unless something else has taken its place.
void RemoveOwnSocket(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == geteuid())
        unlink(path.c_str());
}

}  // namespace

bool Transport::Listen(const std::string& spec, std::string& resolvedSpec) {
    // The empty text parses as port 0, which lets the kernel choose a free port.
    if (spec.empty() || spec == "tcp")
        return ListenTcp(spec, "", resolvedSpec);
    if (spec.size() >= 4 && spec.compare(0, 4, "tcp:") == 0)
        return ListenTcp(spec, spec.substr(4), resolvedSpec);
    // Six characters means at least one after the prefix: a bare "unix:" falls through to the
    // error below, while a bare "tcp:" is accepted above as port 0.
    if (spec.size() >= 6 && spec.compare(0, 5, "unix:") == 0)
        return ListenUnix(spec.substr(5), resolvedSpec);
    fprintf(stderr, "[Bridge] ERROR: Unsupported address spec: '%s'\n", spec.c_str());
    return false;
}

bool Transport::ListenTcp(const std::string& spec, const std::string& text, std::string& resolvedSpec) {
    std::string portText = text;
    // Splits at the last colon: "localhost:6502" gives host "localhost" and port "6502", while
    // "6502" has no colon and is all port.
    const size_t colon = text.rfind(':');
    if (colon != std::string::npos) {
        const std::string host = text.substr(0, colon);
        portText = text.substr(colon + 1);
        if (!host.empty() && host != "127.0.0.1" && host != "localhost")
            fprintf(stderr,
                    "[Bridge] address spec asked for host '%s'; binding 127.0.0.1 anyway (bridge is loopback-only by "
                    "design)\n",
                    host.c_str());
    }
    const long port = strtol(portText.c_str(), nullptr, 10);
    // Keeps the later cast to uint16_t lossless. A number too large for long is clamped by strtol
    // to its limit and so is refused here too.
    if (port < 0 || port >= 65536) {
        fprintf(stderr, "[Bridge] ERROR: Bad address spec: '%s'\n", spec.c_str());
        return false;
    }

    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        fprintf(stderr, "[Bridge] ERROR: socket() failed: %d\n", errno);
        return false;
    }
    const int one = 1;
    // Lets a restarted bridge bind its port again while connections of the earlier run linger in
    // TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons((uint16_t)port);
    const char* failed = nullptr;
    socklen_t addrLength = sizeof addr;
    // The chain stops at the first failure, so errno below is that call's. getsockname overwrites
    // addr with the port really bound, which matters when port 0 was asked for.
    if (bind(fd, (const sockaddr*)&addr, sizeof addr) != 0)
        failed = "bind()";
    else if (getsockname(fd, (sockaddr*)&addr, &addrLength) != 0)
        failed = "getsockname()";
    else if (listen(fd, 1) != 0)
        failed = "listen()";
    else if (!SetNonBlocking(fd))
        failed = "set non-blocking";
    if (failed) {
        fprintf(stderr, "[Bridge] ERROR: %s failed: %d\n", failed, errno);
        close(fd);
        return false;
    }
    // Members change only once every step has succeeded; a failed attempt leaves the transport as
    // it was.
    listenFd = fd;
    isTcp = true;
    char resolved[32];
    snprintf(resolved, sizeof resolved, "tcp:127.0.0.1:%u", (unsigned)ntohs(addr.sin_port));
    resolvedSpec = resolved;
    return true;
}

bool Transport::ListenUnix(const std::string& path, std::string& resolvedSpec) {
    // Checked before ClearStaleSocket so that a path that cannot be used removes nothing from
    // disk.
    if (path.size() > QVAutomation::kMaxUnixSocketPath) {
        fprintf(stderr, "[Bridge] ERROR: unix path too long: %s\n", path.c_str());
        return false;
    }
    if (!ClearStaleSocket(path))
        return false;
    std::string error;
    const int fd = QVAutomation::ListenUnixSocket(path, 1, error);
    if (fd < 0) {
        fprintf(stderr, "[Bridge] ERROR: %s\n", error.c_str());
        return false;
    }
    listenFd = fd;
    isTcp = false;
    // Set only after listening succeeded, so Shutdown never goes after a file at a path this
    // transport did not listen on.
    unixPath = path;
    resolvedSpec = "unix:" + path;
    return true;
}

// Needs an open client; callers check clientFd first. Clearing the queue keeps one client's
// leftover replies from reaching the next.
void Transport::CloseClient() {
    close(clientFd);
    clientFd = -1;
    pendingOut.clear();
    clientHasSpoken = false;
    fprintf(stderr, "[Bridge] Client disconnected\n");
}

void Transport::DropClient() {
    if (clientFd >= 0)
        CloseClient();
}

void Transport::Shutdown() {
    if (clientFd >= 0) {
        // A last reply (QUIT's) goes out if the socket takes it at once.
        Flush();
        CloseClient();
    }
    if (listenFd >= 0) {
        close(listenFd);
        listenFd = -1;
    }
    isTcp = false;
    if (!unixPath.empty()) {
        RemoveOwnSocket(unixPath);
        unixPath.clear();
    }
}

bool Transport::TryAccept() {
    if (listenFd < 0)
        return false;
    // Most passes find no connection waiting: asking costs a sixth of a failed accept here.
    pollfd waiting = {listenFd, POLLIN, 0};
    if (poll(&waiting, 1, 0) <= 0)
        return false;
    // On Linux the accepted socket does not inherit non-blocking mode from the listener, hence the
    // SetNonBlocking call further down.
    const int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
        // ECONNABORTED means the peer gave up between the poll and the accept, which is no error
        // of the bridge.
        if (clientFd < 0 && !IsTransient(errno) && errno != ECONNABORTED)
            fprintf(stderr, "[Bridge] ERROR: accept() failed: %d\n", errno);
        return false;
    }
    // Comes before the eviction below, so a peer of another user cannot push out a silent client.
    if (!isTcp) {
        ucred peer = {};
        socklen_t length = sizeof peer;
        if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != geteuid()) {
            fprintf(stderr, "[Bridge] Rejecting client of another user (uid %u)\n", (unsigned)peer.uid);
            close(fd);
            return false;
        }
    }
    if (clientFd >= 0) {
        if (clientHasSpoken) {
            fprintf(stderr, "[Bridge] Rejecting second client (single-client mode)\n");
            close(fd);
            return false;
        }
        fprintf(stderr, "[Bridge] Evicting silent client, taking new connection\n");
        CloseClient();
    }
    if (!SetNonBlocking(fd)) {
        close(fd);
        return false;
    }
    if (isTcp) {
        const int one = 1;
        // Turns off Nagle's algorithm, so a short reply is not held back until earlier data is
        // acknowledged.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    clientFd = fd;
    pendingOut.clear();
    clientHasSpoken = false;
    fprintf(stderr, "[Bridge] Client connected\n");
    return true;
}

// Capacity must be above zero: recv returns 0 for an empty buffer, which would read as kClosed.
int Transport::Recv(void* buffer, size_t capacity, size_t& length) {
    length = 0;
    if (clientFd < 0)
        return kFailed;
    for (;;) {
        const ssize_t n = recv(clientFd, buffer, capacity, 0);
        if (n > 0) {
            length = (size_t)n;
            // From the first byte on, TryAccept turns newcomers away instead of evicting this
            // client.
            clientHasSpoken = true;
            return kDone;
        }
        if (n == 0)
            return kClosed;
        if (errno == EINTR)
            continue;
        return IsTransient(errno) ? kWouldBlock : kFailed;
    }
}

int Transport::SendAll(const void* data, size_t length) {
    if (clientFd < 0)
        return kFailed;
    // Appending before sending keeps replies in order when an earlier one is still partly queued.
    pendingOut.append((const char*)data, length);
    return Flush();
}

int Transport::Flush() {
    if (clientFd < 0)
        return kFailed;
    size_t sent = 0;
    int result = kDone;
    while (sent < pendingOut.size()) {
        // MSG_NOSIGNAL: a peer that closes in the middle of a reply must not raise SIGPIPE.
        const ssize_t n = send(clientFd, pendingOut.data() + sent, pendingOut.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += (size_t)n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // errno is consulted only for a negative result; a send that returns 0 counts as failed.
        result = n < 0 && IsTransient(errno) ? kWouldBlock : kFailed;
        break;
    }
    if (result == kFailed) {
        pendingOut.clear();
        return kFailed;
    }
    // With 1000 bytes queued and 600 taken, the last 400 move to the front and the result is
    // kWouldBlock.
    pendingOut.erase(0, sent);
    // Measured after sending, so only bytes the socket refused count; exactly 16777216 of them are
    // still allowed.
    if (pendingOut.size() > kMaxPendingOut) {
        fprintf(stderr, "[Bridge] ERROR: client left %zu bytes of replies unread (cap %zu bytes); dropping\n",
                pendingOut.size(), kMaxPendingOut);
        pendingOut.clear();
        return kFailed;
    }
    return result;
}

}  // namespace QVBridge

/*
 * Gives the socket tests an event log, plain system sockets as peers, port and descriptor queries,
 * and child processes. EventLog gives each attached socket a callback that appends to mEvents, but
 * nothing arrives until the test pumps the dispatcher through WaitUntil or Drain. The raw socket
 * helpers share RawBound, which binds to a loopback address and hands back the port the kernel
 * chose. Waiting is polling against a steady clock deadline, so a stuck peer ends in a failed
 * check and not in a hang.
 */
#include "nettestsupport.h"

#include <base/thread.h>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qvnettest {

EventLog::EventLog() : mpDispatcher(QVCreateAsyncDispatcher()) {}

EventLog::~EventLog() {
    // The callbacks capture this log and its dispatcher, and a test may keep its sockets longer
    // than the log, so each socket is detached before either goes.
    for (auto& socket : mAttached)
        socket->SetOnEvent(nullptr, {}, false);
    mAttached.clear();
    delete mpDispatcher;
}

void EventLog::Attach(IQVSocket& socket, bool callIfReady) {
    mAttached.push_back(&socket);
    socket.SetOnEvent(mpDispatcher, [this](const QVSocketStatus& s) { mEvents.push_back(s); }, callIfReady);
}

bool EventLog::WaitUntil(const std::function<bool()>& pred, int ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        // Deliveries run before pred is asked, so pred sees the events already queued. Even with
        // ms 0 there is one full pass, which Drain(0) uses to deliver what is waiting and return
        // at once.
        mpDispatcher->RunCallbacks();
        if (pred())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        KQThreadSleep(1);
    }
}

void EventLog::Drain(int ms) {
    WaitUntil([] { return false; }, ms);
}

// Unlike EventLog::WaitUntil this runs no dispatcher, so a pred that depends on events has to pump
// them itself. It is asked at least once, even with ms 0.
bool Eventually(const std::function<bool()>& pred, int ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        if (pred())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        KQThreadSleep(1);
    }
}

QVSocketAddress Loopback(int family, uint16 port) {
    return QVSocketAddress::CreateLoopback(family == AF_INET6 ? kQVSocketAddressType_IPv6 : kQVSocketAddressType_IPv4,
                                           port);
}

static uint16 BoundPort(int fd) {
    sockaddr_storage sa;
    socklen_t len = sizeof sa;
    getsockname(fd, (sockaddr*)&sa, &len);
    return QVSocketFromNativeAddress((const sockaddr*)&sa).mPort;
}

// The port goes in and out: 0 lets the kernel choose, and the bound port is written back only on
// success. On failure the caller's value stays as it was.
static int RawBound(int family, int type, uint16& port) {
    const int fd = socket(family, type | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const QVSocketNativeAddress native(Loopback(family, port));
    if (bind(fd, native.GetSockAddr(), native.GetSockAddrLen())) {
        close(fd);
        return -1;
    }
    port = BoundPort(fd);
    return fd;
}

int RawListen(int family, uint16& port, int backlog) {
    const int fd = RawBound(family, SOCK_STREAM, port);
    if (fd >= 0 && listen(fd, backlog)) {
        close(fd);
        return -1;
    }
    return fd;
}

int RawUdp(int family, uint16& port) { return RawBound(family, SOCK_DGRAM, port); }

int RawConnect(int family, uint16 port) {
    const int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const QVSocketNativeAddress native(Loopback(family, port));
    if (fd >= 0 && connect(fd, native.GetSockAddr(), native.GetSockAddrLen())) {
        close(fd);
        return -1;
    }
    return fd;
}

bool WaitReadable(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    // Hang-ups and errors are reported by poll without being asked for, so a closed or reset peer
    // also counts as readable and the following recv tells which it was.
    return poll(&p, 1, ms) == 1;
}

int RawAccept(int listenFd, int ms) {
    if (!WaitReadable(listenFd, ms))
        return -1;
    return accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
}

std::string RawReadToEnd(int fd, int ms, int* errnoOut) {
    std::string data;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // Set in advance, so this value remains when the loop runs out of time without an end or a
    // failure.
    if (errnoOut)
        *errnoOut = ETIMEDOUT;
    while (std::chrono::steady_clock::now() < deadline) {
        // Short slices bring the loop back to its deadline check about every 10 ms while the peer
        // is silent.
        if (!WaitReadable(fd, 10))
            continue;
        char buf[16384];
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n > 0) {
            data.append(buf, (size_t)n);
            continue;
        }
        if (errnoOut)
            *errnoOut = n == 0 ? 0 : errno;
        break;
    }
    return data;
}

void RawSendAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        // Without MSG_NOSIGNAL a peer that has closed would raise SIGPIPE and kill the test
        // process. A short send is continued from done.
        const ssize_t n = send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        done += (size_t)n;
    }
}

// The result is 0 when the bind fails, since RawBound then leaves port alone.
uint16 FreePort(int family, int type) {
    uint16 port = 0;
    const int fd = RawBound(family, type, port);
    if (fd >= 0)
        close(fd);
    return port;
}

int CountOpenSockets() {
    int count = 0;
    DIR* dir = opendir("/proc/self/fd");
    if (!dir)
        return -1;
    while (dirent* e = readdir(dir)) {
        char path[300], target[64];
        snprintf(path, sizeof path, "/proc/self/fd/%s", e->d_name);
        // readlink writes no terminator, so one byte is kept for it. A cut-off target does no
        // harm, as only the first seven characters are compared.
        const ssize_t n = readlink(path, target, sizeof target - 1);
        if (n > 0) {
            target[n] = 0;
            if (!strncmp(target, "socket:", 7))
                ++count;
        }
    }
    closedir(dir);
    return count;
}

std::string SsLinesForPort(uint16 port) {
    char cmd[128];
    snprintf(cmd, sizeof cmd, "ss -tuanH exclude time-wait 2>&1");
    FILE* f = popen(cmd, "r");
    if (!f)
        return "ss did not run";
    std::string lines;
    char line[512];
    char needle[16];
    // The colon and the space enclose the whole number: port 80 gives ":80 ", which does not match
    // ":8080 ".
    snprintf(needle, sizeof needle, ":%u ", (unsigned)port);
    while (fgets(line, sizeof line, f))
        if (strstr(line, needle))
            lines += line;
    pclose(f);
    return lines;
}

// Tries a real bind, without SO_REUSEADDR. Failing to create the socket counts as not free, so on
// a host without IPv6 PickPort finds nothing and returns 0.
static bool LoopbackPortFree(int family, uint16 port) {
    const int fd = socket(family, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    sockaddr_storage sa{};
    socklen_t len;
    if (family == AF_INET6) {
        auto* a = (sockaddr_in6*)&sa;
        a->sin6_family = AF_INET6;
        a->sin6_port = htons(port);
        a->sin6_addr = in6addr_loopback;
        len = sizeof *a;
    } else {
        auto* a = (sockaddr_in*)&sa;
        a->sin_family = AF_INET;
        a->sin_port = htons(port);
        a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        len = sizeof *a;
    }
    const bool ok = bind(fd, (const sockaddr*)&sa, len) == 0;
    close(fd);
    return ok;
}

uint16 PickPort(uint16 other) {
    constexpr uint32 kFirst = 20000, kCount = 9150;
    // The multiplier spreads neighbouring process ids: 1000 starts at offset 4250 (port 24250),
    // 1001 at 3019 (port 23019). Large ids wrap in 32 bits, which only moves the start.
    const uint32 start = (uint32)getpid() * 7919u % kCount;
    for (uint32 i = 0; i < kCount; ++i) {
        const uint16 port = (uint16)(kFirst + (start + i) % kCount);
        if (port != other && LoopbackPortFree(AF_INET6, port) && LoopbackPortFree(AF_INET, port))
            return port;
    }
    return 0;
}

PeerProcess::PeerProcess(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    mPid = fork();
    if (mPid == 0) {
        // execvp returns only on failure. _exit then ends the child without running the exit
        // handlers or flushing the stdio buffers copied from the test process. Started() is still
        // true in that case; Wait() gives 127.
        execvp(args[0], args.data());
        _exit(127);
    }
}

int PeerProcess::Wait() {
    int status = 0;
    if (mPid <= 0 || waitpid(mPid, &status, 0) != mPid)
        return -1;
    // Once reaped, the id may be given to another process, so it is forgotten here and the
    // destructor will not signal it. A second Wait returns -1.
    mPid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

PeerProcess::~PeerProcess() {
    if (mPid > 0) {
        kill(mPid, SIGTERM);
        int status;
        // Reaps the child so that no zombie is left; this blocks until the program has ended.
        waitpid(mPid, &status, 0);
    }
}

}  // namespace qvnettest

// The TCP driver of the emulated modems. One worker thread per call: it sleeps only in poll,
// on the wake pipe and the socket, and watches the socket only for what it can act on now
// (input while the receive buffer is exhausted, output while bytes wait), so a persistent
// condition such as end of stream or a hang-up never makes it spin.
#include <devices/serial/modemtcp.h>

#include <base/thread.h>
#include <devices/serial/modemtelnet.h>
#include <devices/serial/rs232config.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr uint32 kBufferSize = 4096;
constexpr int kConnectTimeoutMs = 30000;

void set_nonblocking(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0)
        fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

void SetNoDelay(int fd) {
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// Broken-pipe signals: where the socket option exists it is set; elsewhere every send passes
// MSG_NOSIGNAL.
void SetNoSigPipe([[maybe_unused]] int fd) {
#ifdef SO_NOSIGPIPE
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &one, sizeof one);
#endif
}

#ifndef MSG_NOSIGNAL
#define MSG_NOSIGNAL 0
#endif

void CloseFd(int& fd) {
    if (fd >= 0) {
        close(fd);
        fd = -1;
    }
}

// The errors of a connection that is over (reset, aborted, or closed for sending).
bool IsConnectionEnd(int err) { return err == EPIPE || err == ECONNABORTED || err == ECONNRESET; }

class QVModemDriverTCP final : public IQVModemDriver, public KQThread {
public:
    QVModemDriverTCP() : KQThread("Quelvan TCP modem worker") {}
    ~QVModemDriverTCP() override;

    bool Init(const char* address, const char* service, uint32 port, bool loggingEnabled,
              IQVModemDriverCallback* callback) override;
    void Shutdown() override;
    bool GetLastIncomingAddress(KQStringA& address, uint32& port) override;
    uint32 Write(const void* data, uint32 length) override;
    uint32 Read(void* buffer, uint32 length) override;
    bool ReadLogMessages(KQStringA& text) override;
    void SetLoggingEnabled(bool enabled) override;
    void SetConfig(const QVRS232Config& config) override;

protected:
    void ThreadRun() override;

private:
    void Dial();
    void Listen();
    bool BindListener(int& fd, int family, const char* address, bool v6only);
    void RunConnection();
    void WakeWorker();
    void DrainWakePipe();
    bool CheckExitLocked();
    void QueueRead();
    void QueueWrite();
    void MoveReplies();
    void FlushSpecialReplies();
    void OnRead(uint32 n);
    void OnReceiveError(int err);
    void OnSendError(int err);
    void OnCommandLocked();
    void WorkerShutdown();
    void ReportEvent(QVModemPhase phase, QVModemEvent event);
    bool ReplyQueueFull();

    // Shared with the emulation thread, under mMutex.
    KQCriticalSection mMutex;
    IQVModemDriverCallback* mpCallback = nullptr;
    std::string mAddress;
    std::string mService;
    uint32 mPort = 0;
    KQStringA mLastIncomingAddress;
    uint32 mLastIncomingPort = 0;
    uint8 mTransmitBuffer[kBufferSize];
    uint32 mTransmitLength = 0;
    uint8 mReceiveBuffer[kBufferSize];
    uint32 mReceiveIndex = 0;
    uint32 mReceiveCount = 0;
    bool mbExitRequested = false;
    bool mbLoggingEnabled = false;
    std::string mLogText;

    // The worker's own.
    int mSocket = -1;  // the connection, or the IPv4 listener while listening
    int mSocket6 = -1;
    int mWakeRead = -1;  // both ends stay open until destruction
    int mWakeWrite = -1;
    KQSignal mReadySignal;
    bool mbReadClosed = false;
    bool mbConnected = false;
    bool mbHangUpSeen = false;
    bool mbListenIPv6 = true;
    std::string mBindAddress;
    std::string mBindAddress6;
    bool mbAnswerMode = false;
    QVModemTelnetCodec mTelnet;  // under mMutex: Write encodes on the emulation thread
};

QVModemDriverTCP::~QVModemDriverTCP() {
    Shutdown();
    CloseFd(mWakeRead);
    CloseFd(mWakeWrite);
}

void QVModemDriverTCP::SetConfig(const QVRS232Config& config) {
    std::lock_guard lock(mMutex);
    mTelnet.SetConfig(config.mbTelnetEmulation, config.mbTelnetLFConversion, config.mTerminalType.c_str());
    mbListenIPv6 = config.mbListenForIPv6;
    mBindAddress.assign(config.mListenAddress.c_str(), config.mListenAddress.size());
    mBindAddress6.assign(config.mListenAddress6.c_str(), config.mListenAddress6.size());
}

bool QVModemDriverTCP::Init(const char* address, const char* service, uint32 port, bool loggingEnabled,
                            IQVModemDriverCallback* callback) {
    {
        std::lock_guard lock(mMutex);
        mAddress = address ? address : "";
        mService = service ? service : "";
        mPort = port;
        mLastIncomingAddress.clear();
        mLastIncomingPort = 0;
        mpCallback = callback;
        mTransmitLength = 0;
        mReceiveIndex = 0;
        mReceiveCount = 0;
        mbLoggingEnabled = loggingEnabled;
        mbExitRequested = false;
        mbAnswerMode = mAddress.empty();
        mTelnet.Reset(mbAnswerMode);
        mTelnet.SetLogging(loggingEnabled);
    }
    mReadySignal.check();  // clears a stale signal
    if (!ThreadStart())
        return false;
    mReadySignal.wait();
    return true;
}

void QVModemDriverTCP::Shutdown() {
    {
        std::lock_guard lock(mMutex);
        mbExitRequested = true;
    }
    WakeWorker();
    ThreadWait();
}

bool QVModemDriverTCP::GetLastIncomingAddress(KQStringA& address, uint32& port) {
    std::lock_guard lock(mMutex);
    address = mLastIncomingAddress;
    port = mLastIncomingPort;
    return !address.empty();
}

uint32 QVModemDriverTCP::Read(void* buffer, uint32 length) {
    if (!length)
        return 0;
    bool wake = false;
    uint32 n;
    {
        std::lock_guard lock(mMutex);
        n = std::min(length, mReceiveCount - mReceiveIndex);
        memcpy(buffer, mReceiveBuffer + mReceiveIndex, n);
        mReceiveIndex += n;
        wake = n && mReceiveIndex >= mReceiveCount;
    }
    if (wake)
        WakeWorker();
    return n;
}

uint32 QVModemDriverTCP::Write(const void* data, uint32 length) {
    bool wake;
    uint32 taken;
    {
        std::lock_guard lock(mMutex);
        wake = mTransmitLength == 0;
        taken = mTelnet.Encode((const uint8*)data, length, mTransmitBuffer, mTransmitLength, kBufferSize);
        wake = wake && mTransmitLength != 0;
    }
    if (wake)
        WakeWorker();
    return taken;
}

bool QVModemDriverTCP::ReadLogMessages(KQStringA& text) {
    std::lock_guard lock(mMutex);
    text.assign(mLogText.data(), mLogText.size());
    mLogText.clear();
    return !text.empty();
}

void QVModemDriverTCP::SetLoggingEnabled(bool enabled) {
    {
        std::lock_guard lock(mMutex);
        mbLoggingEnabled = enabled;
    }
    WakeWorker();
}

void QVModemDriverTCP::WakeWorker() {
    // The pipe lives until destruction, so a wake-up after the worker ended lands in an open,
    // unread pipe; before the first start there is nothing to wake.
    if (mWakeWrite < 0)
        return;
    const char c = 0;
    while (write(mWakeWrite, &c, 1) < 0 && errno == EINTR) {
    }
}

void QVModemDriverTCP::DrainWakePipe() {
    char buf[64];
    while (read(mWakeRead, buf, sizeof buf) > 0) {
    }
}

bool QVModemDriverTCP::CheckExitLocked() {
    std::lock_guard lock(mMutex);
    OnCommandLocked();
    return mbExitRequested;
}

void QVModemDriverTCP::OnCommandLocked() { mTelnet.SetLogging(mbLoggingEnabled); }

bool QVModemDriverTCP::ReplyQueueFull() {
    std::lock_guard lock(mMutex);
    return mTelnet.ReplyQueueFull();
}

void QVModemDriverTCP::ReportEvent(QVModemPhase phase, QVModemEvent event) {
    IQVModemDriverCallback* cb;
    {
        std::lock_guard lock(mMutex);
        cb = mpCallback;
    }
    if (cb)
        cb->OnEvent(this, phase, event);
}

void QVModemDriverTCP::ThreadRun() {
    mbReadClosed = false;
    mbConnected = false;
    mbHangUpSeen = false;

    if (mWakeRead < 0) {
        int fds[2];
        if (pipe(fds) < 0) {
            ReportEvent(QVModemPhase::kInit, QVModemEvent::kAllocateResources);
            mReadySignal.signal();
            return;
        }
        set_nonblocking(fds[0]);
        set_nonblocking(fds[1]);
        mWakeRead = fds[0];
        mWakeWrite = fds[1];
    } else {
        DrainWakePipe();
    }
    mReadySignal.signal();

    if (!mbAnswerMode)
        Dial();
    else
        Listen();
    WorkerShutdown();
}

void QVModemDriverTCP::Dial() {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* results = nullptr;
    if (getaddrinfo(mAddress.c_str(), mService.c_str(), &hints, &results) != 0) {
        ReportEvent(QVModemPhase::kLookup, QVModemEvent::kNameLookup);
        return;
    }

    bool exit = false;
    for (addrinfo* ai = results; ai && mSocket < 0; ai = ai->ai_next) {
        if (CheckExitLocked()) {
            exit = true;
            break;
        }
        if (ai->ai_socktype != SOCK_STREAM || (ai->ai_family != AF_INET && ai->ai_family != AF_INET6))
            continue;
        int fd = socket(ai->ai_family, SOCK_STREAM, 0);
        if (fd < 0)
            continue;
        SetNoDelay(fd);
        set_nonblocking(fd);
        SetNoSigPipe(fd);
        bool ok = connect(fd, ai->ai_addr, ai->ai_addrlen) == 0;
        if (!ok && errno == EINPROGRESS) {
            // The wait also watches the wake pipe, so that an exit request ends it at once.
            int remaining = kConnectTimeoutMs;
            while (remaining > 0) {
                pollfd pfd[2] = {{fd, POLLOUT, 0}, {mWakeRead, POLLIN, 0}};
                timespec t0;
                clock_gettime(CLOCK_MONOTONIC, &t0);
                const int r = poll(pfd, 2, remaining);
                timespec t1;
                clock_gettime(CLOCK_MONOTONIC, &t1);
                remaining -= (int)((t1.tv_sec - t0.tv_sec) * 1000 + (t1.tv_nsec - t0.tv_nsec) / 1000000);
                if (r < 0 && errno == EINTR)
                    continue;
                if (r <= 0)
                    break;
                if (pfd[1].revents) {
                    DrainWakePipe();
                    if (CheckExitLocked()) {
                        exit = true;
                        break;
                    }
                }
                if (pfd[0].revents) {
                    int err = 0;
                    socklen_t len = sizeof err;
                    ok = getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
                    break;
                }
            }
        }
        if (ok)
            mSocket = fd;
        else
            close(fd);
        if (exit)
            break;
    }
    freeaddrinfo(results);
    if (exit)
        return;
    if (mSocket < 0) {
        ReportEvent(QVModemPhase::kConnecting, QVModemEvent::kConnectFailed);
        return;
    }
    mbConnected = true;
    ReportEvent(QVModemPhase::kConnected, QVModemEvent::kConnected);
    RunConnection();
}

bool QVModemDriverTCP::BindListener(int& fd, int family, const char* address, bool v6only) {
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (v6only)
        setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
    set_nonblocking(fd);
    SetNoSigPipe(fd);
    sockaddr_storage ss{};
    socklen_t len;
    if (family == AF_INET) {
        auto* sa = (sockaddr_in*)&ss;
        sa->sin_family = AF_INET;
        sa->sin_port = htons((uint16)mPort);
        sa->sin_addr.s_addr = htonl(INADDR_ANY);
        if (*address && inet_pton(AF_INET, address, &sa->sin_addr) != 1) {
            errno = EINVAL;
            return false;
        }
        len = sizeof(sockaddr_in);
    } else {
        auto* sa = (sockaddr_in6*)&ss;
        sa->sin6_family = AF_INET6;
        sa->sin6_port = htons((uint16)mPort);
        sa->sin6_addr = in6addr_any;
        if (*address && inet_pton(AF_INET6, address, &sa->sin6_addr) != 1) {
            errno = EINVAL;
            return false;
        }
        len = sizeof(sockaddr_in6);
    }
    return bind(fd, (sockaddr*)&ss, len) == 0;
}

void QVModemDriverTCP::Listen() {
    mSocket = socket(AF_INET, SOCK_STREAM, 0);
    if (mSocket < 0) {
        ReportEvent(QVModemPhase::kInit, QVModemEvent::kAllocateResources);
        return;
    }
    if (!BindListener(mSocket, AF_INET, mBindAddress.c_str(), false)) {
        ReportEvent(QVModemPhase::kListen,
                    errno == EADDRINUSE ? QVModemEvent::kAddressInUse : QVModemEvent::kGenericError);
        return;
    }
    if (listen(mSocket, 1) != 0) {
        ReportEvent(QVModemPhase::kListen, QVModemEvent::kGenericError);
        return;
    }
    if (mbListenIPv6) {
        mSocket6 = socket(AF_INET6, SOCK_STREAM, 0);
        if (mSocket6 >= 0 && (!BindListener(mSocket6, AF_INET6, mBindAddress6.c_str(), true) || listen(mSocket6, 1) != 0))
            CloseFd(mSocket6);
    }

    int accepted = -1;
    while (accepted < 0) {
        pollfd pfd[3] = {{mWakeRead, POLLIN, 0}, {mSocket, POLLIN, 0}, {mSocket6, POLLIN, 0}};
        const int r = poll(pfd, mSocket6 >= 0 ? 3 : 2, -1);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            ReportEvent(QVModemPhase::kAccept, QVModemEvent::kGenericError);
            return;
        }
        if (pfd[0].revents) {
            DrainWakePipe();
            if (CheckExitLocked())
                return;
        }
        for (int i = 1; i < 3 && accepted < 0; ++i) {
            const int lfd = i == 1 ? mSocket : mSocket6;
            if (lfd < 0 || !(pfd[i].revents & POLLIN))
                continue;
            accepted = accept(lfd, nullptr, nullptr);
            if (accepted < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED) {
                ReportEvent(QVModemPhase::kAccept, QVModemEvent::kGenericError);
                return;
            }
        }
    }
    CloseFd(mSocket6);
    CloseFd(mSocket);
    mSocket = accepted;
    set_nonblocking(mSocket);
    SetNoSigPipe(mSocket);
    SetNoDelay(mSocket);

    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    char host[1025];
    char serv[32];
    const bool named = getpeername(mSocket, (sockaddr*)&ss, &len) == 0 &&
                       getnameinfo((sockaddr*)&ss, len, host, sizeof host, serv, sizeof serv,
                                   NI_NUMERICHOST | NI_NUMERICSERV) == 0;
    {
        std::lock_guard lock(mMutex);
        if (named) {
            mLastIncomingAddress = host;
            mLastIncomingPort = (uint32)strtoul(serv, nullptr, 10);
        } else {
            mLastIncomingAddress.clear();
            mLastIncomingPort = 0;
        }
    }

    mbConnected = true;
    bool telnet;
    {
        std::lock_guard lock(mMutex);
        telnet = mTelnet.IsTelnetEnabled();
        if (telnet)
            mTelnet.QueueOpening();
    }
    if (telnet)
        FlushSpecialReplies();
    ReportEvent(QVModemPhase::kConnected, QVModemEvent::kConnected);
    RunConnection();
}

void QVModemDriverTCP::RunConnection() {
    {
        std::lock_guard lock(mMutex);
        mTelnet.BeginConnection();
    }
    QueueRead();
    QueueWrite();

    for (;;) {
        bool exhausted;
        bool txWaiting;
        {
            std::lock_guard lock(mMutex);
            exhausted = mReceiveIndex >= mReceiveCount;
            txWaiting = mTransmitLength != 0;
        }
        if (!mbConnected && mbReadClosed && exhausted) {
            ReportEvent(QVModemPhase::kConnected, QVModemEvent::kConnectionClosing);
            return;
        }

        // The socket is watched only for what can be done now; with nothing to do it is left
        // out, so that a condition that stays (end of stream, hang-up) cannot wake the loop.
        short events = 0;
        if (!mbReadClosed && exhausted && !ReplyQueueFull())
            events |= POLLIN;
        if (mbConnected && txWaiting && !mbHangUpSeen)
            events |= POLLOUT;
        pollfd pfd[2] = {{mWakeRead, POLLIN, 0}, {events ? mSocket : -1, events, 0}};
        if (poll(pfd, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }

        if (pfd[0].revents) {
            DrainWakePipe();
            bool exit;
            {
                std::lock_guard lock(mMutex);
                OnCommandLocked();
                exit = mbExitRequested;
                txWaiting = mTransmitLength != 0;
                exhausted = mReceiveIndex >= mReceiveCount && !mbReadClosed;
            }
            if (exit)
                return;
            if (txWaiting)
                QueueWrite();
            if (exhausted)
                QueueRead();
        }

        const short rev = pfd[1].revents;
        if (!rev)
            continue;
        if (rev & POLLIN)
            QueueRead();
        if (rev & POLLNVAL) {
            if (mbConnected) {
                mbReadClosed = true;
                mbConnected = false;
                ReportEvent(QVModemPhase::kConnected, QVModemEvent::kConnectionDropped);
            }
            continue;
        }
        if (rev & (POLLERR | POLLHUP)) {
            // A reset, a failed connection or both directions closed: writing is over, but the
            // bytes that came before stay readable (recv returns them before the error or the
            // end of stream), so the end is reported by the receive side once they have been
            // read, not now. What waits to be sent is dropped, so that a full telnet reply
            // queue cannot hold the reading back.
            mbHangUpSeen = true;
            QueueWrite();
            QueueRead();
            continue;
        }
        if (rev & POLLOUT)
            QueueWrite();
    }
}

void QVModemDriverTCP::QueueRead() {
    for (;;) {
        if (mbReadClosed || ReplyQueueFull())
            return;
        uint8* dst;
        {
            std::lock_guard lock(mMutex);
            if (mReceiveIndex < mReceiveCount)
                return;
            mReceiveIndex = 0;
            mReceiveCount = 0;
            dst = mReceiveBuffer;
        }
        // The emulation thread reads the buffer only below mReceiveCount, which stays 0 until
        // OnRead publishes the block, so the receive may fill it outside the lock.
        const ssize_t n = recv(mSocket, dst, kBufferSize, 0);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                return;
            OnReceiveError(errno);
            return;
        }
        OnRead((uint32)n);
        if (n == 0)
            return;
    }
}

void QVModemDriverTCP::QueueWrite() {
    for (;;) {
        MoveReplies();
        uint8 buf[kBufferSize];
        uint32 len;
        {
            std::lock_guard lock(mMutex);
            if (!mbConnected || mbHangUpSeen) {
                mTransmitLength = 0;
                while (mTelnet.TakeReplies(buf, sizeof buf)) {
                }
                return;
            }
            len = mTransmitLength;
            memcpy(buf, mTransmitBuffer, len);
        }
        if (!len)
            return;
        const ssize_t n = send(mSocket, buf, len, MSG_NOSIGNAL);
        if (n <= 0) {
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                OnSendError(errno);
            return;
        }
        IQVModemDriverCallback* cb;
        {
            std::lock_guard lock(mMutex);
            memmove(mTransmitBuffer, mTransmitBuffer + n, mTransmitLength - (uint32)n);
            mTransmitLength -= (uint32)n;
            cb = mpCallback;
        }
        MoveReplies();
        if (cb)
            cb->OnWriteAvail(this);
    }
}

void QVModemDriverTCP::MoveReplies() {
    bool wake;
    {
        std::lock_guard lock(mMutex);
        wake = mTransmitLength == 0;
        mTransmitLength += mTelnet.TakeReplies(mTransmitBuffer + mTransmitLength, kBufferSize - mTransmitLength);
        wake = wake && mTransmitLength != 0;
    }
    if (wake)
        WakeWorker();
}

void QVModemDriverTCP::FlushSpecialReplies() {
    MoveReplies();
    QueueWrite();
}

void QVModemDriverTCP::OnReceiveError(int err) {
    // recv reports a reset only once every byte received before it has been read.
    if (IsConnectionEnd(err)) {
        mbReadClosed = true;
        mbConnected = false;
        ReportEvent(QVModemPhase::kConnected, QVModemEvent::kConnectionClosing);
    } else {
        ReportEvent(QVModemPhase::kConnected, QVModemEvent::kGenericError);
    }
}

void QVModemDriverTCP::OnSendError(int err) {
    // A peer that hung up may have sent bytes that are still to be read (a goodbye before the
    // close): the call ends when the receive side finds the end, after them.
    if (IsConnectionEnd(err)) {
        mbHangUpSeen = true;
        std::lock_guard lock(mMutex);
        mTransmitLength = 0;
    } else {
        ReportEvent(QVModemPhase::kConnected, QVModemEvent::kGenericError);
    }
}

void QVModemDriverTCP::OnRead(uint32 n) {
    if (n == 0) {
        // End of stream: nothing more will come and the call is over.
        mbReadClosed = true;
        if (mbConnected) {
            mbConnected = false;
            ReportEvent(QVModemPhase::kConnected, QVModemEvent::kConnectionDropped);
        }
        return;
    }

    IQVModemDriverCallback* cb;
    uint32 kept;
    bool logged;
    {
        std::lock_guard lock(mMutex);
        kept = mTelnet.Decode(mReceiveBuffer, n);
        mReceiveIndex = 0;
        mReceiveCount = kept;
        logged = mTelnet.TakeLog(mLogText);
        cb = mpCallback;
    }
    FlushSpecialReplies();
    if (cb && (kept || logged))
        cb->OnReadAvail(this, kept);
}

void QVModemDriverTCP::WorkerShutdown() {
    if (mSocket6 >= 0) {
        shutdown(mSocket6, SHUT_WR);
        CloseFd(mSocket6);
    }
    if (mSocket >= 0) {
        shutdown(mSocket, SHUT_WR);
        CloseFd(mSocket);
    }
    std::lock_guard lock(mMutex);
    mbConnected = false;
}

}  // namespace

IQVModemDriver* QVCreateModemDriverTCP() { return new QVModemDriverTCP; }

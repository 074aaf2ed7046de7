/*
 * Moves stream data between two byte rings and a non-blocking TCP descriptor. The calls of the
 * owner touch just the rings and request flags and then ask for an update; Update and
 * HandlePollEvents make the system calls. mState, guarded by mpSyncContext->mStateMutex, steers
 * both sides, while bulk copies, recv and send run outside that lock. This works because each ring
 * position is advanced by one side alone and bytes change hands only when mLevel changes under the
 * lock. FlushEvent is called after the lock is released.
 */
#include <network/netsocket.h>

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

QVNetStreamSocket::QVNetStreamSocket(QVNetSocketSyncContext* context) : QVNetSocketT(context) {}

// Only records the target; Update makes the system calls, so a failed connect shows up later in
// the status. A call in any state but Idle is ignored.
void QVNetStreamSocket::Connect(const QVSocketAddress& address, bool dualStack) {
    std::lock_guard lock(mpSyncContext->mStateMutex);
    if (mState != kQVNetSocketState_Idle)
        return;
    mRemoteAddress = address;
    mbDualStack = dualStack;
    mState = kQVNetSocketState_ConnectRequested;
    RequestSocketUpdate_Locked();
}

// The caller holds the state lock. Non-blocking mode and stream options are set when Update meets
// the Accepted state; until then Send and Recv return -1.
void QVNetStreamSocket::InitAccepted_Locked(const QVSocketAddress& remote, int descriptor) {
    mRemoteAddress = remote;
    mDescriptor = descriptor;
    mState = kQVNetSocketState_Accepted;
}

QVSocketAddress QVNetStreamSocket::GetLocalAddress() const {
    std::lock_guard lock(mpSyncContext->mStateMutex);
    return mLocalAddress;
}

QVSocketAddress QVNetStreamSocket::GetRemoteAddress() const {
    std::lock_guard lock(mpSyncContext->mStateMutex);
    return mRemoteAddress;
}

// Connecting counts too, so Send can queue bytes early and DoWrite sends them once POLLOUT
// confirms the connection.
static bool QVNetDeliversData(QVNetSocketState state) {
    return state == kQVNetSocketState_Connecting || state == kQVNetSocketState_Connected ||
           state == kQVNetSocketState_CloseRequested;
}

// Each pass commits the previous copy under the lock, then picks the next contiguous piece; the
// first commits a step of 0. With 30 unwrapped bytes waiting and len 100, pass one copies 30, and
// pass two lowers mLevel to 0, sets mbReaderWaiting and returns 30. mReadPos is used outside the
// lock, so one thread at a time may be in here.
sint32 QVNetStreamSocket::Recv(void* buf, uint32 len) {
    if (!len)
        return 0;
    uint8* dst = (uint8*)buf;
    uint32 copied = 0;
    uint32 step = 0;
    for (;;) {
        uint32 level;
        {
            std::lock_guard lock(mpSyncContext->mStateMutex);
            if (!QVNetDeliversData(mState))
                return mState == kQVNetSocketState_ConnectRequested ? 0 : -1;
            const uint32 before = mRecvRing.mLevel;
            mRecvRing.mLevel -= step;
            // DoRead stops with mbReadable still set when the ring is full, and POLLIN is not
            // asked for then, so this request is what restarts it. Testing for the crossing avoids
            // a request on every small read.
            if (before > kResumeThreshold && mRecvRing.mLevel <= kResumeThreshold)
                RequestSocketUpdate_Locked();
            // Set under the same lock as the level check, so bytes that DoRead adds afterwards are
            // sure to raise an event.
            if (!mRecvRing.mLevel)
                mbReaderWaiting = true;
            level = mRecvRing.mLevel;
        }
        copied += step;
        if (!level || copied == len)
            return (sint32)copied;
        const uint32 pos = mRecvRing.mReadPos;
        step = len - copied;
        if (step > level)
            step = level;
        if (step > QVNetSocketRing::kCapacity - pos)
            step = QVNetSocketRing::kCapacity - pos;
        mRecvRing.mReadPos = mRecvRing.Get(pos, dst + copied, step);
    }
}

// Bytes go into free space first and reach DoWrite when the next pass adds step to mLevel. With 20
// bytes free, len 50 and nothing drained meanwhile, 20 is returned and mbWriterWaiting is set; the
// caller must offer the other 30 again.
sint32 QVNetStreamSocket::Send(const void* buf, uint32 len) {
    if (!len)
        return 0;
    const uint8* src = (const uint8*)buf;
    uint32 taken = 0;
    uint32 step = 0;
    for (;;) {
        uint32 level;
        {
            std::lock_guard lock(mpSyncContext->mStateMutex);
            if (!QVNetDeliversData(mState))
                return -1;
            const uint32 before = mSendRing.mLevel;
            mSendRing.mLevel += step;
            // Only a ring that was empty needs a nudge: while bytes are queued, DoWrite keeps
            // going or POLLOUT is asked for.
            if (!before && step)
                RequestSocketUpdate_Locked();
            taken += step;
            if (mSendRing.mLevel == QVNetSocketRing::kCapacity && taken < len)
                mbWriterWaiting = true;
            level = mSendRing.mLevel;
        }
        if (level == QVNetSocketRing::kCapacity || taken == len)
            return (sint32)taken;
        const uint32 pos = mSendRing.mWritePos;
        step = len - taken;
        if (step > QVNetSocketRing::kCapacity - level)
            step = QVNetSocketRing::kCapacity - level;
        if (step > QVNetSocketRing::kCapacity - pos)
            step = QVNetSocketRing::kCapacity - pos;
        mSendRing.mWritePos = mSendRing.Put(pos, src + taken, step);
    }
}

void QVNetStreamSocket::ShutdownSocket(bool send, bool receive) {
    std::lock_guard lock(mpSyncContext->mStateMutex);
    const bool newSend = send && !mbSendShutdownRequested;
    const bool newReceive = receive && !mbReceiveShutdownRequested;
    if (!newSend && !newReceive)
        return;
    mbSendShutdownRequested |= newSend;
    mbReceiveShutdownRequested |= newReceive;
    RequestSocketUpdate_Locked();
}

bool QVNetStreamSocket::InitSocket_Locked() {
    if (!SetNonBlocking_Locked())
        return false;
    fcntl(mDescriptor, F_SETFD, FD_CLOEXEC);
    SetStreamOptions_Locked();
    return true;
}

void QVNetStreamSocket::SetStreamOptions_Locked() {
    const int one = 1;
    setsockopt(mDescriptor, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    setsockopt(mDescriptor, SOL_SOCKET, SO_OOBINLINE, &one, sizeof one);
#ifdef SO_NOSIGPIPE
    setsockopt(mDescriptor, SOL_SOCKET, SO_NOSIGPIPE, &one, sizeof one);
#endif
}

void QVNetStreamSocket::ReadLocalAddress_Locked() {
    sockaddr_storage sa;
    socklen_t len = sizeof sa;
    if (!getsockname(mDescriptor, (sockaddr*)&sa, &len))
        mLocalAddress = QVSocketFromNativeAddress((const sockaddr*)&sa);
}

void QVNetStreamSocket::DoShutdowns_Locked() {
    if (mDescriptor < 0)
        return;
    // The sending side waits for an empty ring, since SHUT_WR would make the send of queued bytes
    // fail. DoWrite repeats this test when it has drained the ring.
    const bool sendDue = mbSendShutdownRequested && !mbSendShutdownDone && !mSendRing.mLevel;
    const bool receiveDue = mbReceiveShutdownRequested && !mbReceiveShutdownDone;
    if (!sendDue && !receiveDue)
        return;
    mbSendShutdownDone |= sendDue;
    mbReceiveShutdownDone |= receiveDue;
    shutdown(mDescriptor, sendDue && receiveDue ? SHUT_RDWR : sendDue ? SHUT_WR : SHUT_RD);
}

void QVNetStreamSocket::Update() {
    bool read = false;
    bool write = false;
    {
        std::lock_guard lock(mpSyncContext->mStateMutex);
        switch (mState) {
            case kQVNetSocketState_Accepted:
                // Data can move from now on: an owner that found none before hears of it.
                mState = kQVNetSocketState_Connected;
                mbEventPending = true;
                if (InitSocket_Locked())
                    ReadLocalAddress_Locked();
                break;

            case kQVNetSocketState_ConnectRequested: {
                mState = kQVNetSocketState_Connecting;
                if (!OpenDescriptor_Locked(mRemoteAddress.mType, SOCK_STREAM, IPPROTO_TCP))
                    break;
                if (mRemoteAddress.mType == kQVSocketAddressType_IPv6 && mbDualStack) {
                    const int zero = 0;
                    setsockopt(mDescriptor, IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof zero);
                }
                SetStreamOptions_Locked();
                const QVSocketNativeAddress native(mRemoteAddress);
                // A non-blocking connect normally gives EINPROGRESS. Even an immediate success
                // stays in Connecting until HandlePollEvents sees POLLOUT with SO_ERROR at 0.
                if (!connect(mDescriptor, native.GetSockAddr(), native.GetSockAddrLen()))
                    ReadLocalAddress_Locked();
                else if (errno != EINPROGRESS)
                    SetError_Locked();
                break;
            }

            case kQVNetSocketState_Connected:
                DoShutdowns_Locked();
                // Still set here, mbReadable means that DoRead stopped at a full ring, so reading
                // resumes without a new poll.
                read = mbReadable;
                write = mbWritable;
                break;

            case kQVNetSocketState_CloseRequested:
                DoShutdowns_Locked();
                if (mSendRing.mLevel)
                    write = mbWritable;
                else
                    FinishClose_Locked();
                break;

            case kQVNetSocketState_AbortRequested:
                if (mDescriptor >= 0) {
                    // Lingering with a time of 0 makes closing drop unsent data and reset the
                    // connection, so it has to be set before FinishClose_Locked.
                    const linger l{1, 0};
                    setsockopt(mDescriptor, SOL_SOCKET, SO_LINGER, &l, sizeof l);
                }
                FinishClose_Locked();
                break;

            default:
                break;
        }
    }
    if (read)
        DoRead();
    if (write)
        DoWrite();
    FlushEvent();
}

// The order matters: errors first, then POLLOUT, which may complete the connect, then POLLIN, and
// POLLHUP last, so that waiting bytes are read before the hang-up is recorded. The lock is dropped
// between steps, so each tests the state afresh.
void QVNetStreamSocket::HandlePollEvents(short revents) {
    bool failed;
    {
        std::lock_guard lock(mpSyncContext->mStateMutex);
        if (mDescriptor < 0)
            return;
        failed = HandlePollError_Locked(revents);
    }
    if (failed) {
        FlushEvent();
        return;
    }

    if (revents & POLLOUT) {
        {
            std::lock_guard lock(mpSyncContext->mStateMutex);
            if (mState == kQVNetSocketState_Connecting) {
                int err = 0;
                socklen_t len = sizeof err;
                // POLLOUT also comes for a connect that failed; SO_ERROR holds the outcome, for
                // instance ECONNREFUSED from a port nobody listens on.
                if (getsockopt(mDescriptor, SOL_SOCKET, SO_ERROR, &err, &len) || err) {
                    SetError_Locked();
                    failed = true;
                } else {
                    mState = kQVNetSocketState_Connected;
                    ReadLocalAddress_Locked();
                    mbEventPending = true;
                }
            }
            if (!failed)
                mbWritable = true;
        }
        if (failed) {
            FlushEvent();
            return;
        }
        DoWrite();
    }

    if (revents & POLLIN) {
        {
            std::lock_guard lock(mpSyncContext->mStateMutex);
            mbReadable = true;
        }
        DoRead();
    }

    if (revents & POLLHUP) {
        std::lock_guard lock(mpSyncContext->mStateMutex);
        if (mState == kQVNetSocketState_Connecting) {
            SetError_Locked();
        } else if (mDescriptor >= 0) {
            mbHungUp = true;
            if (!mbRemoteClosed) {
                mbRemoteClosed = true;
                mbEventPending = true;
            }
        }
    }

    FlushEvent();
}

// Reads until the system has no more, the ring is full or the stream ends. Bytes of one pass are
// added to mLevel at the start of the next. A full ring leaves mbReadable true, which Update
// relies on to resume.
void QVNetStreamSocket::DoRead() {
    uint32 received = 0;
    for (;;) {
        uint32 pos, room;
        int fd;
        {
            std::lock_guard lock(mpSyncContext->mStateMutex);
            if (received) {
                mRecvRing.mLevel += received;
                if (mbReaderWaiting) {
                    mbReaderWaiting = false;
                    mbEventPending = true;
                }
            }
            received = 0;
            if (!mbReadable || mDescriptor < 0)
                return;
            if (!mRecvRing.Free())
                return;
            pos = mRecvRing.mWritePos;
            room = mRecvRing.Free();
            fd = mDescriptor;
        }
        // One recv fills one contiguous stretch. With 100 bytes free and the position 10 before
        // the end, this pass takes up to 10; then the position wraps to 0 for the rest.
        if (room > QVNetSocketRing::kCapacity - pos)
            room = QVNetSocketRing::kCapacity - pos;
        const ssize_t n = recv(fd, mRecvRing.mpBuffer + pos, room, 0);
        std::lock_guard lock(mpSyncContext->mStateMutex);
        if (n < 0) {
            // Clearing mbReadable makes GetPollEvents_Locked ask for POLLIN again. EINTR leaves it
            // set, so the loop tries once more.
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                mbReadable = false;
            } else if (errno != EINTR) {
                mbReadable = false;
                SetError_Locked();
            }
            if (!mbReadable)
                return;
            continue;
        }
        if (n == 0) {
            // The peer's end of stream: reported once, and the descriptor, which stays
            // readable from now on, is no longer polled for reading.
            mbReadable = false;
            if (!mbRemoteClosed) {
                mbRemoteClosed = true;
                mbEventPending = true;
            }
            return;
        }
        received = (uint32)n;
        pos += received;
        mRecvRing.mWritePos = pos == QVNetSocketRing::kCapacity ? 0 : pos;
    }
}

// Space goes back to Send only when the next pass lowers mLevel, so bytes still being sent are
// never overwritten.
void QVNetStreamSocket::DoWrite() {
    uint32 sent = 0;
    for (;;) {
        uint32 pos, level;
        int fd;
        {
            std::lock_guard lock(mpSyncContext->mStateMutex);
            mSendRing.mLevel -= sent;
            sent = 0;
            if (mbWriterWaiting && mSendRing.mLevel <= kResumeThreshold) {
                mbWriterWaiting = false;
                mbEventPending = true;
            }
            if (!mbWritable || mDescriptor < 0)
                return;
            // Postponed requests are met here: with the last byte handed over, the send side is
            // shut down first and then a graceful close completes.
            if (!mSendRing.mLevel) {
                if (mbSendShutdownRequested && !mbSendShutdownDone) {
                    mbSendShutdownDone = true;
                    shutdown(mDescriptor, SHUT_WR);
                }
                if (mState == kQVNetSocketState_CloseRequested)
                    FinishClose_Locked();
                return;
            }
            pos = mSendRing.mReadPos;
            level = mSendRing.mLevel;
            fd = mDescriptor;
        }
        if (level > QVNetSocketRing::kCapacity - pos)
            level = QVNetSocketRing::kCapacity - pos;
        const ssize_t n = send(fd, mSendRing.mpBuffer + pos, level, MSG_NOSIGNAL);
        std::lock_guard lock(mpSyncContext->mStateMutex);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            mbWritable = false;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                SetError_Locked();
            return;
        }
        if (n == 0) {
            mbWritable = false;
            return;
        }
        sent = (uint32)n;
        pos += sent;
        mSendRing.mReadPos = pos == QVNetSocketRing::kCapacity ? 0 : pos;
    }
}

// During a graceful close the flags for reading, writing and connecting keep their default false,
// whatever the rings hold.
QVSocketStatus QVNetStreamSocket::GetSocketStatus_Locked() const {
    QVSocketStatus s;
    s.mbClosed = mState == kQVNetSocketState_Closed;
    s.mbRemoteClosed = mbRemoteClosed;
    s.mError = mError;
    if (mState != kQVNetSocketState_CloseRequested) {
        s.mbCanRead = mRecvRing.mLevel != 0;
        s.mbCanWrite = mSendRing.mLevel < QVNetSocketRing::kCapacity;
        s.mbConnecting = mState == kQVNetSocketState_Idle || mState == kQVNetSocketState_ConnectRequested ||
                         mState == kQVNetSocketState_Connecting;
    }
    return s;
}

int QVNetStreamSocket::GetPollEvents_Locked() const {
    if (mDescriptor < 0)
        return -1;
    switch (mState) {
        case kQVNetSocketState_Connecting:
            return POLLOUT;
        case kQVNetSocketState_Connected:
        case kQVNetSocketState_CloseRequested: {
            // A peer that hung up is left out (the host reports the hang-up whatever is
            // asked) unless queued data still has to go, whose failure then closes it.
            if (mbHungUp)
                return mSendRing.mLevel ? POLLOUT : -1;
            int events = 0;
            // poll reports a condition for as long as it lasts, so POLLIN is asked for only if a
            // read can follow; with a full ring it would return at once every time.
            if (!mbRemoteClosed && !mbReceiveShutdownDone && !mbReadable && mRecvRing.Free())
                events |= POLLIN;
            if (mSendRing.mLevel && !mbWritable)
                events |= POLLOUT;
            return events;
        }
        default:
            return 0;
    }
}

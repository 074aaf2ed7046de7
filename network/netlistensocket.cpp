/*
 * Accepts TCP connections ahead of the caller and holds at most one until it is taken. Update
 * opens, binds and listens; TryAccept_Locked then moves a connection from the backlog into
 * mWaitingDescriptor and marks an event as pending. Accept hands it over as a stream socket and
 * looks for the next one. mStateMutex guards the waiting descriptor, which this class owns until
 * Accept takes it out.
 */
#include <network/netsocket.h>

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

QVNetListenSocket::QVNetListenSocket(QVNetSocketSyncContext* context, const QVSocketAddress& address, bool dualStack)
    : QVNetSocketT(context), mBindAddress(address), mbDualStack(dualStack) {
    std::lock_guard lock(mpSyncContext->mStateMutex);
    mState = kQVNetSocketState_ListenRequested;
}

// A connection nobody took has no other owner, so it is closed here before the base class shuts
// down.
void QVNetListenSocket::Shutdown() {
    {
        std::lock_guard lock(mpSyncContext->mStateMutex);
        if (mWaitingDescriptor >= 0) {
            close(mWaitingDescriptor);
            mWaitingDescriptor = -1;
        }
    }
    QVNetSocket::Shutdown();
}

// Returns null if no connection waits or the worker has ended. Clearing mWaitingDescriptor under
// the lock passes the descriptor to this call alone, which must then give it to a stream socket or
// close it.
kqrefptr<IQVStreamSocket> QVNetListenSocket::Accept() {
    int fd;
    QVSocketAddress remote;
    {
        std::lock_guard lock(mpSyncContext->mStateMutex);
        fd = mWaitingDescriptor;
        remote = mWaitingAddress;
        mWaitingDescriptor = -1;
    }

    kqrefptr<IQVStreamSocket> result;
    if (fd >= 0) {
        // The worker pointer is cleared under the state lock when the worker thread ends; a
        // socket made after that would never be served.
        QVNetSocketWorker* worker;
        {
            std::lock_guard lock(mpSyncContext->mStateMutex);
            worker = mpSyncContext->mpWorker;
        }
        if (worker)
            result = worker->CreateStreamSocket(remote, fd);
        else
            close(fd);
    }

    std::lock_guard lock(mpSyncContext->mStateMutex);
    TryAccept_Locked();
    // Events are sent by FlushEvent, which is not called here, so a connection found just now
    // needs an update to be announced.
    if (mbEventPending)
        RequestSocketUpdate_Locked();
    return result;
}

void QVNetListenSocket::TryAccept_Locked() {
    // A second accept would overwrite the waiting descriptor and leak it.
    if (mWaitingDescriptor >= 0 || mDescriptor < 0 || mState != kQVNetSocketState_Listening)
        return;
    sockaddr_storage sa;
    socklen_t len = sizeof sa;
    const int fd = accept4(mDescriptor, (sockaddr*)&sa, &len, SOCK_CLOEXEC);
    if (fd >= 0) {
        mWaitingDescriptor = fd;
        mWaitingAddress = QVSocketFromNativeAddress((const sockaddr*)&sa);
        // These errors concern one attempt or one peer, such as a client that left before it was
        // accepted, and must not stop the listener. Others are recorded as socket errors.
        mbEventPending = true;
    } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED) {
        SetError_Locked();
    }
}

void QVNetListenSocket::Update() {
    {
        std::lock_guard lock(mpSyncContext->mStateMutex);
        switch (mState) {
            // A listener has no data to send first, so close and abort end alike.
            case kQVNetSocketState_AbortRequested:
            case kQVNetSocketState_CloseRequested:
                FinishClose_Locked();
                break;

            case kQVNetSocketState_ListenRequested: {
                mState = kQVNetSocketState_Listening;
                if (!OpenDescriptor_Locked(mBindAddress.mType, SOCK_STREAM, IPPROTO_TCP))
                    break;
                const int one = 1;
                // Has to come before bind to have an effect; it lets the port be bound again while
                // old connections on it linger in TIME_WAIT.
                setsockopt(mDescriptor, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
                // An IPv6 socket without dual stack serves IPv6 alone whatever the system's
                // default, so that an IPv4 socket can listen on the same port beside it.
                if (mBindAddress.mType == kQVSocketAddressType_IPv6) {
                    const int v6Only = mbDualStack ? 0 : 1;
                    // Must also precede bind, since the option cannot be changed on a bound
                    // socket.
                    if (setsockopt(mDescriptor, IPPROTO_IPV6, IPV6_V6ONLY, &v6Only, sizeof v6Only)) {
                        SetError_Locked();
                        break;
                    }
                }
                const QVSocketNativeAddress native(mBindAddress);
                if (bind(mDescriptor, native.GetSockAddr(), native.GetSockAddrLen())) {
                    SetError_Locked();
                    break;
                }
                if (listen(mDescriptor, 128)) {
                    SetError_Locked();
                    break;
                }
                // Clients may have connected since listen returned; one found now is announced by
                // the FlushEvent below.
                TryAccept_Locked();
                break;
            }

            default:
                break;
        }
    }
    FlushEvent();
}

void QVNetListenSocket::HandlePollEvents(short revents) {
    {
        std::lock_guard lock(mpSyncContext->mStateMutex);
        if (mDescriptor < 0)
            return;
        if (!HandlePollError_Locked(revents) && (revents & POLLIN))
            TryAccept_Locked();
    }
    FlushEvent();
}

QVSocketStatus QVNetListenSocket::GetSocketStatus_Locked() const {
    QVSocketStatus s;
    s.mbClosed = mState == kQVNetSocketState_Closed;
    s.mbCanAccept = mWaitingDescriptor >= 0;
    s.mError = mError;
    return s;
}

// Returns -1 when there is nothing to poll, and 0 while polling is held back.
int QVNetListenSocket::GetPollEvents_Locked() const {
    if (mDescriptor < 0 || mState != kQVNetSocketState_Listening)
        return -1;
    // While a connection waits to be taken, the next one stays in the backlog.
    return mWaitingDescriptor >= 0 ? 0 : POLLIN;
}

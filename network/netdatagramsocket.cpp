/*
 * Moves UDP datagrams between a caller and the kernel through two ring buffers, so that RecvFrom
 * and SendTo make no network calls themselves. A record is a 2-byte length, an address and the
 * payload. Update and HandlePollEvents run DoRead, which fills the receive ring, and DoWrite,
 * which empties the send ring. Bytes are copied without the lock; only mLevel, changed under
 * mStateMutex, tells the other side that a record or its space may be used. Each ring therefore
 * allows one reader and one writer at a time.
 */
#include <network/netsocket.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// Only notes the request; the descriptor is opened and bound by the first Update, so errors from
// that show up later in the socket status.
QVNetDatagramSocket::QVNetDatagramSocket(QVNetSocketSyncContext* context, const QVSocketAddress& address,
                                         bool dualStack)
    : QVNetSocketT(context), mBindAddress(address), mbDualStack(dualStack), mSendRing(kSendCapacity) {
    std::lock_guard lock(mpSyncContext->mStateMutex);
    mState = kQVNetSocketState_ConnectRequested;
}

static bool QVNetDatagramOpen(QVNetSocketState state) {
    return state == kQVNetSocketState_ConnectRequested || state == kQVNetSocketState_Connected;
}

// Returns the size of the next datagram that fits, 0 for an empty one, or -1 if none waits or the
// socket is not open. Each pass copies a record unlocked and the next one gives its space back. A
// datagram too long for the buffer is skipped: with capacity 100 and records of 300 and 40 bytes
// waiting, the first is lost and 40 is returned.
sint32 QVNetDatagramSocket::RecvFrom(QVSocketAddress& sender, void* buf, uint32 capacity) {
    uint32 taken = 0;  // size of the record read in the previous pass
    sint32 copied = -1;
    for (;;) {
        {
            std::lock_guard lock(mpSyncContext->mStateMutex);
            if (!QVNetDatagramOpen(mState))
                return -1;
            const uint32 before = mRecvRing.mLevel;
            mRecvRing.mLevel -= taken;
            // DoRead stops when the ring lacks room for a largest record. Only the step across the
            // threshold asks for an update to start it again, not each datagram taken below it.
            if (before > kResumeThreshold && mRecvRing.mLevel <= kResumeThreshold)
                RequestSocketUpdate_Locked();
            if (copied >= 0)
                return copied;
            if (!mRecvRing.mLevel) {
                // Set under the same lock as the empty check, so a record added right afterwards
                // is sure to see the flag in DoRead and raise an event.
                mbReaderWaiting = true;
                return -1;
            }
        }
        uint16 len;
        uint32 pos = mRecvRing.Get(mRecvRing.mReadPos, &len, 2);
        pos = mRecvRing.Get(pos, &sender, sizeof sender);
        if (len <= capacity) {
            pos = mRecvRing.Get(pos, buf, len);
            copied = len;
        } else {
            pos = mRecvRing.Get(pos, nullptr, len);
        }
        mRecvRing.mReadPos = pos;
        taken = kHeaderSize + len;
    }
}

// False means that the datagram is too long or the socket is not open. When the ring is full the
// datagram is dropped and the result is still true; DoWrite raises an event once there is room
// again.
bool QVNetDatagramSocket::SendTo(const QVSocketAddress& dest, const void* data, uint32 len) {
    if (len > kQVMaxDatagramSize)
        return false;
    QVSocketAddress to = dest;
    // An IPv6 socket can send only to IPv6 addresses, so an IPv4 destination is put in its
    // IPv4-in-IPv6 form.
    if (mBindAddress.mType == kQVSocketAddressType_IPv6 && dest.mType == kQVSocketAddressType_IPv4)
        to = QVSocketAddress::CreateIPv4InIPv6(dest);

    const uint32 size = kHeaderSize + len;
    {
        std::lock_guard lock(mpSyncContext->mStateMutex);
        if (!QVNetDatagramOpen(mState))
            return false;
        if (mSendRing.Free() < size) {
            mbWriterWaiting = true;
            return true;
        }
    }
    const uint16 len16 = (uint16)len;
    uint32 pos = mSendRing.Put(mSendRing.mWritePos, &len16, 2);
    pos = mSendRing.Put(pos, &to, sizeof to);
    pos = mSendRing.Put(pos, data, len);

    std::lock_guard lock(mpSyncContext->mStateMutex);
    // The lock was released for the copy, so the state may have changed. Returning before mLevel
    // grows leaves the record invisible to DoWrite.
    if (!QVNetDatagramOpen(mState))
        return false;
    mSendRing.mWritePos = pos;
    const uint32 before = mSendRing.mLevel;
    mSendRing.mLevel += size;
    // Only the first record of an empty ring needs a wake-up. With more queued, DoWrite either
    // finds the new one on its next pass or is waiting for POLLOUT.
    if (!before)
        RequestSocketUpdate_Locked();
    return true;
}

void QVNetDatagramSocket::Update() {
    bool read = false;
    bool write = false;
    {
        std::lock_guard lock(mpSyncContext->mStateMutex);
        switch (mState) {
            case kQVNetSocketState_ConnectRequested: {
                mState = kQVNetSocketState_Connected;
                if (!OpenDescriptor_Locked(mBindAddress.mType, SOCK_DGRAM, IPPROTO_UDP))
                    break;
                // Dual stack is an option of IPv6 sockets alone; an IPv4 socket ignores it.
                if (mbDualStack && mBindAddress.mType == kQVSocketAddressType_IPv6) {
                    const int zero = 0;
                    if (setsockopt(mDescriptor, IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof zero))
                        SetError_Locked();
                }
                // Without an address to bind, the system picks the local port at the first send.
                if (mBindAddress.IsNonZero()) {
                    const QVSocketNativeAddress native(mBindAddress);
                    if (bind(mDescriptor, native.GetSockAddr(), native.GetSockAddrLen()))
                        SetError_Locked();
                }
                if (mError == kQVSocketError_None) {
                    read = mbDgReadable;
                    write = mbDgWritable;
                }
                break;
            }

            case kQVNetSocketState_Connected:
                read = mbDgReadable;
                write = mbDgWritable;
                break;

            case kQVNetSocketState_AbortRequested:
                FinishClose_Locked();
                break;

            // A close lets the queued datagrams go out first, and DoWrite finishes it when the
            // ring is empty; an abort above drops them.
            case kQVNetSocketState_CloseRequested:
                if (mSendRing.mLevel)
                    write = mbDgWritable;
                else
                    FinishClose_Locked();
                break;

            default:
                break;
        }
    }
    // Both run after the lock is released because they take it themselves.
    if (read)
        DoRead();
    if (write)
        DoWrite();
    FlushEvent();
}

void QVNetDatagramSocket::HandlePollEvents(short revents) {
    bool failed;
    {
        std::lock_guard lock(mpSyncContext->mStateMutex);
        if (mDescriptor < 0)
            return;
        failed = HandlePollError_Locked(revents);
        if (!failed) {
            // The flag stays set until a call reports that it would block, so DoRead can be
            // resumed by Update without another poll.
            if (revents & POLLIN)
                mbDgReadable = true;
            if (revents & POLLOUT)
                mbDgWritable = true;
        }
    }
    if (!failed) {
        if (revents & POLLIN)
            DoRead();
        if (revents & POLLOUT)
            DoWrite();
    }
    FlushEvent();
}

void QVNetDatagramSocket::DoRead() {
    uint8 payload[kQVMaxDatagramSize];
    uint32 added = 0;
    for (;;) {
        int fd;
        {
            std::lock_guard lock(mpSyncContext->mStateMutex);
            // Publishes the record stored by the previous pass. It is cleared below so that a pass
            // ended by EINTR or a cut datagram does not count it again.
            if (added) {
                mRecvRing.mLevel += added;
                if (mbReaderWaiting) {
                    mbReaderWaiting = false;
                    mbEventPending = true;
                }
            }
            added = 0;
            // Room for the largest record is required before receiving, since the size is known
            // only afterwards and a datagram taken from the kernel cannot be put back.
            if (!mbDgReadable || mDescriptor < 0 || mRecvRing.Free() < kMaxRecordSize)
                return;
            fd = mDescriptor;
        }

        sockaddr_storage sa;
        iovec iov{payload, sizeof payload};
        msghdr msg{};
        msg.msg_name = &sa;
        msg.msg_namelen = sizeof sa;
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        const ssize_t n = recvmsg(fd, &msg, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            std::lock_guard lock(mpSyncContext->mStateMutex);
            mbDgReadable = false;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                SetError_Locked();
            return;
        }
        // A datagram longer than the largest record would arrive cut short as if whole.
        if (msg.msg_flags & MSG_TRUNC)
            continue;

        const QVSocketAddress from = QVSocketFromNativeAddress((const sockaddr*)&sa);
        const uint16 len = (uint16)n;
        uint32 pos = mRecvRing.Put(mRecvRing.mWritePos, &len, 2);
        pos = mRecvRing.Put(pos, &from, sizeof from);
        mRecvRing.mWritePos = mRecvRing.Put(pos, payload, len);
        added = kHeaderSize + len;
    }
}

void QVNetDatagramSocket::DoWrite() {
    uint8 payload[kQVMaxDatagramSize];
    uint32 sent = 0;
    for (;;) {
        int fd;
        {
            std::lock_guard lock(mpSyncContext->mStateMutex);
            // Gives back the space of the record sent in the previous pass; until then SendTo must
            // not overwrite it.
            mSendRing.mLevel -= sent;
            sent = 0;
            if (mbWriterWaiting && mSendRing.mLevel <= kWriterThreshold) {
                mbWriterWaiting = false;
                mbEventPending = true;
            }
            if (!mbDgWritable || mDescriptor < 0 || mSendRing.mLevel < kHeaderSize) {
                // The last queued datagram has left, so a close that waited for it can end now.
                if (mState == kQVNetSocketState_CloseRequested && !mSendRing.mLevel)
                    FinishClose_Locked();
                return;
            }
            fd = mDescriptor;
        }

        uint16 len;
        QVSocketAddress to;
        uint32 pos = mSendRing.Get(mSendRing.mReadPos, &len, 2);
        pos = mSendRing.Get(pos, &to, sizeof to);
        pos = mSendRing.Get(pos, payload, len);
        const QVSocketNativeAddress native(to);
        const ssize_t n = sendto(fd, payload, len, MSG_NOSIGNAL, native.GetSockAddr(), native.GetSockAddrLen());
        if (n < 0) {
            // mReadPos has not moved, so the retry reads the same record again. The same holds
            // after EAGAIN, where the record waits for POLLOUT.
            if (errno == EINTR)
                continue;
            std::lock_guard lock(mpSyncContext->mStateMutex);
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                mbDgWritable = false;
            else
                SetError_Locked();
            return;
        }
        mSendRing.mReadPos = pos;
        sent = kHeaderSize + len;
    }
}

QVSocketStatus QVNetDatagramSocket::GetSocketStatus_Locked() const {
    QVSocketStatus s;
    s.mbClosed = mState == kQVNetSocketState_Closed;
    s.mbConnecting = mState == kQVNetSocketState_ConnectRequested;
    s.mbCanRead = mRecvRing.mLevel != 0;
    s.mbCanWrite = mSendRing.mLevel <= kWriterThreshold;
    s.mError = mError;
    return s;
}

// Returns -1 without a descriptor and 0 when there is nothing to wait for. A direction already
// marked ready is not polled, as poll would report it again at once while the ring is full.
int QVNetDatagramSocket::GetPollEvents_Locked() const {
    if (mDescriptor < 0)
        return -1;
    int events = 0;
    if (mState == kQVNetSocketState_Connected && !mbDgReadable && mRecvRing.Free() >= kMaxRecordSize)
        events |= POLLIN;
    // Not tied to the connected state, so a closing socket can still drain its send ring.
    if (mSendRing.mLevel >= kHeaderSize && !mbDgWritable)
        events |= POLLOUT;
    return events;
}

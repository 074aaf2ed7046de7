#include <network/netsocket.h>

#include <base/exception.h>
#include <core/asyncdispatcher.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

QVNetSocketRing::QVNetSocketRing(uint32 capacity) : mCapacity(capacity) {
    mpBuffer = (uint8*)malloc(capacity);
    if (!mpBuffer)
        throw KQAllocationFailedException(capacity);
}

QVNetSocketRing::~QVNetSocketRing() { free(mpBuffer); }

// Calls fn(offset in the buffer, offset in the caller's bytes, count) for each piece of len
// bytes from pos, and returns the position after them.
template<class Fn>
static uint32 QVNetRingWalk(uint32 capacity, uint32 pos, uint32 len, Fn&& fn) {
    uint32 done = 0;
    while (done < len) {
        const uint32 n = std::min(len - done, capacity - pos);
        fn(pos, done, n);
        done += n;
        pos += n;
        if (pos == capacity)
            pos = 0;
    }
    return pos;
}

uint32 QVNetSocketRing::Put(uint32 pos, const void* src, uint32 len) {
    return QVNetRingWalk(mCapacity, pos, len,
                         [&](uint32 at, uint32 from, uint32 n) { memcpy(mpBuffer + at, (const uint8*)src + from, n); });
}

uint32 QVNetSocketRing::Get(uint32 pos, void* dst, uint32 len) const {
    return QVNetRingWalk(mCapacity, pos, len, [&](uint32 at, uint32 to, uint32 n) {
        if (dst)
            memcpy((uint8*)dst + to, mpBuffer + at, n);
    });
}

QVNetSocket::QVNetSocket(QVNetSocketSyncContext* context) : mpSyncContext(context) {}

QVNetSocket::~QVNetSocket() {
    if (mDescriptor >= 0)
        close(mDescriptor);
}

int QVNetSocket::Release() {
    // The count drops under the state lock, so that the worker, which looks for sockets held by
    // its table alone under the same lock, cannot remove this one between the drop and the
    // update request.
    kqrefptr<QVNetSocketSyncContext> context(mpSyncContext);
    int rc;
    {
        std::lock_guard lock(context->mStateMutex);
        rc = __atomic_sub_fetch(&mRefCount, 1, __ATOMIC_ACQ_REL);
        if (rc == 1)
            RequestSocketUpdate_Locked();
    }
    if (!rc)
        delete this;
    return rc;
}

void QVNetSocket::RequestSocketUpdate_Locked() {
    if (QVNetSocketWorker* worker = mpSyncContext->mpWorker)
        worker->RequestSocketUpdate_Locked(this);
}

void QVNetSocket::SetOnEvent(IQVAsyncDispatcher* dispatcher, QVSocketEventFn fn, bool callIfReady) {
    {
        std::lock_guard lock(mpSyncContext->mCallbackMutex);
        if (mpDispatcher)
            mpDispatcher->Cancel(&mCancellationToken);
        mpDispatcher = dispatcher;
        fn.swap(mEventFn);
    }
    fn = {};

    if (!callIfReady)
        return;

    // The current status, whatever it is: a change the worker saw before the function was set
    // (a connect that finished in between, for one) was delivered to nobody.
    const QVSocketStatus status = GetSocketStatus();
    std::lock_guard lock(mpSyncContext->mCallbackMutex);
    if (mEventFn)
        mEventFn(status);
}

QVSocketStatus QVNetSocket::GetSocketStatus() const {
    std::lock_guard lock(mpSyncContext->mStateMutex);
    return GetSocketStatus_Locked();
}

void QVNetSocket::CloseSocket(bool force) {
    std::lock_guard lock(mpSyncContext->mStateMutex);
    switch (mState) {
        case kQVNetSocketState_AbortRequested:
        case kQVNetSocketState_Closed:
            return;
        case kQVNetSocketState_CloseRequested:
            if (!force)
                return;
            mState = kQVNetSocketState_AbortRequested;
            break;
        default:
            if (force) {
                mState = kQVNetSocketState_AbortRequested;
            } else {
                mState = kQVNetSocketState_CloseRequested;
                mbReceiveShutdownRequested = true;
            }
            break;
    }
    RequestSocketUpdate_Locked();
}

void QVNetSocket::PollSocket() {
    {
        std::lock_guard lock(mpSyncContext->mStateMutex);
        mbEventPending = true;
    }
    FlushEvent();
}

void QVNetSocket::Shutdown() {
    QVSocketEventFn fn;
    {
        std::lock_guard lock(mpSyncContext->mCallbackMutex);
        if (mpDispatcher)
            mpDispatcher->Cancel(&mCancellationToken);
        mpDispatcher = nullptr;
        fn.swap(mEventFn);
    }
    {
        std::lock_guard lock(mpSyncContext->mStateMutex);
        CloseDescriptor_Locked();
    }
}

void QVNetSocket::FlushEvent() {
    {
        std::lock_guard lock(mpSyncContext->mStateMutex);
        if (!mbEventPending)
            return;
        mbEventPending = false;
    }

    const QVSocketStatus status = GetSocketStatus();

    std::lock_guard lock(mpSyncContext->mCallbackMutex);
    if (!mEventFn)
        return;
    if (mpDispatcher) {
        kqrefptr<QVNetSocket> self(this);
        mpDispatcher->Queue(&mCancellationToken, [self = std::move(self), status] {
            std::lock_guard lock(self->mpSyncContext->mCallbackMutex);
            if (self->mEventFn)
                self->mEventFn(status);
        });
    } else {
        mEventFn(status);
    }
}

void QVNetSocket::SetError_Locked() {
    if (mError == kQVSocketError_None) {
        mError = kQVSocketError_Failed;
        mbEventPending = true;
    }
    if (mState != kQVNetSocketState_AbortRequested && mState != kQVNetSocketState_Closed) {
        mState = kQVNetSocketState_AbortRequested;
        RequestSocketUpdate_Locked();
    }
}

bool QVNetSocket::OpenDescriptor_Locked(QVSocketAddressType family, int type, int protocol) {
    if (family == kQVSocketAddressType_IPv6)
        mDescriptor = socket(AF_INET6, type | SOCK_CLOEXEC, protocol);
    else if (family == kQVSocketAddressType_IPv4)
        mDescriptor = socket(AF_INET, type | SOCK_CLOEXEC, protocol);
    if (mDescriptor < 0) {
        SetError_Locked();
        return false;
    }
    return SetNonBlocking_Locked();
}

bool QVNetSocket::SetNonBlocking_Locked() {
    const int flags = fcntl(mDescriptor, F_GETFL);
    if (flags < 0 || fcntl(mDescriptor, F_SETFL, flags | O_NONBLOCK) < 0) {
        SetError_Locked();
        return false;
    }
    return true;
}

bool QVNetSocket::HandlePollError_Locked(short revents) {
    if (!(revents & POLLERR))
        return false;
    int err = 0;
    socklen_t len = sizeof err;
    getsockopt(mDescriptor, SOL_SOCKET, SO_ERROR, &err, &len);
    SetError_Locked();
    return true;
}

void QVNetSocket::CloseDescriptor_Locked() {
    if (mDescriptor >= 0) {
        close(mDescriptor);
        mDescriptor = -1;
    }
}

void QVNetSocket::FinishClose_Locked() {
    CloseDescriptor_Locked();
    mbEventPending = true;
    mState = kQVNetSocketState_Closed;
    RequestSocketUpdate_Locked();
}

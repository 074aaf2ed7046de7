#include <network/netsocket.h>

#include <base/exception.h>
#include <core/asyncdispatcher.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unistd.h>

QVNetSocketRing::QVNetSocketRing() {
    mpBuffer = (uint8*)malloc(kCapacity);
    if (!mpBuffer)
        throw KQAllocationFailedException(kCapacity);
}

QVNetSocketRing::~QVNetSocketRing() { free(mpBuffer); }

uint32 QVNetSocketRing::Put(uint32 pos, const void* src, uint32 len) {
    const uint8* p = (const uint8*)src;
    while (len) {
        const uint32 n = len < kCapacity - pos ? len : kCapacity - pos;
        memcpy(mpBuffer + pos, p, n);
        p += n;
        len -= n;
        pos += n;
        if (pos == kCapacity)
            pos = 0;
    }
    return pos;
}

uint32 QVNetSocketRing::Get(uint32 pos, void* dst, uint32 len) const {
    uint8* p = (uint8*)dst;
    while (len) {
        const uint32 n = len < kCapacity - pos ? len : kCapacity - pos;
        if (p) {
            memcpy(p, mpBuffer + pos, n);
            p += n;
        }
        len -= n;
        pos += n;
        if (pos == kCapacity)
            pos = 0;
    }
    return pos;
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

    QVSocketStatus status;
    {
        std::lock_guard lock(mpSyncContext->mStateMutex);
        if (!mbReaderWaiting || mbWriterWaiting)
            status = GetSocketStatus_Locked();
        else
            return;
    }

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

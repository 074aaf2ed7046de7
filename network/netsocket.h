// Host sockets: one worker thread owns every descriptor, waits on all of them in one poll, and
// moves data between them and fixed rings in the sockets. The owners (devices on the emulation
// thread) only copy into and out of the rings; every other request is recorded in the socket
// and handed to the worker by waking it through a pipe.
#pragma once

#include <base/refcount.h>
#include <base/thread.h>
#include <network/socket.h>

class QVNetSocketWorker;

// Shared by the worker and every host socket. The layer never takes the callback lock while
// it holds the state lock; an event function runs under the callback lock and may call socket
// operations, which then take the state lock.
class QVNetSocketSyncContext final : public kqrefcount {
public:
    KQCriticalSection mStateMutex;     // states, flags, levels, addresses, the worker's table
    KQCriticalSection mCallbackMutex;  // dispatchers, tokens and event functions
    QVNetSocketWorker* mpWorker = nullptr;  // cleared when the worker thread ends
};

// A ring of bytes with one writer and one reader; the level changes only under the state lock,
// the bytes are copied without it. Stream rings have the default capacity.
struct QVNetSocketRing {
    static constexpr uint32 kCapacity = 4096;

    explicit QVNetSocketRing(uint32 capacity = kCapacity);  // throws KQAllocationFailedException
    ~QVNetSocketRing();
    QVNetSocketRing(const QVNetSocketRing&) = delete;
    QVNetSocketRing& operator=(const QVNetSocketRing&) = delete;

    uint32 Free() const { return mCapacity - mLevel; }

    // Copies len bytes at pos (wrapping) and returns the position after them.
    uint32 Put(uint32 pos, const void* src, uint32 len);
    uint32 Get(uint32 pos, void* dst, uint32 len) const;

    const uint32 mCapacity;
    uint8* mpBuffer;
    uint32 mLevel = 0;
    uint32 mReadPos = 0;
    uint32 mWritePos = 0;
};

enum QVNetSocketState : uint8 {
    kQVNetSocketState_Idle = 0,
    kQVNetSocketState_ListenRequested = 1,
    kQVNetSocketState_Listening = 2,
    kQVNetSocketState_Accepted = 3,
    kQVNetSocketState_ConnectRequested = 4,  // or open requested (datagram)
    kQVNetSocketState_Connecting = 5,
    kQVNetSocketState_Connected = 6,  // or open (datagram)
    kQVNetSocketState_AbortRequested = 7,
    kQVNetSocketState_CloseRequested = 8,
    kQVNetSocketState_Closed = 9,
};

class QVNetSocket : public kqrefcounted<IQVSocket> {
public:
    explicit QVNetSocket(QVNetSocketSyncContext* context);
    QVNetSocket(const QVNetSocket&) = delete;
    QVNetSocket& operator=(const QVNetSocket&) = delete;

    // Dropping to one reference leaves the socket to the worker's table alone: the worker then
    // removes and closes it.
    int Release() override;

    void SetOnEvent(IQVAsyncDispatcher* dispatcher, QVSocketEventFn fn, bool callIfReady) override;
    QVSocketStatus GetSocketStatus() const override;
    void CloseSocket(bool force) override;
    void PollSocket() override;

    ~QVNetSocket() override;

    // Worker side: forgets the event function and closes the descriptor; reports nothing more.
    virtual void Shutdown();
    virtual void Update() {}
    virtual void HandlePollEvents(short revents) { (void)revents; }
    virtual QVSocketStatus GetSocketStatus_Locked() const = 0;

    // What the worker's poll asks of the descriptor: poll events, or -1 to leave the
    // descriptor out of the poll set.
    virtual int GetPollEvents_Locked() const = 0;

    int GetDescriptor_Locked() const { return mDescriptor; }
    int GetSlot_Locked() const { return mSlot; }
    void SetSlot_Locked(int slot) { mSlot = slot; }
    QVNetSocketState GetState_Locked() const { return mState; }
    int GetRefCount() const { return __atomic_load_n(&mRefCount, __ATOMIC_ACQUIRE); }

    void RequestSocketUpdate_Locked();

protected:
    void FlushEvent();
    // A failed system call: error 1 (the first error sticks), then an abortive close.
    void SetError_Locked();
    void CloseDescriptor_Locked();
    // A non-blocking descriptor of the address's family; false (the socket failing) for no
    // address or a failed call.
    bool OpenDescriptor_Locked(QVSocketAddressType family, int type, int protocol);
    bool SetNonBlocking_Locked();
    // POLLERR: the pending error is read (and not kept) and the socket fails; true then.
    bool HandlePollError_Locked(short revents);
    // Closes the descriptor, reports and marks the socket closed.
    void FinishClose_Locked();

    kqrefptr<QVNetSocketSyncContext> mpSyncContext;
    QVNetSocketState mState = kQVNetSocketState_Idle;
    int mDescriptor = -1;
    bool mbSendShutdownRequested = false;
    bool mbReceiveShutdownRequested = false;
    bool mbSendShutdownDone = false;
    bool mbReceiveShutdownDone = false;
    bool mbReadable = false;
    bool mbWritable = false;
    bool mbReaderWaiting = true;
    bool mbWriterWaiting = true;
    bool mbEventPending = false;
    QVSocketError mError = kQVSocketError_None;
    int mSlot = -1;

    IQVAsyncDispatcher* mpDispatcher = nullptr;
    uint64 mCancellationToken = 0;
    QVSocketEventFn mEventFn;
};

// Joins the base with one of the public interfaces, whose socket operations forward to it.
template<class T>
class QVNetSocketT : public QVNetSocket, public T {
public:
    using QVNetSocket::QVNetSocket;

    int AddRef() override { return QVNetSocket::AddRef(); }
    int Release() override { return QVNetSocket::Release(); }
    void SetOnEvent(IQVAsyncDispatcher* dispatcher, QVSocketEventFn fn, bool callIfReady) override {
        QVNetSocket::SetOnEvent(dispatcher, static_cast<QVSocketEventFn&&>(fn), callIfReady);
    }
    QVSocketStatus GetSocketStatus() const override { return QVNetSocket::GetSocketStatus(); }
    void CloseSocket(bool force) override { QVNetSocket::CloseSocket(force); }
    void PollSocket() override { QVNetSocket::PollSocket(); }
};

class QVNetStreamSocket final : public QVNetSocketT<IQVStreamSocket> {
public:
    explicit QVNetStreamSocket(QVNetSocketSyncContext* context);

    // In the idle state only: the worker creates the descriptor and connects.
    void Connect(const QVSocketAddress& address, bool dualStack);
    // Takes over a descriptor from accept; the worker sets it up.
    void InitAccepted_Locked(const QVSocketAddress& remote, int descriptor);

    QVSocketAddress GetLocalAddress() const override;
    QVSocketAddress GetRemoteAddress() const override;
    sint32 Recv(void* buf, uint32 len) override;
    sint32 Send(const void* buf, uint32 len) override;
    void ShutdownSocket(bool send, bool receive) override;

    void Update() override;
    void HandlePollEvents(short revents) override;
    QVSocketStatus GetSocketStatus_Locked() const override;
    int GetPollEvents_Locked() const override;

    static constexpr uint32 kResumeThreshold = 2048;

private:
    // Sets an accepted descriptor up: non-blocking, then the stream options.
    bool InitSocket_Locked();
    void SetStreamOptions_Locked();
    void ReadLocalAddress_Locked();
    void DoShutdowns_Locked();
    void DoRead();
    void DoWrite();

    bool mbRemoteClosed = false;
    bool mbHungUp = false;  // the host reported the end of the connection; left out of the poll
    bool mbDualStack = false;
    QVSocketAddress mLocalAddress;
    QVSocketAddress mRemoteAddress;
    QVNetSocketRing mRecvRing;
    QVNetSocketRing mSendRing;
};

class QVNetListenSocket final : public QVNetSocketT<IQVListenSocket> {
public:
    QVNetListenSocket(QVNetSocketSyncContext* context, const QVSocketAddress& address, bool dualStack);

    kqrefptr<IQVStreamSocket> Accept() override;

    void Shutdown() override;
    void Update() override;
    void HandlePollEvents(short revents) override;
    QVSocketStatus GetSocketStatus_Locked() const override;
    int GetPollEvents_Locked() const override;

private:
    void TryAccept_Locked();

    QVSocketAddress mBindAddress;
    QVSocketAddress mWaitingAddress;
    int mWaitingDescriptor = -1;
    bool mbDualStack;
};

class QVNetDatagramSocket final : public QVNetSocketT<IQVDatagramSocket> {
public:
    QVNetDatagramSocket(QVNetSocketSyncContext* context, const QVSocketAddress& address, bool dualStack);

    sint32 RecvFrom(QVSocketAddress& sender, void* buf, uint32 capacity) override;
    bool SendTo(const QVSocketAddress& dest, const void* data, uint32 len) override;

    void Update() override;
    void HandlePollEvents(short revents) override;
    QVSocketStatus GetSocketStatus_Locked() const override;
    int GetPollEvents_Locked() const override;

    uint32 GetRecvLevel_Locked() const { return mRecvRing.mLevel; }

    // A record in a ring: 2 bytes of length, the 24-byte address, the payload.
    static constexpr uint32 kHeaderSize = 2 + sizeof(QVSocketAddress);
    static constexpr uint32 kMaxRecordSize = kHeaderSize + kQVMaxDatagramSize;
    static constexpr uint32 kResumeThreshold = QVNetSocketRing::kCapacity - kMaxRecordSize;
    // The owner may send a burst faster than the worker wakes (or than the host takes it): the
    // send ring keeps 41 of the largest datagrams, so that only a longer burst loses any.
    static constexpr uint32 kSendCapacity = 65536;
    // Can write: room for the largest datagram.
    static constexpr uint32 kWriterThreshold = kSendCapacity - kMaxRecordSize;

private:
    void DoRead();
    void DoWrite();

    bool mbDgReadable = false;
    bool mbDgWritable = true;
    QVSocketAddress mBindAddress;
    bool mbDualStack;
    QVNetSocketRing mRecvRing;
    QVNetSocketRing mSendRing;
};

// The thread that owns every host descriptor (at most kMaxSockets sockets of all kinds).
class QVNetSocketWorker final : public KQThread {
public:
    static constexpr int kMaxSockets = 63;

    QVNetSocketWorker();
    ~QVNetSocketWorker();

    bool Init();
    void Shutdown();

    kqrefptr<QVNetStreamSocket> CreateStreamSocket();
    kqrefptr<QVNetStreamSocket> CreateStreamSocket(const QVSocketAddress& remote, int descriptor);
    kqrefptr<QVNetListenSocket> CreateListenSocket(const QVSocketAddress& address, bool dualStack);
    kqrefptr<QVNetDatagramSocket> CreateDatagramSocket(const QVSocketAddress& address, bool dualStack);

    bool RegisterSocket_Locked(QVNetSocket* socket);
    void RequestSocketUpdate_Locked(QVNetSocket* socket);
    void WakeWorker();

    QVNetSocketSyncContext& GetSyncContext() { return *mpSyncContext; }
    int GetSocketCount_Locked() const { return mSocketCount; }
    uint64 GetUpdateMask_Locked() const { return mUpdateMask; }
    // Bytes written to the wake pipe since the start (read under the state lock).
    uint64 GetWakeWriteCount_Locked() const { return mWakeWrites; }

private:
    void ThreadRun() override;
    template<class T>
    kqrefptr<T> Register(T* socket);

    kqrefptr<QVNetSocketSyncContext> mpSyncContext;
    KQCriticalSection mMutex;
    bool mbExitRequested = false;
    bool mbWakePending = false;
    int mWakeReadFd = -1;
    int mWakeWriteFd = -1;
    uint8 mSocketCount = 0;
    kqrefptr<QVNetSocket> mSockets[kMaxSockets];
    uint64 mUpdateMask = 0;
    uint64 mWakeWrites = 0;
};

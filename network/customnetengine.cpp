// The custom device's device-server engine: one TCP connection to 127.0.0.1, reconnected 1.0 s
// after a close or a failed creation. The socket's event function runs on the socket's worker
// thread; it only copies the status, sets flags, raises the signal and calls the device's notify
// function (which hands over to the emulation thread). Every wait for the peer is bounded.
#include <network/customnetengine.h>

#include <base/thread.h>
#include <core/timerservice.h>
#include <network/hostsockets.h>
#include <network/socket.h>

#include <chrono>
#include <mutex>

namespace {

class QVDeviceCustomNetworkEngine final : public kqrefcounted<IQVDeviceCustomNetworkEngine> {
public:
    QVDeviceCustomNetworkEngine(uint16 port, IQVTimerService& timers, kqfunction<void()> notify, float waitSeconds)
        : mPort(port), mNotify(std::move(notify)), mpTimers(&timers), mWaitSeconds(waitSeconds) {}
    ~QVDeviceCustomNetworkEngine() override { Shutdown(); }

    void Connect();

    void Shutdown() override;
    bool IsConnected() override;
    bool WaitForFirstConnectionAttempt() override;
    bool Restore() override;
    bool Send(const void* data, uint32 length) override;
    bool Recv(void* data, uint32 length) override;
    bool SetRecvNotifyEnabled() override;

private:
    kqrefptr<IQVStreamSocket> GetSocket() {
        std::lock_guard lock(mMutex);
        return mpSocket;
    }
    std::chrono::steady_clock::time_point Deadline() const {
        return std::chrono::steady_clock::now() +
               std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(mWaitSeconds));
    }
    // The socket's status now (an event may carry an older one), failures counted as closed.
    static QVSocketStatus Current(IQVStreamSocket& socket) {
        QVSocketStatus status = socket.GetSocketStatus();
        if ((status.mbRemoteClosed && !status.mbCanRead) || status.HasFailed())
            status.mbClosed = true;
        return status;
    }
    void QueueReconnect();
    void OnReconnect();
    void OnEvent(const QVSocketStatus& status);
    // Waits for a status change until the deadline; false (the link then lost) when it passed.
    bool WaitForChange(std::chrono::steady_clock::time_point deadline);

    const uint16 mPort;
    const kqfunction<void()> mNotify;
    kqrefptr<IQVStreamSocket> mpSocket;
    IQVTimerService* mpTimers;
    uint64 mTimerToken = 0;
    const float mWaitSeconds;
    std::recursive_mutex mMutex;
    std::mutex mNotifyMutex;
    bool mbNotifyOff = false;  // under mNotifyMutex
    KQSignal mSignal;
    QVSocketStatus mStatus;
    bool mbFirstConnectPending = false;
    bool mbRecvNotifyArmed = false;
    bool mbLost = true;
    bool mbShutdown = false;
};

void QVDeviceCustomNetworkEngine::Connect() {
    {
        std::lock_guard lock(mMutex);
        if (mbShutdown)
            return;
        mStatus = QVSocketStatus{};
        mStatus.mbConnecting = true;
        mbFirstConnectPending = true;
        mbRecvNotifyArmed = false;
    }
    // Loopback only: the description names the port, never the host.
    kqrefptr<IQVStreamSocket> socket = QVNetConnect(QVSocketAddress::CreateLoopback(kQVSocketAddressType_IPv4, mPort), false);
    {
        std::lock_guard lock(mMutex);
        mpSocket = socket;
        if (!socket) {
            mbLost = true;
            mStatus.mbConnecting = false;
            mStatus.mbClosed = true;
        }
    }
    if (socket) {
        kqrefptr<QVDeviceCustomNetworkEngine> self(this);
        socket->SetOnEvent(nullptr, [self](const QVSocketStatus& status) { self->OnEvent(status); }, true);
    } else {
        mSignal.signal();
        QueueReconnect();
    }
}

void QVDeviceCustomNetworkEngine::QueueReconnect() {
    {
        std::lock_guard lock(mMutex);
        if (mbShutdown)
            return;
    }
    kqrefptr<QVDeviceCustomNetworkEngine> self(this);
    mpTimers->Request(&mTimerToken, 1.0f, [self] { self->OnReconnect(); });
}

void QVDeviceCustomNetworkEngine::OnReconnect() {
    kqrefptr<IQVStreamSocket> old;
    {
        std::lock_guard lock(mMutex);
        if (mbShutdown)
            return;
        if (mpSocket && !mStatus.mbClosed)
            return;
        old = std::move(mpSocket);
        mpSocket = nullptr;
        mbLost = true;
    }
    if (old) {
        old->SetOnEvent(nullptr, QVSocketEventFn(), false);
        old->CloseSocket(true);
    }
    Connect();
}

void QVDeviceCustomNetworkEngine::OnEvent(const QVSocketStatus& status) {
    std::unique_lock lock(mMutex);
    if (mbShutdown)
        return;
    mStatus = status;
    // A failed socket, or a peer that went away with nothing left to read, ends the connection
    // as a close does.
    if ((status.mbRemoteClosed && !status.mbCanRead) || status.HasFailed())
        mStatus.mbClosed = true;
    if (mStatus.mbClosed) {
        mbLost = true;
        lock.unlock();
        mSignal.signal();
        QueueReconnect();
        return;
    }
    if ((status.mbCanRead && mbRecvNotifyArmed) || (!status.mbConnecting && mbFirstConnectPending)) {
        mbRecvNotifyArmed = false;
        mbFirstConnectPending = false;
        lock.unlock();
        {
            // Shutdown waits for a notification under way, so none runs after it returns.
            std::lock_guard notifyLock(mNotifyMutex);
            if (mNotify && !mbNotifyOff)
                mNotify();
        }
        mSignal.signal();
        return;
    }
    lock.unlock();
    mSignal.signal();
}

void QVDeviceCustomNetworkEngine::Shutdown() {
    mpTimers->Cancel(&mTimerToken);
    kqrefptr<IQVStreamSocket> socket;
    {
        std::lock_guard lock(mMutex);
        mbShutdown = true;
        mbFirstConnectPending = false;
        mbRecvNotifyArmed = false;
        mbLost = true;
        socket = std::move(mpSocket);
        mpSocket = nullptr;
    }
    if (socket) {
        socket->SetOnEvent(nullptr, QVSocketEventFn(), false);
        socket->CloseSocket(true);
    }
    {
        std::lock_guard notifyLock(mNotifyMutex);
        mbNotifyOff = true;
    }
    mSignal.signal();
}

bool QVDeviceCustomNetworkEngine::IsConnected() {
    kqrefptr<IQVStreamSocket> socket = GetSocket();
    if (!socket)
        return false;
    const QVSocketStatus status = Current(*socket);
    std::lock_guard lock(mMutex);
    return !status.mbConnecting && !status.HasFailed() && !mStatus.mbClosed;
}

bool QVDeviceCustomNetworkEngine::WaitForFirstConnectionAttempt() {
    const auto deadline = Deadline();
    for (;;) {
        // A failed creation leaves no socket: the retry runs later, from the timer service.
        kqrefptr<IQVStreamSocket> socket = GetSocket();
        if (!socket || !Current(*socket).mbConnecting)
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return true;
        mSignal.tryWait(50);
    }
}

bool QVDeviceCustomNetworkEngine::Restore() {
    kqrefptr<IQVStreamSocket> socket = GetSocket();
    if (!socket)
        return false;
    const QVSocketStatus status = Current(*socket);
    std::lock_guard lock(mMutex);
    if (socket != mpSocket)
        return false;
    if (mbLost && !status.mbConnecting && !status.HasFailed() && !mStatus.mbClosed) {
        mbLost = false;
        return true;
    }
    return false;
}

bool QVDeviceCustomNetworkEngine::WaitForChange(std::chrono::steady_clock::time_point deadline) {
    const auto now = std::chrono::steady_clock::now();
    if (now < deadline) {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        mSignal.tryWait((uint32)std::min<long long>(ms + 1, 100));
        return true;
    }
    // The peer kept us waiting too long: the link counts as lost and is made anew.
    kqrefptr<IQVStreamSocket> socket;
    {
        std::lock_guard lock(mMutex);
        mbLost = true;
        mStatus.mbClosed = true;
        socket = mpSocket;
    }
    if (socket)
        socket->CloseSocket(true);
    QueueReconnect();
    return false;
}

bool QVDeviceCustomNetworkEngine::Send(const void* data, uint32 length) {
    kqrefptr<IQVStreamSocket> socket = GetSocket();
    if (!socket)
        return false;
    const auto deadline = Deadline();
    const uint8* p = (const uint8*)data;
    while (length) {
        {
            std::lock_guard lock(mMutex);
            if (mbLost)
                return false;
        }
        const sint32 n = socket->Send(p, length);
        if (n < 0)
            return false;
        if (n == 0) {
            if (!WaitForChange(deadline))
                return false;
            continue;
        }
        p += n;
        length -= (uint32)n;
    }
    return true;
}

bool QVDeviceCustomNetworkEngine::Recv(void* data, uint32 length) {
    if (!length)
        return true;
    kqrefptr<IQVStreamSocket> socket = GetSocket();
    if (!socket)
        return false;
    const auto deadline = Deadline();
    uint8* p = (uint8*)data;
    while (length) {
        {
            std::lock_guard lock(mMutex);
            if (mbLost)
                return false;
        }
        const sint32 n = socket->Recv(p, length);
        if (n < 0)
            return false;
        if (n == 0) {
            if (!WaitForChange(deadline))
                return false;
            continue;
        }
        p += n;
        length -= (uint32)n;
    }
    return true;
}

bool QVDeviceCustomNetworkEngine::SetRecvNotifyEnabled() {
    std::lock_guard lock(mMutex);
    if (!mpSocket || !mpSocket->GetSocketStatus().mbCanRead) {
        mbRecvNotifyArmed = true;
        return true;
    }
    return false;
}

}  // namespace

kqrefptr<IQVDeviceCustomNetworkEngine> QVCreateDeviceCustomNetworkEngine(uint16 port, IQVTimerService& timers,
                                                                         kqfunction<void()> notify, float waitSeconds) {
    kqrefptr<QVDeviceCustomNetworkEngine> engine(new QVDeviceCustomNetworkEngine(port, timers, std::move(notify), waitSeconds));
    engine->Connect();
    return kqrefptr<IQVDeviceCustomNetworkEngine>(engine.get());
}

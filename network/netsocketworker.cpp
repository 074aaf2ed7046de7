#include <network/netsocket.h>

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <unistd.h>

QVNetSocketWorker::QVNetSocketWorker() : KQThread("Net socket worker"), mpSyncContext(new QVNetSocketSyncContext) {
    mpSyncContext->mpWorker = this;
}

QVNetSocketWorker::~QVNetSocketWorker() {
    Shutdown();
    std::lock_guard lock(mpSyncContext->mStateMutex);
    for (auto& socket : mSockets)
        socket.reset();
    mSocketCount = 0;
    mpSyncContext->mpWorker = nullptr;
}

bool QVNetSocketWorker::Init() {
    int fds[2];
    if (pipe(fds))
        return false;
    mWakeReadFd = fds[0];
    mWakeWriteFd = fds[1];
    for (int fd : fds) {
        const int flags = fcntl(fd, F_GETFL);
        if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0 || fcntl(fd, F_SETFD, FD_CLOEXEC) < 0) {
            Shutdown();
            return false;
        }
    }
    if (!ThreadStart()) {
        Shutdown();
        return false;
    }
    return true;
}

void QVNetSocketWorker::Shutdown() {
    {
        std::lock_guard lock(mMutex);
        std::lock_guard stateLock(mpSyncContext->mStateMutex);
        mbExitRequested = true;
    }
    WakeWorker();
    ThreadWait();
    if (mWakeReadFd >= 0) {
        close(mWakeReadFd);
        mWakeReadFd = -1;
    }
    if (mWakeWriteFd >= 0) {
        close(mWakeWriteFd);
        mWakeWriteFd = -1;
    }
}

void QVNetSocketWorker::WakeWorker() {
    if (mWakeWriteFd < 0)
        return;
    const uint8 b = 1;
    if (write(mWakeWriteFd, &b, 1) == 1) {
        std::lock_guard lock(mpSyncContext->mStateMutex);
        ++mWakeWrites;
    }
}

template<class T>
kqrefptr<T> QVNetSocketWorker::Register(T* socket) {
    kqrefptr<T> p(socket);
    bool registered;
    {
        std::lock_guard lock(mpSyncContext->mStateMutex);
        registered = RegisterSocket_Locked(p);
    }
    if (!registered) {
        p->Shutdown();
        return nullptr;
    }
    return p;
}

kqrefptr<QVNetStreamSocket> QVNetSocketWorker::CreateStreamSocket() {
    return Register(new QVNetStreamSocket(mpSyncContext));
}

kqrefptr<QVNetStreamSocket> QVNetSocketWorker::CreateStreamSocket(const QVSocketAddress& remote, int descriptor) {
    QVNetStreamSocket* socket;
    try {
        socket = new QVNetStreamSocket(mpSyncContext);
    } catch (...) {
        close(descriptor);
        throw;
    }
    {
        std::lock_guard lock(mpSyncContext->mStateMutex);
        socket->InitAccepted_Locked(remote, descriptor);
    }
    return Register(socket);
}

kqrefptr<QVNetListenSocket> QVNetSocketWorker::CreateListenSocket(const QVSocketAddress& address, bool dualStack) {
    return Register(new QVNetListenSocket(mpSyncContext, address, dualStack));
}

kqrefptr<QVNetDatagramSocket> QVNetSocketWorker::CreateDatagramSocket(const QVSocketAddress& address, bool dualStack) {
    return Register(new QVNetDatagramSocket(mpSyncContext, address, dualStack));
}

bool QVNetSocketWorker::RegisterSocket_Locked(QVNetSocket* socket) {
    if (mSocketCount >= kMaxSockets)
        return false;
    const int slot = mSocketCount++;
    mSockets[slot] = socket;
    socket->SetSlot_Locked(slot);
    RequestSocketUpdate_Locked(socket);
    return true;
}

void QVNetSocketWorker::RequestSocketUpdate_Locked(QVNetSocket* socket) {
    const int slot = socket->GetSlot_Locked();
    if (slot < 0)
        return;
    const uint64 bit = (uint64)1 << slot;
    if (mUpdateMask & bit)
        return;
    mUpdateMask |= bit;
    if (!mbWakePending) {
        mbWakePending = true;
        const uint8 b = 1;
        if (write(mWakeWriteFd, &b, 1) == 1)
            ++mWakeWrites;
    }
}

void QVNetSocketWorker::ThreadRun() {
    pollfd fds[kMaxSockets + 1];
    QVNetSocket* polled[kMaxSockets];
    int n = 0;

    for (;;) {
        fds[0] = {mWakeReadFd, POLLIN, 0};
        {
            std::lock_guard lock(mpSyncContext->mStateMutex);
            for (int i = 0; i < n; ++i) {
                QVNetSocket* socket = mSockets[i];
                polled[i] = socket;
                const int events = socket->GetPollEvents_Locked();
                const int fd = socket->GetDescriptor_Locked();
                fds[i + 1] = {events < 0 ? -1 : fd, (short)(events < 0 ? 0 : events), 0};
            }
        }

        const int polledCount = n;
        if (poll(fds, (nfds_t)polledCount + 1, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }

        kqrefptr<QVNetSocket> removed[kMaxSockets];
        int removedCount = 0;
        QVNetSocket* toUpdate[kMaxSockets];
        int updateCount = 0;

        if (fds[0].revents) {
            uint8 buf[64];
            while (read(mWakeReadFd, buf, sizeof buf) > 0) {
            }

            std::unique_lock lock(mpSyncContext->mStateMutex);
            if (mbExitRequested)
                break;

            if (mbWakePending) {
                mbWakePending = false;
                if (n < mSocketCount)
                    n = mSocketCount;
                for (int i = 0; i < n;) {
                    const uint64 bit = (uint64)1 << i;
                    if (!(mUpdateMask & bit)) {
                        ++i;
                        continue;
                    }
                    mUpdateMask &= ~bit;
                    QVNetSocket* socket = mSockets[i];
                    if (socket->GetRefCount() != 1) {
                        toUpdate[updateCount++] = socket;
                        ++i;
                        continue;
                    }

                    // Abandoned: only the table holds it. The last occupied slot moves into the
                    // hole, with its pending update.
                    --mSocketCount;
                    socket->SetSlot_Locked(-1);
                    removed[removedCount++] = std::move(mSockets[i]);
                    for (int j = 0; j < polledCount; ++j)
                        if (polled[j] == socket)
                            polled[j] = nullptr;
                    if (i < mSocketCount) {
                        const int last = mSocketCount;
                        mSockets[i] = std::move(mSockets[last]);
                        mSockets[i]->SetSlot_Locked(i);
                        const uint64 lastBit = (uint64)1 << last;
                        if (mUpdateMask & lastBit) {
                            mUpdateMask &= ~lastBit;
                            mUpdateMask |= bit;
                        }
                    }
                    --n;
                    if (socket->GetState_Locked() != kQVNetSocketState_AbortRequested)
                        socket->CloseSocket(true);
                }
            }
            lock.unlock();

            for (int i = 0; i < updateCount; ++i)
                toUpdate[i]->Update();

            while (removedCount) {
                kqrefptr<QVNetSocket> socket = std::move(removed[--removedCount]);
                socket->Update();
                socket->Shutdown();
            }
        }

        // Poll results go to the socket whose descriptor was polled, wherever compaction has
        // moved it; a removed socket's results are dropped.
        for (int i = 0; i < polledCount; ++i) {
            if (polled[i] && fds[i + 1].revents)
                polled[i]->HandlePollEvents(fds[i + 1].revents);
        }
    }

    kqrefptr<QVNetSocket> left[kMaxSockets];
    int leftCount;
    {
        std::lock_guard lock(mpSyncContext->mStateMutex);
        leftCount = mSocketCount;
        for (int i = 0; i < leftCount; ++i) {
            left[i] = std::move(mSockets[i]);
            left[i]->SetSlot_Locked(-1);
        }
        mSocketCount = 0;
        mUpdateMask = 0;
        mpSyncContext->mpWorker = nullptr;
    }
    while (leftCount)
        left[--leftCount]->Shutdown();
}

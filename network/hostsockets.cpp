#include <network/hostsockets.h>

#include <base/deque.h>
#include <base/text.h>
#include <core/asyncdispatcher.h>
#include <network/netsocket.h>

#include <mutex>
#include <netdb.h>
#include <sys/socket.h>

namespace {

class QVNetSyncContext final : public kqrefcount {
public:
    KQCriticalSection mMutex;
};

class QVNetLookupResult final : public kqrefcounted<IQVNetLookupResult> {
public:
    QVNetLookupResult(QVNetSyncContext* context, const wchar_t* host, const wchar_t* service)
        : mpSyncContext(context), mHost(host ? host : L""), mService(service ? service : L"") {}

    void SetOnCompleted(IQVAsyncDispatcher* dispatcher, kqfunction<void(const QVSocketAddress&)> fn,
                        bool callIfCompleted) override {
        std::lock_guard lock(mpSyncContext->mMutex);
        if (mbCompleted) {
            if (callIfCompleted && fn)
                fn(mAddress);
            return;
        }
        if (mpDispatcher)
            mpDispatcher->Cancel(&mCancellationToken);
        mpDispatcher = dispatcher;
        mCompletionFn = std::move(fn);
    }

    bool Completed() const override {
        std::lock_guard lock(mpSyncContext->mMutex);
        return mbCompleted;
    }

    bool Succeeded() const override {
        std::lock_guard lock(mpSyncContext->mMutex);
        return mbCompleted && mAddress.mType != kQVSocketAddressType_None;
    }

    QVSocketAddress Address() const override {
        std::lock_guard lock(mpSyncContext->mMutex);
        return mAddress;
    }

    void DropCompletion() {
        kqfunction<void(const QVSocketAddress&)> fn;
        std::lock_guard lock(mpSyncContext->mMutex);
        if (mpDispatcher)
            mpDispatcher->Cancel(&mCancellationToken);
        mpDispatcher = nullptr;
        fn = std::move(mCompletionFn);
    }

    bool IsAbandoned() const { return __atomic_load_n(&mRefCount, __ATOMIC_ACQUIRE) == 1; }

    void SetAddress(const QVSocketAddress& address) {
        std::unique_lock lock(mpSyncContext->mMutex);
        mAddress = address;
        mbCompleted = true;
        if (mpDispatcher) {
            kqrefptr<QVNetLookupResult> self(this);
            mpDispatcher->Queue(&mCancellationToken, [self = std::move(self)] {
                kqfunction<void(const QVSocketAddress&)> fn;
                QVSocketAddress a;
                {
                    std::lock_guard lock(self->mpSyncContext->mMutex);
                    self->mpDispatcher = nullptr;
                    fn = std::move(self->mCompletionFn);
                    a = self->mAddress;
                }
                if (fn)
                    fn(a);
            });
            return;
        }
        kqfunction<void(const QVSocketAddress&)> fn = std::move(mCompletionFn);
        lock.unlock();
        if (fn)
            fn(address);
    }

    const KQStringW& GetHost() const { return mHost; }
    const KQStringW& GetService() const { return mService; }

private:
    kqrefptr<QVNetSyncContext> mpSyncContext;
    IQVAsyncDispatcher* mpDispatcher = nullptr;
    uint64 mCancellationToken = 0;
    kqfunction<void(const QVSocketAddress&)> mCompletionFn;
    bool mbCompleted = false;
    QVSocketAddress mAddress;
    KQStringW mHost;
    KQStringW mService;
};

// Resolves one request at a time, in the order asked; getaddrinfo may block for long.
class QVNetLookupWorker final : public KQThread {
public:
    QVNetLookupWorker() : KQThread("Net lookup worker"), mpSyncContext(new QVNetSyncContext) {}
    ~QVNetLookupWorker() { Shutdown(); }

    void Shutdown() {
        {
            std::lock_guard lock(mMutex);
            mbExitRequested = true;
        }
        mSignal.signal();
        ThreadWait();
        std::lock_guard lock(mMutex);
        while (!mQueue.empty()) {
            QVNetLookupResult* r = mQueue.front();
            mQueue.pop_front();
            // The completion of a connect by name holds its own result; never called now, it
            // would keep the result alive for good.
            r->DropCompletion();
            r->Release();
        }
    }

    kqrefptr<QVNetLookupResult> Lookup(const wchar_t* host, const wchar_t* service) {
        kqrefptr<QVNetLookupResult> result(new QVNetLookupResult(mpSyncContext, host, service));
        bool wasEmpty;
        {
            std::lock_guard lock(mMutex);
            wasEmpty = mQueue.empty();
            mQueue.push_back(result.get());
            result->AddRef();
        }
        if (wasEmpty)
            mSignal.signal();
        return result;
    }

private:
    void ThreadRun() override {
        std::unique_lock lock(mMutex);
        while (!mbExitRequested) {
            if (mQueue.empty()) {
                lock.unlock();
                mSignal.wait();
                lock.lock();
                continue;
            }
            QVNetLookupResult* result = mQueue.front();
            mQueue.pop_front();
            lock.unlock();

            if (!result->IsAbandoned())
                result->SetAddress(Resolve(result->GetHost(), result->GetService()));
            result->Release();
            lock.lock();
        }
    }

    static QVSocketAddress Resolve(const KQStringW& host, const KQStringW& service) {
        const KQStringA host8 = KQTextWToU8(host.span());
        const KQStringA service8 = KQTextWToU8(service.span());
        addrinfo* list = nullptr;
        if (getaddrinfo(host8.c_str(), service8.c_str(), nullptr, &list))
            return {};
        const QVSocketAddress found = QVNetPickResolvedAddress(list);
        freeaddrinfo(list);
        return found;
    }

    kqrefptr<QVNetSyncContext> mpSyncContext;
    KQCriticalSection mMutex;
    KQSignal mSignal;
    bool mbExitRequested = false;
    kqfastdeque<QVNetLookupResult*> mQueue;
};

bool g_QVSocketInited = false;
QVNetLookupWorker* g_pQVNetLookupWorker = nullptr;
QVNetSocketWorker* g_pQVNetSocketWorker = nullptr;

}  // namespace

bool QVSocketInit() {
    g_QVSocketInited = true;
    if (!g_pQVNetLookupWorker) {
        auto* worker = new QVNetLookupWorker;
        if (worker->ThreadStart())
            g_pQVNetLookupWorker = worker;
        else
            delete worker;
    }
    if (!g_pQVNetSocketWorker) {
        auto* worker = new QVNetSocketWorker;
        if (worker->Init())
            g_pQVNetSocketWorker = worker;
        else
            delete worker;
    }
    return g_QVSocketInited;
}

void QVSocketPreShutdown() {
    delete g_pQVNetSocketWorker;
    g_pQVNetSocketWorker = nullptr;
    delete g_pQVNetLookupWorker;
    g_pQVNetLookupWorker = nullptr;
}

void QVSocketShutdown() {
    QVSocketPreShutdown();
    g_QVSocketInited = false;
}

QVNetSocketWorker* QVNetGetSocketWorker() { return g_pQVNetSocketWorker; }

QVSocketAddress QVNetPickResolvedAddress(const addrinfo* list) {
    for (const addrinfo* ai = list; ai; ai = ai->ai_next) {
        const QVSocketAddress a = QVSocketFromNativeAddress(ai->ai_addr);
        if (a.mType != kQVSocketAddressType_None)
            return a;
    }
    return {};
}

kqrefptr<IQVNetLookupResult> QVNetLookup(const wchar_t* host, const wchar_t* service) {
    if (!g_pQVNetLookupWorker)
        return nullptr;
    return g_pQVNetLookupWorker->Lookup(host, service);
}

kqrefptr<IQVStreamSocket> QVNetConnect(const wchar_t* host, const wchar_t* service, bool dualStack) {
    if (!g_pQVNetSocketWorker || !g_pQVNetLookupWorker)
        return nullptr;
    kqrefptr<QVNetStreamSocket> socket = g_pQVNetSocketWorker->CreateStreamSocket();
    if (!socket)
        return nullptr;
    kqrefptr<QVNetLookupResult> result = g_pQVNetLookupWorker->Lookup(host, service);
    QVNetLookupResult* r = result.get();
    r->SetOnCompleted(nullptr,
                      [result, socket, dualStack](const QVSocketAddress& address) {
                          socket->Connect(address, dualStack);
                      },
                      true);
    return socket;
}

kqrefptr<IQVStreamSocket> QVNetConnect(const QVSocketAddress& address, bool dualStack) {
    if (!g_pQVNetSocketWorker)
        return nullptr;
    kqrefptr<QVNetStreamSocket> socket = g_pQVNetSocketWorker->CreateStreamSocket();
    if (socket)
        socket->Connect(address, dualStack);
    return socket;
}

kqrefptr<IQVListenSocket> QVNetListen(const QVSocketAddress& address, bool dualStack) {
    if (!g_pQVNetSocketWorker)
        return nullptr;
    return g_pQVNetSocketWorker->CreateListenSocket(address, dualStack);
}

kqrefptr<IQVListenSocket> QVNetListen(QVSocketAddressType type, uint16 port, bool dualStack) {
    QVSocketAddress address;
    address.mType = type;
    address.mPort = port;
    return QVNetListen(address, dualStack);
}

kqrefptr<IQVDatagramSocket> QVNetBind(const QVSocketAddress& address, bool dualStack) {
    if (!g_pQVNetSocketWorker)
        return nullptr;
    return g_pQVNetSocketWorker->CreateDatagramSocket(address, dualStack);
}

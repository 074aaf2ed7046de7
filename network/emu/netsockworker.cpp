/*
 * Bridges an emulated network to host sockets: each emulated TCP connection is paired with a host
 * descriptor, and emulated UDP ends get host UDP sockets. The emulation thread enters through the
 * listener and handler callbacks, and Sync moves bytes between a handler's buffers and its
 * emulated socket. A bridge thread polls the host descriptors, fills or drains the same buffers,
 * and queues ServiceEmulation on the dispatcher when the emulated side has work. Both threads
 * share the tables and buffers under one lock, and a pipe written by Wake makes the bridge thread
 * rebuild its poll set.
 */
#include <network/emu/netsockworker.h>

#include <base/exception.h>
#include <base/hashtable.h>
#include <base/thread.h>
#include <base/vector.h>
#include <core/asyncdispatcher.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Size of each handler's two buffers. A full buffer stops reading from its source, so this also
// bounds how much a slow receiver can leave waiting in the bridge.
constexpr uint32 kCopyBufferSize = 1024;
// Upper bound on one poll. Idle UDP mappings are looked for after each poll, so they expire even
// when no descriptor has traffic.
constexpr int kPollTimeoutMs = 50;
// Reply senders a shared mapping accepts, that is destinations the emulated side sent to.
constexpr uint32 kMaxPeersPerMapping = 256;
// Datagrams read from the host and not yet handed to the emulated side.
constexpr uint32 kMaxQueuedDatagrams = 64;
constexpr uint32 kUdpReceiveSize = 4096;
constexpr uint32 kLoopbackAddress = QVIPv4Address(127, 0, 0, 1);
constexpr uint16 kDnsPort = 53;

// Taken from the steady clock, so a change of the system time neither expires UDP mappings early
// nor keeps them alive. Only differences between two results have a meaning.
uint64 NowMs() {
    return (uint64)std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The address is taken in wire order but the port in host order, so only the port is converted
// here. Callers must not pass a port that has already been through htons.
sockaddr_in MakeSockAddr(uint32 address, uint16 port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = address;  // wire order in memory, as the system wants it
    return sa;
}

// A host TCP descriptor closed so that its peer sees a reset.
void CloseAbortively(int fd) {
    // Linger switched on with a zero timeout makes close drop unsent data and send RST. A plain
    // close would end the stream in the normal way, and the peer could take a broken transfer for
    // a complete one.
    linger l{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    close(fd);
}

// The port fills the low 16 bits and the address the bits above, so two different ends never share
// a key. Address 0x01020304 with port 0x0035 gives 0x010203040035.
uint64 PeerKey(uint32 address, uint16 port) { return ((uint64)address << 16) | port; }

}  // namespace

class QVNetSockWorker;

// One bridged TCP connection. Every field but the emulated socket is guarded by the bridge's
// lock; the emulated socket and the worker pointer belong to the emulation thread.
class QVNetSockBridgeHandler final : public kqrefcounted<IQVSocketHandler> {
public:
    QVNetSockBridgeHandler(QVNetSockWorker* worker, uint32 sourceAddress, uint16 sourcePort, uint32 destinationAddress,
                           uint16 destinationPort, int hostFd)
        : mpWorker(worker),
          mSourceAddress(sourceAddress),
          mDestinationAddress(destinationAddress),
          mSourcePort(sourcePort),
          mDestinationPort(destinationPort),
          mHostFd(hostFd) {}

    // Nothing to do: data can move only once the host side is connected too, and the bridge thread
    // finds that out from poll.
    void OnSocketOpen() override {}
    // Sync works in both directions whichever callback ran, so read and write readiness lead to
    // the same call.
    void OnSocketReadReady(uint32) override;
    void OnSocketWriteReady(uint32) override;
    void OnSocketClose() override;
    void OnSocketError() override;

    // Cleared by ReleaseEmulated. The emulated stack may hold its reference to the handler for
    // longer, and its later callbacks then find null here and return.
    QVNetSockWorker* mpWorker;  // null once the bridge has let go of the connection
    uint32 mSourceAddress;
    uint32 mDestinationAddress;
    uint16 mSourcePort;
    uint16 mDestinationPort;
    // Set to -1 under the lock by CloseHost. The bridge thread compares it with the polled
    // descriptor before it acts on an event.
    int mHostFd;  // -1 once closed
    IQVStreamSocket* mpEmulatedSocket = nullptr;  // one reference

    bool mbOpenPending = false;     // accepted from the forward port; its emulated side is still to open
    bool mbHostConnected = false;
    bool mbHostClosed = false;      // the host peer has finished sending (recv gave 0)
    bool mbHostWriteShut = false;   // the host has been told that the emulated side is done
    bool mbHostFailed = false;      // the host side failed: the emulated connection is reset
    bool mbEmulatedClosed = false;  // the emulated side has finished sending
    bool mbEmulatedDrained = false; // ... and everything it sent has been taken
    bool mbEmulatedSendShut = false;
    // Set while Sync runs for this handler. Calls on the emulated socket can call back into the
    // handler, and the nested Sync then only sets mbSyncAgain, so that the outer one makes another
    // round.
    bool mbInSync = false;
    bool mbSyncAgain = false;

    // The waiting bytes are those from mInPos up to mInPos + mInFill. The bridge thread refills
    // this buffer only when mInFill is 0, so it can write from the start each time.
    uint32 mInPos = 0;  // from the host, for the emulated side
    uint32 mInFill = 0;
    // Used from both ends: the bridge thread advances mOutPos as it sends, and the emulation
    // thread moves the rest to the front before it appends.
    uint32 mOutPos = 0;  // from the emulated side, for the host
    uint32 mOutFill = 0;
    uint8 mInBuffer[kCopyBufferSize];
    uint8 mOutBuffer[kCopyBufferSize];
};

// The bridge thread holds no reference to the worker, so it does not keep it alive. It is ended by
// Shutdown, which the destructor also calls.
class QVNetSockWorker final : public kqrefcounted<IQVNetSockWorker>,
                              public IQVEmuNetSocketListener,
                              public IQVEmuNetUdpSocketListener,
                              public KQThread {
public:
    // The key of a UDP mapping: the emulated end and, for a mapping that serves one
    // destination only, that destination as the emulated side addressed it (else zeros).
    struct UdpConnection {
        uint32 mEmulatedAddress;
        uint32 mRemoteAddress;
        uint16 mEmulatedPort;
        uint16 mRemotePort;
    };
    struct UdpConnectionHash {
        // Swapping the two ends gives the same sum, and different ends can collide as well. That
        // costs only lookup time, because UdpConnectionEqual compares all four fields.
        size_t operator()(const UdpConnection& c) const noexcept {
            return (size_t)(c.mEmulatedAddress + c.mRemoteAddress + c.mEmulatedPort + c.mRemotePort);
        }
    };
    struct UdpConnectionEqual {
        bool operator()(const UdpConnection& a, const UdpConnection& b) const noexcept {
            return a.mEmulatedAddress == b.mEmulatedAddress && a.mRemoteAddress == b.mRemoteAddress &&
                   a.mEmulatedPort == b.mEmulatedPort && a.mRemotePort == b.mRemotePort;
        }
    };

    // State of one host UDP socket, which is one of three kinds. A keyed mapping takes replies
    // from one target, a shared one from the destinations in mPeers, and a forward one from any
    // sender. Forward mappings neither expire nor count towards the mapping limit.
    struct UdpMapping {
        UdpConnection mKey{};
        uint32 mId = 0;  // tells a mapping from a later one on the same descriptor
        bool mbForward = false;
        bool mbKeyed = false;
        // Keyed: the one host peer replies are taken from.
        uint32 mTargetAddress = 0;
        uint16 mTargetPort = 0;
        uint64 mLastUseMs = 0;
        kqhashset<uint64> mPeers;  // shared: the destinations sent to
    };

    QVNetSockWorker() : KQThread("Net bridge worker") {}
    // Shutdown may already have been called or Init may have stopped half way. Each step there
    // tests what it is about to undo, so running it again does no harm.
    ~QVNetSockWorker() override { Shutdown(); }

    QVNetSockWorker(const QVNetSockWorker&) = delete;
    QVNetSockWorker& operator=(const QVNetSockWorker&) = delete;

    bool Init(IQVEmuNetUdpStack* udpStack, IQVEmuNetTcpStack* tcpStack, bool externalAccess, uint32 forwardAddress,
              uint16 forwardPort, IQVAsyncDispatcher* dispatcher, uint32 forwardBindAddress);
    void Shutdown();

    IQVEmuNetSocketListener* AsSocketListener() override { return this; }
    IQVEmuNetUdpSocketListener* AsUdpListener() override { return this; }
    void ResetAllConnections() override;
    bool GetHostAddressesForLocalAddress(bool tcp, uint32 sourceAddress, uint16 sourcePort, uint32 destinationAddress,
                                         uint16 destinationPort, QVSocketAddress& hostLocalAddress,
                                         QVSocketAddress& hostRemoteAddress) const override;

    bool OnSocketIncomingConnection(uint32 sourceAddress, uint16 sourcePort, uint32 destinationAddress,
                                    uint16 destinationPort, IQVStreamSocket* socket,
                                    IQVSocketHandler** handler) override;
    void OnUdpDatagram(const QVEthernetAddr& sourceHardwareAddress, uint32 sourceAddress, uint16 sourcePort,
                       uint32 destinationAddress, uint16 destinationPort, const void* data, uint32 length) override;

    // Emulation thread: moves what waits between the handler's buffers and its emulated
    // connection and closes it when both sides are done.
    void Sync(QVNetSockBridgeHandler& h);
    // Emulation thread: the emulated connection has failed; the host side is reset.
    void OnEmulatedError(QVNetSockBridgeHandler& h);

    QVNetSockWorkerCounts GetCounts() const;
    // A zero address turns the override off, and the resolver is then looked up on the host for
    // each query.
    void SetDnsTarget(uint32 address, uint16 port) {
        std::lock_guard lock(mMutex);
        mDnsTestAddress = address;
        mDnsTestPort = port;
    }
    void SetUdpIdleTimeout(uint32 ms) {
        std::lock_guard lock(mMutex);
        mUdpIdleMs = ms;
    }

    KQCriticalSection& Mutex() const { return mMutex; }

protected:
    void ThreadRun() override;

private:
    struct QueuedDatagram {
        uint32 mSourceAddress;
        uint32 mDestinationAddress;
        uint16 mSourcePort;
        uint16 mDestinationPort;
        uint32 mOffset;  // into mDatagramData
        uint32 mLength;
    };

    void Wake();
    // Bridge thread, under the lock: has the emulation thread run ServiceEmulation once the
    // pass is over (queued outside the lock, as the dispatcher's wake-up may not expect it).
    void RequestService();
    void ServiceEmulation();
    void SyncOnce(QVNetSockBridgeHandler& h);

    // Under the lock, any thread: takes the handler out of the table and closes its host
    // descriptor.
    void CloseHost(QVNetSockBridgeHandler& h, bool abort);
    // Emulation thread: lets go of the emulated connection (closing it as asked) and of the
    // handler.
    void ReleaseEmulated(QVNetSockBridgeHandler& h, bool close, bool abort);
    void CloseAll(bool remakeForward);

    int CreateUdpConnection(uint32 emulatedAddress, uint16 emulatedPort, uint32 remoteAddress, uint16 remotePort,
                            bool keyed, bool forward);
    void CloseUdpMapping(int fd);

    // Bridge thread, under the lock.
    short HostEvents(QVNetSockBridgeHandler& h) const;
    void OnHostEvents(QVNetSockBridgeHandler& h, short revents);
    void FlushToHost(QVNetSockBridgeHandler& h);
    void ReadFromHost(QVNetSockBridgeHandler& h);
    void FailHost(QVNetSockBridgeHandler& h);
    void ReceiveUdp(int fd, UdpMapping& mapping);
    void AcceptForward();
    void ExpireIdleMappings();

    // Must be re-entrant: ServiceEmulation holds it while it calls Sync, which locks it again, and
    // so do handler callbacks that fire from inside calls on an emulated socket.
    mutable KQCriticalSection mMutex;
    IQVEmuNetTcpStack* mpTcpStack = nullptr;
    IQVEmuNetUdpStack* mpUdpStack = nullptr;
    IQVAsyncDispatcher* mpDispatcher = nullptr;
    bool mbExternalAccess = false;
    bool mbExit = false;  // atomic through the compiler's builtins
    bool mbStarted = false;
    uint32 mForwardAddress = 0;
    uint16 mForwardPort = 0;
    uint32 mForwardBindAddress = 0;
    int mForwardListenFd = -1;
    int mWakeRead = -1;
    int mWakeWrite = -1;
    // Names the queued ServiceEmulation call to the dispatcher, so that Shutdown can cancel it.
    uint64 mServiceToken = 0;
    // Touched by the bridge thread alone, which is why it is read and cleared outside the lock.
    bool mbServiceWanted = false;  // bridge thread: queue ServiceEmulation after this pass
    uint32 mNextMappingId = 1;
    uint32 mUdpIdleMs = kQVNetSockUdpIdleMs;
    uint32 mDnsTestAddress = 0;
    uint16 mDnsTestPort = 0;

    // Keyed by host descriptor, and holds one reference to each handler. CloseHost takes the entry
    // out before it closes the descriptor, so a number reused by the system cannot meet a stale
    // entry.
    kqhashmap<int, kqrefptr<QVNetSockBridgeHandler>> mTcpTable;
    // Out of the table after a host failure, waiting for the emulation thread to reset their
    // emulated connections.
    kqvector<kqrefptr<QVNetSockBridgeHandler>> mFailedHandlers;
    // Finds the descriptor for an emulated end, while mUdpReverseTable finds the mapping for a
    // descriptor. The two change together under the lock, and code that finds an entry here uses
    // the matching one there without testing for it.
    kqhashmap<UdpConnection, int, UdpConnectionHash, UdpConnectionEqual> mUdpTable;
    kqhashmap<int, UdpMapping> mUdpReverseTable;
    kqfastvector<QueuedDatagram> mQueuedDatagrams;
    kqfastvector<uint8> mDatagramData;
};

////////////////////////////////////////////////////////////////////////////////////////////////

void QVNetSockBridgeHandler::OnSocketReadReady(uint32) {
    if (mpWorker)
        mpWorker->Sync(*this);
}

void QVNetSockBridgeHandler::OnSocketWriteReady(uint32) {
    if (mpWorker)
        mpWorker->Sync(*this);
}

void QVNetSockBridgeHandler::OnSocketClose() {
    if (!mpWorker)
        return;
    {
        // The bridge thread reads the connection's state under this lock. It is let go before
        // Sync, which takes it for itself.
        std::lock_guard lock(mpWorker->Mutex());
        mbEmulatedClosed = true;
    }
    mpWorker->Sync(*this);
}

void QVNetSockBridgeHandler::OnSocketError() {
    if (mpWorker)
        mpWorker->OnEmulatedError(*this);
}

////////////////////////////////////////////////////////////////////////////////////////////////

bool QVNetSockWorker::Init(IQVEmuNetUdpStack* udpStack, IQVEmuNetTcpStack* tcpStack, bool externalAccess,
                           uint32 forwardAddress, uint16 forwardPort, IQVAsyncDispatcher* dispatcher,
                           uint32 forwardBindAddress) {
    // These members are set before the thread starts, which is why both threads later read the
    // access flag and the forward settings without the lock.
    mpUdpStack = udpStack;
    mpTcpStack = tcpStack;
    mpDispatcher = dispatcher;
    mbExternalAccess = externalAccess;
    if (!dispatcher)
        return false;
    if (mpUdpStack)
        mpUdpStack->Bind(kDnsPort, this);

    mForwardAddress = forwardAddress;
    mForwardPort = forwardPort;
    mForwardBindAddress = forwardBindAddress;
    if (forwardAddress && forwardPort) {
        // The forward listener is optional. If the socket cannot be made, bound or put to
        // listening, the descriptor stays -1, ThreadRun leaves it out of the poll set and Init
        // goes on.
        mForwardListenFd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (mForwardListenFd >= 0) {
            const int one = 1;
            setsockopt(mForwardListenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
            const sockaddr_in sa = MakeSockAddr(forwardBindAddress, forwardPort);
            if (bind(mForwardListenFd, (const sockaddr*)&sa, sizeof sa) || listen(mForwardListenFd, 128)) {
                close(mForwardListenFd);
                mForwardListenFd = -1;
            }
        }
    }

    int fds[2];
    // Both ends are non-blocking: the reader empties the pipe until read fails, and a writer that
    // holds the lock must not stall on a full pipe.
    if (pipe2(fds, O_NONBLOCK | O_CLOEXEC))
        return false;
    mWakeRead = fds[0];
    mWakeWrite = fds[1];

    __atomic_store_n(&mbExit, false, __ATOMIC_RELEASE);
    // On failure the pipe, the listener and the DNS binding stay in place. The destructor's
    // Shutdown takes them down.
    if (!ThreadStart())
        return false;
    mbStarted = true;
    return true;
}

void QVNetSockWorker::Shutdown() {
    if (mbStarted) {
        // The flag is set before the wake-up, so the bridge thread finds it when poll returns
        // instead of sleeping through another timeout.
        __atomic_store_n(&mbExit, true, __ATOMIC_RELEASE);
        Wake();
        ThreadWait();
        mbStarted = false;
    }
    // Done after the join, since the bridge thread could otherwise queue the call again. The
    // queued function holds a bare pointer to this worker and must not run once it is gone.
    if (mpDispatcher)
        mpDispatcher->Cancel(&mServiceToken);
    // With the bridge thread gone and the service call cancelled, nothing else works on the
    // handlers. The pipe is still open here because CloseAll ends with a Wake.
    CloseAll(false);
    if (mForwardListenFd >= 0) {
        close(mForwardListenFd);
        mForwardListenFd = -1;
    }
    if (mWakeRead >= 0) {
        close(mWakeRead);
        close(mWakeWrite);
        mWakeRead = mWakeWrite = -1;
    }
    if (mpUdpStack) {
        mpUdpStack->Unbind(kDnsPort, this);
        mpUdpStack = nullptr;
    }
}

// Makes a running or coming poll return at once. It is needed after changes to what should be
// polled, which would otherwise wait for up to the 50 ms timeout.
void QVNetSockWorker::Wake() {
    if (mWakeWrite < 0)
        return;
    const uint8 b = 0;
    // The result does not matter: when the pipe is full, the bytes already in it wake the bridge
    // thread just as well.
    [[maybe_unused]] const ssize_t n = write(mWakeWrite, &b, 1);
}

void QVNetSockWorker::RequestService() { mbServiceWanted = true; }

void QVNetSockWorker::ResetAllConnections() { CloseAll(true); }

void QVNetSockWorker::CloseAll(bool remakeForward) {
    std::lock_guard lock(mMutex);
    // Works on a copy, as CloseHost erases from mTcpTable while the loop runs. The copy's
    // references also keep the handlers alive until both sides are let go.
    kqvector<kqrefptr<QVNetSockBridgeHandler>> handlers;
    for (auto& entry : mTcpTable)
        handlers.push_back(entry.second);
    for (auto& h : mFailedHandlers)
        handlers.push_back(h);
    mFailedHandlers.clear();
    for (auto& h : handlers) {
        // Does nothing for handlers from mFailedHandlers, whose descriptor FailHost has already
        // closed.
        CloseHost(*h, true);
        ReleaseEmulated(*h, true, true);
    }

    for (auto& entry : mUdpReverseTable)
        close(entry.first);
    mUdpReverseTable.clear();
    mUdpTable.clear();
    mQueuedDatagrams.clear();
    mDatagramData.clear();

    // The remote address and port are left out of the key because the mapping is not keyed; the
    // port passed here is the one the host socket is bound to.
    if (remakeForward && mForwardAddress && mForwardPort)
        CreateUdpConnection(mForwardAddress, mForwardPort, 0, mForwardPort, false, true);
    // A poll in progress may still cover descriptors closed above, so the bridge thread has to
    // build a new set.
    Wake();
}

// Can be called twice, as the descriptor itself shows whether there is anything left to do. The
// emulated connection is not touched, so the bridge thread may call this too.
void QVNetSockWorker::CloseHost(QVNetSockBridgeHandler& h, bool abort) {
    if (h.mHostFd < 0)
        return;
    const int fd = h.mHostFd;
    h.mHostFd = -1;
    h.mbHostConnected = false;
    // The table may hold the last reference, and the caller goes on using h after the erase.
    kqrefptr<QVNetSockBridgeHandler> hold(&h);
    mTcpTable.erase(fd);
    if (abort)
        CloseAbortively(fd);
    else
        close(fd);
}

// Both pointers are cleared before the socket is closed. A callback fired by CloseSocket then
// finds no worker and does nothing, and a second call finds no socket to release again.
void QVNetSockWorker::ReleaseEmulated(QVNetSockBridgeHandler& h, bool close, bool abort) {
    kqrefptr<QVNetSockBridgeHandler> hold(&h);
    h.mpWorker = nullptr;
    if (IQVStreamSocket* s = h.mpEmulatedSocket) {
        h.mpEmulatedSocket = nullptr;
        if (close)
            s->CloseSocket(abort);
        s->Release();
    }
}

////////////////////////////////////////////////////////////////////////////////////////////////
// The emulation thread's side.

bool QVNetSockWorker::OnSocketIncomingConnection(uint32 sourceAddress, uint16 sourcePort, uint32 destinationAddress,
                                                 uint16 destinationPort, IQVStreamSocket* socket,
                                                 IQVSocketHandler** handler) {
    // Addresses that belong to the emulated network are redirected to the host's loopback. Others
    // are reached as they stand, but only with external access; without it the connection is
    // refused by returning false.
    const IQVEmuNetIpStack* ip = mpUdpStack ? mpUdpStack->GetIpStack() : nullptr;
    uint32 target;
    if (ip && ip->IsLocalOrBroadcastAddress(destinationAddress))
        target = kLoopbackAddress;
    else if (mbExternalAccess)
        target = destinationAddress;
    else
        return false;

    std::lock_guard lock(mMutex);
    // Failed handlers count as well, since their emulated connections stay open until
    // ServiceEmulation resets them.
    if (mTcpTable.size() + mFailedHandlers.size() >= kQVNetSockMaxTcpConnections)
        return false;

    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const sockaddr_in sa = MakeSockAddr(target, destinationPort);
    // The socket is non-blocking, so EINPROGRESS is the usual answer. The outcome shows up later
    // as POLLOUT or an error, and OnHostEvents deals with it.
    if (connect(fd, (const sockaddr*)&sa, sizeof sa) && errno != EINPROGRESS) {
        close(fd);
        return false;
    }

    kqrefptr<QVNetSockBridgeHandler> h(
        new QVNetSockBridgeHandler(this, sourceAddress, sourcePort, destinationAddress, destinationPort, fd));
    // One reference on the socket for the handler, given back by ReleaseEmulated. The handler
    // itself has two: one in the table and one passed to the caller below.
    socket->AddRef();
    h->mpEmulatedSocket = socket;
    mTcpTable[fd] = h;
    Wake();
    *handler = h.release();
    return true;
}

void QVNetSockWorker::OnUdpDatagram(const QVEthernetAddr&, uint32 sourceAddress, uint16 sourcePort,
                                    uint32 destinationAddress, uint16 destinationPort, const void* data,
                                    uint32 length) {
    // Chooses the real destination and the kind of mapping. DNS queries go to a resolver and local
    // addresses to loopback, both keyed; the rest go where they were addressed, from a mapping
    // shared by all such destinations of the emulated end.
    uint32 target = destinationAddress;
    uint16 targetPort = destinationPort;
    bool keyed = false;
    if (destinationPort == kDnsPort) {
        if (!mbExternalAccess)
            return;
        uint32 testAddress;
        uint16 testPort;
        {
            std::lock_guard lock(mMutex);
            testAddress = mDnsTestAddress;
            testPort = mDnsTestPort;
        }
        uint32 resolver = 0;
        if (testAddress) {
            target = testAddress;
            targetPort = testPort;
            keyed = true;
        } else if (QVNetSockFindDnsTarget(resolver)) {
            // The host's resolver is looked up before the lock is taken, so reading files does not
            // hold up the bridge thread. If none is found, the query goes to the address it was
            // sent to, through the shared mapping.
            target = resolver;
            keyed = true;
        }
    } else {
        const IQVEmuNetIpStack* ip = mpUdpStack ? mpUdpStack->GetIpStack() : nullptr;
        if (ip && ip->IsLocalOrBroadcastAddress(destinationAddress)) {
            target = kLoopbackAddress;
            keyed = true;
        }
    }

    std::lock_guard lock(mMutex);
    // Without external access only the forward port's mapping answers outside hosts (the
    // senders that reached it).
    if (!keyed && !mbExternalAccess) {
        auto it = mUdpTable.find(UdpConnection{sourceAddress, 0, sourcePort, 0});
        if (it == mUdpTable.end() || !mUdpReverseTable.find(it->second)->second.mbForward)
            return;
    }
    const int fd = CreateUdpConnection(sourceAddress, sourcePort, destinationAddress, destinationPort, keyed, false);
    if (fd < 0)
        return;
    UdpMapping& m = mUdpReverseTable.find(fd)->second;
    if (keyed) {
        // Set again for each datagram, so a changed DNS target applies to a mapping that already
        // exists. Replies from the earlier target are dropped from then on.
        m.mTargetAddress = target;
        m.mTargetPort = targetPort;
    } else if (!m.mbForward) {
        const uint64 peer = PeerKey(target, targetPort);
        // The destination is recorded before sending, so that its reply is let in. With 256
        // destinations recorded, a datagram to a new one is dropped, while those already known
        // still work.
        if (m.mPeers.find(peer) == m.mPeers.end()) {
            if (m.mPeers.size() >= kMaxPeersPerMapping)
                return;
            m.mPeers.insert(peer);
        }
    }
    // ReceiveUdp sets this too, so traffic in either direction keeps the mapping open.
    m.mLastUseMs = NowMs();
    const sockaddr_in sa = MakeSockAddr(target, targetPort);
    [[maybe_unused]] const ssize_t n = sendto(fd, data, length, MSG_NOSIGNAL, (const sockaddr*)&sa, sizeof sa);
}

int QVNetSockWorker::CreateUdpConnection(uint32 emulatedAddress, uint16 emulatedPort, uint32 remoteAddress,
                                         uint16 remotePort, bool keyed, bool forward) {
    // An unkeyed mapping has zeros for its remote end, so all destinations of one emulated end
    // share a descriptor. The forward mapping's key has the same form, and what the emulated side
    // sends from its forward port therefore leaves through the forward socket.
    UdpConnection key{emulatedAddress, keyed ? remoteAddress : 0, emulatedPort, (uint16)(keyed ? remotePort : 0)};
    auto it = mUdpTable.find(key);
    if (it != mUdpTable.end())
        return it->second;

    if (!forward) {
        uint32 count = 0;
        // Counted afresh without the forward mappings, so the one made by CloseAll does not use up
        // room meant for outgoing traffic.
        for (const auto& entry : mUdpReverseTable)
            count += entry.second.mbForward ? 0 : 1;
        if (count >= kQVNetSockMaxUdpMappings)
            return -1;
    }

    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd < 0)
        return -1;
    if (forward) {
        const sockaddr_in sa = MakeSockAddr(mForwardBindAddress, remotePort);
        [[maybe_unused]] const int rc = bind(fd, (const sockaddr*)&sa, sizeof sa);
    } else if (keyed && remotePort != kDnsPort) {
        // Loopback redirection only talks to this host; the DNS relay may need any route.
        const sockaddr_in sa = MakeSockAddr(kLoopbackAddress, 0);
        [[maybe_unused]] const int rc = bind(fd, (const sockaddr*)&sa, sizeof sa);
    }

    mUdpTable[key] = fd;
    UdpMapping& m = mUdpReverseTable[fd];
    m.mKey = key;
    // Descriptor numbers are reused soon after a close, so the bridge thread compares this id to
    // tell whether a poll result still belongs to the same mapping.
    m.mId = mNextMappingId++;
    m.mbForward = forward;
    m.mbKeyed = keyed;
    m.mLastUseMs = NowMs();
    Wake();
    return fd;
}

void QVNetSockWorker::CloseUdpMapping(int fd) {
    auto it = mUdpReverseTable.find(fd);
    if (it == mUdpReverseTable.end())
        return;
    // The key is read through the iterator, so this erase has to come before the one that ends the
    // mapping's life.
    mUdpTable.erase(it->second.mKey);
    mUdpReverseTable.erase(it);
    close(fd);
}

void QVNetSockWorker::Sync(QVNetSockBridgeHandler& h) {
    // Declared before the lock and so released after it: if the round drops the last other
    // reference, the handler is destroyed only once the lock has been let go.
    kqrefptr<QVNetSockBridgeHandler> hold(&h);
    std::lock_guard lock(mMutex);
    if (h.mbInSync) {
        h.mbSyncAgain = true;
        return;
    }
    h.mbInSync = true;
    do {
        h.mbSyncAgain = false;
        // Repeats while callbacks asked for it during the round, and stops once ReleaseEmulated
        // has cleared the worker.
        SyncOnce(h);
    } while (h.mbSyncAgain && h.mpWorker);
    h.mbInSync = false;
}

void QVNetSockWorker::SyncOnce(QVNetSockBridgeHandler& h) {
    if (!h.mpWorker)
        return;
    // Buffered data is given up: the emulated peer gets a reset, as the host's side of the stream
    // was cut short.
    if (h.mbHostFailed) {
        ReleaseEmulated(h, true, true);
        return;
    }

    if (h.mbOpenPending) {
        // Cleared first, so that a further round does not connect a second time. Until then
        // HostEvents keeps the descriptor out of poll, because there is nowhere to put its data.
        h.mbOpenPending = false;
        IQVStreamSocket* socket = nullptr;
        if (!mpTcpStack || !mpTcpStack->Connect(mForwardAddress, mForwardPort, h, &socket)) {
            CloseHost(h, true);
            ReleaseEmulated(h, false, false);
            return;
        }
        h.mpEmulatedSocket = socket;
        const QVSocketAddress local = socket->GetLocalAddress();
        if (local.mType == kQVSocketAddressType_IPv4) {
            // The handler was made with the outside peer's address. The emulated connection has
            // its own local end, and that is the one GetHostAddressesForLocalAddress will be asked
            // about.
            h.mSourceAddress = local.mIPv4Address;
            h.mSourcePort = local.mPort;
        }
        Wake();
    }

    IQVStreamSocket* s = h.mpEmulatedSocket;
    if (!s)
        return;
    bool wake = false;

    // From the emulated side into the outbound buffer, which the bridge thread sends.
    if (!h.mbEmulatedDrained) {
        // Moves the unsent rest to the front to make room for one read. With mOutPos 300 and
        // mOutFill 200, bytes 300 to 499 go to 0 and 824 bytes are free.
        if (h.mOutPos && h.mOutFill)
            memmove(h.mOutBuffer, h.mOutBuffer + h.mOutPos, h.mOutFill);
        h.mOutPos = 0;
        const uint32 space = kCopyBufferSize - h.mOutFill;
        if (space) {
            const sint32 n = s->Recv(h.mOutBuffer + h.mOutFill, space);
            if (n > 0) {
                h.mOutFill += (uint32)n;
                wake = true;
            }
            // After its close the emulated side's data ends where a read comes up short.
            if (h.mbEmulatedClosed && n < (sint32)space) {
                h.mbEmulatedDrained = true;
                wake = true;
            }
        }
    }

    // From the inbound buffer into the emulated connection.
    while (h.mInFill) {
        // May take only part of the data. What is left stays in the buffer for a later Sync, and
        // meanwhile HostEvents does not ask for POLLIN, so the host's sender is slowed down in
        // turn.
        const sint32 n = s->Send(h.mInBuffer + h.mInPos, h.mInFill);
        if (n < 0) {
            // The emulated side takes nothing more: what the host sends is dropped.
            h.mInFill = 0;
            h.mInPos = 0;
            h.mbEmulatedSendShut = true;
            wake = true;
            break;
        }
        if (n == 0)
            break;
        h.mInPos += (uint32)n;
        h.mInFill -= (uint32)n;
        if (!h.mInFill) {
            h.mInPos = 0;
            // With the buffer empty, the bridge thread may poll the host for reading again.
            wake = true;
        }
    }
    // The host's end of data is passed on only after the inbound buffer is empty, or its last
    // bytes would be lost. The emulated side can still send after this.
    if (!h.mInFill && h.mbHostClosed && !h.mbEmulatedSendShut) {
        h.mbEmulatedSendShut = true;
        s->ShutdownSocket(true, false);
        // The shutdown may have called back and released the connection, in which case s must not
        // be used any more.
        if (!h.mpWorker)
            return;
    }

    // Both directions must be finished, including the host's notice sent by the bridge thread.
    // Only then is the connection closed in the normal way, without a reset.
    if (h.mbEmulatedSendShut && h.mbEmulatedDrained && !h.mOutFill && h.mbHostWriteShut) {
        CloseHost(h, false);
        ReleaseEmulated(h, true, false);
        return;
    }
    if (wake)
        Wake();
}

void QVNetSockWorker::OnEmulatedError(QVNetSockBridgeHandler& h) {
    kqrefptr<QVNetSockBridgeHandler> hold(&h);
    std::lock_guard lock(mMutex);
    // The emulated connection is already being torn down by its stack.
    CloseHost(h, true);
    // Taken off the failed list as well, so that ServiceEmulation does not come back to a
    // connection that is already released.
    for (size_t i = 0; i < mFailedHandlers.size(); ++i) {
        if (mFailedHandlers[i].get() == &h) {
            mFailedHandlers.erase(mFailedHandlers.begin() + i);
            break;
        }
    }
    ReleaseEmulated(h, false, false);
}

void QVNetSockWorker::ServiceEmulation() {
    std::lock_guard lock(mMutex);
    kqvector<kqrefptr<QVNetSockBridgeHandler>> handlers;
    // Swapped out first, so callbacks during the release work on an empty list and cannot disturb
    // this loop.
    handlers.swap(mFailedHandlers);
    for (auto& h : handlers)
        ReleaseEmulated(*h, true, true);

    handlers.clear();
    // Copied, because Sync can close a connection and erase it from the table.
    for (auto& entry : mTcpTable)
        handlers.push_back(entry.second);
    for (auto& h : handlers)
        Sync(*h);

    kqfastvector<QueuedDatagram> datagrams;
    kqfastvector<uint8> data;
    // Taken out before sending: a callback from the stack may reset the worker and clear the
    // queue, which leaves these local copies intact.
    datagrams.swap(mQueuedDatagrams);
    data.swap(mDatagramData);
    if (!datagrams.empty())
        Wake();  // the host descriptors held back while the queue was full are read again
    for (const QueuedDatagram& d : datagrams) {
        if (mpUdpStack)
            mpUdpStack->SendDatagram(d.mSourceAddress, d.mSourcePort, d.mDestinationAddress, d.mDestinationPort,
                                     data.data() + d.mOffset, d.mLength);
    }
}

////////////////////////////////////////////////////////////////////////////////////////////////
// The bridge thread.

short QVNetSockWorker::HostEvents(QVNetSockBridgeHandler& h) const {
    // No events keeps the descriptor out of the poll set altogether, since poll reports errors and
    // hang-ups even when nothing is asked for.
    if (h.mHostFd < 0 || h.mbHostFailed || h.mbOpenPending)
        return 0;
    // A non-blocking connect reports its end as writability.
    if (!h.mbHostConnected)
        return POLLOUT;
    short events = 0;
    if (h.mOutFill)
        events |= POLLOUT;
    // Reading waits until the inbound buffer is empty. After the end of data it stops for good, as
    // the descriptor would stay readable and make poll return at once each time.
    if (!h.mbHostClosed && !h.mInFill)
        events |= POLLIN;
    return events;
}

void QVNetSockWorker::OnHostEvents(QVNetSockBridgeHandler& h, short revents) {
    if (revents & (POLLERR | POLLNVAL)) {
        FailHost(h);
        return;
    }
    if (!h.mbHostConnected) {
        if (!(revents & (POLLOUT | POLLHUP)))
            return;
        int error = 0;
        socklen_t len = sizeof error;
        // Writability alone does not mean success: a refused connection is writable too, and
        // SO_ERROR tells the two apart.
        if ((revents & POLLHUP) || getsockopt(h.mHostFd, SOL_SOCKET, SO_ERROR, &error, &len) || error) {
            FailHost(h);
            return;
        }
        h.mbHostConnected = true;
        RequestService();
    }
    if (revents & POLLOUT)
        FlushToHost(h);
    // The descriptor is tested again because FlushToHost may have failed and closed it. A hang-up
    // is read as well, so that remaining data and the end of the stream are still collected.
    if (h.mHostFd >= 0 && (revents & (POLLIN | POLLHUP)) && !h.mbHostClosed && !h.mInFill)
        ReadFromHost(h);
}

// Sends until the buffer is empty or the system takes no more. What is left keeps mOutFill above
// 0, so HostEvents asks for POLLOUT again.
void QVNetSockWorker::FlushToHost(QVNetSockBridgeHandler& h) {
    if (h.mHostFd < 0 || !h.mbHostConnected)
        return;
    bool sent = false;
    while (h.mOutFill) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return, where SIGPIPE would by
        // default end the process.
        const ssize_t n = send(h.mHostFd, h.mOutBuffer + h.mOutPos, h.mOutFill, MSG_NOSIGNAL);
        if (n > 0) {
            h.mOutPos += (uint32)n;
            h.mOutFill -= (uint32)n;
            sent = true;
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            break;
        FailHost(h);
        return;
    }
    if (!h.mOutFill)
        h.mOutPos = 0;
    // Space has become free, so the emulation thread can read more from the emulated socket.
    if (sent)
        RequestService();
}

void QVNetSockWorker::ReadFromHost(QVNetSockBridgeHandler& h) {
    // HostEvents and OnHostEvents let this run only when the inbound buffer is empty, so nothing
    // waiting is overwritten.
    const ssize_t n = recv(h.mHostFd, h.mInBuffer, kCopyBufferSize, 0);
    if (n > 0) {
        h.mInPos = 0;
        h.mInFill = (uint32)n;
        RequestService();
    } else if (n == 0) {
        h.mbHostClosed = true;
        RequestService();
    } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        FailHost(h);
    }
}

// The bridge thread may not touch the emulated socket. It closes the host side, leaves the handler
// in mFailedHandlers and has ServiceEmulation reset the rest.
void QVNetSockWorker::FailHost(QVNetSockBridgeHandler& h) {
    kqrefptr<QVNetSockBridgeHandler> hold(&h);
    h.mbHostFailed = true;
    CloseHost(h, true);
    mFailedHandlers.push_back(hold);
    RequestService();
}

void QVNetSockWorker::ReceiveUdp(int fd, UdpMapping& m) {
    uint8 buffer[kUdpReceiveSize];
    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
    const ssize_t n = recvfrom(fd, buffer, sizeof buffer, 0, (sockaddr*)&from, &fromLength);
    // Empty datagrams are dropped along with errors and those too long for the emulated side.
    if (n < 1 || from.sin_family != AF_INET || (uint32)n > kQVEmuNetUdpMaxData)
        return;
    const uint32 senderAddress = from.sin_addr.s_addr;
    const uint16 senderPort = ntohs(from.sin_port);
    // Any host could send to the open port, so a sender must be the one target of a keyed mapping
    // or a recorded destination of a shared one. Only a forward mapping takes datagrams from
    // strangers.
    if (m.mbKeyed) {
        if (senderAddress != m.mTargetAddress || senderPort != m.mTargetPort)
            return;
    } else if (!m.mbForward && m.mPeers.find(PeerKey(senderAddress, senderPort)) == m.mPeers.end()) {
        return;
    }
    m.mLastUseMs = NowMs();

    QueuedDatagram d;
    // A keyed mapping's reply appears to come from the address the emulated side sent to, not from
    // loopback or the resolver that really answered. A shared mapping has zeros in its key, so the
    // true sender is shown.
    d.mSourceAddress = m.mKey.mRemoteAddress ? m.mKey.mRemoteAddress : senderAddress;
    d.mSourcePort = m.mKey.mRemotePort ? m.mKey.mRemotePort : senderPort;
    d.mDestinationAddress = m.mKey.mEmulatedAddress;
    d.mDestinationPort = m.mKey.mEmulatedPort;
    // An offset stays valid when the byte vector grows and moves, which a pointer would not.
    // Datagrams of 100 and then 40 bytes get offsets 0 and 100 in 140 bytes of data.
    d.mOffset = (uint32)mDatagramData.size();
    d.mLength = (uint32)n;
    mDatagramData.resize(mDatagramData.size() + (size_t)n);
    memcpy(mDatagramData.data() + d.mOffset, buffer, (size_t)n);
    mQueuedDatagrams.push_back(d);
    RequestService();
}

void QVNetSockWorker::AcceptForward() {
    sockaddr_in peer{};
    socklen_t peerLength = sizeof peer;
    const int fd = accept4(mForwardListenFd, (sockaddr*)&peer, &peerLength, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0)
        return;
    // The connection is accepted before the limit is tested again, so one that cannot be served is
    // reset and does not hang in the listen queue.
    if (peer.sin_family != AF_INET || mTcpTable.size() + mFailedHandlers.size() >= kQVNetSockMaxTcpConnections) {
        CloseAbortively(fd);
        return;
    }
    kqrefptr<QVNetSockBridgeHandler> h(new QVNetSockBridgeHandler(this, peer.sin_addr.s_addr, ntohs(peer.sin_port),
                                                                  mForwardAddress, mForwardPort, fd));
    h->mbHostConnected = true;
    // Connecting to the emulated side is work for the emulation thread, so it is only noted here
    // and done in SyncOnce.
    h->mbOpenPending = true;
    mTcpTable[fd] = h;
    RequestService();
}

void QVNetSockWorker::ExpireIdleMappings() {
    const uint64 now = NowMs();
    // Collected first, as CloseUdpMapping erases from the table being walked.
    kqfastvector<int> idle;
    for (const auto& entry : mUdpReverseTable) {
        // With an idle time of 30000 ms, a mapping last used at 1000 goes in the first pass at
        // 31000 or later.
        if (!entry.second.mbForward && now - entry.second.mLastUseMs >= mUdpIdleMs)
            idle.push_back(entry.first);
    }
    for (int fd : idle)
        CloseUdpMapping(fd);
}

// Each pass builds the poll set under the lock, polls without it, then takes it again to handle
// the results. Tables may change in between, so every result is matched to its handler or mapping
// before use.
void QVNetSockWorker::ThreadRun() {
    kqfastvector<pollfd> fds;
    // Holds references, so that a handler closed by the emulation thread during the poll can still
    // be looked at afterwards.
    kqvector<kqrefptr<QVNetSockBridgeHandler>> passHandlers;
    kqfastvector<uint32> passMappings;  // ids, in the order of their descriptors
    while (!__atomic_load_n(&mbExit, __ATOMIC_ACQUIRE)) {
        fds.clear();
        passHandlers.clear();
        passMappings.clear();
        fds.push_back(pollfd{mWakeRead, POLLIN, 0});
        bool listening = false;
        {
            std::lock_guard lock(mMutex);
            for (auto& entry : mTcpTable) {
                QVNetSockBridgeHandler& h = *entry.second;
                // The emulated side's close reaches the host once everything before it has.
                if (h.mbHostConnected && h.mbEmulatedDrained && !h.mOutFill && !h.mbHostWriteShut) {
                    shutdown(h.mHostFd, SHUT_WR);
                    h.mbHostWriteShut = true;
                    RequestService();
                }
                const short events = HostEvents(h);
                if (!events)
                    continue;
                fds.push_back(pollfd{entry.first, events, 0});
                passHandlers.push_back(entry.second);
            }
            // With the queue full the UDP sockets are left unread, and datagrams wait in the
            // system's own buffers until ServiceEmulation has taken the queue.
            if (mQueuedDatagrams.size() < kMaxQueuedDatagrams) {
                for (const auto& entry : mUdpReverseTable) {
                    fds.push_back(pollfd{entry.first, POLLIN, 0});
                    passMappings.push_back(entry.second.mId);
                }
            }
            if (mForwardListenFd >= 0 && mTcpTable.size() + mFailedHandlers.size() < kQVNetSockMaxTcpConnections) {
                fds.push_back(pollfd{mForwardListenFd, POLLIN, 0});
                listening = true;
            }
        }

        const int rc = poll(fds.data(), (nfds_t)fds.size(), kPollTimeoutMs);
        if (rc < 0 && errno != EINTR)
            break;
        if (__atomic_load_n(&mbExit, __ATOMIC_ACQUIRE))
            break;
        // After an interrupted poll the result fields carry no news, so the set is built again.
        if (rc < 0)
            continue;

        if (fds[0].revents & POLLIN) {
            uint8 buf[64];
            // Emptied completely, so that many wake-ups cost one pass and leftover bytes do not
            // end the next poll early.
            while (read(mWakeRead, buf, sizeof buf) > 0) {
            }
        }

        {
            std::lock_guard lock(mMutex);
            // Follows the order in which the set was filled: the pipe, handlers, mappings, then
            // the listener. With 2 handlers and 3 mappings these are entries 0, 1 to 2, 3 to 5 and
            // 6.
            size_t index = 1;
            for (auto& h : passHandlers) {
                const pollfd& p = fds[index++];
                // A handler closed and replaced since the poll set was made is skipped.
                if (p.revents && h->mHostFd == p.fd && !h->mbHostFailed)
                    OnHostEvents(*h, p.revents);
            }
            for (uint32 id : passMappings) {
                const pollfd& p = fds[index++];
                // The queue can fill up during this loop, so its size is tested for each mapping.
                // The index has already moved on by then and stays in step.
                if (!(p.revents & POLLIN) || mQueuedDatagrams.size() >= kMaxQueuedDatagrams)
                    continue;
                auto it = mUdpReverseTable.find(p.fd);
                // If descriptor 9 was polled for mapping 4 and has since been closed and reused by
                // mapping 5, the ids differ and the old result is ignored.
                if (it != mUdpReverseTable.end() && it->second.mId == id)
                    ReceiveUdp(p.fd, it->second);
            }
            if (listening && (fds[index].revents & POLLIN))
                AcceptForward();
            ExpireIdleMappings();
        }
        // However many requests a pass made, the service call is queued once.
        if (mbServiceWanted) {
            mbServiceWanted = false;
            mpDispatcher->Queue(&mServiceToken, [this] { ServiceEmulation(); });
        }
    }
}

////////////////////////////////////////////////////////////////////////////////////////////////

bool QVNetSockWorker::GetHostAddressesForLocalAddress(bool tcp, uint32 sourceAddress, uint16 sourcePort,
                                                      uint32 destinationAddress, uint16 destinationPort,
                                                      QVSocketAddress& hostLocalAddress,
                                                      QVSocketAddress& hostRemoteAddress) const {
    // The ends may be given in either order, so a connection is found from the point of view of
    // either side. The lock is held to the end, which keeps the descriptor from being closed and
    // reused during the queries below.
    std::lock_guard lock(mMutex);
    int fd = -1;
    if (tcp) {
        for (const auto& entry : mTcpTable) {
            const QVNetSockBridgeHandler& h = *entry.second;
            const bool forward = h.mSourceAddress == sourceAddress && h.mSourcePort == sourcePort &&
                                 h.mDestinationAddress == destinationAddress && h.mDestinationPort == destinationPort;
            const bool reverse = h.mSourceAddress == destinationAddress && h.mSourcePort == destinationPort &&
                                 h.mDestinationAddress == sourceAddress && h.mDestinationPort == sourcePort;
            if (forward || reverse) {
                fd = h.mHostFd;
                break;
            }
        }
    } else {
        // Compares full pairs, so a keyed mapping can match, while a shared one has zeros in place
        // of its remote end.
        const UdpConnection keys[] = {{sourceAddress, destinationAddress, sourcePort, destinationPort},
                                      {destinationAddress, sourceAddress, destinationPort, sourcePort}};
        for (const UdpConnection& key : keys) {
            auto it = mUdpTable.find(key);
            if (it != mUdpTable.end()) {
                fd = it->second;
                break;
            }
        }
    }
    if (fd < 0)
        return false;

    sockaddr_storage sa;
    socklen_t len = sizeof sa;
    if (!getsockname(fd, (sockaddr*)&sa, &len))
        hostLocalAddress = QVSocketFromNativeAddress((const sockaddr*)&sa);
    len = sizeof sa;
    // Fails for a UDP socket, as these are never connected; the caller's remote address then stays
    // as it was passed in.
    if (!getpeername(fd, (sockaddr*)&sa, &len))
        hostRemoteAddress = QVSocketFromNativeAddress((const sockaddr*)&sa);
    return hostLocalAddress.mType != kQVSocketAddressType_None || hostRemoteAddress.mType != kQVSocketAddressType_None;
}

QVNetSockWorkerCounts QVNetSockWorker::GetCounts() const {
    std::lock_guard lock(mMutex);
    // Failed handlers still waiting for their reset are counted as connections, and the forward
    // mapping as a UDP mapping.
    return QVNetSockWorkerCounts{(uint32)(mTcpTable.size() + mFailedHandlers.size()),
                                 (uint32)mUdpReverseTable.size()};
}

////////////////////////////////////////////////////////////////////////////////////////////////

bool QVNetSockFindDnsTarget(uint32& address) {
    // Takes the first usable IPv4 name server, and otherwise the gateway of the default route. The
    // address is written only on success.
    if (FILE* f = fopen("/etc/resolv.conf", "r")) {
        char line[512];
        bool found = false;
        while (!found && fgets(line, sizeof line, f)) {
            char word[16];
            char value[128];
            if (sscanf(line, " %15s %127s", word, value) != 2 || strcmp(word, "nameserver"))
                continue;
            in_addr a;
            // IPv6 servers do not parse as AF_INET and are passed over, as is the all-zero
            // address.
            if (inet_pton(AF_INET, value, &a) == 1 && a.s_addr) {
                address = a.s_addr;
                found = true;
            }
        }
        fclose(f);
        if (found)
            return true;
    }

    // Fields in hexadecimal as the kernel holds them: the number read back is the address in
    // memory order.
    FILE* f = fopen("/proc/net/route", "r");
    if (!f)
        return false;
    char line[512];
    bool found = false;
    if (fgets(line, sizeof line, f)) {  // the column titles
        while (!found && fgets(line, sizeof line, f)) {
            char iface[64];
            unsigned destination, gateway, flags;
            if (sscanf(line, "%63s %x %x %x", iface, &destination, &gateway, &flags) != 4)
                continue;
            // A zero destination marks the default route. The flag makes sure the entry names a
            // gateway and not a directly attached network.
            if (destination == 0 && gateway != 0 && (flags & 0x2)) {  // RTF_GATEWAY
                address = (uint32)gateway;
                found = true;
            }
        }
    }
    fclose(f);
    return found;
}

void QVCreateNetSockWorker(IQVEmuNetUdpStack* udpStack, IQVEmuNetTcpStack* tcpStack, bool externalAccess,
                           uint32 forwardAddress, uint16 forwardPort, IQVNetSockWorker** worker,
                           IQVAsyncDispatcher* dispatcher, uint32 forwardBindAddress) {
    kqrefptr<QVNetSockWorker> w(new QVNetSockWorker);
    // If Init fails, the exception destroys w, and its destructor undoes the parts already set up.
    // On success the caller receives the one reference.
    if (!w->Init(udpStack, tcpStack, externalAccess, forwardAddress, forwardPort, dispatcher, forwardBindAddress))
        throw KQAllocationFailedException();
    *worker = w.release();
}

QVNetSockWorkerCounts QVNetSockWorkerGetCounts(IQVNetSockWorker* worker) {
    // The cast is unchecked, so this and the two functions below accept only a worker made by
    // QVCreateNetSockWorker.
    return static_cast<QVNetSockWorker*>(worker)->GetCounts();
}

void QVNetSockWorkerSetDnsTarget(IQVNetSockWorker* worker, uint32 address, uint16 port) {
    static_cast<QVNetSockWorker*>(worker)->SetDnsTarget(address, port);
}

void QVNetSockWorkerSetUdpIdleTimeout(IQVNetSockWorker* worker, uint32 milliseconds) {
    static_cast<QVNetSockWorker*>(worker)->SetUdpIdleTimeout(milliseconds);
}

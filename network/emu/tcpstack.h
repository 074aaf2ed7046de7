// The built-in gateway's TCP layer: it terminates every connection the emulated machine opens
// through the gateway and every one opened from the host side towards the emulated machine.
// Deliberately small: fixed 32 KB rings per direction, a fixed retransmission timeout with
// go-back-N, no out-of-order reassembly, no delayed acknowledgments, and every timer on the
// segment clock (emulated time). Connections are stream sockets, so the NAT bridge can splice
// them to host sockets and the test page can serve them.
#pragma once

#include <base/hashtable.h>
#include <base/types.h>
#include <base/vector.h>
#include <network/emu/emunetinterfaces.h>
#include <network/emu/ethernetsegment.h>
#include <network/socket.h>

class QVLogChannel;
class QVNetIpStack;
class QVNetTcpStack;

extern QVLogChannel g_QVLCTcp;

struct QVNetTcpConnectionKey {
    uint32 mLocalAddress;   // the gateway's side
    uint32 mRemoteAddress;  // the emulated machine's side
    uint16 mRemotePort;
    uint16 mLocalPort;
};

struct QVNetTcpConnectionKeyHash {
    size_t operator()(const QVNetTcpConnectionKey& k) const noexcept {
        return (size_t)(k.mLocalAddress + k.mRemoteAddress + k.mRemotePort + ((uint32)k.mLocalPort << 16));
    }
};

struct QVNetTcpConnectionKeyEq {
    bool operator()(const QVNetTcpConnectionKey& a, const QVNetTcpConnectionKey& b) const noexcept {
        return a.mLocalAddress == b.mLocalAddress && a.mRemoteAddress == b.mRemoteAddress &&
               a.mRemotePort == b.mRemotePort && a.mLocalPort == b.mLocalPort;
    }
};

struct QVNetTcpConnectionInfo {
    uint32 mLocalAddress;
    uint32 mRemoteAddress;
    uint16 mRemotePort;
    uint16 mLocalPort;
    int mState;
};

enum QVNetTcpState : int {
    kQVNetTcpState_SynSent = 0,
    kQVNetTcpState_SynRcvd = 1,
    kQVNetTcpState_Established = 2,
    kQVNetTcpState_FinWait1 = 3,
    kQVNetTcpState_Closing = 4,
    kQVNetTcpState_FinWait2 = 5,
    kQVNetTcpState_TimeWait = 6,
    kQVNetTcpState_CloseWait = 7,
    kQVNetTcpState_LastAck = 8,
    kQVNetTcpState_Closed = 9,
};

// The listing text of a state number; "???" outside 0 to 9.
const char* QVNetTcpStateName(int state);

// One direction's bytes, addressed by sequence number: the base is the sequence number of the
// byte at the head.
struct QVNetTcpRingBuffer {
    uint32 mHead = 0;
    uint32 mTail = 0;
    uint32 mLevel = 0;
    uint32 mSize = 0;
    uint32 mBaseSequence = 0;
    uint8* mpStorage = nullptr;

    void Init(uint8* storage, uint32 size);
    void Reset(uint32 baseSequence);
    // Appends at most the free space; returns the count written.
    uint32 Write(const void* data, uint32 n);
    // n bytes from offset bytes after the head (the caller keeps offset + n within the level).
    void Read(uint32 offset, void* dst, uint32 n) const;
    // Drops n bytes at the head.
    void Ack(uint32 n);
    uint32 GetFree() const { return mSize - mLevel; }
};

class QVNetTcpConnection final : public kqrefcounted<IQVStreamSocket>, public IQVEthernetClockEventSink {
public:
    static constexpr uint32 kBufferSize = 32768;
    static constexpr uint32 kOwnMss = 1460;
    static constexpr uint32 kDefaultPeerMss = 512;
    static constexpr uint32 kMinPeerMss = 256;
    static constexpr uint32 kRetransmitMs = 3000;
    static constexpr uint32 kMaxRetransmits = 4;
    static constexpr uint32 kTimeWaitMs = 500;
    static constexpr uint32 kDelayedTransmitMs = 1;
    static constexpr uint32 kWindowProbeMs = 1000;
    static constexpr uint32 kZeroWindowProbeMs = 30000;

    enum EventId : uint32 {
        kEventTimeWait = 1,
        kEventDelayedTransmit = 2,
        kEventRetransmit = 3,
        kEventWindowProbe = 4,
        kEventZeroWindowProbe = 5,
    };

    enum TransmitStatus { kTransmitIdle, kTransmitSend, kTransmitSmallWindow, kTransmitClosed };

    QVNetTcpConnection(QVNetTcpStack& stack, const QVNetTcpConnectionKey& key);
    ~QVNetTcpConnection() override;

    QVNetTcpConnection(const QVNetTcpConnection&) = delete;
    QVNetTcpConnection& operator=(const QVNetTcpConnection&) = delete;

    // When only the stack's table holds the connection, the stack sweeps it at the next tick.
    int Release() override;
    int GetRefCount() const { return __atomic_load_n(&mRefCount, __ATOMIC_RELAXED); }

    void SetOnEvent(IQVAsyncDispatcher*, QVSocketEventFn, bool) override {}
    QVSocketStatus GetSocketStatus() const override { return {}; }
    void CloseSocket(bool abort) override;
    void PollSocket() override {}
    // The key's addresses as the emulated stack holds them (wire order in memory).
    QVSocketAddress GetLocalAddress() const override;
    QVSocketAddress GetRemoteAddress() const override;
    sint32 Recv(void* buf, uint32 length) override;
    // -1 once sending is shut down.
    sint32 Send(const void* buf, uint32 length) override;
    void ShutdownSocket(bool send, bool receive) override;

    void InitOutgoing(IQVSocketHandler* handler, uint32 seed);
    // Passive open from a SYN: SYN_RCVD with our SYN queued.
    void Init(const QVTcpHeaderInfo& syn, const uint8* segment);
    void SetSocketHandler(IQVSocketHandler* handler);
    void GetInfo(QVNetTcpConnectionInfo& info) const;
    void Transmit(bool ack, uint32 retryCount, bool probe);
    void TryTransmitMore(bool sendNow);
    TransmitStatus GetTransmitStatus() const;
    void ChangeToTimeWait();
    void ResetConnection();
    // Aborts a connection that only the stack still holds and that is not closed.
    void CheckAbandoned();
    void ClearEvents();
    void ProcessSynOptions(const QVTcpHeaderInfo& tcp, const uint8* segment);
    void OnPacket(const QVTcpHeaderInfo& tcp, const uint8* segment);
    void OnClockEvent(uint32 handle, uint32 eventId) override;

    // Cleared by the stack when it drops the connection.
    void Detach() { mpStack = nullptr; }

    const QVNetTcpConnectionKey& GetKey() const { return mKey; }
    int GetState() const { return mState; }
    uint32 GetPeerMss() const { return mPeerMss; }
    bool IsSendOpen() const { return mbSendOpen; }
    bool IsReceiveOpen() const { return mbReceiveOpen; }

private:
    struct PacketTimer {
        uint32 mNext;
        uint32 mPrev;
        uint32 mStart;  // in the head entry: the free-list head
        uint32 mEnd;
        uint32 mRetryCount;
    };

    void StartEvent(EventId id, uint32 milliseconds);
    void CancelEvent(EventId id);
    void Abort();
    void QueueFin();
    // Asks the handler; returns false once the stack has dropped the connection.
    bool StillAttached() const { return mpStack != nullptr; }

    uint32 FirstPacket() const { return mPacketTimers[0].mNext; }
    void AppendPacket(uint32 start, uint32 end, uint32 retryCount);
    void RemovePacket(uint32 index);
    void ClearPackets();

    QVNetTcpStack* mpStack;
    const QVNetTcpConnectionKey mKey;
    IQVSocketHandler* mpHandler = nullptr;

    bool mbSendOpen = true;
    bool mbReceiveOpen = true;
    bool mbSynPending = false;
    bool mbFinQueued = false;
    bool mbFinReceived = false;
    int mState = kQVNetTcpState_Closed;

    uint32 mEvents[6] = {};  // by event id; 0 = none

    kqfastvector<PacketTimer> mPacketTimers;

    QVNetTcpRingBuffer mRecvRing;
    QVNetTcpRingBuffer mSendRing;

    uint32 mLastAck = 0;
    uint32 mWindowRight = 0;
    uint32 mNextSeq = 0;
    uint32 mSmallWindowThreshold = 0;
    uint32 mLargestWindow = 0;
    uint32 mOwnMss = kOwnMss;
    uint32 mPeerMss = kDefaultPeerMss;

    uint8 mRecvStorage[kBufferSize];
    uint8 mSendStorage[kBufferSize];
};

class QVNetTcpStack final : public IQVEmuNetTcpStack, public IQVEthernetClockEventSink {
public:
    static constexpr uint16 kFirstDynamicPort = 49152;
    // Each connection holds 64 KB of rings: SYNs beyond this many connections are reset.
    static constexpr uint32 kMaxConnections = 256;
    // EtherType, IPv4 and TCP headers without options.
    static constexpr uint32 kFrameOverhead = 42;
    static constexpr uint32 kMaxFrame = 1502;

    QVNetTcpStack() = default;
    ~QVNetTcpStack();

    QVNetTcpStack(const QVNetTcpStack&) = delete;
    QVNetTcpStack& operator=(const QVNetTcpStack&) = delete;

    void Init(QVNetIpStack* ipStack);
    // Drops every binding and connection and forgets the IP stack.
    void Shutdown();
    // Destroys every connection without sending anything.
    void CloseAllConnections();

    // For SYNs that no bound port takes; null for none.
    void SetBridgeListener(IQVEmuNetSocketListener* listener) { mpBridgeListener = listener; }
    bool Bind(uint16 port, IQVEmuNetSocketListener* listener);
    void Unbind(uint16 port, IQVEmuNetSocketListener* listener);

    // Active open towards the emulated machine; *socket gets one reference. False when no
    // dynamic port is free or the table is full.
    bool Connect(uint32 address, uint16 port, IQVSocketHandler& handler, IQVStreamSocket** socket) override;

    // One accepted IPv4 datagram of protocol 6; data and length are the IP payload.
    void OnPacket(const QVEthernetPacket& packet, const QVIPv4HeaderInfo& ipInfo, const uint8* data, uint32 length);

    void GetConnectionInfo(kqfastvector<QVNetTcpConnectionInfo>& out) const;
    size_t GetConnectionCount() const { return mConnections.size(); }

    // Ethernet payload from the EtherType on; 0 when out is too small or there is no IP stack.
    uint32 EncodePacket(uint8* out, uint32 outLength, uint32 sourceAddress, uint32 destinationAddress,
                        const QVTcpHeaderInfo& tcp, const void* data, uint32 dataLength, const void* options,
                        uint32 optionsLength);
    // Answers the segment with a reset: sequence = its acknowledgment number, and for a SYN
    // also ACK with its sequence + 1.
    void SendReset(const QVIPv4HeaderInfo& ipInfo, const QVTcpHeaderInfo& tcp);
    // A reset with the given fields, from the local to the remote end of the key.
    void SendReset(const QVNetTcpConnectionKey& key, uint32 sequence, bool ack, uint32 ackNo);

    // 0 when every dynamic port is bound or in use.
    uint16 FindUnusedDynamicPort();
    void DeleteConnection(const QVNetTcpConnectionKey& key);
    void NotifyAbandonedConnection();
    void OnClockEvent(uint32 handle, uint32 eventId) override;

    void SendFrame(uint32 destinationAddress, const void* data, uint32 length);
    IQVEthernetClock* GetClock() const { return mpClock; }
    uint32 GetIpAddress() const;

private:
    using ConnectionMap = kqhashmap<QVNetTcpConnectionKey, QVNetTcpConnection*, QVNetTcpConnectionKeyHash,
                                    QVNetTcpConnectionKeyEq>;

    QVNetIpStack* mpIpStack = nullptr;
    IQVEthernetClock* mpClock = nullptr;
    uint32 mSweepEvent = 0;
    uint16 mLastDynamicPort = kFirstDynamicPort;
    uint32 mIsnSeed = 0;
    IQVEmuNetSocketListener* mpBridgeListener = nullptr;
    kqhashmap<uint16, IQVEmuNetSocketListener*> mBindings;
    ConnectionMap mConnections;
};

// The built-in gateway's IPv4 layer: its hardware and IP address on the emulated segment, the
// header template of every datagram its stacks send, an ARP cache, and next-hop resolution
// with a short queue of frames waiting for an ARP reply. Receiving (filtering, dispatch) is the
// gateway's; it feeds ARP replies and the sources of accepted datagrams back through
// AddArpEntry.
#pragma once

#include <base/hashtable.h>
#include <base/types.h>
#include <network/emu/emunetinterfaces.h>
#include <network/emu/ethernetsegment.h>

class QVNetIpStack final : public IQVEmuNetIpStack {
public:
    static constexpr uint32 kArpRetryMs = 1000;
    static constexpr uint32 kArpExpiries = 3;  // requests at 0, 1000, 2000 ms; given up at 3000
    static constexpr uint32 kMaxPendingFrames = 3;
    // The cache learns the source of every accepted datagram; past this many the address
    // learned longest ago is dropped.
    static constexpr uint32 kMaxArpCacheEntries = 256;
    static constexpr uint8 kTTL = 127;

    class PendingArpEntry final : public IQVEthernetClockEventSink {
    public:
        PendingArpEntry(QVNetIpStack& stack, uint32 address) : mStack(stack), mAddress(address) {}
        ~PendingArpEntry();

        PendingArpEntry(const PendingArpEntry&) = delete;
        PendingArpEntry& operator=(const PendingArpEntry&) = delete;

        void Start() { SendArpRequest(); }
        void SendArpRequest();
        void StartEvent();
        void StopEvent();
        // Keeps a copy while fewer than kMaxPendingFrames wait; later ones are dropped.
        void AddFrame(const void* data, uint32 length);
        // Sends the waiting frames in order; a throw ends it and the rest are dropped.
        void Flush(const QVEthernetAddr& hardwareAddress);

        void OnClockEvent(uint32 handle, uint32 eventId) override;

        uint32 GetQueuedFrameCount() const { return mFrameCount; }

    private:
        struct PendingFrame {
            uint8* mpData;  // from the EtherType on
            uint32 mLength;
        };

        void FreeFrames();

        QVNetIpStack& mStack;
        const uint32 mAddress;
        uint32 mEventHandle = 0;
        uint32 mExpiriesLeft = kArpExpiries;
        uint32 mFrameCount = 0;
        PendingFrame mFrames[kMaxPendingFrames]{};
    };

    QVNetIpStack() = default;
    ~QVNetIpStack();

    QVNetIpStack(const QVNetIpStack&) = delete;
    QVNetIpStack& operator=(const QVNetIpStack&) = delete;

    // Stores the identity; sends nothing.
    void Init(const QVEthernetAddr& hardwareAddress, uint32 ipAddress, uint32 netmask, IQVEthernetSegment* segment,
              uint32 clockIndex, uint32 endpointId);
    // Drops every pending resolution with its frames and forgets the segment; the cache stays.
    void Shutdown();

    IQVEthernetClock* GetClock() const;
    const QVEthernetAddr& GetHardwareAddress() const { return mHardwareAddress; }
    uint32 GetDirectedBroadcast() const { return mIpAddress | ~mNetMask; }

    uint32 GetIpAddress() const override { return mIpAddress; }
    uint32 GetIpNetMask() const override { return mNetMask; }
    bool IsLocalOrBroadcastAddress(uint32 address) const override;

    // Flags 0, TTL 127, TOS 0, offset 0 and the next identification (a fresh stack's first is
    // 2); the caller sets addresses, protocol and payload length.
    void InitHeader(QVIPv4HeaderInfo& info);

    // Data from the EtherType on. To an IPv4 next hop: broadcasts go to FF:FF:FF:FF:FF:FF,
    // cached addresses at once, others wait for ARP resolution.
    void SendFrame(uint32 destinationAddress, const void* data, uint32 length);
    void SendFrame(const QVEthernetAddr& destination, const void* data, uint32 length);

    // With onlyIfPending, only an address this stack is resolving is learned (an ARP reply
    // counts only when asked for). Releases the frames waiting for the address.
    void AddArpEntry(uint32 address, const QVEthernetAddr& hardwareAddress, bool onlyIfPending);
    void ClearArpCache();
    const QVEthernetAddr* FindArpEntry(uint32 address) const;
    size_t GetArpCacheSize() const { return mArpCache.size(); }
    size_t GetPendingArpCount() const { return mPendingArp.size(); }

    void FlushPendingArpEntry(uint32 address, const QVEthernetAddr& hardwareAddress);
    void DeletePendingArpEntry(uint32 address);

private:
    struct ArpCacheEntry {
        QVEthernetAddr mHardwareAddress;
        uint64 mLearnedSerial;  // larger = learned later
    };

    QVEthernetAddr mHardwareAddress{};
    IQVEthernetSegment* mpSegment = nullptr;
    uint32 mClockIndex = 0;
    uint32 mEndpointId = 0;
    uint32 mIpAddress = 0;
    uint32 mNetMask = 0;
    uint16 mIdentification = 1;
    uint64 mNextLearnedSerial = 0;
    kqhashmap<uint32, ArpCacheEntry> mArpCache;
    kqhashmap<uint32, PendingArpEntry*> mPendingArp;
};

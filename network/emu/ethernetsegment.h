// The emulated Ethernet segment: endpoints (the machine's Ethernet controller, the built-in
// gateway, the tunnel, the capture endpoint) exchange frames that are delivered when a clock of
// the segment reaches each frame's delivery time, so all traffic is paced by emulated time and
// runs on the emulation thread. The segment takes no locks and owns neither endpoints nor clocks.
#pragma once

#include <base/hashtable.h>
#include <base/types.h>
#include <base/vector.h>
#include <network/emu/ethernetframe.h>

class IQVEthernetClock;

class IQVEthernetEndpoint {
public:
    // Every frame on the segment but the endpoint's own; info is null when the kind is 0.
    virtual void ReceiveFrame(const QVEthernetPacket& packet, QVEthernetFrameDecodedType type, const void* info) = 0;

protected:
    ~IQVEthernetEndpoint() = default;
};

class IQVEthernetSegment {
public:
    virtual uint32 AddEndpoint(IQVEthernetEndpoint* endpoint) = 0;
    virtual void RemoveEndpoint(uint32 id) = 0;
    virtual IQVEthernetClock* GetClock(uint32 index) const = 0;
    virtual uint32 AddClock(IQVEthernetClock* clock) = 0;
    virtual void RemoveClock(uint32 index) = 0;
    // The packet's timestamp is the delay in milliseconds; the data is copied.
    virtual void TransmitFrame(uint32 sourceEndpointId, const QVEthernetPacket& packet) = 0;

protected:
    ~IQVEthernetSegment() = default;
};

class IQVEthernetClockEventSink {
public:
    virtual void OnClockEvent(uint32 handle, uint32 eventId) = 0;

protected:
    ~IQVEthernetClockEventSink() = default;
};

// An event fires once, when the clock reaches its timestamp (one already due fires on the next
// tick); it is gone before OnClockEvent is called, so its handle must not be removed again.
// Removing a pending event guarantees that it does not fire.
class IQVEthernetClock {
public:
    // Now plus the given milliseconds, in clock ticks.
    virtual uint32 GetTimestamp(int milliseconds) = 0;
    // a - b in milliseconds.
    virtual int SubtractTimestamps(uint32 a, uint32 b) = 0;
    // Never returns 0.
    virtual uint32 AddClockEvent(uint32 timestamp, IQVEthernetClockEventSink* sink, uint32 eventId) = 0;
    virtual void RemoveClockEvent(uint32 handle) = 0;

protected:
    ~IQVEthernetClock() = default;
};

class QVEthernetBus final : public IQVEthernetSegment, public IQVEthernetClockEventSink {
public:
    struct Endpoint {
        IQVEthernetEndpoint* mpEndpoint;
        uint32 mId;
    };

    // One allocation: the record, then the frame's data, which mPacket.mpData addresses.
    struct QueuedPacket {
        uint32 mSourceEndpointId;
        uint32 mClockEventHandle;  // non-zero only on the first frame of a delivery time
        uint32 mNextFrameId;       // next frame with the same delivery time; 0 = none
        QVEthernetPacket mPacket;  // timestamp = delivery time
    };

    QVEthernetBus() = default;
    // Does what ClearPendingFrames does; the clocks must still exist.
    ~QVEthernetBus();

    QVEthernetBus(const QVEthernetBus&) = delete;
    QVEthernetBus& operator=(const QVEthernetBus&) = delete;

    uint32 AddEndpoint(IQVEthernetEndpoint* endpoint) override;
    void RemoveEndpoint(uint32 id) override;
    IQVEthernetClock* GetClock(uint32 index) const override;
    uint32 AddClock(IQVEthernetClock* clock) override;
    void RemoveClock(uint32 index) override;
    // Throws KQAllocationFailedException when the frame cannot be queued. A frame naming no
    // clock cannot be timed and is dropped.
    void TransmitFrame(uint32 sourceEndpointId, const QVEthernetPacket& packet) override;

    void OnClockEvent(uint32 handle, uint32 eventId) override;

    // Drops every frame in flight and cancels its clock event; the id counters keep their
    // values. For a cold reset.
    void ClearPendingFrames();

    size_t GetPendingFrameCount() const { return mPendingFrames.size(); }
    // Where the next frame id search starts (the counter wraps after 2^32 frames).
    void SetNextFrameId(uint32 id) { mNextFrameId = id; }

private:
    // Delivery times are chained per clock, so that one clock's event never delivers another
    // clock's frame and removing a clock leaves no chain half gone.
    static uint64 HeadKey(uint32 clockIndex, uint32 timestamp) { return ((uint64)clockIndex << 32) | timestamp; }

    void Deliver(const QueuedPacket& frame);

    uint32 mNextEndpointId = 1;
    uint32 mNextFrameId = 1;
    kqfastvector<Endpoint> mEndpoints;
    kqfastvector<IQVEthernetClock*> mClocks;
    kqhashmap<uint32, QueuedPacket*> mPendingFrames;
    kqhashmap<uint64, uint32> mTimestampHeads;  // HeadKey -> first frame id
};

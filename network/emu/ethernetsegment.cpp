#include <network/emu/ethernetsegment.h>

#include <base/exception.h>

#include <cstdlib>
#include <new>

QVEthernetBus::~QVEthernetBus() { ClearPendingFrames(); }

uint32 QVEthernetBus::AddEndpoint(IQVEthernetEndpoint* endpoint) {
    const uint32 id = mNextEndpointId;
    mEndpoints.push_back(Endpoint{endpoint, id});
    mNextEndpointId = id == 0xFFFFFFFF ? 1 : id + 1;
    return id;
}

void QVEthernetBus::RemoveEndpoint(uint32 id) {
    for (const Endpoint& ep : mEndpoints) {
        if (ep.mId == id) {
            mEndpoints.erase(&ep);
            return;
        }
    }
}

IQVEthernetClock* QVEthernetBus::GetClock(uint32 index) const {
    return index < mClocks.size() ? mClocks[index] : nullptr;
}

uint32 QVEthernetBus::AddClock(IQVEthernetClock* clock) {
    for (size_t i = 0; i < mClocks.size(); ++i) {
        if (!mClocks[i]) {
            mClocks[i] = clock;
            return (uint32)i;
        }
    }
    mClocks.push_back(clock);
    return (uint32)(mClocks.size() - 1);
}

void QVEthernetBus::RemoveClock(uint32 index) {
    IQVEthernetClock* clock = GetClock(index);
    if (!clock)
        return;

    for (auto it = mPendingFrames.begin(); it != mPendingFrames.end();) {
        QueuedPacket* frame = it->second;
        if (frame->mPacket.mClockIndex != index) {
            ++it;
            continue;
        }
        it = mPendingFrames.erase(it);
        if (frame->mClockEventHandle) {
            clock->RemoveClockEvent(frame->mClockEventHandle);
            mTimestampHeads.erase(HeadKey(index, frame->mPacket.mTimestamp));
        }
        free(frame);
    }
    mClocks[index] = nullptr;
}

void QVEthernetBus::TransmitFrame(uint32 sourceEndpointId, const QVEthernetPacket& packet) {
    IQVEthernetClock* clock = GetClock(packet.mClockIndex);
    if (!clock)
        return;

    uint32 id = mNextFrameId;
    while (!id || mPendingFrames.find(id) != mPendingFrames.end())
        ++id;
    mNextFrameId = id + 1 ? id + 1 : 1;

    const size_t bytes = sizeof(QueuedPacket) + packet.mLength;
    void* mem = malloc(bytes);
    if (!mem)
        throw KQAllocationFailedException(bytes);
    QueuedPacket* frame = new (mem) QueuedPacket{sourceEndpointId, 0, 0, packet};
    uint8* data = reinterpret_cast<uint8*>(frame + 1);
    if (packet.mLength)
        memcpy(data, packet.mpData, packet.mLength);
    frame->mPacket.mpData = data;
    frame->mPacket.mTimestamp = clock->GetTimestamp((int)packet.mTimestamp);

    try {
        mPendingFrames[id] = frame;
    } catch (...) {
        free(frame);
        throw;
    }

    const uint64 key = HeadKey(packet.mClockIndex, frame->mPacket.mTimestamp);
    auto head = mTimestampHeads.find(key);
    if (head != mTimestampHeads.end()) {
        QueuedPacket* last = mPendingFrames.find(head->second)->second;
        while (last->mNextFrameId)
            last = mPendingFrames.find(last->mNextFrameId)->second;
        last->mNextFrameId = id;
        return;
    }
    try {
        mTimestampHeads[key] = id;
    } catch (...) {
        mPendingFrames.erase(id);
        free(frame);
        throw;
    }
    frame->mClockEventHandle = clock->AddClockEvent(frame->mPacket.mTimestamp, this, id);
}

void QVEthernetBus::OnClockEvent(uint32, uint32 eventId) {
    uint32 id = eventId;
    while (id) {
        auto it = mPendingFrames.find(id);
        if (it == mPendingFrames.end())
            return;
        QueuedPacket* frame = it->second;
        mPendingFrames.erase(it);
        if (frame->mClockEventHandle)
            mTimestampHeads.erase(HeadKey(frame->mPacket.mClockIndex, frame->mPacket.mTimestamp));

        id = frame->mNextFrameId;
        try {
            Deliver(*frame);
        } catch (...) {
            free(frame);
            throw;
        }
        free(frame);
    }
}

void QVEthernetBus::Deliver(const QueuedPacket& frame) {
    union {
        QVEthernetArpFrameInfo mArp;
        QVIPv4HeaderInfo mIPv4;
        QVIPv6HeaderInfo mIPv6;
    } info;
    QVEthernetFrameDecodedType type = kQVEthernetFrameDecodedType_None;
    const QVEthernetPacket& packet = frame.mPacket;
    if (packet.mLength >= 2) {
        const uint8* payload = packet.mpData + 2;
        const uint32 length = packet.mLength - 2;
        switch (QVReadBE16(packet.mpData)) {
            case kQVEtherTypeIPv4:
                if (QVIPv4DecodeHeader(info.mIPv4, payload, length))
                    type = kQVEthernetFrameDecodedType_IPv4;
                break;
            case kQVEtherTypeIPv6:
                if (QVIPv6DecodeHeader(info.mIPv6, payload, length))
                    type = kQVEthernetFrameDecodedType_IPv6;
                break;
            case kQVEtherTypeARP:
                if (QVEthernetDecodeArpPacket(info.mArp, payload, length))
                    type = kQVEthernetFrameDecodedType_ARP;
                break;
            default:
                break;
        }
    }
    const void* infoPtr = type != kQVEthernetFrameDecodedType_None ? &info : nullptr;

    // A receiver may attach or detach endpoints (itself included) while it is called: each
    // step finds its place again by the id of the endpoint it has just called.
    size_t i = 0;
    while (i < mEndpoints.size()) {
        const Endpoint ep = mEndpoints[i];
        if (ep.mId != frame.mSourceEndpointId)
            ep.mpEndpoint->ReceiveFrame(packet, type, infoPtr);
        size_t next = i;
        for (size_t j = 0; j < mEndpoints.size(); ++j) {
            if (mEndpoints[j].mId == ep.mId) {
                next = j + 1;
                break;
            }
        }
        i = next;
    }
}

void QVEthernetBus::ClearPendingFrames() {
    for (auto& entry : mPendingFrames) {
        QueuedPacket* frame = entry.second;
        if (frame->mClockEventHandle) {
            if (IQVEthernetClock* clock = GetClock(frame->mPacket.mClockIndex))
                clock->RemoveClockEvent(frame->mClockEventHandle);
        }
        free(frame);
    }
    mPendingFrames.clear();
    mTimestampHeads.clear();
}

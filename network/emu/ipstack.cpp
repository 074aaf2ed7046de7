#include <network/emu/ipstack.h>

#include <base/exception.h>

#include <cstdlib>

QVNetIpStack::PendingArpEntry::~PendingArpEntry() {
    StopEvent();
    FreeFrames();
}

void QVNetIpStack::PendingArpEntry::FreeFrames() {
    for (uint32 i = 0; i < mFrameCount; ++i)
        free(mFrames[i].mpData);
    mFrameCount = 0;
}

void QVNetIpStack::PendingArpEntry::StartEvent() {
    if (mEventHandle)
        return;
    if (IQVEthernetClock* clock = mStack.GetClock())
        mEventHandle = clock->AddClockEvent(clock->GetTimestamp((int)kArpRetryMs), this, 0);
}

void QVNetIpStack::PendingArpEntry::StopEvent() {
    if (!mEventHandle)
        return;
    if (IQVEthernetClock* clock = mStack.GetClock())
        clock->RemoveClockEvent(mEventHandle);
    mEventHandle = 0;
}

void QVNetIpStack::PendingArpEntry::SendArpRequest() {
    StartEvent();

    QVEthernetArpFrameInfo info{};
    info.mOp = 1;
    info.mSenderHardwareAddr = mStack.mHardwareAddress;
    info.mSenderProtocolAddr = mStack.mIpAddress;
    info.mTargetProtocolAddr = mAddress;
    uint8 frame[30];
    const uint32 length = QVEthernetEncodeArpPacket(frame, sizeof frame, info);
    mStack.SendFrame(QVEthernetAddr::Broadcast(), frame, length);
}

void QVNetIpStack::PendingArpEntry::AddFrame(const void* data, uint32 length) {
    if (mFrameCount >= kMaxPendingFrames)
        return;
    void* copy = malloc(length ? length : 1);
    if (!copy)
        throw KQAllocationFailedException(length);
    if (length)
        memcpy(copy, data, length);
    mFrames[mFrameCount++] = PendingFrame{static_cast<uint8*>(copy), length};
}

void QVNetIpStack::PendingArpEntry::Flush(const QVEthernetAddr& hardwareAddress) {
    try {
        for (uint32 i = 0; i < mFrameCount; ++i)
            mStack.SendFrame(hardwareAddress, mFrames[i].mpData, mFrames[i].mLength);
    } catch (...) {
        // A failed transmission ends the release: the frames not yet sent are lost like
        // frames dropped on the wire, and the sender's own retries recover.
    }
    FreeFrames();
}

void QVNetIpStack::PendingArpEntry::OnClockEvent(uint32, uint32) {
    mEventHandle = 0;
    if (--mExpiriesLeft == 0) {
        mStack.DeletePendingArpEntry(mAddress);  // deletes this
        return;
    }
    SendArpRequest();
}

QVNetIpStack::~QVNetIpStack() { Shutdown(); }

void QVNetIpStack::Init(const QVEthernetAddr& hardwareAddress, uint32 ipAddress, uint32 netmask,
                        IQVEthernetSegment* segment, uint32 clockIndex, uint32 endpointId) {
    mHardwareAddress = hardwareAddress;
    mIpAddress = ipAddress;
    mNetMask = netmask;
    mpSegment = segment;
    mClockIndex = clockIndex;
    mEndpointId = endpointId;
}

void QVNetIpStack::Shutdown() {
    // The entries cancel their timers on the clock, so the segment is forgotten after them.
    kqhashmap<uint32, PendingArpEntry*> pending;
    pending.swap(mPendingArp);
    for (auto& entry : pending)
        delete entry.second;
    mpSegment = nullptr;
    mClockIndex = 0;
    mEndpointId = 0;
}

IQVEthernetClock* QVNetIpStack::GetClock() const { return mpSegment ? mpSegment->GetClock(mClockIndex) : nullptr; }

bool QVNetIpStack::IsLocalOrBroadcastAddress(uint32 address) const {
    return address == kQVIPv4LimitedBroadcast || address == mIpAddress || address == GetDirectedBroadcast();
}

void QVNetIpStack::InitHeader(QVIPv4HeaderInfo& info) {
    info.mFlags = 0;
    info.mTTL = kTTL;
    info.mTOS = 0;
    info.mFragmentOffset = 0;
    info.mId = ++mIdentification;
}

void QVNetIpStack::SendFrame(const QVEthernetAddr& destination, const void* data, uint32 length) {
    if (!mpSegment)
        return;
    QVEthernetPacket packet;
    packet.mClockIndex = mClockIndex;
    packet.mTimestamp = kQVEthernetSendDelayMs;
    packet.mSrcAddr = mHardwareAddress;
    packet.mDstAddr = destination;
    packet.mpData = static_cast<const uint8*>(data);
    packet.mLength = length;
    mpSegment->TransmitFrame(mEndpointId, packet);
}

void QVNetIpStack::SendFrame(uint32 destinationAddress, const void* data, uint32 length) {
    if (!mpSegment)
        return;

    // The limited broadcast can never be resolved: it goes to every station like the
    // directed one.
    if (destinationAddress == GetDirectedBroadcast() || destinationAddress == kQVIPv4LimitedBroadcast) {
        SendFrame(QVEthernetAddr::Broadcast(), data, length);
        return;
    }

    if (const QVEthernetAddr* hw = FindArpEntry(destinationAddress)) {
        SendFrame(*hw, data, length);
        return;
    }

    auto it = mPendingArp.find(destinationAddress);
    PendingArpEntry* entry;
    if (it != mPendingArp.end()) {
        entry = it->second;
    } else {
        entry = new PendingArpEntry(*this, destinationAddress);
        try {
            mPendingArp[destinationAddress] = entry;
        } catch (...) {
            delete entry;
            throw;
        }
        try {
            entry->Start();
        } catch (...) {
            DeletePendingArpEntry(destinationAddress);
            throw;
        }
    }
    entry->AddFrame(data, length);
}

const QVEthernetAddr* QVNetIpStack::FindArpEntry(uint32 address) const {
    auto it = mArpCache.find(address);
    return it != mArpCache.end() ? &it->second.mHardwareAddress : nullptr;
}

void QVNetIpStack::AddArpEntry(uint32 address, const QVEthernetAddr& hardwareAddress, bool onlyIfPending) {
    const bool pending = mPendingArp.find(address) != mPendingArp.end();
    if (onlyIfPending && !pending)
        return;

    auto it = mArpCache.find(address);
    if (it == mArpCache.end()) {
        if (mArpCache.size() >= kMaxArpCacheEntries) {
            auto oldest = mArpCache.begin();
            for (auto e = mArpCache.begin(); e != mArpCache.end(); ++e) {
                if (e->second.mLearnedSerial < oldest->second.mLearnedSerial)
                    oldest = e;
            }
            mArpCache.erase(oldest);
        }
        it = mArpCache.insert(address).first;
    }
    it->second = ArpCacheEntry{hardwareAddress, mNextLearnedSerial++};

    if (pending)
        FlushPendingArpEntry(address, hardwareAddress);
}

void QVNetIpStack::ClearArpCache() { mArpCache.clear(); }

void QVNetIpStack::FlushPendingArpEntry(uint32 address, const QVEthernetAddr& hardwareAddress) {
    auto it = mPendingArp.find(address);
    if (it == mPendingArp.end())
        return;
    PendingArpEntry* entry = it->second;
    mPendingArp.erase(it);
    entry->StopEvent();
    entry->Flush(hardwareAddress);
    delete entry;
}

void QVNetIpStack::DeletePendingArpEntry(uint32 address) {
    auto it = mPendingArp.find(address);
    if (it == mPendingArp.end())
        return;
    PendingArpEntry* entry = it->second;
    mPendingArp.erase(it);
    delete entry;
}

/*
 * Terminates TCP connections inside the emulation: the stack matches a decoded segment to a
 * connection by addresses and ports, or offers a SYN without a match to a listener. A connection
 * keeps its bytes in two rings whose base sequence numbers are also its acknowledgement state.
 * Output runs from Transmit through the stack's EncodePacket to the IP stack, while clock events
 * drive delayed sends, retransmits, window probes and TIME_WAIT. The stack's map holds one
 * reference to a connection until DeleteConnection or CloseAllConnections clears its events and
 * handler and lets go. Init has to come first, because without an IP stack Connect fails and
 * incoming packets are dropped.
 */
#include <network/emu/tcpstack.h>

#include <base/thread.h>
#include <base/timer.h>
#include <core/logchannel.h>
#include <network/emu/ipstack.h>

QVLogChannel g_QVLCTcp(false, 0, "TCP", "TCP/IP stack emulation");
// Registers the channel during static initialization; it stands after the channel's definition
// because objects in one source file are initialized in order.
static const bool sTcpRegistered = (QVLogRegisterChannel(&g_QVLCTcp), true);

namespace {

// Sequence-space comparisons.
bool SeqBefore(uint32 a, uint32 b) { return (sint32)(a - b) < 0; }
// The signed difference keeps the order right across the 32-bit wrap: a = 0xFFFFFFF0 and b = 0x10
// differ by -32, so a counts as earlier. This holds while the two numbers are less than 2^31
// apart.
bool SeqAtOrBefore(uint32 a, uint32 b) { return (sint32)(a - b) <= 0; }

// Bits of byte 13 of the TCP header, combined in EncodePacket.
constexpr uint8 kFlagURG = 0x20;
constexpr uint8 kFlagACK = 0x10;
constexpr uint8 kFlagPSH = 0x08;
constexpr uint8 kFlagRST = 0x04;
constexpr uint8 kFlagSYN = 0x02;
constexpr uint8 kFlagFIN = 0x01;

}  // namespace

const char* QVNetTcpStateName(int state) {
    // Indexed by the numeric state, so the order here has to follow the kQVNetTcpState_ values.
    static const char* const kNames[] = {"SYN_SENT",   "SYN_RCVD", "ESTABLISHED", "FIN_WAIT_1", "CLOSING",
                                         "FIN_WAIT_2", "TIME_WAIT", "CLOSE_WAIT", "LAST_ACK",   "CLOSED"};
    return state >= 0 && state <= 9 ? kNames[state] : "???";
}

////////////////////////////////////////////////////////////////////////////////////////////////

void QVNetTcpRingBuffer::Init(uint8* storage, uint32 size) {
    // The storage is borrowed, not copied, and has to outlive the ring; a connection passes arrays
    // of its own.
    mpStorage = storage;
    mSize = size;
    Reset(0);
}

// Drops the content and names the sequence number that the next byte written will have.
void QVNetTcpRingBuffer::Reset(uint32 baseSequence) {
    mHead = mTail = mLevel = 0;
    mBaseSequence = baseSequence;
}

// Takes as much as fits and returns that count, so a full ring gives 0. The copy is split at the
// end of the storage: with size 10, tail 7 and 5 bytes to write, 3 go to positions 7 to 9 and 2 to
// positions 0 and 1, leaving the tail at 2.
uint32 QVNetTcpRingBuffer::Write(const void* data, uint32 n) {
    n = n < GetFree() ? n : GetFree();
    const uint8* src = static_cast<const uint8*>(data);
    uint32 left = n;
    while (left) {
        const uint32 run = left < mSize - mTail ? left : mSize - mTail;
        memcpy(mpStorage + mTail, src, run);
        src += run;
        left -= run;
        mTail += run;
        if (mTail == mSize)
            mTail = 0;
    }
    mLevel += n;
    return n;
}

// Copies without consuming. Nothing is checked against mLevel, so the caller must keep offset + n
// within it or stale bytes are returned.
void QVNetTcpRingBuffer::Read(uint32 offset, void* dst, uint32 n) const {
    uint8* out = static_cast<uint8*>(dst);
    uint32 pos = (mHead + offset) % mSize;
    while (n) {
        const uint32 run = n < mSize - pos ? n : mSize - pos;
        memcpy(out, mpStorage + pos, run);
        out += run;
        n -= run;
        pos += run;
        if (pos == mSize)
            pos = 0;
    }
}

// Drops n bytes from the front; n must not exceed mLevel, or the unsigned level wraps. Base and
// level move in opposite directions, so the end of the data keeps its number: base 1000 with level
// 50 becomes base 1020 with level 30 after 20 bytes, and both end at 1050.
void QVNetTcpRingBuffer::Ack(uint32 n) {
    mHead = (mHead + n) % mSize;
    mLevel -= n;
    mBaseSequence += n;
}

////////////////////////////////////////////////////////////////////////////////////////////////

QVNetTcpConnection::QVNetTcpConnection(QVNetTcpStack& stack, const QVNetTcpConnectionKey& key)
    : mpStack(&stack), mKey(key) {
    mRecvRing.Init(mRecvStorage, kBufferSize);
    mSendRing.Init(mSendStorage, kBufferSize);
    // Entry 0 is the anchor of the retransmit list, not a packet: its mNext and mPrev are the
    // first and last packet, and its mStart heads the list of free entries. Index 0 can therefore
    // mean "none" everywhere.
    PacketTimer head{};
    mPacketTimers.push_back(head);
}

QVNetTcpConnection::~QVNetTcpConnection() {
    ClearEvents();
    if (mpHandler)
        mpHandler->Release();
}

// A count of 1 on an attached connection normally means that just the stack's map still refers to
// it. The stack is then asked for a later sweep rather than aborting here, so dropping a reference
// does not change the connection's state in the middle of the caller's work.
int QVNetTcpConnection::Release() {
    const int rc = __atomic_sub_fetch(&mRefCount, 1, __ATOMIC_ACQ_REL);
    if (!rc)
        delete this;
    else if (rc == 1 && mpStack)
        mpStack->NotifyAbandonedConnection();
    return rc;
}

// Does nothing once the connection is in TIME_WAIT or CLOSED, so closing twice sends no second
// reset. Without abort, queued data still goes out, followed by a FIN.
void QVNetTcpConnection::CloseSocket(bool abort) {
    if (!mpStack || mState == kQVNetTcpState_TimeWait || mState == kQVNetTcpState_Closed)
        return;
    if (abort)
        Abort();
    else
        ShutdownSocket(true, true);
}

namespace {

// Filled in here rather than through the host socket layer, which the emulated stack does not
// need otherwise.
QVSocketAddress EmulatedAddress(uint32 address, uint16 port) {
    QVSocketAddress a;
    a.mType = kQVSocketAddressType_IPv4;
    a.mPort = port;
    a.mIPv4Address = address;
    return a;
}

}  // namespace

QVSocketAddress QVNetTcpConnection::GetLocalAddress() const {
    return EmulatedAddress(mKey.mLocalAddress, mKey.mLocalPort);
}

QVSocketAddress QVNetTcpConnection::GetRemoteAddress() const {
    return EmulatedAddress(mKey.mRemoteAddress, mKey.mRemotePort);
}

// Returns 0 when nothing is buffered, whether or not the peer has finished; the end of the stream
// is told through OnSocketClose. Consuming through Ack raises the base and lowers the level
// equally, so the number acknowledged to the peer does not change.
sint32 QVNetTcpConnection::Recv(void* buf, uint32 length) {
    const uint32 n = length < mRecvRing.mLevel ? length : mRecvRing.mLevel;
    if (n) {
        mRecvRing.Read(0, buf, n);
        mRecvRing.Ack(n);
    }
    return (sint32)n;
}

// May take fewer bytes than offered, and 0 when the ring is full; OnSocketWriteReady tells when
// acknowledgements have made room. The segment is left to the delayed event, so three 10-byte
// sends within the delay can leave as one segment of 30. After the sending side has closed the
// result is -1.
sint32 QVNetTcpConnection::Send(const void* buf, uint32 length) {
    if (!mbSendOpen || !mpStack)
        return -1;
    const uint32 n = mSendRing.Write(buf, length);
    TryTransmitMore(false);
    return (sint32)n;
}

void QVNetTcpConnection::ShutdownSocket(bool send, bool receive) {
    if (receive && mbReceiveOpen) {
        mbReceiveOpen = false;
        // Unread bytes would be lost without the peer knowing, so closing the receiving side over
        // them resets the connection instead of ending it in order.
        if (mRecvRing.mLevel) {
            Abort();
            return;
        }
    }
    if (send && mbSendOpen) {
        mbSendOpen = false;
        // The FIN needs a byte in the ring. When the ring is full it is left out here, and
        // OnPacket queues it once an acknowledgement frees space.
        if (mSendRing.GetFree())
            QueueFin();
        if (mpStack)
            TryTransmitMore(false);
    }
    // A half-closed connection still tells its handler what the peer sends and when it
    // finishes.
    if (!mbSendOpen && !mbReceiveOpen)
        SetSocketHandler(nullptr);
}

// Puts a placeholder byte in the send ring so that a SYN or FIN occupies one sequence number and
// is acknowledged by the same arithmetic as data. Transmit turns it into a flag and does not send
// its value. The caller must make sure that a byte is free, because the flag is set even if Write
// takes nothing.
void QVNetTcpConnection::QueueFin() {
    const uint8 finByte = 0;
    mSendRing.Write(&finByte, 1);
    mbFinQueued = true;
}

void QVNetTcpConnection::InitOutgoing(IQVSocketHandler* handler, uint32 seed) {
    SetSocketHandler(handler);
    mState = kQVNetTcpState_SynSent;
    const uint32 t = (uint32)(KQGetPreciseTick() * 250000 / KQGetPreciseTicksPerSecondI());
    const uint32 remote = mKey.mRemoteAddress;
    // Mixes a time value with the stack's seed and both ends' addresses and ports, so the starting
    // number for the same ends shifts as time moves on.
    const uint32 isn = (t ^ seed) + mKey.mLocalAddress + ((remote << 14) | (remote >> 18)) + mKey.mLocalPort +
                       ((uint32)mKey.mRemotePort << 16);
    mSendRing.Reset(isn);
    // Transmit recognizes the SYN by mNextSeq being equal to the ring's base, so both start at the
    // same number.
    mNextSeq = isn;
    mLastAck = 0;
    mWindowRight = 0;
    QueueFin();  // one byte standing for the SYN
    // QueueFin has just set this flag, but the byte stands for the SYN; left set, the
    // acknowledgement of the SYN would be taken for that of a FIN.
    mbFinQueued = false;
    mbSynPending = true;
}

void QVNetTcpConnection::Init(const QVTcpHeaderInfo& syn, const uint8* segment) {
    mState = kQVNetTcpState_SynRcvd;
    // The peer's SYN uses up one number: a SYN at 5000 makes 5001 the first data byte expected.
    mRecvRing.Reset(syn.mSequenceNo + 1);
    mSendRing.Reset(1);
    mNextSeq = 1;
    QueueFin();  // one byte standing for the SYN
    mbFinQueued = false;
    mbSynPending = true;
    ProcessSynOptions(syn, segment);
}

void QVNetTcpConnection::SetSocketHandler(IQVSocketHandler* handler) {
    // The new handler is referenced before the old one is released, so setting the same handler
    // again cannot drop its last reference in between.
    if (handler)
        handler->AddRef();
    if (mpHandler)
        mpHandler->Release();
    mpHandler = handler;
}

void QVNetTcpConnection::GetInfo(QVNetTcpConnectionInfo& info) const {
    info.mLocalAddress = mKey.mLocalAddress;
    info.mRemoteAddress = mKey.mRemoteAddress;
    info.mRemotePort = mKey.mRemotePort;
    info.mLocalPort = mKey.mLocalPort;
    info.mState = mState;
}

// An event that is already armed is left alone, so repeated calls do not push its time back.
// Without a clock nothing is armed, and work that waits for a timer does not happen.
void QVNetTcpConnection::StartEvent(EventId id, uint32 milliseconds) {
    if (mEvents[id] || !mpStack)
        return;
    IQVEthernetClock* clock = mpStack->GetClock();
    if (clock)
        mEvents[id] = clock->AddClockEvent(clock->GetTimestamp((int)milliseconds), this, id);
}

void QVNetTcpConnection::CancelEvent(EventId id) {
    if (!mEvents[id])
        return;
    if (mpStack && mpStack->GetClock())
        mpStack->GetClock()->RemoveClockEvent(mEvents[id]);
    mEvents[id] = 0;
}

void QVNetTcpConnection::ClearEvents() {
    for (uint32 id = kEventTimeWait; id <= kEventZeroWindowProbe; ++id)
        CancelEvent((EventId)id);
}

// Records a sent range [start, end) at the tail of the retransmit list. An entry from the free
// list is reused if there is one; otherwise the vector grows.
void QVNetTcpConnection::AppendPacket(uint32 start, uint32 end, uint32 retryCount) {
    PacketTimer& head = mPacketTimers[0];
    uint32 index = head.mStart;
    if (index)
        head.mStart = mPacketTimers[index].mNext;
    else {
        index = (uint32)mPacketTimers.size();
        mPacketTimers.push_back(PacketTimer{});
    }
    PacketTimer& entry = mPacketTimers[index];
    // Fetched again because push_back may have moved the vector's storage, which would leave the
    // earlier reference dangling.
    PacketTimer& list = mPacketTimers[0];
    entry.mStart = start;
    entry.mEnd = end;
    entry.mRetryCount = retryCount;
    entry.mNext = 0;
    entry.mPrev = list.mPrev;
    if (list.mPrev)
        mPacketTimers[list.mPrev].mNext = index;
    else
        list.mNext = index;
    list.mPrev = index;
}

void QVNetTcpConnection::RemovePacket(uint32 index) {
    PacketTimer& entry = mPacketTimers[index];
    if (entry.mPrev)
        mPacketTimers[entry.mPrev].mNext = entry.mNext;
    else
        mPacketTimers[0].mNext = entry.mNext;
    if (entry.mNext)
        mPacketTimers[entry.mNext].mPrev = entry.mPrev;
    else
        mPacketTimers[0].mPrev = entry.mPrev;
    // From here mNext links the free list, so the entry's neighbours have to be joined before
    // this.
    entry.mNext = mPacketTimers[0].mStart;
    mPacketTimers[0].mStart = index;
}

void QVNetTcpConnection::ClearPackets() {
    while (FirstPacket())
        RemovePacket(FirstPacket());
}

// Compares what is queued with what the peer's window allows. While the SYN is unacknowledged only
// its one byte counts, so data written early waits for the handshake.
QVNetTcpConnection::TransmitStatus QVNetTcpConnection::GetTransmitStatus() const {
    const uint32 end = mbSynPending ? mSendRing.mBaseSequence + 1 : mSendRing.mBaseSequence + mSendRing.mLevel;
    if (end == mNextSeq)
        return kTransmitIdle;
    const sint32 window = (sint32)(mWindowRight - mNextSeq);
    // An advertised window is at most 65535, so a distance beyond 131072 is not a usable window
    // and counts as closed, like zero or a negative distance.
    if (window < 1 || window > 131072)
        return kTransmitClosed;
    // A window below the threshold waits for the probe timer instead of being filled with tiny
    // segments. With a threshold of 256, a window of 100 waits even if just 10 bytes are queued.
    if (mbSynPending || (uint32)window >= mSmallWindowThreshold)
        return kTransmitSend;
    return kTransmitSmallWindow;
}

// Picks the one timer that fits the transmit status and cancels those that no longer do. With
// sendNow the segment goes out at once; without it the delayed event collects further writes
// first.
void QVNetTcpConnection::TryTransmitMore(bool sendNow) {
    switch (GetTransmitStatus()) {
        case kTransmitSend:
            if (sendNow)
                Transmit(false, 0, false);
            else
                StartEvent(kEventDelayedTransmit, kDelayedTransmitMs);
            break;
        case kTransmitIdle:
            CancelEvent(kEventDelayedTransmit);
            break;
        case kTransmitSmallWindow:
            CancelEvent(kEventDelayedTransmit);
            CancelEvent(kEventZeroWindowProbe);
            StartEvent(kEventWindowProbe, kWindowProbeMs);
            break;
        case kTransmitClosed:
            CancelEvent(kEventDelayedTransmit);
            CancelEvent(kEventWindowProbe);
            StartEvent(kEventZeroWindowProbe, kZeroWindowProbeMs);
            break;
    }
}

// Sends one segment, possibly empty, from mNextSeq onwards. ack forces the ACK flag onto a SYN,
// since other segments carry it anyway; retryCount is stored with the range sent; probe lets one
// byte go beyond a closed window. Whatever remains queued is scheduled by the TryTransmitMore call
// at the end, so long data leaves as a chain of events.
void QVNetTcpConnection::Transmit(bool ack, uint32 retryCount, bool probe) {
    if (!mpStack)
        return;
    CancelEvent(kEventWindowProbe);
    CancelEvent(kEventZeroWindowProbe);
    CancelEvent(kEventDelayedTransmit);

    const bool syn = mbSynPending && mNextSeq == mSendRing.mBaseSequence;
    const uint32 unsent = mbSynPending ? 0 : mSendRing.mLevel - (mNextSeq - mSendRing.mBaseSequence);
    const sint32 window = (sint32)(mWindowRight - mNextSeq);
    const uint32 open = window > 0 ? (uint32)window : 0;
    // The window test comes first because open is unsigned: a negative distance has to become 0
    // here, not a huge allowance.
    uint32 usable = unsent < open ? unsent : open;
    if (probe && !syn && window <= 0 && unsent)
        usable = 1;

    bool fin = false;
    uint32 dataLength = usable;
    if (usable > mPeerMss)
        dataLength = mPeerMss;
    else if (mbFinQueued && !syn && usable && usable == unsent) {
        // The last queued byte is the FIN's placeholder, so it becomes the flag and is left out of
        // the data: 11 unsent bytes within the window go out as 10 bytes plus FIN. If the window
        // or the segment size cuts the data short, the FIN waits for a later segment.
        dataLength = usable - 1;
        fin = true;
    }

    QVTcpHeaderInfo tcp{};
    tcp.mSrcPort = mKey.mLocalPort;
    tcp.mDstPort = mKey.mRemotePort;
    tcp.mSequenceNo = mNextSeq;
    tcp.mbACK = ack || !syn;
    // The peer's FIN takes a sequence number but is not stored in the ring, hence the extra one.
    if (tcp.mbACK)
        tcp.mAckNo = mRecvRing.mBaseSequence + mRecvRing.mLevel + (mbFinReceived ? 1 : 0);
    tcp.mbSYN = syn;
    tcp.mbFIN = fin;
    tcp.mbPSH = dataLength && !fin && !mbFinQueued &&
                mNextSeq + dataLength == mSendRing.mBaseSequence + mSendRing.mLevel;
    tcp.mWindow = (uint16)mRecvRing.GetFree();

    // ProcessSynOptions stores no peer segment size above kOwnMss, which keeps dataLength within
    // this buffer.
    uint8 data[kOwnMss];
    if (dataLength)
        mSendRing.Read(mNextSeq - mSendRing.mBaseSequence, data, dataLength);

    // The maximum segment size option (kind 2, length 4, value high byte first), sent with the SYN
    // alone.
    uint8 options[4] = {2, 4, (uint8)(mOwnMss >> 8), (uint8)mOwnMss};
    uint8 frame[QVNetTcpStack::kMaxFrame];
    const uint32 frameLength = mpStack->EncodePacket(frame, sizeof frame, mKey.mLocalAddress, mKey.mRemoteAddress,
                                                     tcp, data, dataLength, syn ? options : nullptr, syn ? 4 : 0);
    if (frameLength)
        mpStack->SendFrame(mKey.mRemoteAddress, frame, frameLength);
    // Sending the FIN is what moves the state on: FIN_WAIT_1 if this side closes first, LAST_ACK
    // if the peer already has. A repeated FIN finds neither starting state and changes nothing.
    if (fin) {
        if (mState == kQVNetTcpState_Established)
            mState = kQVNetTcpState_FinWait1;
        else if (mState == kQVNetTcpState_CloseWait)
            mState = kQVNetTcpState_LastAck;
    }

    const uint32 start = mNextSeq;
    mNextSeq += dataLength + (syn ? 1 : 0) + (fin ? 1 : 0);
    // A bare acknowledgement takes no sequence number and would not be acknowledged itself, so it
    // is not queued for retransmission.
    if (dataLength || fin) {
        AppendPacket(start, mNextSeq, retryCount);
        StartEvent(kEventRetransmit, kRetransmitMs);
    }
    TryTransmitMore(false);
}

void QVNetTcpConnection::ChangeToTimeWait() {
    mState = kQVNetTcpState_TimeWait;
    // Pending sends and retransmits must not fire any more; the one event left ends in
    // DeleteConnection.
    ClearEvents();
    StartEvent(kEventTimeWait, kTimeWaitMs);
}

// Throws away the data of both directions but keeps the sequence positions, which the reset and
// later replies still need. The connection then stays in the map through TIME_WAIT instead of
// being removed at once.
void QVNetTcpConnection::Abort() {
    mSendRing.Reset(mSendRing.mBaseSequence);
    mRecvRing.Reset(mRecvRing.mBaseSequence + mRecvRing.mLevel);
    ClearPackets();
    mbSynPending = false;
    mbFinQueued = false;
    mNextSeq = mSendRing.mBaseSequence;
    mbSendOpen = false;
    mbReceiveOpen = false;
    if (!mpStack)
        return;
    mpStack->SendReset(mKey, mSendRing.mBaseSequence, false, 0);
    ChangeToTimeWait();
}

void QVNetTcpConnection::ResetConnection() { Abort(); }

// Run by the stack's sweep. A connection whose two directions were both shut down is left to
// finish its FIN exchange; one still open that nobody else refers to has no one left to read or
// close it, so it is reset.
void QVNetTcpConnection::CheckAbandoned() {
    if (GetRefCount() == 1 && (mbSendOpen || mbReceiveOpen))
        CloseSocket(true);
}

void QVNetTcpConnection::ProcessSynOptions(const QVTcpHeaderInfo& tcp, const uint8* segment) {
    const uint8* p = segment + 20;
    const uint8* end = segment + tcp.mHeaderLength;
    while (p < end) {
        const uint8 kind = p[0];
        if (kind == 0)
            break;
        if (kind == 1) {
            ++p;
            continue;
        }
        if (end - p < 2)
            break;
        const uint8 length = p[1];
        // The length includes the kind and length bytes themselves. A length of 0 would leave p in
        // place and loop forever, and one past the end would read outside the header.
        if (length < 2 || length > end - p)
            break;
        if (kind == 2 && length >= 4) {
            // Sizes below kMinPeerMss are ignored and larger ones are capped at this side's own
            // limit.
            const uint32 mss = QVReadBE16(p + 2);
            if (mss >= kMinPeerMss)
                mPeerMss = mss < kOwnMss ? mss : kOwnMss;
        }
        p += length;
    }
}

// Handles one segment in a fixed order: reset, handshake, window, acknowledgement, payload, then
// the reply. Handlers are called in between and may cause the connection to be detached, so
// StillAttached is checked before mpStack or the state is used again. The stack holds a reference
// during the call.
void QVNetTcpConnection::OnPacket(const QVTcpHeaderInfo& tcp, const uint8* segment) {
    if (tcp.mbRST) {
        if (mState == kQVNetTcpState_SynSent) {
            // Before the handshake there is no receive position to check against, so a reset
            // counts only if it acknowledges the SYN: one sent at 700 needs acknowledgement number
            // 701.
            if (!tcp.mbACK || tcp.mAckNo != mNextSeq) {
                g_QVLCTcp <<= "Rejecting invalid RST during SYN_SENT phase\n";
                return;
            }
        } else {
            const uint32 base = mRecvRing.mBaseSequence;
            const uint32 space = mRecvRing.GetFree();
            if (tcp.mSequenceNo - base >= space) {
                g_QVLCTcp("Rejecting invalid RST due to bad sequence number: %u not in [%u, %u)\n", tcp.mSequenceNo,
                          base, base + space);
                return;
            }
        }
        // Closed before the handler is told, so that a Send from within OnSocketError fails
        // instead of queueing data.
        mbSendOpen = false;
        mbFinReceived = true;
        if (mpHandler)
            mpHandler->OnSocketError();
        g_QVLCTcp <<= "Closing connection due to RST\n";
        CloseSocket(true);
        return;
    }

    if (mState == kQVNetTcpState_SynSent) {
        if (!tcp.mbSYN) {
            g_QVLCTcp <<= "Aborting connection due to receiving packet without SYN or RST during SYN_SENT phase.\n";
            if (mpHandler)
                mpHandler->OnSocketError();
            CloseSocket(true);
            return;
        }
        // If this SYN also acknowledges ours, the acknowledgement code below goes on to
        // ESTABLISHED within the same call.
        mState = kQVNetTcpState_SynRcvd;
        mRecvRing.Reset(tcp.mSequenceNo + 1);
        ProcessSynOptions(tcp, segment);
    }

    g_QVLCTcp("Received packet: seq=%u, ack=%u, xmitbuf=%u:%u(%u)\n", tcp.mSequenceNo, tcp.mAckNo,
              mSendRing.mBaseSequence, mSendRing.mBaseSequence + mSendRing.mLevel, mSendRing.mLevel);

    if (tcp.mbACK)
        mLastAck = tcp.mAckNo;
    mWindowRight = mLastAck + tcp.mWindow;
    if (tcp.mWindow > mLargestWindow) {
        mLargestWindow = tcp.mWindow;
        // Half of the largest window seen, but at most 256: a peer whose window reached 8192 gives
        // 256, one that never offered more than 300 gives 150.
        mSmallWindowThreshold = tcp.mWindow / 2 < 256 ? tcp.mWindow / 2 : 256;
    }

    // The unsigned difference accepts just the numbers from the base to the end of the ring. With
    // base 1000 and level 50, 1050 passes, while an old 990 wraps to a huge value and is skipped.
    if (tcp.mbACK && tcp.mAckNo - mSendRing.mBaseSequence <= mSendRing.mLevel) {
        while (const uint32 index = FirstPacket()) {
            const PacketTimer& entry = mPacketTimers[index];
            const uint32 covered = SeqBefore(entry.mEnd, mWindowRight) ? entry.mEnd : mWindowRight;
            if (!SeqAtOrBefore(covered, tcp.mAckNo)) {
                g_QVLCTcp("Next packet in retransmit queue: [%u,%u) not cleared by [%u,%u)\n", entry.mStart,
                          entry.mEnd, mLastAck, mWindowRight);
                if (!mEvents[kEventRetransmit]) {
                    StartEvent(kEventRetransmit, kRetransmitMs);
                    g_QVLCTcp <<= "Resetting retransmit timer\n";
                }
                break;
            }
            g_QVLCTcp("Removing packet from retransmit queue: [%u,%u)\n", entry.mStart, entry.mEnd);
            // Cancelled with each range removed, so the next one outstanding gets a full timeout.
            // With [100,200) and [200,300) queued and an open window, an acknowledgement of 200
            // removes the first and restarts the timer for the second.
            CancelEvent(kEventRetransmit);
            RemovePacket(index);
        }

        const uint32 acked = tcp.mAckNo - mSendRing.mBaseSequence;
        if (acked) {
            mSendRing.Ack(acked);
            // A retransmit may have moved mNextSeq back before a late acknowledgement arrives. If
            // it was rewound to 100 and sent up to 200, and 300 is then acknowledged, sending goes
            // on from 300; otherwise the offset into the ring would wrap.
            if (SeqBefore(mNextSeq, mSendRing.mBaseSequence))
                mNextSeq = mSendRing.mBaseSequence;
            mbSynPending = false;
            // Queues the FIN that ShutdownSocket had no room for.
            if (!mbSendOpen && !mbFinQueued && mSendRing.GetFree())
                QueueFin();
            if (mState == kQVNetTcpState_SynRcvd)
                mState = kQVNetTcpState_Established;
            if (mpHandler && mbSendOpen) {
                mpHandler->OnSocketWriteReady(mSendRing.GetFree());
                if (!StillAttached())
                    return;
            }
        }

        // The FIN's placeholder is the last byte in the ring, so an empty ring after it was queued
        // means that the peer has acknowledged the FIN.
        if (mbFinQueued && !mSendRing.mLevel) {
            if (mState == kQVNetTcpState_FinWait1)
                mState = kQVNetTcpState_FinWait2;
            else if (mState == kQVNetTcpState_LastAck)
                mState = kQVNetTcpState_Closed;
            else if (mState == kQVNetTcpState_Closing)
                ChangeToTimeWait();
        }
    }

    // Counts sequence numbers, not bytes: a FIN needs one too, so a segment without data but with
    // FIN still goes through the checks below.
    const uint32 n = tcp.mDataLength + (tcp.mbFIN ? 1 : 0);
    bool needsAck = tcp.mbSYN;
    if (n) {
        needsAck = true;
        const uint32 expected = mRecvRing.mBaseSequence + mRecvRing.mLevel;
        // Segments are taken in order only, with no reassembly. If 500 is expected and 600
        // arrives, the data is dropped and the reply acknowledges 500 again, which makes the peer
        // resend.
        if (tcp.mSequenceNo == expected && mRecvRing.GetFree()) {
            // Nobody will read this data any more, so the peer gets a reset; a FIN alone is still
            // accepted.
            if (tcp.mDataLength && !mbReceiveOpen) {
                ResetConnection();
                return;
            }
            const uint8* payload = segment + tcp.mHeaderLength;
            if (n <= mRecvRing.GetFree()) {
                mRecvRing.Write(payload, tcp.mDataLength);
                if (tcp.mbFIN && !mbFinReceived) {
                    mbFinReceived = true;
                    if (mState == kQVNetTcpState_FinWait2)
                        ChangeToTimeWait();
                    else if (mState == kQVNetTcpState_Established)
                        mState = kQVNetTcpState_CloseWait;
                    else if (mState == kQVNetTcpState_FinWait1)
                        mState = kQVNetTcpState_Closing;
                    if (mpHandler) {
                        // The data was written to the ring above, so a handler told of the close
                        // can still read the last bytes.
                        mpHandler->OnSocketClose();
                        if (!StillAttached())
                            return;
                    }
                }
            } else {
                // Stores just the part that fits and leaves the FIN unprocessed. With 10 bytes
                // free and 15 arriving, 10 are acknowledged and the peer has to resend the rest
                // along with the FIN.
                mRecvRing.Write(payload, tcp.mDataLength);
            }
            if (mpHandler) {
                mpHandler->OnSocketReadReady(mRecvRing.mLevel);
                if (!StillAttached())
                    return;
            }
        }
    }

    if (mState == kQVNetTcpState_Closed) {
        // Reached when the FIN sent in LAST_ACK has been acknowledged. The stack's reference goes
        // here, but the caller's keeps this object alive until the return.
        mpStack->DeleteConnection(mKey);
        return;
    }
    if (needsAck)
        Transmit(true, 0, false);
    else if (!mEvents[kEventDelayedTransmit])
        TryTransmitMore(true);
}

void QVNetTcpConnection::OnClockEvent(uint32, uint32 eventId) {
    if (eventId > kEventZeroWindowProbe)
        return;
    // The event has fired, so its id is spent. Clearing it first lets the code below arm the same
    // event again and keeps CancelEvent from removing an event that is gone.
    mEvents[eventId] = 0;
    if (!mpStack)
        return;

    switch (eventId) {
        case kEventTimeWait:
            g_QVLCTcp <<= "Closing connection after TIME_WAIT.\n";
            mState = kQVNetTcpState_Closed;
            mpStack->DeleteConnection(mKey);  // may destroy this
            return;
        case kEventDelayedTransmit:
            TryTransmitMore(true);
            return;
        case kEventRetransmit: {
            const uint32 index = FirstPacket();
            if (!index)
                return;
            // Copied, because ClearPackets below returns the entry to the free list.
            const PacketTimer entry = mPacketTimers[index];
            const uint32 retries = entry.mRetryCount + 1;
            if (retries <= kMaxRetransmits) {
                const uint32 base = mSendRing.mBaseSequence;
                // Goes back to the start of the oldest unacknowledged range; what follows it is
                // sent again as well. If acknowledgements have already passed that start, say
                // start 100 with base 150, the difference wraps and the base is used.
                mNextSeq = entry.mStart - base <= mSendRing.mLevel ? entry.mStart : base;
                g_QVLCTcp("Retransmitting at %u due to lost or unacknowledged packet: [%u,%u)\n", mNextSeq,
                          entry.mStart, entry.mEnd);
                ClearPackets();
                // The raised count travels with the range sent again, so kMaxRetransmits limits
                // attempts in a row for the same data.
                Transmit(true, retries, false);
            } else {
                g_QVLCTcp <<= "Dropping connection due to max retransmit limit being reached.\n";
                // The handler may drop its reference to the connection in OnSocketError, and
                // CloseSocket still needs the object.
                kqrefptr<QVNetTcpConnection> hold(this);
                mbSendOpen = false;
                mbFinReceived = true;
                if (mpHandler)
                    mpHandler->OnSocketError();
                CloseSocket(true);
            }
            return;
        }
        case kEventWindowProbe:
        case kEventZeroWindowProbe: {
            // For a small window the probe sends what fits into it; for a closed one Transmit lets
            // a single byte through to draw a reply with the current window.
            const uint32 unsent = mbSynPending ? 0 : mSendRing.mLevel - (mNextSeq - mSendRing.mBaseSequence);
            if (unsent) {
                g_QVLCTcp <<= eventId == kEventWindowProbe ? "Sending window probe\n" : "Sending zero window probe\n";
                Transmit(false, 0, true);
            }
            return;
        }
        default:
            return;
    }
}

////////////////////////////////////////////////////////////////////////////////////////////////

QVNetTcpStack::~QVNetTcpStack() { Shutdown(); }

void QVNetTcpStack::Init(QVNetIpStack* ipStack) {
    mpIpStack = ipStack;
    mpClock = ipStack ? ipStack->GetClock() : nullptr;
    mIsnSeed = (uint32)KQGetCurrentProcessId() ^ (uint32)(KQGetPreciseTick() / 147);
}

void QVNetTcpStack::Shutdown() {
    mBindings.clear();
    // Has to run while mpClock is still set, since the sweep event and the connections' timers are
    // removed through it.
    CloseAllConnections();
    mpBridgeListener = nullptr;
    mpIpStack = nullptr;
    mpClock = nullptr;
}

// Drops the connections without sending resets, so their peers are not told.
void QVNetTcpStack::CloseAllConnections() {
    if (mSweepEvent && mpClock)
        mpClock->RemoveClockEvent(mSweepEvent);
    mSweepEvent = 0;
    ConnectionMap connections;
    // The map is emptied before handlers are released, so code run by those releases finds no
    // connections and cannot disturb the walk.
    connections.swap(mConnections);
    for (auto& entry : connections) {
        QVNetTcpConnection* conn = entry.second;
        conn->ClearEvents();
        conn->Detach();
        conn->SetSocketHandler(nullptr);  // a handler holding the socket would keep it alive
        conn->Release();
    }
}

// A port has one listener; binding a taken port fails and leaves the first in place. The listener
// is stored without taking a reference, so it must be unbound before it goes away.
bool QVNetTcpStack::Bind(uint16 port, IQVEmuNetSocketListener* listener) {
    auto r = mBindings.insert(port);
    if (!r.second)
        return false;
    r.first->second = listener;
    return true;
}

void QVNetTcpStack::Unbind(uint16 port, IQVEmuNetSocketListener* listener) {
    auto it = mBindings.find(port);
    if (it != mBindings.end() && it->second == listener)
        mBindings.erase(it);
}

uint32 QVNetTcpStack::GetIpAddress() const { return mpIpStack ? mpIpStack->GetIpAddress() : 0; }

bool QVNetTcpStack::Connect(uint32 address, uint16 port, IQVSocketHandler& handler, IQVStreamSocket** socket) {
    if (!mpIpStack || mConnections.size() >= kMaxConnections)
        return false;
    const uint16 localPort = FindUnusedDynamicPort();
    if (!localPort)
        return false;

    // The order is local address, remote address, remote port, local port; OnPacket has to build
    // the same key from the reply's destination and source.
    const QVNetTcpConnectionKey key{mpIpStack->GetIpAddress(), address, port, localPort};
    kqrefptr<QVNetTcpConnection> conn(new QVNetTcpConnection(*this, key));
    conn->InitOutgoing(&handler, mIsnSeed);
    conn->AddRef();
    mConnections[key] = conn.get();
    conn->Transmit(false, 0, false);
    // The second added reference is the caller's, the first the map's. On failure *socket is left
    // untouched.
    conn->AddRef();
    *socket = conn.get();
    return true;
}

void QVNetTcpStack::OnPacket(const QVEthernetPacket&, const QVIPv4HeaderInfo& ipInfo, const uint8* data,
                             uint32 length) {
    QVTcpHeaderInfo tcp;
    if (!mpIpStack || !QVTcpDecodeHeader(tcp, ipInfo, data, length))
        return;

    const QVNetTcpConnectionKey key{ipInfo.mDstAddr, ipInfo.mSrcAddr, tcp.mSrcPort, tcp.mDstPort};
    auto it = mConnections.find(key);
    if (it != mConnections.end()) {
        kqrefptr<QVNetTcpConnection> hold(it->second);
        hold->OnPacket(tcp, data);
        return;
    }

    // A reset is not answered with a reset, which could otherwise go back and forth without end.
    if (tcp.mbRST)
        return;
    if (!tcp.mbSYN) {
        SendReset(ipInfo, tcp);
        return;
    }

    // A port bound on the gateway's own address takes precedence. Other ports there, and other
    // destination addresses, go to the bridge listener if one is set.
    IQVEmuNetSocketListener* listener = mpBridgeListener;
    if (ipInfo.mDstAddr == mpIpStack->GetIpAddress()) {
        auto bound = mBindings.find(tcp.mDstPort);
        if (bound != mBindings.end())
            listener = bound->second;
    }
    if (!listener || mConnections.size() >= kMaxConnections) {
        SendReset(ipInfo, tcp);
        return;
    }

    kqrefptr<QVNetTcpConnection> conn(new QVNetTcpConnection(*this, key));
    conn->Init(tcp, data);
    IQVSocketHandler* handler = nullptr;
    // The listener sees the connection before it is in the map and before the SYN is answered, so
    // a refusal reaches the peer as a plain reset.
    if (!listener->OnSocketIncomingConnection(ipInfo.mSrcAddr, tcp.mSrcPort, ipInfo.mDstAddr, tcp.mDstPort,
                                              conn.get(), &handler)) {
        conn->Detach();
        SendReset(ipInfo, tcp);
        return;
    }
    conn->SetSocketHandler(handler);
    // The listener hands over a reference with the handler; SetSocketHandler has taken its own, so
    // this one is given back.
    if (handler)
        handler->Release();
    conn->AddRef();
    // Entered before the SYN+ACK is sent, so that a reply to it finds the connection.
    mConnections[key] = conn.get();
    conn->Transmit(true, 0, false);
}

void QVNetTcpStack::GetConnectionInfo(kqfastvector<QVNetTcpConnectionInfo>& out) const {
    out.resize(mConnections.size());
    size_t i = 0;
    for (const auto& entry : mConnections)
        entry.second->GetInfo(out[i++]);
}

// Builds the IPv4 and TCP headers and the payload in out and returns the frame length, or 0 if
// there is no IP stack or the buffer is too small; callers then send nothing.
uint32 QVNetTcpStack::EncodePacket(uint8* out, uint32 outLength, uint32 sourceAddress, uint32 destinationAddress,
                                   const QVTcpHeaderInfo& tcp, const void* data, uint32 dataLength,
                                   const void* options, uint32 optionsLength) {
    // TCP headers are measured in 4-byte words, so options are padded: 4 bytes stay 4, while 5
    // become 8.
    const uint32 roundedOptions = (optionsLength + 3) & ~3u;
    if (!mpIpStack || outLength < dataLength + kFrameOverhead + roundedOptions)
        return 0;

    const uint32 tcpLength = 20 + roundedOptions + dataLength;
    QVIPv4HeaderInfo ip;
    mpIpStack->InitHeader(ip);
    ip.mSrcAddr = sourceAddress;
    ip.mDstAddr = destinationAddress;
    ip.mProtocol = kQVIPProtocolTCP;
    ip.mPayloadLength = tcpLength;
    ip.mHeaderLength = 20;
    QVIPv4EncodeHeader(out, 22, ip);

    uint8* seg = out + 22;
    QVWriteBE16(seg, tcp.mSrcPort);
    QVWriteBE16(seg + 2, tcp.mDstPort);
    QVWriteBE32(seg + 4, tcp.mSequenceNo);
    QVWriteBE32(seg + 8, tcp.mAckNo);
    // The header length in words sits in the upper four bits: without options 5 gives 0x50, with 4
    // option bytes 6 gives 0x60.
    seg[12] = (uint8)((5 + roundedOptions / 4) << 4);
    seg[13] = (uint8)((tcp.mbURG ? kFlagURG : 0) | (tcp.mbACK ? kFlagACK : 0) | (tcp.mbPSH ? kFlagPSH : 0) |
                      (tcp.mbRST ? kFlagRST : 0) | (tcp.mbSYN ? kFlagSYN : 0) | (tcp.mbFIN ? kFlagFIN : 0));
    QVWriteBE16(seg + 14, tcp.mWindow);
    // The checksum covers its own field, which has to be zero while the sum is taken.
    seg[16] = 0;
    seg[17] = 0;
    QVWriteBE16(seg + 18, tcp.mUrgentPtr);
    if (roundedOptions) {
        memset(seg + 20, 0, roundedOptions);
        memcpy(seg + 20, options, optionsLength);
    }
    if (dataLength)
        memcpy(seg + 20 + roundedOptions, data, dataLength);

    const uint16 sum = QVIPComputeChecksumBytes(
        QVIPPseudoHeaderSum(sourceAddress, destinationAddress, kQVIPProtocolTCP, (uint16)tcpLength), seg, tcpLength);
    memcpy(seg + 16, &sum, 2);
    return kFrameOverhead + roundedOptions + dataLength;
}

void QVNetTcpStack::SendReset(const QVIPv4HeaderInfo& ipInfo, const QVTcpHeaderInfo& tcp) {
    // The ends are swapped, since the packet's destination is the local side of the reply.
    const QVNetTcpConnectionKey key{ipInfo.mDstAddr, ipInfo.mSrcAddr, tcp.mSrcPort, tcp.mDstPort};
    // Takes its sequence number from what the peer acknowledged. A refused SYN is acknowledged as
    // well, so a SYN at 5000 gets 5001 and the peer can match the reset to its attempt.
    SendReset(key, tcp.mAckNo, tcp.mbSYN, tcp.mSequenceNo + 1);
}

void QVNetTcpStack::SendReset(const QVNetTcpConnectionKey& key, uint32 sequence, bool ack, uint32 ackNo) {
    QVTcpHeaderInfo rst{};
    rst.mSrcPort = key.mLocalPort;
    rst.mDstPort = key.mRemotePort;
    rst.mSequenceNo = sequence;
    rst.mbRST = true;
    rst.mbACK = ack;
    rst.mAckNo = ack ? ackNo : 0;
    uint8 frame[kFrameOverhead];
    const uint32 length =
        EncodePacket(frame, sizeof frame, key.mLocalAddress, key.mRemoteAddress, rst, nullptr, 0, nullptr, 0);
    if (length)
        SendFrame(key.mRemoteAddress, frame, length);
}

void QVNetTcpStack::SendFrame(uint32 destinationAddress, const void* data, uint32 length) {
    if (mpIpStack)
        mpIpStack->SendFrame(destinationAddress, data, length);
}

uint16 QVNetTcpStack::FindUnusedDynamicPort() {
    kqhashset<uint16> used;
    for (const auto& entry : mConnections)
        used.insert(entry.first.mLocalPort);
    // The search goes on after the last port given out, so a port just freed is not reused at
    // once. It wraps from 65535 to kFirstDynamicPort and returns 0 when no candidate is free.
    uint16 port = mLastDynamicPort;
    for (uint32 i = 0; i < 16383; ++i) {
        port = port == 65535 ? kFirstDynamicPort : (uint16)(port + 1);
        if (mBindings.find(port) == mBindings.end() && used.find(port) == used.end()) {
            mLastDynamicPort = port;
            return port;
        }
    }
    return 0;
}

void QVNetTcpStack::DeleteConnection(const QVNetTcpConnectionKey& key) {
    auto it = mConnections.find(key);
    if (it == mConnections.end())
        return;
    QVNetTcpConnection* conn = it->second;
    mConnections.erase(it);
    // ClearEvents reaches the clock through the connection's stack pointer, so it comes before
    // Detach. Dropping the handler breaks the cycle of a handler that holds its own socket, and
    // the final Release gives up the map's reference.
    conn->ClearEvents();
    conn->Detach();
    conn->SetSocketHandler(nullptr);
    conn->Release();
}

// One pending sweep serves any number of dropped references. It runs from the clock, after the
// code that released the connection has returned.
void QVNetTcpStack::NotifyAbandonedConnection() {
    if (mSweepEvent || !mpClock)
        return;
    mSweepEvent = mpClock->AddClockEvent(mpClock->GetTimestamp(0) + 1, this, 0);
}

void QVNetTcpStack::OnClockEvent(uint32, uint32) {
    // Cleared before the walk, so references dropped during it can schedule another sweep. An
    // abandoned connection goes to TIME_WAIT and is erased when that event fires, so Abort itself
    // does not remove entries from the map being walked.
    mSweepEvent = 0;
    for (auto& entry : mConnections)
        entry.second->CheckAbandoned();
}

#include <network/emu/vxlantunnel.h>

#include <base/exception.h>
#include <base/vector.h>
#include <network/emu/ethernetsegment.h>
#include <network/hostsockets.h>

#include <arpa/inet.h>
#include <cstring>

uint32 QVVxlanEncodeFrame(uint8* out, uint32 capacity, const QVEthernetPacket& packet) {
    const uint64 length = (uint64)packet.mLength + kQVVxlanOverhead;
    if (length > capacity)
        return 0;
    memset(out, 0, 8);
    out[0] = 0x08;
    memcpy(out + 8, packet.mDstAddr.mAddr, 6);
    memcpy(out + 14, packet.mSrcAddr.mAddr, 6);
    if (packet.mLength)
        memcpy(out + kQVVxlanOverhead, packet.mpData, packet.mLength);
    return (uint32)length;
}

bool QVVxlanDecodeDatagram(const uint8* data, uint32 length, QVEthernetPacket& packet) {
    if (length < kQVVxlanMinDatagram || length > kQVVxlanMaxDatagram)
        return false;
    // With the I flag the identifier (the top 24 bits of the second word) must be 0.
    if ((data[0] & 0x08) && QVReadBE32(data + 4) > 0xFF)
        return false;
    memcpy(packet.mDstAddr.mAddr, data + 8, 6);
    memcpy(packet.mSrcAddr.mAddr, data + 14, 6);
    packet.mpData = data + kQVVxlanOverhead;
    packet.mLength = length - kQVVxlanOverhead;
    return true;
}

namespace {

class QVNetSockVxlanTunnel final : public kqrefcounted<IQVNetSockVxlanTunnel>, public IQVEthernetEndpoint {
public:
    static constexpr uint32 kInitialBufferSize = 4096;

    QVNetSockVxlanTunnel() = default;
    ~QVNetSockVxlanTunnel() override { Shutdown(); }

    QVNetSockVxlanTunnel(const QVNetSockVxlanTunnel&) = delete;
    QVNetSockVxlanTunnel& operator=(const QVNetSockVxlanTunnel&) = delete;

    bool Init(uint32 address, uint16 sourcePort, uint16 targetPort, IQVEthernetSegment* segment, uint32 clockIndex,
              IQVAsyncDispatcher* dispatcher);
    void Shutdown();

    void ReceiveFrame(const QVEthernetPacket& packet, QVEthernetFrameDecodedType type, const void* info) override;
    void OnReadPacket();

private:
    bool FromPeer(const QVSocketAddress& sender) const;

    kqrefptr<IQVDatagramSocket> mpSocket;
    uint16 mSourcePort = 0;
    QVSocketAddress mRemoteAddress;
    IQVEthernetSegment* mpSegment = nullptr;
    uint32 mEndpointId = 0;
    uint32 mClockIndex = 0;
    kqfastvector<uint8> mBuffer;
};

bool QVNetSockVxlanTunnel::Init(uint32 address, uint16 sourcePort, uint16 targetPort, IQVEthernetSegment* segment,
                                uint32 clockIndex, IQVAsyncDispatcher* dispatcher) {
    mSourcePort = sourcePort;
    mRemoteAddress = QVSocketAddress::CreateIPv4(ntohl(address), targetPort);
    mpSegment = segment;
    mEndpointId = segment->AddEndpoint(this);
    mClockIndex = clockIndex;
    mBuffer.resize(kInitialBufferSize);

    mpSocket = QVNetBind(QVSocketAddress::CreateWildcard(kQVSocketAddressType_IPv4, sourcePort), true);
    if (mpSocket) {
        mpSocket->SetOnEvent(
            dispatcher,
            [this](const QVSocketStatus& status) {
                if (status.mbCanRead)
                    OnReadPacket();
            },
            true);
    }
    return true;
}

void QVNetSockVxlanTunnel::Shutdown() {
    if (mEndpointId) {
        mpSegment->RemoveEndpoint(mEndpointId);
        mEndpointId = 0;
    }
    if (mpSocket) {
        mpSocket->SetOnEvent(nullptr, {}, false);
        mpSocket->CloseSocket(true);
        mpSocket = nullptr;
    }
}

void QVNetSockVxlanTunnel::ReceiveFrame(const QVEthernetPacket& packet, QVEthernetFrameDecodedType, const void*) {
    if (!mpSocket)
        return;
    const uint32 length = packet.mLength + kQVVxlanOverhead;
    if (length > kQVMaxDatagramSize)
        return;
    if (mBuffer.size() < length)
        mBuffer.resize(length);
    QVVxlanEncodeFrame(mBuffer.data(), (uint32)mBuffer.size(), packet);
    mpSocket->SendTo(mRemoteAddress, mBuffer.data(), length);
}

// Only the configured peer's host is heard (its source port varies: VXLAN senders pick it per
// flow). A dual-stack socket may name an IPv4 sender in its mapped IPv6 form.
bool QVNetSockVxlanTunnel::FromPeer(const QVSocketAddress& sender) const {
    if (sender.mType == kQVSocketAddressType_IPv4)
        return sender.mIPv4Address == mRemoteAddress.mIPv4Address;
    if (sender.mType != kQVSocketAddressType_IPv6)
        return false;
    const QVSocketAddress mapped = QVSocketAddress::CreateIPv4InIPv6(mRemoteAddress);
    return !memcmp(sender.mIPv6Address, mapped.mIPv6Address, 16);
}

void QVNetSockVxlanTunnel::OnReadPacket() {
    // The segment may call back into the tunnel while it takes a frame; the socket stays
    // alive for the whole drain.
    kqrefptr<IQVDatagramSocket> socket = mpSocket;
    if (!socket)
        return;
    for (;;) {
        QVSocketAddress sender;
        const sint32 n = socket->RecvFrom(sender, mBuffer.data(), (uint32)mBuffer.size());
        if (n < 0)
            return;
        QVEthernetPacket packet;
        if (!mEndpointId || !FromPeer(sender) || !QVVxlanDecodeDatagram(mBuffer.data(), (uint32)n, packet))
            continue;
        packet.mClockIndex = mClockIndex;
        packet.mTimestamp = kQVEthernetSendDelayMs;
        mpSegment->TransmitFrame(mEndpointId, packet);
    }
}

}  // namespace

void QVCreateNetSockVxlanTunnel(uint32 address, uint16 sourcePort, uint16 targetPort, IQVEthernetSegment* segment,
                                uint32 clockIndex, IQVAsyncDispatcher* dispatcher, IQVNetSockVxlanTunnel** tunnel) {
    kqrefptr<QVNetSockVxlanTunnel> t(new QVNetSockVxlanTunnel);
    t->Init(address, sourcePort, targetPort, segment, clockIndex, dispatcher);
    *tunnel = t.release();
}

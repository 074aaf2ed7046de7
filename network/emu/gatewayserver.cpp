#include <network/emu/gatewayserver.h>

void QVCreateEthernetGatewayServer(IQVEthernetGatewayServer** gateway) {
    QVEthernetGatewayServer* server = new QVEthernetGatewayServer;
    server->AddRef();
    *gateway = server;
}

QVEthernetGatewayServer::~QVEthernetGatewayServer() {
    Shutdown();
    mUdpStack.Shutdown();
}

void QVEthernetGatewayServer::Init(IQVEthernetSegment* segment, uint32 clockIndex, uint32 networkAddress,
                                   uint32 networkMask, bool natEnabled) {
    mpSegment = segment;
    mClockIndex = clockIndex;
    mEndpointId = segment->AddEndpoint(this);

    mIpAddress = networkAddress | QVIPv4Address(0, 0, 0, 1);
    mNetMask = networkMask;
    mDirectedBroadcast = mIpAddress | ~mNetMask;

    mIpStack.Init(mHardwareAddress, mIpAddress, mNetMask, segment, clockIndex, mEndpointId);
    mUdpStack.Init(&mIpStack);
    mDhcpServer.Init(&mUdpStack, natEnabled);
}

void QVEthernetGatewayServer::Shutdown() {
    mDhcpServer.Shutdown();
    mIpStack.Shutdown();
    if (mpSegment && mEndpointId)
        mpSegment->RemoveEndpoint(mEndpointId);
    mpSegment = nullptr;
    mEndpointId = 0;
}

void QVEthernetGatewayServer::ColdReset() {
    mIpStack.ClearArpCache();
    mDhcpServer.Reset();
}

void QVEthernetGatewayServer::SetBridgeListener(IQVEmuNetSocketListener*, IQVEmuNetUdpSocketListener* udpListener) {
    mUdpStack.SetBridgeListener(udpListener);
}

void QVEthernetGatewayServer::GetConnectionInfo(kqfastvector<QVNetConnectionInfo>& out) const { out.clear(); }

void QVEthernetGatewayServer::ReceiveFrame(const QVEthernetPacket& packet, QVEthernetFrameDecodedType type,
                                           const void* info) {
    if (!packet.mDstAddr.IsBroadcast() && !(packet.mDstAddr == mHardwareAddress))
        return;
    if (type == kQVEthernetFrameDecodedType_IPv4)
        OnIPv4Datagram(packet, *static_cast<const QVIPv4HeaderInfo*>(info));
    else if (type == kQVEthernetFrameDecodedType_ARP)
        OnArpPacket(packet, *static_cast<const QVEthernetArpFrameInfo*>(info));
}

void QVEthernetGatewayServer::OnArpPacket(const QVEthernetPacket& packet, const QVEthernetArpFrameInfo& arp) {
    if (arp.mTargetProtocolAddr != mIpAddress)
        return;
    if (arp.mOp == 2) {
        mIpStack.AddArpEntry(arp.mSenderProtocolAddr, arp.mSenderHardwareAddr, true);
        return;
    }
    if (arp.mOp != 1)
        return;

    // A request is answered but not learned from.
    QVEthernetArpFrameInfo reply{};
    reply.mOp = 2;
    reply.mSenderHardwareAddr = mHardwareAddress;
    reply.mSenderProtocolAddr = mIpAddress;
    reply.mTargetHardwareAddr = arp.mSenderHardwareAddr;
    reply.mTargetProtocolAddr = arp.mSenderProtocolAddr;
    uint8 frame[30];
    const uint32 length = QVEthernetEncodeArpPacket(frame, sizeof frame, reply);
    mIpStack.SendFrame(packet.mSrcAddr, frame, length);
}

void QVEthernetGatewayServer::OnIPv4Datagram(const QVEthernetPacket& packet, const QVIPv4HeaderInfo& header) {
    const uint32 dst = header.mDstAddr, src = header.mSrcAddr;
    const uint32 network = mIpAddress & mNetMask;
    if (dst == kQVIPv4LimitedBroadcast || dst == mDirectedBroadcast) {
        // Whatever its source (a DHCP client's 0.0.0.0 too), a broadcast's sender is learned.
        if (header.mProtocol == kQVIPProtocolTCP)
            return;
    } else {
        const uint8 firstOctet = (uint8)(dst & 0xFF);
        if (!dst || (firstOctet >= 224 && firstOctet <= 239))
            return;
        // Traffic between other stations of the network is not the gateway's.
        if ((dst & mNetMask) == network && dst != mIpAddress)
            return;
        if (src == mIpAddress || (src & mNetMask) != network)
            return;
        if (header.mFragmentOffset || (header.mFlags & 1))
            return;
    }

    mIpStack.AddArpEntry(src, packet.mSrcAddr, false);
    OnIPv4Packet(packet, header, packet.mpData + 2 + header.mHeaderLength, header.mPayloadLength);
}

void QVEthernetGatewayServer::OnIPv4Packet(const QVEthernetPacket& packet, const QVIPv4HeaderInfo& header,
                                           const uint8* data, uint32 length) {
    switch (header.mProtocol) {
        case kQVIPProtocolICMP:
            OnICMPPacket(packet, header, data, length);
            break;
        case kQVIPProtocolUDP:
            mUdpStack.OnPacket(packet, header, data, length);
            break;
        default:
            break;
    }
}

void QVEthernetGatewayServer::OnICMPPacket(const QVEthernetPacket&, const QVIPv4HeaderInfo& header, const uint8* data,
                                           uint32 length) {
    // A message that sums to 0xFFFF with its checksum has a complement of 0.
    if (length < 8 || length > kMaxIcmpLength || QVIPComputeChecksumBytes(0, data, length) != 0 || data[0] != 8)
        return;

    uint8 frame[22 + kMaxIcmpLength];
    QVIPv4HeaderInfo ip;
    mIpStack.InitHeader(ip);
    ip.mSrcAddr = mIpAddress;
    ip.mDstAddr = header.mSrcAddr;
    ip.mProtocol = kQVIPProtocolICMP;
    ip.mPayloadLength = length;
    ip.mHeaderLength = 20;
    QVIPv4EncodeHeader(frame, 22, ip);

    // Echo reply: type and code 0, the checksum adjusted for the changed word (RFC 1624:
    // HC' = ~(~HC + ~m + m') with m' = 0).
    uint8* icmp = frame + 22;
    memcpy(icmp, data, length);
    const uint32 oldWord = QVReadBE16(data);
    const uint32 oldSum = QVReadBE16(data + 2);
    uint32 sum = (~oldSum & 0xFFFF) + (~oldWord & 0xFFFF);
    sum = (sum & 0xFFFF) + (sum >> 16);
    icmp[0] = 0;
    icmp[1] = 0;
    QVWriteBE16(icmp + 2, (uint16)~sum);
    mIpStack.SendFrame(header.mSrcAddr, frame, 22 + length);
}

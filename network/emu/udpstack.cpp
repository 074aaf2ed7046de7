#include <network/emu/udpstack.h>

#include <network/emu/ipstack.h>

void QVNetUdpStack::Init(QVNetIpStack* ipStack) {
    mpIpStack = ipStack;
    mpClock = ipStack ? ipStack->GetClock() : nullptr;
}

void QVNetUdpStack::Shutdown() {
    mBindings.clear();
    mpBridgeListener = nullptr;
    mpIpStack = nullptr;
    mpClock = nullptr;
}

IQVEmuNetIpStack* QVNetUdpStack::GetIpStack() const { return mpIpStack; }

uint32 QVNetUdpStack::GetIpAddress() const { return mpIpStack ? mpIpStack->GetIpAddress() : 0; }

uint32 QVNetUdpStack::GetIpNetMask() const { return mpIpStack ? mpIpStack->GetIpNetMask() : 0; }

bool QVNetUdpStack::Bind(uint16 port, IQVEmuNetUdpSocketListener* listener) {
    auto r = mBindings.insert(port);
    if (!r.second)
        return false;
    r.first->second = listener;
    return true;
}

uint16 QVNetUdpStack::Bind(IQVEmuNetUdpSocketListener* listener) {
    if (mBindings.size() >= 65535)
        return 0;
    uint16 port = mLastDynamicPort;
    do {
        port = port == 65535 ? 1 : port + 1;
    } while (mBindings.find(port) != mBindings.end());
    mBindings[port] = listener;
    mLastDynamicPort = port;
    return port;
}

void QVNetUdpStack::Unbind(uint16 port, IQVEmuNetUdpSocketListener* listener) {
    auto it = mBindings.find(port);
    if (it != mBindings.end() && it->second == listener)
        mBindings.erase(it);
}

void QVNetUdpStack::OnPacket(const QVEthernetPacket& packet, const QVIPv4HeaderInfo& ipInfo, const uint8* data,
                             uint32 length) {
    QVUdpHeaderInfo udp;
    if (!QVUdpDecodeHeader(udp, ipInfo, data, length))
        return;

    IQVEmuNetUdpSocketListener* listener = mpBridgeListener;
    auto it = mBindings.find(udp.mDstPort);
    if (it != mBindings.end())
        listener = it->second;
    if (!listener)
        return;
    listener->OnUdpDatagram(packet.mSrcAddr, ipInfo.mSrcAddr, udp.mSrcPort, ipInfo.mDstAddr, udp.mDstPort, data + 8,
                            udp.mDataLength);
}

uint32 QVNetUdpStack::BuildFrame(uint8* out, uint32 sourceAddress, uint16 sourcePort, uint32 destinationAddress,
                                 uint16 destinationPort, const void* data, uint32 length) {
    if (!mpIpStack || length > kQVEmuNetUdpMaxData)
        return 0;
    if (sourceAddress == kQVIPv4LimitedBroadcast || sourceAddress == mpIpStack->GetDirectedBroadcast())
        sourceAddress = mpIpStack->GetIpAddress();

    const uint16 udpLength = (uint16)(length + 8);
    QVIPv4HeaderInfo ip;
    mpIpStack->InitHeader(ip);
    ip.mSrcAddr = sourceAddress;
    ip.mDstAddr = destinationAddress;
    ip.mProtocol = kQVIPProtocolUDP;
    ip.mPayloadLength = udpLength;
    ip.mHeaderLength = 20;
    QVIPv4EncodeHeader(out, 22, ip);

    uint8* udp = out + 22;
    QVWriteBE16(udp, sourcePort);
    QVWriteBE16(udp + 2, destinationPort);
    QVWriteBE16(udp + 4, udpLength);
    udp[6] = 0;
    udp[7] = 0;
    if (length)
        memcpy(udp + 8, data, length);

    // Stored as computed: a sum that complements to 0 goes out as 0, which receivers read as
    // no checksum.
    const uint16 sum = QVIPComputeChecksumBytes(
        QVIPPseudoHeaderSum(sourceAddress, destinationAddress, kQVIPProtocolUDP, udpLength), udp, udpLength);
    memcpy(udp + 6, &sum, 2);
    return kFrameOverhead + length;
}

bool QVNetUdpStack::Send(uint32 sourceAddress, uint16 sourcePort, uint32 destinationAddress, uint16 destinationPort,
                         const QVEthernetAddr* destinationHardwareAddress, const void* data, uint32 length) {
    uint8 frame[kFrameOverhead + kQVEmuNetUdpMaxData];
    const uint32 frameLength =
        BuildFrame(frame, sourceAddress, sourcePort, destinationAddress, destinationPort, data, length);
    if (!frameLength)
        return false;
    if (destinationHardwareAddress)
        mpIpStack->SendFrame(*destinationHardwareAddress, frame, frameLength);
    else
        mpIpStack->SendFrame(destinationAddress, frame, frameLength);
    return true;
}

bool QVNetUdpStack::SendDatagram(uint32 sourceAddress, uint16 sourcePort, uint32 destinationAddress,
                                 uint16 destinationPort, const void* data, uint32 length) {
    return Send(sourceAddress, sourcePort, destinationAddress, destinationPort, nullptr, data, length);
}

bool QVNetUdpStack::SendDatagram(uint32 sourceAddress, uint16 sourcePort, uint32 destinationAddress,
                                 uint16 destinationPort, const QVEthernetAddr& destinationHardwareAddress,
                                 const void* data, uint32 length) {
    return Send(sourceAddress, sourcePort, destinationAddress, destinationPort, &destinationHardwareAddress, data,
                length);
}

#include <network/emu/gatewayserver.h>

#include <base/string.h>

namespace {

// One served connection of the test page. It and its socket hold each other until the socket
// lets it go (when its sending side shuts down, or when it is destroyed) or an error drops the
// socket.
class QVTestServer final : public kqrefcounted<IQVSocketHandler> {
public:
    explicit QVTestServer(IQVStreamSocket* socket) : mpSocket(socket) {}

    void OnSocketOpen() override {}
    void OnSocketClose() override {}
    void OnSocketReadReady(uint32 bytes) override;
    void OnSocketWriteReady(uint32 bytes) override;
    void OnSocketError() override { mpSocket = nullptr; }

    // An empty line ends a request header and starts the response.
    void ProcessHeaderLine(const char* line);

private:
    kqrefptr<IQVStreamSocket> mpSocket;
    KQStringA mLine;            // the current line, without its CR LF
    bool mbLastWasCR = false;
    bool mbDroppingLine = false;  // past kQVTestPageMaxLine: ignored up to its CR LF
    bool mbResponseReady = false;
    KQStringA mResponse;
    uint32 mResponseSent = 0;
};

class QVTestListener final : public IQVEmuNetSocketListener {
public:
    bool OnSocketIncomingConnection(uint32, uint16, uint32, uint16, IQVStreamSocket* socket,
                                    IQVSocketHandler** handler) override {
        QVTestServer* server = new QVTestServer(socket);
        server->AddRef();
        *handler = server;
        return true;
    }
};

QVTestListener g_QVTestListener;

KQStringA BuildTestPage() {
    KQStringA page("<html><head><title>Test</title></head><body><h1>Hello, world!</h1>");
    for (int i = 0; i < 113; ++i)
        page.append("<p>This is a test of TCP/IP and HTTP communications over emulation.</p>");
    page.append("</body></html>");
    return page;
}

void QVTestServer::OnSocketReadReady(uint32 bytes) {
    kqrefptr<QVTestServer> hold(this);
    char buf[512];
    while (bytes && mpSocket) {
        const sint32 got = mpSocket->Recv(buf, bytes < sizeof buf ? bytes : (uint32)sizeof buf);
        if (got <= 0)
            break;
        bytes -= (uint32)got;
        for (sint32 i = 0; i < got; ++i) {
            const char c = buf[i];
            if (c == '\n' && mbLastWasCR) {
                mbLastWasCR = false;
                if (!mbDroppingLine) {
                    mLine.pop_back();  // the CR
                    ProcessHeaderLine(mLine.c_str());
                }
                mLine.clear();
                mbDroppingLine = false;
                continue;
            }
            mbLastWasCR = c == '\r';
            if (mbDroppingLine)
                continue;
            mLine.push_back(c);
            if (mLine.size() > kQVTestPageMaxLine) {
                mLine.clear();
                mbDroppingLine = true;
            }
        }
    }
}

void QVTestServer::ProcessHeaderLine(const char* line) {
    if (*line)
        return;
    static const KQStringA kContent = BuildTestPage();
    mResponse.sprintf(
        "HTTP/1.0 200 OK\r\nServer: Quelvan/2.50\r\nConnection: close\r\nContent-Length: %u\r\n"
        "Content-Type: text/html; charset=utf-8\r\n\r\n",
        (unsigned)kContent.size());
    mResponse.append(kContent.c_str(), kContent.size());
    mResponseSent = 0;
    mbResponseReady = true;
    OnSocketWriteReady((uint32)mResponse.size());
}

void QVTestServer::OnSocketWriteReady(uint32 bytes) {
    kqrefptr<QVTestServer> hold(this);
    while (mbResponseReady && mpSocket && bytes) {
        const uint32 unsent = (uint32)mResponse.size() - mResponseSent;
        if (!unsent)
            break;
        const sint32 sent = mpSocket->Send(mResponse.c_str() + mResponseSent, unsent < bytes ? unsent : bytes);
        if (sent <= 0)
            break;
        mResponseSent += (uint32)sent;
        bytes -= (uint32)sent;
    }
    if (mbResponseReady && mpSocket && mResponseSent == mResponse.size()) {
        mbResponseReady = false;
        kqrefptr<IQVStreamSocket> socket(std::move(mpSocket));
        socket->CloseSocket(false);
    }
}

}  // namespace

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
    mTcpStack.Init(&mIpStack);
    mUdpStack.Init(&mIpStack);
    mTcpStack.Bind(80, &g_QVTestListener);
    mDhcpServer.Init(&mUdpStack, natEnabled);
}

void QVEthernetGatewayServer::Shutdown() {
    mTcpStack.CloseAllConnections();
    mDhcpServer.Shutdown();
    mTcpStack.Shutdown();
    mIpStack.Shutdown();
    if (mpSegment && mEndpointId)
        mpSegment->RemoveEndpoint(mEndpointId);
    mpSegment = nullptr;
    mEndpointId = 0;
}

void QVEthernetGatewayServer::ColdReset() {
    mTcpStack.CloseAllConnections();
    mIpStack.ClearArpCache();
    mDhcpServer.Reset();
}

void QVEthernetGatewayServer::SetBridgeListener(IQVEmuNetSocketListener* tcpListener,
                                                IQVEmuNetUdpSocketListener* udpListener) {
    mTcpStack.SetBridgeListener(tcpListener);
    mUdpStack.SetBridgeListener(udpListener);
}

void QVEthernetGatewayServer::GetConnectionInfo(kqfastvector<QVNetConnectionInfo>& out) const {
    kqfastvector<QVNetTcpConnectionInfo> tcp;
    mTcpStack.GetConnectionInfo(tcp);
    out.resize(tcp.size());
    for (size_t i = 0; i < tcp.size(); ++i) {
        QVNetConnectionInfo& line = out[i];
        line.mLocalAddress = tcp[i].mRemoteAddress;
        line.mLocalPort = tcp[i].mRemotePort;
        line.mRemoteAddress = tcp[i].mLocalAddress;
        line.mRemotePort = tcp[i].mLocalPort;
        line.mpState = QVNetTcpStateName(tcp[i].mState);
        line.mpProtocol = "TCP";
    }
}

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
        case kQVIPProtocolTCP:
            mTcpStack.OnPacket(packet, header, data, length);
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

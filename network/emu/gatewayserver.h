// The built-in gateway: the station the emulated machine sees as its router on the emulated
// segment, with a fixed hardware address and the first address of the configured network. It
// answers ARP for its own address (100 ms later, like every sender) and ICMP echo requests to
// any address (from its own), filters the IPv4 traffic it is meant to take, learns each
// accepted sender's hardware address, and terminates that traffic in its own UDP stack, whose
// bound ports (the DHCP server on 67) take what is theirs and whose bridge listener carries the
// rest to the host's network. Its TCP stack does the same for connections; port 80 of its own
// address serves a built-in test page.
#pragma once

#include <base/refcount.h>
#include <network/emu/dhcpserver.h>
#include <network/emu/emunetinterfaces.h>
#include <network/emu/ethernetsegment.h>
#include <network/emu/ipstack.h>
#include <network/emu/tcpstack.h>
#include <network/emu/udpstack.h>

class QVEthernetGatewayServer final : public kqrefcounted<IQVEthernetGatewayServer>, public IQVEthernetEndpoint {
public:
    static constexpr QVEthernetAddr kHardwareAddress{{0x02, 0xE6, 0x27, 0xC1, 0x32, 0x11}};
    // Echo requests longer than this are not answered.
    static constexpr uint32 kMaxIcmpLength = 576;

    QVEthernetGatewayServer() = default;
    ~QVEthernetGatewayServer() override;

    QVEthernetGatewayServer(const QVEthernetGatewayServer&) = delete;
    QVEthernetGatewayServer& operator=(const QVEthernetGatewayServer&) = delete;

    // Attaches to the segment as the network's first address (network address | 1 in the last
    // octet) and starts the stacks and the DHCP server.
    void Init(IQVEthernetSegment* segment, uint32 clockIndex, uint32 networkAddress, uint32 networkMask,
              bool natEnabled) override;
    // Destroys every TCP connection, stops the DHCP server, the TCP and the IP layer and
    // detaches; the UDP bindings and the bridge listener stay until destruction.
    void Shutdown() override;
    // No TCP connections, no ARP entries, every lease free.
    void ColdReset() override;
    IQVEmuNetUdpStack* GetUdpStack() override { return &mUdpStack; }
    IQVEmuNetTcpStack* GetTcpStack() override { return &mTcpStack; }
    void SetBridgeListener(IQVEmuNetSocketListener* tcpListener, IQVEmuNetUdpSocketListener* udpListener) override;
    // One entry per TCP connection, seen from the emulated machine (its end is the local one).
    void GetConnectionInfo(kqfastvector<QVNetConnectionInfo>& out) const override;

    // A TCP port of the gateway's own address; false when it is taken.
    bool Listen(IQVEmuNetSocketListener* listener, uint16 port) { return mTcpStack.Bind(port, listener); }
    void Unlisten(IQVEmuNetSocketListener* listener, uint16 port) { mTcpStack.Unbind(port, listener); }
    void CloseAllConnections() { mTcpStack.CloseAllConnections(); }

    void ReceiveFrame(const QVEthernetPacket& packet, QVEthernetFrameDecodedType type, const void* info) override;

    void OnArpPacket(const QVEthernetPacket& packet, const QVEthernetArpFrameInfo& arp);
    // Filters, learns the sender, dispatches.
    void OnIPv4Datagram(const QVEthernetPacket& packet, const QVIPv4HeaderInfo& header);
    // Dispatch by protocol; data and length are the IP payload.
    void OnIPv4Packet(const QVEthernetPacket& packet, const QVIPv4HeaderInfo& header, const uint8* data,
                      uint32 length);
    void OnICMPPacket(const QVEthernetPacket& packet, const QVIPv4HeaderInfo& header, const uint8* data,
                      uint32 length);

    uint32 GetIpAddress() const { return mIpAddress; }
    uint32 GetEndpointId() const { return mEndpointId; }
    QVNetIpStack& GetIpStack() { return mIpStack; }
    QVNetDhcpDaemon& GetDhcpServer() { return mDhcpServer; }

private:
    IQVEthernetSegment* mpSegment = nullptr;
    uint32 mClockIndex = 0;
    uint32 mEndpointId = 0;  // 0 = not attached
    QVEthernetAddr mHardwareAddress = kHardwareAddress;
    uint32 mIpAddress = 0;
    uint32 mNetMask = 0;
    uint32 mDirectedBroadcast = 0;
    QVNetIpStack mIpStack;
    QVNetTcpStack mTcpStack;
    QVNetUdpStack mUdpStack;
    QVNetDhcpDaemon mDhcpServer;
};

// The built-in test page: every request (a header ended by a blank line) gets the same HTML
// page, then the connection is closed.
inline constexpr uint32 kQVTestPageLength = 8103;
// A header line longer than this is dropped unread.
inline constexpr uint32 kQVTestPageMaxLine = 2048;

// Returns the gateway with one reference.
void QVCreateEthernetGatewayServer(IQVEthernetGatewayServer** gateway);

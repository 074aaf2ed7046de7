// libFuzzer target for the emulated network: random frames and frame sequences onto a segment
// with either the gateway's IP and UDP layers as a bare station (ARP replies learned when asked
// for, every UDP datagram's source learned, datagrams echoed back by address) or the whole
// built-in gateway (its receive filter, ARP answers, echo replies, DHCP server, cold reset),
// the clock advancing between them.
//
// Not built by CMake; fuzz/build.sh builds it (clang with -fsanitize=fuzzer,address,undefined
// over network/emu/ and the scheduler the test clock runs on) into build-fuzz/emunet_fuzz.
// Run:
//   build-fuzz/emunet_fuzz -max_total_time=600 -max_len=4096 build-fuzz/emunet_corpus
//
// Input: a first byte whose low bit picks the gateway (1) or the bare station (0), then records
// of an opcode byte and its operands, until the input runs out:
//   0 frame: delay, destination selector, length, then that many bytes from the EtherType on
//   1 advance the clock by the operand times 16 ms
//   2 the gateway sends a datagram by address to 192.168.0.x (operand x) with operand-many bytes
//   3 a well-formed ARP reply from 192.168.0.x (operand x)
//   4 a well-formed UDP datagram (checksummed) from 192.168.0.x to a port and one of four
//     destinations, with operand-many bytes
//   5 a DHCP request to port 67: client byte, message type, flags byte, an address selector,
//     then operand-many option bytes (an end mark follows unless the selector's top bit is set)
//   6 an echo request (checksummed) from 192.168.0.x to one of four destinations with
//     operand times 8 bytes of data
//   7 an ARP request from 192.168.0.x for 192.168.0.y
//   8 a cold reset of the gateway
//   9 a TCP segment (checksummed) from 192.168.0.x: destination selector (one of four
//     addresses; port 80 or a port byte), flags, 16-bit sequence offset from 1000, 16-bit
//     acknowledgment, then operand-many data bytes; a SYN carries an MSS option
//  10 a connection the gateway's TCP bridge listener accepted: send operand-many bytes, read,
//     close, abort, shut down receiving, or drop it; or an active open to 192.168.0.x
// The ARP cache stays within its limit, each pending resolution holds at most three frames, the
// TCP table at most 256 connections, and when everything is torn down no clock event is left.
#include "../tests/network/emu/emunettestsupport.h"

#include <network/emu/gatewayserver.h>

#include <cstdlib>
#include <vector>
#include <cstring>
#include <memory>

namespace {

using namespace qvemunettest;

constexpr uint32 kGateway = QVIPv4Address(192, 168, 0, 1);

void Check(bool ok) {
    if (!ok)
        abort();
}

class Echo final : public IQVEmuNetUdpSocketListener {
public:
    explicit Echo(IQVEmuNetUdpStack& udp) : mUdp(udp) {}
    void OnUdpDatagram(const QVEthernetAddr&, uint32 src, uint16 sport, uint32 dst, uint16 dport, const void* data,
                       uint32 length) override {
        mUdp.SendDatagram(dst, dport, src, sport, data, length);
    }
    IQVEmuNetUdpStack& mUdp;
};

class NullHandler final : public kqrefcounted<IQVSocketHandler> {
public:
    void OnSocketOpen() override {}
    void OnSocketReadReady(uint32) override {}
    void OnSocketWriteReady(uint32) override {}
    void OnSocketClose() override {}
    void OnSocketError() override {}
};

// Accepts every connection and keeps it until the input drops it.
class Holder final : public IQVEmuNetSocketListener {
public:
    bool OnSocketIncomingConnection(uint32, uint16, uint32, uint16, IQVStreamSocket* socket,
                                    IQVSocketHandler** handler) override {
        mSockets.push_back(socket);
        mHandler->AddRef();
        *handler = mHandler.get();
        return true;
    }
    kqrefptr<NullHandler> mHandler{new NullHandler};
    std::vector<kqrefptr<IQVStreamSocket>> mSockets;
};

class Reader {
public:
    Reader(const uint8* data, size_t size) : mp(data), mLeft(size) {}
    bool Empty() const { return !mLeft; }
    uint8 Byte() {
        if (!mLeft)
            return 0;
        --mLeft;
        return *mp++;
    }
    std::vector<uint8> Bytes(size_t n) {
        n = n < mLeft ? n : mLeft;
        std::vector<uint8> out(mp, mp + n);
        mp += n;
        mLeft -= n;
        return out;
    }

private:
    const uint8* mp;
    size_t mLeft;
};

std::vector<uint8> WireHeader(const QVEthernetAddr& dst, uint8 hostOctet) {
    std::vector<uint8> wire(dst.mAddr, dst.mAddr + 6);
    const uint8 src[6] = {2, 0, 0, 0, 0, hostOctet};
    wire.insert(wire.end(), src, src + 6);
    return wire;
}

// An IPv4 frame from 192.168.0.x (source address src) with the given payload; the UDP checksum
// is filled in for protocol 17, the ICMP one for protocol 1.
std::vector<uint8> Ipv4Frame(const QVEthernetAddr& dstMac, uint8 octet, uint32 src, uint32 dst, uint8 protocol,
                             std::vector<uint8> payload) {
    if (protocol == kQVIPProtocolUDP && payload.size() >= 8) {
        payload[6] = payload[7] = 0;
        const uint16 sum = QVIPComputeChecksumBytes(
            QVIPPseudoHeaderSum(src, dst, kQVIPProtocolUDP, (uint16)payload.size()), payload.data(),
            (uint32)payload.size());
        memcpy(&payload[6], &sum, 2);
    } else if (protocol == kQVIPProtocolICMP && payload.size() >= 4) {
        payload[2] = payload[3] = 0;
        const uint16 sum = QVIPComputeChecksumBytes(0, payload.data(), (uint32)payload.size());
        memcpy(&payload[2], &sum, 2);
    }
    std::vector<uint8> wire = WireHeader(dstMac, octet);
    wire.resize(12 + 22);
    QVIPv4HeaderInfo ip{};
    ip.mSrcAddr = src;
    ip.mDstAddr = dst;
    ip.mProtocol = protocol;
    ip.mTTL = 64;
    ip.mPayloadLength = (uint32)payload.size();
    QVIPv4EncodeHeader(wire.data() + 12, 22, ip);
    wire.insert(wire.end(), payload.begin(), payload.end());
    return wire;
}

std::vector<uint8> UdpPayload(uint16 sport, uint16 dport, const std::vector<uint8>& body) {
    std::vector<uint8> udp(8);
    QVWriteBE16(&udp[0], sport);
    QVWriteBE16(&udp[2], dport);
    QVWriteBE16(&udp[4], (uint16)(8 + body.size()));
    udp.insert(udp.end(), body.begin(), body.end());
    return udp;
}

void Run(const uint8* data, size_t size) {
    TestClock clock;
    {
        QVEthernetBus bus;
        const uint32 clockIndex = bus.AddClock(&clock);
        Reader in(data, size);
        const bool useGateway = in.Byte() & 1;

        std::unique_ptr<StackStation> station;
        IQVEthernetGatewayServer* gateway = nullptr;
        QVNetIpStack* ip;
        IQVEmuNetUdpStack* udp;
        if (useGateway) {
            QVCreateEthernetGatewayServer(&gateway);
            gateway->Init(&bus, clockIndex, QVIPv4Address(192, 168, 0, 0), QVIPv4Address(255, 255, 255, 0), true);
            ip = &static_cast<QVEthernetGatewayServer*>(gateway)->GetIpStack();
            udp = gateway->GetUdpStack();
        } else {
            station = std::make_unique<StackStation>(bus, clockIndex, kGateway, QVIPv4Address(255, 255, 255, 0));
            station->mbLearnSources = true;
            ip = &station->Ip();
            udp = &station->Udp();
        }
        const QVEthernetAddr self = ip->GetHardwareAddress();
        InjectingEndpoint host(bus, clockIndex);
        Echo echo(*udp);
        udp->Bind(7, &echo);
        Holder holder;
        if (gateway)
            gateway->SetBridgeListener(&holder, &echo);
        else
            station->Udp().SetBridgeListener(&echo);

        const uint32 dsts[4] = {kGateway, 0xFFFFFFFF, QVIPv4Address(192, 168, 0, 255), QVIPv4Address(10, 1, 2, 3)};
        while (!in.Empty()) {
            switch (in.Byte() % 11) {
                case 0: {
                    const uint8 delay = in.Byte();
                    const uint8 dst = in.Byte();
                    const size_t length = in.Byte() * (size_t)(dst & 0x80 ? 8 : 1);
                    std::vector<uint8> wire = WireHeader(dst & 1 ? QVEthernetAddr::Broadcast() : self, dst >> 1);
                    const std::vector<uint8> body = in.Bytes(length);
                    wire.insert(wire.end(), body.begin(), body.end());
                    host.SendWire(wire, delay);
                    break;
                }
                case 1:
                    clock.Advance(in.Byte() * 16u);
                    break;
                case 2: {
                    const uint8 octet = in.Byte();
                    const std::vector<uint8> body = in.Bytes(in.Byte() * 8u);
                    udp->SendDatagram(kGateway, 7, QVIPv4Address(192, 168, 0, octet), 1024, body.data(),
                                      (uint32)body.size());
                    break;
                }
                case 3: {
                    const uint8 octet = in.Byte();
                    QVEthernetArpFrameInfo arp{2, {{2, 0, 0, 0, 0, octet}}, self, QVIPv4Address(192, 168, 0, octet),
                                               kGateway};
                    std::vector<uint8> wire = WireHeader(self, octet);
                    wire.resize(42);
                    QVEthernetEncodeArpPacket(wire.data() + 12, 30, arp);
                    host.SendWire(wire);
                    break;
                }
                case 4: {
                    const uint8 octet = in.Byte();
                    const uint8 sel = in.Byte();
                    const uint16 port = (uint16)(in.Byte() << 8 | in.Byte());
                    const std::vector<uint8> body = in.Bytes(in.Byte() * 6u);
                    host.SendWire(Ipv4Frame(self, octet, QVIPv4Address(192, 168, 0, octet), dsts[sel & 3],
                                            kQVIPProtocolUDP, UdpPayload(1024, sel & 4 ? 7 : port, body)));
                    break;
                }
                case 5: {
                    const uint8 client = in.Byte();
                    const uint8 type = in.Byte();
                    const uint8 flags = in.Byte();
                    const uint8 sel = in.Byte();
                    std::vector<uint8> msg(240, 0);
                    msg[0] = 1;
                    msg[1] = 1;
                    msg[2] = 6;
                    msg[10] = flags;
                    const uint32 addr = QVIPv4Address(192, 168, 0, (uint8)(sel * 37));
                    if (sel & 1)
                        memcpy(&msg[12], &addr, 4);  // client address
                    if (sel & 2)
                        memcpy(&msg[24], &addr, 4);  // relay
                    msg[28] = 2;
                    msg[33] = client;
                    const uint8 cookie[4] = {0x63, 0x82, 0x53, 0x63};
                    memcpy(&msg[236], cookie, 4);
                    msg.insert(msg.end(), {53, 1, type});
                    const std::vector<uint8> options = in.Bytes(in.Byte());
                    msg.insert(msg.end(), options.begin(), options.end());
                    if (!(sel & 0x80))
                        msg.push_back(255);
                    const uint32 src = sel & 4 ? 0 : QVIPv4Address(192, 168, 0, client);
                    host.SendWire(Ipv4Frame(sel & 8 ? self : QVEthernetAddr::Broadcast(), client, src,
                                            sel & 8 ? kGateway : 0xFFFFFFFF, kQVIPProtocolUDP,
                                            UdpPayload(68, 67, msg)));
                    break;
                }
                case 6: {
                    const uint8 octet = in.Byte();
                    const uint8 sel = in.Byte();
                    std::vector<uint8> icmp = {8, 0, 0, 0, 0, 1, 0, sel};
                    const std::vector<uint8> body = in.Bytes(in.Byte() * 8u);
                    icmp.insert(icmp.end(), body.begin(), body.end());
                    host.SendWire(Ipv4Frame(self, octet, QVIPv4Address(192, 168, 0, octet), dsts[sel & 3],
                                            kQVIPProtocolICMP, icmp));
                    break;
                }
                case 7: {
                    const uint8 octet = in.Byte();
                    const uint8 target = in.Byte();
                    QVEthernetArpFrameInfo arp{1, {{2, 0, 0, 0, 0, octet}}, {}, QVIPv4Address(192, 168, 0, octet),
                                               QVIPv4Address(192, 168, 0, target)};
                    std::vector<uint8> wire = WireHeader(QVEthernetAddr::Broadcast(), octet);
                    wire.resize(42);
                    QVEthernetEncodeArpPacket(wire.data() + 12, 30, arp);
                    host.SendWire(wire);
                    break;
                }
                case 8:
                    if (gateway)
                        gateway->ColdReset();
                    break;
                case 9: {
                    const uint8 octet = in.Byte();
                    const uint8 sel = in.Byte();
                    const uint8 flags = in.Byte();
                    const uint32 seq = 1000 + (uint32)(in.Byte() << 8 | in.Byte());
                    const uint32 ack = (uint32)(in.Byte() << 8 | in.Byte());
                    const uint8 port = in.Byte();
                    const std::vector<uint8> body = in.Bytes(in.Byte());
                    const uint32 src = QVIPv4Address(192, 168, 0, octet), dst = dsts[sel & 3];
                    const bool syn = flags & 0x02;
                    std::vector<uint8> tcp(syn ? 24 : 20, 0);
                    QVWriteBE16(&tcp[0], (uint16)(1024 + (sel >> 4)));
                    QVWriteBE16(&tcp[2], sel & 4 ? 80 : port);
                    QVWriteBE32(&tcp[4], seq);
                    QVWriteBE32(&tcp[8], ack);
                    tcp[12] = syn ? 0x60 : 0x50;
                    tcp[13] = flags;
                    QVWriteBE16(&tcp[14], sel & 8 ? 0 : 65535);
                    if (syn) {
                        tcp[20] = 2;
                        tcp[21] = 4;
                        QVWriteBE16(&tcp[22], (uint16)(port * 8));
                    }
                    tcp.insert(tcp.end(), body.begin(), body.end());
                    const uint16 sum =
                        QVIPComputeChecksumBytes(QVIPPseudoHeaderSum(src, dst, kQVIPProtocolTCP, (uint16)tcp.size()),
                                                 tcp.data(), (uint32)tcp.size());
                    memcpy(&tcp[16], &sum, 2);
                    host.SendWire(Ipv4Frame(self, octet, src, dst, kQVIPProtocolTCP, tcp));
                    break;
                }
                case 10: {
                    const uint8 which = in.Byte();
                    const uint8 action = in.Byte();
                    const std::vector<uint8> body = in.Bytes(in.Byte() * 64u);
                    if (action % 7 == 6) {
                        IQVStreamSocket* socket = nullptr;
                        if (gateway &&
                            gateway->GetTcpStack()->Connect(QVIPv4Address(192, 168, 0, which), 80, *holder.mHandler,
                                                            &socket)) {
                            holder.mSockets.push_back(socket);
                            socket->Release();
                        }
                        break;
                    }
                    if (holder.mSockets.empty())
                        break;
                    const size_t index = which % holder.mSockets.size();
                    IQVStreamSocket* socket = holder.mSockets[index].get();
                    uint8 buf[256];
                    switch (action % 7) {
                        case 0:
                            socket->Send(body.data(), (uint32)body.size());
                            break;
                        case 1:
                            socket->Recv(buf, sizeof buf);
                            break;
                        case 2:
                            socket->CloseSocket(false);
                            break;
                        case 3:
                            socket->CloseSocket(true);
                            break;
                        case 4:
                            socket->ShutdownSocket(false, true);
                            break;
                        default:
                            holder.mSockets.erase(holder.mSockets.begin() + (ptrdiff_t)index);
                            break;
                    }
                    break;
                }
            }
            Check(ip->GetArpCacheSize() <= QVNetIpStack::kMaxArpCacheEntries);
            if (gateway) {
                kqfastvector<QVNetConnectionInfo> connections;
                gateway->GetConnectionInfo(connections);
                Check(connections.size() <= QVNetTcpStack::kMaxConnections);
            }
        }
        // Live connections keep sending (resends, probes): they go first, so that the segment
        // can drain.
        holder.mSockets.clear();
        if (gateway)
            gateway->ColdReset();
        clock.Advance(4000);
        Check(ip->GetPendingArpCount() == 0);
        Check(bus.GetPendingFrameCount() == 0);
        if (gateway) {
            gateway->ColdReset();
            Check(ip->GetArpCacheSize() == 0);
            for (uint32 i = 0; i < QVNetDhcpDaemon::kLeaseCount; ++i)
                Check(!static_cast<QVEthernetGatewayServer*>(gateway)->GetDhcpServer().IsLeaseInUse(i));
            Check(gateway->Release() == 0);
        }
    }
    Check(clock.GetPendingEventCount() == 0);
    Check(clock.GetUnknownRemovalCount() == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8* data, size_t size) {
    Run(data, size);
    return 0;
}

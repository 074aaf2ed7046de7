// libFuzzer target for the emulated network: random frames and frame sequences onto a segment
// with the gateway's IP and UDP layers on it (ARP replies learned when asked for, every UDP
// datagram's source learned, datagrams echoed back by address), the clock advancing between
// them.
//
// Not built by CMake; fuzz/build.sh builds it (clang with -fsanitize=fuzzer,address,undefined
// over network/emu/ and the scheduler the test clock runs on) into build-fuzz/emunet_fuzz.
// Run:
//   build-fuzz/emunet_fuzz -max_total_time=600 -max_len=4096 build-fuzz/emunet_corpus
//
// Input: records of an opcode byte and its operands, until the input runs out:
//   0 frame: delay, destination selector, length, then that many bytes from the EtherType on
//   1 advance the clock by the operand times 16 ms
//   2 the gateway sends a datagram by address to 192.168.0.x (operand x) with operand-many bytes
//   3 a well-formed ARP reply from 192.168.0.x (operand x)
//   4 a well-formed UDP datagram (checksummed) from 192.168.0.x to a port and one of four
//     destinations, with operand-many bytes
// The ARP cache stays within its limit, each pending resolution holds at most three frames, and
// when everything is torn down no clock event is left.
#include "../tests/network/emu/emunettestsupport.h"

#include <cstdlib>
#include <cstring>

namespace {

using namespace qvemunettest;

constexpr uint32 kGateway = QVIPv4Address(192, 168, 0, 1);

void Check(bool ok) {
    if (!ok)
        abort();
}

class Echo final : public IQVEmuNetUdpSocketListener {
public:
    explicit Echo(QVNetUdpStack& udp) : mUdp(udp) {}
    void OnUdpDatagram(const QVEthernetAddr&, uint32 src, uint16 sport, uint32 dst, uint16 dport, const void* data,
                       uint32 length) override {
        mUdp.SendDatagram(dst, dport, src, sport, data, length);
    }
    QVNetUdpStack& mUdp;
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

void Run(const uint8* data, size_t size) {
    TestClock clock;
    {
        QVEthernetBus bus;
        const uint32 clockIndex = bus.AddClock(&clock);
        StackStation station(bus, clockIndex, kGateway, QVIPv4Address(255, 255, 255, 0));
        station.mbLearnSources = true;
        InjectingEndpoint host(bus, clockIndex);
        Echo echo(station.Udp());
        station.Udp().Bind(7, &echo);
        station.Udp().SetBridgeListener(&echo);

        Reader in(data, size);
        while (!in.Empty()) {
            switch (in.Byte() % 5) {
                case 0: {
                    const uint8 delay = in.Byte();
                    const uint8 dst = in.Byte();
                    const size_t length = in.Byte() * (size_t)(dst & 0x80 ? 8 : 1);
                    std::vector<uint8> wire =
                        WireHeader(dst & 1 ? QVEthernetAddr::Broadcast() : StackStation::kHardwareAddress, dst >> 1);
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
                    station.Udp().SendDatagram(kGateway, 7, QVIPv4Address(192, 168, 0, octet), 1024, body.data(),
                                               (uint32)body.size());
                    break;
                }
                case 3: {
                    const uint8 octet = in.Byte();
                    QVEthernetArpFrameInfo arp{2, {{2, 0, 0, 0, 0, octet}}, StackStation::kHardwareAddress,
                                               QVIPv4Address(192, 168, 0, octet), kGateway};
                    std::vector<uint8> wire = WireHeader(StackStation::kHardwareAddress, octet);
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
                    const uint32 dsts[4] = {kGateway, 0xFFFFFFFF, QVIPv4Address(192, 168, 0, 255),
                                            QVIPv4Address(10, 1, 2, 3)};
                    const uint32 src = QVIPv4Address(192, 168, 0, octet), dst = dsts[sel & 3];
                    std::vector<uint8> wire = WireHeader(StackStation::kHardwareAddress, octet);
                    wire.resize(12 + 30 + body.size());
                    QVIPv4HeaderInfo ip{};
                    ip.mSrcAddr = src;
                    ip.mDstAddr = dst;
                    ip.mProtocol = kQVIPProtocolUDP;
                    ip.mTTL = 64;
                    ip.mPayloadLength = (uint32)(8 + body.size());
                    QVIPv4EncodeHeader(wire.data() + 12, 22, ip);
                    uint8* udp = wire.data() + 34;
                    QVWriteBE16(udp, 1024);
                    QVWriteBE16(udp + 2, sel & 4 ? 7 : port);
                    QVWriteBE16(udp + 4, (uint16)ip.mPayloadLength);
                    if (!body.empty())
                        memcpy(udp + 8, body.data(), body.size());
                    const uint16 sum = QVIPComputeChecksumBytes(
                        QVIPPseudoHeaderSum(src, dst, kQVIPProtocolUDP, (uint16)ip.mPayloadLength), udp,
                        ip.mPayloadLength);
                    memcpy(udp + 6, &sum, 2);
                    host.SendWire(wire);
                    break;
                }
            }
            Check(station.Ip().GetArpCacheSize() <= QVNetIpStack::kMaxArpCacheEntries);
        }
        clock.Advance(4000);
        Check(station.Ip().GetPendingArpCount() == 0);
        Check(bus.GetPendingFrameCount() == 0);
    }
    Check(clock.GetPendingEventCount() == 0);
    Check(clock.GetUnknownRemovalCount() == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8* data, size_t size) {
    Run(data, size);
    return 0;
}

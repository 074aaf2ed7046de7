// What the Ethernet cartridge's tests share: the core on a scan-line scheduler of its own that
// the test advances, the chip driven through the cartridge's memory handlers as a program would,
// and frames built the way the emulated machine's software builds them.
#pragma once

#include <core/asyncdispatcher.h>
#include <core/scheduler.h>
#include <network/dragoncart.h>
#include <network/emu/ethernetframe.h>

#include <cstring>
#include <vector>

namespace qvdragoncarttest {

constexpr QVEthernetAddr kChipMac{{0x02, 0x00, 0x00, 0xC8, 0x00, 0x64}};
constexpr QVEthernetAddr kGatewayMac{{0x02, 0xE6, 0x27, 0xC1, 0x32, 0x11}};
constexpr uint32 kChipIp = QVIPv4Address(192, 168, 0, 100);
constexpr uint32 kGatewayIp = QVIPv4Address(192, 168, 0, 1);

// The chip at $D500 through the layer's handlers.
class ChipDriver {
public:
    explicit ChipDriver(QVDragonCartEmulator& core) : mCore(core) {}

    uint8 Read(uint32 offset) { return (uint8)QVDragonCartEmulator::OnRead(&mCore, 0xD500 + offset); }
    void Write(uint32 offset, uint8 value) { QVDragonCartEmulator::OnWrite(&mCore, 0xD500 + offset, value); }

    void WritePP(uint32 pp, uint8 value) {
        Write(10, (uint8)pp);
        Write(11, (uint8)(pp >> 8));
        Write(12, value);
    }
    uint16 ReadPPWord(uint32 pp) {
        Write(10, (uint8)pp);
        Write(11, (uint8)(pp >> 8));
        const uint8 lo = Read(12);
        return (uint16)(lo | (Read(13) << 8));
    }
    void SetIndividualAddress(const QVEthernetAddr& a) {
        for (uint32 i = 0; i < 6; ++i)
            WritePP(0x0158 + i, a.mAddr[i]);
    }

    // The whole frame, addresses first.
    void Transmit(const std::vector<uint8>& frame) {
        Write(4, 0xC0);
        Write(5, 0x00);
        Write(6, (uint8)frame.size());
        Write(7, (uint8)(frame.size() >> 8));
        for (uint8 b : frame)
            Write(0, b);
    }

    // RxOK in RxEvent's high byte (reading that byte alone discards nothing).
    bool HasFrame() {
        Write(10, 0x25);
        Write(11, 0x01);
        return (Read(12) & 0x01) != 0;
    }

    // The loaded frame through the receive port (addresses first, as long as RxLength says).
    std::vector<uint8> Receive() {
        const uint8 statusHi = Read(1);
        (void)statusHi;
        Read(0);
        const uint8 lengthHi = Read(1);
        const uint32 length = Read(0) | (lengthHi << 8);
        std::vector<uint8> out;
        for (uint32 i = 0; i < (length + 1) / 2; ++i) {
            out.push_back(Read(2));
            out.push_back(Read(3));
        }
        out.resize(length);
        return out;
    }

private:
    QVDragonCartEmulator& mCore;
};

inline std::vector<uint8> Addresses(const QVEthernetAddr& dst, const QVEthernetAddr& src) {
    std::vector<uint8> f(dst.mAddr, dst.mAddr + 6);
    f.insert(f.end(), src.mAddr, src.mAddr + 6);
    return f;
}

inline std::vector<uint8> ArpRequestFrame(uint32 target) {
    QVEthernetArpFrameInfo arp{};
    arp.mOp = 1;
    arp.mSenderHardwareAddr = kChipMac;
    arp.mSenderProtocolAddr = kChipIp;
    arp.mTargetProtocolAddr = target;
    std::vector<uint8> f = Addresses(QVEthernetAddr::Broadcast(), kChipMac);
    uint8 body[30];
    QVEthernetEncodeArpPacket(body, 30, arp);
    f.insert(f.end(), body, body + 30);
    return f;
}

// An IPv4 frame from the chip to the gateway's hardware address.
inline std::vector<uint8> IPv4Frame(uint8 protocol, uint32 dst, const std::vector<uint8>& payload, uint16 id = 7) {
    QVIPv4HeaderInfo ip{};
    ip.mSrcAddr = kChipIp;
    ip.mDstAddr = dst;
    ip.mProtocol = protocol;
    ip.mTTL = 64;
    ip.mId = id;
    ip.mPayloadLength = (uint32)payload.size();
    std::vector<uint8> f = Addresses(kGatewayMac, kChipMac);
    uint8 header[22];
    QVIPv4EncodeHeader(header, 22, ip);
    f.insert(f.end(), header, header + 22);
    f.insert(f.end(), payload.begin(), payload.end());
    return f;
}

inline std::vector<uint8> PingFrame(uint16 seq, uint32 dataLength) {
    std::vector<uint8> icmp = {8, 0, 0, 0, 0x12, 0x34, (uint8)(seq >> 8), (uint8)seq};
    for (uint32 i = 0; i < dataLength; ++i)
        icmp.push_back((uint8)('a' + i % 26));
    const uint16 sum = QVIPComputeChecksumBytes(0, icmp.data(), (uint32)icmp.size());
    memcpy(&icmp[2], &sum, 2);
    return IPv4Frame(kQVIPProtocolICMP, kGatewayIp, icmp, seq);
}

inline std::vector<uint8> TcpSynFrame(uint16 srcPort, uint16 dstPort, uint32 seq) {
    std::vector<uint8> tcp = {(uint8)(srcPort >> 8), (uint8)srcPort, (uint8)(dstPort >> 8), (uint8)dstPort,
                              (uint8)(seq >> 24),    (uint8)(seq >> 16), (uint8)(seq >> 8),   (uint8)seq,
                              0, 0, 0, 0, 0x60, 0x02, 0x08, 0x00, 0, 0, 0, 0, 2, 4, 0x05, 0xB4};
    const uint16 sum = QVIPComputeChecksumBytes(
        QVIPPseudoHeaderSum(kChipIp, kGatewayIp, kQVIPProtocolTCP, (uint16)tcp.size()), tcp.data(),
        (uint32)tcp.size());
    memcpy(&tcp[16], &sum, 2);
    return IPv4Frame(kQVIPProtocolTCP, kGatewayIp, tcp);
}

// Advances the scan-line scheduler tick by tick.
inline void AdvanceTicks(QVScheduler& s, uint32 ticks) {
    for (uint32 i = 0; i < ticks; ++i) {
        if (++s.mCountdown == 0)
            s.ProcessNextEvent();
    }
}

}  // namespace qvdragoncarttest

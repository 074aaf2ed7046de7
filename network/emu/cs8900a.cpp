#include <network/emu/cs8900a.h>

#include <base/string.h>
#include <network/socket.h>

#include <algorithm>
#include <cstring>

QVLogChannel g_QVLCCS8900AWrite(false, 0, "CS8900AW", "CS8900A writes");
QVLogChannel g_QVLCCS8900ARead(false, 0, "CS8900AR", "CS8900A reads");
QVLogChannel g_QVLCCS8900ANet(true, 0, "CS8900AN", "CS8900A network transmit/receive");
QVLogChannel g_QVLCCS8900AData(false, 0, "CS8900AD", "CS8900A network data (requires CS8900AN channel)");
static const bool sCS8900ALogRegistered = (QVLogRegisterChannel(&g_QVLCCS8900AWrite),
                                           QVLogRegisterChannel(&g_QVLCCS8900ARead),
                                           QVLogRegisterChannel(&g_QVLCCS8900ANet),
                                           QVLogRegisterChannel(&g_QVLCCS8900AData), true);

namespace {

// PacketPage registers.
constexpr uint32 kPP_RxCFG = 0x0102;
constexpr uint32 kPP_BufCFG = 0x010A;
constexpr uint32 kPP_SelfCTL = 0x0114;
constexpr uint32 kPP_BusCTL = 0x0116;
constexpr uint32 kPP_ISQ = 0x0120;
constexpr uint32 kPP_RxEvent = 0x0124;
constexpr uint32 kPP_TxEvent = 0x0128;
constexpr uint32 kPP_BufEvent = 0x012C;
constexpr uint32 kPP_BusST = 0x0138;
constexpr uint32 kPP_TxCMD = 0x0144;
constexpr uint32 kPP_TxLength = 0x0146;
constexpr uint32 kPP_IndividualAddress = 0x0158;

constexpr uint8 kSkipBit = 0x40;     // Skip_1 in RxCFG; reads back 0 in BufCFG, SelfCTL, BusCTL
constexpr uint8 kRdy4TxNOW = 0x01;   // BusST bit 8, in the register's high byte
constexpr uint32 kMinRecordData = 48;  // frames are padded to 60 bytes with the addresses
constexpr uint32 kRdy4TxLimit = 2048;

struct ResetValue {
    uint32 mAddress;
    uint16 mValue;
};

constexpr ResetValue kResetValues[] = {
    {0x0000, 0x630E}, {0x0002, 0x0A00}, {0x0020, 0x0300}, {0x0022, 0x0004}, {0x0024, 0x0003},
    {0x0102, 0x0003}, {0x0104, 0x0005}, {0x0106, 0x0007}, {0x0108, 0x0009}, {0x010A, 0x000B},
    {0x0112, 0x0015}, {0x0114, 0x0000}, {0x0116, 0x0016}, {0x0118, 0x0019}, {0x0120, 0x0000},
    {0x0124, 0x0000}, {0x0128, 0x0008}, {0x012C, 0x000C}, {0x0130, 0x0020}, {0x0132, 0x0022},
    {0x0134, 0x0024}, {0x0136, 0x0016}, {0x0138, 0x0018}, {0x013C, 0x001C}, {0x0144, 0x0009},
    {0x0146, 0x0000},
};

void AppendIPv4(KQStringA& line, uint32 address) {
    line.append_sprintf("%u.%u.%u.%u", address & 0xFF, (address >> 8) & 0xFF, (address >> 16) & 0xFF,
                        address >> 24);
}

void AppendTcpPart(KQStringA& line, const QVIPv4HeaderInfo& ip, const uint8* data) {
    QVTcpHeaderInfo tcp;
    if (!QVTcpDecodeHeader(tcp, ip, data, ip.mPayloadLength)) {
        line += "?!";
        return;
    }
    line += ' ';
    if (tcp.mbSYN)
        line += 'S';
    if (tcp.mbPSH)
        line += 'P';
    if (tcp.mbFIN)
        line += 'F';
    if (tcp.mbRST)
        line += 'R';
    if (!tcp.mbSYN && !tcp.mbPSH && !tcp.mbFIN && !tcp.mbRST)
        line += '.';
    line.append_sprintf(" %u:%u(%u)", tcp.mSequenceNo, tcp.mSequenceNo + tcp.mDataLength, tcp.mDataLength);
    if (tcp.mbACK)
        line.append_sprintf(" ack %u", tcp.mAckNo);
    line.append_sprintf(" win %u", (uint32)tcp.mWindow);
    if (tcp.mHeaderLength <= 20)
        return;

    line += ", options[";
    uint32 pos = 20;
    bool first = true;
    while (pos < tcp.mHeaderLength) {
        const uint8 kind = data[pos];
        if (kind == 0)
            break;
        if (kind == 1) {
            ++pos;
            continue;
        }
        if (pos + 1 >= tcp.mHeaderLength)
            break;
        const uint8 length = data[pos + 1];
        if (length < 2 || pos + length > tcp.mHeaderLength)
            break;
        if (!first)
            line += ", ";
        first = false;
        if (kind == 2 && length >= 4)
            line.append_sprintf("mss %u", (uint32)QVReadBE16(data + pos + 2));
        else
            line.append_sprintf("opt%u?", (uint32)kind);
        pos += length;
    }
    line += "]";
}

// The summary after the addresses; payload addresses the EtherType.
void DescribeFrame(KQStringA& line, QVEthernetFrameDecodedType type, const void* decodedInfo, const void* payload) {
    if (!decodedInfo)
        return;
    switch (type) {
        case kQVEthernetFrameDecodedType_ARP: {
            const auto& arp = *static_cast<const QVEthernetArpFrameInfo*>(decodedInfo);
            line += " | arp";
            if (arp.mOp == 1) {
                line += " where is ";
                AppendIPv4(line, arp.mTargetProtocolAddr);
            } else if (arp.mOp == 2) {
                line += ' ';
                AppendIPv4(line, arp.mSenderProtocolAddr);
                const uint8* a = arp.mSenderHardwareAddr.mAddr;
                line.append_sprintf(" is at %02X:%02X:%02X:%02X:%02X:%02X", a[0], a[1], a[2], a[3], a[4], a[5]);
            }
            break;
        }
        case kQVEthernetFrameDecodedType_IPv4: {
            const auto& ip = *static_cast<const QVIPv4HeaderInfo*>(decodedInfo);
            const uint8* data = static_cast<const uint8*>(payload) + 2 + ip.mHeaderLength;
            const bool ports = ip.mPayloadLength >= 5 &&
                               (ip.mProtocol == kQVIPProtocolTCP || ip.mProtocol == kQVIPProtocolUDP);
            line += " | ipv4 ";
            AppendIPv4(line, ip.mSrcAddr);
            if (ports)
                line.append_sprintf(":%u", (uint32)QVReadBE16(data));
            line += " > ";
            AppendIPv4(line, ip.mDstAddr);
            if (ports)
                line.append_sprintf(":%u", (uint32)QVReadBE16(data + 2));
            switch (ip.mProtocol) {
                case kQVIPProtocolICMP:
                    line += " icmp";
                    break;
                case 2:
                    line += " igmp";
                    break;
                case kQVIPProtocolUDP:
                    // A datagram too short for its length field prints no length.
                    if (ip.mPayloadLength >= 6)
                        line.append_sprintf(" udp len %u", (uint32)QVReadBE16(data + 4));
                    else
                        line += " udp";
                    break;
                case kQVIPProtocolTCP:
                    line += " tcp";
                    AppendTcpPart(line, ip, data);
                    break;
                default:
                    break;
            }
            break;
        }
        case kQVEthernetFrameDecodedType_IPv6: {
            const auto& ip = *static_cast<const QVIPv6HeaderInfo*>(decodedInfo);
            line += " | ipv6 ";
            line += QVSocketAddress::CreateIPv6(ip.mSrcAddr, 0).ToString(false);
            line += " > ";
            line += QVSocketAddress::CreateIPv6(ip.mDstAddr, 0).ToString(false);
            break;
        }
        default:
            break;
    }
}

void DumpData(const uint8* data, uint32 length) {
    KQStringA line;
    for (uint32 offset = 0; offset < length; offset += 16) {
        const uint32 count = std::min<uint32>(16, length - offset);
        line.sprintf("%04X:", offset);
        for (uint32 i = 0; i < 16; ++i) {
            const char separator = i == 8 ? '-' : ' ';
            if (i < count)
                line.append_sprintf("%c%02X", separator, data[offset + i]);
            else {
                line += separator;
                line += "  ";
            }
        }
        line += " |";
        for (uint32 i = 0; i < 16; ++i) {
            if (i < count) {
                const uint8 c = data[offset + i];
                line += (c >= 0x20 && c < 0x7F) ? (char)c : '.';
            } else
                line += ' ';
        }
        line += "|\n";
        g_QVLCCS8900AData <<= line.c_str();
    }
}

// Decodes a frame built in the transmit area for its log line, as the segment does for the
// frames it delivers.
QVEthernetFrameDecodedType DecodeForLog(const uint8* payload, uint32 length, void* info) {
    if (length < 2)
        return kQVEthernetFrameDecodedType_None;
    switch (QVReadBE16(payload)) {
        case kQVEtherTypeIPv4:
            return QVIPv4DecodeHeader(*static_cast<QVIPv4HeaderInfo*>(info), payload + 2, length - 2)
                       ? kQVEthernetFrameDecodedType_IPv4
                       : kQVEthernetFrameDecodedType_None;
        case kQVEtherTypeARP:
            return QVEthernetDecodeArpPacket(*static_cast<QVEthernetArpFrameInfo*>(info), payload + 2, length - 2)
                       ? kQVEthernetFrameDecodedType_ARP
                       : kQVEthernetFrameDecodedType_None;
        case kQVEtherTypeIPv6:
            return QVIPv6DecodeHeader(*static_cast<QVIPv6HeaderInfo*>(info), payload + 2, length - 2)
                       ? kQVEthernetFrameDecodedType_IPv6
                       : kQVEthernetFrameDecodedType_None;
        default:
            return kQVEthernetFrameDecodedType_None;
    }
}

void AppendAddresses(KQStringA& line, const uint8* src, const uint8* dst) {
    line.append_sprintf("%02X:%02X:%02X:%02X:%02X:%02X > %02X:%02X:%02X:%02X:%02X:%02X", src[0], src[1], src[2],
                        src[3], src[4], src[5], dst[0], dst[1], dst[2], dst[3], dst[4], dst[5]);
}

}  // namespace

QVCS8900AEmulator::QVCS8900AEmulator() { ColdReset(); }

void QVCS8900AEmulator::Init(IQVEthernetSegment* segment, uint32 clockIndex) {
    Shutdown();
    mpSegment = segment;
    mClockIndex = clockIndex;
    if (mpSegment)
        mEndpointId = mpSegment->AddEndpoint(this);
}

void QVCS8900AEmulator::Shutdown() {
    if (mpSegment && mEndpointId)
        mpSegment->RemoveEndpoint(mEndpointId);
    mEndpointId = 0;
    mpSegment = nullptr;
}

void QVCS8900AEmulator::ColdReset() {
    memset(mPacketPage, 0, sizeof mPacketPage);
    for (const ResetValue& r : kResetValues)
        SetWord(r.mAddress, r.mValue);
    mReceiveReadOffset = 0;
    mReceiveWriteOffset = 0;
    mReceiveQueued = 0;
    mbFrameLoaded = false;
    mReceivePortPointer = kReceiveDataStart;
    mReceiveWordsRemaining = 0;
    mTransmitWritePointer = kTransmitAreaStart;
    mTransmitCount = 0;
    mTransmitLength = 0;
    mTransmitState = TransmitState::kNone;
    mPacketPagePointer = 0;
    mbAutoIncrement = false;
}

uint8 QVCS8900AEmulator::ReadByte(uint8 address) {
    switch (address & 15) {
        case 0:
        case 2:
            return ReadReceivePort(false);
        case 1:
        case 3:
            return ReadReceivePort(true);
        case 8:
        case 9:
            return ReadPacketPage(kPP_ISQ + (address & 1));
        case 10:
        case 11:
            return DebugReadByte(address);
        case 12:
        case 14: {
            const uint32 pp = mPacketPagePointer & 0xFFF;
            const uint8 value = ReadPacketPage(pp);
            g_QVLCCS8900ARead("Read PP[$%03X] = $%02X\n", pp, value);
            return value;
        }
        case 13:
        case 15: {
            const uint32 pp = (mPacketPagePointer + 1) & 0xFFF;
            const uint8 value = ReadPacketPage(pp);
            g_QVLCCS8900ARead("Read PP[$%03X] = $%02X\n", pp, value);
            // A word's high byte comes last: the pointer moves on to the next word after it.
            if (mbAutoIncrement)
                mPacketPagePointer += 2;
            return value;
        }
        default:
            return 0;
    }
}

uint8 QVCS8900AEmulator::DebugReadByte(uint8 address) const {
    switch (address & 15) {
        case 0:
        case 2:
            return mReceiveWordsRemaining ? mPacketPage[mReceivePortPointer & 0xFFF] : 0;
        case 1:
        case 3:
            return mReceiveWordsRemaining ? mPacketPage[(mReceivePortPointer + 1) & 0xFFF] : 0;
        case 10:
            return (uint8)mPacketPagePointer;
        case 11:
            return (uint8)(0x60 + (mPacketPagePointer >> 8) + (mbAutoIncrement ? 0x80 : 0));
        case 12:
        case 14:
            return mPacketPage[mPacketPagePointer & 0xFFF];
        case 13:
        case 15:
            return mPacketPage[(mPacketPagePointer + 1) & 0xFFF];
        default:
            return 0;
    }
}

void QVCS8900AEmulator::WriteByte(uint8 address, uint8 value) {
    switch (address & 15) {
        case 0:
        case 1:
        case 2:
        case 3:
            WriteTransmitPort(value);
            break;
        case 4:
            g_QVLCCS8900AWrite("Transmit command lo = $%02X\n", value);
            WritePacketPage(kPP_TxCMD, value);
            break;
        case 5:
            g_QVLCCS8900AWrite("Transmit command hi = $%02X\n", value);
            WritePacketPage(kPP_TxCMD + 1, value);
            break;
        case 6:
            g_QVLCCS8900AWrite("Transmit length lo = $%02X\n", value);
            WritePacketPage(kPP_TxLength, value);
            break;
        case 7:
            g_QVLCCS8900AWrite("Transmit length hi = $%02X\n", value);
            WritePacketPage(kPP_TxLength + 1, value);
            break;
        case 8:
        case 9:
            break;
        case 10:
            mPacketPagePointer = (uint16)((mPacketPagePointer & 0x0F00) | value);
            break;
        case 11:
            mPacketPagePointer = (uint16)((mPacketPagePointer & 0x00FF) | ((value & 0x0F) << 8));
            mbAutoIncrement = (value & 0x80) != 0;
            break;
        case 12:
        case 14:
        case 13:
        case 15: {
            const bool high = (address & 1) != 0;
            const uint32 pp = (mPacketPagePointer + (high ? 1 : 0)) & 0xFFF;
            g_QVLCCS8900AWrite("Write PP[$%03X] = $%02X\n", pp, value);
            WritePacketPage(pp, value);
            if (high && mbAutoIncrement)
                mPacketPagePointer += 2;
            break;
        }
        default:
            break;
    }
}

uint8 QVCS8900AEmulator::ReadReceivePort(bool highByte) {
    if (!mReceiveWordsRemaining)
        return 0;

    const uint32 pp = (mReceivePortPointer + (highByte ? 1 : 0)) & 0xFFF;
    const uint8 value = mPacketPage[pp];
    g_QVLCCS8900ARead("Read receive port PP[$%03X] = $%02X\n", pp, value);

    // RxStatus and RxLength are read high byte first, the frame data low byte first.
    const bool header = mReceivePortPointer <= kReceiveDataStart - 1;
    if (header == highByte)
        return value;

    mReceivePortPointer += 2;
    if (highByte && mReceivePortPointer >= kTransmitAreaStart)
        mReceivePortPointer = kReceiveAreaStart;
    if (!--mReceiveWordsRemaining)
        ReceiveNextFrame();
    return value;
}

uint8 QVCS8900AEmulator::ReadPacketPage(uint32 address) {
    address &= 0xFFF;
    const uint8 value = mPacketPage[address];
    if (address == kPP_RxEvent) {
        ClearRxEventBits();
        ReceiveNextFrame();
    } else if (address == kPP_TxEvent || address == kPP_BufEvent) {
        mPacketPage[address + 1] = 0;
    }
    return value;
}

void QVCS8900AEmulator::WritePacketPage(uint32 address, uint8 value) {
    address &= 0xFFF;
    if ((address >= 0x0020 && address <= 0x0025) || (address >= 0x002C && address <= 0x0037) ||
        (address >= 0x0040 && address <= 0x0043) || (address >= 0x0150 && address <= 0x015D)) {
        mPacketPage[address] = value;
    } else if (address >= 0x0100 && address <= 0x011F) {
        if (address == 0x0108 || address == 0x0109)
            return;
        if (address == kPP_RxCFG && (value & kSkipBit)) {
            ReceiveNextFrame();
            value &= ~kSkipBit;
        } else if (address == kPP_BufCFG || address == kPP_SelfCTL || address == kPP_BusCTL) {
            value &= ~kSkipBit;
        }
        // The low byte of a control register keeps its register number in bits 0-5.
        if (!(address & 1))
            value = (uint8)((value & 0xC0) | (mPacketPage[address] & 0x3F));
        mPacketPage[address] = value;
    } else if (address >= kPP_TxCMD && address <= kPP_TxLength + 1) {
        mPacketPage[address] = value;
        if (address == kPP_TxCMD + 1)
            mTransmitState = TransmitState::kCommandWritten;
        else if (address == kPP_TxLength + 1)
            StartTransmitFrame();
    } else if (address >= kTransmitAreaStart) {
        mPacketPage[address] = value;
        if (mTransmitCount < mTransmitLength && ++mTransmitCount == mTransmitLength)
            TransmitFrame();
    }
}

void QVCS8900AEmulator::WriteTransmitPort(uint8 value) {
    if (mTransmitCount >= mTransmitLength)
        return;
    const uint32 pp = mTransmitWritePointer;
    if (++mTransmitWritePointer >= kPacketPageSize)
        mTransmitWritePointer = kTransmitAreaStart;
    WritePacketPage(pp, value);
}

void QVCS8900AEmulator::StartTransmitFrame() {
    mTransmitState = TransmitState::kLengthWritten;
    mTransmitWritePointer = kTransmitAreaStart;
    mTransmitCount = 0;
    mTransmitLength = GetWord(kPP_TxLength);
    UpdateTransmitBufferStatus();
}

void QVCS8900AEmulator::UpdateTransmitBufferStatus() {
    const bool ready = mTransmitState != TransmitState::kLengthWritten || mTransmitLength <= kRdy4TxLimit;
    if (ready)
        mPacketPage[kPP_BusST + 1] |= kRdy4TxNOW;
    else
        mPacketPage[kPP_BusST + 1] &= (uint8)~kRdy4TxNOW;
}

void QVCS8900AEmulator::TransmitFrame() {
    const uint32 length = mTransmitLength;
    const uint8* frame = mPacketPage + kTransmitAreaStart;
    // Past the transmit area the frame's bytes would wrap into its start.
    const bool fits = length <= kMaxTransmitFrame;

    if (g_QVLCCS8900ANet.mbEnabled) {
        KQStringA line;
        line.sprintf("Sending   %4u byte frame: ", length);
        AppendAddresses(line, frame + 6, frame);
        if (!fits) {
            line += " | too long, not sent";
        } else if (length >= 14) {
            union {
                QVEthernetArpFrameInfo mArp;
                QVIPv4HeaderInfo mIPv4;
                QVIPv6HeaderInfo mIPv6;
            } info;
            const uint16 etherType = QVReadBE16(frame + 12);
            const QVEthernetFrameDecodedType type = DecodeForLog(frame + 12, length - 12, &info);
            if (etherType != kQVEtherTypeIPv4 && etherType != kQVEtherTypeARP && etherType != kQVEtherTypeIPv6)
                line.append_sprintf(" | ethertype %04X", (uint32)etherType);
            DescribeFrame(line, type, type != kQVEthernetFrameDecodedType_None ? &info : nullptr, frame + 12);
        }
        line += '\n';
        g_QVLCCS8900ANet <<= line.c_str();
        if (g_QVLCCS8900AData.mbEnabled && length >= 13)
            DumpData(frame + 12, std::min<uint32>(length, kMaxTransmitFrame) - 12);
    }

    if (fits && length >= 12 && mpSegment && mEndpointId) {
        QVEthernetPacket packet;
        packet.mClockIndex = mClockIndex;
        packet.mTimestamp = kQVEthernetSendDelayMs;
        memcpy(packet.mSrcAddr.mAddr, frame + 6, 6);
        memcpy(packet.mDstAddr.mAddr, frame, 6);
        packet.mpData = frame + 12;
        packet.mLength = length - 12;
        mpSegment->TransmitFrame(mEndpointId, packet);
    }

    mTransmitState = TransmitState::kNone;
    mTransmitCount = 0;
    mTransmitLength = 0;
    UpdateTransmitBufferStatus();
}

void QVCS8900AEmulator::ReceiveFrame(const QVEthernetPacket& packet, QVEthernetFrameDecodedType type,
                                     const void* info) {
    if (g_QVLCCS8900ANet.mbEnabled) {
        KQStringA line;
        line.sprintf("Receiving %4u byte frame: ", packet.mLength);
        AppendAddresses(line, packet.mSrcAddr.mAddr, packet.mDstAddr.mAddr);
        if (packet.mpData)
            DescribeFrame(line, type, info, packet.mpData);
        line += '\n';
        g_QVLCCS8900ANet <<= line.c_str();
        if (g_QVLCCS8900AData.mbEnabled && packet.mpData)
            DumpData(packet.mpData, packet.mLength);
    }

    const bool broadcast = packet.mDstAddr.IsBroadcast();
    if (!broadcast && memcmp(packet.mDstAddr.mAddr, mPacketPage + kPP_IndividualAddress, 6) != 0)
        return;

    // The frame must fit the receive area ($0404-$09FF) when it is loaded.
    if (packet.mLength > kMaxReceiveFrame - 12) {
        g_QVLCCS8900ANet("Dropping oversized packet (%u bytes)!\n", packet.mLength + 12);
        return;
    }

    const uint32 dataLength = std::max(packet.mLength, kMinRecordData);
    if (16 + dataLength > kReceiveQueueSize - mReceiveQueued) {
        g_QVLCCS8900ANet <<= "Dropping packet due to lack of space!\n";
        return;
    }

    uint8 header[16];
    const uint16 status = broadcast ? 0x0904 : 0x0504;
    const uint16 recordLength = (uint16)(dataLength + 12);
    header[0] = (uint8)status;
    header[1] = (uint8)(status >> 8);
    header[2] = (uint8)recordLength;
    header[3] = (uint8)(recordLength >> 8);
    memcpy(header + 4, packet.mDstAddr.mAddr, 6);
    memcpy(header + 10, packet.mSrcAddr.mAddr, 6);
    WriteToReceiveBuffer(header, 16);

    static const uint8 kZeros[kMinRecordData] = {};
    if (packet.mpData)
        WriteToReceiveBuffer(packet.mpData, packet.mLength);
    else {
        for (uint32 left = packet.mLength; left;) {
            const uint32 n = std::min<uint32>(left, kMinRecordData);
            WriteToReceiveBuffer(kZeros, n);
            left -= n;
        }
    }
    if (packet.mLength < kMinRecordData)
        WriteToReceiveBuffer(kZeros, kMinRecordData - packet.mLength);

    if (!mbFrameLoaded)
        ReceiveNextFrame();
}

void QVCS8900AEmulator::ClearRxEventBits() {
    mPacketPage[kPP_RxEvent] &= 0x3F;
    mPacketPage[kPP_RxEvent + 1] = 0;
}

void QVCS8900AEmulator::ReceiveNextFrame() {
    if (!mReceiveQueued) {
        mbFrameLoaded = false;
        ClearRxEventBits();
        // A frame skipped half read leaves nothing behind for the receive port.
        mReceiveWordsRemaining = 0;
        return;
    }

    mbFrameLoaded = true;
    uint8 header[4];
    ReadFromReceiveBuffer(header, 4);
    memcpy(mPacketPage + kReceiveAreaStart, header, 4);
    const uint16 length = (uint16)(header[2] | (header[3] << 8));
    ReadFromReceiveBuffer(mPacketPage + kReceiveDataStart, length);
    mPacketPage[kPP_RxEvent] = header[0];
    mPacketPage[kPP_RxEvent + 1] = header[1];
    mReceivePortPointer = kReceiveAreaStart;
    mReceiveWordsRemaining = (uint16)((length + 5) / 2);
}

void QVCS8900AEmulator::WriteToReceiveBuffer(const void* data, uint32 length) {
    const uint8* src = static_cast<const uint8*>(data);
    while (length) {
        const uint32 n = std::min(length, kReceiveQueueSize - mReceiveWriteOffset);
        memcpy(mReceiveQueue + mReceiveWriteOffset, src, n);
        mReceiveWriteOffset = (mReceiveWriteOffset + n) % kReceiveQueueSize;
        mReceiveQueued += n;
        src += n;
        length -= n;
    }
}

void QVCS8900AEmulator::ReadFromReceiveBuffer(void* data, uint32 length) {
    uint8* dst = static_cast<uint8*>(data);
    while (length) {
        const uint32 n = std::min(length, kReceiveQueueSize - mReceiveReadOffset);
        memcpy(dst, mReceiveQueue + mReceiveReadOffset, n);
        mReceiveReadOffset = (mReceiveReadOffset + n) % kReceiveQueueSize;
        mReceiveQueued -= n;
        dst += n;
        length -= n;
    }
}

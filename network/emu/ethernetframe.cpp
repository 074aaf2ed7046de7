#include <network/emu/ethernetframe.h>

namespace {

uint32 ReadWord(const uint8* p) {
    uint32 v;
    memcpy(&v, p, 4);
    return v;
}

uint16 ReadPair(const uint8* p) {
    uint16 v;
    memcpy(&v, p, 2);
    return v;
}

}  // namespace

bool QVEthernetDecodeArpPacket(QVEthernetArpFrameInfo& info, const uint8* data, uint32 length) {
    if (length < 28)
        return false;
    if (QVReadBE16(data) != 1 || QVReadBE16(data + 2) != kQVEtherTypeIPv4 || data[4] != 6 || data[5] != 4)
        return false;
    const uint16 op = QVReadBE16(data + 6);
    if (op != 1 && op != 2)
        return false;

    info.mOp = op;
    memcpy(info.mSenderHardwareAddr.mAddr, data + 8, 6);
    memcpy(&info.mSenderProtocolAddr, data + 14, 4);
    memcpy(info.mTargetHardwareAddr.mAddr, data + 18, 6);
    memcpy(&info.mTargetProtocolAddr, data + 24, 4);
    return true;
}

uint32 QVEthernetEncodeArpPacket(uint8* out, uint32 outLength, const QVEthernetArpFrameInfo& info) {
    if (outLength < 30)
        return 0;
    QVWriteBE16(out, kQVEtherTypeARP);
    QVWriteBE16(out + 2, 1);
    QVWriteBE16(out + 4, kQVEtherTypeIPv4);
    out[6] = 6;
    out[7] = 4;
    out[8] = 0;
    out[9] = (uint8)info.mOp;
    memcpy(out + 10, info.mSenderHardwareAddr.mAddr, 6);
    memcpy(out + 16, &info.mSenderProtocolAddr, 4);
    memcpy(out + 20, info.mTargetHardwareAddr.mAddr, 6);
    memcpy(out + 26, &info.mTargetProtocolAddr, 4);
    return 30;
}

bool QVIPv4DecodeHeader(QVIPv4HeaderInfo& info, const uint8* data, uint32 length) {
    if (length < 20 || (data[0] >> 4) != 4)
        return false;
    const uint32 headerLength = (data[0] & 15) * 4;
    if (headerLength < 20 || headerLength > length)
        return false;
    const uint32 totalLength = QVReadBE16(data + 2);
    if (totalLength > length || totalLength < headerLength)
        return false;
    // The header length is a multiple of 4, so the sum over it with the checksum folds to
    // 0xFFFF exactly when the complement comes out 0.
    if (QVIPComputeChecksum(0, data, headerLength / 4) != 0)
        return false;

    const uint16 fragment = QVReadBE16(data + 6);
    info.mTOS = data[1];
    info.mId = QVReadBE16(data + 4);
    info.mFlags = (uint8)(fragment >> 13);
    info.mFragmentOffset = fragment & 0x1FFF;
    info.mTTL = data[8];
    info.mProtocol = data[9];
    memcpy(&info.mSrcAddr, data + 12, 4);
    memcpy(&info.mDstAddr, data + 16, 4);
    info.mHeaderLength = headerLength;
    info.mPayloadLength = totalLength - headerLength;
    return info.mTTL != 0;
}

uint32 QVIPv4EncodeHeader(uint8* out, uint32 outLength, const QVIPv4HeaderInfo& info) {
    if (outLength < 22)
        return 0;
    QVWriteBE16(out, kQVEtherTypeIPv4);
    uint8* h = out + 2;
    h[0] = 0x45;
    h[1] = info.mTOS;
    QVWriteBE16(h + 2, (uint16)(info.mPayloadLength + 20));
    QVWriteBE16(h + 4, info.mId);
    QVWriteBE16(h + 6, (uint16)(info.mFlags * 8192 + info.mFragmentOffset));
    h[8] = info.mTTL;
    h[9] = info.mProtocol;
    h[10] = 0;
    h[11] = 0;
    memcpy(h + 12, &info.mSrcAddr, 4);
    memcpy(h + 16, &info.mDstAddr, 4);
    const uint16 sum = QVIPComputeChecksum(0, h, 5);
    memcpy(h + 10, &sum, 2);
    return 22;
}

bool QVIPv6DecodeHeader(QVIPv6HeaderInfo& info, const uint8* data, uint32 length) {
    if (length < 40 || (data[0] >> 4) != 6)
        return false;
    info.mPayloadLength = QVReadBE16(data + 4);
    info.mNextHeader = data[6];
    info.mHopLimit = data[7];
    memcpy(info.mSrcAddr, data + 8, 16);
    memcpy(info.mDstAddr, data + 24, 16);
    return true;
}

uint16 QVIPComputeChecksum(uint64 initialSum, const uint8* data, uint32 wordCount) {
    uint64 sum = initialSum;
    for (uint32 i = 0; i < wordCount; ++i)
        sum += ReadWord(data + i * 4);
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return (uint16)~sum;
}

uint64 QVIPPseudoHeaderSum(uint32 srcAddr, uint32 dstAddr, uint8 protocol, uint16 length) {
    const uint8 word[4] = {0, protocol, (uint8)(length >> 8), (uint8)length};
    return (uint64)srcAddr + dstAddr + ReadWord(word);
}

uint16 QVIPComputeChecksumBytes(uint64 initialSum, const uint8* data, uint32 length) {
    const uint32 words = length / 4;
    const uint8* tail = data + words * 4;
    uint32 rest = length & 3;
    if (rest >= 2) {
        initialSum += ReadPair(tail);
        tail += 2;
        rest -= 2;
    }
    if (rest)
        initialSum += *tail;
    return QVIPComputeChecksum(initialSum, data, words);
}

bool QVTcpDecodeHeader(QVTcpHeaderInfo& info, const QVIPv4HeaderInfo& ipInfo, const uint8* data, uint32 length) {
    if (length < 20 || length > 0xFFFF)
        return false;
    const uint32 headerLength = (data[12] >> 4) * 4;
    if (headerLength < 20 || headerLength > length)
        return false;
    const uint64 pseudo = QVIPPseudoHeaderSum(ipInfo.mSrcAddr, ipInfo.mDstAddr, kQVIPProtocolTCP, (uint16)length);
    if (QVIPComputeChecksumBytes(pseudo, data, length) != 0)
        return false;

    const uint8 flags = data[13];
    info.mSrcPort = QVReadBE16(data);
    info.mDstPort = QVReadBE16(data + 2);
    info.mSequenceNo = QVReadBE32(data + 4);
    info.mAckNo = QVReadBE32(data + 8);
    info.mbURG = (flags & 0x20) != 0;
    info.mbACK = (flags & 0x10) != 0;
    info.mbPSH = (flags & 0x08) != 0;
    info.mbRST = (flags & 0x04) != 0;
    info.mbSYN = (flags & 0x02) != 0;
    info.mbFIN = (flags & 0x01) != 0;
    info.mWindow = QVReadBE16(data + 14);
    info.mUrgentPtr = QVReadBE16(data + 18);
    info.mHeaderLength = headerLength;
    info.mDataLength = length - headerLength;
    return true;
}

bool QVUdpDecodeHeader(QVUdpHeaderInfo& info, const QVIPv4HeaderInfo& ipInfo, const uint8* data, uint32 length) {
    if (length < 8)
        return false;
    const uint32 udpLength = QVReadBE16(data + 4);
    if (udpLength > length || udpLength < 8)
        return false;
    // The checksum covers the datagram as its length field gives it; IP padding behind it is
    // not part of it.
    if (ReadPair(data + 6) != 0) {
        const uint64 pseudo = QVIPPseudoHeaderSum(ipInfo.mSrcAddr, ipInfo.mDstAddr, kQVIPProtocolUDP, (uint16)udpLength);
        if (QVIPComputeChecksumBytes(pseudo, data, udpLength) != 0)
            return false;
    }
    info.mSrcPort = QVReadBE16(data);
    info.mDstPort = QVReadBE16(data + 2);
    info.mHeaderLength = 8;
    info.mDataLength = udpLength - 8;
    return true;
}

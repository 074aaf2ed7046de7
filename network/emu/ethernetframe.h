// Value types shared by the emulated network (hardware addresses, the frame descriptor, the
// decoded header records) and the codecs of the ARP, IPv4 and IPv6 headers, the TCP and UDP
// header decoders and the Internet checksum.
//
// IPv4 addresses and netmasks are uint32 values holding the four octets in wire order in memory
// (first octet in the lowest-addressed byte): they are compared, masked and ORed as they are and
// never converted to host order. Ports, sequence numbers and lengths in the decoded records are
// in host order. Frame data begins with the EtherType (network order) followed by the payload;
// the hardware addresses travel in the descriptor, and there is no frame check sequence.
#pragma once

#include <base/types.h>

#include <cstring>

struct QVEthernetAddr {
    uint8 mAddr[6];

    bool IsBroadcast() const {
        return mAddr[0] == 0xFF && mAddr[1] == 0xFF && mAddr[2] == 0xFF && mAddr[3] == 0xFF && mAddr[4] == 0xFF &&
               mAddr[5] == 0xFF;
    }
    bool operator==(const QVEthernetAddr& other) const { return !memcmp(mAddr, other.mAddr, 6); }

    static QVEthernetAddr Broadcast() { return {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}}; }
};

// The data is borrowed from the sender for the duration of the call that takes the descriptor.
struct QVEthernetPacket {
    uint32 mClockIndex = 0;
    // Sending: the delay in milliseconds before delivery. Received: the clock timestamp at
    // which the frame was delivered.
    uint32 mTimestamp = 0;
    QVEthernetAddr mSrcAddr{};
    QVEthernetAddr mDstAddr{};
    const uint8* mpData = nullptr;  // EtherType, then the payload
    uint32 mLength = 0;
};

// Every sender on the emulated segment transmits with this delay.
inline constexpr uint32 kQVEthernetSendDelayMs = 100;

enum QVEthernetFrameDecodedType : uint32 {
    kQVEthernetFrameDecodedType_None = 0,
    kQVEthernetFrameDecodedType_ARP = 1,   // info: QVEthernetArpFrameInfo
    kQVEthernetFrameDecodedType_IPv4 = 2,  // info: QVIPv4HeaderInfo
    kQVEthernetFrameDecodedType_IPv6 = 3,  // info: QVIPv6HeaderInfo
};

inline constexpr uint16 kQVEtherTypeIPv4 = 0x0800;
inline constexpr uint16 kQVEtherTypeARP = 0x0806;
inline constexpr uint16 kQVEtherTypeIPv6 = 0x86DD;

inline constexpr uint8 kQVIPProtocolICMP = 1;
inline constexpr uint8 kQVIPProtocolTCP = 6;
inline constexpr uint8 kQVIPProtocolUDP = 17;

inline constexpr uint32 kQVIPv4LimitedBroadcast = 0xFFFFFFFF;

// An address written as its four octets, in the wire-order form described above.
constexpr uint32 QVIPv4Address(uint8 a, uint8 b, uint8 c, uint8 d) {
    return (uint32)a | ((uint32)b << 8) | ((uint32)c << 16) | ((uint32)d << 24);
}

struct QVEthernetArpFrameInfo {
    uint32 mOp;  // 1 request, 2 reply
    QVEthernetAddr mSenderHardwareAddr;
    QVEthernetAddr mTargetHardwareAddr;
    uint32 mSenderProtocolAddr;
    uint32 mTargetProtocolAddr;
};

struct QVIPv4HeaderInfo {
    uint32 mSrcAddr;
    uint32 mDstAddr;
    uint8 mProtocol;
    uint8 mFlags;  // bit 0 more fragments, bit 1 don't fragment
    uint8 mTTL;
    uint8 mTOS;
    uint16 mId;
    uint16 mFragmentOffset;  // in units of 8 bytes
    uint32 mHeaderLength;    // bytes
    uint32 mPayloadLength;   // bytes
};

struct QVIPv6HeaderInfo {
    uint8 mSrcAddr[16];
    uint8 mDstAddr[16];
    uint16 mPayloadLength;
    uint8 mNextHeader;
    uint8 mHopLimit;
};

struct QVTcpHeaderInfo {
    uint16 mSrcPort;
    uint16 mDstPort;
    uint32 mSequenceNo;
    uint32 mAckNo;
    bool mbURG;
    bool mbACK;
    bool mbPSH;
    bool mbRST;
    bool mbSYN;
    bool mbFIN;
    uint16 mWindow;
    uint16 mUrgentPtr;
    uint32 mHeaderLength;  // bytes, with options
    uint32 mDataLength;
};

struct QVUdpHeaderInfo {
    uint16 mSrcPort;
    uint16 mDstPort;
    uint32 mHeaderLength;  // always 8
    uint32 mDataLength;
};

// Big-endian field access for the codecs and the stacks.
inline uint16 QVReadBE16(const uint8* p) { return (uint16)((p[0] << 8) | p[1]); }
inline uint32 QVReadBE32(const uint8* p) {
    return ((uint32)p[0] << 24) | ((uint32)p[1] << 16) | ((uint32)p[2] << 8) | p[3];
}
inline void QVWriteBE16(uint8* p, uint16 v) {
    p[0] = (uint8)(v >> 8);
    p[1] = (uint8)v;
}
inline void QVWriteBE32(uint8* p, uint32 v) {
    p[0] = (uint8)(v >> 24);
    p[1] = (uint8)(v >> 16);
    p[2] = (uint8)(v >> 8);
    p[3] = (uint8)v;
}

// Data begins after the EtherType. Needs 28 bytes of the Ethernet/IPv4 form with operation 1
// or 2.
bool QVEthernetDecodeArpPacket(QVEthernetArpFrameInfo& info, const uint8* data, uint32 length);
// Writes the EtherType and the 28-byte ARP payload: 30 bytes, or 0 when outLength is below 30.
uint32 QVEthernetEncodeArpPacket(uint8* out, uint32 outLength, const QVEthernetArpFrameInfo& info);

// Data begins after the EtherType. Checks version, lengths and the header checksum, and refuses
// a time to live of 0.
bool QVIPv4DecodeHeader(QVIPv4HeaderInfo& info, const uint8* data, uint32 length);
// Writes the EtherType and a 20-byte header without options (the record's header length is not
// used): 22 bytes, or 0 when outLength is below 22.
uint32 QVIPv4EncodeHeader(uint8* out, uint32 outLength, const QVIPv4HeaderInfo& info);

// Data begins after the EtherType; only classifies (version 6, 40 bytes).
bool QVIPv6DecodeHeader(QVIPv6HeaderInfo& info, const uint8* data, uint32 length);

// Adds wordCount 32-bit words of data, read in memory order, to initialSum, folds to 16 bits
// with end-around carries and returns the complement, to be stored in memory order as it is.
uint16 QVIPComputeChecksum(uint64 initialSum, const uint8* data, uint32 wordCount);

// The TCP/UDP pseudo-header sum: source + destination + the word of zero, protocol and length
// (network order), each read as a 32-bit word in memory order.
uint64 QVIPPseudoHeaderSum(uint32 srcAddr, uint32 dstAddr, uint8 protocol, uint16 length);

// QVIPComputeChecksum over any number of bytes: the caller's part of the tail (a 16-bit pair
// as one word in memory order, a last odd byte as its own value) is added here.
uint16 QVIPComputeChecksumBytes(uint64 initialSum, const uint8* data, uint32 length);

// Data is the IP payload. Refuses short payloads, data offsets below 5, headers past the
// payload and a bad checksum.
bool QVTcpDecodeHeader(QVTcpHeaderInfo& info, const QVIPv4HeaderInfo& ipInfo, const uint8* data, uint32 length);

// Data is the IP payload. Refuses a payload under 8 bytes, a length field below 8 or past the
// payload and, unless the checksum field is 0 (no checksum), a bad checksum.
bool QVUdpDecodeHeader(QVUdpHeaderInfo& info, const QVIPv4HeaderInfo& ipInfo, const uint8* data, uint32 length);

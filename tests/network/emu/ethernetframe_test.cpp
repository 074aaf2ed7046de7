// The frame codecs: ARP and IPv4 headers encoded and read back, every refusal of the decoders,
// the Internet checksum against a big-endian 16-bit model (the RFC 1071 example, odd tails), and
// the TCP and UDP header decoders' length, data-offset and checksum checks.
#include <network/emu/ethernetframe.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace ethernetframe_test {

// These hold their octets in wire order in memory: Pseudo copies them out with memcpy and no byte
// swap, and the ARP test expects kSrc to appear as the bytes 192, 168, 0, 101.
constexpr uint32 kSrc = QVIPv4Address(192, 168, 0, 101);
constexpr uint32 kDst = QVIPv4Address(192, 168, 0, 1);

// The one's-complement sum the textbook way: 16-bit big-endian words, a zero pad byte.
uint16 ModelChecksum(const std::vector<uint8>& bytes) {
    // Carries gather in the upper 16 bits while the words are added, and the loop at the end
    // brings them back in.
    uint32 sum = 0;
    for (size_t i = 0; i < bytes.size(); i += 2)
        sum += (uint32)(bytes[i] << 8) | (i + 1 < bytes.size() ? bytes[i + 1] : 0);
    // One fold can carry again, hence a loop: 0x1FFFF becomes 0x10000 and then 1.
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    // Run over data that already contains its correct checksum, the sum is 0xFFFF and the result
    // 0; the IPv4 encoder test relies on that.
    return (uint16)~sum;
}

// The 12 bytes that UDP and TCP checksums cover ahead of the segment: both addresses, a zero byte,
// the protocol and the segment length in big-endian order. Byte 8 stays zero from the
// initialisation.
std::vector<uint8> Pseudo(uint32 src, uint32 dst, uint8 proto, uint16 length) {
    std::vector<uint8> p(12, 0);
    memcpy(p.data(), &src, 4);
    memcpy(p.data() + 4, &dst, 4);
    p[9] = proto;
    p[10] = (uint8)(length >> 8);
    p[11] = (uint8)length;
    return p;
}

// A UDP datagram (header and data) with a correct checksum, per the model.
std::vector<uint8> MakeUdp(uint16 sport, uint16 dport, const std::vector<uint8>& data) {
    // The checksum field, bytes 6 and 7, has to be zero while the sum is taken, so it is written
    // last.
    std::vector<uint8> d(8);
    QVWriteBE16(d.data(), sport);
    QVWriteBE16(d.data() + 2, dport);
    QVWriteBE16(d.data() + 4, (uint16)(8 + data.size()));
    d.insert(d.end(), data.begin(), data.end());
    // The pseudo-header goes into the sum but not into the returned datagram.
    std::vector<uint8> all = Pseudo(kSrc, kDst, 17, (uint16)d.size());
    all.insert(all.end(), d.begin(), d.end());
    QVWriteBE16(d.data() + 6, ModelChecksum(all));
    return d;
}

// Builds a segment with a correct checksum even for a data offset under 5: the buffer keeps a full
// 20-byte header while the field says less, so the checksum is not what gets such a segment
// refused. Words beyond the fifth are zero-filled options.
std::vector<uint8> MakeTcp(uint8 dataOffsetWords, uint8 flags, const std::vector<uint8>& data) {
    std::vector<uint8> t(dataOffsetWords >= 5 ? dataOffsetWords * 4 : 20, 0);
    QVWriteBE16(t.data(), 1025);
    QVWriteBE16(t.data() + 2, 80);
    QVWriteBE32(t.data() + 4, 0x11223344);
    QVWriteBE32(t.data() + 8, 0x55667788);
    // The data offset sits in the high nibble and counts 32-bit words: 6 gives 0x60, a 24-byte
    // header.
    t[12] = (uint8)(dataOffsetWords << 4);
    t[13] = flags;
    QVWriteBE16(t.data() + 14, 32768);
    QVWriteBE16(t.data() + 18, 7);
    t.insert(t.end(), data.begin(), data.end());
    // Summed once the data is appended and the other fields are set, with bytes 16 and 17 still
    // zero; a later change to the segment would invalidate the checksum.
    std::vector<uint8> all = Pseudo(kSrc, kDst, 6, (uint16)t.size());
    all.insert(all.end(), t.begin(), t.end());
    QVWriteBE16(t.data() + 16, ModelChecksum(all));
    return t;
}

// Fills in just the addresses, which the pseudo-header needs. Protocol and payload length stay 0,
// since the TCP and UDP decoders get the segment's length as an argument of its own.
QVIPv4HeaderInfo IpInfo() {
    QVIPv4HeaderInfo ip{};
    ip.mSrcAddr = kSrc;
    ip.mDstAddr = kDst;
    return ip;
}

TEST(EmuNetFrame, ArpEncodesThirtyBytesAndDecodesBack) {
    QVEthernetArpFrameInfo in{2, {{2, 0, 0, 0, 0, 9}}, {{2, 0xE6, 0x27, 0xC1, 0x32, 0x11}}, kSrc, kDst};
    uint8 out[40];
    // One byte short of the 30 needed, 2 for the EtherType and 28 for the packet: the encoder
    // returns 0.
    EXPECT_EQ(QVEthernetEncodeArpPacket(out, 29, in), 0u);
    ASSERT_EQ(QVEthernetEncodeArpPacket(out, sizeof out, in), 30u);
    const uint8 expected[30] = {0x08, 0x06, 0, 1, 0x08, 0, 6, 4, 0, 2, 2, 0, 0, 0, 0, 9, 192, 168, 0, 101,
                                2, 0xE6, 0x27, 0xC1, 0x32, 0x11, 192, 168, 0, 1};
    EXPECT_EQ(std::vector<uint8>(out, out + 30), std::vector<uint8>(expected, expected + 30));

    QVEthernetArpFrameInfo back{};
    // The decoder wants the payload behind the EtherType, hence the offset of 2 and the length of
    // 28.
    ASSERT_TRUE(QVEthernetDecodeArpPacket(back, out + 2, 28));
    EXPECT_EQ(back.mOp, 2u);
    EXPECT_EQ(back.mSenderHardwareAddr, in.mSenderHardwareAddr);
    EXPECT_EQ(back.mTargetHardwareAddr, in.mTargetHardwareAddr);
    EXPECT_EQ(back.mSenderProtocolAddr, kSrc);
    EXPECT_EQ(back.mTargetProtocolAddr, kDst);
}

TEST(EmuNetFrame, ArpDecoderRefusals) {
    uint8 good[30];
    QVEthernetArpFrameInfo in{1, {{2, 0, 0, 0, 0, 9}}, {}, kSrc, kDst};
    QVEthernetEncodeArpPacket(good, sizeof good, in);
    struct Case {
        const char* what;
        int offset;  // byte of the payload to change, -1 none
        uint8 value;
        uint32 length;
    };
    // Offsets count from behind the EtherType. The operation is bytes 6 and 7, so setting the high
    // byte turns request 1 into 0x0101, which a decoder reading just the low byte would accept.
    const Case cases[] = {{"27 bytes", -1, 0, 27},       {"operation 3", 7, 3, 28},    {"operation 0", 7, 0, 28},
                          {"hardware type 6", 1, 6, 28}, {"protocol type", 2, 0x86, 28}, {"hardware length", 4, 8, 28},
                          {"protocol length", 5, 16, 28}, {"operation high byte", 6, 1, 28}};
    for (const Case& c : cases) {
        uint8 payload[28];
        memcpy(payload, good + 2, 28);
        if (c.offset >= 0)
            payload[c.offset] = c.value;
        QVEthernetArpFrameInfo out{};
        EXPECT_FALSE(QVEthernetDecodeArpPacket(out, payload, c.length)) << c.what;
    }
    // The unchanged packet still decodes, so the refusals above come from the changed byte or the
    // short length.
    QVEthernetArpFrameInfo out{};
    EXPECT_TRUE(QVEthernetDecodeArpPacket(out, good + 2, 28));
}

TEST(EmuNetFrame, IPv4EncodesTwentyTwoBytesAndDecodesBack) {
    QVIPv4HeaderInfo in{};
    in.mSrcAddr = kSrc;
    in.mDstAddr = kDst;
    in.mProtocol = 17;
    in.mFlags = 2;
    in.mTTL = 127;
    in.mTOS = 0x10;
    in.mId = 0xBEEF;
    in.mFragmentOffset = 0x123;
    in.mHeaderLength = 99;  // not used
    in.mPayloadLength = 10;
    // The 0xAA filling keeps a header byte the encoder fails to write from passing as a zero.
    std::vector<uint8> buf(32, 0xAA);
    EXPECT_EQ(QVIPv4EncodeHeader(buf.data(), 21, in), 0u);
    ASSERT_EQ(QVIPv4EncodeHeader(buf.data(), 32, in), 22u);
    EXPECT_EQ(buf[0], 0x08);
    EXPECT_EQ(buf[1], 0x00);
    EXPECT_EQ(buf[2], 0x45);
    // Total length, header included: 20 + 10. The 99 given as header length has no effect, as the
    // 0x45 above (five words) also shows.
    EXPECT_EQ(QVReadBE16(&buf[4]), 30);
    // The flags take the top three bits and the fragment offset the other 13: 0x4000 + 0x123 =
    // 0x4123.
    EXPECT_EQ(QVReadBE16(&buf[8]), 2 * 8192 + 0x123);
    EXPECT_EQ(ModelChecksum(std::vector<uint8>(buf.begin() + 2, buf.begin() + 22)), 0);

    QVIPv4HeaderInfo back{};
    ASSERT_TRUE(QVIPv4DecodeHeader(back, buf.data() + 2, 30));
    EXPECT_EQ(back.mSrcAddr, kSrc);
    EXPECT_EQ(back.mDstAddr, kDst);
    EXPECT_EQ(back.mProtocol, 17);
    EXPECT_EQ(back.mFlags, 2);
    EXPECT_EQ(back.mTTL, 127);
    EXPECT_EQ(back.mTOS, 0x10);
    EXPECT_EQ(back.mId, 0xBEEF);
    EXPECT_EQ(back.mFragmentOffset, 0x123);
    EXPECT_EQ(back.mHeaderLength, 20u);
    EXPECT_EQ(back.mPayloadLength, 10u);
}

// A header with one word of options and 8 payload bytes, checksum set by the model.
std::vector<uint8> HeaderWithOptions(uint8 ttl) {
    // 0x46 means version 4 and six header words, 24 bytes, and the total length of 32 adds the 8
    // payload bytes. The checksum covers the 24 header bytes and not the payload.
    std::vector<uint8> h = {0x46, 0, 0, 32, 0, 1, 0, 0, ttl, 17, 0, 0, 192, 168, 0, 101, 192, 168, 0, 1,
                            1, 1, 1, 0, 9, 9, 9, 9, 8, 8, 8, 8};
    QVWriteBE16(&h[10], ModelChecksum(std::vector<uint8>(h.begin(), h.begin() + 24)));
    return h;
}

TEST(EmuNetFrame, IPv4DecoderSkipsOptionsAndRefusesBadHeaders) {
    std::vector<uint8> h = HeaderWithOptions(64);
    QVIPv4HeaderInfo info{};
    ASSERT_TRUE(QVIPv4DecodeHeader(info, h.data(), (uint32)h.size()));
    EXPECT_EQ(info.mHeaderLength, 24u);
    EXPECT_EQ(info.mPayloadLength, 8u);

    struct Case {
        const char* what;
        int offset;
        uint8 value;
        // Redo the checksum after the change, so that the refusal has to come from the field
        // itself and not from a sum that no longer matches.
        bool fixChecksum;
        uint32 length;
    };
    // The limits are missed narrowly where possible: a total length of 33 with 32 bytes present,
    // and 23 with a 24-byte header. 0x44 claims a 16-byte header, 0x4F one of 60.
    const Case cases[] = {
        {"bad checksum", 10, 0x12, false, 32},     {"time to live 0", 8, 0, true, 32},
        {"version 6", 0, 0x66, true, 32},          {"header length 4", 0, 0x44, true, 32},
        {"header past the data", 0, 0x4F, true, 32}, {"total length past the data", 3, 33, true, 32},
        {"total below the header", 3, 23, true, 32}, {"under 20 bytes", -1, 0, false, 19},
    };
    for (const Case& c : cases) {
        std::vector<uint8> bad = HeaderWithOptions(64);
        if (c.offset >= 0)
            bad[c.offset] = c.value;
        if (c.fixChecksum) {
            // The old checksum must be cleared first, or it would be summed into the new one.
            bad[10] = bad[11] = 0;
            // 0x4F gives 60 bytes, more than the vector holds, so the range is cut to 32.
            const uint32 hl = std::min<uint32>((bad[0] & 15) * 4, 32);
            QVWriteBE16(&bad[10], ModelChecksum(std::vector<uint8>(bad.begin(), bad.begin() + hl)));
        }
        QVIPv4HeaderInfo out{};
        EXPECT_FALSE(QVIPv4DecodeHeader(out, bad.data(), c.length)) << c.what;
    }
}

TEST(EmuNetFrame, IPv6IsOnlyClassified) {
    std::vector<uint8> h(40, 0);
    h[0] = 0x60;
    // Claims 12 payload bytes although the header alone is passed in; decoding must succeed
    // without them.
    QVWriteBE16(&h[4], 12);
    h[6] = 58;
    h[7] = 255;
    h[8] = 0xFE;
    h[39] = 1;
    QVIPv6HeaderInfo info{};
    ASSERT_TRUE(QVIPv6DecodeHeader(info, h.data(), 40));
    EXPECT_EQ(info.mPayloadLength, 12);
    EXPECT_EQ(info.mNextHeader, 58);
    EXPECT_EQ(info.mHopLimit, 255);
    EXPECT_EQ(info.mSrcAddr[0], 0xFE);
    EXPECT_EQ(info.mDstAddr[15], 1);
    EXPECT_FALSE(QVIPv6DecodeHeader(info, h.data(), 39));
    // Version 4 with the full 40 bytes, so the version is what gets refused.
    h[0] = 0x40;
    EXPECT_FALSE(QVIPv6DecodeHeader(info, h.data(), 40));
}

TEST(EmuNetFrame, ChecksumOverWordsAndTails) {
    // RFC 1071's example: the words 0001 f203 f4f5 f6f7 sum to ddf2, stored complemented.
    const uint8 example[8] = {0x00, 0x01, 0xF2, 0x03, 0xF4, 0xF5, 0xF6, 0xF7};
    // The count is in 32-bit words, so 2 covers the eight bytes. The result is already in wire
    // order in memory, which is why it is compared byte by byte after a memcpy: ~0xDDF2 is 0x220D.
    const uint16 sum = QVIPComputeChecksum(0, example, 2);
    uint8 stored[2];
    memcpy(stored, &sum, 2);
    EXPECT_EQ(stored[0], 0x22);
    EXPECT_EQ(stored[1], 0x0D);

    // Every tail length, with carries: the byte-level helper matches the model.
    for (uint32 length = 0; length <= 13; ++length) {
        std::vector<uint8> bytes(length);
        for (uint32 i = 0; i < length; ++i)
            bytes[i] = (uint8)(0xF0 + i * 37);
        const uint16 got = QVIPComputeChecksumBytes(0, bytes.data(), length);
        uint8 b[2];
        memcpy(b, &got, 2);
        EXPECT_EQ(QVReadBE16(b), ModelChecksum(bytes)) << length;
    }

    // The pseudo-header sum is the sum of its 12 bytes.
    const std::vector<uint8> pseudo = Pseudo(kSrc, kDst, 17, 0x1234);
    // With no words to add, the call just folds and complements the partial sum, and the null
    // pointer is not read. The two different bytes of 0x1234 would expose a swapped length.
    const uint16 viaSum = QVIPComputeChecksum(QVIPPseudoHeaderSum(kSrc, kDst, 17, 0x1234), nullptr, 0);
    uint8 b[2];
    memcpy(b, &viaSum, 2);
    EXPECT_EQ(QVReadBE16(b), ModelChecksum(pseudo));
}

TEST(EmuNetFrame, TcpDecoder) {
    const std::vector<uint8> seg = MakeTcp(6, 0x12, {'a', 'b', 'c'});
    QVTcpHeaderInfo tcp{};
    ASSERT_TRUE(QVTcpDecodeHeader(tcp, IpInfo(), seg.data(), (uint32)seg.size()));
    EXPECT_EQ(tcp.mSrcPort, 1025);
    EXPECT_EQ(tcp.mDstPort, 80);
    EXPECT_EQ(tcp.mSequenceNo, 0x11223344u);
    EXPECT_EQ(tcp.mAckNo, 0x55667788u);
    EXPECT_TRUE(tcp.mbACK && tcp.mbSYN);
    EXPECT_FALSE(tcp.mbURG || tcp.mbPSH || tcp.mbRST || tcp.mbFIN);
    EXPECT_EQ(tcp.mWindow, 32768);
    EXPECT_EQ(tcp.mUrgentPtr, 7);
    EXPECT_EQ(tcp.mHeaderLength, 24u);
    EXPECT_EQ(tcp.mDataLength, 3u);

    // 0x3F & ~0x12 is 0x2D: URG, PSH, RST and FIN. The record still holds ACK and SYN from the
    // first segment, so the decoder has to clear flags as well as set them.
    const std::vector<uint8> flags = MakeTcp(5, 0x3F & ~0x12, {});
    ASSERT_TRUE(QVTcpDecodeHeader(tcp, IpInfo(), flags.data(), (uint32)flags.size()));
    EXPECT_TRUE(tcp.mbURG && tcp.mbPSH && tcp.mbRST && tcp.mbFIN);
    EXPECT_FALSE(tcp.mbACK || tcp.mbSYN);

    std::vector<uint8> badSum = seg;
    // Flips a bit in the last data byte, the odd 27th, which is summed with a zero pad.
    badSum.back() ^= 1;
    const std::vector<uint8> offset4 = MakeTcp(4, 0x10, {});
    const std::vector<uint8> offset15 = MakeTcp(15, 0x10, {});
    struct Case {
        const char* what;
        const std::vector<uint8>* bytes;
        uint32 length;
    };
    // Offset 15 claims a 60-byte header while 40 bytes are passed; the vector really holds 60.
    const Case cases[] = {{"bad checksum", &badSum, (uint32)badSum.size()},
                          {"data offset 4", &offset4, (uint32)offset4.size()},
                          {"header past the payload", &offset15, 40},
                          {"under 20 bytes", &seg, 19}};
    for (const Case& c : cases)
        EXPECT_FALSE(QVTcpDecodeHeader(tcp, IpInfo(), c.bytes->data(), c.length)) << c.what;
    // Another address in the pseudo-header breaks the checksum as well.
    QVIPv4HeaderInfo other = IpInfo();
    // The segment itself is unchanged, so this fails unless the decoder includes the IP addresses
    // in its sum.
    other.mDstAddr = QVIPv4Address(10, 1, 2, 3);
    EXPECT_FALSE(QVTcpDecodeHeader(tcp, other, seg.data(), (uint32)seg.size()));
}

TEST(EmuNetFrame, UdpDecoder) {
    const std::vector<uint8> good = MakeUdp(68, 67, {1, 2, 3, 4, 5});
    QVUdpHeaderInfo udp{};
    ASSERT_TRUE(QVUdpDecodeHeader(udp, IpInfo(), good.data(), (uint32)good.size()));
    EXPECT_EQ(udp.mSrcPort, 68);
    EXPECT_EQ(udp.mDstPort, 67);
    EXPECT_EQ(udp.mHeaderLength, 8u);
    EXPECT_EQ(udp.mDataLength, 5u);

    // No checksum: the data is not looked at.
    std::vector<uint8> unchecked = good;
    // A zero checksum field means the sender computed none, so the data byte altered next must not
    // cause a refusal.
    unchecked[6] = unchecked[7] = 0;
    unchecked[9] ^= 0x55;
    EXPECT_TRUE(QVUdpDecodeHeader(udp, IpInfo(), unchecked.data(), (uint32)unchecked.size()));

    // Padding behind the datagram within the IP payload is not part of it.
    std::vector<uint8> padded = good;
    // The length field still says 13 and the payload is now 14 bytes. The sum has to stop at 13
    // too: the 0x77 lies just where the zero pad of the odd tail belongs.
    padded.push_back(0x77);
    EXPECT_TRUE(QVUdpDecodeHeader(udp, IpInfo(), padded.data(), (uint32)padded.size()));
    EXPECT_EQ(udp.mDataLength, 5u);

    std::vector<uint8> badSum = good;
    badSum[9] ^= 0x55;
    std::vector<uint8> length7 = good;
    // One less than the 8-byte header, which the length field includes.
    QVWriteBE16(&length7[4], 7);
    std::vector<uint8> tooLong = good;
    QVWriteBE16(&tooLong[4], 14);
    struct Case {
        const char* what;
        const std::vector<uint8>* bytes;
        uint32 length;
    };
    // 13 is the whole datagram, 8 header bytes and 5 of data, so a length field of 14 reaches one
    // byte past it.
    const Case cases[] = {{"bad checksum", &badSum, 13},
                          {"length field 7", &length7, 13},
                          {"length field past the payload", &tooLong, 13},
                          {"under 8 bytes", &good, 7}};
    for (const Case& c : cases)
        EXPECT_FALSE(QVUdpDecodeHeader(udp, IpInfo(), c.bytes->data(), c.length)) << c.what;
}

}  // namespace ethernetframe_test

/*
 * Checks MD5, CRC-16, CRC-7 and the SIO checksum against answers obtained some other way: the
 * md5sum tool, literal check values and a small arithmetic model. MD5 runs both as a single call
 * and through the incremental engine, and the CRCs are also resumed from a partial result, so
 * cutting the input into pieces must not alter the outcome. The SIO sum is compared over whole
 * buffers.
 */
#include <core/checksum.h>

#include <gtest/gtest.h>

#include "support/digesttool.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace checksum_test {

std::string Hex(const QVMD5Digest& d) { return QVTestHex(d.data(), d.size()); }

TEST(MD5, MatchesMd5sumWholeAndInPieces) {
    static const size_t kPieces[] = {1, 7, 64, 3, 65, 128, 63, 200, 2, 1000};

    // MD5 padding adds one 0x80 byte and an 8-byte length: 55 + 9 = 64 still fits the block, while
    // 56 spills into a second. The pair 119 and 120 repeats this one block later.
    for (size_t len : {0, 1, 55, 56, 63, 64, 65, 119, 120, 128, 1000003}) {
        SCOPED_TRACE(len);
        const auto data = QVTestMakeBytes(len, uint32(len) + 1);
        const std::string expected = QVTestToolDigest("md5sum", data);
        // A digest is 32 hex digits. Stopping here keeps tool error output from being compared as
        // if it were a digest.
        ASSERT_EQ(expected.size(), 32u) << expected;

        EXPECT_EQ(Hex(QVComputeMD5(data.data(), data.size())), expected);

        QVMD5Engine pieces;
        size_t pos = 0;
        // After the pieces of 1 and 7 bytes, the 64-byte piece starts 8 bytes into a block: 56
        // bytes complete it and 8 are carried over. At length 0 the loop is skipped, which tests
        // Finalize on an untouched engine.
        for (size_t i = 0; pos < len; ++i) {
            const size_t n = std::min(kPieces[i % std::size(kPieces)], len - pos);
            pieces.Update(data.data() + pos, n);
            // An empty update between pieces must not disturb the buffered bytes.
            pieces.Update(data.data() + pos, 0);
            pos += n;
        }
        EXPECT_EQ(Hex(pieces.Finalize()), expected);

        if (len < 1000) {
            QVMD5Engine bytewise;
            for (uint8 b : data)
                bytewise.Update(&b, 1);
            EXPECT_EQ(Hex(bytewise.Finalize()), expected);
        }
    }
}

TEST(MD5, StandardTestSuite) {
    static const struct {
        const char* text;
        const char* digest;
    } kCases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(Hex(QVComputeMD5(c.text, strlen(c.text))), c.digest) << '"' << c.text << '"';
}

TEST(CRC16, KnownValues) {
    const char* digits = "123456789";
    EXPECT_EQ(QVComputeCRC16(0xFFFF, digits, 9), 0x29B1);
    EXPECT_EQ(QVComputeCRC16(0x0000, digits, 9), 0x31C3);
    // With no bytes the starting value comes back unchanged.
    EXPECT_EQ(QVComputeCRC16(0x1234, digits, 0), 0x1234);

    // SD card data block example: 512 bytes of 0xFF.
    const std::vector<uint8> ones(512, 0xFF);
    EXPECT_EQ(QVComputeCRC16(0, ones.data(), ones.size()), 0x7FA1);

    // binascii.crc_hqx over bytes (7i + 3) mod 256, i < 1000, from 0x1D0F.
    std::vector<uint8> ramp(1000);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = uint8(i * 7 + 3);
    EXPECT_EQ(QVComputeCRC16(0x1D0F, ramp.data(), ramp.size()), 0xDDED);

    // Continuing from a partial result equals one pass.
    const uint16 first = QVComputeCRC16(0x1D0F, ramp.data(), 333);
    EXPECT_EQ(QVComputeCRC16(first, ramp.data() + 333, ramp.size() - 333), 0xDDED);
}

// SD command frames: CRC-7 over the command byte and the four argument bytes, framed into the
// last byte as CRC << 1 | 1 (values from the examples published for the SD physical layer).
TEST(CRC7, SDCommandFrames) {
    static const struct {
        uint8 frame[5];
        uint8 lastByte;
    } kCases[] = {
        {{0x40, 0x00, 0x00, 0x00, 0x00}, 0x95},  // CMD0
        {{0x48, 0x00, 0x00, 0x01, 0xAA}, 0x87},  // CMD8
        {{0x51, 0x00, 0x00, 0x00, 0x00}, 0x55},  // CMD17
        {{0x11, 0x00, 0x00, 0x09, 0x00}, 0x67},  // R1 response to CMD17
        {{0x77, 0x00, 0x00, 0x00, 0x00}, 0x65},  // CMD55
        {{0x69, 0x40, 0x00, 0x00, 0x00}, 0x77},  // ACMD41
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(QVComputeCRC7(0, c.frame, 5) | 1, c.lastByte) << int(c.frame[0]);
        EXPECT_EQ(QVComputeCRC7(0, c.frame, 5) & 1, 0);
        // The CRC sits in the upper seven bits with bit 0 clear, so the returned byte can be
        // passed straight back as the starting value for the other three bytes.
        const uint8 head = QVComputeCRC7(0, c.frame, 2);
        EXPECT_EQ(QVComputeCRC7(head, c.frame + 2, 3) | 1, c.lastByte);
    }
}

// Model: the end-around-carry sum is the byte total folded modulo 255 into 1..255 (0 only for
// a total of 0).
uint8 SIOChecksumModel(const uint8* p, size_t n) {
    uint64 total = 0;
    for (size_t i = 0; i < n; ++i)
        total += p[i];
    // Subtracting 1 before the modulo keeps multiples of 255 at 255 instead of 0. For 0x80 + 0x80
    // = 256, 255 % 255 + 1 gives 1.
    return total ? uint8((total - 1) % 255 + 1) : 0;
}

TEST(SIOChecksum, EndAroundCarry) {
    const uint8 ffOne[] = {0xFF, 0x01};
    const uint8 twoHalves[] = {0x80, 0x80};
    const uint8 command[] = {0x31, 0x52, 0x01, 0x00};
    EXPECT_EQ(QVComputeSIOChecksum(ffOne, 2), 0x01);
    EXPECT_EQ(QVComputeSIOChecksum(twoHalves, 2), 0x01);
    EXPECT_EQ(QVComputeSIOChecksum(nullptr, 0), 0x00);
    EXPECT_EQ(QVComputeSIOChecksum(command, 4), 0x84);

    const std::vector<uint8> allFF(128, 0xFF);
    // 128 * 255 = 32640 is a multiple of 255, so the sum settles at 0xFF, not 0.
    EXPECT_EQ(QVComputeSIOChecksum(allFF.data(), allFF.size()), 0xFF);

    for (size_t len : {1, 2, 5, 128, 129, 256, 4000}) {
        for (uint32 seed = 0; seed < 8; ++seed) {
            const auto data = QVTestMakeBytes(len, seed * 31 + uint32(len));
            EXPECT_EQ(QVComputeSIOChecksum(data.data(), len), SIOChecksumModel(data.data(), len))
                << "len " << len << " seed " << seed;
        }
    }
}

}  // namespace checksum_test

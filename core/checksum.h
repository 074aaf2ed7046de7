// Checksums shared by the emulated devices: MD5 (FLAC audio signatures, cached file names),
// the SD card's CRC-7, the CCITT CRC-16 of floppy controllers and SD data blocks, and the
// end-around-carry sum that guards every SIO bus frame.
#pragma once

#include <base/types.h>
#include <array>

using QVMD5Digest = std::array<uint8, 16>;

// Incremental MD5 (RFC 1321). A new engine holds the initial state; Finalize ends the message.
class QVMD5Engine {
public:
    void Update(const void* data, size_t len);

    // Compresses whole 64-byte blocks without counting them into the message length or
    // touching the buffered bytes.
    void UpdateBlocks(const void* data, size_t blocks);

    // The digest: A, B, C, D as little-endian words.
    QVMD5Digest Finalize();

private:
    uint32 mA = 0x67452301;
    uint32 mB = 0xEFCDAB89;
    uint32 mC = 0x98BADCFE;
    uint32 mD = 0x10325476;
    uint64 mTotalBytes = 0;
    uint8 mBufferLevel = 0;
    uint8 mBuffer[64];
};

QVMD5Digest QVComputeMD5(const void* data, size_t len);

// CRC-7, polynomial x^7 + x^3 + 1, carried in the upper seven bits of the byte. An SD frame's
// last byte is the result with bit 0 set.
extern const std::array<uint8, 256> kQVCRC7Table;
uint8 QVComputeCRC7(uint8 crc, const void* data, size_t len);

// CRC-16, polynomial 0x1021, most significant bit first, no reflection, no final inversion.
extern const std::array<uint16, 256> kQVCRC16Table;
uint16 QVComputeCRC16(uint16 crc, const void* data, size_t len);

// The SIO frame checksum: the 8-bit sum with every carry added back in; 0 for no bytes.
uint8 QVComputeSIOChecksum(const uint8* data, size_t len);

/*
 * Computes MD5, CRC-7, CRC-16 and the SIO sum. MD5 input flows through Update, which joins partial
 * blocks in a 64-byte buffer and sends whole blocks to UpdateBlocks; Finalize feeds its padding
 * through the same path and copies out the state, so an engine serves one message. The CRC
 * functions walk tables built at compile time and take the running value as an argument, so data
 * can be fed in pieces.
 */
#include <core/checksum.h>

#include <cstring>
#include <utility>

namespace {

constexpr uint32 kMD5Sines[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

constexpr int kMD5Shifts[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// Step I of the 64; the four words rotate one place per step instead of being moved.
template <int I>
[[gnu::always_inline]] inline void MD5Step(uint32 (&v)[4], const uint32 (&m)[16]) {
    // Step 0 writes v[0]; step 1 reads that word as b through (5 - 1) & 3 = 0 and writes v[3]. 64
    // is a multiple of four, so the words end in their starting slots.
    uint32& a = v[(4 - I) & 3];
    const uint32 b = v[(5 - I) & 3];
    const uint32 c = v[(6 - I) & 3];
    const uint32 d = v[(7 - I) & 3];

    constexpr int kRound = I / 16;
    uint32 f;
    int g;
    if constexpr (kRound == 0) {
        f = d ^ (b & (c ^ d));
        g = I;
    } else if constexpr (kRound == 1) {
        f = c ^ (d & (b ^ c));
        g = (5 * I + 1) & 15;
    } else if constexpr (kRound == 2) {
        f = b ^ c ^ d;
        g = (3 * I + 5) & 15;
    } else {
        f = c ^ (b | ~d);
        g = (7 * I) & 15;
    }

    constexpr int kShift = kMD5Shifts[kRound][I & 3];
    const uint32 x = a + f + kMD5Sines[I] + m[g];
    a = b + ((x << kShift) | (x >> (32 - kShift)));
}

template <int... I>
[[gnu::always_inline]] inline void MD5AllSteps(uint32 (&v)[4], const uint32 (&m)[16],
                                               std::integer_sequence<int, I...>) {
    (MD5Step<I>(v, m), ...);
}

constexpr std::array<uint8, 256> MakeCRC7Table() {
    std::array<uint8, 256> table{};
    for (int i = 0; i < 256; ++i) {
        // Entry 1 reaches 0x80 after seven shifts, and the eighth gives 0x100 ^ 0x12, stored as
        // 0x12. Bits pushed above bit 7 are never tested, and the cast drops them.
        uint32 v = i;
        for (int bit = 0; bit < 8; ++bit)
            v = (v & 0x80) ? (v << 1) ^ 0x12 : v << 1;
        table[i] = uint8(v);
    }
    return table;
}

constexpr std::array<uint16, 256> MakeCRC16Table() {
    std::array<uint16, 256> table{};
    for (int i = 0; i < 256; ++i) {
        // The byte starts in the upper half because the CRC works from the top bit: entry 1 ends
        // as 0x1021.
        uint32 v = uint32(i) << 8;
        for (int bit = 0; bit < 8; ++bit)
            v = (v & 0x8000) ? (v << 1) ^ 0x1021 : v << 1;
        table[i] = uint16(v);
    }
    return table;
}

}  // namespace

constinit const std::array<uint8, 256> kQVCRC7Table = MakeCRC7Table();
constinit const std::array<uint16, 256> kQVCRC16Table = MakeCRC16Table();

void QVMD5Engine::UpdateBlocks(const void* data, size_t blocks) {
    const uint8* p = static_cast<const uint8*>(data);
    uint32 v[4] = {mA, mB, mC, mD};

    for (; blocks; --blocks, p += 64) {
        uint32 m[16];
        memcpy(m, p, 64);  // little-endian words on this host
        // The block's result is added to the state it started from, so a copy is needed before the
        // steps overwrite v.
        const uint32 saved[4] = {v[0], v[1], v[2], v[3]};
        MD5AllSteps(v, m, std::make_integer_sequence<int, 64>{});
        for (int i = 0; i < 4; ++i)
            v[i] += saved[i];
    }

    mA = v[0];
    mB = v[1];
    mC = v[2];
    mD = v[3];
}

void QVMD5Engine::Update(const void* data, size_t len) {
    if (!len)
        return;

    const uint8* p = static_cast<const uint8*>(data);
    mTotalBytes += len;

    // With 60 bytes buffered and 70 arriving, 4 complete the block, 64 are compressed straight
    // from the input and 2 stay in the buffer.
    if (mBufferLevel) {
        const size_t room = 64 - mBufferLevel;
        if (len < room) {
            memcpy(mBuffer + mBufferLevel, p, len);
            mBufferLevel += uint8(len);
            return;
        }
        memcpy(mBuffer + mBufferLevel, p, room);
        UpdateBlocks(mBuffer, 1);
        p += room;
        len -= room;
    }

    UpdateBlocks(p, len >> 6);
    p += len & ~size_t(63);
    len &= 63;

    if (len)
        memcpy(mBuffer, p, len);
    mBufferLevel = uint8(len);
}

QVMD5Digest QVMD5Engine::Finalize() {
    // 0x80, zeros, then the message length in bits, making the padded total a multiple of 64.
    uint8 pad[72] = {0x80};
    // 0x80, the fill and the 8 length bytes end on a block boundary: 55 buffered bytes need no
    // fill (64 in total), 56 need 63 (128 in total), which is the longest padding at 72 bytes.
    const size_t zeroFill = (55 - size_t(mTotalBytes & 63)) & 63;
    // Taken before Update, which adds the padding to mTotalBytes.
    const uint64 bits = mTotalBytes * 8;
    memcpy(pad + 1 + zeroFill, &bits, 8);  // little-endian on this host
    Update(pad, zeroFill + 9);

    QVMD5Digest digest;
    const uint32 words[4] = {mA, mB, mC, mD};
    memcpy(digest.data(), words, 16);
    return digest;
}

QVMD5Digest QVComputeMD5(const void* data, size_t len) {
    QVMD5Engine engine;
    engine.Update(data, len);
    return engine.Finalize();
}

uint8 QVComputeCRC7(uint8 crc, const void* data, size_t len) {
    const uint8* p = static_cast<const uint8*>(data);
    for (size_t i = 0; i < len; ++i)
        crc = kQVCRC7Table[crc ^ p[i]];
    return crc;
}

uint16 QVComputeCRC16(uint16 crc, const void* data, size_t len) {
    const uint8* p = static_cast<const uint8*>(data);
    for (size_t i = 0; i < len; ++i)
        crc = uint16(crc << 8) ^ kQVCRC16Table[(crc >> 8) ^ p[i]];
    return crc;
}

uint8 QVComputeSIOChecksum(const uint8* data, size_t len) {
    uint32 sum = 0;
    for (size_t i = 0; i < len; ++i) {
        sum += data[i];
        // Folding after each byte keeps the sum within 255: 0xFF + 0x02 = 0x101 becomes 0x01 + 1 =
        // 0x02.
        sum = (sum & 0xFF) + (sum >> 8);
    }
    return uint8(sum);
}

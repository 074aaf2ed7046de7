// PNG files of stored Deflate blocks: signature, IHDR (8-bit truecolour), one IDAT holding a zlib
// stream of stored blocks over the unfiltered rows, IEND. One pass over the pixels, one Adler-32
// pass and one CRC-32 pass over the data, no compression state.
#include <frontend/automation/bridgepng.h>

#include <cstring>

namespace QVBridge {

namespace {

constexpr size_t kPngStoredBlockMax = 65535;
constexpr uint32 kPngAdlerModulus = 65521;
// The most bytes whose Adler-32 sums cannot overflow 32 bits before the modulus is taken.
constexpr size_t kPngAdlerRun = 5552;

struct PngCrcTable {
    uint32 mEntries[256];
    PngCrcTable() {
        for (uint32 n = 0; n < 256; ++n) {
            uint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            mEntries[n] = c;
        }
    }
};

// Built on first use, once, whichever thread gets there first.
const uint32* PngCrcEntries() {
    static const PngCrcTable table;
    return table.mEntries;
}

uint32 PngAdler32(const uint8* data, size_t length) {
    uint32 s1 = 1, s2 = 0;
    while (length) {
        const size_t run = length < kPngAdlerRun ? length : kPngAdlerRun;
        for (size_t i = 0; i < run; ++i) {
            s1 += data[i];
            s2 += s1;
        }
        s1 %= kPngAdlerModulus;
        s2 %= kPngAdlerModulus;
        data += run;
        length -= run;
    }
    return s2 << 16 | s1;
}

inline uint8* PngPutBE32(uint8* p, uint32 value) {
    p[0] = (uint8)(value >> 24);
    p[1] = (uint8)(value >> 16);
    p[2] = (uint8)(value >> 8);
    p[3] = (uint8)value;
    return p + 4;
}

size_t PngRawSize(uint32 width, uint32 height) { return (size_t)height * (1 + 3 * (size_t)width); }

size_t PngZlibSize(size_t raw) {
    const size_t blocks = raw ? (raw + kPngStoredBlockMax - 1) / kPngStoredBlockMax : 1;
    return 2 + raw + 5 * blocks + 4;
}

}  // namespace

uint32 PngCrc32(const uint8* data, size_t length, uint32 crc) {
    const uint32* table = PngCrcEntries();
    uint32 c = ~crc;
    for (size_t i = 0; i < length; ++i)
        c = table[(c ^ data[i]) & 0xFF] ^ (c >> 8);
    return ~c;
}

void PngWriteBE32(std::vector<uint8>& out, uint32 value) {
    uint8 bytes[4];
    PngPutBE32(bytes, value);
    out.insert(out.end(), bytes, bytes + 4);
}

void PngWriteChunk(std::vector<uint8>& out, const char type[4], const uint8* data, size_t length) {
    PngWriteBE32(out, (uint32)length);
    const size_t checked = out.size();
    out.insert(out.end(), type, type + 4);
    if (length)
        out.insert(out.end(), data, data + length);
    PngWriteBE32(out, PngCrc32(out.data() + checked, 4 + length));
}

size_t PngFileSize(uint32 width, uint32 height) { return 8 + 25 + (12 + PngZlibSize(PngRawSize(width, height))) + 12; }

void EncodePng(const uint32* pixels, uint32 width, uint32 height, std::vector<uint8>& out) {
    // The exact size: the output grows once at most.
    out.reserve(out.size() + PngFileSize(width, height));
    static constexpr uint8 kSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    out.insert(out.end(), kSignature, kSignature + 8);

    uint8 header[13];
    PngPutBE32(header, width);
    PngPutBE32(header + 4, height);
    header[8] = 8;   // bits per sample
    header[9] = 2;   // truecolour: red, green, blue
    header[10] = 0;  // Deflate
    header[11] = 0;  // adaptive filtering (every row uses filter 0)
    header[12] = 0;  // no interlace
    PngWriteChunk(out, "IHDR", header, sizeof header);

    // The rows: filter byte 0, then red, green and blue of each pixel.
    const size_t rowBytes = 1 + 3 * (size_t)width;
    const size_t raw = PngRawSize(width, height);
    std::vector<uint8> image(raw);
    for (uint32 y = 0; y < height; ++y) {
        uint8* p = image.data() + y * rowBytes;
        *p++ = 0;
        const uint32* row = pixels + (size_t)y * width;
        for (uint32 x = 0; x < width; ++x, p += 3) {
            const uint32 c = row[x];
            p[0] = (uint8)(c >> 16);
            p[1] = (uint8)(c >> 8);
            p[2] = (uint8)c;
        }
    }

    // IDAT: length, type, then the zlib stream written in place.
    const size_t zlib = PngZlibSize(raw);
    PngWriteBE32(out, (uint32)zlib);
    const size_t checked = out.size();
    out.resize(checked + 4 + zlib);
    uint8* p = out.data() + checked;
    memcpy(p, "IDAT", 4);
    p += 4;
    *p++ = 0x78;  // Deflate, 32 KB window
    *p++ = 0x01;  // no dictionary, fastest; the check bits make 0x7801 a multiple of 31
    size_t done = 0;
    do {
        const size_t left = raw - done;
        const size_t block = left < kPngStoredBlockMax ? left : kPngStoredBlockMax;
        *p++ = left <= kPngStoredBlockMax ? 1 : 0;  // BFINAL on the last block, BTYPE 0 (stored)
        p[0] = (uint8)block;
        p[1] = (uint8)(block >> 8);
        p[2] = (uint8)~block;
        p[3] = (uint8)(~block >> 8);
        p += 4;
        if (block)
            memcpy(p, image.data() + done, block);
        p += block;
        done += block;
    } while (done < raw);
    PngPutBE32(p, PngAdler32(image.data(), raw));
    PngWriteBE32(out, PngCrc32(out.data() + checked, 4 + zlib));

    PngWriteChunk(out, "IEND", nullptr, 0);
}

}  // namespace QVBridge

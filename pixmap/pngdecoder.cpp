#include <pixmap/pngdecoder.h>

#include <pixmap/pixmap.h>
#include <pixmap/png.h>

#include <base/crc.h>
#include <base/exception.h>
#include <base/inflate.h>
#include <base/stream.h>
#include <base/vector.h>

#include <cstring>
#include <memory>

namespace {

uint32 LoadBE32(const uint8* p) { return (uint32)p[0] << 24 | (uint32)p[1] << 16 | (uint32)p[2] << 8 | p[3]; }

struct Header {
    uint32 width = 0, height = 0;
    uint8 depth = 0, colourType = 0;
};

// Deflate never expands its input more than 1,032 times (a 258-byte match in two bits); the
// image data cannot hold more than this, so a larger claim fails before anything is allocated.
uint64 MostInflated(uint64 compressed) { return compressed * 1040 + 1024; }

template<uint32 kBits>
void Unpack(uint8* dst, const uint8* src, uint32 count) {
    constexpr uint32 kPerByte = 8 / kBits, kMask = (1u << kBits) - 1;
    for (uint32 i = 0; i < count; ++i)
        dst[i] = (uint8)(src[i / kPerByte] >> (8 - kBits - kBits * (i % kPerByte))) & kMask;
}

// Undoes one row's filter in place: bpp bytes between a byte and its left neighbour, prior the
// unfiltered row above (zeros above the first).
void Unfilter(uint8 type, uint8* row, const uint8* prior, size_t n, size_t bpp) {
    switch (type) {
        case 1:
            for (size_t i = bpp; i < n; ++i)
                row[i] = (uint8)(row[i] + row[i - bpp]);
            break;
        case 2:
            for (size_t i = 0; i < n; ++i)
                row[i] = (uint8)(row[i] + prior[i]);
            break;
        case 3:
            for (size_t i = 0; i < n; ++i)
                row[i] = (uint8)(row[i] + (((i >= bpp ? row[i - bpp] : 0) + (uint32)prior[i]) >> 1));
            break;
        case 4:
            for (size_t i = 0; i < n; ++i) {
                const uint8 a = i >= bpp ? row[i - bpp] : 0, c = i >= bpp ? prior[i - bpp] : 0;
                row[i] = (uint8)(row[i] + nsKQPNG::Paeth(a, prior[i], c));
            }
            break;
        default: break;
    }
}

class KQImageDecoderPNG final : public IKQImageDecoderPNG {
public:
    PNGDecodeError Decode(const void* data, uint32 size) override;
    const KQPixmap& GetFrameBuffer() override { return mImage; }
    bool IsAlphaPresent() override { return mbAlpha; }

private:
    PNGDecodeError DecodeImage(const Header& hdr, const kqfastvector<uint8>& idat, const uint32* palette);

    KQPixmapBuffer mImage;
    bool mbAlpha = false;
};

PNGDecodeError KQImageDecoderPNG::Decode(const void* data, uint32 size) {
    const uint8* const file = (const uint8*)data;
    if (size < 8 || memcmp(file, nsKQPNG::kPNGSignature, 8))
        return kPNGErrNotPNG;

    Header hdr;
    bool haveHeader = false;
    // Entries past those of the PLTE chunk stay black.
    uint32 palette[256] = {};
    uint32 paletteEntries = 0;
    kqfastvector<uint8> idat;

    uint32 at = 8;
    while (size - at >= 12) {
        const uint32 n = LoadBE32(file + at);
        if ((uint64)n + 12 > size - at)
            return kPNGErrDamagedChunk;
        const uint8* const type = file + at + 4;
        const uint8* const body = type + 4;
        // The CRC is checked before the type means anything.
        const uint32 crc = ~KQCRCTable::CRC32.Process(0xFFFFFFFF, type, (size_t)n + 4);
        if (crc != LoadBE32(body + n))
            return kPNGErrChecksum;

        if (!memcmp(type, "IHDR", 4)) {
            if (n < 13)
                return kPNGErrBadHeader;
            if (body[10] != 0)
                return kPNGErrUnsupportedCompression;
            if (body[11] != 0)
                return kPNGErrUnsupportedFilterMethod;
            // Interlaced images would need the seven passes put together; they are refused.
            if (body[12] != 0)
                return kPNGErrUnsupportedInterlace;
            hdr.width = LoadBE32(body);
            hdr.height = LoadBE32(body + 4);
            hdr.depth = body[8];
            hdr.colourType = body[9];
            haveHeader = true;
        } else if (!memcmp(type, "PLTE", 4)) {
            if (n % 3)
                return kPNGErrBadPalette;
            paletteEntries = n / 3 < 256 ? n / 3 : 256;
            for (uint32 i = 0; i < 256; ++i)
                palette[i] = i < paletteEntries
                                 ? (uint32)body[3 * i] << 16 | (uint32)body[3 * i + 1] << 8 | body[3 * i + 2]
                                 : 0;
        } else if (!memcmp(type, "IDAT", 4)) {
            const size_t old = idat.size();
            idat.resize(old + n);
            if (n)
                memcpy(idat.data() + old, body, n);
        } else if (!memcmp(type, "IEND", 4)) {
            break;
        } else if (!(type[0] & 0x20)) {
            return kPNGErrUnsupportedCriticalChunk;
        }
        at += n + 12;
    }

    if (!haveHeader)
        return kPNGErrBadHeader;
    if (idat.size() < 6)
        return kPNGErrDecompression;

    mbAlpha = hdr.colourType == 4 || hdr.colourType == 6;
    // Colour types 1, 5 and 7 and the depths a type does not have would leave pixels unwritten.
    const uint32 d = hdr.depth;
    const bool anyDepth = d == 1 || d == 2 || d == 4 || d == 8 || d == 16;
    const bool wideDepth = d == 8 || d == 16;
    switch (hdr.colourType) {
        case 0:
        case 3:
            if (!anyDepth)
                return kPNGErrUnsupportedMode;
            break;
        case 2:
        case 4:
        case 6:
            if (!wideDepth)
                return kPNGErrUnsupportedMode;
            break;
        default: return kPNGErrUnsupportedMode;
    }

    if (hdr.colourType == 0) {
        // Grey is a palette of the depth's ramp (the high byte of 16-bit samples).
        const uint32 levels = hdr.depth < 8 ? 1u << hdr.depth : 256;
        for (uint32 i = 0; i < levels; ++i)
            palette[i] = (i * 255 / (levels - 1)) * 0x010101;
        paletteEntries = levels;
    } else if (hdr.colourType == 3 && !paletteEntries) {
        return kPNGErrBadPalette;
    }
    return DecodeImage(hdr, idat, palette);
}

PNGDecodeError KQImageDecoderPNG::DecodeImage(const Header& hdr, const kqfastvector<uint8>& idat,
                                              const uint32* palette) {
    const uint32 d = hdr.depth;
    const uint32 samples = hdr.colourType == 2 ? 3 : hdr.colourType == 4 ? 2 : hdr.colourType == 6 ? 4 : 1;

    // Sizes past 2^31 would overflow the 32-bit quantities of the format and of the buffers.
    if (!hdr.width || !hdr.height || hdr.width > 0x7FFFFFFF || hdr.height > 0x7FFFFFFF)
        return kPNGErrBadHeader;
    const uint32 bitsPerPixel = d * samples;
    const uint64 rowBytes = ((uint64)bitsPerPixel * hdr.width + 7) / 8;
    const uint64 filteredSize = (rowBytes + 1) * hdr.height;
    if (rowBytes + 1 > 0x7FFFFFFF || filteredSize > 0x7FFFFFFF)
        return kPNGErrBadHeader;
    if (filteredSize > MostInflated(idat.size() - 6))
        return kPNGErrDecompression;

    kqfastvector<uint8> filtered((size_t)filteredSize);
    try {
        KQMemoryStream src(idat.data() + 2, (uint32)(idat.size() - 6));
        auto inflate = std::make_unique<KQInflateStream<false>>();
        inflate->Init(&src, idat.size() - 6, false);
        inflate->Read(filtered.data(), (sint32)filteredSize);
        // Exactly the image: more data is as wrong as less.
        uint8 extra;
        if (inflate->ReadData(&extra, 1) != 0)
            return kPNGErrDecompression;
    } catch (const KQAllocationFailedException&) {
        throw;
    } catch (const KQException&) {
        return kPNGErrDecompression;
    }
    if (KQAdler32Checker::Adler32(filtered.data(), filtered.size()) != LoadBE32(idat.data() + idat.size() - 4))
        return kPNGErrChecksum;

    mImage.init((int)hdr.width, (int)hdr.height, mbAlpha ? kKQPixmapFormat_XRGB8888 : kKQPixmapFormat_RGB888);
    const bool indexed = hdr.colourType == 0 || hdr.colourType == 3;
    kqfastvector<uint8> indices(indexed && d != 8 ? hdr.width : 0);
    kqfastvector<uint8> zeros((size_t)rowBytes);
    if (rowBytes)
        memset(zeros.data(), 0, (size_t)rowBytes);

    const size_t bpp = bitsPerPixel < 8 ? 1 : bitsPerPixel / 8;
    const size_t step = d == 16 ? 2 : 1;  // a 16-bit sample gives its high byte
    const uint32 w = hdr.width;
    for (uint32 y = 0; y < hdr.height; ++y) {
        uint8* const in = filtered.data() + (size_t)y * (size_t)(rowBytes + 1);
        if (in[0] > 4)
            return kPNGErrUnknownFilterType;
        uint8* const row = in + 1;
        Unfilter(in[0], row, y ? row - (rowBytes + 1) : zeros.data(), (size_t)rowBytes, bpp);

        uint8* out = (uint8*)mImage.data + mImage.pitch * (ptrdiff_t)y;
        if (indexed) {
            const uint8* idx = row;
            if (d < 8) {
                (d == 1 ? PNGUnpackIndices1Bit : d == 2 ? PNGUnpackIndices2Bit : PNGUnpackIndices4Bit)(indices.data(), row, w);
                idx = indices.data();
            } else if (d == 16) {
                for (uint32 x = 0; x < w; ++x)
                    indices[x] = row[2 * x];
                idx = indices.data();
            }
            for (uint32 x = 0; x < w; ++x, out += 3) {
                const uint32 c = palette[idx[x]];
                out[0] = (uint8)c;
                out[1] = (uint8)(c >> 8);
                out[2] = (uint8)(c >> 16);
            }
        } else if (hdr.colourType == 2) {
            for (const uint8* s = row; s < row + rowBytes; s += 3 * step, out += 3) {
                out[0] = s[2 * step];
                out[1] = s[step];
                out[2] = s[0];
            }
        } else if (hdr.colourType == 4) {
            for (const uint8* s = row; s < row + rowBytes; s += 2 * step, out += 4) {
                out[0] = out[1] = out[2] = s[0];
                out[3] = s[step];
            }
        } else {
            for (const uint8* s = row; s < row + rowBytes; s += 4 * step, out += 4) {
                out[0] = s[2 * step];
                out[1] = s[step];
                out[2] = s[0];
                out[3] = s[3 * step];
            }
        }
    }
    return kPNGErrNone;
}

}  // namespace

const char* PNGGetErrorString(PNGDecodeError err) {
    static const char* const kMessages[14] = {
        "No error.",
        "Not a PNG file.",
        "A chunk in the PNG file is damaged.",
        "The PNG header is invalid.",
        "The compression algorithm used by the PNG file is not supported.",
        "The interlacing algorithm used by the PNG file is not supported.",
        "The filtering algorithm used by the PNG file is not supported.",
        "The PNG palette structure is bad.",
        "A decompression error occurred while unpacking the raw PNG image data.",
        "The image data specifies an unknown PNG filtering mode.",
        "The PNG file contains data that is required to decode the image but which this decoder does not support.",
        "?",
        "A chunk in the PNG file is corrupted (bad checksum).",
        "The PNG file appears to be valid, but uses an encoding mode that is not supported.",
    };
    return (uint32)err < 14 ? kMessages[err] : "?";
}

IKQImageDecoderPNG* KQCreateImageDecoderPNG() { return new KQImageDecoderPNG; }

bool KQDecodePNGHeader(const void* data, uint32 size, int& width, int& height, bool& hasAlpha) {
    const uint8* p = (const uint8*)data;
    if (size < 29 || memcmp(p, nsKQPNG::kPNGSignature, 8) || memcmp(p + 12, "IHDR", 4) || LoadBE32(p + 8) < 13)
        return false;
    const uint32 w = LoadBE32(p + 16), h = LoadBE32(p + 20);
    if (w > 0x7FFFFFFF || h > 0x7FFFFFFF)
        return false;
    width = (int)w;
    height = (int)h;
    hasAlpha = (p[25] & ~2) == 4;
    return true;
}

void PNGUnpackIndices1Bit(uint8* dst, const uint8* src, uint32 count) { Unpack<1>(dst, src, count); }
void PNGUnpackIndices2Bit(uint8* dst, const uint8* src, uint32 count) { Unpack<2>(dst, src, count); }
void PNGUnpackIndices4Bit(uint8* dst, const uint8* src, uint32 count) { Unpack<4>(dst, src, count); }

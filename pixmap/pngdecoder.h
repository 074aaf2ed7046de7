// PNG decoder: a whole PNG file held in memory into a pixmap of RGB888, or XRGB8888 with the
// alpha in the top byte when the file has an alpha channel. Reads non-interlaced images of
// every colour type at the depths the standard allows (16-bit samples keep their high byte),
// checks every chunk's CRC-32 and the Adler-32 of the image data, and skips ancillary chunks
// (tRNS, gAMA and pHYs are not applied). Failures are numbered codes with fixed messages.
#pragma once

#include <base/types.h>

struct KQPixmap;

enum PNGDecodeError : uint32 {
    kPNGErrNone = 0,
    kPNGErrNotPNG = 1,
    kPNGErrDamagedChunk = 2,
    kPNGErrBadHeader = 3,
    kPNGErrUnsupportedCompression = 4,
    kPNGErrUnsupportedInterlace = 5,
    kPNGErrUnsupportedFilterMethod = 6,
    kPNGErrBadPalette = 7,
    kPNGErrDecompression = 8,
    kPNGErrUnknownFilterType = 9,
    kPNGErrUnsupportedCriticalChunk = 10,
    kPNGErrChecksum = 12,
    kPNGErrUnsupportedMode = 13,
};

// The message of a code; "?" for codes without one.
const char* PNGGetErrorString(PNGDecodeError err);

class IKQImageDecoderPNG {
public:
    virtual ~IKQImageDecoderPNG() = default;

    // Decodes a whole file. Only running out of memory throws.
    virtual PNGDecodeError Decode(const void* data, uint32 size) = 0;

    // The last image decoded; valid until the next Decode or the decoder's destruction, its
    // pixels undefined after a failed Decode.
    virtual const KQPixmap& GetFrameBuffer() = 0;

    // Whether the last header read has an alpha channel (colour types 4 and 6), also when
    // decoding then failed.
    virtual bool IsAlphaPresent() = 0;
};

// A new decoder, owned by the caller.
IKQImageDecoderPNG* KQCreateImageDecoderPNG();

// Reads the size and alpha flag from the first 29 bytes without checking any CRC; false when
// they are not a PNG signature followed by an IHDR chunk of at least 13 bytes, or the size is
// beyond 2^31 - 1.
bool KQDecodePNGHeader(const void* data, uint32 size, int& width, int& height, bool& hasAlpha);

// Expand count packed samples of 1, 2 or 4 bits, the first in the top bits of each byte, into
// one byte each.
void PNGUnpackIndices1Bit(uint8* dst, const uint8* src, uint32 count);
void PNGUnpackIndices2Bit(uint8* dst, const uint8* src, uint32 count);
void PNGUnpackIndices4Bit(uint8* dst, const uint8* src, uint32 count);

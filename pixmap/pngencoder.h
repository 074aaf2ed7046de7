// PNG encoder: writes a pixmap of any format that KQPixmapBlt converts to RGB888 (ARGB8888 is
// taken as XRGB8888) as a complete 8-bit truecolour PNG file without alpha, palette or
// interlacing, in memory. Each row gets the PNG filter with the smallest sum of absolute byte
// values, and all rows go through the PNG Deflate encoder (pixmap/pngdeflate.h) into one IDAT
// chunk. A pixel aspect ratio other than 1 is recorded in a pHYs chunk.
#pragma once

#include <base/types.h>

struct KQPixmap;

class IKQImageEncoderPNG {
public:
    virtual ~IKQImageEncoderPNG() = default;

    // Pixel width divided by pixel height, for the following encodings (1.0 at creation).
    virtual void SetPAR(double par) = 0;

    // Encodes px and returns the file through data and size. The bytes belong to the encoder
    // and stay valid until the next Encode or the encoder's destruction. quick limits the
    // Deflate match distance to 1,024 bytes; the file format is the same. Throws KQException
    // for an empty pixmap (Null format, no width or no height) and for a format without a
    // route to RGB888.
    virtual void Encode(const KQPixmap& px, const void*& data, uint32& size, bool quick) = 0;
};

// A new encoder, owned by the caller.
IKQImageEncoderPNG* KQCreateImageEncoderPNG();

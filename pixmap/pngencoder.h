// PNG encoder: writes a pixmap of any format that KQPixmapBlt converts to RGB888 as a complete
// 8-bit truecolour PNG file (no alpha, no palette, not interlaced) in memory. Each row gets
// the PNG filter with the smallest sum of absolute byte values, and all rows go through the
// library's Deflate encoder into one IDAT chunk.
#pragma once

#include <base/types.h>

struct KQPixmap;

class IKQImageEncoderPNG {
public:
    virtual ~IKQImageEncoderPNG() = default;

    // Encodes px and returns the file through data and size. The bytes belong to the encoder
    // and stay valid until the next Encode or the encoder's destruction. quick selects the
    // faster Deflate search; the file format is the same.
    virtual void Encode(const KQPixmap& px, const void*& data, uint32& size, bool quick) = 0;
};

// A new encoder, owned by the caller.
IKQImageEncoderPNG* KQCreateImageEncoderPNG();

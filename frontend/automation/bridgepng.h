// The bridge's own PNG writer: truecolour images in uncompressed ("stored") Deflate blocks, so it
// needs no compression library and the size of its output is known before it starts.
#pragma once

#include <base/types.h>

#include <cstddef>
#include <vector>

namespace QVBridge {

// The whole file for width x height pixels: 8 + 25 + (12 + Z) + 12 bytes, where the raw image is
// R = height x (1 + 3 x width) bytes and its zlib stream Z = 2 + R + 5 x ceil(R / 65535) + 4.
size_t PngFileSize(uint32 width, uint32 height);

// Appends a complete PNG file to out. The pixels are width x height 32-bit values, rows of exactly
// width pixels from the top, red in bits 16-23, green in 8-15 and blue in 0-7; width and height
// are positive.
void EncodePng(const uint32* pixels, uint32 width, uint32 height, std::vector<uint8>& out);

// One chunk: the data length and the type big-endian, the data, then the checksum over the type
// and the data.
void PngWriteChunk(std::vector<uint8>& out, const char type[4], const uint8* data, size_t length);
void PngWriteBE32(std::vector<uint8>& out, uint32 value);
// The CRC-32 of ISO 3309 as PNG uses it, continued from crc (0 to start).
uint32 PngCrc32(const uint8* data, size_t length, uint32 crc = 0);

}  // namespace QVBridge

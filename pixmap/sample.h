// Single colours out of a pixmap of any format: the colour of one pixel, a bilinearly filtered
// colour at a sub-pixel position, bilinear filters over one plane, and the conversions of one
// colour between RGB (0x00RRGGBB) and YCbCr in Rec. 601 or Rec. 709, limited or full range.
//
// Sub-pixel positions count 1/256 of a pixel with pixel i's centre at 256 * i + 128. A filter
// takes 128 off, floors the position at 0 and clamps it to the last sample, whose neighbour is
// then itself: nothing outside the image is ever blended in.
#pragma once

#include <base/types.h>

#include <cstddef>

struct KQPixmap;

// Integer conversion with 16 fraction bits, each channel clamped to 0..255.
uint32 KQConvertYCbCrToRGB(uint8 y, uint8 cb, uint8 cr, bool use709, bool fullRange);

// Packed YCbCr 0x00CrYYCb (the byte order of one XVYU pixel). The one-argument form is Rec. 601
// limited range and ignores the top byte of rgb.
uint32 KQConvertRGBToYCbCr(uint32 rgb);
uint32 KQConvertRGBToYCbCr(uint8 r, uint8 g, uint8 b, bool use709, bool fullRange);

// The colour of pixel (x, y), the position clamped into the image. Palette entries and
// XRGB8888/ARGB8888 words come back whole, top byte included; Y8 is scaled from limited range.
// 0 for an empty pixmap.
uint32 KQPixmapSample(const KQPixmap& px, int x, int y);

// Bilinear sample at (x, y) in 1/256 pixel as 0x00RRGGBB. Palette and RGB formats blend the
// four neighbouring pixels byte by byte (the top byte too); YCbCr formats filter their planes
// at each format's chroma siting and convert in single precision.
uint32 KQPixmapInterpolateSampleRGB24(const KQPixmap& px, int x, int y);

// Bilinear filters over a w x h plane of bytes: rounded to 8 bits, or unrounded as 8.16 fixed
// point (sample * 65536). The x2 and x4 forms read every second or fourth byte, for one
// component of an interleaved row. The 16F form filters half-precision samples.
uint8 KQPixmapInterpolateSample8(const void* data, ptrdiff_t pitch, uint32 w, uint32 h, int x, int y);
uint32 KQPixmapInterpolateSample8To24(const void* data, ptrdiff_t pitch, uint32 w, uint32 h, int x, int y);
uint32 KQPixmapInterpolateSample8x2To24(const void* data, ptrdiff_t pitch, uint32 w, uint32 h, int x, int y);
uint32 KQPixmapInterpolateSample8x4To24(const void* data, ptrdiff_t pitch, uint32 w, uint32 h, int x, int y);
float KQPixmapInterpolateSample16F(const void* data, ptrdiff_t pitch, uint32 w, uint32 h, int x, int y);

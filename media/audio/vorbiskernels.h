// Inner loops of the Ogg Vorbis decoder: the Ogg page CRC, floor-1 line rendering, square-polar
// channel decoupling, windowed overlap-add, residue de-interleaving and float-to-16-bit
// conversion. Each kernel has a dispatching entry (no suffix), an SSE2 form and a portable
// scalar form with identical results; the CRC has a carry-less-multiply form instead, chosen
// at each call from the enabled processor extensions.
#pragma once

#include <base/types.h>

// The 256-entry floor-1 inverse-dB table of the Vorbis I format.
extern const float g_QVVorbisInverseDbTable[256];

// CRC-32 of Ogg pages: polynomial 0x04C11DB7, most significant bit first, initial value 0,
// no final inversion. Entry i is the CRC of the single byte i.
struct QVVorbisCrcTable {
    static const uint32 sTable[256];
};

// The CRC of the bytes of a followed by the bytes of b.
uint32 QVVorbisComputeCRC(const void* a, size_t alen, const void* b, size_t blen);
// Continue a CRC over more bytes. The carry-less-multiply form needs SSSE3 and PCLMULQDQ.
uint32 QVVorbisUpdateCRC_Scalar(uint32 crc, const void* data, size_t len);
uint32 QVVorbisUpdateCRC_SSSE3_CLMUL(uint32 crc, const void* data, size_t len);

// v[x] *= inverse-dB[y] along the floor-1 line from (x0, y0) to (x1, y1), for x0 <= x <
// min(x1, n). y0 and y1 are at most 255.
void QVVorbisRenderFloorLine(uint32 x0, uint32 y0, uint32 x1, uint32 y1, float* v, uint32 n);
void QVVorbisRenderFloorLine_SSE2(uint32 x0, uint32 y0, uint32 x1, uint32 y1, float* v, uint32 n);
void QVVorbisRenderFloorLine_Scalar(uint32 x0, uint32 y0, uint32 x1, uint32 y1, float* v, uint32 n);

// Square-polar inverse coupling of n (magnitude, angle) pairs in place.
void QVVorbisDecoupleChannels(float* magnitude, float* angle, uint32 n);
void QVVorbisDecoupleChannels_SSE2(float* magnitude, float* angle, uint32 n);
void QVVorbisDecoupleChannels_Scalar(float* magnitude, float* angle, uint32 n);

// Windowed overlap of the 2c values at cur with the c saved values at prev, in place; prev
// receives cur's first c values. The SSE2 form needs c to be a multiple of 4.
void QVVorbisOverlapAdd(float* cur, float* prev, const float* window, size_t c);
void QVVorbisOverlapAdd_SSE2(float* cur, float* prev, const float* window, size_t c);
void QVVorbisOverlapAdd_Scalar(float* cur, float* prev, const float* window, size_t c);

// dst[j][k] = src[k * channels + j]. The two-channel forms need count to be a multiple of 4.
void QVVorbisDeinterleaveResidue(float* const* dst, const float* src, size_t count, size_t channels);
void QVVorbisDeinterleaveResidue2_SSE2(float* const* dst, const float* src, size_t count);
void QVVorbisDeinterleaveResidue2_Scalar(float* const* dst, const float* src, size_t count);

// round(clamp(x, -1, 1) * 32767), ties to even: n samples, n interleaved frames, or n samples
// each written twice.
void QVVorbisConvertF32ToS16(sint16* dst, const float* src, size_t n);
void QVVorbisConvertF32ToS16_SSE2(sint16* dst, const float* src, size_t n);
void QVVorbisConvertF32ToS16_Scalar(sint16* dst, const float* src, size_t n);
void QVVorbisConvertF32ToS16x2(sint16* dst, const float* left, const float* right, size_t n);
void QVVorbisConvertF32ToS16x2_SSE2(sint16* dst, const float* left, const float* right, size_t n);
void QVVorbisConvertF32ToS16x2_Scalar(sint16* dst, const float* left, const float* right, size_t n);
void QVVorbisConvertF32ToS16Rep2(sint16* dst, const float* src, size_t n);
void QVVorbisConvertF32ToS16Rep2_SSE2(sint16* dst, const float* src, size_t n);
void QVVorbisConvertF32ToS16Rep2_Scalar(sint16* dst, const float* src, size_t n);

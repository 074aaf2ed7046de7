// The fixed-point kernel tables of high-quality NTSC and PAL artifacting and the line routines
// that add them up. Each palette index's filter response is stored per pixel phase, so that a
// line costs one table row per pixel and a few 16-bit additions.
//
// Two forms exist. The vector form keeps one signed 16-bit sample per output pixel, in rows of
// whole 8-lane vectors. The portable form keeps two samples per 32-bit word as the two's
// complement sum high * 65536 + low (a negative low sample borrows from the high half) and adds
// whole words; its accumulators start every lane at a bias so that no lane goes negative. The
// builders write the form that SSE2_enabled selects, and the kernels read the same form.
#pragma once

#include <base/types.h>

// NTSC, one set per channel. Samples carry 4 fraction bits: an output byte is the sum >> 4.
struct QVNTSCVectorChannelTables {
    // A pixel at position 0..3 of a group of four, aligned to the group's first sample.
    alignas(16) sint16 mNTSCAccumTable[256][4][32];
    // Positions 0 + 1 and 2 + 3 of one value, for lines whose pixels come in equal pairs.
    alignas(16) sint16 mNTSCTwinTable[256][2][32];
    // All four positions of one value.
    alignas(16) sint16 mNTSCSolidTable[256][32];
};

struct QVNTSCPortableChannelTables {
    // [value][pixel parity][word]: the even pixel's kernel in words 0..9, the odd pixel's,
    // which starts two samples later, in words 1..10.
    alignas(16) uint32 mNTSCPortableTable[256][2][12];
    // Both parities of one value, word by word.
    alignas(16) uint32 mNTSCPortableTwinTable[256][12];
};

// PAL, per line parity, value and pixel phase (index mod 8). Samples carry 6 fraction bits.
struct QVPALVectorTables {
    alignas(16) sint16 mPALLumaTable[2][256][8][16];
    alignas(16) sint16 mPALChromaUTable[2][256][8][32];
    alignas(16) sint16 mPALChromaVTable[2][256][8][32];
    // Phases 2p + 2p + 1 of one value.
    alignas(16) sint16 mPALLumaTwinTable[2][256][4][16];
    alignas(16) sint16 mPALChromaUTwinTable[2][256][4][32];
    alignas(16) sint16 mPALChromaVTwinTable[2][256][4][32];
};

struct QVPALPortableTables {
    alignas(16) uint32 mPALLumaPortableTable[2][256][8][4];
    alignas(16) uint32 mPALChromaUPortableTable[2][256][8][12];
    alignas(16) uint32 mPALChromaVPortableTable[2][256][8][12];
};

// Only one set is valid at a time.
union QVArtifactKernelTables {
    QVNTSCVectorChannelTables mNTSC[3];  // red, green, blue
    QVNTSCPortableChannelTables mNTSCPortable[3];
    QVPALVectorTables mPAL;
    QVPALPortableTables mPALPortable;
};

// The decoder's chroma low-pass of high-quality NTSC on a three-sample burst: out[n] for n = 0..10,
// scaled so that the DC gain is 1/4.
void QVFilterNTSCChromaBurst(const float (&in)[3], float (&out)[11]);

// ---- NTSC line routines ------------------------------------------------------------------------
// Accumulation of one channel over n source pixels (a multiple of 4) with that channel's
// QVNTSCVectorChannelTables: out receives 8 * (n / 4) + 16 bytes, each saturate(sum >> 4). The
// twin form reads pixels 0 and 2 of each group.
void QVArtifactNTSCAccum_SSE2(void* out, const void* table, const void* src, uint32 n);
void QVArtifactNTSCAccumTwin_SSE2(void* out, const void* table, const void* src, uint32 n);
// 2n pixels blue | green << 8 | red << 16 | green << 24 from three byte lines.
void QVArtifactNTSCFinal_SSE2(void* dst, const void* r, const void* g, const void* b, uint32 n);

// ---- PAL line routines ---------------------------------------------------------------------------
// Accumulation over n entries with one parity's table of one kind (for the twin forms, the twin
// table). The portable forms add to words biased by the caller; the vector forms write 8-lane
// blocks of signed samples (n / 4 + 1 luma blocks, n / 4 + 3 chroma blocks; n a multiple of 8).
void QVArtifactPALLuma(uint32* acc, const uint8* src, uint32 n, const uint32* table);
void QVArtifactPALChroma(uint32* acc, const uint8* src, uint32 n, const uint32* table);
void QVArtifactPALLuma_SSE2(uint32* acc, const uint8* src, uint32 n, const uint32* table);
void QVArtifactPALLumaTwin_SSE2(uint32* acc, const uint8* src, uint32 n, const uint32* table);
void QVArtifactPALChroma_SSE2(uint32* acc, const uint8* src, uint32 n, const uint32* table);
void QVArtifactPALChromaTwin_SSE2(uint32* acc, const uint8* src, uint32 n, const uint32* table);
// 2n pixels from luma and chroma samples (already offset to the first output pixel), summing
// each chroma sample with the previous line's and keeping the current one for the next line.
void QVArtifactPALFinal(uint32* dst, const uint32* y, const uint32* u, const uint32* v, uint32* prevU,
                        uint32* prevV, uint32 n);
void QVArtifactPALFinal_SSE2(uint32* dst, const uint32* y, const uint32* u, const uint32* v, uint32* prevU,
                             uint32* prevV, uint32 n);
// 2n pixels through the monochrome ramp.
void QVArtifactPALFinalMono(uint32* dst, const uint32* y, uint32 n, const uint32* ramp);
void QVArtifactPALFinalMono_SSE2(uint32* dst, const uint32* y, uint32 n, const uint32* ramp);

// PAL blending of n 32-bit pixels in place against the previous line in delay (which takes the
// new line); byte 3 of every pixel holds its luma. expand converts extended-range input.
void QVArtifactPAL32(void* line, void* delay, uint32 n, bool expand);
void QVArtifactPAL32_SSE2(void* line, void* delay, uint32 n, bool expand);

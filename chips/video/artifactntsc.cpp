// NTSC line kernels. The standard kernel finds artifact colour where a hires pixel's luma stands
// out from both neighbours (a step at an even pixel has the opposite subcarrier phase of one at
// an odd pixel); the high-quality kernel adds up each pixel's decoder response from the tables.
#include <chips/video/artifacting.h>

#include <base/cpufeatures.h>

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr uint32 kNTSCHiGroups = 114;
constexpr uint32 kNTSCHiBytes = 8 * kNTSCHiGroups + 16;  // per channel, vector form
constexpr uint32 kNTSCHiWords = 472;                     // per channel, portable form
// The high-quality output lags the input by eight pixels.
constexpr uint32 kNTSCHiDelay = 8;

uint32 NTSCClampByte(sint32 v) {
    return v < 0 ? 0 : (uint32)std::min(v, 255);
}

// A portable lane (biased by 0x8000) to an output byte, rounding.
uint32 NTSCPortableLaneToByte(uint32 lane) {
    return lane < 0x7FF8 ? 0 : std::min((lane - 0x7FF8) >> 4, 255u);
}

uint32 NTSCPortableLane(const uint32* words, uint32 lane) {
    return (words[lane >> 1] >> (16 * (lane & 1))) & 0xFFFF;
}

// The standard kernel's output: pixels without artifact strength from the palette, the others
// from the hue, luma and strength tables, each channel byte passed through map.
template <class Map>
void NTSCArtifactPixels(uint32* dst, const uint8* src, const sint8* strength, const uint8* luma,
                        const uint32* palette, const sint16 (*chromaTable)[4], const sint16* lumaTable,
                        const sint16 (*artifactTable)[4], Map map) {
    for (uint32 i = 0; i < 456; ++i) {
        if (!strength[i]) {
            dst[i] = palette[src[i]];
            continue;
        }
        const sint16* chroma = chromaTable[src[i] >> 4];
        const sint16* artifact = artifactTable[strength[i] + 15];
        const sint32 y = lumaTable[luma[i]];
        uint32 c = 0;
        for (int k = 0; k < 3; ++k)
            c |= map(NTSCClampByte((chroma[k] + y + artifact[k]) >> 6)) << (8 * k);
        dst[i] = c;
    }
}

// Pixel 2i adds its even-phase row at word 2i, pixel 2i + 1 its odd-phase row, which starts
// one word later, at the same base.
void AccumulateNTSCPortableLine(uint32* acc, const uint32 table[][2][12], const uint8* src, uint32 n) {
    for (uint32 i = 0; i < n; ++i) {
        const uint32* even = table[src[2 * i]][0];
        const uint32* odd = table[src[2 * i + 1]][1];
        uint32* a = acc + 2 * i;
        for (int w = 0; w <= 10; ++w)
            a[w] += even[w];
        for (int w = 1; w <= 11; ++w)
            a[w] += odd[w];
    }
}

void AccumulateNTSCPortableTwinLine(uint32* acc, const uint32 table[][12], const uint8* src, uint32 n) {
    for (uint32 i = 0; i < n; ++i) {
        const uint32* row = table[src[2 * i]];
        uint32* a = acc + 2 * i;
        for (int w = 0; w < 12; ++w)
            a[w] += row[w];
    }
}

}  // namespace

#if defined(__SSE2__)
namespace {

inline void StoreNTSCBlock(uint8* out, __m128i sum) {
    const __m128i v = _mm_srai_epi16(sum, 4);
    _mm_storel_epi64((__m128i*)out, _mm_packus_epi16(v, v));
}

inline __m128i NTSCAdd(__m128i a, __m128i b) {
    return _mm_add_epi16(a, b);
}

}  // namespace

namespace {

// Source entries four at a time into 8-sample blocks: each group adds three vectors per row to
// the block it completes and the two after it. The twin form reads entries 0 and 2 of a group
// (pairs of equal pixels) from the pair table. A group of one colour takes the solid-run row,
// one lookup instead of two or four.
template <bool kTwin>
void AccumulateNTSCBlocks(void* out, const void* table, const void* src, uint32 n) {
    constexpr int kRows = kTwin ? 2 : 4;
    const QVNTSCVectorChannelTables& t = *(const QVNTSCVectorChannelTables*)table;
    const uint8* s = (const uint8*)src;
    uint8* o = (uint8*)out;
    __m128i next = _mm_setzero_si128();
    __m128i after = _mm_setzero_si128();

    for (uint32 g = 0; g < n; g += 4, o += 8) {
        uint32 four;
        memcpy(&four, s + g, 4);
        const bool solid = kTwin ? s[g] == s[g + 2] : four == (four & 0xFF) * 0x01010101u;
        __m128i sums[3];
        if (solid) {
            const __m128i* r = (const __m128i*)t.mNTSCSolidTable[s[g]];
            sums[0] = r[0];
            sums[1] = r[1];
            sums[2] = r[2];
        } else {
            sums[0] = sums[1] = sums[2] = _mm_setzero_si128();
#pragma GCC unroll 4
            for (int k = 0; k < kRows; ++k) {
                const uint8 v = s[g + (4 / kRows) * k];
                const __m128i* r =
                    (const __m128i*)(kTwin ? t.mNTSCTwinTable[v][k] : t.mNTSCAccumTable[v][k]);
#pragma GCC unroll 3
                for (int j = 0; j < 3; ++j)
                    sums[j] = NTSCAdd(sums[j], r[j]);
            }
        }
        StoreNTSCBlock(o, NTSCAdd(next, sums[0]));
        next = NTSCAdd(after, sums[1]);
        after = sums[2];
    }
    StoreNTSCBlock(o, next);
    StoreNTSCBlock(o + 8, after);
}

}  // namespace

void QVArtifactNTSCAccum_SSE2(void* out, const void* table, const void* src, uint32 n) {
    AccumulateNTSCBlocks<false>(out, table, src, n);
}

void QVArtifactNTSCAccumTwin_SSE2(void* out, const void* table, const void* src, uint32 n) {
    AccumulateNTSCBlocks<true>(out, table, src, n);
}

void QVArtifactNTSCFinal_SSE2(void* dst, const void* r, const void* g, const void* b, uint32 n) {
    const uint8* rs = (const uint8*)r;
    const uint8* gs = (const uint8*)g;
    const uint8* bs = (const uint8*)b;
    uint32* d = (uint32*)dst;
    const uint32 pixels = 2 * n;
    uint32 i = 0;
    for (; i + 16 <= pixels; i += 16) {
        const __m128i rv = _mm_loadu_si128((const __m128i*)(rs + i));
        const __m128i gv = _mm_loadu_si128((const __m128i*)(gs + i));
        const __m128i bv = _mm_loadu_si128((const __m128i*)(bs + i));
        const __m128i bgLo = _mm_unpacklo_epi8(bv, gv);
        const __m128i bgHi = _mm_unpackhi_epi8(bv, gv);
        const __m128i rgLo = _mm_unpacklo_epi8(rv, gv);
        const __m128i rgHi = _mm_unpackhi_epi8(rv, gv);
        _mm_storeu_si128((__m128i*)(d + i), _mm_unpacklo_epi16(bgLo, rgLo));
        _mm_storeu_si128((__m128i*)(d + i + 4), _mm_unpackhi_epi16(bgLo, rgLo));
        _mm_storeu_si128((__m128i*)(d + i + 8), _mm_unpacklo_epi16(bgHi, rgHi));
        _mm_storeu_si128((__m128i*)(d + i + 12), _mm_unpackhi_epi16(bgHi, rgHi));
    }
    for (; i < pixels; ++i)
        d[i] = bs[i] | ((uint32)gs[i] << 8) | ((uint32)rs[i] << 16) | ((uint32)gs[i] << 24);
}
#endif

void QVArtifactingEngine::ArtifactNTSC(uint32* dst, const uint8* src, bool lineHires) {
    // Artifacts come from luma detail finer than a colour clock, which only hires lines have.
    if (!lineHires) {
        BlitNoArtifacts(dst, src, false);
        return;
    }

    // Each edge entry compares against itself.
    uint8 l[458];
    for (uint32 i = 0; i < 456; ++i)
        l[i + 1] = src[i] & 15;
    l[0] = l[1];
    l[457] = l[456];

    sint8 strength[456];
    uint8 luma[456];
    bool any = false;
    for (uint32 i = 0; i < 456; ++i) {
        const sint32 a = l[i];
        const sint32 b = l[i + 1];
        const sint32 c = l[i + 2];
        sint32 d = 0;
        if (b < std::min(a, c))
            d = b - std::min(a, c);
        else if (b > std::max(a, c))
            d = b - std::max(a, c);
        strength[i] = (sint8)(i & 1 ? -d : d);
        luma[i] = (uint8)(d ? (a + 2 * b + c + 2) >> 2 : b);
        any |= d != 0;
    }

    if (!any) {
        BlitNoArtifacts(dst, src, true);
        return;
    }

    if (!mbHasColorMatrix && !mbGammaIsIdentity && !mbBypassColorCorrection && !mbExtendedRangeOutput) {
        // Gamma straight from the sums.
        NTSCArtifactPixels(dst, src, strength, luma, mPaletteCorrected, mChromaTable, mLumaTable, mArtifactTable,
                           [this](uint32 c) { return (uint32)mGammaTable[c]; });
        return;
    }

    NTSCArtifactPixels(dst, src, strength, luma, mActivePalette, mActiveChromaTable, mActiveLumaTable,
                       mActiveArtifactTable, [](uint32 c) { return c; });
    if (!mbBypassColorCorrection && mbHasColorMatrix)
        ColorCorrect((uint8*)dst, 456);
}

void QVArtifactingEngine::ArtifactNTSCHi(uint32* dst, const uint8* src, bool lineHires, bool fullWidth) {
    const uint32 first = fullWidth ? 0 : 128;
    const uint32 count = fullWidth ? 912 : 768;
    const bool mono = mbMonoOutput && !mbMonoPersistence;

    if (SSE2_enabled) {
#if defined(__SSE2__)
        alignas(16) uint8 acc[3][kNTSCHiBytes];
        // Monochrome tables carry the luma in every channel; red alone serves.
        for (int ch = 0; ch < (mono ? 1 : 3); ++ch) {
            if (lineHires)
                QVArtifactNTSCAccum_SSE2(acc[ch], &mKernelTables.mNTSC[ch], src, 456);
            else
                QVArtifactNTSCAccumTwin_SSE2(acc[ch], &mKernelTables.mNTSC[ch], src, 456);
        }
        if (mono) {
            for (uint32 j = first; j < first + count; ++j)
                dst[j] = mMonoRamp[acc[0][j + kNTSCHiDelay]];
        } else {
            const uint32 o = first + kNTSCHiDelay;
            QVArtifactNTSCFinal_SSE2(dst + first, acc[0] + o, acc[1] + o, acc[2] + o, count / 2);
        }
#endif
    } else {
        uint32 acc[3][kNTSCHiWords];
        for (int ch = 0; ch < (mono ? 1 : 3); ++ch) {
            for (uint32& w : acc[ch])
                w = 0x80008000;
            const QVNTSCPortableChannelTables& t = mKernelTables.mNTSCPortable[ch];
            if (lineHires)
                AccumulateNTSCPortableLine(acc[ch], t.mNTSCPortableTable, src, 228);
            else
                AccumulateNTSCPortableTwinLine(acc[ch], t.mNTSCPortableTwinTable, src, 228);
        }
        if (mono) {
            for (uint32 j = first; j < first + count; ++j) {
                const sint32 t = ((sint32)NTSCPortableLane(acc[0], j + kNTSCHiDelay) - 0x7FF8) >> 4;
                dst[j] = mMonoRamp[t <= 0 ? 0 : std::min(t, 255)];
            }
        } else {
            for (uint32 j = first; j < first + count; ++j) {
                const uint32 lane = j + kNTSCHiDelay;
                dst[j] = NTSCPortableLaneToByte(NTSCPortableLane(acc[2], lane)) |
                         (NTSCPortableLaneToByte(NTSCPortableLane(acc[1], lane)) << 8) |
                         (NTSCPortableLaneToByte(NTSCPortableLane(acc[0], lane)) << 16);
            }
        }
    }

    if (fullWidth)
        CorrectKernelOutput(dst, 912);
    else
        CorrectKernelOutput(dst + 136, 752);
}

// PAL line kernels. A PAL decoder averages the colour-difference signals of two successive lines
// (the delay line), which cancels the phase errors that NTSC shows as hue shifts; each pixel
// keeps its own luma. The simple kernels do that on palette colours or 32-bit pixels, the
// high-quality kernel on the modelled encoder/decoder responses from the tables.
#include <chips/video/artifacting.h>

#include <base/cpufeatures.h>

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr uint32 kPALHiEntries = 472;     // two leading zero pixels, the line, zero padding
constexpr uint32 kPALHiLumaWords = 476;   // portable accumulators
constexpr uint32 kPALHiChromaWords = 488;
constexpr uint32 kPALHiLumaDelay = 8;     // output pixel j reads luma sample j + 8
constexpr uint32 kPALHiChromaDelay = 16;  // and chroma sample j + 16
constexpr uint32 kPALHiChromaBias = 0x2000;

uint32 PALClampByte(sint32 v) {
    return v < 0 ? 0 : (uint32)std::min(v, 255);
}

// One pixel of the 32-bit kernel: the average of both lines' colour corrected by the luma
// difference, so that the pixel keeps its own luma.
uint32 BlendPAL32Pixel(uint32 c, uint32 p, bool expand) {
    const sint32 dY = (sint32)(c >> 24) - (sint32)(p >> 24);
    uint32 out = c & 0xFF000000;
    for (int k = 0; k < 24; k += 8) {
        const sint32 s = (sint32)((c >> k) & 0xFF) + (sint32)((p >> k) & 0xFF) + dY;
        const sint32 v = expand ? ((s + 1) & ~1) - 128 : (s + 1) >> 1;
        out |= PALClampByte(v) << k;
    }
    return out;
}

}  // namespace

void QVArtifactPALLuma(uint32* acc, const uint8* src, uint32 n, const uint32* table) {
    const uint32(*t)[8][4] = (const uint32(*)[8][4])table;
    for (uint32 i = 0; i < n; ++i) {
        const uint32* row = t[src[i]][i & 7];
        for (int w = 0; w < 4; ++w)
            acc[i + w] += row[w];
    }
}

void QVArtifactPALChroma(uint32* acc, const uint8* src, uint32 n, const uint32* table) {
    const uint32(*t)[8][12] = (const uint32(*)[8][12])table;
    for (uint32 i = 0; i < n; ++i) {
        const uint32* row = t[src[i]][i & 7];
        for (int w = 0; w < 12; ++w)
            acc[i + w] += row[w];
    }
}

void QVArtifactPALFinal(uint32* dst, const uint32* y, const uint32* u, const uint32* v, uint32* prevU,
                        uint32* prevV, uint32 n) {
    for (uint32 i = 0; i < n; ++i) {
        const uint32 uw = u[i];
        const uint32 vw = v[i];
        for (int half = 0; half < 2; ++half) {
            const int shift = 16 * half;
            const sint32 yl = (sint32)((y[i] >> shift) & 0xFFFF);
            const sint32 uSum = (sint32)((uw >> shift) & 0xFFFF) + (sint32)((prevU[i] >> shift) & 0xFFFF);
            const sint32 vSum = (sint32)((vw >> shift) & 0xFFFF) + (sint32)((prevV[i] >> shift) & 0xFFFF);
            // Lanes: luma biased by 0x4000, each chroma sum by 0x4000 (two lines of 0x2000);
            // half a step rounds, as the vector form's luma tables do and green does here.
            const uint32 blue = PALClampByte((yl + uSum - 0x7FE0) >> 6);
            const uint32 red = PALClampByte((yl + vSum - 0x7FE0) >> 6);
            const uint32 green = PALClampByte((16384 * yl - 3182 * uSum - 8346 * vSum - 0x4B60000) >> 20);
            dst[2 * i + half] = blue | (green << 8) | (red << 16);
        }
        prevU[i] = uw;
        prevV[i] = vw;
    }
}

void QVArtifactPALFinalMono(uint32* dst, const uint32* y, uint32 n, const uint32* ramp) {
    for (uint32 i = 0; i < 2 * n; ++i) {
        const sint32 lane = (sint32)((y[i >> 1] >> (16 * (i & 1))) & 0xFFFF);
        // Half a step rounds, as in the vector form, whose tables carry it.
        dst[i] = ramp[std::clamp((std::min(lane, 0x7FFF) - 0x4000 + 32) >> 6, 0, 255)];
    }
}

void QVArtifactPAL32(void* line, void* delay, uint32 n, bool expand) {
    uint32* l = (uint32*)line;
    uint32* d = (uint32*)delay;
    for (uint32 i = 0; i < n; ++i) {
        const uint32 c = l[i];
        l[i] = BlendPAL32Pixel(c, d[i], expand);
        d[i] = c;
    }
}

#if defined(__SSE2__)
namespace {

inline __m128i PALAdd(__m128i a, __m128i b) {
    return _mm_add_epi16(a, b);
}

// Extended range to normal: 2 * (x - 64), saturated.
inline __m128i ExpandPALRange(__m128i x) {
    const __m128i t = _mm_subs_epu8(x, _mm_set1_epi8(64));
    return _mm_adds_epu8(t, t);
}

}  // namespace

namespace {

// Entry e adds its rows of kVectors vectors to the 8-lane blocks e / 4 and onward; a group of
// four entries completes one block, and the pending blocks follow the last group. The twin
// tables hold phase pairs, read at entries 0 and 2 of a group. Eight entries per step (n is a
// multiple of 8), so that every row's phase is a constant.
template <int kVectors, bool kTwin>
void AccumulatePALBlocks(uint32* acc, const uint8* src, uint32 n, const uint32* table) {
    constexpr int kPositions = kTwin ? 4 : 8;
    constexpr int kRows = kTwin ? 2 : 4;
    const sint16(*t)[kPositions][8 * kVectors] = (const sint16(*)[kPositions][8 * kVectors])table;
    __m128i* out = (__m128i*)acc;
    __m128i pending[kVectors - 1];
    for (__m128i& p : pending)
        p = _mm_setzero_si128();

    for (uint32 g = 0; g < n; g += 8) {
#pragma GCC unroll 2
        for (int half = 0; half < 2; ++half) {
            const uint8* e = src + g + 4 * half;
            const __m128i* rows[kRows];
#pragma GCC unroll 4
            for (int r = 0; r < kRows; ++r)
                rows[r] = (const __m128i*)t[e[(4 / kRows) * r]][half * kRows + r];
#pragma GCC unroll 4
            for (int v = 0; v < kVectors; ++v) {
                __m128i sum = v < kVectors - 1 ? pending[v] : _mm_setzero_si128();
#pragma GCC unroll 4
                for (int r = 0; r < kRows; ++r)
                    sum = PALAdd(sum, rows[r][v]);
                if (v == 0)
                    out[(g >> 2) + half] = sum;
                else
                    pending[v - 1] = sum;
            }
        }
    }
    for (int v = 0; v < kVectors - 1; ++v)
        out[(n >> 2) + v] = pending[v];
}

}  // namespace

void QVArtifactPALLuma_SSE2(uint32* acc, const uint8* src, uint32 n, const uint32* table) {
    AccumulatePALBlocks<2, false>(acc, src, n, table);
}

void QVArtifactPALLumaTwin_SSE2(uint32* acc, const uint8* src, uint32 n, const uint32* table) {
    AccumulatePALBlocks<2, true>(acc, src, n, table);
}

void QVArtifactPALChroma_SSE2(uint32* acc, const uint8* src, uint32 n, const uint32* table) {
    AccumulatePALBlocks<4, false>(acc, src, n, table);
}

void QVArtifactPALChromaTwin_SSE2(uint32* acc, const uint8* src, uint32 n, const uint32* table) {
    AccumulatePALBlocks<4, true>(acc, src, n, table);
}

void QVArtifactPALFinal_SSE2(uint32* dst, const uint32* y, const uint32* u, const uint32* v, uint32* prevU,
                             uint32* prevV, uint32 n) {
    const __m128i* ys = (const __m128i*)y;
    const __m128i* us = (const __m128i*)u;
    const __m128i* vs = (const __m128i*)v;
    __m128i* pu = (__m128i*)prevU;
    __m128i* pv = (__m128i*)prevV;
    __m128i* out = (__m128i*)dst;
    const __m128i kGreenU = _mm_set1_epi16(-12728);
    const __m128i kGreenV = _mm_set1_epi16(32152);

    // Eight pixels per step; the sums saturate rather than wrap, so that an overflowing bright
    // colour stays bright.
    for (uint32 i = 0; i < n / 4; ++i) {
        const __m128i yv = _mm_loadu_si128(ys + i);
        const __m128i uv = _mm_loadu_si128(us + i);
        const __m128i vv = _mm_loadu_si128(vs + i);
        const __m128i uSum = _mm_adds_epi16(uv, _mm_loadu_si128(pu + i));
        const __m128i vSum = _mm_adds_epi16(vv, _mm_loadu_si128(pv + i));
        _mm_storeu_si128(pu + i, uv);
        _mm_storeu_si128(pv + i, vv);

        const __m128i blue = _mm_srai_epi16(_mm_adds_epi16(yv, uSum), 6);
        const __m128i red = _mm_srai_epi16(_mm_adds_epi16(yv, vSum), 6);
        const __m128i greenDiff = _mm_adds_epi16(_mm_mulhi_epi16(uSum, kGreenU),
                                                 _mm_subs_epi16(_mm_mulhi_epi16(vSum, kGreenV), vSum));
        const __m128i green = _mm_srai_epi16(_mm_adds_epi16(yv, greenDiff), 6);

        const __m128i b8 = _mm_packus_epi16(blue, blue);
        const __m128i g8 = _mm_packus_epi16(green, green);
        const __m128i r8 = _mm_packus_epi16(red, red);
        const __m128i bg = _mm_unpacklo_epi8(b8, g8);
        const __m128i rg = _mm_unpacklo_epi8(r8, g8);
        _mm_storeu_si128(out + 2 * i, _mm_unpacklo_epi16(bg, rg));
        _mm_storeu_si128(out + 2 * i + 1, _mm_unpackhi_epi16(bg, rg));
    }
}

void QVArtifactPALFinalMono_SSE2(uint32* dst, const uint32* y, uint32 n, const uint32* ramp) {
    const sint16* lanes = (const sint16*)y;
    for (uint32 i = 0; i < 2 * n; ++i)
        dst[i] = ramp[std::clamp(lanes[i] >> 6, 0, 255)];  // the tables carry half a step
}

void QVArtifactPAL32_SSE2(void* line, void* delay, uint32 n, bool expand) {
    uint32* l = (uint32*)line;
    uint32* d = (uint32*)delay;
    const __m128i zero = _mm_setzero_si128();
    uint32 i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128i c = _mm_loadu_si128((const __m128i*)(l + i));
        const __m128i p = _mm_loadu_si128((const __m128i*)(d + i));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(c, p)) == 0xFFFF) {
            // A line like the one before: nothing to average.
            if (expand)
                _mm_storeu_si128((__m128i*)(l + i), ExpandPALRange(c));
            continue;
        }
        _mm_storeu_si128((__m128i*)(d + i), c);

        const __m128i avg = _mm_avg_epu8(c, p);
        __m128i out[2];
        for (int half = 0; half < 2; ++half) {
            const __m128i c16 = half ? _mm_unpackhi_epi8(c, zero) : _mm_unpacklo_epi8(c, zero);
            const __m128i a16 = half ? _mm_unpackhi_epi8(avg, zero) : _mm_unpacklo_epi8(avg, zero);
            // Each pixel's luma (lane 3) against the averaged luma, in all four lanes.
            __m128i dY = _mm_sub_epi16(c16, a16);
            dY = _mm_shufflehi_epi16(_mm_shufflelo_epi16(dY, 0xFF), 0xFF);
            out[half] = _mm_add_epi16(a16, dY);
        }
        __m128i r = _mm_packus_epi16(out[0], out[1]);
        if (expand)
            r = ExpandPALRange(r);
        _mm_storeu_si128((__m128i*)(l + i), r);
    }

    for (; i < n; ++i) {
        const uint32 c = l[i];
        const uint32 p = d[i];
        if (c == p) {
            if (expand) {
                const __m128i r = ExpandPALRange(_mm_cvtsi32_si128((int)c));
                l[i] = (uint32)_mm_cvtsi128_si32(r);
            }
            continue;
        }
        d[i] = c;
        const __m128i c16 = _mm_unpacklo_epi8(_mm_cvtsi32_si128((int)c), zero);
        const __m128i a16 = _mm_unpacklo_epi8(_mm_avg_epu8(_mm_cvtsi32_si128((int)c), _mm_cvtsi32_si128((int)p)), zero);
        const __m128i dY = _mm_shufflelo_epi16(_mm_sub_epi16(c16, a16), 0xFF);
        __m128i r = _mm_packus_epi16(_mm_add_epi16(a16, dY), zero);
        if (expand)
            r = ExpandPALRange(r);
        l[i] = (uint32)_mm_cvtsi128_si32(r);
    }
}
#endif

void QVArtifactingEngine::ClearPALHiDelayLine() {
    if (SSE2_enabled) {
        memset(mPALDelayLine, 0, kPALDelayLineBytes);
    } else {
        // The portable lanes are biased: the neutral chroma of a line before the first.
        uint32 words[kPALDelayLineBytes / 4];
        for (uint32& w : words)
            w = kPALHiChromaBias * 0x10001u;
        memcpy(mPALDelayLine, words, sizeof words);
    }
}

void QVArtifactingEngine::ArtifactPAL8(uint32* dst, const uint8* src) {
    const uint32* palette = mbBypassColorCorrection ? mActivePalette
                            : mbExtendedRangeOutput ? mPaletteCorrectedExtended
                                                    : mPaletteCorrected;
    uint8* prev = mPALDelayLine;
    for (uint32 i = 0; i < 456; ++i) {
        const uint32 c = palette[src[i]];
        const uint32 d = palette[(prev[i] & 0xF0) | (src[i] & 0x0F)];
        dst[i] = (c | d) - (((c ^ d) >> 1) & 0x7F7F7F);
    }
    memcpy(prev, src, 456);
}

void QVArtifactingEngine::ArtifactPALHi(uint32* dst, const uint8* src, bool lineHires, bool oddLine) {
    alignas(16) uint8 x[kPALHiEntries + 8] = {};
    memcpy(x + 2, src, 456);
    const int parity = oddLine ? 1 : 0;
    const bool mono = mbMonoOutput;

    if (SSE2_enabled) {
#if defined(__SSE2__)
        const QVPALVectorTables& t = mKernelTables.mPAL;
        alignas(16) sint16 luma[(kPALHiEntries / 4 + 1) * 8];
        alignas(16) sint16 u[(kPALHiEntries / 4 + 3) * 8];
        alignas(16) sint16 v[(kPALHiEntries / 4 + 3) * 8];
        if (lineHires)
            QVArtifactPALLuma_SSE2((uint32*)luma, x, kPALHiEntries, (const uint32*)t.mPALLumaTable[parity]);
        else
            QVArtifactPALLumaTwin_SSE2((uint32*)luma, x, kPALHiEntries, (const uint32*)t.mPALLumaTwinTable[parity]);

        if (mono) {
            QVArtifactPALFinalMono_SSE2(dst, (const uint32*)(luma + kPALHiLumaDelay), 456, mMonoRamp);
        } else {
            if (lineHires) {
                QVArtifactPALChroma_SSE2((uint32*)u, x, kPALHiEntries, (const uint32*)t.mPALChromaUTable[parity]);
                QVArtifactPALChroma_SSE2((uint32*)v, x, kPALHiEntries, (const uint32*)t.mPALChromaVTable[parity]);
            } else {
                QVArtifactPALChromaTwin_SSE2((uint32*)u, x, kPALHiEntries,
                                             (const uint32*)t.mPALChromaUTwinTable[parity]);
                QVArtifactPALChromaTwin_SSE2((uint32*)v, x, kPALHiEntries,
                                             (const uint32*)t.mPALChromaVTwinTable[parity]);
            }
            uint32* prevU = (uint32*)mPALDelayLine;
            uint32* prevV = prevU + 456;
            QVArtifactPALFinal_SSE2(dst, (const uint32*)(luma + kPALHiLumaDelay), (const uint32*)(u + kPALHiChromaDelay),
                                    (const uint32*)(v + kPALHiChromaDelay), prevU, prevV, 456);
        }
#endif
    } else {
        // No paired tables in this form: pairs run through the full tables.
        const QVPALPortableTables& t = mKernelTables.mPALPortable;
        uint32 luma[kPALHiLumaWords];
        // Word 3 of every table row carries the 0x4000 lane bias; the first three words get it
        // here.
        std::fill(luma, luma + 3, 0x40004000u);
        std::fill(luma + 3, luma + kPALHiLumaWords, 0u);
        QVArtifactPALLuma(luma, x, kPALHiEntries, &t.mPALLumaPortableTable[parity][0][0][0]);

        if (mono) {
            QVArtifactPALFinalMono(dst, luma + kPALHiLumaDelay / 2, 456, mMonoRamp);
        } else {
            uint32 u[kPALHiChromaWords];
            uint32 v[kPALHiChromaWords];
            std::fill(u, u + kPALHiChromaWords, kPALHiChromaBias * 0x10001u);
            std::fill(v, v + kPALHiChromaWords, kPALHiChromaBias * 0x10001u);
            QVArtifactPALChroma(u, x, kPALHiEntries, &t.mPALChromaUPortableTable[parity][0][0][0]);
            QVArtifactPALChroma(v, x, kPALHiEntries, &t.mPALChromaVPortableTable[parity][0][0][0]);
            uint32* prevU = (uint32*)mPALDelayLine;
            uint32* prevV = prevU + 456;
            QVArtifactPALFinal(dst, luma + kPALHiLumaDelay / 2, u + kPALHiChromaDelay / 2, v + kPALHiChromaDelay / 2,
                               prevU, prevV, 456);
        }
    }

    CorrectKernelOutput(dst, 912);
}

void QVArtifactingEngine::ArtifactPAL32(uint32* line, uint32 width) {
    const bool expand = mbExtendedRangeInput && !mbExtendedRangeOutput;
    // The delay line holds 912 pixels; wider lines count as unchanged beyond it.
    const uint32 blended = std::min(width, kMaxLineWidth);
    if (SSE2_enabled) {
#if defined(__SSE2__)
        QVArtifactPAL32_SSE2(line, mPALDelayLine, blended, expand);
#endif
    } else {
        QVArtifactPAL32(line, mPALDelayLine, blended, expand);
    }
    if (expand) {
        for (uint32 i = blended; i < width; ++i)
            line[i] = BlendPAL32Pixel(line[i], line[i], true);
    }
}

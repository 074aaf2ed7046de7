// History and gap-line operations of the artifacting engine: frame blending in byte space or
// squared space, the monochrome phosphor-persistence model, the scanline gap fill, the adaptive
// deinterlacer and the extended-to-normal range conversion. Each has a portable form and an
// SSE2 form; the engine takes the SSE2 form when it is enabled and the rows allow it.
#include <chips/video/artifacting.h>

#include <base/cpufeatures.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace nsArtifactKernels {

// Scales a channel byte to 0..1. The decimal lies a hair above 1/255, so byte 255 may land just
// over 1; the limit applied before each ramp lookup absorbs that.
constexpr float kInv255 = 0.003921569f;

// Byte-wise average of two words, rounded up.
inline uint32 AvgBytes(uint32 a, uint32 b) {
    // a | b is the sum's rounded-up half plus half the differing bits, so subtracting that half
    // leaves the average: 1 and 2 give 3 - 1 = 2. The mask drops the bit that the shift carries in
    // from the next higher byte, and no byte can borrow, since a | b is at least a ^ b.
    return (a | b) - (((a ^ b) >> 1) & 0x7F7F7F7Fu);
}

// History rows are declared as uint32 but hold floats under persistence. Copying the bits avoids
// reading an integer object through a float pointer, which the aliasing rules forbid.
inline float WordToFloat(uint32 v) {
    float f;
    memcpy(&f, &v, sizeof f);
    return f;
}

inline uint32 FloatToWord(float f) {
    uint32 v;
    memcpy(&v, &f, sizeof v);
    return v;
}

// sqrt((a^2 + b^2) / 2) rounded to nearest, exact square root.
inline uint32 LinearMix(uint32 a, uint32 b) {
    // The sum is at most 2 * 255 * 255 = 130050, which a float holds exactly. Bytes 255 and 0 mix
    // to 180, where the byte-space average would give 128.
    const float x = std::sqrt((float)(a * a + b * b) * 0.5f);
    return (uint32)(x + 0.5f);
}

// The square root undoes the squaring in Excitation, so the ramp is indexed by pixel level and not
// by energy: h = 0.25 gives 0.5 * 1023 = 511.5 and entry 512. Negative or not-a-number input
// becomes entry 0 and anything above 1 entry 1023, so the index stays inside the ramp.
inline uint32 RampIndex(float h) {
    const float x = std::fmin(std::sqrt(std::fmax(h, 0.0f)) * 1023.0f, 1023.0f);
    return (uint32)(x + 0.5f);
}

// Only byte 0 counts, so the line must carry its intensity there when it reaches the persistence
// kernels. Squaring turns the level into energy: 128 becomes about 0.252.
inline float Excitation(uint32 pixel) {
    const float v = (float)(pixel & 0xFF) * kInv255;
    return v * v;
}

// One pixel of the persistence model: returns the emitted light and the new stored energy.
inline float PersistenceStep(uint32 pixel, uint32 historyWord, float k1, float k2, float limit, float& g) {
    // fmax/fmin: a history word that is not a number counts as no stored energy.
    const float s = std::fmin(std::fmax(WordToFloat(historyWord) - 1.0f, 0.0f), limit);
    // The new light joins what is left from earlier frames. A history word of zero, or an ordinary
    // pixel with byte 3 clear, reads as a float near 0, falls below zero after the subtraction and
    // counts as no stored energy.
    g = s + Excitation(pixel);
    // The emitted share grows with g through k2. With k1 = 0.5, k2 = 0, s = 0.25 and an excitation
    // of 0.25, g is 0.5 and 0.25 is emitted; the exchanging caller keeps the other 0.25 as g - h.
    return (k2 * g + k1) * g;
}

// The level of the gap line in eighths; 0 clears it, 8 keeps the average.
inline int ScanlineLevel(float intensity) {
    // Rounds to the nearest eighth: 0.5 gives 4.5 and so level 4, 0.3 gives 2.9 and so level 2.
    const int level = (int)(intensity * 8.0f + 0.5f);
    if (level >= 1 && level <= 7)
        return level;
    // Reached only when the rounded level is outside 1..7, so the comparison merely separates the
    // high side from the low side; 0.95 ends up as 8 and 0.05 as 0.
    return intensity >= 0.5f ? 8 : 0;
}

// The halving chains, word-wise on all four bytes; shared by both forms so that they agree.
template<class V, class Avg>
inline V ScanlineChain(V m, V zero, int level, Avg avg) {
    // Each chain builds level / 8 from averages with zero, m or the half h. For m = 200, level 3
    // goes 100, 50, then the average of 50 and 100 = 75; level 5 goes 100, 150, 125. As every
    // average rounds up, a byte of 1 stays 1 at levels 1 to 7 and turns black only at level 0.
    switch (level) {
        case 1: return avg(avg(avg(m, zero), zero), zero);
        case 2: return avg(avg(m, zero), zero);
        case 3: {
            const V h = avg(m, zero);
            return avg(avg(h, zero), h);
        }
        case 4: return avg(m, zero);
        case 5: {
            const V h = avg(m, zero);
            return avg(avg(m, h), h);
        }
        case 6: return avg(avg(m, zero), m);
        case 7: return avg(avg(avg(m, zero), m), m);
        case 8: return m;
        default: return zero;
    }
}

#if defined(__SSE2__)
// sqrt((a^2 + b^2) / 2) per byte through the approximate reciprocal square root, limited to
// 255 and rounded to nearest; all sixteen bytes, in order. Interleaving a and b as 16-bit pairs
// lets one multiply-add form a^2 + b^2 for four bytes.
inline __m128i LinearMix4(__m128i a, __m128i b) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i a0 = _mm_unpacklo_epi8(a, zero), a1 = _mm_unpackhi_epi8(a, zero);
    const __m128i b0 = _mm_unpacklo_epi8(b, zero), b1 = _mm_unpackhi_epi8(b, zero);
    const __m128i pairs[4] = {_mm_unpacklo_epi16(a0, b0), _mm_unpackhi_epi16(a0, b0), _mm_unpacklo_epi16(a1, b1),
                              _mm_unpackhi_epi16(a1, b1)};
    const __m128 half = _mm_set1_ps(0.5f);
    // Keeps the reciprocal square root finite when both bytes are 0; otherwise 0 times infinity
    // would yield a not-a-number instead of 0.
    const __m128 tiny = _mm_set1_ps(1e-8f);
    const __m128 top = _mm_set1_ps(255.0f);
    __m128i r[4];
    for (int k = 0; k < 4; ++k) {
        const __m128 x = _mm_mul_ps(_mm_cvtepi32_ps(_mm_madd_epi16(pairs[k], pairs[k])), half);
        // x * (1 / sqrt(x)) is sqrt(x) without a full square root. The estimate has about 12 good
        // bits, which is where the one-step difference from LinearMix can come from.
        r[k] = _mm_cvtps_epi32(_mm_min_ps(_mm_mul_ps(x, _mm_rsqrt_ps(_mm_max_ps(x, tiny))), top));
    }
    // The packs undo the low/high unpacking in the same order, so each result byte returns to the
    // position of its inputs.
    return _mm_packus_epi16(_mm_packs_epi32(r[0], r[1]), _mm_packs_epi32(r[2], r[3]));
}

// Squared-space blend of four pixels per step. The exchanging caller passes the same row as
// history and historyOut, which works because b is loaded before a is stored; the other caller
// passes null, and the store is then not compiled in.
template<bool kExchange>
void BlendLinear4(uint32* line, const uint32* history, uint32* historyOut, uint32 n, bool extended) {
    const __m128i colourMask = _mm_set1_epi32(0x00FFFFFF);
    const __m128i bias = _mm_set1_epi8(64);
    for (uint32 i = 0; i < n; i += 4) {
        __m128i a = _mm_load_si128((const __m128i*)(line + i));
        const __m128i b = _mm_load_si128((const __m128i*)(history + i));
        // Only the line is decoded, because the history already holds decoded values. The
        // saturating subtraction sends everything below 64 to 0.
        if (extended)
            a = _mm_subs_epu8(a, bias);
        __m128i x = LinearMix4(a, b);
        if (extended)
            x = _mm_adds_epu8(x, bias);
        // The bias was added to all sixteen bytes, so byte 3 would otherwise hold a stray value;
        // the blended pixel leaves here with byte 3 zero.
        _mm_store_si128((__m128i*)(line + i), _mm_and_si128(x, colourMask));
        // The history receives the decoded line and not the blend, so each output mixes exactly
        // two frames and older ones leave no trail.
        if constexpr (kExchange)
            _mm_store_si128((__m128i*)(historyOut + i), a);
    }
}

// Intensity from the history words and the line's byte 0, then the ramp lookup.
template<int kMode>  // 0 seed, 1 blend, 2 blend and store
void Persistence4(uint32* line, const uint32* history, uint32* historyOut, const uint32* ramp, float k1, float k2,
                  float limit, uint32 n) {
    const __m128i low = _mm_set1_epi32(0xFF);
    const __m128 inv255 = _mm_set1_ps(kInv255);
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 zero = _mm_setzero_ps();
    const __m128 vlimit = _mm_set1_ps(limit);
    const __m128 vk1 = _mm_set1_ps(k1);
    const __m128 vk2 = _mm_set1_ps(k2);
    const __m128 tiny = _mm_set1_ps(1e-10f);
    const __m128 scale = _mm_set1_ps(1023.0f);
    for (uint32 i = 0; i < n; i += 4) {
        const __m128 v = _mm_mul_ps(_mm_cvtepi32_ps(_mm_and_si128(_mm_load_si128((const __m128i*)(line + i)), low)),
                                    inv255);
        const __m128 e = _mm_mul_ps(v, v);
        __m128 h;
        if constexpr (kMode == 0) {
            // A seeded frame has no past: the excitation itself is shown, and all of it is stored
            // for the next frame.
            h = e;
            _mm_store_ps((float*)(historyOut + i), _mm_add_ps(e, one));
        } else {
            const __m128 stored = _mm_load_ps((const float*)(history + i));
            // The operand order matters: _mm_max_ps returns its second operand when either one is
            // not a number, so a bad history word becomes zero. With the operands swapped it would
            // pass through.
            const __m128 s = _mm_min_ps(_mm_max_ps(_mm_sub_ps(stored, one), zero), vlimit);
            const __m128 g = _mm_add_ps(s, e);
            h = _mm_mul_ps(_mm_add_ps(_mm_mul_ps(vk2, g), vk1), g);
            // What was not emitted stays behind, plus the offset of 1 that the next frame
            // subtracts.
            if constexpr (kMode == 2)
                _mm_store_ps((float*)(historyOut + i), _mm_add_ps(_mm_sub_ps(g, h), one));
        }
        const __m128 hp = _mm_max_ps(h, zero);
        // Square root through the reciprocal estimate, as in LinearMix4. For energies below the
        // floor the product is under 0.00001, far below half a ramp step, so black stays at entry
        // 0.
        const __m128 root = _mm_mul_ps(hp, _mm_rsqrt_ps(_mm_max_ps(hp, tiny)));
        alignas(16) sint32 idx[4];
        // The limit comes before the conversion because the estimate can exceed the true root;
        // without it, full intensity could index past the last of the 1024 entries.
        _mm_store_si128((__m128i*)idx, _mm_cvtps_epi32(_mm_min_ps(_mm_mul_ps(root, scale), scale)));
        // SSE2 has no table lookup by vector index, so the four entries are fetched singly. The
        // line's old pixels were read at the top of the step and may be overwritten now.
        line[i] = ramp[idx[0]];
        line[i + 1] = ramp[idx[1]];
        line[i + 2] = ramp[idx[2]];
        line[i + 3] = ramp[idx[3]];
    }
}
#endif

// The vector forms need whole groups of four pixels on 16-byte boundaries.
inline bool UseVector(const void* a, const void* b, uint32 n) {
    // Both rows are tested with one OR of their addresses. A row that starts two pixels into an
    // aligned buffer is 8 bytes off and takes the portable form, since the vector forms use
    // aligned loads and stores that would fault there.
    return SSE2_enabled && !(n & 3) && !(((uintptr_t)a | (uintptr_t)b) & 15);
}

}  // namespace nsArtifactKernels

// ---- byte space -------------------------------------------------------------------------------

void QVArtifactBlend_Scalar(uint32* line, const uint32* history, uint32 n) {
    for (uint32 i = 0; i < n; ++i)
        line[i] = nsArtifactKernels::AvgBytes(line[i], history[i]);
}

void QVArtifactBlendExchange_Scalar(uint32* line, uint32* history, uint32 n) {
    for (uint32 i = 0; i < n; ++i) {
        // The unblended pixel must be saved before the line is overwritten, because the history
        // needs this frame alone, not its mix with the last one.
        const uint32 a = line[i];
        line[i] = nsArtifactKernels::AvgBytes(a, history[i]);
        history[i] = a;
    }
}

void QVArtifactBlend_SSE2(uint32* line, const uint32* history, uint32 n) {
#if defined(__SSE2__)
    for (uint32 i = 0; i < n; i += 4) {
        const __m128i a = _mm_load_si128((const __m128i*)(line + i));
        const __m128i b = _mm_load_si128((const __m128i*)(history + i));
        // _mm_avg_epu8 rounds up just as AvgBytes does, so both forms give identical words, byte 3
        // included.
        _mm_store_si128((__m128i*)(line + i), _mm_avg_epu8(a, b));
    }
#else
    QVArtifactBlend_Scalar(line, history, n);
#endif
}

void QVArtifactBlendExchange_SSE2(uint32* line, uint32* history, uint32 n) {
#if defined(__SSE2__)
    for (uint32 i = 0; i < n; i += 4) {
        const __m128i a = _mm_load_si128((const __m128i*)(line + i));
        const __m128i b = _mm_load_si128((const __m128i*)(history + i));
        _mm_store_si128((__m128i*)(line + i), _mm_avg_epu8(a, b));
        _mm_store_si128((__m128i*)(history + i), a);
    }
#else
    QVArtifactBlendExchange_Scalar(line, history, n);
#endif
}

// ---- squared space ------------------------------------------------------------------------------

template<bool kExchange>
void QVArtifactBlendExchangeLinear_Reference(uint32* line, std::conditional_t<kExchange, uint32*, const uint32*> history,
                                             uint32 n, bool extendedRangeOutput) {
    for (uint32 i = 0; i < n; ++i) {
        const uint32 c = line[i];
        const uint32 h = history[i];
        // Byte 3 of the line passes through unchanged, into the pixel and into the stored history;
        // only the three colour bytes are mixed.
        uint32 out = c & 0xFF000000u;
        uint32 decoded = c & 0xFF000000u;
        for (int shift = 0; shift < 24; shift += 8) {
            uint32 a = (c >> shift) & 0xFF;
            const uint32 b = (h >> shift) & 0xFF;
            // The history byte b is used as it stands because earlier frames were stored decoded.
            // With c = 164 and b = 0, a is 100, the mix is 71 and the output byte 71 + 64 = 135.
            if (extendedRangeOutput)
                a = a > 64 ? a - 64 : 0;
            uint32 x = nsArtifactKernels::LinearMix(a, b);
            if (extendedRangeOutput)
                x = x >= 192 ? 255 : x + 64;
            out |= x << shift;
            decoded |= a << shift;
        }
        line[i] = out;
        if constexpr (kExchange)
            history[i] = decoded;
    }
}

// The template's body is visible only in this source file, so both variants are instantiated here
// for callers that see just the declaration.
template void QVArtifactBlendExchangeLinear_Reference<false>(uint32*, const uint32*, uint32, bool);
template void QVArtifactBlendExchangeLinear_Reference<true>(uint32*, uint32*, uint32, bool);

void QVArtifactBlendLinear_SSE2(uint32* line, const uint32* history, uint32 n, bool extendedRangeOutput) {
#if defined(__SSE2__)
    nsArtifactKernels::BlendLinear4<false>(line, history, nullptr, n, extendedRangeOutput);
#else
    QVArtifactBlendExchangeLinear_Reference<false>(line, history, n, extendedRangeOutput);
#endif
}

void QVArtifactBlendExchangeLinear_SSE2(uint32* line, uint32* history, uint32 n, bool extendedRangeOutput) {
#if defined(__SSE2__)
    nsArtifactKernels::BlendLinear4<true>(line, history, history, n, extendedRangeOutput);
#else
    QVArtifactBlendExchangeLinear_Reference<true>(line, history, n, extendedRangeOutput);
#endif
}

// ---- persistence --------------------------------------------------------------------------------

void QVArtifactBlendCopyMonoPersistence_Scalar(uint32* line, uint32* history, const uint32* ramp, uint32 n) {
    for (uint32 i = 0; i < n; ++i) {
        // The energy is taken before the line is replaced by its ramp colour; reading byte 0
        // afterwards would measure the tinted pixel instead.
        const float e = nsArtifactKernels::Excitation(line[i]);
        history[i] = nsArtifactKernels::FloatToWord(e + 1.0f);
        line[i] = ramp[nsArtifactKernels::RampIndex(e)];
    }
}

void QVArtifactBlendMonoPersistence_Scalar(uint32* line, const uint32* history, const uint32* ramp, float k1,
                                           float k2, float limit, uint32 n) {
    for (uint32 i = 0; i < n; ++i) {
        float g;
        // The new energy g is dropped and the history stays as it was, so the same frame can be
        // shown again later from the same starting state.
        line[i] = ramp[nsArtifactKernels::RampIndex(nsArtifactKernels::PersistenceStep(line[i], history[i], k1, k2, limit, g))];
    }
}

void QVArtifactBlendExchangeMonoPersistence_Scalar(uint32* line, uint32* history, const uint32* ramp, float k1,
                                                   float k2, float limit, uint32 n) {
    for (uint32 i = 0; i < n; ++i) {
        float g;
        const float h = nsArtifactKernels::PersistenceStep(line[i], history[i], k1, k2, limit, g);
        // Stores the energy not emitted. Continuing the example at PersistenceStep, 0.5 - 0.25 + 1
        // = 1.25 is written, and the next frame starts from 0.25.
        history[i] = nsArtifactKernels::FloatToWord(g - h + 1.0f);
        line[i] = ramp[nsArtifactKernels::RampIndex(h)];
    }
}

void QVArtifactBlendCopyMonoPersistence_SSE2(uint32* line, uint32* history, const uint32* ramp, uint32 n) {
#if defined(__SSE2__)
    nsArtifactKernels::Persistence4<0>(line, nullptr, history, ramp, 0, 0, 0, n);
#else
    QVArtifactBlendCopyMonoPersistence_Scalar(line, history, ramp, n);
#endif
}

void QVArtifactBlendMonoPersistence_SSE2(uint32* line, const uint32* history, const uint32* ramp, float k1, float k2,
                                         float limit, uint32 n) {
#if defined(__SSE2__)
    nsArtifactKernels::Persistence4<1>(line, history, nullptr, ramp, k1, k2, limit, n);
#else
    QVArtifactBlendMonoPersistence_Scalar(line, history, ramp, k1, k2, limit, n);
#endif
}

void QVArtifactBlendExchangeMonoPersistence_SSE2(uint32* line, uint32* history, const uint32* ramp, float k1,
                                                 float k2, float limit, uint32 n) {
#if defined(__SSE2__)
    nsArtifactKernels::Persistence4<2>(line, history, history, ramp, k1, k2, limit, n);
#else
    QVArtifactBlendExchangeMonoPersistence_Scalar(line, history, ramp, k1, k2, limit, n);
#endif
}

// ---- scanline gaps ------------------------------------------------------------------------------

void QVArtifactBlendScanlines_Scalar(uint32* dst, const uint32* above, const uint32* below, uint32 n,
                                     float intensity) {
    const int level = nsArtifactKernels::ScanlineLevel(intensity);
    for (uint32 i = 0; i < n; ++i)
        dst[i] = nsArtifactKernels::ScanlineChain(nsArtifactKernels::AvgBytes(above[i], below[i]), 0u, level, nsArtifactKernels::AvgBytes);
}

void QVArtifactBlendScanlines_SSE2(uint32* dst, const uint32* above, const uint32* below, uint32 n,
                                   float intensity) {
#if defined(__SSE2__)
    // Computed once per line; the level then selects the same chain for every pixel.
    const int level = nsArtifactKernels::ScanlineLevel(intensity);
    const __m128i zero = _mm_setzero_si128();
    const auto avg = [](__m128i a, __m128i b) { return _mm_avg_epu8(a, b); };
    uint32 i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128i m = _mm_avg_epu8(_mm_loadu_si128((const __m128i*)(above + i)),
                                       _mm_loadu_si128((const __m128i*)(below + i)));
        _mm_storeu_si128((__m128i*)(dst + i), nsArtifactKernels::ScanlineChain(m, zero, level, avg));
    }
    // The last one to three pixels take the scalar form. It derives the same level and shares the
    // chain and the rounding, so no seam shows at the change.
    if (i < n)
        QVArtifactBlendScanlines_Scalar(dst + i, above + i, below + i, n - i, intensity);
#else
    QVArtifactBlendScanlines_Scalar(dst, above, below, n, intensity);
#endif
}

// ---- range conversion ---------------------------------------------------------------------------

void ArtifactCompressRange_Scalar(uint32* line, uint32 n) {
    for (uint32 i = 0; i < n; ++i) {
        const uint32 c = line[i];
        uint32 out = c & 0xFF000000u;
        for (int shift = 0; shift < 24; shift += 8) {
            const uint32 v = (c >> shift) & 0xFF;
            // The two limits meet the line without a jump: 63 and 64 both give 0, 191 gives 254
            // and 192 gives 255. Doubling 192 and subtracting 128 would give 256 and spill into
            // the next channel.
            const uint32 x = v < 64 ? 0 : v < 192 ? 2 * v - 128 : 255;
            out |= x << shift;
        }
        line[i] = out;
    }
}

void ArtifactCompressRange_SSE2(uint32* line, uint32 n) {
#if defined(__SSE2__)
    const __m128i bias = _mm_set1_epi8(64);
    for (uint32 i = 0; i + 4 <= n; i += 4) {
        // The saturating subtraction handles bytes below 64 and the saturating doubling those from
        // 192 up, so no comparisons are needed: 160 becomes 96 and then 192.
        const __m128i v = _mm_subs_epu8(_mm_loadu_si128((const __m128i*)(line + i)), bias);
        _mm_storeu_si128((__m128i*)(line + i), _mm_adds_epu8(v, v));
    }
#else
    // Rounds n down to whole groups of four, so that builds without SSE2 leave the same remaining
    // pixels untouched.
    ArtifactCompressRange_Scalar(line, n & ~3u);
#endif
}

// ---- engine operations --------------------------------------------------------------------------

namespace nsArtifactKernels {

// The portable [0] and vector [1] forms of each history mode; H is the history row, read-only
// or exchanged.
template<class H>
struct BlendForms {
    void (*mPersistence[2])(uint32*, H, const uint32*, float, float, float, uint32);
    void (*mLinear[2])(uint32*, H, uint32, bool);
    void (*mByte[2])(uint32*, H, uint32);
};

// Each pair is indexed by the result of UseVector, portable form first. Both members of a pair
// have the same type, so a swapped pair would still compile and would run aligned loads on
// unaligned rows.
constexpr BlendForms<const uint32*> kBlendForms = {
    {QVArtifactBlendMonoPersistence_Scalar, QVArtifactBlendMonoPersistence_SSE2},
    {QVArtifactBlendExchangeLinear_Reference<false>, QVArtifactBlendLinear_SSE2},
    {QVArtifactBlend_Scalar, QVArtifactBlend_SSE2},
};

constexpr BlendForms<uint32*> kBlendExchangeForms = {
    {QVArtifactBlendExchangeMonoPersistence_Scalar, QVArtifactBlendExchangeMonoPersistence_SSE2},
    {QVArtifactBlendExchangeLinear_Reference<true>, QVArtifactBlendExchangeLinear_SSE2},
    {QVArtifactBlendExchange_Scalar, QVArtifactBlendExchange_SSE2},
};

// Persistence, squared space or byte space as the frame chose, in the form the rows allow.
template<class H>
void BlendWith(const QVArtifactingEngine& e, const BlendForms<H>& forms, uint32* line, H history, uint32 n) {
    const int vec = UseVector(line, history, n) ? 1 : 0;
    // Persistence takes precedence: mbLinearBlending is not looked at while it is on. The byte
    // form needs no range flag, because averaging two values that both carry the offset of 64
    // keeps that offset.
    if (e.mbMonoPersistence)
        forms.mPersistence[vec](line, history, e.mMonoPersistenceRamp, e.mPersistenceK1, e.mPersistenceK2,
                                e.mPersistenceLimit, n);
    else if (e.mbLinearBlending)
        forms.mLinear[vec](line, history, n, e.mbExtendedRangeOutput);
    else
        forms.mByte[vec](line, history, n);
}

}  // namespace nsArtifactKernels

// Leaves the history untouched, so a line can be blended for display without advancing to the next
// frame.
void QVArtifactingEngine::Blend(uint32* line, const uint32* history, uint32 n) {
    nsArtifactKernels::BlendWith(*this, nsArtifactKernels::kBlendForms, line, history, n);
}

// Blends and then leaves this frame in the history in the representation of the current mode:
// pixels, decoded pixels or energy floats. Rows recorded under one mode are therefore not
// meaningful input for another.
void QVArtifactingEngine::BlendExchange(uint32* line, uint32* history, uint32 n) {
    nsArtifactKernels::BlendWith(*this, nsArtifactKernels::kBlendExchangeForms, line, history, n);
}

// Records a frame without blending it, for a history that holds nothing usable. Under persistence
// the line is changed as well, to its ramp colours; in the other modes it stays as it is.
void QVArtifactingEngine::BlendCopy(uint32* line, uint32* history, uint32 n) {
    if (mbLinearBlending && mbExtendedRangeOutput && !mbMonoPersistence) {
        // The squared-space blend of extended-range output keeps decoded values in the
        // history; a recorded frame must be stored the same way, or the next frame would
        // read its encoded pixels as brighter ones.
        for (uint32 i = 0; i < n; ++i) {
            const uint32 c = line[i];
            uint32 decoded = c & 0xFF000000u;
            for (int shift = 0; shift < 24; shift += 8) {
                const uint32 v = (c >> shift) & 0xFF;
                // A byte of 164 is stored as 100 and one of 40 as 0, matching what the exchanging
                // squared-space blend writes.
                decoded |= (v > 64 ? v - 64 : 0) << shift;
            }
            history[i] = decoded;
        }
    } else if (!mbMonoPersistence) {
        memcpy(history, line, n * sizeof(uint32));
    } else if (nsArtifactKernels::UseVector(line, history, n)) {
        QVArtifactBlendCopyMonoPersistence_SSE2(line, history, mMonoPersistenceRamp, n);
    } else {
        QVArtifactBlendCopyMonoPersistence_Scalar(line, history, mMonoPersistenceRamp, n);
    }
}

void QVArtifactingEngine::InterpolateScanlines(uint32* dst, const uint32* above, const uint32* below, uint32 n) {
    // No alignment or length test is needed here, unlike in BlendWith: the vector form uses
    // unaligned loads and finishes odd lengths itself.
    if (SSE2_enabled)
        QVArtifactBlendScanlines_SSE2(dst, above, below, n, mArtifactingParams.mScanlineIntensity);
    else
        QVArtifactBlendScanlines_Scalar(dst, above, below, n, mArtifactingParams.mScanlineIntensity);
}

// Motion-adaptive fill of one output row. On entry dst must already hold the pixels to keep,
// because still areas are left as they are; moving pixels are replaced by the average of above and
// line. Field lines or widths beyond the storage are ignored and dst stays unchanged.
void QVArtifactingEngine::Deinterlace(uint32 fieldLine, uint32* dst, const uint32* above, const uint32* line,
                                      uint32 n) {
    if (fieldLine >= kMaxFieldLines || n > kMaxLineWidth)
        return;

    uint32* history = mHistory[fieldLine];
    uint32* motion = mMotionMask[fieldLine];
    // Runs for every accepted line, even when nothing is output, since later lines read this mask
    // and the next pass over this line compares against this history. Byte 3 is masked out, so a
    // difference there does not count as motion.
    for (uint32 i = 0; i < n; ++i) {
        motion[i] = (line[i] ^ history[i]) & 0xFFFFFF;
        history[i] = line[i];
    }

    // The first two lines have no two predecessors to consult; a null dst asks for recording only.
    if (fieldLine < 2 || !dst)
        return;

    // Weave where the three latest field lines are still, bob where any of them moved.
    const uint32* motion1 = mMotionMask[fieldLine - 1];
    // The masks hold what the latest calls for those lines left, so lines must arrive in order and
    // with the same width for the three to describe one moment.
    const uint32* motion2 = mMotionMask[fieldLine - 2];
    uint32 i = 0;
#if defined(__SSE2__)
    if (SSE2_enabled) {
        const __m128i zero = _mm_setzero_si128();
        for (; i + 4 <= n; i += 4) {
            const __m128i m = _mm_or_si128(_mm_or_si128(_mm_loadu_si128((const __m128i*)(motion + i)),
                                                        _mm_loadu_si128((const __m128i*)(motion1 + i))),
                                           _mm_loadu_si128((const __m128i*)(motion2 + i)));
            // Inverts the comparison: lanes become all ones where any of the three masks is
            // nonzero. A change in a single channel thus switches the whole pixel.
            const __m128i moving = _mm_andnot_si128(_mm_cmpeq_epi32(m, zero), _mm_set1_epi32(-1));
            const __m128i bob = _mm_avg_epu8(_mm_loadu_si128((const __m128i*)(above + i)),
                                             _mm_loadu_si128((const __m128i*)(line + i)));
            const __m128i keep = _mm_loadu_si128((const __m128i*)(dst + i));
            _mm_storeu_si128((__m128i*)(dst + i),
                             _mm_or_si128(_mm_and_si128(moving, bob), _mm_andnot_si128(moving, keep)));
        }
    }
#endif
    // Finishes the pixels left over by the vector loop, or does the whole row without it; AvgBytes
    // rounds like the vector average, so the results match.
    for (; i < n; ++i) {
        if (motion[i] | motion1[i] | motion2[i])
            dst[i] = nsArtifactKernels::AvgBytes(above[i], line[i]);
    }
}

void QVArtifactingEngine::ArtifactCompressRange(uint32* line, uint32 n) {
    // This form takes any n and leaves byte 3 alone.
    ArtifactCompressRange_Scalar(line, n);
}

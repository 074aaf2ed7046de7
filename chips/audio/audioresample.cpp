// Polyphase resamplers from the float mix to signed 16-bit host samples.
#include <chips/audio/audiofilter.h>

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Rows 0-16 of the interpolation kernel in units of 1/32,768; row 32 - p is row p reversed.
constexpr sint32 kAudioResampleRows[17][8] = {
    {0, 0, 0, 32768, 0, 0, 0, 0},
    {-20, 164, -754, 32708, 830, -182, 24, 0},
    {-38, 312, -1432, 32524, 1732, -384, 52, 0},
    {-52, 440, -2034, 32222, 2708, -600, 86, 0},
    {-62, 550, -2560, 31802, 3750, -832, 122, 0},
    {-70, 642, -3010, 31268, 4856, -1076, 160, -2},
    {-76, 716, -3388, 30624, 6024, -1332, 204, -2},
    {-78, 772, -3696, 29876, 7246, -1598, 250, -4},
    {-80, 814, -3936, 29028, 8516, -1870, 300, -6},
    {-78, 842, -4110, 28088, 9830, -2144, 350, -10},
    {-76, 854, -4222, 27062, 11178, -2420, 404, -14},
    {-72, 856, -4278, 25958, 12556, -2690, 458, -16},
    {-68, 844, -4282, 24784, 13952, -2956, 514, -22},
    {-62, 824, -4236, 23548, 15360, -3208, 568, -26},
    {-56, 796, -4146, 22260, 16770, -3446, 620, -32},
    {-50, 760, -4018, 20930, 18176, -3662, 670, -38},
    {-44, 718, -3856, 19566, 19566, -3856, 718, -44},
};

// Both tables have 33 rows, one more than the 32 phases, so that interpolation can read row phase
// + 1 at phase 31. Row 32 is row 0 reversed: its 1.0 sits on tap 4 in place of tap 3, which is
// where phase 0 of the next source sample lands. A row fills 32 bytes, so the 16-byte alignment of
// the array holds for both halves of each row, and the aligned loads in the SSE loop rely on that.
struct AudioResamplingKernels {
    alignas(16) float mUnit[33][8];
    alignas(16) float mScaled[33][8];

    constexpr AudioResamplingKernels() : mUnit(), mScaled() {
        for (int p = 0; p <= 32; ++p) {
            for (int j = 0; j < 8; ++j) {
                // Mirrors the stored half: p = 31 reads row 1 backwards, so tap 4 gets 32708 and
                // tap 3 gets 830, and the weight has moved almost fully to the later sample.
                const int v = p <= 16 ? kAudioResampleRows[p][j] : kAudioResampleRows[32 - p][7 - j];
                mUnit[p][j] = (float)v / 32768.0f;
                // Folding the 32767 output scale into the taps spares the SSE loop a multiply per
                // result; anything added to such a result must then be scaled separately.
                mScaled[p][j] = (float)v / 32768.0f * 32767.0f;
            }
        }
    }
};

constexpr AudioResamplingKernels kAudioResamplingKernels;

constexpr float kAudioPhaseFractionScale = 1.0f / 134217728.0f;  // 2^-27

// Rounded to nearest (ties to even) and saturated.
inline sint16 AudioFloatToInt16(float v) {
    // The clamp comes before the conversion because the narrowing cast would otherwise wrap: 40000
    // would turn into -25536 rather than 32767.
    v = std::min(32767.0f, std::max(-32768.0f, v));
#if defined(__SSE2__)
    return (sint16)_mm_cvtss_si32(_mm_set_ss(v));
#else
    return (sint16)lrintf(v);
#endif
}

// The eight unit taps at position p.
template<bool Interpolate>
inline void AudioResampleTaps(float* taps, uint64 p) {
    // Positions are 32.32 fixed point: the high half is the first source index, the next 5 bits
    // pick the row and the low 27 bits blend it with the row after. For p = 0x180000000 (1.5) the
    // base is 1, the row 16 and the blend 0, so the result lies midway between src[4] and src[5].
    // A whole-number position n yields src[n + 3] exactly, a lead of three samples that the source
    // pointer has to allow for.
    const uint32 phase = (uint32)(p >> 27) & 31;
    const float* r0 = kAudioResamplingKernels.mUnit[phase];
    if constexpr (Interpolate) {
        const float* r1 = kAudioResamplingKernels.mUnit[phase + 1];
        const float f = (float)((uint32)p & 0x7FFFFFF) * kAudioPhaseFractionScale;
        for (int j = 0; j < 8; ++j)
            taps[j] = r0[j] * (1.0f - f) + r1[j] * f;
    } else {
        for (int j = 0; j < 8; ++j)
            taps[j] = r0[j];
    }
}

// Reads src[0] to src[7], so eight samples from the current base must be readable even for the
// last output frame.
inline float AudioResampleDot(const float* taps, const float* src) {
    float v = 0;
    for (int j = 0; j < 8; ++j)
        v += taps[j] * src[j];
    return v;
}

#if defined(__SSE2__)
// Frames of up to two channels: the scaled taps interpolated once per frame; four results at
// a time converted with one rounding and one saturating pack.
template<int Channels, bool Add>
uint64 AudioResampleSSE(sint16* dst, const float* const* src, const float* addLeft, const float* addRight,
                        uint32 count, uint64 p, sint64 step, bool interpolate) {
    const __m128 kMax = _mm_set1_ps(32767.0f);
    const __m128 kMin = _mm_set1_ps(-32768.0f);
    alignas(16) float out[4];
    // Results collect in out until four are ready. A frame adds one for plain mono and two
    // otherwise, so the count meets 4 exactly and never steps over it.
    int pending = 0;

    auto flush = [&](int n) {
        __m128 v = _mm_load_ps(out);
        // Converting an out-of-range float gives 0x80000000 whatever its sign, which the pack
        // would turn into -32768 even for a large positive value; the clamp prevents that.
        v = _mm_min_ps(kMax, _mm_max_ps(kMin, v));
        const __m128i packed = _mm_packs_epi32(_mm_cvtps_epi32(v), _mm_setzero_si128());
        if (n == 4) {
            _mm_storel_epi64((__m128i*)dst, packed);
        } else {
            // A short tail goes through a temporary so that nothing is written past the last
            // requested sample.
            alignas(16) sint16 tmp[8];
            _mm_store_si128((__m128i*)tmp, packed);
            std::copy(tmp, tmp + n, dst);
        }
        dst += n;
    };

    for (uint32 i = 0; i < count; ++i) {
        const uint32 base = (uint32)(p >> 32);
        const uint32 phase = (uint32)(p >> 27) & 31;
        const float* r0 = kAudioResamplingKernels.mScaled[phase];
        __m128 ta = _mm_load_ps(r0);
        __m128 tb = _mm_load_ps(r0 + 4);
        if (interpolate) {
            const float* r1 = kAudioResamplingKernels.mScaled[phase + 1];
            const __m128 f = _mm_set1_ps((float)((uint32)p & 0x7FFFFFF) * kAudioPhaseFractionScale);
            const __m128 g = _mm_sub_ps(_mm_set1_ps(1.0f), f);
            // Same blend as in AudioResampleTaps, but on the scaled table; all channels of the
            // frame share the result.
            ta = _mm_add_ps(_mm_mul_ps(ta, g), _mm_mul_ps(_mm_load_ps(r1), f));
            tb = _mm_add_ps(_mm_mul_ps(tb, g), _mm_mul_ps(_mm_load_ps(r1 + 4), f));
        }

        for (int c = 0; c < Channels; ++c) {
            const float* s = src[c] + base;
            __m128 acc = _mm_add_ps(_mm_mul_ps(ta, _mm_loadu_ps(s)), _mm_mul_ps(tb, _mm_loadu_ps(s + 4)));
            // Horizontal sum: the upper pair folds onto the lower one, then element 1 onto element
            // 0. The additions run in a different order from AudioResampleDot, so the two paths
            // can differ in the last bits.
            acc = _mm_add_ps(acc, _mm_movehl_ps(acc, acc));
            acc = _mm_add_ss(acc, _mm_shuffle_ps(acc, acc, 1));
            out[pending++] = _mm_cvtss_f32(acc);
        }
        if constexpr (Add) {
            // Mono sources feed both output channels.
            if (Channels == 1) {
                // Copying before the add keeps each channel free of the other's addend.
                out[pending] = out[pending - 1];
                ++pending;
            }
            // The addends arrive in unit scale and are indexed by output frame, not by source
            // position; they need the factor that mScaled already gave the taps.
            out[pending - 2] += addLeft[i] * 32767.0f;
            out[pending - 1] += addRight[i] * 32767.0f;
        }
        if (pending == 4) {
            flush(4);
            pending = 0;
        }
        // A negative step wraps through unsigned addition and walks backwards: -0x100000000 moves
        // one source sample back per frame.
        p += (uint64)step;
    }
    if (pending)
        flush(pending);
    // This is the position of the next frame, so passing it to the following call with the same
    // source base continues without a gap.
    return p;
}
#endif

}  // namespace

// One source, portable path: the taps come from the unit table, so scaling to 16-bit range happens
// after the add. With StereoOut false, Add has no effect and the addends are not read.
template<bool Interpolate, bool StereoOut, bool Add>
uint64 QVFilterResampleMono16_Scalar(sint16* dst, const float* src, const float* addLeft, const float* addRight,
                                     uint32 count, uint64 position, sint64 step) {
    float taps[8];
    for (uint32 i = 0; i < count; ++i) {
        AudioResampleTaps<Interpolate>(taps, position);
        const float v = AudioResampleDot(taps, src + (position >> 32));
        if constexpr (StereoOut) {
            const float l = Add ? v + addLeft[i] : v;
            const float r = Add ? v + addRight[i] : v;
            dst[2 * i] = AudioFloatToInt16(l * 32767.0f);
            dst[2 * i + 1] = AudioFloatToInt16(r * 32767.0f);
        } else {
            dst[i] = AudioFloatToInt16(v * 32767.0f);
        }
        position += (uint64)step;
    }
    return position;
}

// Explicit instantiation emits these three combinations for use from other source files, all of
// them interpolating.
template uint64 QVFilterResampleMono16_Scalar<true, false, false>(sint16*, const float*, const float*, const float*,
                                                                 uint32, uint64, sint64);
template uint64 QVFilterResampleMono16_Scalar<true, true, false>(sint16*, const float*, const float*, const float*,
                                                                uint32, uint64, sint64);
template uint64 QVFilterResampleMono16_Scalar<true, true, true>(sint16*, const float*, const float*, const float*,
                                                               uint32, uint64, sint64);

uint64 QVFilterResampleStereo16_Scalar(sint16* dst, const float* left, const float* right, const float* addLeft,
                                       const float* addRight, uint32 count, uint64 position, sint64 step,
                                       bool interpolate) {
    float taps[8];
    for (uint32 i = 0; i < count; ++i) {
        if (interpolate)
            AudioResampleTaps<true>(taps, position);
        else
            AudioResampleTaps<false>(taps, position);
        const uint32 base = (uint32)(position >> 32);
        float l = AudioResampleDot(taps, left + base);
        float r = AudioResampleDot(taps, right + base);
        // addLeft decides for both channels: pass both addends or neither, as addRight is read
        // whenever addLeft is set.
        if (addLeft) {
            l += addLeft[i];
            r += addRight[i];
        }
        dst[2 * i] = AudioFloatToInt16(l * 32767.0f);
        dst[2 * i + 1] = AudioFloatToInt16(r * 32767.0f);
        position += (uint64)step;
    }
    return position;
}

#if !defined(__SSE2__)
namespace {

// The scalar mono loop without interpolation (the scalar template covers the interpolating
// cases only).
uint64 AudioResampleMonoPlain(sint16* dst, const float* src, const float* addLeft, const float* addRight,
                              uint32 count, uint64 position, sint64 step, bool stereoOut) {
    float taps[8];
    for (uint32 i = 0; i < count; ++i) {
        AudioResampleTaps<false>(taps, position);
        const float v = AudioResampleDot(taps, src + (position >> 32));
        if (stereoOut) {
            // Here each addend is tested by itself, so a null one leaves its channel with the
            // plain source.
            dst[2 * i] = AudioFloatToInt16((addLeft ? v + addLeft[i] : v) * 32767.0f);
            dst[2 * i + 1] = AudioFloatToInt16((addRight ? v + addRight[i] : v) * 32767.0f);
        } else {
            dst[i] = AudioFloatToInt16(v * 32767.0f);
        }
        position += (uint64)step;
    }
    return position;
}

}  // namespace
#endif

uint64 QVFilterResampleMono16(sint16* dst, const float* src, uint32 count, uint64 position, sint64 step,
                              bool interpolate) {
#if defined(__SSE2__)
    const float* srcs[1] = {src};
    return AudioResampleSSE<1, false>(dst, srcs, nullptr, nullptr, count, position, step, interpolate);
#else
    return interpolate ? QVFilterResampleMono16_Scalar<true, false, false>(dst, src, nullptr, nullptr, count,
                                                                          position, step)
                       : AudioResampleMonoPlain(dst, src, nullptr, nullptr, count, position, step, false);
#endif
}

uint64 QVFilterResampleMonoToStereo16(sint16* dst, const float* src, uint32 count, uint64 position, sint64 step,
                                      bool interpolate) {
#if defined(__SSE2__)
    // Passing the source twice selects the two-channel loop: the taps are built once per frame and
    // the dot product runs for each channel.
    const float* srcs[2] = {src, src};
    return AudioResampleSSE<2, false>(dst, srcs, nullptr, nullptr, count, position, step, interpolate);
#else
    return interpolate ? QVFilterResampleMono16_Scalar<true, true, false>(dst, src, nullptr, nullptr, count,
                                                                         position, step)
                       : AudioResampleMonoPlain(dst, src, nullptr, nullptr, count, position, step, true);
#endif
}

uint64 QVFilterResampleMonoToStereoAdd16(sint16* dst, const float* src, const float* addLeft, const float* addRight,
                                         uint32 count, uint64 position, sint64 step, bool interpolate) {
#if defined(__SSE2__)
    // One source with Add set still writes two samples per frame, so dst needs room for 2 * count
    // values.
    const float* srcs[1] = {src};
    return AudioResampleSSE<1, true>(dst, srcs, addLeft, addRight, count, position, step, interpolate);
#else
    return interpolate ? QVFilterResampleMono16_Scalar<true, true, true>(dst, src, addLeft, addRight, count,
                                                                        position, step)
                       : AudioResampleMonoPlain(dst, src, addLeft, addRight, count, position, step, true);
#endif
}

uint64 QVFilterResampleStereo16(sint16* dst, const float* left, const float* right, uint32 count, uint64 position,
                                sint64 step, bool interpolate) {
#if defined(__SSE2__)
    const float* srcs[2] = {left, right};
    return AudioResampleSSE<2, false>(dst, srcs, nullptr, nullptr, count, position, step, interpolate);
#else
    return QVFilterResampleStereo16_Scalar(dst, left, right, nullptr, nullptr, count, position, step, interpolate);
#endif
}

uint64 QVFilterResampleStereoAdd16(sint16* dst, const float* left, const float* right, const float* addLeft,
                                   const float* addRight, uint32 count, uint64 position, sint64 step,
                                   bool interpolate) {
#if defined(__SSE2__)
    const float* srcs[2] = {left, right};
    return AudioResampleSSE<2, true>(dst, srcs, addLeft, addRight, count, position, step, interpolate);
#else
    return QVFilterResampleStereo16_Scalar(dst, left, right, addLeft, addRight, count, position, step,
                                           interpolate);
#endif
}

// kAudioResamplingKernels has internal linkage, so these references are what gives other source
// files access to its tables. The tables are computed at compile time and are therefore ready
// during static initialization.
const float (&g_QVAudioResamplingKernel1)[33][8] = kAudioResamplingKernels.mUnit;
const float (&g_QVAudioResamplingKernel2)[33][8] = kAudioResamplingKernels.mScaled;

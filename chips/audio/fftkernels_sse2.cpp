// The FFT kernels on four-float SSE2 vectors.
#include <chips/audio/fft.h>

#include <base/exception.h>

#include <emmintrin.h>

namespace qvfft_sse2 {

using V = __m128;
constexpr int kW = 4;

// Ld and St need a 16-byte-aligned address; LdU does not.
inline V Ld(const float* p) { return _mm_load_ps(p); }
inline void St(float* p, V v) { _mm_store_ps(p, v); }
inline V LdU(const float* p) { return _mm_loadu_ps(p); }
inline V Splat(float f) { return _mm_set1_ps(f); }
// SSE2 has no fused operation, so the product is rounded before the addition.
inline V Fma(V a, V b, V c) { return _mm_add_ps(_mm_mul_ps(a, b), c); }
inline V Reverse(V v) { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 1, 2, 3)); }

// [next0, prev3, prev2, prev1]
inline V ShiftInPartner(V next, V prev) {
    // Reversing gives prev3, prev2, prev1, prev0; the 4-byte shift drops prev0 and frees lane 0
    // for next0.
    const V shifted = _mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(Reverse(prev)), 4));
    return _mm_move_ss(shifted, next);
}

inline void Deinterleave(const float* p, V& re, V& im) {
    const V a = _mm_loadu_ps(p), b = _mm_loadu_ps(p + 4);
    // Picks the even floats of both vectors for re and the odd ones for im; no lane repair is
    // needed at this width.
    re = _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
    im = _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
}

inline void Interleave(float* p, V re, V im) {
    _mm_storeu_ps(p, _mm_unpacklo_ps(re, im));
    _mm_storeu_ps(p + 4, _mm_unpackhi_ps(re, im));
}

inline void Transpose(V* r) { _MM_TRANSPOSE4_PS(r[0], r[1], r[2], r[3]); }

}  // namespace qvfft_sse2

// QVFFT_TARGET is empty because these kernels use only the build's baseline instructions.
#define QVFFT_KERNEL_NS qvfft_sse2
#define QVFFT_TARGET
#define QVFFT_NAME(name) name##_SSE2
#include <chips/audio/fftkernels.inl>

#undef QVFFT_KERNEL_NS
#undef QVFFT_TARGET
#undef QVFFT_NAME

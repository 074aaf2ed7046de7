// The FFT kernels on eight-float AVX2 vectors with fused multiply-add. Every function carries
// its own target attribute; callers run them only when AVX, AVX2 and FMA are enabled.
#include <chips/audio/fft.h>

#include <base/exception.h>

#include <immintrin.h>

// Lets the AVX2 and FMA intrinsics compile in a build whose baseline lacks them; a helper without
// the attribute could not inline them there.
#define QVFFT_AVX2_TARGET __attribute__((target("avx2,fma")))

namespace qvfft_avx2 {

using V = __m256;
constexpr int kW = 8;

// Ld and St fault unless the address is a multiple of 32; LdU takes any address.
QVFFT_AVX2_TARGET inline V Ld(const float* p) { return _mm256_load_ps(p); }
QVFFT_AVX2_TARGET inline void St(float* p, V v) { _mm256_store_ps(p, v); }
QVFFT_AVX2_TARGET inline V LdU(const float* p) { return _mm256_loadu_ps(p); }
QVFFT_AVX2_TARGET inline V Splat(float f) { return _mm256_set1_ps(f); }
// Rounds once for a * b + c, so low bits can differ from the SSE2 version, which rounds the
// product first.
QVFFT_AVX2_TARGET inline V Fma(V a, V b, V c) { return _mm256_fmadd_ps(a, b, c); }
QVFFT_AVX2_TARGET inline V Reverse(V v) {
    return _mm256_permutevar8x32_ps(v, _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0));
}

// [next0, prev7, prev6, ..., prev1]
QVFFT_AVX2_TARGET inline V ShiftInPartner(V next, V prev) {
    // Lanes 1 to 7 are reversed and prev0 stays in lane 0, where the blend overwrites it. With
    // prev = 0..7 and next = 8..15 the result is 8, 7, 6, 5, 4, 3, 2, 1.
    const V shifted = _mm256_permutevar8x32_ps(prev, _mm256_setr_epi32(0, 7, 6, 5, 4, 3, 2, 1));
    return _mm256_blend_ps(shifted, next, 0x01);
}

// Swaps the two middle 64-bit quarters, because AVX shuffles and unpacks work within each 128-bit
// half.
QVFFT_AVX2_TARGET inline V Permute64(V v) {
    return _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(v), _MM_SHUFFLE(3, 1, 2, 0)));
}

QVFFT_AVX2_TARGET inline void Deinterleave(const float* p, V& re, V& im) {
    const V a = _mm256_loadu_ps(p), b = _mm256_loadu_ps(p + 8);
    // The shuffle alone gives r0 r1 r4 r5 r2 r3 r6 r7; Permute64 restores the order.
    re = Permute64(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
    im = Permute64(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
}

QVFFT_AVX2_TARGET inline void Interleave(float* p, V re, V im) {
    // The swap must come before the unpacks, so that they yield pairs 0-3 and then pairs 4-7.
    const V r = Permute64(re), i = Permute64(im);
    _mm256_storeu_ps(p, _mm256_unpacklo_ps(r, i));
    _mm256_storeu_ps(p + 8, _mm256_unpackhi_ps(r, i));
}

QVFFT_AVX2_TARGET inline void Transpose(V* r) {
    const V t0 = _mm256_unpacklo_ps(r[0], r[1]), t1 = _mm256_unpackhi_ps(r[0], r[1]);
    const V t2 = _mm256_unpacklo_ps(r[2], r[3]), t3 = _mm256_unpackhi_ps(r[2], r[3]);
    const V t4 = _mm256_unpacklo_ps(r[4], r[5]), t5 = _mm256_unpackhi_ps(r[4], r[5]);
    const V t6 = _mm256_unpacklo_ps(r[6], r[7]), t7 = _mm256_unpackhi_ps(r[6], r[7]);
    const V u0 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
    const V u1 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
    const V u2 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
    const V u3 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
    const V u4 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(1, 0, 1, 0));
    const V u5 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(3, 2, 3, 2));
    const V u6 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(1, 0, 1, 0));
    const V u7 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(3, 2, 3, 2));
    // u0 holds column 0 of rows 0-3 in its low half and column 4 in its high half, so 0x20 joins
    // the halves for columns 0-3 and 0x31 those for columns 4-7.
    r[0] = _mm256_permute2f128_ps(u0, u4, 0x20);
    r[1] = _mm256_permute2f128_ps(u1, u5, 0x20);
    r[2] = _mm256_permute2f128_ps(u2, u6, 0x20);
    r[3] = _mm256_permute2f128_ps(u3, u7, 0x20);
    r[4] = _mm256_permute2f128_ps(u0, u4, 0x31);
    r[5] = _mm256_permute2f128_ps(u1, u5, 0x31);
    r[6] = _mm256_permute2f128_ps(u2, u6, 0x31);
    r[7] = _mm256_permute2f128_ps(u3, u7, 0x31);
}

}  // namespace qvfft_avx2

// These macros give the included kernels their vector helpers, target attribute and name suffix.
#define QVFFT_KERNEL_NS qvfft_avx2
#define QVFFT_TARGET QVFFT_AVX2_TARGET
#define QVFFT_NAME(name) name##_AVX2
#include <chips/audio/fftkernels.inl>

#undef QVFFT_AVX2_TARGET

#undef QVFFT_KERNEL_NS
#undef QVFFT_TARGET
#undef QVFFT_NAME

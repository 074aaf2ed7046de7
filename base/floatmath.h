// Float-to-integer rounding and a finiteness check for float arrays.
//
// KQRoundToInt/KQRoundToInt32 use the processor's current rounding mode (to nearest, ties to
// even, unless someone changed it), with no range check: out-of-range values and NaN give
// INT32_MIN. KQRoundToInt64 rounds halves upward, as floor(x + 0.5) computed exactly.
#pragma once

#include <base/types.h>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

inline int32 KQRoundToInt32(float x) {
#if defined(__SSE2__)
    return _mm_cvtss_si32(_mm_set_ss(x));
#else
    return (int32)std::lrintf(x);
#endif
}

inline int32 KQRoundToInt32(double x) {
#if defined(__SSE2__)
    return _mm_cvtsd_si32(_mm_set_sd(x));
#else
    return (int32)std::lrint(x);
#endif
}

inline int32 KQRoundToInt(float x) {
    return KQRoundToInt32(x);
}

inline int32 KQRoundToInt(double x) {
    return KQRoundToInt32(x);
}

// floor(x + 0.5) without the rounding error of the addition itself (0.49999999999999994 + 0.5
// rounds to 1.0 in double, and odd integers above 2^52 would step to the next even one).
// x - floor(x) is exact for every finite double.
inline int64 KQRoundToInt64(double x) {
    double r = std::floor(x);
    if (x - r >= 0.5)
        r += 1.0;
#if defined(__x86_64__)
    return _mm_cvtsd_si64(_mm_set_sd(r));  // INT64_MIN when out of range, no undefined conversion
#else
    return (int64)r;
#endif
}

inline int64 KQRoundToInt64(float x) {
    return KQRoundToInt64((double)x);
}

// True when none of the n values is infinite or NaN (an empty array is finite).
bool KQVerifyFiniteFloats(const float* values, uint32 n);

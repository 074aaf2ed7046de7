// Zeroing of the video chips' line buffers.
#pragma once

#include <base/types.h>

#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Zeroes a 16-byte aligned buffer of whole 16-byte groups with unrolled vector stores: the
// compiler makes a string store of a memset of this size, one step per eight bytes.
template<size_t kSize>
inline void QVVideoClearBuffer(uint8* buffer) {
    static_assert(kSize % 16 == 0);
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
#pragma GCC unroll 16
    for (size_t i = 0; i < kSize; i += 16)
        _mm_store_si128((__m128i*)(buffer + i), zero);
#else
    memset(buffer, 0, kSize);
#endif
}

// Deterministic noise for benchmark inputs: a 32-bit integer hash with good avalanche.
#pragma once

#include <base/types.h>

inline uint32 QVBenchHash(uint32 x) {
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    return x ^ (x >> 16);
}

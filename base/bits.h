// Bit counting and power-of-two rounding of 32-bit values.
#pragma once

#include <base/types.h>
#include <bit>

// Number of set bits.
inline int KQCountBits(uint32 v) {
    return std::popcount(v);
}

// Smallest power of two that is at least v, for 1 <= v <= 2^31: the highest set bit of 2v - 1.
inline uint32 KQCeilToPow2(uint32 v) {
    return std::bit_floor(v * 2 - 1);
}

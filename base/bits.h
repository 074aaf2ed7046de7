// Bit counting and power-of-two rounding.
#pragma once

#include <base/cpufeatures.h>
#include <base/types.h>
#include <bit>

// Number of set bits.
inline int KQCountBits(uint32 v) {
    return std::popcount(v);
}

// Number of set bits of a 128-bit value, for hot paths: the popcount instruction where the
// processor has it and it is enabled (the baseline target lacks it), else in steps, both
// halves' byte counts added before the last.
inline uint32 KQCountBits128(unsigned __int128 v) {
    uint64 low = (uint64)v;
    uint64 high = (uint64)(v >> 64);
#if defined(__x86_64__)
    if (g_lCPUExtensionsEnabled & kKQCPUExtPOPCNT) {
        asm("popcnt %1, %0" : "=r"(low) : "r"(low) : "cc");
        asm("popcnt %1, %0" : "=r"(high) : "r"(high) : "cc");
        return (uint32)(low + high);
    }
#endif
    low -= (low >> 1) & 0x5555555555555555ull;
    high -= (high >> 1) & 0x5555555555555555ull;
    low = (low & 0x3333333333333333ull) + ((low >> 2) & 0x3333333333333333ull);
    high = (high & 0x3333333333333333ull) + ((high >> 2) & 0x3333333333333333ull);
    low = ((low + (low >> 4)) & 0x0F0F0F0F0F0F0F0Full) + ((high + (high >> 4)) & 0x0F0F0F0F0F0F0F0Full);
    return (uint32)((low * 0x0101010101010101ull) >> 56);
}

// Smallest power of two that is at least v, for 1 <= v <= 2^31: the highest set bit of 2v - 1.
inline uint32 KQCeilToPow2(uint32 v) {
    return std::bit_floor(v * 2 - 1);
}

// Per-mode constants of ANTIC's sixteen display modes and the fetch clock phase masks, shared by
// the display-list, pattern and decode code.
#pragma once

#include <base/types.h>

struct QVAnticModeInfo {
    uint8 mRate;         // 0 no fetches, 1 one per 8 cycles, 2 per 4, 3 per 2
    uint8 mRows;         // rows per mode line (mode 0 takes them from the instruction)
    uint8 mPushMode;     // 0 none, 1 lores, 3 hires
    bool mHires;
    uint8 mPushCycleMask;
    sint8 mWidthShift;
};

inline constexpr QVAnticModeInfo kQVAnticModes[16] = {
    {0, 1, 0, false, 0, 0},   // 0 blank
    {0, 1, 0, false, 0, 0},   // 1 jump
    {3, 8, 3, true, 1, 2},    // 2
    {3, 10, 3, true, 1, 2},   // 3
    {3, 8, 1, false, 1, 2},   // 4
    {3, 16, 1, false, 1, 2},  // 5
    {2, 8, 1, false, 3, 1},   // 6
    {2, 16, 1, false, 3, 1},  // 7
    {1, 8, 1, false, 7, 0},   // 8
    {1, 4, 1, false, 7, 0},   // 9
    {2, 4, 1, false, 3, 1},   // A
    {2, 2, 1, false, 3, 1},   // B
    {2, 1, 1, false, 3, 1},   // C
    {3, 2, 1, false, 1, 2},   // D
    {3, 1, 1, false, 1, 2},   // E
    {3, 1, 3, true, 1, 2},    // F
};

// Bit n stands for the cycles congruent to n modulo 8: the cycles at which a fetch clock of
// the rate, started at the phase, fires.
inline uint8 QVAnticPhaseMask(uint32 rate, uint32 phase) {
    switch (rate) {
        case 1: return (uint8)(1 << (phase & 7));
        case 2: return (uint8)(0x11 << (phase & 3));
        case 3: return (uint8)(0x55 << (phase & 1));
        default: return 0;
    }
}

inline uint8 QVAnticRotateLeft(uint8 v, uint32 n) {
    n &= 7;
    return n ? (uint8)((v << n) | (v >> (8 - n))) : v;
}

inline uint8 QVAnticRotateRight(uint8 v, uint32 n) {
    n &= 7;
    return n ? (uint8)((v >> n) | (v << (8 - n))) : v;
}

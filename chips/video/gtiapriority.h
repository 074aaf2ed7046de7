// Fixed data the video chips share: the 32 GTIA priority tables that map a colour clock's layer
// bits to the colour register that shows, the two luminance ramps that turn GTIA's 16 luma
// steps into intensities, and the names of the emulated GTIA defect modes.
//
// A layer byte holds one bit per layer: bit 0 PF0, 1 PF1, 2 PF2, 3 PF3, 4 P0, 5 P1, 6 P2, 7 P3.
// A priority table entry indexes the renderer's 24-entry colour table: 0-3 P0-P3, 4-7 PF0-PF3,
// 8 background, 9 black, 10-23 the OR combinations of a player pair or a playfield and its
// player pair (see QVGTIARenderer).
#pragma once

#include <base/types.h>
#include <core/enumtable.h>

enum class QVGTIADefectMode : uint8 {
    kNone = 0,
    kType1 = 1,
    kType2 = 2,
};

template<>
const QVEnumLookupTable& QVGetEnumLookupTable<QVGTIADefectMode>();

enum class QVLumaRampMode : uint8 {
    kLinear = 0,
    kXL = 1,
};

// The table index of a PRIOR value: bits 0-3 its priority bits, bit 4 PRIOR bit 5
// (multicolour players).
inline uint32 QVGetGTIAPriorityTableIndex(uint8 prior) {
    return (prior & 0x0F) | ((prior & 0x20) >> 1);
}

void QVInitGTIAPriorityTables(uint8 tables[32][256]);

// Any mode other than linear gives the XL ramp.
void QVComputeLumaRamp(QVLumaRampMode mode, float ramp[16]);

// Tables shared read-only by every POKEY and its sound renderer: one period of the four
// polynomial counters, stored twice so that any run of steps reads without wrapping, and the
// channel mix levels with the output constants, which the primary POKEY fills for its mixing
// mode. The simulator creates one instance before the first POKEY is initialised.
#pragma once

#include <base/types.h>

struct QVPokeyTables {
    static constexpr uint32 kPolyLength = 131071;
    static constexpr uint32 kMixLevels = 325;

    // Poly byte bits: 8 = 4-bit counter, 4 = 5-bit, 2 = 9-bit, 1 = 17-bit.
    static constexpr uint8 kPoly4Bit = 8;
    static constexpr uint8 kPoly5Bit = 4;
    static constexpr uint8 kPoly9Bit = 2;
    static constexpr uint8 kPoly17Bit = 1;

    QVPokeyTables();

    float mHighPassCoefficient = 0;  // each sample the integrator keeps 1 - this of its value
    float mMinLevel = -1.0f;
    float mMaxLevel = 1.0f;
    float mSpeakerLevel = 0;  // one console speaker step with the speaker filter off
    float mMix[kMixLevels] = {};
    // Moved by every fill of mMix (never 0), so that a renderer knows its levels made from it
    // are stale.
    uint32 mMixVersion = 1;

    // Byte k: each counter's output after k steps from the all-zero state.
    uint8 mPoly[kPolyLength * 2];
    // All 0xFF: read in place of the counters while the serial init mode holds them.
    uint8 mAllOnes[kPolyLength * 2];
};

// Output level of mix index a + 5b + 25m (see QVPokeyTables::mMix) in the linear or the
// non-linear mixing mode, and the three output constants of that mode.
void QVPokeyFillMixTable(QVPokeyTables& tables, bool nonLinear, float speakerVolumeOverride);

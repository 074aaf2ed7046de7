#include <chips/audio/pokeytables.h>

#include <cmath>
#include <cstring>

namespace {

// One step of a counter that shifts right and feeds the complement of the exclusive-or of
// bit 0 and bit tap into its top bit.
constexpr uint32 StepCounter(uint32 state, int width, int tap) {
    const uint32 feedback = ~(state ^ (state >> tap)) & 1;
    return (state >> 1) | (feedback << (width - 1));
}

}  // namespace

QVPokeyTables::QVPokeyTables() {
    uint32 poly4 = 0, poly5 = 0, poly9 = 0, poly17 = 0;
    for (uint32 i = 0; i < kPolyLength; ++i) {
        mPoly[i] = (uint8)(((poly4 >> 1) & 1) << 3 | ((poly5 >> 1) & 1) << 2 | ((poly9 >> 1) & 1) << 1 |
                           ((poly17 >> 9) & 1));
        poly4 = StepCounter(poly4, 4, 1);
        poly5 = StepCounter(poly5, 5, 2);
        poly9 = StepCounter(poly9, 9, 5);
        poly17 = StepCounter(poly17, 17, 5);
    }
    memcpy(mPoly + kPolyLength, mPoly, kPolyLength);
    memset(mAllOnes, 0xFF, sizeof mAllOnes);
}

void QVPokeyFillMixTable(QVPokeyTables& tables, bool nonLinear, float speakerVolumeOverride) {
    // Volume bit 0 of a high channel counts in a, bit 1 in b, bits 2 and 3 (twice) in m.
    for (int m = 0; m <= 12; ++m) {
        for (int b = 0; b <= 4; ++b) {
            for (int a = 0; a <= 4; ++a) {
                float level;
                if (nonLinear) {
                    // The output stage compresses: linear up to 0.14, then an exponential knee.
                    const float x = (float)(6 * a + 13 * b + 28 * m) / 412.0f;
                    const float f = x < 0.14f ? x : (1.0f - expf(-2.85f * (x - 0.14f))) / 2.85f + 0.14f;
                    level = -2.1f * f;
                } else {
                    level = -(float)(a + 2 * b + 4 * m) / 60.0f;
                }
                tables.mMix[a + 5 * b + 25 * m] = level;
            }
        }
    }

    if (nonLinear) {
        tables.mHighPassCoefficient = 0.0060063004f;
        tables.mMinLevel = -0.65f;
        tables.mMaxLevel = 0.5f;
    } else {
        tables.mHighPassCoefficient = 0;
        tables.mMinLevel = -1.0f;
        tables.mMaxLevel = 1.0f;
    }
    tables.mSpeakerLevel = speakerVolumeOverride >= 0 ? speakerVolumeOverride : tables.mMix[30];
    tables.mMixVersion = tables.mMixVersion + 1 ? tables.mMixVersion + 1 : 1;
}

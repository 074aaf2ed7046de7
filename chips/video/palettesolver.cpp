// The palette solver's evolutionary search.
#include <chips/video/palettesolver.h>

#include <base/aligned.h>
#include <base/timer.h>
#include <chips/video/palettegen.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <utility>

namespace nsPaletteSolver {

constexpr uint32 kPopulation = 32;
constexpr uint32 kStallLimit = 1000;
// Cannot clash with a real score: 240 entries of three channels, each off by 255, add up to
// 46,818,000.
constexpr uint32 kNoError = ~0u;

// A steady-state genetic search. The population sits in a max-heap ordered by error, and each
// Iterate replaces the worst member with a new child, even when the child is worse. The best
// solution is kept apart from the population, so it cannot be lost that way. Init must come first,
// since it supplies the reference palette and the scores.
class QVColorPaletteSolver final : public KQAlignedObject<16>, public IQVColorPaletteSolver {
public:
    explicit QVColorPaletteSolver(uint32 fixedSeed) : mFixedSeed(fixedSeed) {}

    void Init(const QVColorParams& start, const uint32* palette, bool flag, bool lockGamma) override;
    void Reinit(const QVColorParams& start) override;
    int Iterate() override;
    std::optional<uint32> GetCurrentError() const override;
    void GetCurrentSolution(QVColorParams& out) const override { out = mBestSolution; }

    uint32 ComputeScore(const QVColorParams& p) const;

private:
    uint32 Random();
    uint8 RandomByte() { return (uint8)(Random() >> 24); }
    bool RandomBit() { return (Random() >> 31) != 0; }
    // A signed byte / 128: -1 <= r <= 127/128.
    float RandomUnit() { return (float)(sint8)RandomByte() / 128.0f; }
    // One of heap positions 1..31.
    uint8 RandomParent() { return mHeap[1 + ((RandomByte() * 31u) >> 8)]; }
    void SiftDown(uint32 pos, uint32 count);
    void SiftUp(uint32 pos);

    uint32 mRandomState = 1;
    uint32 mFixedSeed;  // 0: every start seeds from the clock
    alignas(16) uint32 mReference[256] = {};
    // Scales the size of mutations; it falls from 1 as the search stalls.
    float mTemperature = 1.0f;
    bool mbFirst = false;
    bool mbLockGamma = false;
    QVColorParams mBestSolution = {};
    uint32 mBestError = kNoError;
    uint32 mStallCounter = 0;
    // Holds slot numbers, not members. mScores and mPopulation are indexed by slot, so reordering
    // the heap moves single bytes and leaves the parameter sets in place.
    uint8 mHeap[kPopulation] = {};
    uint32 mScores[kPopulation] = {};
    QVColorParams mPopulation[kPopulation] = {};
};

void QVColorPaletteSolver::Init(const QVColorParams& start, const uint32* palette, bool flag, bool lockGamma) {
    memcpy(mReference, palette, sizeof mReference);
    mbFirst = flag;
    mbLockGamma = lockGamma;
    Reinit(start);
    mBestError = ComputeScore(start);
    // With all scores equal, the identity order set by Reinit is already a valid heap.
    std::fill(std::begin(mScores), std::end(mScores), mBestError);
}

void QVColorPaletteSolver::Reinit(const QVColorParams& start) {
    mBestSolution = start;
    mTemperature = 1.0f;
    mStallCounter = 0;
    const uint64 tick = mFixedSeed ? mFixedSeed : KQGetPreciseTick();
    // Folds the 64-bit tick into 32 bits. A fixed seed makes the run repeatable.
    mRandomState = (uint32)(tick >> 32) + (uint32)tick;
    // Zero is the one state xorshift never leaves.
    if (!mRandomState)
        mRandomState = 1;
    // The members start out identical, so variety comes from mutation alone; crossover just mixes
    // what mutation has produced.
    for (uint32 i = 0; i < kPopulation; ++i) {
        mPopulation[i] = start;
        mHeap[i] = (uint8)i;
    }
}

std::optional<uint32> QVColorPaletteSolver::GetCurrentError() const {
    if (mBestError == kNoError)
        return std::nullopt;
    return mBestError;
}

uint32 QVColorPaletteSolver::Random() {
    uint32 x = mRandomState;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    mRandomState = x;
    return x;
}

// Sum of squared channel differences between the generated palette and the reference; 0 is an
// exact match.
uint32 QVColorPaletteSolver::ComputeScore(const QVColorParams& p) const {
    QVColorPaletteGenerator gen;
    gen.Generate(p, QVMonitorMode::kColor);
    uint32 error = 0;
    for (uint32 i = 0; i < 256; ++i) {
        // Luma 0 of every hue is left out, so those sixteen entries have no influence on the fit.
        if (!(i & 15))
            continue;
        const uint32 a = gen.mPalette[i];
        const uint32 b = mReference[i];
        for (int shift = 0; shift < 24; shift += 8) {
            const sint32 d = (sint32)((a >> shift) & 0xFF) - (sint32)((b >> shift) & 0xFF);
            error += (uint32)(d * d);
        }
    }
    return error;
}

// Restores the heap below pos within the first count positions, moving the larger child up until
// neither child has a higher error.
void QVColorPaletteSolver::SiftDown(uint32 pos, uint32 count) {
    for (;;) {
        uint32 largest = pos;
        for (uint32 child = 2 * pos + 1; child <= 2 * pos + 2 && child < count; ++child) {
            if (mScores[mHeap[child]] > mScores[mHeap[largest]])
                largest = child;
        }
        if (largest == pos)
            return;
        std::swap(mHeap[pos], mHeap[largest]);
        pos = largest;
    }
}

void QVColorPaletteSolver::SiftUp(uint32 pos) {
    while (pos > 0) {
        const uint32 parent = (pos - 1) / 2;
        if (mScores[mHeap[parent]] >= mScores[mHeap[pos]])
            return;
        std::swap(mHeap[parent], mHeap[pos]);
        pos = parent;
    }
}

// Returns 0 when the search has cooled down, 2 when a new best was found and 1 otherwise. Every
// 1000 calls without a new best lower the temperature by 0.02, so a run that never improves ends
// at call 50,000. An improvement resets the stall counter but does not raise the temperature.
int QVColorPaletteSolver::Iterate() {
    if (++mStallCounter >= kStallLimit) {
        mStallCounter = 0;
        mTemperature -= 0.02f;
        if (mTemperature < 0.01f)
            return 0;
    }

    const uint8 slot = mHeap[0];
    // Parents come from heap positions 1 to 31, so the member about to be replaced is never one.
    // That also keeps this reference valid until the child is stored.
    const QVColorParams& a = mPopulation[RandomParent()];
    QVColorParams child;
    const float t = mTemperature;

    if (RandomBit()) {
        // Crossover: the searched fields from either parent, the others as the slot has them
        // (every member's other fields are the start's).
        const QVColorParams& b = mPopulation[RandomParent()];
        child = mPopulation[slot];
        child.hue_start = RandomBit() ? a.hue_start : b.hue_start;
        child.hue_range = RandomBit() ? a.hue_range : b.hue_range;
        child.brightness = RandomBit() ? a.brightness : b.brightness;
        child.contrast = RandomBit() ? a.contrast : b.contrast;
        child.saturation = RandomBit() ? a.saturation : b.saturation;
        child.gamma = RandomBit() ? a.gamma : b.gamma;
        child.color_correction = RandomBit() ? a.color_correction : b.color_correction;
    } else {
        child = a;
        const float u = t * RandomUnit();
        if (RandomBit()) {
            // Maps a byte to 0..5: 255 * 6 >> 8 is 5.
            switch ((RandomByte() * 6u) >> 8) {
                case 0:
                    child.hue_start += 10.0f * u;
                    break;
                case 1:  // the middle of the hue sweep stays put
                    child.hue_start -= 5.0f * u;
                    child.hue_range += 10.0f * u;
                    break;
                case 2:
                    child.brightness += u;
                    break;
                case 3:  // mid-grey stays put
                    child.brightness -= 0.5f * u;
                    child.contrast += u;
                    break;
                case 4:
                    child.saturation += u;
                    break;
                default:
                    if (!mbLockGamma)
                        child.gamma += u;
                    break;
            }
        } else {
            // Subtracting half the range change from the start lets the middle of the sweep move
            // by 10 * u alone.
            const float range = 10.0f * t * RandomUnit();
            child.hue_start += 10.0f * u - 0.5f * range;
            child.hue_range += range;
            child.brightness += t * RandomUnit();
            child.contrast += t * RandomUnit();
            child.saturation += t * RandomUnit();
            // Drawn even when gamma is locked, so the lock does not shift the random numbers that
            // follow.
            const float dg = t * RandomUnit();
            if (!mbLockGamma)
                child.gamma += dg;
            if (RandomBit())
                child.color_correction = a.color_correction == QVColorMatchingMode::kSRGB ? QVColorMatchingMode::kNone
                                                                                          : QVColorMatchingMode::kSRGB;
        }
    }

    // Bounds come before scoring, so the stored score belongs to exactly the parameters that are
    // stored.
    QVColorPaletteSolverApplyBounds(child, mbLockGamma);
    const uint32 score = ComputeScore(child);

    // Pop the worst member, give it the child and push it back.
    mHeap[0] = mHeap[kPopulation - 1];
    // The last position is excluded, as its slot has just moved to the root. The freed slot gets
    // its new score before SiftUp compares it.
    SiftDown(0, kPopulation - 1);
    mPopulation[slot] = child;
    mScores[slot] = score;
    mHeap[kPopulation - 1] = slot;
    SiftUp(kPopulation - 1);

    if (score < mBestError) {
        mBestSolution = child;
        mBestError = score;
        mStallCounter = 0;
        return 2;
    }
    return 1;
}

}  // namespace nsPaletteSolver

void QVColorPaletteSolverApplyBounds(QVColorParams& p, bool lockGamma) {
    // Removes whole turns only, leaving a start between -300 and 420: 500 becomes 140, -400
    // becomes -40, and 20 stays.
    p.hue_start -= 360.0f * std::trunc((p.hue_start - 60.0f) / 360.0f);
    p.hue_range = std::clamp(p.hue_range, 0.0f, 540.0f);
    p.brightness = std::clamp(p.brightness, -0.2f, 0.2f);
    p.contrast = std::clamp(p.contrast, 0.01f, 1.5f);
    p.saturation = std::clamp(p.saturation, 0.01f, 0.75f);
    // The lower limit keeps the reciprocal in Generate finite. A locked gamma is left as the
    // caller gave it.
    if (!lockGamma)
        p.gamma = std::clamp(p.gamma, 0.5f, 2.0f);
}

// The caller owns the returned object. A seed of 0 takes the clock instead.
IQVColorPaletteSolver* QVCreateColorPaletteSolver(uint32 fixedSeed) {
    return new nsPaletteSolver::QVColorPaletteSolver(fixedSeed);
}

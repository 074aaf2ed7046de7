/*
 * Turns timed impulses into convolved sound added to a mix block. Play gathers a player's
 * impulses, CommitFrame hands them to the shared output, which sums the products of the spectra,
 * and Commit transforms that sum back once for all players. A block's CommitFrame calls have to
 * come before its Commit, which places the result at the ring's current position.
 */
#include <chips/audio/audioconvolution.h>
#include <chips/audio/audiosampleplayer.h>

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

constexpr uint32 kConvolutionCyclesPerSample = 28;
// The last cycle offset whose impulse still falls inside the input block (1,535 samples).
constexpr uint32 kConvolutionMaxOffset =
    (QVAudioConvolutionOutput::kMaxInputSamples - 1) * kConvolutionCyclesPerSample - 1;

}  // namespace

const float QVAudioConvolutionOutput::kImpulseScale = std::bit_cast<float>(0x32800100u);

// ---------------------------------------------------------------------------------------------
// Output

QVAudioConvolutionOutput::QVAudioConvolutionOutput() {
    mFFT.InitImpl(mAllocator, kFFTSize, false, false);
}

void QVAudioConvolutionOutput::PreTransformSample(float* values) {
    mFFT.ForwardImpl(values, values);
    for (uint32 i = 0; i < kFFTSize; ++i)
        values[i] *= kImpulseScale;
}

void QVAudioConvolutionOutput::AccumulateImpulses(const float* input, const float* impulseSpectrum) {
    mFFT.ForwardImpl(mScratch, input);
    mFFT.MultiplyAddImpl(mAccumulated, mScratch, impulseSpectrum, (int)kFFTSize);
    mbDirty = true;
}

bool QVAudioConvolutionOutput::Commit(float* left, float* right, uint32 count) {
    constexpr uint32 kMask = kFFTSize - 1;

    if (mbDirty) {
        mbDirty = false;
        mFFT.InverseImpl(mAccumulated, mAccumulated);
        for (uint32 i = 0; i < kFFTSize; ++i) {
            mRing[(mRingPosition + i) & kMask] += mAccumulated[i];
            mAccumulated[i] = 0;
        }
        // The new result spans the whole ring, so this count also covers what older ones still had
        // to play.
        mSamplesLeft = kFFTSize;
    } else if (!mSamplesLeft) {
        return false;
    }

    const uint32 n = std::min(mSamplesLeft, count);
    for (uint32 i = 0; i < n; ++i) {
        float& slot = mRing[(mRingPosition + i) & kMask];
        left[i] += slot;
        if (right)
            right[i] += slot;
        // An emptied slot is ready for the next result when the ring comes round.
        slot = 0;
    }
    mRingPosition = (mRingPosition + n) & kMask;
    mSamplesLeft -= n;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Player

void QVAudioConvolutionPlayer::Init(QVAudioSamplePlayer& player, QVAudioConvolutionOutput& output,
                                    const sint16* samples, uint32 count, uint32 baseTime) {
    mpSamplePlayer = &player;
    mpOutput = &output;
    mBaseTime = baseTime;

    const uint32 n = std::min(count, QVAudioConvolutionOutput::kMaxImpulseSamples);
    for (uint32 i = 0; i < n; ++i)
        mImpulseSpectrum[i] = (float)samples[i];
    // The transform in place overwrites the zeros padding the response, so Init relies on a fresh
    // object.
    output.PreTransformSample(mImpulseSpectrum);
}

void QVAudioConvolutionPlayer::Play(uint32 time, float volume) {
    // A time before mBaseTime wraps to a huge unsigned offset and fails the same test as one too
    // late.
    const uint32 offset = time - mBaseTime;
    if (offset > kConvolutionMaxOffset)
        return;

    const uint32 index = offset / kConvolutionCyclesPerSample;
    const float fraction = (float)(offset % kConvolutionCyclesPerSample) / (float)kConvolutionCyclesPerSample;
    const float later = volume * fraction;
    // With offset 35 and volume 1, index is 1 and fraction 7/28: sample 1 gets 0.75 and sample 2
    // gets 0.25.
    mInput[index] += volume - later;
    mInput[index + 1] += later;
    mbDirty = true;
}

void QVAudioConvolutionPlayer::CommitFrame(uint32 newBaseTime) {
    if (mbDirty) {
        mbDirty = false;
        if (mpOutput)
            mpOutput->AccumulateImpulses(mInput, mImpulseSpectrum);
        // Play writes no further than this, so the rest of mInput stays zero as padding for the
        // FFT.
        std::fill(mInput, mInput + QVAudioConvolutionOutput::kMaxInputSamples, 0.0f);
    }
    mBaseTime = newBaseTime;
}

// Once mpSamplePlayer is null, Release no longer takes a count of 1 for the list's reference, and
// the last holder deletes the player.
void QVAudioConvolutionPlayer::Shutdown() {
    mpSamplePlayer = nullptr;
    mpOutput = nullptr;
}

int QVAudioConvolutionPlayer::Release() {
    const int rc = --mRefCount;
    if (!rc) {
        delete this;
        return 0;
    }
    if (rc == 1 && mpSamplePlayer) {
        // Removal shuts the player down and drops the list's reference, which deletes it.
        mpSamplePlayer->RemoveConvolutionPlayer(*this);
        // The object may be gone by now, so no member is read here.
        return 0;
    }
    return rc;
}

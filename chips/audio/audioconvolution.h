// Impulse trains heard through a recorded impulse response. A client plays impulses at exact
// machine cycles; each block of impulses is transformed once, multiplied with the impulse
// response's spectrum and accumulated in one output shared by every player of a sample
// player, which transforms the sum back and overlap-adds it into the mix through a ring.
//
// Sizes: FFTs of 4,096 points, impulse responses of at most 2,560 samples and input blocks of
// at most 1,536 samples (one sample spans 28 machine cycles), so that a block's linear
// convolution never wraps around.
#pragma once

#include <base/types.h>
#include <chips/audio/audiooutput.h>
#include <chips/audio/fft.h>

class QVAudioSamplePlayer;

class QVAudioConvolutionOutput {
public:
    static constexpr uint32 kFFTSize = 4096;
    static constexpr uint32 kMaxImpulseSamples = 2560;
    static constexpr uint32 kMaxInputSamples = 1536;
    // The float nearest to 1 / (32,767 x 2,048): 16-bit samples to +-1, and the FFT round
    // trip's factor of N/2 cancelled.
    static const float kImpulseScale;

    QVAudioConvolutionOutput();

    QVAudioConvolutionOutput(const QVAudioConvolutionOutput&) = delete;
    QVAudioConvolutionOutput& operator=(const QVAudioConvolutionOutput&) = delete;

    // Forward FFT of 4,096 floats in place, scaled by kImpulseScale.
    void PreTransformSample(float* values);
    // Adds FFT(input) x impulseSpectrum to the accumulated spectrum.
    void AccumulateImpulses(const float* input, const float* impulseSpectrum);
    // Adds what is due to count samples (right may be null); false when nothing was added.
    bool Commit(float* left, float* right, uint32 count);

private:
    uint32 mRingPosition = 0;
    uint32 mSamplesLeft = 0;
    bool mbDirty = false;
    QVFFTAllocator mAllocator;
    QVFFTBase mFFT;
    alignas(64) float mScratch[kFFTSize] = {};
    alignas(64) float mAccumulated[kFFTSize] = {};
    alignas(64) float mRing[kFFTSize] = {};
};

class QVAudioConvolutionPlayer final : public IQVSyncAudioConvolutionPlayer {
public:
    // sampleId: the stock sample it was made from (0 for raw samples), used for sharing.
    explicit QVAudioConvolutionPlayer(QVAudioSampleId sampleId) : mSampleId(sampleId) {}

    QVAudioConvolutionPlayer(const QVAudioConvolutionPlayer&) = delete;
    QVAudioConvolutionPlayer& operator=(const QVAudioConvolutionPlayer&) = delete;

    // Takes the first 2,560 samples at most as the impulse response.
    void Init(QVAudioSamplePlayer& player, QVAudioConvolutionOutput& output, const sint16* samples, uint32 count,
              uint32 baseTime);
    // Hands the impulses gathered so far to the output and starts the next block at newBaseTime.
    void CommitFrame(uint32 newBaseTime);
    void Shutdown();

    QVAudioSampleId GetSampleId() const { return mSampleId; }
    const float* GetInputBlock() const { return mInput; }

    int AddRef() override { return ++mRefCount; }
    // When only the sample player's own reference is left, the sample player drops the player.
    int Release() override;
    // An impulse at a machine cycle, split linearly between the two samples around it.
    void Play(uint32 time, float volume) override;

private:
    ~QVAudioConvolutionPlayer() = default;

    QVAudioSampleId mSampleId;
    sint32 mRefCount = 0;
    uint32 mBaseTime = 0;
    bool mbDirty = false;
    QVAudioSamplePlayer* mpSamplePlayer = nullptr;
    QVAudioConvolutionOutput* mpOutput = nullptr;
    alignas(64) float mImpulseSpectrum[QVAudioConvolutionOutput::kFFTSize] = {};
    alignas(64) float mInput[QVAudioConvolutionOutput::kFFTSize] = {};
};

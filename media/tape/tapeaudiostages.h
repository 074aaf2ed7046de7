// The stages a tape recording passes through before it is decoded: the reader source, a
// peak-map tap, a resampler to the tape rate, a crosstalk canceller, an FSK speed compensator
// and a worker-thread queue. Audio moves as frames of two 16-bit samples: the right channel is
// the data channel, the left the audio channel. No stage owns its source; the owner destroys
// them from the last to the first.
#pragma once

#include <base/exception.h>
#include <base/thread.h>
#include <base/types.h>
#include <base/vector.h>
#include <chips/audio/fft.h>

#include <atomic>
#include <memory>
#include <optional>

class IQVAudioReader;

class IQVCassetteAudioSource {
public:
    // Up to count frames; fewer only at the end, 0 once ended.
    virtual uint32 ReadAudio(sint16 (*frames)[2], uint32 count) = 0;

protected:
    ~IQVCassetteAudioSource() = default;
};

class QVCassetteAudioSource final : public IQVCassetteAudioSource {
public:
    explicit QVCassetteAudioSource(IQVAudioReader& reader) : mReader(reader) {}
    uint32 ReadAudio(sint16 (*frames)[2], uint32 count) override;
    // The reader's position after the last read, in KiB.
    uint32 GetLastDataPosKB() const { return mLastDataPosKB.load(std::memory_order_relaxed); }

private:
    IQVAudioReader& mReader;
    std::atomic<uint32> mLastDataPosKB{0};
};

// Passes audio through and appends a (min, max) byte pair per run of frames covering 1,024 tape
// samples to the data peak map, and with two maps to the audio peak map.
class QVCassetteAudioPeakMapFilter final : public IQVCassetteAudioSource {
public:
    QVCassetteAudioPeakMapFilter(IQVCassetteAudioSource& source, bool twoMaps, double framesPerEntry,
                                 kqfastvector<uint8>& audioPeaks, kqfastvector<uint8>& dataPeaks);
    uint32 ReadAudio(sint16 (*frames)[2], uint32 count) override;

    static uint8 PeakByte(sint32 v);

private:
    IQVCassetteAudioSource& mSource;
    bool mbTwoMaps;
    uint64 mStep;
    uint64 mAccum = 0x80000000u;
    uint32 mRunLeft;
    sint32 mMin[2] = {};
    sint32 mMax[2] = {};
    kqfastvector<uint8>& mAudioPeaks;
    kqfastvector<uint8>& mDataPeaks;
};

// The 8-tap interpolator shared by the resampler and the speed compensator: 33 rows of Q14
// taps of a Blackman-windowed sinc, each row normalised to unit sum.
struct QVCassetteInterpolator {
    static const sint16 (&GetKernel())[33][8];
    // The frame at 32.32 position pos, taps on frames (pos >> 32) to (pos >> 32) + 7.
    static void Interpolate(sint16 out[2], const sint16 (*frames)[2], uint64 pos);
};

class QVCassetteAudioResampler final : public IQVCassetteAudioSource {
public:
    // step: input frames per output frame, 32.32 fixed point.
    QVCassetteAudioResampler(IQVCassetteAudioSource& source, uint64 step);
    uint32 ReadAudio(sint16 (*frames)[2], uint32 count) override;

private:
    IQVCassetteAudioSource& mSource;
    uint64 mStep;
    uint64 mPos = 0;
    uint32 mCount = 3;  // buffered frames, from 3 of silence
    bool mbSourceEnded = false;
    sint16 mBuffer[4112][2] = {};
};

// Resamples with a varying step that keeps the FSK tones at their nominal frequencies, from a
// sliding DFT of the data channel over 72 frames.
class QVCassetteAudioFSKSpeedCompensator final : public IQVCassetteAudioSource {
public:
    explicit QVCassetteAudioFSKSpeedCompensator(IQVCassetteAudioSource& source);
    uint32 ReadAudio(sint16 (*frames)[2], uint32 count) override;

    float GetSpeed() const { return mSpeed; }

private:
    void Analyze(uint32 t);

    static constexpr uint32 kCapacity = 4168;
    static constexpr uint32 kWindow = 72;

    IQVCassetteAudioSource& mSource;
    uint64 mPos = 0;
    uint32 mCount = kWindow;
    uint32 mPhase = 0;
    bool mbSourceEnded = false;
    float mSpeed = 1.0f;
    sint32 mBins[10][2] = {};  // bins 6 to 15, real and imaginary
    uint32 mSteps[kCapacity];
    sint16 mBuffer[kCapacity + 8][2] = {};
};

// Removes the data channel's spectrum from the audio channel by short-time spectral
// subtraction (2,048-point transforms, hop 256). The output is aligned with the input and as
// long; the first frames come once eight blocks have been read.
class QVCassetteAudioCrosstalkCanceller final : public IQVCassetteAudioSource {
public:
    explicit QVCassetteAudioCrosstalkCanceller(IQVCassetteAudioSource& source);
    uint32 ReadAudio(sint16 (*frames)[2], uint32 count) override;

private:
    static constexpr uint32 kSize = 2048;
    static constexpr uint32 kHop = 256;
    static constexpr uint32 kDelayBlocks = 7;

    bool ProcessBlock();

    IQVCassetteAudioSource& mSource;
    QVFFTAllocator mAllocator;
    QVFFTBase mFFT;
    bool mbSourceEnded = false;
    uint64 mInputFrames = 0;
    uint64 mOutputFrames = 0;  // frames made ready so far
    uint64 mBlocks = 0;
    uint32 mReadyPos = 0;
    uint32 mReadyCount = 0;
    alignas(32) float mWindow[kSize];
    alignas(32) float mAudioIn[kSize];
    alignas(32) float mDataIn[kSize];
    alignas(32) float mAudioSpec[kSize];
    alignas(32) float mDataSpec[kSize];
    alignas(32) float mOut[kSize];
    sint16 mReady[kHop][2];
};

// Runs its source on a worker thread, up to four buffers ahead. Exceptions of the source are
// carried to the reading thread.
class QVCassetteAudioThreadedQueue final : public IQVCassetteAudioSource, private KQThread {
public:
    explicit QVCassetteAudioThreadedQueue(IQVCassetteAudioSource& source);
    ~QVCassetteAudioThreadedQueue();
    uint32 ReadAudio(sint16 (*frames)[2], uint32 count) override;

private:
    static constexpr uint32 kBufferFrames = 65536;
    void ThreadRun() override;

    IQVCassetteAudioSource& mSource;
    KQSemaphore mFree{4};
    KQSemaphore mFilled{0};
    std::atomic<bool> mbStop{false};
    bool mbEnded = false;
    uint32 mCurrent = 0;
    uint32 mReadPos = 0;
    std::unique_ptr<sint16[][2]> mBuffers[4];
    uint32 mCounts[4] = {};
    std::optional<KQException> mException;
};

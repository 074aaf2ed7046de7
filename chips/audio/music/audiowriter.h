// Records the mixed sound: a 16-bit PCM WAVE file at 44,100 Hz (the mix resampled by a
// fixed-point polyphase filter) or a raw file of 32-bit floats at the mixing rate. Installed
// as the audio output's tap; write errors are kept and reported by CheckExceptions.
#pragma once

#include <base/exception.h>
#include <base/file.h>
#include <base/types.h>
#include <chips/audio/audiooutput.h>

#include <cstddef>

class IQVUIRenderer;

// 65 rows of 64 taps: row r filters at fractional position r/64; taps 24-39 at 2^15 for unity,
// the rest at 2^19.
extern const sint16 gQVAudioResamplingKernel63To44[65][64];

class QVAudioWriterFilter {
public:
    static constexpr uint32 kBufferSize = 4096;

    // PAL or NTSC machine clock; SECAM machines pass their own clock in Hz.
    explicit QVAudioWriterFilter(bool pal);
    explicit QVAudioWriterFilter(double machineClock);

    // Takes up to count samples (as many as fit) and resamples what it can; returns the count taken.
    size_t Process(const float* in, size_t count);

    const sint16* Output() const { return mOutput; }
    uint32 OutputCount() const { return mOutputCount; }
    void ClearOutput() { mOutputCount = 0; }

private:
    uint32 mInputCount = 0;
    uint32 mOutputCount = 0;
    uint64 mPosition = 0;
    uint64 mStep;
    sint16 mInput[kBufferSize];
    sint16 mOutput[kBufferSize];
};

class QVAudioWriter final : public IQVAudioTap {
public:
    // machineClock 0 takes the PAL or NTSC clock. A file error leaves the constructor.
    QVAudioWriter(const wchar_t* path, bool raw, bool stereo, bool pal, IQVUIRenderer* renderer,
                  double machineClock = 0);
    ~QVAudioWriter();

    void WriteRawAudio(const float* left, const float* right, uint32 count, uint32 timestamp) override;
    void CheckExceptions();
    void Finalize();

private:
    void WriteMono(const float* samples, uint32 count);
    void WriteStereo(const float* left, const float* right, uint32 count);
    void FlushFilters();

    bool mbErrorFlag = false;
    bool mbRaw;
    bool mbStereo;
    KQFile mFile;
    KQException mError;
    IQVUIRenderer* mpUIRenderer;
    uint64 mSamplesReceived = 0;
    float mSecondsPerSample;
    QVAudioWriterFilter mLeft;
    QVAudioWriterFilter mRight;
};

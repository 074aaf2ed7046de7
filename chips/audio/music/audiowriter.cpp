/*
 * Converts blocks of mixed float samples to file data, either as they are or resampled to 16-bit
 * PCM. Each channel has a filter that keeps unread input and its fractional position between
 * blocks, so block boundaries leave no seam. Writing stops at the first file error, which is held
 * until CheckExceptions is called. A WAVE file starts with zero sizes in its header, so Finalize
 * must run after the last block and before destruction.
 */
#include <chips/audio/music/audiowriter.h>

#include <core/uirenderer.h>

#include <algorithm>
#include <cmath>
#include <cstring>

// The extra row 64 lets the interpolation read phase + 1 when phase is 63.
const sint16 gQVAudioResamplingKernel63To44[65][64] = {
#include "audioresamplingkernel.inc"
};

namespace audiowriter {

constexpr double kPALClock = 1773447.0;
constexpr double kNTSCClock = 1789772.5;
// One mixed sample spans 28 machine cycles, about 63,920 Hz for NTSC and 63,337 Hz for PAL.
constexpr uint32 kCyclesPerMixSample = 28;
constexpr uint32 kOutputRate = 44100;
constexpr uint32 kChunk = 512;
// 12 bytes of RIFF header, 8 + 18 of format chunk and 8 of data chunk header.
constexpr uint32 kWaveHeaderSize = 46;

// Input samples per output sample in 32.32 fixed point; for NTSC about 1.4494 times 2^32.
uint64 StepFor(double clock) {
    return (uint64)llround(4294967296.0 * clock / (kCyclesPerMixSample * (double)kOutputRate));
}

double ClockFor(bool pal, double clock) {
    return clock > 0 ? clock : pal ? kPALClock : kNTSCClock;
}

// Writes byte by byte, so the result does not depend on the host's byte order.
void PutLE(uint8* dst, uint32 v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        dst[i] = (uint8)(v >> (8 * i));
}

// One row of the kernel against 64 inputs: the inner taps at 2^15, the outer ones at 2^19.
sint32 FilterRow(const sint16* taps, const sint16* in) {
    sint32 inner = 0, outer = 0;
    for (int k = 0; k < 24; ++k)
        outer += taps[k] * in[k];
    for (int k = 24; k < 40; ++k)
        inner += taps[k] * in[k];
    for (int k = 40; k < 64; ++k)
        outer += taps[k] * in[k];
    // The shift by 4 brings the outer sum to the inner scale of 2^15. The added 2^18 becomes 2^14
    // there, half of the final divisor, so the result rounds to nearest: an inner sum of 49152
    // (1.5) gives 2.
    return (inner + ((outer + (1 << 18)) >> 4)) >> 15;
}

sint16 Clamp16(sint32 v) {
    return (sint16)std::clamp<sint32>(v, -32768, 32767);
}

}  // namespace audiowriter

QVAudioWriterFilter::QVAudioWriterFilter(bool pal) : QVAudioWriterFilter(pal ? audiowriter::kPALClock : audiowriter::kNTSCClock) {}

QVAudioWriterFilter::QVAudioWriterFilter(double machineClock) : mStep(audiowriter::StepFor(machineClock)) {}

size_t QVAudioWriterFilter::Process(const float* in, size_t count) {
    // Input that does not fit is left to the caller, who must loop on the returned count and clear
    // the output between calls; with both buffers full nothing more is taken.
    count = std::min<size_t>(count, kBufferSize - mInputCount);
    for (size_t i = 0; i < count; ++i) {
        // Clamping comes before the cast because full scale overflows 16 bits: 1.0 becomes 32768
        // and is held at 32767.
        const float v = std::floor(in[i] * 32768.0f + 0.5f);
        mInput[mInputCount++] = (sint16)std::clamp(v, -32768.0f, 32767.0f);
    }

    // Each output needs 64 inputs from the current whole position; with fewer, the rest wait for
    // the next call.
    while (mOutputCount < kBufferSize && (mPosition >> 32) + 64 <= mInputCount) {
        const sint16* src = mInput + (mPosition >> 32);
        // The top 6 fraction bits choose the row and the next 14 blend it with the following one.
        // A fraction of 0.3 is 19.2 rows: phase 19, weight 3276 of 16384.
        const uint32 phase = (uint32)(mPosition >> 26) & 63;
        const sint32 fraction = (sint32)((mPosition >> 12) & 0x3FFF);
        const sint32 a = audiowriter::FilterRow(gQVAudioResamplingKernel63To44[phase], src);
        const sint32 b = audiowriter::FilterRow(gQVAudioResamplingKernel63To44[phase + 1], src);
        mOutput[mOutputCount++] = audiowriter::Clamp16(a + (((b - a) * fraction) >> 14));
        mPosition += mStep;
    }

    // The cap keeps the count from going below zero if a large step jumps past the buffered input.
    const uint32 consumed = std::min<uint32>(mInputCount, (uint32)(mPosition >> 32));
    if (consumed) {
        memmove(mInput, mInput + consumed, (mInputCount - consumed) * sizeof mInput[0]);
        mInputCount -= consumed;
        // Removing the same whole count from the position keeps its fraction, and any excess, for
        // the next call.
        mPosition -= (uint64)consumed << 32;
    }
    return count;
}

QVAudioWriter::QVAudioWriter(const wchar_t* path, bool raw, bool stereo, bool pal, IQVUIRenderer* renderer,
                             double machineClock)
    : mbRaw(raw),
      mbStereo(stereo),
      mpUIRenderer(renderer),
      mSecondsPerSample((float)(audiowriter::kCyclesPerMixSample / audiowriter::ClockFor(pal, machineClock))),
      mLeft(audiowriter::ClockFor(pal, machineClock)),
      mRight(audiowriter::ClockFor(pal, machineClock)) {
    mFile.open(path, nsKQFile::kWrite | nsKQFile::kCreateAlways);
    if (raw)
        return;

    const uint32 channels = stereo ? 2 : 1;
    // The sizes at offsets 4 and 42 stay zero until Finalize, as does the format chunk's extension
    // length at 36.
    uint8 h[audiowriter::kWaveHeaderSize] = {};
    memcpy(h, "RIFF", 4);
    memcpy(h + 8, "WAVEfmt ", 8);
    audiowriter::PutLE(h + 16, 18, 4);
    audiowriter::PutLE(h + 20, 1, 2);
    audiowriter::PutLE(h + 22, channels, 2);
    audiowriter::PutLE(h + 24, audiowriter::kOutputRate, 4);
    // Bytes per second, 176,400 for stereo; the next field is bytes per frame, 4 for stereo.
    audiowriter::PutLE(h + 28, audiowriter::kOutputRate * 2 * channels, 4);
    audiowriter::PutLE(h + 32, 2 * channels, 2);
    audiowriter::PutLE(h + 34, 16, 2);
    memcpy(h + 38, "data", 4);
    mFile.write(h, sizeof h);
}

QVAudioWriter::~QVAudioWriter() {
    if (mpUIRenderer)
        mpUIRenderer->SetRecordingPosition();
    mFile.closeNT();
}

void QVAudioWriter::WriteRawAudio(const float* left, const float* right, uint32 count, uint32) {
    if (mbErrorFlag)
        return;
    try {
        // A mono file averages two inputs in chunks, so the stack buffer stays small whatever the
        // count. A stereo file given one input writes it to both sides.
        if (!mbStereo && right) {
            float mixed[audiowriter::kChunk];
            while (count) {
                const uint32 n = std::min(count, audiowriter::kChunk);
                for (uint32 i = 0; i < n; ++i)
                    mixed[i] = (left[i] + right[i]) * 0.5f;
                WriteMono(mixed, n);
                left += n;
                right += n;
                count -= n;
            }
        } else if (mbStereo) {
            WriteStereo(left, right ? right : left, count);
        } else {
            WriteMono(left, count);
        }
        if (mpUIRenderer)
            mpUIRenderer->SetRecordingPosition(mSecondsPerSample * (float)mSamplesReceived, mFile.tell(), false);
    } catch (const KQException& e) {
        // The error is stored instead of leaving the tap callback, and the flag makes later calls
        // return at once.
        mError = e;
        mbErrorFlag = true;
    }
}

void QVAudioWriter::WriteMono(const float* samples, uint32 count) {
    // Counts frames at the mixing rate, before resampling, to match mSecondsPerSample.
    mSamplesReceived += count;
    if (mbRaw) {
        mFile.write(samples, (sint32)(count * sizeof(float)));
        return;
    }
    while (count) {
        const size_t c = mLeft.Process(samples, count);
        samples += c;
        count -= (uint32)c;
        mFile.write(mLeft.Output(), (sint32)(mLeft.OutputCount() * sizeof(sint16)));
        // Emptying the output each round leaves the filter room to go on, so the loop always
        // advances.
        mLeft.ClearOutput();
    }
}

void QVAudioWriter::WriteStereo(const float* left, const float* right, uint32 count) {
    mSamplesReceived += count;
    if (mbRaw) {
        float frames[audiowriter::kChunk * 2];
        while (count) {
            const uint32 n = std::min(count, audiowriter::kChunk);
            for (uint32 i = 0; i < n; ++i) {
                frames[i * 2] = left[i];
                frames[i * 2 + 1] = right[i];
            }
            mFile.write(frames, (sint32)(n * 2 * sizeof(float)));
            left += n;
            right += n;
            count -= n;
        }
        return;
    }
    while (count) {
        const size_t c = mLeft.Process(left, count);
        // Both filters share one step and receive equal counts, so the right one takes exactly c
        // samples and yields as many outputs as the left. Feeding them unequally would break the
        // use of d for both.
        mRight.Process(right, c);
        left += c;
        right += c;
        count -= (uint32)c;

        const uint32 d = mLeft.OutputCount();
        sint16 frames[audiowriter::kChunk * 2];
        // One pass can yield more than 512 frames, so they are interleaved and written in chunks.
        for (uint32 done = 0; done < d;) {
            const uint32 n = std::min(d - done, audiowriter::kChunk);
            for (uint32 i = 0; i < n; ++i) {
                frames[i * 2] = mLeft.Output()[done + i];
                frames[i * 2 + 1] = mRight.Output()[done + i];
            }
            mFile.write(frames, (sint32)(n * 2 * sizeof(sint16)));
            done += n;
        }
        mLeft.ClearOutput();
        mRight.ClearOutput();
    }
}

void QVAudioWriter::CheckExceptions() {
    // The flag stays set after the throw, so recording does not resume.
    if (mbErrorFlag && mError.c_str()[0])
        throw KQException(mError);
}

void QVAudioWriter::Finalize() {
    if (mbRaw || mbErrorFlag)
        return;
    const sint64 pos = mFile.tell();
    // Sizes are 32-bit, so a longer file is recorded at the largest value instead of wrapping.
    const uint32 size = pos > 0xFFFFFFFF ? 0xFFFFFFFF : (uint32)pos;
    uint8 v[4];
    // The RIFF size leaves out its first 8 bytes and the data size the whole header: a 1046-byte
    // file stores 1038 and 1000.
    audiowriter::PutLE(v, size - 8, 4);
    mFile.seek(4);
    mFile.write(v, 4);
    audiowriter::PutLE(v, size - audiowriter::kWaveHeaderSize, 4);
    mFile.seek(42);
    mFile.write(v, 4);
    // Returns to the end so that any further write appends instead of overwriting samples.
    mFile.seek(pos);
}

/*
 * Processes stereo 16-bit tape sound in stages that pull frames from one another through
 * ReadAudio. Channel 0 is the audio and channel 1 the data signal. The filters may receive fewer
 * frames than they ask for; a read of 0 is what marks the end of the input. The peak map,
 * resampler, speed compensator and crosstalk canceller work on the thread that calls them, while
 * the queue runs its source on a worker and passes failures back to the reader. A stage refers to
 * its source without owning it, so the source must outlive it.
 */
#include <media/tape/tapeaudiostages.h>

#include <media/audio/audioreader.h>

#include <core/configvar.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Share of the estimated speed error applied per analysed frame, limited to 0 to 1 where it is
// used.
QVConfigVarFloat g_QVCVCompensationRate("tape.decode.compensation_rate", 0.05f);
// How many times stronger one tone group must be than the other before the speed is adjusted.
QVConfigVarFloat g_QVCVCompensationThreshold("tape.decode.compensation_threshold", 2.0f);

sint16 Clamp16(sint32 v) {
    return (sint16)std::clamp<sint32>(v, -32768, 32767);
}

struct InterpolatorKernel {
    // One row per 1/32 frame. Row 32 is the extra one that lets Interpolate blend phase 31 with
    // its successor.
    sint16 mRows[33][8];
    InterpolatorKernel() {
        for (int p = 0; p <= 32; ++p) {
            double taps[8];
            double sum = 0;
            for (int k = 0; k < 8; ++k) {
                // Tap 3 is the centre, so x runs from -4 to 4, and the window falls to 0 at both
                // ends. Row 0 passes frame 3 through unchanged.
                const double x = k - 3 - p / 32.0;
                const double sinc = x == 0 ? 1.0 : std::sin(M_PI * x) / (M_PI * x);
                taps[k] = sinc * (0.42 + 0.5 * std::cos(M_PI * x / 4) + 0.08 * std::cos(M_PI * x / 2));
                sum += taps[k];
            }
            // Dividing by the sum gives every row a gain of about 1, with 16384 standing for 1.
            for (int k = 0; k < 8; ++k)
                mRows[p][k] = (sint16)std::lround(taps[k] / sum * 16384.0);
        }
    }
};

const InterpolatorKernel kKernel;

}  // namespace

uint32 QVCassetteAudioSource::ReadAudio(sint16 (*frames)[2], uint32 count) {
    const uint32 n = mReader.ReadStereo16(&frames[0][0], count);
    // Relaxed order is enough for a plain progress figure; it must not be used to publish other
    // data to a reading thread.
    mLastDataPosKB.store((uint32)(mReader.GetDataPos() / 1024), std::memory_order_relaxed);
    return n;
}

// The entry length is kept as 32.32 fixed point and the remainder carried from run to run, so the
// map does not drift: 2.5 frames per entry gives runs of 2, 3, 2, 3. It must be at least 1, since
// a run of 0 would wrap the countdown.
QVCassetteAudioPeakMapFilter::QVCassetteAudioPeakMapFilter(IQVCassetteAudioSource& source, bool twoMaps, double framesPerEntry,
                                                           kqfastvector<uint8>& audioPeaks, kqfastvector<uint8>& dataPeaks)
    : mSource(source), mbTwoMaps(twoMaps), mStep((uint64)(framesPerEntry * 4294967296.0)), mAudioPeaks(audioPeaks),
      mDataPeaks(dataPeaks) {
    mAccum += mStep;
    mRunLeft = (uint32)(mAccum >> 32);
    mAccum &= 0xFFFFFFFFu;
}

// Maps silence to 128, 32767 to 255 and -32768 to 1.
uint8 QVCassetteAudioPeakMapFilter::PeakByte(sint32 v) {
    const double x = ((double)v * 1.5199414e-5 + 0.5019608) * 255.0 + 0.5;
    return (uint8)std::clamp<sint32>((sint32)x, 0, 255);
}

// Passes the frames through unchanged and appends a minimum and a maximum byte per finished run. A
// run cut short by the end of the input adds no entry.
uint32 QVCassetteAudioPeakMapFilter::ReadAudio(sint16 (*frames)[2], uint32 count) {
    const uint32 n = mSource.ReadAudio(frames, count);
    for (uint32 i = 0; i < n; ++i) {
        for (int c = 0; c < 2; ++c) {
            mMin[c] = std::min<sint32>(mMin[c], frames[i][c]);
            mMax[c] = std::max<sint32>(mMax[c], frames[i][c]);
        }
        if (--mRunLeft == 0) {
            mDataPeaks.push_back(PeakByte(mMin[1]));
            mDataPeaks.push_back(PeakByte(mMax[1]));
            if (mbTwoMaps) {
                mAudioPeaks.push_back(PeakByte(mMin[0]));
                mAudioPeaks.push_back(PeakByte(mMax[0]));
            }
            // Starting again from 0 makes the next range include the zero line: samples from 100
            // to 200 are stored as 0 to 200.
            mMin[0] = mMin[1] = mMax[0] = mMax[1] = 0;
            mAccum += mStep;
            mRunLeft = (uint32)(mAccum >> 32);
            mAccum &= 0xFFFFFFFFu;
        }
    }
    return n;
}

const sint16 (&QVCassetteInterpolator::GetKernel())[33][8] {
    return kKernel.mRows;
}

// The position is 32.32 fixed point. Its whole part picks the first of eight frames, all of which
// must be readable; the top five fraction bits pick the row and the next 15 blend it with the row
// after. A fraction of 0.5 gives phase 16 and f 0, a point halfway between frames 3 and 4.
void QVCassetteInterpolator::Interpolate(sint16 out[2], const sint16 (*frames)[2], uint64 pos) {
    const sint16(*src)[2] = frames + (pos >> 32);
    const uint32 phase = (uint32)(pos >> 27) & 31;
    const sint32 f = (sint32)((pos >> 12) & 0x7FFF);
    const sint16* r0 = kKernel.mRows[phase];
    const sint16* r1 = kKernel.mRows[phase + 1];
    // Half of 16384, so that the final shift rounds to nearest.
    sint32 acc[2] = {8192, 8192};
    for (int k = 0; k < 8; ++k) {
        const sint32 c = r0[k] + ((f * (r1[k] - r0[k])) >> 15);
        acc[0] += c * src[k][0];
        acc[1] += c * src[k][1];
    }
    out[0] = Clamp16(acc[0] >> 14);
    out[1] = Clamp16(acc[1] >> 14);
}

QVCassetteAudioResampler::QVCassetteAudioResampler(IQVCassetteAudioSource& source, uint64 step) : mSource(source), mStep(step) {}

// Produces output while eight frames lie ahead of the position, then moves the unused tail to the
// front and reads more behind it.
uint32 QVCassetteAudioResampler::ReadAudio(sint16 (*frames)[2], uint32 count) {
    uint32 done = 0;
    while (done < count) {
        if ((mPos >> 32) + 8 <= mCount) {
            QVCassetteInterpolator::Interpolate(frames[done++], mBuffer, mPos);
            mPos += mStep;
            continue;
        }
        if (mbSourceEnded)
            break;
        // A large step can carry the position past the buffered frames. Then all of them are
        // dropped and the excess stays in mPos, to be skipped in the next input.
        const uint32 start = (uint32)std::min<uint64>(mPos >> 32, mCount);
        const uint32 tail = mCount - start;
        if (tail > 16)
            KQRaiseInternalFailure("QVCassetteAudioResampler: buffered tail");
        memmove(mBuffer, mBuffer + start, tail * sizeof mBuffer[0]);
        mPos -= (uint64)start << 32;
        mCount = tail;
        const uint32 got = mSource.ReadAudio(mBuffer + mCount, 4096);
        if (got > 4096)
            KQRaiseInternalFailure("QVCassetteAudioResampler: source overrun");
        mCount += got;
        // The centre tap has four taps after it, so an output placed on the last real frame needs
        // four more frames.
        if (!got) {
            // Four frames of silence past the end let the last input frames be produced.
            memset(mBuffer + mCount, 0, 4 * sizeof mBuffer[0]);
            mCount += 4;
            mbSourceEnded = true;
        }
    }
    return done;
}

QVCassetteAudioFSKSpeedCompensator::QVCassetteAudioFSKSpeedCompensator(IQVCassetteAudioSource& source) : mSource(source) {
    // 65536 is a step of exactly one frame, the value for frames the analysis has not reached.
    std::fill(std::begin(mSteps), std::end(mSteps), 65536u);
}

namespace {

// Cosine and sine, scaled by 256, for bins 6 to 15 at each of the 72 phases of the window.
struct RotationTable {
    sint32 mPairs[72][10][2];
    RotationTable() {
        for (int c = 0; c < 72; ++c)
            for (int k = 6; k <= 15; ++k) {
                mPairs[c][k - 6][0] = (sint32)std::lround(256.0 * std::cos(2 * M_PI * k * c / 72.0));
                mPairs[c][k - 6][1] = (sint32)std::lround(256.0 * std::sin(2 * M_PI * k * c / 72.0));
            }
    }
};

const RotationTable kRotation;

}  // namespace

// Frame t enters the 72-frame window as frame t - 72 leaves; the speed estimate sets the step of
// the frame in the middle of the window.
void QVCassetteAudioFSKSpeedCompensator::Analyze(uint32 t) {
    // The leaving frame had the same phase 72 frames ago, so one difference both adds the new
    // frame and removes the old. With integer factors the removal is exact and no rounding error
    // builds up. At least kWindow frames must stand before t.
    const sint32 delta = (sint32)mBuffer[t][1] - mBuffer[t - kWindow][1];
    const auto& rot = kRotation.mPairs[mPhase];
    for (int k = 0; k < 10; ++k) {
        // Unsigned arithmetic makes any wrap in between well defined; a full window sums to at
        // most about 604 million in size, which fits.
        mBins[k][0] = (sint32)((uint32)mBins[k][0] + (uint32)(delta * rot[k][0]));
        mBins[k][1] = (sint32)((uint32)mBins[k][1] + (uint32)(delta * rot[k][1]));
    }
    mPhase = mPhase == 71 ? 0 : mPhase + 1;

    // Hamming window applied in the frequency domain (0.54, -0.23), scaled so that a
    // full-scale tone centred on a bin has an amplitude near 0.27: the gate below then opens
    // from about -30 dBFS. (Scaled 256 times further down, as the bins once were, no recording
    // could ever pass the gate and the speed would never move.)
    constexpr float kCentre = 3.4925665e-12f * 256.0f;
    constexpr float kSide = 1.4875745e-12f * 256.0f;
    float power[17] = {};  // bins 0 to 16; 5, 6 and 15 stay 0
    // Each windowed bin also needs its two neighbours, which is why bins 6 and 15 are tracked but
    // get no power of their own.
    for (int k = 7; k <= 14; ++k) {
        const float re = kCentre * (float)mBins[k - 6][0] - kSide * ((float)mBins[k - 7][0] + (float)mBins[k - 5][0]);
        const float im = kCentre * (float)mBins[k - 6][1] - kSide * ((float)mBins[k - 7][1] + (float)mBins[k - 5][1]);
        power[k] = re * re + im * im;
    }
    auto at = [&](float x) {
        const int i = std::clamp((int)x, 0, 15);
        const float frac = x - (float)i;
        return power[i] + (power[i + 1] - power[i]) * frac;
    };
    // Reading with step mSpeed raises pitch by that factor, so a tone meant for bin 8 is found at
    // bin 8 / mSpeed in the input. Measuring there makes the correction settle once the output is
    // on pitch.
    const float s = 1.0f / mSpeed;
    const float p8 = at(8 * s), p10 = at(10 * s), p11 = at(11 * s), p13 = at(13 * s);
    const float space = p8 + at(9 * s) + p10;
    const float mark = p11 + at(12 * s) + p13;
    const float threshold = g_QVCVCompensationThreshold;
    float correction = 0;
    // When the signal is too weak, or neither group dominates, the correction stays 0 and the last
    // speed holds.
    if (space + mark > 0.001f) {
        if (space > threshold * mark)
            correction = 0.1f * (p8 - p10) / space;
        else if (mark > threshold * space)
            correction = 0.09f * (p11 - p13) / mark;
    }
    const float rate = std::clamp((float)g_QVCVCompensationRate, 0.0f, 1.0f);
    mSpeed = std::clamp(mSpeed + correction * rate, 0.9f, 1.1f);
    mSteps[t - kWindow / 2] = (uint32)(mSpeed * 65536.0f + 0.5f);
}

uint32 QVCassetteAudioFSKSpeedCompensator::ReadAudio(sint16 (*frames)[2], uint32 count) {
    uint32 done = 0;
    while (done < count) {
        const uint32 ip = (uint32)(mPos >> 32);
        // Waiting for a whole window ensures that the step of frame ip is already set, which
        // happens 36 frames later, and that all eight taps are present.
        if (ip + kWindow < mCount) {
            QVCassetteInterpolator::Interpolate(frames[done++], mBuffer, mPos);
            // The step has 16 fraction bits and the position 32.
            mPos += (uint64)mSteps[ip] << 16;
            continue;
        }
        if (mbSourceEnded)
            break;
        if (mCount == kCapacity) {
            // The position has come within kWindow frames of the end here, so exactly that many
            // stay, as Analyze needs for its leaving frames.
            const uint32 drop = std::min(ip, mCount - kWindow);
            // Without room, a read would return 0 and be mistaken for the end of the input.
            if (!drop)
                KQRaiseInternalFailure("QVCassetteAudioFSKSpeedCompensator: buffer cannot advance");
            memmove(mBuffer, mBuffer + drop, (mCount - drop) * sizeof mBuffer[0]);
            memmove(mSteps, mSteps + drop, (mCount - drop) * sizeof mSteps[0]);
            // Steps past the kept frames belong to frames that are gone and must not be applied to
            // new ones.
            std::fill(mSteps + mCount - drop, mSteps + kCapacity, 65536u);
            mCount -= drop;
            mPos -= (uint64)drop << 32;
        }
        const uint32 room = kCapacity - mCount;
        const uint32 got = mSource.ReadAudio(mBuffer + mCount, room);
        if (got > room)
            KQRaiseInternalFailure("QVCassetteAudioFSKSpeedCompensator: source overrun");
        // The frames are analysed before mCount takes them in, so indices start at the old count.
        for (uint32 i = 0; i < got; ++i)
            Analyze(mCount + i);
        mCount += got;
        if (!got)
            mbSourceEnded = true;
    }
    return done;
}

QVCassetteAudioCrosstalkCanceller::QVCassetteAudioCrosstalkCanceller(IQVCassetteAudioSource& source) : mSource(source) {
    mFFT.InitImpl(mAllocator, kSize, false, true);
    // The window is applied once before the transform and squared after it. Cubed Hann windows at
    // eight overlaps add up to a constant 2.5, and 2.5 times the cube of this factor is 1/1024.
    // Size, hop, window and transform gain must therefore be changed together.
    for (uint32 n = 0; n < kSize; ++n)
        mWindow[n] = (float)(0.07310044 * (0.5 - 0.5 * std::cos(2 * M_PI * n / kSize)));
    memset(mAudioIn, 0, sizeof mAudioIn);
    memset(mDataIn, 0, sizeof mDataIn);
    memset(mOut, 0, sizeof mOut);
}

// Takes in one hop of input (silence past the end) and makes ready the hop that entered seven
// blocks earlier, which now has all eight overlapping contributions. False when nothing is left.
bool QVCassetteAudioCrosstalkCanceller::ProcessBlock() {
    // After the input ends, silent blocks keep running until as many frames have come out as went
    // in.
    if (mbSourceEnded && mOutputFrames >= mInputFrames)
        return false;

    memmove(mAudioIn, mAudioIn + kHop, (kSize - kHop) * sizeof(float));
    memmove(mDataIn, mDataIn + kHop, (kSize - kHop) * sizeof(float));
    sint16 in[kHop][2] = {};
    uint32 got = 0;
    // Short reads are gathered into a full hop, so that only the last one is padded.
    while (!mbSourceEnded && got < kHop) {
        const uint32 n = mSource.ReadAudio(in + got, kHop - got);
        if (n > kHop - got)
            KQRaiseInternalFailure("QVCassetteAudioCrosstalkCanceller: source overrun");
        if (!n)
            mbSourceEnded = true;
        got += n;
    }
    mInputFrames += got;
    for (uint32 i = 0; i < kHop; ++i) {
        mAudioIn[kSize - kHop + i] = in[i][0];
        mDataIn[kSize - kHop + i] = in[i][1];
    }

    for (uint32 n = 0; n < kSize; ++n) {
        mAudioSpec[n] = mAudioIn[n] * mWindow[n];
        mDataSpec[n] = mDataIn[n] * mWindow[n];
    }
    mFFT.ForwardImpl(mAudioSpec, mAudioSpec);
    mFFT.ForwardImpl(mDataSpec, mDataSpec);
    // Takes the data channel's magnitude off the audio's and keeps the phase. Magnitudes 4 and 1
    // give 1 - sqrt(1/16) = 0.75; data as strong as the audio gives 0. The floor of 1e-10 prevents
    // a division by zero.
    auto gain = [](float a2, float d2) { return std::max(0.0f, 1.0f - std::sqrt(d2 / std::max(a2, 1e-10f))); };
    // The first two entries are single real values; the rest are pairs that must share one gain to
    // keep their phase.
    for (uint32 k = 0; k < 2; ++k)
        mAudioSpec[k] *= gain(mAudioSpec[k] * mAudioSpec[k], mDataSpec[k] * mDataSpec[k]);
    for (uint32 k = 2; k < kSize; k += 2) {
        const float a2 = mAudioSpec[k] * mAudioSpec[k] + mAudioSpec[k + 1] * mAudioSpec[k + 1];
        const float d2 = mDataSpec[k] * mDataSpec[k] + mDataSpec[k + 1] * mDataSpec[k + 1];
        const float g = gain(a2, d2);
        mAudioSpec[k] *= g;
        mAudioSpec[k + 1] *= g;
    }
    mFFT.InverseImpl(mAudioSpec, mAudioSpec);
    for (uint32 n = 0; n < kSize; ++n)
        mOut[n] += mWindow[n] * mWindow[n] * mAudioSpec[n];

    // The oldest hop is complete: its audio is cleaned, its data channel as it came in.
    if (++mBlocks > kDelayBlocks) {
        for (uint32 i = 0; i < kHop; ++i) {
            mReady[i][0] = (sint16)std::clamp(mOut[i], -32768.0f, 32767.0f);
            // The oldest input hop covers the same time as the finished output hop, so the two
            // channels stay aligned.
            mReady[i][1] = (sint16)mDataIn[i];
        }
        mReadyPos = 0;
        // Keeps the padding out of the result: with 100 real frames left, 100 are released.
        mReadyCount = (uint32)std::min<uint64>(kHop, mbSourceEnded ? mInputFrames - mOutputFrames : kHop);
        mOutputFrames += mReadyCount;
    }
    memmove(mOut, mOut + kHop, (kSize - kHop) * sizeof(float));
    // The freed end must start at zero because later blocks add to it.
    memset(mOut + kSize - kHop, 0, kHop * sizeof(float));
    return true;
}

uint32 QVCassetteAudioCrosstalkCanceller::ReadAudio(sint16 (*frames)[2], uint32 count) {
    uint32 done = 0;
    while (done < count) {
        if (mReadyPos < mReadyCount) {
            const uint32 n = std::min(count - done, mReadyCount - mReadyPos);
            memcpy(frames + done, mReady + mReadyPos, n * sizeof mReady[0]);
            mReadyPos += n;
            done += n;
            continue;
        }
        // A block may succeed without releasing frames while the delay fills, so the loop just
        // tries again.
        if (!ProcessBlock())
            break;
    }
    return done;
}

QVCassetteAudioThreadedQueue::QVCassetteAudioThreadedQueue(IQVCassetteAudioSource& source)
    : KQThread("Cassette Audio Worker"), mSource(source) {
    for (auto& b : mBuffers)
        b.reset(new sint16[kBufferFrames][2]);
    // The worker starts at buffer 1 and buffer 0 counts as the reader's, so one free slot is taken
    // away before the thread starts.
    mFree.Wait();
    if (!ThreadStart())
        throw KQException("Unable to start the cassette audio worker thread.");
}

QVCassetteAudioThreadedQueue::~QVCassetteAudioThreadedQueue() {
    if (!mbEnded) {
        // Set before the first Post, so a worker woken by it reads no more from the source. The
        // loop then hands buffers back until the empty one shows that the worker is finishing;
        // otherwise it could wait on mFree for good and ThreadWait would never return.
        mbStop = true;
        for (;;) {
            mFree.Post();
            mCurrent = (mCurrent + 1) & 3;
            mFilled.Wait();
            if (!mCounts[mCurrent])
                break;
        }
    }
    ThreadWait();
}

// Fills the four buffers in turn. A count of 0 ends the thread and tells the reader so, whether
// through end of input, stop or a KQException.
void QVCassetteAudioThreadedQueue::ThreadRun() {
    for (uint32 index = 1;; index = (index + 1) & 3) {
        mFree.Wait();
        uint32 n = 0;
        if (!mbStop) {
            try {
                n = mSource.ReadAudio(mBuffers[index].get(), kBufferFrames);
                if (n > kBufferFrames)
                    KQRaiseInternalFailure("QVCassetteAudioThreadedQueue: source overrun");
            } catch (const KQException& e) {
                // Stored before mFilled is posted, so the reader finds it once its wait returns.
                mException = e;
                n = 0;
            }
        }
        mCounts[index] = n;
        mFilled.Post();
        if (!n)
            return;
    }
}

uint32 QVCassetteAudioThreadedQueue::ReadAudio(sint16 (*frames)[2], uint32 count) {
    uint32 done = 0;
    // Once ended, the worker is gone and another wait would block forever, so later calls return
    // 0.
    while (done < count && !mbEnded) {
        const uint32 avail = mCounts[mCurrent] - mReadPos;
        if (avail) {
            const uint32 n = std::min(avail, count - done);
            memcpy(frames + done, mBuffers[mCurrent].get() + mReadPos, n * sizeof(sint16[2]));
            mReadPos += n;
            done += n;
            continue;
        }
        // Gives the used-up buffer back before waiting for the next one, which may block until the
        // worker has filled it.
        mFree.Post();
        mCurrent = (mCurrent + 1) & 3;
        mReadPos = 0;
        mFilled.Wait();
        if (!mCounts[mCurrent]) {
            mbEnded = true;
            // Raises the worker's failure on the reader's thread, after all buffers filled before
            // it were delivered. Since mbEnded is already set, it is thrown only once.
            if (mException)
                throw KQException(*mException);
        }
    }
    return done;
}

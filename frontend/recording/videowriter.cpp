/*
 * Turns a stream of frames and float audio into an AVI file: one class times, scales and resamples
 * the input, the other compresses it and writes it to the file's two streams. Init settles the
 * output size and opens the encoder, directly or wrapped in a worker. Frames are then only
 * timestamped until an audio block arrives after one of them; that block fixes how much audio or
 * video to skip, and from there both are written. The first exception raised while writing is
 * stored and stops further input until CheckExceptions hands it to the caller. Shutdown finalizes
 * the file.
 */
#include <frontend/recording/videowriter.h>

#include <frontend/recording/encoderworker.h>

#include <chips/audio/audiofilter.h>
#include <core/uirenderer.h>

#include <base/rect.h>

#include <algorithm>
#include <cmath>
#include <cstring>

constexpr uint32 kVideoWriterKeyFlag = 0x10;

// memcpy lets p have any alignment and stores v in the machine's byte order, which on a
// little-endian machine is the order AVI headers use.
static void VideoWriterPut32(uint8* p, uint32 v) { memcpy(p, &v, 4); }


// Stream formats, stream headers, buffering and limits are all set before init(path) opens the
// file. The two stream pointers come from mpFile, so Finalize clears them as it tears the file
// down.
QVAVIEncoder::QVAVIEncoder(const wchar_t* path, QVVideoEncoding encoding, uint32 width, uint32 height,
                           const KQFraction& frameRate, const uint32* palette, bool stereo, bool encodeAllFrames,
                           const QVAVIEncoderLimits& limits)
    : mKeyInterval(encoding == kQVVideoEncoding_Raw ? 1 : 60), mbEncodeAllFrames(encodeAllFrames) {
    AVIOutputFile* file = new AVIOutputFile;
    mpFile.reset(file);
    mpVideoStream = mpFile->createVideoStream();
    mpAudioStream = mpFile->createAudioStream();

    // The bitmap header, then for 8-bit uncompressed or RLE video the palette as blue, green, red, 0.
    const bool withPalette = palette && encoding != kQVVideoEncoding_ZMBV;
    uint8 format[40 + 1024] = {};
    VideoWriterPut32(format, 40);
    VideoWriterPut32(format + 4, width);
    VideoWriterPut32(format + 8, height);
    format[12] = 1;
    // imageSize is the size announced for one frame: width * height for 8-bit raw, three times
    // that for 24-bit. The compressed formats announce more than the pixel count, and ZMBV leaves
    // the bit depth at 0.
    uint32 bits = 0, compression = 0, imageSize = width * height;
    switch (encoding) {
        case kQVVideoEncoding_Raw:
            bits = palette ? 8 : 24;
            imageSize *= palette ? 1 : 3;
            break;
        case kQVVideoEncoding_RLE:
            bits = 8;
            compression = 1;
            imageSize *= 2;
            break;
        default:
            compression = KQAVIFourCC("ZMBV");
            imageSize *= palette ? 2 : 8;
            break;
    }
    format[14] = (uint8)bits;
    VideoWriterPut32(format + 16, compression);
    VideoWriterPut32(format + 20, imageSize);
    VideoWriterPut32(format + 24, 3150);
    VideoWriterPut32(format + 28, 3150);
    VideoWriterPut32(format + 32, withPalette ? 256 : 0);
    VideoWriterPut32(format + 36, withPalette ? 256 : 0);
    if (withPalette) {
        // Reads 256 entries whatever the picture uses, so the palette passed in must have that
        // many. The mask clears the top byte, which has to be 0 in the file.
        for (uint32 i = 0; i < 256; ++i)
            VideoWriterPut32(format + 40 + 4 * i, palette[i] & 0xFFFFFF);
    }
    // 1064 is the 40-byte header plus 256 palette entries of 4 bytes; without a palette only the
    // header is stored.
    mpVideoStream->setFormat(format, withPalette ? 1064 : 40);

    AVIStreamHeader_fixed vh{};
    vh.fccType = KQAVIFourCC("vids");
    vh.fccHandler = encoding == kQVVideoEncoding_Raw   ? KQAVIFourCC("DIB ")
                    : encoding == kQVVideoEncoding_RLE ? KQAVIFourCC("mrle")
                                                       : KQAVIFourCC("ZMBV");
    // The rate stays a fraction, rate over scale, so a value such as 60000/1001 is stored exactly
    // instead of being rounded.
    vh.dwScale = frameRate.mDenominator;
    vh.dwRate = frameRate.mNumerator;
    vh.dwQuality = 0xFFFFFFFF;
    vh.rcFrame.right = (sint16)width;
    vh.rcFrame.bottom = (sint16)height;
    mpVideoStream->setStreamInfo(vh);

    // 16-bit PCM at a fixed 48000 Hz, whatever the source rate, so QVVideoWriter has to resample
    // first. Stereo gives blockAlign 4 and 192000 bytes per second, mono 2 and 96000.
    const uint16 channels = stereo ? 2 : 1;
    const uint16 blockAlign = (uint16)(2 * channels);
    uint8 wave[16] = {};
    wave[0] = 1;
    wave[2] = (uint8)channels;
    VideoWriterPut32(wave + 4, 48000);
    VideoWriterPut32(wave + 8, 48000u * blockAlign);
    wave[12] = (uint8)blockAlign;
    wave[14] = 16;
    mpAudioStream->setFormat(wave, sizeof wave);

    AVIStreamHeader_fixed ah{};
    ah.fccType = KQAVIFourCC("auds");
    // Rate divided by scale gives sample frames per second: 192000 / 4 = 48000 in stereo. A
    // nonzero dwSampleSize marks a stream of fixed-size samples, which lets one chunk hold many of
    // them.
    ah.dwScale = blockAlign;
    ah.dwRate = 48000u * blockAlign;
    ah.dwQuality = 0xFFFFFFFF;
    ah.dwSampleSize = blockAlign;
    mpAudioStream->setStreamInfo(ah);

    mpFile->setBuffering(4194304, 524288, IKQFileAsync::kModeAsynchronous);
    if (limits.mb1GbLimit)
        mpFile->set_1Gb_limit();
    if (limits.mSegmentLimit)
        file->SetSegmentLimitsForTest(limits.mSegmentLimit, limits.mSegmentLimit);
    // A limit of 0 means "not given". If only one of the pair is set, the other gets its default:
    // capacity 0 with sub-index limit 16 results in 256 and 16.
    if (limits.mSuperIndexCapacity || limits.mSubIndexLimit)
        mpFile->setIndexingLimits(limits.mSuperIndexCapacity ? limits.mSuperIndexCapacity : 256,
                                  limits.mSubIndexLimit ? limits.mSubIndexLimit : 8192);
    mpFile->init(path);

    // The encoder's pixel format follows from the palette just as the headers above do, so both
    // switches have to change together.
    switch (encoding) {
        case kQVVideoEncoding_Raw:
            mpVideoEncoder = std::make_unique<QVVideoEncoderRaw>(
                width, height, palette ? kKQPixmapFormat_Pal8 : kKQPixmapFormat_RGB888);
            break;
        case kQVVideoEncoding_RLE:
            mpVideoEncoder = std::make_unique<QVVideoEncoderRLE>(width, height);
            break;
        default:
            mpVideoEncoder = std::make_unique<QVVideoEncoderZMBV>(width, height, !palette);
            break;
    }
}

// Without Finalize the file stays as written so far, cut at its highest position.
QVAVIEncoder::~QVAVIEncoder() = default;

// Returns 0 once Finalize has released the file.
sint64 QVAVIEncoder::GetCurrentSize() { return mpFile ? mpFile->GetCurrentSize() : 0; }

bool QVAVIEncoder::GetDebugInfo(QVVideoRecordingDebugInfo& info) {
    return mpVideoEncoder && mpVideoEncoder->GetDebugInfo(info);
}

// The countdown asks for a key frame when it reaches 0 and restarts at mKeyInterval - 1. With
// interval 60 it goes 59, 58, ... 0, one key frame in 60; with interval 1 it stays at 0 and each
// raw frame is a key frame.
void QVAVIEncoder::WriteVideo(const KQPixmap& frame) {
    const bool key = mKeyCountdown == 0;
    mKeyCountdown = (mKeyCountdown ? mKeyCountdown : mKeyInterval) - 1;
    mpVideoEncoder->Compress(frame, key, mbEncodeAllFrames);
    const uint32 length = mpVideoEncoder->GetEncodedLength();
    // An empty result is still written as a chunk of one frame, so the video keeps its timing. It
    // carries no picture, hence no key flag.
    mpVideoStream->write(key && length ? kVideoWriterKeyFlag : 0, mpVideoEncoder->GetEncodedData(), length, 1);
}

// Opens one audio chunk whose total size is announced up front. The WriteAudio calls that follow
// must add up to exactly these bytes before EndAudioFrame closes it.
void QVAVIEncoder::BeginAudioFrame(uint32 bytes, uint32 samples) {
    mpAudioStream->partialWriteBegin(kVideoWriterKeyFlag, bytes, samples);
}

void QVAVIEncoder::WriteAudio(const sint16* samples, uint32 bytes) { mpAudioStream->partialWrite(samples, bytes); }

void QVAVIEncoder::EndAudioFrame() { mpAudioStream->partialWriteEnd(); }

// Each step has its own try block, so a failure in one still lets the later ones run and the file
// gets released. The result is judged by the text in error, so the caller must pass it in empty. A
// second call finds null pointers and does nothing.
bool QVAVIEncoder::Finalize(KQException& error) {
    // Keeps the first message; later failures are often just consequences of it.
    auto keep = [&error](KQException& e) {
        if (!error.c_str() || !*error.c_str())
            error = std::move(e);
    };
    try {
        if (mpVideoStream)
            mpVideoStream->finish();
    } catch (KQException& e) {
        keep(e);
    }
    mpVideoStream = nullptr;
    try {
        if (mpFile)
            mpFile->finalize();
    } catch (KQException& e) {
        keep(e);
    }
    try {
        mpFile.reset();
    } catch (KQException& e) {
        keep(e);
    }
    mpAudioStream = nullptr;
    mpVideoEncoder.reset();
    return !error.c_str() || !*error.c_str();
}

QVVideoWriter::QVVideoWriter() = default;
QVVideoWriter::~QVVideoWriter() = default;

// The two unnamed size parameters are ignored; the output size comes from the source size, the
// aspect ratio and the scaling mode. Throws before touching the output path if the encoding can't
// be used.
void QVVideoWriter::Init(const wchar_t* path, QVVideoEncoding encoding, uint32, uint32, uint32 srcWidth,
                         uint32 srcHeight, const KQFraction& frameRate, double pixelAspectRatio,
                         QVVideoRecordingResamplingMode resamplingMode, QVVideoRecordingScalingMode scalingMode,
                         const uint32* palette, double samplingRate, bool stereo, double timestampRate,
                         bool halfRate, bool encodeAllFrames, IQVUIRenderer* renderer) {
    mbStereo = stereo;
    mbHalfRate = halfRate;
    mbErrorCaptured = false;
    mbVideoSeen = false;
    mbAudioStarted = false;
    mFrameRate = (double)frameRate.mNumerator / (double)frameRate.mDenominator;
    mSamplingRate = samplingRate;
    mTimestampRate = timestampRate;
    mAudioSamplesToDrop = 0;
    mBufferedSamples = 0;
    mReadPosition = 0;
    // Source samples per output sample in 32.32 fixed point, rounded to nearest. Equal rates give
    // exactly 4294967296, a step of one whole sample. mReadPosition uses the same format.
    mStep = (uint64)std::floor(samplingRate * 4294967296.0 / kOutputSamplingRate + 0.5);
    mpRenderer = renderer;

    // Only the rate in the file header is halved; WriteFrameInternal does the matching by skipping
    // every second frame.
    KQFraction recordedRate = frameRate;
    if (halfRate)
        recordedRate /= 2;

    // Snaps nearly square pixels to square. Otherwise a ratio of 1.00005 on a 336-pixel source
    // gives 336.02, which ceil below turns into 337, forcing a needless resample and losing the
    // palette.
    const float par = std::fabs((float)pixelAspectRatio - 1.0f) < 0.0001f ? 1.0f : (float)pixelAspectRatio;
    const float K = par * (float)srcWidth;
    const float L = (float)srcHeight;

    // Indexed by the numeric value of the scaling mode, so the rows must stay in the order of the
    // enum. A mode past the last row keeps the source size.
    static constexpr uint32 kSizes[5][2] = {{0, 0}, {640, 480}, {854, 480}, {960, 720}, {1280, 720}};
    uint32 M = srcWidth, N = srcHeight;
    if (scalingMode == kQVVideoRecordingScaling_None) {
        M = (uint32)std::ceil(K);
    } else if (scalingMode <= kQVVideoRecordingScaling_1280x720) {
        M = kSizes[scalingMode][0];
        N = kSizes[scalingMode][1];
    }

    mSrcWidth = srcWidth;
    mSrcHeight = srcHeight;
    mSrcFormat = palette ? kKQPixmapFormat_Pal8 : kKQPixmapFormat_XRGB8888;
    mOutputWidth = M;
    mOutputHeight = N;
    mBlitter.Invalidate();
    mTempBuffer.init(0, 0, kKQPixmapFormat_XRGB8888);

    const uint32* encoderPalette = palette;
    // Frames pass through unscaled only if the output size matches the source and the
    // aspect-corrected size does too. A 1280x720 source with a pixel ratio of 1.25 is 1600 wide
    // when corrected, so it is resampled even for 1280x720 output.
    if (M == srcWidth && N == srcHeight && (uint32)std::floor(K + 0.5f) == srcWidth &&
        (uint32)std::floor(L + 0.5f) == srcHeight) {
        mpResampler.reset();
        mPlacementLeft = 0;
        mPlacementTop = 0;
        mPlacementRight = (float)M;
        mPlacementBottom = (float)N;
    } else {
        mpResampler.reset(KQCreatePixmapResampler());
        mScaledBuffer.init((int)M, (int)N, kKQPixmapFormat_XRGB8888);
        // The picture may not fill the buffer, and this is the one place where the bars around it
        // are set to black.
        for (uint32 y = 0; y < N; ++y)
            memset((uint8*)mScaledBuffer.data + (ptrdiff_t)y * mScaledBuffer.pitch, 0, (size_t)M * 4);

        // Largest scale that fits both directions, then centred. A 336x240 source with square
        // pixels in 1280x720 gives min(3, 3.81) = 3, a picture 1008 wide, left 136 and right 1144,
        // with no bars above or below.
        const float s = scalingMode == kQVVideoRecordingScaling_None ? 1.0f : std::min((float)N / L, (float)M / K);
        const float left = ((float)M - s * K) * 0.5f;
        const float top = ((float)N - s * L) * 0.5f;
        mPlacementLeft = left;
        mPlacementTop = top;
        mPlacementRight = (float)M - left;
        mPlacementBottom = (float)N - top;

        switch (resamplingMode) {
            case kQVVideoRecordingResampling_Nearest:
                mpResampler->SetFilters(IKQPixmapResampler::kFilterPoint, IKQPixmapResampler::kFilterPoint, false);
                break;
            case kQVVideoRecordingResampling_SharpBilinear:
                mpResampler->SetFilters(IKQPixmapResampler::kFilterSharpLinear, IKQPixmapResampler::kFilterSharpLinear,
                                        false);
                mpResampler->SetSharpnessFactors(2.0f, 2.0f);
                break;
            default:
                mpResampler->SetFilters(IKQPixmapResampler::kFilterLinear, IKQPixmapResampler::kFilterLinear, false);
                break;
        }
        mpResampler->Init(KQRect<float>(left, top, mPlacementRight, mPlacementBottom), M, N,
                          kKQPixmapFormat_XRGB8888, KQRect<float>(0, 0, (float)srcWidth, (float)srcHeight), srcWidth,
                          srcHeight, kKQPixmapFormat_XRGB8888);
        // Resampling blends colours and outputs XRGB8888, so palette indices can't survive it.
        // ConformFrame must now deliver XRGB8888 as well.
        encoderPalette = nullptr;
        mSrcFormat = kKQPixmapFormat_XRGB8888;
    }

    // Has to come after the scaling decision, because that may have just dropped the palette RLE
    // depends on.
    if (encoding == kQVVideoEncoding_RLE && !encoderPalette)
        throw KQException("RLE encoding is not available as the current emulation video and recording settings "
                          "require 24-bit video.");
    // The unsigned cast also rejects negative values.
    if ((uint32)encoding > kQVVideoEncoding_ZMBV)
        throw KQException("This video encoding format is not available on the SDL3 build. "
                          "Use Uncompressed, RLE, or ZMBV.");

    mpEncoder.reset();
    auto encoder = std::make_unique<QVAVIEncoder>(path, encoding, M, N, recordedRate, encoderPalette, stereo,
                                                  encodeAllFrames, mTestLimits);
    if (mbEncodeOnWorker)
        mpEncoder = std::make_unique<QVMediaEncoderWorker>(std::move(encoder));
    else
        mpEncoder = std::move(encoder);
}

// Keeps only the first error. The flag it sets makes WriteFrame and WriteRawAudio ignore all later
// input.
void QVVideoWriter::CaptureError(KQException& e) {
    if (mbErrorCaptured)
        return;
    mbErrorCaptured = true;
    mError = std::move(e);
}

// Throws a stored error once. The text is cleared but mbErrorCaptured stays set, so later calls
// return quietly while writing remains stopped.
void QVVideoWriter::CheckExceptions() {
    if (mbErrorCaptured && mError.c_str() && *mError.c_str()) {
        KQException e(std::move(mError));
        mError = KQException();
        throw e;
    }
}

// Does not throw a failed Finalize itself but stores it, unless an earlier error was captured, so
// call CheckExceptions afterwards. Calling it again has no effect, as both pointers are null by
// then.
void QVVideoWriter::Shutdown() {
    if (mpRenderer) {
        mpRenderer->SetRecordingPosition();
        mpRenderer = nullptr;
    }
    if (mpEncoder) {
        KQException error;
        if (!mpEncoder->Finalize(error) && !mbErrorCaptured)
            CaptureError(error);
        mpEncoder.reset();
    }
}

void QVVideoWriter::Pause() {
    if (mbPaused)
        return;
    mbPaused = true;
    if (mpRenderer)
        mpRenderer->SetRecordingPositionPaused();
}

// Returns to the state before audio started: the next frame is only timestamped and the next audio
// block works out a new offset. The frame and sample totals and the samples still buffered carry
// over.
void QVVideoWriter::Resume() {
    if (!mbPaused)
        return;
    mbPaused = false;
    mbVideoSeen = false;
    mbAudioStarted = false;
    mAudioSamplesToDrop = 0;
    mVideoFramesToDrop = 0;
}

// The placement is filled in even without an encoder; the return value speaks only for the
// encoder's part.
bool QVVideoWriter::GetDebugInfo(QVVideoRecordingDebugInfo& info) {
    const bool result = mpEncoder && mpEncoder->GetDebugInfo(info);
    info.mPlacementLeft = mPlacementLeft;
    info.mPlacementTop = mPlacementTop;
    info.mPlacementRight = mPlacementRight;
    info.mPlacementBottom = mPlacementBottom;
    return result;
}

void QVVideoWriter::WriteFrame(const KQPixmap& frame, uint64 timestamp, uint64, float) {
    if (mbErrorCaptured || mbPaused)
        return;
    // Until audio starts, frames are not written. The latest timestamp replaces the earlier ones
    // and becomes the reference for the offset in WriteAudioInternal.
    if (!mbAudioStarted) {
        mbVideoSeen = true;
        mLastSeenTimestamp = timestamp;
        return;
    }
    try {
        WriteFrameInternal(frame, timestamp);
    } catch (KQException& e) {
        CaptureError(e);
    }
}

// A frame of another size or format than Init announced (a video standard or overscan change)
// goes through an Init-sized buffer: the common area, the rest black.
const KQPixmap& QVVideoWriter::ConformFrame(const KQPixmap& frame) {
    // The result is either the caller's own frame or mTempBuffer, which the next call may
    // overwrite, so use it before then.
    const bool sameSize = (uint32)frame.width == mSrcWidth && (uint32)frame.height == mSrcHeight;
    if (sameSize && frame.format == mSrcFormat)
        return frame;

    if ((uint32)mTempBuffer.width != mSrcWidth || (uint32)mTempBuffer.height != mSrcHeight ||
        mTempBuffer.format != mSrcFormat) {
        mTempBuffer.init((int)mSrcWidth, (int)mSrcHeight, mSrcFormat);
        mBlitter.Invalidate();
    }
    const size_t rowBytes = (size_t)mSrcWidth * (mSrcFormat == kKQPixmapFormat_Pal8 ? 1 : 4);
    // Clearing is needed only where the blit won't cover the whole buffer. If no conversion
    // between the formats exists, the blit is skipped and the cleared buffer goes out as the
    // frame.
    if (!sameSize || !KQPixmapIsBltPossible(mSrcFormat, frame.format)) {
        for (uint32 y = 0; y < mSrcHeight; ++y)
            memset((uint8*)mTempBuffer.data + (ptrdiff_t)y * mTempBuffer.pitch, 0, rowBytes);
    }
    if (mSrcFormat == kKQPixmapFormat_Pal8)
        mTempBuffer.palette = frame.palette;
    // A 320x312 frame in a 336x240 buffer copies 320x240 and leaves the 16 columns on the right
    // cleared.
    const sint32 w = std::min<sint32>(frame.width, (sint32)mSrcWidth);
    const sint32 h = std::min<sint32>(frame.height, (sint32)mSrcHeight);
    if (w > 0 && h > 0 && KQPixmapIsBltPossible(mSrcFormat, frame.format))
        mBlitter.Blit(KQPixmapClip(mTempBuffer, 0, 0, w, h), KQPixmapClip(frame, 0, 0, w, h));
    return mTempBuffer;
}

void QVVideoWriter::WriteFrameInternal(const KQPixmap& frame, uint64 timestamp) {
    // Set by the audio offset or by half-rate recording. Dropped frames return before the
    // first-frame timestamp is taken, so the elapsed time counts from a frame that is really
    // written.
    if (mVideoFramesToDrop) {
        --mVideoFramesToDrop;
        return;
    }
    if (!mbFirstFrameWritten) {
        mbFirstFrameWritten = true;
        mFirstFrameTimestamp = timestamp;
    }
    ++mFramesWritten;
    if (mpRenderer)
        mpRenderer->SetRecordingPosition((float)((double)(timestamp - mFirstFrameTimestamp) / mTimestampRate),
                                         mpEncoder->GetCurrentSize(), true);

    // Every frame of a scaled recording reaches the resampler as XRGB8888 at the source size.
    const KQPixmap& source = ConformFrame(frame);
    if (mpResampler) {
        mpResampler->Process(mScaledBuffer, source);
        mpEncoder->WriteVideo(mScaledBuffer);
    } else {
        mpEncoder->WriteVideo(source);
    }
    // The counter is 0 here, so plain assignment is enough: the next frame is skipped and the one
    // after it written.
    if (mbHalfRate)
        mVideoFramesToDrop = 1;
}

void QVVideoWriter::WriteRawAudio(const float* left, const float* right, uint32 count, uint32 timestamp) {
    if (mbErrorCaptured || mbPaused)
        return;
    try {
        WriteAudioInternal(left, right, count, timestamp);
    } catch (KQException& e) {
        CaptureError(e);
    }
}

void QVVideoWriter::WriteAudioInternal(const float* left, const float* right, uint32 count, uint32 timestamp) {
    if (!mbAudioStarted) {
        if (!mbVideoSeen)
            return;
        mbAudioStarted = true;

        // Line the next written sample up with the next written frame.
        const sint32 d = (sint32)(uint32)((uint32)mLastSeenTimestamp - timestamp);
        double t = (double)d / mTimestampRate + 1.0 / mFrameRate + (double)mFramesWritten / mFrameRate -
                   (double)mSamplesAccepted / mSamplingRate;
        // Audio can be cut to the sample but video only by whole frames. With nothing written yet,
        // 50 fps and 64000 Hz, d = 0 gives t = 0.02 and drops 1280 samples. If the block starts
        // 0.05 s after the frame, t is -0.03; two dropped frames raise it to 0.01, and 640 samples
        // go.
        double drop = std::round(mSamplingRate * t);
        while (drop < 0) {
            ++mVideoFramesToDrop;
            t += 1.0 / mFrameRate;
            drop = std::round(mSamplingRate * t);
        }
        mAudioSamplesToDrop = (sint32)drop;
    }

    // The drop may span several blocks. With 1280 to drop and blocks of 500, two vanish whole, and
    // the third loses 280 and keeps 220.
    if (mAudioSamplesToDrop) {
        if ((uint32)mAudioSamplesToDrop >= count) {
            mAudioSamplesToDrop -= (sint32)count;
            return;
        }
        left += mAudioSamplesToDrop;
        if (right)
            right += mAudioSamplesToDrop;
        count -= (uint32)mAudioSamplesToDrop;
        mAudioSamplesToDrop = 0;
    }
    mSamplesAccepted += count;

    const uint32 channels = mbStereo ? 2 : 1;
    // Predicts how many samples the loop below will produce, since the chunk size must be
    // announced first. It has to use the same limit formula as that loop. With unit step, position
    // 0 and 107 samples available, the limit is just under 100 and 99 samples come out.
    uint32 outputCount = 0;
    {
        const uint64 available = (uint64)mBufferedSamples + count;
        if (available >= 8) {
            const uint64 limit = ((available - 7) << 32) - 1;
            if (limit > mReadPosition)
                outputCount = (uint32)((limit - mReadPosition) / mStep);
        }
    }
    // Too little input opens no chunk. The loop still buffers the samples, and by the same formula
    // it then writes nothing.
    if (outputCount)
        mpEncoder->BeginAudioFrame(outputCount * 2 * channels, outputCount);

    // Holds 512 stereo pairs or 1024 mono samples, the batch limits used below.
    sint16 out[1024];
    while (count) {
        // take must not become 0 or this loop would not end. The inner loop can leave roughly
        // kAudioBufferDrop samples plus one step and the 7 of lookahead, so kAudioBufferSize must
        // stay above that sum.
        const uint32 take = std::min(count, kAudioBufferSize - mBufferedSamples);
        float* dl = mBufferLeft + mBufferedSamples;
        float* dr = mBufferRight + mBufferedSamples;
        if (mbStereo) {
            memcpy(dl, left, take * sizeof(float));
            // A mono source in a stereo recording plays on both sides; a stereo source in a mono
            // recording is averaged.
            memcpy(dr, right ? right : left, take * sizeof(float));
        } else if (right) {
            for (uint32 i = 0; i < take; ++i)
                dl[i] = (left[i] + right[i]) * 0.5f;
        } else {
            memcpy(dl, left, take * sizeof(float));
        }
        left += take;
        if (right)
            right += take;
        count -= take;
        mBufferedSamples += take;

        while (mBufferedSamples > 7) {
            // The last 7 buffered samples are held back as lookahead for the filter and are used
            // once more input arrives.
            const uint64 limit = ((uint64)(mBufferedSamples - 7) << 32) - 1;
            if (limit <= mReadPosition)
                break;
            const uint64 m = (limit - mReadPosition) / mStep;
            if (m < 1)
                break;
            if (mbStereo) {
                const uint32 n = (uint32)std::min<uint64>(m, 512);
                mReadPosition =
                    QVFilterResampleStereo16(out, mBufferLeft, mBufferRight, n, mReadPosition, (sint64)mStep, true);
                mpEncoder->WriteAudio(out, n * 4);
            } else {
                const uint32 n = (uint32)std::min<uint64>(m, 1024);
                mReadPosition = QVFilterResampleMono16(out, mBufferLeft, n, mReadPosition, (sint64)mStep, true);
                mpEncoder->WriteAudio(out, n * 2);
            }
            const uint32 whole = (uint32)(mReadPosition >> 32);
            // Used samples are discarded only once enough have gathered, which saves a move per
            // batch. Whole samples leave the position and the fraction stays, so the resampling
            // phase is unbroken. The limit keeps whole below mBufferedSamples, so the subtraction
            // can't wrap.
            if (whole >= kAudioBufferDrop) {
                memmove(mBufferLeft, mBufferLeft + whole, (mBufferedSamples - whole) * sizeof(float));
                memmove(mBufferRight, mBufferRight + whole, (mBufferedSamples - whole) * sizeof(float));
                mBufferedSamples -= whole;
                mReadPosition &= 0xFFFFFFFFu;
            }
        }
    }
    if (outputCount)
        mpEncoder->EndAudioFrame();
}

// The caller receives the only pointer to the new object; Init must run before anything can be
// recorded.
void QVCreateVideoWriter(IQVVideoWriter** out) { *out = new QVVideoWriter; }

// The video recorder: a video tap of GTIA and the audio tap of the audio output that writes the
// machine's frames and sound into an AVI file. Frames are scaled when the output size or pixel
// aspect ratio asks for it, sound is resampled to 48 kHz 16-bit PCM, and both are lined up when
// recording starts and after a pause. Compressing and writing run on a worker thread
// (encoderworker.h) unless turned off. Errors raised while writing, here or on the worker, are
// kept and thrown later by CheckExceptions.
#pragma once

#include <chips/audio/audiooutput.h>
#include <chips/video/gtia.h>
#include <frontend/recording/aviwriter.h>
#include <frontend/recording/videoencoder.h>

#include <base/exception.h>
#include <base/fraction.h>
#include <pixmap/blt.h>
#include <pixmap/resampler.h>

#include <memory>

enum QVVideoEncoding : uint32 {
    kQVVideoEncoding_Raw = 0,
    kQVVideoEncoding_RLE = 1,
    kQVVideoEncoding_ZMBV = 2,
};

enum QVVideoRecordingScalingMode : uint32 {
    kQVVideoRecordingScaling_None = 0,
    kQVVideoRecordingScaling_640x480 = 1,
    kQVVideoRecordingScaling_854x480 = 2,
    kQVVideoRecordingScaling_960x720 = 3,
    kQVVideoRecordingScaling_1280x720 = 4,
};

enum QVVideoRecordingResamplingMode : uint32 {
    kQVVideoRecordingResampling_Nearest = 0,
    kQVVideoRecordingResampling_SharpBilinear = 1,
    kQVVideoRecordingResampling_Bilinear = 2,
};

class IQVMediaEncoder {
public:
    virtual ~IQVMediaEncoder() = default;

    virtual sint64 GetCurrentSize() = 0;
    virtual bool GetDebugInfo(QVVideoRecordingDebugInfo& info) = 0;
    virtual void WriteVideo(const KQPixmap& frame) = 0;
    virtual void BeginAudioFrame(uint32 bytes, uint32 samples) = 0;
    virtual void WriteAudio(const sint16* samples, uint32 bytes) = 0;
    virtual void EndAudioFrame() = 0;
    // Carries on past a failing step; the first error lands in error. True without error.
    virtual bool Finalize(KQException& error) = 0;
};

// Limits of the AVI file that tests lower to reach its segment and index rules quickly; zero
// keeps the writer's default.
struct QVAVIEncoderLimits {
    uint32 mSegmentLimit = 0;
    int mSuperIndexCapacity = 0;
    int mSubIndexLimit = 0;
    bool mb1GbLimit = false;
};

class QVAVIEncoder final : public IQVMediaEncoder {
public:
    QVAVIEncoder(const wchar_t* path, QVVideoEncoding encoding, uint32 width, uint32 height,
                 const KQFraction& frameRate, const uint32* palette, bool stereo, bool encodeAllFrames,
                 const QVAVIEncoderLimits& limits = {});
    ~QVAVIEncoder() override;

    sint64 GetCurrentSize() override;
    bool GetDebugInfo(QVVideoRecordingDebugInfo& info) override;
    void WriteVideo(const KQPixmap& frame) override;
    void BeginAudioFrame(uint32 bytes, uint32 samples) override;
    void WriteAudio(const sint16* samples, uint32 bytes) override;
    void EndAudioFrame() override;
    bool Finalize(KQException& error) override;

private:
    int mKeyCountdown = 0;
    int mKeyInterval;
    bool mbEncodeAllFrames;
    std::unique_ptr<IKQMediaOutputAVIFile> mpFile;
    std::unique_ptr<IQVVideoEncoder> mpVideoEncoder;
    IKQMediaOutputStream* mpVideoStream = nullptr;
    IKQMediaOutputStream* mpAudioStream = nullptr;
};

class IQVVideoWriter {
public:
    virtual ~IQVVideoWriter() = default;

    virtual IQVGTIAVideoTap* AsVideoTap() = 0;
    virtual IQVAudioTap* AsAudioTap() = 0;
    // Throws the error captured while writing, once.
    virtual void CheckExceptions() = 0;
    // ignored1 and ignored2 are not used. palette: 256 words 0x00RRGGBB for 8-bit frames, or
    // null for 32-bit frames. Throws on refusal and lets file errors through.
    virtual void Init(const wchar_t* path, QVVideoEncoding encoding, uint32 ignored1, uint32 ignored2,
                      uint32 srcWidth, uint32 srcHeight, const KQFraction& frameRate, double pixelAspectRatio,
                      QVVideoRecordingResamplingMode resamplingMode, QVVideoRecordingScalingMode scalingMode,
                      const uint32* palette, double samplingRate, bool stereo, double timestampRate, bool halfRate,
                      bool encodeAllFrames, IQVUIRenderer* renderer) = 0;
    virtual void Shutdown() = 0;
    virtual bool IsPaused() const = 0;
    virtual void Pause() = 0;
    virtual void Resume() = 0;
    virtual bool GetDebugInfo(QVVideoRecordingDebugInfo& info) = 0;
};

class QVVideoWriter final : public IQVVideoWriter, public IQVGTIAVideoTap, public IQVAudioTap {
public:
    static constexpr uint32 kAudioBufferSize = 4096;
    static constexpr uint32 kAudioBufferDrop = 2048;
    static constexpr double kOutputSamplingRate = 48000.0;

    QVVideoWriter();
    ~QVVideoWriter() override;

    IQVGTIAVideoTap* AsVideoTap() override { return this; }
    IQVAudioTap* AsAudioTap() override { return this; }
    void CheckExceptions() override;
    void Init(const wchar_t* path, QVVideoEncoding encoding, uint32 ignored1, uint32 ignored2, uint32 srcWidth,
              uint32 srcHeight, const KQFraction& frameRate, double pixelAspectRatio,
              QVVideoRecordingResamplingMode resamplingMode, QVVideoRecordingScalingMode scalingMode,
              const uint32* palette, double samplingRate, bool stereo, double timestampRate, bool halfRate,
              bool encodeAllFrames, IQVUIRenderer* renderer) override;
    void Shutdown() override;
    bool IsPaused() const override { return mbPaused; }
    void Pause() override;
    void Resume() override;
    bool GetDebugInfo(QVVideoRecordingDebugInfo& info) override;

    void WriteFrame(const KQPixmap& frame, uint64 timestamp, uint64 timestampEnd, float pixelAspectRatio) override;
    void WriteRawAudio(const float* left, const float* right, uint32 count, uint32 timestamp) override;

    // Applied by the next Init.
    void SetAVILimitsForTest(const QVAVIEncoderLimits& limits) { mTestLimits = limits; }
    // Applied by the next Init: compress and write on a worker thread (the default), or on the
    // thread that feeds the writer.
    void SetEncodeOnWorker(bool enabled) { mbEncodeOnWorker = enabled; }
    // Output size and scaling chosen by Init.
    uint32 GetOutputWidth() const { return mOutputWidth; }
    uint32 GetOutputHeight() const { return mOutputHeight; }
    bool IsScaling() const { return (bool)mpResampler; }

private:
    void CaptureError(KQException& e);
    void WriteFrameInternal(const KQPixmap& frame, uint64 timestamp);
    const KQPixmap& ConformFrame(const KQPixmap& frame);
    void WriteAudioInternal(const float* left, const float* right, uint32 count, uint32 timestamp);

    bool mbStereo = false;
    bool mbHalfRate = false;
    double mFrameRate = 0;
    double mSamplingRate = 0;
    double mTimestampRate = 0;
    IQVUIRenderer* mpRenderer = nullptr;

    bool mbErrorCaptured = false;
    bool mbPaused = false;
    bool mbFirstFrameWritten = false;
    bool mbVideoSeen = false;
    bool mbAudioStarted = false;
    uint64 mFirstFrameTimestamp = 0;
    uint64 mLastSeenTimestamp = 0;
    sint32 mAudioSamplesToDrop = 0;
    sint32 mVideoFramesToDrop = 0;
    uint64 mFramesWritten = 0;
    uint64 mSamplesAccepted = 0;

    float mPlacementLeft = 0;
    float mPlacementTop = 0;
    float mPlacementRight = 0;
    float mPlacementBottom = 0;

    bool mbEncodeOnWorker = true;
    std::unique_ptr<IQVMediaEncoder> mpEncoder;

    // Frames as Init announced them: size, and format (Pal8 with the palette, else XRGB8888).
    uint32 mSrcWidth = 0;
    uint32 mSrcHeight = 0;
    int mSrcFormat = kKQPixmapFormat_XRGB8888;
    uint32 mOutputWidth = 0;
    uint32 mOutputHeight = 0;
    KQPixmapCachedBlitter mBlitter;
    KQPixmapBuffer mTempBuffer;
    std::unique_ptr<IKQPixmapResampler> mpResampler;
    KQPixmapBuffer mScaledBuffer;

    KQException mError;

    uint32 mBufferedSamples = 0;
    uint64 mReadPosition = 0;
    uint64 mStep = 0;
    float mBufferLeft[kAudioBufferSize] = {};
    float mBufferRight[kAudioBufferSize] = {};

    QVAVIEncoderLimits mTestLimits;
};

void QVCreateVideoWriter(IQVVideoWriter** out);

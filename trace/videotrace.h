// Pictures of the screen in a trace: the video channel keeps small copies of the frames shown
// (identical consecutive pictures stored once) and the times they were shown at; the video
// tracer is a GTIA video tap that keeps one frame in N, scales it to a fixed height and adds it.
#pragma once

#include <base/refcount.h>
#include <base/string.h>
#include <base/types.h>
#include <chips/video/gtia.h>
#include <pixmap/pixmap.h>
#include <pixmap/resampler.h>
#include <trace/tracechannel.h>

#include <memory>
#include <vector>

// AsInterface ids: the channel's IQVTraceChannel side and its video side.
constexpr uint32 kQVTraceChannelIID_TraceChannel = 0x74637664;  // 'tcvd'
constexpr uint32 kQVTraceChannelIID_Video = 0x74636976;         // 'tciv'

class IQVTraceChannelVideo : public IKQRefUnknown {
public:
    virtual IQVTraceChannel* AsTraceChannel() = 0;
    // The buffer index of the frame nearest the middle of [start, end) when that frame's time
    // lies in the range (its time goes to frameTime); 0xFFFFFFFF otherwise.
    virtual uint32 GetNearestFrameIndex(double startTime, double endTime, double& frameTime) const = 0;
    virtual uint64 GetTraceSize() const = 0;
    virtual uint32 GetFrameBufferCount() const = 0;
    // 0xFFFFFFFF for a frame past the end.
    virtual uint32 GetFrameBufferIndexForFrame(int frame) const = 0;
    virtual double GetTimeForFrame(uint32 frame) const = 0;
    virtual const KQPixmap& GetFrameBufferByIndex(uint32 index) const = 0;
    virtual void GetFrameSizeByIndex(uint32 index, uint32& width, uint32& height) const = 0;
    // Appends a copy of the picture without comparing.
    virtual void AddRawFrameBuffer(const KQPixmap& picture) = 0;
    // Inserts a frame, keeping the frames ordered by time.
    virtual void AddFrame(double time, uint32 frameBufferIndex) = 0;
    // Appends a frame showing the picture, stored once when it equals the last buffer.
    virtual void AddFrame(const KQPixmap& picture, double time) = 0;

protected:
    ~IQVTraceChannelVideo() = default;
};

class QVTraceChannelVideo final : public kqrefcounted<IQVTraceChannel>, public IQVTraceChannelVideo {
public:
    QVTraceChannelVideo(const wchar_t* name, QVTraceMemoryTracker* memTracker);

    int AddRef() override { return kqrefcounted<IQVTraceChannel>::AddRef(); }
    int Release() override { return kqrefcounted<IQVTraceChannel>::Release(); }
    void* AsInterface(uint32 id) override;

    // IQVTraceChannel: the frames are not drawn as events.
    const wchar_t* GetName() const override { return mName.c_str(); }
    // The last frame's time; 0 without frames.
    double GetDuration() const override { return mFrames.empty() ? 0.0 : mFrames.back().mTime; }
    bool IsEmpty() const override { return mFrames.empty(); }
    void StartIteration(double, double, double) override {}
    void StartIterationNearest(double) override {}
    bool GetNextEvent(QVTraceEvent&) override { return false; }
    uint32 GetEventCount() const override { return (uint32)mFrames.size(); }

    // IQVTraceChannelVideo
    IQVTraceChannel* AsTraceChannel() override { return this; }
    uint32 GetNearestFrameIndex(double startTime, double endTime, double& frameTime) const override;
    uint64 GetTraceSize() const override { return mTotalBytes; }
    uint32 GetFrameBufferCount() const override { return (uint32)mBuffers.size(); }
    uint32 GetFrameBufferIndexForFrame(int frame) const override;
    double GetTimeForFrame(uint32 frame) const override { return mFrames[frame].mTime; }
    const KQPixmap& GetFrameBufferByIndex(uint32 index) const override { return *mBuffers[index]; }
    void GetFrameSizeByIndex(uint32 index, uint32& width, uint32& height) const override;
    void AddRawFrameBuffer(const KQPixmap& picture) override;
    void AddFrame(double time, uint32 frameBufferIndex) override;
    void AddFrame(const KQPixmap& picture, double time) override;

private:
    struct Frame {
        double mTime;
        uint32 mBufferIndex;
    };

    std::vector<Frame> mFrames;
    std::vector<std::unique_ptr<KQPixmapBuffer>> mBuffers;
    KQStringW mName;
    uint64 mTotalBytes = 0;
    QVTraceMemoryTracker* mpMemTracker;
};

class IQVVideoTracer {
public:
    virtual int AddRef() = 0;
    virtual int Release() = 0;
    virtual IQVGTIAVideoTap* AsVideoTap() = 0;
    // frameHeight is clamped to 16..512 and made even.
    virtual void Init(IQVTraceChannelVideo* channel, uint64 baseTick, double secondsPerTick, uint32 frameDivisor,
                      uint32 frameHeight) = 0;
    virtual void Shutdown() = 0;

protected:
    ~IQVVideoTracer() = default;
};

class QVVideoTracer final : public kqrefcounted<IQVVideoTracer>, public IQVGTIAVideoTap {
public:
    QVVideoTracer();
    ~QVVideoTracer() override;

    IQVGTIAVideoTap* AsVideoTap() override { return this; }
    void Init(IQVTraceChannelVideo* channel, uint64 baseTick, double secondsPerTick, uint32 frameDivisor,
              uint32 frameHeight) override;
    void Shutdown() override;

    void WriteFrame(const KQPixmap& frame, uint64 startTick, uint64 endTick, float pixelAspect) override;

    uint32 GetFrameHeight() const { return mFrameHeight; }

private:
    kqrefptr<IQVTraceChannel> mpChannel;
    IQVTraceChannelVideo* mpVideoChannel = nullptr;  // the same object's video side
    uint64 mBaseTick = 0;
    double mSecondsPerTick = 0;
    uint32 mFrameCounter = 0;
    uint32 mFrameDivisor = 1;
    uint32 mFrameHeight = 16;
    KQPixmapBuffer mSourceBuffer;
    KQPixmapBuffer mScaledBuffer;
    KQPixmapBuffer mOutputBuffer;
    std::unique_ptr<IKQPixmapResampler> mpResampler;
    uint32 mResamplerSourceW = 0;
    uint32 mResamplerSourceH = 0;
    uint32 mResamplerOutputW = 0;
    uint32 mResamplerOutputH = 0;
};

// With one reference each.
IQVTraceChannelVideo* QVCreateTraceChannelVideo(const wchar_t* name, QVTraceMemoryTracker* memTracker);
IQVVideoTracer* QVCreateVideoTracer();

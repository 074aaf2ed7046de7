#include <trace/videotrace.h>

#include <pixmap/blt.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace videotrace {

// Compares rows bytes wide, rows high, of two planes. Bottom-up planes (both pitches negative)
// are walked from their last row upwards, so that both are read in memory order.
bool ArePlanesEqual(const void* a, ptrdiff_t pitchA, const void* b, ptrdiff_t pitchB, size_t rowBytes,
                    uint32 rows) {
    if (!rows || !rowBytes)
        return true;
    const uint8* pa = (const uint8*)a;
    const uint8* pb = (const uint8*)b;
    if (pitchA < 0 && pitchB < 0) {
        pa += pitchA * (ptrdiff_t)(rows - 1);
        pb += pitchB * (ptrdiff_t)(rows - 1);
        pitchA = -pitchA;
        pitchB = -pitchB;
    }
    if (pitchA == (ptrdiff_t)rowBytes && pitchB == (ptrdiff_t)rowBytes)
        return !memcmp(pa, pb, rowBytes * rows);
    for (uint32 y = 0; y < rows; ++y) {
        if (memcmp(pa, pb, rowBytes))
            return false;
        pa += pitchA;
        pb += pitchB;
    }
    return true;
}

}  // namespace videotrace

// ---- QVTraceChannelVideo ------------------------------------------------------------------

QVTraceChannelVideo::QVTraceChannelVideo(const wchar_t* name, QVTraceMemoryTracker* memTracker)
    : mName(name), mpMemTracker(memTracker) {}

void* QVTraceChannelVideo::AsInterface(uint32 id) {
    if (id == kQVTraceChannelIID_TraceChannel)
        return static_cast<IQVTraceChannel*>(this);
    if (id == kQVTraceChannelIID_Video)
        return static_cast<IQVTraceChannelVideo*>(this);
    return nullptr;
}

uint32 QVTraceChannelVideo::GetNearestFrameIndex(double startTime, double endTime, double& frameTime) const {
    const double mid = (startTime + endTime) * 0.5;
    auto it = std::lower_bound(mFrames.begin(), mFrames.end(), mid,
                               [](const Frame& f, double t) { return f.mTime < t; });
    if (it != mFrames.begin() && (it == mFrames.end() || mid - (it - 1)->mTime < it->mTime - mid))
        --it;
    if (it == mFrames.end() || it->mTime < startTime || it->mTime >= endTime)
        return 0xFFFFFFFF;
    frameTime = it->mTime;
    return it->mBufferIndex;
}

uint32 QVTraceChannelVideo::GetFrameBufferIndexForFrame(int frame) const {
    if (frame < 0 || (size_t)frame >= mFrames.size())
        return 0xFFFFFFFF;
    return mFrames[(size_t)frame].mBufferIndex;
}

void QVTraceChannelVideo::GetFrameSizeByIndex(uint32 index, uint32& width, uint32& height) const {
    width = (uint32)mBuffers[index]->width;
    height = (uint32)mBuffers[index]->height;
}

void QVTraceChannelVideo::AddRawFrameBuffer(const KQPixmap& picture) {
    auto buffer = std::make_unique<KQPixmapBuffer>(picture);
    const size_t bytes = buffer->size();
    mBuffers.push_back(std::move(buffer));
    mTotalBytes += bytes;
    if (mpMemTracker)
        mpMemTracker->Add(bytes);
}

void QVTraceChannelVideo::AddFrame(double time, uint32 frameBufferIndex) {
    if (mFrames.empty() || time >= mFrames.back().mTime) {
        mFrames.push_back(Frame{time, frameBufferIndex});
        return;
    }
    auto it = std::lower_bound(mFrames.begin(), mFrames.end(), time,
                               [](const Frame& f, double t) { return f.mTime < t; });
    mFrames.insert(it, Frame{time, frameBufferIndex});
}

void QVTraceChannelVideo::AddFrame(const KQPixmap& picture, double time) {
    bool same = false;
    if (!mBuffers.empty()) {
        const KQPixmap& last = *mBuffers.back();
        if (last.width == picture.width && last.height == picture.height && last.format == picture.format) {
            const size_t cw = ((size_t)picture.width + 1) >> 1;
            const uint32 ch = ((uint32)picture.height + 1) >> 1;
            // The chroma planes first (single-plane pictures have none), then the luma plane.
            const bool planar = picture.data2 && picture.data3;
            same = (!planar ||
                    (videotrace::ArePlanesEqual(last.data2, last.pitch2, picture.data2, picture.pitch2, cw, ch) &&
                     videotrace::ArePlanesEqual(last.data3, last.pitch3, picture.data3, picture.pitch3, cw, ch))) &&
                   videotrace::ArePlanesEqual(last.data, last.pitch, picture.data, picture.pitch,
                                              (size_t)picture.width, (uint32)picture.height);
        }
    }
    if (!same)
        AddRawFrameBuffer(picture);
    mFrames.push_back(Frame{time, (uint32)mBuffers.size() - 1});
}

IQVTraceChannelVideo* QVCreateTraceChannelVideo(const wchar_t* name, QVTraceMemoryTracker* memTracker) {
    IQVTraceChannelVideo* channel = new QVTraceChannelVideo(name, memTracker);
    channel->AddRef();
    return channel;
}

// ---- QVVideoTracer ------------------------------------------------------------------------

QVVideoTracer::QVVideoTracer() = default;
QVVideoTracer::~QVVideoTracer() = default;

void QVVideoTracer::Init(IQVTraceChannelVideo* channel, uint64 baseTick, double secondsPerTick,
                         uint32 frameDivisor, uint32 frameHeight) {
    mpChannel = channel ? channel->AsTraceChannel() : nullptr;
    mpVideoChannel = channel;
    mBaseTick = baseTick;
    mSecondsPerTick = secondsPerTick;
    mFrameDivisor = frameDivisor;
    mFrameCounter = 0;
    mFrameHeight = std::clamp<uint32>(frameHeight, 16, 512) & 0x3FE;
}

void QVVideoTracer::Shutdown() {
    mpChannel.reset();
    mpVideoChannel = nullptr;
}

void QVVideoTracer::WriteFrame(const KQPixmap& frame, uint64 startTick, uint64 endTick, float pixelAspect) {
    if (!mpVideoChannel || startTick < mBaseTick || frame.width <= 0 || frame.height <= 0)
        return;
    if (++mFrameCounter < mFrameDivisor)
        return;
    mFrameCounter = 0;

    const uint32 h = mFrameHeight;
    const float tw = (float)frame.width * (float)h / (float)frame.height * pixelAspect;
    const uint32 w = ((uint32)std::ceil(tw) + 1) & ~1u;
    const uint32 sw = (uint32)frame.width;
    const uint32 sh = (uint32)frame.height;

    mSourceBuffer.init((int)sw, (int)sh, kKQPixmapFormat_XRGB8888);
    KQPixmapBlt(mSourceBuffer, frame);
    mScaledBuffer.init((int)w, (int)h, kKQPixmapFormat_XRGB8888);
    for (uint32 y = 0; y < h; ++y)
        memset((uint8*)mScaledBuffer.data + mScaledBuffer.pitch * (ptrdiff_t)y, 0, (size_t)w * 4);
    mOutputBuffer.init((int)w, (int)h, kKQPixmapFormat_YUV420C);

    if (!mpResampler || mResamplerSourceW != sw || mResamplerSourceH != sh || mResamplerOutputW != w ||
        mResamplerOutputH != h) {
        mpResampler.reset(KQCreatePixmapResampler());
        mpResampler->SetFilters(IKQPixmapResampler::kFilterLinear, IKQPixmapResampler::kFilterLinear, false);
        const float margin = ((float)w - tw) * 0.5f;
        mpResampler->Init(KQRect<float>(margin, 0.0f, (float)w - margin, (float)h), w, h, kKQPixmapFormat_XRGB8888,
                          KQRect<float>(0.0f, 0.0f, (float)sw, (float)sh), sw, sh, kKQPixmapFormat_XRGB8888);
        mResamplerSourceW = sw;
        mResamplerSourceH = sh;
        mResamplerOutputW = w;
        mResamplerOutputH = h;
    }

    mpResampler->Process(mScaledBuffer, mSourceBuffer);
    KQPixmapBlt(mOutputBuffer, mScaledBuffer);
    const uint64 mid = startTick + (endTick - startTick) / 2;
    mpVideoChannel->AddFrame(mOutputBuffer, (double)(mid - mBaseTick) * mSecondsPerTick);
}

IQVVideoTracer* QVCreateVideoTracer() {
    IQVVideoTracer* tracer = new QVVideoTracer;
    tracer->AddRef();
    return tracer;
}

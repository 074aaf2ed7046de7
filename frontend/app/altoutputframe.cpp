/*
 * Copies the visible part of an alternate output's frame into a pixel buffer of its own, skipping
 * the copy while the output, size and change counts match the last one.
 */
#include <frontend/app/altoutputframe.h>

#include <algorithm>
#include <machine/machinedevices.h>
#include <pixmap/blt.h>

bool QVAltOutputFrame::Update(IQVDeviceVideoOutput& output) {
    output.UpdateFrame();
    const KQPixmap& fb = output.GetFrameBuffer();
    const QVDeviceVideoInfo& info = output.GetVideoInfo();
    if (info.mbSignalPassThrough || !fb.data || fb.width <= 0 || fb.height <= 0) {
        // Forgetting the output makes the next successful call copy again, whatever the counts
        // say.
        mpLastOutput = nullptr;
        return false;
    }

    KQRect<sint32> area = info.mDisplayArea;
    area.left = std::max(area.left, 0);
    area.top = std::max(area.top, 0);
    area.right = std::min(area.right, fb.width);
    area.bottom = std::min(area.bottom, fb.height);
    // A left edge of 400 on a buffer 336 wide leaves nothing after clipping, so the whole buffer
    // is used.
    if (area.empty())
        area = {0, 0, fb.width, fb.height};

    mPixelAspectRatio = info.mPixelAspectRatio > 0 ? info.mPixelAspectRatio : 1.0;
    const bool resized = mPixels.width != area.width() || mPixels.height != area.height();
    // The output's address is compared too, since two outputs can have equal counts.
    if (!resized && mpLastOutput == &output && mLastLayoutChangeCount == info.mFrameBufferLayoutChangeCount &&
        mLastChangeCount == info.mFrameBufferChangeCount)
        return true;

    if (resized || mPixels.format != kKQPixmapFormat_XRGB8888)
        mPixels.init(area.width(), area.height(), kKQPixmapFormat_XRGB8888);
    if (!KQPixmapBlt(mPixels, 0, 0, fb, area.left, area.top, area.width(), area.height())) {
        mpLastOutput = nullptr;
        return false;
    }
    mpLastOutput = &output;
    mLastLayoutChangeCount = info.mFrameBufferLayoutChangeCount;
    mLastChangeCount = info.mFrameBufferChangeCount;
    return true;
}

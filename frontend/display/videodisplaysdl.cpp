/*
 * Holds at most one pending frame, not yet converted, and one previous frame, ready to go back for
 * reuse, each with a reference of its own. PostBuffer fills the pending slot, PrepareFrame
 * converts that frame into mPixels and retires it to the previous slot, and RevokeBuffer gives a
 * frame back. The pixels, their size and mbFrameReady do not depend on the frames, so releasing
 * both leaves the last picture usable.
 */
#include <frontend/display/videodisplaysdl.h>

#include <pixmap/blt.h>

#include <algorithm>

KQVideoDisplaySDL3::KQVideoDisplaySDL3(SDL_Renderer* renderer, int width, int height)
    : mpRenderer(renderer), mInitialWidth(width), mInitialHeight(height) {}

KQVideoDisplaySDL3::~KQVideoDisplaySDL3() {
    ReleaseFrames();
}

// The object must have been created with new, and no pointer to it may be used afterwards.
void KQVideoDisplaySDL3::Destroy() {
    delete this;
}

void KQVideoDisplaySDL3::ReleaseFrames() {
    if (mpPending)
        mpPending->Release();
    if (mpPrevious)
        mpPrevious->Release();
    mpPending = nullptr;
    mpPrevious = nullptr;
}

void KQVideoDisplaySDL3::Reset() {
    ReleaseFrames();
}

void KQVideoDisplaySDL3::FlushBuffers() {
    ReleaseFrames();
}

KQVideoDisplayVSyncStatus KQVideoDisplaySDL3::GetVSyncStatus() {
    KQVideoDisplayVSyncStatus status;
    status.mRefreshRate = -1.0f;
    status.mLag = 0.0f;
    return status;
}

void KQVideoDisplaySDL3::SetSourcePersistent(bool, const KQPixmap&, bool, const KQVideoDisplayScreenFXInfo* screenFX,
                                             IKQVideoDisplayScreenFXEngine*) {
    // The settings are copied, so the caller's structure need not outlive the call. With null,
    // mScreenFX keeps its old contents and the flag alone says that they do not apply.
    mbHasScreenFX = screenFX != nullptr;
    if (screenFX)
        mScreenFX = *screenFX;
}

void KQVideoDisplaySDL3::PostBuffer(KQVideoDisplayFrame* frame) {
    if (!frame)
        return;
    mbHasScreenFX = frame->mpScreenFX != nullptr;
    if (frame->mpScreenFX)
        mScreenFX = *frame->mpScreenFX;
    // The new reference is taken before an old one is dropped, so a frame that is already held
    // survives being posted again.
    frame->AddRef();
    // With A previous and B pending, posting C releases A and leaves B previous and C pending; B
    // is then never converted. With nothing pending, the previous frame stays where it is.
    if (mpPending) {
        if (mpPrevious)
            mpPrevious->Release();
        mpPrevious = mpPending;
    }
    mpPending = frame;
}

bool KQVideoDisplaySDL3::RevokeBuffer(bool allowPending, KQVideoDisplayFrame** frame) {
    // The previous frame goes first, the pending one only if the caller allows it. The slot's
    // reference passes to the caller, hence no Release here; on false, *frame is not written.
    KQVideoDisplayFrame** slot = mpPrevious ? &mpPrevious : allowPending && mpPending ? &mpPending : nullptr;
    if (!slot)
        return false;
    *frame = *slot;
    *slot = nullptr;
    return true;
}

void KQVideoDisplaySDL3::RetirePending() {
    if (mpPrevious)
        mpPrevious->Release();
    mpPrevious = mpPending;
    mpPending = nullptr;
}

bool KQVideoDisplaySDL3::PrepareFrame() {
    if (!mpPending)
        return mbFrameReady;
    const KQPixmap& src = mpPending->mPixmap;
    if (!src.data || src.width <= 0 || src.height <= 0) {
        RetirePending();
        return mbFrameReady;
    }

    const int w = src.width;
    const int h = src.height;
    if (src.format == kKQPixmapFormat_Pal8) {
        mPixels.resize((size_t)w * (size_t)h);
        // The pixmap's own palette takes precedence over the frame's.
        const uint32* palette = src.palette ? src.palette : mpPending->mpPalette;
        // A frame without a palette shows its indices as grey levels.
        uint32 grey[256];
        if (!palette) {
            // Index 0x80 becomes 0x808080, for example; the top byte is set in the loop below.
            for (uint32 i = 0; i < 256; ++i)
                grey[i] = i * 0x010101u;
            palette = grey;
        }
        for (int y = 0; y < h; ++y) {
            const uint8* in = (const uint8*)src.data + (ptrdiff_t)y * src.pitch;
            uint32* out = mPixels.data() + (size_t)y * (size_t)w;
            for (int x = 0; x < w; ++x)
                out[x] = palette[in[x]] | 0xFF000000u;
        }
    } else if (src.format == kKQPixmapFormat_XRGB8888) {
        mPixels.resize((size_t)w * (size_t)h);
        for (int y = 0; y < h; ++y) {
            const uint32* in = (const uint32*)((const uint8*)src.data + (ptrdiff_t)y * src.pitch);
            std::copy(in, in + w, mPixels.data() + (size_t)y * (size_t)w);
        }
    } else {
        // Other formats go through the converters; one without a route into 32-bit XRGB is
        // retired unseen and the last picture stays.
        std::vector<uint32> converted((size_t)w * (size_t)h);
        KQPixmap dst = {};
        dst.data = converted.data();
        dst.width = w;
        dst.height = h;
        dst.pitch = (ptrdiff_t)w * 4;
        dst.format = kKQPixmapFormat_XRGB8888;
        // The conversion writes to a separate buffer, so a failure leaves mPixels and its size
        // matching the last good picture.
        if (!KQPixmapBlt(dst, src)) {
            RetirePending();
            return mbFrameReady;
        }
        mPixels.swap(converted);
    }
    mFrameWidth = w;
    mFrameHeight = h;
    mbFrameReady = true;
    // Retiring comes after the last read of src, which refers into the pending frame.
    RetirePending();
    return true;
}

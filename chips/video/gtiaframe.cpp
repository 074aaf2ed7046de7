// GTIA's frame pipeline: the frame start with its choice of a frame buffer, the frame
// properties handed to the artifacting engine, the conversion of the finished rows, the frame
// end that posts to the display and the taps, and the frame buffer itself.
#include <chips/video/gtia.h>

#include <chips/video/artifacting.h>
#include <chips/video/displayvars.h>
#include <chips/video/gtiaframebuffer.h>
#include <chips/video/gtiarenderer.h>
#include <chips/video/gtiavbxe.h>
#include <chips/video/videoconnections.h>

#include <base/memory.h>
#include <core/profilerhooks.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Frame buffers start on a 32-byte boundary, their rows on 16-byte boundaries, for the
// display's and the engine's vector stores.
constexpr uint32 kFrameBufferAlignment = 32;
constexpr int kFrameRowAlignment = 16;

// A frame the display hands back carries the display's reference, which passes to the caller.
kqrefptr<QVFrameBuffer> AdoptFrame(KQVideoDisplayFrame* frame) {
    // The smart pointer takes its own reference before the display's is released. In the other
    // order the count could reach zero and free the frame in between.
    kqrefptr<QVFrameBuffer> p(static_cast<QVFrameBuffer*>(frame));
    frame->Release();
    return p;
}

uint32 BytesPerPixel(const KQPixmap& px) {
    return px.format == kKQPixmapFormat_XRGB8888 ? 4 : 1;
}

// The row offset is computed in signed, pointer-wide arithmetic, so a negative pitch steps
// backwards through memory as it should.
uint8* PixmapRow(const KQPixmap& px, uint32 row) {
    return (uint8*)px.data + (ptrdiff_t)row * px.pitch;
}

// A frame's 312 hires records zeroed with 16-byte stores (the compiler makes a string store of a
// memset of this size, one step per eight bytes).
void ClearLineHires(bool (&records)[312]) {
#if defined(__SSE2__)
    uint8* const p = (uint8*)records;
    const __m128i zero = _mm_setzero_si128();
#pragma GCC unroll 20
    // The loop covers 19 full blocks, bytes 0-303 of 312.
    for (size_t i = 0; i + 16 <= sizeof records; i += 16)
        _mm_storeu_si128((__m128i*)(p + i), zero);
    // The last store starts at byte 296 and overlaps the loop by eight bytes, which clears the odd
    // tail without a shorter store.
    _mm_storeu_si128((__m128i*)(p + sizeof records - 16), zero);
#else
    memset(records, 0, sizeof records);
#endif
}

}  // namespace

// ---- frame buffer ---------------------------------------------------------------------------------

QVFrameBuffer::QVFrameBuffer(QVFrameTracker* tracker, QVArtifactingEngine* engine)
    : mpTracker(tracker), mpEngine(engine) {
    // The count covers each frame buffer alive, whoever holds it, until the destructor takes it
    // off again. ChooseOtherFrame reads it to limit how many buffers get made.
    ++tracker->mActiveFrames;
}

QVFrameBuffer::~QVFrameBuffer() {
    --mpTracker->mActiveFrames;
}

// The result points into the frame's own mScreenFXBuffer, so it lasts only until the next call or
// the end of the frame.
KQPixmap QVFrameBuffer::ApplyScreenFX(const KQPixmap& px) {
    KQPixmap out;
    ApplyScreenFX(mScreenFXBuffer, out, px);
    return out;
}

void QVFrameBuffer::ApplyScreenFX(KQPixmapBuffer& buffer, KQPixmap& out, const KQPixmap& px) {
    QVArtifactingEngine& engine = *mpEngine;
    const bool rgb32 = px.format == kKQPixmapFormat_XRGB8888;
    // A frame of doubled height already has its gap rows filled, so only single-height frames grow
    // to twice the rows here.
    const bool addGaps = mScreenFXInfo.mScanlineIntensity > 0.0f && !mbDoubledHeight;
    const uint32 rows = (uint32)px.height;
    const uint32 width = rgb32 ? (uint32)px.width : 456;

    // The engine is shared with the frame being drawn. Its state is put aside before this separate
    // BeginFrame and brought back by ResumeFrame at the end; without the pair the running frame
    // would carry on with the wrong settings.
    engine.SuspendFrame();
    engine.BeginFrame(false, false, false, false, false, false, false, !mbSoftwareCorrection, mbExtendedRange, false,
                      false);

    buffer.init((int)width, (int)(addGaps ? 2 * rows : rows), kKQPixmapFormat_XRGB8888);
    auto outRow = [&](uint32 r) { return (uint32*)PixmapRow(buffer, r); };
    for (uint32 y = 0; y < rows; ++y) {
        uint32* dst = outRow(addGaps ? 2 * y : y);
        if (rgb32) {
            // 32-bit rows are copied first and then converted in place, so the source picture
            // stays as it was.
            memcpy(dst, PixmapRow(px, y), width * 4);
            engine.Artifact32(y, dst, width, true, true);
        } else {
            // Hires records are kept per scan row, not per buffer row. In a doubled frame with
            // mYOffset 8, y = 10 and y = 11 both look up record 13.
            const uint32 scanRow = mYOffset + (mbDoubledHeight ? y / 2 : y);
            const uint8* src = PixmapRow(px, y) - mXOffset;
            engine.Artifact8(y, dst, src, scanRow < 312 && mLineHires[scanRow], true, true);
        }
        // A gap row needs both neighbours, so it is made one step late: at y = 3 the new row is 6,
        // and gap row 5 is blended from rows 4 and 6.
        if (addGaps && y)
            engine.InterpolateScanlines(outRow(2 * y - 1), outRow(2 * y - 2), dst, width);
    }
    // The last gap has no row below it, so the row above serves as both neighbours.
    if (addGaps && rows)
        engine.InterpolateScanlines(outRow(2 * rows - 1), outRow(2 * rows - 2), outRow(2 * rows - 2), width);

    engine.ResumeFrame();

    out = buffer;
    // 8-bit rows were converted at their full 456 pixels; the result is narrowed to the visible
    // window by moving the start and the width, without a copy.
    if (!rgb32) {
        out.data = (uint32*)buffer.data + mXOffset;
        out.width = px.width;
    }
    out.palette = mpPalette0;
}

// Fills the missing field of an interlaced frame from the one that was drawn, for frames where
// MergeOtherField found no matching last frame. The pending flag is cleared first, so a second
// call does nothing.
void QVFrameBuffer::DuplicateField() {
    if (!mbFieldMergePending || !mbDoubledHeight)
        return;
    mbFieldMergePending = false;
    const uint32 rowBytes = (uint32)mBuffer.width * BytesPerPixel(mBuffer);
    const uint32 height = (uint32)mBuffer.height;
    // r ^ 1 is the other row of a pair: for the even field row 0 goes to 1 and row 2 to 3, for the
    // odd field row 1 goes to 0. The bound check covers an odd height.
    for (uint32 r = mbOddField ? 1 : 0; r < height; r += 2) {
        if ((r ^ 1) < height)
            memcpy(PixmapRow(mBuffer, r ^ 1), PixmapRow(mBuffer, r), rowBytes);
    }
}

// ---- display and buffers ------------------------------------------------------------------------

void QVGTIAEmulator::SetVideoOutput(IKQVideoDisplay* display) {
    if (display == mpDisplay)
        return;
    // The callback captures this, so the old display must let go of it before the pointer to that
    // display is overwritten.
    if (mpDisplay)
        mpDisplay->SetFrameStatusCallback(kqfunction<void(int)>());
    mpDisplay = display;
    if (display)
        display->SetFrameStatusCallback([this](int status) { OnFrameStatus(status); });
    else
        mpFrame = nullptr;
    // The line rows depend on mpFrame, so each place that changes or drops the frame calls this
    // afterwards.
    UpdateLineRows();
    mbRetryPending = false;
}

void QVGTIAEmulator::OnFrameStatus(int status) {
    // The flag is cleared before the callback, because a BeginFrame run from inside it may fail
    // again and set the flag anew.
    if (status == 0 && mbRetryPending) {
        mbRetryPending = false;
        if (mRetryFrameFn)
            mRetryFrameFn();
    }
}

// Drops the frame being drawn and the persistent one but keeps mpLastFrame, so the last finished
// picture can still be shown or read. Clearing mpDst keeps ShowFrameInFlight from rendering into a
// row of the dropped frame.
void QVGTIAEmulator::DiscardInFlightFrame() {
    mpFrame = nullptr;
    UpdateLineRows();
    mpPersistentFrame = nullptr;
    mpDst = nullptr;
    mbRetryPending = false;
    if (mpDisplay)
        mpDisplay->FlushBuffers();
}

void QVGTIAEmulator::ReleaseFrames() {
    mpFrame = nullptr;
    UpdateLineRows();
    mpLastFrame = nullptr;
    mpPersistentFrame = nullptr;
    // The raw picture may point into one of the frames just released, so its owner and its pending
    // mark go with them.
    mpRawFrameOwner = nullptr;
    mbRawFramePending = false;
}

bool QVGTIAEmulator::IsLastFrameBufferAvailable() const {
    return mpLastFrame != nullptr;
}

// With screen effects on the frame, the picture is rendered into the caller's buffer. Without them
// px points straight into the last frame and buffer stays untouched, so px is valid only while
// that frame lives and keeps its memory.
bool QVGTIAEmulator::GetLastFrameBuffer(KQPixmapBuffer& buffer, KQPixmap& px) {
    if (!mpLastFrame)
        return false;
    if (mpLastFrame->mpScreenFX)
        mpLastFrame->ApplyScreenFX(buffer, px, mpLastFrame->mPixmap);
    else
        px = mpLastFrame->mPixmap;
    return true;
}

bool QVGTIAEmulator::GetLastFrameBufferRaw(KQPixmapBuffer& /*buffer*/, KQPixmap& px, float& pixelAspect) {
    if (!mpLastFrame)
        return false;
    // The stored pixels go out without the screen effects, even if the frame asks for them; px
    // points into the last frame here too.
    px = mpLastFrame->mPixmap;
    pixelAspect = mpLastFrame->mPixelAspectRatio;
    return true;
}

// ---- frame start ------------------------------------------------------------------------------------

bool QVGTIAEmulator::BeginFrame(uint32 frameNumber, uint32 scanline, bool force, bool dropFrame) {
    // False is returned only when no buffer could be had and a retry is pending. True also covers
    // a frame already open, no display, and a frame that is skipped with mpFrame left null.
    if (mpFrame || !mpDisplay)
        return true;

    ResetLightSensors();

    // A display that keeps falling behind gets a frame dropped now and then; taps see every frame.
    if (!mbNoFrameDrop) {
        // Only an unbroken run of late frames counts: one frame within the threshold sets the
        // count back to zero.
        if (mpDisplay->GetVSyncStatus().mLag > (float)g_QVCVDisplayDropLagThreshold) [[unlikely]]
            dropFrame |= CountLateFrame();
        else
            mLateFrameCount = 0;
    }

    // (The display's frame handed back, the usual case, in line; the other choices out of it.
    // mpFrame is null here.)
    if (!dropFrame || !mVideoTaps.empty()) {
        const int queued = mpDisplay->GetQueuedFrames();
        KQVideoDisplayFrame* revoked = nullptr;
        if (queued <= 1 && mpDisplay->RevokeBuffer(false, &revoked)) [[likely]] {
            mpFrame = AdoptFrame(revoked);
        } else if (!ChooseOtherFrame(queued, force)) {
            // OnFrameStatus acts on this mark and calls the retry function once the display
            // reports status 0.
            mbRetryPending = true;
            return false;
        }
    }

    if (mpFrame)
        mpFrame->mFrameNumber = frameNumber;
    mbRetryPending = false;

    // The field flips every frame unless the field ANTIC saw says otherwise.
    const uint8 polarity = mNextFieldPolarity;
    if (polarity == mPrevFieldPolarity)
        mbField = !mbField;
    else
        mbField = polarity == 2;
    mPrevFieldPolarity = polarity;

    // Interlace needs somewhere to keep both fields, so even a skipped frame gets a buffer here.
    // From this point a null mpFrame means that nothing is drawn.
    if (mbInterlace && !mpFrame) [[unlikely]]
        UsePersistentFrame();
    mFrameStartTime = mpConnections->GTIAGetTimestamp64();
    mY = (sint32)scanline;
    if (!mpFrame) [[unlikely]] {
        // (SetupFrameBuffer makes them for a frame.)
        UpdateLineRows();
        return true;
    }

    QVFrameBuffer& f = *mpFrame;
    // Buffers are recycled, so flags from their earlier use have to go before new ones are set.
    f.mFlags = 0;
    if (mbVSync) [[unlikely]] {
        f.mFlags |= KQVideoDisplayFrame::kFlagVSync;
        if (mbAdaptiveVSync)
            f.mFlags |= KQVideoDisplayFrame::kFlagAdaptiveVSync;
    }

    // The order matters: the properties give the layout and its id, the setup applies them to the
    // buffer, and the effects and the field merge rely on both.
    SetFrameProperties();
    SetupFrameBuffer();
    if (mFrameProps.mbScreenFXInfo) [[unlikely]] {
        FillScreenFXInfo();
    } else {
        // A recycled buffer may still carry effect pointers from an earlier frame, which the
        // display and GetLastFrameBuffer would otherwise act on.
        f.mpScreenFX = nullptr;
        f.mpScreenFXEngine = nullptr;
    }
    if (mbInterlace) [[unlikely]]
        MergeOtherField();
    mbLastRowsCopied = false;
    return true;
}

// A late frame: true when the display is to drop this one.
bool QVGTIAEmulator::CountLateFrame() {
    // With a threshold of 3, three late frames in a row are counted and the fourth is dropped,
    // after which counting starts over. The comparison is signed, so zero or a negative threshold
    // drops each late frame.
    if ((sint32)mLateFrameCount >= (sint32)g_QVCVDisplayDropCountThreshold) {
        mLateFrameCount = 0;
        return true;
    }
    ++mLateFrameCount;
    return false;
}

// mpFrame when the display gave none back at once: a new one while few are out, else the
// display's pending one; false when there is none and the frame is not forced (a retry is due).
bool QVGTIAEmulator::ChooseOtherFrame(int queued, bool force) {
    // The test comes before the allocation, so a third live buffer can still be made here, but not
    // a fourth.
    if ((queued <= 1 || mbFrameSkipping) && mpFrameTracker->mActiveFrames <= 2) {
        mpFrame = new QVFrameBuffer(mpFrameTracker, mpArtifactingEngine);
        return true;
    }
    // Taps need a picture for each frame, so with taps present the pending buffer is taken back
    // however long the queue is.
    if (!mVideoTaps.empty() || (queued <= 1 && !mbFrameSkipping)) {
        KQVideoDisplayFrame* revoked = nullptr;
        if (mpDisplay->RevokeBuffer(true, &revoked)) {
            mpFrame = AdoptFrame(revoked);
            return true;
        }
        // A forced frame goes on without a buffer instead of asking for a retry.
        if (!force)
            return false;
    }
    // True with mpFrame still null means the frame is skipped. For example, three queued frames,
    // no taps and no frame skipping lead straight here.
    return true;
}

// Interlace without a display buffer draws into a frame of GTIA's own.
void QVGTIAEmulator::UsePersistentFrame() {
    // Made once and then reused, so each field stays in place while the next is drawn. The
    // mbPersistent mark keeps UpdateScreen from posting it to the display.
    if (!mpPersistentFrame) {
        mpPersistentFrame = new QVFrameBuffer(mpFrameTracker, mpArtifactingEngine);
        mpPersistentFrame->mbPersistent = true;
    }
    mpFrame = mpPersistentFrame;
}

void QVGTIAEmulator::SetupFrameBuffer() {
    QVFrameBuffer& f = *mpFrame;
    const bool oddField = mbInterlace && mbField;
    // The display hands back the buffers GTIA posted: one set up for the same layout and field
    // holds all of it still, but for the field merge GTIA owes it.
    const uint32 key = mFrameLayoutId * 2 + oddField;
    // The owner is tested too, because another emulator object could have set the buffer up under
    // the same number. What a setup writes has to depend on the key alone, or this shortcut would
    // leave old values in place.
    if ((f.mpSetupBy == this) & (f.mSetupKey == key)) [[likely]] {
        f.mbFieldMergePending = false;
        mpFramePalette = f.mpPalette;
        mScanPixmap = f.mScanPixmap;
        return UpdateLineRows();
    }
    SetupNewFrameBuffer(key);
}

void QVGTIAEmulator::SetupNewFrameBuffer(uint32 key) {
    const FrameProperties& fp = mFrameProps;
    const FrameLayout& l = mFrameLayout;
    QVFrameBuffer& f = *mpFrame;
    const bool oddField = (key & 1) != 0;

    // Only a change of format or size costs a new allocation; offsets, palette and field are
    // rewritten below either way.
    if (f.mBuffer.format != l.mFormat || f.mBuffer.width != l.mWidth || f.mBuffer.height != l.mHeight) [[unlikely]]
        ReinitFrameBuffer();
    f.mbDoubledHeight = l.mbDoubled;
    f.mbOddField = oddField;
    f.mbFieldMergePending = false;

    mpFramePalette = mPalettes[l.mPaletteIndex];
    f.mpPalette0 = mPalettes[0];
    f.mPixelAspectRatio = l.mPixelAspectRatio;
    f.mbSoftwareCorrection = l.mbSoftwareCorrection;
    f.mbExtendedRange = fp.mbHDROrPALEffects;

    // The rows the lines go to.
    if (fp.mbPostProcess) {
        mScanPixmap = KQPixmap{};
        mScanPixmap.data = mpScanBuffer;
        mScanPixmap.palette = mPalettes[0];
        mScanPixmap.width = 456;
        mScanPixmap.height = (sint32)l.mScanHeight;
        mScanPixmap.pitch = kScanBufferPitch;
        mScanPixmap.format = kKQPixmapFormat_Pal8;
    } else {
        // Without conversion the lines go directly into the frame. If its height is doubled, only
        // the rows of the current field are exposed, so line r still counts as row r of
        // mScanPixmap.
        mScanPixmap = l.mbDoubled ? KQPixmapExtractField(f.mBuffer, oddField) : KQPixmap(f.mBuffer);
        mScanPixmap.palette = mpFramePalette;
        mScanPixmap.height = (sint32)l.mScanHeight;
    }

    f.mXOffset = l.mXOffset;
    f.mYOffset = l.mFirstRow;
    f.mVisibleRows = l.mVisibleRows;
    f.mPixmap = f.mBuffer;
    // The visible window starts inside the buffer. With first row 8, doubled height, an offset of
    // 136 pixels and 32-bit pixels, it begins at row 16, 544 bytes in.
    f.mPixmap.data = PixmapRow(f.mBuffer, l.mFirstRow * l.mRowMul) + (size_t)l.mXOffset * BytesPerPixel(f.mBuffer);
    f.mPixmap.width = l.mPixmapWidth;
    f.mPixmap.height = (sint32)(l.mVisibleRows * l.mRowMul);
    f.mPixmap.palette = mpFramePalette;
    f.mpPalette = mpFramePalette;
    f.mpSetupBy = this;
    f.mSetupKey = key;
    // Saved so that the shortcut in SetupFrameBuffer can restore the same rows without working
    // them out again.
    f.mScanPixmap = mScanPixmap;
    UpdateLineRows();
}

// A frame buffer of another format or size than the layout's is made again, cleared.
void QVGTIAEmulator::ReinitFrameBuffer() {
    const FrameLayout& l = mFrameLayout;
    QVFrameBuffer& f = *mpFrame;
    // The undelivered raw picture points into this buffer's old memory, which init may replace, so
    // it is cancelled first.
    if (mpRawFrameOwner == mpFrame) {
        mbRawFramePending = false;
        mpRawFrameOwner = nullptr;
    }
    KQPixmapLayout layout;
    KQPixmapCreateLinearLayout(layout, l.mFormat, l.mWidth, l.mHeight, kFrameRowAlignment);
    f.mBuffer.init(layout, 0, kFrameBufferAlignment);
    // Cleared over the whole pitch, padding included, so rows that no line writes start out as
    // zero.
    memset(f.mBuffer.data, 0, (size_t)f.mBuffer.pitch * (size_t)l.mHeight);
}

QVGTIAEmulator::FrameLayout QVGTIAEmulator::MakeFrameLayout() const {
    const FrameProperties& fp = mFrameProps;
    // Works out all sizes and offsets that follow from mFrameProps, which therefore has to be
    // computed first.
    FrameLayout l{};
    l.mScanHeight = fp.mbPALExtended ? 312 : 262;
    l.mbDoubled = mbInterlace || fp.mbSoftScanlines;
    l.mFormat = fp.mbRGB32 ? kKQPixmapFormat_XRGB8888 : kKQPixmapFormat_Pal8;
    l.mWidth = fp.mbWide ? 912 : 456;
    l.mRowMul = l.mbDoubled ? 2 : 1;
    l.mHeight = (sint32)(l.mRowMul * l.mScanHeight);

    // Palette 0/1 carry the colour correction, 2/3 not; 1/3 are extended range.
    l.mPaletteIndex = (uint8)((fp.mbPaletteCorrection ? 0 : 2) + (fp.mbHDROrPALEffects ? 1 : 0));
    l.mPixelAspectRatio = (float)GetPixelAspectRatio() * (fp.mbAccelScanlines ? 0.5f : 1.0f);
    // Set where the stored pixels do not carry the correction yet: the display is to apply it, or
    // 8-bit rows hold only colour numbers. ApplyScreenFX hands the inverse to the engine.
    l.mbSoftwareCorrection = fp.mbAccelCorrection || (!fp.mbRGB32 && fp.mbPaletteCorrection);

    // The visible area; with PAL extended height a negative first line counts from row 0.
    const KQRect<sint32> area = GetFrameScanArea();
    // The area is given in units of two pixels, or four in a wide frame: a left edge of 34 becomes
    // pixel 68 or 136.
    const sint32 clocksToPixels = fp.mbWide ? 4 : 2;
    // The row count still comes from the unclamped top: an area from -16 to 272 starts at row 0
    // and has 288 rows, which matches the shift by 16 in MapRowToScanline.
    l.mFirstRow = area.top < 0 ? 0 : (uint32)area.top;
    l.mVisibleRows = (uint32)(area.bottom - area.top);
    l.mXOffset = area.left * clocksToPixels;
    l.mPixmapWidth = area.width() * clocksToPixels;
    return l;
}

// A frame whose properties ask for the display's screen effects.
void QVGTIAEmulator::FillScreenFXInfo() {
    const FrameProperties& fp = mFrameProps;
    QVFrameBuffer& f = *mpFrame;
    const QVArtifactingParams& ap = mpArtifactingEngine->GetArtifactingParams();
    // Starts from the defaults, so an effect that is not asked for keeps its default value.
    KQVideoDisplayScreenFXInfo info;
    if (fp.mbAccelScanlines)
        info.mScanlineIntensity = ap.mScanlineIntensity;
    info.mDistortionViewAngleX = ap.mDistortionViewAngleX;
    info.mDistortionYRatio = ap.mDistortionYRatio;
    if (ap.mbEnableVignette && ap.mVignetteIntensity > 0.0f)
        info.mVignetteIntensity = ap.mVignetteIntensity;
    if (ap.mbEnableBloom) {
        info.mbBloomEnabled = true;
        info.mBloomRadius = ap.mBloomRadius;
        info.mBloomDirectIntensity = ap.mBloomDirectIntensity;
        info.mBloomIndirectIntensity = ap.mBloomIndirectIntensity;
        // Reads the scanline intensity set above, so it has to come after it. An intensity of 0.5
        // gives about 0.22.
        if (ap.mbBloomScanlineCompensation && info.mScanlineIntensity != 0.0f)
            info.mBloomScanlineCompensation = std::pow(info.mScanlineIntensity, 2.2f);
    }
    // -1 stands for the system's own level; otherwise a setting of 200 becomes 2.5.
    if (fp.mbHDR)
        info.mHDRIntensity = ap.mbUseSystemHDR ? -1.0f : ap.mHDRIntensity / 80.0f;
    if (fp.mbAccelCorrection) {
        info.mbColorCorrection = true;
        // With no matching matrix the identity is passed, so the gamma alone still takes effect.
        info.mColorCorrectionMatrix = mbHasColorMatchingMatrix
                                          ? mColorMatchingMatrix
                                          : kqfloat3x3{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
        info.mColorCorrectionGamma = mColorMatchingGamma;
    }
    if (fp.mbAccelMask) {
        info.mbScreenMask = true;
        info.mScreenMask = mScreenMaskParams;
    }
    // The display gets pointers into the frame's own copy, not to the local, so they stay valid as
    // long as the frame does. The frame is also named as the effects engine, which makes
    // ApplyScreenFX the software path.
    f.mScreenFXInfo = info;
    f.mpScreenFX = &f.mScreenFXInfo;
    f.mpScreenFXEngine = &f;
}

// An interlaced frame shows both fields: the one being drawn and, woven in, the other field of
// the last frame.
void QVGTIAEmulator::MergeOtherField() {
    QVFrameBuffer& f = *mpFrame;
    const QVFrameBuffer* last = mpLastFrame;
    // The persistent frame may follow itself; the other field is then already in its rows.
    if (last == mpFrame)
        return;
    if (!last || last->mBuffer.format != f.mBuffer.format || last->mBuffer.width != f.mBuffer.width ||
        last->mBuffer.height != f.mBuffer.height || last->mBuffer.pitch != f.mBuffer.pitch) {
        // Rows can be copied only between buffers of the same shape. Otherwise the gap is noted,
        // and DuplicateField can fill it from the field drawn here.
        f.mbFieldMergePending = true;
        return;
    }
    const size_t rowBytes = (size_t)f.mBuffer.width * BytesPerPixel(f.mBuffer);
    // Starts at the field that is not being drawn: an odd frame takes rows 0, 2, 4 and so on from
    // the last one.
    for (uint32 r = f.mbOddField ? 0 : 1; r < (uint32)f.mBuffer.height; r += 2)
        memcpy(PixmapRow(f.mBuffer, r), PixmapRow(last->mBuffer, r), rowBytes);
}

// ---- frame properties -----------------------------------------------------------------------------

QVGTIAEmulator::FrameProperties QVGTIAEmulator::ComputeFrameProperties() const {
    // Turns settings into the flags that the rest of the pipeline obeys. Later flags read earlier
    // ones, so the order of the assignments matters. It changes no state, which lets
    // SetFrameProperties skip it when the inputs are the same.
    FrameProperties p{};
    const bool pal = mbPALMode;
    const bool vbxe = mbVBXEAttached;
    const bool s = mpDisplay && mpDisplay->IsScreenFXPreferred();

    uint8 t = (uint8)mArtifactMode;
    if (mArtifactMode == QVArtifactMode::kAuto)
        t = pal ? 2 : 1;
    else if (mArtifactMode == QVArtifactMode::kAutoHi)
        t = pal ? 4 : 3;
    // With VBXE, modes 1 and 3 fall away and 4 becomes plain 2, so only 0 and 2 remain.
    if (vbxe) {
        if (t == 1 || t == 3)
            t = 0;
        else if (t == 4)
            t = 2;
    }
    p.mArtifactMode = t;

    const bool linear = mbLinearFrameBlending;
    p.mbPALExtended = pal && mbPALExtended;
    p.mbDeinterlace = mbInterlace && mDeinterlaceMode != QVVideoDeinterlaceMode::kNone;
    p.mbNoBlending = p.mbDeinterlace || !mbFrameBlending;
    p.mbMonoPersistence = !p.mbNoBlending && QVIsMonochromeMonitor(mMonitorMode) && mbMonoPersistenceBlending;
    // Display effects are used only if they are enabled, preferred by the display, and nobody
    // reads the pixels themselves. One tap or one raw-frame callback is enough to force the
    // software path.
    p.mbSoftware = !(mbAccelScreenFX && s && mVideoTaps.empty()) || !mRawFrameCallbacks.empty();
    const bool sw = p.mbSoftware;
    p.mbWide = t == 3 || t == 4 || vbxe;
    p.mbSoftScanlines = sw && mbScanlines && !mbInterlace;
    p.mbAccelScanlines = !sw && mbScanlines;
    p.mbChromaArtifacts = t != 0;
    // In PAL mode on the display path the engine does the chroma only together with linear frame
    // blending. The next flag is the exact opposite, so just one of the two does the work.
    if (!sw && t == 2)
        p.mbChromaArtifacts = !p.mbNoBlending && linear;
    p.mbPALByEffects = !sw && t == 2 && (p.mbNoBlending || !linear);
    p.mbAccelMask = !sw && s && mScreenMaskParams.mbEnabled;
    // 8-bit frames remain only when nothing mixes colours: no VBXE, deinterlacing, blending,
    // software scanlines or chroma artifacts.
    p.mbRGB32 = vbxe || p.mbDeinterlace || !(p.mbNoBlending && !p.mbSoftScanlines && !p.mbChromaArtifacts);
    p.mbFullWidth = mOverscanMode == OverscanMode::kFull || mAnalysisMode != AnalysisMode::kNone ||
                    mbActivityMapEnabled;

    const QVColorParams& params = pal && mColorSettings.mbUsePALParams ? mColorSettings.mPALParams
                                                                        : mColorSettings.mNTSCParams;
    // A gamma of 1 with no colour matching needs no correction. On a monochrome monitor the
    // matching setting is ignored and gamma alone decides.
    p.mbNeedsCorrection = params.gamma != 1.0f ||
                          (!QVIsMonochromeMonitor(mMonitorMode) && params.color_correction != QVColorMatchingMode::kNone);
    const bool nc = p.mbNeedsCorrection;
    // Linear frame blending rules out correction by the display, so the correction then has to
    // happen earlier.
    const bool blendOK = p.mbNoBlending || !linear;
    if (sw)
        p.mbAccelCorrection = false;
    else if (p.mbRGB32 && nc)
        p.mbAccelCorrection = (!vbxe || p.mbAccelMask) && blendOK;
    else
        p.mbAccelCorrection = p.mbAccelMask && blendOK;

    p.mbHDR = mpArtifactingEngine->GetArtifactingParams().mbEnableHDR &&
              (CheckHighColorAvailability(true) == 6 || CheckHighColorAvailability(false) == 6);

    const QVArtifactingParams& ap = mpArtifactingEngine->GetArtifactingParams();
    p.mbScreenFXInfo = (ap.mbEnableBloom && s) || p.mbAccelMask || p.mbAccelScanlines || p.mbPALByEffects ||
                       p.mbAccelCorrection || (s && ap.mDistortionViewAngleX > 0.0f) || p.mbHDR;
    // The palette carries the correction only where its colours reach the picture directly, in
    // 8-bit frames or through VBXE, and never in addition to the display's own.
    p.mbPaletteCorrection = nc && !p.mbAccelCorrection && (vbxe || !p.mbRGB32);
    // True when lines can go into the frame as they are. SetFrameProperties then leaves the engine
    // alone, and without VBXE the scan buffer is not used either.
    p.mbEngineIdle = p.mbNoBlending && !p.mbChromaArtifacts && !p.mbSoftScanlines &&
                     (!nc || vbxe || p.mbAccelCorrection || !p.mbRGB32) && !p.mbDeinterlace;
    p.mbPostProcess = !vbxe && !p.mbEngineIdle;
    p.mbHDROrPALEffects = p.mbPALByEffects || p.mbHDR;
    return p;
}

// Packs the inputs of ComputeFrameProperties and MakeFrameLayout into bytes, so that one memcmp
// tells whether either has to run again. A new input to them needs a byte here as well, or a
// change to it would go unnoticed.
void QVGTIAEmulator::MakeFramePropsKey(FramePropsKey& k) const {
    const QVColorParams& params = mbPALMode && mColorSettings.mbUsePALParams ? mColorSettings.mPALParams
                                                                             : mColorSettings.mNTSCParams;
    const QVArtifactingParams& ap = mpArtifactingEngine->GetArtifactingParams();
    uint8 hdr = 0;
    // 0 means HDR is off. When it is on, the two checks give 1 to 4: neither passing is 1, the
    // first alone 2, the second alone 3, both 4.
    if (ap.mbEnableHDR)
        hdr = (uint8)(1 + (CheckHighColorAvailability(true) == 6) + 2 * (CheckHighColorAvailability(false) == 6));
    uint8* b = k.mBytes;
    b[0] = 1;  // never the all-zero key of no properties
    b[1] = mbPALMode;
    b[2] = mbVBXEAttached;
    b[3] = mpDisplay && mpDisplay->IsScreenFXPreferred();
    b[4] = (uint8)mArtifactMode;
    b[5] = mbLinearFrameBlending;
    b[6] = mbPALExtended;
    b[7] = mbInterlace;
    b[8] = mDeinterlaceMode != QVVideoDeinterlaceMode::kNone;
    b[9] = mbFrameBlending;
    b[10] = QVIsMonochromeMonitor(mMonitorMode);
    b[11] = mbMonoPersistenceBlending;
    b[12] = mbAccelScreenFX;
    b[13] = mVideoTaps.empty();
    b[14] = mRawFrameCallbacks.empty();
    b[15] = mbScanlines;
    b[16] = mScreenMaskParams.mbEnabled;
    b[17] = (uint8)mOverscanMode;
    b[18] = params.gamma != 1.0f;
    b[19] = params.color_correction != QVColorMatchingMode::kNone;
    b[20] = hdr;
    b[21] = ap.mbEnableBloom;
    b[22] = ap.mDistortionViewAngleX > 0.0f;
    b[23] = (uint8)mAnalysisMode;
    b[24] = mbActivityMapEnabled;
    b[25] = (uint8)mVerticalOverscanMode;
    b[26] = mb50HzMode;
    // The unused tail is zeroed because the comparison covers the whole key.
    memset(b + 27, 0, sizeof k.mBytes - 27);
}

void QVGTIAEmulator::SetFrameProperties() {
    FramePropsKey& key = mFramePropsKeyNew;
    MakeFramePropsKey(key);
    if (memcmp(&key, &mFramePropsKey, sizeof key) != 0) {
        mFrameProps = ComputeFrameProperties();
        mFrameLayout = MakeFrameLayout();
        // A new id makes the setup key of each existing buffer stale, so each one goes through
        // SetupNewFrameBuffer when it is next used.
        ++mFrameLayoutId;
        mFramePropsKey = key;
    }
    const FrameProperties& p = mFrameProps;
    if (p.mbEngineIdle)
        return;

    const uint8 t = p.mArtifactMode;
    // Blending with the previous frame makes sense only if that frame was blended too, with the
    // same persistence setting; otherwise the engine is told that its history is not valid.
    const bool historyValid = mbPrevFrameBlending && mbPrevMonoPersistence == p.mbMonoPersistence;
    mpArtifactingEngine->BeginFrame(t == 2 || t == 4, p.mbChromaArtifacts, t == 3 || t == 4, historyValid,
                                    !p.mbNoBlending, mbLinearFrameBlending, p.mbMonoPersistence,
                                    mbVBXEAttached || p.mbAccelCorrection, p.mbHDROrPALEffects,
                                    p.mbHDROrPALEffects, p.mbDeinterlace);
}

// ---- rows -------------------------------------------------------------------------------------------

uint32 QVGTIAEmulator::MapRowToScanline(uint32 row) const {
    if (mFrameProps.mbPALExtended)
        return row >= 16 ? row - 16 : row + 296;
    return row;
}

uint32* QVGTIAEmulator::FrameRow(uint32 row) const {
    return (uint32*)PixmapRow(mpFrame->mBuffer, row);
}

void QVGTIAEmulator::ApplyArtifacting(bool immediate) {
    if (!mpFrame)
        return;
    const FrameProperties& fp = mFrameProps;
    // VBXE frames already hold 32-bit pixels, so the engine is needed only for PAL artifacts or
    // blending. Software scanlines and deinterlacing can still call for a pass over the rows
    // without it.
    if (mbVBXEAttached) {
        const bool throughEngine = mArtifactMode == QVArtifactMode::kPAL ||
                                   (mArtifactMode == QVArtifactMode::kAuto && mbPALMode) || !fp.mbNoBlending;
        if (throughEngine || fp.mbSoftScanlines || fp.mbDeinterlace)
            ConvertRows(immediate, throughEngine);
    } else if (fp.mbPostProcess) {
        ConvertRows(immediate, true);
    }
}

void QVGTIAEmulator::ConvertRows(bool immediate, bool throughEngine) {
    const FrameProperties& fp = mFrameProps;
    QVFrameBuffer& f = *mpFrame;
    QVArtifactingEngine& engine = *mpArtifactingEngine;
    const uint32 width = (uint32)f.mBuffer.width;
    const uint32 field = f.mbOddField ? 1 : 0;
    const bool doubled = f.mbDoubledHeight;
    // From the line above the visible area: the PAL kernels and the gap lines need it.
    const uint32 first = f.mYOffset ? f.mYOffset - 1 : 0;
    const uint32 end = f.mYOffset + f.mVisibleRows;

    // Rows go strictly from top to bottom, since each gap is built from the finished row above and
    // the current one.
    for (uint32 r = first; r < end; ++r) {
        // Software scanlines are off in interlace, so field is 0 for them: r = 10 is written to
        // row 20, and gap row 19 comes from rows 18 and 20.
        uint32* dst = FrameRow(doubled ? 2 * r + field : r);
        if (throughEngine) {
            if (mbVBXEAttached) {
                // The VBXE row is converted in place: dst is both source and result.
                engine.Artifact32(r, dst, width, immediate, fp.mbFullWidth);
            } else {
                // The scan buffer is indexed by row but the hires state by line, hence the
                // mapping, which differs only with PAL extended height.
                engine.Artifact8(r, dst, mpScanBuffer + (size_t)r * kScanBufferPitch,
                                 GetLineHiresTreatment(MapRowToScanline(r)),
                                 immediate, fp.mbFullWidth);
            }
        }

        if (fp.mbDeinterlace) {
            // For r = 10 in the odd field the new row is 21, the row to fill is 20 and the one
            // above is 19. The first row has nothing above it and passes null for both.
            if (r > first)
                engine.Deinterlace(2 * r + field, FrameRow(2 * r - 1 + field), FrameRow(2 * (r - 1) + field), dst,
                                   width);
            else
                engine.Deinterlace(2 * r + field, nullptr, nullptr, dst, width);
        } else if (fp.mbSoftScanlines && r > first) {
            engine.InterpolateScanlines(FrameRow(2 * r - 1), FrameRow(2 * r - 2), dst, width);
        }
    }

    // The gap under the last row has no lower neighbour, so that row is given twice.
    if (fp.mbSoftScanlines && end > first) {
        const uint32 last = end - 1;
        engine.InterpolateScanlines(FrameRow(2 * last + 1), FrameRow(2 * last), FrameRow(2 * last), width);
    }
}

// ---- frame end ---------------------------------------------------------------------------------------

void QVGTIAEmulator::ShowPersistent(QVFrameBuffer* frame) {
    if (mpDisplay)
        mpDisplay->SetSourcePersistent(true, frame->mPixmap, true, frame->mpScreenFX, frame->mpScreenFXEngine);
}

void QVGTIAEmulator::UpdateScreen(bool immediate, bool redrawLast) {
    // With no frame in progress, the most there is to do is show the last finished one again.
    if (!mpFrame) {
        if (redrawLast && mpLastFrame)
            ShowPersistent(mpLastFrame);
        return;
    }
    // (The frame's usual end in one short path: the rest out of line.)
    if (immediate) [[unlikely]]
        return ShowFrameInFlight();

    QVFrameBuffer& f = *mpFrame;
    // Conversion has to precede the taps and the posting, because both take the picture from the
    // frame's own buffer.
    if (mbVBXEAttached || mFrameProps.mbPostProcess)
        ApplyArtifacting(false);
    if (!mVideoTaps.empty()) [[unlikely]]
        WriteFrameToTaps();

    f.mFlags = (f.mFlags & ~(uint32)KQVideoDisplayFrame::kFlagAllowFrameSkip) |
               (mbFrameSkipping ? (uint32)KQVideoDisplayFrame::kFlagAllowFrameSkip : 0);

    // Row r is line r but with PAL extended height.
    static_assert(sizeof f.mLineHires == 312 && sizeof mLineHires == 240);
    if (mFrameProps.mbPALExtended) [[unlikely]] {
        RecordMappedLineHires();
    } else {
        // The records of lines 8-247 in the visible rows.
        const uint32 from = std::max<uint32>(f.mYOffset, 8);
        // Example: first row 0 with 262 visible rows copies records 8-247; the rows outside that
        // range stay cleared.
        const uint32 to = std::min<uint32>(std::min<uint32>(f.mYOffset + f.mVisibleRows, 312), 248);
        ClearLineHires(f.mLineHires);
        if (from < to)
            memcpy(f.mLineHires + from, mLineHires + (from - 8), to - from);
    }

    // The completed picture for the raw-frame callbacks at the next line 248: lines 8-247 of
    // the extended overscan area.
    const uint32 bpp = BytesPerPixel(mScanPixmap);
    const uint32 left = mScanPixmap.width >= 912 ? 136 : 68;
    mRawFrame = mScanPixmap;
    mRawFrame.data = PixmapRow(mScanPixmap, 8) + left * bpp;
    mRawFrame.width = 376;
    mRawFrame.height = 240;
    mbRawFramePending = true;
    // After conversion the raw picture lies in the scan buffer and no frame owns it. Otherwise the
    // owner is kept so that ReinitFrameBuffer can cancel the delivery before the memory goes.
    mpRawFrameOwner = mFrameProps.mbPostProcess ? nullptr : mpFrame;

    if (!f.mbPersistent && mpDisplay) {
        f.mSDRWhiteLevel = mFrameProps.mbHDR ? GetSDRWhiteLevel() : 80.0f;
        // A native trace times the posting ("Display Post").
        if (g_pQVProfiler) [[unlikely]]
            PostFrameProfiled();
        else
            mpDisplay->PostBuffer(mpFrame);
    }

    // (The frame's reference moves.)
    mpLastFrame = std::move(mpFrame);
    // Kept for the history test in the next SetFrameProperties. Skipped frames return earlier, so
    // these describe the last frame that was really finished.
    mbPrevFrameBlending = !mFrameProps.mbNoBlending;
    mbPrevMonoPersistence = mFrameProps.mbMonoPersistence;
    UpdateLineRows();
}

// The frame in flight shown as it stands, with the beam's position (the machine stopped).
void QVGTIAEmulator::ShowFrameInFlight() {
    // Unlike the usual end, this leaves mpFrame in place and posts nothing, so drawing can
    // continue afterwards. The partial line and the marker come before the conversion, or they
    // would be missing from the converted rows.
    QVFrameBuffer& f = *mpFrame;
    const uint32 x = mpConnections->GTIAGetXClock();
    Sync(0);
    // A null mpDst means there is no row to draw the current line into.
    if (mpDst)
        mpRenderer->RenderScanline((int)std::min<uint32>(x, 222), true, mbPMRendered, mbConversionStarted,
                                   mbLineBuffersClean);
    if (mpVBXE && mbVBXERendering)
        mpVBXE->RenderScanline((int)std::min<uint32>(x, 222), true);
    DrawBeamMarker(x);
    ApplyArtifacting(true);
    memset(f.mLineHires, 1, sizeof f.mLineHires);
    ShowPersistent(mpFrame);
}

void QVGTIAEmulator::WriteFrameToTaps() {
    const QVFrameBuffer& f = *mpFrame;
    // Taken once before the loop, so all taps get the same end time.
    const uint64 endTime = mpConnections->GTIAGetTimestamp64();
    mVideoTaps.NotifyAllDirect([&](IQVGTIAVideoTap* tap) {
        tap->WriteFrame(f.mPixmap, mFrameStartTime, endTime, f.mPixelAspectRatio);
    });
}

// The records of the visible rows with PAL extended height, where rows and lines differ.
void QVGTIAEmulator::RecordMappedLineHires() {
    QVFrameBuffer& f = *mpFrame;
    // The bound is the size of the record array, so a tall visible area cannot write past it.
    const uint32 rowsEnd = std::min<uint32>(f.mYOffset + f.mVisibleRows, 312);
    memset(f.mLineHires, 0, sizeof f.mLineHires);
    for (uint32 r = f.mYOffset; r < rowsEnd; ++r)
        f.mLineHires[r] = GetLineHiresTreatment(MapRowToScanline(r));
}

float QVGTIAEmulator::GetSDRWhiteLevel() const {
    const QVArtifactingParams& ap = mpArtifactingEngine->GetArtifactingParams();
    // -1 stands for the system's own level, as with the HDR intensity.
    return ap.mbUseSystemSDR ? -1.0f : ap.mSDRIntensity;
}

void QVGTIAEmulator::PostFrameProfiled() {
    IQVProfiler* profiler = g_pQVProfiler;
    profiler->BeginRegionWithArg(kQVProfileRegion_DisplayPost, mpFrame->mFrameNumber);
    mpDisplay->PostBuffer(mpFrame);
    profiler->EndRegion(kQVProfileRegion_DisplayPost);
}

void QVGTIAEmulator::DeliverRawFrame() {
    if (mbRawFramePending && !mRawFrameCallbacks.empty()) {
        // The callbacks get a local copy, so one that causes mRawFrame to change does not alter
        // what the next one sees.
        const KQPixmap px = mRawFrame;
        mRawFrameCallbacks.NotifyAllDirect([&](const kqfunction<void(const KQPixmap&)>* fn) { (*fn)(px); });
    }
    // Cleared even when nobody listens, so an old picture is not delivered to a callback added
    // later.
    mbRawFramePending = false;
    mpRawFrameOwner = nullptr;
}

// The beam position in a frame shown while the machine is stopped: the row below the current
// line is a marker, black up to the beam and white (yellow in 32-bit rows) after it.
void QVGTIAEmulator::DrawBeamMarker(uint32 x) {
    const uint32 markerLine = (uint32)mY + 1;
    const uint32 row = MapScanlineToRow(markerLine);
    // A marker line outside the picture draws nothing and also skips the copy from the last frame.
    if (row >= (uint32)mScanPixmap.height)
        return;

    uint8* p = ScanRow(row);
    if (mScanPixmap.format == kKQPixmapFormat_XRGB8888) {
        // Counted in pixels, four to a clock: x = 100 blackens pixels 0-399 and colours 400-911.
        // The cap keeps the second length from going below zero.
        const uint32 split = std::min<uint32>(4 * x, 912);
        KQMemset32(p, 0, split);
        KQMemset32((uint32*)p + split, 0xFFFF00, 912 - split);
    } else {
        // Here a clock is two bytes, so x = 100 splits the row at byte 200.
        const uint32 split = std::min<uint32>(2 * x, kScanBufferPitch);
        memset(p, 0, split);
        memset(p + split, 255, kScanBufferPitch - split);
    }

    // Below the beam the frame in flight still holds whatever its buffer held before; show the
    // last frame's rows there (once per frame). Rows the engine converts keep the old picture.
    if (!mbLastRowsCopied && !mFrameProps.mbPostProcess && mpLastFrame && mpLastFrame != mpFrame) {
        mbLastRowsCopied = true;
        CopyRowsFromLastFrame(row);
    }
}

void QVGTIAEmulator::CopyRowsFromLastFrame(uint32 markerRow) {
    const QVFrameBuffer& last = *mpLastFrame;
    const QVFrameBuffer& f = *mpFrame;
    // The copy uses one offset and one pitch for both buffers, which holds only if their shapes
    // are equal.
    if (last.mBuffer.format != f.mBuffer.format || last.mBuffer.width != f.mBuffer.width ||
        last.mBuffer.height != f.mBuffer.height || last.mBuffer.pitch != f.mBuffer.pitch)
        return;

    const uint32 bound = mFrameProps.mbPALExtended ? 264 : 248;
    const uint32 rows = (uint32)mScanPixmap.height;
    const size_t rowBytes = (size_t)f.mBuffer.width * BytesPerPixel(f.mBuffer);
    // Distance from the start of the buffer to the first scan row. In an odd field it is one row,
    // so the copy reads the same field of the last frame.
    const ptrdiff_t offset = (uint8*)mScanPixmap.data - (uint8*)f.mBuffer.data;
    auto copy = [&](uint32 from, uint32 to) {
        for (uint32 r = from; r < to && r < rows; ++r)
            memcpy(ScanRow(r), (const uint8*)last.mBuffer.data + offset + (ptrdiff_t)r * mScanPixmap.pitch, rowBytes);
    };
    // A marker inside the picture leaves the rows from there to the bound. A marker below it
    // leaves the whole picture and the rest of the bottom: marker row 250 of 262 copies rows 0-247
    // and 251-261.
    if (markerRow < bound) {
        copy(markerRow + 1, bound);
    } else {
        copy(0, bound);
        copy(markerRow + 1, rows);
    }
}

// ---- analysis swatches ---------------------------------------------------------------------------

void QVGTIAEmulator::DrawAnalysisSwatches(uint8 dlControl) {
    // Nine entries are the most any mode fills. mpDst has to point at a row with room for them: 18
    // bytes in 8-bit rows, up to 36 pixels in 32-bit ones.
    uint8 values[9];
    uint32 count;
    if (mAnalysisMode == AnalysisMode::kColorRegisters) {
        memcpy(values, mPMColor, 4);
        memcpy(values + 4, mPFColor, 4);
        values[8] = mPFBAK;
        count = 9;
    } else if (mAnalysisMode == AnalysisMode::kDisplayList) {
        // DLI, LMS, VSCROL and HSCROL as lit swatches, then the mode twice.
        values[0] = (dlControl & 0x80) ? 0x1F : 0;
        values[1] = (dlControl & 0x40) ? 0x3F : 0;
        values[2] = (dlControl & 0x20) ? 0x5F : 0;
        values[3] = (dlControl & 0x10) ? 0x7F : 0;
        // The low four bits become the hue and the brightness is set to full: dlControl 0x42 gives
        // 0x2F here and lights the second swatch as well.
        values[4] = (uint8)((dlControl << 4) | 0x0F);
        values[5] = values[4];
        count = 6;
    } else {
        return;
    }

    if (mpFrame && mScanPixmap.format == kKQPixmapFormat_XRGB8888) {
        // Wide rows have twice the pixels, so doubling the count keeps a swatch the same size on
        // screen.
        const uint32 width = mScanPixmap.width >= 912 ? 4 : 2;
        uint32* p = (uint32*)mpDst;
        for (uint32 i = 0; i < count; ++i)
            KQMemset32(p + i * width, mpFramePalette[values[i]], width);
    } else {
        // 8-bit rows store the colour value itself; the palette is applied later.
        for (uint32 i = 0; i < count; ++i) {
            mpDst[2 * i] = values[i];
            mpDst[2 * i + 1] = values[i];
        }
    }
}

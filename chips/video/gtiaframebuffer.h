// GTIA's frame buffer: a display frame that owns its pixels and knows where the visible area
// lies, plus the software fallback of the screen effects for displays that do not apply them.
// Every live buffer counts in a tracker shared with GTIA, which keeps at most three.
#pragma once

#include <chips/video/videodisplay.h>
#include <pixmap/pixmap.h>

class QVArtifactingEngine;

class QVFrameTracker : public kqrefcount {
public:
    sint32 mActiveFrames = 0;
};

class QVFrameBuffer final : public KQVideoDisplayFrame, public IKQVideoDisplayScreenFXEngine {
public:
    QVFrameBuffer(QVFrameTracker* tracker, QVArtifactingEngine* engine);
    ~QVFrameBuffer() override;

    QVFrameBuffer(const QVFrameBuffer&) = delete;
    QVFrameBuffer& operator=(const QVFrameBuffer&) = delete;

    // Into the buffer the frame owns for this purpose.
    KQPixmap ApplyScreenFX(const KQPixmap& px) override;
    // Runs the frame's rows through the engine with the frame's scanline intensity and colour
    // correction, between SuspendFrame and ResumeFrame, into a 32-bit buffer.
    void ApplyScreenFX(KQPixmapBuffer& buffer, KQPixmap& out, const KQPixmap& px);
    // Copies the field this frame holds over the other one when a merge is pending.
    void DuplicateField();

    kqrefptr<QVFrameTracker> mpTracker;
    QVArtifactingEngine* mpEngine;
    KQPixmapBuffer mBuffer;
    KQPixmapBuffer mScreenFXBuffer;
    sint32 mXOffset = 0;  // pixels from the row start to the visible area
    uint32 mYOffset = 0;       // first visible scan row
    uint32 mVisibleRows = 0;   // visible scan rows
    float mPixelAspectRatio = 1.0f;
    const uint32* mpPalette0 = nullptr;
    KQVideoDisplayScreenFXInfo mScreenFXInfo;
    bool mbDoubledHeight = false;  // interlace or software scanlines: lines on every other row
    bool mbOddField = false;
    bool mbFieldMergePending = false;
    bool mbPersistent = false;
    // Screen-effect fallback: the frame's pixels need colour correction / are extended range.
    bool mbSoftwareCorrection = false;
    bool mbExtendedRange = false;
    bool mLineHires[312] = {};
    // The set-up GTIA gave the buffer last (its layout's id and the field, see
    // SetupFrameBuffer) and the rows its lines went to then.
    const void* mpSetupBy = nullptr;
    uint32 mSetupKey = 0;
    KQPixmap mScanPixmap = {};
};

// The artifacting engine: turns finished scanlines into 32-bit colour pixels the way a
// television or monitor shows the machine's signal. It takes lines of 8-bit palette indices (as
// GTIA renders them) or lines of 32-bit pixels and applies, per frame as chosen at the frame's
// start: NTSC chroma artifacts, PAL delay-line chroma blending, monochrome monitor output,
// blending with the previous frame, phosphor persistence, colour correction and the conversion
// between normal and extended-range pixels.
//
// Pixels are 0x00RRGGBB words (byte 0 blue). In extended range each colour byte c stands for
// 2 * (c - 64): 64 is black, and values below black and above white survive for the display.
//
// One owner drives the engine from one thread: SetColorParams when the palette changes,
// BeginFrame once per frame, then Artifact8 or Artifact32 for lines 0, 1, 2, ... in order. Every
// table is rebuilt in BeginFrame after a parameter change, never inside a line operation, and
// nothing is allocated after construction.
#pragma once

#include <base/aligned.h>
#include <base/types.h>
#include <base/vecmath.h>
#include <chips/video/artifacttables.h>
#include <chips/video/colorparams.h>

#include <type_traits>

class QVConsoleOutput;

// Colour matching of single colours and lines of pixels in fixed point: channel bytes go to
// 13-bit linear light through a table, through the matrix (14 fraction bits), and back to bytes
// through a 10-bit encoding table. The VBXE board corrects its own palette through it.
class QVPaletteCorrector {
public:
    // Corrects 0x??RRGGBB when correct is set and a matrix is present; extended converts to the
    // extended-range form. Returns the channels with their 8-bit luma in the top byte.
    uint32 CorrectSingleColor(uint32 color, bool correct, bool extended) const;

    bool mbHasColorMatrix = false;
    // [input channel R, G, B][output channel R, G, B].
    alignas(16) sint16 mColorMatrixFixed[3][3] = {};
    alignas(16) sint16 mLinearizeTable[256] = {};
    alignas(16) uint8 mEncodeTable[1024] = {};
};

// Line correction with explicit tables. The two forms differ in rounding: the vector form
// reduces each product to its upper 16 bits before the sum, so its linear values may be one
// step below the scalar form's.
void QVArtifactColorCorrect_Scalar(uint8* pixels, uint32 count, const sint16* linearize, const uint8* encode,
                                   const sint16 matrix[3][3]);
void QVArtifactColorCorrect_SSE2(uint8* pixels, uint32 count, const sint16* linearize, const uint8* encode,
                                 const sint16 matrix[3][3]);

// History kernels of frame blending (byte or squared space), phosphor persistence, the
// scanline gap and the range conversion. The vector forms process four pixels per step: n must
// be a multiple of 4 and the rows 16-byte aligned, except for the range conversion, which
// leaves a remainder of n mod 4 pixels untouched. The squared-space and persistence forms use
// an approximate square root and may differ from the portable forms by one step.
void QVArtifactBlend_Scalar(uint32* line, const uint32* history, uint32 n);
void QVArtifactBlendExchange_Scalar(uint32* line, uint32* history, uint32 n);
void QVArtifactBlend_SSE2(uint32* line, const uint32* history, uint32 n);
void QVArtifactBlendExchange_SSE2(uint32* line, uint32* history, uint32 n);
// Squared space: each colour byte becomes sqrt((a^2 + b^2) / 2). With extendedRangeOutput the
// line's bytes are decoded (max(c - 64, 0)) and the result encoded again (x + 64, at most 255);
// the exchanging forms then store the decoded line into the history.
template<bool kExchange>
void QVArtifactBlendExchangeLinear_Reference(uint32* line, std::conditional_t<kExchange, uint32*, const uint32*> history,
                                             uint32 n, bool extendedRangeOutput);
void QVArtifactBlendLinear_SSE2(uint32* line, const uint32* history, uint32 n, bool extendedRangeOutput);
void QVArtifactBlendExchangeLinear_SSE2(uint32* line, uint32* history, uint32 n, bool extendedRangeOutput);
// Persistence: history words are floats holding the stored energy plus 1; the line's byte 0 is
// the excitation and the pixel becomes an entry of the 1024-step ramp.
void QVArtifactBlendCopyMonoPersistence_Scalar(uint32* line, uint32* history, const uint32* ramp, uint32 n);
void QVArtifactBlendMonoPersistence_Scalar(uint32* line, const uint32* history, const uint32* ramp, float k1,
                                           float k2, float limit, uint32 n);
void QVArtifactBlendExchangeMonoPersistence_Scalar(uint32* line, uint32* history, const uint32* ramp, float k1,
                                                   float k2, float limit, uint32 n);
void QVArtifactBlendCopyMonoPersistence_SSE2(uint32* line, uint32* history, const uint32* ramp, uint32 n);
void QVArtifactBlendMonoPersistence_SSE2(uint32* line, const uint32* history, const uint32* ramp, float k1, float k2,
                                         float limit, uint32 n);
void QVArtifactBlendExchangeMonoPersistence_SSE2(uint32* line, uint32* history, const uint32* ramp, float k1,
                                                 float k2, float limit, uint32 n);
// The gap line between above and below: their average darkened to level / 8 of it, level =
// (int)(intensity * 8 + 0.5), by chains of rounded-up halvings; outside 1..7 the average itself
// (intensity >= 0.5) or black.
void QVArtifactBlendScanlines_Scalar(uint32* dst, const uint32* above, const uint32* below, uint32 n,
                                     float intensity);
void QVArtifactBlendScanlines_SSE2(uint32* dst, const uint32* above, const uint32* below, uint32 n,
                                   float intensity);
// Extended range to normal range: c < 64 -> 0, c < 192 -> 2c - 128, else 255. The scalar form
// leaves byte 3 alone, the vector form converts it too.
void ArtifactCompressRange_Scalar(uint32* line, uint32 n);
void ArtifactCompressRange_SSE2(uint32* line, uint32 n);

class QVArtifactingEngine final : public QVPaletteCorrector, public KQAlignedObject<16> {
public:
    static constexpr uint32 kMaxFrameLines = 312;
    static constexpr uint32 kMaxFieldLines = 624;
    static constexpr uint32 kMaxLineWidth = 912;
    static constexpr uint32 kPALDelayLineBytes = 3648;

    QVArtifactingEngine();
    QVArtifactingEngine(const QVArtifactingEngine&) = delete;
    QVArtifactingEngine& operator=(const QVArtifactingEngine&) = delete;

    // matrix: colour-matching matrix in row-vector form, or null; monoTint: the monochrome
    // tint, or null for a colour monitor. Rebuilds the colour tables and marks the kernel and
    // active tables stale.
    void SetColorParams(const QVColorParams& params, const kqfloat3x3* matrix,
                        const nsKQVecMath::kqfloat32x3* monoTint, QVMonitorMode mode, int palPhase);
    // Marks the NTSC and PAL kernel tables stale; the colour tables stay.
    void SetArtifactingParams(const QVArtifactingParams& params);
    const QVArtifactingParams& GetArtifactingParams() const { return mArtifactingParams; }

    void BeginFrame(bool pal, bool chromaArtifacts, bool highArtifacting, bool historyValid, bool frameBlending,
                    bool linearBlending, bool monoPersistence, bool bypassColorCorrection,
                    bool extendedRangeInput, bool extendedRangeOutput, bool deinterlace);

    // Save and restore the frame's mode so that another frame can be converted in between.
    void SuspendFrame();
    void ResumeFrame();

    void RecomputeActiveTables(bool extendedRange);
    void RecomputeMonoPersistence(float frameSeconds);
    void RecomputeColorTables();

    // y: output line from the top of the frame. lineHires: the source holds independent pixels
    // at every index (else identical pairs). temporary: an intermediate display of a frame that
    // is completed later; the history is read, never changed. fullWidth: the whole line with
    // horizontal blanking is shown; otherwise history processing covers the visible part only.
    void Artifact8(uint32 y, uint32* dst, const uint8* src, bool lineHires, bool temporary, bool fullWidth);
    // In place, width pixels; fullWidth has no effect.
    void Artifact32(uint32 y, uint32* dst, uint32 width, bool temporary, bool fullWidth);
    void BlitNoArtifacts(uint32* dst, const uint8* src, bool lineHires);

    // Colour matching of count pixels in place (byte 3 untouched), whatever mbHasColorMatrix.
    void ColorCorrect(uint8* pixels, uint32 count) const;

    // Line kernels.
    void ArtifactNTSC(uint32* dst, const uint8* src, bool lineHires);
    void ArtifactNTSCHi(uint32* dst, const uint8* src, bool lineHires, bool fullWidth);
    void ArtifactPAL8(uint32* dst, const uint8* src);
    void ArtifactPALHi(uint32* dst, const uint8* src, bool lineHires, bool oddLine);
    void ArtifactPAL32(uint32* line, uint32 width);

    // Kernel tables of high-quality artifacting, built by BeginFrame for the frame's mode. With
    // an output the builders also print the filter responses (the PAL one only in the vector
    // form).
    void RecomputeNTSCTables(QVConsoleOutput* output);
    void RecomputePALTables(QVConsoleOutput* output);
    // Rebuilds the valid set with printing, or says that none is built yet.
    void DumpHighArtifactingFilters(QVConsoleOutput& output);
    // The two colours of standard NTSC artifacting as 0x00RRGGBB: strength +15, then -15.
    void GetNTSCArtifactColors(uint32* colors) const;

    // History and gap-line operations.
    void Blend(uint32* line, const uint32* history, uint32 n);
    void BlendExchange(uint32* line, uint32* history, uint32 n);
    void BlendCopy(uint32* line, uint32* history, uint32 n);
    void InterpolateScanlines(uint32* dst, const uint32* above, const uint32* below, uint32 n);
    void Deinterlace(uint32 fieldLine, uint32* dst, const uint32* above, const uint32* line, uint32 n);
    void ArtifactCompressRange(uint32* line, uint32 n);

    // ---- frame state -----------------------------------------------------------------------------
    bool mbPALMode = false;
    bool mbNTSCTablesValid = false;
    bool mbPALTablesValid = false;
    bool mbTablesExtendedRange = false;
    bool mbTablesVectorForm = false;     // the form the NTSC/PAL tables were built in
    bool mbActiveTablesValid = false;
    bool mbActiveTablesExtendedRange = false;
    bool mbChromaArtifacts = false;
    bool mbHighArtifacting = false;
    bool mbFrameBlending = false;
    bool mbRecordOnly = false;           // the history holds no usable frame: record, don't blend
    bool mbLinearBlending = false;       // blend in squared space
    bool mbMonoPersistence = false;
    bool mbGammaIsIdentity = false;
    bool mbBypassColorCorrection = false;
    bool mbExtendedRangeInput = false;
    bool mbExtendedRangeOutput = false;
    bool mbDeinterlaceFrame = false;

    struct SavedFrameFlags {
        bool mbPALMode;
        bool mbChromaArtifacts;
        bool mbHighArtifacting;
        bool mbBypassColorCorrection;
        bool mbFrameBlending;
        bool mbRecordOnly;
        bool mbLinearBlending;
        bool mbExtendedRangeInput;
        bool mbExtendedRangeOutput;
    } mSavedFrameFlags = {};

    float mPersistenceK1 = 0;
    float mPersistenceK2 = 0;
    float mPersistenceLimit = 0;

    bool mbMonoOutput = false;
    nsKQVecMath::kqfloat32x3 mMonoTint;
    nsKQVecMath::kqfloat32x3 mEffectiveTint;
    kqfloat3x3 mColorMatrix = {};
    QVColorParams mColorParams = {};
    QVMonitorMode mMonitorMode = QVMonitorMode::kColor;
    sint32 mPALPhase = 0;
    bool mbTablesMonoPersistence = false;
    QVArtifactingParams mArtifactingParams;

    // ---- colour tables (x64 fixed point: the kernels add terms in 1/64 steps and shift by 6) --
    // Lanes blue, green, red, 0.
    alignas(16) sint16 mChromaTable[16][4];
    alignas(16) sint16 mLumaTable[16];
    alignas(16) sint16 mArtifactTable[31][4];  // artifact strength -15..15
    alignas(16) uint8 mGammaTable[256];
    alignas(16) uint32 mPaletteUncorrected[256];
    alignas(16) uint32 mPaletteUncorrectedExtended[256];
    alignas(16) uint32 mPaletteCorrected[256];
    alignas(16) uint32 mPaletteCorrectedExtended[256];
    alignas(16) uint32 mMonoRamp[256];
    alignas(16) uint32 mMonoPersistenceRamp[1024];
    alignas(16) uint32 mActivePalette[256];
    alignas(16) sint16 mActiveChromaTable[16][4];
    alignas(16) sint16 mActiveLumaTable[16];
    alignas(16) sint16 mActiveArtifactTable[31][4];

    // ---- line and frame storage ---------------------------------------------------------------
    alignas(16) uint8 mPALDelayLine[kPALDelayLineBytes];
    // Blending: the previous frame's rows 0..311 (row width 456 or 912); deinterlacing: the
    // last pixels of every interlaced line 0..623.
    alignas(16) uint32 mHistory[kMaxFieldLines][kMaxLineWidth];
    alignas(16) uint32 mMotionMask[kMaxFieldLines][kMaxLineWidth];

    // The NTSC and PAL kernel tables share one storage area.
    alignas(16) QVArtifactKernelTables mKernelTables;

private:
    // The frame's colour correction of kernel output: matrix, else gamma, unless bypassed.
    void CorrectKernelOutput(uint32* pixels, uint32 count) const;
    // The previous line of the high-quality PAL kernel: no chroma.
    void ClearPALHiDelayLine();
    void ApplyHistory(uint32 y, uint32* dst, uint32 first, uint32 count, bool temporary);
    const uint32* GetBlitPalette() const;
};

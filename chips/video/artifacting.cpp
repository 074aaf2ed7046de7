// The artifacting engine's parameters, frame state and line dispatch.
#include <chips/video/artifacting.h>

#include <base/cpufeatures.h>
#include <chips/video/displayvars.h>

#include <cmath>
#include <cstring>

// Turns lines of colour indices or 32-bit pixels into output pixels, with optional artifacting,
// blending with earlier frames and colour correction. The setters store parameters and mark or
// rebuild tables, BeginFrame latches the frame's flags and brings stale tables up to date, and
// Artifact8 or Artifact32 then handles one line at a time using those flags. BeginFrame therefore
// has to come before the first line, and again after a setter. Lines share the history rows, and
// PAL lines with chroma artifacts also a delay line that BeginFrame clears.
QVArtifactingEngine::QVArtifactingEngine() {
    memset(mMonoPersistenceRamp, 0, sizeof mMonoPersistenceRamp);
    memset(mMotionMask, 0, sizeof mMotionMask);
    // Frames clear only the part of the delay line their kernel uses; wider 32-bit lines read
    // the rest, which must not be left undefined.
    memset(mPALDelayLine, 0, sizeof mPALDelayLine);
    mArtifactingParams = QVArtifactingParams::GetDefault();
}

// A null tint selects colour output and a null matrix turns matrix correction off; otherwise the
// value is copied, so the pointers need not outlive the call.
void QVArtifactingEngine::SetColorParams(const QVColorParams& params, const kqfloat3x3* matrix,
                                         const nsKQVecMath::kqfloat32x3* monoTint, QVMonitorMode mode,
                                         int palPhase) {
    mColorParams = params;
    mMonitorMode = mode;
    mPALPhase = palPhase;
    mbMonoOutput = monoTint != nullptr;
    if (monoTint)
        mMonoTint = *monoTint;
    mbHasColorMatrix = matrix != nullptr;
    if (matrix)
        mColorMatrix = *matrix;
    // Comes last because it reads the fields set above.
    RecomputeColorTables();
}

// The colour tables do not depend on these parameters, so just the high-artifacting tables go
// stale. They are rebuilt at the next BeginFrame that uses them.
void QVArtifactingEngine::SetArtifactingParams(const QVArtifactingParams& params) {
    mArtifactingParams = params;
    mbNTSCTablesValid = false;
    mbPALTablesValid = false;
}

// The table checks run in dependency order: RecomputeColorTables clears the valid flags that the
// later checks test, so moving it down would leave a frame running on old tables.
void QVArtifactingEngine::BeginFrame(bool pal, bool chromaArtifacts, bool highArtifacting, bool historyValid,
                                     bool frameBlending, bool linearBlending, bool monoPersistence,
                                     bool bypassColorCorrection, bool extendedRangeInput,
                                     bool extendedRangeOutput, bool deinterlace) {
    mbPALMode = pal;
    mbChromaArtifacts = chromaArtifacts;
    mbHighArtifacting = highArtifacting;
    mbFrameBlending = frameBlending;
    // Without valid history there is nothing to blend with, so lines are stored for the next frame
    // instead.
    mbRecordOnly = !historyValid;
    // Both modes are variants of frame blending and are dropped when it is off.
    mbLinearBlending = linearBlending && frameBlending;
    mbMonoPersistence = monoPersistence && frameBlending;
    mbBypassColorCorrection = bypassColorCorrection;
    mbExtendedRangeInput = extendedRangeInput;
    mbExtendedRangeOutput = extendedRangeOutput;
    mbDeinterlaceFrame = deinterlace;

    if (mbMonoPersistence)
        RecomputeMonoPersistence(pal ? 0.02f : 1.0f / 60.0f);

    // The mode changes the tint and the encoding of the mono palette, so a switch in either
    // direction needs new colour tables.
    if (mbMonoPersistence != mbTablesMonoPersistence)
        RecomputeColorTables();

    if (!mbActiveTablesValid || mbActiveTablesExtendedRange != mbExtendedRangeOutput)
        RecomputeActiveTables(mbExtendedRangeOutput);

    if (mbHighArtifacting) {
        // Tables built in the other form would be read with the wrong layout.
        const bool stale = mbTablesExtendedRange != mbExtendedRangeOutput || mbTablesVectorForm != SSE2_enabled;
        if (pal) {
            if (!mbPALTablesValid || stale)
                RecomputePALTables(nullptr);
            // Keeps the last line of the previous frame from bleeding into the first line of this
            // one.
            if (mbChromaArtifacts)
                ClearPALHiDelayLine();
        } else if (!mbNTSCTablesValid || stale) {
            RecomputeNTSCTables(nullptr);
        }
    } else if (pal && mbChromaArtifacts) {
        // The simple 8-bit kernel keeps only the previous line's indices.
        memset(mPALDelayLine, 0, 2736);
    }
}

// There is one save slot, so a second suspend before ResumeFrame replaces the first. The
// initialiser is positional and has to follow the member order of SavedFrameFlags.
void QVArtifactingEngine::SuspendFrame() {
    mSavedFrameFlags = SavedFrameFlags{mbPALMode,     mbChromaArtifacts, mbHighArtifacting,
                                       mbBypassColorCorrection, mbFrameBlending, mbRecordOnly,
                                       mbLinearBlending, mbExtendedRangeInput, mbExtendedRangeOutput};
}

void QVArtifactingEngine::ResumeFrame() {
    const SavedFrameFlags& s = mSavedFrameFlags;
    mbPALMode = s.mbPALMode;
    mbChromaArtifacts = s.mbChromaArtifacts;
    mbHighArtifacting = s.mbHighArtifacting;
    mbBypassColorCorrection = s.mbBypassColorCorrection;
    mbFrameBlending = s.mbFrameBlending;
    mbRecordOnly = s.mbRecordOnly;
    mbLinearBlending = s.mbLinearBlending;
    mbExtendedRangeInput = s.mbExtendedRangeInput;
    mbExtendedRangeOutput = s.mbExtendedRangeOutput;
}

void QVArtifactingEngine::RecomputeMonoPersistence(float frameSeconds) {
    const float tc1 = g_QVCVDisplayPersistanceTc1;
    const float tc2 = g_QVCVDisplayPersistanceTc2;
    // The share of an exponential decay that falls within one frame: a time constant equal to the
    // frame time gives 1 - 1/e, about 0.632. A constant of zero or less switches its term off and
    // avoids the division.
    const float k1 = tc1 > 0.0f ? 1.0f - std::exp(-frameSeconds / tc1) : 0.0f;
    const float k2 = tc2 > 0.0f ? 1.0f - std::exp(-frameSeconds / tc2) : 0.0f;
    mPersistenceK1 = k1;
    mPersistenceK2 = k2;

    // The stored energy g that emits exactly full intensity: K2 g^2 + K1 g = 1.
    if (k2 > 0.0f)
        mPersistenceLimit = (std::sqrt(k1 * k1 + 4.0f * k2) - k1) / (2.0f * k2);
    else if (k1 > 0.0f)
        mPersistenceLimit = 1.0f / k1;
    else
        mPersistenceLimit = 0.0f;
}

void QVArtifactingEngine::RecomputeActiveTables(bool extendedRange) {
    mbActiveTablesValid = true;
    mbActiveTablesExtendedRange = extendedRange;

    if (!extendedRange) {
        memcpy(mActivePalette, mPaletteUncorrected, sizeof mActivePalette);
        memcpy(mActiveChromaTable, mChromaTable, sizeof mActiveChromaTable);
        memcpy(mActiveLumaTable, mLumaTable, sizeof mActiveLumaTable);
        memcpy(mActiveArtifactTable, mArtifactTable, sizeof mActiveArtifactTable);
        return;
    }

    // Half the swing around 64 (4096 in x64 units): the kernels then produce 64 + v / 2.
    memcpy(mActivePalette, mPaletteUncorrectedExtended, sizeof mActivePalette);
    // Adding 1 before the shift rounds the half, and the 32-bit sum keeps 32767 + 1 from wrapping.
    for (int i = 0; i < 16; ++i) {
        for (int j = 0; j < 4; ++j)
            mActiveChromaTable[i][j] = (sint16)(((sint32)mChromaTable[i][j] + 1) >> 1);
        // Full white, 16352, becomes 8176 + 4096 = 12272, which is 191 after a shift by 6; black,
        // 32, becomes 4112, which is 64. Both agree with the extended palette.
        mActiveLumaTable[i] = (sint16)(uint16)((uint16)(mLumaTable[i] >> 1) + 4096);
    }
    for (int i = 0; i < 31; ++i) {
        for (int j = 0; j < 4; ++j)
            mActiveArtifactTable[i][j] = (sint16)(((sint32)mArtifactTable[i][j] + 1) >> 1);
    }
}

// The active palette was already chosen for the output range, so that choice is made here just for
// the corrected pair.
const uint32* QVArtifactingEngine::GetBlitPalette() const {
    if (mbBypassColorCorrection)
        return mActivePalette;
    return mbExtendedRangeOutput ? mPaletteCorrectedExtended : mPaletteCorrected;
}

void QVArtifactingEngine::BlitNoArtifacts(uint32* dst, const uint8* src, bool lineHires) {
    const uint32* palette = GetBlitPalette();
    if (lineHires) {
        for (uint32 i = 0; i < 456; ++i)
            dst[i] = palette[src[i]];
    } else {
        // Low-resolution lines use the even source positions and double each one: src[2] fills
        // dst[2] and dst[3].
        for (uint32 i = 0; i < 456; i += 2) {
            const uint32 c = palette[src[i]];
            dst[i] = c;
            dst[i + 1] = c;
        }
    }
}

// The row index is not checked here; callers must pass y below kMaxFrameLines. A temporary line
// takes Blend rather than BlendExchange, and while recording it is left as drawn and not recorded.
void QVArtifactingEngine::ApplyHistory(uint32 y, uint32* dst, uint32 first, uint32 count, bool temporary) {
    uint32* history = mHistory[y] + first;
    uint32* line = dst + first;

    if (!mbRecordOnly) {
        if (temporary)
            Blend(line, history, count);
        else
            BlendExchange(line, history, count);
    } else if (!temporary) {
        BlendCopy(line, history, count);
    }
}

void QVArtifactingEngine::Artifact8(uint32 y, uint32* dst, const uint8* src, bool lineHires, bool temporary,
                                    bool fullWidth) {
    if (mbChromaArtifacts) {
        if (!mbPALMode) {
            if (mbHighArtifacting)
                ArtifactNTSCHi(dst, src, lineHires, fullWidth);
            else
                ArtifactNTSC(dst, src, lineHires);
        } else if (mbHighArtifacting) {
            ArtifactPALHi(dst, src, lineHires, (y & 1) != 0);
        } else {
            ArtifactPAL8(dst, src);
        }
    } else {
        BlitNoArtifacts(dst, src, lineHires);
    }

    // Lines past the last history row are still drawn, just not blended.
    if (y < kMaxFrameLines && mbFrameBlending) {
        // Without the blanking areas only the visible 376 colour clocks take part.
        uint32 first = 0;
        // High artifacting doubles the output width, so its numbers are twice the others: the
        // visible part covers 68 to 443, or 136 to 887.
        uint32 count = mbHighArtifacting ? 912 : 456;
        if (!fullWidth) {
            first = mbHighArtifacting ? 136 : 68;
            count = mbHighArtifacting ? 752 : 376;
        }
        ApplyHistory(y, dst, first, count, temporary);
    }
}

void QVArtifactingEngine::Artifact32(uint32 y, uint32* dst, uint32 width, bool temporary, bool /*fullWidth*/) {
    // The PAL kernel takes precedence, so range compression is reached only when that kernel does
    // not run.
    if (mbPALMode && mbChromaArtifacts)
        ArtifactPAL32(dst, width);
    else if (mbExtendedRangeInput && !mbExtendedRangeOutput && width > 0)
        ArtifactCompressRange(dst, width);

    // A line too wide for a history row skips blending but is still corrected below.
    if (width <= kMaxLineWidth && y < kMaxFrameLines && mbFrameBlending)
        ApplyHistory(y, dst, 0, width, temporary);

    // Unlike Artifact8, whose kernels correct through their tables, 32-bit lines are corrected
    // after blending.
    CorrectKernelOutput(dst, width);
}

void QVArtifactingEngine::CorrectKernelOutput(uint32* pixels, uint32 count) const {
    if (mbBypassColorCorrection)
        return;
    // The encode table behind ColorCorrect already includes the gamma, so the gamma table is an
    // alternative to it and never a second pass.
    if (mbHasColorMatrix) {
        ColorCorrect((uint8*)pixels, count);
    } else if (!mbGammaIsIdentity) {
        uint8* p = (uint8*)pixels;
        for (uint32 i = 0; i < count; ++i, p += 4) {
            p[0] = mGammaTable[p[0]];
            p[1] = mGammaTable[p[1]];
            p[2] = mGammaTable[p[2]];
        }
    }
}

// GTIA's colour settings: the parameter set for the current standard, the four palettes made
// from it, and their hand-off to the artifacting engine.
#include <chips/video/gtia.h>

#include <chips/video/artifacting.h>
#include <chips/video/gtiavbxe.h>
#include <chips/video/palettegen.h>

#include <cstring>

// One generator run fills all four tables, so they agree on parameters and monitor mode. The order
// counts: 0 corrected, 1 corrected extended, 2 and 3 the uncorrected pair, as MakeFrameLayout's
// palette index expects.
void QVGTIAEmulator::RecomputePalette() {
    const QVColorParams& params =
        mbPALMode && mColorSettings.mbUsePALParams ? mColorSettings.mPALParams : mColorSettings.mNTSCParams;

    QVColorPaletteGenerator gen;
    gen.Generate(params, mMonitorMode);
    // The tables are overwritten in place, so pointers that frame buffers hold into mPalettes see
    // the new colours without a new setup.
    memcpy(mPalettes[0], gen.mPalette, sizeof mPalettes[0]);
    memcpy(mPalettes[1], gen.mExtendedPalette, sizeof mPalettes[1]);
    memcpy(mPalettes[2], gen.mUncorrectedPalette, sizeof mPalettes[2]);
    memcpy(mPalettes[3], gen.mUncorrectedExtendedPalette, sizeof mPalettes[3]);

    mbHasColorMatchingMatrix = gen.mbHasColorMatchingMatrix;
    mColorMatchingMatrix = gen.mColorMatchingMatrix;
    mColorMatchingGamma = gen.mOutputGamma;

    // The matrix and tint pointers lead into gen, a local, so they are good only for the length of
    // this call.
    mpArtifactingEngine->SetColorParams(params, gen.mbHasColorMatchingMatrix ? &gen.mColorMatchingMatrix : nullptr,
                                        gen.mbHasMonoTint ? &gen.mMonoTint : nullptr, mMonitorMode, mPALPhase);
    if (mpVBXE)
        mpVBXE->SetDefaultPalette(mPalettes[2], mpArtifactingEngine);
}

void QVGTIAEmulator::SetPALMode(bool pal) {
    if (mbPALMode == pal)
        return;
    // The mode has to be stored first, because RecomputePalette picks the parameter set from it.
    mbPALMode = pal;
    RecomputePalette();
}

void QVGTIAEmulator::SetPALPhase(int phase) {
    if (mPALPhase == phase)
        return;
    mPALPhase = phase;
    if (mColorSettings.mbUsePALParams)
        RecomputePalette();
}

void QVGTIAEmulator::SetMonitorMode(QVMonitorMode mode) {
    if (mMonitorMode == mode)
        return;
    mMonitorMode = mode;
    RecomputePalette();
}

void QVGTIAEmulator::SetColorSettings(const QVColorSettings& settings) {
    // Settings are not compared with the old ones, so an equal set still regenerates everything.
    mColorSettings = settings;
    RecomputePalette();
}

void QVGTIAEmulator::ResetColors() {
    mColorSettings = QVGetDefaultColorSettings();
    RecomputePalette();
}

// The caller provides room for one whole palette; it gets the corrected, normal-range one.
void QVGTIAEmulator::GetPalette(uint32* out) const {
    memcpy(out, mPalettes[0], sizeof mPalettes[0]);
}

const QVArtifactingParams& QVGTIAEmulator::GetArtifactingParams() const {
    return mpArtifactingEngine->GetArtifactingParams();
}

void QVGTIAEmulator::SetArtifactingParams(const QVArtifactingParams& params) {
    mpArtifactingEngine->SetArtifactingParams(params);
}

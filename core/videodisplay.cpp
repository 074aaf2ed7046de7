/*
 * Holds the shared bloom coefficients with a change counter, computes how much light a screen mask
 * lets through, and compares two screen-effect records. A reader can remember the counter and
 * compare it later to learn that the coefficients were set again; setting equal values counts too.
 */
#include <core/videodisplay.h>

namespace {

KQDBloomV2Settings g_bloomSettings = {-1.5f, 0.0f, 0.05f, 0.305f, 0.305f, 1.781f, 0.086f};
uint32 g_bloomChangeCount = 0;

}  // namespace

void KQDSetBloomV2Settings(const KQDBloomV2Settings& settings) {
    g_bloomSettings = settings;
    ++g_bloomChangeCount;
}

// The reference is to the live settings, so a later set shows through it.
const KQDBloomV2Settings& KQDGetBloomV2Settings() {
    return g_bloomSettings;
}

uint32 KQDGetBloomV2SettingsChangeCount() {
    return g_bloomChangeCount;
}

// Goes by the type alone, not by mbEnabled. At openness 0.5 the aperture grille gives 0.167, the
// dot triad 0.25 * 0.3023 = 0.076 and the slot mask 0.833 * 0.167 = 0.139.
float KQDScreenMaskParams::GetMaskIntensityScale() const {
    const float o = mOpenness;
    switch (mType) {
        case kKQDMaskApertureGrille:
            return o / 3.0f;
        case kKQDMaskDotTriad:
            // The fill of the hexagonal pattern of round dots.
            return o * o * 0.3022999f;
        case kKQDMaskSlotMask:
            return ((o + 2.0f) / 3.0f) * (o / 3.0f);
        default:
            return 1.0f;
    }
}

bool KQVideoDisplayScreenFXInfoDiffers(const KQVideoDisplayScreenFXInfo& a, const KQVideoDisplayScreenFXInfo& b) {
    // Both arrays must list the same fields in the same order, since the loop pairs them by index.
    const float fa[] = {a.mScanlineIntensity, a.mDistortionViewAngleX, a.mDistortionYRatio, a.mVignetteIntensity,
                        a.mBloomScanlineCompensation, a.mBloomRadius, a.mBloomDirectIntensity,
                        a.mBloomIndirectIntensity, a.mHDRIntensity, a.mColorCorrectionGamma,
                        a.mScreenMask.mDotPitch, a.mScreenMask.mOpenness, a.mGamma, a.mPALBlendingOffset};
    const float fb[] = {b.mScanlineIntensity, b.mDistortionViewAngleX, b.mDistortionYRatio, b.mVignetteIntensity,
                        b.mBloomScanlineCompensation, b.mBloomRadius, b.mBloomDirectIntensity,
                        b.mBloomIndirectIntensity, b.mHDRIntensity, b.mColorCorrectionGamma,
                        b.mScreenMask.mDotPitch, b.mScreenMask.mOpenness, b.mGamma, b.mPALBlendingOffset};
    for (size_t i = 0; i < sizeof(fa) / sizeof(fa[0]); ++i) {
        if (fa[i] != fb[i])
            return true;
    }
    // Compared even when colour correction is off in both records, so a change to an unused matrix
    // still counts as a difference.
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            if (a.mColorCorrectionMatrix.m[r][c] != b.mColorCorrectionMatrix.m[r][c])
                return true;
        }
    }
    return a.mbBloomEnabled != b.mbBloomEnabled || a.mbColorCorrection != b.mbColorCorrection ||
           a.mbScreenMask != b.mbScreenMask || a.mScreenMask.mbEnabled != b.mScreenMask.mbEnabled ||
           a.mScreenMask.mType != b.mScreenMask.mType || a.mbSignedRGBEncoding != b.mbSignedRGBEncoding ||
           a.mbMaskIntensityCompensation != b.mbMaskIntensityCompensation;
}

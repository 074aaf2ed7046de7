/*
 * Defines the display's configuration variables with their defaults and ties some of them to
 * change handlers. A new monochrome white makes the live GTIA emulators rebuild their palettes,
 * while a change to a bloom variable gathers all seven into one record for the display. The other
 * variables have no handler, so a new value shows only when their readers next fetch it.
 */
#include <chips/video/displayvars.h>

#include <chips/video/gtia.h>
#include <chips/video/videodisplay.h>

namespace {

// Does nothing while no emulator is live; one created later computes its palette in its
// constructor.
void OnMonoColorWhiteChanged() {
    QVGTIAEmulator::RecomputeAllPalettes();
}

void OnBloomChanged() {
    QVDispUpdateBloomCoeffs();
}

}  // namespace

QVConfigVarRGBColor g_QVCVDisplayMonoColorWhite("display.mono_color_white", 0xFFFFFF, OnMonoColorWhiteChanged);
// With these defaults the first decay term is off and only the second, 0.247 s, is active.
QVConfigVarFloat g_QVCVDisplayPersistanceTc1("display.persistence_tc1", 0.0f);
QVConfigVarFloat g_QVCVDisplayPersistanceTc2("display.persistence_tc2", 0.247f);

QVConfigVarFloat g_KQCVDisplayBloomCoeffWidthBase("display.bloom.coeff_width_base", -1.5f, OnBloomChanged);
QVConfigVarFloat g_KQCVDisplayBloomCoeffWidthBaseSlope("display.bloom.coeff_width_base_slope", 0.0f, OnBloomChanged);
QVConfigVarFloat g_KQCVDisplayBloomCoeffWidthAdjustSlope("display.bloom.coeff_width_adjust_slope", 0.05f,
                                                         OnBloomChanged);
QVConfigVarFloat g_KQCVDisplayBloomShoulderX("display.bloom.shoulder_x", 0.305f, OnBloomChanged);
QVConfigVarFloat g_KQCVDisplayBloomShoulderY("display.bloom.shoulder_y", 0.305f, OnBloomChanged);
QVConfigVarFloat g_KQCVDisplayBloomLimitX("display.bloom.limit_x", 1.781f, OnBloomChanged);
QVConfigVarFloat g_KQCVDisplayBloomLimitSlope("display.bloom.limit_slope", 0.086f, OnBloomChanged);

QVConfigVarInt32 g_QVCVDisplayDropCountThreshold("display.drop_count_threshold", 20);
QVConfigVarFloat g_QVCVDisplayDropLagThreshold("display.drop_lag_threshold", 0.007f);
QVConfigVarBool g_QVCVDisplayForceHDRRendering("display.force_hdr_rendering", false);
QVConfigVarBool g_QVCVDisplayForceWCGRendering("display.force_wcg_rendering", false);
QVConfigVarBool g_QVCVVBXENTSCVerticalOffset("devices.vbxe.ntsc_vertical_offset", true);

// The record is always filled completely, so changing one variable sends the other six again with
// their current values.
void QVDispUpdateBloomCoeffs() {
    KQDBloomV2Settings settings;
    settings.mCoeffWidthBase = g_KQCVDisplayBloomCoeffWidthBase;
    settings.mCoeffWidthBaseSlope = g_KQCVDisplayBloomCoeffWidthBaseSlope;
    settings.mCoeffWidthAdjustSlope = g_KQCVDisplayBloomCoeffWidthAdjustSlope;
    settings.mShoulderX = g_KQCVDisplayBloomShoulderX;
    settings.mShoulderY = g_KQCVDisplayBloomShoulderY;
    settings.mLimitX = g_KQCVDisplayBloomLimitX;
    settings.mLimitSlope = g_KQCVDisplayBloomLimitSlope;
    KQDSetBloomV2Settings(settings);
}

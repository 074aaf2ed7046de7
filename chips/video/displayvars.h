// Display tunables kept as configuration variables next to the video chips: the white
// monochrome phosphor, the two time constants of the phosphor-persistence model, the bloom
// coefficients that are passed on to the display, and the frame pipeline's drop thresholds and
// high-colour overrides.
#pragma once

#include <core/configvar.h>

// 0xRRGGBB of the "monowhite" phosphor; 0 means no tint (an all-black palette).
extern QVConfigVarRGBColor g_QVCVDisplayMonoColorWhite;
// Seconds; 0 or less switches the decay term off. Read at every frame start.
extern QVConfigVarFloat g_QVCVDisplayPersistanceTc1;
extern QVConfigVarFloat g_QVCVDisplayPersistanceTc2;

extern QVConfigVarFloat g_KQCVDisplayBloomCoeffWidthBase;
extern QVConfigVarFloat g_KQCVDisplayBloomCoeffWidthBaseSlope;
extern QVConfigVarFloat g_KQCVDisplayBloomCoeffWidthAdjustSlope;
extern QVConfigVarFloat g_KQCVDisplayBloomShoulderX;
extern QVConfigVarFloat g_KQCVDisplayBloomShoulderY;
extern QVConfigVarFloat g_KQCVDisplayBloomLimitX;
extern QVConfigVarFloat g_KQCVDisplayBloomLimitSlope;

// Consecutive late frames before one is dropped, and the display lag (seconds) above which a
// frame counts as late.
extern QVConfigVarInt32 g_QVCVDisplayDropCountThreshold;
extern QVConfigVarFloat g_QVCVDisplayDropLagThreshold;
// Treat a display's high-colour capability code 3 as available.
extern QVConfigVarBool g_QVCVDisplayForceHDRRendering;
extern QVConfigVarBool g_QVCVDisplayForceWCGRendering;
// In NTSC, a VBXE board's frame starts one scanline later.
extern QVConfigVarBool g_QVCVVBXENTSCVerticalOffset;

// Sends the current values of all seven bloom variables to the display.
void QVDispUpdateBloomCoeffs();

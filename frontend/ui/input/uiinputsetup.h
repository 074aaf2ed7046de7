// "Input Setup" (the game controllers' dead zones and response power, applied live, with a
// picture of the left stick before and after them; Cancel restores) and "Light Pen/Gun" (the
// light pen port's offsets and noise mode).
#pragma once

#include <base/types.h>

class QVJoystickManagerSDL3;
class QVLightPenPort;
class QVSimulator;
struct QVUIState;

void QVUIRenderInputSetup(QVSimulator& sim, QVUIState& state);
// Null manager: the window closes itself.
void QVUIRenderInputSetup(QVJoystickManagerSDL3* manager, QVUIState& state);

void QVUIRenderLightPenDialog(QVSimulator& sim, QVUIState& state);
void QVUIRenderLightPenDialog(QVLightPenPort* port, QVUIState& state);

// The sliders' units: a dead zone (0-65536) as a quadratic percentage and a response power as
// steps of ln 4 / 10; rounding to nearest, halves away from zero.
int QVUIDeadZoneToPercent(sint32 deadZone);
sint32 QVUIPercentToDeadZone(int percent);
int QVUIPowerToSteps(float power);
float QVUIStepsToPower(int steps);

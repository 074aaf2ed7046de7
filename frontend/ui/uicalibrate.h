// "Calibrate": test patterns for the monitor's black level and contrast (two strips of grey
// squares with blinking centres) and for its colour depth (red, green, blue and grey ramps).
#pragma once

struct QVUIState;

// Draws Calibrate while state.showCalibration is set.
void QVUIRenderCalibrationDialog(QVUIState& state);

// The levels page's strips in a pane of size w x h at (x, y): square size, left edge of the
// first square, top of the upper and of the lower strip. Squares are size + 20 apart.
struct QVUICalibrationStrips {
    float mSquare;
    float mLeft;
    float mTopStrip;
    float mBottomStrip;
};
QVUICalibrationStrips QVUICalibrationLevelsLayout(float x, float y, float w, float h);

// The page shown (0 levels, 1 gradient) and the blink phase of the levels page's centres.
int QVUICalibrationGetPage();
bool QVUICalibrationIsBlinkOn();
// Test builds: back to the first page, centres shown, timer at 0.
void QVUICalibrationResetState();
// Test builds: holds the blink phase (screenshots).
void QVUICalibrationFreezeBlink(bool freeze);

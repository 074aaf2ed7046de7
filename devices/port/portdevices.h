// The devices of the controller ports and of their video and disk buses: the video generator
// and the still image source, the ComputerEyes digitizer and the Corvus disk interface; and the
// 1090 80-column card of the parallel bus.
#pragma once

// Gives the kinds their factories; called at start-up before devices are created.
void QVBindPortDeviceFactories();

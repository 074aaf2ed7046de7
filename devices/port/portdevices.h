// The devices of the controller ports and of their video and disk buses: the video generator
// and the still image source, the ComputerEyes digitizer and the Corvus disk interface; and the
// 80-column cards: the 1090 of the parallel bus and the Bit 3 Full-View 80 of the cartridge area.
#pragma once

// Gives the kinds their factories; called at start-up before devices are created.
void QVBindPortDeviceFactories();

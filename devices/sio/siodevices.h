// The small devices of the serial bus: the real-time clock, the test devices, the executable
// loader and the factory test fixture.
#pragma once

// Gives the kinds their factories; called at start-up before devices are created.
void QVBindSIODeviceFactories();

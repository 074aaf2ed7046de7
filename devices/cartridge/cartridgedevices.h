// The cartridge-port devices built from the device list ("rtime8", "thepill", "side3", "warpos").
#pragma once

// Binds their kinds to their factories; called once at start-up, before any device is created.
void QVBindCartridgeDeviceFactories();

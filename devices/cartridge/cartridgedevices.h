// The cartridge-port devices built from the device list ("mio", "rapidus", "rtime8", "side3", "thepill",
// "veronica", "warpos").
#pragma once

// Binds their kinds to their factories; called once at start-up, before any device is created.
void QVBindCartridgeDeviceFactories();

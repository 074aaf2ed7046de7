// The hard disks ("harddisk", "hdrawimage", "hdvhdimage", "hdphysdisk") and the storage
// adapters built from the device list ("xelcf", "xelcf3", "myide-d1xx", "myide-d5xx", "myide2",
// "side", "side2", "kmkjzide", "kmkjzide2") and the serial-bus SD card devices ("sdrive",
// "sio2sd").
#pragma once

// Binds their kinds to their factories; called once at start-up, before any device is created.
void QVBindStorageDeviceFactories();

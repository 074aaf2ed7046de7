// The serial-port devices of this folder ("loopback", "serialsplitter", "par2ser",
// "parfilewriter", "pipeserial").
#pragma once

// Binds them to their factories; called once at start-up, before any device is created.
void QVBindSerialDeviceFactories();

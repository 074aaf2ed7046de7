// The VBXE board the console's commands work on: the first board device attached to the
// machine, installed with QVDebuggerSetVBXEBoard until it goes.
#pragma once

class IQVDevice;

// Devices that are not VBXE boards are passed over.
void QVDebuggerAttachVBXEDevice(IQVDevice* device);
// Uninstalls the board when it is this device's.
void QVDebuggerDetachVBXEDevice(IQVDevice* device);

// The extended commands of the device configuration dialog: mount a VHD image on the host,
// explore a disk, rescan a folder-backed disk, copy a device (alone, with its children, or as
// a command-line argument) and paste devices. They reach the clipboard and the host through
// the front-end services (core/deviceuiservices.h).
#pragma once

class IQVDeviceXCmd;
class QVDeviceManager;

// Registers the seven commands in the order the dialog lists them.
void QVRegisterDeviceXCmds(QVDeviceManager& manager);

IQVDeviceXCmd& QVGetDeviceXCmdCopyWithChildren();
IQVDeviceXCmd& QVGetDeviceXCmdPaste();

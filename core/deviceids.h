// Interface ids of the device model. A device's capabilities are found only by asking its
// AsInterface for one of these ids; ids are compared as plain integers. Most are four
// characters packed big-endian (first character in the top byte); the rest are fixed 32-bit
// constants. New ids must not collide with any listed here.
#pragma once

#include <base/types.h>

constexpr uint32 QVDeviceInterfaceId(const char (&s)[5]) {
    return ((uint32)(uint8)s[0] << 24) | ((uint32)(uint8)s[1] << 16) | ((uint32)(uint8)s[2] << 8) |
           (uint32)(uint8)s[3];
}

// The device itself and its parent view.
inline constexpr uint32 kQVDeviceIID_Device = QVDeviceInterfaceId("qdev");
inline constexpr uint32 kQVDeviceIID_Parent = QVDeviceInterfaceId("qdpt");

// Capabilities through which the simulator hands a device its services before Init.
inline constexpr uint32 kQVDeviceIID_MemMap = QVDeviceInterfaceId("qdmm");
inline constexpr uint32 kQVDeviceIID_Firmware = QVDeviceInterfaceId("qdfw");
inline constexpr uint32 kQVDeviceIID_IRQSource = QVDeviceInterfaceId("qdir");
inline constexpr uint32 kQVDeviceIID_Scheduling = QVDeviceInterfaceId("qdsc");
inline constexpr uint32 kQVDeviceIID_Indicators = QVDeviceInterfaceId("qdin");
inline constexpr uint32 kQVDeviceIID_AudioOutput = QVDeviceInterfaceId("qdao");
inline constexpr uint32 kQVDeviceIID_SIO = QVDeviceInterfaceId("qdsi");
inline constexpr uint32 kQVDeviceIID_CIO = QVDeviceInterfaceId("qdci");
inline constexpr uint32 kQVDeviceIID_PBIConnection = QVDeviceInterfaceId("qvpc");
inline constexpr uint32 kQVDeviceIID_Cartridge = QVDeviceInterfaceId("qvct");
inline constexpr uint32 kQVDeviceIID_SystemControl = QVDeviceInterfaceId("dscn");
inline constexpr uint32 kQVDeviceIID_CovoxControl = QVDeviceInterfaceId("dscv");
inline constexpr uint32 kQVDeviceIID_DiskDrive = QVDeviceInterfaceId("qvdd");
inline constexpr uint32 kQVDeviceIID_VBXEDevice = QVDeviceInterfaceId("vbxd");
inline constexpr uint32 kQVDeviceIID_VBXECore = QVDeviceInterfaceId("vbxe");
inline constexpr uint32 kQVDeviceIID_1450XLDiskDevice = 0xB981C5F7;

// Capabilities answered by devices and queried by the manager, the debugger and the UI.
// Raw SIO watchers and serial-port endpoints share 'qdsr': a serial-port bus takes the answer
// as the serial endpoint interface.
inline constexpr uint32 kQVDeviceIID_RawSIO = QVDeviceInterfaceId("qdsr");
inline constexpr uint32 kQVDeviceIID_Serial = QVDeviceInterfaceId("qdsr");
inline constexpr uint32 kQVDeviceIID_Diagnostics = QVDeviceInterfaceId("qddd");
inline constexpr uint32 kQVDeviceIID_Buttons = QVDeviceInterfaceId("qdbt");
inline constexpr uint32 kQVDeviceIID_DebugTarget = QVDeviceInterfaceId("qddt");
inline constexpr uint32 kQVDeviceIID_U1MBControllable = QVDeviceInterfaceId("qdul");
inline constexpr uint32 kQVDeviceIID_HostDevice = QVDeviceInterfaceId("qhdv");
inline constexpr uint32 kQVDeviceIID_Snapshot = 0x20DD4EA7;
inline constexpr uint32 kQVDeviceIID_VideoOutput = 0x01FCE103;
inline constexpr uint32 kQVDeviceIID_NativePathMapping = 0x4B53340F;
inline constexpr uint32 kQVDeviceIID_VideoSource = 0xF84D8D9F;
inline constexpr uint32 kQVDeviceIID_BlockDevice = 0x58FAD2B8;
inline constexpr uint32 kQVDeviceIID_BlockDeviceDirectAccess = 0x5C27AD37;
inline constexpr uint32 kQVDeviceIID_BlockDeviceDynamic = 0x95A81C89;

// Service id under which the device manager offers its non-volatile store to devices.
inline constexpr uint32 kQVDeviceServiceID_StorageManager = 0x0D6093A9;

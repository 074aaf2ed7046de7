// The base of every loaded media image: the kinds of image and the interface they all share
// (core/mediaimage.h), and the ids of the kind-specific interfaces, which callers reach through
// AsInterface. Images are reference-counted; each holder (a disk slot, a file system, a
// cartridge slot) keeps its own reference.
#pragma once

#include <core/deviceids.h>
#include <core/mediaimage.h>

// Interface ids of the image kinds; each interface also carries its own as kTypeID.
inline constexpr uint32 kQVImageIID_Disk = QVDeviceInterfaceId("dsim");
inline constexpr uint32 kQVImageIID_Cartridge = QVDeviceInterfaceId("ctim");
inline constexpr uint32 kQVImageIID_Cassette = QVDeviceInterfaceId("csim");
inline constexpr uint32 kQVImageIID_Blob = QVDeviceInterfaceId("blim");
inline constexpr uint32 kQVImageIID_SaveState2 = QVDeviceInterfaceId("ssim");

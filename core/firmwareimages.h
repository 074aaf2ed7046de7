// The built-in firmware images, assembled from resources/firmware at build time: the 400/800
// OS ($D800-$FFFF), the XL/XE/XEGS OS ($C000-$CFFF, self-test, $D800-$FFFF), the NoKernel
// placeholder (XL layout), the 5200 OS ($F800-$FFFF), the No5200 placeholder cartridge (4 KB,
// $B000-$BFFF), the NoGame placeholder of the XEGS game ROM ($A000-$BFFF) and our 8 KB BASIC
// cartridge ($A000-$BFFF). The resource table embeds them.
#pragma once

#include <base/types.h>

extern const uint8 kQVFirmwareKernel800[10240];
extern const uint8 kQVFirmwareKernelXL[16384];
extern const uint8 kQVFirmwareNoKernel[16384];
extern const uint8 kQVFirmwareKernel5200[2048];
extern const uint8 kQVFirmwareNo5200[4096];
extern const uint8 kQVFirmwareNoGame[8192];
extern const uint8 kQVFirmwareBasic[8192];
// The snapshot disk's boot loader with its table and resume stub (snaploader.s).
extern const uint8 kQVFirmwareSnapLoader[1024];
// The 850 interface module's relocator (boot header, at $0500) and its relocatable R: handler
// (850relocator.s, 850handler.s).
extern const uint8 kQVFirmware850Relocator[384];
extern const uint8 kQVFirmware850Handler[2048];

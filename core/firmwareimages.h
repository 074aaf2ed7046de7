// The built-in operating-system images, assembled from resources/firmware at build time: the
// 400/800 OS ($D800-$FFFF), the XL/XE/XEGS OS ($C000-$CFFF, self-test, $D800-$FFFF) and the
// NoKernel placeholder (XL layout). The resource table embeds them.
#pragma once

#include <base/types.h>

extern const uint8 kQVFirmwareKernel800[10240];
extern const uint8 kQVFirmwareKernelXL[16384];
extern const uint8 kQVFirmwareNoKernel[16384];

// Boot sectors that disk formatters and the virtual-folder disks write.
#pragma once

#include <base/types.h>

// The DOS 2 boot record of a disk without DOS.SYS (3 boot sectors, loaded at $0700): it says
// that no DOS is present, waits for a key and fails the boot. Source: dosbootrecord.s.
extern const uint8 g_QVResDOSBootSector[];
extern const uint32 g_QVResDOSBootSectorLen;  // 188

// SpartaDOS boot sector 1 for 128- and 512-byte sectors (128 bytes each; the volume name at
// $16-$1D, the sequence number at $26 and the random number at $27 are patched per volume),
// and boot sector 2 for 128-byte sectors.
extern const uint8 kQVSDFSBootSector0[128];
extern const uint8 kQVSDFSBootSector0_512b[128];
extern const uint8 kQVSDFSBootSector1[128];

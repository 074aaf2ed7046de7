// Boot sectors that disk formatters and the virtual-folder disks write (dosbootsector.cpp).
#pragma once

#include <base/types.h>

// The boot record of DOS 2 family formats (sectors 1-3, loaded at $0700): a program that says
// the disk holds no DOS, waits for a key and fails the boot. Source: dosbootsector.s.
extern const uint8 g_QVResDOSBootSector[];
extern const uint32 g_QVResDOSBootSectorLen;  // 188

// First boot sectors of SpartaDOS volumes for 128-, 256- and 512-byte sectors (128 bytes
// each; the volume fields describe an empty 65,534-sector volume, the format writes the real
// ones), and the second boot sector (a stub that fails the boot).
extern const uint8 kQVSDFSBootSector0[128];
extern const uint8 kQVSDFSBootSector0_256b[128];
extern const uint8 kQVSDFSBootSector0_512b[128];
extern const uint8 kQVSDFSBootSector1[128];

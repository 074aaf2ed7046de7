// Allocation-free walks over virtual-folder disks as a DOS reads them, for the allocation test
// and the benchmark: every file of a DOS 2 disk through its links, and a SpartaDOS file through
// its sector maps.
#pragma once

#include <media/disk/diskimage.h>

// Reads every file of the DOS 2 directory to its end; returns the data bytes read.
inline uint64 VDiskWalkDOS2(IQVDiskImage& image) {
    uint8 dir[128];
    uint8 sector[128];
    uint64 total = 0;
    for (uint32 slot = 0; slot < 64; ++slot) {
        if (slot % 8 == 0)
            image.ReadVirtualSector(360 + slot / 8, dir, 128);
        const uint8* e = dir + (slot % 8) * 16;
        if (!e[0])
            break;
        for (uint32 n = e[3] + 256u * e[4], guard = 0; n && guard < 65536; ++guard) {
            image.ReadVirtualSector(n - 1, sector, 128);
            total += sector[127];
            n = (sector[125] & 3) * 256u + sector[126];
        }
    }
    return total;
}

// The first map and size of the root directory's first entry on a SpartaDOS disk.
inline void VDiskSDFSFirstEntry(IQVDiskImage& image, uint32& map, uint32& size) {
    uint8 buf[512];
    const uint32 s = image.GetSectorSize(100);
    image.ReadVirtualSector(0, buf, image.GetSectorSize(0));
    const uint32 root = buf[9] + 256u * buf[10];
    image.ReadVirtualSector(root - 1, buf, s);
    const uint32 first = buf[4] + 256u * buf[5];
    image.ReadVirtualSector(first - 1, buf, s);
    // The entry after the 23-byte header; with 128-byte sectors it is whole in the first sector.
    const uint8* e = buf + 23;
    map = e[1] + 256u * e[2];
    size = e[3] + 256u * e[4] + 65536u * e[5];
}

// Reads a SpartaDOS file through its maps; returns the data bytes read.
inline uint64 VDiskWalkSDFSFile(IQVDiskImage& image, uint32 firstMap, uint32 size) {
    uint8 map[512];
    uint8 data[512];
    const uint32 s = image.GetSectorSize(100);
    const uint32 perMap = (s - 4) / 2;
    uint64 total = 0;
    for (uint32 m = firstMap; m && total < size;) {
        image.ReadVirtualSector(m - 1, map, s);
        for (uint32 i = 0; i < perMap && total < size; ++i) {
            const uint32 n = map[4 + 2 * i] + 256u * map[5 + 2 * i];
            if (n)
                image.ReadVirtualSector(n - 1, data, s);
            total += s;
        }
        m = map[0] + 256u * map[1];
    }
    return total < size ? total : size;
}

#include <media/disk/diskpartition.h>

#include <algorithm>
#include <cstring>
#include <set>

namespace {

uint32 PartitionGet32(const uint8* p) {
    return p[0] | ((uint32)p[1] << 8) | ((uint32)p[2] << 16) | ((uint32)p[3] << 24);
}

constexpr uint32 kPartitionSector = IQVBlockDevice::kSectorSize;

}  // namespace

bool QVIsAPTPartitionTable(const uint8* header, uint32 prevLBA, uint8 prevHeaderIndex, uint32 sectorCount) {
    if (memcmp(header + 1, "APT", 3) != 0)
        return false;
    if (header[5] < 1 || header[5] > 32 || header[6] > 31 || header[7] > 31)
        return false;
    if (PartitionGet32(header + 12) != prevLBA)
        return false;
    if (prevLBA && header[7] != prevHeaderIndex)
        return false;
    return PartitionGet32(header + 8) < sectorCount;
}

void QVDecodePartitionTable(IQVBlockDevice& device, kqvector<QVPartitionInfo>& partitions) {
    const uint32 n = device.GetSectorCount();
    if (!n)
        return;
    uint8 sector[kPartitionSector];
    device.ReadSectors(sector, 0, 1);

    uint32 tableLBA = 0;
    if (sector[510] == 0x55 && sector[511] == 0xAA) {
        const uint8* entry = nullptr;
        for (uint32 i = 0; i < 4 && !entry; ++i) {
            if (sector[446 + 16 * i + 4] == 0x7F)
                entry = sector + 446 + 16 * i;
        }
        if (!entry)
            return;
        tableLBA = PartitionGet32(entry + 8);
        if (tableLBA == 0 || tableLBA >= n)
            return;
        device.ReadSectors(sector, tableLBA, 1);
    }

    uint32 headerIndex = 0;
    if (!QVIsAPTPartitionTable(sector, 0, 0, n))
        return;
    const uint32 highestDrive = (sector[0] & 0x0F) + 15u;

    std::set<uint32> visited{tableLBA};
    std::set<uint32> seenIds;
    uint32 base = 0;
    for (;;) {
        const uint8* header = sector + 16 * headerIndex;
        const uint32 entries = header[5];
        for (uint32 i = 0; i < entries; ++i) {
            if (i == headerIndex)
                continue;
            const uint8* e = sector + 16 * i;
            const uint32 drive = base + i;
            const uint32 sizeClass = e[0] & 3;
            if (!sizeClass) {
                if (drive > highestDrive)
                    break;
                continue;
            }
            const uint32 start = PartitionGet32(e + 2);
            const uint32 length = PartitionGet32(e + 6);
            if ((e[0] & 0x80) || start == 0 || start >= n || length == 0 || length > n - start)
                continue;
            const uint32 id = e[10] | ((uint32)e[11] << 8);
            if (id == 0 || id == 0xFFFF || !seenIds.insert(id).second)
                continue;
            if (e[1] != 0 && e[1] != 3)
                continue;

            QVPartitionInfo info{};
            info.mStart = start;
            info.mBlockCount = length;
            info.mbReadOnly = (e[12] & 0x80) != 0;
            const uint32 packing = (e[0] >> 2) & 3;
            if (sizeClass == 1) {
                info.mSectorSize = 128;
                info.mSectorMode = kQVSectorModes128[packing];
            } else if (sizeClass == 2) {
                info.mSectorSize = 256;
                info.mSectorMode = kQVSectorModes256[packing];
            } else {
                info.mSectorSize = 512;
                info.mSectorMode = 0;
            }
            const uint64 sectors = info.mSectorMode >= 3 ? 2ull * length : length;
            // Twice a block count beyond 2^31 has no place in a 32-bit sector count.
            if (sectors > 0xFFFFFFFFu)
                continue;
            info.mSectorCount = (uint32)sectors;
            info.mName = L"APT Partition";
            if (drive <= highestDrive)
                info.mName.append_sprintf(L" (D%u:)", drive);
            partitions.push_back(std::move(info));
        }

        const uint32 next = PartitionGet32(header + 8);
        if (!next || next >= n || !visited.insert(next).second)
            return;
        const uint32 nextHeaderIndex = header[6];
        const uint32 currentHeaderIndex = headerIndex;
        base += entries;
        device.ReadSectors(sector, next, 1);
        if (!QVIsAPTPartitionTable(sector + 16 * nextHeaderIndex, tableLBA, (uint8)currentHeaderIndex, n))
            return;
        tableLBA = next;
        headerIndex = nextHeaderIndex;
    }
}

QVPartitionDiskView::QVPartitionDiskView(IQVBlockDevice& device, const QVPartitionInfo& partition)
    : mDevice(device), mPartition(partition) {
    mDevice.AddRef();
    if (device.IsReadOnly())
        mPartition.mbReadOnly = true;
    const uint32 boot = partition.mSectorSize < 512 ? std::min<uint32>(partition.mSectorCount, 3) : 1;
    mGeometry = QVDiskCreateDefaultGeometry(partition.mSectorCount, partition.mSectorSize, boot);
}

QVPartitionDiskView::~QVPartitionDiskView() {
    mDevice.Release();
}

void QVPartitionDiskView::Save(const wchar_t*, QVDiskImageFormat) {
    QVThrowDiskReadOnlyException();
}

void QVPartitionDiskView::GetPhysicalSectorInfo(uint32 physicalSector, QVDiskPhysicalSectorInfo& info) const {
    info = QVDiskPhysicalSectorInfo{};
    info.mImageSize = (uint16)GetSectorSize(physicalSector);
    info.mPhysicalSize = info.mImageSize;
    info.mFDCStatus = 0xFF;
    info.mWeakDataOffset = -1;
}

uint32 QVPartitionDiskView::Locate(uint32 virtualSector, uint32& offset, uint32& stride) const {
    static constexpr uint8 kStrides[7] = {1, 2, 4, 2, 4, 1, 2};
    const uint32 mode = std::min<uint32>(mPartition.mSectorMode, 6);
    stride = kStrides[mode];
    const uint32 half = virtualSector & 1;
    offset = mode == 3 || mode == 4 ? half : mode >= 5 ? 256 * half : 0;
    return mPartition.mStart + (mode >= 3 ? virtualSector / 2 : virtualSector);
}

uint32 QVPartitionDiskView::ReadVirtualSector(uint32 virtualSector, void* dst, uint32 len) {
    if (virtualSector >= mPartition.mSectorCount) {
        memset(dst, 0, len);
        return 0;
    }
    uint32 offset, stride;
    const uint32 lba = Locate(virtualSector, offset, stride);
    uint8 buf[kPartitionSector];
    mDevice.ReadSectors(buf, lba, 1);

    const uint32 size = GetSectorSize(virtualSector);
    const uint32 n = std::min(size, len);
    uint8* out = (uint8*)dst;
    uint32 j = 0;
    for (uint32 at = offset; j < n && at < kPartitionSector; ++j, at += stride)
        out[j] = buf[at];
    if (len > j)
        memset(out + j, 0, len - j);
    return size;
}

bool QVPartitionDiskView::WriteVirtualSector(uint32 virtualSector, const void* src, uint32 len) {
    if (mPartition.mbReadOnly)
        QVThrowDiskReadOnlyException();
    if (virtualSector >= mPartition.mSectorCount)
        return false;
    uint32 offset, stride;
    const uint32 lba = Locate(virtualSector, offset, stride);
    uint8 buf[kPartitionSector] = {};
    if (mPartition.mSectorMode >= 3)
        mDevice.ReadSectors(buf, lba, 1);

    const uint32 n = std::min(GetSectorSize(virtualSector), len);
    const uint8* in = (const uint8*)src;
    for (uint32 j = 0, at = offset; j < n && at < kPartitionSector; ++j, at += stride)
        buf[at] = in[j];
    mDevice.WriteSectors(buf, lba, 1);
    return true;
}

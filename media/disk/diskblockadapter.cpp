/*
 * Builds each device sector on demand from the held disk image, so no copy of the disk is kept.
 * The size reported by GetSectorCount also feeds the partition lengths in the two synthetic table
 * sectors, keeping all three in step. The image is held by reference from SetImage until it is
 * replaced, shut down or destroyed.
 */
#include <media/disk/diskblockadapter.h>

#include <base/exception.h>
#include <media/disk/diskimage.h>

#include <cstring>

namespace {

void BlockAdapterPut32(uint8* p, uint32 v) {
    p[0] = (uint8)v;
    p[1] = (uint8)(v >> 8);
    p[2] = (uint8)(v >> 16);
    p[3] = (uint8)(v >> 24);
}

}  // namespace

QVBlockDeviceDiskAdapter::QVBlockDeviceDiskAdapter(uint32 sectorCountWithoutImage)
    : mSectorCountWithoutImage(sectorCountWithoutImage) {}

QVBlockDeviceDiskAdapter::~QVBlockDeviceDiskAdapter() {
    SetImage(nullptr);
}

void QVBlockDeviceDiskAdapter::SetImage(IQVDiskImage* image) {
    // Taking the new reference before dropping the old keeps the object alive when the same image
    // is set again.
    if (image)
        image->AddRef();
    if (mpImage)
        mpImage->Release();
    mpImage = image;
}

void* QVBlockDeviceDiskAdapter::AsInterface(uint32 id) {
    if (id == IQVBlockDevice::kTypeID)
        return static_cast<IQVBlockDevice*>(this);
    return QVDevice::AsInterface(id);
}

uint32 QVBlockDeviceDiskAdapter::GetSectorCount() const {
    // A 720-sector image gives 728 device sectors; ReadSectors subtracts the 8 again for the APT
    // partition length.
    return (mpImage ? mpImage->GetVirtualSectorCount() : mSectorCountWithoutImage) + kImageStartLBA;
}

void QVBlockDeviceDiskAdapter::Shutdown() {
    SetImage(nullptr);
}

void QVBlockDeviceDiskAdapter::ReadSectors(void* dst, uint32 lba, uint32 count) {
    // Clearing everything first lets the branches below store only nonzero fields; without an
    // image, even the partition tables read as zeros.
    memset(dst, 0, (size_t)count * kSectorSize);
    if (!mpImage)
        return;

    const uint32 n = GetSectorCount();
    const uint32 imageSectors = mpImage->GetVirtualSectorCount();
    const bool spread = mpImage->GetSectorSize() < 256;
    uint8* out = (uint8*)dst;
    // The 64-bit counter keeps lba + count from wrapping near the top of the 32-bit range.
    for (uint64 l = lba, end = (uint64)lba + count; l < end; ++l, out += kSectorSize) {
        if (l == 0) {
            out[446] = 0x80;
            out[450] = 0x7F;
            BlockAdapterPut32(out + 454, 1);
            BlockAdapterPut32(out + 458, n - 1);
            out[510] = 0x55;
            out[511] = 0xAA;
        } else if (l == 1) {
            memcpy(out + 1, "APT", 3);
            out[5] = 2;
            out[16] = 3;
            BlockAdapterPut32(out + 18, kImageStartLBA);
            BlockAdapterPut32(out + 22, n - kImageStartLBA);
            out[26] = 1;
            out[28] = 0xC0;
        } else if (l >= kImageStartLBA && l - kImageStartLBA < imageSectors) {
            const uint32 v = (uint32)(l - kImageStartLBA);
            if (spread) {
                uint8 small[256] = {};
                mpImage->ReadVirtualSector(v, small, sizeof small);
                // Byte 5 lands at offset 10, and odd offsets stay zero.
                for (uint32 i = 0; i < 256; ++i)
                    out[2 * i] = small[i];
            } else {
                mpImage->ReadVirtualSector(v, out, kSectorSize);
            }
        }
    }
}

void QVBlockDeviceDiskAdapter::WriteSectors(const void*, uint32, uint32) {
    throw KQException("Image is read-only.");
}

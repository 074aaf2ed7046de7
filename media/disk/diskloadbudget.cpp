// The limits every loader that builds its own sector table keeps: a small file must not
// unfold into gigabytes of sector data or millions of copies of one sector.
#include <media/disk/diskimagestore.h>

namespace {

constexpr uint32 kDiskLoadMaxCopiesPerSector = 256;
constexpr uint64 kDiskLoadMaxData = 256u << 20;

}  // namespace

void QVDiskImage::AddLoadedCopy(uint32 virtualSector, const QVDiskPhysicalSectorInfo& info, const wchar_t* path) {
    if (virtualSector >= mVirtSectors.size())
        mVirtSectors.resize((size_t)virtualSector + 1, QVDiskVirtualSectorInfo{0xFFFFFFFF, 0});
    if (mVirtSectors[virtualSector].mNumPhysSectors >= kDiskLoadMaxCopiesPerSector ||
        (uint64)info.mOffset + info.mImageSize > kDiskLoadMaxData)
        throw QVInvalidDiskFormatException(path);
    AddPhysicalSector(virtualSector, info, false, nullptr, 0);
}

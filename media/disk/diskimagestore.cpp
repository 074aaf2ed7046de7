#include <media/disk/diskimagestore.h>

#include <base/exception.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr uint32 kNoSector = 0xFFFFFFFF;

// Bounds of blank images: the sector numbers of the SIO command set are 16-bit, and the
// largest sector any format stores is 8 KiB.
constexpr uint32 kMaxBlankSectors = 65535;
constexpr uint32 kMaxSectorSize = 8192;

[[noreturn]] void ThrowUnsupportedGeometry() {
    throw KQException("Cannot create disk image: disk geometry is not supported.");
}

void CheckBlankImage(uint64 sectorCount, uint32 bootSectorCount, uint32 sectorSize) {
    if (!sectorSize || sectorSize > kMaxSectorSize)
        throw KQException("Disk image uses an unsupported sector size of %u bytes.", sectorSize);
    if (sectorCount > kMaxBlankSectors || sectorCount < bootSectorCount)
        ThrowUnsupportedGeometry();
}

}  // namespace

void QVThrowDiskReadOnlyException() {
    throw KQException("Disk image is read-only.");
}

void QVThrowDiskUnsupportedOperation() {
    throw KQException("Operation is not supported on this disk.");
}

void QVCreateDiskImage(uint32 sectorCount, uint32 bootSectorCount, uint32 sectorSize, IQVDiskImage** out) {
    kqrefptr<QVDiskImage> image(new QVDiskImage);
    image->Init(sectorCount, bootSectorCount, sectorSize);
    *out = image.release();
}

void QVCreateDiskImage(const QVDiskGeometryInfo& geometry, IQVDiskImage** out) {
    kqrefptr<QVDiskImage> image(new QVDiskImage);
    image->Init(geometry);
    *out = image.release();
}

void* QVDiskImage::AsInterface(uint32 id) {
    if (id == IQVDiskImage::kTypeID)
        return static_cast<IQVDiskImage*>(this);
    if (id == IQVEditableDiskImage::kTypeID)
        return static_cast<IQVEditableDiskImage*>(this);
    return nullptr;
}

void QVDiskImage::Init(uint32 sectorCount, uint32 bootSectorCount, uint32 sectorSize) {
    CheckBlankImage(sectorCount, bootSectorCount, sectorSize);
    mGeometry = QVDiskCreateDefaultGeometry(sectorCount, sectorSize, bootSectorCount);
    InitBlank(sectorCount, bootSectorCount, sectorSize, mGeometry.mbMFM);
}

void QVDiskImage::Init(const QVDiskGeometryInfo& geometry) {
    const uint64 count = (uint64)geometry.mTrackCount * geometry.mSideCount * geometry.mSectorsPerTrack;
    CheckBlankImage(count, geometry.mBootSectorCount, geometry.mSectorSize);
    mGeometry = geometry;
    mGeometry.mTotalSectorCount = (uint32)count;
    InitBlank((uint32)count, geometry.mBootSectorCount, geometry.mSectorSize, geometry.mbMFM);
}

void QVDiskImage::InitBlank(uint32 sectorCount, uint32 bootSectorCount, uint32 sectorSize, bool mfm) {
    mBootSectorCount = bootSectorCount;
    mSectorSize = sectorSize;
    ClearSectorTables();

    const uint32 bytes = bootSectorCount * 128 + (sectorCount - bootSectorCount) * sectorSize;
    mData.resize(bytes);
    if (bytes)
        memset(mData.data(), 0, bytes);
    mVirtSectors.resize(sectorCount, QVDiskVirtualSectorInfo{kNoSector, 0});

    for (uint32 i = 0; i < sectorCount; ++i) {
        QVDiskPhysicalSectorInfo info{};
        const bool boot = i < bootSectorCount;
        info.mOffset = boot ? i * 128 : bootSectorCount * 128 + (i - bootSectorCount) * sectorSize;
        info.mDiskOffset = -1;
        info.mImageSize = (uint16)(boot ? 128 : sectorSize);
        info.mPhysicalSize = (uint16)sectorSize;
        info.mbDirty = true;
        info.mbMFM = mfm;
        info.mFDCStatus = 0xFF;
        info.mWeakDataOffset = -1;
        AddPhysicalSector(i, info, false, nullptr, 0);
    }

    Reinterleave(kQVDiskInterleave_Default);
    mbDirty = true;
    mbLayoutChanged = true;
    DropChecksums();
    mPath = L"(New disk)";
    mbHasSource = false;
}

void QVDiskImage::ClearSectorTables() {
    mPhysSectors.clear();
    mVirtSectors.clear();
    mFreePhysSlots.clear();
    mFreeList.Clear();
}

void QVDiskImage::RecomputeGeometry() {
    mGeometry = QVDiskCreateDefaultGeometry((uint32)mVirtSectors.size(), mSectorSize, mBootSectorCount);
}

void QVDiskImage::DropChecksums() {
    mFileCRC.reset();
    mFileSHA256.reset();
}

void QVDiskImage::MarkLayoutChanged() {
    mbDirty = true;
    mbLayoutChanged = true;
}

bool QVDiskImage::IsValidPhysicalSector(uint32 physicalSector) const {
    return physicalSector < mPhysSectors.size() && mPhysSectors[physicalSector].mVirtualSector != kNoSector;
}

void QVDiskImage::GetPhysicalSectorInfo(uint32 physicalSector, QVDiskPhysicalSectorInfo& info) const {
    info = mPhysSectors[physicalSector];
}

void QVDiskImage::ReadPhysicalSector(uint32 physicalSector, void* dst, uint32 len) {
    const PhysSectorInfo& ps = mPhysSectors[physicalSector];
    len = std::min<uint32>(len, ps.mPhysicalSize);
    const uint32 stored = std::min<uint32>(len, ps.mImageSize);
    if (stored)
        memcpy(dst, mData.data() + ps.mOffset, stored);
    if (len > stored)
        memset((uint8*)dst + stored, 0, len - stored);
}

void QVDiskImage::WritePhysicalSector(uint32 physicalSector, const void* src, uint32 len, uint8 fdcStatus) {
    PhysSectorInfo& ps = mPhysSectors[physicalSector];
    len = std::min<uint32>(len, ps.mPhysicalSize);

    if (len > ps.mImageSize) {
        // The old bytes are all overwritten: no need to keep them.
        mFreeList.Free(ps.mOffset, ps.mImageSize, mData);
        ps.mImageSize = ps.mPhysicalSize;
        ps.mOffset = mFreeList.Allocate(ps.mImageSize, mData);
        mbLayoutChanged = true;
    }

    ps.mFDCStatus = fdcStatus;
    StoreSectorData(ps, src, len);
}

void QVDiskImage::StoreSectorData(PhysSectorInfo& ps, const void* src, uint32 len) {
    uint8* p = mData.data() + ps.mOffset;
    if (len)
        memcpy(p, src, len);
    if (ps.mImageSize > len)
        memset(p + len, 0, ps.mImageSize - len);
    ps.mbDirty = true;
    mbDirty = true;
    DropChecksums();
}

uint32 QVDiskImage::FirstCopy(uint32 virtualSector) const {
    if (virtualSector >= mVirtSectors.size() || !mVirtSectors[virtualSector].mNumPhysSectors)
        return kNoSector;
    return mVirtSectors[virtualSector].mStartPhysSector;
}

uint32 QVDiskImage::ReadVirtualSector(uint32 virtualSector, void* dst, uint32 len) {
    const uint32 first = FirstCopy(virtualSector);
    if (first == kNoSector)
        return 0;
    ReadPhysicalSector(first, dst, len);
    return std::min<uint32>(len, mPhysSectors[first].mPhysicalSize);
}

bool QVDiskImage::WriteVirtualSector(uint32 virtualSector, const void* src, uint32 len) {
    const uint32 first = FirstCopy(virtualSector);
    if (first == kNoSector)
        return false;
    PhysSectorInfo& ps = mPhysSectors[first];
    StoreSectorData(ps, src, std::min<uint32>(len, ps.mImageSize));
    return true;
}

bool QVDiskImage::IsSafeToReinterleave() const {
    for (const QVDiskVirtualSectorInfo& vs : mVirtSectors) {
        if (vs.mNumPhysSectors > 1)
            return false;
    }
    return true;
}

void QVDiskImage::Reinterleave(QVDiskInterleave interleave) {
    const kqfunction<float(uint32)> position = QVDiskGetInterleaveFn(interleave, mGeometry);
    const uint32 count = (uint32)mVirtSectors.size();
    for (uint32 v = 0; v < count; ++v) {
        const QVDiskVirtualSectorInfo& vs = mVirtSectors[v];
        if (!vs.mNumPhysSectors)
            continue;
        const float base = position(v);
        const float n = (float)vs.mNumPhysSectors;
        uint32 p = vs.mStartPhysSector;
        for (uint32 k = 0; k < vs.mNumPhysSectors; ++k) {
            mPhysSectors[p].mRotPos = base + (float)k / n;
            p = mPhysSectors[p].mForward;
        }
    }
    mbDirty = true;
    DropChecksums();
}

uint32 QVDiskImage::AddPhysicalSector(uint32 virtualSector, const QVDiskPhysicalSectorInfo& info, bool allocate,
                                      const void* data, size_t len) {
    if (virtualSector >= mVirtSectors.size())
        KQRaiseInternalFailure("QVDiskImage::AddPhysicalSector: virtual sector out of range");

    uint32 slot;
    if (!mFreePhysSlots.empty()) {
        slot = mFreePhysSlots.back();
        mFreePhysSlots.pop_back();
    } else {
        slot = (uint32)mPhysSectors.size();
        mPhysSectors.push_back(PhysSectorInfo{});
    }

    PhysSectorInfo& ps = mPhysSectors[slot];
    static_cast<QVDiskPhysicalSectorInfo&>(ps) = info;
    ps.mVirtualSector = virtualSector;

    QVDiskVirtualSectorInfo& vs = mVirtSectors[virtualSector];
    if (!vs.mNumPhysSectors) {
        vs.mStartPhysSector = slot;
        ps.mForward = slot;
        ps.mBackward = slot;
    } else {
        // The tail of a circular chain sits just before its first copy.
        PhysSectorInfo& first = mPhysSectors[vs.mStartPhysSector];
        const uint32 tail = first.mBackward;
        ps.mForward = vs.mStartPhysSector;
        ps.mBackward = tail;
        mPhysSectors[tail].mForward = slot;
        first.mBackward = slot;
    }
    ++vs.mNumPhysSectors;

    if (allocate) {
        const uint32 offset = mFreeList.Allocate(info.mImageSize, mData);
        PhysSectorInfo& added = mPhysSectors[slot];
        added.mOffset = offset;
        uint8* p = mData.data() + offset;
        if (info.mImageSize)
            memset(p, 0, info.mImageSize);
        if (data && len)
            memcpy(p, data, std::min<size_t>(info.mImageSize, len));
    }

    MarkLayoutChanged();
    mEditHandlers.InvokeAll(kQVDiskEditEvent_PhysicalSectorAdded, virtualSector, slot);
    return slot;
}

void QVDiskImage::RemovePhysicalSector(uint32 physicalSector) {
    if (physicalSector >= mPhysSectors.size())
        return;
    const uint32 owner = mPhysSectors[physicalSector].mVirtualSector;
    if (owner == kNoSector || !mVirtSectors[owner].mNumPhysSectors)
        return;

    mEditHandlers.InvokeAll(kQVDiskEditEvent_PhysicalSectorRemoving, owner, physicalSector);

    mFreePhysSlots.push_back(physicalSector);
    QVDiskVirtualSectorInfo& vs = mVirtSectors[owner];
    PhysSectorInfo& ps = mPhysSectors[physicalSector];
    if (!--vs.mNumPhysSectors) {
        vs.mStartPhysSector = 0;
    } else {
        mPhysSectors[ps.mBackward].mForward = ps.mForward;
        mPhysSectors[ps.mForward].mBackward = ps.mBackward;
        if (vs.mStartPhysSector == physicalSector)
            vs.mStartPhysSector = ps.mForward;
    }

    ps.mForward = kNoSector;
    ps.mBackward = kNoSector;
    ps.mVirtualSector = kNoSector;
    mFreeList.Free(ps.mOffset, ps.mImageSize, mData);
    ps.mImageSize = 0;
    ps.mOffset = 0;

    MarkLayoutChanged();
}

void QVDiskImage::RemoveAllPhysicalSectorsForVirtualSector(uint32 virtualSector) {
    if (virtualSector >= mVirtSectors.size())
        return;
    while (mVirtSectors[virtualSector].mNumPhysSectors)
        RemovePhysicalSector(mVirtSectors[virtualSector].mStartPhysSector);
}

void QVDiskImage::UpdatePhysicalSector(uint32 physicalSector, const QVDiskPhysicalSectorInfo& info) {
    if (physicalSector >= mPhysSectors.size())
        return;
    PhysSectorInfo& ps = mPhysSectors[physicalSector];

    if (ps.mPhysicalSize != info.mPhysicalSize) {
        ps.mPhysicalSize = info.mPhysicalSize;
        ps.mbDirty = true;
        MarkLayoutChanged();
    }

    if (ps.mImageSize != info.mImageSize) {
        const uint32 oldSize = ps.mImageSize;
        const uint32 newSize = info.mImageSize;
        if (newSize < oldSize) {
            mFreeList.Free(ps.mOffset + newSize, oldSize - newSize, mData);
            if (!newSize)
                ps.mOffset = 0;
        } else {
            const kqfastvector<uint8> old(mData.data() + ps.mOffset, oldSize);
            mFreeList.Free(ps.mOffset, oldSize, mData);
            const uint32 offset = mFreeList.Allocate(newSize, mData);
            uint8* p = mData.data() + offset;
            memset(p, 0, newSize);
            if (oldSize)
                memcpy(p, old.data(), oldSize);
            ps.mOffset = offset;
        }
        ps.mImageSize = (uint16)newSize;
        ps.mDiskOffset = -1;
        ps.mbDirty = true;
        MarkLayoutChanged();
    }

    ps.mbMFM = info.mbMFM;
    ps.mFDCStatus = info.mFDCStatus;
    ps.mRotPos = info.mRotPos - std::floor(info.mRotPos);
    ps.mWeakDataOffset = info.mWeakDataOffset < 0 ? (sint16)-1 : info.mWeakDataOffset;
}

void QVDiskImage::Resize(uint32 virtualSectorCount) {
    const uint32 oldCount = (uint32)mVirtSectors.size();
    if (virtualSectorCount == oldCount)
        return;

    if (virtualSectorCount > oldCount) {
        const uint32 added = virtualSectorCount - oldCount;
        const uint64 oldLength = mData.size();
        const uint64 newLength = oldLength + (uint64)added * mSectorSize;
        if (newLength > 0xFFFFFFFFu)
            throw KQAllocationFailedException(newLength);
        mData.resize(newLength);
        memset(mData.data() + oldLength, 0, newLength - oldLength);
        mVirtSectors.resize(virtualSectorCount, QVDiskVirtualSectorInfo{kNoSector, 0});
        RecomputeGeometry();

        // New sectors follow a 2:1 pattern on each track.
        const uint32 n = mGeometry.mSectorsPerTrack;
        for (uint32 k = 0; k < added; ++k) {
            const uint32 v = oldCount + k;
            QVDiskPhysicalSectorInfo info{};
            info.mOffset = (uint32)(oldLength + (uint64)k * mSectorSize);
            info.mDiskOffset = -1;
            info.mImageSize = (uint16)mSectorSize;
            info.mPhysicalSize = (uint16)mSectorSize;
            info.mbDirty = true;
            info.mFDCStatus = 0xFF;
            info.mWeakDataOffset = -1;
            if (n) {
                const uint32 s = v % n;
                info.mRotPos = (float)((s + ((s & 1) ? n : 0)) / 2) / (float)n;
            }
            AddPhysicalSector(v, info, false, nullptr, 0);
        }
    } else {
        MarkLayoutChanged();
        DropChecksums();
        for (uint32 v = oldCount; v-- > virtualSectorCount;) {
            RemoveAllPhysicalSectorsForVirtualSector(v);
            mVirtSectors.pop_back();
        }
        Compact();
        // The geometry follows the new count, as it does when the disk grows.
        RecomputeGeometry();
    }

    MarkLayoutChanged();
    DropChecksums();
}

void QVDiskImage::Compact() {
    struct Live {
        uint32 mStart;
        uint32 mEnd;
        uint32 mSlot;
    };

    kqfastvector<Live> live;
    for (uint32 i = 0, n = (uint32)mPhysSectors.size(); i < n; ++i) {
        const PhysSectorInfo& ps = mPhysSectors[i];
        if (ps.mImageSize)
            live.push_back(Live{ps.mOffset, ps.mOffset + ps.mImageSize, i});
    }
    std::sort(live.begin(), live.end(), [](const Live& a, const Live& b) { return a.mStart < b.mStart; });

    // Runs of overlapping or touching ranges move down as one, keeping their order.
    uint32 dest = 0;
    for (size_t i = 0; i < live.size();) {
        const uint32 runStart = live[i].mStart;
        uint32 runEnd = live[i].mEnd;
        size_t j = i + 1;
        while (j < live.size() && live[j].mStart <= runEnd) {
            runEnd = std::max(runEnd, live[j].mEnd);
            ++j;
        }

        if (runStart != dest)
            memmove(mData.data() + dest, mData.data() + runStart, runEnd - runStart);
        for (size_t k = i; k < j; ++k)
            mPhysSectors[live[k].mSlot].mOffset -= runStart - dest;

        dest += runEnd - runStart;
        i = j;
    }

    mData.resize(dest);
    mFreeList.Clear();
}

void QVDiskImage::FormatTrack(uint32 firstVirtualSector, uint32 virtualSectorCount,
                              const QVDiskVirtualSectorInfo* virtualInfos, uint32 /*physicalSectorCount*/,
                              const QVDiskPhysicalSectorInfo* physicalInfos, const uint8* data) {
    if (!virtualSectorCount)
        return;

    const uint64 end = (uint64)firstVirtualSector + virtualSectorCount;
    if (mVirtSectors.size() < end)
        mVirtSectors.resize(end, QVDiskVirtualSectorInfo{kNoSector, 0});

    for (uint32 k = 0; k < virtualSectorCount; ++k) {
        const uint32 v = firstVirtualSector + k;
        RemoveAllPhysicalSectorsForVirtualSector(v);
        const QVDiskVirtualSectorInfo& vi = virtualInfos[k];
        for (uint32 j = 0; j < vi.mNumPhysSectors; ++j) {
            const QVDiskPhysicalSectorInfo& p = physicalInfos[vi.mStartPhysSector + j];
            AddPhysicalSector(v, p, true, p.mImageSize ? data + p.mOffset : nullptr, p.mImageSize);
        }
    }

    MarkLayoutChanged();
    DropChecksums();

    if (firstVirtualSector == 0 && mVirtSectors[0].mNumPhysSectors) {
        bool mfm = false;
        for (const QVDiskImagePSecEntry& e : QVDiskImagePSecRange(*this, 0))
            mfm |= e.mInfo.mbMFM;
        mGeometry.mbMFM = mfm;
    }
}

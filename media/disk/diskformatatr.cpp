// The plain sector-dump formats. ATR: a 16-byte header (magic 96 02, data length in 16-byte
// paragraphs over bytes 2-3 and 6, sector size in bytes 4-5), then the boot sectors at 128
// bytes each and every other sector at the sector size. XFD: the sectors back to back at the
// full sector size, boot sectors included; the geometry follows from the length.
#include <media/disk/diskimagestore.h>

#include <base/path.h>
#include <base/stream.h>

#include <algorithm>
#include <cstring>

namespace {

// The ATR header's sector size: 128 upwards (smaller sizes exist in no real image and would
// turn a large file into hundreds of millions of sectors), at most 8 KiB.
void CheckATRSectorSize(uint32 size, const wchar_t* path) {
    if (size >= 128 && size <= 8192)
        return;
    if (path)
        throw KQException(L"Disk image \"%ls\" uses an unsupported sector size of %u bytes.", KQFileSplitPath(path),
                          size);
    throw KQException("Disk image uses an unsupported sector size of %u bytes.", size);
}

bool IsZero(const uint8* p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (p[i])
            return false;
    }
    return true;
}

void WriteZeros(IKQRandomAccessStream& stream, uint32 n) {
    static const uint8 kZeros[1024] = {};
    while (n) {
        const uint32 chunk = std::min<uint32>(n, sizeof kZeros);
        stream.Write(kZeros, (sint32)chunk);
        n -= chunk;
    }
}

}  // namespace

void QVDiskImage::ReadATR(uint32 dataLength, const wchar_t* path, const uint8 header[16]) {
    const uint32 n = dataLength;
    const uint32 s = header[4] + 256u * header[5];
    CheckATRSectorSize(s, path);

    uint32 boot = 0;
    uint32 packed = 0;
    bool shifted = false;
    if (s <= 256) {
        boot = 3;
        packed = 3;
        if (s == 256 && (header[2] & 0x0F) == 0) {
            // A whole number of 256-byte units: the boot sectors take full sectors. Some tools
            // wrote them at 128-byte steps within those, leaving the third sector's second
            // half empty; data that ends before that half cannot show the pattern.
            packed = 0;
            const uint8* d = mData.data();
            shifted = n >= 656 && !IsZero(d + 144, 128) && IsZero(d + 528, 128);
        }
    }
    mImageFormat = kQVDiskImageFormat_ATR;

    if (packed * 128 > n) {
        packed = n / 128;
        boot = std::min(boot, packed);
    }

    const uint32 rest = n - packed * 128;
    uint32 count = packed + rest / s;
    if (rest % s) {
        const uint32 pad = s - rest % s;
        mData.resize(n + pad);
        memset(mData.data() + n, 0, pad);
        ++count;
    }

    mBootSectorCount = boot;
    mSectorSize = s;
    ClearSectorTables();
    mVirtSectors.resize(count, QVDiskVirtualSectorInfo{0xFFFFFFFF, 0});
    RecomputeGeometry();
    const kqfunction<float(uint32)> position = QVDiskGetInterleaveFn(kQVDiskInterleave_Default, mGeometry);

    mPhysSectors.reserve(count);
    for (uint32 i = 0; i < count; ++i) {
        QVDiskPhysicalSectorInfo info{};
        if (shifted)
            info.mOffset = i < 3 ? i * 128 : i * 256;
        else
            info.mOffset = i < packed ? i * 128 : packed * 128 + (i - packed) * s;
        info.mDiskOffset = (sint32)(info.mOffset + 16);
        info.mImageSize = (uint16)(i < boot ? 128 : s);
        info.mPhysicalSize = (uint16)s;
        info.mbMFM = mGeometry.mbMFM;
        info.mRotPos = position(i);
        info.mFDCStatus = 0xFF;
        info.mWeakDataOffset = -1;
        AddPhysicalSector(i, info, false, nullptr, 0);
    }
}

void QVDiskImage::ReadXFD(uint32 length) {
    mBootSectorCount = 3;
    mImageFormat = kQVDiskImageFormat_XFD;
    const uint32 s = length % 256 == 0 && length >= 184320 ? 256 : 128;
    const uint32 count = length / s;
    mSectorSize = s;

    ClearSectorTables();
    mVirtSectors.resize(count, QVDiskVirtualSectorInfo{0xFFFFFFFF, 0});
    RecomputeGeometry();

    const bool mfm = s == 256 || length == 133120;
    mPhysSectors.reserve(count);
    for (uint32 i = 0; i < count; ++i) {
        QVDiskPhysicalSectorInfo info{};
        info.mOffset = i * s;
        info.mDiskOffset = (sint32)(i * s);
        info.mImageSize = (uint16)s;
        info.mPhysicalSize = (uint16)s;
        info.mbMFM = mfm;
        info.mFDCStatus = 0xFF;
        info.mWeakDataOffset = -1;
        AddPhysicalSector(i, info, false, nullptr, 0);
    }

    Reinterleave(kQVDiskInterleave_Default);
}

void QVDiskImage::WriteSectors(IKQRandomAccessStream& stream, PhysTable& copy, sint64 fileOffset,
                               bool padBootSectors) const {
    const uint32 count = (uint32)mVirtSectors.size();
    for (uint32 i = 0; i < count; ++i) {
        const uint32 n = i < mBootSectorCount && !padBootSectors ? 128 : mSectorSize;
        const QVDiskVirtualSectorInfo& vs = mVirtSectors[i];
        if (vs.mNumPhysSectors) {
            PhysSectorInfo& ps = copy[vs.mStartPhysSector];
            const uint32 stored = std::min<uint32>(n, ps.mImageSize);
            if (stored)
                stream.Write(mData.data() + ps.mOffset, (sint32)stored);
            WriteZeros(stream, n - stored);
            ps.mDiskOffset = (sint32)fileOffset;
            ps.mImageSize = (uint16)stored;
        } else {
            WriteZeros(stream, n);
        }
        fileOffset += n;
    }
}

void QVDiskImage::WriteATR(IKQRandomAccessStream& stream, PhysTable& copy) const {
    const uint32 count = (uint32)mVirtSectors.size();
    // A disk with fewer sectors than boot sectors stores only those it has.
    const uint32 boot = std::min(mBootSectorCount, count);
    const uint64 paragraphs = ((uint64)boot * 128 + (uint64)(count - boot) * mSectorSize) / 16;

    const uint8 header[16] = {0x96,
                              0x02,
                              (uint8)paragraphs,
                              (uint8)(paragraphs >> 8),
                              (uint8)mSectorSize,
                              (uint8)(mSectorSize >> 8),
                              (uint8)(paragraphs >> 16)};

    KQBufferedWriteStream out(&stream, 65536);
    out.Write(header, 16);
    WriteSectors(out, copy, 16, false);
    out.Flush();
}

void QVDiskImage::WriteXFD(IKQRandomAccessStream& stream, PhysTable& copy) const {
    KQBufferedWriteStream out(&stream, 65536);
    WriteSectors(out, copy, 0, true);
    out.Flush();
}

#include <devices/storage/vhdimage.h>

#include <base/path.h>
#include <core/devicedefinitions.h>
#include <core/hostutil.h>
#include <core/progress.h>
#include <core/propertyset.h>

#include <algorithm>
#include <cstring>
#include <ctime>

namespace vhdimage_impl {

constexpr uint32 kSectorSize = IQVBlockDevice::kSectorSize;
constexpr uint32 kNewBlockSize = 2 * 1024 * 1024;
constexpr uint32 kMaxPiece = 65536;
constexpr sint64 kVHDEpoch = 946684800;  // 1 January 2000 00:00 UTC in Unix seconds
constexpr uint32 kMaxLocatorLength = 1048576;

uint16 Get16(const uint8* p) { return (uint16)(p[0] << 8 | p[1]); }
uint32 Get32(const uint8* p) { return (uint32)p[0] << 24 | (uint32)p[1] << 16 | (uint32)p[2] << 8 | p[3]; }
uint64 Get64(const uint8* p) { return (uint64)Get32(p) << 32 | Get32(p + 4); }
void Put16(uint8* p, uint16 v) {
    p[0] = (uint8)(v >> 8);
    p[1] = (uint8)v;
}
void Put32(uint8* p, uint32 v) {
    Put16(p, (uint16)(v >> 16));
    Put16(p + 2, (uint16)v);
}
void Put64(uint8* p, uint64 v) {
    Put32(p, (uint32)(v >> 32));
    Put32(p + 4, (uint32)v);
}

bool IsZeroSector(const uint8* p) {
    uint64 acc = 0;
    for (uint32 i = 0; i < kSectorSize; i += 8) {
        uint64 v;
        memcpy(&v, p + i, 8);
        acc |= v;
    }
    return acc == 0;
}

uint32 VHDTimeFromUnix(sint64 t) { return (uint32)(t - kVHDEpoch); }

// The relative path from a directory to a file, both absolute ('/'-separated); empty when
// there is no common root.
KQStringW RelativePath(const KQStringW& fromDir, const KQStringW& to) {
    const KQParsedPath from(fromDir.c_str()), target(to.c_str());
    if (from.IsRelative() || target.IsRelative() || from.GetRoot() != target.GetRoot())
        return KQStringW();
    size_t common = 0;
    while (common < from.GetComponentCount() && common + 1 < target.GetComponentCount() &&
           from.GetComponent(common) == target.GetComponent(common))
        ++common;
    KQStringW result;
    for (size_t i = common; i < from.GetComponentCount(); ++i)
        result += L"../";
    for (size_t i = common; i < target.GetComponentCount(); ++i) {
        if (i > common)
            result += L"/";
        result += target.GetComponent(i);
    }
    return result;
}

}  // namespace vhdimage_impl


QVInvalidVHDImageException::QVInvalidVHDImageException(const wchar_t* path)
    : KQException("%ls is not a valid VHD image.", path) {}

QVUnsupportedVHDImageException::QVUnsupportedVHDImageException(const wchar_t* path)
    : KQException("%ls is a valid but unsupported VHD image.", path) {}

QVMissingParentVHDImageException::QVMissingParentVHDImageException(const char* format, const wchar_t* absolutePath,
                                                                   const wchar_t* relativePath)
    : KQException(format, absolutePath, relativePath) {}

uint32 QVVHDChecksum(const uint8* record, size_t size, size_t checksumOffset) {
    uint32 sum = 0;
    for (size_t i = 0; i < size; ++i)
        if (i - checksumOffset >= 4)
            sum += record[i];
    return ~sum;
}

// ---- records -----------------------------------------------------------------------------------

void QVVHDFooter::Decode(const uint8 (&s)[512]) {
    memcpy(mCookie, s, 8);
    mFeatures = vhdimage_impl::Get32(s + 8);
    mVersion = vhdimage_impl::Get32(s + 12);
    mDataOffset = vhdimage_impl::Get64(s + 16);
    mTimeStamp = vhdimage_impl::Get32(s + 24);
    memcpy(mCreatorApp, s + 28, 4);
    mCreatorVersion = vhdimage_impl::Get32(s + 32);
    memcpy(mCreatorHost, s + 36, 4);
    mOriginalSize = vhdimage_impl::Get64(s + 40);
    mCurrentSize = vhdimage_impl::Get64(s + 48);
    mCylinders = vhdimage_impl::Get16(s + 56);
    mHeads = s[58];
    mSectorsPerTrack = s[59];
    mDiskType = vhdimage_impl::Get32(s + 60);
    mChecksum = vhdimage_impl::Get32(s + 64);
    memcpy(mUniqueId, s + 68, 16);
    mSavedState = s[84];
}

void QVVHDFooter::Encode(uint8 (&d)[512]) const {
    memset(d, 0, sizeof d);
    memcpy(d, mCookie, 8);
    vhdimage_impl::Put32(d + 8, mFeatures);
    vhdimage_impl::Put32(d + 12, mVersion);
    vhdimage_impl::Put64(d + 16, mDataOffset);
    vhdimage_impl::Put32(d + 24, mTimeStamp);
    memcpy(d + 28, mCreatorApp, 4);
    vhdimage_impl::Put32(d + 32, mCreatorVersion);
    memcpy(d + 36, mCreatorHost, 4);
    vhdimage_impl::Put64(d + 40, mOriginalSize);
    vhdimage_impl::Put64(d + 48, mCurrentSize);
    vhdimage_impl::Put16(d + 56, mCylinders);
    d[58] = mHeads;
    d[59] = mSectorsPerTrack;
    vhdimage_impl::Put32(d + 60, mDiskType);
    vhdimage_impl::Put32(d + 64, mChecksum);
    memcpy(d + 68, mUniqueId, 16);
    d[84] = mSavedState;
}

void QVVHDDynamicDiskHeader::Decode(const uint8 (&s)[1024]) {
    memcpy(mCookie, s, 8);
    mDataOffset = vhdimage_impl::Get64(s + 8);
    mTableOffset = vhdimage_impl::Get64(s + 16);
    mVersion = vhdimage_impl::Get32(s + 24);
    mMaxTableEntries = vhdimage_impl::Get32(s + 28);
    mBlockSize = vhdimage_impl::Get32(s + 32);
    mChecksum = vhdimage_impl::Get32(s + 36);
    memcpy(mParentUniqueId, s + 40, 16);
    mParentTimeStamp = vhdimage_impl::Get32(s + 56);
    for (int i = 0; i < 256; ++i)
        mParentName[i] = vhdimage_impl::Get16(s + 64 + 2 * i);
    for (int i = 0; i < 8; ++i) {
        const uint8* p = s + 576 + 24 * i;
        QVVHDParentLocator& loc = mLocators[i];
        memcpy(loc.mCode, p, 4);
        loc.mDataSpace = vhdimage_impl::Get32(p + 4);
        loc.mDataLength = vhdimage_impl::Get32(p + 8);
        loc.mDataOffset = vhdimage_impl::Get64(p + 16);
    }
}

void QVVHDDynamicDiskHeader::Encode(uint8 (&d)[1024]) const {
    memset(d, 0, sizeof d);
    memcpy(d, mCookie, 8);
    vhdimage_impl::Put64(d + 8, mDataOffset);
    vhdimage_impl::Put64(d + 16, mTableOffset);
    vhdimage_impl::Put32(d + 24, mVersion);
    vhdimage_impl::Put32(d + 28, mMaxTableEntries);
    vhdimage_impl::Put32(d + 32, mBlockSize);
    vhdimage_impl::Put32(d + 36, mChecksum);
    memcpy(d + 40, mParentUniqueId, 16);
    vhdimage_impl::Put32(d + 56, mParentTimeStamp);
    for (int i = 0; i < 256; ++i)
        vhdimage_impl::Put16(d + 64 + 2 * i, mParentName[i]);
    for (int i = 0; i < 8; ++i) {
        uint8* p = d + 576 + 24 * i;
        const QVVHDParentLocator& loc = mLocators[i];
        memcpy(p, loc.mCode, 4);
        vhdimage_impl::Put32(p + 4, loc.mDataSpace);
        vhdimage_impl::Put32(p + 8, loc.mDataLength);
        vhdimage_impl::Put64(p + 16, loc.mDataOffset);
    }
}

// ---- opening -----------------------------------------------------------------------------------

QVIDEVHDImage::~QVIDEVHDImage() {
    WriteBackBitmapQuietly();
    mFile.close();
}

void* QVIDEVHDImage::AsInterface(uint32 id) {
    if (id == IQVBlockDeviceDirectAccess::kTypeID)
        return static_cast<IQVBlockDeviceDirectAccess*>(this);
    return QVHardDiskDevice::AsInterface(id);
}

void QVIDEVHDImage::Init(const wchar_t* path, bool writable, bool solidState) {
    WriteBackBitmapQuietly();
    mFile.close();
    mpParent = nullptr;
    mBlockTable.clear();
    mPath = path;
    mFullPath = KQGetFullPath(path);
    mbReadOnly = !writable;
    mbSolidState = solidState;
    if (writable)
        mFile.open(path, nsKQFile::kReadWrite | nsKQFile::kDenyWrite | nsKQFile::kOpenExisting);
    else
        mFile.open(path, nsKQFile::kRead | nsKQFile::kDenyWrite | nsKQFile::kOpenExisting);

    const sint64 size = mFile.size();
    if (size < 512)
        throw QVInvalidVHDImageException(path);

    uint8 raw[512];
    mFile.seek(size - 512);
    mFile.read(raw, 512);
    if (!memcmp(raw + 1, "conectix", 8)) {
        // Some older writers leave out the last byte of the footer.
        memmove(raw, raw + 1, 511);
        raw[511] = 0;
        mFooterPosition = size - 511;
    } else if (!memcmp(raw, "conectix", 8)) {
        mFooterPosition = size - 512;
    } else {
        throw QVInvalidVHDImageException(path);
    }
    mFooter.Decode(raw);

    if ((mFooter.mVersion >> 16) != 1)
        throw QVUnsupportedVHDImageException(path);
    if (!(mFooter.mFeatures & 2))
        throw QVInvalidVHDImageException(path);
    if (QVVHDChecksum(raw, 512, 64) != mFooter.mChecksum)
        throw QVInvalidVHDImageException(path);
    if (mFooter.mDiskType < QVVHDFooter::kTypeFixed || mFooter.mDiskType > QVVHDFooter::kTypeDifferencing)
        throw KQException("Only fixed, dynamic, and differencing disk type VHD images are currently supported.");
    mSectorCount = (uint32)std::min<uint64>(mFooter.mCurrentSize / vhdimage_impl::kSectorSize, 0xFFFFFFFFu);

    if (mFooter.mDiskType != QVVHDFooter::kTypeFixed)
        OpenDynamic(path, size);
    if (mFooter.mDiskType == QVVHDFooter::kTypeDifferencing)
        OpenParent(path, solidState);

    mCurrentBlock = -1;
    mCurrentDataStart = 0;
    mbBitmapDirty = false;
    mbBlockAllocated = false;
}

void QVIDEVHDImage::SetBlockSize(uint32 blockSize) {
    mBlockSize = blockSize;
    mBlockShift = (uint32)__builtin_ctz(blockSize);
    mSectorMask = (blockSize / vhdimage_impl::kSectorSize) - 1;
    const uint32 bitmapBytes = (blockSize / vhdimage_impl::kSectorSize + 7) / 8;
    mBitmapSize = (bitmapBytes + vhdimage_impl::kSectorSize - 1) & ~(vhdimage_impl::kSectorSize - 1);
    mBitmap.assign(mBitmapSize, 0);
}

void QVIDEVHDImage::OpenDynamic(const wchar_t* path, sint64 fileSize) {
    const uint64 size = (uint64)fileSize;
    if (mFooter.mDataOffset >= size || size - mFooter.mDataOffset < 1024)
        throw QVInvalidVHDImageException(path);

    uint8 raw[1024];
    mFile.seek((sint64)mFooter.mDataOffset);
    mFile.read(raw, 1024);
    if (memcmp(raw, "cxsparse", 8))
        throw QVInvalidVHDImageException(path);
    mHeader.Decode(raw);
    if ((mHeader.mVersion >> 16) != 1)
        throw QVUnsupportedVHDImageException(path);
    if (QVVHDChecksum(raw, 1024, 36) != mHeader.mChecksum)
        throw QVInvalidVHDImageException(path);
    const uint32 blockSize = mHeader.mBlockSize;
    if (blockSize < 512 || (blockSize & (blockSize - 1)))
        throw QVInvalidVHDImageException(path);
    SetBlockSize(blockSize);

    const uint64 expectedEntries = ((mFooter.mCurrentSize - 1) >> mBlockShift) + 1;
    if (mHeader.mMaxTableEntries != expectedEntries)
        throw QVInvalidVHDImageException(path);
    const uint64 tableBytes = (uint64)mHeader.mMaxTableEntries * 4;
    if (mHeader.mTableOffset > size || size - mHeader.mTableOffset < tableBytes)
        throw QVInvalidVHDImageException(path);

    std::vector<uint8> table((size_t)tableBytes);
    mFile.seek((sint64)mHeader.mTableOffset);
    mFile.read(table.data(), (sint32)tableBytes);
    mBlockTable.resize(mHeader.mMaxTableEntries);
    const uint64 blockSpan = (uint64)mBitmapSize + mBlockSize;
    for (uint32 i = 0; i < mHeader.mMaxTableEntries; ++i) {
        const uint32 entry = vhdimage_impl::Get32(&table[4 * i]);
        mBlockTable[i] = entry;
        if (entry == 0xFFFFFFFF)
            continue;
        const uint64 offset = (uint64)entry * vhdimage_impl::kSectorSize;
        if (!entry || offset >= size || size - offset < blockSpan)
            throw QVInvalidVHDImageException(path);
    }
}

void QVIDEVHDImage::OpenParent(const wchar_t* path, bool solidState) {
    mpParent = new QVIDEVHDImage;

    KQStringW relative, absolute;
    bool haveRelative = false, haveAbsolute = false;
    for (const QVVHDParentLocator& loc : mHeader.mLocators) {
        const bool isRelative = !memcmp(loc.mCode, "W2ru", 4);
        if (!isRelative && memcmp(loc.mCode, "W2ku", 4))
            continue;
        if (loc.mDataLength < 1 || loc.mDataLength > vhdimage_impl::kMaxLocatorLength || (loc.mDataLength & 1))
            continue;
        std::vector<uint8> data(loc.mDataLength);
        mFile.seek((sint64)loc.mDataOffset);
        mFile.read(data.data(), (sint32)loc.mDataLength);
        KQStringW text;
        for (uint32 i = 0; i < loc.mDataLength; i += 2) {
            wchar_t c = (wchar_t)(data[i] | data[i + 1] << 8);
            // Other writers separate relative components with backslashes.
            if (isRelative && c == L'\\')
                c = L'/';
            text += c;
        }
        (isRelative ? relative : absolute) = text;
        (isRelative ? haveRelative : haveAbsolute) = true;
    }
    if (!haveRelative && !haveAbsolute)
        throw KQException("Unable to open parent disk image for differencing disk as no referencing path is "
                          "available for this platform.");

    bool opened = false;
    if (haveRelative) {
        const KQStringSpanW dir = KQFileSplitPathLeftSpan(KQStringSpanW(path, wcslen(path)));
        const KQStringW joined = dir.empty() ? relative : KQMakePath(dir, KQStringSpanW(relative.c_str(), relative.size()));
        try {
            mpParent->Init(joined.c_str(), false, solidState);
            opened = true;
        } catch (const QVMissingParentVHDImageException&) {
            throw;
        } catch (const KQException&) {
        }
    }
    if (!opened && haveAbsolute) {
        try {
            mpParent->Init(absolute.c_str(), false, solidState);
            opened = true;
        } catch (const QVMissingParentVHDImageException&) {
            throw;
        } catch (const KQException&) {
        }
    }
    if (!opened)
        throw QVMissingParentVHDImageException(
            "Unable to open parent disk image for differencing disk.\n\nAbsolute path: %ls\nRelative path: %ls",
            absolute.c_str(), relative.c_str());
    if (memcmp(mpParent->mFooter.mUniqueId, mHeader.mParentUniqueId, 16))
        throw KQException("The parent disk image has a different UID than expected by the differencing disk.");
}

// ---- creating ----------------------------------------------------------------------------------

void QVIDEVHDImage::EncodeFooter(uint8 (&dst)[512]) const { mFooter.Encode(dst); }

void QVIDEVHDImage::WriteZeros(uint64 bytes) {
    static const uint8 zeros[vhdimage_impl::kMaxPiece] = {};
    while (bytes) {
        const uint32 piece = (uint32)std::min<uint64>(bytes, vhdimage_impl::kMaxPiece);
        mFile.write(zeros, (sint32)piece);
        bytes -= piece;
    }
}

void QVIDEVHDImage::InitNew(const wchar_t* path, uint8 heads, uint8 sectorsPerTrack, uint32 sectorCount, bool dynamic,
                            QVIDEVHDImage* parent) {
    WriteBackBitmapQuietly();
    mFile.close();
    mBlockTable.clear();
    kqrefptr<QVIDEVHDImage> keepParent(parent);
    mpParent = nullptr;
    if (parent) {
        sectorCount = parent->mSectorCount;
        heads = parent->mFooter.mHeads;
        sectorsPerTrack = parent->mFooter.mSectorsPerTrack;
        dynamic = true;
    }
    if (!heads || !sectorsPerTrack)
        throw KQException("Invalid disk geometry.");
    mPath = path;
    mFullPath = KQGetFullPath(path);
    mbReadOnly = false;
    mSectorCount = sectorCount;
    mFile.open(path, nsKQFile::kReadWrite | nsKQFile::kDenyWrite | nsKQFile::kCreateAlways);
    // The full path of a file that did not exist before is only known now.
    mFullPath = KQGetFullPath(path);

    QVVHDFooter& f = mFooter;
    f = QVVHDFooter();
    memcpy(f.mCookie, "conectix", 8);
    f.mFeatures = 2;
    f.mVersion = 0x00010000;
    f.mDataOffset = dynamic ? 512 : ~(uint64)0;
    f.mTimeStamp = vhdimage_impl::VHDTimeFromUnix((sint64)time(nullptr));
    memcpy(f.mCreatorApp, "Qlvn", 4);
    f.mCreatorVersion = 0x00020000;
    memcpy(f.mCreatorHost, "Wi2k", 4);
    f.mOriginalSize = f.mCurrentSize = (uint64)sectorCount * vhdimage_impl::kSectorSize;
    f.mCylinders = (uint16)std::min<uint32>(sectorCount / ((uint32)heads * sectorsPerTrack), 65535);
    f.mHeads = heads;
    f.mSectorsPerTrack = sectorsPerTrack;
    f.mDiskType = parent ? QVVHDFooter::kTypeDifferencing : dynamic ? QVVHDFooter::kTypeDynamic : QVVHDFooter::kTypeFixed;
    QVGenerateGuid(f.mUniqueId);
    uint8 footerBytes[512];
    EncodeFooter(footerBytes);
    f.mChecksum = QVVHDChecksum(footerBytes, 512, 64);
    EncodeFooter(footerBytes);

    if (dynamic) {
        mFile.seek(0);
        mFile.write(footerBytes, 512);
        SetBlockSize(vhdimage_impl::kNewBlockSize);

        QVVHDDynamicDiskHeader& h = mHeader;
        h = QVVHDDynamicDiskHeader();
        memcpy(h.mCookie, "cxsparse", 8);
        h.mDataOffset = ~(uint64)0;
        h.mVersion = 0x00010000;
        h.mMaxTableEntries = (uint32)(((uint64)sectorCount + 4095) / 4096);
        h.mBlockSize = vhdimage_impl::kNewBlockSize;

        KQStringW locatorPaths[2];
        uint64 dataEnd = 1536;
        if (parent) {
            memcpy(h.mParentUniqueId, parent->mFooter.mUniqueId, 16);
            h.mParentTimeStamp = vhdimage_impl::VHDTimeFromUnix(KQFileGetLastWriteTime(parent->mFullPath.c_str()));
            for (size_t i = 0; i < 255 && i < parent->mFullPath.size(); ++i)
                h.mParentName[i] = (uint16)parent->mFullPath[i];
            if (parent->mFullPath.empty())
                throw KQException("The parent disk does not have a persistent path that can be used to reference it.");
            const KQStringSpanW dir = KQFileSplitPathLeftSpan(KQStringSpanW(mFullPath.c_str(), mFullPath.size()));
            const KQStringW relative = vhdimage_impl::RelativePath(KQStringW(dir), parent->mFullPath);
            int n = 0;
            for (int kind = 0; kind < 2; ++kind) {
                const KQStringW& text = kind ? parent->mFullPath : relative;
                if (text.empty())
                    continue;
                QVVHDParentLocator& loc = h.mLocators[n];
                memcpy(loc.mCode, kind ? "W2ku" : "W2ru", 4);
                loc.mDataLength = (uint32)text.size() * 2;
                loc.mDataSpace = (loc.mDataLength + 511) & ~511u;
                loc.mDataOffset = dataEnd;
                dataEnd += loc.mDataSpace;
                locatorPaths[n++] = text;
            }
        }
        h.mTableOffset = dataEnd;

        uint8 headerBytes[1024];
        h.Encode(headerBytes);
        h.mChecksum = QVVHDChecksum(headerBytes, 1024, 36);
        h.Encode(headerBytes);
        mFile.write(headerBytes, 1024);

        for (int i = 0; i < 2 && !locatorPaths[i].empty(); ++i) {
            std::vector<uint8> data(h.mLocators[i].mDataSpace, 0);
            for (size_t j = 0; j < locatorPaths[i].size(); ++j) {
                data[2 * j] = (uint8)locatorPaths[i][j];
                data[2 * j + 1] = (uint8)((uint32)locatorPaths[i][j] >> 8);
            }
            mFile.write(data.data(), (sint32)data.size());
        }

        mBlockTable.assign(h.mMaxTableEntries, 0xFFFFFFFF);
        std::vector<uint8> ff(vhdimage_impl::kMaxPiece, 0xFF);
        uint64 tableBytes = ((uint64)h.mMaxTableEntries * 4 + 511) & ~(uint64)511;
        while (tableBytes) {
            const uint32 piece = (uint32)std::min<uint64>(tableBytes, vhdimage_impl::kMaxPiece);
            mFile.write(ff.data(), (sint32)piece);
            tableBytes -= piece;
        }
        mpParent = keepParent;
    } else {
        const uint32 totalMB = (uint32)(((uint64)sectorCount + 2047) / 2048);
        QVBeginProgress(totalMB, L"Initialized %uMB / %uMB", L"Clearing fixed disk image");
        try {
            mFile.seek(0);
            // The file is extended piece by piece: the new bytes read as zeros without being
            // written, which makes large images quick to create.
            uint32 done = 0;
            while (done < sectorCount) {
                const uint32 piece = std::min<uint32>(sectorCount - done, 512);
                done += piece;
                mFile.extendValid((sint64)done * vhdimage_impl::kSectorSize);
                QVUpdateProgress(done / 2048);
            }
            QVUpdateProgress(totalMB);
            mFile.seek((sint64)sectorCount * vhdimage_impl::kSectorSize);
        } catch (...) {
            QVEndProgress();
            throw;
        }
        QVEndProgress();
    }

    mFooterPosition = mFile.tell();
    mFile.write(footerBytes, 512);
    mCurrentBlock = -1;
    mbBitmapDirty = false;
    mbBlockAllocated = false;
}

// ---- blocks ------------------------------------------------------------------------------------

void QVIDEVHDImage::WriteBackBitmap() {
    if (!mbBitmapDirty || mCurrentBlock < 0)
        return;
    mFile.seek((sint64)mBlockTable[(size_t)mCurrentBlock] * vhdimage_impl::kSectorSize);
    mFile.write(mBitmap.data(), (sint32)mBitmapSize);
    mbBitmapDirty = false;
}

void QVIDEVHDImage::WriteBackBitmapQuietly() {
    try {
        WriteBackBitmap();
    } catch (const KQException&) {
        mbBitmapDirty = false;
    }
}

void QVIDEVHDImage::SetCurrentBlock(uint32 block) {
    if (mCurrentBlock == (sint64)block)
        return;
    if (block >= mBlockTable.size())
        throw KQException("Sector beyond the end of the VHD image %ls.", mPath.c_str());
    WriteBackBitmap();
    mCurrentBlock = block;
    const uint32 entry = mBlockTable[block];
    if (entry == 0xFFFFFFFF) {
        std::fill(mBitmap.begin(), mBitmap.end(), 0);
        mbBlockAllocated = false;
        mCurrentDataStart = 0;
    } else {
        mFile.seek((sint64)entry * vhdimage_impl::kSectorSize);
        mFile.read(mBitmap.data(), (sint32)mBitmapSize);
        mCurrentDataStart = (uint64)entry * vhdimage_impl::kSectorSize + mBitmapSize;
        mbBlockAllocated = true;
    }
}

void QVIDEVHDImage::AllocateCurrentBlock() {
    const uint64 dataStart = ((uint64)mFooterPosition + mBitmapSize + 4095) & ~(uint64)4095;

    // The footer moves first, so that the file stays a valid image if the rest never lands.
    uint8 footerBytes[512];
    EncodeFooter(footerBytes);
    mFile.seek((sint64)(dataStart + mBlockSize));
    mFile.write(footerBytes, 512);
    mFile.flush();
    mFooterPosition = (sint64)(dataStart + mBlockSize);

    mFile.seek((sint64)(dataStart - mBitmapSize));
    mFile.write(mBitmap.data(), (sint32)mBitmapSize);
    WriteZeros(mBlockSize);
    mFile.flush();

    const uint32 entry = (uint32)((dataStart - mBitmapSize) / vhdimage_impl::kSectorSize);
    mBlockTable[(size_t)mCurrentBlock] = entry;
    uint8 be[4];
    vhdimage_impl::Put32(be, entry);
    mFile.seek((sint64)(mHeader.mTableOffset + 4 * (uint64)mCurrentBlock));
    mFile.write(be, 4);
    mCurrentDataStart = dataStart;
    mbBlockAllocated = true;
}

// ---- block device ------------------------------------------------------------------------------

void QVIDEVHDImage::ReadSectors(void* dst, uint32 lba, uint32 count) {
    uint8* out = (uint8*)dst;
    if (mFooter.mDiskType == QVVHDFooter::kTypeFixed) {
        mFile.seek((sint64)lba * vhdimage_impl::kSectorSize);
        const sint32 want = (sint32)(count * vhdimage_impl::kSectorSize);
        const sint32 got = std::max<sint32>(mFile.readData(out, want), 0);
        if (got < want)
            memset(out + got, 0, (size_t)(want - got));
        return;
    }

    memset(out, 0, (size_t)count * vhdimage_impl::kSectorSize);
    const uint32 sectorShift = mBlockShift - 9;
    while (count) {
        SetCurrentBlock(lba >> sectorShift);
        const uint32 first = lba & mSectorMask;
        const uint32 n = std::min<uint32>(count, mSectorMask + 1 - first);
        // Runs of sectors held in this file are read at once, runs held by the parent are
        // read from it at once.
        uint32 i = 0;
        while (i < n) {
            const bool present = IsSectorPresent(first + i);
            uint32 run = 1;
            while (i + run < n && IsSectorPresent(first + i + run) == present)
                ++run;
            uint8* runOut = out + (size_t)i * vhdimage_impl::kSectorSize;
            if (present) {
                mFile.seek((sint64)(mCurrentDataStart + (uint64)(first + i) * vhdimage_impl::kSectorSize));
                mFile.read(runOut, (sint32)(run * vhdimage_impl::kSectorSize));
            } else if (mpParent) {
                mpParent->ReadSectors(runOut, lba + i, run);
            }
            i += run;
        }
        out += (size_t)n * vhdimage_impl::kSectorSize;
        lba += n;
        count -= n;
    }
}

void QVIDEVHDImage::WriteSectors(const void* src, uint32 lba, uint32 count) {
    const uint8* in = (const uint8*)src;
    if (mFooter.mDiskType == QVVHDFooter::kTypeFixed) {
        mFile.seek((sint64)lba * vhdimage_impl::kSectorSize);
        mFile.write(in, (sint32)(count * vhdimage_impl::kSectorSize));
        return;
    }

    const bool skipZeros = mFooter.mDiskType == QVVHDFooter::kTypeDynamic;
    const uint32 sectorShift = mBlockShift - 9;
    while (count) {
        SetCurrentBlock(lba >> sectorShift);
        const uint32 first = lba & mSectorMask;
        const uint32 n = std::min<uint32>(count, mSectorMask + 1 - first);
        // Sectors to be written are gathered into runs, each written at once.
        uint32 runStart = 0, runLength = 0;
        const auto writeRun = [&] {
            if (!runLength)
                return;
            mFile.seek((sint64)(mCurrentDataStart + (uint64)(first + runStart) * vhdimage_impl::kSectorSize));
            mFile.write(in + (size_t)runStart * vhdimage_impl::kSectorSize, (sint32)(runLength * vhdimage_impl::kSectorSize));
            runLength = 0;
        };
        for (uint32 i = 0; i < n; ++i) {
            const uint32 sector = first + i;
            const uint8 mask = (uint8)(0x80 >> (sector & 7));
            bool store = true;
            if (skipZeros && vhdimage_impl::IsZeroSector(in + (size_t)i * vhdimage_impl::kSectorSize)) {
                // A zero sector is not kept; one that was kept is cleared and zeroed.
                store = IsSectorPresent(sector);
                if (store) {
                    mBitmap[sector >> 3] &= (uint8)~mask;
                    mbBitmapDirty = true;
                }
            } else if (!IsSectorPresent(sector)) {
                if (!mbBlockAllocated)
                    AllocateCurrentBlock();
                mBitmap[sector >> 3] |= mask;
                mbBitmapDirty = true;
            }
            if (store) {
                if (!runLength)
                    runStart = i;
                ++runLength;
            } else {
                writeRun();
            }
        }
        writeRun();
        in += (size_t)n * vhdimage_impl::kSectorSize;
        lba += n;
        count -= n;
    }
}

void QVIDEVHDImage::Flush() { WriteBackBitmap(); }

// ---- device ------------------------------------------------------------------------------------

void QVIDEVHDImage::GetDeviceInfo(QVDeviceInfo& info) { info.mpDef = QVGetBuiltInDeviceDefinition("hdvhdimage"); }

void QVIDEVHDImage::GetSettings(QVPropertySet& settings) {
    settings.SetString("path", mPath.c_str());
    settings.SetBool("write_enabled", !mbReadOnly);
    settings.SetBool("solid_state", mbSolidState);
}

void QVIDEVHDImage::Shutdown() {
    WriteBackBitmapQuietly();
    mFile.close();
}

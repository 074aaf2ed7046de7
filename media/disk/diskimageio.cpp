// Loading a disk image from a stream (format dispatch and file checksums), saving it whole,
// flushing changed sectors into its file, and moving it to another path.
#include <media/disk/diskimagestore.h>

#include <base/path.h>
#include <base/stream.h>
#include <base/vfs.h>
#include <core/configvar.h>
#include <core/logchannel.h>
#include <media/imageio.h>

#include <algorithm>
#include <climits>
#include <cstring>

QVLogChannel g_QVLogDiskImage(false, 0, "DISKIMAGE", "Disk image load details");
QVConfigVarBool g_QVCVDiskATXFullSectorSupport("image.disk.atx.full_sector_support", true);

namespace {

// Files of at most 8 MiB named .xfd are taken as XFD without looking at their contents.
constexpr sint64 kMaxXFDByName = 0x7FFF80;
// The SHA-256 is computed only for files up to this size.
constexpr sint64 kMaxSHA256Length = 0x2000110;
// The largest disk: 65,536 sectors of 512 bytes with the 16-byte header and some slack (ATR's
// paragraph count would allow 256 MiB, which no drive can address). Every format read through
// the header is refused beyond that, before anything is allocated for it.
constexpr sint64 kMaxHeaderFileLength = kMaxSHA256Length;

bool HasExtension(const wchar_t* ext, const wchar_t* wanted) {
    return KQStringSpanW(ext).comparei(wanted) == 0;
}

}  // namespace

QVInvalidDiskFormatException::QVInvalidDiskFormatException(const wchar_t* path) {
    if (path)
        wsetf(L"Disk image \"%ls\" is corrupt or uses an unsupported format.", KQFileSplitPath(path));
    else
        assign("Disk image is corrupt or uses an unsupported format.");
}

void QVLoadDiskImage(const wchar_t* path, IQVDiskImage** out) {
    kqrefptr<QVDiskImage> image(new QVDiskImage);
    image->Load(path);
    *out = image.release();
}

void QVLoadDiskImage(const wchar_t* path, const wchar_t* name, IKQRandomAccessStream& stream, IQVDiskImage** out) {
    kqrefptr<QVDiskImage> image(new QVDiskImage);
    image->Load(path, name, stream);
    *out = image.release();
}

void QVDiskImage::Load(const wchar_t* path) {
    kqrefptr<QVVFSFileView> view = QVOpenImageFileView(path, false);

    // A plain file opened by its path is its own source and may be written back; a file
    // inside a container is known by a name that differs from the path, so it may not.
    const wchar_t* name = QVVFSIsFilePath(path) ? path : view->GetFileName();
    Load(path, name, view->GetStream());
}

void QVDiskImage::Load(const wchar_t* path, const wchar_t* name, IKQRandomAccessStream& stream) {
    const sint64 length = stream.Length();
    const wchar_t* ext = KQFileSplitExt(name ? name : path ? path : L"");
    DropChecksums();

    if (HasExtension(ext, L".arc")) {
        ReadARC(stream, path);
    } else if (name && length <= kMaxXFDByName && HasExtension(ext, L".xfd")) {
        mData.resize((size_t)length);
        if (length)
            stream.Read(mData.data(), (sint32)length);
        ReadXFD((uint32)length);
    } else if (length < 16 && length > 0 && ReadShortDCM(stream, length, path)) {
    } else {
        if (length > kMaxHeaderFileLength) {
            if (path)
                throw KQException(L"Disk image \"%ls\" is %llu bytes long, more than the 32 MiB of the largest disk "
                                  L"(65,536 sectors of 512 bytes).",
                                  KQFileSplitPath(path), (unsigned long long)length);
            throw KQException("Disk image is %llu bytes long, more than the 32 MiB of the largest disk (65,536 "
                              "sectors of 512 bytes).",
                              (unsigned long long)length);
        }

        uint8 header[16];
        stream.Read(header, 16);
        const sint64 clamped = std::min<sint64>(length, INT_MAX);
        const uint32 n = (uint32)(clamped - 16);
        mData.resize(n);
        if (n)
            stream.Read(mData.data(), (sint32)n);

        const QVImageFileChecksums sums = QVComputeImageFileChecksums(header, 16, mData.data(), n, kMaxSHA256Length);
        mFileCRC = sums.mCRC;
        mFileSHA256 = sums.mSHA256;
        mTimingMode = kQVDiskTimingMode_Default;

        const bool pro = header[2] == 'P' && (header[3] == '2' || header[3] == '3');
        const bool dcm = header[0] == 0xF9 || header[0] == 0xFA;
        if (dcm || (header[0] == 'A' && header[1] == 'T' && header[2] == '8' && header[3] == 'X')) {
            // Both parse the file whole and build a new data buffer.
            kqfastvector<uint8> file;
            file.resize((size_t)n + 16);
            memcpy(file.data(), header, 16);
            if (n)
                memcpy(file.data() + 16, mData.data(), n);
            if (dcm)
                ReadDCM(file.data(), file.size(), path);
            else
                ReadATX(file.data(), file.size());
        } else if (pro) {
            ReadPRO(header, header[3] == '3');
        } else if (header[0] == 0x96 && header[1] == 0x02) {
            ReadATR(n, path, header);
        } else if (length % 128 == 0) {
            // Headerless: the bytes read are the whole file, header included.
            mData.insert(mData.begin(), header, header + 16);
            ReadXFD((uint32)length);
        } else {
            throw QVInvalidDiskFormatException(path);
        }
    }

    mPath = path ? path : L"";
    mbDirty = false;
    mbLayoutChanged = false;
    mbHasSource = true;
    mFileLength = length;
    if (!path || (name && !KQFileIsPathEqual(name, path)))
        mImageFormat = kQVDiskImageFormat_None;
}

bool QVDiskImage::ReadShortDCM(IKQRandomAccessStream& stream, sint64 length, const wchar_t* path) {
    // An empty DCM disk is five bytes: shorter than any header the other formats have.
    uint8 file[16];
    stream.Read(file, (sint32)length);
    if (file[0] != 0xF9 && file[0] != 0xFA) {
        // The other formats read their header from the start.
        stream.Seek(0);
        return false;
    }
    mTimingMode = kQVDiskTimingMode_Default;
    ReadDCM(file, (size_t)length, path);
    return true;
}

void QVDiskImage::SetPath(const wchar_t* path, QVDiskImageFormat format) {
    mPath = path ? path : L"";
    mImageFormat = format;
    mbHasSource = true;
    mbDirty = true;
    mbLayoutChanged = true;
}

void QVDiskImage::CheckSave(QVDiskImageFormat format) const {
    const auto eachVirtualSector = [this](auto&& test) {
        for (const QVDiskVirtualSectorInfo& vs : mVirtSectors) {
            if (!test(vs.mNumPhysSectors))
                return false;
        }
        return true;
    };
    const auto exactlyOneCopy = [&] { return eachVirtualSector([](uint32 n) { return n == 1; }); };
    const auto unsupportedGeometry = [] {
        throw KQException("Cannot save disk image: disk geometry is not supported.");
    };
    const auto phantomOrMissing = [] {
        throw KQException("Cannot save disk image: disk contains phantom or missing sectors.");
    };

    const uint32 count = (uint32)mVirtSectors.size();
    const uint32 boot = std::min(mBootSectorCount, count);
    const uint64 dataLength = (uint64)boot * 128 + (uint64)(count - boot) * mSectorSize;

    switch (format) {
        case kQVDiskImageFormat_ATR:
        case kQVDiskImageFormat_XFD:
            if (!exactlyOneCopy())
                phantomOrMissing();
            // ATR counts its data in 24 bits of 16-byte paragraphs; files beyond that are not
            // read back, in either format.
            if ((format == kQVDiskImageFormat_ATR ? dataLength : (uint64)count * mSectorSize) > 0xFFFFFF0)
                unsupportedGeometry();
            break;
        case kQVDiskImageFormat_P2:
        case kQVDiskImageFormat_P3:
            // A record has room for five phantom numbers.
            if (!eachVirtualSector([](uint32 n) { return n <= 6; }))
                throw KQException("Cannot save disk image: disk contains too many phantom sectors.");
            break;
        case kQVDiskImageFormat_ATX:
            if (mSectorSize != 128 && !(g_QVCVDiskATXFullSectorSupport && mSectorSize <= 1024))
                unsupportedGeometry();
            // Sector and track numbers are single bytes and the reader infers the sectors per
            // track from track 0: anything else reloads scrambled.
            if (InferATXSectorsPerTrack() == 0)
                unsupportedGeometry();
            break;
        case kQVDiskImageFormat_DCM:
            if (!((count == 720 || count == 1040) && mSectorSize == 128) && !(count == 720 && mSectorSize == 256))
                unsupportedGeometry();
            if (!exactlyOneCopy())
                phantomOrMissing();
            break;
        default:
            throw KQException("Invalid disk image format type specified.");
    }

    const bool checkStatus = format != kQVDiskImageFormat_P2 && format != kQVDiskImageFormat_P3 &&
                             format != kQVDiskImageFormat_ATX;
    const bool checkWeak = format != kQVDiskImageFormat_ATX;
    const bool sizes128or256 = format == kQVDiskImageFormat_XFD || format == kQVDiskImageFormat_DCM;
    const bool size128 = format == kQVDiskImageFormat_P2 || format == kQVDiskImageFormat_P3;

    // Free slots keep what a removed copy had; only the sectors on the disk count.
    for (const PhysSectorInfo& ps : mPhysSectors) {
        if (ps.mVirtualSector == 0xFFFFFFFF)
            continue;
        if (checkStatus && ps.mFDCStatus != 0xFF)
            throw KQException("Cannot save disk image: disk contains sector errors.");
        if (checkWeak && ps.mWeakDataOffset >= 0)
            throw KQException("Cannot save disk image: disk contains weak data sectors.");
        if ((sizes128or256 && ps.mPhysicalSize != 128 && ps.mPhysicalSize != 256) ||
            (size128 && ps.mPhysicalSize != 128))
            throw KQException("Cannot save disk image: disk contains an unsupported sector size.");
    }
}

void QVDiskImage::Save(const wchar_t* path, QVDiskImageFormat format) {
    if (format == kQVDiskImageFormat_None)
        throw KQException("Invalid disk image format type specified.");
    CheckSave(format);

    PhysTable copy(mPhysSectors);
    for (PhysSectorInfo& ps : copy) {
        ps.mDiskOffset = -1;
        ps.mbDirty = false;
    }

    // The view writes a new file that replaces the old one only at Commit: a failure on the
    // way leaves the previous file as it was.
    kqrefptr<QVVFSFileView> view = QVOpenImageFileView(path, true);

    IKQRandomAccessStream& stream = view->GetStream();
    switch (format) {
        case kQVDiskImageFormat_ATR:
            WriteATR(stream, copy);
            break;
        case kQVDiskImageFormat_XFD:
            WriteXFD(stream, copy);
            break;
        case kQVDiskImageFormat_DCM:
            WriteDCM(stream, copy);
            break;
        case kQVDiskImageFormat_ATX:
            WriteATX(stream, copy);
            break;
        default:
            WritePRO(stream, copy, format == kQVDiskImageFormat_P3);
            break;
    }
    const sint64 written = stream.Length();
    view->Commit();

    mPhysSectors.swap(copy);
    mPath = path;
    mbDirty = false;
    mbLayoutChanged = false;
    mbHasSource = true;
    mImageFormat = format;
    mFileLength = written;
}

void QVDiskImage::Flush() {
    if (!mbDirty)
        return;
    if (!mbHasSource || mImageFormat == kQVDiskImageFormat_None)
        throw KQException("The current disk image does not have an updatable source file.");

    const KQStringW path(mPath);
    if (mbLayoutChanged) {
        Save(path.c_str(), mImageFormat);
        return;
    }

    kqfastvector<uint32> dirty;
    for (uint32 i = 0, n = (uint32)mPhysSectors.size(); i < n; ++i) {
        const PhysSectorInfo& ps = mPhysSectors[i];
        if (!ps.mbDirty || ps.mVirtualSector == 0xFFFFFFFF)
            continue;
        if (ps.mDiskOffset < 0) {
            Save(path.c_str(), mImageFormat);
            return;
        }
        dirty.push_back(i);
    }

    if (!dirty.empty())
        FlushInPlace(dirty);
    mbDirty = false;
}

void QVDiskImage::FlushInPlace(const kqfastvector<uint32>& dirty) {
    const KQStringW path(mPath);
    {
        kqrefptr<QVVFSFileView> view = QVOpenImageFileView(path.c_str(), true, true);

        IKQRandomAccessStream& stream = view->GetStream();
        if (stream.Length() == mFileLength) {
            kqfastvector<uint32> order(dirty);
            std::sort(order.begin(), order.end(), [this](uint32 a, uint32 b) {
                return mPhysSectors[a].mDiskOffset < mPhysSectors[b].mDiskOffset;
            });

            KQBufferedWriteStream out(&stream, 65536);
            for (uint32 i : order) {
                const PhysSectorInfo& ps = mPhysSectors[i];
                out.Seek(ps.mDiskOffset);
                out.Write(mData.data() + ps.mOffset, ps.mImageSize);
            }
            out.Flush();
            view->Commit();

            // Only now is every sector on the disk: a failure above keeps them all dirty.
            for (uint32 i : order)
                mPhysSectors[i].mbDirty = false;
            return;
        }
    }

    // Another file sits at the path now (or this one was changed behind our back): writing
    // sectors at our offsets would damage it.
    Save(path.c_str(), mImageFormat);
}

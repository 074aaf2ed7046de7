#include <devices/storage/harddisk.h>

#include <base/exception.h>
#include <base/hash.h>
#include <base/path.h>
#include <base/text.h>
#include <core/devicedefinitions.h>
#include <core/propertyset.h>
#include <devices/storage/vhdimage.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#if defined(__linux__)
#include <linux/fs.h>
#endif

uint32 QVIDESectorsFromBytes(uint64 bytes) {
    return (uint32)std::min<uint64>(bytes / IQVBlockDevice::kSectorSize, 0xFFFFFFFFu);
}

namespace harddisk_impl {

// The byte size of an open host disk node by the platform's disk-information requests, the
// end-of-file offset when they fail; negative when neither works.
sint64 MeasureNode(int fd) {
#if defined(__linux__)
    uint64 bytes64 = 0;
    if (ioctl(fd, BLKGETSIZE64, &bytes64) == 0 && (sint64)bytes64 >= 0)
        return (sint64)bytes64;
    unsigned long blocks = 0;
    int blockSize = 0;
    if (ioctl(fd, BLKGETSIZE, &blocks) == 0 && ioctl(fd, BLKSSZGET, &blockSize) == 0) {
        // BLKGETSIZE counts 512-byte units whatever the logical block size.
        const sint64 size = (sint64)blocks * 512;
        if (size >= 0 && blockSize > 0)
            return size;
    }
#endif
    return (sint64)lseek(fd, 0, SEEK_END);
}

int OpenNode(const wchar_t* path) {
    const KQStringA u8 = KQTextWToU8(KQStringSpanW(path, wcslen(path)));
    return open(u8.c_str(), O_RDONLY | O_CLOEXEC);
}

}  // namespace harddisk_impl

// ---- common ------------------------------------------------------------------------------------

void* QVHardDiskDevice::AsInterface(uint32 id) {
    if (id == IQVBlockDevice::kTypeID)
        return static_cast<IQVBlockDevice*>(this);
    return QVDevice::AsInterface(id);
}

void QVHardDiskDevice::GetSettingsBlurb(KQStringW& text) {
    text = KQStringW(KQFileSplitPathRightSpan(KQStringSpanW(mPath.c_str(), mPath.size())));
}

uint32 QVHardDiskDevice::GetSerialNumber() const { return KQHashString32I(mPath.c_str()); }

// ---- raw image ---------------------------------------------------------------------------------

QVIDERawImage::~QVIDERawImage() { mFile.close(); }

void QVIDERawImage::Init(const wchar_t* path, bool writable, bool solidState, uint32 sectors, uint32 cylinders,
                         uint32 heads, uint32 sectorsPerTrack) {
    mFile.close();
    mPath = path;
    if (writable)
        mFile.open(path, nsKQFile::kReadWrite | nsKQFile::kDenyWrite | nsKQFile::kOpenAlways);
    else
        mFile.open(path, nsKQFile::kRead | nsKQFile::kDenyWrite | nsKQFile::kOpenExisting);
    mbReadOnly = !writable;
    mFileSectors = QVIDESectorsFromBytes((uint64)mFile.size());
    mConfiguredSectors = sectors;
    mbSolidState = solidState;
    const bool hasGeometry = cylinders && heads && sectorsPerTrack;
    mCylinders = hasGeometry ? cylinders : 0;
    mHeads = hasGeometry ? heads : 0;
    mSectorsPerTrack = hasGeometry ? sectorsPerTrack : 0;
}

void QVIDERawImage::GetDeviceInfo(QVDeviceInfo& info) { info.mpDef = QVGetBuiltInDeviceDefinition("hdrawimage"); }

void QVIDERawImage::GetSettings(QVPropertySet& settings) {
    settings.SetString("path", mPath.c_str());
    settings.SetBool("write_enabled", !mbReadOnly);
    settings.SetBool("solid_state", mbSolidState);
    settings.SetUint32("sectors", mConfiguredSectors);
    settings.SetUint32("cylinders", mCylinders);
    settings.SetUint32("heads", mHeads);
    settings.SetUint32("sectors_per_track", mSectorsPerTrack);
}

void QVIDERawImage::Shutdown() { mFile.close(); }

uint32 QVIDERawImage::GetSectorCount() const { return std::max(mFileSectors, mConfiguredSectors); }

QVBlockDeviceGeometry QVIDERawImage::GetGeometry() const {
    return {mSectorsPerTrack, mHeads, mCylinders, mbSolidState};
}

void QVIDERawImage::ReadSectors(void* dst, uint32 lba, uint32 count) {
    mFile.seek((sint64)lba * kSectorSize);
    const sint32 want = (sint32)(count * kSectorSize);
    const sint32 got = std::max<sint32>(mFile.readData(dst, want), 0);
    if (got < want)
        memset((char*)dst + got, 0, (size_t)(want - got));
}

void QVIDERawImage::WriteSectors(const void* src, uint32 lba, uint32 count) {
    mFile.seek((sint64)lba * kSectorSize);
    mFile.write(src, (sint32)(count * kSectorSize));
    const uint64 end = (uint64)lba + count;
    if (end > mFileSectors)
        mFileSectors = (uint32)std::min<uint64>(end, 0xFFFFFFFFu);
}

// ---- host disk ---------------------------------------------------------------------------------

QVIDEPhysicalDisk::~QVIDEPhysicalDisk() {
    CloseNode();
    free(mpBounce);
}

void QVIDEPhysicalDisk::CloseNode() {
    if (mFD >= 0)
        close(mFD);
    mFD = -1;
}

void QVIDEPhysicalDisk::Init(const wchar_t* path) {
    CloseNode();
    mPath = path;
    mFD = harddisk_impl::OpenNode(path);
    if (mFD < 0)
        throw KQException("Cannot open physical disk %ls: %s", path, strerror(errno));
    if (!mpBounce) {
        mpBounce = aligned_alloc(4096, kBounceSize);
        if (!mpBounce) {
            CloseNode();
            throw KQAllocationFailedException();
        }
    }
    errno = 0;
    const sint64 size = harddisk_impl::MeasureNode(mFD);
    if (size < 512) {
        const int err = errno;
        CloseNode();
        throw KQException("Cannot get size of physical disk %ls: %s", path, strerror(err));
    }
    // A node of 2 TiB or more reports the largest count instead of its size modulo 2 TiB.
    mSectorCount = QVIDESectorsFromBytes((uint64)size);
}

void QVIDEPhysicalDisk::GetDeviceInfo(QVDeviceInfo& info) {
    info.mpDef = QVGetBuiltInDeviceDefinition("hdphysdisk");
}

void QVIDEPhysicalDisk::GetSettings(QVPropertySet& settings) { settings.SetString("path", mPath.c_str()); }

void QVIDEPhysicalDisk::Shutdown() { CloseNode(); }

void QVIDEPhysicalDisk::ReadSectors(void* dst, uint32 lba, uint32 count) {
    if (mFD < 0)
        throw KQException("Physical disk not open.");
    uint64 offset = (uint64)lba * kSectorSize;
    uint64 remaining = (uint64)count * kSectorSize;
    char* out = (char*)dst;
    while (remaining) {
        const size_t piece = (size_t)std::min<uint64>(remaining, kBounceSize);
        ssize_t got;
        do {
            got = pread(mFD, mpBounce, piece, (off_t)offset);
        } while (got < 0 && errno == EINTR);
        if (got < 0)
            throw KQException("Error reading from physical disk: %s.", strerror(errno));
        if (got == 0)
            throw KQException("Unexpected EOF reading from physical disk.");
        memcpy(out, mpBounce, (size_t)got);
        out += got;
        offset += (uint64)got;
        remaining -= (uint64)got;
    }
}

bool QVIDEIsPhysicalDiskPath(const wchar_t* path) {
    if (!path)
        return false;
    const KQStringA u8 = KQTextWToU8(KQStringSpanW(path, wcslen(path)));
    return u8.size() >= 5 && !strncmp(u8.c_str(), "/dev/", 5);
}

sint64 QVIDEGetPhysicalDiskSize(const wchar_t* path) {
    const int fd = harddisk_impl::OpenNode(path);
    if (fd < 0)
        return -1;
    const sint64 size = harddisk_impl::MeasureNode(fd);
    close(fd);
    return size < 0 ? -1 : size;
}

// ---- factories ---------------------------------------------------------------------------------

namespace harddisk_impl {

template<class T, class InitFn>
bool CreateBlockDevice(IQVDevice** device, InitFn&& init) {
    kqrefptr<T> dev(new T);
    init(*dev);
    *device = dev.release();
    return true;
}

}  // namespace harddisk_impl

bool QVCreateDeviceHardDiskRawImage(const QVPropertySet& settings, IQVDevice** device) {
    return harddisk_impl::CreateBlockDevice<QVIDERawImage>(device, [&](QVIDERawImage& dev) {
        dev.Init(settings.GetString("path", L""), settings.GetBool("write_enabled", false),
                 settings.GetBool("solid_state", false), settings.GetUint32("sectors", 0),
                 settings.GetUint32("cylinders", 0), settings.GetUint32("heads", 0),
                 settings.GetUint32("sectors_per_track", 0));
    });
}

bool QVCreateDeviceHardDiskPhysical(const QVPropertySet& settings, IQVDevice** device) {
    return harddisk_impl::CreateBlockDevice<QVIDEPhysicalDisk>(
        device, [&](QVIDEPhysicalDisk& dev) { dev.Init(settings.GetString("path", L"")); });
}

bool QVCreateDeviceHardDiskVHDImage(const QVPropertySet& settings, IQVDevice** device) {
    return harddisk_impl::CreateBlockDevice<QVIDEVHDImage>(device, [&](QVIDEVHDImage& dev) {
        dev.Init(settings.GetString("path", L""), settings.GetBool("write_enabled", false),
                 settings.GetBool("solid_state", false));
    });
}

bool QVCreateDeviceHardDisk(const QVPropertySet& settings, IQVDevice** device) {
    const wchar_t* path = settings.GetString("path", L"");
    if (QVIDEIsPhysicalDiskPath(path))
        return QVCreateDeviceHardDiskPhysical(settings, device);
    const size_t len = wcslen(path);
    if (len > 4 && !wcscasecmp(path + len - 4, L".vhd"))
        return QVCreateDeviceHardDiskVHDImage(settings, device);
    return QVCreateDeviceHardDiskRawImage(settings, device);
}

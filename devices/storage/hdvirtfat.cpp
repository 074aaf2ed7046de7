#include <devices/storage/hdvirtfat.h>

#include <base/directory.h>
#include <base/exception.h>
#include <base/hash.h>
#include <base/path.h>
#include <core/devicedefinitions.h>
#include <core/logchannel.h>
#include <core/propertyset.h>
#include <sio/diskvirtualfolder.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

namespace {

constexpr uint32 kVFATSector = 512;
constexpr uint32 kVFATClusterSectors = 8;
constexpr uint32 kVFATClusterBytes = kVFATSector * kVFATClusterSectors;
constexpr uint32 kVFATVolumeStart = 8;  // device sectors before the volume
constexpr uint32 kVFATMaxFiles = 1000000;
constexpr uint32 kVFATFAT16ClusterLimit = 65500;
constexpr uint32 kVFATFAT32BadCluster = 0x0FFFFFF7;
constexpr uint32 kVFATFAT32MaxRootEntries = 65536;
constexpr uint32 kVFATFAT16RootSectors = 32;

void VFATPut16(uint8* p, uint32 v) {
    p[0] = (uint8)v;
    p[1] = (uint8)(v >> 8);
}

void VFATPut32(uint8* p, uint32 v) {
    VFATPut16(p, v);
    VFATPut16(p + 2, v >> 16);
}

bool VFATIsShortChar(uint32 c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c < 0x80 && strchr("!#$%&'()-.^_`{}~@", (int)c));
}

uint8 VFATChecksum(const uint8* name) {
    uint8 sum = 0;
    for (int i = 0; i < 11; ++i)
        sum = (uint8)(((sum & 1) << 7) + (sum >> 1) + name[i]);
    return sum;
}

// A host date as FAT date and time words and the 10-ms field.
struct VFATStamp {
    uint16 mDate;
    uint16 mTime;
    uint8 mTenMs;
};

VFATStamp VFATMakeStamp(const KQDate& date) {
    const KQExpandedDate d = KQGetLocalDate(date);
    const uint32 year = std::clamp<uint32>(d.mYear, 1980, 2107);
    VFATStamp s;
    s.mDate = (uint16)(((year - 1980) << 9) | ((uint32)d.mMonth << 5) | d.mDay);
    s.mTime = (uint16)(((uint32)d.mHour << 11) | ((uint32)d.mMinute << 5) | (d.mSecond / 2u));
    s.mTenMs = (uint8)(((d.mSecond & 1) ? 100 : 0) + d.mMilliseconds / 10);
    return s;
}

// Root directory entries a file takes: its long-name entries and the short one.
uint32 VFATEntriesFor(const QVBlockDeviceVFAT32::FileEntry& f) {
    return f.mbLongName ? (uint32)(f.mLongName.size() + 12) / 13 + 1 : 1;
}

// Counts the ~N tail of a short name up: ~1 ... ~9, ~10 ... ~99, ~100 ...; position 0 stays.
void VFATNextTail(uint8* name, uint32& tilde) {
    for (uint32 i = 7; i > tilde; --i) {
        if (name[i] < '9') {
            ++name[i];
            return;
        }
        name[i] = '0';
    }
    if (tilde > 1)
        --tilde;
    name[tilde] = '~';
    name[tilde + 1] = '1';
    for (uint32 i = tilde + 2; i < 8; ++i)
        name[i] = '0';
}

void VFATAddLongName(std::vector<uint8>& dir, const QVBlockDeviceVFAT32::FileEntry& f) {
    std::u16string units = f.mLongName;
    if (units.size() % 13) {
        units.push_back(0);
        while (units.size() % 13)
            units.push_back(0xFFFF);
    }
    const uint32 count = (uint32)units.size() / 13;
    const uint8 sum = VFATChecksum(f.mShortName);
    static constexpr uint8 kOffsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    for (uint32 k = count; k >= 1; --k) {
        uint8 e[32] = {};
        e[0] = (uint8)(k | (k == count ? 0x40 : 0));
        e[11] = 0x0F;
        e[13] = sum;
        for (uint32 j = 0; j < 13; ++j)
            VFATPut16(e + kOffsets[j], units[(k - 1) * 13 + j]);
        dir.insert(dir.end(), e, e + 32);
    }
}

}  // namespace

QVBlockDeviceVFAT32::QVBlockDeviceVFAT32(bool fat16) : mbFAT16(fat16), mVolume(new Volume) {
    mbSaveStateAgnostic = true;
}

QVBlockDeviceVFAT32::~QVBlockDeviceVFAT32() = default;

void QVBlockDeviceVFAT32::GetDeviceInfo(QVDeviceInfo& info) {
    info.mpDef = QVGetBuiltInDeviceDefinition(mbFAT16 ? "hdvirtfat16" : "hdvirtfat32");
}

void QVBlockDeviceVFAT32::GetSettingsBlurb(KQStringW& text) {
    text = mPath;
}

void QVBlockDeviceVFAT32::GetSettings(QVPropertySet& settings) {
    settings.SetString("path", mPath.c_str());
}

bool QVBlockDeviceVFAT32::SetSettings(const QVPropertySet& settings) {
    mPath = settings.GetString("path", L"");
    return false;
}

void QVBlockDeviceVFAT32::Init() {
    mSerial = KQHashString32I(mPath.c_str());
    mVolume = BuildVolume();
}

void QVBlockDeviceVFAT32::RescanDynamicDisk() {
    std::unique_ptr<Volume> v = BuildVolume();
    CloseHostFile();
    mVolume = std::move(v);
}

void QVBlockDeviceVFAT32::CloseHostFile() {
    if (mHostFile.isOpen())
        mHostFile.closeNT();
    mOpenFileIndex = -1;
    mFilePosition = -1;
}

std::unique_ptr<QVBlockDeviceVFAT32::Volume> QVBlockDeviceVFAT32::BuildVolume() const {
    std::unique_ptr<Volume> v(new Volume);
    BuildDirectory(*v);
    AutoSizeVolume(*v);
    FormatVolume(*v);
    return v;
}

void QVBlockDeviceVFAT32::BuildDirectory(Volume& v) const {
    v.mFiles.clear();
    v.mBoundaries.clear();
    v.mRootDirectory.assign(32, 0);
    memcpy(v.mRootDirectory.data(), "NO NAME    ", 11);
    v.mRootDirectory[11] = 0x08;
    v.mRootCluster = 2;
    if (mPath.empty())
        return;

    std::set<std::string> taken;
    const auto key = [](const uint8* name) { return std::string((const char*)name, 11); };
    uint32 next = 2;
    uint32 rootEntries = 1;
    const KQStringW search = KQMakePath(mPath.c_str(), L"*");
    for (KQDirectoryIterator it(search.c_str()); v.mFiles.size() < kVFATMaxFiles && it.Next();) {
        if (it.IsDirectory() || !it.ResolveLinkSize())
            continue;
        if (it.GetSize() > 0xFFFFFFFF) {
            // FAT sizes have 32 bits: such a file cannot be shown whole.
            g_QVLCVDisk("Skipping \"%ls\": files of 4 GiB or more do not fit a FAT volume\n", it.GetName().c_str());
            continue;
        }
        FileEntry f{};
        f.mHostName = it.GetName();
        f.mSize = (uint32)it.GetSize();
        const uint32 clusters = (uint32)(((uint64)f.mSize + kVFATClusterBytes - 1) / kVFATClusterBytes);
        if (mbFAT16 && kVFATFAT16ClusterLimit - std::min(next, kVFATFAT16ClusterLimit) < clusters)
            break;

        memset(f.mShortName, ' ', 11);
        bool inExtension = false;
        bool extensionEnded = false;
        uint32 baseLength = 0;
        uint32 extLength = 0;
        for (const wchar_t* p = f.mHostName.c_str(); *p; ++p) {
            uint32 c = (uint32)*p;
            if (c > 0xFFFF) {
                f.mLongName.push_back((char16_t)(0xD800 + ((c - 0x10000) >> 10)));
                f.mLongName.push_back((char16_t)(0xDC00 + ((c - 0x10000) & 0x3FF)));
            } else {
                f.mLongName.push_back((char16_t)c);
            }
            if (c >= 'a' && c <= 'z') {
                c -= 32;
                f.mbLongName = true;
            } else if (!VFATIsShortChar(c)) {
                c = '_';
                f.mbLongName = true;
            }
            if (extensionEnded)
                continue;
            if (!inExtension) {
                if (c == '.') {
                    inExtension = true;
                    if (!baseLength) {
                        f.mShortName[0] = '_';
                        baseLength = 1;
                        f.mbLongName = true;
                    }
                } else if (baseLength < 8) {
                    f.mShortName[baseLength++] = (uint8)c;
                } else {
                    f.mbLongName = true;
                }
            } else if (c == '.') {
                extensionEnded = true;
            } else if (extLength < 3) {
                f.mShortName[8 + extLength++] = (uint8)c;
            } else {
                f.mbLongName = true;
            }
        }
        if (!f.mbLongName && !taken.insert(key(f.mShortName)).second)
            continue;

        if (!mbFAT16) {
            // The root directory follows the files in the data area: its entries and clusters
            // must stay below the limits of a FAT32 directory and cluster number.
            const uint64 entries = (uint64)rootEntries + VFATEntriesFor(f);
            const uint64 rootClusters = (entries * 32 + kVFATClusterBytes - 1) / kVFATClusterBytes;
            if (entries > kVFATFAT32MaxRootEntries || (uint64)next + clusters + rootClusters >= kVFATFAT32BadCluster)
                break;
            rootEntries = (uint32)entries;
        }

        f.mFirstCluster = clusters ? next : 0;
        next += clusters;
        v.mBoundaries.push_back(next);
        f.mCreationDate = it.GetCreationDate();
        f.mLastWriteDate = it.GetLastWriteDate();
        v.mFiles.push_back(std::move(f));
    }

    // Every alias tried for a name before the last one given was taken then and stays taken:
    // the next file of that name goes on from there, not from ~1 (which would be quadratic
    // in a folder of similar names).
    struct Tail {
        uint8 mName[11];
        uint32 mTilde;
    };
    std::map<std::string, Tail> lastTail;
    for (FileEntry& f : v.mFiles) {
        if (!f.mbLongName)
            continue;
        f.mShortName[6] = '~';
        f.mShortName[7] = '1';
        const auto [it, added] = lastTail.try_emplace(key(f.mShortName), Tail{{}, 6});
        Tail& tail = it->second;
        if (added)
            memcpy(tail.mName, f.mShortName, 11);
        memcpy(f.mShortName, tail.mName, 11);
        while (taken.count(key(f.mShortName)))
            VFATNextTail(f.mShortName, tail.mTilde);
        taken.insert(key(f.mShortName));
        memcpy(tail.mName, f.mShortName, 11);
    }

    for (const FileEntry& f : v.mFiles) {
        if (f.mbLongName)
            VFATAddLongName(v.mRootDirectory, f);
        uint8 e[32] = {};
        memcpy(e, f.mShortName, 11);
        const VFATStamp created = VFATMakeStamp(f.mCreationDate);
        const VFATStamp written = VFATMakeStamp(f.mLastWriteDate);
        e[13] = created.mTenMs;
        VFATPut16(e + 14, created.mTime);
        VFATPut16(e + 16, created.mDate);
        VFATPut16(e + 18, written.mDate);
        VFATPut16(e + 20, f.mFirstCluster >> 16);
        VFATPut16(e + 22, written.mTime);
        VFATPut16(e + 24, written.mDate);
        VFATPut16(e + 26, f.mFirstCluster);
        VFATPut32(e + 28, f.mSize);
        v.mRootDirectory.insert(v.mRootDirectory.end(), e, e + 32);
    }

    if (!mbFAT16) {
        v.mRootCluster = next;
        v.mBoundaries.push_back(next +
                                (uint32)((v.mRootDirectory.size() + kVFATClusterBytes - 1) / kVFATClusterBytes));
    }
}

void QVBlockDeviceVFAT32::AutoSizeVolume(Volume& v) const {
    const uint64 used = v.mBoundaries.empty() ? 0 : v.mBoundaries.back() - 2;
    uint64 count;
    if (mbFAT16) {
        const uint64 c = std::max<uint64>(used, 4096);
        count = 41 + 8 * (c + 2 * ((c + 2049) / 2048));
    } else {
        const uint64 c = std::max<uint64>(used, 65536);
        count = 24 + 8 * (c + 2 * ((c + 1025) / 1024));
    }
    v.mSectorCount = (uint32)std::min<uint64>(count, 0xFFFFFFFF);
}

void QVBlockDeviceVFAT32::FormatVolume(Volume& v) const {
    const uint32 r = (v.mSectorCount - (mbFAT16 ? 41 : 24)) / 8;
    const uint32 f = mbFAT16 ? (r + 2) / 2050 : (r + 2) / 1026;
    v.mSectorsPerFAT = 8 * f + 8;
    const uint32 fat = v.mSectorsPerFAT;

    uint8* boot = v.mReserved;
    memset(v.mReserved, 0, sizeof v.mReserved);
    boot[0] = 0xEB;
    boot[1] = mbFAT16 ? 0x3C : 0x58;
    boot[2] = 0x90;
    memcpy(boot + 3, "MSDOS5.0", 8);
    VFATPut16(boot + 11, kVFATSector);
    boot[13] = kVFATClusterSectors;
    VFATPut16(boot + 14, mbFAT16 ? 1 : 16);
    boot[16] = 2;
    VFATPut16(boot + 17, mbFAT16 ? 512 : 0);
    boot[21] = 0xF8;
    if (mbFAT16)
        VFATPut16(boot + 22, fat);
    VFATPut16(boot + 24, 63);
    VFATPut16(boot + 26, 255);
    VFATPut32(boot + 28, kVFATVolumeStart);
    VFATPut32(boot + 32, v.mSectorCount - kVFATVolumeStart);
    const uint32 serial = KQHashString32I(mPath.c_str());
    uint8* ext = boot + (mbFAT16 ? 36 : 64);
    if (!mbFAT16) {
        VFATPut32(boot + 36, fat);
        VFATPut32(boot + 44, v.mRootCluster);
        VFATPut16(boot + 48, 1);
        VFATPut16(boot + 50, 6);
    }
    ext[0] = 0x80;
    ext[2] = 0x29;
    VFATPut32(ext + 3, serial);
    memcpy(ext + 7, "NO NAME    ", 11);
    memcpy(ext + 18, mbFAT16 ? "FAT16   " : "FAT32   ", 8);
    boot[510] = 0x55;
    boot[511] = 0xAA;

    const uint32 used = v.mBoundaries.empty() ? 0 : v.mBoundaries.back() - 2;
    if (!mbFAT16) {
        uint8* info = boot + kVFATSector;
        memcpy(info, "RRaA", 4);
        memcpy(info + 484, "rrAa", 4);
        VFATPut32(info + 488, r - 2 * (f + 1) - used);
        VFATPut32(info + 492, 0xFFFFFFFF);
        info[510] = 0x55;
        info[511] = 0xAA;
        boot[2 * kVFATSector + 510] = 0x55;
        boot[2 * kVFATSector + 511] = 0xAA;
        memcpy(boot + 6 * kVFATSector, boot, 3 * kVFATSector);
        const uint32 fat1 = kVFATVolumeStart + 16;
        const uint32 root = fat1 + 2 * fat + (v.mRootCluster - 2) * kVFATClusterSectors;
        const uint32 rootEnd =
            fat1 + 2 * fat + (v.mBoundaries.back() - 2) * kVFATClusterSectors - 1;
        g_QVLCVDisk("FAT32 layout: FAT 1 at %08X, FAT 2 at %08X, root directory at %08X-%08X\n", fat1, fat1 + fat,
                    root, rootEnd);
    } else {
        const uint32 fat1 = kVFATVolumeStart + 1;
        const uint32 root = fat1 + 2 * fat;
        g_QVLCVDisk("FAT16 layout: FAT 1 at %08X, FAT 2 at %08X, root directory at %08X-%08X\n", fat1, fat1 + fat,
                    root, root + kVFATFAT16RootSectors);
    }
}

void QVBlockDeviceVFAT32::ReadFATSector(uint8* dst, uint32 fatSector) const {
    const Volume& v = *mVolume;
    const uint32 perSector = mbFAT16 ? kVFATSector / 2 : kVFATSector / 4;
    const uint32 first = fatSector * perSector;
    const uint32 end = v.mBoundaries.empty() ? 0 : v.mBoundaries.back();
    const uint32 endMark = mbFAT16 ? 0xFFFF : 0x0FFFFFFF;

    // The owner of the first cluster by bisection, then a walk along the boundaries.
    auto owner = std::upper_bound(v.mBoundaries.begin(), v.mBoundaries.end(), first);
    for (uint32 i = 0; i < perSector; ++i) {
        const uint32 c = first + i;
        uint32 value = 0;
        if (c >= 2 && c < end) {
            while (*owner <= c)
                ++owner;
            value = c + 1 == *owner ? endMark : c + 1;
        }
        if (mbFAT16)
            VFATPut16(dst + 2 * i, value);
        else
            VFATPut32(dst + 4 * i, value);
    }
    if (fatSector == 0) {
        static const uint8 kMedia[8] = {0xF8, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        memcpy(dst, kMedia, mbFAT16 ? 4 : 8);
    }
}

uint32 QVBlockDeviceVFAT32::ReadFileSectors(uint8* dst, uint32 fileIndex, uint32 first, uint32 count) {
    const FileEntry& f = mVolume->mFiles[fileIndex];
    if ((sint32)fileIndex != mOpenFileIndex) {
        CloseHostFile();
        const KQStringW path = KQMakePath(mPath.c_str(), f.mHostName.c_str());
        if (!mHostFile.tryOpen(path.c_str(), nsKQFile::kRead | nsKQFile::kOpenExisting))
            return count;
        mOpenFileIndex = (sint32)fileIndex;
        mFilePosition = 0;
    }
    const sint64 pos = (sint64)first * kVFATSector;
    if (pos != mFilePosition) {
        if (!mHostFile.seekNT(pos)) {
            mFilePosition = -1;
            return count;
        }
    }
    const sint32 got = mHostFile.readData(dst, (sint32)(count * kVFATSector));
    mFilePosition = got > 0 ? pos + got : -1;
    return count;
}

void QVBlockDeviceVFAT32::ReadSectors(void* dst, uint32 lba, uint32 count) {
    const Volume& v = *mVolume;
    uint8* out = (uint8*)dst;
    memset(out, 0, (size_t)count * kVFATSector);
    const uint32 reserved = mbFAT16 ? 1 : 16;
    const uint32 fat = v.mSectorsPerFAT;
    const uint32 rootSectors = mbFAT16 ? kVFATFAT16RootSectors : 0;
    const uint32 end = v.mBoundaries.empty() ? 2 : v.mBoundaries.back();
    const uint32 fileCount = (uint32)v.mFiles.size();

    for (uint64 l = lba, stop = (uint64)lba + count; l < stop;) {
        uint8* s = out + (l - lba) * kVFATSector;
        if (l == 0) {
            VFATPut32(s + 440, mSerial);
            s[446] = 0x80;
            s[449] = 0x24;
            s[450] = mbFAT16 ? 0x0E : 0x0C;
            s[451] = 0xFE;
            s[452] = 0xFF;
            s[453] = 0xFF;
            VFATPut32(s + 454, kVFATVolumeStart);
            VFATPut32(s + 458, v.mSectorCount - kVFATVolumeStart);
            s[510] = 0x55;
            s[511] = 0xAA;
            ++l;
            continue;
        }
        if (l < kVFATVolumeStart) {
            ++l;
            continue;
        }
        const uint64 n = l - kVFATVolumeStart;
        if (n < reserved) {
            memcpy(s, v.mReserved + n * kVFATSector, kVFATSector);
            ++l;
            continue;
        }
        if (n - reserved < 2ull * fat) {
            ReadFATSector(s, (uint32)((n - reserved) % fat));
            ++l;
            continue;
        }
        const uint64 afterFAT = n - reserved - 2ull * fat;
        if (afterFAT < rootSectors) {
            const uint64 at = afterFAT * kVFATSector;
            if (at < v.mRootDirectory.size())
                memcpy(s, v.mRootDirectory.data() + at,
                       (size_t)std::min<uint64>(kVFATSector, v.mRootDirectory.size() - at));
            ++l;
            continue;
        }

        const uint64 d = afterFAT - rootSectors;
        const uint64 c = d / kVFATClusterSectors + 2;
        if (c >= end) {
            ++l;
            continue;
        }
        const uint32 index = (uint32)(std::upper_bound(v.mBoundaries.begin(), v.mBoundaries.end(), (uint32)c) -
                                      v.mBoundaries.begin());
        const uint32 prev = index ? v.mBoundaries[index - 1] : 2;
        const uint64 within = d - (uint64)(prev - 2) * kVFATClusterSectors;
        if (index < fileCount) {
            // The run of this file's sectors inside the request, read at once.
            const uint64 fileSectors = (uint64)(v.mBoundaries[index] - prev) * kVFATClusterSectors - within;
            const uint32 run = (uint32)std::min<uint64>(fileSectors, stop - l);
            ReadFileSectors(s, index, (uint32)within, run);
            l += run;
        } else {
            const uint64 at = within * kVFATSector;
            if (at < v.mRootDirectory.size())
                memcpy(s, v.mRootDirectory.data() + at,
                       (size_t)std::min<uint64>(kVFATSector, v.mRootDirectory.size() - at));
            ++l;
        }
    }
}

void QVBlockDeviceVFAT32::WriteSectors(const void*, uint32, uint32) {
    throw KQException("Device is read-only.");
}

namespace {

bool VFATCreate(bool fat16, const QVPropertySet& settings, IQVDevice** device) {
    kqrefptr<QVBlockDeviceVFAT32> p(new QVBlockDeviceVFAT32(fat16));
    p->SetSettings(settings);
    *device = p.release();
    return true;
}

}  // namespace

bool QVCreateDeviceBlockDevVFAT16(const QVPropertySet& settings, IQVDevice** device) {
    return VFATCreate(true, settings, device);
}

bool QVCreateDeviceBlockDevVFAT32(const QVPropertySet& settings, IQVDevice** device) {
    return VFATCreate(false, settings, device);
}

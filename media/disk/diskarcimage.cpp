// ARC archives loaded as disks: a new SpartaDOS disk just large enough for the archive's
// members, holding a copy of each. The result has no file format of its own and is never
// written back over the archive.
#include <media/disk/diskfsarc.h>
#include <media/disk/diskimagestore.h>

#include <base/exception.h>
#include <base/path.h>
#include <base/refcount.h>
#include <base/text.h>

namespace diskarcimage {

// Calls fn(info) for each root entry, ending the enumeration if fn throws.
template<class Fn>
void ForEachARCRootEntry(IQVDiskFS& fs, Fn&& fn) {
    QVDiskFSEntryInfo info;
    QVDiskFSFindHandle h = fs.FindFirst(0, info);
    if (!h)
        return;
    try {
        do {
            fn(info);
        } while (fs.FindNext(h, info));
    } catch (...) {
        fs.FindEnd(h);
        throw;
    }
    fs.FindEnd(h);
}

// SpartaDOS disk sectors for the archive's members: their data and sector maps, the root
// directory and its map, the boot sectors and the bitmap. A member that declares more than a
// member may hold is refused here, before anything is sized from it, by its name and size.
uint64 EstimateARCDiskSectors(IQVDiskFS& arc, uint64& declared) {
    uint64 dataSectors = 0;
    uint64 mapSectors = 0;
    uint64 files = 0;
    declared = 0;
    ForEachARCRootEntry(arc, [&](const QVDiskFSEntryInfo& info) {
        if (info.mBytes > QVDiskFSARC::kMaxMemberSize)
            throw KQException("The file \"%s\" in the ARC archive declares %u bytes, more than the 16 MiB an ARC "
                              "member may hold.",
                              info.mFileName.c_str(), (unsigned)info.mBytes);
        declared += info.mBytes;
        const uint64 d = ((uint64)info.mBytes + 127) / 128;
        dataSectors += d;
        mapSectors += (d + 59) / 60;
        ++files;
    });
    const uint64 dirSectors = (23 * files + 150) / 128;
    const uint64 base = dataSectors + mapSectors + dirSectors + (dirSectors + 59) / 60 + 3;

    uint64 bitmap = 0;
    while ((base + bitmap) / 1024 >= bitmap)
        bitmap = (base + bitmap) / 1024 + 1;
    return base + bitmap;
}

}  // namespace diskarcimage

void QVDiskImage::ReadARC(IKQRandomAccessStream& stream, const wchar_t* path) {
    kqautoptr<QVDiskFSARC> arc(QVDiskMountImageARC(stream, path));

    uint64 declared = 0;
    const uint64 needed = diskarcimage::EstimateARCDiskSectors(*arc, declared);
    // SpartaDOS sector numbers are 16 bits wide.
    if (needed > 65535)
        throw KQException("The files in the ARC archive declare %llu bytes, more than a SpartaDOS disk of 65,535 "
                          "sectors holds.",
                          (unsigned long long)declared);
    const uint32 count = needed < 720 ? 720 : needed < 1040 ? 1040 : needed <= 1440 ? 1440 : (uint32)needed;
    Init(count, 3, 128);

    const KQStringA volumeName = path ? KQTextWToA(KQStringSpanW(KQFileSplitPath(path))) : KQStringA();
    kqautoptr<IQVDiskFS> sdx(QVDiskFormatImageSDX2(this, path ? volumeName.c_str() : nullptr));

    kqfastvector<uint8> data;
    diskarcimage::ForEachARCRootEntry(*arc, [&](const QVDiskFSEntryInfo& info) {
        arc->ReadFile(info.mKey, data);
        const QVDiskFSKey key = sdx->WriteFile(0, info.mFileName.c_str(), data.data(), (uint32)data.size());
        if (info.mbDateValid)
            sdx->SetFileTimestamp(key, info.mDate);
    });
    sdx->Flush();

    mPath = path ? path : L"";
    mbHasSource = true;
    mImageFormat = kQVDiskImageFormat_None;
    RecomputeGeometry();
}

// libFuzzer target for the file systems inside disk images (QVDiskMountImage, reading,
// Validate, and changes to volumes that validate clean).
//
// Not part of the CMake build: fuzz/build.sh compiles it with the media sources against the
// clang-built libraries into build-fuzz/diskfs_fuzz, seeded in build-fuzz/diskfs_corpus. Run:
//   build-fuzz/diskfs_fuzz -max_total_time=600 -max_len=1400 -len_control=0 -rss_limit_mb=2048 -timeout=10 build-fuzz/diskfs_corpus
//
// Input: byte 0 picks the geometry (bits 0-1: 720 x 128, 1,040 x 128, 65,535 x 256,
// 720 x 256) and a fresh format to start from (bits 2-4: none, DOS 2, MyDOS, SpartaDOS, DOS 1,
// DOS 3, CP/M),
// byte 1 the number of sector patches; each patch is a 16-bit sector number and 128 bytes
// written over the start of that sector; the bytes after the patches drive up to ten changes.
// The volume is mounted, every file of the tree is read, Validate runs; a volume that
// validates clean gets the changes, is flushed and must validate clean again. Any input must
// end without a fault, a leak, a hang (the timeout catches loops) or a dirty validation.
#include <media/disk/diskfs.h>
#include <media/disk/diskimage.h>

#include <base/exception.h>
#include <base/refcount.h>
#include <base/vector.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void Check(bool condition) {
    if (!condition)
        abort();
}

struct Walk {
    explicit Walk(IQVDiskFS& fileSystem) : fs(fileSystem) {}

    IQVDiskFS& fs;
    uint32 budget = 4000;
    std::vector<QVDiskFSKey> files;
    std::vector<QVDiskFSKey> dirs{0};

    void Dir(QVDiskFSKey dir, int depth) {
        if (depth > 8)
            return;
        std::vector<QVDiskFSEntryInfo> entries;
        QVDiskFSEntryInfo info;
        QVDiskFSFindHandle h = fs.FindFirst(dir, info);
        if (!h)
            return;
        try {
            do {
                if (!budget--)
                    break;
                entries.push_back(info);
            } while (fs.FindNext(h, info));
        } catch (...) {
            fs.FindEnd(h);
            throw;
        }
        fs.FindEnd(h);
        for (const QVDiskFSEntryInfo& e : entries) {
            if (e.mbIsDirectory) {
                dirs.push_back(e.mKey);
                try {
                    Dir(e.mKey, depth + 1);
                } catch (const QVDiskFSException&) {
                }
                continue;
            }
            files.push_back(e.mKey);
            kqfastvector<uint8> data;
            try {
                fs.ReadFile(e.mKey, data);
            } catch (const QVDiskFSException&) {
            }
        }
    }
};

bool Clean(IQVDiskFS& fs) {
    QVDiskFSValidationReport report;
    return fs.Validate(report);
}

void Change(IQVDiskFS& fs, const uint8* ops, size_t n) {
    static const std::vector<uint8> kData = [] {
        std::vector<uint8> v(64 * 4096 + 4096);
        for (size_t i = 0; i < v.size(); ++i)
            v[i] = (uint8)(i * 31 + (i >> 9));
        return v;
    }();
    for (size_t i = 0; i + 2 < n && i < 30; i += 3) {
        Walk w(fs);
        try {
            w.Dir(0, 0);
        } catch (const QVDiskFSException&) {
        }
        const uint8 op = ops[i], a = ops[i + 1], b = ops[i + 2];
        const QVDiskFSKey dir = w.dirs[a % w.dirs.size()];
        const std::string name = "N" + std::to_string(a) + "." + std::to_string(b % 100);
        try {
            switch (op & 3) {
                case 0:
                    fs.WriteFile(dir, name.c_str(), kData.data(), (uint32)b * 97 % 4096 + (op >> 2) * 4096);
                    break;
                case 1:
                    if (!w.files.empty())
                        fs.DeleteFile(w.files[b % w.files.size()]);
                    break;
                case 2:
                    if (!w.files.empty())
                        fs.RenameFile(w.files[b % w.files.size()], name.c_str());
                    break;
                case 3:
                    fs.CreateDir(dir, name.c_str());
                    break;
            }
        } catch (const QVDiskFSException&) {
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    static const uint32 kCounts[4] = {720, 1040, 65535, 720};
    static const uint32 kSizes[4] = {128, 128, 256, 256};
    const uint32 count = kCounts[data[0] & 3];
    const uint32 sectorSize = kSizes[data[0] & 3];
    const uint32 format = (data[0] >> 2) & 7;
    const uint32 patches = data[1];
    size_t pos = 2;

    IQVDiskImage* raw = nullptr;
    QVCreateDiskImage(count, 3, sectorSize, &raw);
    kqrefptr<IQVDiskImage> image(raw);
    raw->Release();

    try {
        kqautoptr<IQVDiskFS> fresh;
        switch (format) {
            case 1:
                fresh = QVDiskFormatImageDOS2(image);
                break;
            case 2:
                fresh = QVDiskFormatImageMyDOS(image);
                break;
            case 3:
                fresh = QVDiskFormatImageSDX2(image, "FUZZ");
                break;
            case 4:
                fresh = QVDiskFormatImageDOS1(image);
                break;
            case 5:
                fresh = QVDiskFormatImageDOS3(image);
                break;
            case 6: {
                // A blank CP/M disk: the boot signature and a directory of free entries, stored
                // complemented.
                uint8 sector[256] = {0xF3, 0x22, 0x55, 0x7F};
                image->WriteVirtualSector(0, sector, 128);
                memset(sector, 0x1A, sizeof sector);
                for (uint32 s = 36; s < 44 && s < count; ++s)
                    image->WriteVirtualSector(s, sector, sectorSize);
                break;
            }
        }
        if (fresh)
            fresh->Flush();
    } catch (const KQException&) {
    }

    for (uint32 p = 0; p < patches && pos + 130 <= size; ++p, pos += 130) {
        const uint32 sector = data[pos] + ((uint32)data[pos + 1] << 8);
        if (sector >= 1 && sector <= count)
            image->WriteVirtualSector(sector - 1, data + pos + 2, 128);
    }

    kqautoptr<IQVDiskFS> fs;
    try {
        fs = QVDiskMountImage(image, false);
    } catch (const KQException&) {
        return 0;
    }
    if (!fs)
        return 0;

    try {
        Walk w(*fs);
        w.Dir(0, 0);
    } catch (const QVDiskFSException&) {
    }

    bool clean = false;
    try {
        clean = Clean(*fs);
    } catch (const QVDiskFSException&) {
        return 0;
    }
    if (!clean || fs->IsReadOnly())
        return 0;

    Change(*fs, data + pos, size - pos);
    fs->Flush();
    Check(Clean(*fs));

    // What was flushed mounts again and still validates clean.
    kqautoptr<IQVDiskFS> again(QVDiskMountImage(image, true));
    Check(again && Clean(*again));
    return 0;
}

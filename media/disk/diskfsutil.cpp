// Directory scans, tree copies with renaming, volume summaries, size estimates per DOS and the
// recursive expansion of ARC archives, all through IQVDiskFS.
#include <media/disk/diskfsarc.h>
#include <media/disk/diskfsutil.h>

#include <base/refcount.h>
#include <base/stream.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <unordered_set>
#include <vector>

// Works on any mounted volume through IQVDiskFS, with key 0 as the root directory. A scan owns one
// find handle and one entry buffer that its iterators share, so a reference to an entry holds only
// until the scan advances. Tree operations record the directories already entered, so entries that
// form a cycle cannot loop them. The size estimates add up sectors during such a walk, while
// archive expansion lists a directory first and changes it afterwards.
QVDiskFSDirScan::QVDiskFSDirScan(IQVDiskFS& fs, QVDiskFSKey directory) : mFS(fs) {
    mHandle = fs.FindFirst(directory, mInfo);
}

QVDiskFSDirScan::~QVDiskFSDirScan() {
    if (mHandle)
        mFS.FindEnd(mHandle);
}

bool QVDiskFSDirScan::Next() {
    return mHandle && mFS.FindNext(mHandle, mInfo);
}

const QVDiskFSEntryInfo& QVDiskFSDirScanIterator::operator*() const {
    return mpScan->GetEntry();
}

QVDiskFSDirScanIterator& QVDiskFSDirScanIterator::operator++() {
    if (!mpScan->Next())
        mpScan = nullptr;
    return *this;
}

QVDiskFSDirScanIteratorProxy QVDiskFSDirScanIterator::operator++(int) {
    // Iterators share the scan's single entry, which the increment overwrites, so the old entry is
    // copied out first.
    QVDiskFSDirScanIteratorProxy before(mpScan->GetEntry());
    ++*this;
    return before;
}

void QVDiskFSJoinName83(const uint8* name8, const uint8* ext3, char* out) {
    uint32 n = 8;
    while (n && name8[n - 1] == ' ')
        --n;
    uint32 e = 3;
    while (e && ext3[e - 1] == ' ')
        --e;
    memcpy(out, name8, n);
    if (e) {
        out[n++] = '.';
        memcpy(out + n, ext3, e);
        n += e;
    }
    out[n] = 0;
}

// Characters past the eighth are skipped but still read, so the dot is found after a long name:
// LONGFILENAME.DATA becomes LONGFILE and DAT. Later dots go into the extension, and neither output
// is terminated.
void QVDiskFSSplitName83(const char* name, uint8* name8, uint8* ext3) {
    memset(name8, ' ', 8);
    memset(ext3, ' ', 3);
    uint32 i = 0;
    for (; *name && *name != '.'; ++name) {
        if (i < 8)
            name8[i++] = (uint8)*name;
    }
    if (*name == '.') {
        i = 0;
        for (++name; *name; ++name) {
            if (i < 3)
                ext3[i++] = (uint8)*name;
        }
    }
}

namespace diskfsutil {

uint32 HashNameFNV1(const char* name) {
    uint32 h = 2166136261u;
    for (const char* p = name; *p; ++p)
        h = (h * 16777619u) ^ (uint8)*p;
    return h;
}

char Base36Digit(uint32 v) {
    return v < 10 ? (char)('0' + v) : (char)('A' + v - 10);
}

// Keeps A-Z and 0-9 of [p, end), upper-casing letters, up to limit characters.
void AppendFilteredNameChars(KQStringA& out, const char* p, const char* end, uint32 limit) {
    uint32 n = 0;
    for (; p != end && n < limit; ++p) {
        char c = *p;
        if (c >= 'a' && c <= 'z')
            c = (char)(c - 32);
        if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
            out += c;
            ++n;
        }
    }
}

// The name of the retry that follows the failed attempt 'attempt'.
KQStringA MakeAdjustedName(const char* source, uint32 attempt, bool plainForm) {
    // The hash is of the original name, not of the last retry, so names do not grow from one
    // attempt to the next; the squared attempt number varies the two digits.
    const uint32 x = HashNameFNV1(source) ^ (attempt * attempt);
    const char* dot = strchr(source, '.');
    const char* baseEnd = dot ? dot : source + strlen(source);

    KQStringA name;
    // Both forms fit eight characters: five kept plus underscore and two digits, or six kept plus
    // two digits. For my-file.text that is MYFIL_ or MYFILE before the digits, then TEX as
    // extension.
    AppendFilteredNameChars(name, source, baseEnd, plainForm ? 6 : 5);
    if (!plainForm)
        name += '_';
    name += Base36Digit(x % 36);
    name += Base36Digit((x / 36) % 36);
    if (dot) {
        name += '.';
        AppendFilteredNameChars(name, dot + 1, dot + strlen(dot), 3);
    }
    return name;
}

// Creates the entry in dst, retrying under adjusted names on clashes when allowed.
QVDiskFSKey CreateCopiedEntry(IQVDiskFS& dst, QVDiskFSKey dstDirectory, const QVDiskFSEntryInfo& entry,
                              const kqfastvector<uint8>& data, bool adjustNames) {
    const char* source = entry.mFileName.c_str();
    KQStringA name(source);
    bool plainForm = false;
    for (uint32 attempt = 0;; ++attempt) {
        try {
            if (entry.mbIsDirectory)
                return dst.CreateDir(dstDirectory, name.c_str());
            return dst.WriteFile(dstDirectory, name.c_str(), data.data(), (uint32)data.size());
        } catch (const QVDiskFSException& e) {
            // Attempt 0 uses the source name, so attempt 256 is the last of 256 adjusted names and
            // its error goes to the caller.
            if (!adjustNames || attempt == 256)
                throw;
            // An invalid source name is rethrown, but an adjusted name refused as invalid drops
            // the underscore for all remaining attempts.
            if (attempt > 0 && e.GetError() == kQVDiskFSError_InvalidFileName)
                plainForm = true;
            else if (e.GetError() != kQVDiskFSError_FileExists)
                throw;
        }
        name = MakeAdjustedName(source, attempt, plainForm);
    }
}

// Walks the tree from the root, calling onEntry for every entry; a directory reached a second
// time (a damaged volume whose entry points back at an ancestor) is not entered again.
template<class OnEntry, class OnDirectoryDone>
void WalkVolumeOnce(IQVDiskFS& fs, OnEntry&& onEntry, OnDirectoryDone&& onDirectoryDone) {
    std::vector<QVDiskFSKey> stack {0};
    std::unordered_set<QVDiskFSKey> entered {0};
    while (!stack.empty()) {
        const QVDiskFSKey directory = stack.back();
        stack.pop_back();
        uint32 count = 0;
        for (const QVDiskFSEntryInfo& info : QVDiskFSDirScan(fs, directory)) {
            ++count;
            if (info.mbIsDirectory) {
                if (entered.insert(info.mKey).second)
                    stack.push_back(info.mKey);
            } else {
                onEntry(info);
            }
        }
        onDirectoryDone(count);
    }
}

// With three bytes of each sector not available for data, 128-byte sectors hold 125: 125 bytes
// need 1 sector, 126 need 2. Zero is handled apart because bytes - 1 would wrap.
uint32 FileSectorsDOS2(uint32 bytes, uint32 sectorSize) {
    return bytes ? (bytes - 1) / (sectorSize - 3) + 1 : 1;
}

// Rounds up to a disk size: 700 gives 720, 900 gives 1040 with 128-byte sectors but 1440 with 256,
// and from 1440 on n is kept. Clamping before the cast stops a huge sum from wrapping.
uint32 FinishEstimate(uint64 n, uint32 sectorSize) {
    if (n < 720)
        return 720;
    if (n <= 1039 && sectorSize == 128)
        return 1040;
    return (uint32)std::min<uint64>(std::max<uint64>(n, 1440), 0xFFFFFFFFu);
}

}  // namespace diskfsutil

void QVDiskFSCopyTree(IQVDiskFS& dst, QVDiskFSKey dstDirectory, IQVDiskFS& src, QVDiskFSKey srcDirectory,
                      bool adjustNames) {
    std::vector<uint64> stack {((uint64)dstDirectory << 32) | srcDirectory};
    std::unordered_set<QVDiskFSKey> entered {srcDirectory};
    kqfastvector<uint8> data;
    while (!stack.empty()) {
        const uint64 pair = stack.back();
        stack.pop_back();
        const QVDiskFSKey dstDir = (QVDiskFSKey)(pair >> 32);
        const QVDiskFSKey srcDir = (QVDiskFSKey)pair;

        for (const QVDiskFSEntryInfo& entry : QVDiskFSDirScan(src, srcDir)) {
            // A source directory met twice ends the copy, unlike in WalkVolumeOnce. The check
            // precedes CreateCopiedEntry, so no second directory is made for it, though entries
            // already copied remain.
            data.clear();
            if (!entry.mbIsDirectory)
                src.ReadFile(entry.mKey, data);
            else if (!entered.insert(entry.mKey).second)
                throw QVDiskFSException(kQVDiskFSError_CorruptedFileSystem);

            const QVDiskFSKey key = diskfsutil::CreateCopiedEntry(dst, dstDir, entry, data, adjustNames);
            if (entry.mbIsDirectory)
                stack.push_back(((uint64)key << 32) | entry.mKey);
            if (entry.mbDateValid)
                dst.SetFileTimestamp(key, entry.mDate);
        }
    }
}

void QVDiskFSSummarize(IQVDiskFS& fs, kqfunction<void(uint32)> onDirectory, kqfunction<void(uint32)> onFile) {
    diskfsutil::WalkVolumeOnce(
        fs, [&](const QVDiskFSEntryInfo& info) { onFile(info.mBytes); }, [&](uint32 count) { onDirectory(count); });
}

uint32 QVDiskFSEstimateDOS2SectorsNeeded(IQVDiskFS& fs, uint32 sectorSize) {
    if (sectorSize > 128)
        return 720;
    uint64 n = 13;
    diskfsutil::WalkVolumeOnce(
        fs, [&](const QVDiskFSEntryInfo& info) { n += diskfsutil::FileSectorsDOS2(info.mBytes, sectorSize); },
        [](uint32) {});
    return n < 720 ? 720 : 1040;
}

uint32 QVDiskFSEstimateMyDOSSectorsNeeded(IQVDiskFS& fs, uint32 sectorSize) {
    uint64 n = 3;
    diskfsutil::WalkVolumeOnce(
        fs, [&](const QVDiskFSEntryInfo& info) { n += diskfsutil::FileSectorsDOS2(info.mBytes, sectorSize); },
        [&](uint32) { n += 8; });

    // The VTOC grows with the disk it maps.
    if (sectorSize == 128) {
        // k is a first guess from the contents alone. The next line recomputes it with k included,
        // because the VTOC's own sectors count too: 1966 sectors first give 2, but 1968 then give
        // 4, for a total of 1970.
        const uint64 k = n < 943 ? 1 : ((n + 2129) / 1024) & ~(uint64)1;
        n += n + k < 944 ? k : ((n + k + 2128) / 1024) & ~(uint64)1;
    } else {
        const uint64 k = n < 1023 ? 1 : (n + 2129) / 2048;
        n += n + k < 1024 ? k : (n + k + 2128) / 2048;
    }
    return diskfsutil::FinishEstimate(n, sectorSize);
}

uint32 QVDiskFSEstimateSDX2SectorsNeeded(IQVDiskFS& fs, uint32 sectorSize) {
    const uint64 s = sectorSize;
    const uint64 m = s / 2 - 2;  // data sector numbers per sector map
    uint64 n = s < 512 ? 3 : 1;
    diskfsutil::WalkVolumeOnce(
        fs,
        [&](const QVDiskFSEntryInfo& info) {
            if (!info.mBytes) {
                ++n;
                return;
            }
            // Data sectors rounded up, then one map per m of them: 8000 bytes at 128 give d = 63
            // and, with m = 62, 2 maps, so 65 sectors.
            const uint64 d = (info.mBytes + s - 1) / s;
            n += d + (d - 1) / m + 1;
        },
        [&](uint32 entries) {
            // Counts 23 bytes per entry plus one more 23-byte record. a is the data sector count
            // less one, so the 2 added below covers the last data sector and the first map: 10
            // entries at 128 take 253 bytes, hence 3 sectors.
            const uint64 a = (23 * (uint64)entries + 22) / s;
            n += a + a / m + 2;
        });

    // t becomes the base-2 logarithm of the bits in a sector, 10 for 128 bytes, so shifting by t
    // divides by 8 * s when s is a power of two.
    uint32 t = 3;
    for (uint64 v = s; v > 1; v >>= 1)
        ++t;
    // Adding 8 * s makes the shift count one bitmap sector beyond those filled completely; the
    // inner term allows for the bitmap's own sectors. For n = 2000 at 128, bits is 3024 and 2
    // sectors are added.
    const uint64 bits = n + 8 * s;
    n += (bits + ((bits + 1) >> t)) >> t;
    return diskfsutil::FinishEstimate(n, sectorSize);
}

namespace diskfsutil {

bool IsARCFileName(const KQStringA& name) {
    const size_t n = name.size();
    return n >= 5 && !strcasecmp(name.c_str() + n - 4, ".arc");
}

// Creates "arct<N>.tmp" with the first free N from counter on, trying 100 numbers; 0 when
// none was free.
QVDiskFSKey CreateTemporaryARCDirectory(IQVDiskFS& fs, QVDiskFSKey directory, uint32& counter) {
    for (uint32 tries = 0; tries < 100; ++tries) {
        char name[32];
        snprintf(name, sizeof name, "arct%u.tmp", counter++);
        try {
            return fs.CreateDir(directory, name);
        } catch (const QVDiskFSException& e) {
            if (e.GetError() != kQVDiskFSError_FileExists)
                throw;
        }
    }
    return 0;
}

// Expands the archives of one directory, then recurses into its subdirectories and the newly made
// ones, so archives within archives are reached. The whole recursion shares entered.
uint32 ExpandARCsIn(IQVDiskFS& fs, QVDiskFSKey directory, uint32 depth, std::unordered_set<QVDiskFSKey>& entered) {
    if (!entered.insert(directory).second)
        throw QVDiskFSException(kQVDiskFSError_CorruptedFileSystem);

    // The scan is completed into these lists before anything is changed, since the creations and
    // deletions below alter the directory being enumerated.
    std::vector<QVDiskFSKey> subdirectories;
    std::vector<QVDiskFSEntryInfo> archives;
    for (const QVDiskFSEntryInfo& info : QVDiskFSDirScan(fs, directory)) {
        if (info.mbIsDirectory)
            subdirectories.push_back(info.mKey);
        else if (IsARCFileName(info.mFileName))
            archives.push_back(info);
    }

    uint32 expanded = 0;
    uint32 counter = 1;
    kqfastvector<uint8> archiveData;
    kqfastvector<uint8> memberData;
    for (const QVDiskFSEntryInfo& archive : archives) {
        fs.ReadFile(archive.mKey, archiveData);
        KQMemoryStream stream(archiveData.data(), (uint32)archiveData.size());
        kqautoptr<QVDiskFSARC> arc;
        try {
            arc = QVDiskMountImageARC(stream, nullptr);
        } catch (const QVDiskFSException&) {
            continue;
        }

        const QVDiskFSKey newDirectory = CreateTemporaryARCDirectory(fs, directory, counter);
        if (!newDirectory)
            continue;

        for (const QVDiskFSEntryInfo& member : QVDiskFSDirScan(*arc, 0)) {
            arc->ReadFile(member.mKey, memberData);
            const QVDiskFSKey key =
                fs.WriteFile(newDirectory, member.mFileName.c_str(), memberData.data(), (uint32)memberData.size());
            if (member.mbDateValid)
                fs.SetFileTimestamp(key, member.mDate);
        }

        // Deleting comes after all members are written, so a failed write leaves the archive in
        // place, and before the rename, which reuses the archive's name.
        fs.DeleteFile(archive.mKey);
        fs.RenameFile(newDirectory, archive.mFileName.c_str());
        if (archive.mbDateValid)
            fs.SetFileTimestamp(newDirectory, archive.mDate);
        subdirectories.push_back(newDirectory);
        ++expanded;
    }

    // Limits the recursion only: at depth 32 this directory's archives are still expanded, but its
    // subdirectories are not visited.
    if (depth < 32) {
        for (QVDiskFSKey subdirectory : subdirectories)
            expanded += ExpandARCsIn(fs, subdirectory, depth + 1, entered);
    }
    return expanded;
}

}  // namespace diskfsutil

uint32 QVDiskRecursivelyExpandARCs(IQVDiskFS& fs) {
    return QVDiskRecursivelyExpandARCs(fs, 0, 0);
}

uint32 QVDiskRecursivelyExpandARCs(IQVDiskFS& fs, QVDiskFSKey directory, uint32 depth) {
    std::unordered_set<QVDiskFSKey> entered;
    return diskfsutil::ExpandARCsIn(fs, directory, depth, entered);
}

// File-system utilities: tree copies between real volumes (DOS 2, SpartaDOS, MyDOS) compared
// with the host data, the names chosen on clashes (expected names from a python FNV-1), the
// size estimates as a property (an image of the estimated size holds the tree), summaries,
// damaged trees whose directories loop, and the recursive expansion of ARC archives.
#include <media/disk/diskfsarc.h>
#include <media/disk/diskfsutil.h>

#include <gtest/gtest.h>
#include "diskfstesthelpers.h"

#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>

namespace diskfsutil_test {

using FSPtr = kqautoptr<IQVDiskFS>;

// A volume held in memory with subdirectories, whose refusals a test chooses; a directory may
// list an ancestor to model a damaged volume.
class TreeFS final : public IQVDiskFS {
public:
    // Children are held as keys and not as owned nodes. That is what lets a directory be listed
    // twice or below itself without any trouble in freeing it.
    struct Node {
        std::string mName;
        bool mbDir = false;
        std::vector<uint8> mData;
        std::vector<QVDiskFSKey> mChildren;
        bool mbDated = false;
        KQExpandedDate mDate;
    };

    // Key 0 is the root and has to exist before anything is added to it. Since new keys start at
    // 1, 0 can also mean "not found".
    TreeFS() { mNodes[0].mbDir = true; }

    // Returns the error to throw for a name about to be created, or -1.
    std::function<int(const std::string&)> mRefuse;
    // Counts calls of WriteFile and CreateDir, refused ones included. Add does not count, so a
    // test can set up a volume without disturbing the number.
    uint32 mCreateAttempts = 0;
    // Open to the tests, which use it to wire loops that the file-system calls would not produce.
    std::map<QVDiskFSKey, Node> mNodes;

    // Puts a node in place without asking mRefuse or looking for a clash. Keys are handed out in
    // rising order and not reused, and children are appended, so listings follow the order of
    // creation.
    QVDiskFSKey Add(QVDiskFSKey parent, const std::string& name, bool dir, std::vector<uint8> data = {}) {
        const QVDiskFSKey key = mNextKey++;
        Node& n = mNodes[key];
        n.mName = name;
        n.mbDir = dir;
        n.mData = std::move(data);
        mNodes[parent].mChildren.push_back(key);
        return key;
    }

    void GetInfo(QVDiskFSInfo& info) override { info.mFSType = "Tree"; }
    bool IsReadOnly() const override { return false; }
    void SetReadOnly(bool) override {}
    void SetAllowExtend(bool) override {}
    void SetStrictNameChecking(bool) override {}
    bool Validate(QVDiskFSValidationReport&) override { return true; }
    void Flush() override {}

    // An index instead of an iterator, so a directory that grows during a walk does not leave the
    // handle dangling.
    struct Find {
        QVDiskFSKey mDir;
        size_t mIndex;
    };
    QVDiskFSFindHandle FindFirst(QVDiskFSKey directory, QVDiskFSEntryInfo& info) override {
        // An empty directory gives no handle, so the caller has nothing to pass to FindEnd.
        if (mNodes[directory].mChildren.empty())
            return nullptr;
        Find* f = new Find {directory, 0};
        GetFileInfo(mNodes[directory].mChildren[0], info);
        return f;
    }
    // Returning false does not free the handle; the caller still owes a FindEnd.
    bool FindNext(QVDiskFSFindHandle handle, QVDiskFSEntryInfo& info) override {
        Find* f = (Find*)handle;
        const std::vector<QVDiskFSKey>& c = mNodes[f->mDir].mChildren;
        if (++f->mIndex >= c.size())
            return false;
        GetFileInfo(c[f->mIndex], info);
        return true;
    }
    void FindEnd(QVDiskFSFindHandle handle) override { delete (Find*)handle; }

    void GetFileInfo(QVDiskFSKey key, QVDiskFSEntryInfo& info) override {
        // With at() an unknown key throws std::out_of_range, where operator[] would quietly add an
        // empty node.
        const Node& n = mNodes.at(key);
        info = {};
        info.mFileName = n.mName.c_str();
        info.mBytes = (uint32)n.mData.size();
        info.mKey = key;
        info.mbIsDirectory = n.mbDir;
        info.mbDateValid = n.mbDated;
        info.mDate = n.mDate;
    }
    // Nodes hold no link to their parent, so the root is the answer for any key.
    QVDiskFSKey GetParentDirectory(QVDiskFSKey) override { return 0; }
    // Compares names exactly, case included, and takes the first match.
    QVDiskFSKey LookupFile(QVDiskFSKey directory, const char* name) override {
        for (QVDiskFSKey k : mNodes[directory].mChildren)
            if (mNodes[k].mName == name)
                return k;
        return 0;
    }
    // Takes the key out of every directory, because a looped tree may list it in more than one.
    // The node itself stays in mNodes, so its key can still be read.
    void DeleteFile(QVDiskFSKey key) override {
        for (auto& [k, n] : mNodes)
            std::erase(n.mChildren, key);
    }
    void ReadFile(QVDiskFSKey key, kqfastvector<uint8>& data) override {
        const Node& n = mNodes.at(key);
        data.resize(n.mData.size());
        // An empty vector may return a null pointer from data(), which memcpy must not be given
        // even for a length of 0.
        if (!n.mData.empty())
            memcpy(data.data(), n.mData.data(), n.mData.size());
    }
    QVDiskFSKey WriteFile(QVDiskFSKey directory, const char* name, const void* data, uint32 length) override {
        // Checking first means that a refused name leaves no node behind.
        Check(directory, name);
        return Add(directory, name, false, std::vector<uint8>((const uint8*)data, (const uint8*)data + length));
    }
    // Does not look for a clash, so two children may end up with the same name.
    void RenameFile(QVDiskFSKey key, const char* newName) override { mNodes.at(key).mName = newName; }
    void SetFileTimestamp(QVDiskFSKey key, const KQExpandedDate& date) override {
        mNodes.at(key).mbDated = true;
        mNodes.at(key).mDate = date;
    }
    QVDiskFSKey CreateDir(QVDiskFSKey parent, const char* name) override {
        Check(parent, name);
        return Add(parent, name, true);
    }

private:
    // Shared by WriteFile and CreateDir. The attempt is counted before anything can throw, and
    // mRefuse is asked before the real lookup, so a test's chosen error wins over FileExists.
    void Check(QVDiskFSKey directory, const char* name) {
        ++mCreateAttempts;
        const int error = mRefuse ? mRefuse(name) : -1;
        if (error >= 0)
            throw QVDiskFSException((QVDiskFSError)error);
        if (LookupFile(directory, name))
            throw QVDiskFSException(kQVDiskFSError_FileExists);
    }

    QVDiskFSKey mNextKey = 1;
};

// Takes the generator by reference, so successive calls continue one sequence and give different
// data.
std::vector<uint8> Pseudo(std::mt19937& rng, uint32 n) {
    std::vector<uint8> v(n);
    for (uint8& b : v)
        b = (uint8)rng();
    return v;
}

// A random tree of 8.3 names (no subdirectories when flat).
void RandomTree(IQVDiskFS& fs, QVDiskFSKey dir, std::mt19937& rng, int depth, bool flat, uint32 files,
                uint32 maxSize = 30000) {
    // The index i in the base name keeps the names in a directory distinct whatever extension is
    // drawn.
    for (uint32 i = 0; i < files; ++i) {
        char name[16];
        snprintf(name, sizeof name, "F%c%u.%c%u", 'A' + depth, i, 'A' + (char)(rng() % 26), (unsigned)(rng() % 10));
        // Of ten draws about one gives an empty file, seven a file below 3,000 bytes and two a
        // file below maxSize, so small files and long sector chains both occur.
        const uint32 kind = rng() % 10;
        const uint32 size = kind == 0 ? 0 : kind < 8 ? rng() % 3000 : rng() % maxSize;
        const std::vector<uint8> data = Pseudo(rng, size);
        fs.WriteFile(dir, name, data.data(), size);
    }
    // Directories are made at depths 0 and 1, two at a time, so a full tree has 1 + 2 + 4 = 7
    // directories counting the root.
    if (flat || depth >= 2)
        return;
    for (uint32 d = 0; d < 2; ++d) {
        char name[16];
        snprintf(name, sizeof name, "DIR%c%u", 'A' + depth, d);
        RandomTree(fs, fs.CreateDir(dir, name), rng, depth + 1, flat, files / 2, maxSize);
    }
}

// Members are destroyed in reverse order, so the file system goes before the image it works on.
// Keep mImage first.
struct Volume {
    kqrefptr<IQVDiskImage> mImage;
    FSPtr mFS;
};

Volume Format(const char* dos, uint32 sectors, uint32 sectorSize = 128) {
    Volume v;
    v.mImage = QVTestBlankDisk(sectors, sectorSize);
    const std::string d = dos;
    // Whatever is neither "sdx" nor "mydos" is formatted as DOS 2.
    v.mFS = d == "sdx" ? QVDiskFormatImageSDX2(v.mImage, "TEST") : d == "mydos" ? QVDiskFormatImageMyDOS(v.mImage)
                                                                           : QVDiskFormatImageDOS2(v.mImage);
    return v;
}

// Converts the volume to the named DOS the way the disk manager does.
Volume Convert(IQVDiskFS& src, const char* dos) {
    // Sizes the new image by the estimate alone, so a copy that does not fit throws DiskFull out
    // of this function. Both root keys are 0, and the final true lets names be adjusted.
    const std::string d = dos;
    const uint32 sectors = d == "sdx"     ? QVDiskFSEstimateSDX2SectorsNeeded(src, 128)
                           : d == "mydos" ? QVDiskFSEstimateMyDOSSectorsNeeded(src, 128)
                                          : QVDiskFSEstimateDOS2SectorsNeeded(src, 128);
    Volume v = Format(dos, sectors);
    QVDiskFSCopyTree(*v.mFS, 0, src, 0, true);
    v.mFS->Flush();
    return v;
}

TEST(CopyTreeTest, ConversionsKeepEveryFile) {
    for (uint32 seed = 1; seed <= 4; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        TreeFS host;
        // Flat, because DOS 2 has no subdirectories, with 25 to 40 files depending on the seed.
        RandomTree(host, 0, rng, 0, true, 20 + seed * 5, 6000);
        // Dates are left out, as not every format in the chain can store them.
        const std::vector<std::string> expected = QVTestListVolume(host, false);

        // Each volume is made from the one before, so a byte lost on the way would show in every
        // later listing, and the last comparison covers the round trip.
        Volume dos2 = Convert(host, "dos2");
        Volume sdx = Convert(*dos2.mFS, "sdx");
        Volume mydos = Convert(*sdx.mFS, "mydos");
        Volume back = Convert(*mydos.mFS, "dos2");
        for (Volume* v : {&dos2, &sdx, &mydos, &back})
            EXPECT_EQ(QVTestListVolume(*v->mFS, false), expected);
    }
}

// For SpartaDOS and MyDOS an image of the estimated size always holds the tree.
TEST(CopyTreeTest, EstimatedImagesHoldTheTree) {
    for (uint32 seed = 10; seed < 16; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        TreeFS host;
        // seed % 4 runs through 2, 3, 0, 1, 2, 3, which gives 40, 55, 10, 25, 40 and 55 files in
        // the root.
        RandomTree(host, 0, rng, 0, false, 10 + 15 * (seed % 4));
        const std::vector<std::string> expected = QVTestListVolume(host, false);
        for (uint32 size : {128u, 256u}) {
            for (const char* dos : {"sdx", "mydos"}) {
                const std::string d = dos;
                const uint32 sectors = d == "sdx" ? QVDiskFSEstimateSDX2SectorsNeeded(host, size)
                                                  : QVDiskFSEstimateMyDOSSectorsNeeded(host, size);
                Volume v = Format(dos, sectors, size);
                // With false no name may be changed, so a name the format refused would end the
                // copy instead of slipping through under another one.
                QVDiskFSCopyTree(*v.mFS, 0, host, 0, false);
                v.mFS->Flush();
                EXPECT_EQ(QVTestListVolume(*v.mFS, false), expected) << dos << " " << size;
                QVDiskFSValidationReport report;
                EXPECT_TRUE(v.mFS->Validate(report)) << dos << " " << size;
            }
        }
    }
}

TEST(CopyTreeTest, DOS2StopsAt1040SectorsWithDiskFull) {
    std::mt19937 rng(3);
    TreeFS host;
    for (int i = 0; i < 12; ++i)
        host.Add(0, "BIG" + std::to_string(i) + ".DAT", false, Pseudo(rng, 15000));
    // A 128-byte sector carries 125 bytes of data, so each file needs 120 sectors and the twelve
    // need 1,440. The estimate stops at 1,040 all the same, and the copy is bound to run out.
    EXPECT_EQ(QVDiskFSEstimateDOS2SectorsNeeded(host, 128), 1040u);
    Volume v = Format("dos2", 1040);
    EXPECT_EQ(QVTestFSError([&] { QVDiskFSCopyTree(*v.mFS, 0, host, 0, true); }), kQVDiskFSError_DiskFull);
    v.mFS->Flush();
    QVDiskFSValidationReport report;
    // The failed write must leave a consistent volume, with no sectors taken for the file that did
    // not fit.
    EXPECT_TRUE(v.mFS->Validate(report));
    const std::vector<std::string> copied = QVTestListVolume(*v.mFS, false);
    const std::vector<std::string> all = QVTestListVolume(host, false);
    // An empty list would match the start of the source list trivially.
    ASSERT_FALSE(copied.empty());
    // The files that made it are the first ones in source order, complete; the file that failed
    // must not be listed.
    EXPECT_EQ(copied, std::vector<std::string>(all.begin(), all.begin() + (long)copied.size()));
}

TEST(CopyTreeTest, NameClashesAndTheirAdjustedNames) {
    // Expected names: FNV-1 of the source name, XOR the square of the failed attempt, base 36
    // low digit first (computed independently in python).
    struct Case {
        const char* source;
        const char* refuse;  // "exists" for every earlier try, "underscore" also refuses '_'
        const char* result;
    };
    // The first two rows show one step of the XOR: after failed attempt 0 the digits are 5X; after
    // attempt 1 the value differs by 1 and they are 4X. The third differs from the first in case
    // alone and gets other digits, so the hash is taken before the name is put in capitals. The
    // last shows that the hyphen is dropped and that the extension is the part after the first
    // dot, without ".gz".
    const Case cases[] = {
        {"ABCDEFGHIJKL.ABCD", "exists", "ABCDE_5X.ABC"},
        {"ABCDEFGHIJKL.ABCD", "underscore", "ABCDEF4X.ABC"},
        {"abcdefghijkl.abcd", "exists", "ABCDE_9K.ABC"},
        {"my-file.tar.gz", "exists", "MYFIL_QH.TAR"},
    };
    for (const Case& c : cases) {
        TreeFS src, dst;
        src.Add(0, c.source, false, {1, 2, 3});
        // The target already holds the source name unchanged, so the first attempt fails with
        // FileExists.
        dst.Add(0, c.source, false);
        // Here a later attempt fails with InvalidFileName, and that leads to another try, with a
        // sixth letter in place of the underscore.
        if (std::string(c.refuse) == "underscore")
            dst.mRefuse = [](const std::string& n) {
                return n.find('_') != std::string::npos ? (int)kQVDiskFSError_InvalidFileName : -1;
            };
        QVDiskFSCopyTree(dst, 0, src, 0, true);
        EXPECT_NE(dst.LookupFile(0, c.result), 0u) << c.source << " " << c.refuse;
        // The file that was there and the adjusted copy; failed attempts leave nothing.
        EXPECT_EQ(dst.mNodes[0].mChildren.size(), 2u);
    }

    // A clash that persists through 257 attempts; without adjustment the first one ends it.
    TreeFS src, dst;
    src.Add(0, "X.DAT", false, {1});
    dst.mRefuse = [](const std::string&) { return (int)kQVDiskFSError_FileExists; };
    EXPECT_EQ(QVTestFSError([&] { QVDiskFSCopyTree(dst, 0, src, 0, true); }), kQVDiskFSError_FileExists);
    // The first attempt and 256 retries, after which the last error reaches the caller.
    EXPECT_EQ(dst.mCreateAttempts, 257u);
    dst.mCreateAttempts = 0;
    EXPECT_EQ(QVTestFSError([&] { QVDiskFSCopyTree(dst, 0, src, 0, false); }), kQVDiskFSError_FileExists);
    EXPECT_EQ(dst.mCreateAttempts, 1u);

    // An invalid name on the first attempt is not a clash.
    TreeFS invalid;
    invalid.mRefuse = [](const std::string&) { return (int)kQVDiskFSError_InvalidFileName; };
    // InvalidFileName on the source's own name ends the copy even with adjustment on, unlike on an
    // adjusted name as in the underscore row above.
    EXPECT_EQ(QVTestFSError([&] { QVDiskFSCopyTree(invalid, 0, src, 0, true); }), kQVDiskFSError_InvalidFileName);
}

TEST(CopyTreeTest, DatesAndDirectoriesAreCopied) {
    TreeFS src;
    const QVDiskFSKey dir = src.Add(0, "SUB", true);
    const QVDiskFSKey file = src.Add(dir, "F.TXT", false, {7});
    KQExpandedDate date;
    date.mYear = 1999;
    date.mMonth = 12;
    date.mDay = 31;
    date.mHour = 23;
    date.mMinute = 59;
    date.mSecond = 58;
    // This also marks the file as dated. SUB stays undated, and the listing prints no date for
    // directories in any case.
    src.SetFileTimestamp(file, date);
    Volume v = Format("sdx", 720);
    QVDiskFSCopyTree(*v.mFS, 0, src, 0, false);
    EXPECT_EQ(QVTestListVolume(*v.mFS), (std::vector<std::string> {
                                           "D SUB", "F SUB/F.TXT 1 " + QVTestShaOf((const uint8*)"\7", 1) +
                                                        " 1999-12-31 23:59:58"}));
}

TEST(SummaryTest, RootFirstThenLastPushedFirst) {
    TreeFS fs;
    fs.Add(0, "F1", false, std::vector<uint8>(1));
    const QVDiskFSKey d1 = fs.Add(0, "D1", true);
    const QVDiskFSKey d2 = fs.Add(0, "D2", true);
    fs.Add(d1, "F2", false, std::vector<uint8>(2));
    const QVDiskFSKey d3 = fs.Add(d1, "D3", true);
    fs.Add(d2, "F3", false, std::vector<uint8>(3));
    fs.Add(d3, "F4", false, std::vector<uint8>(4));
    std::string order;
    QVDiskFSSummarize(
        fs, [&](uint32 n) { order += "d" + std::to_string(n) + " "; },
        [&](uint32 n) { order += "f" + std::to_string(n) + " "; });
    // A file reports its size as it is met and a directory its number of entries once it has been
    // read through. The root gives f1 and d3 and pushes D1, then D2. D2 is taken first (f3 d1),
    // then D1 (f2 d2), which pushes D3 (f4 d1).
    EXPECT_EQ(order, "f1 d3 f3 d1 f2 d2 f4 d1 ");
}

TEST(EstimateTest, Boundaries) {
    TreeFS empty;
    for (uint32 s : {128u, 256u}) {
        EXPECT_EQ(QVDiskFSEstimateDOS2SectorsNeeded(empty, s), 720u);
        EXPECT_EQ(QVDiskFSEstimateMyDOSSectorsNeeded(empty, s), 720u);
        EXPECT_EQ(QVDiskFSEstimateSDX2SectorsNeeded(empty, s), 720u);
    }
    EXPECT_EQ(QVDiskFSEstimateSDX2SectorsNeeded(empty, 512), 720u);

    TreeFS big;
    // A 256-byte sector carries 253 bytes of data, so this file fills exactly 988 of them. In
    // 128-byte sectors the same bytes need 2,000, far beyond the 1,040 at which the DOS 2 estimate
    // stops.
    big.Add(0, "BIG", false, std::vector<uint8>(988 * 253));
    EXPECT_EQ(QVDiskFSEstimateDOS2SectorsNeeded(big, 256), 720u);
    EXPECT_EQ(QVDiskFSEstimateDOS2SectorsNeeded(big, 128), 1040u);
    EXPECT_EQ(QVDiskFSEstimateMyDOSSectorsNeeded(big, 256), 1440u);  // n = 3 + 8 + 988 + 1
    TreeFS huge;
    huge.Add(0, "HUGE", false, std::vector<uint8>(4000 * 125));
    EXPECT_EQ(QVDiskFSEstimateDOS2SectorsNeeded(huge, 128), 1040u);
    // The MyDOS estimate has no such ceiling: 4,000 data sectors plus the overhead.
    EXPECT_GT(QVDiskFSEstimateMyDOSSectorsNeeded(huge, 128), 4000u);
}

// A damaged volume whose subdirectory lists its own parent.
TEST(CycleTest, DirectoryLoopsEndEveryWalk) {
    TreeFS fs;
    fs.Add(0, "A.DAT", false, std::vector<uint8>(10));
    const QVDiskFSKey sub = fs.Add(0, "SUB", true);
    const QVDiskFSKey inner = fs.Add(sub, "INNER", true);
    // Written into the child lists directly, since Add would make a new node. SUB now appears
    // below INNER and below itself.
    fs.mNodes[inner].mChildren.push_back(sub);
    fs.mNodes[sub].mChildren.push_back(sub);

    uint32 directories = 0;
    QVDiskFSSummarize(fs, [&](uint32) { ++directories; }, [](uint32) {});
    // The root, SUB and INNER, once each: a directory seen before is passed over, and the
    // estimates below end the same way.
    EXPECT_EQ(directories, 3u);
    EXPECT_EQ(QVDiskFSEstimateSDX2SectorsNeeded(fs, 128), 720u);
    EXPECT_EQ(QVDiskFSEstimateMyDOSSectorsNeeded(fs, 128), 720u);
    EXPECT_EQ(QVDiskFSEstimateDOS2SectorsNeeded(fs, 128), 720u);

    Volume v = Format("sdx", 720);
    // Copying and expanding report the loop as an error instead of passing over it, as a tree cut
    // short would look like a complete one.
    EXPECT_EQ(QVTestFSError([&] { QVDiskFSCopyTree(*v.mFS, 0, fs, 0, true); }), kQVDiskFSError_CorruptedFileSystem);
    EXPECT_EQ(QVTestFSError([&] { QVDiskRecursivelyExpandARCs(fs); }), kQVDiskFSError_CorruptedFileSystem);
}

// A file that cannot be opened gives an empty vector and no error, so callers check for that.
std::vector<uint8> ReadHostFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8>(std::istreambuf_iterator<char>(f), {});
}

// A stored ARC member dated 2002-09-01 12:00:00.
void AddStoredMember(std::vector<uint8>& archive, const char* name, const std::vector<uint8>& data) {
    // Method 2 is stored, so the packed bytes are the data and both sizes agree. The date packs
    // year - 1980, month and day into 7, 4 and 5 bits: 22 * 512 + 9 * 32 + 1 = 0x2D21. The hour
    // starts at bit 11 of the time: 12 * 2048 = 0x6000.
    QVTestARCMember(archive, 2, name, data, (uint32)data.size(), QVARCCRC().Compute(data.data(), data.size()), 0x2D21,
                    0x6000);
}

TEST(ExpandTest, ArchivesBecomeDirectoriesRecursively) {
    const std::vector<uint8> mixed = ReadHostFile(QVTestMediaDataPath("arc/mixed.arc"));
    ASSERT_FALSE(mixed.empty());
    std::vector<uint8> outer;
    AddStoredMember(outer, "INNER.ARC", mixed);
    AddStoredMember(outer, "NOTE.TXT", {'h', 'i'});

    Volume v = Format("sdx", 4000);
    v.mFS->WriteFile(0, "GAME.ARC", outer.data(), (uint32)outer.size());
    v.mFS->WriteFile(0, ".ARC", outer.data(), (uint32)outer.size());  // too short a name
    v.mFS->CreateDir(0, "ARCT1.TMP");                                 // the first temporary name is taken
    // GAME.ARC and the INNER.ARC inside it. The file named just ".ARC" is neither counted nor
    // changed.
    EXPECT_EQ(QVDiskRecursivelyExpandARCs(*v.mFS), 2u);

    std::vector<std::string> expected {"F .ARC " + std::to_string(outer.size()) + " " +
                                           QVTestShaOf(outer.data(), outer.size()),
                                       "D ARCT1.TMP", "D GAME.ARC",
                                       "F GAME.ARC/NOTE.TXT 2 " + QVTestShaOf((const uint8*)"hi", 2),
                                       "D GAME.ARC/INNER.ARC"};
    // The expected contents come from mounting the inner archive directly. Each line keeps its
    // two-character "F " or "D " tag and has the path of the expanded directory put in front.
    kqautoptr<QVDiskFSARC> arc(QVDiskMountImageARC(QVTestW(QVTestMediaDataPath("arc/mixed.arc")).c_str()));
    for (const std::string& line : QVTestListVolume(*arc, false))
        expected.push_back(line.substr(0, 2) + "GAME.ARC/INNER.ARC/" + line.substr(2));
    EXPECT_EQ(QVTestListVolume(*v.mFS, false), expected);

    // Members keep their dates. (INNER.ARC follows NOTE.TXT: its directory was made after the
    // archive file was deleted.)
    QVDiskFSEntryInfo info;
    v.mFS->GetFileInfo(v.mFS->LookupFile(v.mFS->LookupFile(0, "GAME.ARC"), "NOTE.TXT"), info);
    ASSERT_TRUE(info.mbDateValid);
    EXPECT_EQ(QVTestDateText(info.mDate), "2002-09-01 12:00:00");

    // DOS 2 cannot create the directory an archive would turn into.
    Volume dos2 = Format("dos2", 720);
    dos2.mFS->WriteFile(0, "GAME.ARC", outer.data(), (uint32)outer.size());
    EXPECT_EQ(QVTestFSError([&] { QVDiskRecursivelyExpandARCs(*dos2.mFS); }), kQVDiskFSError_NotSupported);
}

TEST(ExpandTest, NestingStopsAtDepth32) {
    std::vector<uint8> archive;
    AddStoredMember(archive, "LEAF.TXT", {1});
    for (int i = 0; i < 40; ++i) {
        std::vector<uint8> outer;
        AddStoredMember(outer, "N.ARC", archive);
        // AddStoredMember has already copied the old bytes into outer, so they may be replaced.
        archive = std::move(outer);
    }
    TreeFS fs;
    fs.Add(0, "TOP.ARC", false, archive);
    // TOP.ARC is depth 0 and the archives down to depth 32 are expanded, which makes 33 of the 41.
    // The next one stays a file, and reaching the limit is not an error.
    EXPECT_EQ(QVDiskRecursivelyExpandARCs(fs), 33u);
}

}  // namespace diskfsutil_test

// A host folder as a SpartaDOS disk: the boot and bitmap sectors and the volume identity, the
// directories and files read through their sector maps (checked against the host files and,
// dumped as an ATR, by an independent Python reader) with 128- and 512-byte sectors, names,
// limits, changes in the folder and links.
#include "disktesthelpers.h"

#include <base/date.h>
#include <core/configvar.h>
#include <media/disk/diskbootrecords.h>
#include <sio/diskvirtualfolder.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <thread>

namespace diskvfsdfs_test {

kqrefptr<IQVDiskImage> VSDFSMount(const std::string& folder, uint32 sectorSize, uint64 seed = 0) {
    IQVDiskImage* raw = nullptr;
    QVMountDiskImageVirtualFolderSDFS(DiskTestWide(folder).c_str(), sectorSize, seed, &raw);
    kqrefptr<IQVDiskImage> image(raw);
    raw->Release();
    return image;
}

uint32 VSDFSRootMap(IQVDiskImage& image) {
    const std::vector<uint8> boot = DiskTestReadSector(image, 1);
    return boot[9] + 256u * boot[10];
}

const DiskTestSDFSEntry* VSDFSFind(const std::vector<DiskTestSDFSEntry>& entries, const std::string& name) {
    for (size_t i = 1; i < entries.size(); ++i) {
        if (entries[i].mName == name)
            return &entries[i];
    }
    return nullptr;
}

std::set<std::string> VSDFSNames(const std::vector<DiskTestSDFSEntry>& entries) {
    std::set<std::string> names;
    for (size_t i = 1; i < entries.size(); ++i)
        names.insert(entries[i].mName);
    return names;
}

// The entries of the folder at the path (names from the root), looked up afresh from the root.
std::vector<DiskTestSDFSEntry> VSDFSList(IQVDiskImage& image, const std::vector<std::string>& path) {
    uint32 map = VSDFSRootMap(image);
    for (const std::string& name : path) {
        const std::vector<DiskTestSDFSEntry> entries = DiskTestSDFSDirectory(image, map);
        const DiskTestSDFSEntry* e = VSDFSFind(entries, name);
        if (!e)
            return {};
        map = e->mMap;
    }
    return DiskTestSDFSDirectory(image, map);
}

// Every file under the folder at the path, by path, read through the maps. Each entry is
// looked up again before it is read, as a DOS opening a file does: reading a large file may
// have recycled the sectors that an older listing names.
void VSDFSCollect(IQVDiskImage& image, const std::vector<std::string>& path, const std::string& prefix,
                  std::map<std::string, std::vector<uint8>>& files) {
    const std::vector<DiskTestSDFSEntry> listing = VSDFSList(image, path);
    for (size_t i = 1; i < listing.size(); ++i) {
        const std::vector<DiskTestSDFSEntry> fresh = VSDFSList(image, path);
        const DiskTestSDFSEntry* e = VSDFSFind(fresh, listing[i].mName);
        ASSERT_TRUE(e) << prefix << listing[i].mName;
        if (e->mFlags & 0x20) {
            std::vector<std::string> inner = path;
            inner.push_back(e->mName);
            VSDFSCollect(image, inner, prefix + e->mName + "/", files);
        } else {
            files[prefix + e->mName] = e->mMap ? DiskTestSDFSRead(image, e->mMap, e->mSize) : std::vector<uint8>();
        }
    }
}

TEST(VirtualFolderSDFS, BootSectorsAndVolumeIdentity) {
    QVTestTempDir dir("qvvsdfs");
    ASSERT_TRUE(dir.ok());
    const KQStringW path = DiskTestWide(dir / "");
    const uint64 seed = 0x1234567800000000ull;

    const uint64 before = KQGetCurrentDate().mTicks;
    kqrefptr<IQVDiskImage> image = VSDFSMount(dir / "", 128, seed);
    const uint64 after = KQGetCurrentDate().mTicks;

    EXPECT_EQ(image->GetBootSectorCount(), 3u);
    EXPECT_EQ(image->GetVirtualSectorCount(), 65535u);
    EXPECT_EQ(image->GetGeometry().mSectorsPerTrack, 65535u);
    std::vector<uint8> s1 = DiskTestReadSector(*image, 1);

    // The identity is that of a moment of the mount.
    bool found = false;
    for (uint64 t = before; t <= after && !found; ++t) {
        const QVVirtualSDFSVolumeIdentity id = QVComputeVirtualSDFSVolumeIdentity(t, seed, path.c_str());
        found = !memcmp(s1.data() + 0x16, id.mName, 8) && s1[0x26] == id.mSequence && s1[0x27] == id.mRandom;
    }
    EXPECT_TRUE(found);
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE(isdigit(s1[0x16 + i]) || isupper(s1[0x16 + i])) << i;

    // All 64 bits of the seed count.
    const QVVirtualSDFSVolumeIdentity a = QVComputeVirtualSDFSVolumeIdentity(before, 5, path.c_str());
    const QVVirtualSDFSVolumeIdentity b = QVComputeVirtualSDFSVolumeIdentity(before, 5 + (1ull << 40), path.c_str());
    EXPECT_NE(memcmp(a.mName, b.mName, 8), 0);

    // The rest of sector 1 is the template.
    std::vector<uint8> expected(kQVSDFSBootSector0, kQVSDFSBootSector0 + 128);
    memcpy(expected.data() + 0x16, s1.data() + 0x16, 8);
    expected[0x26] = s1[0x26];
    expected[0x27] = s1[0x27];
    EXPECT_EQ(s1, expected);
    EXPECT_EQ(VSDFSRootMap(*image), 68u);
    EXPECT_EQ(DiskTestReadSector(*image, 2), std::vector<uint8>(kQVSDFSBootSector1, kQVSDFSBootSector1 + 128));
    for (uint32 s : {3u, 4u, 67u, 69u, 65535u})
        EXPECT_EQ(DiskTestReadSector(*image, s), std::vector<uint8>(128, 0)) << s;

    // The sequence number stays while nothing changes.
    EXPECT_EQ(DiskTestReadSector(*image, 1)[0x26], s1[0x26]);

    uint8 buf[128];
    EXPECT_THROW(image->WriteVirtualSector(100, buf, 128), KQException);

    kqrefptr<IQVDiskImage> big = VSDFSMount(dir / "", 512);
    EXPECT_EQ(big->GetBootSectorCount(), 0u);
    EXPECT_EQ(big->GetSectorSize(0), 512u);
    EXPECT_EQ(big->GetSectorSize(5), 512u);
    const std::vector<uint8> b1 = DiskTestReadSector(*big, 1);
    ASSERT_EQ(b1.size(), 512u);
    EXPECT_EQ(std::vector<uint8>(b1.begin() + 0x28, b1.begin() + 128),
              std::vector<uint8>(kQVSDFSBootSector0_512b + 0x28, kQVSDFSBootSector0_512b + 128));
    EXPECT_EQ(std::vector<uint8>(b1.begin() + 128, b1.end()), std::vector<uint8>(512 - 128, 0));
    EXPECT_EQ(std::vector<uint8>(b1.begin(), b1.begin() + 0x16),
              std::vector<uint8>(kQVSDFSBootSector0_512b, kQVSDFSBootSector0_512b + 0x16));
    EXPECT_EQ(VSDFSRootMap(*big), 18u);
    EXPECT_EQ(b1[0x23], 254);  // sector numbers per map
    EXPECT_EQ(DiskTestReadSector(*big, 2), std::vector<uint8>(512, 0));
}

// Nested folders and files around the sector and map boundaries, with both sector sizes, read
// through the maps here and by the independent reader from an ATR dump.
class VirtualFolderSDFSSizes : public ::testing::TestWithParam<uint32> {};

TEST_P(VirtualFolderSDFSSizes, FilesAndFoldersReadBack) {
    const uint32 s = GetParam();
    QVTestTempDir dir("qvvsdfs");
    ASSERT_TRUE(dir.ok());
    std::filesystem::create_directories(dir / "sub/deeper");
    std::filesystem::create_directory(dir / "emptydir");

    // 62 and 63 data sectors of 128 bytes: one map and two; 40,000 bytes of 512: one map of 254
    // entries (a map of 62 would not reach).
    const std::map<std::string, size_t> sizes = {
        {"EMPTY.DAT", 0},          {"ONE.DAT", 1},     {"SECTOR.DAT", s},        {"SECTOR1.DAT", s + 1},
        {"MAP62.DAT", 62 * 128},   {"MAP63.DAT", 63 * 128}, {"BIG.DAT", 40000},  {"SUB/INNER.TXT", 3000},
        {"SUB/DEEPER/LEAF.BIN", 777},
    };
    std::map<std::string, std::vector<uint8>> host;
    uint32 seed = 1;
    for (const auto& [name, size] : sizes) {
        std::string lower = name;
        std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
        host[name] = DiskTestPattern(size, seed++);
        DiskTestWriteFile(dir / lower, host[name]);
    }

    kqrefptr<IQVDiskImage> image = VSDFSMount(dir / "", s);
    const uint32 root = VSDFSRootMap(*image);
    std::map<std::string, std::vector<uint8>> read;
    VSDFSCollect(*image, {}, "", read);
    EXPECT_EQ(read, host);

    const std::vector<DiskTestSDFSEntry> entries = DiskTestSDFSDirectory(*image, root);
    EXPECT_EQ(std::string((const char*)entries[0].mRaw.data() + 6, 8), "MAIN    ");
    EXPECT_EQ(entries[0].mMap, 0u);
    EXPECT_EQ(VSDFSFind(entries, "EMPTY.DAT")->mMap, 0u);
    EXPECT_EQ(VSDFSFind(entries, "EMPTY.DAT")->mFlags, 0x08);
    const DiskTestSDFSEntry* sub = VSDFSFind(entries, "SUB");
    ASSERT_TRUE(sub);
    EXPECT_EQ(sub->mFlags, 0x28);
    EXPECT_EQ(sub->mSize, 23u);  // as listed; the folder's own header has its length
    const std::vector<DiskTestSDFSEntry> subEntries = DiskTestSDFSDirectory(*image, sub->mMap);
    EXPECT_EQ(subEntries[0].mMap, root);  // the header names the parent
    EXPECT_EQ(subEntries[0].mName, "SUB");
    EXPECT_EQ(subEntries[0].mSize, 23u * 3);
    const DiskTestSDFSEntry* deeper = VSDFSFind(subEntries, "DEEPER");
    ASSERT_TRUE(deeper);
    EXPECT_EQ(DiskTestSDFSDirectory(*image, deeper->mMap)[0].mMap, sub->mMap);
    EXPECT_EQ(DiskTestSDFSMapChain(*image, VSDFSFind(entries, "BIG.DAT")->mMap).size(),
              s == 512 ? 254u : 62u * 6);

    std::string out, listing;
    ASSERT_TRUE(DiskTestRunReader("sdfs", *image, out, listing)) << listing;
    for (const auto& [name, data] : host)
        EXPECT_EQ(QVTestReadFile(out + "/" + name), data) << name;
    EXPECT_EQ((size_t)std::count(listing.begin(), listing.end(), '\n'), host.size());
    DiskTestRemoveReaderOutput(out);
}

INSTANTIATE_TEST_SUITE_P(SectorSizes, VirtualFolderSDFSSizes, ::testing::Values(128u, 512u));

// Reads of any sector in any order never spoil what the maps lead to: after each burst the
// whole tree reads back equal to the host files. Together they need more sectors than the
// pool holds, so sectors are recycled on the way and bound again from the root down.
TEST(VirtualFolderSDFS, RandomReadsKeepFilesWhole) {
    QVTestTempDir dir("qvvsdfs");
    ASSERT_TRUE(dir.ok());
    std::filesystem::create_directories(dir / "D1/D2");
    std::map<std::string, std::vector<uint8>> host;
    const std::pair<const char*, size_t> files[] = {{"A.BIN", 100000}, {"B.BIN", 0},      {"D1/C.BIN", 7937},
                                                    {"D1/D2/E.BIN", 129}, {"D1/F.BIN", 9000000}};
    uint32 seed = 70;
    for (const auto& [name, size] : files) {
        host[name] = DiskTestPattern(size, seed++);
        DiskTestWriteFile(dir / name, host[name]);
    }
    kqrefptr<IQVDiskImage> image = VSDFSMount(dir / "", 128);

    uint32 x = 777;
    uint8 buf[128];
    for (int round = 0; round < 4; ++round) {
        for (int i = 0; i < 3000; ++i) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            image->ReadVirtualSector(x % 65535, buf, 128);
        }
        std::map<std::string, std::vector<uint8>> read;
        VSDFSCollect(*image, {}, "", read);
        ASSERT_EQ(read.size(), host.size()) << "round " << round;
        for (const auto& [name, data] : host) {
            const std::vector<uint8>& got = read[name];
            size_t diff = 0;
            while (diff < got.size() && diff < data.size() && got[diff] == data[diff])
                ++diff;
            EXPECT_TRUE(got == data) << name << " round " << round << ": " << got.size() << " bytes of "
                                     << data.size() << ", first difference at " << diff;
        }
    }
}

TEST(VirtualFolderSDFS, NamesAndFlags) {
    QVTestTempDir dir("qvvsdfs");
    ASSERT_TRUE(dir.ok());
    for (const char* name : {"readme.txt", "README.TXT", "archive.tar.gz", "a_b-c.d", "noext", ".hidden"})
        DiskTestWriteFile(dir / name, DiskTestPattern(5, 1));
    // ".hidden" has an empty name and the extension HID.
    // Ten one-digit names and one that clashes with all of them: counting runs out of one
    // digit and lengthens the name rather than going round for ever.
    for (int i = 0; i < 10; ++i)
        DiskTestWriteFile(dir / (std::to_string(i) + ".txt"), DiskTestPattern(3, i));
    DiskTestWriteFile(dir / "0.TXT", DiskTestPattern(4, 99));
    DiskTestWriteFile(dir / "locked.bin", DiskTestPattern(4, 98));
    std::filesystem::permissions(dir / "locked.bin", std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::remove);

    kqrefptr<IQVDiskImage> image = VSDFSMount(dir / "", 128);
    const std::vector<DiskTestSDFSEntry> entries = DiskTestSDFSDirectory(*image, VSDFSRootMap(*image));
    const std::set<std::string> names = VSDFSNames(entries);
    EXPECT_EQ(names.size(), entries.size() - 1);  // all different
    for (const char* name : {"README.TXT", "README1.TXT", "ARCHIVE.GZ", "A_BC.D", "NOEXT", ".HID", "0.TXT", "9.TXT",
                             "10.TXT", "LOCKED.BIN"})
        EXPECT_TRUE(names.count(name)) << name;
    EXPECT_EQ(VSDFSFind(entries, "LOCKED.BIN")->mFlags, 0x09);

    // The independent reader finds the same names and contents.
    std::map<std::string, std::vector<uint8>> files;
    VSDFSCollect(*image, {}, "", files);
    std::string out, listing;
    ASSERT_TRUE(DiskTestRunReader("sdfs", *image, out, listing)) << listing;
    EXPECT_EQ((size_t)std::count(listing.begin(), listing.end(), '\n'), files.size());
    for (const auto& [name, data] : files)
        EXPECT_EQ(QVTestReadFile(out + "/" + name), data) << name;
    DiskTestRemoveReaderOutput(out);
    EXPECT_EQ(VSDFSFind(entries, "NOEXT")->mFlags, 0x08);

    // The date of the listed file.
    const DiskTestSDFSEntry* readme = VSDFSFind(entries, "README.TXT");
    const KQExpandedDate now = KQGetLocalDate(KQGetCurrentDate());
    EXPECT_EQ(readme->mRaw[19], now.mYear % 100);
    EXPECT_GE(readme->mRaw[18], 1);
    EXPECT_LE(readme->mRaw[18], 12);
}

TEST(VirtualFolderSDFS, CountingNames) {
    struct Case {
        const char* mFrom;
        const char* mTo;  // null: no value left
    };
    for (const Case& c : {Case{"FOO", "FOO1"}, Case{"FOO9", "FOO10"}, Case{"FOO19", "FOO20"},
                          Case{"ABCDEFGH", "ABCDEFG1"}, Case{"ABCDEFG9", "ABCDEF10"}, Case{"9", "10"},
                          Case{"99", "100"}, Case{"", "1"}, Case{"1234567", "1234568"},
                          Case{"9999999", "10000000"}, Case{"99999999", nullptr}}) {
        uint8 name[8];
        memset(name, ' ', 8);
        memcpy(name, c.mFrom, strlen(c.mFrom));
        const bool ok = QVBumpSpartaDOSName(name);
        EXPECT_EQ(ok, c.mTo != nullptr) << c.mFrom;
        if (c.mTo) {
            std::string got((const char*)name, 8);
            while (!got.empty() && got.back() == ' ')
                got.pop_back();
            EXPECT_EQ(got, c.mTo) << c.mFrom;
        }
    }
}

TEST(VirtualFolderSDFS, LimitsOnEntriesAndSizes) {
    QVTestTempDir dir("qvvsdfs");
    ASSERT_TRUE(dir.ok());
    std::filesystem::create_directory(dir / "many");
    for (int i = 0; i < 300; ++i)
        DiskTestWriteFile(dir / ("many/f" + std::to_string(i)), {});
    DiskTestWriteFile(dir / "max.bin", {});
    std::filesystem::resize_file(dir / "max.bin", 16777215);
    DiskTestWriteFile(dir / "over.bin", {});
    std::filesystem::resize_file(dir / "over.bin", 16777216);

    kqrefptr<IQVDiskImage> image = VSDFSMount(dir / "", 128);
    const std::vector<DiskTestSDFSEntry> root = DiskTestSDFSDirectory(*image, VSDFSRootMap(*image));
    ASSERT_TRUE(VSDFSFind(root, "MAX.BIN"));
    EXPECT_EQ(VSDFSFind(root, "MAX.BIN")->mSize, 16777215u);
    EXPECT_FALSE(VSDFSFind(root, "OVER.BIN"));
    // 300 files: the header and 255 of them.
    EXPECT_EQ(DiskTestSDFSDirectory(*image, VSDFSFind(root, "MANY")->mMap).size(), 256u);

    // The last sector of the largest file, through its last map: 131,072 data sectors, twice
    // the pool, so the sectors read first are taken again on the way.
    const std::vector<uint32> chain = DiskTestSDFSMapChain(*image, VSDFSFind(root, "MAX.BIN")->mMap);
    EXPECT_EQ(chain.size(), 2115u * 62);
    EXPECT_NE(chain[131071], 0u);
    EXPECT_EQ(chain[131072], 0u);

    const int saved = g_QVCVDiskVSDFSMaxFilesInDir;
    g_QVCVDiskVSDFSMaxFilesInDir = 10;
    kqrefptr<IQVDiskImage> ten = VSDFSMount(dir / "many", 128);
    EXPECT_EQ(DiskTestSDFSDirectory(*ten, VSDFSRootMap(*ten)).size(), 10u);
    g_QVCVDiskVSDFSMaxFilesInDir = 0;
    kqrefptr<IQVDiskImage> none = VSDFSMount(dir / "many", 128);
    EXPECT_EQ(DiskTestSDFSDirectory(*none, VSDFSRootMap(*none)).size(), 1u);
    g_QVCVDiskVSDFSMaxFilesInDir = saved;
}

TEST(VirtualFolderSDFS, ChangesBumpTheSequenceAndRelist) {
    QVTestTempDir dir("qvvsdfs");
    ASSERT_TRUE(dir.ok());
    DiskTestWriteFile(dir / "first.txt", DiskTestPattern(300, 1));
    kqrefptr<IQVDiskImage> image = VSDFSMount(dir / "", 128);
    const uint8 sequence = DiskTestReadSector(*image, 1)[0x26];
    EXPECT_EQ(VSDFSNames(DiskTestSDFSDirectory(*image, 68)), std::set<std::string>{"FIRST.TXT"});

    std::filesystem::rename(dir / "first.txt", dir / "second.txt");
    const std::vector<uint8> linked = DiskTestPattern(500, 2);
    std::filesystem::create_directory(dir / "real");
    DiskTestWriteFile(dir / "real/target.bin", linked);
    std::filesystem::create_symlink(dir / "real/target.bin", dir / "link.bin");
    std::filesystem::create_symlink(dir / "real", dir / "dirlink");

    bool bumped = false;
    for (int i = 0; i < 80 && !bumped; ++i) {
        bumped = DiskTestReadSector(*image, 1)[0x26] == (uint8)(sequence + 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(bumped);
    EXPECT_EQ(DiskTestReadSector(*image, 1)[0x26], (uint8)(sequence + 1));  // once per change

    const std::vector<DiskTestSDFSEntry> entries = DiskTestSDFSDirectory(*image, 68);
    EXPECT_EQ(VSDFSNames(entries), (std::set<std::string>{"SECOND.TXT", "LINK.BIN", "REAL"}));
    std::map<std::string, std::vector<uint8>> files;
    VSDFSCollect(*image, {}, "", files);
    EXPECT_EQ(files["LINK.BIN"], linked);
    EXPECT_EQ(files["SECOND.TXT"], DiskTestPattern(300, 1));

    std::string out, listing;
    ASSERT_TRUE(DiskTestRunReader("sdfs", *image, out, listing)) << listing;
    EXPECT_EQ(QVTestReadFile(out + "/LINK.BIN"), linked);
    EXPECT_EQ(QVTestReadFile(out + "/SECOND.TXT"), DiskTestPattern(300, 1));
    EXPECT_EQ(QVTestReadFile(out + "/REAL/TARGET.BIN"), linked);
    DiskTestRemoveReaderOutput(out);
}

}  // namespace diskvfsdfs_test

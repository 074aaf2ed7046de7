// A host folder as a DOS 2 disk: the fixed sectors, the directory and DOS names, file chains
// invented while they are followed (checked against the host files and, dumped as an ATR, by
// an independent Python reader), the boot file, changes in the folder and links.
#include "disktesthelpers.h"

#include <base/exception.h>
#include <media/disk/diskbootrecords.h>
#include <sio/diskvirtualfolder.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <thread>

namespace diskvfdos2_test {

kqrefptr<IQVDiskImage> VFDos2Mount(const std::string& folder) {
    IQVDiskImage* raw = nullptr;
    QVMountDiskImageVirtualFolder(DiskTestWide(folder).c_str(), 720, &raw);
    kqrefptr<IQVDiskImage> image(raw);
    raw->Release();
    return image;
}

const DiskTestDOS2File* VFDos2Find(const std::vector<DiskTestDOS2File>& files, const std::string& name) {
    for (const DiskTestDOS2File& f : files) {
        if (f.mName == name)
            return &f;
    }
    return nullptr;
}

// The chain of the file in a slot as sector numbers.
std::vector<uint32> VFDos2Chain(IQVDiskImage& image, uint32 slot) {
    std::vector<uint32> chain;
    for (uint32 sector = slot + 4; sector && chain.size() < 2000;) {
        chain.push_back(sector);
        const std::vector<uint8> s = DiskTestReadSector(image, sector);
        sector = (s[125] & 3) * 256u + s[126];
    }
    return chain;
}

// Reads the directory again and again until done() holds (the watcher looks once a second).
// Until the watcher has seen a removed host file, reading that file's sectors fails as a disk
// error would: done() is asked again later.
template<class F>
bool VFDos2WaitFor(IQVDiskImage& image, F&& done) {
    for (int i = 0; i < 80; ++i) {
        DiskTestReadSector(image, 361);
        try {
            if (done())
                return true;
        } catch (const KQException&) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

TEST(VirtualFolderDOS2, EmptyFolder) {
    QVTestTempDir dir("qvvfdos2");
    ASSERT_TRUE(dir.ok());
    kqrefptr<IQVDiskImage> image = VFDos2Mount(dir / "");

    const QVDiskGeometryInfo g = image->GetGeometry();
    EXPECT_EQ(g.mSectorSize, 128);
    EXPECT_EQ(g.mBootSectorCount, 3);
    EXPECT_EQ(g.mTotalSectorCount, 720u);
    EXPECT_EQ(g.mTrackCount, 40);
    EXPECT_EQ(g.mSectorsPerTrack, 18u);
    EXPECT_TRUE(image->IsDynamic());
    EXPECT_FALSE(image->IsDirty());

    // The boot sectors hold the built-in boot record.
    ASSERT_EQ(g_QVResDOSBootSectorLen, 188u);
    std::vector<uint8> boot;
    for (uint32 s = 1; s <= 3; ++s) {
        const std::vector<uint8> b = DiskTestReadSector(*image, s);
        boot.insert(boot.end(), b.begin(), b.end());
    }
    std::vector<uint8> expected(g_QVResDOSBootSector, g_QVResDOSBootSector + 188);
    expected.resize(384, 0);
    EXPECT_EQ(boot, expected);

    std::vector<uint8> vtoc(128, 0);
    vtoc[0] = 2;
    vtoc[1] = 0xC3;
    vtoc[2] = 2;
    EXPECT_EQ(DiskTestReadSector(*image, 360), vtoc);
    for (uint32 s : {361u, 368u, 4u, 100u, 720u})
        EXPECT_EQ(DiskTestReadSector(*image, s), std::vector<uint8>(128, 0)) << s;

    // Wrong lengths and indices read as zeros; writes are refused.
    uint8 buf[256];
    memset(buf, 0xCC, sizeof buf);
    image->ReadPhysicalSector(0, buf, 256);
    EXPECT_EQ(std::count(buf, buf + 256, 0), 256);
    memset(buf, 0xCC, sizeof buf);
    image->ReadPhysicalSector(720, buf, 128);
    EXPECT_EQ(std::count(buf, buf + 128, 0), 128);
    EXPECT_EQ(image->ReadVirtualSector(0, buf, 100), 0u);
    try {
        image->WriteVirtualSector(10, buf, 128);
        ADD_FAILURE() << "no exception";
    } catch (const KQException& e) {
        EXPECT_STREQ(e.c_str(), "Disk image is read-only.");
    }
}

TEST(VirtualFolderDOS2, FilesNamesAndChains) {
    QVTestTempDir dir("qvvfdos2");
    ASSERT_TRUE(dir.ok());
    const std::map<std::string, size_t> sizes = {
        {"empty.dat", 0},   {"exact.dat", 125},   {"over.dat", 126},     {"README", 1000},
        {"a.txt", 10},      {"A.TXT", 20},        {"ab_c.txt", 30},      {"abc.txt", 40},
        {"archive.tar.gz", 250}, {"longfilename.text", 5000}, {"ünï.bin", 7},
    };
    std::map<std::string, std::vector<uint8>> host;
    uint32 seed = 1;
    for (const auto& [name, size] : sizes) {
        host[name] = DiskTestPattern(size, seed++);
        DiskTestWriteFile(dir / name, host[name]);
    }

    kqrefptr<IQVDiskImage> image = VFDos2Mount(dir / "");
    const std::vector<DiskTestDOS2File> files = DiskTestReadDOS2(*image);
    ASSERT_EQ(files.size(), sizes.size());

    std::set<std::string> names;
    for (const DiskTestDOS2File& f : files) {
        EXPECT_TRUE(f.mbChainOK) << f.mName;
        EXPECT_EQ(f.mFlags, 0x42u);
        names.insert(f.mName);
    }
    // a.txt and A.TXT (and ab_c.txt and abc.txt) clash; the later one in listing order counts
    // up from the eighth character.
    EXPECT_EQ(names, (std::set<std::string>{"EMPTY.DAT", "EXACT.DAT", "OVER.DAT", "README", "A.TXT", "A      1.TXT",
                                            "ABC.TXT", "ABC    1.TXT", "ARCHIVE.TAR", "LONGFILE.TEX", "N.BIN"}));

    const auto check = [&](const char* dosName, const char* hostName) {
        const DiskTestDOS2File* f = VFDos2Find(files, dosName);
        ASSERT_TRUE(f) << dosName;
        EXPECT_EQ(f->mData, host[hostName]) << dosName;
        EXPECT_EQ(f->mSectorCount, std::max<size_t>(1, (host[hostName].size() + 124) / 125)) << dosName;
    };
    check("EMPTY.DAT", "empty.dat");
    check("EXACT.DAT", "exact.dat");
    check("OVER.DAT", "over.dat");
    check("README", "README");
    check("ARCHIVE.TAR", "archive.tar.gz");
    check("LONGFILE.TEX", "longfilename.text");
    check("N.BIN", "ünï.bin");  // letters above 127 become '?' and are dropped
    const DiskTestDOS2File* a = VFDos2Find(files, "A.TXT");
    const DiskTestDOS2File* a1 = VFDos2Find(files, "A      1.TXT");
    ASSERT_TRUE(a && a1);
    EXPECT_EQ(std::set<std::vector<uint8>>({a->mData, a1->mData}),
              std::set<std::vector<uint8>>({host["a.txt"], host["A.TXT"]}));

    // Sizes at the sector boundary: 0 bytes is one empty sector, 125 one full sector, 126 two.
    const DiskTestDOS2File* empty = VFDos2Find(files, "EMPTY.DAT");
    const std::vector<uint8> first = DiskTestReadSector(*image, empty->mStart);
    EXPECT_EQ(first[126], 0);
    EXPECT_EQ(first[127], 0);
    EXPECT_EQ(first[125] & 3, 0);
    const DiskTestDOS2File* exact = VFDos2Find(files, "EXACT.DAT");
    EXPECT_EQ(VFDos2Chain(*image, exact->mStart - 4).size(), 1u);
    const DiskTestDOS2File* over = VFDos2Find(files, "OVER.DAT");
    const std::vector<uint32> overChain = VFDos2Chain(*image, over->mStart - 4);
    ASSERT_EQ(overChain.size(), 2u);
    EXPECT_EQ(DiskTestReadSector(*image, overChain[1])[127], 1);

    // The same disk dumped as an ATR, read by the independent reader.
    std::string out, listing;
    ASSERT_TRUE(DiskTestRunReader("dos2", *image, out, listing)) << listing;
    for (const DiskTestDOS2File& f : files)
        EXPECT_EQ(QVTestReadFile(out + "/" + f.mName), f.mData) << f.mName;
    EXPECT_EQ((size_t)std::count(listing.begin(), listing.end(), '\n'), files.size());
    DiskTestRemoveReaderOutput(out);
}

TEST(VirtualFolderDOS2, WhereChainsGo) {
    QVTestTempDir dir("qvvfdos2");
    ASSERT_TRUE(dir.ok());
    DiskTestWriteFile(dir / "one", DiskTestPattern(300, 1));
    DiskTestWriteFile(dir / "two", DiskTestPattern(300, 2));
    kqrefptr<IQVDiskImage> image = VFDos2Mount(dir / "");

    // The first chain to need a sector takes the lowest empty track (4); the next file keeps
    // off a track another file uses (5); a chain continues on its own track.
    EXPECT_EQ(VFDos2Chain(*image, 0), (std::vector<uint32>{4, 73, 74}));
    EXPECT_EQ(VFDos2Chain(*image, 1), (std::vector<uint32>{5, 91, 92}));
    // Read again, the chains stay.
    EXPECT_EQ(VFDos2Chain(*image, 0), (std::vector<uint32>{4, 73, 74}));

    // A free sector nobody needs reads as zeros.
    EXPECT_EQ(DiskTestReadSector(*image, 600), std::vector<uint8>(128, 0));
}

TEST(VirtualFolderDOS2, ReadingAFreeSectorPreallocatesForAFileThatNeedsIt) {
    QVTestTempDir dir("qvvfdos2");
    ASSERT_TRUE(dir.ok());
    const std::vector<uint8> data = DiskTestPattern(1250, 3);
    DiskTestWriteFile(dir / "ten", data);
    kqrefptr<IQVDiskImage> image = VFDos2Mount(dir / "");

    // Sector 100 lies on track 5; the file needs nine more sectors and gets them from there on.
    const std::vector<uint8> s = DiskTestReadSector(*image, 100);
    EXPECT_EQ(std::vector<uint8>(s.begin(), s.begin() + 125),
              std::vector<uint8>(data.begin() + 125, data.begin() + 250));
    EXPECT_EQ(VFDos2Chain(*image, 0), (std::vector<uint32>{4, 100, 101, 102, 103, 104, 105, 106, 107, 108}));
    const std::vector<DiskTestDOS2File> files = DiskTestReadDOS2(*image);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].mData, data);
}

TEST(VirtualFolderDOS2, AFileLargerThanThePool) {
    QVTestTempDir dir("qvvfdos2");
    ASSERT_TRUE(dir.ok());
    // 1,600 sectors, more than the 643 of the pool: old sectors are recycled as the chain goes.
    const std::vector<uint8> big = DiskTestPattern(200000, 4);
    const std::vector<uint8> small = DiskTestPattern(700, 5);
    DiskTestWriteFile(dir / "big.bin", big);
    DiskTestWriteFile(dir / "small.bin", small);
    kqrefptr<IQVDiskImage> image = VFDos2Mount(dir / "");

    const std::vector<DiskTestDOS2File> files = DiskTestReadDOS2(*image);
    ASSERT_EQ(files.size(), 2u);
    const DiskTestDOS2File* b = VFDos2Find(files, "BIG.BIN");
    ASSERT_TRUE(b);
    EXPECT_EQ(b->mSectorCount, 999u);
    EXPECT_TRUE(b->mbChainOK);
    EXPECT_EQ(b->mData, big);
    const DiskTestDOS2File* s = VFDos2Find(files, "SMALL.BIN");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->mData, small);
    // Twice in a row, interleaved with the other file.
    EXPECT_EQ(DiskTestReadDOS2(*image), files);
}

TEST(VirtualFolderDOS2, SixtyFiveFilesThenOneRemoved) {
    QVTestTempDir dir("qvvfdos2");
    ASSERT_TRUE(dir.ok());
    for (int i = 0; i < 65; ++i)
        DiskTestWriteFile(dir / ("f" + std::to_string(i) + ".dat"), DiskTestPattern(10 + i, i));
    kqrefptr<IQVDiskImage> image = VFDos2Mount(dir / "");

    std::vector<DiskTestDOS2File> files = DiskTestReadDOS2(*image);
    ASSERT_EQ(files.size(), 64u);
    std::set<std::string> shown;
    for (const DiskTestDOS2File& f : files)
        shown.insert(f.mName);
    std::string missing;
    for (int i = 0; i < 65; ++i) {
        if (!shown.count("F" + std::to_string(i) + ".DAT"))
            missing = "f" + std::to_string(i) + ".dat";
    }
    ASSERT_FALSE(missing.empty());

    const DiskTestDOS2File* victim = &files[10];
    const uint32 freedSlot = victim->mStart - 4;
    std::string victimHost = victim->mName;
    std::transform(victimHost.begin(), victimHost.end(), victimHost.begin(), ::tolower);
    std::filesystem::remove(dir / victimHost);

    ASSERT_TRUE(VFDos2WaitFor(*image, [&] { return !VFDos2Find(DiskTestReadDOS2(*image), victim->mName); }));
    files = DiskTestReadDOS2(*image);
    ASSERT_EQ(files.size(), 64u);
    std::string upper = missing;
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    const DiskTestDOS2File* appeared = VFDos2Find(files, upper);
    ASSERT_TRUE(appeared);
    EXPECT_EQ(appeared->mStart - 4, freedSlot);
    EXPECT_EQ(appeared->mData, QVTestReadFile(dir / missing));

    // The independent reader sees the same 64 files, equal to the host files.
    std::string out, listing;
    ASSERT_TRUE(DiskTestRunReader("dos2", *image, out, listing)) << listing;
    EXPECT_EQ((size_t)std::count(listing.begin(), listing.end(), '\n'), 64u);
    for (const DiskTestDOS2File& f : files) {
        std::string host = f.mName;
        std::transform(host.begin(), host.end(), host.begin(), ::tolower);
        EXPECT_EQ(QVTestReadFile(out + "/" + f.mName), QVTestReadFile(dir / host)) << f.mName;
    }
    DiskTestRemoveReaderOutput(out);
}

TEST(VirtualFolderDOS2, BootFileDOSSYSAndChanges) {
    QVTestTempDir dir("qvvfdos2");
    ASSERT_TRUE(dir.ok());
    DiskTestWriteFile(dir / "a.com", DiskTestPattern(10, 1));
    DiskTestWriteFile(dir / "b.com", DiskTestPattern(10, 2));
    DiskTestWriteFile(dir / "dos.sys", DiskTestPattern(5000, 3));
    kqrefptr<IQVDiskImage> image = VFDos2Mount(dir / "");
    const std::vector<DiskTestDOS2File> files = DiskTestReadDOS2(*image);
    const DiskTestDOS2File* dos = VFDos2Find(files, "DOS.SYS");
    ASSERT_TRUE(dos);

    // Without a boot file, sector 1 is the built-in record whatever the folder holds.
    EXPECT_EQ(DiskTestReadSector(*image, 1), std::vector<uint8>(g_QVResDOSBootSector, g_QVResDOSBootSector + 128));

    std::vector<uint8> boot = DiskTestPattern(384, 9);
    DiskTestWriteFile(dir / "$DOSBOOT.BIN", boot);
    ASSERT_TRUE(VFDos2WaitFor(*image, [&] { return DiskTestReadSector(*image, 2)[0] == boot[128]; }));
    std::vector<uint8> s1 = DiskTestReadSector(*image, 1);
    EXPECT_EQ(s1[0x0E], 1);
    EXPECT_EQ(s1[0x0F], dos->mStart);
    EXPECT_EQ(s1[0x10], 0);
    s1[0x0E] = boot[0x0E];
    s1[0x0F] = boot[0x0F];
    s1[0x10] = boot[0x10];
    EXPECT_EQ(s1, std::vector<uint8>(boot.begin(), boot.begin() + 128));
    EXPECT_EQ(DiskTestReadSector(*image, 3), std::vector<uint8>(boot.begin() + 256, boot.end()));
    EXPECT_FALSE(VFDos2Find(DiskTestReadDOS2(*image), "DOSBOOT.BIN"));

    // A new boot file of the same size replaces it; renaming DOS.SYS away clears bytes $0E-$10.
    boot = DiskTestPattern(384, 10);
    DiskTestWriteFile(dir / "$DOSBOOT.BIN", boot);
    std::filesystem::last_write_time(dir / "$DOSBOOT.BIN",
                                     std::filesystem::last_write_time(dir / "$DOSBOOT.BIN") + std::chrono::seconds(10));
    std::filesystem::rename(dir / "dos.sys", dir / "dos.old");
    ASSERT_TRUE(VFDos2WaitFor(*image, [&] { return DiskTestReadSector(*image, 2)[0] == boot[128]; }));
    s1 = DiskTestReadSector(*image, 1);
    EXPECT_EQ(s1[0x0E], 0);
    const std::vector<DiskTestDOS2File> after = DiskTestReadDOS2(*image);
    EXPECT_FALSE(VFDos2Find(after, "DOS.SYS"));
    const DiskTestDOS2File* renamed = VFDos2Find(after, "DOS.OLD");
    ASSERT_TRUE(renamed);
    EXPECT_EQ(renamed->mData, QVTestReadFile(dir / "dos.old"));
    // The files that stayed kept their slots and names.
    EXPECT_EQ(VFDos2Find(after, "A.COM")->mStart, VFDos2Find(files, "A.COM")->mStart);

    // A boot file of another size is no boot file.
    DiskTestWriteFile(dir / "$DOSBOOT.BIN", DiskTestPattern(385, 11));
    ASSERT_TRUE(VFDos2WaitFor(*image, [&] { return DiskTestReadSector(*image, 2)[0] == g_QVResDOSBootSector[128]; }));
}

TEST(VirtualFolderDOS2, LinksCountWithTheirTargets) {
    QVTestTempDir dir("qvvfdos2");
    ASSERT_TRUE(dir.ok());
    std::filesystem::create_directory(dir / "sub");
    const std::vector<uint8> target = DiskTestPattern(700, 7);
    DiskTestWriteFile(dir / "sub/target.bin", target);
    std::filesystem::create_symlink(dir / "sub/target.bin", dir / "link.bin");
    std::filesystem::create_symlink(dir / "sub", dir / "dirlink");
    std::filesystem::create_symlink(dir / "nothing", dir / "dangling");
    kqrefptr<IQVDiskImage> image = VFDos2Mount(dir / "");

    const std::vector<DiskTestDOS2File> files = DiskTestReadDOS2(*image);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].mName, "LINK.BIN");
    EXPECT_EQ(files[0].mSectorCount, 6u);
    EXPECT_EQ(files[0].mData, target);
}

// Reads of any sector in any order (free ones included, which hand sectors to files that need
// them) never spoil a chain: the files still read back whole, also when together they need
// more sectors than the pool holds.
TEST(VirtualFolderDOS2, RandomReadsKeepChainsWhole) {
    QVTestTempDir dir("qvvfdos2");
    ASSERT_TRUE(dir.ok());
    std::map<std::string, std::vector<uint8>> host;
    const size_t sizes[] = {0, 1, 125, 126, 3000, 20000, 40000, 60000, 900, 12345};
    for (size_t i = 0; i < std::size(sizes); ++i) {
        const std::string name = "F" + std::to_string(i) + ".BIN";
        host[name] = DiskTestPattern(sizes[i], (uint32)i + 50);
        DiskTestWriteFile(dir / name, host[name]);
    }
    kqrefptr<IQVDiskImage> image = VFDos2Mount(dir / "");

    uint32 x = 12345;
    uint8 buf[128];
    for (int round = 0; round < 8; ++round) {
        for (int i = 0; i < 700; ++i) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            image->ReadVirtualSector(x % 720, buf, 128);
        }
        const std::vector<DiskTestDOS2File> files = DiskTestReadDOS2(*image);
        ASSERT_EQ(files.size(), host.size());
        for (const DiskTestDOS2File& f : files) {
            EXPECT_TRUE(f.mbChainOK) << f.mName << " round " << round;
            EXPECT_EQ(f.mData, host[f.mName]) << f.mName << " round " << round;
        }
    }
}

// How many of this process's open descriptors lead to the file.
int VFDos2OpenCount(const std::string& path) {
    int n = 0;
    std::error_code ec;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        std::error_code ec2;
        if (std::filesystem::read_symlink(fd.path(), ec2) == path)
            ++n;
    }
    return n;
}

// Host files stay open between reads and close about 3 seconds after the last one, on both
// kinds of virtual disk.
TEST(VirtualFolderDOS2, HostFilesCloseWhenIdle) {
    QVTestTempDir dir("qvvfdos2");
    ASSERT_TRUE(dir.ok());
    const std::string path = dir / "data.bin";
    DiskTestWriteFile(path, DiskTestPattern(2000, 1));
    kqrefptr<IQVDiskImage> dos2 = VFDos2Mount(dir / "");
    IQVDiskImage* raw = nullptr;
    QVMountDiskImageVirtualFolderSDFS(DiskTestWide(dir / "").c_str(), 128, 0, &raw);
    kqrefptr<IQVDiskImage> sdfs(raw);
    raw->Release();

    EXPECT_EQ(VFDos2OpenCount(path), 0);
    ASSERT_EQ(DiskTestReadDOS2(*dos2).size(), 1u);
    std::vector<DiskTestSDFSEntry> root = DiskTestSDFSDirectory(*sdfs, 68);
    ASSERT_EQ(root.size(), 2u);
    EXPECT_EQ(DiskTestSDFSRead(*sdfs, root[1].mMap, root[1].mSize), DiskTestPattern(2000, 1));
    EXPECT_EQ(VFDos2OpenCount(path), 2);

    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(VFDos2OpenCount(path), 2);
    bool closed = false;
    for (int i = 0; i < 60 && !closed; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        closed = VFDos2OpenCount(path) == 0;
    }
    EXPECT_TRUE(closed);

    // A read after the close opens the file again.
    EXPECT_EQ(DiskTestReadDOS2(*dos2)[0].mData, DiskTestPattern(2000, 1));
    EXPECT_EQ(VFDos2OpenCount(path), 1);
}

}  // namespace diskvfdos2_test

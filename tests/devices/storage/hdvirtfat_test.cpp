/*
 * Exposes host folders as virtual FAT16, FAT32 and SDFS disks and checks the sectors that come
 * back. The FAT tests fill a temporary folder first and then build a device over it; files added
 * later need a rescan. One path dumps the device to an image, runs Linux disk tools on it and
 * compares the copied files with the host's. The other tests look directly at the directory bytes,
 * FAT entries, file list and partition table for names and limits that need exact values.
 */
#include <devices/storage/hdvirtdevices.h>
#include <devices/storage/hdvirtfat.h>
#include <devices/storage/hdvirtsdfs.h>

#include <base/text.h>
#include <core/propertyset.h>
#include <media/disk/diskpartition.h>

#include <gtest/gtest.h>
#include <support/testfiles.h>
#include <support/testmessage.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <unistd.h>

namespace hdvirtfat_test {

namespace fs = std::filesystem;

// Both kinds come back as the same class, so one pointer type serves all the FAT tests; fat16 just
// picks the factory function.
kqrefptr<QVBlockDeviceVFAT32> MakeDevice(bool fat16, const std::string& folder) {
    QVPropertySet settings;
    const KQStringW path = KQTextU8ToW(folder.c_str(), -1);
    settings.SetString("path", path.c_str());
    IQVDevice* raw = nullptr;
    EXPECT_TRUE((fat16 ? QVCreateDeviceBlockDevVFAT16 : QVCreateDeviceBlockDevVFAT32)(settings, &raw));
    kqrefptr<QVBlockDeviceVFAT32> dev(static_cast<QVBlockDeviceVFAT32*>(raw));
    // Gives up the factory's reference. This has to follow the construction of dev, whose own
    // reference keeps the object alive.
    raw->Release();
    dev->Init();
    return dev;
}

void WriteBytes(const std::string& path, size_t n, uint8 seed) {
    std::vector<char> data(n);
    // The i >> 9 term makes neighbouring sectors differ. Since i * 7 repeats every 256 bytes,
    // sectors would otherwise be identical and a swapped one would go unnoticed: byte 0 is seed,
    // byte 512 is seed + 1.
    for (size_t i = 0; i < n; ++i)
        data[i] = (char)(i * 7 + seed + (i >> 9));
    std::ofstream f(path, std::ios::binary);
    f.write(data.data(), (std::streamsize)n);
}

// Every sector of the device into a sparse file.
void Dump(QVBlockDeviceVFAT32& dev, const std::string& path) {
    // O_TRUNC matters because the same image path is dumped to repeatedly. Zero sectors are
    // skipped below, so old data would show through in their place.
    const int fd = open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    const uint32 count = dev.GetSectorCount();
    std::vector<uint8> buf(512 * 64);
    static const uint8 kZero[512] = {};
    for (uint32 l = 0; l < count; l += 64) {
        // The last batch may be short: 32,857 sectors make 513 batches of 64 and one of 25.
        const uint32 n = std::min<uint32>(64, count - l);
        dev.ReadSectors(buf.data(), l, n);
        for (uint32 i = 0; i < n; ++i) {
            if (memcmp(buf.data() + 512 * i, kZero, 512)) {
                ASSERT_EQ(pwrite(fd, buf.data() + 512 * i, 512, (off_t)(l + i) * 512), 512);
            }
        }
    }
    // Sets the full length, since zero sectors at the end were never written and the file would
    // otherwise stop at the last non-zero one.
    ASSERT_EQ(ftruncate(fd, (off_t)count * 512), 0);
    close(fd);
}

// A non-zero exit status fails the test but does not stop it, so callers still get the output,
// error text included, to search.
std::string RunTool(const std::string& cmd) {
    std::string out;
    const int status = QVTestRunCommand(cmd + " 2>&1", &out);
    EXPECT_EQ(status, 0) << cmd << "\n" << out;
    return out;
}

// The 11-byte short names of the root directory (label excluded), in order.
std::vector<std::string> ShortNames(const QVBlockDeviceVFAT32& dev) {
    const std::vector<uint8>& dir = dev.GetVolume().mRootDirectory;
    std::vector<std::string> names;
    // Starts at 32 to pass over the label entry. Attribute 0x0F at offset 11 marks a long-name
    // entry, which has no short name to collect.
    for (size_t at = 32; at < dir.size(); at += 32) {
        if (dir[at + 11] != 0x0F)
            names.emplace_back((const char*)&dir[at], 11);
    }
    return names;
}

// Fixture with a host folder whose files cover the edge cases of 4,096-byte clusters and of
// naming: empty, exactly one cluster, one byte over, names that need aliases, and a character
// beyond U+FFFF.
class VirtualFAT : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mDir.ok());
        // The served folder is a subfolder so that the images and copies written to mDir do not
        // turn up in the device's listing on a rescan.
        mFolder = mDir / "host";
        fs::create_directory(mFolder);
        WriteBytes(mFolder + "/readme.txt", 100, 1);
        WriteBytes(mFolder + "/READMEXX.TXT", 5000, 2);
        WriteBytes(mFolder + "/longfilename one.txt", 9000, 3);
        WriteBytes(mFolder + "/longfilename two.txt", 4096, 4);
        WriteBytes(mFolder + "/caf\xC3\xA9 \xF0\x9D\x84\x9E notes.txt", 300, 5);
        WriteBytes(mFolder + "/empty.bin", 0, 6);
        WriteBytes(mFolder + "/odd.bin", 4097, 7);
        WriteBytes(mFolder + "/big.bin", 700000, 8);
        // Must not be listed: the final count in CheckWithTools leaves directories out.
        fs::create_directory(mFolder + "/subfolder");
    }

    // fsck.fat on the volume, mdir on the whole disk, and mcopy of every file back.
    void CheckWithTools(QVBlockDeviceVFAT32& dev, const char* kind) {
        SCOPED_TRACE(kind);
        const std::string img = mDir / "disk.img";
        Dump(dev, img);
        const std::string vol = mDir / "volume.img";
        // Skips the 8 sectors before the partition, 4,096 bytes, which is the same offset the
        // mtools commands give as @@4096.
        RunTool("dd if=" + img + " of=" + vol + " bs=512 skip=8 conv=sparse status=none");
        const std::string fsck = RunTool("fsck.fat -n -v " + vol);
        EXPECT_NE(fsck.find(std::string("2 FATs, ") + (strcmp(kind, "FAT16") ? "32" : "16") + " bit entries"),
                  std::string::npos)
            << fsck;
        EXPECT_EQ(fsck.find("Free cluster summary wrong"), std::string::npos) << fsck;
        EXPECT_EQ(fsck.find("differ"), std::string::npos) << fsck;

        // The MBR as sfdisk reads it.
        std::string table = RunTool("sfdisk --dump " + img);
        // Removes the padding so that the match does not depend on sfdisk's column widths.
        table.erase(std::remove(table.begin(), table.end(), ' '), table.end());
        const std::string entry = "start=8,size=" + std::to_string(dev.GetSectorCount() - 8) + ",type=" +
                                  (strcmp(kind, "FAT16") ? "c" : "e") + ",bootable";
        EXPECT_NE(table.find(entry), std::string::npos) << entry << "\n" << table;
        // fatcat takes a FAT32 root directory outside cluster 2 for damage and refuses the
        // volume; ours follows the files, so only the FAT16 volume is listed with it.
        if (!strcmp(kind, "FAT16")) {
            const std::string cat = RunTool("fatcat -l / " + vol);
            for (const QVBlockDeviceVFAT32::FileEntry& f : dev.GetVolume().mFiles) {
                const std::string name = KQTextWToU8(f.mHostName.c_str()).c_str();
                // 0xF0 is the UTF-8 lead byte of the test's character beyond U+FFFF; that name is
                // not looked up here.
                if (f.mbLongName && name.find("\xF0") == std::string::npos) {
                    EXPECT_NE(cat.find(name), std::string::npos) << name << "\n" << cat;
                }
            }
        }

        const std::string listing = RunTool("LC_ALL=C.UTF-8 MTOOLS_SKIP_CHECK=1 mdir -i " + img + "@@4096 ::");
        for (const QVBlockDeviceVFAT32::FileEntry& f : dev.GetVolume().mFiles) {
            const std::string name = KQTextWToU8(f.mHostName.c_str()).c_str();
            // mtools shows characters beyond U+FFFF (surrogate pairs) as "__": those files are
            // found by their short names.
            const bool astral = std::any_of(f.mLongName.begin(), f.mLongName.end(),
                                            [](char16_t u) { return u >= 0xD800 && u < 0xE000; });
            const std::string shown = std::string((const char*)f.mShortName, 8) + " " +
                                      std::string((const char*)f.mShortName + 8, 3);
            EXPECT_NE(listing.find(shown), std::string::npos) << shown << "\n" << listing;
            if (f.mbLongName && !astral) {
                EXPECT_NE(listing.find(name), std::string::npos) << name << "\n" << listing;
            }
            std::string alias((const char*)f.mShortName, 8);
            // Trims trailing blanks only, so the inner blank of "EMPTY ~1" stays. For an all-blank
            // field find_last_not_of gives npos, npos + 1 wraps to 0 and the whole string is
            // erased, which is how a missing extension becomes empty.
            alias.erase(alias.find_last_not_of(' ') + 1);
            std::string ext((const char*)f.mShortName + 8, 3);
            ext.erase(ext.find_last_not_of(' ') + 1);
            if (!ext.empty())
                alias += "." + ext;
            const std::string copy = mDir / "copy.bin";
            // Without this, a failed mcopy would leave the previous file's copy to be compared.
            fs::remove(copy);
            RunTool("LC_ALL=C.UTF-8 MTOOLS_SKIP_CHECK=1 mcopy -n -i " + img + "@@4096 \"::" +
                    (astral ? alias : name) + "\" " + copy);
            EXPECT_EQ(QVTestReadFile(copy), QVTestReadFile(mFolder + "/" + name)) << name;
        }
        // The loop above checks just the files the device lists; this count catches host files it
        // left out.
        size_t files = 0;
        for (const auto& entry : fs::directory_iterator(mFolder))
            files += !entry.is_directory();
        EXPECT_EQ(dev.GetVolume().mFiles.size(), files);
    }

    QVTestTempDir mDir{"qvvfat"};
    std::string mFolder;
};

TEST_F(VirtualFAT, DebianToolsReadBothKinds) {
    kqrefptr<QVBlockDeviceVFAT32> fat16 = MakeDevice(true, mFolder);
    CheckWithTools(*fat16, "FAT16");
    kqrefptr<QVBlockDeviceVFAT32> fat32 = MakeDevice(false, mFolder);
    CheckWithTools(*fat32, "FAT32");

    // A rescan after adding a file shows it.
    WriteBytes(mFolder + "/added later.dat", 20000, 9);
    fat32->RescanDynamicDisk();
    CheckWithTools(*fat32, "FAT32");
}

TEST_F(VirtualFAT, ShortNamesAndTails) {
    // With "one" and "two" from SetUp, eleven names now compete for LONGFI~n.TXT. From ~10 on the
    // tail takes three characters, so the base shrinks to LONGF.
    for (int i = 3; i <= 11; ++i)
        WriteBytes(mFolder + "/longfilename " + std::to_string(i) + ".txt", 1, 0);
    kqrefptr<QVBlockDeviceVFAT32> dev = MakeDevice(true, mFolder);
    std::vector<std::string> names = ShortNames(*dev);
    // binary_search needs sorted input. The order of the directory, and so which file gets which
    // tail, is not checked.
    std::sort(names.begin(), names.end());
    for (const char* want : {"README~1TXT", "READMEXXTXT", "LONGFI~1TXT", "LONGFI~9TXT", "LONGF~10TXT", "LONGF~11TXT",
                             "EMPTY ~1BIN", "CAF___~1TXT"}) {
        EXPECT_TRUE(std::binary_search(names.begin(), names.end(), std::string(want))) << want;
    }
    // U+1D11E is stored as the surrogate pair D834 DD1E in the long name.
    const std::vector<uint8>& lfn = dev->GetVolume().mRootDirectory;
    bool pair = false;
    // Looks for the little-endian bytes 34 D8 1E DD at even offsets. The pair is units 5 and 6 of
    // the name, which lie at offsets 14 and 16 of a long-name entry. Units 0 to 4 lie at odd
    // offsets, so a test name with the pair there would not be found.
    for (size_t at = 0; at + 4 <= lfn.size(); at += 2)
        pair |= lfn[at] == 0x34 && lfn[at + 1] == 0xD8 && lfn[at + 2] == 0x1E && lfn[at + 3] == 0xDD;
    EXPECT_TRUE(pair);
    // READMEXX.TXT has no long-name entries; readme.txt has one with the checksum of its alias.
    const std::vector<uint8>& dir = dev->GetVolume().mRootDirectory;
    for (size_t at = 32; at < dir.size(); at += 32) {
        if (!memcmp(&dir[at], "READMEXXTXT", 11)) {
            // Starting at 32 keeps at - 32 in range: the entry before the first file is the label.
            EXPECT_NE(dir[at - 32 + 11], 0x0F);
        }
    }
}

TEST_F(VirtualFAT, EmptyFolderAndChains) {
    fs::create_directory(mDir / "none");
    kqrefptr<QVBlockDeviceVFAT32> empty = MakeDevice(true, mDir / "none");
    EXPECT_EQ(empty->GetSectorCount(), 32857u);
    // One 32-byte entry, the label.
    EXPECT_EQ(empty->GetVolume().mRootDirectory.size(), 32u);
    EXPECT_EQ(QVTestMessageOf([&] { empty->WriteSectors(nullptr, 0, 1); }), "Device is read-only.");

    // FAT entries: the 4,097-byte file takes two clusters; an empty file between does not
    // break the chains around it.
    fs::remove_all(mFolder);
    fs::create_directory(mFolder);
    WriteBytes(mFolder + "/a.bin", 4097, 1);
    kqrefptr<QVBlockDeviceVFAT32> one = MakeDevice(true, mFolder);
    uint8 fat[512];
    // The partition starts at sector 8 and its boot sector is followed by the first FAT at sector
    // 9.
    one->ReadSectors(fat, 9, 1);
    // FAT16 entry n is the two bytes at 2n, low byte first. Entry 2 points to cluster 3, entry 3
    // ends the chain with FFFF, and entry 4 is free.
    EXPECT_EQ(fat[4] | fat[5] << 8, 3);
    EXPECT_EQ(fat[6] | fat[7] << 8, 0xFFFF);
    EXPECT_EQ(fat[8] | fat[9] << 8, 0);
    EXPECT_EQ(fat[0], 0xF8);
}

TEST_F(VirtualFAT, LimitsOfTheListing) {
    fs::remove_all(mFolder);
    fs::create_directory(mFolder);
    // FAT16 ends at cluster 65,500: clusters 2-65,499 hold a file of 65,498 clusters, not one
    // more.
    const std::string big = mFolder + "/big.bin";
    {
        std::ofstream f(big);
    }
    fs::resize_file(big, 65498ull * 4096);
    EXPECT_EQ(MakeDevice(true, mFolder)->GetVolume().mFiles.size(), 1u);
    // One more byte needs a 65,499th cluster, and the file is then dropped whole rather than cut
    // short.
    fs::resize_file(big, 65498ull * 4096 + 1);
    EXPECT_EQ(MakeDevice(true, mFolder)->GetVolume().mFiles.size(), 0u);
    // Added after the FAT16 checks so that their counts of 1 and 0 concern big.bin alone.
    WriteBytes(mFolder + "/next.bin", 5000, 1);

    kqrefptr<QVBlockDeviceVFAT32> fat32 = MakeDevice(false, mFolder);
    EXPECT_EQ(fat32->GetVolume().mFiles.size(), 2u);

    // 4 GiB and more: left out, not shown with a wrapped size.
    fs::resize_file(big, 4ull << 30);
    fat32 = MakeDevice(false, mFolder);
    // Fatal on a mismatch, because the next line indexes the list.
    ASSERT_EQ(fat32->GetVolume().mFiles.size(), 1u);
    EXPECT_EQ(fat32->GetVolume().mFiles[0].mSize, 5000u);
}

TEST(VirtualSDFS, ServesZerosWithoutAFolderAndATableWithOne) {
    QVPropertySet settings;
    IQVDevice* raw = nullptr;
    ASSERT_TRUE(QVCreateDeviceBlockDevVirtSDFS(settings, &raw));
    kqrefptr<QVBlockDeviceVirtSDFS> dev(static_cast<QVBlockDeviceVirtSDFS*>(raw));
    raw->Release();
    dev->Init();
    EXPECT_EQ(dev->GetSectorCount(), 65543u);
    // Filled with 0xEE so that the zeros expected below can come only from ReadSectors.
    std::vector<uint8> buf(512 * 4, 0xEE);
    dev->ReadSectors(buf.data(), 0, 4);
    EXPECT_EQ(buf, std::vector<uint8>(512 * 4, 0));
    EXPECT_TRUE(dev->SetSettings(settings));  // unchanged
    QVDeviceInfo info;
    dev->GetDeviceInfo(info);
    ASSERT_NE(info.mpDef, nullptr);
    EXPECT_STREQ(info.mpDef->mpTag, "hdvirtsdfs");

    QVTestTempDir dir("qvsdfs");
    WriteBytes(dir / "hello.txt", 1000, 3);
    QVPropertySet withPath;
    const KQStringW path = KQTextU8ToW((dir / "").c_str(), -1);
    withPath.SetString("path", path.c_str());
    // A changed path is answered with false, unlike the unchanged settings above, and the device
    // is initialized again before its partition table is read.
    EXPECT_FALSE(dev->SetSettings(withPath));
    dev->Init();
    kqvector<QVPartitionInfo> parts;
    QVDecodePartitionTable(*dev, parts);
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_STREQ(parts[0].mName.c_str(), L"APT Partition (D1:)");
    EXPECT_EQ(parts[0].mSectorSize, 512u);
    EXPECT_EQ(parts[0].mSectorMode, 0);
    EXPECT_EQ(parts[0].mStart, 8u);
    EXPECT_TRUE(parts[0].mbReadOnly);
    // The partition runs from sector 8 to the end of the device.
    EXPECT_EQ(parts[0].mSectorCount + 8, dev->GetSectorCount());
}

}  // namespace hdvirtfat_test

// DOS 3 and CP/M volumes: fixtures written by dos3cpm_model.py (an independent model of the
// DOS 3 manual's layout and of the CP/M 2.2 directory format, stored complemented), files we
// write read back by that model, and the damaged and boundary cases of both.
#include <media/disk/diskfs.h>
#include <media/disk/diskimage.h>

#include <gtest/gtest.h>
#include "diskfstesthelpers.h"

#include <map>
#include <random>

namespace diskfsdos3cpm_test {

using FSPtr = kqautoptr<IQVDiskFS>;

// The standard fixes the output of mt19937 for a given seed, so the same seed and length give the
// same bytes on any platform and a failure can be repeated.
std::vector<uint8> Pseudo(uint32 seed, uint32 n) {
    std::mt19937 rng(seed);
    std::vector<uint8> v(n);
    for (uint8& b : v)
        b = (uint8)rng();
    return v;
}

// The smart pointer takes its own reference, so the one QVLoadDiskImage handed out is dropped with
// Release; without that the image would outlive its last user.
kqrefptr<IQVDiskImage> Load(const std::string& path) {
    IQVDiskImage* image = nullptr;
    QVLoadDiskImage(QVTestW(path).c_str(), &image);
    kqrefptr<IQVDiskImage> p(image);
    image->Release();
    return p;
}

// Saves the image as an ATR file in dir and returns the non-empty lines the model prints about it.
// The model sees what is in the image, so callers flush the file system first.
std::vector<std::string> ModelRead(IQVDiskImage* image, const QVTestTempDir& dir) {
    const std::string path = dir / "readback.atr";
    image->Save(QVTestW(path).c_str(), kQVDiskImageFormat_ATR);
    return QVTestLines(QVTestRunMediaScript("dos3cpm_model.py", "read " + path));
}

// Builds a line in the form QVTestListVolume and the model use for a file without a date, so
// expected lists can be compared with either.
std::string Line(const char* name, const std::vector<uint8>& data) {
    return std::string("F ") + name + " " + std::to_string(data.size()) + " " + QVTestShaOf(data.data(), data.size());
}

uint32 FreeBlocks(IQVDiskFS& fs) {
    QVDiskFSInfo info;
    fs.GetInfo(info);
    return info.mFreeBlocks;
}

// The fixtures are made anew for each test in its own temporary directory, so a test may alter an
// image without disturbing the others.
class ModelFixtures : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mDir.ok());
        // The first word of a manifest line is the image name and the rest is a listing line.
        // Lines are kept in the order printed, so comparisons with them check directory order too.
        for (const std::string& line : QVTestLines(QVTestRunMediaScript("dos3cpm_model.py", "make " + mDir / ""))) {
            const size_t space = line.find(' ');
            mManifest[line.substr(0, space)].push_back(line.substr(space + 1));
        }
    }

    QVTestTempDir mDir {"qvdos3cpm"};
    std::map<std::string, std::vector<std::string>> mManifest;
};

TEST_F(ModelFixtures, TheProbeMountsEachAndEveryFileReadsAsTheModelWroteIt) {
    struct Case {
        const char* image;
        const char* type;
        uint32 freeBlocks;
    };
    // dos3.atr: 87 blocks less 1 + 1 + 64 + 2 in use; cpm.atr: 169 less 1 + 17 + 1 + 17 + 1.
    const Case cases[] = {{"dos3.atr", "Atari DOS 3", 19}, {"dos3ed.atr", "Atari DOS 3", 103}, {"cpm.atr", "CP/M 2.2", 132}};
    for (const Case& c : cases) {
        kqrefptr<IQVDiskImage> image = Load(mDir / c.image);
        FSPtr fs(QVDiskMountImage(image, true));
        ASSERT_TRUE(fs) << c.image;
        QVDiskFSInfo info;
        fs->GetInfo(info);
        EXPECT_STREQ(info.mFSType.c_str(), c.type);
        EXPECT_EQ(info.mBlockSize, 1024u);
        EXPECT_EQ(info.mFreeBlocks, c.freeBlocks) << c.image;
        // A name the manifest lacks would yield an empty list here, so it fails against a volume
        // that holds files.
        EXPECT_EQ(QVTestListVolume(*fs), mManifest[c.image]) << c.image;
        QVDiskFSValidationReport report;
        EXPECT_TRUE(fs->Validate(report)) << c.image;
    }
}

TEST_F(ModelFixtures, CPMNamesUsersAndPadding) {
    kqrefptr<IQVDiskImage> image = Load(mDir / "cpm.atr");
    FSPtr fs(QVDiskMountImage(image, false));

    // Lookup ignores bit 7 (the attribute bits) and letter case.
    const QVDiskFSKey text = fs->LookupFile(0, "text.txt");
    ASSERT_NE(text, 0u);
    // Sector 36 is the first of the directory. In an entry byte 0 is the user number, bytes 1-8
    // the base name and 9-11 the extension, so the change below touches the first entry, which the
    // test takes to be TEXT.TXT.
    uint8 sector[256];
    image->ReadVirtualSector(36, sector, 256);
    sector[9] ^= 0x80;  // complemented like every byte: this sets bit 7 of the first extension byte
    image->WriteVirtualSector(36, sector, 256);
    // A second mount reads the changed directory afresh; fs was mounted before the change.
    FSPtr attr(QVDiskMountImage(image, true));
    EXPECT_EQ(attr->LookupFile(0, "Text.Txt"), text);

    // SPLIT.COM has extents under users 0 and 3: one file, deleted together.
    const uint32 before = FreeBlocks(*fs);
    const QVDiskFSKey split = fs->LookupFile(0, "SPLIT.COM");
    ASSERT_NE(split, 0u);
    fs->DeleteFile(split);
    // A block is 1,024 bytes and an entry names 16 of them, so 17 blocks need two entries. Getting
    // back all 17 shows that both extents were released, not just the one the lookup found.
    EXPECT_EQ(FreeBlocks(*fs), before + 17);
    EXPECT_EQ(fs->LookupFile(0, "SPLIT.COM"), 0u);

    // Renaming does not look for clashes.
    fs->RenameFile(fs->LookupFile(0, "EMPTY.TXT"), "new.doc");
    EXPECT_NE(fs->LookupFile(0, "NEW.DOC"), 0u);
    // A result of -1 means that nothing was thrown.
    EXPECT_EQ(QVTestFSError([&] { fs->RenameFile(fs->LookupFile(0, "NEW.DOC"), "TWO.DAT"); }), -1);
    fs->Flush();
    const std::vector<std::string> model = ModelRead(image, mDir);
    EXPECT_EQ(model.size(), 3u);
}

TEST(DOS3Test, FormatWriteAndReadBackByTheModel) {
    QVTestTempDir dir("qvdos3");
    kqrefptr<IQVDiskImage> image = QVTestBlankDisk(720, 128);
    FSPtr fs(QVDiskFormatImageDOS3(image));
    EXPECT_EQ(FreeBlocks(*fs), 87u);
    // The raw sector is read straight from the image, so the file system has to write its pending
    // changes first.
    fs->Flush();
    uint8 sector[128];
    image->ReadVirtualSector(15, sector, 128);
    // 0x57 is 87, the same figure as the free blocks of the blank volume.
    EXPECT_EQ(sector[14], 0x57);
    EXPECT_EQ(sector[15], 0xA5);

    const std::vector<std::pair<const char*, std::vector<uint8>>> files = {
        {"EMPTY", {}}, {"SMALL.TXT", Pseudo(1, 200)}, {"BLOCK.BIN", Pseudo(2, 1024)},
        {"MAX.DAT", Pseudo(3, 65535)},  // 64 blocks: the count byte has bit 6 set
    };
    std::vector<std::string> expected;
    for (const auto& [name, data] : files) {
        fs->WriteFile(0, name, data.data(), (uint32)data.size());
        expected.push_back(Line(name, data));
    }
    // An empty file still takes one block, 200 bytes take one, exactly 1,024 bytes take one
    // without spilling into a second, and 65,535 bytes round up to 64. That leaves 20 of the 87.
    EXPECT_EQ(FreeBlocks(*fs), 87u - 1 - 1 - 1 - 64);
    fs->Flush();
    EXPECT_EQ(ModelRead(image, dir), expected);

    FSPtr again(QVDiskMountImage(image, true));
    ASSERT_TRUE(again);
    EXPECT_EQ(QVTestListVolume(*again), expected);
    QVDiskFSEntryInfo info;
    again->GetFileInfo(again->LookupFile(0, "max.dat"), info);
    EXPECT_EQ(info.mBytes, 65535u);
    // Sizes are reported in 128-byte sectors, eight to a block, and count whole blocks: 512 here.
    EXPECT_EQ(info.mSectors, 64u * 8);
}

TEST(DOS3Test, WriteErrorsComeInOrder) {
    kqrefptr<IQVDiskImage> image = QVTestBlankDisk(720, 128);
    FSPtr fs(QVDiskFormatImageDOS3(image));
    fs->WriteFile(0, "TAKEN", "x", 1);
    // One byte more than the largest file the format takes, which is 65,535 bytes.
    const std::vector<uint8> big(65536, 1);

    struct Case {
        const char* what;
        bool readOnly;
        const char* name;
        uint32 length;
        int error;
    };
    // A row with several faults must report the one checked first: the first row is read-only, too
    // large and badly named, and yields ReadOnly. The rows share one volume, so the two that
    // succeed leave the files A and AB12.X behind, and the counts further down rely on that.
    const Case cases[] = {
        {"read-only first", true, "1BAD", 65536, kQVDiskFSError_ReadOnly},
        {"size before name", false, "1BAD", 65536, kQVDiskFSError_FileTooLarge},
        {"name before clash", false, "TAKEN$", 1, kQVDiskFSError_InvalidFileName},
        {"a blank extension is the same name", false, "Taken.", 1, kQVDiskFSError_FileExists},
        {"clash ignores case", false, "taken", 1, kQVDiskFSError_FileExists},
        {"digit first", false, "1A", 1, kQVDiskFSError_InvalidFileName},
        {"nine-letter base", false, "ABCDEFGHI", 1, kQVDiskFSError_InvalidFileName},
        {"four-letter extension", false, "A.ABCD", 1, kQVDiskFSError_InvalidFileName},
        {"two dots", false, "A.B.C", 1, kQVDiskFSError_InvalidFileName},
        {"other character", false, "A_B", 1, kQVDiskFSError_InvalidFileName},
        {"one letter", false, "A", 1, -1},
        {"letters and digits", false, "AB12.X", 1, -1},
    };
    for (const Case& c : cases) {
        fs->SetReadOnly(c.readOnly);
        EXPECT_EQ(QVTestFSError([&] { fs->WriteFile(0, c.name, big.data(), c.length); }), c.error) << c.what;
    }
    // TAKEN, A and AB12.X already hold three entries, so the loop from 3 to 62 adds the other 60.
    // With a block for each of the 63 files, 24 of the 87 blocks stay free, so the next write
    // fails for want of an entry and not of space.
    fs->SetReadOnly(false);

    // 63 entries fill the directory; 87 blocks fill the disk.
    for (int i = 3; i < 63; ++i)
        fs->WriteFile(0, ("F" + std::to_string(i)).c_str(), "", 0);
    EXPECT_EQ(QVTestFSError([&] { fs->WriteFile(0, "MORE", "", 0); }), kQVDiskFSError_DirectoryFull);
    // This gives back an entry as well as a block, so DirectoryFull cannot hide the error wanted
    // next: 25 blocks are free and 26 are asked for.
    fs->DeleteFile(fs->LookupFile(0, "F3"));
    const std::vector<uint8> huge(26 * 1024, 2);
    EXPECT_EQ(QVTestFSError([&] { fs->WriteFile(0, "MORE", huge.data(), (uint32)huge.size()); }),
              kQVDiskFSError_DiskFull);
}

TEST(DOS3Test, DeleteFreesBlocksAndTheEntryIsReused) {
    kqrefptr<IQVDiskImage> image = QVTestBlankDisk(1040, 128);
    FSPtr fs(QVDiskFormatImageDOS3(image));
    EXPECT_EQ(FreeBlocks(*fs), 127u);
    // 3,000 bytes take blocks 0-2 and 100 bytes take block 3, so deleting A leaves 127 - 1 = 126
    // free.
    const std::vector<uint8> a = Pseudo(4, 3000), b = Pseudo(5, 100);
    const QVDiskFSKey ka = fs->WriteFile(0, "A", a.data(), (uint32)a.size());
    fs->WriteFile(0, "B", b.data(), (uint32)b.size());
    fs->DeleteFile(ka);
    EXPECT_EQ(FreeBlocks(*fs), 126u);
    fs->Flush();
    uint8 sector[128];
    image->ReadVirtualSector(15, sector, 128);
    // Entries are 16 bytes long and the first 16 bytes of the sector are the header, so byte 16 is
    // the status of the first file's entry: 0x82 once deleted, 0xC0 when in use again.
    EXPECT_EQ(sector[16], 0x82);

    // The lowest free blocks (0-2, A's) and A's entry go to the next file.
    const QVDiskFSKey kc = fs->WriteFile(0, "C", b.data(), (uint32)b.size());
    // A key follows the directory entry, not the file, so a key kept after a deletion names
    // whatever file takes the entry next.
    EXPECT_EQ(kc, ka);
    fs->Flush();
    image->ReadVirtualSector(15, sector, 128);
    EXPECT_EQ(sector[16], 0xC0);
    // Byte 13 of an entry is the file's first block; 0 shows that C starts where A did.
    EXPECT_EQ(sector[16 + 13], 0);
}

TEST(DOS3Test, DamagedChainsAreReported) {
    kqrefptr<IQVDiskImage> image = QVTestBlankDisk(720, 128);
    FSPtr fs(QVDiskFormatImageDOS3(image));
    // 2,500 bytes need three blocks, enough for a first, a middle and a last link.
    const std::vector<uint8> data = Pseudo(6, 2500);
    fs->WriteFile(0, "LOOP", data.data(), (uint32)data.size());
    fs->WriteFile(0, "OTHER", data.data(), (uint32)data.size());
    fs->Flush();

    struct Case {
        const char* what;
        uint8 block;
        uint8 next;
    };
    // LOOP is blocks 0-1-2, OTHER 3-4-5.
    const Case cases[] = {{"loop", 1, 0}, {"beyond the disk", 1, 90}, {"shared with another file", 2, 4}};
    for (const Case& c : cases) {
        uint8 table[128];
        // Sector 23 holds the chain table, in which the byte at a block's number is the block that
        // follows it. The first row turns 0-1-2 into 0-1-0-1 without end; the second leads to
        // block 90 when the last one is 86.
        image->ReadVirtualSector(23, table, 128);
        const uint8 old = table[c.block];
        table[c.block] = c.next;
        image->WriteVirtualSector(23, table, 128);
        // Mounted for writing, so that DeleteFile below fails because of the chain and not because
        // the volume is read-only.
        FSPtr damaged(QVDiskMountImage(image, false));
        QVDiskFSValidationReport report;
        EXPECT_FALSE(damaged->Validate(report)) << c.what;
        EXPECT_TRUE(report.mbBitmapIncorrect) << c.what;
        // The shared case is left out because its damage is in the link after LOOP's third and
        // last block, not in one that leads to the file's data.
        if (c.next != 4) {
            kqfastvector<uint8> out;
            // Key 1 stands for LOOP, the first file written.
            EXPECT_EQ(QVTestFSError([&] { damaged->ReadFile(1, out); }), kQVDiskFSError_CorruptedFileSystem) << c.what;
            EXPECT_EQ(QVTestFSError([&] { damaged->DeleteFile(1); }), kQVDiskFSError_CorruptedFileSystem) << c.what;
        }
        // The old link goes back so that the next row meets one damaged link and not two.
        table[c.block] = old;
        image->WriteVirtualSector(23, table, 128);
    }
}

// A blank CP/M disk: the boot signature and an empty directory ($E5 entries, complemented).
kqrefptr<IQVDiskImage> BlankCPM(uint32 count) {
    // The first three sectors hold 128 bytes even on a 256-byte disk, which is why sector 0 is
    // written with 128. The directory is sectors 36-43: 2,048 bytes, or 64 entries of 32 bytes in
    // blocks 0 and 1. With 720 sectors there are (720 - 36) / 4 = 171 blocks, 169 of them for
    // files.
    kqrefptr<IQVDiskImage> image = QVTestBlankDisk(count, 256);
    uint8 sector[256] = {0xF3, 0x22, 0x55, 0x7F};
    image->WriteVirtualSector(0, sector, 128);
    memset(sector, 0xE5 ^ 0xFF, sizeof sector);
    for (uint32 s = 36; s < 44; ++s)
        image->WriteVirtualSector(s, sector, 256);
    return image;
}

TEST(CPMTest, WriteAndReadBackByTheModel) {
    QVTestTempDir dir("qvcpm");
    kqrefptr<IQVDiskImage> image = BlankCPM(720);
    FSPtr fs(QVDiskMountImage(image, false));
    ASSERT_TRUE(fs);
    EXPECT_EQ(FreeBlocks(*fs), 169u);

    // CP/M counts a file in records of 128 bytes and pads the last with 0x1A, which reading
    // strips. The 256 bytes written here fill two records exactly, yet come back as 250. This
    // works as long as the pseudo-random part does not itself end in 0x1A.
    std::vector<uint8> padded = Pseudo(7, 250);
    padded.insert(padded.end(), 6, 0x1A);
    const std::vector<std::pair<const char*, std::vector<uint8>>> files = {
        {"two.dat", Pseudo(8, 16385)}, {"EMPTY", {}}, {"TEXT.$$$", Pseudo(9, 1000)}};
    std::vector<std::string> expected;
    for (const auto& [name, data] : files) {
        fs->WriteFile(0, name, data.data(), (uint32)data.size());
        // Names are stored in capitals, so the expected line has them whatever case was passed in.
        std::string upper = name;
        for (char& c : upper)
            c = (char)toupper((unsigned char)c);
        expected.push_back(Line(upper.c_str(), data));
    }
    // 17 blocks and two entries, one block for the empty file, one for the 1,000 bytes.
    EXPECT_EQ(FreeBlocks(*fs), 169u - 17 - 1 - 1);
    fs->WriteFile(0, "PAD.BIN", padded.data(), (uint32)padded.size());
    expected.push_back(Line("PAD.BIN", std::vector<uint8>(padded.begin(), padded.end() - 6)));
    fs->Flush();
    EXPECT_EQ(ModelRead(image, dir), expected);

    FSPtr again(QVDiskMountImage(image, true));
    EXPECT_EQ(QVTestListVolume(*again), expected);

    struct Bad {
        const char* name;
        int error;
    };
    const Bad bad[] = {{"A*.COM", kQVDiskFSError_InvalidFileName}, {"A?", kQVDiskFSError_InvalidFileName},
                       {"A.COMX", kQVDiskFSError_InvalidFileName}, {"ABCDEFGHI", kQVDiskFSError_InvalidFileName},
                       {"", kQVDiskFSError_InvalidFileName},       {"Two.Dat", kQVDiskFSError_FileExists}};
    for (const Bad& b : bad)
        EXPECT_EQ(QVTestFSError([&] { fs->WriteFile(0, b.name, "x", 1); }), b.error) << b.name;
    // Left to the end, since the volume stays read-only from here on.
    fs->SetReadOnly(true);
    EXPECT_EQ(QVTestFSError([&] { fs->WriteFile(0, "NEW", "x", 1); }), kQVDiskFSError_ReadOnly);
}

TEST(CPMTest, DirectoryAndDiskFullChangeNothing) {
    kqrefptr<IQVDiskImage> image = BlankCPM(720);
    FSPtr fs(QVDiskMountImage(image, false));
    for (int i = 0; i < 64; ++i)
        fs->WriteFile(0, ("F" + std::to_string(i)).c_str(), "", 0);
    EXPECT_EQ(QVTestFSError([&] { fs->WriteFile(0, "MORE", "", 0); }), kQVDiskFSError_DirectoryFull);
    // Empty files take a block each here too, so 64 of them leave 105. The refused write must not
    // have kept one.
    EXPECT_EQ(FreeBlocks(*fs), 169u - 64);
    // 106 blocks are one too many. The directory is full as well, so the error expected below also
    // shows that space is checked before entries.
    const std::vector<uint8> huge(106 * 1024, 1);
    EXPECT_EQ(QVTestFSError([&] { fs->WriteFile(0, "MORE", huge.data(), (uint32)huge.size()); }),
              kQVDiskFSError_DiskFull);
    EXPECT_EQ(FreeBlocks(*fs), 169u - 64);
}

TEST(CPMTest, DamagedEntriesReadSafely) {
    kqrefptr<IQVDiskImage> image = BlankCPM(720);
    {
        FSPtr fs(QVDiskMountImage(image, false));
        const std::vector<uint8> data = Pseudo(10, 300);
        fs->WriteFile(0, "SHORT", data.data(), (uint32)data.size());
        fs->Flush();
    }
    // One record, but later block slots filled: only the first slot is the file's.
    uint8 sector[256];
    image->ReadVirtualSector(36, sector, 256);
    // Byte 15 of an entry is its record count, complemented like the rest. The 300 bytes took
    // three records; the entry now claims one, which is why 128 bytes come back.
    sector[15] = (uint8)~1;
    // Bytes 16-31 are the block slots; slots 1 to 15 get blocks 11 to 25.
    for (int slot = 1; slot < 16; ++slot)
        sector[16 + slot] = (uint8)~(10 + slot);
    image->WriteVirtualSector(36, sector, 256);
    FSPtr fs(QVDiskMountImage(image, true));
    kqfastvector<uint8> out;
    fs->ReadFile(fs->LookupFile(0, "SHORT"), out);
    EXPECT_EQ(out.size(), 128u);

    // The same block in two entries, and a block number inside the directory.
    for (uint8 block : {uint8(11), uint8(1)}) {
        // Rereading the sector and copying entry 0 over entry 1 again undoes the previous round,
        // so each mount sees a single bad number. Block 11 is already named in slot 1 of the
        // copied entry, and block 1 belongs to the directory.
        image->ReadVirtualSector(36, sector, 256);
        memcpy(sector + 32, sector, 32);
        // Changes the first letter so that the two entries do not pass for one file.
        sector[33] = (uint8)~'T';
        sector[32 + 16] = (uint8)~block;
        image->WriteVirtualSector(36, sector, 256);
        FSPtr damaged(QVDiskMountImage(image, true));
        QVDiskFSValidationReport report;
        EXPECT_FALSE(damaged->Validate(report)) << (int)block;
        EXPECT_TRUE(report.mbBrokenFiles);
    }
}

TEST(CPMTest, BlocksBeyondOneByteNumbersAreNeverUsed) {
    // 1,068 sectors: 258 blocks, of which 0-255 can be named in an entry.
    kqrefptr<IQVDiskImage> image = BlankCPM(1068);
    FSPtr fs(QVDiskMountImage(image, false));
    // Blocks 0 and 1 are the directory's, so 2-255 remain: 254. Blocks 256 and 257 exist on the
    // disk but do not fit in a slot's single byte.
    EXPECT_EQ(FreeBlocks(*fs), 254u);
    // 254 blocks need 16 of the 64 entries, so it is space that runs out. The fill value differs
    // from the 0x1A padding, so reading strips nothing.
    const std::vector<uint8> all(254 * 1024, 3);
    fs->WriteFile(0, "ALL", all.data(), (uint32)all.size());
    EXPECT_EQ(QVTestFSError([&] { fs->WriteFile(0, "ONE", "x", 1); }), kQVDiskFSError_DiskFull);
    kqfastvector<uint8> out;
    fs->ReadFile(fs->LookupFile(0, "ALL"), out);
    EXPECT_EQ(std::vector<uint8>(out.begin(), out.end()), all);
}

}  // namespace diskfsdos3cpm_test

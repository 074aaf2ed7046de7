#include <media/disk/diskimagestore.h>

#include <base/stream.h>
#include <core/configvar.h>

#include <gtest/gtest.h>
#include <support/testfiles.h>
#include <support/testmessage.h>

#include "mediatesthelpers.h"

#include <cstring>
#include <filesystem>
#include <functional>

namespace diskimage_io_test {

namespace fs = std::filesystem;

// The fixture writer's contents of a 1-based sector.
std::vector<uint8> Pattern(uint32 sector, uint32 length) {
    std::vector<uint8> data(length);
    for (uint32 j = 0; j < length; ++j)
        data[j] = (uint8)(sector * 7 + j * 13 + 1 + (sector >> 8) * 3);
    return data;
}

std::vector<uint8> Padded(std::vector<uint8> data, uint32 length) {
    data.resize(length, 0);
    return data;
}

kqrefptr<QVDiskImage> LoadPath(const std::string& path) {
    kqrefptr<QVDiskImage> image(new QVDiskImage);
    image->Load(QVTestW(path).c_str());
    return image;
}

std::vector<uint8> ReadSector(IQVDiskImage& image, uint32 index, uint32 length) {
    std::vector<uint8> data(length, 0xEE);
    image.ReadVirtualSector(index, data.data(), length);
    return data;
}

QVDiskPhysicalSectorInfo SectorInfo(const IQVDiskImage& image, uint32 index) {
    QVDiskVirtualSectorInfo vs;
    image.GetVirtualSectorInfo(index, vs);
    QVDiskPhysicalSectorInfo info;
    image.GetPhysicalSectorInfo(vs.mStartPhysSector, info);
    return info;
}

class DiskImageFiles : public QVMediaFixtureTest {
protected:
    DiskImageFiles() : QVMediaFixtureTest("qvdisk", "disk_fixtures.py") {}

    // A copy of a fixture under a new name, to be changed by a test.
    std::string Copy(const std::string& name, const std::string& copy) const {
        fs::copy_file(Path(name), Path(copy), fs::copy_options::overwrite_existing);
        return Path(copy);
    }

    // What the independent reader makes of a file: its header line, then a digest a sector.
    std::vector<std::string> Reader(const std::string& path) const {
        std::vector<std::string> lines;
        std::istringstream in(QVTestRunMediaScript("atr_reader.py", path));
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    // The same from the image: ATR boot sectors as the 128 bytes they store, XFD sectors whole.
    static std::vector<std::string> Expected(IQVDiskImage& image, const char* kind) {
        const bool atr = !strcmp(kind, "ATR");
        const uint32 count = image.GetVirtualSectorCount();
        std::vector<std::string> lines{std::string(kind) + " " + std::to_string(image.GetSectorSize()) + " " +
                                       std::to_string(count)};
        for (uint32 i = 0; i < count; ++i) {
            const uint32 n = atr ? image.GetSectorSize(i) : image.GetSectorSize();
            const std::vector<uint8> data = ReadSector(image, i, n);
            const QVChecksumSHA256 sha = QVComputeChecksumSHA256(data.data(), n);
            lines.push_back(QVTestHex(sha.mDigest, 32));
        }
        return lines;
    }
};
TEST_F(DiskImageFiles, LoadsThePublishedLayouts) {
    struct Case {
        const char* name;
        QVDiskImageFormat format;
        uint32 count, size, boot;
        bool mfm;
        uint32 perTrack;
        // File offset of each sector's data: the first three, then sector i ≥ 3 at
        // rest + (i - 3) × size.
        uint32 offsets[3];
        uint32 rest;
    };
    const Case cases[] = {
        {"sd720.atr", kQVDiskImageFormat_ATR, 720, 128, 3, false, 18, {16, 144, 272}, 400},
        {"ed1040.atr", kQVDiskImageFormat_ATR, 1040, 128, 3, true, 26, {16, 144, 272}, 400},
        {"dd720_packed.atr", kQVDiskImageFormat_ATR, 720, 256, 3, true, 18, {16, 144, 272}, 400},
        {"dd720_unpacked.atr", kQVDiskImageFormat_ATR, 720, 256, 3, true, 18, {16, 272, 528}, 784},
        {"dd720_shifted.atr", kQVDiskImageFormat_ATR, 720, 256, 3, true, 18, {16, 144, 272}, 784},
        {"hd1440.atr", kQVDiskImageFormat_ATR, 1440, 512, 0, true, 9, {16, 528, 1040}, 1552},
        {"size8192.atr", kQVDiskImageFormat_ATR, 2, 8192, 0, true, 2, {16, 8208, 0}, 0},
        {"partial.atr", kQVDiskImageFormat_ATR, 720, 128, 3, false, 18, {16, 144, 272}, 400},
        {"empty.atr", kQVDiskImageFormat_ATR, 0, 128, 0, false, 0, {}, 0},
        {"sd720.xfd", kQVDiskImageFormat_XFD, 720, 128, 3, false, 18, {0, 128, 256}, 384},
        {"ed1040.xfd", kQVDiskImageFormat_XFD, 1040, 128, 3, true, 26, {0, 128, 256}, 384},
        {"dd720.xfd", kQVDiskImageFormat_XFD, 720, 256, 3, true, 18, {0, 256, 512}, 768},
        {"sd720.dsk", kQVDiskImageFormat_XFD, 720, 128, 3, false, 18, {0, 128, 256}, 384},
        {"plus1.xfd", kQVDiskImageFormat_XFD, 720, 128, 3, false, 18, {0, 128, 256}, 384},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kqrefptr<QVDiskImage> image = LoadPath(Path(c.name));
        EXPECT_EQ(image->GetImageFormat(), c.format);
        EXPECT_TRUE(image->IsUpdatable());
        EXPECT_FALSE(image->IsDirty());
        EXPECT_EQ(image->GetVirtualSectorCount(), c.count);
        EXPECT_EQ(image->GetSectorSize(), c.size);
        EXPECT_EQ(image->GetBootSectorCount(), c.boot);
        EXPECT_EQ(image->GetGeometry().mbMFM, c.mfm);
        EXPECT_EQ(image->GetGeometry().mSectorsPerTrack, c.perTrack);

        const bool xfd = c.format == kQVDiskImageFormat_XFD;
        for (uint32 i = 0; i < c.count; ++i) {
            const QVDiskPhysicalSectorInfo info = SectorInfo(*image, i);
            const uint32 offset = i < 3 ? c.offsets[i] : c.rest + (i - 3) * c.size;
            ASSERT_EQ((uint32)info.mDiskOffset, offset) << "sector " << i + 1;
            const uint32 stored = i < c.boot && !xfd ? 128 : c.size;
            ASSERT_EQ(info.mImageSize, stored) << "sector " << i + 1;
            ASSERT_EQ(info.mFDCStatus, 0xFF);
            std::vector<uint8> expected = Pattern(i + 1, stored);
            // The last sector of the partial file lost its last 50 bytes to zeros.
            if (!strcmp(c.name, "partial.atr") && i == 719)
                std::fill(expected.end() - 50, expected.end(), 0);
            ASSERT_EQ(ReadSector(*image, i, c.size), Padded(expected, c.size)) << "sector " << i + 1;
        }

        if (xfd) {
            // Taken by name the file is not checksummed; taken by content the checksums go
            // with the reinterleave that lays out the sectors.
            EXPECT_FALSE(image->GetImageFileCRC());
            EXPECT_FALSE(image->GetImageFileSHA256());
        } else {
            const std::vector<std::string>& sums = mManifest[c.name];
            ASSERT_EQ(sums.size(), 3u);
            EXPECT_EQ(QVTestCrc(image->GetImageFileCRC()), sums[1]);
            EXPECT_EQ(QVTestSha(image->GetImageFileSHA256()), sums[2]);
        }
    }

    // Data too short to show the shifted pattern is read unshifted: sector 2 at 256.
    kqrefptr<QVDiskImage> shortShifted = LoadPath(Path("dd2_shortshifted.atr"));
    EXPECT_EQ(shortShifted->GetVirtualSectorCount(), 2u);
    EXPECT_EQ(SectorInfo(*shortShifted, 1).mDiskOffset, 16 + 256);
    EXPECT_EQ(ReadSector(*shortShifted, 1, 128), Pattern(3, 128));
}

// The largest disk that loads has both checksums; a larger one is refused (RefusesWhatItCannotRead).
TEST_F(DiskImageFiles, ChecksumsCoverTheLargestDisk) {
    kqrefptr<QVDiskImage> limit = LoadPath(Path("sha_limit.atr"));
    EXPECT_EQ(QVTestSha(limit->GetImageFileSHA256()), mManifest["sha_limit.atr"][2]);
    EXPECT_EQ(QVTestCrc(limit->GetImageFileCRC()), mManifest["sha_limit.atr"][1]);
}

TEST_F(DiskImageFiles, RefusesWhatItCannotRead) {
    const struct {
        const char* name;
        const char* message;
    } cases[] = {
        {"size0.atr", "Disk image \"size0.atr\" uses an unsupported sector size of 0 bytes."},
        {"size8193.atr", "Disk image \"size8193.atr\" uses an unsupported sector size of 8193 bytes."},
        {"sd720_plus1.dsk", "Disk image \"sd720_plus1.dsk\" is corrupt or uses an unsupported format."},
        // Beyond the largest disk, refused before anything is read.
        {"huge.atr", "Disk image \"huge.atr\" is 268435473 bytes long, more than the 32 MiB of the largest disk "
                     "(65,536 sectors of 512 bytes)."},
        {"sha_over.atr", "Disk image \"sha_over.atr\" is 33554832 bytes long, more than the 32 MiB of the largest "
                         "disk (65,536 sectors of 512 bytes)."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QVTestMessageOf([&] { LoadPath(Path(c.name)); }), c.message);
    EXPECT_EQ(QVTestMessageOf([&] { LoadPath(Path("short.atr")); }).rfind("Failed to read from file", 0), 0u);

    // A DCM pass that names sector 0, and the texts without a path.
    IQVDiskImage* out = nullptr;
    const auto load = [&](std::vector<uint8> bytes, const wchar_t* path, const wchar_t* name) {
        KQMemoryStream stream(bytes.data(), (uint32)bytes.size());
        return QVTestMessageOf([&] { QVLoadDiskImage(path, name, stream, &out); });
    };
    std::vector<uint8> bytes(1000);
    for (const std::vector<uint8>& head : {std::vector<uint8>{0xF9}, {0xFA}}) {
        std::copy(head.begin(), head.end(), bytes.begin());
        EXPECT_EQ(load(bytes, nullptr, nullptr), "Disk image is corrupt or uses an unsupported format.");
        EXPECT_EQ(load(bytes, L"/d/x.img", nullptr), "Disk image \"x.img\" is corrupt or uses an unsupported format.");
    }
    std::vector<uint8> atr(16 + 1280);
    atr[0] = 0x96;
    atr[1] = 0x02;
    atr[4] = 0x80;
    // Named .arc, the bytes are an archive without members: an empty disk.
    EXPECT_EQ(load(atr, L"/d/x.arc", L"/d/x.arc"), "no exception");
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->GetVirtualSectorCount(), 720u);
    out->Release();
    out = nullptr;
    atr[4] = 0;
    atr[5] = 0x40;
    EXPECT_EQ(load(atr, nullptr, nullptr), "Disk image uses an unsupported sector size of 16384 bytes.");
    // Below 128 bytes a file would turn into millions of sectors; no real image has them.
    atr[4] = 0x40;
    atr[5] = 0;
    EXPECT_EQ(load(atr, nullptr, nullptr), "Disk image uses an unsupported sector size of 64 bytes.");
    EXPECT_EQ(out, nullptr);

    // The .xfd name rule holds up to 8,388,480 bytes; one more goes through the header rules.
    std::vector<uint8> big(8388481);
    EXPECT_EQ(load(big, L"game.xfd", L"game.xfd"), "Disk image \"game.xfd\" is corrupt or uses an unsupported format.");
    big.pop_back();
    EXPECT_EQ(load(big, L"game.xfd", L"game.xfd"), "no exception");
    EXPECT_EQ(out->GetVirtualSectorCount(), 65535u);
    out->Release();
    // Without a name the extension of the path counts only for the header rules.
    std::vector<uint8> odd(92161);
    EXPECT_EQ(load(odd, L"game.xfd", nullptr), "Disk image \"game.xfd\" is corrupt or uses an unsupported format.");
}

TEST_F(DiskImageFiles, OnlyAnImageKnownByItsOwnPathCanBeUpdated) {
    const std::vector<uint8> file = QVTestReadFile(Path("sd720.atr"));
    KQMemoryStream stream(file.data(), (uint32)file.size());
    const KQStringW path = QVTestW(Copy("sd720.atr", "copy.atr"));

    for (const wchar_t* name : {L"other.atr", (const wchar_t*)nullptr}) {
        IQVDiskImage* raw = nullptr;
        stream.Seek(0);
        QVLoadDiskImage(name ? path.c_str() : nullptr, name, stream, &raw);
        kqrefptr<IQVDiskImage> image(raw);
        raw->Release();
        EXPECT_EQ(image->GetImageFormat(), kQVDiskImageFormat_None);
        EXPECT_FALSE(image->IsUpdatable());
        image->Flush();  // clean: nothing to do
        ASSERT_TRUE(image->WriteVirtualSector(0, file.data(), 128));
        EXPECT_EQ(QVTestMessageOf([&] { image->Flush(); }),
                  "The current disk image does not have an updatable source file.");
    }

    IQVDiskImage* raw = nullptr;
    stream.Seek(0);
    QVLoadDiskImage(path.c_str(), path.c_str(), stream, &raw);
    EXPECT_TRUE(raw->IsUpdatable());
    raw->Release();
}

// What the writers save is what a reader written from the public description reads, and
// ATR → XFD → ATR gives the original bytes back.
TEST_F(DiskImageFiles, SavedImagesReadBackIndependently) {
    for (const char* name : {"sd720.atr", "dd720_packed.atr", "dd720_unpacked.atr", "dd720_shifted.atr", "hd1440.atr",
                             "partial.atr", "ed1040.xfd", "dd720.xfd", "size8192.atr", "empty.atr"}) {
        SCOPED_TRACE(name);
        kqrefptr<QVDiskImage> image = LoadPath(Path(name));
        const std::string atr = Path(std::string("saved_") + name + ".atr");
        image->Save(QVTestW(atr).c_str(), kQVDiskImageFormat_ATR);
        EXPECT_EQ(image->GetImageFormat(), kQVDiskImageFormat_ATR);
        EXPECT_STREQ(image->GetPath(), QVTestW(atr).c_str());
        EXPECT_EQ(Reader(atr), Expected(*image, "ATR"));

        // A sector's file offset after saving is where its bytes now are.
        if (image->GetVirtualSectorCount() > 4) {
            const QVDiskPhysicalSectorInfo info = SectorInfo(*image, 4);
            const std::vector<uint8> saved = QVTestReadFile(atr);
            EXPECT_EQ(std::vector<uint8>(saved.begin() + info.mDiskOffset,
                                         saved.begin() + info.mDiskOffset + info.mImageSize),
                      ReadSector(*image, 4, info.mImageSize));
        }

        if (image->GetSectorSize() > 256)
            continue;
        const std::string xfd = Path(std::string("saved_") + name + ".xfd");
        image->Save(QVTestW(xfd).c_str(), kQVDiskImageFormat_XFD);
        EXPECT_EQ(Reader(xfd), Expected(*image, "XFD"));
    }

    // The paragraph count of 720 × 256: 11,496 = 0x2CE8, over 183,936 data bytes.
    const std::vector<uint8> dd = QVTestReadFile(Path("saved_dd720_unpacked.atr.atr"));
    ASSERT_EQ(dd.size(), 16u + 183936);
    EXPECT_EQ(dd[2], 0xE8);
    EXPECT_EQ(dd[3], 0x2C);
    EXPECT_EQ(dd[6], 0);

    for (const char* name : {"sd720.atr", "dd720_packed.atr", "ed1040.atr"}) {
        SCOPED_TRACE(name);
        kqrefptr<QVDiskImage> image = LoadPath(Path(name));
        image->Save(QVTestW(Path("round.xfd")).c_str(), kQVDiskImageFormat_XFD);
        kqrefptr<QVDiskImage> xfd = LoadPath(Path("round.xfd"));
        EXPECT_EQ(xfd->GetImageFormat(), kQVDiskImageFormat_XFD);
        xfd->Save(QVTestW(Path("round.atr")).c_str(), kQVDiskImageFormat_ATR);
        EXPECT_EQ(QVTestReadFile(Path("round.atr")), QVTestReadFile(Path(name)));
    }
}

TEST_F(DiskImageFiles, SaveChecksComeFirstAndInOrder) {
    const KQStringW target = QVTestW(Path("target.atr"));
    const auto save = [&](IQVDiskImage& image, QVDiskImageFormat format) {
        return QVTestMessageOf([&] { image.Save(target.c_str(), format); });
    };
    const std::string phantom = "Cannot save disk image: disk contains phantom or missing sectors.";
    const std::string errors = "Cannot save disk image: disk contains sector errors.";
    const std::string weak = "Cannot save disk image: disk contains weak data sectors.";
    const std::string geometry = "Cannot save disk image: disk geometry is not supported.";

    kqrefptr<QVDiskImage> image = LoadPath(Path("sd720.atr"));
    EXPECT_EQ(save(*image, kQVDiskImageFormat_None), "Invalid disk image format type specified.");
    EXPECT_EQ(save(*image, (QVDiskImageFormat)9), "Invalid disk image format type specified.");

    // A phantom copy: ATR and XFD refuse and the image stays as it was.
    QVDiskPhysicalSectorInfo info = SectorInfo(*image, 5);
    const uint32 extra = image->AddPhysicalSector(5, info, true, nullptr, 0);
    EXPECT_EQ(save(*image, kQVDiskImageFormat_ATR), phantom);
    EXPECT_EQ(save(*image, kQVDiskImageFormat_XFD), phantom);
    EXPECT_EQ(save(*image, kQVDiskImageFormat_DCM), phantom);
    EXPECT_TRUE(image->IsDirty());
    EXPECT_STREQ(image->GetPath(), QVTestW(Path("sd720.atr")).c_str());
    EXPECT_FALSE(fs::exists(Path("target.atr")));
    // PRO takes up to six copies: a record has room for five phantom numbers.
    for (int i = 0; i < 4; ++i)
        image->AddPhysicalSector(5, info, true, nullptr, 0);
    EXPECT_EQ(save(*image, kQVDiskImageFormat_P2), "no exception");
    EXPECT_TRUE(fs::remove(Path("target.atr")));
    image->AddPhysicalSector(5, info, true, nullptr, 0);
    EXPECT_EQ(save(*image, kQVDiskImageFormat_P3), "Cannot save disk image: disk contains too many phantom sectors.");

    // Removed copies leave free slots that keep their status: they do not count.
    image->RemoveAllPhysicalSectorsForVirtualSector(5);
    EXPECT_EQ(save(*image, kQVDiskImageFormat_ATR), phantom);  // missing now
    uint32 good = image->AddPhysicalSector(5, info, true, nullptr, 0);
    info.mFDCStatus = 0xF7;
    info.mWeakDataOffset = 3;
    const uint32 bad = image->AddPhysicalSector(5, info, true, nullptr, 0);
    EXPECT_NE(bad, extra);
    EXPECT_EQ(save(*image, kQVDiskImageFormat_P2), weak);
    EXPECT_EQ(save(*image, kQVDiskImageFormat_ATX), "no exception");
    image->RemovePhysicalSector(good);
    // Status before weak data.
    EXPECT_EQ(save(*image, kQVDiskImageFormat_ATR), errors);
    info.mFDCStatus = 0xFF;
    info.mWeakDataOffset = -1;
    good = image->AddPhysicalSector(5, info, true, nullptr, 0);
    image->RemovePhysicalSector(bad);
    EXPECT_EQ(save(*image, kQVDiskImageFormat_ATR), "no exception");
    EXPECT_TRUE(fs::exists(Path("target.atr")));
    EXPECT_FALSE(image->IsDirty());

    // XFD and DCM take 128- and 256-byte sectors only; DCM only its three geometries.
    kqrefptr<QVDiskImage> hd = LoadPath(Path("hd1440.atr"));
    EXPECT_EQ(save(*hd, kQVDiskImageFormat_XFD), "Cannot save disk image: disk contains an unsupported sector size.");
    EXPECT_EQ(save(*hd, kQVDiskImageFormat_DCM), geometry);
    g_QVCVDiskATXFullSectorSupport = false;
    EXPECT_EQ(save(*hd, kQVDiskImageFormat_ATX), geometry);
    g_QVCVDiskATXFullSectorSupport = true;
    // Its tracks would not read back in place: one-byte track numbers, 18 per track inferred.
    EXPECT_EQ(save(*hd, kQVDiskImageFormat_ATX), geometry);
}

TEST_F(DiskImageFiles, FlushWritesOnlyTheChangedSectorsInPlace) {
    const std::string path = Copy("sd720.atr", "work.atr");
    const std::vector<uint8> original = QVTestReadFile(path);
    const ino_t inode = QVTestInode(path);

    kqrefptr<QVDiskImage> image = LoadPath(path);
    const std::vector<uint8> data(128, 0x5A);
    ASSERT_TRUE(image->WriteVirtualSector(9, data.data(), 128));
    ASSERT_TRUE(image->WriteVirtualSector(2, data.data(), 10));
    image->Flush();
    EXPECT_FALSE(image->IsDirty());
    EXPECT_FALSE(SectorInfo(*image, 9).mbDirty);
    EXPECT_EQ(QVTestInode(path), inode);

    std::vector<uint8> expected = original;
    std::fill(expected.begin() + 16 + 9 * 128, expected.begin() + 16 + 10 * 128, 0x5A);
    std::fill(expected.begin() + 16 + 2 * 128, expected.begin() + 16 + 3 * 128, 0);
    std::fill(expected.begin() + 16 + 2 * 128, expected.begin() + 16 + 2 * 128 + 10, 0x5A);
    EXPECT_EQ(QVTestReadFile(path), expected);

    // Clean: a flush touches nothing.
    fs::remove(path);
    image->Flush();
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(DiskImageFiles, FlushRewritesTheWholeFileWhenItMust) {
    // A boot sector of a packed double-density disk enlarged to 256 bytes changes the layout.
    const std::string path = Copy("dd720_packed.atr", "work.atr");
    kqrefptr<QVDiskImage> image = LoadPath(path);
    std::vector<uint8> data(256, 0x33);
    image->WritePhysicalSector(0, data.data(), 256, 0xFF);
    image->Flush();
    EXPECT_FALSE(image->IsDirty());
    EXPECT_EQ(Reader(path), Expected(*image, "ATR"));
    EXPECT_EQ(QVTestReadFile(path).size(), 16u + 183936);

    // Another file now sits at the path (here: one byte longer): writing sectors at the old
    // offsets would damage it, so the image is saved whole.
    std::vector<uint8> other = QVTestReadFile(path);
    other.push_back(0);
    QVTestWriteFile(path, other);
    ASSERT_TRUE(image->WriteVirtualSector(100, data.data(), 256));
    image->Flush();
    EXPECT_EQ(QVTestReadFile(path).size(), 16u + 183936);
    EXPECT_EQ(Reader(path), Expected(*image, "ATR"));

    // A sector without a place in the file (grown by an update) also means a whole save.
    QVDiskPhysicalSectorInfo info = SectorInfo(*image, 50);
    info.mImageSize = 200;
    image->UpdatePhysicalSector(50, info);
    image->Flush();
    EXPECT_EQ(Reader(path), Expected(*image, "ATR"));

    // A new path and format: the next flush writes the whole image there.
    const std::string xfd = Path("moved.xfd");
    image->SetPath(QVTestW(xfd).c_str(), kQVDiskImageFormat_XFD);
    EXPECT_TRUE(image->IsDirty());
    EXPECT_TRUE(image->IsUpdatable());
    EXPECT_FALSE(fs::exists(xfd));
    image->Flush();
    EXPECT_EQ(Reader(xfd), Expected(*image, "XFD"));
    EXPECT_EQ(image->GetImageFormat(), kQVDiskImageFormat_XFD);
}

// A save that fails half-way (here: a file-size limit standing for a full disk, in a child
// process) leaves the old file byte for byte and no temporary file: the image is written to
// a new file that replaces the old one only when complete.
TEST_F(DiskImageFiles, AFailingSaveLeavesTheOldFile) {
    const std::string path = Copy("sd720.atr", "keep.atr");
    const std::vector<uint8> before = QVTestReadFile(path);

    const std::function<void(QVDiskImage&)> saves[] = {
        [&](QVDiskImage& image) { image.Save(QVTestW(path).c_str(), kQVDiskImageFormat_ATR); },
        [&](QVDiskImage& image) { image.Save(QVTestW(path).c_str(), kQVDiskImageFormat_XFD); },
        // A full-rewrite flush after a change of layout.
        [&](QVDiskImage& image) {
            image.Resize(721);
            image.Flush();
        },
    };
    for (const auto& save : saves) {
        kqrefptr<QVDiskImage> image;
        EXPECT_EQ(QVTestSaveOnAFullDisk([&] { image = LoadPath(path); }, [&] { save(*image); }), "File too large");
        EXPECT_EQ(QVTestReadFile(path), before);
        size_t files = 0;
        for (const auto& e : fs::directory_iterator(Path("")))
            files += e.path().filename().string().find("keep.atr") != std::string::npos;
        EXPECT_EQ(files, 1u);
    }
}

}  // namespace diskimage_io_test

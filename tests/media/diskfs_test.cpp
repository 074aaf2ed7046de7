// File systems inside disk images: the probe, the DOS 2 family and SpartaDOS volumes (read,
// write, validate, format, growth) and qvfs paths. Images come from our own formats and from
// dosfs_model.py, an independent model of the published layouts, which also reads back what
// we wrote.
#include <media/disk/diskfs.h>
#include <media/disk/diskfsvfs.h>
#include <media/disk/diskimage.h>

#include <base/sha256.h>
#include <base/stream.h>
#include <base/text.h>
#include <base/vfs.h>
#include <base/vfspath.h>

#include <gtest/gtest.h>
#include "diskfstesthelpers.h"
#include "mediatesthelpers.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace diskfs_test {

using FSPtr = kqautoptr<IQVDiskFS>;

// Creates a blank image with 128-byte boot sectors at the front when the sector size is below 512:
// three of them, or fewer on a shorter image, so MakeImage(2, 128) asks for two. With 512-byte
// sectors it asks for none. The smart pointer holds a reference of its own, which is why the one
// handed out by the create call is released before returning.
kqrefptr<IQVDiskImage> MakeImage(uint32 count, uint32 size) {
    IQVDiskImage* image = nullptr;
    QVCreateDiskImage(count, size < 512 ? std::min<uint32>(3, count) : 0, size, &image);
    kqrefptr<IQVDiskImage> p(image);
    image->Release();
    return p;
}

// Loads an image from a UTF-8 path and passes on ownership in the same way as MakeImage: the
// pointer takes its reference first, then the loader's is dropped. Releasing before the pointer
// exists could destroy the image.
kqrefptr<IQVDiskImage> LoadImage(const std::string& path) {
    IQVDiskImage* image = nullptr;
    QVLoadDiskImage(QVTestW(path).c_str(), &image);
    kqrefptr<IQVDiskImage> p(image);
    image->Release();
    return p;
}

// Writes the image as it stands at this moment. A mounted file system keeps changes back until
// Flush, so callers flush before they save.
void SaveImage(IQVDiskImage* image, const std::string& path) {
    image->Save(QVTestW(path).c_str(), kQVDiskImageFormat_ATR);
}

// Copies the library's vector into a standard one so that gtest can compare it with expected data
// and print it on a mismatch.
std::vector<uint8> Bytes(const kqfastvector<uint8>& v) {
    return std::vector<uint8>(v.begin(), v.end());
}

// Test data that looks random but depends on the seed alone: the standard fixes the output
// sequence of mt19937, so a failing case gives the same bytes on another run or platform. Each
// byte is the low eight bits of one draw.
std::vector<uint8> Random(uint32 seed, uint32 n) {
    std::mt19937 rng(seed);
    std::vector<uint8> v(n);
    for (uint8& b : v)
        b = (uint8)rng();
    return v;
}

// Hex text of the 32-byte digest. Listings carry this instead of file contents, so two listings
// are equal only when names, sizes and data agree.
std::string Sha(const std::vector<uint8>& data) {
    const QVChecksumSHA256 sha = QVComputeChecksumSHA256(data.data(), data.size());
    return QVTestHex(sha.mDigest, 32);
}

// Describes a volume as text lines: first "FS " and the type, then the tree from the root, whose
// key is 0. The model script prints the same form, so both can be compared line by line. Pass
// false for withDates where the expected lines hold no timestamps.
std::vector<std::string> List(IQVDiskFS& fs, bool withDates = true) {
    QVDiskFSInfo info;
    fs.GetInfo(info);
    std::vector<std::string> out{std::string("FS ") + info.mFSType.c_str()};
    QVTestListVolume(fs, 0, "", out, withDates);
    return out;
}

// Lets the Python model read a saved image and returns its listing. Because the model does not
// share code with the library, a misreading of the disk layout common to our reader and writer
// still shows up here.
std::vector<std::string> ModelRead(const std::string& path) {
    return QVTestLines(QVTestRunMediaScript("dosfs_model.py", "read " + path));
}

// Turns a report into five fixed positions, B, L, F, W and M, with a minus for each flag that is
// clear. A volume with a wrong bitmap and broken files gives "B-F--", and one without findings
// gives "-----".
std::string Flags(const QVDiskFSValidationReport& r) {
    std::string s;
    s += r.mbBitmapIncorrect ? "B" : "-";
    s += r.mbBitmapIncorrectLostSectorsOnly ? "L" : "-";
    s += r.mbBrokenFiles ? "F" : "-";
    s += r.mbOpenWriteFiles ? "W" : "-";
    s += r.mbMetadataCorrupted ? "M" : "-";
    return s;
}

// Validates and returns the flags as text. It also checks the return value on the way: Validate
// must return true exactly when no flag is set, so each caller tests that agreement as well.
// Presetting one flag makes a report that was not cleared show up as "----M".
std::string ValidateFlags(IQVDiskFS& fs) {
    QVDiskFSValidationReport report;
    report.mbMetadataCorrupted = true;  // Validate clears the report first
    const bool ok = fs.Validate(report);
    const std::string flags = Flags(report);
    EXPECT_EQ(ok, flags == "-----");
    return flags;
}

// Runs a call that has to fail with a file system error and returns its code. Other exception
// types pass through and fail the test. If nothing is thrown, the failure is recorded here; the 99
// merely gives the function a value to return.
QVDiskFSError ErrorOf(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const QVDiskFSException& e) {
        return e.GetError();
    }
    ADD_FAILURE() << "no QVDiskFSException";
    return (QVDiskFSError)99;
}

// Returns the text of the library exception thrown by the call. Unlike ErrorOf it records no
// failure when nothing is thrown: the fixed text it returns then fails the caller's comparison and
// says why.
std::string MessageOf(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const KQException& e) {
        return e.what();
    }
    return "(no exception)";
}

// Reads a sector by its number on the disk, which starts at 1, while the image counts from 0:
// sector 360 is index 359. The buffer takes the size of that very sector, so sectors 1 to 3 of a
// 256-byte image come back with 128 bytes.
std::vector<uint8> Sector(IQVDiskImage* image, uint32 sector) {
    std::vector<uint8> buf(image->GetSectorSize(sector - 1));
    image->ReadVirtualSector(sector - 1, buf.data(), (uint32)buf.size());
    return buf;
}

// Counterpart of Sector with the same numbering from 1. The length written is that of the data, so
// it has to match the sector's own size: 128 bytes for a boot sector even on a 256-byte image. It
// goes straight to the image, past the cached state of a mounted file system, so the tests mount
// again to see the change.
void PutSector(IQVDiskImage* image, uint32 sector, const std::vector<uint8>& data) {
    image->WriteVirtualSector(sector - 1, data.data(), (uint32)data.size());
}

// ---------------------------------------------------------------- probe

TEST(DiskFSMount, ProbeOrder) {
    // One probe case: a blank image of the given geometry is changed by prepare, mounted, and the
    // outcome reduced to text. "null" means the format was not recognised, "throws" that the mount
    // refused the image with an exception; the two must not be confused.
    struct Case {
        const char* what;
        uint32 count, size;
        std::function<void(IQVDiskImage*)> prepare;
        const char* expected;  // type text, "null" or "throws"
    };
    // Makes a step that fills sector 360 with zeros except for its first byte, the VTOC code. The
    // code is captured by value because the returned function outlives this call.
    const auto vtoc = [](uint8 code) {
        return [code](IQVDiskImage* image) {
            std::vector<uint8> s(image->GetSectorSize(), 0);
            s[0] = code;
            PutSector(image, 360, s);
        };
    };
    // Makes an image with the DOS 3 marks in sector 16 and also a DOS 2 code in sector 360. An
    // image the DOS 3 test turns down therefore falls through to a DOS 2 type instead of "null",
    // which shows which test decided.
    const auto dos3 = [](bool signature) {
        return [signature](IQVDiskImage* image) {
            std::vector<uint8> s(128, 0);
            if (signature) {
                // The signature in sector 1 matters for 256-byte sectors: with the same marks in
                // sector 16, the image counts as DOS 3 with it and as DOS 2.0D without it. The
                // 128-byte cases are recognised without it.
                const uint8 sig[7] = {0x01, 0x09, 0x00, 0x32, 0x06, 0x32, 0xA2};
                memcpy(s.data(), sig, 7);
                PutSector(image, 1, s);
            }
            std::vector<uint8> d(image->GetSectorSize(15), 0);
            // The expected byte depends on the disk size: $7F for 1,040 sectors and $57 for the
            // others. The case with 719 sectors carries $57 as well, and is still DOS 2.0S because
            // its sector count does not fit.
            d[14] = image->GetVirtualSectorCount() == 1040 ? 0x7F : 0x57;
            d[15] = 0xA5;
            PutSector(image, 16, d);
            std::vector<uint8> v(image->GetSectorSize(), 0);
            v[0] = 2;
            PutSector(image, 360, v);
        };
    };
    const Case cases[] = {
        {"sector 1 missing", 720, 128,
         [](IQVDiskImage* image) {
             ((IQVEditableDiskImage*)image->AsInterface(IQVEditableDiskImage::kTypeID))
                 ->RemoveAllPhysicalSectorsForVirtualSector(0);
             // Sector 360 gets a valid DOS 2 code on purpose. The expected "null" then comes from
             // the absent sector 1 and not from an unknown VTOC.
             std::vector<uint8> v(128, 0);
             v[0] = 2;
             PutSector(image, 360, v);
         },
         "null"},
        {"byte 7 $80 over a DOS 2 VTOC", 720, 128,
         [&](IQVDiskImage* image) {
             // The DOS 2 VTOC is valid too, so the result "SpartaDOS X" proves that byte 7 of
             // sector 1 is looked at before sector 360.
             vtoc(2)(image);
             std::vector<uint8> s(128, 0);
             s[7] = 0x80;
             s[32] = 0x21;
             PutSector(image, 1, s);
         },
         "SpartaDOS X"},
        {"byte 7 $40, SpartaDOS refuses", 2, 128,
         [](IQVDiskImage* image) {
             // Byte 7 of $40 selects SpartaDOS, whose mount then refuses the two-sector image. The
             // exception has to reach the caller; the probe must not go on to other formats and
             // end in "null".
             std::vector<uint8> s(128, 0);
             s[7] = 0x40;
             PutSector(image, 1, s);
         },
         "throws"},
        {"DOS 3 on 720 x 128", 720, 128, dos3(false), "Atari DOS 3"},
        {"DOS 3 on 1040 x 128", 1040, 128, dos3(false), "Atari DOS 3"},
        {"DOS 3 bytes on 719 sectors", 719, 128, dos3(false), "Atari DOS 2.0S"},
        {"DOS 3 bytes on 256-byte sectors without the signature", 720, 256, dos3(false), "Atari DOS 2.0D"},
        {"DOS 3 signature on 256-byte sectors", 720, 256, dos3(true), "Atari DOS 3"},
        {"CP/M", 720, 256,
         [&](IQVDiskImage* image) {
             // As with SpartaDOS, a valid DOS 2 code lies underneath, so this case fails if the
             // VTOC is tested before the CP/M bytes of sector 1. The case after it has the same
             // VTOC without those bytes and gives DOS 2.0D.
             vtoc(2)(image);
             std::vector<uint8> s(128, 0);
             s[0] = 0xF3, s[1] = 0x22, s[2] = 0x55, s[3] = 0x7F;
             PutSector(image, 1, s);
         },
         "CP/M 2.2"},
        {"256-byte sectors without CP/M", 720, 256, vtoc(2), "Atari DOS 2.0D"},
        {"too short for sector 360", 300, 128, [](IQVDiskImage*) {}, "throws"},
        {"VTOC code 0", 720, 128, vtoc(0), "null"},
        {"VTOC code 36", 720, 128, vtoc(36), "null"},
        {"VTOC code 1", 720, 128, vtoc(1), "Atari DOS 1.x"},
        {"VTOC code 35", 720, 128, vtoc(35), "MyDOS"},
    };
    // Each case gets its own image, so nothing prepared for one case can influence the probe of
    // the next.
    for (const Case& c : cases) {
        const kqrefptr<IQVDiskImage> image = MakeImage(c.count, c.size);
        c.prepare(image);
        std::string got;
        try {
            FSPtr fs(QVDiskMountImage(image, true));
            if (fs) {
                QVDiskFSInfo info;
                fs->GetInfo(info);
                got = info.mFSType.c_str();
            } else {
                got = "null";
            }
        } catch (const KQException&) {
            got = "throws";
        }
        EXPECT_EQ(got, c.expected) << c.what;
    }
}

TEST(DiskFSMount, ErrorTextsAndNullHandles) {
    EXPECT_STREQ(QVDiskFSException(kQVDiskFSError_DiskFull).what(), "There is not enough space on the disk.");
    EXPECT_STREQ(QVDiskFSException(kQVDiskFSError_UnsupportedMedia).what(),
                 "The supplied media is not supported on this type of file system.");
    // This code has no text of its own and yields an empty string, yet GetError still returns it.
    // Callers have to tell such errors apart by code.
    EXPECT_STREQ(QVDiskFSException(kQVDiskFSError_IsDirectory).what(), "");
    EXPECT_EQ(QVDiskFSException(kQVDiskFSError_IsDirectory).GetError(), kQVDiskFSError_IsDirectory);

    const kqrefptr<IQVDiskImage> image = MakeImage(720, 128);
    FSPtr fs(QVDiskFormatImageDOS2(image));
    // A search that finds nothing returns a null handle, as the empty root below does. FindEnd has
    // to accept null so that callers can end a search without checking first.
    fs->FindEnd(nullptr);
    QVDiskFSEntryInfo info;
    EXPECT_EQ(fs->FindFirst(0, info), nullptr);
}

// ---------------------------------------------------------------- boot records

TEST(DiskFSBoot, DOSBootRecord) {
    // The record is 188 bytes long and so spans two 128-byte sectors, though its header asks for
    // three. It is loaded at $0700, which makes an address in it $0700 plus the offset: the start
    // routine at $075E is byte $5E.
    ASSERT_EQ(g_QVResDOSBootSectorLen, 188u);
    const uint8* b = g_QVResDOSBootSector;
    // Standard Atari boot header, low bytes first: a flag byte, three sectors, load address $0700
    // and initialisation address $07B2. The code begins at byte 6 with 4C 5E 07, a JMP to $075E,
    // which skips over the data and the message.
    const uint8 header[] = {0x00, 0x03, 0x00, 0x07, 0xB2, 0x07, 0x4C, 0x5E, 0x07,
                            0x03, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x7D, 0x00, 0x00};
    EXPECT_EQ(memcmp(b, header, sizeof header), 0);
    const std::string message = std::string("Cannot boot since there is no DOS") + '\x9B' +
                                "present on this disk. -press any key-" + "\x9C\x1C\x9C";
    EXPECT_EQ(std::string((const char*)b + 20, message.size()), message);
    // 20 header bytes and 74 bytes of message make 94, or $5E. If the text changed its length, the
    // JMP in the header would land in the wrong place.
    EXPECT_EQ(20 + message.size(), 0x5Eu);  // the routine starts at $075E
    EXPECT_EQ(b[0xB2], 0x60);  // the initialisation address holds an RTS
    EXPECT_EQ(std::string((const char*)b + 0xB3, 2), "K:");
    // Every JSR/JMP inside the record lands on the routine or on CIO.
    for (uint32 i = 0x5E; i + 2 < 188; ++i) {
        // Finds subroutine calls by their bytes: $20 is the 6502's JSR and a third byte of $07
        // means a target inside the record. Such a call may lead to $0799 or $07AB, the two small
        // helpers checked next.
        if (b[i] == 0x20 && b[i + 2] == 0x07) {
            EXPECT_TRUE(b[i + 1] == 0x99 || b[i + 1] == 0xAB) << i;
        }
    }
    EXPECT_EQ(b[0x99], 0x9D);  // SETBUF: STA ICBAL,X
    EXPECT_EQ(b[0xAB], 0x9D);  // CIOCMD: STA ICCOM,X
    EXPECT_EQ(memcmp(b + 0xAE, "\x4C\x56\xE4", 3), 0);  // JMP CIOV

    // The three boot sectors of a format carry the record, zero-filled.
    const kqrefptr<IQVDiskImage> image = MakeImage(720, 128);
    // There is no Flush before the sectors are read, so the format itself has to put the boot
    // sectors on the image.
    FSPtr fs(QVDiskFormatImageDOS2(image));
    std::vector<uint8> boot;
    for (uint32 s = 1; s <= 3; ++s) {
        const std::vector<uint8> sec = Sector(image, s);
        boot.insert(boot.end(), sec.begin(), sec.end());
    }
    // The three sectors joined are 384 bytes: 188 of the record and then 196 that have to be zero.
    EXPECT_EQ(memcmp(boot.data(), b, 188), 0);
    EXPECT_TRUE(std::all_of(boot.begin() + 188, boot.end(), [](uint8 v) { return v == 0; }));
}

TEST(DiskFSBoot, SpartaDOSTemplates) {
    // Template for 128-byte sectors. Its numbers depend on one another: 65,534 sectors ($FFFE)
    // need 64 bitmap sectors ($40) of 1,024 bits, the bitmap starts at sector 4 behind three boot
    // sectors, and the root map follows at 4 + 64 = 68 ($44). Byte $23 is $3E, the 62 two-byte
    // pointers that fit behind the four link bytes of a map.
    const uint8 head128[40] = {0x00, 0x03, 0x00, 0x30, 0x40, 0x07, 0x4C, 0x80, 0x30, 0x44, 0x00, 0xFE, 0xFF, 0x00,
                               0x00, 0x40, 0x04, 0x00, 0x45, 0x00, 0x45, 0x00, 0x41, 0x20, 0x20, 0x20, 0x20,
                               0x20, 0x20, 0x20, 0x01, 0x80, 0x21, 0x80, 0x00, 0x3E, 0x00, 0x01, 0x00, 0xA5};
    EXPECT_EQ(memcmp(kQVSDFSBootSector0, head128, 40), 0);
    // Template for 512-byte sectors, with a single boot sector. The bitmap therefore starts at
    // sector 2, its 16 sectors ($10) cover 65,534 bits, and the root map is at 2 + 16 = 18 ($12).
    // The sector size is stored in full as $0200.
    const uint8 head512[40] = {0x00, 0x01, 0x00, 0x04, 0xE0, 0x07, 0x4C, 0x40, 0x04, 0x12, 0x00, 0xFE, 0xFF, 0x00,
                               0x00, 0x10, 0x02, 0x00, 0x13, 0x00, 0x13, 0x00, 0x41, 0x20, 0x20, 0x20, 0x20,
                               0x20, 0x20, 0x20, 0x01, 0x01, 0x21, 0x00, 0x02, 0xFE, 0x00, 0x01, 0x00, 0xA5};
    EXPECT_EQ(memcmp(kQVSDFSBootSector0_512b, head512, 40), 0);
    for (const uint8* t : {kQVSDFSBootSector0, kQVSDFSBootSector0_256b, kQVSDFSBootSector0_512b}) {
        EXPECT_EQ(t[0x40], 0x60);
        // Past the 40 header bytes the first 128 bytes are empty but for the RTS at $40, so a
        // template with stray bytes there fails.
        for (uint32 i = 40; i < 128; ++i)
            EXPECT_EQ(t[i], i == 0x40 ? 0x60 : 0) << i;
    }
    // The 256-byte template describes the largest volume of its sector size consistently.
    const uint8* t = kQVSDFSBootSector0_256b;
    // A 256-byte bitmap sector has 2,048 bits, hence the shift by 11: 65,534 >> 11 is 31, and one
    // more for the rest gives 32 sectors. The root map then lies at 4 + 32 = 36, and a map holds
    // (256 - 4) / 2 = 126 pointers.
    EXPECT_EQ(t[0x0F], (65534 >> 11) + 1);
    EXPECT_EQ(t[0x09], 4 + t[0x0F]);
    EXPECT_EQ(t[0x21] + (t[0x22] << 8), 256);
    EXPECT_EQ(t[0x23], (256 - 4) / 2);
    // 6502 code: LDA #$60, STA $0740, SEC, RTS. It stores an RTS at the initialisation address
    // $0740 named in the 128-byte header and returns with carry set, which tells the operating
    // system that the boot failed.
    const uint8 stub[7] = {0xA9, 0x60, 0x8D, 0x40, 0x07, 0x38, 0x60};
    EXPECT_EQ(memcmp(kQVSDFSBootSector1, stub, 7), 0);
}

// ---------------------------------------------------------------- model images

class DiskFSModel : public ::testing::Test {
protected:
    // Has the model script build its images in the temporary directory before each test of this
    // fixture. A fatal failure here keeps the test body from running, so the tests can rely on the
    // images being there.
    void SetUp() override {
        ASSERT_TRUE(mDir.ok());
        for (const std::string& line : QVTestLines(QVTestRunMediaScript("dosfs_model.py", "make " + mDir / ""))) {
            // A manifest line is an image name, a space and one listing line. Cutting at the first
            // space alone leaves the spaces within the listing line alone, and push_back keeps the
            // order in which the script printed them.
            const size_t space = line.find(' ');
            mManifest[line.substr(0, space)].push_back(line.substr(space + 1));
        }
        ASSERT_FALSE(mManifest.empty());
    }

    QVTestTempDir mDir{"qvdiskfs"};
    // Image name to expected listing, in the form List produces, starting with the "FS" line.
    std::map<std::string, std::vector<std::string>> mManifest;
};

TEST_F(DiskFSModel, ReadsModelImagesClean) {
    // The manifest states what the model put into each image, so our reader is checked against the
    // model and not against our writer. A name the manifest lacks gives an empty list and fails,
    // since List returns at least one line.
    for (const char* name : {"dos20s.atr", "dos25.atr", "mydos1440.atr", "sdx128.atr", "sdx256.atr"}) {
        const kqrefptr<IQVDiskImage> image = LoadImage(mDir / name);
        FSPtr fs(QVDiskMountImage(image, true));
        ASSERT_TRUE(fs) << name;
        EXPECT_EQ(List(*fs), mManifest[name]) << name;
        EXPECT_EQ(ValidateFlags(*fs), "-----") << name;
    }
}

TEST_F(DiskFSModel, ValidationFlagsOneFactEach) {
    // Each image name goes with the exact flags expected, so a flag too many fails like one too
    // few. The two families differ on lost sectors: on a DOS 2 volume they make the bitmap
    // incorrect (B), on SpartaDOS they have their own flag (L).
    const std::pair<const char*, const char*> cases[] = {
        {"v_clean.atr", "-----"},     {"v_usedfree.atr", "B----"},  {"v_lost.atr", "B----"},
        {"v_loop.atr", "B-F--"},      {"v_filenum.atr", "B-F--"},   {"v_openwrite.atr", "B--W-"},
        {"v_freecount.atr", "B----"}, {"vs_clean.atr", "-----"},    {"vs_0810.atr", "--F--"},
        {"vs_freecount.atr", "B----"}, {"vs_lost.atr", "-L---"},    {"vs_usedfree.atr", "B----"},
        {"vs_openwrite.atr", "---W-"},
    };
    for (const auto& [name, flags] : cases) {
        const kqrefptr<IQVDiskImage> image = LoadImage(mDir / name);
        FSPtr fs(QVDiskMountImage(image, true));
        ASSERT_TRUE(fs) << name;
        EXPECT_EQ(ValidateFlags(*fs), flags) << name;
    }
}

TEST_F(DiskFSModel, DamagedChainsListShortAndReadAsDamaged) {
    const kqrefptr<IQVDiskImage> image = LoadImage(mDir / "v_loop.atr");
    FSPtr fs(QVDiskMountImage(image, true));
    const QVDiskFSKey key = fs->LookupFile(0, "a.dat");
    ASSERT_NE(key, 0u);
    QVDiskFSEntryInfo info;
    fs->GetFileInfo(key, info);
    // The walk along the chain has to stop at the first repeated sector or it would not end. Three
    // full sectors of 125 data bytes come before that point, which gives the 375 bytes below.
    EXPECT_EQ(info.mSectors, 3u);  // the sectors before the loop
    EXPECT_EQ(info.mBytes, 375u);
    kqfastvector<uint8> data;
    // Although three sectors are readable, reading has to fail: returning the shortened data would
    // pass off a damaged file as a good one.
    EXPECT_EQ(ErrorOf([&] { fs->ReadFile(key, data); }), kQVDiskFSError_CorruptedFileSystem);
}

TEST_F(DiskFSModel, DOS25HighFilesOnlyOnDOS25) {
    const kqrefptr<IQVDiskImage> image = LoadImage(mDir / "dos25.atr");
    FSPtr fs(QVDiskMountImage(image, true));
    const QVDiskFSKey key = fs->LookupFile(0, "HIGH.BIN");
    ASSERT_NE(key, 0u);
    // Directory entries are 16 bytes long, so byte 16 is the flags byte of the second entry.
    EXPECT_EQ(Sector(image, 361)[16], 0x03);

    // The same directory on a plain DOS 2.0S volume hides the $03 entry.
    const kqrefptr<IQVDiskImage> plain = MakeImage(720, 128);
    FSPtr fresh(QVDiskFormatImageDOS2(plain));
    fresh->Flush();
    // Only the directory sector is copied; the files' data is not there. Looking up names does not
    // need it, so the test isolates how the flags byte is treated. The volume is mounted again
    // because the first mount has already set up its own directory.
    PutSector(plain, 361, Sector(image, 361));
    FSPtr reread(QVDiskMountImage(plain, true));
    EXPECT_NE(reread->LookupFile(0, "LOW.BIN"), 0u);
    EXPECT_EQ(reread->LookupFile(0, "HIGH.BIN"), 0u);
}

// ---------------------------------------------------------------- round trips

struct Volume {
    // Description of a volume to test. The text also names the saved ATR file, so it has to be
    // unique within one temporary directory.
    const char* what;
    uint32 count, size;
    // Formats the image and returns the mounted file system, whose ownership passes to the caller.
    std::function<IQVDiskFS*(IQVDiskImage*)> format;
    bool subdirs;
};

// Sizes on both sides of a sector's limit. A DOS 2 data sector gives three bytes to the link and
// count, so it holds 125 or 253 bytes: 125 and 253 just fill one, 126 and 254 spill over into a
// second. Size 0 covers empty files and 20,000 a longer chain.
const uint32 kEdgeSizes[] = {0, 1, 125, 126, 253, 254, 1000, 20000};

// Writes a random set into a fresh volume (and folders where there are any), flushes, saves
// as ATR, reloads and compares with what was written, with the model's reading of the file,
// and validates; returns the ATR path.
void RoundTrip(const Volume& v, const std::string& dir, uint32 bigFile) {
    // Names the volume in failure messages, since the assertions below are shared by all of them.
    SCOPED_TRACE(v.what);
    const kqrefptr<IQVDiskImage> image = MakeImage(v.count, v.size);
    FSPtr fs(v.format(image));
    QVDiskFSInfo info;
    fs->GetInfo(info);

    // Built up alongside the writes, in the order List reports them. The order of creation matters
    // therefore: new entries on a fresh volume fill the directory from the front.
    std::vector<std::string> expected{std::string("FS ") + info.mFSType.c_str()};
    // Derived from the geometry and raised before each file, so contents differ from file to file.
    // A reader that followed the chain of another file would be caught by the hash.
    uint32 seed = v.count + v.size;
    for (uint32 i = 0; i < std::size(kEdgeSizes); ++i) {
        const std::vector<uint8> data = Random(++seed, kEdgeSizes[i]);
        const std::string name = "F" + std::to_string(i) + ".BIN";
        ASSERT_NE(fs->WriteFile(0, name.c_str(), data.data(), (uint32)data.size()), 0u);
        expected.push_back("F " + name + " " + std::to_string(data.size()) + " " + Sha(data));
    }
    if (bigFile) {
        const std::vector<uint8> data = Random(++seed, bigFile);
        fs->WriteFile(0, "BIG", data.data(), (uint32)data.size());
        expected.push_back("F BIG " + std::to_string(data.size()) + " " + Sha(data));
    }
    // The listing goes into a directory before it continues with the next entry. DEEP is created
    // before B.DAT, so its A.DAT is expected ahead of B.DAT; swapping the calls would mean
    // swapping the expected lines.
    if (v.subdirs) {
        const QVDiskFSKey sub = fs->CreateDir(0, "SUB");
        ASSERT_NE(sub, 0u);
        expected.push_back("D SUB");
        const QVDiskFSKey deep = fs->CreateDir(sub, "DEEP");
        expected.push_back("D SUB/DEEP");
        const std::vector<uint8> a = Random(++seed, 5000);
        fs->WriteFile(deep, "A.DAT", a.data(), (uint32)a.size());
        expected.push_back("F SUB/DEEP/A.DAT " + std::to_string(a.size()) + " " + Sha(a));
        const std::vector<uint8> b = Random(++seed, 254);
        fs->WriteFile(sub, "B.DAT", b.data(), (uint32)b.size());
        expected.push_back("F SUB/B.DAT " + std::to_string(b.size()) + " " + Sha(b));
        EXPECT_EQ(fs->GetParentDirectory(deep), sub);
        // A directory directly below the root has parent 0, the root's key, which is also what
        // LookupFile returns when it finds nothing.
        EXPECT_EQ(fs->GetParentDirectory(sub), 0u);
    }
    // Validation and saving come after this point because changes are held back until they are
    // flushed.
    fs->Flush();
    EXPECT_EQ(ValidateFlags(*fs), "-----");
    EXPECT_EQ(List(*fs, false), expected);
    // Drops the file system, so what follows depends on the image alone and not on anything still
    // cached.
    fs.reset();

    const std::string path = dir + "/" + v.what + ".atr";
    SaveImage(image, path);
    const kqrefptr<IQVDiskImage> again = LoadImage(path);
    FSPtr reread(QVDiskMountImage(again, false));
    ASSERT_TRUE(reread);
    EXPECT_EQ(List(*reread, false), expected);
    EXPECT_EQ(ValidateFlags(*reread), "-----");

    // The model reads the same files (it prints SpartaDOS dates, which we do not compare).
    std::vector<std::string> model = ModelRead(path);
    // Cuts date and time off the model's file lines. "F name size hash date time" has five spaces;
    // the inner rfind finds the last one and the outer one the space before it, so both words go.
    // Lines with three spaces have no date and stay as they are.
    for (std::string& line : model) {
        if (line[0] == 'F' && std::count(line.begin(), line.end(), ' ') > 3)
            line.resize(line.rfind(' ', line.rfind(' ') - 1));
    }
    EXPECT_EQ(model, expected);
}

TEST(DiskFSRoundTrip, DOS2Family) {
    QVTestTempDir dir("qvdiskfsrt");
    // Folders are tested just for the MyDOS volumes, since the other DOS 2 formats refuse to
    // create them.
    const Volume volumes[] = {
        {"dos1", 720, 128, QVDiskFormatImageDOS1, false},
        {"dos20s", 720, 128, QVDiskFormatImageDOS2, false},
        {"dos20d", 720, 256, QVDiskFormatImageDOS2, false},
        {"dos25", 1040, 128, QVDiskFormatImageDOS2, false},
        {"mydos720", 720, 128, QVDiskFormatImageMyDOS, true},
        {"mydos1440", 1440, 256, QVDiskFormatImageMyDOS, true},
        {"mydos65535", 65535, 128, QVDiskFormatImageMyDOS, true},
    };
    for (const Volume& v : volumes) {
        // The big file is sized to the volume. On the 1,040-sector disk 80,000 bytes take 640
        // sectors and the edge files 179 more, together 819. That exceeds the 707 sectors
        // available below 720, so the file has to continue in the upper part. The 65,535-sector
        // volume gets 256 KB, the remaining ones 40,000 bytes except for DOS 1.
        const uint32 big = v.count * v.size >= 1000000 ? 256 * 1024 : (v.count == 1040 ? 80000 : 40000);
        // Converting to std::string makes this a comparison of text; comparing the two character
        // pointers would not be reliable.
        RoundTrip(v, dir / "", v.what == std::string("dos1") ? 20000 : big);
    }
}

TEST(DiskFSRoundTrip, SpartaDOS) {
    QVTestTempDir dir("qvdiskfsrt");
    // Wraps the SpartaDOS format, which also takes a volume name, into the one-argument form
    // Volume expects.
    const auto format = [](IQVDiskImage* image) { return QVDiskFormatImageSDX2(image, "Test"); };
    const Volume volumes[] = {
        {"sdx128", 720, 128, format, true},
        {"sdx256", 1440, 256, format, true},
        {"sdx512", 4096, 512, format, true},
        {"sdx65535", 65535, 256, format, true},
    };
    for (const Volume& v : volumes)
        RoundTrip(v, dir / "", v.count == 65535 ? 256 * 1024 : 30000);
}

TEST(DiskFSRoundTrip, SpartaDOSDatesSurvive) {
    QVTestTempDir dir("qvdiskfsrt");
    const kqrefptr<IQVDiskImage> image = MakeImage(720, 128);
    FSPtr fs(QVDiskFormatImageSDX2(image, nullptr));
    const QVDiskFSKey key = fs->WriteFile(0, "D.TXT", "x", 1);
    KQExpandedDate date;
    // With the 1950 date below, this covers both sides of a century boundary: the last two digits
    // are 49 and 50, next to each other, while the years are 99 apart. A wrong century for either
    // one shows in the model's text.
    date.mYear = 2049, date.mMonth = 12, date.mDay = 31, date.mHour = 23, date.mMinute = 59, date.mSecond = 58;
    fs->SetFileTimestamp(key, date);
    const QVDiskFSKey old = fs->WriteFile(0, "OLD", "y", 1);
    KQExpandedDate date1950 = date;
    date1950.mYear = 1950;
    fs->SetFileTimestamp(old, date1950);
    fs->Flush();
    SaveImage(image, dir / "d.atr");
    const std::vector<std::string> model = ModelRead(dir / "d.atr");
    // The "FS" line and one line for each file, which fixes the indexes used next.
    ASSERT_EQ(model.size(), 3u);
    EXPECT_NE(model[1].find("2049-12-31 23:59:58"), std::string::npos) << model[1];
    EXPECT_NE(model[2].find("1950-12-31 23:59:58"), std::string::npos) << model[2];
    const kqrefptr<IQVDiskImage> again = LoadImage(dir / "d.atr");
    FSPtr reread(QVDiskMountImage(again, true));
    // Here the dates are compared too: our listing after reloading has to match the model's text
    // in full.
    EXPECT_EQ(List(*reread), model);
}

// ---------------------------------------------------------------- full disks and directories

TEST(DiskFSLimits, DiskFullAndDirectoryFullLeaveCleanVolumes) {
    const std::pair<const char*, std::function<IQVDiskFS*(IQVDiskImage*)>> formats[] = {
        {"dos2", QVDiskFormatImageDOS2},
        {"mydos", QVDiskFormatImageMyDOS},
        {"sdx", [](IQVDiskImage* image) { return QVDiskFormatImageSDX2(image, nullptr); }},
    };
    for (const auto& [what, format] : formats) {
        SCOPED_TRACE(what);
        const kqrefptr<IQVDiskImage> image = MakeImage(720, 128);
        FSPtr fs(format(image));
        const std::vector<uint8> chunk = Random(1, 8000);
        // Counts the files that were completed. It lives outside the lambda so that it still holds
        // the number after the exception, and the loop's increment is not reached for the file
        // that failed.
        uint32 written = 0;
        // The endless loop ends with the exception alone. On the DOS 2 volume a file of 8,000
        // bytes takes 64 sectors, so 11 files fit into 707 and the disk is full long before the 64
        // directory entries are used.
        QVDiskFSError error = ErrorOf([&] {
            for (;; ++written) {
                const std::string name = "F" + std::to_string(written);
                fs->WriteFile(0, name.c_str(), chunk.data(), (uint32)chunk.size());
            }
        });
        EXPECT_EQ(error, kQVDiskFSError_DiskFull);
        EXPECT_GT(written, 5u);
        fs->Flush();
        // The failed write had already needed sectors when space ran out. A clean result means
        // that they were given back and that no half-written entry is left.
        EXPECT_EQ(ValidateFlags(*fs), "-----");
        for (uint32 i = 0; i < written; ++i) {
            kqfastvector<uint8> data;
            fs->ReadFile(fs->LookupFile(0, ("F" + std::to_string(i)).c_str()), data);
            EXPECT_EQ(Bytes(data), chunk);
        }
    }

    const kqrefptr<IQVDiskImage> image = MakeImage(720, 128);
    FSPtr fs(QVDiskFormatImageDOS2(image));
    // The directory has eight sectors of eight entries, so 64 files fill it. Each takes a single
    // sector, which leaves plenty of the 707 free: the next error can come only from the
    // directory.
    for (uint32 i = 0; i < 64; ++i)
        fs->WriteFile(0, ("N" + std::to_string(i)).c_str(), "z", 1);
    EXPECT_EQ(ErrorOf([&] { fs->WriteFile(0, "LAST", "z", 1); }), kQVDiskFSError_DirectoryFull);
    fs->Flush();
    EXPECT_EQ(ValidateFlags(*fs), "-----");
}

// ---------------------------------------------------------------- DOS 2 family details

TEST(DiskFSDOS2, FormatTotalsAndSectorUse) {
    // Expected VTOC contents right after formatting. The total and the free count are listed
    // separately because they need not agree: DOS 1 reports a total of 707 and 709 free.
    struct Case {
        std::function<IQVDiskFS*(IQVDiskImage*)> format;
        uint32 count, size;
        const char* type;
        uint8 code;
        uint32 total, free;
    };
    // Three boot sectors, the VTOC and eight directory sectors take 12. DOS 2 counts up to sector
    // 719, giving 719 - 12 = 707. MyDOS uses the last sector as well: 720 - 12 = 708, and 1,440 -
    // 12 = 1,428.
    const Case cases[] = {
        {QVDiskFormatImageDOS2, 720, 128, "Atari DOS 2.0S", 2, 707, 707},
        {QVDiskFormatImageDOS1, 720, 128, "Atari DOS 1.x", 1, 707, 709},
        {QVDiskFormatImageDOS2, 720, 256, "Atari DOS 2.0D", 2, 707, 707},
        {QVDiskFormatImageDOS2, 1040, 128, "Atari DOS 2.5", 2, 707, 707},
        {QVDiskFormatImageMyDOS, 720, 128, "MyDOS", 2, 708, 708},
        {QVDiskFormatImageMyDOS, 1440, 256, "MyDOS", 3, 1428, 1428},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const kqrefptr<IQVDiskImage> image = MakeImage(c.count, c.size);
        FSPtr fs(c.format(image));
        fs->Flush();
        const std::vector<uint8> vtoc = Sector(image, 360);
        EXPECT_EQ(vtoc[0], c.code);
        // Counts are stored low byte first: the total in bytes 1 and 2, the free sectors in bytes
        // 3 and 4.
        EXPECT_EQ(vtoc[1] + (vtoc[2] << 8), (int)c.total);
        EXPECT_EQ(vtoc[3] + (vtoc[4] << 8), (int)c.free);
        FSPtr reread(QVDiskMountImage(image, false));
        QVDiskFSInfo info;
        reread->GetInfo(info);
        EXPECT_STREQ(info.mFSType.c_str(), c.type);
        EXPECT_EQ(ValidateFlags(*reread), "-----");
    }

    // DOS 2.0S never uses sectors above 719; DOS 2.5 marks files reaching 720 with $03.
    const kqrefptr<IQVDiskImage> image = MakeImage(1040, 128);
    FSPtr fs(QVDiskFormatImageDOS2(image));
    // LOW takes 700 of the 707 sectors below 720 and leaves seven. HIGH needs 3,000 / 125 = 24, so
    // it cannot avoid the upper area and has to get the other flags byte.
    const std::vector<uint8> low = Random(3, 700 * 125), high = Random(4, 3000);
    fs->WriteFile(0, "LOW", low.data(), (uint32)low.size());
    fs->WriteFile(0, "HIGH", high.data(), (uint32)high.size());
    fs->Flush();
    EXPECT_EQ(Sector(image, 361)[0], 0x42);
    EXPECT_EQ(Sector(image, 361)[16], 0x03);
    const std::vector<uint8> v2 = Sector(image, 1024);
    QVDiskFSInfo info;
    fs->GetInfo(info);
    // DOS 2.5 keeps two free counts, one in sector 360 for the lower part and one at bytes 122 and
    // 123 of sector 1024 for the upper. The number reported to callers has to be their sum.
    EXPECT_EQ(Sector(image, 360)[3] + (Sector(image, 360)[4] << 8) + v2[122] + (v2[123] << 8), (int)info.mFreeBlocks);

    const kqrefptr<IQVDiskImage> small = MakeImage(720, 128);
    FSPtr dos2(QVDiskFormatImageDOS2(small));
    // 707 sectors of 125 bytes use up the volume exactly. Even an empty file then fails with
    // DiskFull, because it needs one sector for itself.
    const std::vector<uint8> all = Random(5, 707 * 125);
    dos2->WriteFile(0, "ALL", all.data(), (uint32)all.size());
    EXPECT_EQ(ErrorOf([&] { dos2->WriteFile(0, "MORE", "", 0); }), kQVDiskFSError_DiskFull);
    QVDiskFSInfo left;
    dos2->GetInfo(left);
    EXPECT_EQ(left.mFreeBlocks, 0u);
}

TEST(DiskFSDOS2, SectorEdges) {
    const kqrefptr<IQVDiskImage> image = MakeImage(720, 128);
    FSPtr fs(QVDiskFormatImageDOS2(image));
    const std::vector<uint8> d125 = Random(6, 125), d126 = Random(7, 126);
    const QVDiskFSKey empty = fs->WriteFile(0, "EMPTY", "", 0);
    const QVDiskFSKey k125 = fs->WriteFile(0, "A125", d125.data(), 125);
    const QVDiskFSKey k126 = fs->WriteFile(0, "A126", d126.data(), 126);
    QVDiskFSEntryInfo info;
    fs->GetFileInfo(empty, info);
    EXPECT_EQ(info.mSectors, 1u);
    EXPECT_EQ(info.mBytes, 0u);
    fs->GetFileInfo(k125, info);
    EXPECT_EQ(info.mSectors, 1u);
    fs->GetFileInfo(k126, info);
    EXPECT_EQ(info.mSectors, 2u);
    // A key is the directory sector times 64 plus the entry's index in it. The third file in
    // sector 361 therefore has 361 * 64 + 2 = 23,106. No valid key is 0, which leaves 0 free for
    // the root and for "not found".
    EXPECT_EQ(info.mKey, 361u * 64 + 2);
    fs->Flush();
    const std::vector<uint8> dir = Sector(image, 361);
    // Bytes 3 and 4 of an entry are the number of the file's first sector, low byte first.
    const uint32 first = dir[3] + (dir[4] << 8);
    EXPECT_EQ(Sector(image, first)[127], 0);  // the empty file's one sector holds 0 bytes

    // A first sector of 0 reads as an empty file.
    std::vector<uint8> patched = dir;
    patched[3] = patched[4] = 0;
    PutSector(image, 361, patched);
    FSPtr reread(QVDiskMountImage(image, true));
    kqfastvector<uint8> data;
    // The vector starts with a byte in it, so the check below also proves that ReadFile discards
    // what was there when the file is empty.
    data.push_back(1);
    reread->ReadFile(reread->LookupFile(0, "EMPTY"), data);
    EXPECT_TRUE(data.empty());
}

TEST(DiskFSDOS2, DirectoryScanAndWriteBack) {
    const kqrefptr<IQVDiskImage> image = MakeImage(720, 128);
    FSPtr fs(QVDiskFormatImageDOS2(image));
    // Eight entries fill directory sector 361 exactly, so the end of the list falls on the sector
    // border.
    for (uint32 i = 0; i < 8; ++i)
        fs->WriteFile(0, ("E" + std::to_string(i)).c_str(), "q", 1);
    std::vector<uint8> marker(128, 0x55);
    // A visible pattern in the next directory sector. If Flush did not write a zero sector there,
    // the pattern would later be read as further entries.
    PutSector(image, 362, marker);
    fs->Flush();
    // Eight visible entries are written as two sectors, the second all zero.
    EXPECT_EQ(Sector(image, 362), std::vector<uint8>(128, 0));
    // Placed after the first Flush, this shows whether the next one reaches beyond the two sectors
    // it needs.
    PutSector(image, 363, marker);

    // A deleted entry hides nothing after it; a zero flags byte hides everything after it.
    fs->DeleteFile(fs->LookupFile(0, "E2"));
    fs->Flush();
    FSPtr reread(QVDiskMountImage(image, false));
    EXPECT_NE(reread->LookupFile(0, "E5"), 0u);
    std::vector<uint8> dir = Sector(image, 361);
    // Clears the flags byte of entry 4, which ends the scan. E3 in entry 3 is still found, while
    // E5 behind it is not, although its own entry is intact.
    dir[4 * 16] = 0;
    PutSector(image, 361, dir);
    FSPtr cut(QVDiskMountImage(image, true));
    EXPECT_EQ(cut->LookupFile(0, "E5"), 0u);
    EXPECT_NE(cut->LookupFile(0, "E3"), 0u);
    EXPECT_EQ(Sector(image, 363), marker);  // sectors past the written ones stay as they were
}

TEST(DiskFSDOS2, WriteBackKeepsDeletedAndOpenEntries) {
    const kqrefptr<IQVDiskImage> image = MakeImage(720, 128);
    {
        // The block ends the mount before the directory is patched, so the next mount reads the
        // patched sector.
        FSPtr fs(QVDiskFormatImageDOS2(image));
        fs->WriteFile(0, "KEEP", "1", 1);
        fs->WriteFile(0, "GONE", "22", 2);
        fs->WriteFile(0, "OPEN", "333", 3);
        fs->WriteFile(0, "LAST", "4444", 4);
        fs->Flush();
    }
    // OPEN is left open for writing (flags $43), as a program that crashed would leave it.
    std::vector<uint8> dir = Sector(image, 361);
    // Entries are 16 bytes, so byte 32 is the flags byte of the third one, OPEN.
    dir[32] = 0x43;
    PutSector(image, 361, dir);

    FSPtr fs(QVDiskMountImage(image, false));
    fs->DeleteFile(fs->LookupFile(0, "GONE"));
    fs->RenameFile(fs->LookupFile(0, "LAST"), "FINAL");
    fs->Flush();
    dir = Sector(image, 361);
    // The old flags $42 masked with $2E leave $02, and $80 marks the deletion, which gives $82.
    EXPECT_EQ(dir[16], 0x80 | (0x42 & 0x2E));  // deleted, name kept for undelete
    // Names start five bytes into an entry: 16 + 5 = 21 here, then 37 and 53 for the two entries
    // after it. They are padded with spaces to eight characters.
    EXPECT_EQ(std::string((const char*)dir.data() + 21, 8), "GONE    ");
    EXPECT_EQ(dir[32], 0x43);
    EXPECT_EQ(std::string((const char*)dir.data() + 37, 8), "OPEN    ");
    EXPECT_EQ(std::string((const char*)dir.data() + 53, 8), "FINAL   ");

    // A new file takes the deleted slot, never the open one.
    const QVDiskFSKey key = fs->WriteFile(0, "NEW", "5", 1);
    // Slot 1 was freed by deleting GONE. The second new file gets slot 4, since slot 2 belongs to
    // the open file and slot 3 to FINAL.
    EXPECT_EQ(key, 361u * 64 + 1);
    const QVDiskFSKey next = fs->WriteFile(0, "NEXT", "6", 1);
    EXPECT_EQ(next, 361u * 64 + 4);
    fs->Flush();
    EXPECT_EQ(Sector(image, 361)[32], 0x43);
    QVDiskFSValidationReport report;
    // Keeping the open entry means the volume still does not validate: the open file is reported
    // until someone deals with it.
    EXPECT_FALSE(fs->Validate(report));
    EXPECT_TRUE(report.mbOpenWriteFiles);
}

TEST(DiskFSDOS2, NameRules) {
    // Expected answers for one name under three sets of rules. They differ in the first character
    // and the underscore: relaxed DOS 2 also takes a leading digit, and MyDOS takes "_" and "@" in
    // front even when strict.
    struct Case {
        const char* name;
        bool dos2Strict, dos2Relaxed, myDOSStrict;
    };
    const Case cases[] = {
        {"ABC", true, true, true},          {"abc.def", true, true, true},
        {"ABCDEFGH.XYZ", true, true, true}, {"ABCDEFGHI", false, false, false},
        {"1ABC", false, true, false},       {"A_B", false, true, true},
        {"_AB", false, true, true},         {"@X", false, true, true},
        {"ABC.", true, true, true},         {"ABC.DEFG", false, false, false},
        {"", false, false, false},          {".EXT", false, false, false},
        {"A-B", false, false, false},       {"A.B.C", false, false, false},
    };
    for (const Case& c : cases) {
        for (int variant = 0; variant < 3; ++variant) {
            // A new volume for each name, because "ABC" and "ABC." are the same file and the
            // second would otherwise fail with FileExists.
            const kqrefptr<IQVDiskImage> image = MakeImage(720, 128);
            FSPtr fs(variant == 2 ? QVDiskFormatImageMyDOS(image) : QVDiskFormatImageDOS2(image));
            fs->SetStrictNameChecking(variant != 1);
            // Variant 0 is DOS 2 with strict checking, 1 is DOS 2 relaxed and 2 is MyDOS with
            // strict checking.
            const bool expected = variant == 0 ? c.dos2Strict : variant == 1 ? c.dos2Relaxed : c.myDOSStrict;
            bool ok = true;
            try {
                fs->WriteFile(0, c.name, "x", 1);
            } catch (const QVDiskFSException& e) {
                EXPECT_EQ(e.GetError(), kQVDiskFSError_InvalidFileName) << c.name;
                ok = false;
            }
            EXPECT_EQ(ok, expected) << "'" << c.name << "' variant " << variant;
        }
    }

    const kqrefptr<IQVDiskImage> image = MakeImage(720, 128);
    FSPtr fs(QVDiskFormatImageDOS2(image));
    const QVDiskFSKey key = fs->WriteFile(0, "lower.txt", "x", 1);
    QVDiskFSEntryInfo info;
    fs->GetFileInfo(key, info);
    EXPECT_STREQ(info.mFileName.c_str(), "LOWER.TXT");
    EXPECT_EQ(fs->LookupFile(0, "Lower.Txt"), key);
    EXPECT_EQ(ErrorOf([&] { fs->WriteFile(0, "LOWER.TXT", "y", 1); }), kQVDiskFSError_FileExists);
    fs->WriteFile(0, "SAME", "y", 1);
    // A trailing dot means an empty extension, so "same." and "SAME" are equal once the case is
    // folded.
    EXPECT_EQ(ErrorOf([&] { fs->WriteFile(0, "same.", "y", 1); }), kQVDiskFSError_FileExists);
    fs->WriteFile(0, "OTHER", "y", 1);
    fs->RenameFile(key, "lower.TXT");  // its own name in another case: nothing happens
    EXPECT_EQ(ErrorOf([&] { fs->RenameFile(key, "other"); }), kQVDiskFSError_FileExists);
    fs->SetReadOnly(true);
    EXPECT_EQ(ErrorOf([&] { fs->WriteFile(0, "RO", "y", 1); }), kQVDiskFSError_ReadOnly);
}

TEST(DiskFSDOS2, MyDOSDirectories) {
    const kqrefptr<IQVDiskImage> dos2Image = MakeImage(720, 128);
    FSPtr dos2(QVDiskFormatImageDOS2(dos2Image));
    EXPECT_EQ(ErrorOf([&] { dos2->CreateDir(0, "SUB"); }), kQVDiskFSError_NotSupported);

    const kqrefptr<IQVDiskImage> image = MakeImage(720, 128);
    FSPtr fs(QVDiskFormatImageMyDOS(image));
    const QVDiskFSKey sub = fs->CreateDir(0, "SUB");
    fs->WriteFile(sub, "IN", "abc", 3);
    kqfastvector<uint8> data;
    EXPECT_EQ(ErrorOf([&] { fs->ReadFile(sub, data); }), kQVDiskFSError_IsDirectory);
    // A directory may be deleted only when it is empty; otherwise the sectors of the files in it
    // would be left without an entry.
    EXPECT_EQ(ErrorOf([&] { fs->DeleteFile(sub); }), kQVDiskFSError_DirectoryNotEmpty);
    QVDiskFSInfo before;
    fs->GetInfo(before);
    fs->DeleteFile(fs->LookupFile(sub, "IN"));
    fs->DeleteFile(sub);
    QVDiskFSInfo after;
    fs->GetInfo(after);
    // The nine sectors are one for the three bytes of IN and eight for the directory itself.
    EXPECT_EQ(after.mFreeBlocks, before.mFreeBlocks + 9);
    fs->Flush();
    EXPECT_EQ(ValidateFlags(*fs), "-----");

    // Ten free sectors, none of them eight in a row, and then five.
    for (const uint32 freeCount : {10u, 5u}) {
        std::vector<uint8> vtoc = Sector(image, 360);
        // Marks the whole disk as used. The bitmap begins at byte 10 and a set bit means free; 91
        // bytes hold 728 bits, enough for sectors 0 to 727.
        memset(vtoc.data() + 10, 0, 91);
        // Frees each second sector from 400 upward, so no two free ones are neighbours. A
        // directory needs eight in a row: ten free sectors are enough in number but scattered,
        // hence the "fragmented" error, whereas five are too few in any case.
        for (uint32 i = 0; i < freeCount; ++i)
            vtoc[10 + (400 + 2 * i) / 8] |= (uint8)(0x80 >> ((400 + 2 * i) & 7));
        // The stored free count has to match the bitmap, as the error depends on how many sectors
        // are free.
        vtoc[3] = (uint8)freeCount;
        vtoc[4] = 0;
        PutSector(image, 360, vtoc);
        FSPtr scattered(QVDiskMountImage(image, false));
        EXPECT_EQ(ErrorOf([&] { scattered->CreateDir(0, "FRAG"); }),
                  freeCount == 10 ? kQVDiskFSError_DiskFullFragmented : kQVDiskFSError_DiskFull);
    }

    // Free sectors only at the disk's end: a directory may end one sector before the last one,
    // not on it (nor on the bits beyond it), so that it validates and deletes.
    for (const uint32 firstFree : {713u, 712u}) {
        SCOPED_TRACE(firstFree);
        const kqrefptr<IQVDiskImage> endImage = MakeImage(720, 256);
        {
            FSPtr fresh(QVDiskFormatImageMyDOS(endImage));
            fresh->Flush();
        }
        std::vector<uint8> vtoc = Sector(endImage, 360);
        memset(vtoc.data() + 10, 0, vtoc.size() - 10);
        // Sets the free bits up to 727, past the last sector 720. From 713 there are seven sectors
        // up to 719, too few for a directory; from 712 there are eight, just enough. An allocator
        // that used sector 720 or trusted the extra bits would wrongly succeed for 713.
        for (uint32 s = firstFree; s <= 727; ++s)
            vtoc[10 + s / 8] |= (uint8)(0x80 >> (s & 7));
        // Counts real sectors only: 713 to 720 are eight, 712 to 720 nine. The bits above 720 are
        // left out.
        vtoc[3] = (uint8)(721 - firstFree);
        vtoc[4] = 0;
        PutSector(endImage, 360, vtoc);
        FSPtr end(QVDiskMountImage(endImage, false));
        // The hand-made bitmap need not match the files on the disk, so the later results are
        // compared with this one and not with a clean volume.
        const std::string before = ValidateFlags(*end);
        if (firstFree == 713) {
            EXPECT_EQ(ErrorOf([&] { end->CreateDir(0, "END"); }), kQVDiskFSError_DiskFullFragmented);
            continue;
        }
        const QVDiskFSKey dir = end->CreateDir(0, "END");
        end->Flush();
        EXPECT_EQ(ValidateFlags(*end), before);
        end->DeleteFile(dir);
        end->Flush();
        EXPECT_EQ(ValidateFlags(*end), before);
    }
}

TEST(DiskFSDOS2, TenBitLinksStayBelow1024) {
    // A 256-byte MyDOS volume whose VTOC code is 2 has 10-bit links: nothing may go above
    // sector 1,023, which such a link cannot name.
    const kqrefptr<IQVDiskImage> image = MakeImage(1200, 256);
    {
        FSPtr fs(QVDiskFormatImageMyDOS(image));
        fs->Flush();
    }
    std::vector<uint8> vtoc = Sector(image, 360);
    // Only the code changes; the bitmap still lists sectors above 1,023 as free. The allocator has
    // to leave those alone for the sake of the links, not because they look used.
    vtoc[0] = 2;
    PutSector(image, 360, vtoc);
    FSPtr fs(QVDiskMountImage(image, false));
    ASSERT_FALSE(fs->IsReadOnly());
    // 50 sectors of 253 bytes for each file, so the roughly 1,000 sectors within reach are filled
    // by about 20 files, well below the 64 a directory can take.
    const std::vector<uint8> chunk = Random(9, 253 * 50);
    std::vector<QVDiskFSKey> keys;
    EXPECT_EQ(ErrorOf([&] {
                  for (uint32 i = 0;; ++i)
                      keys.push_back(fs->WriteFile(0, ("F" + std::to_string(i)).c_str(), chunk.data(),
                                                   (uint32)chunk.size()));
              }),
              kQVDiskFSError_DiskFull);
    for (QVDiskFSKey key : keys) {
        kqfastvector<uint8> data;
        fs->ReadFile(key, data);
        EXPECT_EQ(Bytes(data), chunk);
    }
    fs->Flush();
    const std::vector<uint8> bitmap = Sector(image, 360);
    // These sectors must still be free, for example sector 1200 at byte 160, bit $80. Together
    // with the DiskFull error this proves that the volume counted as full while they were unused.
    for (uint32 s = 1024; s <= 1200; ++s)
        EXPECT_TRUE(bitmap[10 + s / 8] & (0x80 >> (s & 7))) << s;
    // Validation rebuilds the VTOC with the code such a disk should carry; the files are sound.
    EXPECT_EQ(ValidateFlags(*fs), "B----");

    // The MyDOS format refuses volumes past 65,535 sectors.
    const kqrefptr<IQVDiskImage> huge = MakeImage(65535, 128);
    ((IQVEditableDiskImage*)huge->AsInterface(IQVEditableDiskImage::kTypeID))->Resize(65600);
    // FSPtr takes over the file system in case the format does succeed, so a failing test does not
    // leak it.
    EXPECT_EQ(MessageOf([&] { FSPtr f(QVDiskFormatImageMyDOS(huge)); }),
              "Unsupported sector count for MyDOS image: 65600 sectors.");
}

TEST(DiskFSDOS2, MountAndFormatRefusals) {
    const kqrefptr<IQVDiskImage> odd = MakeImage(720, 512);
    // Calls the DOS 2 mount directly. The general probe might choose another format or return null
    // before this check is reached.
    EXPECT_EQ(MessageOf([&] { FSPtr f(QVDiskMountImageDOS2(odd, true)); }),
              "Unsupported sector size for DOS 2.x image: 512 bytes.");
    EXPECT_EQ(MessageOf([&] { FSPtr f(QVDiskFormatImageDOS1(MakeImage(1040, 128))); }),
              "Unsupported sector count for DOS 1.x image: 1040 sectors.");
    EXPECT_EQ(MessageOf([&] { FSPtr f(QVDiskFormatImageDOS2(MakeImage(1040, 256))); }),
              "Unsupported sector count for DOS 2.x image: 1040 sectors.");
    EXPECT_EQ(MessageOf([&] { FSPtr f(QVDiskFormatImageMyDOS(MakeImage(700, 128))); }),
              "Unsupported sector count for MyDOS image: 700 sectors.");
    EXPECT_EQ(MessageOf([&] { FSPtr f(QVDiskMountImageDOS2(MakeImage(720, 128), true)); }),
              "Invalid DOS 1.x/2.x/MyDOS disk (unrecognized VTOC signature).");

    // A MyDOS VTOC too short for the disk forces read-only; a new format hides old entries.
    const kqrefptr<IQVDiskImage> image = MakeImage(2000, 128);
    std::vector<uint8> v(128, 0);
    // Code 2 is valid, but the 118 bitmap bytes of a 128-byte VTOC sector cover 944 sectors and
    // the disk has 2,000. The mount below asks for write access and still ends up read-only.
    v[0] = 2;
    PutSector(image, 360, v);
    FSPtr fs(QVDiskMountImage(image, false));
    EXPECT_TRUE(fs->IsReadOnly());

    const kqrefptr<IQVDiskImage> reused = MakeImage(720, 128);
    {
        FSPtr first(QVDiskFormatImageDOS2(reused));
        first->WriteFile(0, "OLD", "x", 1);
        first->Flush();
    }
    FSPtr second(QVDiskFormatImageDOS2(reused));
    second->Flush();
    FSPtr reread(QVDiskMountImage(reused, true));
    QVDiskFSEntryInfo info;
    // The sectors of the first volume are still on the image, so an empty listing means the second
    // format ended the directory properly.
    EXPECT_EQ(reread->FindFirst(0, info), nullptr);
}

// ---------------------------------------------------------------- SpartaDOS details

TEST(DiskFSSDX, FormatLayout) {
    const kqrefptr<IQVDiskImage> image = MakeImage(720, 128);
    FSPtr fs(QVDiskFormatImageSDX2(image, "my disk.ext"));
    fs->Flush();
    const std::vector<uint8> h = Sector(image, 1);
    // Layout of a 720-sector volume: three boot sectors, the bitmap in 4, the root map in 5 and
    // the root directory in 6. Six are in use, which leaves the 714 free sectors checked below.
    EXPECT_EQ(h[16] + (h[17] << 8), 4);  // bitmap
    EXPECT_EQ(h[15], 1);
    EXPECT_EQ(h[9] + (h[10] << 8), 5);  // root map
    // A sector map begins with four bytes of links, so its first data pointer is at byte 4.
    EXPECT_EQ(Sector(image, 5)[4], 6);  // root directory data
    EXPECT_EQ(h[13] + (h[14] << 8), 714);
    // The volume name is cut at the dot, loses its space, goes to upper case and is padded to
    // eight characters.
    EXPECT_EQ(std::string((const char*)h.data() + 22, 8), "MYDISK  ");
    EXPECT_EQ(h[39], 0);
    EXPECT_EQ(h[32], 0x21);
    EXPECT_EQ(std::string((const char*)Sector(image, 6).data() + 6, 11), "MAIN       ");
    QVDiskFSInfo info;
    fs->GetInfo(info);
    EXPECT_EQ(info.mFreeBlocks, 714u);
    EXPECT_STREQ(info.mFSType.c_str(), "SpartaDOS X");
    EXPECT_EQ(memcmp(Sector(image, 2).data(), kQVSDFSBootSector1, 128), 0);

    // An empty name, one without any usable character and a null pointer all have to lead to the
    // default name.
    for (const char* name : {"", "...", (const char*)nullptr}) {
        const kqrefptr<IQVDiskImage> other = MakeImage(720, 128);
        FSPtr f(QVDiskFormatImageSDX2(other, name));
        f->Flush();
        EXPECT_EQ(std::string((const char*)Sector(other, 1).data() + 22, 8), "NEWDISK ");
    }

    const kqrefptr<IQVDiskImage> big = MakeImage(8000, 512);
    FSPtr f512(QVDiskFormatImageSDX2(big, nullptr));
    f512->Flush();
    const std::vector<uint8> h512 = Sector(big, 1);
    EXPECT_EQ(h512[7], 0x40);
    // With 512-byte sectors there is one boot sector, so the bitmap moves up from sector 4 to 2.
    EXPECT_EQ(h512[16], 2);
    EXPECT_EQ(h512[1], 1);
    EXPECT_EQ(ValidateFlags(*f512), "-----");
    FSPtr mounted(QVDiskMountImage(big, true));
    EXPECT_TRUE(mounted);
}

TEST(DiskFSSDX, NamesEntriesAndSequence) {
    const kqrefptr<IQVDiskImage> image = MakeImage(720, 128);
    FSPtr fs(QVDiskFormatImageSDX2(image, nullptr));
    fs->Flush();
    // Byte 38 is the volume's sequence number. It is read after the first Flush so that the later
    // checks count from a settled value.
    const uint8 seq = Sector(image, 1)[38];

    struct NameCase {
        const char* name;
        bool valid;
    };
    // Unlike DOS 2, SpartaDOS takes an empty name here. A minus is refused in the name but
    // accepted within the extension.
    const NameCase names[] = {{"ABC", true}, {"abcdefgh.xyz", true}, {"ABCDEFGHI", false}, {"A.BCDE", false},
                              {"A_1", true}, {"A-B", false},         {"A.B-C", true},      {"", true}};
    for (const NameCase& n : names) {
        bool ok = true;
        try {
            fs->WriteFile(0, n.name, "n", 1);
        } catch (const QVDiskFSException& e) {
            EXPECT_EQ(e.GetError(), kQVDiskFSError_InvalidFileName) << n.name;
            ok = false;
        }
        EXPECT_EQ(ok, n.valid) << n.name;
    }
    QVDiskFSEntryInfo info;
    // The check of the extension stops at the minus; the name is stored as given.
    const QVDiskFSKey minus = fs->LookupFile(0, "a.b-c");
    ASSERT_NE(minus, 0u);
    fs->GetFileInfo(minus, info);
    EXPECT_STREQ(info.mFileName.c_str(), "A.B-C");
    EXPECT_NE(fs->LookupFile(0, "Abcdefgh.Xyz"), 0u);

    fs->Flush();
    // The cast lets the expected value wrap from 255 to 0 as the byte on disk does.
    EXPECT_EQ(Sector(image, 1)[38], (uint8)(seq + 1));  // many changes, one bump per cycle
    fs->WriteFile(0, "AGAIN", "x", 1);
    fs->WriteFile(0, "TWICE", "x", 1);
    fs->Flush();
    // Again one step for two new files: the number counts flushes that had something to write, not
    // single changes.
    EXPECT_EQ(Sector(image, 1)[38], (uint8)(seq + 2));

    // Deleting sets $10, clears $08 and the map; renaming a directory renames its header.
    const QVDiskFSKey dir = fs->CreateDir(0, "DIR");
    fs->WriteFile(dir, "IN", "in", 2);
    fs->RenameFile(dir, "NEWNAME.D");
    QVDiskFSEntryInfo dirInfo;
    fs->GetFileInfo(dir, dirInfo);
    EXPECT_STREQ(dirInfo.mFileName.c_str(), "NEWNAME.D");
    EXPECT_NE(fs->LookupFile(dir, "IN"), 0u);
    // The key of the directory stays valid over the rename, and its files still lead back to it.
    EXPECT_EQ(fs->GetParentDirectory(fs->LookupFile(dir, "IN")), dir);
    const QVDiskFSKey victim = fs->LookupFile(0, "AGAIN");
    fs->DeleteFile(victim);
    fs->Flush();
    EXPECT_EQ(fs->LookupFile(0, "AGAIN"), 0u);
    EXPECT_EQ(ValidateFlags(*fs), "-----");

    QVTestTempDir tmp("qvdiskfssdx");
    SaveImage(image, tmp / "n.atr");
    const std::vector<uint8> raw = QVTestReadFile(tmp / "n.atr");
    const std::string text(raw.begin(), raw.end());
    // Searches the raw file for the stored form, eight characters and three of extension. It has
    // to occur twice: in the parent's entry and in the header at the start of the directory's own
    // data. Updating one alone would leave the two contradicting each other.
    const size_t firstName = text.find("NEWNAME D  ");
    ASSERT_NE(firstName, std::string::npos);
    EXPECT_NE(text.find("NEWNAME D  ", firstName + 1), std::string::npos)
        << "the directory's own header carries the new name too";
    const std::vector<std::string> model = ModelRead(tmp / "n.atr");
    EXPECT_NE(std::find(model.begin(), model.end(), "D NEWNAME.D"), model.end());

    // Deleted entry as stored: flags $10 without $08, map 0.
    const auto again = LoadImage(tmp / "n.atr");
    FSPtr reread(QVDiskMountImage(again, false));
    kqfastvector<uint8> data;
    const uint32 root = Sector(again, 1)[9];
    const std::vector<uint8> rootMap = Sector(again, root);
    std::vector<uint8> dirSector = Sector(again, rootMap[4] + (rootMap[5] << 8));
    const std::vector<uint8> second = Sector(again, rootMap[6] + (rootMap[7] << 8));
    // Entries are 23 bytes and do not line up with 128-byte sectors: the sixth one runs from byte
    // 115 to 137. Joining the first two data sectors lets the loop step over that border.
    dirSector.insert(dirSector.end(), second.begin(), second.end());
    bool seenDeleted = false;
    // Starts at 23 because the first 23 bytes are the directory's header and not a file. AGAIN,
    // the sixth file, lies at 6 * 23 = 138, within the second sector.
    for (uint32 off = 23; off + 23 <= dirSector.size(); off += 23) {
        if (std::string((const char*)dirSector.data() + off + 6, 5) == "AGAIN") {
            EXPECT_EQ(dirSector[off] & 0x18, 0x10);
            EXPECT_EQ(dirSector[off + 1] + dirSector[off + 2], 0);
            seenDeleted = true;
        }
    }
    EXPECT_TRUE(seenDeleted);

    KQExpandedDate date;
    date.mYear = 2020, date.mMonth = 5, date.mDay = 6;
    const QVDiskFSKey key = reread->LookupFile(0, "TWICE");
    // Flushes earlier changes first, so the sequence number read below belongs to the new
    // timestamp alone.
    reread->Flush();
    reread->SetFileTimestamp(key, date);
    reread->Flush();
    const uint8 afterFirst = Sector(again, 1)[38];
    reread->SetFileTimestamp(key, date);  // the same date writes nothing
    reread->Flush();
    EXPECT_EQ(Sector(again, 1)[38], afterFirst);
    reread->SetReadOnly(true);
    // The read-only check comes before the comparison with the stored date: even setting the same
    // date has to fail.
    EXPECT_EQ(ErrorOf([&] { reread->SetFileTimestamp(key, date); }), kQVDiskFSError_ReadOnly);
}

TEST(DiskFSSDX, DirectoryGrowthAcrossSectorsAndMaps) {
    const kqrefptr<IQVDiskImage> image = MakeImage(2000, 128);
    FSPtr fs(QVDiskFormatImageSDX2(image, nullptr));
    // 62 data sectors per map at 128 bytes: 400 entries need a second directory map.
    for (uint32 i = 0; i < 400; ++i)
        ASSERT_NE(fs->WriteFile(0, ("N" + std::to_string(i)).c_str(), "", 0), 0u) << i;
    // With the header, 401 entries of 23 bytes make 9,223 bytes, or 73 sectors. One map covers 62,
    // that is 7,936 bytes, so the directory must have chained a second map by now.
    fs->Flush();
    EXPECT_EQ(ValidateFlags(*fs), "-----");
    QVDiskFSEntryInfo info;
    uint32 n = 0;
    if (QVDiskFSFindHandle h = fs->FindFirst(0, info)) {
        do {
            // An empty SpartaDOS file takes no sectors, whereas on DOS 2 it takes one.
            EXPECT_EQ(info.mSectors, 0u);
            ++n;
        } while (fs->FindNext(h, info));
        fs->FindEnd(h);
    }
    EXPECT_EQ(n, 400u);
    kqfastvector<uint8> data;
    // The last entry starts at byte 9,200, so it can be found only by following the link to the
    // second map.
    fs->ReadFile(fs->LookupFile(0, "N399"), data);
    EXPECT_TRUE(data.empty());
}

TEST(DiskFSSDX, GrowthAndItsLimits) {
    // With extension off a full disk stays full.
    const kqrefptr<IQVDiskImage> image = MakeImage(720, 128);
    FSPtr fs(QVDiskFormatImageSDX2(image, nullptr));
    const std::vector<uint8> fill = Random(10, 600 * 128);
    fs->WriteFile(0, "FILL", fill.data(), (uint32)fill.size());
    QVDiskFSInfo info;
    fs->GetInfo(info);
    // Asks for 90 sectors more than are free, so it cannot fit as things stand but does fit once
    // the volume has grown by 144.
    const std::vector<uint8> more = Random(11, (info.mFreeBlocks + 90) * 128);
    EXPECT_EQ(ErrorOf([&] { fs->WriteFile(0, "MORE", more.data(), (uint32)more.size()); }), kQVDiskFSError_DiskFull);
    fs->Flush();
    // The refused write must not leave any sectors allocated, and the same name must stay
    // available for the second attempt.
    EXPECT_EQ(ValidateFlags(*fs), "-----");

    // With it on the volume grows by a fifth and keeps its bitmap.
    fs->SetAllowExtend(true);
    fs->WriteFile(0, "MORE", more.data(), (uint32)more.size());
    // A fifth of 720 is 144, and 720 + 144 = 864. The image itself grows, not just the count in
    // the header.
    EXPECT_EQ(image->GetVirtualSectorCount(), 864u);
    fs->Flush();
    const std::vector<uint8> h = Sector(image, 1);
    EXPECT_EQ(h[11] + (h[12] << 8), 864);
    // One 128-byte bitmap sector has 1,024 bits, enough for 864 sectors, so the bitmap keeps its
    // length and its place.
    EXPECT_EQ(h[15], 1);
    EXPECT_EQ(h[16], 4);
    EXPECT_EQ(ValidateFlags(*fs), "-----");

    // Past 1,023 sectors the bitmap needs a second sector and moves behind the old end.
    const kqrefptr<IQVDiskImage> mid = MakeImage(1000, 128);
    FSPtr grow(QVDiskFormatImageSDX2(mid, nullptr));
    grow->SetAllowExtend(true);
    // 1,100 data sectors do not fit into 1,000, but they do into the 1,200 reached by one step of
    // growth.
    const std::vector<uint8> big = Random(12, 1100 * 128);
    grow->WriteFile(0, "BIG", big.data(), (uint32)big.size());
    grow->Flush();
    const std::vector<uint8> hm = Sector(mid, 1);
    EXPECT_EQ(hm[15], 2);
    // The two bitmap sectors have to be adjacent, and sector 5 behind the old one is taken by the
    // root map. The bitmap therefore moves to 1001, the first sector past the old end.
    EXPECT_EQ(hm[16] + (hm[17] << 8), 1001);
    EXPECT_EQ(ValidateFlags(*grow), "-----");
    kqfastvector<uint8> back;
    grow->ReadFile(grow->LookupFile(0, "BIG"), back);
    EXPECT_EQ(Bytes(back), big);

    // The header's counts are 16-bit: a volume cannot grow past 65,535 sectors.
    const kqrefptr<IQVDiskImage> top = MakeImage(65000, 256);
    FSPtr full(QVDiskFormatImageSDX2(top, nullptr));
    full->SetAllowExtend(true);
    full->GetInfo(info);
    // Two files fill almost the whole volume. The 300 sectors held back from each half are for its
    // maps: some 32,000 data sectors at 126 pointers each need about 255 of them.
    const std::vector<uint8> half = Random(13, (info.mFreeBlocks / 2 - 300) * 256);
    full->WriteFile(0, "HALF1", half.data(), (uint32)half.size());
    full->WriteFile(0, "HALF2", half.data(), (uint32)half.size());
    const std::vector<uint8> tail = Random(14, 3000 * 256);
    EXPECT_EQ(ErrorOf([&] { full->WriteFile(0, "TAIL", tail.data(), (uint32)tail.size()); }),
              kQVDiskFSError_DiskFull);
    // A fifth more would be 78,000 sectors, above the limit. The refusal has to come before the
    // image is resized, so its size is unchanged.
    EXPECT_EQ(top->GetVirtualSectorCount(), 65000u);
    full->Flush();
    EXPECT_EQ(ValidateFlags(*full), "-----");

    ((IQVEditableDiskImage*)top->AsInterface(IQVEditableDiskImage::kTypeID))->Resize(65600);
    EXPECT_EQ(ErrorOf([&] { FSPtr f(QVDiskFormatImageSDX2(top, nullptr)); }), kQVDiskFSError_UnsupportedMedia);
}

TEST(DiskFSSDX, LastSectorAllocatedButUnused) {
    const kqrefptr<IQVDiskImage> image = MakeImage(720, 128);
    FSPtr fs(QVDiskFormatImageSDX2(image, nullptr));
    fs->Flush();
    // Mark sector 720 in use in the bitmap and lower the free count to match.
    std::vector<uint8> bitmap = Sector(image, 4);
    // The bitmap has no header, so sector 720 is byte 90, bit $80. A cleared bit means in use, the
    // same sense as in a DOS 2 VTOC.
    bitmap[720 / 8] &= (uint8) ~(0x80 >> (720 & 7));
    PutSector(image, 4, bitmap);
    std::vector<uint8> h = Sector(image, 1);
    // 714 is $02CA, so lowering the low byte to $C9 gives 713 without a borrow from byte 14.
    h[13] -= 1;
    PutSector(image, 1, h);
    FSPtr reread(QVDiskMountImage(image, true));
    // No file refers to sector 720, yet it must not be reported as lost: the last sector is an
    // exception to that check.
    EXPECT_EQ(ValidateFlags(*reread), "-----");

    // SpartaDOS 1.1 volumes reserve byte 37's count of sectors after the boot sectors.
    for (const auto& [reserved, flags] : {std::pair<uint8, const char*>{0, "-----"}, {1, "--F--"}}) {
        h = Sector(image, 1);
        h[32] = 0x11;
        h[37] = reserved;
        PutSector(image, 1, h);
        FSPtr old(QVDiskMountImage(image, true));
        QVDiskFSInfo info;
        old->GetInfo(info);
        EXPECT_STREQ(info.mFSType.c_str(), "SpartaDOS 1.x");
        EXPECT_EQ(ValidateFlags(*old), flags) << (int)reserved;  // sector 4 is the bitmap
    }

    // Byte 7 is enough for the probe to mount this three-sector image, but the rest of the header
    // is zero. Mounting has to succeed and leave it to Validate to report the damage.
    const kqrefptr<IQVDiskImage> tiny = MakeImage(3, 128);
    std::vector<uint8> s(128, 0);
    s[7] = 0x80;
    PutSector(tiny, 1, s);
    FSPtr t(QVDiskMountImage(tiny, true));
    ASSERT_TRUE(t);
    QVDiskFSValidationReport report;
    EXPECT_FALSE(t->Validate(report));
    EXPECT_TRUE(report.mbMetadataCorrupted);
}

// ---------------------------------------------------------------- qvfs

class DiskFSQvfs : public ::testing::Test {
protected:
    // Installs the handler once, before the first test of this suite, since opening a qvfs path
    // goes through it.
    static void SetUpTestSuite() { QVVFSInstallQvfsHandler(); }

    // Opens a file inside an image through the public path interface and returns its contents.
    // Errors leave as exceptions, which Fails relies on.
    std::vector<uint8> Open(const std::string& outer, const std::wstring& inner) {
        const KQStringW path = QVMakeVFSPath(kQVVFSProtocol_Qvfs, QVTestW(outer).c_str(), inner.c_str());
        QVVFSFileView* view = nullptr;
        QVVFSOpenFileView(path.c_str(), false, &view);
        // Keeps its own reference to the view, so the one from the open call can be dropped while
        // the stream is still in use.
        kqrefptr<QVVFSFileView> held(view);
        view->Release();
        EXPECT_TRUE(held->IsSourceReadOnly());
        IKQRandomAccessStream& stream = held->GetStream();
        std::vector<uint8> data((size_t)stream.Length());
        if (!data.empty())
            stream.Read(data.data(), (sint32)data.size());
        return data;
    }

    // Returns the message of the failed open. If the open succeeds, the result is the fixed text
    // of MessageOf and the comparison fails.
    std::string Fails(const std::string& outer, const std::wstring& inner) {
        return MessageOf([&] { Open(outer, inner); });
    }

    QVTestTempDir mDir{"qvdiskfsvfs"};
};

TEST_F(DiskFSQvfs, PathsIntoDOS2AndSpartaDOS) {
    const std::vector<uint8> dos = Random(20, 3000), inner = Random(21, 777);
    {
        const kqrefptr<IQVDiskImage> image = MakeImage(720, 128);
        FSPtr fs(QVDiskFormatImageDOS2(image));
        fs->WriteFile(0, "DOS.SYS", dos.data(), (uint32)dos.size());
        fs->Flush();
        SaveImage(image, mDir / "dos2.atr");
    }
    {
        const kqrefptr<IQVDiskImage> image = MakeImage(720, 128);
        FSPtr fs(QVDiskFormatImageSDX2(image, nullptr));
        const QVDiskFSKey dir = fs->CreateDir(0, "DIR");
        fs->WriteFile(dir, "FILE", inner.data(), (uint32)inner.size());
        fs->WriteFile(0, "TOP", "t", 1);
        fs->Flush();
        SaveImage(image, mDir / "sdx.atr");
    }
    // Leading slashes may be absent or doubled, and the case of the name does not matter.
    for (const wchar_t* p : {L"/DOS.SYS", L"DOS.SYS", L"//DOS.SYS", L"dos.sys"})
        EXPECT_EQ(Open(mDir / "dos2.atr", p), dos);
    EXPECT_EQ(Open(mDir / "sdx.atr", L"/DIR/FILE"), inner);
    EXPECT_EQ(Open(mDir / "sdx.atr", L"DIR//FILE"), inner);

    // A zip-wrapped image is unpacked first.
    QVTestRunMediaScript("dosfs_model.py", "zip " + mDir / "disk.zip" + " inside.atr " + mDir / "sdx.atr");
    EXPECT_EQ(Open(mDir / "disk.zip", L"/DIR/FILE"), inner);

    // Failures, each with its text.
    // Empty and trailing-slash inner paths fail before the outer file is loaded.
    QVTestWriteFile(mDir / "notadisk.txt", std::vector<uint8>(100, 'x'));
    // The outer file is no disk image, so a message about the subpath proves that the inner path
    // was checked first.
    EXPECT_EQ(Fails(mDir / "notadisk.txt", L"/DIR/"), "Invalid subpath for inner filesystem: /DIR/");
    // The empty inner path is passed straight to the qvfs function, with a stream of no bytes as
    // the outer file. An attempt to read the image first would lead to a different message.
    KQMemoryStream nothing("", 0);
    const kqrefptr<QVVFSFileView> outer = QVVFSWrapStream(nothing, L"x.atr");
    QVVFSFileView* result = nullptr;
    EXPECT_EQ(MessageOf([&] { QVVFSOpenQvfsFileView(*outer, L"", &result); }),
              "Invalid subpath for inner filesystem: ");
    // Compares the start of the message and leaves out the character that cannot be part of a
    // name; rfind with position 0 succeeds only at the very beginning.
    EXPECT_EQ(Fails(mDir / "sdx.atr", L"/DIR/F\u00e9").rfind("Invalid nested filesystem path: /DIR/F", 0), 0u);
    EXPECT_EQ(Fails(mDir / "sdx.atr", L"/DIR/NONE"), "File not found in inner filesystem: /DIR/NONE");
    // A file is no directory: nothing is found beneath it.
    EXPECT_EQ(Fails(mDir / "sdx.atr", L"/TOP/FILE"), "File not found in inner filesystem: /TOP/FILE");
    EXPECT_EQ(Fails(mDir / "dos2.atr", L"/DOS.SYS/X"), "File not found in inner filesystem: /DOS.SYS/X");

    // An unformatted image loads without trouble, but its VTOC code is 0 and the mount yields
    // null. The qvfs layer has to turn that into an error of its own.
    const kqrefptr<IQVDiskImage> blank = MakeImage(720, 128);
    SaveImage(blank, mDir / "blank.atr");
    EXPECT_NE(Fails(mDir / "blank.atr", L"/X").find("Unrecognized filesystem in image: "), std::string::npos);
}

TEST_F(DiskFSQvfs, TestProgramsOnOurDisks) {
    // Real program files from the test data, in addition to the generated contents used elsewhere.
    std::vector<std::string> programs;
    for (const char* p : {"pacmad/pacmad.xex", "dli-tutorial/first_dli.xex", "dli-tutorial/marching_rainbow.xex",
                          "dli-tutorial/simple_chbase.xex"})
        programs.push_back(std::string(QV_TEST_DATA_DIR) + "/atari/" + p);

    // The same 1,040-sector image suits both formats; for DOS 2 that size means DOS 2.5.
    const std::pair<const char*, std::function<IQVDiskFS*(IQVDiskImage*)>> formats[] = {
        {"dos25", QVDiskFormatImageDOS2},
        {"sdx", [](IQVDiskImage* image) { return QVDiskFormatImageSDX2(image, "PROGRAMS"); }},
    };
    for (const auto& [what, format] : formats) {
        const kqrefptr<IQVDiskImage> image = MakeImage(1040, 128);
        FSPtr fs(format(image));
        for (size_t i = 0; i < programs.size(); ++i) {
            const std::vector<uint8> data = QVTestReadFile(programs[i]);
            // Stops at a test file that cannot be read, because an empty file written and read
            // back would otherwise pass as equal.
            ASSERT_FALSE(data.empty()) << programs[i];
            fs->WriteFile(0, ("PROG" + std::to_string(i) + ".XEX").c_str(), data.data(), (uint32)data.size());
        }
        fs->Flush();
        EXPECT_EQ(ValidateFlags(*fs), "-----");
        const std::string path = mDir / (std::string(what) + ".atr");
        SaveImage(image, path);
        for (size_t i = 0; i < programs.size(); ++i) {
            const std::wstring inner = L"/PROG" + std::to_wstring(i) + L".XEX";
            // The source file is read afresh and compared with what comes back through the saved
            // image, the mount and the qvfs path.
            EXPECT_EQ(Open(path, inner), QVTestReadFile(programs[i])) << what << " " << programs[i];
        }
    }
}

}  // namespace diskfs_test

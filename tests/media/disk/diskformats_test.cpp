/*
 * Checks that DCM, PRO and ATX disk images load and save with each sector's copies, status codes
 * and timing intact, and that malformed input is refused with an exact message. Images come from a
 * Python script, which writes fixtures and decodes saved files independently, or from byte vectors
 * built in the tests. Small helpers wrap loading and turn an image into plain vectors, so that
 * most checks are simple comparisons. Files go into a temporary directory owned by the fixture
 * class, and the ATX fixture class also runs the script before each test and keeps its listing as
 * the expected result. Virtual sector indexes count from 0, while sector numbers in files and
 * failure messages count from 1.
 */
#include <media/disk/diskimagestore.h>

#include <base/sha256.h>
#include <base/stream.h>
#include <core/checksum.h>
#include <core/configvar.h>

#include <gtest/gtest.h>
#include <support/testfiles.h>
#include <support/testmessage.h>

#include "../mediatesthelpers.h"

#include <cmath>
#include <cstring>
#include <random>
#include <sstream>

namespace diskformats_test {

// Returns what the script prints, which callers parse as text; files the script produces go to the
// paths named in the arguments.
std::string Script(const std::string& args) {
    return QVTestRunMediaScript("disk/protected_formats.py", args);
}

// Takes over the reference a creating function handed out.
kqrefptr<IQVDiskImage> Take(IQVDiskImage* p) {
    // The smart pointer takes a reference of its own, so the creator's must be dropped or the
    // image would leak. The pointer is dereferenced here and must not be null; a load that throws
    // never gets this far.
    kqrefptr<IQVDiskImage> r(p);
    p->Release();
    return r;
}

// Disks with sectors under 512 bytes get three boot sectors, 512-byte ones none. With 256-byte
// sectors the first three are therefore shorter than the rest, and callers ask for the size of
// each sector instead of assuming one.
kqrefptr<IQVDiskImage> NewDisk(uint32 count, uint32 size) {
    IQVDiskImage* p = nullptr;
    QVCreateDiskImage(count, size < 512 ? 3 : 0, size, &p);
    return Take(p);
}

kqrefptr<IQVDiskImage> Load(const std::string& path) {
    IQVDiskImage* p = nullptr;
    QVLoadDiskImage(QVTestW(path).c_str(), &p);
    return Take(p);
}

// Both name arguments are null, so the loader has no file extension to go by and must recognise
// the format from the bytes alone.
kqrefptr<IQVDiskImage> LoadBytes(const std::vector<uint8>& bytes) {
    KQMemoryStream stream(bytes.data(), (uint32)bytes.size());
    IQVDiskImage* p = nullptr;
    QVLoadDiskImage(nullptr, nullptr, stream, &p);
    return Take(p);
}

// Gives the text of the exception a load throws, or "no exception" when the load succeeds, so both
// outcomes can be compared as strings.
std::string LoadError(const std::vector<uint8>& bytes) {
    return QVTestMessageOf([&] { LoadBytes(bytes); });
}

std::vector<uint8> Sector(IQVDiskImage& image, uint32 v, uint32 n) {
    // The 0xEE fill makes bytes that a read leaves untouched visible: a sector without data must
    // come back as zeros, and a zeroed buffer would hide a read that wrote nothing.
    std::vector<uint8> data(n, 0xEE);
    image.ReadVirtualSector(v, data.data(), n);
    return data;
}

// Keeps the order of the sector's chain, so index k here is meant to match ordinal k in CopyData.
// The result is empty for a sector with no copies.
std::vector<QVDiskPhysicalSectorInfo> Copies(IQVDiskImage& image, uint32 v) {
    std::vector<QVDiskPhysicalSectorInfo> infos;
    for (const QVDiskImagePSecEntry& e : QVDiskImagePSecRange(image, v))
        infos.push_back(e.mInfo);
    return infos;
}

// Reads one particular copy of a sector, where Sector reads through the virtual sector. Copy k
// must exist: without a match p stays 0 and names the first physical sector of the disk.
std::vector<uint8> CopyData(IQVDiskImage& image, uint32 v, uint32 k) {
    uint32 p = 0;
    for (const QVDiskImagePSecEntry& e : QVDiskImagePSecRange(image, v)) {
        if (e.mOrdinal == k)
            p = e.mPhysicalSector;
    }
    // The buffer holds the largest sector used here, 1,024 bytes, and is cut to the copy's
    // physical size after the read. That size can exceed the number of bytes stored in the image,
    // as with a 512-byte sector that has 256 stored.
    std::vector<uint8> data(1024, 0);
    image.ReadPhysicalSector(p, data.data(), 1024);
    QVDiskPhysicalSectorInfo info;
    image.GetPhysicalSectorInfo(p, info);
    data.resize(info.mPhysicalSize);
    return data;
}

const std::string kUnsupported = "Disk image is corrupt or uses an unsupported format.";

class ProtectedFormats : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes the test framework skip the test body, so no test runs
    // without its directory.
    void SetUp() override { ASSERT_TRUE(mDir.ok()); }
    std::string Path(const std::string& name) const { return mDir / name; }

    QVTestTempDir mDir{"qvprot"};
};

// ------------------------------------------------------------------------------------ DCM

TEST_F(ProtectedFormats, DCMFixtureWithEveryRecordTypeDecodes) {
    // The script writes the same disk twice, once as DCM and once as plain sectors, which makes
    // the raw file the expected result: sector index v starts at byte v * 128.
    Script("dcm-fixture " + Path("f.dcm") + " " + Path("f.raw"));
    const std::vector<uint8> raw = QVTestReadFile(Path("f.raw"));
    ASSERT_EQ(raw.size(), 720u * 128);
    kqrefptr<IQVDiskImage> image = Load(Path("f.dcm"));
    EXPECT_EQ(image->GetImageFormat(), kQVDiskImageFormat_DCM);
    ASSERT_EQ(image->GetVirtualSectorCount(), 720u);
    EXPECT_EQ(image->GetSectorSize(), 128u);
    for (uint32 v = 0; v < 720; ++v) {
        ASSERT_EQ(Sector(*image, v, 128), std::vector<uint8>(raw.begin() + v * 128, raw.begin() + v * 128 + 128))
            << "sector " << v + 1;
        // Several records for one sector would add copies to it, so a count of one shows that each
        // sector was stored once.
        ASSERT_EQ(Copies(*image, v).size(), 1u);
    }
}

// Random disks with zero gaps, repeated sectors and sectors that differ from their neighbour
// only at the head or the tail: our DCM, decoded by the separate reader, and loaded back.
TEST_F(ProtectedFormats, DCMRoundTripsThroughAnIndependentDecoder) {
    struct Case {
        uint32 mCount;
        uint32 mSize;
    };
    for (const Case c : {Case{720, 128}, Case{1040, 128}, Case{720, 256}}) {
        SCOPED_TRACE(c.mCount * 1000 + c.mSize);
        kqrefptr<IQVDiskImage> image = NewDisk(c.mCount, c.mSize);
        // The seed depends only on the geometry, for example 720 + 128 = 848, so a failure repeats
        // with the same data on each run.
        std::mt19937 rng(c.mCount + c.mSize);
        std::vector<uint8> prev(c.mSize, 0);
        for (uint32 v = 0; v < c.mCount; ++v) {
            // On the 256-byte disk the boot sectors are shorter, so only the first n bytes of prev
            // are taken and later replaced.
            const uint32 n = image->GetSectorSize(v);
            std::vector<uint8> data(prev.begin(), prev.begin() + n);
            switch (rng() % 7) {
                case 0:  // zero gap
                    std::fill(data.begin(), data.end(), 0);
                    break;
                case 1:  // repeat
                    break;
                case 2:  // head changed
                    // At least one byte and at most twelve are rewritten, which keeps the
                    // difference short enough for a partial record to be worthwhile.
                    for (uint32 i = 0; i < 1 + rng() % 12; ++i)
                        data[i] = (uint8)rng();
                    break;
                case 3:  // tail changed
                    for (uint32 i = 0; i < 1 + rng() % 12; ++i)
                        data[n - 1 - i] = (uint8)rng();
                    break;
                case 4:  // runs
                    for (uint32 i = 0; i < n; ++i)
                        data[i] = (uint8)((i / (3 + rng() % 40)) * 17);
                    break;
                default:
                    for (uint8& b : data)
                        b = (uint8)rng();
                    break;
            }
            image->WriteVirtualSector(v, data.data(), n);
            // An all-zero sector becomes a gap in the file and is not what the next record is
            // compared with. Keeping prev at the last non-zero sector makes the repeat, head and
            // tail cases differ from data that was really stored.
            if (std::any_of(data.begin(), data.end(), [](uint8 b) { return b != 0; }))
                std::copy(data.begin(), data.end(), prev.begin());
        }

        const std::string path = Path("rt.dcm");
        image->Save(QVTestW(path).c_str(), kQVDiskImageFormat_DCM);
        const std::vector<uint8> file = QVTestReadFile(path);
        EXPECT_GT(file.size(), 0x5FFFu) << "several passes";

        // The decoder prints the sector count and size, and writes the decoded sectors to the raw
        // file. A mistake made alike in our writer and our loader would pass the reload check but
        // not this one.
        std::istringstream words(Script("dcm-decode " + path + " " + Path("rt.raw")));
        uint32 count = 0, size = 0;
        words >> count >> size;
        EXPECT_EQ(count, c.mCount);
        EXPECT_EQ(size, c.mSize);
        const std::vector<uint8> raw = QVTestReadFile(Path("rt.raw"));
        kqrefptr<IQVDiskImage> back = Load(path);
        ASSERT_EQ(back->GetVirtualSectorCount(), c.mCount);
        EXPECT_EQ(back->GetSectorSize(), c.mSize);
        // A running offset is needed because sectors differ in length: on the 256-byte disk the
        // fourth sector starts at 3 * 128 = 384, not at 768.
        size_t at = 0;
        for (uint32 v = 0; v < c.mCount; ++v) {
            const uint32 n = image->GetSectorSize(v);
            const std::vector<uint8> want = Sector(*image, v, n);
            ASSERT_EQ(std::vector<uint8>(raw.begin() + at, raw.begin() + at + n), want) << "python, sector " << v + 1;
            ASSERT_EQ(Sector(*back, v, n), want) << "reload, sector " << v + 1;
            at += n;
        }
    }
}

// Compares saved files byte by byte, so it pins down the choice of record as well as the contents.
// A change to the writer that still reloads correctly can fail here.
TEST_F(ProtectedFormats, DCMWriterPicksTheCheapestRecord) {
    const auto save = [&](IQVDiskImage& image) {
        image.Save(QVTestW(Path("w.dcm")).c_str(), kQVDiskImageFormat_DCM);
        return QVTestReadFile(Path("w.dcm"));
    };

    // An empty disk is a header and the end of the pass; it reloads at its density's count.
    for (const uint32 count : {720u, 1040u}) {
        kqrefptr<IQVDiskImage> image = NewDisk(count, 128);
        const std::vector<uint8> file = save(*image);
        // The second byte carries the density next to its high bit: 0x80 for 720 sectors of 128
        // bytes and 0xC0 for 1,040. With no record to go by, it is all that tells the loader how
        // many sectors to create.
        EXPECT_EQ(file, (std::vector<uint8>{0xFA, (uint8)(count == 720 ? 0x80 : 0xC0), 0, 0, 'E'}));
        EXPECT_EQ(Load(Path("w.dcm"))->GetVirtualSectorCount(), count);
    }

    kqrefptr<IQVDiskImage> image = NewDisk(720, 128);
    // Multiplying by an odd number gives 128 different byte values, so there is no run to compress
    // and the first sector has to be stored whole.
    std::vector<uint8> a(128);
    for (uint32 i = 0; i < 128; ++i)
        a[i] = (uint8)(i * 37 + 1);
    image->WriteVirtualSector(3, a.data(), 128);  // sector 4: G
    image->WriteVirtualSector(4, a.data(), 128);  // sector 5: F
    // Ten bytes change, 118 to 127, so a tail record takes 12 bytes (type, start offset, data)
    // against 129 for a full one.
    std::vector<uint8> b(a);
    for (uint32 i = 118; i < 128; ++i)
        b[i] ^= 0xFF;
    image->WriteVirtualSector(5, b.data(), 128);  // sector 6: D from 118
    image->WriteVirtualSector(9, a.data(), 128);  // sector 10 after a gap: A (head differs)
    const std::vector<uint8> file = save(*image);

    // Bytes 2 and 3 are the first sector number, low byte first. The high bit on a record type
    // says that the next record belongs to the following sector, so no number is stored in
    // between.
    std::vector<uint8> want{0xFA, 0x80, 4, 0, 0x80 | 'G'};
    want.insert(want.end(), a.begin(), a.end());
    want.push_back(0x80 | 'F');
    // The high bit is clear because sector 10, not 7, comes next; its two-byte number therefore
    // follows this record's data.
    want.push_back('D');
    want.push_back(118);
    want.insert(want.end(), b.begin() + 118, b.end());
    want.push_back(10);  // the gap: the next record's number
    want.push_back(0);
    // Sector 10 differs from 6 in bytes 118-127 only: the tail again, D over A.
    want.push_back(0x80 | 'D');
    want.push_back(118);
    want.insert(want.end(), a.begin() + 118, a.end());
    // The last record has its high bit set, so the end marker comes straight after its data
    // without a sector number.
    want.push_back('E');
    EXPECT_EQ(QVTestHex(file.data(), file.size()), QVTestHex(want.data(), want.size()));

    // A sector whose change is at the head alone: A, the head stored last byte first.
    std::vector<uint8> c(a);
    c[0] ^= 1;
    c[5] ^= 1;
    image = NewDisk(720, 128);
    image->WriteVirtualSector(3, a.data(), 128);
    image->WriteVirtualSector(4, c.data(), 128);
    const std::vector<uint8> head = save(*image);
    // Four header bytes, 129 for the full record, then type, last changed offset, six data bytes
    // and the end marker: 142 in all. Offsets 0 to 5 are stored although only 0 and 5 differ,
    // because the record covers everything up to the last change.
    ASSERT_EQ(head.size(), 4u + 129 + 1 + 1 + 6 + 1);
    EXPECT_EQ(head[4 + 129], 0x80 | 'A');
    EXPECT_EQ(head[4 + 130], 5);
    EXPECT_EQ(head[4 + 131], c[5]);
    EXPECT_EQ(head[4 + 136], c[0]);
}

TEST_F(ProtectedFormats, DCMRefusesBrokenAndAmplifyingFiles) {
    // Wraps records in one pass that starts at sector 1. The last record must have its high bit
    // set, otherwise the loader would take the end marker for part of a sector number.
    const auto pass = [](std::vector<uint8> records) {
        std::vector<uint8> f{0xFA, 0x80, 1, 0};
        f.insert(f.end(), records.begin(), records.end());
        f.push_back('E');
        return f;
    };
    std::vector<uint8> g(129, 7);
    g[0] = 0x80 | 'G';
    // The plain case has to load first, so that the refusals below can be put down to the records
    // and not to the wrapper.
    EXPECT_EQ(LoadError(pass(g)), "no exception");

    // The start number in bytes 2 and 3 is 0, while sectors count from 1.
    std::vector<uint8> zero{0xFA, 0x80, 0, 0, 0x80 | 'F', 'E'};
    EXPECT_EQ(LoadError(zero), kUnsupported);  // sector 0
    EXPECT_EQ(LoadError(pass({0x80 | 'H'})), kUnsupported);
    EXPECT_EQ(LoadError(pass({0x80 | 'C', 129})), kUnsupported);  // literal end above S
    // The first ten bytes are literals up to offset 10; the run that follows claims to end at 5,
    // before the current position.
    EXPECT_EQ(LoadError(pass({0x80 | 'C', 10, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 5, 0})), kUnsupported);  // end below
    // A tail record starting at 128 lies past the last byte offset, 127.
    EXPECT_EQ(LoadError(pass({0x80 | 'D', 128})), kUnsupported);
    EXPECT_EQ(LoadError({0xFA, 0x80, 1, 0, 0x80 | 'G', 1, 2}), kUnsupported);  // truncated
    std::vector<uint8> other = pass({0x80 | 'F'});
    other[0] = 0xF8;
    other.resize(20);
    EXPECT_EQ(LoadError(other), kUnsupported);

    // 'F' naming sector 1 over and over: each a 3-byte record storing a whole copy.
    std::vector<uint8> repeat;
    // With the high bit clear, each record is followed by the number of the next one, here always
    // 1, so the pass never moves on from the first sector.
    for (int i = 0; i < 256; ++i)
        repeat.insert(repeat.end(), {'F', 1, 0});
    std::vector<uint8> f = pass(repeat);
    // Removes the sector number after the last record, leaving its type byte just before the end
    // marker. 4 + 768 + 1 = 773 bytes become 771, and the next line sets the high bit on that type
    // byte.
    f.erase(f.end() - 3, f.end() - 1);  // the last record ends the pass
    f[f.size() - 2] |= 0x80;
    kqrefptr<IQVDiskImage> image = LoadBytes(f);
    // Exactly 256 copies of a sector are accepted; one more record, added below, must make the
    // whole load fail.
    EXPECT_EQ(Copies(*image, 0).size(), 256u);
    repeat.insert(repeat.end(), {'F', 1, 0});
    f = pass(repeat);
    f.erase(f.end() - 3, f.end() - 1);
    f[f.size() - 2] |= 0x80;
    EXPECT_EQ(LoadError(f), kUnsupported);
}

TEST_F(ProtectedFormats, DCMBootSectorsOfADoubleDensityDiskAreStoredAt128Bytes) {
    // The full record carries 256 bytes even though it describes a boot sector, and the repeat
    // record after it gives sector 2 the same contents.
    std::vector<uint8> f{0xFA, 0xA0, 1, 0, 0x80 | 'G'};
    for (uint32 i = 0; i < 256; ++i)
        f.push_back((uint8)i);
    f.push_back(0x80 | 'F');
    f.push_back('E');
    kqrefptr<IQVDiskImage> image = LoadBytes(f);
    EXPECT_EQ(image->GetSectorSize(), 256u);
    EXPECT_EQ(image->GetVirtualSectorCount(), 720u);
    EXPECT_EQ(Copies(*image, 0)[0].mImageSize, 128);
    EXPECT_EQ(Copies(*image, 1)[0].mImageSize, 128);
    EXPECT_TRUE(Copies(*image, 0)[0].mbMFM);
    const std::vector<uint8> s2 = Sector(*image, 1, 128);
    // The bytes count up from 0, so 127 at the end shows that the first half of the 256-byte
    // record was kept.
    EXPECT_EQ(s2[127], 127);
}


// ------------------------------------------------------------------------------------ PRO

// A PRO file: header, then records of (status, phantom count, entries from byte 6, fill).
struct PRORecord {
    // Status bits are inverted, so 0xFF means no error; the tests use 0xEF for a sector without
    // data.
    uint8 mStatus = 0xFF;
    uint8 mCount = 0;
    // Entry 0 stands for the sector itself and the following ones number its phantoms from 1. No
    // more than 134 entries fit, since a record has 140 bytes and the entries start at byte 6.
    std::vector<uint8> mEntries;  // bytes 6 onward
    uint8 mFill = 0;
};

// The totals are passed apart from the records so that a test can write a header that contradicts
// them. Both are stored high byte first: 720 becomes 2 and 0xD0.
std::vector<uint8> MakePRO(char version, uint32 total, uint32 sectors, const std::vector<PRORecord>& records) {
    std::vector<uint8> f(16, 0);
    f[0] = (uint8)(total >> 8);
    f[1] = (uint8)total;
    f[2] = 'P';
    f[3] = (uint8)version;
    f[6] = (uint8)(sectors >> 8);
    f[7] = (uint8)sectors;
    for (const PRORecord& r : records) {
        std::vector<uint8> rec(140, r.mFill);
        // The fill must cover just the 128 data bytes; the 12 header bytes before them start as
        // zeros and are set one by one.
        std::fill(rec.begin(), rec.begin() + 12, 0);
        rec[0] = 0x18;
        rec[1] = r.mStatus;
        rec[2] = 0xE0;
        rec[5] = r.mCount;
        std::copy(r.mEntries.begin(), r.mEntries.end(), rec.begin() + 6);
        f.insert(f.end(), rec.begin(), rec.end());
    }
    return f;
}

TEST_F(ProtectedFormats, PROVersion3RecordsAndPhantoms) {
    std::vector<PRORecord> records(720);
    for (uint32 i = 0; i < 720; ++i)
        records[i].mFill = (uint8)i;
    QVTestWriteFile(Path("v3.pro"), MakePRO('3', 720, 720, records));
    kqrefptr<IQVDiskImage> image = Load(Path("v3.pro"));
    EXPECT_EQ(image->GetImageFormat(), kQVDiskImageFormat_P3);
    EXPECT_EQ(image->GetTimingMode(), kQVDiskTimingMode_PhantomOrder);
    ASSERT_EQ(image->GetVirtualSectorCount(), 720u);
    for (uint32 v = 0; v < 720; ++v) {
        ASSERT_EQ(Copies(*image, v).size(), 1u);
        ASSERT_EQ(Sector(*image, v, 128), std::vector<uint8>(128, (uint8)v));
    }
    // File header 16, five records of 140 and a record header of 12 bytes: sector 6 has its data
    // at byte 728.
    EXPECT_EQ(Copies(*image, 5)[0].mDiskOffset, 140 * 5 + 28);

    // Sector 2 with one phantom (entries 0 and 1: itself and record V), sector 3 without data.
    records.resize(4);
    records[1].mCount = 1;
    // Phantom n is found n - 1 records after the last sector record. With three sectors, phantom 1
    // is the fourth record, the one filled with 0x77.
    records[1].mEntries = {0, 1};
    records[2].mStatus = 0xEF;
    records[3].mFill = 0x77;
    records[3].mStatus = 0xF7;
    image = LoadBytes(MakePRO('3', 4, 3, records));
    ASSERT_EQ(image->GetVirtualSectorCount(), 3u);
    const std::vector<QVDiskPhysicalSectorInfo> copies = Copies(*image, 1);
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_EQ(copies[1].mFDCStatus, 0xF7);
    EXPECT_EQ(CopyData(*image, 1, 1), std::vector<uint8>(128, 0x77));
    EXPECT_EQ(Copies(*image, 2)[0].mImageSize, 0);
    EXPECT_EQ(Sector(*image, 2, 128), std::vector<uint8>(128, 0));

    // Sectors 1 and 2 both name record V as their phantom: each copy owns its bytes, so
    // removing one leaves the other whole and the store consistent.
    records[0].mCount = 1;
    records[0].mEntries = {0, 1};
    image = LoadBytes(MakePRO('3', 4, 3, records));
    IQVEditableDiskImage* edit = (IQVEditableDiskImage*)image->AsInterface(IQVEditableDiskImage::kTypeID);
    ASSERT_NE(edit, nullptr);
    // Removing sector 1's copies releases their bytes, and the sector added next may be placed
    // there. Had the phantom been shared, sector 2 would then read 0x42 or lose its data.
    edit->RemoveAllPhysicalSectorsForVirtualSector(0);
    std::vector<uint8> fresh(128, 0x42);
    edit->AddPhysicalSector(0, Copies(*image, 2)[0], true, fresh.data(), 128);
    EXPECT_EQ(CopyData(*image, 1, 1), std::vector<uint8>(128, 0x77));
    // The cast to the concrete class is needed to reach the free list and the data buffer, which
    // must agree after the removal and the addition.
    EXPECT_TRUE(static_cast<QVDiskImage*>(edit)->GetFreeList().Validate(static_cast<QVDiskImage*>(edit)->GetData()));
    // A copy without data keeps no offset into the records, so shrinking the disk (which
    // compacts the buffer) leaves every copy inside it.
    edit->Resize(2);
    for (uint32 v = 0; v < 2; ++v) {
        for (const QVDiskPhysicalSectorInfo& c : Copies(*image, v))
            EXPECT_LE(c.mOffset + c.mImageSize, static_cast<QVDiskImage*>(edit)->GetDataSize());
    }
    image = LoadBytes(MakePRO('3', 4, 3, records));
    EXPECT_EQ(Copies(*image, 2)[0].mOffset, 0u);
    // Sector 1 goes back to having no phantom, so each refusal below has a single cause.
    records[0].mCount = 0;
    records[0].mEntries.clear();

    // Counts that name records beyond the file.
    EXPECT_EQ(LoadError(MakePRO('3', 4, 5, records)), "Invalid protected disk.");
    // The header claims five records while only four follow.
    EXPECT_EQ(LoadError(MakePRO('2', 5, 0, records)), "Invalid protected disk.");
    // Phantom 9 would be record 3 + 9 = 12 of a file that has four.
    records[1].mEntries = {0, 9};
    EXPECT_EQ(LoadError(MakePRO('3', 4, 3, records)), "Invalid protected disk.");
}

TEST_F(ProtectedFormats, PROVersion2PhantomsResolveAfterAllSectorRecords) {
    // Sectors 1 and 3 each with one phantom: numbers 1 and 2 name the records after the three
    // sector records.
    std::vector<PRORecord> records(5);
    records[0].mCount = 1;
    records[0].mEntries = {0, 1};
    records[2].mCount = 1;
    records[2].mEntries = {0, 2};
    for (uint32 i = 0; i < 5; ++i)
        records[i].mFill = (uint8)(0x10 + i);
    // The sector count passed here is 0, so the loader has to work it out from the records: five
    // in total less two phantoms leaves three sectors. Phantom 1 is then the record filled with
    // 0x13 and phantom 2 the one with 0x14.
    kqrefptr<IQVDiskImage> image = LoadBytes(MakePRO('2', 5, 0, records));
    ASSERT_EQ(image->GetVirtualSectorCount(), 3u);
    EXPECT_EQ(CopyData(*image, 0, 1), std::vector<uint8>(128, 0x13));
    EXPECT_EQ(CopyData(*image, 2, 1), std::vector<uint8>(128, 0x14));

    // More phantoms than records.
    records[0].mCount = 6;
    EXPECT_EQ(LoadError(MakePRO('2', 5, 0, records)), "Invalid protected disk.");
}

// Our own P2 and P3 files reload with every copy: phantoms in two sectors, a sector of three
// copies, a missing sector and a free slot left by a removed copy.
TEST_F(ProtectedFormats, PROSavesReloadWithTheirPhantoms) {
    for (const QVDiskImageFormat format : {kQVDiskImageFormat_P2, kQVDiskImageFormat_P3}) {
        SCOPED_TRACE(format);
        kqrefptr<IQVDiskImage> image = NewDisk(720, 128);
        IQVEditableDiskImage* edit = (IQVEditableDiskImage*)image->AsInterface(IQVEditableDiskImage::kTypeID);
        ASSERT_NE(edit, nullptr);
        for (uint32 v = 0; v < 720; ++v) {
            std::vector<uint8> data(128, (uint8)(v * 3));
            image->WriteVirtualSector(v, data.data(), 128);
        }
        // Adds a copy that borrows the description of the sector's first one, with its own status
        // and fill, and returns its physical index for a later removal.
        const auto add = [&](uint32 v, uint8 fill, uint8 status) {
            QVDiskPhysicalSectorInfo info = Copies(*image, v)[0];
            info.mFDCStatus = status;
            std::vector<uint8> data(128, fill);
            return edit->AddPhysicalSector(v, info, true, data.data(), 128);
        };
        add(9, 0xA1, 0xF7);
        add(9, 0xA2, 0xFF);
        const uint32 removed = add(100, 0xB1, 0xEF);
        add(200, 0xC1, 0xFB);
        // The removed copy was added before the one for sector 201, so the unused slot lies in the
        // middle and physical indexes no longer match record positions.
        edit->RemovePhysicalSector(removed);
        edit->RemoveAllPhysicalSectorsForVirtualSector(299);

        const std::string path = Path("p.pro");
        image->Save(QVTestW(path).c_str(), format);
        const std::vector<uint8> file = QVTestReadFile(path);
        // 720 sector records plus two phantoms for sector 10 and one for sector 201. The missing
        // sector still takes a record, because the position of a record decides which sector it
        // is.
        ASSERT_EQ(file.size(), 16u + 140 * 723);
        EXPECT_EQ(file[0] * 256 + file[1], 723);  // the records written, not the slots
        EXPECT_EQ(file[4], 2);
        const uint8* r10 = &file[16 + 140 * 9];
        EXPECT_EQ(r10[5], 2);
        EXPECT_EQ(r10[7], 1);
        EXPECT_EQ(r10[8], 2);
        // Phantom numbers run on across the disk: sector 10 uses 1 and 2, so sector 201 gets 3.
        EXPECT_EQ(file[16 + 140 * 200 + 7], 3);
        EXPECT_EQ(file[16 + 140 * 299 + 0], 0x1C);
        EXPECT_EQ(file[16 + 140 * 299 + 1], 0xF7);

        kqrefptr<IQVDiskImage> back = Load(path);
        ASSERT_EQ(back->GetVirtualSectorCount(), 720u);
        for (uint32 v = 0; v < 720; ++v) {
            const std::vector<QVDiskPhysicalSectorInfo> want = Copies(*image, v);
            const std::vector<QVDiskPhysicalSectorInfo> got = Copies(*back, v);
            // The format has no way to leave a sector out, so the missing one comes back as a
            // single copy with an error status and cannot match the original's empty list.
            if (v == 299) {
                ASSERT_EQ(got.size(), 1u);
                EXPECT_EQ(got[0].mFDCStatus, 0xF7);
                continue;
            }
            ASSERT_EQ(got.size(), want.size()) << "sector " << v + 1;
            for (uint32 k = 0; k < got.size(); ++k) {
                EXPECT_EQ(got[k].mFDCStatus, want[k].mFDCStatus);
                // Copies are compared index by index, so a change in their order fails as well as
                // a change in their data.
                ASSERT_EQ(CopyData(*back, v, k), CopyData(*image, v, k)) << "sector " << v + 1 << " copy " << k;
            }
        }
    }
}

// ------------------------------------------------------------------------------------ ATX

struct ATXNote {
    // One line of the script's listing. The status is not inverted, unlike the loaded one, and the
    // position counts units of 1/26,042 turn.
    uint32 mTrack, mSide, mNumber, mStatus, mPosition;
    // A "-" in place of the digest marks a sector without data.
    std::string mSHA;
};

std::string SHA256Hex(const std::vector<uint8>& data) {
    const QVChecksumSHA256 sha = QVComputeChecksumSHA256(data.data(), data.size());
    return QVTestHex(sha.mDigest, 32);
}

class ATXFiles : public ProtectedFormats {
protected:
    // Runs the script again for each test, so tests may change or overwrite the files without
    // affecting one another.
    void SetUp() override {
        ProtectedFormats::SetUp();
        std::istringstream lines(Script("atx-fixtures " + (mDir / "")));
        for (std::string line; std::getline(lines, line);) {
            std::istringstream w(line);
            std::string name;
            ATXNote n;
            w >> name >> n.mTrack >> n.mSide >> n.mNumber >> n.mStatus >> n.mPosition >> n.mSHA;
            mNotes.push_back(n);
        }
        // An empty listing would leave the loops over the notes with nothing to check.
        ASSERT_FALSE(mNotes.empty());
    }

    std::vector<ATXNote> mNotes;
};

TEST_F(ATXFiles, ProtectedTracksLoadEveryCopy) {
    kqrefptr<IQVDiskImage> image = Load(Path("protected.atx"));
    EXPECT_EQ(image->GetImageFormat(), kQVDiskImageFormat_ATX);
    EXPECT_EQ(image->GetTimingMode(), kQVDiskTimingMode_Measured);
    ASSERT_EQ(image->GetVirtualSectorCount(), 720u);
    EXPECT_EQ(image->GetSectorSize(), 128u);

    // The fixture lists the copies of a sector in file order; the chain is newest first.
    std::map<uint32, std::vector<ATXNote>> bySector;
    // The index is track * 18 + number - 1, so track 1, sector 5 gives 22. Inserting at the front
    // reverses file order, which lines the notes up with the chain.
    for (const ATXNote& n : mNotes)
        bySector[n.mTrack * 18 + n.mNumber - 1].insert(bySector[n.mTrack * 18 + n.mNumber - 1].begin(), n);
    ASSERT_EQ(bySector.size(), 720u);
    for (const auto& [v, notes] : bySector) {
        const std::vector<QVDiskPhysicalSectorInfo> copies = Copies(*image, v);
        ASSERT_EQ(copies.size(), notes.size()) << "sector " << v + 1;
        for (uint32 k = 0; k < copies.size(); ++k) {
            const ATXNote& n = notes[k];
            const QVDiskPhysicalSectorInfo& c = copies[k];
            // The loaded status is the inverse of the listed one with bits 1, 2, 6 and 7 forced to
            // 1: 0x08 becomes 0xF7, and 0x04, the long bit, leaves 0xFF on these 128-byte sectors.
            EXPECT_EQ(c.mFDCStatus, (uint8)((~n.mStatus | 0xC0 | 0x06) & 0xFF)) << v;
            EXPECT_NEAR(c.mRotPos, n.mPosition / 26042.0, 1e-6);
            const std::vector<uint8> data = CopyData(*image, v, k);
            if (n.mSHA == "-") {
                EXPECT_EQ(c.mImageSize, 0);
                EXPECT_EQ(data, std::vector<uint8>(128, 0));
            } else {
                EXPECT_EQ(SHA256Hex(data), n.mSHA) << "sector " << v + 1 << " copy " << k;
            }
        }
    }
    // Track 1, sector 5 has weak data from byte 100 on; its neighbour, sector 4, reports -1 for
    // none.
    EXPECT_EQ(Copies(*image, 18 + 4)[0].mWeakDataOffset, 100);
    EXPECT_EQ(Copies(*image, 18 + 3)[0].mWeakDataOffset, -1);
}

TEST_F(ATXFiles, LongSidesAndDroppedSectors) {
    // A long sector: 512 bytes on a disk of 128-byte sectors, so its status keeps the long bit.
    kqrefptr<IQVDiskImage> image = Load(Path("long.atx"));
    QVDiskPhysicalSectorInfo c = Copies(*image, 3)[0];
    EXPECT_EQ(c.mPhysicalSize, 512);
    EXPECT_EQ(c.mImageSize, 256);
    // Status bits are inverted, so a zero here means that the long bit is set.
    EXPECT_EQ(c.mFDCStatus & 0x04, 0);
    EXPECT_EQ(Copies(*image, 4)[0].mFDCStatus, 0xFF);

    // Two sides of 42 tracks: 80 tracks a side, side 1 running backwards from the end.
    image = Load(Path("twosided.atx"));
    ASSERT_EQ(image->GetVirtualSectorCount(), 2u * 18 * 80);
    std::vector<uint8> want(128);
    for (uint32 i = 0; i < 128; ++i)
        want[i] = (uint8)(50 * 31 + 7 + i * 3);
    // Index 2879 is the last of 2,880 sectors and holds the start of side 1, as that side is laid
    // out from the end.
    EXPECT_EQ(Sector(*image, 2879, 128), want);
    for (uint32 i = 0; i < 128; ++i)
        want[i] = (uint8)(41 * 31 + 18 * 7 + i * 3);
    EXPECT_EQ(Sector(*image, 41 * 18 + 17, 128), want);
    // Track 42 of side 0 lies beyond the 42 tracks in the file: its sectors exist on the disk but
    // have no copies.
    EXPECT_TRUE(Copies(*image, 42 * 18).empty());

    // Sector numbers 0 and 19 cannot be reached: dropped, the rest kept.
    image = Load(Path("dropped.atx"));
    EXPECT_EQ(image->GetVirtualSectorCount(), 720u);
    EXPECT_EQ(Copies(*image, 0).size(), 1u);
    EXPECT_TRUE(Copies(*image, 1).empty());

    // The first track starts right after the 48-byte file header, 30 in hex, and its duplicate 56
    // bytes later.
    EXPECT_EQ(QVTestMessageOf([&] { Load(Path("duplicate.atx")); }),
              "Invalid ATX image: Track header at 00000068 duplicates track 0, first seen at 00000030.");
}

TEST_F(ATXFiles, SmallSectorsWithoutFullSectorSupport) {
    // Size code 1 (256-byte sectors, MFM) read as 128-byte sectors when the variable is off.
    std::vector<uint8> f = QVTestReadFile(Path("long.atx"));
    f[48 + 14] = 1;
    f[48 + 16] = 2;  // MFM, no full long data
    QVTestWriteFile(Path("code1.atx"), f);
    g_QVCVDiskATXFullSectorSupport = false;
    kqrefptr<IQVDiskImage> image = Load(Path("code1.atx"));
    // The variable is global, so it is set back straight after the load; the last check of this
    // test already relies on it being on.
    g_QVCVDiskATXFullSectorSupport = true;
    EXPECT_EQ(Copies(*image, 0)[0].mPhysicalSize, 128);
    EXPECT_EQ(Copies(*image, 0)[0].mImageSize, 128);
    // With it on the sectors are 256 bytes, more than the track stores.
    EXPECT_EQ(QVTestMessageOf([&] { Load(Path("code1.atx")); }),
              "Invalid protected disk: track 0, sector 18 extends outside of sector data region.");
}

// Our ATX of the protected disk: the separate reader lists what we wrote, and it loads back
// with every copy, status, weak offset and position within one unit of 1/26,042 turn.
TEST_F(ATXFiles, SavesReloadWithPositionsStatusAndWeakData) {
    kqrefptr<IQVDiskImage> image = Load(Path("protected.atx"));
    const std::string path = Path("saved.atx");
    image->Save(QVTestW(path).c_str(), kQVDiskImageFormat_ATX);
    const std::string dump = Script("atx-dump " + path);
    EXPECT_NE(dump.find("track 1 0 0 0 0\n"), std::string::npos) << dump.substr(0, 400);
    EXPECT_NE(dump.find("extra 16 "), std::string::npos);
    EXPECT_NE(dump.find("7 16 "), std::string::npos);  // the missing sector, listed without data
    size_t lines = 0;
    // Counts the lines that begin with "track". The first one has no newline before it, hence the
    // + 1 below: 40 tracks of 18 sectors make 720.
    for (size_t at = 0; (at = dump.find("\ntrack ", at + 1)) != std::string::npos;)
        ++lines;
    EXPECT_EQ(lines + 1, 40u);

    kqrefptr<IQVDiskImage> back = Load(path);
    ASSERT_EQ(back->GetVirtualSectorCount(), 720u);
    for (uint32 v = 0; v < 720; ++v) {
        std::vector<QVDiskPhysicalSectorInfo> a = Copies(*image, v);
        std::vector<QVDiskPhysicalSectorInfo> b = Copies(*back, v);
        ASSERT_EQ(a.size(), b.size()) << v;
        // The writer orders a track's entries by position; compare copies in that order.
        const auto byPos = [](const QVDiskPhysicalSectorInfo& x, const QVDiskPhysicalSectorInfo& y) {
            return x.mRotPos < y.mRotPos;
        };
        std::sort(a.begin(), a.end(), byPos);
        std::sort(b.begin(), b.end(), byPos);
        for (uint32 k = 0; k < a.size(); ++k) {
            EXPECT_NEAR(a[k].mRotPos, b[k].mRotPos, 1.0 / 26042) << v;
            EXPECT_EQ(a[k].mFDCStatus, b[k].mFDCStatus) << v;
            EXPECT_EQ(a[k].mWeakDataOffset, b[k].mWeakDataOffset) << v;
            EXPECT_EQ(a[k].mImageSize, b[k].mImageSize) << v;
        }
        EXPECT_EQ(Sector(*back, v, 128), Sector(*image, v, 128)) << v;
    }

    // Geometries that would reload scrambled: 9 sectors a track, or more than 256 tracks.
    for (const auto& [count, size] : {std::pair<uint32, uint32>{360, 512}, {65535, 256}}) {
        kqrefptr<IQVDiskImage> disk = NewDisk(count, size);
        EXPECT_EQ(QVTestMessageOf([&] { disk->Save(QVTestW(Path("g.atx")).c_str(), kQVDiskImageFormat_ATX); }),
                  "Cannot save disk image: disk geometry is not supported.");
    }
    // These two are accepted: 18 sectors on each of 40 tracks, and 26 on each of 40. Writing the
    // last sector checks both the track and the position within it.
    for (const auto& [count, size] : {std::pair<uint32, uint32>{720, 256}, {1040, 128}}) {
        kqrefptr<IQVDiskImage> disk = NewDisk(count, size);
        std::vector<uint8> data(size, 0x5C);
        disk->WriteVirtualSector(count - 1, data.data(), size);
        disk->Save(QVTestW(Path("g.atx")).c_str(), kQVDiskImageFormat_ATX);
        kqrefptr<IQVDiskImage> again = Load(Path("g.atx"));
        EXPECT_EQ(again->GetVirtualSectorCount(), count);
        EXPECT_EQ(again->GetSectorSize(), size);
        EXPECT_EQ(Sector(*again, count - 1, size), data);
    }
}

TEST_F(ATXFiles, HostileFilesAreRefused) {
    const std::vector<uint8> base = QVTestReadFile(Path("long.atx"));
    const auto put32 = [](std::vector<uint8>& f, size_t at, uint32 v) {
        for (int i = 0; i < 4; ++i)
            f[at + i] = (uint8)(v >> (8 * i));
    };
    // Each case alters a fresh copy of the same file, so changes do not add up. In it the track
    // header is at 48, its first chunk 32 bytes further on, and the first sector entry 8 bytes
    // into that chunk.
    const auto error = [&](const std::function<void(std::vector<uint8>&)>& change) {
        std::vector<uint8> f = base;
        change(f);
        return LoadError(f);
    };
    // Sizes near 2^32 must not wrap.
    EXPECT_EQ(error([&](std::vector<uint8>& f) { put32(f, 48, 0xFFFFFFF0); }),
              "Invalid ATX image: Chunk at 00000030 extends beyond end of file.");
    // 16 is less than the 32 bytes of the track header itself.
    EXPECT_EQ(error([&](std::vector<uint8>& f) { put32(f, 48, 16); }),
              "Invalid ATX image: Track header at 00000030 has invalid size.");
    EXPECT_EQ(error([&](std::vector<uint8>& f) { put32(f, 48 + 32, 0xFFFFFFF8); }),
              "Invalid ATX image: Chunk at 00000050 extends outside of track at 00000030.");
    // A chunk cannot be smaller than its own 8-byte header.
    EXPECT_EQ(error([&](std::vector<uint8>& f) { put32(f, 48 + 32, 4); }),
              "Invalid ATX image: Chunk at 00000050 has invalid size.");
    EXPECT_EQ(error([&](std::vector<uint8>& f) { put32(f, 48 + 32 + 8 + 4, 0xFFFFFF00); }),
              "Invalid protected disk: track 0, sector 1 extends outside of sector data region.");
    // Changes the offset of the track's first chunk, so the walk through the chunks starts outside
    // the track.
    EXPECT_EQ(error([&](std::vector<uint8>& f) { put32(f, 48 + 20, 0xFFFFFFFC); }),
              "Invalid ATX image: Unterminated chunk chain.");
    // Type 1 marks the sector list; with another type in its place the track has none.
    EXPECT_EQ(error([&](std::vector<uint8>& f) { f[48 + 32 + 4] = 7; }),
              "Invalid ATX image: Track at 00000030 does not have a sector list.");
    EXPECT_EQ(error([&](std::vector<uint8>& f) { f.insert(f.end(), {1, 0, 0, 0, 0}); }),
              "Invalid ATX image: Expected track header at 00000A80.");
    // A size of zero where the next track would begin ends the list, so the stray byte after it
    // does no harm, while the non-zero size in the case before must be a proper track header.
    EXPECT_EQ(error([&](std::vector<uint8>& f) { f.insert(f.end(), {0, 0, 0, 0, 9}); }), "no exception");

    // Every entry of many tracks naming one 1,024-byte block: refused once the data passes
    // 256 MiB, and no sector may have more than 256 copies.
    const auto track = [&](uint32 t, uint32 entries, uint8 number) {
        std::vector<uint8> r(32 + 8 + 8 * entries + 8 + 1024 + 8, 0);
        put32(r, 0, (uint32)r.size());
        r[8] = (uint8)t;
        r[10] = (uint8)entries;
        r[11] = (uint8)(entries >> 8);
        r[14] = 3;
        put32(r, 20, 32);
        put32(r, 32, 8 + 8 * entries);
        r[36] = 1;
        for (uint32 i = 0; i < entries; ++i) {
            r[40 + 8 * i] = number ? number : (uint8)(i % 250 + 1);
            // The offset counts from the start of the track: 32 header bytes, 8 for the list
            // chunk, 8 for each entry and 8 for the data chunk's header. With 257 entries that is
            // 2,104.
            put32(r, 40 + 8 * i + 4, 48 + 8 * entries);
        }
        put32(r, 40 + 8 * entries, 8 + 1024);
        return r;
    };
    std::vector<uint8> f(base.begin(), base.begin() + 48);
    // Each track claims 65,535 * 1,024 bytes. Four of them stay 4,096 bytes short of 256 MiB, so
    // the fifth is needed to pass it, though the file itself is under 3 MB.
    for (uint32 t = 0; t < 5; ++t) {
        const std::vector<uint8> r = track(t, 65535, 0);
        f.insert(f.end(), r.begin(), r.end());
    }
    EXPECT_EQ(LoadError(f), kUnsupported);
    f.assign(base.begin(), base.begin() + 48);
    // 257 entries for sector 1 are one more than allowed, and their data comes to only 257 KiB, so
    // the limit on total size plays no part.
    const std::vector<uint8> r = track(0, 257, 1);
    f.insert(f.end(), r.begin(), r.end());
    EXPECT_EQ(LoadError(f), kUnsupported);
}

}  // namespace diskformats_test

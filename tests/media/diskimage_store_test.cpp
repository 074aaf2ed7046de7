/*
 * Exercises a disk image store in which a virtual sector owns a circular chain of physical slots,
 * and a slot refers by offset and size to bytes in one shared buffer. Blank and LoadedSD build the
 * images, the tests edit them through the virtual and physical sector calls, and the small readers
 * fetch the results. After structural edits ExpectConsistent walks the chains and the free list
 * together, because both describe the same buffer. The free list is also driven directly, with the
 * buffer passed to its calls. A final random run compares the store with an independent model
 * after each step.
 */
#include <media/disk/diskimagestore.h>

#include <base/stream.h>

#include <gtest/gtest.h>
#include <support/testmessage.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <stdexcept>
#include <vector>

namespace diskimage_store_test {

kqrefptr<QVDiskImage> Blank(uint32 count, uint32 boot, uint32 size) {
    kqrefptr<QVDiskImage> image(new QVDiskImage);
    image->Init(count, boot, size);
    return image;
}

// A clean image of 128-byte sectors, loaded from an ATR in memory; sector i holds i + 1.
kqrefptr<QVDiskImage> LoadedSD(uint32 count) {
    std::vector<uint8> file(16 + count * 128);
    // The header gives the data size in units of 16 bytes, so a 128-byte sector counts as 8. For
    // 720 sectors that is 5,760 = 0x1680, stored as 0x80, 0x16 and a zero high byte.
    const uint32 paragraphs = count * 8;
    const uint8 header[16] = {0x96, 0x02, (uint8)paragraphs, (uint8)(paragraphs >> 8), 0x80, 0, (uint8)(paragraphs >> 16)};
    memcpy(file.data(), header, 16);
    // The fill value is cut to 8 bits: sector 254 holds 255, sector 255 holds 0 and sector 256
    // holds 1. Tests on larger images have to apply the same cast to their expected value.
    for (uint32 i = 0; i < count; ++i)
        memset(file.data() + 16 + i * 128, (int)(i + 1), 128);
    // The stream reads from the local vector, which is destroyed on return. Later reads therefore
    // depend on the image holding the bytes itself after Load.
    KQMemoryStream stream(file.data(), (uint32)file.size());
    kqrefptr<QVDiskImage> image(new QVDiskImage);
    image->Load(nullptr, nullptr, stream);
    return image;
}

// Describes a sector whose stored and physical sizes are equal, with -1 for both the file position
// and the weak data offset. The remaining fields are zeroed by the braces, so a test sets just
// what it is about.
QVDiskPhysicalSectorInfo Info(uint16 size, uint8 status = 0xFF) {
    QVDiskPhysicalSectorInfo info{};
    info.mDiskOffset = -1;
    info.mImageSize = size;
    info.mPhysicalSize = size;
    info.mFDCStatus = status;
    info.mWeakDataOffset = -1;
    return info;
}

// The result is a snapshot. Changing it does nothing to the image until it is passed back through
// UpdatePhysicalSector, and it goes stale after the next edit.
QVDiskPhysicalSectorInfo PhysInfo(const QVDiskImage& image, uint32 slot) {
    QVDiskPhysicalSectorInfo info;
    image.GetPhysicalSectorInfo(slot, info);
    return info;
}

// The 0xEE filler makes untouched bytes visible: when a test expects zeros past the stored size,
// they must have been written by the read and cannot be left over from the vector.
std::vector<uint8> ReadPhys(QVDiskImage& image, uint32 slot, uint32 len) {
    std::vector<uint8> data(len, 0xEE);
    image.ReadPhysicalSector(slot, data.data(), len);
    return data;
}

// Lists the slots in chain order, starting with the first copy. A sector without copies and an
// index past the table both give an empty list.
std::vector<uint32> Chain(const QVDiskImage& image, uint32 v) {
    std::vector<uint32> slots;
    for (const QVDiskImagePSecEntry& e : QVDiskImagePSecRange(image, v))
        slots.push_back(e.mPhysicalSector);
    return slots;
}

// The store's invariants: live data ranges inside the buffer, disjoint from each other and from
// the free list, which is valid; chains circular with their counts.
void ExpectConsistent(const QVDiskImage& image) {
    const kqfastvector<uint8>& data = image.GetData();
    // A failing ASSERT leaves just this function, and the calling test carries on. A caller that
    // must stop has to ask HasFatalFailure itself.
    ASSERT_TRUE(image.GetFreeList().Validate(data));

    // Half-open [start, end) pairs. Free and live ranges go into the same list, so one sort finds
    // live data overlapping live data as well as live data overlapping a hole.
    std::vector<std::pair<uint32, uint32>> ranges;
    for (const QVDiskImageFreeList::Range& r : image.GetFreeList().GetRanges())
        ranges.emplace_back(r.mOffset, r.mOffset + r.mLength);
    uint32 live = 0;
    for (uint32 v = 0; v < image.GetVirtualSectorCount(); ++v) {
        QVDiskVirtualSectorInfo vs;
        image.GetVirtualSectorInfo(v, vs);
        uint32 n = 0;
        for (const QVDiskImagePSecEntry& e : QVDiskImagePSecRange(image, v)) {
            ASSERT_TRUE(image.IsValidPhysicalSector(e.mPhysicalSector));
            // A sector of size 0 owns no storage, so its offset says nothing about the buffer.
            if (e.mInfo.mImageSize)
                ranges.emplace_back(e.mInfo.mOffset, e.mInfo.mOffset + e.mInfo.mImageSize);
            ++n;
        }
        ASSERT_EQ(n, vs.mNumPhysSectors);
        // An empty chain has no last slot, and calling back() on an empty vector is undefined.
        if (n) {
            ASSERT_EQ(image.GetNextPhysicalSector(Chain(image, v).back()), vs.mStartPhysSector);
        }
        live += n;
    }
    // Counts valid slots from the table's side. A slot that is valid but hangs in no chain makes
    // this larger than the count gathered by walking the chains.
    uint32 valid = 0;
    for (uint32 i = 0; i < image.GetPhysicalSectorCount(); ++i)
        valid += image.IsValidPhysicalSector(i);
    ASSERT_EQ(valid, live);

    // Once sorted by start, comparing neighbours is enough to prove all ranges disjoint. {0,128}
    // and {128,256} pass because 128 <= 128; {0,128} and {100,228} fail because 128 > 100.
    std::sort(ranges.begin(), ranges.end());
    for (size_t i = 0; i < ranges.size(); ++i) {
        ASSERT_LE(ranges[i].second, data.size());
        if (i) {
            ASSERT_LE(ranges[i - 1].second, ranges[i].first) << "overlap at " << ranges[i].first;
        }
    }
}
TEST(DiskImageStore, BlankImages) {
    kqrefptr<QVDiskImage> image = Blank(720, 3, 256);
    EXPECT_EQ(image->GetVirtualSectorCount(), 720u);
    // Boot sectors take 128 bytes even on a 256-byte disk: 384 + 183,552 = 183,936 bytes.
    EXPECT_EQ(image->GetDataSize(), 3u * 128 + 717u * 256);
    EXPECT_TRUE(image->IsDirty());
    EXPECT_TRUE(image->IsLayoutChanged());
    EXPECT_FALSE(image->IsUpdatable());
    EXPECT_STREQ(image->GetPath(), L"(New disk)");
    EXPECT_FALSE(image->GetImageFileCRC());
    EXPECT_FALSE(image->GetImageFileSHA256());
    EXPECT_EQ(image->GetSectorSize(2), 128u);
    EXPECT_EQ(image->GetSectorSize(3), 256u);
    ExpectConsistent(*image);

    // A boot sector stores 128 bytes; reading 256 gives them and 128 zeros.
    const uint8 pattern[128] = {1, 2, 3};
    ASSERT_TRUE(image->WriteVirtualSector(0, pattern, 128));
    std::vector<uint8> got(256, 0xEE);
    EXPECT_EQ(image->ReadVirtualSector(0, got.data(), 256), 256u);
    EXPECT_EQ(got[2], 3);
    EXPECT_TRUE(std::all_of(got.begin() + 128, got.end(), [](uint8 b) { return b == 0; }));
    EXPECT_EQ(image->ReadVirtualSector(720, got.data(), 256), 0u);
    EXPECT_FALSE(image->WriteVirtualSector(720, pattern, 128));

    // Positions follow the default pattern of the geometry (15:1 for double density).
    const QVDiskPhysicalSectorInfo info = PhysInfo(*image, 1);
    // Compared exactly, so the expected value must stay a single float multiplication; computing
    // it in double could differ in the last bit.
    EXPECT_EQ(info.mRotPos, 15.0f * 0.0525312f);
    EXPECT_TRUE(info.mbMFM);
    EXPECT_EQ(info.mDiskOffset, -1);

    EXPECT_EQ(image->AsInterface(IQVDiskImage::kTypeID), static_cast<IQVDiskImage*>(image.get()));
    EXPECT_EQ(image->AsInterface(IQVEditableDiskImage::kTypeID), static_cast<IQVEditableDiskImage*>(image.get()));
    EXPECT_EQ(image->AsInterface(kQVImageIID_Cartridge), nullptr);
    EXPECT_EQ(image->AsInterface(kQVImageIID_Blob), nullptr);
}

TEST(DiskImageStore, BlankImagesRefuseSizesWithoutMeaning) {
    IQVDiskImage* out = nullptr;
    // The refused values sit next to accepted ones: 8193 is one above the 8192 used below, and
    // 65536 is one above 65535. The last row asks for three boot sectors on a disk of two.
    const struct {
        uint32 count, boot, size;
        const char* message;
    } cases[] = {
        {720, 3, 0, "Disk image uses an unsupported sector size of 0 bytes."},
        {720, 3, 8193, "Disk image uses an unsupported sector size of 8193 bytes."},
        {65536, 0, 512, "Cannot create disk image: disk geometry is not supported."},
        {2, 3, 128, "Cannot create disk image: disk geometry is not supported."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QVTestMessageOf([&] { QVCreateDiskImage(c.count, c.boot, c.size, &out); }), c.message);
    // A refused creation must leave the output pointer as it was, since the caller would otherwise
    // release something it never received.
    EXPECT_EQ(out, nullptr);

    QVCreateDiskImage(65535, 0, 8192, &out);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->GetVirtualSectorCount(), 65535u);
    // The created image arrives with a reference owned by the caller, so each successful creation
    // through this raw pointer is paired with a Release before the pointer is reused.
    out->Release();

    // The product of a geometry is taken in 64 bits: 255 × 255 × 66,051 is 2^32 + 4,294,875,
    // which would pass as a small disk in 32 bits.
    QVDiskGeometryInfo g = QVDiskCreateDefaultGeometry(720, 128, 3);
    g.mTrackCount = 255;
    g.mSideCount = 255;
    g.mSectorsPerTrack = 66051;
    EXPECT_EQ(QVTestMessageOf([&] { QVCreateDiskImage(g, &out); }),
              "Cannot create disk image: disk geometry is not supported.");
    // 255 × 255 × 1 is 65,025 sectors, which lies within the accepted 65,535.
    g.mSectorsPerTrack = 1;
    EXPECT_EQ(QVTestMessageOf([&] { QVCreateDiskImage(g, &out); }), "no exception");
    out->Release();

    // A guest's PERCOM block may describe no sectors at all.
    g.mSectorsPerTrack = 0;
    g.mBootSectorCount = 0;
    QVCreateDiskImage(g, &out);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->GetVirtualSectorCount(), 0u);
    // With zero sectors per track, a position calculation that divides by the track length has
    // nothing to divide by. The call has to return without doing so.
    out->Reinterleave(kQVDiskInterleave_1_1);
    out->Release();

    // Sectors from a geometry take its MFM flag, and the total becomes the product.
    g = QVDiskCreateDefaultGeometry(720, 128, 3);
    g.mbMFM = true;
    // Deliberately disagrees with tracks × sides × sectors, so the 720 expected below can come
    // from the product alone.
    g.mTotalSectorCount = 1;
    QVCreateDiskImage(g, &out);
    EXPECT_EQ(out->GetGeometry().mTotalSectorCount, 720u);
    QVDiskPhysicalSectorInfo info;
    out->GetPhysicalSectorInfo(700, info);
    EXPECT_TRUE(info.mbMFM);
    out->Release();
}

TEST(DiskImageStore, PhantomChainsAndSlotReuse) {
    kqrefptr<QVDiskImage> image = Blank(4, 0, 128);
    EXPECT_TRUE(image->IsSafeToReinterleave());

    const uint8 a[128] = {0xAA};
    const uint8 b[128] = {0xBB};
    // Slots 0 to 3 belong to the four original sectors, so the two copies receive slots 4 and 5
    // and sector 1's chain becomes 1, 4, 5.
    const uint32 s1 = image->AddPhysicalSector(1, Info(128), true, a, 128);
    const uint32 s2 = image->AddPhysicalSector(1, Info(128), true, b, 1);
    EXPECT_FALSE(image->IsSafeToReinterleave());
    EXPECT_EQ(Chain(*image, 1), (std::vector<uint32>{1, s1, s2}));
    EXPECT_EQ(image->GetNextPhysicalSector(s2), 1u);
    EXPECT_EQ(ReadPhys(*image, s1, 1)[0], 0xAA);
    // Only len bytes of data are copied; the rest is zero.
    EXPECT_EQ(ReadPhys(*image, s2, 2), (std::vector<uint8>{0xBB, 0}));
    ExpectConsistent(*image);

    // Removing the first copy promotes its successor; the chain stays circular.
    image->RemovePhysicalSector(1);
    EXPECT_EQ(Chain(*image, 1), (std::vector<uint32>{s1, s2}));
    EXPECT_FALSE(image->IsValidPhysicalSector(1));
    // The table does not shrink when a slot is freed: slot 1 is now invalid but still counted.
    // Loops over the slot count must therefore test IsValidPhysicalSector.
    EXPECT_EQ(image->GetPhysicalSectorCount(), 6u);
    ExpectConsistent(*image);

    // Free slots are reused last in, first out.
    image->RemovePhysicalSector(s2);
    image->RemovePhysicalSector(s2);  // already free: nothing happens
    image->RemovePhysicalSector(99);
    // Slot 1 was freed first and slot 5 second, so 5 comes back first, then 1. With no free slot
    // left, the third call extends the table with slot 6.
    EXPECT_EQ(image->AddPhysicalSector(3, Info(128), true, nullptr, 0), s2);
    EXPECT_EQ(image->AddPhysicalSector(3, Info(128), true, nullptr, 0), 1u);
    EXPECT_EQ(image->AddPhysicalSector(3, Info(128), true, nullptr, 0), 6u);
    ExpectConsistent(*image);

    // Removing the only copy leaves count 0 and first index 0.
    image->RemoveAllPhysicalSectorsForVirtualSector(1);
    QVDiskVirtualSectorInfo vs;
    image->GetVirtualSectorInfo(1, vs);
    EXPECT_EQ(vs.mNumPhysSectors, 0u);
    // Here 0 is a placeholder and does not mean slot 0, which still belongs to sector 0. Code must
    // look at the copy count before using the first index.
    EXPECT_EQ(vs.mStartPhysSector, 0u);
    EXPECT_TRUE(Chain(*image, 1).empty());
    EXPECT_TRUE(Chain(*image, 99).empty());
    std::vector<uint8> buf(128);
    EXPECT_EQ(image->ReadVirtualSector(1, buf.data(), 128), 0u);
    ExpectConsistent(*image);
}

TEST(DiskImageStore, WritesEnlargeOnlyPhysicallyAndDropTheChecksums) {
    // Packed boot sectors of a 256-byte disk store 128 bytes.
    std::vector<uint8> file(16 + 3 * 128 + 717 * 256, 0x11);
    // The size field is 0x2CE8 = 11,496 units of 16 bytes, or 183,936 bytes, which equals 3 × 128
    // + 717 × 256. The sector size field is 0x0100 = 256.
    const uint8 header[16] = {0x96, 0x02, 0xE8, 0x2C, 0x00, 0x01};
    memcpy(file.data(), header, 16);
    KQMemoryStream stream(file.data(), (uint32)file.size());
    kqrefptr<QVDiskImage> image(new QVDiskImage);
    image->Load(nullptr, nullptr, stream);
    ASSERT_TRUE(image->GetImageFileCRC());
    ASSERT_TRUE(image->GetImageFileSHA256());
    ASSERT_FALSE(image->IsDirty());

    std::vector<uint8> full(256);
    for (int i = 0; i < 256; ++i)
        full[i] = (uint8)(i + 1);

    // The virtual write keeps the stored size: only 128 bytes land.
    ASSERT_TRUE(image->WriteVirtualSector(0, full.data(), 256));
    EXPECT_EQ(PhysInfo(*image, 0).mImageSize, 128);
    // full[200] is 201, so a zero here shows that the second half of the data was dropped and that
    // the read pads the missing bytes.
    EXPECT_EQ(ReadPhys(*image, 0, 256)[200], 0);
    EXPECT_TRUE(image->IsDirty());
    EXPECT_FALSE(image->IsLayoutChanged());
    EXPECT_FALSE(image->GetImageFileCRC());
    EXPECT_FALSE(image->GetImageFileSHA256());

    // The physical write enlarges the sector to its physical size at the end of the buffer
    // and changes the layout; the old 128 bytes become free.
    const uint32 before = image->GetDataSize();
    image->WritePhysicalSector(0, full.data(), 256, 0xEF);
    const QVDiskPhysicalSectorInfo info = PhysInfo(*image, 0);
    EXPECT_EQ(info.mImageSize, 256);
    EXPECT_EQ(info.mFDCStatus, 0xEF);
    EXPECT_EQ(info.mOffset, before);
    EXPECT_TRUE(info.mbDirty);
    EXPECT_EQ(ReadPhys(*image, 0, 256), full);
    EXPECT_EQ(image->GetFreeList().GetAvailable(), 128u);
    EXPECT_TRUE(image->IsLayoutChanged());
    ExpectConsistent(*image);

    // A short physical write zeroes the rest; a long one is cut at the physical size.
    image->WritePhysicalSector(5, full.data(), 10, 0xFF);
    std::vector<uint8> got = ReadPhys(*image, 5, 256);
    EXPECT_EQ(got[9], 10);
    EXPECT_EQ(got[10], 0);
    const std::vector<uint8> longer(400, 7);
    image->WritePhysicalSector(6, longer.data(), 400, 0xFF);
    std::vector<uint8> buf(400, 0xEE);
    // The count returned is the physical size, not the 400 requested, and the caller's buffer
    // beyond it stays untouched, as the surviving 0xEE shows.
    EXPECT_EQ(image->ReadVirtualSector(6, buf.data(), 400), 256u);
    EXPECT_EQ(buf[255], 7);
    EXPECT_EQ(buf[256], 0xEE);
}

TEST(DiskImageStore, ReinterleaveSpacesCopiesEvenly) {
    kqrefptr<QVDiskImage> image = LoadedSD(720);
    ASSERT_FALSE(image->IsDirty());
    image->Reinterleave(kQVDiskInterleave_SD_2_1);
    EXPECT_TRUE(image->IsDirty());
    // Reinterleaving moves positions without touching stored bytes. The image as a whole becomes
    // dirty, while its layout and the dirty flags of its sectors stay as they were.
    EXPECT_FALSE(image->IsLayoutChanged());
    EXPECT_FALSE(PhysInfo(*image, 4).mbDirty);
    EXPECT_EQ(PhysInfo(*image, 1).mRotPos, 2.0f * 0.0531456f);

    image->AddPhysicalSector(5, Info(128), true, nullptr, 0);
    image->AddPhysicalSector(5, Info(128), true, nullptr, 0);
    image->Reinterleave(kQVDiskInterleave_SD_2_1);
    // Sector index 5 at 2:1 falls on position 10, about 0.531. Three copies are spaced a third of
    // a turn apart, giving about 0.531, 0.865 and 1.198; the last one is expected as the plain
    // sum, not reduced below 1.
    const float base = 10.0f * 0.0531456f;
    const std::vector<uint32> chain = Chain(*image, 5);
    ASSERT_EQ(chain.size(), 3u);
    EXPECT_EQ(PhysInfo(*image, chain[0]).mRotPos, base);
    EXPECT_EQ(PhysInfo(*image, chain[1]).mRotPos, base + 1.0f / 3.0f);
    EXPECT_EQ(PhysInfo(*image, chain[2]).mRotPos, base + 2.0f / 3.0f);
}

TEST(DiskImageStore, UpdatePhysicalSector) {
    kqrefptr<QVDiskImage> image = LoadedSD(10);
    // The same struct is passed to each update below, so fields set in one step are sent again in
    // the next.
    QVDiskPhysicalSectorInfo info = PhysInfo(*image, 4);

    // Position, weak offset, status and MFM change nothing else.
    info.mRotPos = 1.25f;
    info.mWeakDataOffset = -5;
    info.mFDCStatus = 0xF7;
    info.mbMFM = true;
    info.mOffset = 12345;  // the image's own offsets are kept
    image->UpdatePhysicalSector(4, info);
    QVDiskPhysicalSectorInfo now = PhysInfo(*image, 4);
    // Positions are fractions of a turn and keep just their fractional part: 1.25 becomes 0.25,
    // and further down -0.25 becomes 0.75.
    EXPECT_EQ(now.mRotPos, 0.25f);
    EXPECT_EQ(now.mWeakDataOffset, -1);
    EXPECT_EQ(now.mFDCStatus, 0xF7);
    EXPECT_TRUE(now.mbMFM);
    EXPECT_EQ(now.mOffset, 4u * 128);
    EXPECT_FALSE(image->IsDirty());
    info.mRotPos = -0.25f;
    image->UpdatePhysicalSector(4, info);
    EXPECT_EQ(PhysInfo(*image, 4).mRotPos, 0.75f);

    // Growing keeps the old bytes at the start of new storage; the file offset is lost.
    info.mImageSize = 200;
    info.mPhysicalSize = 256;
    image->UpdatePhysicalSector(4, info);
    now = PhysInfo(*image, 4);
    EXPECT_EQ(now.mImageSize, 200);
    EXPECT_EQ(now.mPhysicalSize, 256);
    EXPECT_EQ(now.mDiskOffset, -1);
    EXPECT_TRUE(now.mbDirty);
    EXPECT_TRUE(image->IsLayoutChanged());
    // Bytes 0 to 127 are the old contents, filled with 5 for slot 4. Bytes 128 to 199 are new
    // storage, which must be zeroed, and 200 to 255 are padding added by the read.
    std::vector<uint8> data = ReadPhys(*image, 4, 256);
    EXPECT_EQ(data[127], 5);
    EXPECT_EQ(data[128], 0);
    ExpectConsistent(*image);

    // Shrinking frees the tail; to 0 also the offset.
    info.mImageSize = 64;
    image->UpdatePhysicalSector(4, info);
    EXPECT_EQ(ReadPhys(*image, 4, 128)[63], 5);
    EXPECT_EQ(ReadPhys(*image, 4, 128)[64], 0);
    ExpectConsistent(*image);
    info.mImageSize = 0;
    image->UpdatePhysicalSector(4, info);
    EXPECT_EQ(PhysInfo(*image, 4).mOffset, 0u);
    ExpectConsistent(*image);
    // A slot past the end of the table is ignored.
    image->UpdatePhysicalSector(99, info);
}

TEST(DiskImageStore, ResizeGrowsWithTwoToOnePositionsAndShrinksCompactly) {
    kqrefptr<QVDiskImage> image = LoadedSD(720);
    image->Resize(722);
    EXPECT_EQ(image->GetVirtualSectorCount(), 722u);
    EXPECT_EQ(image->GetGeometry().mTotalSectorCount, 722u);
    EXPECT_EQ(image->GetGeometry().mSectorsPerTrack, 722u);  // no standard format: one track
    // 2:1 on a track of 722: slot s → ((s + (s odd ? 722 : 0)) / 2) / 722.
    EXPECT_EQ(PhysInfo(*image, 720).mRotPos, (float)360 / 722.0f);
    // Integer division comes first: (721 + 722) / 2 is 721, so the position is 721/722, just short
    // of a full turn.
    EXPECT_EQ(PhysInfo(*image, 721).mRotPos, (float)((721 + 722) / 2) / 722.0f);
    EXPECT_EQ(PhysInfo(*image, 721).mOffset, 721u * 128);
    EXPECT_FALSE(PhysInfo(*image, 721).mbMFM);
    EXPECT_TRUE(image->IsLayoutChanged());

    // A disk of 18 sectors per track grown by two: sectors 19 and 20 are slots 0 and 1.
    kqrefptr<QVDiskImage> small = LoadedSD(18);
    small->Resize(20);
    EXPECT_EQ(PhysInfo(*small, 18).mRotPos, 0.0f);
    // Slot 1 on a track of 18 gives (1 + 18) / 2 = 9, hence position 9/18 = 0.5.
    EXPECT_EQ(PhysInfo(*small, 19).mRotPos, (float)(19 / 2) / 18.0f);

    // Fragment the buffer, then shrink: the survivors keep their bytes, the holes go.
    std::vector<uint8> big(128, 0x77);
    for (uint32 v = 10; v < 700; v += 7)
        image->WritePhysicalSector(v, big.data(), 128, 0xFF);
    // In a freshly loaded image slot numbers equal sector numbers, so v serves as a slot here. The
    // virtual sectors stay in the table with empty chains, and their storage becomes holes for the
    // compaction to close.
    for (uint32 v = 3; v < 600; v += 5)
        image->RemovePhysicalSector(v);
    image->AddPhysicalSector(2, Info(100), true, big.data(), 100);
    ExpectConsistent(*image);

    image->Resize(300);
    EXPECT_EQ(image->GetVirtualSectorCount(), 300u);
    EXPECT_EQ(image->GetGeometry().mTotalSectorCount, 300u);
    EXPECT_TRUE(image->GetFreeList().GetRanges().empty());
    ExpectConsistent(*image);
    uint32 stored = 0;
    for (uint32 v = 0; v < 300; ++v) {
        for (const QVDiskImagePSecEntry& e : QVDiskImagePSecRange(*image, v)) {
            stored += e.mInfo.mImageSize;
            const std::vector<uint8> data = ReadPhys(*image, e.mPhysicalSector, e.mInfo.mImageSize);
            // Ordinal 0 is the first copy; a higher one can only be the copy added to sector 2.
            // Sectors 10, 17, 24 and so on were overwritten with 0x77. The others keep their load
            // value cut to 8 bits, so sector 299 holds 300 - 256 = 44.
            const uint8 expected = e.mOrdinal ? 0x77 : (v >= 10 && (v - 10) % 7 == 0) ? 0x77 : (uint8)(v + 1);
            ASSERT_EQ(data[0], expected) << v;
        }
    }
    // Equality proves the compaction complete: one leftover hole would make the buffer larger than
    // the sum of the stored sizes.
    EXPECT_EQ(image->GetDataSize(), stored);

    image->Resize(0);
    EXPECT_EQ(image->GetDataSize(), 0u);
    EXPECT_TRUE(image->GetFreeList().GetRanges().empty());
    ExpectConsistent(*image);
}

TEST(DiskImageStore, FormatTrackReplacesCopiesAndSetsTheDensity) {
    kqrefptr<QVDiskImage> image = LoadedSD(20);
    std::vector<QVDiskPhysicalSectorInfo> phys;
    for (int i = 0; i < 3; ++i) {
        QVDiskPhysicalSectorInfo p = Info(i == 2 ? 0 : 128);
        // On input the offset points into the data block handed to FormatTrack, not into the
        // image's buffer.
        p.mOffset = (uint32)i * 128;
        // Just one of the three sectors is MFM, yet the geometry is expected to become MFM.
        p.mbMFM = i == 1;
        phys.push_back(p);
    }
    // Each pair is the first index into phys and the number of copies: sector 0 takes entries 0
    // and 1, sector 1 takes entry 2, whose size is 0.
    const QVDiskVirtualSectorInfo virt[2] = {{0, 2}, {2, 1}};
    std::vector<uint8> data(384);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = (uint8)(0x80 + i / 128);

    // A track of zero sectors changes nothing, so the image stays unmodified even though physical
    // data is supplied.
    image->FormatTrack(0, 0, virt, 3, phys.data(), data.data());
    EXPECT_FALSE(image->IsDirty());

    image->FormatTrack(0, 2, virt, 3, phys.data(), data.data());
    EXPECT_TRUE(image->IsLayoutChanged());
    EXPECT_TRUE(image->GetGeometry().mbMFM);
    const std::vector<uint32> chain = Chain(*image, 0);
    ASSERT_EQ(chain.size(), 2u);
    EXPECT_EQ(ReadPhys(*image, chain[0], 1)[0], 0x80);
    EXPECT_EQ(ReadPhys(*image, chain[1], 1)[0], 0x81);
    EXPECT_EQ(Chain(*image, 1).size(), 1u);
    EXPECT_EQ(PhysInfo(*image, Chain(*image, 1)[0]).mImageSize, 0);
    ExpectConsistent(*image);

    // Formatting past the end grows the table without a new geometry.
    image->FormatTrack(24, 1, virt + 1, 3, phys.data(), data.data());
    EXPECT_EQ(image->GetVirtualSectorCount(), 25u);
    EXPECT_EQ(image->GetGeometry().mTotalSectorCount, 20u);
    EXPECT_EQ(Chain(*image, 22).size(), 0u);
    ExpectConsistent(*image);
}

TEST(DiskImageStore, EditHandlersSeeEveryChangeInOrder) {
    kqrefptr<QVDiskImage> image = LoadedSD(8);
    std::vector<std::string> log;
    // Declared before the first handler because that lambda takes its address; the body is
    // assigned afterwards. Handlers are registered by pointer, so these objects must stay alive
    // until they are removed.
    QVDiskEditHandler second;
    QVDiskEditHandler first = [&](QVDiskEditEvent e, uint32 v, uint32 p) {
        log.push_back("1:" + std::to_string(e) + ":" + std::to_string(v) + ":" + std::to_string(p));
        // Removing the other handler during the walk skips nothing and calls nothing twice.
        if (e == kQVDiskEditEvent_PhysicalSectorRemoving)
            image->RemoveDiskEditHandler(&second);
    };
    second = [&](QVDiskEditEvent e, uint32 v, uint32 p) {
        log.push_back("2:" + std::to_string(e) + ":" + std::to_string(v) + ":" + std::to_string(p));
    };
    image->AddDiskEditHandler(&first);
    image->AddDiskEditHandler(&second);

    const uint32 slot = image->AddPhysicalSector(3, Info(128), true, nullptr, 0);
    image->RemovePhysicalSector(slot);
    image->RemovePhysicalSector(slot);
    // The image has eight slots, so the new one is number 8. The first handler removes the second
    // during the removal event, before its turn, so no "2:1" entry appears. The repeated removal
    // finds a free slot and reports nothing.
    EXPECT_EQ(log, (std::vector<std::string>{"1:0:3:8", "2:0:3:8", "1:1:3:8"}));

    // A handler's exception leaves the operation before the sector is touched.
    QVDiskEditHandler thrower = [](QVDiskEditEvent, uint32, uint32) { throw KQException("refused"); };
    image->RemoveDiskEditHandler(&first);
    image->AddDiskEditHandler(&thrower);
    EXPECT_EQ(QVTestMessageOf([&] { image->RemovePhysicalSector(2); }), "refused");
    EXPECT_TRUE(image->IsValidPhysicalSector(2));
    // Left registered, this handler would refuse the next removal as well.
    image->RemoveDiskEditHandler(&thrower);
    image->RemovePhysicalSector(2);
    EXPECT_FALSE(image->IsValidPhysicalSector(2));
}

TEST(DiskImageFreeList, AllocateAndFreeMergeNeighbours) {
    QVDiskImageFreeList list;
    kqfastvector<uint8> data(1000);
    using Ranges = std::vector<std::pair<uint32, uint32>>;
    const auto ranges = [&] {
        Ranges r;
        for (const QVDiskImageFreeList::Range& x : list.GetRanges())
            r.emplace_back(x.mOffset, x.mLength);
        return r;
    };

    list.Free(100, 50, data);
    list.Free(300, 50, data);
    EXPECT_EQ(ranges(), (Ranges{{100, 50}, {300, 50}}));
    list.Free(150, 150, data);  // touches both: one range
    EXPECT_EQ(ranges(), (Ranges{{100, 250}}));
    EXPECT_TRUE(list.Validate(data));
    list.Free(400, 10, data);
    list.Free(410, 10, data);  // joins the range before
    list.Free(390, 10, data);  // joins the range after
    // Freeing 400, 410 and 390 in that order builds one range from 390 to 420, whichever side the
    // new piece joins.
    EXPECT_EQ(ranges(), (Ranges{{100, 250}, {390, 30}}));
    EXPECT_EQ(list.GetAvailable(), 280u);
    EXPECT_EQ(list.GetLargestFree(), 250u);

    // First fit: the first range large enough shrinks from its start; an exact fit removes it.
    EXPECT_EQ(list.Allocate(30, data), 100u);
    EXPECT_EQ(list.Allocate(30, data), 130u);
    EXPECT_EQ(ranges(), (Ranges{{160, 190}, {390, 30}}));
    EXPECT_EQ(list.Allocate(30, data), 160u);
    EXPECT_EQ(list.Allocate(160, data), 190u);
    EXPECT_EQ(ranges(), (Ranges{{390, 30}}));
    EXPECT_EQ(list.Allocate(0, data), 0u);
    // Nothing large enough: the buffer grows.
    EXPECT_EQ(list.Allocate(300, data), 1000u);
    EXPECT_EQ(data.size(), 1300u);

    // Freeing up to the end cuts the buffer, together with a free range just before it.
    list.Free(1000, 300, data);
    EXPECT_EQ(data.size(), 1000u);
    // The freed part runs from 420 to the end at 1000, and the free range 390 to 420 touches it.
    // Both are cut off, leaving 390 bytes and no free ranges.
    list.Free(420, 580, data);
    EXPECT_EQ(data.size(), 390u);
    EXPECT_TRUE(ranges().empty());
    EXPECT_TRUE(list.Validate(data));

    // Validate refuses ranges that touch, are empty or reach the end.
    QVDiskImageFreeList bad;
    kqfastvector<uint8> small(100);
    bad.Free(10, 10, small);
    bad.Free(30, 10, small);
    EXPECT_TRUE(bad.Validate(small));
    // The second range now ends at 30 + 10 = 40, exactly the end of the buffer. Free space there
    // should have been cut off, so Validate rejects it.
    small.resize(40);
    EXPECT_FALSE(bad.Validate(small));
}

// Random edits against a model of every live sector's bytes: the store must keep each
// sector's data through reuse of slots and holes, growth, shrinking and compaction.
TEST(DiskImageStore, RandomEditsKeepEverySectorsData) {
    // The fixed seed makes a failing step repeatable. The raw generator output is used with %
    // because the standard fixes the engine's sequence, while distribution results may differ
    // between libraries.
    std::mt19937 rng(46);
    kqrefptr<QVDiskImage> image = Blank(64, 3, 128);
    std::map<uint32, std::vector<uint8>> model;  // slot → bytes
    for (uint32 v = 0; v < 64; ++v)
        model[v] = std::vector<uint8>(128, 0);

    const auto check = [&] {
        for (const auto& [slot, bytes] : model) {
            ASSERT_TRUE(image->IsValidPhysicalSector(slot));
            ASSERT_EQ(PhysInfo(*image, slot).mImageSize, bytes.size()) << slot;
            ASSERT_EQ(ReadPhys(*image, slot, (uint32)bytes.size()), bytes) << slot;
        }
        ExpectConsistent(*image);
    };

    for (int step = 0; step < 3000; ++step) {
        const uint32 count = image->GetVirtualSectorCount();
        // Roughly three in ten steps add, two remove, two update, two write and one resizes. When
        // the chosen edit has no sector to work on, control falls through to the resize, which can
        // bring sectors back.
        const int op = (int)(rng() % 10);
        if (op < 3 && count) {
            const uint32 v = rng() % count;
            const uint16 size = (uint16)(rng() % 300);
            std::vector<uint8> bytes(size);
            for (uint8& b : bytes)
                b = (uint8)rng();
            QVDiskPhysicalSectorInfo info = Info(size);
            const uint32 slot = image->AddPhysicalSector(v, info, true, bytes.data(), bytes.size());
            model[slot] = bytes;
        } else if (op < 5 && !model.empty()) {
            auto it = model.begin();
            std::advance(it, rng() % model.size());
            image->RemovePhysicalSector(it->first);
            model.erase(it);
        } else if (op < 7 && !model.empty()) {
            auto it = model.begin();
            std::advance(it, rng() % model.size());
            QVDiskPhysicalSectorInfo info = PhysInfo(*image, it->first);
            info.mImageSize = (uint16)(rng() % 300);
            // Keeps the physical size at least as large as the stored one. From 200/200, a new
            // stored size of 250 raises both to 250, while 50 leaves the physical size at 200.
            info.mPhysicalSize = std::max(info.mPhysicalSize, info.mImageSize);
            image->UpdatePhysicalSector(it->first, info);
            it->second.resize(info.mImageSize, 0);
        } else if (op < 9 && !model.empty()) {
            auto it = model.begin();
            std::advance(it, rng() % model.size());
            const QVDiskPhysicalSectorInfo info = PhysInfo(*image, it->first);
            // The added 1 allows lengths from 0 up to the full physical size, and also avoids a
            // modulo by zero for a sector whose physical size is 0.
            std::vector<uint8> bytes(rng() % (info.mPhysicalSize + 1u));
            for (uint8& b : bytes)
                b = (uint8)rng();
            image->WritePhysicalSector(it->first, bytes.data(), (uint32)bytes.size(), 0xFF);
            // Writing more than is stored grows the sector to its whole physical size, not to the
            // written length. With 50 stored and 200 physical, writing 120 bytes leaves 200: the
            // 120 followed by 80 zeros.
            if (bytes.size() > it->second.size())
                it->second.assign(info.mPhysicalSize, 0);
            std::fill(it->second.begin(), it->second.end(), 0);
            std::copy(bytes.begin(), bytes.end(), it->second.begin());
        } else {
            const uint32 newCount = rng() % 80;
            // Sectors cut off leave the model; new ones (found by their owner) are zero.
            for (uint32 v = newCount; v < count; ++v) {
                // Must run before Resize, which discards the chains that tell which slots belong
                // to the sectors being cut off.
                for (const QVDiskImagePSecEntry& e : QVDiskImagePSecRange(*image, v))
                    model.erase(e.mPhysicalSector);
            }
            image->Resize(newCount);
            for (uint32 v = count; v < newCount; ++v) {
                // New sectors may land in reused slots, so their slot numbers cannot be computed
                // from the sector index and are read from the chains.
                for (const QVDiskImagePSecEntry& e : QVDiskImagePSecRange(*image, v))
                    model[e.mPhysicalSector] = std::vector<uint8>(128, 0);
            }
        }
        check();
        // An ASSERT inside the lambda leaves only the lambda. Without this return the loop would
        // go on editing an image that no longer matches the model.
        if (HasFatalFailure())
            return;
    }
}

}  // namespace diskimage_store_test

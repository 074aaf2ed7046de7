#include <media/disk/diskblockadapter.h>
#include <media/disk/diskpartition.h>

#include <base/exception.h>

#include <gtest/gtest.h>
#include <support/testfiles.h>
#include <support/testmessage.h>

#include "../mediatesthelpers.h"
#include "partitiontesthelpers.h"

#include <cstring>
#include <map>

namespace diskpartition_test {

using partitiontest::Entry;
using partitiontest::Header;
using partitiontest::MemoryBlockDevice;
using partitiontest::Put32;

std::vector<std::string> Names(IQVBlockDevice& device) {
    kqvector<QVPartitionInfo> parts;
    QVDecodePartitionTable(device, parts);
    std::vector<std::string> names;
    for (const QVPartitionInfo& p : parts)
        names.push_back(KQTextWToU8(p.mName.c_str()).c_str() + std::string(" ") + std::to_string(p.mStart) + " " +
                        std::to_string(p.mSectorCount) + "x" + std::to_string(p.mSectorSize) + " m" +
                        std::to_string(p.mSectorMode) + (p.mbReadOnly ? " ro" : ""));
    return names;
}

TEST(PartitionTables, APTAtSectorZeroWithDrivesIdentifiersAndTypes) {
    kqrefptr<MemoryBlockDevice> dev(new MemoryBlockDevice(100000));
    std::vector<uint8>& t = dev->Sector(0);
    Header(t, 0, 0, 32, 0, 0, 0, 0);
    Entry(t, 1, 0x01, 100, 720, 1);               // 128 bytes, packing 0: mode 2
    Entry(t, 2, 0x02 | 0x08, 1000, 1000, 2, true);  // 256 bytes, packing 2: mode 3, doubled
    Entry(t, 3, 0x03, 5000, 100, 1);              // identifier seen: dropped
    Entry(t, 4, 0x03, 5000, 100, 4, false, 7);    // type 7: dropped, but id 4 now seen
    Entry(t, 5, 0x03, 5000, 100, 4);              // dropped for its id
    Entry(t, 6, 0x83, 5000, 100, 6);              // ignored entry
    Entry(t, 7, 0x03, 99999, 2, 7);               // beyond the device
    Entry(t, 15, 0x03, 6000, 10, 15);
    Entry(t, 16, 0x03, 7000, 10, 16);             // drive 16: beyond D15, no label
    // An empty entry beyond the highest drive ends the table.
    Entry(t, 18, 0x03, 8000, 10, 18);
    EXPECT_EQ(Names(*dev), (std::vector<std::string>{"APT Partition (D1:) 100 720x128 m2",
                                                     "APT Partition (D2:) 1000 2000x256 m3 ro",
                                                     "APT Partition (D15:) 6000 10x512 m0",
                                                     "APT Partition 7000 10x512 m0"}));
    // With more drives numbered, drive 16 gets its label and the empty entry 17 is skipped.
    t[0] = 3;
    EXPECT_EQ(Names(*dev).back(), "APT Partition (D18:) 8000 10x512 m0");

    // The MBR signature without a $7F entry: no partitions, whatever follows.
    kqrefptr<MemoryBlockDevice> mbr(new MemoryBlockDevice(100000));
    std::vector<uint8>& s0 = mbr->Sector(0);
    s0 = t;
    s0[510] = 0x55;
    s0[511] = 0xAA;
    s0[446 + 4] = 0x0C;
    EXPECT_TRUE(Names(*mbr).empty());
    // With one, the table is read where it points.
    s0[462 + 4] = 0x7F;
    Put32(s0, 462 + 8, 50);
    mbr->Sector(50) = t;
    EXPECT_EQ(Names(*mbr).size(), 5u);
}

TEST(PartitionTables, ChainsStopAtAVisitedTable) {
    kqrefptr<MemoryBlockDevice> dev(new MemoryBlockDevice(100000));
    std::vector<uint8>& a = dev->Sector(5);
    Header(a, 0, 0, 3, 2, 0, 40, 0);
    Entry(a, 1, 0x03, 100, 10, 1);
    Entry(a, 2, 0x03, 200, 10, 2);
    std::vector<uint8>& b = dev->Sector(40);
    // Its header is entry 2, as the first table says; drives continue from 3.
    Header(b, 2, 0, 4, 0, 1, 0, 5);
    Entry(b, 0, 0x03, 300, 10, 3);
    Entry(b, 1, 0x03, 400, 10, 4);
    Entry(b, 3, 0x03, 500, 10, 5);
    std::vector<uint8>& mbr = dev->Sector(0);
    mbr[446 + 4] = 0x7F;
    Put32(mbr, 446 + 8, 5);
    mbr[510] = 0x55;
    mbr[511] = 0xAA;

    // The previous header index must be that of the first table's header (0).
    EXPECT_EQ(Names(*dev).size(), 2u);
    b[2 * 16 + 7] = 0;
    const std::vector<std::string> all{"APT Partition (D1:) 100 10x512 m0", "APT Partition (D2:) 200 10x512 m0",
                                       "APT Partition (D3:) 300 10x512 m0", "APT Partition (D4:) 400 10x512 m0",
                                       "APT Partition (D6:) 500 10x512 m0"};
    EXPECT_EQ(Names(*dev), all);
    // A link back to a table already read ends the walk without repeating its partitions.
    Put32(b, 2 * 16 + 8, 5);
    EXPECT_EQ(Names(*dev), all);
    Put32(b, 2 * 16 + 8, 40);
    EXPECT_EQ(Names(*dev), all);

    // Modes 3-6 double the block count: a partition whose count would pass 2^32 is skipped.
    kqrefptr<MemoryBlockDevice> big(new MemoryBlockDevice(0xFFFFFFF0));
    std::vector<uint8>& t = big->Sector(0);
    Header(t, 0, 0, 3, 0, 0, 0, 0);
    Entry(t, 1, 0x02 | 0x08, 16, 0x80000001, 1);
    Entry(t, 2, 0x02 | 0x08, 16, 0x7FFFFFFF, 2);
    EXPECT_EQ(Names(*big), (std::vector<std::string>{"APT Partition (D2:) 16 4294967294x256 m3"}));
}

TEST(PartitionTables, ViewsPackSectorsByMode) {
    kqrefptr<MemoryBlockDevice> dev(new MemoryBlockDevice(1000));
    QVPartitionInfo part{};
    part.mStart = 10;
    part.mBlockCount = 100;
    part.mSectorSize = 256;
    part.mSectorMode = 3;
    part.mSectorCount = 200;
    kqrefptr<QVPartitionDiskView> view(new QVPartitionDiskView(*dev, part));

    std::vector<uint8> a(256, 0xA5), b(256, 0x5A), got(256);
    ASSERT_TRUE(view->WriteVirtualSector(4, a.data(), 256));
    ASSERT_TRUE(view->WriteVirtualSector(5, b.data(), 256));
    const std::vector<uint8>& s = dev->Sector(12);
    EXPECT_EQ(s[200], 0xA5);
    EXPECT_EQ(s[201], 0x5A);
    EXPECT_EQ(view->ReadVirtualSector(4, got.data(), 256), 256u);
    EXPECT_EQ(got, a);
    EXPECT_FALSE(view->WriteVirtualSector(200, a.data(), 256));
    EXPECT_EQ(view->ReadVirtualSector(200, got.data(), 256), 0u);
    EXPECT_EQ(got, std::vector<uint8>(256, 0));
    EXPECT_EQ(view->GetSectorSize(2), 128u);
    EXPECT_EQ(view->GetSectorSize(3), 256u);

    // Mode 1: the even bytes; a write clears the odd ones.
    dev->Sector(20).assign(512, 0xFF);
    part.mSectorMode = 1;
    part.mSectorCount = 100;
    view = new QVPartitionDiskView(*dev, part);
    std::vector<uint8> c(256);
    for (uint32 i = 0; i < 256; ++i)
        c[i] = (uint8)i;
    ASSERT_TRUE(view->WriteVirtualSector(10, c.data(), 256));
    for (uint32 i = 0; i < 256; ++i) {
        ASSERT_EQ(dev->Sector(20)[2 * i], i);
        ASSERT_EQ(dev->Sector(20)[2 * i + 1], 0);
    }

    // Modes 5 and 6: halves of the device sector; mode 4: every fourth byte from k mod 2.
    for (const uint8 mode : {4, 5, 6}) {
        part.mSectorMode = mode;
        part.mSectorSize = mode == 5 ? 256 : 128;
        part.mSectorCount = 200;
        view = new QVPartitionDiskView(*dev, part);
        std::vector<uint8> x(part.mSectorSize, (uint8)(mode * 16 + 1)), y(part.mSectorSize, (uint8)(mode * 16 + 2));
        view->WriteVirtualSector(40, x.data(), part.mSectorSize);
        view->WriteVirtualSector(41, y.data(), part.mSectorSize);
        const std::vector<uint8>& d = dev->Sector(30);
        const uint32 second = mode == 4 ? 1 : 256;
        const uint32 stride = mode == 4 ? 4 : mode == 5 ? 1 : 2;
        EXPECT_EQ(d[0], x[0]) << (int)mode;
        EXPECT_EQ(d[second], y[0]) << (int)mode;
        EXPECT_EQ(d[second + stride * (part.mSectorSize - 1)], y[0]) << (int)mode;
        std::vector<uint8> back(part.mSectorSize);
        view->ReadVirtualSector(41, back.data(), part.mSectorSize);
        EXPECT_EQ(back, y) << (int)mode;
    }

    // A 512-byte partition: one boot sector of 128 bytes.
    part.mSectorMode = 0;
    part.mSectorSize = 512;
    part.mSectorCount = 100;
    view = new QVPartitionDiskView(*dev, part);
    EXPECT_EQ(view->GetSectorSize(0), 128u);
    EXPECT_EQ(view->GetSectorSize(1), 512u);
    EXPECT_EQ(view->GetBootSectorCount(), 1u);

    // Read-only devices give read-only views.
    kqrefptr<MemoryBlockDevice> ro(new MemoryBlockDevice(1000, true));
    view = new QVPartitionDiskView(*ro, part);
    EXPECT_FALSE(view->IsUpdatable());
    EXPECT_EQ(QVTestMessageOf([&] { view->WriteVirtualSector(1, c.data(), 256); }), "Disk image is read-only.");
}

// The adapter's own table, read by the decoder and by file(1).
class ImageAdapter final : public QVBlockDeviceDiskAdapter {
public:
    explicit ImageAdapter(IQVDiskImage* image) : QVBlockDeviceDiskAdapter(100) { SetImage(image); }
    void GetDeviceInfo(QVDeviceInfo&) override {}
};

TEST(PartitionTables, DiskImageAdapterServesATableAndTheImage) {
    IQVDiskImage* raw = nullptr;
    QVCreateDiskImage(720, 3, 128, &raw);
    kqrefptr<IQVDiskImage> image(raw);
    raw->Release();
    std::vector<uint8> data(128);
    for (uint32 i = 0; i < 128; ++i)
        data[i] = (uint8)(i + 1);
    image->WriteVirtualSector(4, data.data(), 128);

    kqrefptr<ImageAdapter> adapter(new ImageAdapter(image));
    EXPECT_EQ(adapter->GetSectorCount(), 728u);
    std::vector<uint8> sectors(512 * 20, 0xEE);
    adapter->ReadSectors(sectors.data(), 0, 20);
    EXPECT_EQ(sectors[450], 0x7F);
    EXPECT_EQ(sectors[458] | sectors[459] << 8, 727);
    EXPECT_EQ(memcmp(&sectors[512 + 1], "APT", 3), 0);
    for (uint32 i = 0; i < 256; ++i) {
        ASSERT_EQ(sectors[512 * 12 + 2 * i], i < 128 ? i + 1 : 0);
        ASSERT_EQ(sectors[512 * 12 + 2 * i + 1], 0);
    }
    EXPECT_EQ(QVTestMessageOf([&] { adapter->WriteSectors(sectors.data(), 0, 1); }), "Image is read-only.");

    kqvector<QVPartitionInfo> parts;
    QVDecodePartitionTable(*adapter, parts);
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(Names(*adapter), (std::vector<std::string>{"APT Partition (D1:) 8 720x512 m0 ro"}));

    QVTestTempDir dir("qvapt");
    QVTestWriteFile(dir / "mbr.bin", std::vector<uint8>(sectors.begin(), sectors.begin() + 512));
    std::string out;
    ASSERT_EQ(QVTestRunCommand("file -s " + (dir / "mbr.bin"), &out), 0);
    EXPECT_NE(out.find("DOS/MBR boot sector"), std::string::npos) << out;
    // sfdisk reads the one partition of type $7F, active, from LBA 1.
    std::vector<uint8> whole(512 * 728, 0);
    adapter->ReadSectors(whole.data(), 0, 728);
    QVTestWriteFile(dir / "disk.img", whole);
    std::string table;
    ASSERT_EQ(QVTestRunCommand("sfdisk --dump " + (dir / "disk.img") + " 2>&1", &table), 0) << table;
    table.erase(std::remove(table.begin(), table.end(), ' '), table.end());
    EXPECT_NE(table.find("disk.img1:start=1,size=727,type=7f,bootable"), std::string::npos) << table;

    // The PC layout read independently: status, type, start and length of the four entries.
    out.clear();
    ASSERT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) +
                                   " -c \"import struct,sys; d=open(sys.argv[1],'rb').read(); "
                                   "print([struct.unpack_from('<B3xB3xII', d, 446 + 16 * i) for i in range(4)], "
                                   "d[510:].hex())\" " +
                                   (dir / "mbr.bin"),
                               &out),
              0);
    EXPECT_EQ(out, "[(128, 127, 1, 727), (0, 0, 0, 0), (0, 0, 0, 0), (0, 0, 0, 0)] 55aa\n");
}

}  // namespace diskpartition_test

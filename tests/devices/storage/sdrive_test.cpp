// The SDrive and the SIO2SD on the real serial bus: command frames from a scripted computer,
// replies byte by byte as POKEY receives them. The SDrive reads and writes sectors of a card
// image made by mkfs.vfat and mcopy (compared with dd) and switches to its high speed with the
// retry of a refused frame; the SIO2SD answers with its fixed records.
#include <core/checksum.h>
#include <core/deviceblock.h>
#include <core/devicedefinitions.h>
#include <core/propertyset.h>
#include <devices/storage/harddisk.h>
#include <devices/storage/sdrive.h>
#include <devices/storage/sio2sd.h>
#include <devices/storage/storagedevices.h>
#include <support/fakeindicators.h>
#include <support/siobench.h>
#include <support/testfiles.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sdrive_test {

std::vector<uint8> WithChecksum(std::vector<uint8> v) {
    v.push_back(QVComputeSIOChecksum(v.data(), v.size()));
    return v;
}

template<class T>
kqrefptr<T> MakeDevice(const char* tag) {
    QVBindStorageDeviceFactories();
    IQVDevice* device = nullptr;
    EXPECT_TRUE(QVGetBuiltInDeviceDefinition(tag)->mpFactory(QVPropertySet(), &device));
    kqrefptr<T> result(static_cast<T*>(device));
    device->Release();
    return result;
}

// One command on the bus: the frame at the given bit time (retried once when the device let it
// pass, as the OS retries), the computer's data frame after the device's ACK, and every byte
// the computer receives.
struct Exchange {
    SIOBench& b;
    uint64 mStart = 1000;

    std::vector<uint8> Run(uint8 device, uint8 command, uint8 aux1, uint8 aux2, const std::vector<uint8>& data = {},
                           uint32 cyclesPerBit = 93) {
        return b.Exchange(mStart, device, command, aux1, aux2, data, cyclesPerBit);
    }
};

std::vector<uint8> Reply(std::initializer_list<uint8> head, const std::vector<uint8>& data = {}) {
    std::vector<uint8> v(head);
    if (!data.empty()) {
        const std::vector<uint8> d = WithChecksum(data);
        v.insert(v.end(), d.begin(), d.end());
    }
    return v;
}

std::vector<uint8> Dd(const QVTestTempDir& dir, const std::string& img, uint32 sector) {
    const std::string out = dir / ("s" + std::to_string(sector));
    EXPECT_EQ(QVTestRunCommand("dd if=" + img + " of=" + out + " bs=512 skip=" + std::to_string(sector) +
                               " count=1 status=none"),
              0);
    return QVTestReadFile(out);
}

TEST(SDrive, SectorsOfACardImage) {
    if (QVTestRunCommand("command -v mkfs.vfat mcopy >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "mkfs.vfat or mcopy is not installed (scripts/setup.sh adds dosfstools and mtools)";
    QVTestTempDir dir;
    const std::string img = dir / "card.img";
    ASSERT_EQ(QVTestRunCommand("mkfs.vfat -C -F 16 -s 1 -n SDRIVE " + img + " 4096 >/dev/null 2>&1"), 0);
    ASSERT_EQ(QVTestRunCommand("seq 1 20000 > " + (dir / "n.txt") + " && mcopy -i " + img + " " + (dir / "n.txt") +
                               " ::N.TXT"),
              0);
    const uint32 sectors = 8192;

    SIOBench b;
    FakeIndicatorManager indicators;
    kqrefptr<QVSDriveEmulator> d = MakeDevice<QVSDriveEmulator>("sdrive");
    d->InitIndicators(&indicators);
    d->InitSIO(&b.mBus);
    d->Init();
    d->ColdReset();
    Exchange x{b};

    // No card: a read is an error with the 512 bytes of the buffer (zeros after a reset).
    EXPECT_EQ(x.Run(0x71, 0xDE, 0, 0), Reply({0x41, 0x45}, std::vector<uint8>(512, 0)));

    QVPropertySet settings;
    settings.SetString("path", std::wstring(img.begin(), img.end()).c_str());
    settings.SetBool("write_enabled", true);
    IQVDevice* raw = nullptr;
    ASSERT_TRUE(QVCreateDeviceHardDisk(settings, &raw));
    kqrefptr<IQVDevice> card(raw);
    raw->Release();
    auto* parent = static_cast<IQVDeviceParent*>(d->AsInterface(IQVDeviceParent::kTypeID));
    ASSERT_NE(parent, nullptr);
    EXPECT_STREQ(parent->GetDeviceBusById(0)->GetBusTag(), "sdbus");
    parent->GetDeviceBusById(0)->AddChildDevice(card.get());

    // Set sector (little-endian), read it; any of the four ids.
    const uint32 dataSector = 300;
    EXPECT_EQ(x.Run(0x72, 0xDD, 0, 0, WithChecksum({(uint8)dataSector, (uint8)(dataSector >> 8), 0, 0})),
              (std::vector<uint8>{0x41, 0x41, 0x43}));
    EXPECT_EQ(d->GetCurrentSector(), dataSector);
    EXPECT_EQ(x.Run(0x74, 0xDE, 0, 0), Reply({0x41, 0x43}, Dd(dir, img, dataSector)));
    EXPECT_TRUE(x.Run(0x75, 0xDE, 0, 0).empty()) << "not one of its ids";
    EXPECT_EQ(indicators.Count("SetIDEActivity(0,300)"), 1u);

    // Write a sector, compare with dd.
    std::vector<uint8> data(512);
    for (uint32 i = 0; i < 512; ++i)
        data[i] = (uint8)(i * 5 + 1);
    EXPECT_EQ(x.Run(0x71, 0xDD, 0, 0, WithChecksum({0x10, 0, 0, 0})), (std::vector<uint8>{0x41, 0x41, 0x43}));
    EXPECT_EQ(x.Run(0x71, 0xDF, 0, 0, WithChecksum(data)), (std::vector<uint8>{0x41, 0x41, 0x43}));
    static_cast<IQVBlockDevice*>(card->AsInterface(IQVBlockDevice::kTypeID))->Flush();
    EXPECT_EQ(Dd(dir, img, 0x10), data);
    EXPECT_EQ(indicators.Count("SetIDEActivity(1,16)"), 1u);

    // Past the end: errors; a read sends the buffer as it was (the last sector read).
    EXPECT_EQ(x.Run(0x71, 0xDD, 0, 0, WithChecksum({0x00, 0x20, 0, 0})), (std::vector<uint8>{0x41, 0x41, 0x43}));
    EXPECT_EQ(d->GetCurrentSector(), sectors);
    EXPECT_EQ(x.Run(0x71, 0xDE, 0, 0), Reply({0x41, 0x45}, Dd(dir, img, dataSector)));
    EXPECT_EQ(x.Run(0x71, 0xDF, 0, 0, WithChecksum(data)), (std::vector<uint8>{0x41, 0x41, 0x45}));
    EXPECT_TRUE(x.Run(0x71, 0x53, 0, 0).empty()) << "other commands are not its own";

    parent->GetDeviceBusById(0)->RemoveChildDevice(card.get());
    EXPECT_EQ(x.Run(0x71, 0xDD, 0, 0, WithChecksum({1, 0, 0, 0})), (std::vector<uint8>{0x41, 0x41, 0x43}));
    EXPECT_EQ(x.Run(0x71, 0xDE, 0, 0), Reply({0x41, 0x45}, Dd(dir, img, dataSector))) << "no card";
    d->Shutdown();
}

TEST(SDrive, HighSpeedWindow) {
    SIOBench b;
    kqrefptr<QVSDriveEmulator> d = MakeDevice<QVSDriveEmulator>("sdrive");
    d->InitSIO(&b.mBus);
    d->Init();
    d->ColdReset();
    Exchange x{b};
    const std::vector<uint8> setSector = WithChecksum({1, 0, 0, 0});
    const std::vector<uint8> ok = {0x41, 0x41, 0x43};

    EXPECT_EQ(x.Run(0x71, 0xC1, 250, 0), (std::vector<uint8>{0x4E})) << "index above 249";
    // High speed off: a fast frame is ignored, and so is its retry.
    EXPECT_TRUE(x.Run(0x71, 0xDD, 0, 0, setSector, 30).empty());
    EXPECT_TRUE(x.Run(0x71, 0xDD, 0, 0, setSector, 30).empty());
    EXPECT_FALSE(d->IsHighSpeedActive());

    // Index 8: 15 x 1.95 = 29.25 and 15 x 2.05 = 30.75 round to a window of 29-31 cycles a bit.
    EXPECT_TRUE(x.Run(0x71, 0xC1, 8, 0).empty()) << "no reply to the speed command";
    EXPECT_TRUE(x.Run(0x71, 0xDD, 0, 0, setSector, 30).empty()) << "the first fast frame switches";
    EXPECT_TRUE(d->IsHighSpeedActive());
    const size_t from = b.mPokey.mReceived.size();
    EXPECT_EQ(x.Run(0x71, 0xDD, 0, 0, setSector, 30), ok) << "the retry is accepted";
    const std::vector<SIOBenchByte> got = b.Received(from);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[2].mCycle - got[1].mCycle, 450u + 300u) << "Complete at 300 cycles a byte";
    EXPECT_EQ(d->GetCurrentSector(), 1u);
    EXPECT_TRUE(x.Run(0x71, 0xDD, 0, 0, setSector, 33).empty()) << "outside the window: back to normal";
    EXPECT_FALSE(d->IsHighSpeedActive());
    EXPECT_EQ(x.Run(0x71, 0xDD, 0, 0, setSector), ok);

    // Index 40 is the standard divisor: high speed disabled again.
    EXPECT_TRUE(x.Run(0x71, 0xC1, 40, 0).empty());
    EXPECT_TRUE(x.Run(0x71, 0xDD, 0, 0, setSector, 30).empty());
    EXPECT_FALSE(d->IsHighSpeedActive());
    d->Shutdown();
}

TEST(SIO2SD, FixedReplies) {
    SIOBench b;
    kqrefptr<QVSIO2SDEmulator> d = MakeDevice<QVSIO2SDEmulator>("sio2sd");
    d->InitSIO(&b.mBus);
    d->Init();
    d->ColdReset();
    Exchange x{b};

    std::vector<uint8> blank(54, 0);
    std::fill(blank.begin(), blank.begin() + 39, 0x20);
    std::vector<uint8> four;
    for (int i = 0; i < 4; ++i)
        four.insert(four.end(), blank.begin(), blank.end());
    std::vector<uint8> path(54, 0x20);
    path[0] = 0x5C;

    struct Row {
        uint8 command, aux2;
        std::vector<uint8> reply;
    };
    const Row rows[] = {
        {0x00, 0, Reply({0x41, 0x43}, {0x01})},
        {0x01, 0, Reply({0x41, 0x43}, blank)},
        {0x01, 1, Reply({0x41, 0x43}, blank)},
        {0x01, 5, {0x4E}},
        {0x04, 2, Reply({0x41, 0x43}, std::vector<uint8>(108, 0))},
        {0x04, 7, {0x4E}},
        {0x07, 0, {0x41, 0x43}},
        {0x08, 0, Reply({0x41, 0x43}, path)},
        {0x0A, 0, Reply({0x41, 0x43}, {0, 0})},
        {0x11, 0, Reply({0x41, 0x43}, {0x31})},
        {0x14, 0, Reply({0x41, 0x43}, std::vector<uint8>(15, 0))},
        {0x30, 0, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.command);
        EXPECT_EQ(x.Run(0x72, row.command, 0, row.aux2), row.reply);
    }
    EXPECT_TRUE(x.Run(0x71, 0x00, 0, 0).empty()) << "only $72";
    EXPECT_TRUE(x.Run(0x72, 0x00, 0, 0, {}, 30).empty()) << "frames off the standard rate are ignored";

    // Commands that take data: $09 16 bytes, $20 39 bytes, acknowledged and completed.
    EXPECT_EQ(x.Run(0x72, 0x09, 0, 0, WithChecksum(std::vector<uint8>(16, 0x33))),
              (std::vector<uint8>{0x41, 0x41, 0x43}));
    EXPECT_EQ(x.Run(0x72, 0x20, 0, 0, WithChecksum(std::vector<uint8>(39, 0x44))),
              (std::vector<uint8>{0x41, 0x41, 0x43}));

    // aux2 bit 7: the reply at high speed (index 6: 26 cycles a bit, 260 a byte).
    const size_t from = b.mPokey.mReceived.size();
    EXPECT_EQ(x.Run(0x72, 0x01, 0, 0x84), Reply({0x41, 0x43}, four));
    const std::vector<SIOBenchByte> got = b.Received(from);
    ASSERT_GT(got.size(), 10u);
    EXPECT_EQ(got[5].mCycle - got[4].mCycle, 260u);
    d->Shutdown();
}

}  // namespace sdrive_test

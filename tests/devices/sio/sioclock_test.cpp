// The serial-bus real-time clock: command frames on the SIO bench with the host time pinned,
// every reply byte as POKEY receives it, and a boot-sector client reading both replies through
// SIOV on the built-in OS.
#include "support/ciomachine.h"
#include "support/osmachine.h"
#include "support/siobench.h"
#include "support/testfiles.h"
#include "support/testpaths.h"

#include <core/checksum.h>
#include <core/devicedefinitions.h>
#include <core/devicemanager.h>
#include <core/propertyset.h>
#include <devices/sio/sioclock.h>
#include <devices/sio/siodevices.h>
#include <machine/simulator.h>

#include <gtest/gtest.h>

#include <vector>

namespace sioclock_test {

using Bytes = std::vector<uint8>;

// Sets the six fields that the clock's replies are checked for. The year is given in full; the
// tests show the device reducing it to two digits.
KQExpandedDate At(uint32 year, uint8 month, uint8 day, uint8 hour, uint8 minute, uint8 second) {
    KQExpandedDate d;
    d.mYear = year;
    d.mMonth = month;
    d.mDay = day;
    d.mHour = hour;
    d.mMinute = minute;
    d.mSecond = second;
    return d;
}

// ACK, Complete, the data and its checksum.
Bytes Reply(Bytes data) {
    Bytes v{0x41, 0x43};
    v.insert(v.end(), data.begin(), data.end());
    // The checksum covers the data alone, so six bytes of time make a reply of 9 and a 128-byte
    // block one of 131.
    v.push_back(QVComputeSIOChecksum(data.data(), data.size()));
    return v;
}

// Pads with zeros to 128 bytes, so a test lists just the leading bytes and still checks that the
// rest of the block is zero.
Bytes BCDBlock(Bytes head) {
    head.resize(128, 0);
    return head;
}

class SIOClockTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The function reads mTime at the moment of each call, so a test can change the time after
        // the clock is on the bus.
        mClock.SetTimeSource([this] { return mTime; });
        mClock.InitSIO(&mBench.mBus);
    }
    void TearDown() override { mClock.Shutdown(); }

    Bytes Run(uint8 device, uint8 command, uint8 aux1, uint8 aux2) {
        return mBench.Exchange(mStart, device, command, aux1, aux2);
    }

    SIOBench mBench;
    QVDeviceSIOClock mClock;
    KQExpandedDate mTime = At(2024, 3, 1, 9, 5, 7);
    uint64 mStart = 1000;
};

TEST_F(SIOClockTest, AnswersOnlyItsCommands) {
    // Day, month, year within the century, hour, minute, second as plain binary: the year 2024
    // gives 24 = 0x18.
    const Bytes binary = Reply({0x01, 0x03, 0x18, 0x09, 0x05, 0x07});
    // The time follows the first byte in the opposite order, seconds first, with two decimal
    // digits to a byte: the year is 0x24 here, not 0x18.
    const Bytes bcd = Reply(BCDBlock({0x06, 0x07, 0x05, 0x09, 0x01, 0x03, 0x24, 0xFF}));
    // Device 0x45 answers only when both aux bytes match, while 0x46 and 0x70 accept any values. A
    // frame that does not fit must get silence, not a NAK, since it may be meant for another
    // device.
    struct Case {
        uint8 device, command, aux1, aux2;
        const Bytes* reply;  // null: not answered
    } cases[] = {
        {0x45, 0x93, 0xEE, 0xA0, &binary}, {0x45, 0x93, 0xEE, 0xA1, nullptr}, {0x45, 0x93, 0x00, 0xA0, nullptr},
        {0x46, 0x93, 0x00, 0x00, &binary}, {0x46, 0x93, 0x12, 0x34, &binary}, {0x46, 0x92, 0x00, 0x00, nullptr},
        {0x70, 0x02, 0x00, 0x00, &bcd},    {0x70, 0x02, 0x55, 0xAA, &bcd},    {0x70, 0x03, 0x00, 0x00, nullptr},
        {0x47, 0x93, 0xEE, 0xA0, nullptr}, {0x31, 0x52, 0x01, 0x00, nullptr},
    };
    for (const Case& c : cases) {
        const Bytes r = Run(c.device, c.command, c.aux1, c.aux2);
        if (c.reply)
            EXPECT_EQ(r, *c.reply) << std::hex << (int)c.device << " " << (int)c.command << " " << (int)c.aux1;
        else
            EXPECT_TRUE(r.empty()) << std::hex << (int)c.device << " " << (int)c.command << " " << (int)c.aux1;
    }
}

TEST_F(SIOClockTest, ReadsTheTimeAtEachCommand) {
    // The years check the reduction modulo 100: 1999 gives 99, 2000 gives 0 and 2107 gives 7.
    // Minute 40 is 40 in the binary reply but 0x40 in the other.
    struct Case {
        KQExpandedDate time;
        Bytes binary;
        Bytes bcd;
    } cases[] = {
        {At(1999, 12, 31, 23, 59, 58), {31, 12, 99, 23, 59, 58}, {0x06, 0x58, 0x59, 0x23, 0x31, 0x12, 0x99, 0xFF}},
        {At(2000, 1, 2, 0, 0, 0), {2, 1, 0, 0, 0, 0}, {0x06, 0x00, 0x00, 0x00, 0x02, 0x01, 0x00, 0xFF}},
        {At(2107, 10, 19, 13, 40, 9), {19, 10, 7, 13, 40, 9}, {0x06, 0x09, 0x40, 0x13, 0x19, 0x10, 0x07, 0xFF}},
    };
    for (const Case& c : cases) {
        // Changed between commands without touching the device, so a time kept from an earlier
        // command would fail.
        mTime = c.time;
        EXPECT_EQ(Run(0x46, 0x93, 0, 0), Reply(c.binary)) << c.time.mYear;
        EXPECT_EQ(Run(0x70, 0x02, 0, 0), Reply(BCDBlock(c.bcd))) << c.time.mYear;
    }
}

// The reply goes at the bus's own rate: the data bytes evenly spaced, as a plain device's.
TEST_F(SIOClockTest, RepliesAtTheDefaultRate) {
    const size_t from = mBench.mPokey.mReceived.size();
    ASSERT_EQ(Run(0x70, 0x02, 0, 0).size(), 131u);
    const std::vector<SIOBenchByte> bytes = mBench.Received(from);
    // Bytes 0 and 1 are ACK and Complete, so this is the distance between the first two data
    // bytes. Ten bits of 93 cycles make 930, the lower limit below.
    const uint64 gap = bytes[3].mCycle - bytes[2].mCycle;
    EXPECT_GE(gap, 930u);
    EXPECT_LE(gap, 1000u);
    for (size_t i = 3; i < bytes.size(); ++i)
        EXPECT_EQ(bytes[i].mCycle - bytes[i - 1].mCycle, gap) << i;
}

// The device is never put on a bus here; its definition and interfaces must be available without
// one.
TEST(SIOClock, DefinitionAndSaveStates) {
    QVDeviceSIOClock clock;
    QVDeviceInfo info;
    clock.GetDeviceInfo(info);
    ASSERT_TRUE(info.mpDef);
    EXPECT_STREQ(info.mpDef->mpTag, "sioclock");
    EXPECT_EQ(info.mpDef->mpConfigTag, nullptr);
    EXPECT_STREQ(info.mpDef->mpName, L"SIO Real-Time Clock");
    EXPECT_TRUE(clock.IsSaveStateAgnostic());
    EXPECT_NE(clock.AsInterface(kQVDeviceIID_SIO), nullptr);
}

// A program on the built-in OS reads both replies through SIOV from the device made by kind.
TEST(SIOClockMachine, ProgramReadsTheClockThroughSIOV) {
    QVTestBusFactory factory;
    auto machine = QVTestMakeBuiltInOSMachine(factory);
    ASSERT_TRUE(machine && factory.mpBus);
    QVBindSIODeviceFactories();
    QVDeviceManager& devices = *machine->Sim().GetDeviceManager();
    QVRegisterDevices(devices);
    IQVDevice* device = devices.AddDevice("sioclock", QVPropertySet(), false);
    ASSERT_TRUE(device);
    // The cast relies on the tag making this class. The time is pinned before the reset, so the
    // program cannot read the host's clock.
    static_cast<QVDeviceSIOClock*>(device)->SetTimeSource([] { return At(2024, 3, 1, 9, 5, 7); });
    machine->Sim().ColdReset();

    const std::vector<uint8> sectors = QVTestReadFile(QVTestBuildPath("tests/roms/sioclient.rom"));
    // Two boot sectors of 128 bytes.
    ASSERT_EQ(sectors.size(), 256u);
    {
        // The drive exists only within this block, so it is gone before the results are checked
        // and the clock is removed.
        const auto drive = QVTestBootDrive(*factory.mpBus, sectors);
        // The limit is generous because one of the program's requests goes unanswered and has to
        // time out in the OS first.
        for (int frame = 0; frame < 3000 && machine->Peek(0x600) != 0x42; ++frame)
            machine->RunFrames(1);
    }
    ASSERT_EQ(machine->Peek(0x600), 0x42);
    // The three requests that the clock answers end with SIO status 1, success.
    EXPECT_EQ(machine->Peek(0x601), 1);
    EXPECT_EQ(machine->Peek(0x602), 1);
    EXPECT_EQ(machine->Peek(0x603), 1);
    EXPECT_EQ(machine->Peek(0x604), 0x8A) << "timeout: not for the clock";
    const Bytes binary{0x01, 0x03, 0x18, 0x09, 0x05, 0x07};
    const Bytes bcd = BCDBlock({0x06, 0x07, 0x05, 0x09, 0x01, 0x03, 0x24, 0xFF});
    // The program keeps two binary replies, at $0620 and $0630; both must hold the same six bytes.
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(machine->Peek((uint16)(0x620 + i)), binary[i]) << i;
        EXPECT_EQ(machine->Peek((uint16)(0x630 + i)), binary[i]) << i;
    }
    for (size_t i = 0; i < 128; ++i)
        EXPECT_EQ(machine->Peek((uint16)(0x3400 + i)), bcd[i]) << i;
    devices.RemoveDevice(device);
    // Removing the device leaves the global factory binding in place, so it is cleared separately.
    QVBindDeviceFactory("sioclock", nullptr);
}

}  // namespace sioclock_test

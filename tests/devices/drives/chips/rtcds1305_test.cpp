// The DS1305-type clock driven pin by pin with either clock polarity: the time read at a pinned
// host time, setting it (with the century, midnight and the day counter), 12-hour mode, write
// protection, the stopped oscillator, burst wrap in both areas, read-only registers, the status
// dump and the 114-byte image.
#include "rtctesthelpers.h"

#include <devices/drives/chips/rtcds1305.h>

#include <gtest/gtest.h>

#include <random>

namespace rtcds1305_test {

// A three-wire SPI host with CPHA 1: the leading edge (away from the idle level) brings the
// chip's next output bit, the trailing edge latches the host's.
struct DS1305Host {
    DS1305Host(QVRTCDS1305Emulator& chip, bool idleHigh) : mChip(chip), mIdle(idleHigh) {}

    uint8 Byte(uint8 out) {
        uint8 in = 0;
        for (int i = 7; i >= 0; --i) {
            const bool d = (out >> i & 1) != 0;
            mChip.WriteState(true, !mIdle, d);
            in = (uint8)(in << 1 | (mChip.ReadState() ? 1 : 0));
            mChip.WriteState(true, mIdle, d);
        }
        return in;
    }

    std::vector<uint8> Read(uint8 address, size_t count) {
        mChip.WriteState(true, mIdle, false);
        Byte(address);
        std::vector<uint8> in;
        for (size_t i = 0; i < count; ++i)
            in.push_back(Byte(0));
        mChip.WriteState(false, mIdle, false);
        return in;
    }

    void Write(uint8 address, std::initializer_list<uint8> data) {
        mChip.WriteState(true, mIdle, false);
        Byte((uint8)(address | 0x80));
        for (uint8 b : data)
            Byte(b);
        mChip.WriteState(false, mIdle, false);
    }

    QVRTCDS1305Emulator& mChip;
    bool mIdle;
};

class DS1305 : public testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        mChip.SetHostTimeFn(mClock.Fn());
        mChip.Init();
    }

    RTCTestHostClock mClock;
    QVRTCDS1305Emulator mChip;
    DS1305Host mHost{mChip, GetParam()};
};

INSTANTIATE_TEST_SUITE_P(Polarity, DS1305, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Cpol1" : "Cpol0"; });

TEST_P(DS1305, ReadsTheHostTimeInBCD) {
    // 2026-12-18 01:39:29, Friday = day 6 counting Sunday as 1.
    EXPECT_EQ(mHost.Read(0x00, 7), (std::vector<uint8>{0x29, 0x39, 0x01, 0x06, 0x18, 0x12, 0x26}));
    EXPECT_EQ(mHost.Read(0x0F, 3), (std::vector<uint8>{0x00, 0x00, 0x00}));
    EXPECT_TRUE(mChip.ReadState());
}

TEST_P(DS1305, SetTimeRunsOnThroughMidnightAndTheCentury) {
    // 2099-12-31 23:59:58, day 3 as the program counts; three seconds later: 2100-01-01 00:00:01.
    mHost.Write(0x00, {0x58, 0x59, 0x23, 0x03, 0x31, 0x12, 0x99});
    EXPECT_EQ(mHost.Read(0x00, 7), (std::vector<uint8>{0x58, 0x59, 0x23, 0x03, 0x31, 0x12, 0x99}));
    mClock.mNow += 3000;
    EXPECT_EQ(mHost.Read(0x00, 7), (std::vector<uint8>{0x01, 0x00, 0x00, 0x04, 0x01, 0x01, 0x00}));

    // A date is taken whole at the end of the transfer: 29 February before a leap year.
    mHost.Write(0x04, {0x29, 0x02, 0x24});
    EXPECT_EQ(mHost.Read(0x04, 3), (std::vector<uint8>{0x29, 0x02, 0x24}));

    // One register alone leaves the others running.
    mHost.Write(0x01, {0x30});
    EXPECT_EQ(mHost.Read(0x00, 4), (std::vector<uint8>{0x01, 0x30, 0x00, 0x04}));
}

TEST_P(DS1305, TwelveHourModeCarriesPmAndMidnight) {
    mHost.Write(0x00, {0x00, 0x59, 0x40 | 0x20 | 0x11});  // 11:59 PM
    EXPECT_EQ(mHost.Read(0x02, 1)[0], 0x71);
    mClock.mNow += 60 * 1000;
    EXPECT_EQ(mHost.Read(0x01, 2), (std::vector<uint8>{0x00, 0x52}));  // 12:00 AM
    mClock.mNow += 12 * 3600 * 1000;
    EXPECT_EQ(mHost.Read(0x02, 1)[0], 0x72);  // 12:00 PM
    mHost.Write(0x02, {0x13});                // back to 24-hour mode
    EXPECT_EQ(mHost.Read(0x02, 1)[0], 0x13);
}

TEST_P(DS1305, WriteProtectBlocksEverythingButItself) {
    mHost.Write(0x20, {0x11});
    mHost.Write(0x0F, {QVRTCDS1305Emulator::kControlWP});
    mHost.Write(0x20, {0x22});
    mHost.Write(0x00, {0x00});
    mHost.Write(0x0F, {0x40 | 0x80 | 0x07});  // EOSC and the interrupt bits stay as they were
    EXPECT_EQ(mHost.Read(0x20, 1)[0], 0x11);
    EXPECT_EQ(mHost.Read(0x00, 1)[0], 0x29);
    EXPECT_EQ(mHost.Read(0x0F, 1)[0], 0x40);
    mHost.Write(0x0F, {0x00});
    mHost.Write(0x20, {0x22});
    EXPECT_EQ(mHost.Read(0x20, 1)[0], 0x22);
}

TEST_P(DS1305, AStoppedOscillatorHoldsTheTime) {
    mHost.Write(0x0F, {QVRTCDS1305Emulator::kControlEOSC});
    mClock.mNow += 10 * 1000;
    EXPECT_EQ(mHost.Read(0x00, 1)[0], 0x29);
    mHost.Write(0x0F, {0x00});
    mClock.mNow += 2 * 1000;
    EXPECT_EQ(mHost.Read(0x00, 1)[0], 0x31);
}

TEST_P(DS1305, BurstsWrapWithinTheRegistersAndWithinTheRAM) {
    EXPECT_EQ(mHost.Read(0x1E, 4), (std::vector<uint8>{0x00, 0x00, 0x29, 0x39}));
    mHost.Write(0x7E, {0xA1, 0xA2, 0xA3});
    EXPECT_EQ(mHost.Read(0x7F, 2), (std::vector<uint8>{0xA2, 0xA3}));
    EXPECT_EQ(mHost.Read(0x7E, 1)[0], 0xA1);

    // Status and the reserved registers do not take writes; unused control bits read 0.
    mHost.Write(0x0F, {0xFF & ~0x80 & ~0x40, 0x03, 0xA5, 0x77});
    EXPECT_EQ(mHost.Read(0x0F, 4), (std::vector<uint8>{0x07, 0x00, 0xA5, 0x00}));
}

TEST_P(DS1305, ColdResetAbandonsATransfer) {
    mChip.WriteState(true, GetParam(), false);
    mHost.Byte(0x80 | 0x20);
    mChip.ColdReset();
    mHost.Write(0x21, {0x5A});  // a fresh transfer: the address byte comes first again
    EXPECT_EQ(mHost.Read(0x20, 2), (std::vector<uint8>{0x00, 0x5A}));
}

TEST(DS1305Image, SaveOfLoadGivesTheImageBackOutsideTheTime) {
    RTCTestHostClock clock;
    std::mt19937 random(1305);
    for (int round = 0; round < 50; ++round) {
        uint8 image[QVRTCDS1305Emulator::kImageSize];
        for (uint8& b : image)
            b = (uint8)random();
        image[0x0F] &= ~QVRTCDS1305Emulator::kControlEOSC;
        QVRTCDS1305Emulator chip;
        chip.SetHostTimeFn(clock.Fn());
        chip.Init();
        chip.Load(image);
        uint8 saved[QVRTCDS1305Emulator::kImageSize];
        chip.Save(saved);
        EXPECT_EQ(std::vector<uint8>(saved + 7, saved + sizeof saved), std::vector<uint8>(image + 7, image + sizeof image));
        // The time bytes are the running time, in the image's hour mode.
        const bool twelve = (image[2] & 0x40) != 0;
        EXPECT_EQ(std::vector<uint8>(saved, saved + 7),
                  (std::vector<uint8>{0x29, 0x39, (uint8)(twelve ? 0x41 : 0x01), 0x06, 0x18, 0x12, 0x26}));
        EXPECT_EQ(chip.DebugReadRegister(0x20 + 5), image[0x12 + 5]);
    }
}

TEST(DS1305Image, AStoppedImageFreezesAndTheDumpShowsTheRegisters) {
    RTCTestHostClock clock;
    QVRTCDS1305Emulator chip;
    chip.SetHostTimeFn(clock.Fn());
    chip.Init();
    uint8 image[QVRTCDS1305Emulator::kImageSize] = {};
    image[0x0F] = 0x80;
    image[0x12] = 0xC3;
    chip.Load(image);
    clock.mNow += 5000;
    EXPECT_EQ(chip.DebugReadRegister(0), 0x29);

    RTCTestConsole console;
    chip.DumpStatus(console);
    const std::string text = console.Text();
    EXPECT_NE(text.find("2026-12-18 01:39:29"), std::string::npos) << text;
    EXPECT_NE(text.find("oscillator stopped"), std::string::npos) << text;
    EXPECT_NE(text.find("RAM $20:    C3 00"), std::string::npos) << text;
}

}  // namespace rtcds1305_test

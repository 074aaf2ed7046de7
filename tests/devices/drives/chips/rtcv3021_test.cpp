// The V3021-type clock through its one-bit line, LSB first: the clock copied into RAM at a pinned
// host time, a time set through RAM running on over the century, the saved copy following only
// completed writes, reads bringing the line back in step, and the 10-byte image.
#include "rtctesthelpers.h"

#include <devices/drives/chips/rtcv3021.h>

#include <gtest/gtest.h>

#include <random>

namespace rtcv3021_test {

struct V3021Host {
    void Address(uint8 a) {
        for (int i = 0; i < 4; ++i)
            mChip.WriteBit((a >> i & 1) != 0);
    }
    void Write(uint8 reg, uint8 value) {
        Address(reg);
        for (int i = 0; i < 8; ++i)
            mChip.WriteBit((value >> i & 1) != 0);
    }
    uint8 Read(uint8 reg) {
        Address(reg);
        uint8 v = 0;
        for (int i = 0; i < 8; ++i) {
            const bool debug = mChip.DebugReadBit();
            const bool bit = mChip.ReadBit();
            EXPECT_EQ(debug, bit);
            v |= (uint8)(bit ? 1 << i : 0);
        }
        return v;
    }
    std::vector<uint8> ReadTime() {
        Address(0x0F);
        std::vector<uint8> regs;
        for (uint8 r = 2; r < 10; ++r)
            regs.push_back(Read(r));
        return regs;
    }
    std::vector<uint8> Image(bool saved) {
        uint8 image[QVRTCV3021Emulator::kImageSize];
        mChip.Save(image, saved);
        return {image, image + sizeof image};
    }

    V3021Host() { mChip.SetHostTimeFn(mClock.Fn()); }

    RTCTestHostClock mClock;
    QVRTCV3021Emulator mChip;
};

TEST(V3021, ClockToRAMGivesTheHostTimeInBCD) {
    V3021Host h;
    EXPECT_EQ(h.Read(2), 0x00);  // RAM, not the clock, until the copy command
    // 2026-12-18 01:39:29, Friday = 5 counting Monday as 1, week 50 counted from the first Monday.
    EXPECT_EQ(h.ReadTime(), (std::vector<uint8>{0x29, 0x39, 0x01, 0x18, 0x12, 0x26, 0x05, 0x50}));
}

TEST(V3021, RAMToClockSetsATimeThatRunsOn) {
    V3021Host h;
    // 2099-12-31 23:59:58, weekday 3, week 52; three seconds later it is 2100-01-01 00:00:01.
    const uint8 set[] = {0x58, 0x59, 0x23, 0x31, 0x12, 0x99, 0x03, 0x52};
    for (uint8 r = 2; r < 10; ++r)
        h.Write(r, set[r - 2]);
    h.Address(0x0E);
    h.mClock.mNow += 3000;
    EXPECT_EQ(h.ReadTime(), (std::vector<uint8>{0x01, 0x00, 0x00, 0x01, 0x01, 0x00, 0x04, 0x00}));
}

TEST(V3021, TheSavedCopyFollowsOnlyCompletedWrites) {
    V3021Host h;
    h.Write(0, 0x12);
    h.Write(9, 0x34);
    h.Address(0x0F);  // the copy command changes the working registers only
    EXPECT_EQ(h.Image(false), (std::vector<uint8>{0x12, 0, 0x29, 0x39, 0x01, 0x18, 0x12, 0x26, 0x05, 0x50}));
    EXPECT_EQ(h.Image(true), (std::vector<uint8>{0x12, 0, 0, 0, 0, 0, 0, 0, 0, 0x34}));

    // A byte of which only part was written does not store: three bits, then reads.
    h.Address(1);
    for (int i = 0; i < 3; ++i)
        h.mChip.WriteBit(true);
    for (int i = 0; i < 5; ++i)
        h.mChip.ReadBit();
    EXPECT_EQ(h.Image(false)[1], 0x00);
    EXPECT_EQ(h.Image(true)[1], 0x00);

    h.mChip.Restore();
    EXPECT_EQ(h.Image(false), h.Image(true));
}

TEST(V3021, ReadsBringAStrayTransferBackInStep) {
    V3021Host h;
    h.Write(3, 0x45);
    h.Address(3);
    h.mChip.WriteBit(false);  // a transfer cut short three bits into its data
    h.mChip.WriteBit(false);
    h.mChip.WriteBit(false);
    // Five reads end the byte, four more read as address $F: a copy of the clock, no data.
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(h.mChip.ReadBit(), i >= 5 || (0x45 >> (3 + i) & 1) != 0) << i;
    EXPECT_EQ(h.Read(3), 0x39);
}

TEST(V3021, SaveOfLoadGivesTheImageBack) {
    std::mt19937 random(3021);
    for (int round = 0; round < 50; ++round) {
        V3021Host h;
        uint8 image[QVRTCV3021Emulator::kImageSize];
        for (uint8& b : image)
            b = (uint8)random();
        h.mChip.Load(image);
        const std::vector<uint8> expected(image, image + sizeof image);
        EXPECT_EQ(h.Image(false), expected);
        EXPECT_EQ(h.Image(true), expected);
        EXPECT_EQ(h.Read(4), image[4]);  // the loaded bytes are the RAM; the clock is not set by them
    }
}

}  // namespace rtcv3021_test

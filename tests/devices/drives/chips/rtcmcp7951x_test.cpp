// The MCP7951x-type SPI clock byte by byte: the time at a pinned host time with its control bits,
// setting it across the century, the stopped oscillator, SRAM wrap and CLRRAM, EEPROM pages with
// the write-enable latch and block protection, the ID bytes behind the unlock sequence, cold reset,
// the 368-byte image and the status dump.
#include "rtctesthelpers.h"

#include <devices/drives/chips/rtcmcp7951x.h>

#include <gtest/gtest.h>

#include <random>

namespace rtcmcp7951x_test {

// The first byte of a transaction picks the instruction. kREAD and kWRITE are followed by a
// register address, kEEREAD and kEEWRITE by an EEPROM address, and kIDREAD and kIDWRITE by one
// from 0xF0 up, while kSRREAD answers at once without an address.
constexpr uint8 kSRWRITE = 0x01, kEEWRITE = 0x02, kEEREAD = 0x03, kEEWRDI = 0x04, kSRREAD = 0x05, kEEWREN = 0x06,
                kWRITE = 0x12, kREAD = 0x13, kUNLOCK = 0x14, kIDWRITE = 0x32, kIDREAD = 0x33, kCLRWDT = 0x44,
                kCLRRAM = 0x54;

// The time function given to the chip captures the address of mClock, so the clock is declared
// first and outlives the chip. For the same reason a bench must not be copied or moved.
struct MCPBench {
    MCPBench() {
        mChip.SetHostTimeFn(mClock.Fn());
        mChip.Init();
    }

    // One transaction: the bytes out, then count bytes clocked in; chip select rises after.
    std::vector<uint8> Run(std::initializer_list<uint8> out, size_t count = 0) {
        // While instruction, address and data go in, the chip is expected to answer with the idle
        // value 0xFF.
        for (uint8 b : out)
            EXPECT_EQ(mChip.Transfer(b), 0xFF);
        std::vector<uint8> in;
        for (size_t i = 0; i < count; ++i)
            in.push_back(mChip.Transfer(0));
        // This ends the transaction: an open EEPROM page is stored here, and the next byte is
        // taken as a new instruction.
        mChip.Reselect();
        return in;
    }

    uint8 Status() { return Run({kSRREAD}, 1)[0]; }

    RTCTestHostClock mClock;
    QVRTCMCP7951XEmulator mChip;
};

// Registers 0 to 7 hold BCD from hundredths up to the year, with control bits in the spare high
// bits: seconds 0x29 with ST (0x80) read 0xA9, and weekday 6 with OSCRUN (0x20) reads 0x26.
TEST(MCP7951X, ReadsTheHostTimeWithItsControlBits) {
    MCPBench b;
    // 01:39:29.25, ST; OSCRUN with Friday = 6 counting Sunday as 1; 2026 is no leap year.
    EXPECT_EQ(b.Run({kREAD, 0x00}, 8), (std::vector<uint8>{0x25, 0xA9, 0x39, 0x01, 0x26, 0x18, 0x12, 0x26}));
}

TEST(MCP7951X, SetTimeRunsOnAcrossTheCentury) {
    MCPBench b;
    // 2099-12-31 23:59:59.90 with VBATEN, weekday 3; 200 ms later: 2100-01-01 00:00:00.10, weekday 4.
    b.Run({kWRITE, 0x00, 0x90, 0xD9, 0x59, 0x23, 0x0B, 0x31, 0x12, 0x99});
    b.mClock.mNow += 200;
    // Weekday 4 comes back with OSCRUN and the written VBATEN, 0x20 + 0x08 + 4 = 0x2C. The month
    // is a plain 0x01 because 2100 is no leap year; with LPYR it would be 0x21.
    EXPECT_EQ(b.Run({kREAD, 0x00}, 8), (std::vector<uint8>{0x10, 0x80, 0x00, 0x00, 0x2C, 0x01, 0x01, 0x00}));

    // Leap years show in LPYR; 12-hour mode carries PM.
    b.Run({kWRITE, 0x03, 0x40 | 0x20 | 0x11, 0x0B, 0x29, 0x02, 0x24});
    EXPECT_EQ(b.Run({kREAD, 0x03}, 4), (std::vector<uint8>{0x71, 0x2B, 0x29, 0x22}));
    b.mClock.mNow += 3600 * 1000;
    // An hour after 11 PM on 29 February it is 12 AM on 1 March: 0x40 + 0x12 = 0x52 with the PM
    // bit gone, and the month is 0x20 + 3 with LPYR still set.
    EXPECT_EQ(b.Run({kREAD, 0x03}, 4), (std::vector<uint8>{0x52, 0x2C, 0x01, 0x23}));
}

TEST(MCP7951X, ClearingSTStopsTheClock) {
    MCPBench b;
    b.Run({kWRITE, 0x01, 0x30});
    b.mClock.mNow += 5000;
    // Five seconds pass without moving the seconds from 30, and the weekday register drops OSCRUN,
    // so it reads 0x06 instead of 0x26.
    EXPECT_EQ(b.Run({kREAD, 0x01}, 4), (std::vector<uint8>{0x30, 0x39, 0x01, 0x06}));
    b.Run({kWRITE, 0x01, 0x80 | 0x30});
    b.mClock.mNow += 2000;
    // The clock goes on from the written 30 seconds; the five seconds spent stopped are not caught
    // up.
    EXPECT_EQ(b.Run({kREAD, 0x01}, 1)[0], 0x80 | 0x32);
}

TEST(MCP7951X, SRAMRunsOnToRegisterZeroAndCLRRAMClearsIt) {
    MCPBench b;
    b.Run({kWRITE, 0x20, 0x11, 0x22});
    b.Run({kWRITE, 0x5E, 0xA1, 0xA2});
    b.Run({kWRITE, 0x08, 0x43, 0x7F});  // CONTROL, OSCTRIM are plain bytes
    b.Run({kCLRWDT});                   // no watchdog: nothing changes
    // SRAM ends at 0x5F, so the third byte comes from register 0 and is the hundredths, 0x25 at
    // the pinned time.
    EXPECT_EQ(b.Run({kREAD, 0x5E}, 3), (std::vector<uint8>{0xA1, 0xA2, 0x25}));
    EXPECT_EQ(b.Run({kREAD, 0x08}, 2), (std::vector<uint8>{0x43, 0x7F}));
    b.Run({kCLRRAM, 0x00});
    EXPECT_EQ(b.Run({kREAD, 0x20}, 2), (std::vector<uint8>{0x00, 0x00}));
    EXPECT_EQ(b.Run({kREAD, 0x5F}, 1)[0], 0x00);
    // CONTROL lies below the SRAM at 0x20 to 0x5F and survives the clear.
    EXPECT_EQ(b.Run({kREAD, 0x08}, 1)[0], 0x43);
}

TEST(MCP7951X, EEPROMPagesNeedTheLatchAndLandAtReselect) {
    MCPBench b;
    // Without a preceding kEEWREN the write is ignored, and the cell keeps its initial 0x00.
    b.Run({kEEWRITE, 0x10, 0x55});
    EXPECT_EQ(b.Run({kEEREAD, 0x10}, 1)[0], 0x00);

    b.Run({kEEWREN});
    EXPECT_EQ(b.Status(), QVRTCMCP7951XEmulator::kStatusWEL);
    // The bytes go through Transfer because Run would end with Reselect and store the page before
    // the cold reset could drop it.
    b.mChip.Transfer(kEEWRITE);
    b.mChip.Transfer(0x06);
    for (uint8 v : {0xA0, 0xA1, 0xA2})
        b.mChip.Transfer(v);
    b.mChip.Transfer(0xA3);  // a cold reset drops the open page
    b.mChip.ColdReset();
    b.mChip.Reselect();
    EXPECT_EQ(b.Run({kEEREAD, 0x06}, 2), (std::vector<uint8>{0x00, 0x00}));

    b.Run({kEEWREN});
    b.mChip.Transfer(kEEWRITE);
    b.mChip.Transfer(0x06);
    for (uint8 v : {0xA0, 0xA1, 0xA2})
        b.mChip.Transfer(v);
    b.mChip.Reselect();
    // The write wraps inside its eight-byte page: A0 goes to 0x06, A1 to 0x07 and A2 to 0x00. The
    // read is not bound to a page and runs from 0x7F on to 0x00, so A2 comes second and A0 and A1
    // come last.
    EXPECT_EQ(b.Run({kEEREAD, 0x7F}, 9),
              (std::vector<uint8>{0x00, 0xA2, 0x00, 0x00, 0x00, 0x00, 0x00, 0xA0, 0xA1}));
    // A stored page uses up the write-enable latch, so the next write needs a new kEEWREN.
    EXPECT_EQ(b.Status(), 0x00);

    b.Run({kEEWREN});
    b.Run({kEEWRDI});
    b.Run({kEEWRITE, 0x10, 0x55});
    EXPECT_EQ(b.Run({kEEREAD, 0x10}, 1)[0], 0x00);
}

// The two protect bits guard from the top down: 0x04 covers 0x60 and up, 0x08 covers 0x40 and up,
// and 0x0C covers the whole array. The cases sit on both sides of these borders.
TEST(MCP7951X, BlockProtectGuardsTheUpperEEPROM) {
    struct Case {
        uint8 bp;
        uint8 address;
        bool written;
    };
    const Case cases[] = {{0x04, 0x5F, true},  {0x04, 0x60, false}, {0x08, 0x3F, true},
                          {0x08, 0x40, false}, {0x0C, 0x00, false}, {0x00, 0x7F, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "BP " << int(c.bp) << " address " << int(c.address));
        MCPBench b;
        // The status register needs the latch too, so this write must leave it at zero.
        b.Run({kSRWRITE, c.bp});
        EXPECT_EQ(b.Status(), 0x00);
        b.Run({kEEWREN});
        // 0xF3 sets the bits outside the protect field. They must not stick, and WEL must be clear
        // again after the write, so the status reads back as c.bp alone.
        b.Run({kSRWRITE, (uint8)(c.bp | 0xF3)});
        EXPECT_EQ(b.Status(), c.bp);
        b.Run({kEEWREN});
        b.Run({kEEWRITE, c.address, 0x5A});
        EXPECT_EQ(b.Run({kEEREAD, c.address}, 1)[0], c.written ? 0x5A : 0x00);
    }
}

TEST(MCP7951X, IDBytesTakeWritesOnlyAfterTheUnlockSequence) {
    MCPBench b;
    EXPECT_EQ(b.Run({kIDREAD, 0xF0}, 9), std::vector<uint8>(9, 0xFF));

    // This one latch serves up to the successful write below: the refused kIDWRITE attempts in
    // between do not use it up.
    b.Run({kEEWREN});
    b.Run({kIDWRITE, 0xF0, 0x01});  // locked
    b.Run({kUNLOCK, 0x55});
    b.Run({kREAD, 0x00}, 1);  // another instruction breaks the sequence
    b.Run({kUNLOCK, 0xAA});
    b.Run({kIDWRITE, 0xF0, 0x02});
    b.Run({kUNLOCK, 0xAA});  // out of order
    b.Run({kIDWRITE, 0xF0, 0x03});
    EXPECT_EQ(b.Run({kIDREAD, 0xF0}, 1)[0], 0xFF);

    b.Run({kUNLOCK, 0x55});
    b.Run({kUNLOCK, 0xAA});
    // The bytes land at 0xF6, 0xF7 and, after the wrap, 0xF0.
    b.Run({kIDWRITE, 0xF6, 0x11, 0x22, 0x33});  // wraps within the eight bytes
    EXPECT_EQ(b.Run({kIDREAD, 0xF5}, 4), (std::vector<uint8>{0xFF, 0x11, 0x22, 0x33}));
    EXPECT_EQ(b.Run({kIDREAD, 0xF0}, 1)[0], 0x33);
    EXPECT_EQ(b.Status(), 0x00);

    // One IDWRITE per unlock.
    b.Run({kEEWREN});
    // The latch is set again but the unlock is spent, so 0xF6 keeps 0x11.
    b.Run({kIDWRITE, 0xF6, 0x44});
    EXPECT_EQ(b.Run({kIDREAD, 0xF6}, 1)[0], 0x11);
}

TEST(MCP7951X, ColdResetEndsTheTransactionAndKeepsTheRest) {
    MCPBench b;
    b.Run({kWRITE, 0x30, 0x99});
    b.Run({kEEWREN});
    b.mChip.Transfer(kEEWRITE);
    b.mChip.Transfer(0x20);
    b.mChip.Transfer(0x77);
    b.mChip.ColdReset();
    b.mChip.Reselect();
    EXPECT_EQ(b.Run({kEEREAD, 0x20}, 1)[0], 0x00);
    // The dropped page did not use the latch, so WEL is still set after the reset.
    EXPECT_EQ(b.Status(), QVRTCMCP7951XEmulator::kStatusWEL);
    EXPECT_EQ(b.Run({kREAD, 0x30}, 1)[0], 0x99);
    EXPECT_EQ(b.Run({kREAD, 0x02}, 1)[0], 0x39);
}

TEST(MCP7951XImage, SaveOfLoadGivesTheImageBackOutsideTheTime) {
    // A fixed seed makes a failing round repeatable.
    std::mt19937 random(7951);
    for (int round = 0; round < 50; ++round) {
        QVRTCMCP7951XEmulator::NVState image{};
        for (uint32 i = 0; i < QVRTCMCP7951XEmulator::kImageStatus; ++i)
            image.mBytes[i] = (uint8)random();
        // Just the protect bits of the status byte survive a load, so random values elsewhere
        // would not compare equal.
        image.mBytes[QVRTCMCP7951XEmulator::kImageStatus] = (uint8)(random() & QVRTCMCP7951XEmulator::kStatusBP);
        image.mBytes[1] |= 0x80;  // running

        MCPBench b;
        b.mChip.Load(image);
        QVRTCMCP7951XEmulator::NVState saved;
        b.mChip.Save(saved);
        const uint8* x = image.mBytes;
        EXPECT_EQ(std::vector<uint8>(saved.mBytes + 8, saved.mBytes + sizeof saved.mBytes),
                  std::vector<uint8>(x + 8, x + sizeof image.mBytes));
        // The time bytes: the running time with the image's control bits.
        const bool twelve = (x[3] & 0x40) != 0;
        // A running image takes its time from the host clock, not from its own time bytes. What it
        // contributes is the 12-hour flag, where 1 AM reads 0x41, and bits 3 and 4 of the weekday
        // register.
        EXPECT_EQ(std::vector<uint8>(saved.mBytes, saved.mBytes + 8),
                  (std::vector<uint8>{0x25, 0xA9, 0x39, (uint8)(twelve ? 0x41 : 0x01), (uint8)(0x26 | (x[4] & 0x18)),
                                      0x18, 0x12, 0x26}));
        EXPECT_EQ(b.Run({kEEREAD, 0x42}, 1)[0], x[QVRTCMCP7951XEmulator::kImageEEPROM + 0x42]);
        EXPECT_EQ(b.Run({kREAD, 0x44}, 1)[0], x[0x44]);
    }
}

TEST(MCP7951XImage, AStoppedImageHoldsAndTheDumpShowsTheChip) {
    MCPBench b;
    QVRTCMCP7951XEmulator::NVState image{};
    image.mBytes[0x20] = 0xC3;
    image.mBytes[QVRTCMCP7951XEmulator::kImageEEPROM + 0xF0] = 0x5A;
    image.mBytes[QVRTCMCP7951XEmulator::kImageStatus] = 0xFF;
    b.mChip.Load(image);
    b.mClock.mNow += 5000;
    // With ST clear the time at the load is held: 29 seconds without the ST bit, not 34.
    EXPECT_EQ(b.Run({kREAD, 0x01}, 1)[0], 0x29);
    EXPECT_EQ(b.Status(), 0x0C);

    RTCTestConsole console;
    b.mChip.DumpStatus(console);
    const std::string text = console.Text();
    EXPECT_NE(text.find("2026-12-18 01:39:29.25"), std::string::npos) << text;
    EXPECT_NE(text.find("stopped"), std::string::npos) << text;
    EXPECT_NE(text.find("ID:         5A 00"), std::string::npos) << text;
    EXPECT_NE(text.find("SRAM $20:   C3 00"), std::string::npos) << text;
}

}  // namespace rtcmcp7951x_test

// The 25AA020A-type serial EEPROM driven pin by pin as a host would in SPI modes 0 and 3: reads
// of the erased array, the write-enable latch, page writes and their wrap, writes cut short,
// block protection, sequential reads across the end, and what a cold reset keeps.
#include <devices/drives/chips/eeprom.h>

#include <gtest/gtest.h>

#include <vector>

namespace eeprom_test {

constexpr uint8 kWRSR = 0x01, kWRITE = 0x02, kREAD = 0x03, kWRDI = 0x04, kRDSR = 0x05, kWREN = 0x06;

// A bit-banging SPI host. Mode 0: the clock idles low, data is set before the rising edge and
// the chip's output is read at it. Mode 3: the clock idles high and falls before each bit.
struct SpiHost {
    SpiHost(QVEEPROMEmulator& chip, bool mode3) : mChip(chip), mIdle(mode3) { mChip.WriteState(false, mIdle, true); }

    uint8 Byte(uint8 out) {
        uint8 in = 0;
        for (int i = 7; i >= 0; --i) {
            const bool d = (out >> i & 1) != 0;
            mChip.WriteState(true, false, d);
            mChip.WriteState(true, true, d);
            in = (uint8)(in << 1 | (mChip.ReadState() ? 1 : 0));
            if (!mIdle)
                mChip.WriteState(true, false, d);
        }
        return in;
    }

    void Bits(uint8 out, int count) {
        for (int i = 7; i > 7 - count; --i) {
            const bool d = (out >> i & 1) != 0;
            mChip.WriteState(true, false, d);
            mChip.WriteState(true, true, d);
            if (!mIdle)
                mChip.WriteState(true, false, d);
        }
    }

    // One transaction: select, the bytes out, deselect; the bytes read back.
    std::vector<uint8> Run(std::initializer_list<uint8> out, size_t readCount = 0) {
        Select();
        std::vector<uint8> in;
        for (uint8 b : out)
            Byte(b);
        for (size_t i = 0; i < readCount; ++i)
            in.push_back(Byte(0xFF));
        Deselect();
        return in;
    }

    void Select() { mChip.WriteState(true, mIdle, true); }
    void Deselect() { mChip.WriteState(false, mIdle, true); }

    uint8 Status() { return Run({kRDSR}, 1)[0]; }
    std::vector<uint8> Read(uint8 address, size_t count) { return Run({kREAD, address}, count); }

    QVEEPROMEmulator& mChip;
    bool mIdle;
};

class SerialEEPROM : public testing::TestWithParam<bool> {
protected:
    SerialEEPROM() : mHost(mChip, GetParam()) {}
    void SetUp() override { mChip.Init(); }

    QVEEPROMEmulator mChip;
    SpiHost mHost;
};

INSTANTIATE_TEST_SUITE_P(Modes, SerialEEPROM, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Mode3" : "Mode0"; });

TEST_P(SerialEEPROM, ErasedArrayReadsFFAndStatusIsClear) {
    EXPECT_EQ(mHost.Status(), 0x00);
    EXPECT_EQ(mHost.Read(0x00, 4), (std::vector<uint8>{0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_TRUE(mChip.ReadState());
}

TEST_P(SerialEEPROM, WritesNeedTheLatchAndClearItWhenTheyComplete) {
    mHost.Run({kWRITE, 0x40, 0x12});
    EXPECT_EQ(mHost.Read(0x40, 1)[0], 0xFF);

    mHost.Run({kWREN});
    EXPECT_EQ(mHost.Status(), QVEEPROMEmulator::kStatusWEL);
    mHost.Run({kWRITE, 0x40, 0x12, 0x34, 0xA5});
    EXPECT_EQ(mHost.Status(), 0x00);
    EXPECT_EQ(mHost.Read(0x3F, 5), (std::vector<uint8>{0xFF, 0x12, 0x34, 0xA5, 0xFF}));

    // WRDI drops the latch again.
    mHost.Run({kWREN});
    mHost.Run({kWRDI});
    EXPECT_EQ(mHost.Status(), 0x00);
    mHost.Run({kWRITE, 0x40, 0x00});
    EXPECT_EQ(mHost.Read(0x40, 1)[0], 0x12);
}

TEST_P(SerialEEPROM, TheWriteLandsOnlyAtDeselect) {
    mHost.Run({kWREN});
    mHost.Select();
    for (uint8 b : {kWRITE, (uint8)0x08, (uint8)0x77})
        mHost.Byte(b);
    EXPECT_EQ(mChip.GetMemory()[0x08], 0xFF);
    mHost.Deselect();
    EXPECT_EQ(mChip.GetMemory()[0x08], 0x77);
}

TEST_P(SerialEEPROM, APageWrapsToItsStartAndLaterBytesOverwrite) {
    mHost.Run({kWREN});
    mHost.Select();
    mHost.Byte(kWRITE);
    mHost.Byte(0x1E);
    for (uint8 i = 0; i < 18; ++i)
        mHost.Byte((uint8)(0xA0 + i));
    mHost.Deselect();

    std::vector<uint8> expected(0x12, 0xFF);  // $0F-$20
    for (uint8 i = 0; i < 18; ++i)
        expected[1 + ((0x0E + i) & 15)] = (uint8)(0xA0 + i);
    EXPECT_EQ(mHost.Read(0x0F, 0x12), expected);
    EXPECT_EQ(expected[1 + 0x0E], 0xB0);  // byte 16 overwrote byte 0
}

TEST_P(SerialEEPROM, DeselectOffAByteBoundaryAbortsTheWrite) {
    mHost.Run({kWREN});
    mHost.Select();
    mHost.Byte(kWRITE);
    mHost.Byte(0x50);
    mHost.Byte(0x11);
    mHost.Bits(0x22, 3);
    mHost.Deselect();
    EXPECT_EQ(mHost.Read(0x50, 1)[0], 0xFF);
    EXPECT_EQ(mHost.Status(), QVEEPROMEmulator::kStatusWEL);  // no write cycle: the latch stays

    // WRSR cut short likewise changes nothing.
    mHost.Select();
    mHost.Byte(kWRSR);
    mHost.Bits(0x0C, 5);
    mHost.Deselect();
    EXPECT_EQ(mHost.Status(), QVEEPROMEmulator::kStatusWEL);
}

TEST_P(SerialEEPROM, BlockProtectGuardsTheUpperPartOfTheArray) {
    struct Case {
        uint8 bp;
        uint8 address;
        bool written;
    };
    const Case cases[] = {
        {0x00, 0xFF, true},  {0x04, 0xBF, true},  {0x04, 0xC0, false}, {0x08, 0x7F, true},
        {0x08, 0x80, false}, {0x0C, 0x00, false}, {0x0C, 0x7F, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "BP " << int(c.bp) << " address " << int(c.address));
        mChip.Init();
        mHost.Run({kWRSR, c.bp});  // no latch: ignored
        EXPECT_EQ(mHost.Status(), 0x00);
        mHost.Run({kWREN});
        mHost.Run({kWRSR, (uint8)(c.bp | 0xF3)});  // only the BP bits are writable
        EXPECT_EQ(mHost.Status(), c.bp);
        mHost.Run({kWREN});
        mHost.Run({kWRITE, c.address, 0x5A});
        EXPECT_EQ(mHost.Read(c.address, 1)[0], c.written ? 0x5A : 0xFF);
    }
}

TEST_P(SerialEEPROM, SequentialReadRunsOnAcrossTheEndOfTheArray) {
    for (uint32 i = 0; i < QVEEPROMEmulator::kSize; ++i)
        mChip.GetMemory()[i] = (uint8)(i * 7 + 1);
    const std::vector<uint8> got = mHost.Read(0xFD, 6);
    EXPECT_EQ(got, (std::vector<uint8>{(uint8)(0xFD * 7 + 1), (uint8)(0xFE * 7 + 1), (uint8)(0xFF * 7 + 1), 1, 8, 15}));
    // RDSR repeats the status for as long as it is clocked.
    mHost.Run({kWREN});
    EXPECT_EQ(mHost.Run({kRDSR}, 3), (std::vector<uint8>{2, 2, 2}));
}

TEST_P(SerialEEPROM, ColdResetKeepsTheArrayAndProtectionButNotTheLatch) {
    mHost.Run({kWREN});
    mHost.Run({kWRSR, 0x08});
    mHost.Run({kWREN});
    mHost.Run({kWRITE, 0x10, 0x33});
    mHost.Run({kWREN});
    mHost.Select();
    mHost.Byte(kREAD);
    mChip.ColdReset();  // mid-transaction
    EXPECT_TRUE(mChip.ReadState());
    EXPECT_EQ(mHost.Status(), 0x08);
    EXPECT_EQ(mHost.Read(0x10, 1)[0], 0x33);
}

}  // namespace eeprom_test

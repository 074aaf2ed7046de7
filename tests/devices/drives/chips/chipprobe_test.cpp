// The serial chips bit-banged by the 6502 core through fake pin registers, as the boards wire
// them: the EEPROM at $D5A8 (bit 0 clock, bit 1 select active low, bit 7 data in; data out read
// in bit 7), the DS1305 at $D3E2 (bit 0 chip enable, bit 1 the inverted serial clock, bit 2 data
// in; data out read in bit 3) and the V3021 at $D120 (bit 7 each way), all at a pinned host
// time. The CPU runs the cartridge tests' probe program (ca65), a list of STA/LDA abs accesses.
#include "rtctesthelpers.h"

#include <core/scheduler.h>
#include <cpu/cpu.h>
#include <devices/drives/chips/eeprom.h>
#include <devices/drives/chips/rtcds1305.h>
#include <devices/drives/chips/rtcv3021.h>
#include <machine/memorymanager.h>
#include <support/testfiles.h>
#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace chipprobe_test {

constexpr uint16 kEEPROMPins = 0xD5A8;
constexpr uint16 kDS1305Pins = 0xD3E2;
constexpr uint16 kV3021Pins = 0xD120;

class PinBench final : public QVCPUEmulatorCallbacks {
public:
    PinBench() {
        mEEPROM.Init();
        mDS1305.SetHostTimeFn(mClock.Fn());
        mDS1305.Init();
        mV3021.SetHostTimeFn(mClock.Fn());
        mMemory.Init();
        mRAM.assign(0x10000, 0);
        mpRAMLayer = mMemory.CreateLayer(0, mRAM.data(), 0, 256, false);
        mMemory.EnableLayer(mpRAMLayer, true);
        QVMemoryHandlerTable handlers;
        handlers.mbPassReads = true;
        handlers.mbPassAnticReads = true;
        handlers.mbPassWrites = true;
        handlers.mpThis = this;
        handlers.BindReadHandler<&PinBench::OnRead>();
        handlers.BindWriteHandler<&PinBench::OnWrite>();
        mpPinLayer = mMemory.CreateLayer(10, handlers, 0xD1, 5);
        mMemory.EnableLayer(mpPinLayer, true);
        mCPU.Init(&mMemory, nullptr, this);
        mCPU.ColdReset();
    }
    ~PinBench() {
        mMemory.DeleteLayer(mpPinLayer);
        mMemory.DeleteLayer(mpRAMLayer);
    }

    void W(uint16 address, uint8 value) { Add(1, address, value); }
    void R(uint16 address) {
        Add(2, address, 0);
        ++mReads;
    }

    // Runs the list on the CPU; the bytes it read.
    std::vector<uint8> Run() {
        static const std::vector<uint8> probe = QVTestReadFile(QVTestBuildPath("tests/roms/cartprobe.rom"));
        EXPECT_FALSE(probe.empty());
        memcpy(&mRAM[0x0600], probe.data(), probe.size());
        EXPECT_LT(mList.size() + 1, 0xC000u);
        EXPECT_LE(mReads, 0x1000u);
        memcpy(&mRAM[0x2000], mList.data(), mList.size());
        mRAM[0x2000 + mList.size()] = 0;
        // The program ends in a jump to itself, its last three bytes. The jump just before them
        // (past a page of the list) shows the same PC once its operand is fetched, so the end is
        // also the list's end marker under the program's pointer (zero page $80).
        const uint16 stop = (uint16)(0x0600 + probe.size() - 3);
        auto finished = [&] {
            return mCPU.GetPC() == stop && mRAM[mRAM[0x80] | mRAM[0x81] << 8] == 0;
        };
        mCPU.SetPC(0x0600);
        for (uint32 n = 0; !finished(); ++n) {
            if (n > 20000000) {
                ADD_FAILURE() << "the probe did not finish";
                break;
            }
            mCPU.Advance();
            ++mCycle;
        }
        for (uint32 i = 0; i < 8; ++i) {
            mCPU.Advance();
            ++mCycle;
        }
        return std::vector<uint8>(mRAM.begin() + 0x1000, mRAM.begin() + 0x1000 + mReads);
    }

    uint32 CPUGetCycle() override { return mCycle; }
    uint32 CPUGetUnhaltedCycle() override { return mCycle; }
    uint32 CPUGetUnhaltedAndRDYCycle() override { return mCycle; }
    void CPUGetHistoryTimes(QVCPUHistoryEntry*) const override {}

    RTCTestHostClock mClock;
    QVEEPROMEmulator mEEPROM;
    QVRTCDS1305Emulator mDS1305;
    QVRTCV3021Emulator mV3021;

private:
    void Add(uint8 kind, uint16 address, uint8 value) {
        for (uint8 v : {kind, (uint8)address, (uint8)(address >> 8), value})
            mList.push_back(v);
    }

    sint32 OnRead(uint32 address) {
        switch (address) {
            case kEEPROMPins: return mEEPROM.ReadState() ? 0x80 : 0x00;
            case kDS1305Pins: return mDS1305.ReadState() ? 0x08 : 0x00;
            case kV3021Pins: return mV3021.ReadBit() ? 0xFF : 0x7F;
            default: return -1;
        }
    }

    bool OnWrite(uint32 address, uint8 value) {
        switch (address) {
            case kEEPROMPins: mEEPROM.WriteState(!(value & 2), (value & 1) != 0, (value & 0x80) != 0); return true;
            case kDS1305Pins: mDS1305.WriteState((value & 1) != 0, !(value & 2), (value & 4) != 0); return true;
            case kV3021Pins: mV3021.WriteBit((value & 0x80) != 0); return true;
            default: return false;
        }
    }

    QVMemoryManager mMemory;
    std::vector<uint8> mRAM;
    QVMemoryLayer* mpRAMLayer = nullptr;
    QVMemoryLayer* mpPinLayer = nullptr;
    QVCPUEmulator mCPU;
    std::vector<uint8> mList;
    uint32 mReads = 0;
    uint32 mCycle = 0;
};

// SPI mode 0 through the EEPROM port: one LDA after each rising edge samples data out.
struct EEPROMPort {
    void Select() { b.W(kEEPROMPins, 0x00); }
    void Deselect() { b.W(kEEPROMPins, 0x02); }
    void Byte(uint8 v, bool read) {
        for (int i = 7; i >= 0; --i) {
            const uint8 d = (v >> i & 1) ? 0x80 : 0x00;
            b.W(kEEPROMPins, d);
            b.W(kEEPROMPins, d | 1);
            if (read)
                b.R(kEEPROMPins);
            b.W(kEEPROMPins, d);
        }
    }
    PinBench& b;
};

std::vector<uint8> PackBits(const std::vector<uint8>& reads, uint8 mask, size_t first, size_t count) {
    std::vector<uint8> bytes;
    for (size_t i = 0; i < count; ++i) {
        uint8 v = 0;
        for (size_t j = 0; j < 8; ++j)
            v = (uint8)(v << 1 | ((reads[first + i * 8 + j] & mask) ? 1 : 0));
        bytes.push_back(v);
    }
    return bytes;
}

TEST(ChipProbe, EEPROMWriteAndReadFromThe6502) {
    PinBench b;
    EEPROMPort p{b};
    p.Deselect();
    p.Select();
    p.Byte(0x06, false);  // WREN
    p.Deselect();
    p.Select();
    for (uint8 v : {0x02, 0x40, 0xDE, 0xAD, 0xBE})  // WRITE $40
        p.Byte(v, false);
    p.Deselect();
    p.Select();
    p.Byte(0x03, false);  // READ $3F, four bytes
    p.Byte(0x3F, false);
    for (int i = 0; i < 4; ++i)
        p.Byte(0xFF, true);
    p.Deselect();
    p.Select();
    p.Byte(0x05, false);  // RDSR
    p.Byte(0xFF, true);
    p.Deselect();

    const std::vector<uint8> reads = b.Run();
    ASSERT_EQ(reads.size(), 40u);
    EXPECT_EQ(PackBits(reads, 0x80, 0, 5), (std::vector<uint8>{0xFF, 0xDE, 0xAD, 0xBE, 0x00}));
    EXPECT_EQ(b.mEEPROM.GetMemory()[0x42], 0xBE);
}

// The DS1305 port as the boards drive it: SCLK is the complement of bit 1, so bit 1 set is the
// clock low (CPOL 0 when chip enable rises with bit 1 set).
struct DS1305Port {
    void Begin() {
        b.W(kDS1305Pins, 0x02);
        b.W(kDS1305Pins, 0x03);
    }
    void End() { b.W(kDS1305Pins, 0x02); }
    void Byte(uint8 v, bool read) {
        for (int i = 7; i >= 0; --i) {
            const uint8 d = (v >> i & 1) ? 0x04 : 0x00;
            b.W(kDS1305Pins, d | 0x01);  // SCLK rises: the chip's bit goes out
            b.W(kDS1305Pins, d | 0x03);  // SCLK falls: the chip takes the host's bit
            if (read)
                b.R(kDS1305Pins);  // the bit holds until the next rise
        }
    }
    PinBench& b;
};

TEST(ChipProbe, DS1305TimeAndRAMFromThe6502) {
    PinBench b;
    DS1305Port p{b};
    p.Begin();
    for (uint8 v : {0xA0, 0x12, 0x34})  // RAM $20-$21
        p.Byte(v, false);
    p.End();
    p.Begin();
    p.Byte(0x00, false);  // time, then burst on
    for (int i = 0; i < 7; ++i)
        p.Byte(0x00, true);
    p.End();
    p.Begin();
    p.Byte(0x20, false);
    for (int i = 0; i < 2; ++i)
        p.Byte(0x00, true);
    p.End();

    const std::vector<uint8> reads = b.Run();
    ASSERT_EQ(reads.size(), 72u);
    EXPECT_EQ(PackBits(reads, 0x08, 0, 9), (std::vector<uint8>{0x29, 0x39, 0x01, 0x06, 0x18, 0x12, 0x26, 0x12, 0x34}));
}

TEST(ChipProbe, V3021ClockFromThe6502) {
    PinBench b;
    auto address = [&](uint8 a) {
        for (int i = 0; i < 4; ++i)
            b.W(kV3021Pins, (a >> i & 1) ? 0x80 : 0x00);
    };
    address(0x0F);  // clock to RAM
    for (uint8 reg = 2; reg < 10; ++reg) {
        address(reg);
        for (int i = 0; i < 8; ++i)
            b.R(kV3021Pins);
    }
    const std::vector<uint8> reads = b.Run();
    ASSERT_EQ(reads.size(), 64u);
    std::vector<uint8> regs;
    for (size_t r = 0; r < 8; ++r) {
        uint8 v = 0;
        for (size_t i = 0; i < 8; ++i)
            v |= (uint8)((reads[r * 8 + i] >> 7) << i);  // LSB first
        regs.push_back(v);
    }
    EXPECT_EQ(regs, (std::vector<uint8>{0x29, 0x39, 0x01, 0x18, 0x12, 0x26, 0x05, 0x50}));
}

}  // namespace chipprobe_test

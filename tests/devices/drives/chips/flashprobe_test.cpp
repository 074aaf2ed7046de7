// The flash chip driven by 6502 code (roms/flashprobe.s, assembled by ca65) through an 8K bank
// window at $A000-$BFFF with a bank register at $D500, the way cartridge software talks to
// it: identification, program with DQ7 polling, sector and chip erase with DQ6 polling. The
// polling loops count their busy passes, which at a known number of cycles per pass must add
// up to the part's typical time.
#include <gtest/gtest.h>

#include <cpu/cpu.h>
#include <devices/drives/chips/flash.h>
#include <machine/memorymanager.h>
#include <support/testfiles.h>
#include <support/testpaths.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace flashprobe_test {

constexpr double kClockHz = 3579545.0 / 2.0;
constexpr uint32 kDataPollCycles = 17;
constexpr uint32 kTogglePollCycles = 20;

enum Kind : uint8 { kEnd = 0, kWrite = 1, kRead = 2, kDataPoll = 3, kTogglePoll = 4 };

struct Record {
    Kind mKind;
    uint32 mOffset;  // chip offset: the bank is offset / 8K
    uint8 mValue;
};

class ProbeBench final : public QVCPUEmulatorCallbacks {
public:
    ProbeBench(QVFlashType type, uint32 chipBytes) : mChip(chipBytes, 0xFF) {
        mScheduler.SetRate(3579545, 2);
        mFlash.Init(mChip.data(), type, &mScheduler);

        mMemory.Init();
        mRAM.assign(0x10000, 0x00);
        mpRAMLayer = mMemory.CreateLayer(0, mRAM.data(), 0, 256, false);
        mMemory.EnableLayer(mpRAMLayer, true);

        QVMemoryHandlerTable window;
        window.mpThis = this;
        window.BindReadHandler<&ProbeBench::OnWindowRead>();
        window.BindDebugReadHandler<&ProbeBench::OnWindowDebugRead>();
        window.BindWriteHandler<&ProbeBench::OnWindowWrite>();
        mpWindowLayer = mMemory.CreateLayer(10, window, 0xA0, 0x20);
        mMemory.EnableLayer(mpWindowLayer, true);

        QVMemoryHandlerTable bankRegister;
        bankRegister.mpThis = this;
        bankRegister.mbPassReads = true;
        bankRegister.mbPassAnticReads = true;
        bankRegister.BindReadHandler<&ProbeBench::OnBankRead>();
        bankRegister.BindWriteHandler<&ProbeBench::OnBankWrite>();
        mpBankLayer = mMemory.CreateLayer(10, bankRegister, 0xD5, 1);
        mMemory.EnableLayer(mpBankLayer, true);

        mCPU.Init(&mMemory, nullptr, this);
        mCPU.ColdReset();
    }

    ~ProbeBench() {
        mMemory.DeleteLayerPtr(&mpWindowLayer);
        mMemory.DeleteLayerPtr(&mpBankLayer);
        mMemory.DeleteLayerPtr(&mpRAMLayer);
        mFlash.Shutdown();
    }

    // Runs the records; returns the result bytes.
    std::vector<uint8> Run(const std::vector<Record>& records, size_t resultBytes, uint64 maxCycles) {
        static const std::vector<uint8> probe = QVTestReadFile(QVTestBuildPath("tests/roms/flashprobe.rom"));
        EXPECT_GT(probe.size(), 3u);
        std::copy(probe.begin(), probe.end(), mRAM.begin() + 0x600);

        uint32 at = 0x2000;
        for (const Record& r : records) {
            mRAM[at++] = r.mKind;
            mRAM[at++] = (uint8)(r.mOffset >> 13);
            const uint32 address = 0xA000 + (r.mOffset & 0x1FFF);
            mRAM[at++] = (uint8)address;
            mRAM[at++] = (uint8)(address >> 8);
            mRAM[at++] = r.mValue;
        }
        mRAM[at] = kEnd;

        const uint16 stop = (uint16)(0x600 + probe.size() - 3);
        mCPU.SetPC(0x600);
        uint64 n = 0;
        while (mCPU.GetPC() != stop && n < maxCycles) {
            Step();
            ++n;
        }
        EXPECT_LT(n, maxCycles) << "the probe did not reach its end";
        for (uint32 i = 0; i < 8; ++i)
            Step();

        return std::vector<uint8>(mRAM.begin() + 0x1000, mRAM.begin() + 0x1000 + resultBytes);
    }

    uint32 CPUGetCycle() override { return mCycle; }
    uint32 CPUGetUnhaltedCycle() override { return mCycle; }
    uint32 CPUGetUnhaltedAndRDYCycle() override { return mCycle; }
    void CPUGetHistoryTimes(QVCPUHistoryEntry*) const override {}

    std::vector<uint8> mChip;
    QVFlashEmulator mFlash;

private:
    void Step() {
        mCPU.Advance();
        ++mCycle;
        if (++mScheduler.mCountdown == 0)
            mScheduler.ProcessNextEvent();
    }

    uint32 ChipOffset(uint32 address) const { return mBank * 0x2000 + (address & 0x1FFF); }

    sint32 OnWindowRead(uint32 address) {
        uint8 v = 0;
        mFlash.ReadByte(ChipOffset(address), v);
        return v;
    }
    sint32 OnWindowDebugRead(uint32 address) {
        uint8 v = 0;
        mFlash.DebugReadByte(ChipOffset(address), v);
        return v;
    }
    bool OnWindowWrite(uint32 address, uint8 value) {
        mFlash.WriteByte(ChipOffset(address), value);
        return true;
    }
    sint32 OnBankRead(uint32) { return -1; }
    bool OnBankWrite(uint32, uint8 value) {
        mBank = value;
        return true;
    }

    QVScheduler mScheduler;
    QVMemoryManager mMemory;
    std::vector<uint8> mRAM;
    QVMemoryLayer* mpRAMLayer = nullptr;
    QVMemoryLayer* mpWindowLayer = nullptr;
    QVMemoryLayer* mpBankLayer = nullptr;
    QVCPUEmulator mCPU;
    uint32 mCycle = 0;
    uint32 mBank = 0;
};

std::vector<Record> Unlock(uint32 a1, uint32 a2, uint8 command, uint32 at) {
    return {{kWrite, a1, 0xAA}, {kWrite, a2, 0x55}, {kWrite, at, command}};
}

void Append(std::vector<Record>& to, const std::vector<Record>& from) {
    to.insert(to.end(), from.begin(), from.end());
}

uint32 Count(const std::vector<uint8>& r, size_t at) {
    return r[at] | r[at + 1] << 8 | r[at + 2] << 16;
}

// The busy passes times the cycles per pass come to the typical time. Allowed: the probe's own
// steps between the starting write and the loop (under 150 cycles), a pass either side, and the
// count's carries (up to 10 cycles per 256 passes).
void ExpectPollTime(uint32 passes, uint32 cyclesPerPass, double microseconds) {
    const double expected = microseconds * kClockHz / 1e6;
    const double measured = (double)passes * cyclesPerPass;
    EXPECT_NEAR(measured, expected, 150.0 + cyclesPerPass + expected * 10.0 / (256.0 * cyclesPerPass))
        << passes << " passes of " << cyclesPerPass << " cycles";
}

TEST(FlashProbe, AmdPartIdentifiesProgramsAndErasesASector) {
    ProbeBench b(QVFlashType::Am29F040B, 512 * 1024);
    b.mChip[0x1100] = 0xF0;
    b.mChip[0x10000] = 0x00;
    b.mChip[0x20000] = 0x00;

    std::vector<Record> list = Unlock(0x555, 0x2AA, 0x90, 0x555);
    Append(list, {{kRead, 0x0000, 0}, {kRead, 0x0001, 0}, {kRead, 0x10002, 0}, {kWrite, 0, 0xF0}, {kRead, 0x1100, 0}});
    Append(list, Unlock(0x555, 0x2AA, 0xA0, 0x555));
    Append(list, {{kWrite, 0x1100, 0x3C}, {kDataPoll, 0x1100, 0x3C}});
    Append(list, Unlock(0x555, 0x2AA, 0x80, 0x555));
    Append(list, Unlock(0x555, 0x2AA, 0x30, 0x10000));
    Append(list, {{kRead, 0x10000, 0}, {kTogglePoll, 0x10000, 0}, {kRead, 0x20000, 0}});

    const std::vector<uint8> r = b.Run(list, 14, 4000000);
    EXPECT_EQ(r[0], 0x01);
    EXPECT_EQ(r[1], 0xA4);
    EXPECT_EQ(r[2], 0x00);
    EXPECT_EQ(r[3], 0xF0);
    EXPECT_EQ(r[7], 0x30);  // programmed: $F0 AND $3C
    // The probe needs some 130 cycles from one record's access to the next: past the 50 us
    // (90-cycle) window, so the erase is running (DQ3 set) and DQ7 reads 0.
    EXPECT_EQ(r[8] & 0x88, 0x08);
    EXPECT_EQ(r[12], 0xFF);
    EXPECT_EQ(r[13], 0x00);
    EXPECT_LE(Count(r, 4), 1u) << "7 us is over before the probe's poll starts";
    ExpectPollTime(Count(r, 9), kTogglePollCycles, 50 + 1e6);
}

TEST(FlashProbe, SstPartErasesASectorAndTheChip) {
    ProbeBench b(QVFlashType::SST39SF010A, 128 * 1024);
    std::fill(b.mChip.begin(), b.mChip.end(), 0x00);

    std::vector<Record> list = Unlock(0x5555, 0x2AAA, 0x90, 0x5555);
    Append(list, {{kRead, 0, 0}, {kRead, 1, 0}});
    Append(list, Unlock(0x5555, 0x2AAA, 0xF0, 0x5555));
    Append(list, Unlock(0x5555, 0x2AAA, 0x80, 0x5555));
    Append(list, Unlock(0x5555, 0x2AAA, 0x30, 0x3000));
    Append(list, {{kTogglePoll, 0x3000, 0}, {kRead, 0x2FFF, 0}});
    Append(list, Unlock(0x5555, 0x2AAA, 0x80, 0x5555));
    Append(list, Unlock(0x5555, 0x2AAA, 0x10, 0x5555));
    Append(list, {{kDataPoll, 0x1FFFF, 0xFF}});

    const std::vector<uint8> r = b.Run(list, 11, 1000000);
    EXPECT_EQ(r[0], 0xBF);
    EXPECT_EQ(r[1], 0xB5);
    EXPECT_EQ(r[5], 0xFF);
    EXPECT_EQ(r[6], 0x00);
    EXPECT_EQ(r[10], 0xFF);
    ExpectPollTime(Count(r, 2), kTogglePollCycles, 18000);
    ExpectPollTime(Count(r, 7), kDataPollCycles, 70000);
    EXPECT_TRUE(std::all_of(b.mChip.begin(), b.mChip.end(), [](uint8 x) { return x == 0xFF; }));
}

}  // namespace flashprobe_test

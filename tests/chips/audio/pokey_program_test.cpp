// A public test program on the 6502 with POKEY at $D200: detect_2nd_pokey.xex stops the
// polynomial counters of the second chip through $D21F and compares two reads of $D21A. On a
// mono machine $D21x mirrors $D20x, RANDOM keeps running and the program stores $74 at $02C8;
// with a second chip in init mode RANDOM reads $FF twice and it stores $34.
#include <support/testpaths.h>
#include "pokeybench.h"

#include <cpu/cpu.h>
#include <support/testfiles.h>

#include <gtest/gtest.h>

namespace pokey_program_test {

class ProgramMachine final : public QVCPUEmulatorMemory, public QVCPUEmulatorCallbacks {
public:
    explicit ProgramMachine(PokeyBench& bench) : mBench(bench), mpCPU(std::make_unique<QVCPUEmulator>()) {
        mpCPUReadAddressPageMap = mOffsets;
        for (uint32 page = 0; page < 256; ++page)
            mCPUReadPageMap[page] = mCPUWritePageMap[page] = page == 0xD2 ? kPageTagged : (QVCPUPageEntry)mRAM;
        mpCPU->Init(this, nullptr, this);
    }

    uint8 CPUReadByte(uint32 address) override { return mBench.mPokey->ReadByte((uint8)address); }
    uint8 CPUExtReadByte(uint16 address, uint8) override { return CPUReadByte(address); }
    sint32 CPUExtReadByteAccel(uint16 address, uint8, bool) override { return CPUReadByte(address); }
    uint8 CPUDebugReadByte(uint16 address) const override {
        return (address >> 8) == 0xD2 ? mBench.mPokey->DebugReadByte((uint8)address) : mRAM[address];
    }
    uint8 CPUDebugExtReadByte(uint16 address, uint8) const override { return CPUDebugReadByte(address); }
    void CPUWriteByte(uint16 address, uint8 value) override { mBench.mPokey->WriteByte((uint8)address, value); }
    void CPUExtWriteByte(uint16 address, uint8, uint8 value) override { CPUWriteByte(address, value); }
    sint32 CPUExtWriteByteAccel(uint16 address, uint8, uint8 value, bool) override {
        CPUWriteByte(address, value);
        return 0;
    }

    uint32 CPUGetCycle() override { return mBench.Now(); }
    uint32 CPUGetUnhaltedCycle() override { return mBench.Now(); }
    uint32 CPUGetUnhaltedAndRDYCycle() override { return mBench.Now(); }
    void CPUGetHistoryTimes(QVCPUHistoryEntry*) const override {}

    // Loads the segments of an executable and returns its run address.
    uint16 Load(const std::vector<uint8>& xex) {
        uint16 run = 0;
        size_t i = 0;
        auto word = [&] { return (uint16)(xex[i] | xex[i + 1] << 8); };
        while (i + 4 <= xex.size()) {
            if (word() == 0xFFFF)
                i += 2;
            const uint16 start = word();
            const uint16 end = (uint16)(xex[i + 2] | xex[i + 3] << 8);
            i += 4;
            for (uint32 a = start; a <= end && i < xex.size(); ++a)
                mRAM[a] = xex[i++];
            if (start == 0x2E0)
                run = (uint16)(mRAM[0x2E0] | mRAM[0x2E1] << 8);
        }
        return run;
    }

    // Runs frames with a stand-in for the OS's vertical blank: the frame counter RTCLOK at $14.
    void RunFrames(int frames) {
        for (int f = 0; f < frames; ++f) {
            for (uint32 c = 0; c < 262 * 114; ++c) {
                mBench.Cycle();
                mpCPU->Advance();
            }
            ++mRAM[0x14];
        }
    }

    PokeyBench& mBench;
    std::unique_ptr<QVCPUEmulator> mpCPU;
    uint8 mRAM[65536] = {};
    uint32 mOffsets[256] = {};
};

TEST(PokeyProgram, DetectsTheSecondPokey) {
    const std::vector<uint8> xex = QVTestReadFile(std::string(QV_TEST_DATA_DIR) + "/atari/pokey/detect_2nd_pokey.xex");
    ASSERT_EQ(xex.size(), 79u);
    for (bool stereo : {false, true}) {
        SCOPED_TRACE(stereo);
        PokeyBench bench(stereo);
        ProgramMachine machine(bench);
        machine.mpCPU->SetPC(machine.Load(xex));
        machine.RunFrames(6);
        EXPECT_EQ(machine.mRAM[0x2C8], stereo ? 0x34 : 0x74);
    }
}

}  // namespace pokey_program_test

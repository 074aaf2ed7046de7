// A bare machine for the main CPU's benchmarks: 64 KiB of untagged RAM seen in every bank, a
// cycle counter, Klaus Dormann's functional test image and a 65C816 native-mode loop.
#pragma once

#include <cpu/cpu.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

namespace QVCPUBench {

class FlatMemory final : public QVCPUEmulatorMemory {
public:
    FlatMemory() {
        for (uint32 page = 0; page < 256; ++page) {
            mCPUReadPageMap[page] = (QVCPUPageEntry)mRAM;
            mCPUWritePageMap[page] = (QVCPUPageEntry)mRAM;
            mOffsets[page] = 0;
        }
        mpCPUReadAddressPageMap = mOffsets;
        // A 65C816 sees the same 64 KiB in every bank.
        for (uint32 bank = 0; bank < 256; ++bank) {
            mCPUReadBankMap[bank] = mCPUReadPageMap;
            mCPUWriteBankMap[bank] = mCPUWritePageMap;
        }
    }

    uint8 CPUReadByte(uint32 address) override { return mRAM[address & 0xFFFF]; }
    uint8 CPUExtReadByte(uint16 address, uint8) override { return mRAM[address]; }
    sint32 CPUExtReadByteAccel(uint16 address, uint8, bool) override { return mRAM[address]; }
    uint8 CPUDebugReadByte(uint16 address) const override { return mRAM[address]; }
    uint8 CPUDebugExtReadByte(uint16 address, uint8) const override { return mRAM[address]; }
    void CPUWriteByte(uint16 address, uint8 value) override { mRAM[address] = value; }
    void CPUExtWriteByte(uint16 address, uint8, uint8 value) override { mRAM[address] = value; }
    sint32 CPUExtWriteByteAccel(uint16 address, uint8, uint8 value, bool) override {
        mRAM[address] = value;
        return 0;
    }

    uint8 mRAM[65536] = {};

private:
    uint32 mOffsets[256];
};

class Clock final : public QVCPUEmulatorCallbacks {
public:
    uint32 CPUGetCycle() override { return mCycle; }
    uint32 CPUGetUnhaltedCycle() override { return mCycle; }
    uint32 CPUGetUnhaltedAndRDYCycle() override { return mCycle; }
    void CPUGetHistoryTimes(QVCPUHistoryEntry*) const override {}

    uint32 mCycle = 0;
};

// The functional test's 64 KiB image (entry $0400), or nothing when the file is missing.
inline std::vector<uint8> LoadDormannImage() {
    const std::string path = std::string(QV_TEST_DATA_DIR) + "/cpu/6502-functional/6502_functional_test.bin";
    std::vector<uint8> data(65536);
    FILE* f = fopen(path.c_str(), "rb");
    const size_t n = f ? fread(data.data(), 1, data.size(), f) : 0;
    if (f)
        fclose(f);
    if (n != data.size())
        data.clear();
    return data;
}

// A native-mode 65C816 loop: 16-bit loads, adds and stores through abs,X, direct page, long and
// [dp],Y modes, two width changes per iteration (each a decode-table switch), a 256-byte MVN and
// a subroutine with direct-page and bank pushes.
constexpr uint8 kNativeProgram[] = {
    0x18, 0xFB,              // $0400 CLC, XCE
    0xC2, 0x30,              // $0402 REP #$30
    0xA9, 0x00, 0x20,        // $0404 LDA #$2000
    0x5B,                    // $0407 TCD
    0xA2, 0x00, 0x00,        // $0408 outer: LDX #$0000
    0xBD, 0x00, 0x30,        // $040B inner: LDA $3000,X
    0x18,                    // $040E CLC
    0x65, 0x10,              // $040F ADC $10
    0x85, 0x10,              // $0411 STA $10
    0xE2, 0x20,              // $0413 SEP #$20
    0xB7, 0x20,              // $0415 LDA [$20],Y
    0x9F, 0x00, 0x40, 0x01,  // $0417 STA $014000,X
    0xC2, 0x20,              // $041B REP #$20
    0xE8, 0xE8,              // $041D INX, INX
    0xE0, 0x00, 0x04,        // $041F CPX #$0400
    0xD0, 0xE7,              // $0422 BNE inner
    0xA9, 0xFF, 0x00,        // $0424 LDA #$00FF
    0xA2, 0x00, 0x30,        // $0427 LDX #$3000
    0xA0, 0x00, 0x50,        // $042A LDY #$5000
    0x54, 0x00, 0x00,        // $042D MVN $00,$00
    0x20, 0x00, 0x05,        // $0430 JSR $0500
    0x80, 0xD3,              // $0433 BRA outer
};
constexpr uint8 kNativeSubroutine[] = {0x0B, 0x2B, 0x8B, 0xAB, 0x60};  // $0500 PHD PLD PHB PLB RTS

// Puts the native-mode loop into memory and points the CPU (in 65C816 mode) at it.
inline void LoadNativeProgram(FlatMemory& memory, QVCPUEmulator& cpu) {
    std::fill(std::begin(memory.mRAM), std::end(memory.mRAM), 0);
    std::copy(std::begin(kNativeProgram), std::end(kNativeProgram), memory.mRAM + 0x0400);
    std::copy(std::begin(kNativeSubroutine), std::end(kNativeSubroutine), memory.mRAM + 0x0500);
    memory.mRAM[0x2021] = 0x60;  // [$20] -> $006000
    cpu.ColdReset();
    cpu.SetS(0xFF);
    cpu.SetPC(0x0400);
}

// Whether the native-mode loop is still running where it should.
inline bool IsInNativeProgram(const QVCPUEmulator& cpu) {
    return !cpu.GetEmulationFlag() && cpu.GetPC() >= 0x0400 && cpu.GetPC() < 0x0505;
}

}  // namespace QVCPUBench

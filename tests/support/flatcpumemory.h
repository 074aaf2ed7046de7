// 64 KiB of RAM for the main CPU with every page tagged, so that each access goes through the
// memory object, and a clock that stands still: enough to run CPU hooks that push, pull and load
// registers outside a machine (fuzz targets, benchmarks).
#pragma once

#include <cpu/cpu.h>
#include <cpu/cpumemory.h>

class QVTestFlatCPUMemory final : public QVCPUEmulatorMemory {
public:
    QVTestFlatCPUMemory() {
        for (uint32 page = 0; page < 256; ++page) {
            mCPUReadPageMap[page] = kPageTagged;
            mCPUWritePageMap[page] = kPageTagged;
        }
        for (uint32 bank = 0; bank < 256; ++bank) {
            mCPUReadBankMap[bank] = mCPUReadPageMap;
            mCPUWriteBankMap[bank] = mCPUWritePageMap;
        }
        mpCPUReadAddressPageMap = mOffsets;
    }
    uint8 CPUReadByte(uint32 a) override { return mRAM[a & 0xFFFF]; }
    uint8 CPUExtReadByte(uint16 a, uint8) override { return mRAM[a]; }
    sint32 CPUExtReadByteAccel(uint16 a, uint8, bool) override { return mRAM[a]; }
    uint8 CPUDebugReadByte(uint16 a) const override { return mRAM[a]; }
    uint8 CPUDebugExtReadByte(uint16 a, uint8) const override { return mRAM[a]; }
    void CPUWriteByte(uint16 a, uint8 v) override { mRAM[a] = v; }
    void CPUExtWriteByte(uint16 a, uint8, uint8 v) override { mRAM[a] = v; }
    sint32 CPUExtWriteByteAccel(uint16 a, uint8, uint8 v, bool) override {
        mRAM[a] = v;
        return 0;
    }

    uint8 mRAM[65536] = {};

private:
    uint32 mOffsets[256] = {};
};

class QVTestStillClock final : public QVCPUEmulatorCallbacks {
public:
    uint32 CPUGetCycle() override { return 0; }
    uint32 CPUGetUnhaltedCycle() override { return 0; }
    uint32 CPUGetUnhaltedAndRDYCycle() override { return 0; }
    void CPUGetHistoryTimes(QVCPUHistoryEntry*) const override {}
};

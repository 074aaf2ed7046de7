// Wires a test memory's page tables for the main CPU: every 65C816 bank sees the bank-0 tables
// inside the memory object (mCPUReadPageMap, mCPUWritePageMap), which the memory fills.
#pragma once

#include <cpu/cpumemory.h>

inline void QVTestWireFlatMemory(QVCPUEmulatorMemory& mem, const uint32* addressOffsets) {
    mem.mpCPUReadAddressPageMap = addressOffsets;
    for (uint32 bank = 0; bank < 256; ++bank) {
        mem.mCPUReadBankMap[bank] = mem.mCPUReadPageMap;
        mem.mCPUWriteBankMap[bank] = mem.mCPUWritePageMap;
    }
}

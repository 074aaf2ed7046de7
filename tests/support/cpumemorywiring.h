// Wires a test memory's page tables for the main CPU: one 256-entry read and write table for
// bank 0, and every 65C816 bank seeing the same pages.
#pragma once

#include <cpu/cpumemory.h>

inline void QVTestWireFlatMemory(QVCPUEmulatorMemory& mem, const QVCPUPageEntry* read, const QVCPUPageEntry* write,
                                 const uint32* addressOffsets, const QVCPUPageEntry** readBanks,
                                 const QVCPUPageEntry** writeBanks) {
    mem.mpCPUReadPageMap = read;
    mem.mpCPUWritePageMap = write;
    mem.mpCPUReadAddressPageMap = addressOffsets;
    for (uint32 bank = 0; bank < 256; ++bank) {
        readBanks[bank] = read;
        writeBanks[bank] = write;
    }
    mem.mpCPUReadBankMap = readBanks;
    mem.mpCPUWriteBankMap = writeBanks;
}

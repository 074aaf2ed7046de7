// Bus access of the main CPU through the bank-0 page tables, inlined into the interpreter and
// the register helpers. For the CPU's own sources only.
#pragma once

#include <cpu/cpu.h>

inline uint8 QVCPUEmulator::ReadByte(uint16 addr) {
    QVCPUEmulatorMemory& mem = *mpMemory;
    const QVCPUPageEntry page = mem.mCPUReadPageMap[addr >> 8];
    uint8 v;
    if (page & QVCPUEmulatorMemory::kPageTagged) [[unlikely]]
        v = mem.CPUReadByte(addr);
    else
        v = *(const uint8*)(page + addr);
    mem.mBusValue = v;
    return v;
}

inline void QVCPUEmulator::WriteByte(uint16 addr, uint8 v) {
    QVCPUEmulatorMemory& mem = *mpMemory;
    mem.mBusValue = v;
    const QVCPUPageEntry page = mem.mCPUWritePageMap[addr >> 8];
    if (page & QVCPUEmulatorMemory::kPageTagged) [[unlikely]]
        mem.CPUWriteByte(addr, v);
    else
        *(uint8*)(page + addr) = v;
}

// Reads the byte at an address without side effects and without touching the bus value.
inline uint8 QVCPUEmulator::DebugReadByte(uint16 addr) const {
    const QVCPUEmulatorMemory& mem = *mpMemory;
    const QVCPUPageEntry page = mem.mCPUReadPageMap[addr >> 8];
    if (page & QVCPUEmulatorMemory::kPageTagged)
        return mem.CPUDebugReadByte(addr);
    return *(const uint8*)(page + addr);
}

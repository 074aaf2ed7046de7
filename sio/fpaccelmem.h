// Byte access of the math-pack routines through the CPU's bank-0 page tables, as the CPU
// itself would make it (hardware registers on tagged pages see ordinary accesses).
#pragma once

#include <cpu/cpu.h>
#include <cpu/cpumemory.h>

#include <core/logchannel.h>

extern QVLogChannel g_QVLCFPAccel;

inline uint8 QVFPMemRead(QVCPUEmulatorMemory& mem, uint16 address) {
    const QVCPUPageEntry page = mem.mCPUReadPageMap[address >> 8];
    const uint8 v = (page & QVCPUEmulatorMemory::kPageTagged) ? mem.CPUReadByte(address)
                                                             : *(const uint8*)(page + address);
    mem.mBusValue = v;
    return v;
}

inline uint8 QVFPMemDebugRead(const QVCPUEmulatorMemory& mem, uint16 address) {
    const QVCPUPageEntry page = mem.mCPUReadPageMap[address >> 8];
    if (page & QVCPUEmulatorMemory::kPageTagged)
        return mem.CPUDebugReadByte(address);
    return *(const uint8*)(page + address);
}

inline void QVFPMemWrite(QVCPUEmulatorMemory& mem, uint16 address, uint8 value) {
    mem.mBusValue = value;
    const QVCPUPageEntry page = mem.mCPUWritePageMap[address >> 8];
    if (page & QVCPUEmulatorMemory::kPageTagged)
        mem.CPUWriteByte(address, value);
    else
        *(uint8*)(page + address) = value;
}

inline void QVFPSetCarry(QVCPUEmulator& cpu, bool carry) {
    const uint8 p = cpu.GetP();
    cpu.SetP(carry ? (uint8)(p | 0x01) : (uint8)(p & 0xFE));
}

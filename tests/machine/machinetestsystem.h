// The main CPU running from 64 KB of RAM through the memory manager's page tables, with a
// cycle counter: enough machine to watch interrupts and memory-mapped registers work.
#pragma once

#include "cpu/cputestsystem.h"

#include <cpu/cpuhistory.h>
#include <machine/memorymanager.h>

#include <initializer_list>
#include <memory>
#include <vector>

struct MachineTestSystem {
    MachineTestSystem() : mpMem(std::make_unique<QVMemoryManager>()), mRAM(0x10000), mpCPU(std::make_unique<QVCPUEmulator>()) {
        mpRAMLayer = mpMem->CreateLayer(0, mRAM.data(), 0, 0x100, false);
        mpMem->EnableLayer(mpRAMLayer, true);
        mpCPU->Init(mpMem.get(), nullptr, &mClock);
    }
    ~MachineTestSystem() { mpMem->DeleteLayer(mpRAMLayer); }

    void Load(uint16 address, std::initializer_list<uint8> bytes) {
        for (uint8 b : bytes)
            mRAM[address++] = b;
    }

    void Run(uint32 cycles) {
        for (uint32 i = 0; i < cycles; ++i)
            if (mpCPU->Advance() == 0)
                ++mClock.mCycle;
    }

    std::unique_ptr<QVMemoryManager> mpMem;
    std::vector<uint8> mRAM;
    QVMemoryLayer* mpRAMLayer;
    CPUTestClock mClock;
    std::unique_ptr<QVCPUEmulator> mpCPU;
};

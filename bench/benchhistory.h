// CPU history records for the trace benchmarks.
#pragma once

#include <cpu/cpuhistory.h>

#include <cstddef>
#include <random>

// Records like a program's: a loop of a few dozen instructions with drifting registers.
class BenchHistoryEntries {
public:
    explicit BenchHistoryEntries(uint32 seed) : mRng(seed) {}

    QVCPUHistoryEntry Next() {
        QVCPUHistoryEntry e{};
        const size_t i = mIndex++;
        mCycle += 2 + mRng() % 6;
        e.mCycle = e.mUnhaltedCycle = mCycle;
        e.mEA = mRng() % 4 ? 0x0400 + (uint32)(mRng() % 256) : QVCPUHistoryEntry::kNoEffectiveAddress;
        e.mPC = (uint16)(0x2000 + (i % 40) * 2);
        e.mA = (uint8)mRng();
        e.mX = (uint8)(i >> 3);
        e.mY = (uint8)(i >> 8);
        e.mS = 0xF0;
        e.mP = 0x30 | (uint8)(mRng() & 0xC3);
        e.mOpcode[0] = (uint8)(0xA9 + (i % 40));
        e.mOpcode[1] = (uint8)i;
        return e;
    }

private:
    std::mt19937 mRng;
    uint32 mCycle = 0;
    size_t mIndex = 0;
};

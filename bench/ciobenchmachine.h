// The CIO hook tests' small OS on a bare 6502 with the CIO hook and one host device for the letter
// H: what the CIO benchmarks run on. IOCB 1 is opened on "H:" at construction and closed.
#pragma once

#include "cpubenchmachine.h"

#include <cpu/cpuhookmanager.h>
#include <sio/cio/ciohook.h>

#include <cstdio>
#include <cstring>
#include <memory>

inline constexpr uint16 kCIOBenchCaller = 0xF000;
inline constexpr uint16 kCIOBenchCallerDone = 0xF014;
inline constexpr uint16 kCIOBenchInit = 0xF017;
inline constexpr uint16 kCIOBenchInitDone = 0xF021;

class QVCIOBenchMachine final : public IQVKernelROMMapping, public IQVPBIROMOverlay {
public:
    explicit QVCIOBenchMachine(IQVDeviceCIO& device) : mDevice(device) {
        mCPU.Init(&mMemory, &mHooks, &mClock);
        mHooks.Init(&mCPU, this, this);
        mHooks.mbKernelHooksEnabled = true;
        FILE* f = fopen(QV_BENCH_ROM_DIR "/ciominios.rom", "rb");
        mbLoaded = f && fread(mMemory.mRAM + 0xD800, 1, 0x2800, f) == 0x2800;
        if (f)
            fclose(f);
        mpHook.reset(QVCreateHLECIOHook(&mCPU, nullptr, nullptr));
        mpHook->ReinitHooks(0xD6);
        mHooks.CallResetHooks();
        mHooks.CallInitHooks(nullptr, mMemory.mRAM + 0xD800);
        mpHook->AddCIODevice(&mDevice);
        mMemory.mRAM[0x11] = 0x80;
        for (int i = 0; i < 8; ++i)
            mMemory.mRAM[0x340 + 16 * i] = 0xFF;
        Run(kCIOBenchInit, kCIOBenchInitDone);
        memcpy(mMemory.mRAM + 0xD600, mpHook->GetHookPageImage(), 256);  // no memory manager here
        memcpy(mMemory.mRAM + 0x2000, "H:\x9B", 3);
        Call(3, 0x2000, 0, 12);
    }
    ~QVCIOBenchMachine() {
        mpHook.reset();
        mHooks.Shutdown();
    }

    bool IsKernelROMMapped() const override { return true; }
    bool IsROMOverlayActive() const override { return false; }

    void Run(uint16 pc, uint16 done) {
        mCPU.SetS(0xFF);
        mCPU.SetPC(pc);
        for (uint32 n = 0; mCPU.GetPC() != done && n < 10000000; ++n) {
            if (!mCPU.Advance())
                ++mClock.mCycle;
        }
    }

    // CIO on IOCB 1; the cycles taken.
    uint32 Call(uint8 command, uint16 buffer, uint16 length, uint8 aux1 = 0) {
        uint8* cb = mMemory.mRAM + 0x350;
        cb[2] = command;
        cb[4] = (uint8)buffer;
        cb[5] = (uint8)(buffer >> 8);
        cb[8] = (uint8)length;
        cb[9] = (uint8)(length >> 8);
        if (command == 3)
            cb[10] = aux1;
        mMemory.mRAM[0x610] = 0x10;
        const uint32 start = mClock.mCycle;
        Run(kCIOBenchCaller, kCIOBenchCallerDone);
        return mClock.mCycle - start;
    }

    QVCPUBench::FlatMemory mMemory;
    QVCPUBench::Clock mClock;
    QVCPUEmulator mCPU;
    QVCPUHookManager mHooks;
    std::unique_ptr<QVHLECIOHook> mpHook;
    IQVDeviceCIO& mDevice;
    bool mbLoaded = false;
};


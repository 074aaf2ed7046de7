// Host CIO devices: 16 KB moved through the OS's CIO to and from a host device, on the CIO hook
// tests' small OS. Host time per transfer, and as counters the emulated cycles and the handler
// calls the device saw. Get and put characters go through CIO's per-byte loop with bursts of
// up to 1,024 bytes per handler call; the put through the write fast path completes in the one
// CIOV call.
#include "cpubenchmachine.h"

#include <cpu/cpuhookmanager.h>
#include <sio/cio/ciohook.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr uint16 kCIOBenchCaller = 0xF000;
constexpr uint16 kCIOBenchCallerDone = 0xF014;
constexpr uint16 kCIOBenchInit = 0xF017;
constexpr uint16 kCIOBenchInitDone = 0xF021;
constexpr uint32 kCIOBenchBytes = 16384;

class CIOBenchDevice final : public IQVDeviceCIO {
public:
    void InitCIO(IQVDeviceCIOManager*) override {}
    void GetCIODevices(IQVDeviceCIODeviceList& list) const override { list.AddDevice('H', kQVCIOUnitMaskAll); }
    sint32 OnCIOOpen(int, uint8, uint8, uint8, const uint8*) override { return 1; }
    sint32 OnCIOClose(int, uint8) override { return 1; }
    sint32 OnCIOGetBytes(int, uint8, void* buf, uint32 len, uint32& actual) override {
        ++mCalls;
        uint8* p = static_cast<uint8*>(buf);
        for (uint32 i = 0; i < len; ++i)
            p[i] = (uint8)(mPos++ * 3);
        actual = len;
        return 1;
    }
    sint32 OnCIOPutBytes(int, uint8, const void*, uint32 len, uint32& actual) override {
        ++mCalls;
        actual = len;
        return 1;
    }
    sint32 OnCIOGetStatus(int, uint8, uint8*) override { return 1; }
    sint32 OnCIOSpecial(int, uint8, uint8, uint16, uint16, uint8*) override { return 1; }
    void OnCIOAbortAsync() override {}

    uint64 mCalls = 0;
    uint32 mPos = 0;
};

class CIOBenchMachine final : public IQVKernelROMMapping, public IQVPBIROMOverlay {
public:
    CIOBenchMachine() {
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
    ~CIOBenchMachine() {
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
    CIOBenchDevice mDevice;
    bool mbLoaded = false;
};

// command 7 get characters, 11 put characters; fastPath: the put goes through the CIOV hook.
void CIOBenchTransfer(benchmark::State& state, uint8 command, bool fastPath) {
    CIOBenchMachine m;
    if (!m.mbLoaded) {
        state.SkipWithError("ciominios.rom missing");
        return;
    }
    m.mpHook->SetCIOPatchEnabled('H', fastPath);
    m.mMemory.mRAM[0x35A] = fastPath ? 8 : 12;  // ICAX1: the fast path needs "open for writing"
    uint64 cycles = 0;
    uint64 calls = 0;
    uint64 transfers = 0;
    for (auto _ : state) {
        m.mDevice.mCalls = 0;
        cycles += m.Call(command, 0x4000, (uint16)kCIOBenchBytes);
        calls += m.mDevice.mCalls;
        ++transfers;
    }
    state.SetBytesProcessed((int64_t)(transfers * kCIOBenchBytes));
    state.counters["cycles"] = (double)cycles / (double)transfers;
    state.counters["device_calls"] = (double)calls / (double)transfers;
}

void BM_CIOGet16K(benchmark::State& state) { CIOBenchTransfer(state, 7, false); }
void BM_CIOPut16K(benchmark::State& state) { CIOBenchTransfer(state, 11, false); }
void BM_CIOPut16KFastPath(benchmark::State& state) { CIOBenchTransfer(state, 11, true); }

}  // namespace

BENCHMARK(BM_CIOGet16K);
BENCHMARK(BM_CIOPut16K);
BENCHMARK(BM_CIOPut16KFastPath);

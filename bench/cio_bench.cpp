// Host CIO devices: 16 KB moved through the OS's CIO to and from a host device, on the CIO hook
// tests' small OS. Host time per transfer, and as counters the emulated cycles and the handler
// calls the device saw. Get and put characters go through CIO's per-byte loop with bursts of
// up to 1,024 bytes per handler call; the put through the write fast path completes in the one
// CIOV call.
#include "ciobenchmachine.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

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

// command 7 get characters, 11 put characters; fastPath: the put goes through the CIOV hook.
void CIOBenchTransfer(benchmark::State& state, uint8 command, bool fastPath) {
    CIOBenchDevice device;
    QVCIOBenchMachine m(device);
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
        device.mCalls = 0;
        cycles += m.Call(command, 0x4000, (uint16)kCIOBenchBytes);
        calls += device.mCalls;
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

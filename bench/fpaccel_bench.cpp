// Host time of the math-pack accelerator's routines, called as the hooks call them: FADD and
// FMUL over a context on plain memory, AFP and FASC with a CPU over flat RAM.
#include <cpu/cpu.h>
#include <sio/fpaccel.h>

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

namespace fpaccel_bench {

// Runs four math routines on a stand-alone CPU whose memory is one 64 KB array, with no machine
// around it. The class is both the memory and the timing callbacks of the CPU it owns, so a
// benchmark needs just this object. A pass writes operands into zero page, calls the routine
// directly and reads a result byte so that the work isn't discarded. Inputs are written anew in
// the loop because a routine may overwrite them. The object holds the whole array, so the
// benchmarks allocate it on the heap.
class FlatRAM final : public QVCPUEmulatorMemory, public QVCPUEmulatorCallbacks {
public:
    FlatRAM() {
        // The entries all hold the start of mRAM, not of their own page, so they are right only
        // with the full 16-bit address added: $4010 is mRAM + 0x4010.
        for (QVCPUPageEntry& e : mMap)
            e = (QVCPUPageEntry)mRAM;
        // All 256 banks share one map, so a bank number makes no difference to the byte reached.
        for (uint32 bank = 0; bank < 256; ++bank)
            mCPUReadBankMap[bank] = mCPUWriteBankMap[bank] = mMap;
        // Copies the entries, so it has to come after the loop that fills mMap.
        for (uint32 page = 0; page < 256; ++page)
            mCPUReadPageMap[page] = mCPUWritePageMap[page] = mMap[page];
        mpCPUReadAddressPageMap = mOffsets;
        cpu.Init(this, nullptr, this);
    }
    // The cast wraps a wider address into the array: 0x10000 reads byte 0.
    uint8 CPUReadByte(uint32 a) override { return mRAM[(uint16)a]; }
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
    // Time stands still at cycle 0.
    uint32 CPUGetCycle() override { return 0; }
    uint32 CPUGetUnhaltedCycle() override { return 0; }
    uint32 CPUGetUnhaltedAndRDYCycle() override { return 0; }
    void CPUGetHistoryTimes(QVCPUHistoryEntry*) const override {}

    void SetFR(uint16 at, const uint8 (&b)[6]) { memcpy(mRAM + at, b, 6); }

    uint8 mRAM[65536] = {};
    QVCPUPageEntry mMap[256];
    uint32 mOffsets[256] = {};
    QVCPUEmulator cpu;
};

constexpr uint8 kX[6] = {0x40, 0x03, 0x14, 0x15, 0x92, 0x65};
constexpr uint8 kY[6] = {0xBF, 0x27, 0x18, 0x28, 0x18, 0x28};

void BM_FPAccelFADD(benchmark::State& state) {
    auto m = std::make_unique<FlatRAM>();
    QVFPAccelContext ctx(m->cpu, *m);
    for (auto _ : state) {
        // $D4 holds the first operand and is also where the result is read, so without the reload
        // the next pass would add to the last sum.
        m->SetFR(0xD4, kX);
        m->SetFR(0xE0, kY);
        QVAccelFADD(ctx);
        benchmark::DoNotOptimize(m->mRAM[0xD4]);
    }
}
BENCHMARK(BM_FPAccelFADD);

void BM_FPAccelFMUL(benchmark::State& state) {
    auto m = std::make_unique<FlatRAM>();
    QVFPAccelContext ctx(m->cpu, *m);
    for (auto _ : state) {
        m->SetFR(0xD4, kX);
        m->SetFR(0xE0, kY);
        QVAccelFMUL(ctx);
        benchmark::DoNotOptimize(m->mRAM[0xD4]);
    }
}
BENCHMARK(BM_FPAccelFMUL);

void BM_FPAccelAFP(benchmark::State& state) {
    auto m = std::make_unique<FlatRAM>();
    const char text[] = "-12345.6789E-12,";
    // sizeof counts the terminating null, so 17 bytes are copied for 16 characters.
    memcpy(m->mRAM + 0x4000, text, sizeof text);
    for (auto _ : state) {
        // Rewinds the input: $F3 and $F4 hold the text's address low byte first, 0x00 and 0x40 for
        // $4000, and the offset in $F2 goes back to 0.
        m->mRAM[0xF2] = 0;
        m->mRAM[0xF3] = 0x00;
        m->mRAM[0xF4] = 0x40;
        QVAccelAFP(m->cpu, *m);
        benchmark::DoNotOptimize(m->mRAM[0xD4]);
    }
}
BENCHMARK(BM_FPAccelAFP);

void BM_FPAccelFASC(benchmark::State& state) {
    auto m = std::make_unique<FlatRAM>();
    for (auto _ : state) {
        m->SetFR(0xD4, kY);
        QVAccelFASC(m->cpu, *m);
        benchmark::DoNotOptimize(m->mRAM[0x580]);
    }
}
BENCHMARK(BM_FPAccelFASC);

}  // namespace fpaccel_bench

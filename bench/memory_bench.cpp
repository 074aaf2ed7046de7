// Cost of the memory bus: a CPU read through the page tables (the table load, the tag test and
// the byte) against a plain read from an array, and a port B bank switch on a 130XE-style
// memory map with 128 KB, against the same plain read.
//
// Reads go to 4,096 precomputed addresses in RAM, so every page is a plain pointer as it is for
// most of a program's accesses; each read's byte feeds the next address, so the loads cannot
// overlap more than the CPU's own would.
#include <machine/memorymanager.h>
#include <machine/mmu.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

namespace {

constexpr uint32 kAddresses = 4096;

std::vector<uint16> RAMAddresses() {
    std::mt19937 rng(1234);
    std::vector<uint16> a(kAddresses);
    for (uint16& x : a)
        x = (uint16)(rng() % 0xA000);
    return a;
}

// The read of the CPU's inline fast path.
inline uint8 TableRead(const QVCPUEmulatorMemory& mem, QVMemoryManager& mm, uint16 addr) {
    const QVCPUPageEntry page = mem.mCPUReadPageMap[addr >> 8];
    if (page & QVCPUEmulatorMemory::kPageTagged) [[unlikely]]
        return mm.CPUReadByte(addr);
    return *(const uint8*)(page + addr);
}

void BM_PlainArrayRead(benchmark::State& state) {
    std::vector<uint8> ram(0x10000, 1);
    const std::vector<uint16> addresses = RAMAddresses();
    uint8 carry = 0;
    for (auto _ : state) {
        for (uint16 a : addresses)
            carry = ram[(uint16)(a + (carry & 1))];
        benchmark::DoNotOptimize(carry);
    }
    state.SetItemsProcessed(state.iterations() * kAddresses);
}
BENCHMARK(BM_PlainArrayRead);

void BM_PagePointerRead(benchmark::State& state) {
    std::unique_ptr<QVMemoryManager> mm = std::make_unique<QVMemoryManager>();
    std::vector<uint8> ram(0x10000, 1);
    QVMemoryLayer* layer = mm->CreateLayer(0, ram.data(), 0, 0x100, false);
    mm->EnableLayer(layer, true);
    const std::vector<uint16> addresses = RAMAddresses();
    const QVCPUEmulatorMemory& mem = *mm;
    uint8 carry = 0;
    for (auto _ : state) {
        for (uint16 a : addresses)
            carry = TableRead(mem, *mm, (uint16)(a + (carry & 1)));
        benchmark::DoNotOptimize(carry);
    }
    state.SetItemsProcessed(state.iterations() * kAddresses);
    mm->DeleteLayer(layer);
}
BENCHMARK(BM_PagePointerRead);

sint32 RegisterRead(uint32 address) {
    return (sint32)(address & 0xFF);
}

// The machine's layers: RAM, the banked window, the ROMs, the hidden RAM and the chips'
// register pages.
struct XEMemoryMap {
    XEMemoryMap() : mm(std::make_unique<QVMemoryManager>()), memory(0x70000, 0x55), rom(0x4000, 0xAA) {
        Add(0, memory.data(), 0x00, 0xD0, true);
        Add(0, memory.data() + 0xD800, 0xD8, 0x28, true);
        ext = Add(1, memory.data() + 0x4000, 0x40, 0x40, false);
        hidden = Add(1, memory.data() + 0xD000, 0x50, 0x08, false);
        selfTest = Add(8, rom.data() + 0x1000, 0x50, 0x08, false, true);
        lowerKernel = Add(8, rom.data(), 0xC0, 0x10, false, true);
        upperKernel = Add(8, rom.data() + 0x1800, 0xD8, 0x28, false, true);
        basic = Add(8, rom.data(), 0xA0, 0x20, false, true);
        QVMemoryHandlerTable t;
        t.mpReadHandler = [](void*, uint32 a) { return RegisterRead(a); };
        t.mpDebugReadHandler = t.mpReadHandler;
        t.mpWriteHandler = [](void*, uint32, uint8) { return true; };
        for (const auto& [priority, page] : {std::pair{8, 0xD4}, {56, 0xD0}, {56, 0xD2}, {56, 0xD3}}) {
            QVMemoryLayer* l = mm->CreateLayer(priority, t, page, 1);
            mm->EnableLayer(l, true);
            layers.push_back(l);
        }
        mmu.Init(mm.get());
        mmu.InitMapping(5, 3, memory.data(), ext, selfTest, lowerKernel, upperKernel, basic, nullptr, hidden);
    }

    ~XEMemoryMap() {
        mmu.ShutdownMapping();
        for (QVMemoryLayer* l : layers)
            mm->DeleteLayer(l);
    }

    QVMemoryLayer* Add(int priority, const uint8* bytes, uint32 first, uint32 count, bool on, bool readOnly = false) {
        QVMemoryLayer* l = mm->CreateLayer(priority, bytes, first, count, readOnly);
        mm->EnableLayer(l, on);
        layers.push_back(l);
        return l;
    }

    std::unique_ptr<QVMemoryManager> mm;
    std::vector<uint8> memory, rom;
    std::vector<QVMemoryLayer*> layers;
    QVMemoryLayer *ext, *hidden, *selfTest, *lowerKernel, *upperKernel, *basic;
    QVMMUEmulator mmu;
};

// Argument 0: two banks of the CPU window ($E3 and $E7); 1: the window on and off with BASIC
// and the kernel ROM switched as well ($FF and $E0).
void BM_PortBBankSwitch(benchmark::State& state) {
    XEMemoryMap map;
    const uint8 a = state.range(0) ? 0xFF : 0xE3;
    const uint8 b = state.range(0) ? 0xE0 : 0xE7;
    for (auto _ : state) {
        map.mmu.SetBankRegister(a);
        map.mmu.SetBankRegister(b);
    }
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_PortBBankSwitch)->Arg(0)->Arg(1);

}  // namespace

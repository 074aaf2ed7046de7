// The math-pack accelerator's hooks: one PC hook per routine entry, firing only while the OS ROM
// is mapped and no parallel-bus ROM overlays the math pack.
#include <sio/fpaccel.h>

#include <cpu/cpu.h>
#include <cpu/cpuhookmanager.h>

#include <array>
#include <utility>

namespace fpaccelhooks {

struct Entry {
    uint16 mAddress;
    void (*mContextFn)(IQVFPAccelContext&);
    void (*mCPUFn)(QVCPUEmulator&, QVCPUEmulatorMemory&);
};

constexpr void (*kNoCPU)(QVCPUEmulator&, QVCPUEmulatorMemory&) = nullptr;
constexpr void (*kNoContext)(IQVFPAccelContext&) = nullptr;
constexpr void (*kFASCContext)(IQVFPAccelContext&) = QVAccelFASC;

constexpr Entry kQVHLEFPHookMethods[QVHLEFPAcceleratorBase::kHookCount] = {
    {0xD800, kNoContext, QVAccelAFP},      {0xD8E6, kFASCContext, kNoCPU},     {0xD9AA, QVAccelIFP, kNoCPU},
    {0xD9D2, QVAccelFPI, kNoCPU},          {0xDA66, QVAccelFADD, kNoCPU},      {0xDA60, QVAccelFSUB, kNoCPU},
    {0xDADB, QVAccelFMUL, kNoCPU},         {0xDB28, QVAccelFDIV, kNoCPU},      {0xDECD, QVAccelLOG, kNoCPU},
    {0xDED1, QVAccelLOG10, kNoCPU},        {0xDDC0, QVAccelEXP, kNoCPU},       {0xDDCC, QVAccelEXP10, kNoCPU},
    {0xDBA1, kNoContext, QVAccelSKPSPC},   {0xDBAF, kNoContext, QVAccelISDIGT}, {0xDC00, QVAccelNORMALIZE, kNoCPU},
    {0xDD40, kNoContext, QVAccelPLYEVL},   {0xDA44, kNoContext, QVAccelZFR0},  {0xDA46, kNoContext, QVAccelZF1},
    {0xDA48, kNoContext, QVAccelZFL},      {0xDA51, kNoContext, QVAccelLDBUFA}, {0xDD89, kNoContext, QVAccelFLD0R},
    {0xDD8D, kNoContext, QVAccelFLD0P},    {0xDD98, kNoContext, QVAccelFLD1R}, {0xDD9C, kNoContext, QVAccelFLD1P},
    {0xDDA7, kNoContext, QVAccelFST0R},    {0xDDAB, kNoContext, QVAccelFST0P}, {0xDDB6, kNoContext, QVAccelFMOVE},
    {0xDE95, kNoContext, QVAccelREDRNG},
};

using HookMethod = uint8 (QVHLEFPAcceleratorBase::*)(uint16);

template<size_t... I>
constexpr std::array<HookMethod, sizeof...(I)> MakeHookMethods(std::index_sequence<I...>) {
    return {&QVHLEFPAcceleratorBase::OnFpHook<(int)I>...};
}

}  // namespace fpaccelhooks

template<int Index>
uint8 QVHLEFPAcceleratorBase::OnFpHook(uint16) {
    constexpr fpaccelhooks::Entry entry = fpaccelhooks::kQVHLEFPHookMethods[Index];
    QVCPUEmulator& cpu = *mpCPU;
    QVCPUEmulatorMemory& mem = *cpu.GetMemory();
    if constexpr (entry.mContextFn != nullptr) {
        QVFPAccelContext ctx(cpu, mem);
        entry.mContextFn(ctx);
    } else {
        entry.mCPUFn(cpu, mem);
    }
    return 0x60;  // RTS: straight back to the caller
}

namespace fpaccelhooks {

constexpr auto kHookMethods = MakeHookMethods(std::make_index_sequence<QVHLEFPAcceleratorBase::kHookCount>());

int FindEntry(uint32 address) {
    for (int i = 0; i < QVHLEFPAcceleratorBase::kHookCount; ++i) {
        if (kQVHLEFPHookMethods[i].mAddress == address)
            return i;
    }
    return -1;
}

}  // namespace fpaccelhooks

QVHLEFPAccelerator::~QVHLEFPAccelerator() {
    Shutdown();
}

void QVHLEFPAccelerator::Init(QVCPUEmulator* cpu) {
    mpCPU = cpu;
    for (int i = 0; i < kHookCount; ++i) {
        RemoveEntryHook(i);
        AddEntryHook(i);
    }
}

void QVHLEFPAccelerator::Shutdown() {
    if (!mpCPU)
        return;
    for (int i = 0; i < kHookCount; ++i)
        RemoveEntryHook(i);
    mpCPU = nullptr;
}

bool QVHLEFPAccelerator::SetHookEnabled(uint32 address, bool enable) {
    const int index = fpaccelhooks::FindEntry(address);
    if (index < 0)
        return false;
    if (enable && !mpHooks[index])
        AddEntryHook(index);
    else if (!enable && mpHooks[index])
        RemoveEntryHook(index);
    return true;
}

void QVHLEFPAccelerator::ListHooks(std::vector<std::pair<uint32, bool>>& out) const {
    out.resize(kHookCount);
    for (int i = 0; i < kHookCount; ++i)
        out[i] = {fpaccelhooks::kQVHLEFPHookMethods[i].mAddress, mpHooks[i] != nullptr};
}

void QVHLEFPAccelerator::AddEntryHook(int index) {
    QVCPUHookManager* hooks = mpCPU ? mpCPU->GetHookManager() : nullptr;
    if (!hooks)
        return;
    mpHooks[index] = hooks->AddHookMethod<QVHLEFPAcceleratorBase>(
        kQVCPUHookMode_MathPackROM, fpaccelhooks::kQVHLEFPHookMethods[index].mAddress, 0, this,
        fpaccelhooks::kHookMethods[index]);
}

void QVHLEFPAccelerator::RemoveEntryHook(int index) {
    if (mpHooks[index] && mpCPU && mpCPU->GetHookManager())
        mpCPU->GetHookManager()->RemoveHook(mpHooks[index]);
    mpHooks[index] = nullptr;
}

QVHLEFPAccelerator* QVCreateHLEFPAccelerator(QVCPUEmulator* cpu) {
    auto* p = new QVHLEFPAccelerator;
    p->Init(cpu);
    return p;
}

void QVDestroyHLEFPAccelerator(QVHLEFPAccelerator* p) {
    delete p;
}

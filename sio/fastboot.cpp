// The fast boot hook's three loops.
#include <sio/fastboot.h>
#include <sio/fpaccelmem.h>

#include <cpu/cpu.h>
#include <cpu/cpuheatmap.h>
#include <cpu/cpuhookmanager.h>

#include <cstring>

namespace fastboot {

constexpr uint8 kMemCheckRoutine[23] = {0xA9, 0xFF, 0x91, 0x04, 0xD1, 0x04, 0xF0, 0x02, 0x46, 0x01, 0xA9, 0x00,
                                        0x91, 0x04, 0xD1, 0x04, 0xF0, 0x02, 0x46, 0x01, 0xC8, 0xD0, 0xE9};
constexpr uint8 kMemClearRoutine[10] = {0x91, 0x66, 0xC8, 0xD0, 0xFB, 0xE6, 0x67, 0xCA, 0xD0, 0xF6};
constexpr uint8 kChecksumRoutine[31] = {0xA0, 0x00, 0x18, 0xB1, 0x9E, 0x65, 0x8B, 0x85, 0x8B, 0x90, 0x02,
                                        0xE6, 0x8C, 0xE6, 0x9E, 0xD0, 0x02, 0xE6, 0x9F, 0xA5, 0x9E, 0xC5,
                                        0xA0, 0xD0, 0xE9, 0xA5, 0x9F, 0xC5, 0xA1, 0xD0, 0xE3};
constexpr uint16 kMemCheckAddress = 0xC2E4, kChecksumAddress = 0xFFB7;

uint16 ReadWord(QVCPUEmulatorMemory& mem, uint16 address) {
    return (uint16)(QVFPMemRead(mem, address) | QVFPMemRead(mem, (uint16)(address + 1)) << 8);
}

// N clear, Z set: the flags of the loops' final branch-not-taken.
void SetZeroFlags(QVCPUEmulator& cpu) {
    cpu.SetP((uint8)((cpu.GetP() & 0x7D) | 0x02));
}

}  // namespace fastboot

QVHLEFastBootHook::QVHLEFastBootHook(QVCPUEmulator* cpu) : mpCPU(cpu) {
    if (QVCPUHookManager* hooks = cpu->GetHookManager())
        mpInitHook = hooks->AddInitHook([this](const uint8* lower, const uint8* upper) { OnInitHooks(lower, upper); });
}

QVHLEFastBootHook::~QVHLEFastBootHook() {
    RemovePCHooks();
    if (mpInitHook)
        mpCPU->GetHookManager()->RemoveInitHook(mpInitHook);
}

void QVHLEFastBootHook::RemovePCHooks() {
    QVCPUHookManager* hooks = mpCPU->GetHookManager();
    for (QVCPUHookNode** node : {&mpChecksumHook, &mpMemClearHook, &mpMemCheckHook}) {
        if (*node && hooks)
            hooks->RemoveHook(*node);
        *node = nullptr;
    }
}

void QVHLEFastBootHook::OnInitHooks(const uint8* lower, const uint8* upper) {
    namespace fb = fastboot;
    RemovePCHooks();
    QVCPUHookManager* hooks = mpCPU->GetHookManager();
    if (!hooks)
        return;
    if (lower && !memcmp(lower + (fb::kMemCheckAddress - 0xC000), fb::kMemCheckRoutine, sizeof fb::kMemCheckRoutine))
        mpMemCheckHook = hooks->AddHookMethod(kQVCPUHookMode_KernelROM, fb::kMemCheckAddress, 0, this,
                                              &QVHLEFastBootHook::OnMemCheck);
    if (upper) {
        for (uint32 address = 0xE400; address <= 0xFFF5; ++address) {
            if (!memcmp(upper + (address - 0xD800), fb::kMemClearRoutine, sizeof fb::kMemClearRoutine)) {
                mpMemClearHook = hooks->AddHookMethod(kQVCPUHookMode_KernelROM, (uint16)address, 0, this,
                                                      &QVHLEFastBootHook::OnMemClear);
                break;
            }
        }
        if (!memcmp(upper + (fb::kChecksumAddress - 0xD800), fb::kChecksumRoutine, sizeof fb::kChecksumRoutine))
            mpChecksumHook = hooks->AddHookMethod(kQVCPUHookMode_KernelROM, fb::kChecksumAddress, 0, this,
                                                  &QVHLEFastBootHook::OnChecksum);
    }
}

uint8 QVHLEFastBootHook::OnMemCheck(uint16 pc) {
    QVCPUEmulator& cpu = *mpCPU;
    QVCPUEmulatorMemory& mem = *cpu.GetMemory();
    const uint8 y = cpu.GetY();
    const uint16 base = (uint16)(fastboot::ReadWord(mem, 0x04) + y);
    bool ok = true;
    for (uint32 i = 0; i < 256u - y; ++i) {
        const uint16 a = (uint16)(base + i);
        QVFPMemWrite(mem, a, 0xFF);
        ok &= QVFPMemRead(mem, a) == 0xFF;
        QVFPMemWrite(mem, a, 0x00);
        ok &= QVFPMemRead(mem, a) == 0x00;
    }
    if (!ok)
        QVFPMemWrite(mem, 0x01, (uint8)(QVFPMemRead(mem, 0x01) >> 1));
    if (QVCPUHeatMap* heat = cpu.GetHeatMap())
        heat->PresetMemoryRange(base, 256u - y);
    cpu.Ldy(0);
    cpu.SetA(0);
    fastboot::SetZeroFlags(cpu);
    cpu.SetPC((uint16)(pc + sizeof fastboot::kMemCheckRoutine - 1));
    return 0xEA;
}

uint8 QVHLEFastBootHook::OnMemClear(uint16 pc) {
    QVCPUEmulator& cpu = *mpCPU;
    QVCPUEmulatorMemory& mem = *cpu.GetMemory();
    uint16 base = fastboot::ReadWord(mem, 0x66);
    const uint8 value = cpu.GetA();
    const uint32 pages = cpu.GetX() ? cpu.GetX() : 256;
    uint32 index = cpu.GetY();
    for (uint32 page = 0; page < pages; ++page) {
        for (; index < 256; ++index)
            QVFPMemWrite(mem, (uint16)(base + index), value);
        index = 0;
        base = (uint16)(base + 256);
    }
    QVFPMemWrite(mem, 0x67, (uint8)(base >> 8));
    cpu.SetX(0);
    cpu.SetY(0);
    fastboot::SetZeroFlags(cpu);
    cpu.SetPC((uint16)(pc + sizeof fastboot::kMemClearRoutine - 1));
    return 0xEA;
}

uint8 QVHLEFastBootHook::OnChecksum(uint16 pc) {
    QVCPUEmulator& cpu = *mpCPU;
    QVCPUEmulatorMemory& mem = *cpu.GetMemory();
    uint16 pointer = fastboot::ReadWord(mem, 0x9E);
    uint16 sum = fastboot::ReadWord(mem, 0x8B);
    const uint16 end = fastboot::ReadWord(mem, 0xA0);
    do {
        // The loop keeps its sum and pointer in page 0, so a sum over page 0 reads them live.
        if (pointer < 0x100) {
            QVFPMemWrite(mem, 0x9E, (uint8)pointer);
            QVFPMemWrite(mem, 0x9F, (uint8)(pointer >> 8));
            QVFPMemWrite(mem, 0x8B, (uint8)sum);
            QVFPMemWrite(mem, 0x8C, (uint8)(sum >> 8));
        }
        sum = (uint16)(sum + QVFPMemRead(mem, pointer));
        pointer = (uint16)(pointer + 1);
    } while (pointer != end);
    QVFPMemWrite(mem, 0x9E, (uint8)pointer);
    QVFPMemWrite(mem, 0x9F, (uint8)(pointer >> 8));
    QVFPMemWrite(mem, 0x8B, (uint8)sum);
    QVFPMemWrite(mem, 0x8C, (uint8)(sum >> 8));
    cpu.SetY(0);
    cpu.SetPC((uint16)(pc + sizeof fastboot::kChecksumRoutine - 1));
    return 0xEA;
}

QVHLEFastBootHook* QVCreateHLEFastBootHook(QVCPUEmulator* cpu) {
    return new QVHLEFastBootHook(cpu);
}

void QVDestroyHLEFastBootHook(QVHLEFastBootHook* hook) {
    delete hook;
}

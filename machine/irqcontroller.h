// The CPU's IRQ input as one wired-OR line: every source owns bits of a 32-bit mask and asserts
// or negates them; the CPU's input is asserted while any bit is. Bits 0-15 are fixed (POKEY bit
// 0, the PIA's own bits); devices allocate bits 16-31.
#pragma once

#include <base/types.h>

class QVCPUEmulator;

class QVIRQController {
public:
    QVIRQController() = default;
    ~QVIRQController() = default;

    QVIRQController(const QVIRQController&) = delete;
    QVIRQController& operator=(const QVIRQController&) = delete;

    void Init(QVCPUEmulator* cpu) { mpCPU = cpu; }

    // Clears every bit without touching the CPU, which is reset at the same time.
    void ColdReset() { mAssertedMask = 0; }

    // The lowest free bit of 16-31, or 0 when all are taken.
    uint32 AllocateIRQ();
    // Returns the bits for reuse; asserted ones are negated first.
    void FreeIRQ(uint32 mask);

    // cpuSynchronous: the change happens during the current CPU cycle (offset 0) rather than
    // before it (-1); it matters only when the line goes up.
    void Assert(uint32 mask, bool cpuSynchronous);
    void Negate(uint32 mask, bool cpuSynchronous);

    uint32 GetAssertedMask() const { return mAssertedMask; }
    bool IsAsserted(uint32 mask) const { return (mAssertedMask & mask) != 0; }

private:
    uint32 mAssertedMask = 0;
    uint32 mFreeMask = 0xFFFF0000;
    QVCPUEmulator* mpCPU = nullptr;
};

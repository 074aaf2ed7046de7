/*
 * Merges interrupt sources into one mask and calls the CPU only when that mask leaves or returns
 * to zero.
 */
#include <machine/irqcontroller.h>

#include <cpu/cpu.h>

uint32 QVIRQController::AllocateIRQ() {
    // Isolates the lowest set bit: 0xFFFF0000 gives 0x10000, and 0 gives 0.
    const uint32 bit = mFreeMask & (0u - mFreeMask);
    mFreeMask &= ~bit;
    return bit;
}

void QVIRQController::FreeIRQ(uint32 mask) {
    if (!mask)
        return;
    mFreeMask |= mask;
    // A freed bit left asserted would keep the CPU's input up.
    Negate(mask, false);
}

void QVIRQController::Assert(uint32 mask, bool cpuSynchronous) {
    const uint32 old = mAssertedMask;
    mAssertedMask |= mask;
    if (!old && mAssertedMask && mpCPU)
        mpCPU->AssertIRQ(cpuSynchronous ? 0 : -1);
}

void QVIRQController::Negate(uint32 mask, bool) {
    const uint32 old = mAssertedMask;
    mAssertedMask &= ~mask;
    if (old && !mAssertedMask && mpCPU)
        mpCPU->NegateIRQ();
}

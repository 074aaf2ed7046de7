// The comparison of two machines of the same configuration run to the same cycle, one at full
// speed and one a cycle at a time: used by the whole-machine tests and by the fuzz target that
// runs the machine on kernels made of its input (fuzz/machinestretch_fuzz.cpp). Needs nothing
// but the machine library.
#pragma once

#include <base/string.h>
#include <chips/video/antic.h>
#include <machine/headlessmachine.h>
#include <machine/memorymanager.h>
#include <machine/simulator.h>

#include <string>

// The first difference of `single` from `fast`: the clock, memory (all 64 KB as the CPU sees
// it), A, X, Y, S, P and PC, ANTIC's beam and halted cycles, the data bus, the last frame's
// hash; "" when there is none.
inline std::string QVTestMachineDifference(QVHeadlessMachine& fast, QVHeadlessMachine& single) {
    const auto differs = [](const char* what, uint64 a, uint64 b) {
        KQStringA text;
        text.sprintf("%s: fast %llX, one cycle at a time %llX", what, (unsigned long long)a, (unsigned long long)b);
        return std::string(text.c_str());
    };
    QVSimulator& f = fast.Sim();
    QVSimulator& s = single.Sim();
    if (f.GetTimestamp() != s.GetTimestamp())
        return differs("time", f.GetTimestamp(), s.GetTimestamp());
    for (uint32 address = 0; address < 0x10000; ++address) {
        const uint8 a = fast.Peek((uint16)address), b = single.Peek((uint16)address);
        if (a != b) {
            KQStringA where;
            where.sprintf("memory at $%04X", address);
            return differs(where.c_str(), a, b);
        }
    }
    QVCPUEmulator& fc = f.GetCPU();
    QVCPUEmulator& sc = s.GetCPU();
    const auto registers = [](QVCPUEmulator& c) {
        return (uint64)c.GetA() << 40 | (uint64)c.GetX() << 32 | (uint64)c.GetY() << 24 | (uint64)c.GetS() << 16 |
               (uint64)c.GetP() << 8;
    };
    if (registers(fc) != registers(sc))
        return differs("A X Y S P", registers(fc), registers(sc));
    if (fc.GetPC() != sc.GetPC())
        return differs("PC", fc.GetPC(), sc.GetPC());
    QVAnticEmulator& fa = f.GetAntic();
    QVAnticEmulator& sa = s.GetAntic();
    if (fa.mX != sa.mX || fa.mY != sa.mY)
        return differs("beam (line, cycle)", (uint64)fa.mY << 32 | fa.mX, (uint64)sa.mY << 32 | sa.mX);
    if (fa.mHaltedCycles != sa.mHaltedCycles)
        return differs("halted cycles", fa.mHaltedCycles, sa.mHaltedCycles);
    if (f.GetMemoryManager()->mBusValue != s.GetMemoryManager()->mBusValue)
        return differs("data bus", f.GetMemoryManager()->mBusValue, s.GetMemoryManager()->mBusValue);
    if (fast.GetLastFrameHash() != single.GetLastFrameHash())
        return differs("frame hash", fast.GetLastFrameHash(), single.GetLastFrameHash());
    return "";
}

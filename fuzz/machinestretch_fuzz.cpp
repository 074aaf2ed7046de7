// The machine's fast paths against its one-cycle-per-pass run: a kernel ROM made from the
// input runs on two machines of the same configuration, one at full speed (CPU stretches,
// whole instructions, ANTIC's and GTIA's shortcuts) and one a cycle at a time; after every
// frame they must not differ (QVTestMachineDifference, as in the whole-machine tests). Aborts
// with what differed.
//
// Input: a mode byte (bits 0-1: 6502, 6502, 65C816, 65C816 at twice the machine's speed; bit
// 2: PAL; bit 3: without the processor's extensions; bits 4-6: how memory is cleared at
// power-on, as QVMemoryClearMode, 5-7 as 0), then either a whole 16 KB kernel ROM (the seeds:
// the test kernels) or DMACTL, NMIEN and CHBASE for a start-up code at $C000 and the ROM from
// $C01A on (repeated to fill it; the NMOS 6502's halting opcodes and the 65C816's STP become
// NOP, so that the ROM's own code never stops the CPU). The start-up code points the display
// list at $C800 and enables interrupts; the other vectors come from the input.
#include "../tests/machine/machinecompare.h"

#include <base/cpufeatures.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr uint32 kFrames = 3;
constexpr uint32 kCodeStart = 0x1A;

std::vector<uint8> MakeKernel(const uint8_t* data, size_t size, bool is816) {
    if (size == 0x4001)
        return std::vector<uint8>(data + 1, data + size);
    std::vector<uint8> rom(0x4000, 0xEA);
    const uint8 dmactl = size > 1 ? data[1] : 0x22;
    const uint8 nmien = size > 2 ? data[2] : 0xC0;
    const uint8 chbase = size > 3 ? data[3] : 0xE0;
    const uint8 startup[kCodeStart] = {
        0xA9, dmactl, 0x8D, 0x00, 0xD4,  // DMACTL
        0xA9, 0x00,   0x8D, 0x02, 0xD4,  // DLISTL
        0xA9, 0xC8,   0x8D, 0x03, 0xD4,  // DLISTH
        0xA9, nmien,  0x8D, 0x0E, 0xD4,  // NMIEN
        0xA9, chbase, 0x8D, 0x09, 0xD4,  // CHBASE
        0x58,                            // CLI
    };
    if (size > 4) {
        for (size_t i = kCodeStart, j = 4; i < rom.size(); ++i) {
            rom[i] = data[j];
            if (++j == size)
                j = 4;
        }
    }
    for (uint8& b : rom) {
        if (is816 ? b == 0xDB : (b & 0x0F) == 0x02 && b != 0x82 && b != 0xA2 && b != 0xC2 && b != 0xE2)
            b = 0xEA;
    }
    for (size_t i = 0; i < kCodeStart; ++i)
        rom[i] = startup[i];
    rom[0x3FFC] = 0x00;  // reset at $C000
    rom[0x3FFD] = 0xC0;
    return rom;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x4001)
        return 0;
    const uint8 mode = size ? data[0] : 0;
    const bool is816 = (mode & 2) != 0;
    const std::vector<uint8> rom = MakeKernel(data, size, is816);

    const long savedExtensions = g_lCPUExtensionsEnabled;
    if (mode & 8)
        CPUEnableExtensions(0);

    QVHeadlessMachine::Config config;
    config.mHardwareMode = kQVHardwareMode_800XL;
    config.mVideoStandard = mode & 4 ? kQVVideoStandard_PAL : kQVVideoStandard_NTSC;
    const uint32 clear = (mode >> 4) & 7;
    config.mMemoryClearMode = clear <= kQVMemoryClearMode_DRAM3 ? (QVMemoryClearMode)clear : kQVMemoryClearMode_Zero;
    config.mpKernel = rom.data();
    config.mKernelSize = rom.size();
    config.mbVectorExtensions = !(mode & 8);
    QVHeadlessMachine fast(config);
    QVHeadlessMachine single(config);
    for (QVHeadlessMachine* m : {&fast, &single}) {
        m->Sim().SetCPUMode(is816 ? QVCPUMode::k65C816 : QVCPUMode::k6502, (mode & 3) == 3 ? 2 : 1);
        m->Sim().ColdReset();
    }

    for (uint32 frame = 0; frame < kFrames; ++frame) {
        const uint32 before = fast.Sim().GetTimestamp();
        if (!fast.RunFrames(1))
            break;
        const uint32 cycles = fast.Sim().GetTimestamp() - before;
        const std::string difference =
            single.RunCycles(cycles) ? QVTestMachineDifference(fast, single) : "the run a cycle at a time stopped";
        if (!difference.empty()) {
            std::fprintf(stderr, "frame %u: %s\n", frame, difference.c_str());
            abort();
        }
    }
    CPUEnableExtensions(savedExtensions);
    return 0;
}

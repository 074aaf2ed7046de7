// qvmachineframes: the benchmark machine of machine_bench.cpp run for a given number of NTSC
// frames, for instruction counts under callgrind (scripts/machine_callgrind.sh).
//
//     qvmachineframes <kernel.rom> <frames> [scalar] [muted]
//
// The processor's vector extensions are on, as in the program, unless "scalar" is given.
// "muted" turns POKEY's four channels off with the mixer's channel switches (the user's mute of
// a channel): the renderer then only tracks the channels' flip-flops. It still runs: the machine
// has no switch that bypasses it.
#include "benchextensions.h"
#include "machinebench.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    bool scalar = false;
    bool muted = false;
    bool usage = argc < 3;
    for (int i = 3; i < argc; ++i) {
        if (!strcmp(argv[i], "scalar") && !scalar)
            scalar = true;
        else if (!strcmp(argv[i], "muted") && !muted)
            muted = true;
        else
            usage = true;
    }
    if (usage) {
        fprintf(stderr, "usage: qvmachineframes <kernel.rom> <frames> [scalar] [muted]\n");
        return 2;
    }
    const std::vector<uint8> rom = MachineBenchReadFile(argv[1]);
    if (rom.empty()) {
        fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    const BenchExtensions extensions(!scalar);
    QVHeadlessMachine machine(MachineBenchConfig(rom));
    if (muted) {
        for (int ch = 0; ch < 4; ++ch)
            machine.Sim().GetPokey().SetChannelEnabled(ch, false);
    }
    if (!machine.RunFrames((uint32)atoi(argv[2])))
        return 1;
    printf("%016llx\n", (unsigned long long)machine.GetLastFrameHash());
    return 0;
}

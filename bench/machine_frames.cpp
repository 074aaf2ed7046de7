// qvmachineframes: the benchmark machine of machine_bench.cpp run for a given number of NTSC
// frames, for instruction counts under callgrind (scripts/machine_callgrind.sh).
//
//     qvmachineframes <kernel.rom> <frames> [scalar] [muted] [vbxe] [warmup=N]
//
// The processor's vector extensions are on, as in the program, unless "scalar" is given.
// "muted" turns POKEY's four channels off with the mixer's channel switches (the user's mute of
// a channel): the renderer then only tracks the channels' flip-flops. It still runs: the machine
// has no switch that bypasses it. "warmup=N" runs N frames first, outside the timed run (the
// shared workload's README times 3,000 frames after 60). "vbxe" attaches the video board as the
// device "vbxe" (for the kernel vbxebench.rom) and prints its blitter's figures after the run.
//
// Prints the last frame's hash, the words at $80 and $82 before and after the timed run (the
// shared workload's frame and pass counters) and the timed run's frames per second. Only
// MachineFramesTimedRun is the timed run: callgrind's --toggle-collect names it.
#include "benchextensions.h"
#include "machinebench.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Not inline, so that callgrind can count it alone.
[[gnu::noinline]] bool MachineFramesTimedRun(QVHeadlessMachine& machine, uint32 frames) {
    return machine.RunFrames(frames);
}

int main(int argc, char** argv) {
    bool scalar = false;
    bool muted = false;
    bool vbxe = false;
    bool usage = argc < 3;
    long warmup = 0;
    for (int i = 3; i < argc; ++i) {
        char* end = nullptr;
        if (!strcmp(argv[i], "scalar") && !scalar)
            scalar = true;
        else if (!strcmp(argv[i], "muted") && !muted)
            muted = true;
        else if (!strcmp(argv[i], "vbxe") && !vbxe)
            vbxe = true;
        else if (!strncmp(argv[i], "warmup=", 7) && (warmup = strtol(argv[i] + 7, &end, 10)) >= 0 && end &&
                 end != argv[i] + 7 && !*end)
            continue;
        else
            usage = true;
    }
    if (usage) {
        fprintf(stderr, "usage: qvmachineframes <kernel.rom> <frames> [scalar] [muted] [vbxe] [warmup=N]\n");
        return 2;
    }
    const std::vector<uint8> rom = MachineBenchReadFile(argv[1]);
    if (rom.empty()) {
        fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    const BenchExtensions extensions(!scalar);
    QVHeadlessMachine machine(MachineBenchConfig(rom));
    if (muted)
        MachineBenchMute(machine);
    if (vbxe && !MachineBenchAttachVBXE(machine)) {
        fprintf(stderr, "cannot attach the video board\n");
        return 1;
    }
    if (warmup && !machine.RunFrames((uint32)warmup))
        return 1;
    const uint16 frames0 = machine.PeekWord(0x80);
    const uint16 passes0 = machine.PeekWord(0x82);
    const uint32 frames = (uint32)atoi(argv[2]);
    const auto start = std::chrono::steady_clock::now();
    if (!MachineFramesTimedRun(machine, frames))
        return 1;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const uint16 frames1 = machine.PeekWord(0x80);
    const uint16 passes1 = machine.PeekWord(0x82);
    printf("hash %016llx\n", (unsigned long long)machine.GetLastFrameHash());
    printf("$80 %u -> %u (+%u)\n", frames0, frames1, (uint16)(frames1 - frames0));
    printf("$82 %u -> %u (+%u)\n", passes0, passes1, (uint16)(passes1 - passes0));
    if (vbxe)
        printf("blit lists started %u, VBIs with the blitter busy %u\n", machine.PeekWord(0x84), machine.PeekWord(0x86));
    printf("frames/s %.0f\n", seconds > 0 ? frames / seconds : 0.0);
    return 0;
}

// The benchmark machine shared by machine_bench.cpp and machine_frames.cpp: an 800XL with a
// kernel in its OS slot (the test kernel "display", tests/machine/roms/display.s, or the shared
// workload "bench", ../shared/perf/bench.s).
#pragma once

#include <machine/headlessmachine.h>

#include <cstdio>
#include <vector>

// The whole file, or nothing when it cannot be read.
inline std::vector<uint8> MachineBenchReadFile(const char* path) {
    std::vector<uint8> data;
    if (FILE* f = fopen(path, "rb")) {
        uint8 buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0)
            data.insert(data.end(), buf, buf + n);
        fclose(f);
    }
    return data;
}

inline QVHeadlessMachine::Config MachineBenchConfig(const std::vector<uint8>& kernel) {
    QVHeadlessMachine::Config config;
    config.mpKernel = kernel.data();
    config.mKernelSize = kernel.size();
    return config;
}

// The frames the shared workload runs before it is timed (its README's 60 + 3,000).
constexpr uint32 kMachineBenchWorkloadWarmup = 60;

// POKEY's four channels off with the mixer's channel switches, as a user muting them would: the
// sound renderer then only tracks the channels' flip-flops (the machine has no switch that
// bypasses it).
inline void MachineBenchMute(QVHeadlessMachine& machine) {
    for (int ch = 0; ch < 4; ++ch)
        machine.Sim().GetPokey().SetChannelEnabled(ch, false);
}

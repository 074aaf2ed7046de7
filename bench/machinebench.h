// The benchmark machine shared by machine_bench.cpp and machine_frames.cpp: an 800XL with the
// test kernel "display" (tests/machine/roms/display.s) in its OS slot.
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

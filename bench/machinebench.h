// The benchmark machine shared by machine_bench.cpp and machine_frames.cpp: an 800XL with a
// kernel in its OS slot (the test kernel "display", tests/machine/roms/display.s, the shared
// workload "bench", ../shared/perf/bench.s, or the video board's workload "vbxebench",
// bench/roms/vbxebench.s, with the board attached).
#pragma once

#include <core/devicedefinitions.h>
#include <core/devicemanager.h>
#include <core/propertyset.h>
#include <devices/pbi/vbxedevice.h>
#include <machine/headlessmachine.h>
#include <machine/simulator.h>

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

// The frames the video board's workload runs before it is timed (it draws its picture into the
// board's memory first, about 30 frames).
constexpr uint32 kMachineBenchVBXEWarmup = 60;

// The video board attached as the device "vbxe" (registers at $D640, its own 512 KB, GTIA's
// renderer), then a cold reset so that the kernel starts with it. False when it cannot be made.
inline bool MachineBenchAttachVBXE(QVHeadlessMachine& machine) {
    QVBindDeviceFactory("vbxe", QVCreateDeviceVBXE);
    QVDeviceManager& devices = *machine.Sim().GetDeviceManager();
    QVRegisterDevices(devices);
    if (!devices.AddDevice("vbxe", QVPropertySet(), false))
        return false;
    machine.Sim().ColdReset();
    return true;
}

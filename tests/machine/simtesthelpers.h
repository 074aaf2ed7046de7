// Helpers of the whole-machine tests: the test kernels assembled at build time and a headless
// machine running one of them.
#pragma once

#include <support/testpaths.h>
#include <machine/headlessmachine.h>
#include <support/testfiles.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// A kernel of the build's roms folder ("vbicount", "vbicount_800", ...); empty when missing.
inline std::vector<uint8> SimTestRom(const char* name) {
    std::vector<uint8> rom = QVTestReadFile(QVTestBuildPath("tests/roms/") + + name + ".rom");
    EXPECT_FALSE(rom.empty()) << name;
    return rom;
}

inline QVHeadlessMachine::Config SimTestConfig(const std::vector<uint8>& kernel,
                                               QVHardwareMode hw = kQVHardwareMode_800XL) {
    QVHeadlessMachine::Config c;
    c.mHardwareMode = hw;
    c.mpKernel = kernel.data();
    c.mKernelSize = kernel.size();
    return c;
}

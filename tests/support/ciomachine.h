// Whole-machine tests of host CIO devices: the bus factory's simulator services, and a drive 1
// that boots a machine from boot sectors held in memory or assembled at build time.
#pragma once

#include "support/busfactory.h"
#include "support/siobench.h"
#include "support/testpaths.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// Answers status and reads of sectors 1 to n (128 bytes each) from the image; the image must
// outlive the drive.
inline std::unique_ptr<SIOBenchDevice> QVTestBootDrive(QVSIOManager& bus, const std::vector<uint8>& sectors) {
    return std::make_unique<SIOBenchDevice>(bus, [&sectors](SIOBenchDevice& d, const QVDeviceSIOCommand& c) {
        if (c.mDevice != 0x31)
            return QVSIOCommandReply::Declined;
        static const uint8 status[4] = {0x10, 0xFF, 0xE0, 0x00};
        const uint32 sector = c.mAUX[0] + 256u * c.mAUX[1];
        if (c.mCommand == 0x53)
            d.Sio().HandleCommand(status, 4, true);
        else if (c.mCommand == 0x52 && sector >= 1 && sector <= sectors.size() / 128)
            d.Sio().HandleCommand(sectors.data() + (sector - 1) * 128, 128, true);
        else
            return QVSIOCommandReply::NakAndEnd;
        return QVSIOCommandReply::Accepted;
    });
}

// The 256 bytes of two boot sectors assembled at build time (tests/roms/<name>.rom); zeros, with
// a failure recorded, when the file is missing.
inline std::vector<uint8> QVTestReadBootSectors(const char* name) {
    std::vector<uint8> v(256);
    FILE* f = fopen(QVTestBuildPath(std::string("tests/roms/") + name + ".rom").c_str(), "rb");
    EXPECT_TRUE(f) << name;
    if (f) {
        EXPECT_EQ(fread(v.data(), 1, v.size(), f), v.size());
        fclose(f);
    }
    return v;
}

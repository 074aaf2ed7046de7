// Whole-machine tests of host CIO devices: the bus factory's simulator services, and a drive 1
// that boots a machine from boot sectors held in memory.
#pragma once

#include "support/busfactory.h"
#include "support/siobench.h"

#include <memory>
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

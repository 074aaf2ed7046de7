// The XEP80 on controller port 1 of a headless 800XL running our OS: a boot-sector driver
// (roms/xep80driver.s) bit-bangs its script at 15,625 bit/s with counted loops and keeps every
// reply in RAM; the replies and the interface's video memory and row pointers afterwards
// match the independent model (xep80_model.py) run on the same words.
#include "support/busfactory.h"
#include "support/ciomachine.h"
#include "support/osmachine.h"
#include "support/testfiles.h"
#include "support/testpaths.h"

#include <devices/pbi/xep80emulator.h>
#include <machine/headlessmachine.h>
#include <machine/portmanager.h>
#include <machine/simulator.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

TEST(XEP80Machine, DriverOnOurOSGetsTheModelsReplies) {
    const std::vector<uint8> sectors = QVTestReadFile(QVTestBuildPath("tests/roms/xep80driver.rom"));
    ASSERT_EQ(sectors.size(), 768u);
    // The script: words from $3100 on, ended by $FFFF.
    std::vector<uint32> script;
    for (size_t i = 0x100; i + 1 < sectors.size(); i += 2) {
        const uint32 w = sectors[i] | (uint32)sectors[i + 1] << 8;
        if (w == 0xFFFF)
            break;
        script.push_back(w);
    }
    ASSERT_GT(script.size(), 200u);

    QVTestTempDir dir("qvxep80machine");
    ASSERT_TRUE(dir.ok());
    {
        std::ofstream f(dir / "script.txt");
        for (uint32 w : script)
            f << std::hex << w << " ";
        f << "\n";
    }
    std::string out;
    ASSERT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " " + QVTestSourceDir(__FILE__) + "/xep80_model.py " +
                                   (dir / "script.txt") + " 2>&1",
                               &out),
              0)
        << out;
    std::istringstream model(out);
    std::string replies, state, vram;
    ASSERT_TRUE(std::getline(model, replies) && std::getline(model, state) && std::getline(model, vram));

    QVTestBusFactory factory;
    auto machine = QVTestMakeBuiltInOSMachine(factory);
    ASSERT_TRUE(machine && factory.mpBus);
    machine->Sim().ColdReset();
    QVXEP80Emulator xep;
    xep.Init(&machine->Sim().GetScheduler(), machine->Sim().GetPortManager());
    {
        const auto drive = QVTestBootDrive(*factory.mpBus, sectors);
        for (int frame = 0; frame < 3000 && machine->Peek(0x600) != 0x42; ++frame)
            machine->RunFrames(1);
    }
    ASSERT_EQ(machine->Peek(0x600), 0x42);

    const uint32 count = machine->Peek(0x601) | (uint32)machine->Peek(0x602) << 8;
    std::string got = "R";
    char buf[8];
    for (uint32 i = 0; i < count; ++i) {
        const uint8 lo = machine->Peek((uint16)(0x4000 + 2 * i));
        const uint8 hi = machine->Peek((uint16)(0x4001 + 2 * i));
        EXPECT_TRUE(hi & 2) << "stop bit of reply " << i;
        snprintf(buf, sizeof buf, " %03x", lo | (hi & 1) << 8);
        got += buf;
    }
    if (replies == "R ")
        replies = "R";
    EXPECT_EQ(got, replies);

    got = "S " + std::to_string(xep.GetX()) + " " + std::to_string(xep.GetY()) + " " +
          std::to_string(xep.GetLeftMargin()) + " " + std::to_string(xep.GetRightMargin()) + " ";
    for (int i = 0; i < 25; ++i) {
        snprintf(buf, sizeof buf, "%02x", xep.GetRowPointers()[i]);
        got += buf;
    }
    EXPECT_EQ(got, state);
    got = "V ";
    for (uint32 i = 0; i < QVXEP80Emulator::kVRAMSize; ++i) {
        snprintf(buf, sizeof buf, "%02x", xep.GetVRAM()[i]);
        got += buf;
    }
    EXPECT_TRUE(got == vram) << "video memory differs from the model";
    xep.Shutdown();
}

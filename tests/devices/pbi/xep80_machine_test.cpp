// The XEP80 on controller port 1 of a headless 800XL running our OS: a boot-sector driver
// (roms/xep80driver.s) bit-bangs its script at 15,625 bit/s with counted loops and keeps every
// reply in RAM; the replies and the interface's video memory and row pointers afterwards
// match the independent model (xep80_model.py) run on the same words.
#include "support/busfactory.h"
#include "support/ciomachine.h"
#include "support/osmachine.h"
#include "support/testfiles.h"
#include "support/testpaths.h"
#include "xep80_modelrun.h"

#include <devices/pbi/xep80emulator.h>
#include <machine/headlessmachine.h>
#include <machine/portmanager.h>
#include <machine/simulator.h>

#include <gtest/gtest.h>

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

    std::istringstream model(QVTestRunXEP80Model({script}));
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
    std::vector<uint32> words;
    for (uint32 i = 0; i < count; ++i) {
        const uint8 lo = machine->Peek((uint16)(0x4000 + 2 * i));
        const uint8 hi = machine->Peek((uint16)(0x4001 + 2 * i));
        EXPECT_TRUE(hi & 2) << "stop bit of reply " << i;
        words.push_back(lo | (hi & 1u) << 8);
    }
    EXPECT_EQ(QVTestXEP80Replies(words), replies);
    EXPECT_EQ(QVTestXEP80State(xep), state);
    EXPECT_TRUE(QVTestXEP80VRAM(xep) == vram) << "video memory differs from the model";
    xep.Shutdown();
}

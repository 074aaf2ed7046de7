// The XEP80 on controller port 1 of a headless 800XL running our OS: a boot-sector driver
// (roms/xep80driver.s) bit-bangs its script at 15,625 bit/s with counted loops and keeps every
// reply in RAM; the replies and the interface's video memory and row pointers afterwards
// match the independent model (xep80_model.py) run on the same words; once with the interface
// attached by hand, once as the device "xep80" from the machine's device manager.
#include "support/busfactory.h"
#include "support/ciomachine.h"
#include "support/osmachine.h"
#include "support/testfiles.h"
#include "support/testpaths.h"
#include "xep80_modelrun.h"

#include <core/devicedefinitions.h>
#include <core/devicemanager.h>
#include <core/propertyset.h>
#include <base/file.h>
#include <base/text.h>
#include <base/ziparchive.h>
#include <core/savestatepackage.h>
#include <devices/pbi/xep80device.h>
#include <devices/pbi/xep80emulator.h>
#include <devices/port/portdevices.h>
#include <machine/headlessmachine.h>
#include <machine/portmanager.h>
#include <machine/simulator.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Boots the sectors from drive 1 and runs until they mark $0600 with $42 (at most 3,000 frames).
bool BootUntilDone(QVHeadlessMachine& machine, QVSIOManager& bus, const std::vector<uint8>& sectors) {
    const auto drive = QVTestBootDrive(bus, sectors);
    for (int frame = 0; frame < 3000 && machine.Peek(0x600) != 0x42; ++frame)
        machine.RunFrames(1);
    return machine.Peek(0x600) == 0x42;
}

// Adds the device "xep80" on the port through the machine's device manager.
QVDeviceXEP80* AddXEP80(QVHeadlessMachine& machine, uint32 port) {
    QVBindPortDeviceFactories();
    QVDeviceManager& dm = *machine.Sim().GetDeviceManager();
    QVRegisterDevices(dm);
    QVPropertySet settings;
    settings.SetUint32("port", port);
    return dynamic_cast<QVDeviceXEP80*>(dm.AddDevice("xep80", settings, false));
}

// Boots the driver on a machine with an XEP80 on port 1, attached by hand or added as the device
// "xep80", and compares the replies the driver kept and the interface's state with the model's.
void RunDriver(bool asDevice) {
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
    QVXEP80Emulator byHand;
    QVXEP80Emulator* xep = &byHand;
    struct Detach {
        QVXEP80Emulator& x;
        ~Detach() { x.Shutdown(); }  // before the machine goes
    } detach{byHand};
    if (asDevice) {
        QVDeviceXEP80* dev = AddXEP80(*machine, 1);
        ASSERT_NE(dev, nullptr);
        xep = &dev->GetEmulator();
    } else {
        byHand.Init(&machine->Sim().GetScheduler(), machine->Sim().GetPortManager());
    }
    ASSERT_TRUE(BootUntilDone(*machine, *factory.mpBus, sectors));

    const uint32 count = machine->Peek(0x601) | (uint32)machine->Peek(0x602) << 8;
    std::vector<uint32> words;
    for (uint32 i = 0; i < count; ++i) {
        const uint8 lo = machine->Peek((uint16)(0x4000 + 2 * i));
        const uint8 hi = machine->Peek((uint16)(0x4001 + 2 * i));
        EXPECT_TRUE(hi & 2) << "stop bit of reply " << i;
        words.push_back(lo | (hi & 1u) << 8);
    }
    EXPECT_EQ(QVTestXEP80Replies(words), replies);
    EXPECT_EQ(QVTestXEP80State(*xep), state);
    EXPECT_TRUE(QVTestXEP80VRAM(*xep) == vram) << "video memory differs from the model";
}

}  // namespace

TEST(XEP80Machine, DriverOnOurOSGetsTheModelsReplies) { RunDriver(false); }

TEST(XEP80Machine, TheDeviceOnPort1RunsTheDriver) { RunDriver(true); }

// The page of text that roms/xep80text.s sends through port 2 while the computer's display
// runs, to the device "xep80" on port 2: the rows as sent, then the frame.
TEST(XEP80Machine, TextDriverOnPort2) {
    const std::vector<uint8> sectors = QVTestReadFile(QVTestBuildPath("tests/roms/xep80text.rom"));
    ASSERT_EQ(sectors.size(), 768u);
    QVTestBusFactory factory;
    auto machine = QVTestMakeBuiltInOSMachine(factory);
    ASSERT_TRUE(machine && factory.mpBus);
    QVDeviceXEP80* dev = AddXEP80(*machine, 2);
    ASSERT_NE(dev, nullptr);
    machine->Sim().ColdReset();
    ASSERT_TRUE(BootUntilDone(*machine, *factory.mpBus, sectors));
    machine->RunFrames(2);
    IQVDeviceVideoOutput& video = *dev;
    auto row = [&](int y) {
        uint8 buf[80];
        const int n = video.ReadRawText(buf, 0, y, 80);
        std::string s((const char*)buf, (size_t)std::max(n, 0));
        return s.substr(0, s.find('\x9B'));
    };
    EXPECT_EQ(row(0), "XEP80 on port 2: 80 columns from the joystick port");
    EXPECT_EQ(row(1), "");
    EXPECT_EQ(row(2), "ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz 0123456789 !?$%&*()+-=/");
    EXPECT_EQ(row(3), "012345678901234567890123456789");
    EXPECT_EQ(row(4), std::string("\xC9\xCE\xD6\xC5\xD2\xD3\xC5\x20\xC9\xCE\xD6\xC5\xD2\xD3\xC5\x20"
                                  "\xC9\xCE\xD6\xC5\xD2\xD3\xC5\x20\xC9\xCE\xD6\xC5\xD2\xD3\xC5\x20"));
    EXPECT_EQ(row(5), "The last line.");
    EXPECT_EQ(dev->GetEmulator().GetY(), 6);
    video.UpdateFrame();
    const std::string hash = QVTestXEP80Snapshot(video.GetFrameBuffer(), "text-driver");
    EXPECT_EQ(hash, "fac9b30a227eb7be");

    // The machine's save state carries the page: saved, cleared by a cold reset, loaded.
    QVTestTempDir dir;
    const std::string path = dir / "xep80.qvstate2";
    machine->Sim().SaveState(KQTextU8ToW(KQStringSpanA(path.data(), path.size())).c_str());
    machine->Sim().ColdReset();
    EXPECT_EQ(row(0), "");
    KQFileStream file(path.c_str(), nsKQFile::kRead | nsKQFile::kOpenExisting);
    KQZipArchive zip;
    zip.Init(&file);
    EXPECT_GE(zip.FindFile("xep80-vram.bin"), 0);
    std::unique_ptr<IQVSaveStateDeserializer> reader(QVCreateSaveStateDeserializer(L"savestate.json"));
    IQVSerializable* root = nullptr;
    reader->Deserialize(zip, &root, nullptr);
    ASSERT_NE(root, nullptr);
    kqrefptr<IQVSerializable> loaded(root);
    root->Release();
    ASSERT_TRUE(machine->Sim().ApplySnapshot(*loaded, nullptr));
    EXPECT_EQ(row(0), "XEP80 on port 2: 80 columns from the joystick port");
    EXPECT_EQ(dev->GetEmulator().GetY(), 6);
    // The record leaves the cursor's enable flag out: the cold reset's cursor shows until the
    // computer turns it off again.
    EXPECT_TRUE(dev->GetEmulator().IsCursorEnabled());
    dev->GetEmulator().OnReceiveByte(0x1D8);
    video.UpdateFrame();
    EXPECT_EQ(QVTestXEP80Snapshot(video.GetFrameBuffer(), "text-driver-loaded"), hash);
}

// The custom device in the whole machine with our built-in OS: a description maps a cartridge
// (roms/customcart.s) from a segment into the left window; the OS starts it, and the program
// works a control layer (constant, variable, script and copied bindings), a read-only segment
// layer, a layer that follows the OS ROM through PORTB, a PBI layer selected through $D1FF and
// the device's SIO device through SIOV.
#include "support/osmachine.h"
#include "support/testfiles.h"
#include "support/testpaths.h"

#include <base/text.h>
#include <core/devicedefinitions.h>
#include <core/devicemanager.h>
#include <core/propertyset.h>
#include <devices/cartridge/cartridgeport.h>
#include <devices/custom/customdevice.h>
#include <devices/port/portdevices.h>
#include <machine/memorymanager.h>
#include <machine/simulator.h>
#include <sio/cio/ciohook.h>
#include <sio/siomanager.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace custommachine_test {

// A real cartridge port (the cartridge line follows the device's left window) and serial bus.
class Factory final : public QVCartridgeServiceFactory {
public:
    IQVSIOManager* CreateSIOManager() override { return new QVSIOManager; }
    IQVHLECIOHook* CreateHLECIOHook(QVCPUEmulator* cpu, QVSimulator* sim, QVMemoryManager* memory) override {
        return QVCreateHLECIOHook(cpu, sim, memory);
    }
};

const char kDescription[] = R"(option "name": "Test device";
Segment cart: { size: $2000, source: "cart.bin" };
MemoryLayer cartlayer: { address: $A000, size: $2000, segment: { source: cart, mode: "ro" }, cart_mode: "auto", name: "Cart" };
int latch;
int writes;
int selects;
int frames;
event "vblank": function { frames = frames + 1; };
event "pbi_select": function { selects = selects + 1; };
MemoryLayer ctl: { address: $D600, size: 256, control: [
    { address: $D600, mode: "r", data: $5A },
    { address: $D601, size: 3, mode: "r", data: [1, 2, 3] },
    { address: $D604, mode: "rw", variable: "latch" },
    { address: $D605, mode: "r", script: function { return $address + latch; } },
    { address: $D606, mode: "w", script: function { writes = writes + $value; } },
    { address: $D607, mode: "r", copy_from: $D601 },
    { address: $D609, mode: "r", variable: "selects" },
    { address: $D60A, mode: "r", variable: "writes" }
], name: "Control" };
Segment rom: { size: 256, init_pattern: [$11, $22] };
MemoryLayer romlayer: { address: $9000, size: 256, segment: { source: rom, mode: "ro" }, name: "RO" };
Segment osdata: { size: 256, init_pattern: $C5 };
MemoryLayer oslayer: { address: $CC00, size: 256, auto_enable: "osrom", segment: { source: osdata, mode: "r" }, name: "OS patch" };
PBIDevice pbi: { device_id: 1 };
Segment pbirom: { size: $800, init_pattern: $B1 };
MemoryLayer pbilayer: { address: $D800, size: $800, auto_pbi: 1, segment: { source: pbirom, mode: "r" }, name: "PBI ROM" };
Segment sread: { size: 256, init_pattern: [$10, $20, $30, $40, $50] };
Segment swrite: { size: 256, persistence: "nonvolatile" };
SIODevice dev: { device_id: $45, commands: [
    { id: $52, auto_transfer: { segment: sread, mode: "read", offset: 1, length: 128 } },
    { id: $57, auto_transfer: { segment: swrite, mode: "write", offset: 8, length: 128 } }
] };
SIODevice dev2: { device_id: $46, allow_accel: 0, commands: [ { id: "default", auto_transfer: [$DE, $AD, $BE, $EF] } ] };
)";

TEST(CustomDeviceMachine, CartridgeProgramWorksTheLayersAndTheSIODevice) {
    QVTestTempDir dir("qvcustommachine");
    ASSERT_TRUE(dir.ok());
    const std::vector<uint8> cart = QVTestReadFile(QVTestBuildPath("tests/roms/customcart.rom"));
    ASSERT_EQ(cart.size(), 0x2000u);
    std::ofstream(dir / "cart.bin", std::ios::binary).write((const char*)cart.data(), (std::streamsize)cart.size());
    std::ofstream(dir / "test.qvdevice", std::ios::binary) << kDescription;

    Factory factory;
    auto machine = QVTestMakeBuiltInOSMachine(factory);
    ASSERT_TRUE(machine);
    QVBindPortDeviceFactories();
    QVDeviceManager& devices = *machine->Sim().GetDeviceManager();
    QVRegisterDevices(devices);
    QVPropertySet settings;
    settings.SetString("path", KQTextU8ToW((dir / "test.qvdevice").c_str(), -1).c_str());
    IQVDevice* device = devices.AddDevice("custom", settings, false);
    ASSERT_TRUE(device);
    auto* custom = static_cast<QVDeviceCustom*>(device);
    ASSERT_TRUE(custom->IsLoaded()) << KQTextWToU8(custom->GetLoadError().c_str(), -1).c_str();
    KQStringW blurb;
    custom->GetSettingsBlurb(blurb);
    EXPECT_EQ(blurb, KQStringW(L"Test device"));
    EXPECT_TRUE(custom->IsLeftCartActive());
    EXPECT_TRUE(custom->IsCartridgeRegistered());
    EXPECT_TRUE(custom->IsSIORegistered());

    // Bytes the CPU writes to the write segment survive a cold reset; the read segment's do not
    // matter here.
    machine->Sim().ColdReset();
    for (int frame = 0; frame < 600 && machine->Peek(0x600) != 0x42; ++frame)
        machine->RunFrames(1);
    ASSERT_EQ(machine->Peek(0x600), 0x42);

    const auto at = [&](uint16 offset) { return (int)machine->Peek((uint16)(0x600 + offset)); };
    EXPECT_EQ(at(0x01), 1) << "TRIG3 sees the cartridge";
    EXPECT_EQ(at(0x02), 0x5A);
    EXPECT_EQ(at(0x03), 1);
    EXPECT_EQ(at(0x04), 2);
    EXPECT_EQ(at(0x05), 3);
    EXPECT_EQ(at(0x06), 0x21) << "variable binding";
    EXPECT_EQ(at(0x07), (0xD605 + 0x21) & 0xFF) << "script binding";
    EXPECT_EQ(at(0x08), 7) << "write script";
    EXPECT_EQ(at(0x09), 1) << "copy_from";
    EXPECT_EQ(at(0x0A), 0x11) << "read-only layer";
    EXPECT_EQ(at(0x0B), 0x22);
    EXPECT_EQ(at(0x0C), 0xC5) << "OS ROM layer while the ROM is in";
    EXPECT_EQ(at(0x0D), 0x77) << "RAM while the ROM is out";
    EXPECT_EQ(at(0x0E), 0xC5);
    EXPECT_EQ(at(0x0F), 0xB1) << "PBI layer while selected";
    EXPECT_NE(at(0x10), 0xB1) << "the math pack ROM again";
    EXPECT_EQ(at(0x12) - at(0x11), 1) << "one pbi_select event";
    EXPECT_EQ(at(0x13), 1) << "automatic read";
    EXPECT_EQ(at(0x14), 1) << "automatic write";
    EXPECT_EQ(at(0x15), 139) << "unknown command: NAK";
    EXPECT_EQ(at(0x16), 1) << "default command, accelerated request refused";
    for (uint16 i = 0; i < 128; ++i)
        ASSERT_EQ(machine->Peek((uint16)(0x3000 + i)), (uint8)(((i + 1) % 5 + 1) * 0x10)) << i;
    EXPECT_EQ(machine->Peek(0x3210), 0xDE);
    EXPECT_EQ(machine->Peek(0x3213), 0xEF);
    QVDeviceCustomSegment* swrite = custom->FindSegment("swrite");
    ASSERT_TRUE(swrite);
    for (uint16 i = 0; i < 128; ++i)
        ASSERT_EQ(swrite->mpData[8 + i], (uint8)(i ^ 0xA5)) << i;

    // A direct segment layer is a plain page pointer for the CPU, as RAM is; a control layer's
    // page goes through its handler.
    QVMemoryManager& memory = *machine->Sim().GetMemoryManager();
    EXPECT_EQ(memory.GetPageEntry(kQVMemoryAccessMode_R, 0x90) & 1, 0u);
    EXPECT_EQ(memory.GetPageEntry(kQVMemoryAccessMode_R, 0x90), (uintptr)custom->FindSegment("rom")->mpData - 0x9000);
    EXPECT_EQ(memory.GetPageEntry(kQVMemoryAccessMode_R, 0xD6) & 1, 1u);

    // The accelerated path of the device that refuses it.
    QVDeviceSIORequest request{};
    request.mDevice = 0x46;
    request.mCommand = 0x52;
    request.mbStandardRate = true;
    EXPECT_EQ(custom->OnSerialAccelCommand(request), QVSIOCommandReply::UseSerialPath);
    request.mDevice = 0x47;
    EXPECT_EQ(custom->OnSerialAccelCommand(request), QVSIOCommandReply::Declined);

    // The non-volatile segment keeps what was written across a cold reset.
    const uint8 kept = swrite->mpData[8];
    swrite->mpData[0] = 0x5F;
    QVDeviceCustomSegment* sread = custom->FindSegment("sread");
    sread->mpData[0] = 0x5F;
    machine->Sim().ColdReset();
    EXPECT_EQ(swrite->mpData[0], 0x5F);
    EXPECT_EQ(swrite->mpData[8], kept);
    EXPECT_EQ(sread->mpData[0], 0x10);

    // The vblank handler runs once a frame.
    QVVMDomain& domain = custom->GetDomain();
    sint32* frames = nullptr;
    for (size_t i = 0; i < domain.mGlobalVariableNames.size(); ++i) {
        if (!strcmp(domain.mGlobalVariableNames[i], "frames"))
            frames = &domain.mGlobalVariables[i];
    }
    ASSERT_TRUE(frames);
    const sint32 before = *frames;
    machine->RunFrames(10);
    EXPECT_EQ(*frames - before, 10);

    devices.RemoveDevice(device);
}

}  // namespace custommachine_test

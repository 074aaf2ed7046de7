// Host CIO devices in the whole machine with the built-in XL OS: two boot sectors open, read,
// write and close host files through the OS's CIO, and print through the OS's printer handler to
// a host P: device; once through the hook page, once through the OS's generic parallel-bus
// handler and the parallel-bus disk hook device.
#include "sio/cio/ciotestrig.h"
#include "support/ciomachine.h"

#include <core/devicedefinitions.h>
#include <core/devicemanager.h>
#include <core/resources.h>
#include <machine/headlessmachine.h>
#include <machine/memorymanager.h>
#include <sio/cio/pbidisk.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace ciomachine_test {

std::vector<uint8> CIOMachineBootSectors() {
    std::vector<uint8> v(256);
    FILE* f = fopen(QVTestBuildPath("tests/roms/ciobootsector.rom").c_str(), "rb");
    EXPECT_TRUE(f);
    if (f) {
        EXPECT_EQ(fread(v.data(), 1, v.size(), f), v.size());
        fclose(f);
    }
    return v;
}

// pbi: HATABS points at the OS's generic parallel-bus handler, which calls the parallel-bus disk
// hook device's CIO entries; otherwise at the hook page.
void CIOMachineBootSectorsUseHostDevices(bool pbi) {
    kqfastvector<uint8> kernel;
    ASSERT_TRUE(QVLoadKernelResource(174, kernel));
    QVTestBusFactory factory;
    QVSetSimulatorServiceFactory(&factory);
    QVHeadlessMachine::Config config;
    config.mpKernel = kernel.data();
    config.mKernelSize = kernel.size();
    RecordingCIODevice h, p;
    auto machine = std::make_unique<QVHeadlessMachine>(config);
    QVSetSimulatorServiceFactory(nullptr);
    ASSERT_TRUE(factory.mpBus && factory.mpHook);
    QVHLECIOHook& hook = *factory.mpHook;
    if (pbi) {
        QVBindCIODeviceFactories();
        QVRegisterDevices(*machine->Sim().GetDeviceManager());
        machine->Sim().SetCIOPBIPatchEnabled(true);
        machine->Sim().ColdReset();
    }
    for (int i = 0; i < 10; ++i)
        h.mSource.push_back((uint8)('a' + i));
    h.mLetters.push_back({'H', kQVCIOUnitMaskAll});
    p.mLetters.push_back({'P', kQVCIOUnitMaskAll});
    hook.AddCIODevice(&h);
    hook.AddCIODevice(&p);

    const std::vector<uint8> sectors = CIOMachineBootSectors();
    const auto drive = QVTestBootDrive(*factory.mpBus, sectors);

    for (int frame = 0; frame < 600 && machine->Peek(0x600) != 0x42; ++frame)
        machine->RunFrames(1);
    ASSERT_EQ(machine->Peek(0x600), 0x42);

    // Our letter sits in HATABS pointing at the handler table of the hook page.
    const uint16 table = pbi ? 0xE48F : (uint16)((hook.GetHookPage() << 8) + 0x70);
    ASSERT_NE(hook.GetHookPage(), 0);
    bool found = false;
    for (uint16 e = 0x31A; e < 0x33E; e += 3) {
        if (machine->Peek(e) == 'H') {
            found = true;
            EXPECT_EQ(machine->PeekWord((uint16)(e + 1)), table);
        }
    }
    EXPECT_TRUE(found);
    // The CPU sees the page; ANTIC does not.
    QVMemoryManager& memory = *machine->Sim().GetMemoryManager();
    if (!pbi) {
        EXPECT_EQ(memory.CPUDebugReadByte(table), 0x70);
        EXPECT_EQ(memory.CPUDebugReadByte((uint16)(table + 1)), hook.GetHookPage());
        EXPECT_NE(memory.DebugAnticReadByte(table), 0x70);
    } else {
        EXPECT_TRUE(machine->Peek(0x0247) & 0x80) << "PDVMSK";
    }

    // Statuses: the nine calls succeeded.
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(machine->Peek((uint16)(0x601 + i)), 1) << i;
    EXPECT_EQ(h.mLog, (std::vector<std::string>{"open 1 1 4 0 H:IN", "close 1 1", "open 1 1 8 0 H:OUT", "close 1 1"}));
    std::vector<uint8> got;
    for (uint16 a = 0x308E; a < 0x3098; ++a)
        got.push_back(machine->Peek(a));
    EXPECT_EQ(got, h.mSource);
    EXPECT_EQ(h.mSink, (std::vector<uint8>{'H', 'E', 'L', 'L', 'O', 0x9B}));
    EXPECT_EQ(p.mSink, (std::vector<uint8>{'A', 'B', 0x9B}));
    // The OS's printer open asks its own status routine, which the host device answers too.
    EXPECT_EQ(p.mLog, (std::vector<std::string>{"status 2 1", "close 2 1"}));

    hook.RemoveCIODevice(&h);
    hook.RemoveCIODevice(&p);
    if (pbi)
        QVBindDeviceFactory("pbidisk", nullptr);
}

TEST(CIOMachine, BootSectorsUseHostDevicesThroughCIO) { CIOMachineBootSectorsUseHostDevices(false); }
TEST(CIOMachine, BootSectorsUseHostDevicesThroughTheParallelBusHandler) { CIOMachineBootSectorsUseHostDevices(true); }

}  // namespace ciomachine_test

/*
 * Brings a simulator up and down and checks what it hands to the layers around it. A recording
 * factory logs the order in which services are requested during Init, and a recording device logs
 * the order in which its interfaces are called when it is added to a running machine. The same
 * device then claims address ranges to steer the choice of the hook page. The last test follows
 * the process-wide mask of processor extensions through the life of headless machines, and puts it
 * back at the end.
 */
#include "simtesthelpers.h"

#include <base/cpufeatures.h>
#include <core/devicecapabilities.h>
#include <core/devicemanager.h>
#include <core/devicesio.h>
#include <core/printeroutputs.h>
#include <machine/irqcontroller.h>
#include <machine/machinedevices.h>
#include <machine/memorymanager.h>
#include <machine/mmu.h>
#include <machine/pbimanager.h>
#include <machine/simservices.h>

#include <algorithm>
#include <string>
#include <vector>

namespace simulatorinit_test {

// Records the order in which the simulator asks for the services of the layers above.
class RecordingFactory final : public IQVSimulatorServiceFactory {
public:
    // One entry for each run of equal requests, in the order in which the services were made.
    std::vector<std::string> mLog;

    // Each override forwards to the base factory, so the simulator runs with the default services.
    // The base call is evaluated before Note is entered, so an entry is added once the service has
    // been made.
    IQVUIRenderer* CreateUIRenderer() override { return Note("ui", IQVSimulatorServiceFactory::CreateUIRenderer()); }
    IQVSIOManager* CreateSIOManager() override { return Note("sio", IQVSimulatorServiceFactory::CreateSIOManager()); }
    IQVHLECIOHook* CreateHLECIOHook(QVCPUEmulator* cpu, QVSimulator* sim, QVMemoryManager* mm) override {
        return Note("cio", IQVSimulatorServiceFactory::CreateHLECIOHook(cpu, sim, mm));
    }
    IQVCassette* CreateCassette() override { return Note("cassette", IQVSimulatorServiceFactory::CreateCassette()); }
    IQVDiskInterface* CreateDiskInterface() override {
        return Note("diskif", IQVSimulatorServiceFactory::CreateDiskInterface());
    }
    IQVDiskEmulator* CreateDiskEmulator() override {
        return Note("drive", IQVSimulatorServiceFactory::CreateDiskEmulator());
    }
    IQVLightPenPort* CreateLightPenPort() override {
        return Note("lightpen", IQVSimulatorServiceFactory::CreateLightPenPort());
    }
    IQVInputManager* CreateInputManager() override {
        return Note("input", IQVSimulatorServiceFactory::CreateInputManager());
    }
    IQVAudioOutput* CreateAudioOutput() override {
        return Note("audio", IQVSimulatorServiceFactory::CreateAudioOutput());
    }
    IQVCartridgePort* CreateCartridgePort() override {
        return Note("cartport", IQVSimulatorServiceFactory::CreateCartridgePort());
    }
    IQVSimulatorService* CreateAutoSaveManager(QVSimulator* sim) override {
        return Note("autosave", IQVSimulatorServiceFactory::CreateAutoSaveManager(sim));
    }
    IQVTimerService* CreateTimerService(IQVAsyncDispatcher& dispatcher) override {
        return Note("timer", IQVSimulatorServiceFactory::CreateTimerService(dispatcher));
    }
    IQVSimulatorService* CreateDebugTarget(QVSimulator* sim) override {
        return Note("debugtarget", IQVSimulatorServiceFactory::CreateDebugTarget(sim));
    }

private:
    // The template keeps the service's own pointer type, so each override can return the result
    // directly.
    template<class T>
    T* Note(const char* what, T* service) {
        // Repeats in a row collapse: diskif, diskif, drive is logged as diskif, drive. A name that
        // returns after a different one is logged again, so interleaved creation would still show.
        if (mLog.empty() || mLog.back() != what)
            mLog.push_back(what);
        return service;
    }
};

// A device with every capability the simulator hands services through; it records the order.
class ServiceRecordingDevice final
    : public QVDeviceT<IQVDeviceMemMap, IQVDeviceFirmware, IQVDeviceIRQSource, IQVDeviceScheduling,
                       IQVDeviceIndicators, IQVDeviceAudioOutput, QVDeviceSIO, IQVDeviceCIO, IQVDevicePBIConnection,
                       IQVDeviceCartridge, IQVDeviceSystemControl, IQVDeviceCovoxControl, IQVDeviceDiskDrive,
                       IQV1450XLDiskDevice> {
public:
    static const QVDeviceDefinition kDefinition;

    void GetDeviceInfo(QVDeviceInfo& info) override { info.mpDef = &kDefinition; }
    void InitMemMap(QVMemoryManager* mm) override { Log("qdmm", mm); }
    // Ranges are listed by index until the answer is false. The end is exclusive: 0xD600 to 0xD700
    // covers page $D6 alone.
    bool GetMappedRange(uint32 index, uint32& start, uint32& end) const override {
        if (index >= mRanges.size())
            return false;
        start = mRanges[index].first;
        end = mRanges[index].second;
        return true;
    }
    void InitFirmware(QVFirmwareManager* fw) override { Log("qdfw", fw); }
    bool ReloadFirmware() override { return false; }
    void InitIRQSource(QVIRQController* irq) override { Log("qdir", irq); }
    // The first scheduler alone is noted; a null second one would not be recorded.
    void InitScheduling(QVScheduler* fast, QVScheduler*) override { Log("qdsc", fast); }
    // Passing this instead of the argument logs the call without ever counting it as a null
    // service. InitSIO and InitCIO do the same.
    void InitIndicators(void*) override { Log("qdin", this); }
    void InitAudioOutput(IQVAudioMixer* mixer) override { Log("qdao", mixer); }
    void InitSIO(IQVDeviceSIOManager*) override { Log("qdsi", this); }
    void InitCIO(IQVDeviceCIOManager*) override { Log("qdci", this); }
    void GetCIODevices(IQVDeviceCIODeviceList&) const override {}
    // The CIO calls are stubs that report 1 and leave their output arguments untouched. The tests
    // here look at the order of the Init calls, not at CIO traffic.
    sint32 OnCIOOpen(int, uint8, uint8, uint8, const uint8*) override { return 1; }
    sint32 OnCIOClose(int, uint8) override { return 1; }
    sint32 OnCIOGetBytes(int, uint8, void*, uint32, uint32&) override { return 1; }
    sint32 OnCIOPutBytes(int, uint8, const void*, uint32, uint32&) override { return 1; }
    sint32 OnCIOGetStatus(int, uint8, uint8*) override { return 1; }
    sint32 OnCIOSpecial(int, uint8, uint8, uint16, uint16, uint8*) override { return 1; }
    void OnCIOAbortAsync() override {}
    void InitPBI(IQVDevicePBIManager* pbi) override { Log("qvpc", pbi); }
    void InitCartridge(IQVDeviceCartridgePort* port) override { Log("qvct", port); }
    bool IsLeftCartActive() const override { return false; }
    void SetCartEnables(bool, bool, bool) override {}
    void UpdateCartSense(bool) override {}
    void InitSystemControl(IQVSystemController* sc) override { Log("dscn", sc); }
    void SetROMLayers(QVMemoryLayer* lower, QVMemoryLayer*, QVMemoryLayer*, QVMemoryLayer*, QVMemoryLayer*,
                      const void*) override {
        // Only the lower layer is tested for null, with this standing in as the non-null value.
        Log("layers", lower ? this : nullptr);
    }
    void OnU1MBConfigPreLocked(bool) override {}
    void InitCovoxControl(IQVCovoxController* cc) override { Log("dscv", cc); }
    void InitDiskDrive(IQVDiskDriveManager* dm) override { Log("qvdd", dm); }
    // No service comes with this call, so just its place in the order is recorded.
    void SetDiskAttn(bool) override { Log("1450", this); }

    // Unlike the factory's Note, this keeps repeats, so two calls in a row give two entries.
    void Log(const char* what, const void* service) {
        mLog.push_back(what);
        if (!service)
            mNullServices.push_back(what);
    }

    std::vector<std::string> mLog;
    // Names of the calls whose service was null; they appear in mLog as well.
    std::vector<std::string> mNullServices;
    // Empty by default, so the device claims no addresses until a test fills this in.
    std::vector<std::pair<uint32, uint32>> mRanges;
};

const QVDeviceDefinition ServiceRecordingDevice::kDefinition = {"recorder", nullptr, L"Recorder", nullptr, 0};
TEST(SimulatorInit, DefaultsAfterInitAndServiceIds) {
    QVSimulator sim;
    sim.Init();
    EXPECT_EQ(sim.GetHardwareMode(), kQVHardwareMode_800XL);
    EXPECT_EQ(sim.GetMemoryMode(), kQVMemoryMode_320K);
    EXPECT_EQ(sim.GetVideoStandard(), kQVVideoStandard_NTSC);
    EXPECT_EQ(sim.GetCPUMode(), QVCPUMode::k6502);
    EXPECT_EQ(sim.GetCPUSubCycles(), 1u);
    EXPECT_TRUE(sim.IsFrameSkipEnabled());
    EXPECT_EQ(sim.GetMemoryClearMode(), kQVMemoryClearMode_DRAM1);
    EXPECT_EQ(sim.GetKernelLayout(), QVSimulator::kKernelLayout_None);
    EXPECT_EQ(sim.GetMemoryLayer("Low RAM"), nullptr);  // no memory map before LoadROMs

    QVDeviceManager& dm = *sim.GetDeviceManager();
    // The ids are written as plain numbers, so a service registered under a different id fails
    // here even if both sides of the program were changed together.
    EXPECT_EQ(dm.GetService(0xBF6872EA), sim.GetMemoryManager());
    EXPECT_EQ(dm.GetService(0xF835CADE), sim.GetMMU());
    EXPECT_EQ(dm.GetService(0xF04B4A76), sim.GetIRQController());
    // A caller casts the looked-up pointer straight to the interface, as done for the scheduling
    // service below. The registered address therefore has to be that of the interface's own part
    // of the object, which can differ from the object's start.
    EXPECT_EQ(dm.GetService(0xF2989367), static_cast<IQVDevicePIA*>(&sim.GetPIA()));
    EXPECT_EQ(dm.GetService(0x8D1F90F3), static_cast<IQVDevicePBIManager*>(sim.GetPBIManager()));
    EXPECT_EQ(dm.GetService(0x283C3157), static_cast<IQVDevicePortManager*>(sim.GetPortManager()));
    auto* scheduling = static_cast<IQVDeviceSchedulingService*>(dm.GetService(0x98D71898));
    // A fatal check, since the next lines call through the pointer.
    ASSERT_NE(scheduling, nullptr);
    EXPECT_EQ(scheduling->GetMachineScheduler(), &sim.GetScheduler());
    EXPECT_EQ(scheduling->GetSlowScheduler(), &sim.GetSlowScheduler());
    auto* info = static_cast<IQVDeviceSystemInfo*>(dm.GetService(0x26F8909E));
    ASSERT_NE(info, nullptr);
    // Compares the byte pointed at, not the pointer.
    EXPECT_EQ(*info->GetSystemInfo(), QVGetSystemInfoByte(kQVHardwareMode_800XL));
    auto* disks = static_cast<IQVDiskDriveManager*>(dm.GetService(0xCD0736FF));
    ASSERT_NE(disks, nullptr);
    EXPECT_EQ(disks->GetDiskInterface(14), sim.GetDiskInterface(14));
    EXPECT_NE(dm.GetService(0x71736470), nullptr);  // 'qsdp'
    ASSERT_NE(sim.GetPrinterOutputManager(), nullptr);
    EXPECT_EQ(dm.GetService(0xFA6CD7B5), static_cast<IQVPrinterOutputManager*>(sim.GetPrinterOutputManager()));
    EXPECT_NE(dm.GetService(0x517C2ECA), nullptr);  // the mixer
    sim.Shutdown();
}

TEST(SimulatorInit, ServicesOfTheLayersAboveAreMadeInInitOrder) {
    RecordingFactory factory;
    // Has to be in place before Init, which is where the services are requested.
    QVSetSimulatorServiceFactory(&factory);
    {
        // The inner scope destroys the simulator while the factory is still installed and alive.
        QVSimulator sim;
        sim.Init();
        sim.Shutdown();
    }
    QVSetSimulatorServiceFactory(nullptr);
    // The comparison is exact, so a service that is added, dropped or moved in Init needs a change
    // here too.
    const std::vector<std::string> expected = {"cartport", "timer",   "input",  "lightpen", "sio",
                                               "ui",      "debugtarget", "cio", "audio",  "cassette",
                                               "diskif",   "drive",   "autosave"};
    EXPECT_EQ(factory.mLog, expected);
}

TEST(SimulatorInit, ShutdownWithoutInitAndTwiceIsSafe) {
    QVSimulator never;
    // Shutdown is called on an object whose Init never ran, so it has to cope with members still
    // in their constructed state.
    never.Shutdown();
    never.Shutdown();

    QVSimulator sim;
    sim.Init();
    sim.Shutdown();
    sim.Shutdown();
    EXPECT_FALSE(sim.IsInitialized());
    // And the object can be brought up again.
    sim.Init();
    // The object leaves scope initialized, so here the destructor meets a machine that was not
    // shut down first.
    EXPECT_TRUE(sim.IsInitialized());
}

TEST(SimulatorInit, DeviceAddedAfterInitGetsItsServicesInOrder) {
    const std::vector<uint8> rom = SimTestRom("vbicount");
    QVHeadlessMachine m(SimTestConfig(rom));
    // The local reference keeps the device alive after RemoveDevice, so its logs can be read at
    // any point of the test.
    kqrefptr<ServiceRecordingDevice> dev(new ServiceRecordingDevice);
    m.Sim().GetDeviceManager()->AddDevice(dev.get(), false);

    const std::vector<std::string> expected = {"qdmm", "qdfw", "qdir", "qdsc", "qdin", "qdao",   "qdsi", "qdci",
                                               "qvpc", "qvct", "dscn", "layers", "dscv", "qvdd", "1450"};
    EXPECT_EQ(dev->mLog, expected);
    // The services that exist on this machine are handed over; the null objects' indicator,
    // serial and CIO interfaces are null and are not counted here.
    for (const char* needed : {"qdmm", "qdfw", "qdir", "qdsc", "qvpc", "qvct", "dscn", "layers", "dscv", "qvdd"})
        EXPECT_EQ(std::count(dev->mNullServices.begin(), dev->mNullServices.end(), needed), 0) << needed;

    // A memory map rebuild hands the device the ROM layers again.
    dev->mLog.clear();
    // One rebuild passes the layers twice, and Log keeps both entries.
    m.Sim().InitMemoryMap();
    EXPECT_EQ(dev->mLog, (std::vector<std::string>{"layers", "layers"}));
    // The local reference is released before the machine is destroyed, as it was declared later,
    // so the device is detached while both exist.
    m.Sim().GetDeviceManager()->RemoveDevice(dev.get());
}

TEST(SimulatorInit, HookPageIsTheFirstFreeOfD6D7D1D5ElseD3) {
    const std::vector<uint8> rom = SimTestRom("vbicount");
    QVHeadlessMachine m(SimTestConfig(rom));
    kqrefptr<ServiceRecordingDevice> dev(new ServiceRecordingDevice);
    m.Sim().GetDeviceManager()->AddDevice(dev.get(), false);

    struct Case {
        std::vector<std::pair<uint32, uint32>> mRanges;
        uint8 mPage;
    };
    // Pages are tried in the order $D6, $D7, $D1, $D5. In the third row the range holds just the
    // last byte of $D6 and the first of $D7, yet both pages count as taken and $D1 wins. The fifth
    // row blocks all four, which leaves $D3.
    const Case cases[] = {
        {{}, 0xD6},
        {{{0xD600, 0xD700}}, 0xD7},
        {{{0xD6FF, 0xD701}}, 0xD1},
        {{{0xD100, 0xD200}, {0xD600, 0xD800}}, 0xD5},
        {{{0xD100, 0xD200}, {0xD500, 0xD800}}, 0xD3},
        {{{0xD000, 0xD100}, {0xD200, 0xD500}}, 0xD6},  // touching a page's edge does not take it
    };
    for (const Case& c : cases) {
        // All rows share one device and one machine, so each row replaces the ranges of the row
        // before. The new ranges take effect through the ReinitHookPage call that follows.
        dev->mRanges = c.mRanges;
        m.Sim().ReinitHookPage();
        EXPECT_EQ(m.Sim().GetHookPage(), c.mPage);
    }
    m.Sim().GetDeviceManager()->RemoveDevice(dev.get());
}

// A headless machine runs the vector paths as the program does: every extension the processor
// has while it exists, the mask before restored when it goes; with the flag off it keeps the
// mask the caller set (the scalar paths in a test that compares both).
TEST(SimulatorInit, HeadlessMachineTurnsTheProcessorsExtensionsOnUnlessAskedNot) {
    // The mask is global to the process, so it is saved here and restored at the end for the tests
    // that run later.
    const long saved = g_lCPUExtensionsEnabled;
    const std::vector<uint8> rom = SimTestRom("vbicount");
    QVHeadlessMachine::Config config = SimTestConfig(rom);
    // Starting from an empty mask makes both the switch-on and the later restore visible.
    CPUEnableExtensions(0);
    {
        QVHeadlessMachine m(config);
        EXPECT_EQ(g_lCPUExtensionsEnabled, CPUCheckForExtensions());
        ASSERT_TRUE(m.RunFrames(2));
    }
    // The machine's scope has ended, so its destructor has already put back the mask found at
    // construction.
    EXPECT_EQ(g_lCPUExtensionsEnabled, 0);
    // The same config serves the remaining machines, so the flag stays off for both.
    config.mbVectorExtensions = false;
    {
        QVHeadlessMachine m(config);
        EXPECT_EQ(g_lCPUExtensionsEnabled, 0);
    }
    // A second, non-empty mask separates leaving the mask alone from clearing it; with 0 by itself
    // the two would look the same.
    CPUEnableExtensions(kKQCPUExtSSE2);
    {
        QVHeadlessMachine m(config);
        EXPECT_EQ(g_lCPUExtensionsEnabled, (long)kKQCPUExtSSE2);
    }
    // With the flag off the destructor must not change the mask either.
    EXPECT_EQ(g_lCPUExtensionsEnabled, (long)kKQCPUExtSSE2);
    CPUEnableExtensions(saved);
}

}  // namespace simulatorinit_test

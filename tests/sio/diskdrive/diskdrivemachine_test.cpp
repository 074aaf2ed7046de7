// The drives in the whole machine with the built-in OS: disk images written by a Python script
// (single and double density) boot from D1: through the serial bus under several drive models,
// bit-timed through POKEY and through the OS patch, and leave the same memory.
#include <support/osmachine.h>
#include <support/testfiles.h>
#include <support/testpaths.h>

#include <base/text.h>
#include <media/disk/diskimage.h>
#include <sio/diskdrive/diskdriveservice.h>
#include <sio/siomanager.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace diskdrivemachine_test {

// Boots a disk image on a headless machine once per combination of sector size, drive model and
// patch setting, and checks that memory ends up identical. The factory supplies the serial and
// disk services, DiskMachineBoot mounts the image, boots it and returns a snapshot of chosen
// addresses, and the test compares that snapshot with the script's byte pattern and with the first
// run of the same sector size. The snapshot's layout is shared between the two: status bytes come
// first and sector data last.
class DiskMachineFactory final : public IQVSimulatorServiceFactory {
public:
    IQVSIOManager* CreateSIOManager() override { return QVCreateSIOManager(); }
    IQVDiskInterface* CreateDiskInterface() override { return QVCreateDiskInterfaceService(); }
    IQVDiskEmulator* CreateDiskEmulator() override { return QVCreateDiskDriveService(); }
};

constexpr uint32 kSectorsRead = 20;

struct DiskMachineRun {
    bool mbBooted = false;
    std::vector<uint8> mMemory;
    uint32 mFrames = 0;
};

DiskMachineRun DiskMachineBoot(const std::string& atr, QVDiskEmulationMode mode, bool patch, uint32 sectorSize) {
    DiskMachineRun run;
    // Declared before the machine so that it is destroyed after it, on the early returns too.
    DiskMachineFactory factory;
    std::unique_ptr<QVHeadlessMachine> machine = QVTestMakeBuiltInOSMachine(factory);
    EXPECT_TRUE(machine);
    if (!machine)
        return run;
    QVSimulator& sim = machine->Sim();

    const KQStringW path = KQTextU8ToW(atr.c_str(), (int)atr.size());
    IQVDiskImage* image = nullptr;
    QVLoadDiskImage(path.c_str(), &image);
    EXPECT_TRUE(image);
    if (!image)
        return run;
    sim.Load(path.c_str(), L"boot.atr", image, kQVMediaWriteMode_ReadOnly, nullptr);
    image->Release();
    QVDiskEmulator* drive = QVGetDiskDrive(sim.GetDiskEmulator(0));
    EXPECT_TRUE(drive);
    if (!drive)
        return run;
    EXPECT_TRUE(drive->IsEnabled());
    // Drive model and patch are set before the cold reset, so the whole boot runs under them.
    drive->SetEmulationMode(mode);
    sim.SetSIOPatchEnabled(patch);
    sim.ColdReset();
    sim.Resume();

    // Any nonzero value at $0600 ends the wait, so a boot that reports failure there stops early;
    // only $42 counts as booted. On a timeout mFrames is 1200.
    for (run.mFrames = 0; run.mFrames < 1200 && machine->Peek(0x600) == 0; ++run.mFrames)
        machine->RunFrames(1);
    run.mbBooted = machine->Peek(0x600) == 0x42;
    machine->RunFrames(2);
    // The test's failure message reads $0600 and $0601 as elements 0 and 1, so they stay first.
    for (uint16 a : {0x0600, 0x0601, 0x0030, 0x0031, 0x0032, 0x0033, 0x0042})
        run.mMemory.push_back(machine->Peek(a));
    for (uint16 a = 0x0300; a < 0x030C; ++a)
        run.mMemory.push_back(machine->Peek(a));
    // $0700 to $087F is 384 bytes, the size of three 128-byte boot sectors.
    for (uint32 a = 0x0700; a < 0x0880; ++a)
        run.mMemory.push_back(machine->Peek((uint16)a));
    // Must stay the last block, because the test finds it by counting back from the end. It spans
    // $3000-$39FF with 128-byte sectors and $3000-$43FF with 256-byte ones.
    for (uint32 a = 0; a < kSectorsRead * sectorSize; ++a)
        run.mMemory.push_back(machine->Peek((uint16)(0x3000 + a)));
    return run;
}

TEST(DiskDriveMachine, PythonMadeImagesBootTheSameEverywhere) {
    QVTestTempDir dir("qvdiskboot");
    ASSERT_TRUE(dir.ok());
    for (uint32 sectorSize : {128u, 256u}) {
        SCOPED_TRACE(sectorSize);
        const std::string atr = dir / ("boot" + std::to_string(sectorSize) + ".atr");
        std::string output;
        ASSERT_EQ(QVTestRunCommand(std::string(QV_PYTHON3) + " " + QVTestSourceDir(__FILE__) + "/make_boot_atr.py " +
                                       atr + " " + std::to_string(sectorSize) + " " + std::to_string(kSectorsRead),
                                   &output),
                  0)
            << output;

        // Starts empty for each sector size, as the snapshots differ in length; the 810 run
        // without the patch fills it.
        std::vector<uint8> reference;
        for (QVDiskEmulationMode mode : {kQVDiskEmulationMode_810, kQVDiskEmulationMode_1050,
                                         kQVDiskEmulationMode_XF551, kQVDiskEmulationMode_FastestPossible}) {
            for (bool patch : {false, true}) {
                SCOPED_TRACE(testing::Message() << "mode " << (int)mode << (patch ? " patched" : " on the wire"));
                const DiskMachineRun run = DiskMachineBoot(atr, mode, patch, sectorSize);
                ASSERT_TRUE(run.mbBooted) << "$0600=" << (int)run.mMemory.at(0) << " status "
                                          << (int)run.mMemory.at(1) << " after " << run.mFrames << " frames";
                // The sectors as the script wrote them.
                const size_t data = run.mMemory.size() - kSectorsRead * sectorSize;
                // Data begins at sector 4, so sector 5 byte 37 is at offset 128 + 37 = 165 with
                // 128-byte sectors and holds 35 + 481 = 516, cut to 4. Only every 37th byte is
                // checked here.
                for (uint32 k = 4; k < 4 + kSectorsRead; ++k)
                    for (uint32 i = 0; i < sectorSize; i += 37)
                        ASSERT_EQ(run.mMemory[data + (k - 4) * sectorSize + i], (uint8)(k * 7 + i * 13))
                            << "sector " << k << " byte " << i;
                if (reference.empty())
                    reference = run.mMemory;
                EXPECT_EQ(run.mMemory, reference);
            }
        }
    }
}

}  // namespace diskdrivemachine_test

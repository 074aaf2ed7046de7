/*
 * Drives a real QVSimulator through QVUISimulatorMachine and checks the simulator's own state or
 * the files written. The fixture installs its machine as the UI's global one, so deferred actions
 * and dialogs reach it, and its teardown resets the error dialog and tool result, which outlive a
 * single test. The disk test builds a second simulator of its own, because the service factory has
 * to be in place before Init and the fixture's simulator is initialised before the test body runs.
 */
#include "uitestsupport.h"

#include <frontend/ui/uideferred.h>
#include <frontend/ui/uiemuerror.h>
#include <machine/options.h>
#include <frontend/ui/uisimmachine.h>
#include <machine/simservices.h>
#include <media/machinemedia.h>
#include <support/testfiles.h>
#include <chips/audio/audiooutput.h>
#include <sio/disk.h>
#include <sio/siomanager.h>
#include <sio/diskdrive/diskdriveservice.h>
#include <sio/diskdrive/diskemulator.h>

#include <gtest/gtest.h>
#include <machine/firmware.h>
#include <machine/simulator.h>

#include <filesystem>
#include <fstream>

namespace uisimmachine_test {

class SimMachineTest : public ::testing::Test {
protected:
    // Declared before mpMachine, so it is destroyed after the machine that was built on it.
    QVSimulator mSim;
    std::unique_ptr<QVUISimulatorMachine> mpMachine;
    void SetUp() override {
        mSim.Init();
        mpMachine = std::make_unique<QVUISimulatorMachine>(mSim);
        QVUISetMachine(mpMachine.get());
    }
    void TearDown() override {
        // The global pointer is cleared first, since mpMachine is destroyed with the fixture once
        // TearDown has returned.
        QVUISetMachine(nullptr);
        QVGetEmuErrorDialogState() = QVEmuErrorDialogState();
        QVUIGetToolResult() = QVUIToolResult();
        // The handler may have been given &mSim, so it is shut down while the simulator is still
        // up. This also runs after tests that did not install it.
        QVShutdownEmuErrorHandlerSDL2();
        mSim.Shutdown();
    }
};

// Restart with the hardware remedy on an 800 with 48K: an 800XL with 64K.
TEST_F(SimMachineTest, ProgramErrorRemediesChangeTheSimulator) {
    mSim.SetHardwareMode(kQVHardwareMode_800);
    mSim.SetMemoryMode(kQVMemoryMode_48K);
    mSim.SetBASICEnabled(false);
    QVInitEmuErrorHandlerSDL2(&mSim);
    g_QVOptions.mErrorMode = 0;
    QVDebuggerOpenEvent event;
    QVGetEmuErrorHandler().OnDebuggerOpen(&event);
    EXPECT_FALSE(event.mbOpenDebugger);
    EXPECT_TRUE(mSim.IsPaused());
    // A reference to the shared dialog state, not a copy: ApplyChanges receives only the
    // simulator, so the boxes ticked through s are how the choices reach it.
    auto& s = QVGetEmuErrorDialogState();
    EXPECT_TRUE(s.mbApplicable[kQVEmuErrorRemedy_Hardware]);
    // BASIC was switched off above, which leaves that remedy nothing to do.
    EXPECT_FALSE(s.mbApplicable[kQVEmuErrorRemedy_BASIC]);
    s.mbChecked[kQVEmuErrorRemedy_Hardware] = true;
    s.mbChecked[kQVEmuErrorRemedy_Video] = true;
    ApplyChanges(&mSim);
    EXPECT_EQ(mSim.GetHardwareMode(), kQVHardwareMode_800XL);
    EXPECT_EQ(mSim.GetMemoryMode(), kQVMemoryMode_64K);
    EXPECT_EQ(mSim.GetVideoStandard(), kQVVideoStandard_PAL);
}

// The set holds the built-in images under their file names; an image the build lacks makes
// the export fail with its id.
TEST_F(SimMachineTest, ROMSetExportWritesTheBuiltInFirmware) {
    // The order matters: the expected failure message names the first missing id in this list, so
    // the list has to follow the order in which the export goes through the images.
    const std::pair<const char*, uint32> files[] = {{"qvbasic.rom", 5}, {"quelvanos-800.rom", 2},
                                                    {"quelvanos-xl.rom", 3}, {"quelvanos-816.rom", 18},
                                                    {"quelvanos-5200.rom", 6}};
    std::string firstMissing;
    for (const auto& [name, id] : files) {
        kqfastvector<uint8> image;
        if (!QVLoadInternalFirmware(id, nullptr, 0, 0, nullptr, nullptr, &image, nullptr) && firstMissing.empty())
            firstMissing = "Export failed: Built-in firmware " + std::to_string(id) + " is missing.";
    }
    QVTestTempDir dir;
    QVUIPushDeferred(kQVDeferredAction_ExportROMSet, (dir / "").c_str(), 0);
    // Pushing only queues the export; the poll carries it out, so files and result are checked
    // after it.
    QVUIPollDeferredActions();
    // Checked ahead of the branch, because the readme is expected even when an image is missing
    // and the export reports failure.
    EXPECT_GT(std::filesystem::file_size(dir / "readme.html"), 100u);
    if (!firstMissing.empty()) {
        EXPECT_EQ(QVUIGetToolResult().mMessage, firstMissing);
        return;
    }
    EXPECT_EQ(QVUIGetToolResult().mMessage, "ROM set successfully exported.");
    for (const auto& [name, id] : files) {
        kqfastvector<uint8> image;
        QVLoadInternalFirmware(id, nullptr, 0, 0, nullptr, nullptr, &image, nullptr);
        EXPECT_EQ(std::filesystem::file_size(dir / name), image.size()) << name;
    }
}

}  // namespace uisimmachine_test

namespace uisimmachine_test {

// The drives as the disk pages see them: a mounted file, a new disk without a file made dirty by
// a write, an empty drive; the type set on every drive; an eject empties the slot and switches
// the drive off; the mute reaches the audio output.
// The serial bus, D1: to D15: with their drives, and the media layer.
class DiskServices final : public IQVSimulatorServiceFactory {
public:
    IQVSIOManager* CreateSIOManager() override { return QVCreateSIOManager(); }
    IQVDiskInterface* CreateDiskInterface() override { return QVCreateDiskInterfaceService(); }
    IQVDiskEmulator* CreateDiskEmulator() override { return QVCreateDiskDriveService(); }
    IQVMediaImageServices* CreateMediaImageServices() override { return QVCreateMediaImageServices(); }
    IQVAudioOutput* CreateAudioOutput() override { return QVCreateAudioOutput(); }
};

TEST_F(SimMachineTest, DiskSlotsEjectTypeAndMute) {
    // Declared before the simulator so that it outlives it; the factory is handed over as a plain
    // pointer.
    DiskServices services;
    QVSetSimulatorServiceFactory(&services);
    QVSimulator sim;
    sim.Init();
    QVUISimulatorMachine machine(sim);
    QVTestTempDir dir;
    const std::string atr = dir / "Game.atr";
    {
        // A 16-byte ATR header followed by 720 sectors of 128 bytes, 92176 bytes in all.
        std::vector<char> image(16 + 720 * 128, 0);
        // ATR headers give the data size in 16-byte units: 92160 / 16 = 5760 = 0x1680, stored low
        // byte first as 0x80, 0x16. The sector size follows as 0x80, 0x00.
        const uint32 paragraphs = 720 * 128 / 16;
        const char header[7] = {(char)0x96, 0x02, (char)(paragraphs & 0xFF), (char)(paragraphs >> 8), (char)0x80, 0, 0};
        std::copy(header, header + 7, image.begin());
        std::ofstream(atr, std::ios::binary).write(image.data(), (std::streamsize)image.size());
    }
    const std::wstring path = KQTextU8ToW(atr.c_str(), -1).c_str();
    machine.MountDisk(0, path.c_str(), kQVMediaWriteMode_ReadWrite);
    // The cast reaches the concrete class, on which the test creates a disk in memory without
    // going through a file.
    auto* disk2 = dynamic_cast<QVDiskInterface*>(sim.GetDiskInterface(1));
    ASSERT_TRUE(disk2);
    disk2->CreateDisk(720, 3, 128);
    disk2->OnDiskModified();

    QVUIDiskSlot slot;
    ASSERT_TRUE(machine.GetDiskSlot(0, slot));
    EXPECT_TRUE(slot.mbLoaded);
    EXPECT_FALSE(slot.mbDirty);
    EXPECT_EQ(slot.mPath, path);
    EXPECT_EQ(slot.mWriteMode, kQVMediaWriteMode_ReadWrite);
    ASSERT_TRUE(machine.GetDiskSlot(1, slot));
    EXPECT_TRUE(slot.mbLoaded);
    EXPECT_TRUE(slot.mbDirty);
    // Drive indexes start at zero, so 14 is D15:, the last one. An empty drive still yields a
    // slot, while index 15 is out of range and returns false.
    ASSERT_TRUE(machine.GetDiskSlot(14, slot));
    EXPECT_FALSE(slot.mbLoaded);
    EXPECT_FALSE(slot.mbDirty);
    EXPECT_FALSE(machine.GetDiskSlot(15, slot));

    for (uint32 d = 0; d < 15; ++d)
        machine.SetDiskEmulationMode(d, kQVDiskEmulationMode_Happy1050);
    for (int d = 0; d < 15; ++d) {
        QVDiskEmulator* drive = QVGetDiskDrive(sim.GetDiskEmulator(d));
        ASSERT_TRUE(drive) << d;
        EXPECT_EQ(drive->GetEmulationMode(), kQVDiskEmulationMode_Happy1050) << d;
    }
    // Drive 3 has no disk, which shows that the type belongs to the drive and is reported without
    // an image.
    ASSERT_TRUE(machine.GetDiskSlot(3, slot));
    EXPECT_EQ(slot.mEmulationMode, (uint32)kQVDiskEmulationMode_Happy1050);

    // Confirms the drive is on beforehand, so that finding it off later can be put down to the
    // eject.
    ASSERT_TRUE(sim.IsDiskDriveEnabled(0));
    machine.EjectDisk(0);
    ASSERT_TRUE(machine.GetDiskSlot(0, slot));
    EXPECT_FALSE(slot.mbLoaded);
    EXPECT_FALSE(sim.IsDiskDriveEnabled(0));

    IQVAudioOutput* audio = sim.GetAudioOutput();
    ASSERT_TRUE(audio);
    machine.SetAudioMute(true);
    EXPECT_TRUE(audio->GetMute());
    machine.SetAudioMute(false);
    EXPECT_FALSE(audio->GetMute());
    // Shut down while the factory and its services object are still in place; the factory is
    // cleared only afterwards.
    sim.Shutdown();
    QVSetSimulatorServiceFactory(nullptr);
}

}  // namespace uisimmachine_test

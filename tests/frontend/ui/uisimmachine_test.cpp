#include "uitestsupport.h"

#include <frontend/ui/uideferred.h>
#include <frontend/ui/uiemuerror.h>
#include <machine/options.h>
#include <frontend/ui/uisimmachine.h>
#include <support/testfiles.h>

#include <gtest/gtest.h>
#include <machine/firmware.h>
#include <machine/simulator.h>

#include <filesystem>
#include <fstream>

namespace uisimmachine_test {

class SimMachineTest : public ::testing::Test {
protected:
    QVSimulator mSim;
    std::unique_ptr<QVUISimulatorMachine> mpMachine;
    void SetUp() override {
        mSim.Init();
        mpMachine = std::make_unique<QVUISimulatorMachine>(mSim);
        QVUISetMachine(mpMachine.get());
    }
    void TearDown() override {
        QVUISetMachine(nullptr);
        QVGetEmuErrorDialogState() = QVEmuErrorDialogState();
        QVUIGetToolResult() = QVUIToolResult();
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
    auto& s = QVGetEmuErrorDialogState();
    EXPECT_TRUE(s.mbApplicable[kQVEmuErrorRemedy_Hardware]);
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
    QVUIPollDeferredActions();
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

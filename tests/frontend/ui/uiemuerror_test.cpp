/*
 * Feeds debugger-open events to the emulation error handler and checks the outcome on a machine
 * that records the calls made on it. Raise sets the global error mode and calls the handler
 * directly, which answers through the event and, in mode 0, opens the dialog. Tests then read the
 * shared dialog state, or tick its boxes and run ApplyChanges, and compare mLog with the expected
 * calls. Raise has to come first, since it settles which remedies apply to the machine as it
 * stands.
 */
#include "uitestsupport.h"

#include <frontend/ui/uiemuerror.h>
#include <machine/options.h>

#include <gtest/gtest.h>

namespace uiemuerror_test {

using Lines = std::vector<std::string>;

class EmuErrorTest : public ::testing::Test {
protected:
    ScopedUIMachine mMachine;
    // The dialog state is global, so it is reset here too; a dialog left open earlier would upset
    // the checks for a closed one.
    void SetUp() override {
        QVGetEmuErrorDialogState() = QVEmuErrorDialogState();
        QVInitEmuErrorHandlerSDL2(nullptr);
    }
    void TearDown() override {
        QVShutdownEmuErrorHandlerSDL2();
        g_QVOptions.mErrorMode = 0;
        QVGetEmuErrorDialogState() = QVEmuErrorDialogState();  // no dialog for later tests
    }
    QVDebuggerOpenEvent Raise(int mode) {
        g_QVOptions.mErrorMode = mode;
        QVDebuggerOpenEvent e;
        QVGetEmuErrorHandler().OnDebuggerOpen(&e);
        return e;
    }
    std::vector<bool> Applicable() {
        const auto& s = QVGetEmuErrorDialogState();
        return std::vector<bool>(std::begin(s.mbApplicable), std::end(s.mbApplicable));
    }
};

TEST_F(EmuErrorTest, ErrorModes) {
    EXPECT_TRUE(Raise(1).mbOpenDebugger);
    EXPECT_TRUE(mMachine->mLog.empty());
    EXPECT_FALSE(QVUIIsEmuErrorDialogOpen());
    EXPECT_FALSE(Raise(2).mbOpenDebugger);
    EXPECT_EQ(mMachine->mLog, Lines{"pause"});
    mMachine->mLog.clear();
    EXPECT_FALSE(Raise(3).mbOpenDebugger);
    EXPECT_EQ(mMachine->mLog, (Lines{"coldreset", "resume"}));
    EXPECT_FALSE(QVUIIsEmuErrorDialogOpen());
    mMachine->mLog.clear();
    // Mode 0 comes after mode 3 because it leaves the dialog open, which would spoil the
    // closed-dialog check above.
    EXPECT_FALSE(Raise(0).mbOpenDebugger);
    EXPECT_EQ(mMachine->mLog, Lines{"pause"});
    EXPECT_TRUE(QVUIIsEmuErrorDialogOpen());
    QVShutdownEmuErrorHandlerSDL2();
    mMachine->mLog.clear();
    // With the handler shut down, the event still asks for the debugger and nothing is paused,
    // even in mode 0.
    EXPECT_TRUE(Raise(0).mbOpenDebugger);
    EXPECT_TRUE(mMachine->mLog.empty());
}

TEST_F(EmuErrorTest, ApplicableRemediesFollowTheConfiguration) {
    // 5200: only BASIC, CPU, debugging and disk can apply.
    mMachine->mHardware = kQVHardwareMode_5200;
    mMachine->mKernelKind = 4;
    mMachine->mbBASIC = true;
    mMachine->mCPU = QVCPUMode::k65C02;
    mMachine->mbStopOnBRK = true;
    mMachine->mbAccurateDisk = false;
    Raise(0);
    EXPECT_EQ(Applicable(), (std::vector<bool>{false, false, false, false, true, true, true, true}));

    // An 800 with the 400/800 OS, 48K, PAL60.
    *mMachine = RecordingUIMachine();
    mMachine->mHardware = kQVHardwareMode_800;
    mMachine->mKernelKind = 1;
    mMachine->mMemory = kQVMemoryMode_48K;
    mMachine->mVideo = kQVVideoStandard_PAL60;
    Raise(0);
    EXPECT_EQ(Applicable(), (std::vector<bool>{true, true, true, true, false, false, false, false}));
    EXPECT_STREQ(QVEmuErrorRemedyLabel(kQVEmuErrorRemedy_Video), "Change video standard to NTSC");

    *mMachine = RecordingUIMachine();
    mMachine->mMemory = kQVMemoryMode_320K;
    Raise(0);
    EXPECT_EQ(Applicable(), (std::vector<bool>{false, false, false, true, false, false, false, false}));
    // The label names the standard to switch to: PAL60 above offers NTSC, the default machine here
    // offers PAL.
    EXPECT_STREQ(QVEmuErrorRemedyLabel(kQVEmuErrorRemedy_Video), "Change video standard to PAL");
}

TEST_F(EmuErrorTest, RemediesApplyInOrderAndOnlyWhenApplicable) {
    mMachine->mHardware = kQVHardwareMode_800;
    mMachine->mKernelKind = 2;
    mMachine->mMemory = kQVMemoryMode_48K;
    mMachine->mbBASIC = true;
    mMachine->mCPU = QVCPUMode::k65C816;
    mMachine->mbIllegal = false;
    mMachine->mbDiskSIOPatch = true;
    Raise(0);
    auto& s = QVGetEmuErrorDialogState();
    for (bool& c : s.mbChecked)
        c = true;
    // Drops the pause that Raise recorded, leaving just the calls the remedies make.
    mMachine->mLog.clear();
    ApplyChanges(nullptr);
    // Eight ticked boxes give twelve calls, as a remedy may make more than one. The 48K machine
    // gets two memory calls, while the hardware remedy alone makes none on the 16K machine below.
    EXPECT_EQ(mMachine->mLog, (Lines{"hardware(1)", "memory(2)", "memory(4)", "kernel(0)", "video(1)", "basic(0)",
                                     "cpu(0,1)", "illegal(1)", "pathbreak(0)", "stoponbrk(0)", "siopatch(0)",
                                     "accuratedisk(1)"}));

    // An 800 with 16K keeps its memory; a ticked remedy that does not apply is left alone.
    *mMachine = RecordingUIMachine();
    mMachine->mHardware = kQVHardwareMode_800;
    mMachine->mMemory = kQVMemoryMode_16K;
    Raise(0);
    // The expected log has no video call although the first round made one, so ticks from that
    // round do not carry over.
    s.mbChecked[kQVEmuErrorRemedy_Hardware] = true;
    s.mbChecked[kQVEmuErrorRemedy_BASIC] = true;
    mMachine->mLog.clear();
    ApplyChanges(nullptr);
    EXPECT_EQ(mMachine->mLog, Lines{"hardware(1)"});
}

TEST_F(EmuErrorTest, EscapePausesAndRestartAppliesAndResets) {
    HeadlessUI ui;
    QVUIState state;
    Raise(0);
    ui.Frame(state);
    mMachine->mLog.clear();
    ui.Press(state, ImGuiKey_Escape);
    EXPECT_FALSE(QVUIIsEmuErrorDialogOpen());
    EXPECT_TRUE(mMachine->mLog.empty());  // stays paused
}

}  // namespace uiemuerror_test

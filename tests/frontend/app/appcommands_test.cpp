// The program's named commands: both tables registered whole and unique, every default shortcut
// naming one of them, and what the commands do to a machine running the built-in system.
#include <frontend/app/appcommands.h>

#include <frontend/commands/uiaccel.h>
#include <frontend/commands/uicommands.h>
#include <frontend/shell/uistateaccess.h>

#include <base/registry.h>
#include <chips/audio/pokey.h>
#include <chips/video/antic.h>
#include <chips/video/gtia.h>
#include <core/resources.h>
#include <machine/headlessmachine.h>
#include <machine/settingsfrontend.h>
#include <machine/simulator.h>

#include <debugger/debugger.h>
#include <frontend/debugger/breakpointdialog.h>
#include <frontend/debugger/debuggerpane.h>
#include <frontend/debugger/debuggerui.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace appcommands_test {

// Gives back the command manager's own result, so a test can tell a command that ran from one that
// was refused: Cart.Detach with no cartridge attached comes back false.
bool RunCommand(const char* name) { return QVUIGetCommandManager()->ExecuteCommand(name, QVUICommandOptions()); }

// Runs the tests on a real machine, while the commands themselves work on program-wide state: the
// attached simulator, the front-end settings, the UI state and the registry provider. SetUp puts
// all of these in a known state and TearDown puts them back, so a new test that touches other
// global state has to restore it itself.
class AppCommandsTest : public ::testing::Test {
protected:
    // The machine's config takes a raw pointer into this vector. It is a member, declared before
    // the machine, so the bytes stay in place for as long as the machine exists.
    std::vector<uint8> mKernel;
    std::unique_ptr<QVHeadlessMachine> mMachine;
    // Holds settings in memory, so the tests neither read nor change the user's own. The registry
    // provider is a pointer to this object, which therefore has to stay alive until TearDown
    // clears that pointer.
    std::optional<KQRegistryProviderMemory> mStore;

    void SetUp() override {
        mStore.emplace();
        KQSetRegistryProvider(&*mStore);
        kqfastvector<uint8> image;
        // A failed assertion here leaves SetUp at once and the test body is skipped, but TearDown
        // still runs. It copes with that because it never goes through Sim(), which would
        // dereference a null mMachine.
        ASSERT_TRUE(QVLoadKernelResource(174, image));
        mKernel.assign(image.begin(), image.end());
        QVHeadlessMachine::Config c;
        c.mpKernel = mKernel.data();
        c.mKernelSize = mKernel.size();
        mMachine = std::make_unique<QVHeadlessMachine>(c);
        // The commands act on whichever simulator is attached, so this has to follow the creation
        // of the machine and come before the first RunCommand.
        QVUICommandsAttachSimulator(&Sim());
        QVUIInitSDL3Commands();
        // Other tests register stand-ins under the same names: the tables go in front again.
        size_t n = 0;
        const QVUICommand* table = QVUIGetSDL3Commands(n);
        QVUIGetCommandManager()->RegisterCommands(table, n);
        // Both calls write their count into the same n, so the first table must be registered
        // before this line replaces its pointer and count.
        table = QVUIGetSDL3CommandsExtra(n);
        QVUIGetCommandManager()->RegisterCommands(table, n);
        QVUIResetStateForTests();
        QVGetFrontEndSettings() = QVFrontEndSettings();
    }
    void TearDown() override {
        // Detach first: the commands hold a pointer to the simulator inside the machine, and it
        // would dangle once the machine is destroyed on the next line.
        QVUICommandsAttachSimulator(nullptr);
        mMachine.reset();
        QVUIResetStateForTests();
        QVGetFrontEndSettings() = QVFrontEndSettings();
        // Last, so that a provider is still installed while the machine goes away and the state is
        // reset. The store itself lives on until the fixture is destroyed.
        KQSetRegistryProvider(nullptr);
    }
    QVSimulator& Sim() { return mMachine->Sim(); }
};

TEST_F(AppCommandsTest, BothTablesAreRegisteredWholeWithUniqueNames) {
    size_t n1 = 0, n2 = 0;
    const QVUICommand* t1 = QVUIGetSDL3Commands(n1);
    const QVUICommand* t2 = QVUIGetSDL3CommandsExtra(n2);
    // Exact sizes, so adding or removing a command means changing the number here, and the count
    // of tested commands below if it has an mpTest.
    EXPECT_EQ(n1, 47u);
    EXPECT_EQ(n2, 136u);
    // One set serves both tables, so a name found once in each of them fails just like a name
    // repeated within one.
    std::set<std::string> names;
    int tests = 0;
    for (const auto& [table, count] : {std::pair{t1, n1}, std::pair{t2, n2}}) {
        for (size_t i = 0; i < count; ++i) {
            const QVUICommand& c = table[i];
            EXPECT_TRUE(names.insert(c.mpName).second) << c.mpName;
            EXPECT_EQ(QVUIGetCommandManager()->GetCommand(c.mpName), &c) << c.mpName;
            EXPECT_NE(c.mpExecute, nullptr) << c.mpName;
            EXPECT_FALSE(c.mbExecuteWithContext) << c.mpName;
            // The comparison adds 1 for a command with an availability test and 0 for one without,
            // summed over both tables.
            tests += c.mpTest != nullptr;
        }
    }
    EXPECT_EQ(tests, 12);
}

// Every binding of the default shortcut tables runs a registered command.
TEST_F(AppCommandsTest, EveryDefaultShortcutNamesARegisteredCommand) {
    QVUIInitDefaultAccelTables();
    const KQAccelTableDefinition* tables = QVUIGetDefaultAccelTables();
    size_t bindings = 0;
    for (int context = 0; context < kQVUIAccelContextCount; ++context) {
        // The binding count advances along with i but is not reset per context, so after the outer
        // loop it is the total over all the contexts.
        for (size_t i = 0; i < tables[context].GetSize(); ++i, ++bindings) {
            const char* name = tables[context][i].mpCommand;
            EXPECT_NE(QVUIGetCommandManager()->GetCommand(name), nullptr) << name;
        }
    }
    EXPECT_EQ(bindings, 46u);
}

// F9 through the real tables pauses and resumes the machine; Shift+F5 cold-resets it.
TEST_F(AppCommandsTest, DefaultKeysRunTheirCommands) {
    QVUIInitDefaultAccelTables();
    // Loads on top of the defaults just built. The store is new for this test, so no key binding
    // saved by the user or by an earlier test can take the place of F9 or F1.
    QVUILoadAccelTables();
    SDL_KeyboardEvent f9{};
    f9.type = SDL_KEYDOWN;
    f9.keysym.scancode = SDL_SCANCODE_F9;
    // F9 is a toggle, so the machine has to be known to be running before the first press;
    // otherwise the two expectations below would be swapped.
    Sim().Resume();
    ASSERT_FALSE(Sim().IsPaused());
    EXPECT_TRUE(QVUIRouteAccelKeyEvent(f9, false, false));
    EXPECT_TRUE(Sim().IsPaused());
    EXPECT_TRUE(QVUIRouteAccelKeyEvent(f9, false, false));
    EXPECT_FALSE(Sim().IsPaused());

    // F1 held is warp, its release ends it.
    SDL_KeyboardEvent f1{};
    f1.type = SDL_KEYDOWN;
    f1.keysym.scancode = SDL_SCANCODE_F1;
    EXPECT_TRUE(QVUIRouteAccelKeyEvent(f1, false, false));
    EXPECT_TRUE(QVUIGetTurboPulse());
    // The release has to go through the same router as the press, because it is what ends the
    // pulse. Without it warp would stay on.
    f1.type = SDL_KEYUP;
    EXPECT_TRUE(QVUIRouteAccelKeyEvent(f1, false, false));
    EXPECT_FALSE(QVUIGetTurboPulse());
}

TEST_F(AppCommandsTest, ColdResetLetsGoOfShiftUnlessAllowed) {
    for (const bool allow : {false, true}) {
        QVGetFrontEndSettings().mKeyboard.mbAllowShiftOnColdReset = allow;
        for (const char* name : {"System.ColdReset", "System.ColdResetComputerOnly"}) {
            Sim().GetPokey().SetShiftKeyState(true, true);
            // Paused on purpose: the check below then shows that both cold resets also set a
            // paused machine running again.
            Sim().Pause();
            EXPECT_TRUE(RunCommand(name));
            // The expected Shift state is simply the setting: with allow false the key must be up
            // after the reset, with allow true it must still be down.
            EXPECT_EQ(Sim().GetPokey().GetShiftKeyState(), allow) << name;
            EXPECT_FALSE(Sim().IsPaused()) << name;
        }
    }
    // A warm reset leaves Shift alone.
    QVGetFrontEndSettings().mKeyboard.mbAllowShiftOnColdReset = false;
    // With the setting off, a cold reset would have released Shift, so finding it still down shows
    // that the warm reset does not apply this rule.
    Sim().GetPokey().SetShiftKeyState(true, true);
    EXPECT_TRUE(RunCommand("System.WarmReset"));
    EXPECT_TRUE(Sim().GetPokey().GetShiftKeyState());
}

TEST_F(AppCommandsTest, VideoStandardToggleGoesBackToNTSCFromAnyOther) {
    // Only 0 goes to 1; the other four values all go to 0. Pressing it twice from 2 therefore
    // gives 0 and then 1, not 2 again.
    const struct {
        int mFrom, mTo;
    } cases[] = {{0, 1}, {1, 0}, {2, 0}, {3, 0}, {4, 0}};
    for (const auto& c : cases) {
        Sim().SetVideoStandard((QVVideoStandard)c.mFrom);
        EXPECT_TRUE(RunCommand("Video.ToggleStandardNTSCPAL"));
        EXPECT_EQ((int)Sim().GetVideoStandard(), c.mTo) << c.mFrom;
    }
    // The loop above ends on standard 0, and this order (1, 2, 4, 3, 0) never repeats the current
    // value, so a command that did nothing would be caught.
    const std::pair<const char*, int> selections[] = {{"System.VideoStandardPAL", 1},
                                                      {"System.VideoStandardSECAM", 2},
                                                      {"System.VideoStandardNTSC50", 4},
                                                      {"System.VideoStandardPAL60", 3},
                                                      {"System.VideoStandardNTSC", 0}};
    for (const auto& [name, standard] : selections) {
        EXPECT_TRUE(RunCommand(name));
        EXPECT_EQ((int)Sim().GetVideoStandard(), standard) << name;
    }
}

TEST_F(AppCommandsTest, StepsAndSelectionsOfTheView) {
    std::vector<int> filters;
    QVUISetDisplayFilterMode(0);
    for (int i = 0; i < 5; ++i) {
        RunCommand("View.NextFilterMode");
        filters.push_back(QVUIGetDisplayFilterMode());
    }
    // The cycle does not follow the numbers: from 0 it goes to 1, 4, 2, 3 and back to 0, so the
    // fifth step proves that it wraps.
    EXPECT_EQ(filters, (std::vector<int>{1, 4, 2, 3, 0}));
    QVGetFrontEndSettings().mDisplayFilterMode = 7;  // outside the cycle: stays
    RunCommand("View.NextFilterMode");
    EXPECT_EQ(QVUIGetDisplayFilterMode(), 7);

    std::vector<int> gtia;
    for (int i = 0; i < 4; ++i) {
        RunCommand("View.NextGTIAVisMode");
        gtia.push_back((int)Sim().GetGTIA().GetAnalysisMode());
    }
    // Four steps from mode 0 go once round the cycle, which also leaves the GTIA back at 0. ANTIC,
    // below, has just two states.
    EXPECT_EQ(gtia, (std::vector<int>{1, 2, 3, 0}));
    RunCommand("View.NextANTICVisMode");
    EXPECT_EQ(Sim().GetAntic().GetAnalysisMode(), 1);
    RunCommand("View.NextANTICVisMode");
    EXPECT_EQ(Sim().GetAntic().GetAnalysisMode(), 0);

    const std::pair<const char*, int> sharpness[] = {{"View.FilterSharpnessSofter", -2},
                                                     {"View.FilterSharpnessSharper", 2},
                                                     {"View.FilterSharpnessNormal", 0}};
    for (const auto& [name, value] : sharpness) {
        RunCommand(name);
        EXPECT_EQ(QVUIGetViewFilterSharpness(), value) << name;
    }
    RunCommand("View.StretchSquarePixelsInt");
    EXPECT_EQ(QVUIGetDisplayStretchMode(), 3);
    RunCommand("View.FilterModeSharpBilinear");
    EXPECT_EQ(QVUIGetDisplayFilterMode(), 4);

    // Zoom and pan are both moved off their defaults first, so the one command has to restore the
    // two of them.
    QVUISetDisplayZoom(3.0f);
    QVUISetDisplayPanOffset(0.5f, -0.25f);
    RunCommand("View.ResetViewFrame");
    // Starts at 1 so that the zeros expected below must have been written by the getter.
    float px = 1, py = 1;
    QVUIGetDisplayPanOffset(px, py);
    EXPECT_EQ(QVUIGetDisplayZoom(), 1.0f);
    EXPECT_EQ(px, 0.0f);
    EXPECT_EQ(py, 0.0f);
}

// Each toggle flips its setting and flips it back.
TEST_F(AppCommandsTest, TogglesFlipTheirSetting) {
    QVSimulator& s = Sim();
    QVPokeyEmulator& p = s.GetPokey();
    QVFrontEndSettings& fe = QVGetFrontEndSettings();
    // Pairs a command with a getter that reads the live setting again at each call. Commands
    // number channels from 1 and the emulator from 0, so Audio.ToggleChannel3 is checked on
    // channel index 2.
    const std::pair<const char*, std::function<bool()>> cases[] = {
        {"Audio.ToggleStereo", [&] { return s.IsDualPokeysEnabled(); }},
        {"Audio.ToggleStereoAsMono", [&] { return p.IsStereoAsMonoEnabled(); }},
        {"Audio.ToggleNonlinearMixing", [&] { return p.IsNonlinearMixingEnabled(); }},
        {"Audio.ToggleSerialNoise", [&] { return p.IsSerialNoiseEnabled(); }},
        {"Audio.ToggleChannel3", [&] { return p.IsChannelEnabled(2); }},
        {"Cassette.ToggleSIOPatch", [&] { return s.IsCassetteSIOPatchEnabled(); }},
        {"Cassette.ToggleAutoBoot", [&] { return s.IsCassetteAutoBootEnabled(); }},
        {"Cassette.ToggleAutoBasicBoot", [&] { return s.IsCassetteAutoBasicBootEnabled(); }},
        {"Cassette.ToggleRandomizeStartPosition", [&] { return s.IsCassetteRandomizedStartEnabled(); }},
        {"Cassette.ToggleLoadDataAsAudio", [&] { return fe.mbCassetteLoadDataAsAudio; }},
        {"View.ToggleFPS", [] { return QVUIGetShowFPS(); }},
        {"View.ToggleIndicatorMargin", [] { return QVUIGetDisplayPadIndicators(); }},
        {"View.ToggleTargetPointer", [] { return QVUIGetTargetPointerVisible(); }},
        {"Input.ToggleAllowShiftOnReset", [&] { return fe.mKeyboard.mbAllowShiftOnColdReset; }},
        {"Input.ToggleAllowInputMapKeyboardModifierOverlap",
         [&] { return fe.mKeyboard.mbAllowInputMapModifierOverlap; }},
        {"Input.ToggleImmediatePotUpdate", [&] { return p.IsImmediatePotUpdateEnabled(); }},
        {"Input.TogglePotNoise", [&] { return s.GetPotNoiseEnabled(); }},
        {"System.TogglePauseWhenInactive", [] { return QVUIGetPauseWhenInactive(); }},
        {"System.ToggleFPPatch", [&] { return s.IsFPPatchEnabled(); }},
        {"System.ToggleKeyboardPresent", [&] { return s.IsKeyboardPresent(); }},
        {"System.ToggleForcedSelfTest", [&] { return s.IsForcedSelfTest(); }},
        {"System.ToggleMapRAM", [&] { return s.IsMapRAMEnabled(); }},
        {"System.ToggleFloatingIoBus", [&] { return s.IsFloatingIoBusEnabled(); }},
        {"System.ToggleMemoryRandomizationEXE", [&] { return s.IsRandomFillEXEEnabled(); }},
        {"System.ToggleBASIC", [&] { return s.IsBASICEnabled(); }},
        {"System.ToggleFastBoot", [&] { return s.IsFastBootEnabled(); }},
        {"System.TogglePreserveExtRAM", [&] { return s.IsPreserveExtendedMemoryEnabled(); }},
        {"System.SpeedToggleVSyncAdaptive", [] { return QVUIGetFrameRateVSyncAdaptive(); }},
    };
    for (const auto& [name, get] : cases) {
        // Takes the starting value as it is, so the table needs no defaults: a setting that starts
        // on must read off and then on again, and one that starts off the reverse.
        const bool before = get();
        EXPECT_TRUE(RunCommand(name)) << name;
        EXPECT_EQ(get(), !before) << name;
        RunCommand(name);
        EXPECT_EQ(get(), before) << name;
    }
    // The second POKEY's channels, once there is one.
    s.SetDualPokeysEnabled(true);
    EXPECT_TRUE(RunCommand("Audio.ToggleSecondaryChannel2"));
    // Channel 2 in the command name is index 1 here. Index 0 is read as well, to show that the
    // toggle left its neighbour alone.
    EXPECT_FALSE(p.IsSecondaryChannelEnabled(1));
    EXPECT_TRUE(p.IsSecondaryChannelEnabled(0));
}

TEST_F(AppCommandsTest, CassetteDecoderSelections) {
    QVFrontEndSettings& fe = QVGetFrontEndSettings();
    RunCommand("Cassette.TurboModeKSOTurbo2000");
    EXPECT_EQ(fe.mCassetteTurboMode, 4);
    RunCommand("Cassette.TurboModeAlways");
    EXPECT_EQ(fe.mCassetteTurboMode, 7);
    RunCommand("Cassette.DirectSenseHighSpeed");
    EXPECT_EQ(fe.mCassetteDirectSenseMode, 2);

    // Only 0 turns into 1. Both 1 and 2 fall back to 0, so toggling twice from 2 ends on 1 and
    // does not bring 2 back.
    const std::pair<int, int> prefilter[] = {{2, 0}, {0, 1}, {1, 0}};
    for (const auto& [from, to] : prefilter) {
        fe.mCassetteTurboDecodeMode = (uint8)from;
        RunCommand("Cassette.ToggleTurboPrefilter");
        EXPECT_EQ(fe.mCassetteTurboDecodeMode, to) << from;
    }
    // Polarity follows the same rule, and 5 stands for a stored value outside the two that the
    // toggle produces: it goes to 0.
    const std::pair<int, int> polarity[] = {{0, 1}, {1, 0}, {5, 0}};
    for (const auto& [from, to] : polarity) {
        fe.mCassettePolarityMode = (uint8)from;
        RunCommand("Cassette.TogglePolarity");
        EXPECT_EQ(fe.mCassettePolarityMode, to) << from;
    }
}

// The key map is rebuilt when the layout changes, not when it is selected again.
TEST_F(AppCommandsTest, KeyboardSelectionsRebuildTheKeyMapOnlyWhenNeeded) {
    QVFrontEndSettings& fe = QVGetFrontEndSettings();
    // The checks count rebuilds from this value, not from zero, so they do not depend on what
    // happened during set-up.
    const uint32 start = fe.mVirtualKeyMapInits;
    RunCommand("Input.KeyboardLayoutNatural");
    // The settings were just reset to their defaults and Natural is the layout already in force,
    // so selecting it must not rebuild the map.
    EXPECT_EQ(fe.mVirtualKeyMapInits, start);
    RunCommand("Input.KeyboardLayoutCustom");
    EXPECT_EQ(fe.mKeyboard.mLayoutMode, 2);
    EXPECT_EQ(fe.mVirtualKeyMapInits, start + 1);
    RunCommand("Input.KeyboardModeFullScan");
    EXPECT_TRUE(fe.mKeyboard.mbRawKeys && fe.mKeyboard.mbFullRawKeys);
    RunCommand("Input.KeyboardModeCooked");
    EXPECT_FALSE(fe.mKeyboard.mbRawKeys || fe.mKeyboard.mbFullRawKeys);
    // Still one rebuild, from the custom layout: going to full scan and back to cooked changed the
    // two raw-key flags without touching the map.
    EXPECT_EQ(fe.mVirtualKeyMapInits, start + 1);
    RunCommand("Input.KeyboardArrowModeRaw");
    EXPECT_EQ(fe.mKeyboard.mArrowKeyMode, 2);
    RunCommand("Input.Toggle1200XLFunctionKeys");
    EXPECT_TRUE(fe.mKeyboard.mbEnableFunctionKeys);
    // One rebuild came from the custom layout; the arrow key mode and the function keys together
    // bring two more.
    EXPECT_EQ(fe.mVirtualKeyMapInits, start + 3);
}

// Commands whose test fails are not run.
TEST_F(AppCommandsTest, UnavailableCommandsAreNotRun) {
    // The detach commands below are refused because there is nothing to detach, so this has to
    // hold before they mean anything.
    ASSERT_FALSE(Sim().IsCartridgeAttached(0));
    EXPECT_FALSE(RunCommand("Cart.Detach"));
    EXPECT_FALSE(RunCommand("Cart.DetachSecond"));
    // Refused only because the debugger is closed: the same command succeeds further down, once
    // Debug.Run has opened it.
    EXPECT_FALSE(RunCommand("Pane.Console"));
    EXPECT_FALSE(RunCommand("Pane.Display"));
    // Run/stop on a closed debugger only opens it.
    ASSERT_FALSE(QVUIDebuggerIsOpen());
    EXPECT_TRUE(RunCommand("Debug.Run"));
    EXPECT_TRUE(QVUIDebuggerIsOpen());
    EXPECT_FALSE(QVGetDebugger()->IsRunning());
    EXPECT_TRUE(RunCommand("Pane.Console"));
    // A new breakpoint: the breakpoints pane and the dialog on no breakpoint.
    QVUIDebuggerGetBreakpointDialog() = QVBreakpointDialogState();
    EXPECT_TRUE(RunCommand("Debug.NewBreakpoint"));
    // Asserted, not just expected, because the next line dereferences the pane.
    ASSERT_TRUE(QVUIDebuggerGetPane(11));
    EXPECT_TRUE(QVUIDebuggerGetPane(11)->mbFocusRequested);
    EXPECT_TRUE(QVUIDebuggerGetBreakpointDialog().mbOpen);
    EXPECT_EQ(QVUIDebuggerGetBreakpointDialog().mBreakpointId, -1);
    // The dialog state is reached by reference and belongs to the debugger UI, not to the fixture,
    // so it is closed by hand to keep it from staying open for later tests.
    QVUIDebuggerGetBreakpointDialog().mbOpen = false;
    // Closing the UI must also disable the debugger itself, and it is done here, while the machine
    // still exists, because TearDown does not do it.
    QVUIDebuggerClose();
    EXPECT_FALSE(QVGetDebugger()->IsEnabled());
}

TEST_F(AppCommandsTest, MemoryClearModes) {
    // The expected mode changes from one entry to the next (0, 4, 1), so the second and third
    // commands cannot pass on a value left by the one before.
    const std::pair<const char*, int> cases[] = {{"System.MemoryClearModeZero", 0},
                                                 {"System.MemoryClearModeDRAM3", 4},
                                                 {"System.MemoryClearModeRandom", 1}};
    for (const auto& [name, mode] : cases) {
        RunCommand(name);
        EXPECT_EQ((int)Sim().GetMemoryClearMode(), mode) << name;
    }
}

}  // namespace appcommands_test

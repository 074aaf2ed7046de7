/*
 * Ties command names to the actions they run and hands the resulting tables to the command
 * manager. A handler takes no arguments, so it finds the machine through one shared simulator
 * pointer and finds the options in the front end's settings or behind the UI's getters and
 * setters. Templates stamp out a separate parameterless function for each setting or value, which
 * keeps the tables to one row per command. Some handlers first ask whether a netplay session is
 * running and then do nothing or something else. Registration happens once and does not need a
 * simulator, because the pointer is read when a command runs.
 */
#include <frontend/app/appcommands.h>

#include <frontend/debugger/debuggerpane.h>
#include <frontend/debugger/debuggerui.h>
#include <frontend/ui/netplay/emotes.h>
#include <frontend/ui/netplay/netplayui.h>
#include <netplay/netplayglue.h>
#include <frontend/app/eventrouting.h>
#include <frontend/app/mainwindow.h>
#include <frontend/commands/uicommands.h>
#include <frontend/debugger/breakpointdialog.h>
#include <frontend/input/inputmanager.h>
#include <frontend/input/lightpen.h>
#include <frontend/platform/uiplatform.h>
#include <frontend/shell/uistateaccess.h>
#include <frontend/ui/menus/uiframecapture.h>
#include <frontend/ui/menus/uimenufiles.h>
#include <frontend/ui/menus/uipaste.h>
#include <frontend/ui/menus/uitextselect.h>
#include <frontend/ui/uimain.h>

#include <chips/audio/audiooutput.h>
#include <chips/audio/pokey.h>
#include <chips/video/antic.h>
#include <chips/video/gtia.h>
#include <core/devicemanager.h>
#include <machine/settingsfrontend.h>
#include <machine/simservices.h>
#include <machine/simulator.h>

#include <SDL.h>

namespace appcommands {

// Shared by the handlers and set by QVUICommandsAttachSimulator. It is null until then, so a
// handler that uses the machine has to test it first. Nothing here deletes the simulator.
QVSimulator* g_cmdSim = nullptr;

constexpr const char* kHomePageURL = "https://quelvan.example/";

// Both callbacks are plain function pointers, so a row can take a function, a template instance or
// a lambda without captures, but nothing that carries state. A row without a test function stores
// null there.
constexpr QVUICommand Cmd(const char* name, void (*execute)(), bool (*test)() = nullptr) {
    return QVUICommand{name, execute, false, test, nullptr, nullptr};
}

// ---- guards and shared steps

bool Lockstepping() { return QVNetplayGlue::IsLockstepping(); }
// A separate question from Lockstepping. In this code Engaged guards the boot, open, drives and
// configuration dialogs, the four main audio channels and the NTSC/PAL switch, while Lockstepping
// guards pause, warp and debugger stepping. A new handler has to pick the one that fits.
bool Engaged() { return QVNetplayGlue::IsSessionEngaged(); }

// The getter and setter are template arguments, so each pair becomes its own function that fits a
// table row. The new value comes from the current one at the time of the call; no copy is kept
// here that could drift from the UI's state.
template <auto Get, auto Set>
void ToggleUI() {
    Set(!Get());
}

// Does the same for a pair of simulator members. The member names must not be overloaded, because
// an auto parameter cannot be deduced from an overload set; an overloaded setter needs a handler
// of its own or a cast.
template <auto Is, auto Set>
void ToggleSim() {
    if (QVSimulator* sim = g_cmdSim)
        (sim->*Set)(!(sim->*Is)());
}

// Like ToggleSim, but both members are called on the simulator's POKEY, which is fetched anew on
// each run rather than remembered across a change of simulator.
template <auto Is, auto Set>
void TogglePokey() {
    if (QVSimulator* sim = g_cmdSim)
        (sim->GetPokey().*Set)(!(sim->GetPokey().*Is)());
}

// Channels count from zero here and from one in the command names, so "Audio.ToggleChannel1" is
// ToggleChannel<0>. During an engaged netplay session the command does nothing.
template <int Channel>
void ToggleChannel() {
    if (Engaged() || !g_cmdSim)
        return;
    QVPokeyEmulator& pokey = g_cmdSim->GetPokey();
    pokey.SetChannelEnabled(Channel, !pokey.IsChannelEnabled(Channel));
}

// Uses the same zero-based numbering for the second set of channels:
// "Audio.ToggleSecondaryChannel4" passes 3.
template <int Channel>
void ToggleSecondaryChannel() {
    if (!g_cmdSim)
        return;
    QVPokeyEmulator& pokey = g_cmdSim->GetPokey();
    pokey.SetSecondaryChannelEnabled(Channel, !pokey.IsSecondaryChannelEnabled(Channel));
}

// A string literal cannot be a template argument, but the address of a namespace-scope pointer
// can. The tag is therefore passed as the address of a constant such as kTagCovox and dereferenced
// when the command runs. A tag declared inside a function without static storage would not compile
// here.
template <const char* const* Tag>
void ToggleDeviceTag() {
    if (g_cmdSim && g_cmdSim->GetDeviceManager())
        g_cmdSim->GetDeviceManager()->ToggleDevice(*Tag);
}

// A cold reset lets go of Shift unless the keyboard options allow it to stay held.
void ReleaseShiftAfterColdReset(QVSimulator& sim) {
    if (!QVGetFrontEndSettings().mKeyboard.mbAllowShiftOnColdReset)
        sim.GetPokey().SetShiftKeyState(false, true);
}

// Kind is 0 for a warm reset, 1 for a cold one and 2 for a cold reset of the computer alone. It
// also indexes kTitles, so a new kind needs both a branch and a title at the same position.
template <int Kind>
void ResetSim() {
    QVSimulator* sim = g_cmdSim;
    if (!sim)
        return;
    // The steps are bundled so that they can run either at once or later from the confirmation.
    // The simulator pointer is captured by value because the local variable is gone once this
    // function returns; a capture by reference would dangle.
    auto reset = [sim] {
        if (Kind == 0) {
            sim->WarmReset();
        } else if (Kind == 1) {
            sim->ColdReset();
        } else {
            sim->ColdResetComputerOnly();
        }
        // A paused machine would otherwise sit still after the reset, so each kind of reset also
        // ends the pause.
        sim->Resume();
        // A warm reset leaves the Shift key as it is; kinds 1 and 2 go through the release, which
        // the keyboard options can still turn off.
        if (Kind != 0)
            ReleaseShiftAfterColdReset(*sim);
    };
    static constexpr const char* kTitles[] = {"Warm Reset", "Cold Reset", "Cold Reset (Computer Only)"};
    // False means that no confirmation took charge, so the reset runs right here. On true it must
    // not run here, or the machine would reset without waiting for the answer.
    if (!QVNetplayUI_TryConfirmResetEndsSession(kTitles[Kind], reset))
        reset();
}

// ---- bound, debugger and pane commands

void PulseWarpOn() {
    if (Lockstepping())
        QVEmotePicker::Open();
    else
        QVUISetTurboPulse(true);
}

// The other half of PulseWarpOn, meant for the key's release. In lockstep the press only opened
// the picker, so there is no pulse to end.
void PulseWarpOff() {
    if (!Lockstepping())
        QVUISetTurboPulse(false);
}

// Gives null both without a simulator and when its input manager is of another type, since the
// pointer form of dynamic_cast fails with null. Callers have to test the result.
QVInputManager* InputManager() {
    return g_cmdSim ? dynamic_cast<QVInputManager*>(g_cmdSim->GetInputManager()) : nullptr;
}

void CycleQuickMaps() {
    if (QVInputManager* im = InputManager())
        im->CycleQuickMaps();
}

// Standards other than NTSC go to NTSC, not just PAL: from SECAM the first press gives NTSC and
// the second gives PAL. SECAM itself is therefore not reachable through this command.
void ToggleStandardNTSCPAL() {
    if (Engaged() || !g_cmdSim)
        return;
    g_cmdSim->SetVideoStandard(g_cmdSim->GetVideoStandard() == kQVVideoStandard_NTSC ? kQVVideoStandard_PAL
                                                                                      : kQVVideoStandard_NTSC);
}

// Switches between modes 0 and 1; a nonzero mode set elsewhere, such as 2, goes back to 0.
void NextANTICVisMode() {
    if (QVSimulator* sim = g_cmdSim)
        sim->GetAntic().SetAnalysisMode(sim->GetAntic().GetAnalysisMode() ? 0 : 1);
}

// Steps through four modes and wraps: 2 becomes 3, then (3 + 1) % 4 gives 0. The 4 has to follow
// the number of modes in AnalysisMode, or a new mode would be skipped.
void NextGTIAVisMode() {
    if (QVSimulator* sim = g_cmdSim) {
        QVGTIAEmulator& gtia = sim->GetGTIA();
        gtia.SetAnalysisMode((QVGTIAEmulator::AnalysisMode)(((int)gtia.GetAnalysisMode() + 1) % 4));
    }
}

// Asks the simulator for its state instead of keeping a flag, so it stays right when a reset or
// another command has resumed the machine. In lockstep the key has no effect.
void TogglePause() {
    if (Lockstepping() || !g_cmdSim)
        return;
    if (g_cmdSim->IsPaused())
        g_cmdSim->Resume();
    else
        g_cmdSim->Pause();
}

void ToggleFullScreen() { QVSetFullscreen(!QVUIGetFullscreen()); }

// Wraps an action in the session check without changing its signature, so a row can name the
// guarded form directly. The check is made at each run, not at registration, and follows sessions
// as they come and go.
template <void (*Action)()>
void UnlessEngaged() {
    if (!Engaged())
        Action();
}

// The same wrapper for the lockstep check, used for the debugger's run, step and break rows.
template <void (*Action)()>
void UnlessLockstepping() {
    if (!Lockstepping())
        Action();
}

// Table rows cannot pass arguments, so these small functions supply them. g_pWindow is read when
// the command runs, which lets the tables be built before the window exists.
void BootImage() { QVUIShowBootImageDialog(g_pWindow); }
void OpenImage() { QVUIShowOpenImageDialog(g_pWindow); }
void DrivesDialog() { QVUISetShowDiskManager(true); }
void SystemConfig() { QVUISetShowSystemConfig(true); }

// Each pane id yields its own function, and the rows below pair the ids with names. Those rows
// also carry TestDebuggerOpen as their test.
template <uint32 Pane>
void ActivatePane() {
    QVActivateUIPane(Pane, true, true, 0, 0);
}

void NewBreakpoint() {
    QVActivateUIPane(11, true, true, 0, 0);
    QVUIDebuggerShowBreakpointDialog(-1);
}

bool TestDebuggerOpen() { return QVUIDebuggerIsOpen(); }
// Without a simulator the answer is false rather than a crash, so the test can be asked before one
// is attached.
bool IsCart0Attached() { return g_cmdSim && g_cmdSim->IsCartridgeAttached(0); }
bool IsCart1Attached() { return g_cmdSim && g_cmdSim->IsCartridgeAttached(1); }

// The array has static storage, and its address goes both to the command manager and to callers of
// QVUIGetSDL3Commands. Its length is taken with std::size wherever it is used, so adding a row
// needs no other change in this code. Inline lambdas serve where an action needs one fixed
// argument.
const QVUICommand kSDL3Commands[] = {
    Cmd("System.PulseWarpOn", PulseWarpOn),
    Cmd("System.PulseWarpOff", PulseWarpOff),
    Cmd("Input.CycleQuickMaps", CycleQuickMaps),
    Cmd("Console.HoldKeys", QVUIToggleHoldKeys),
    Cmd("System.WarmReset", ResetSim<0>),
    Cmd("System.ColdReset", ResetSim<1>),
    Cmd("Video.ToggleStandardNTSCPAL", ToggleStandardNTSCPAL),
    Cmd("View.NextANTICVisMode", NextANTICVisMode),
    Cmd("View.NextGTIAVisMode", NextGTIAVisMode),
    Cmd("System.TogglePause", TogglePause),
    Cmd("Netplay.OpenEmotePicker", [] { QVEmotePicker::Open(); }),
    Cmd("Input.CaptureMouse", QVUICaptureMouse),
    Cmd("View.ToggleFullScreen", ToggleFullScreen),
    Cmd("System.ToggleSlowMotion", ToggleUI<QVUIGetSlowMotion, QVUISetSlowMotion>),
    Cmd("Audio.ToggleChannel1", ToggleChannel<0>),
    Cmd("Audio.ToggleChannel2", ToggleChannel<1>),
    Cmd("Audio.ToggleChannel3", ToggleChannel<2>),
    Cmd("Audio.ToggleChannel4", ToggleChannel<3>),
    Cmd("Edit.PasteText", QVUIPasteText, QVUIClipIsTextAvailable),
    Cmd("Edit.SaveFrame", [] { QVUIShowSaveFrameDialog(g_pWindow); }),
    Cmd("Edit.CopyText", [] { QVUITextCopy(kQVTextCopyMode_Text); }),
    Cmd("Edit.CopyFrame", QVUIRequestCopyFrame),
    Cmd("Edit.SelectAll", QVUITextSelectAll),
    Cmd("Edit.Deselect", QVUITextDeselect),
    Cmd("File.BootImage", UnlessEngaged<BootImage>),
    Cmd("File.OpenImage", UnlessEngaged<OpenImage>),
    Cmd("Debug.OpenSourceFile", [] { QVUIShowOpenSourceFileDialog(g_pWindow); }),
    Cmd("Disk.DrivesDialog", UnlessEngaged<DrivesDialog>),
    Cmd("System.Configure", UnlessEngaged<SystemConfig>),
    Cmd("Cheat.CheatDialog", [] { QVUISetShowCheater(true); }),
    Cmd("Debug.RunStop", UnlessLockstepping<QVUIDebuggerRunStop>),
    Cmd("Debug.StepInto", UnlessLockstepping<QVUIDebuggerStepInto>),
    Cmd("Debug.StepOver", UnlessLockstepping<QVUIDebuggerStepOver>),
    Cmd("Debug.StepOut", UnlessLockstepping<QVUIDebuggerStepOut>),
    Cmd("Debug.Break", UnlessLockstepping<QVUIDebuggerBreak>),
    Cmd("Pane.Display", QVUIDebuggerFocusDisplay, TestDebuggerOpen),
    Cmd("Pane.Console", ActivatePane<2>, TestDebuggerOpen),
    Cmd("Pane.Registers", ActivatePane<3>, TestDebuggerOpen),
    Cmd("Pane.Disassembly", ActivatePane<5>, TestDebuggerOpen),
    Cmd("Pane.CallStack", ActivatePane<4>, TestDebuggerOpen),
    Cmd("Pane.History", ActivatePane<6>, TestDebuggerOpen),
    Cmd("Pane.Memory1", ActivatePane<256>, TestDebuggerOpen),
    Cmd("Pane.PrinterOutput", ActivatePane<8>, TestDebuggerOpen),
    Cmd("Pane.ProfileView", ActivatePane<9>, TestDebuggerOpen),
    Cmd("Debug.Run", QVUIDebuggerRunStop),
    Cmd("Debug.ToggleBreakpoint", QVUIDebuggerToggleBreakpoint),
    Cmd("Debug.NewBreakpoint", NewBreakpoint),
};

// ---- setting toggles and selections

constexpr const char* kTagSlightSid = "slightsid";
constexpr const char* kTagCovox = "covox";
constexpr const char* kTagRTime8 = "rtime8";

// The conditional covers a missing simulator and the if covers a missing audio output, so either
// one turns the command into a no-op.
void ToggleMute() {
    if (IQVAudioOutput* out = g_cmdSim ? g_cmdSim->GetAudioOutput() : nullptr)
        out->SetMute(!out->GetMute());
}

// Uses the same double check as ToggleMute, for the simulator and then for its tape deck.
void UnloadTape() {
    if (IQVCassette* deck = g_cmdSim ? g_cmdSim->GetCassette() : nullptr)
        deck->Unload();
}

// The deck's decoder options are kept with the front end's settings.
template <uint8 QVFrontEndSettings::*Field, uint8 Value>
void SetDeckValue() {
    // Only the setting is written; the deck is not called from here. The value is the number given
    // in the row, so "Cassette.TurboModeTurboD" stores 5.
    QVGetFrontEndSettings().*Field = Value;
}

void ToggleLoadDataAsAudio() {
    // The reference matters: flipping a copy would leave the stored setting unchanged.
    bool& v = QVGetFrontEndSettings().mbCassetteLoadDataAsAudio;
    v = !v;
}

// Mode 0 becomes 1 and other values become 0, which matches the numbers stored by the two
// PolarityMode commands.
void TogglePolarity() {
    uint8& mode = QVGetFrontEndSettings().mCassettePolarityMode;
    mode = mode == 0 ? 1 : 0;
}

// Flips between no filter (0) and the slope filter (1). From the peak filter (2) it goes to 0, so
// the peak filter is reached only through its own command.
void ToggleTurboPrefilter() {
    uint8& mode = QVGetFrontEndSettings().mCassetteTurboDecodeMode;
    mode = mode == 0 ? 1 : 0;
}

void NextFilterMode() {
    // Indexed by the current mode and holding its successor. Sharp bilinear has number 4 but comes
    // between bilinear (1) and bicubic (2), which is why adding one to the mode would give the
    // wrong order.
    static constexpr int kNext[5] = {1, 4, 3, 0, 2};  // 0 -> 1 -> 4 -> 2 -> 3 -> 0
    const int mode = QVUIGetDisplayFilterMode();
    // A mode outside 0 to 4 would read past the table, so it is left unchanged.
    if (mode >= 0 && mode <= 4)
        QVUISetDisplayFilterMode(kNext[mode]);
}

// Binds a setter to one constant, giving each choice in a group its own command. Because Value is
// auto, the same template takes an int such as -2 or the bool in "View.VideoOutputNormal"; the
// setter's parameter type converts it at the call.
template <auto Set, auto Value>
void Select() {
    Set(Value);
}

void ResetPan() { QVUISetDisplayPanOffset(0, 0); }
void ResetZoom() { QVUISetDisplayZoom(1.0f); }
// Calls both single resets, so a change to either default also applies here.
void ResetViewFrame() {
    ResetPan();
    ResetZoom();
}

// Returns a reference into the front end's settings, so writes through it change the stored
// options themselves.
QVFrontEndKeyboardOptions& KeyboardOptions() { return QVGetFrontEndSettings().mKeyboard; }
// The virtual key map is built from these options. A handler that changes an option the map
// depends on has to call this after the write; called before it, the map would still be built from
// the old value.
void RebuildKeyMap() { QVUIInitVirtualKeyMap(KeyboardOptions()); }

template <int Mode>
void SetLayoutMode() {
    // Choosing the layout already in use skips the rebuild.
    if (KeyboardOptions().mLayoutMode != Mode) {
        KeyboardOptions().mLayoutMode = Mode;
        RebuildKeyMap();
    }
}

// Two flags hold three modes: cooked is false and false, raw is true and false, full scan is true
// and true. Both are written each time, so leaving full scan for raw also clears the second flag.
template <bool Raw, bool FullScan>
void SetKeyboardMode() {
    KeyboardOptions().mbRawKeys = Raw;
    KeyboardOptions().mbFullRawKeys = FullScan;
}

// Unlike SetLayoutMode, this rebuilds the map even when the mode stays the same.
template <int Mode>
void SetArrowMode() {
    KeyboardOptions().mArrowKeyMode = Mode;
    RebuildKeyMap();
}

// Field picks the option and Rebuild says whether the key map has to follow. Of the rows below,
// just the 1200XL function keys pass true; the Shift and input map overlap options pass false.
template <bool QVFrontEndKeyboardOptions::*Field, bool Rebuild>
void ToggleKeyboardOption() {
    bool& v = KeyboardOptions().*Field;
    v = !v;
    if (Rebuild)
        RebuildKeyMap();
}

void ToggleImmediateLightPenUpdate() {
    if (!g_cmdSim)
        return;
    // The port is reached through a cast that can fail, and then the command does nothing.
    if (QVLightPenPort* pen = dynamic_cast<QVLightPenPort*>(g_cmdSim->GetLightPenPort()))
        pen->SetImmediateUpdateEnabled(!pen->GetImmediateUpdateEnabled());
}

void ToggleUltimate1MB() {
    if (QVSimulator* sim = g_cmdSim)
        sim->SetUltimate1MBEnabled(!sim->IsUltimate1MBEnabled());
}

// Some rows pass this template a number cast to the enumeration instead of a named constant, so
// renumbering the enumeration would silently change what they select.
template <QVMemoryClearMode Mode>
void SetMemoryClearMode() {
    if (g_cmdSim)
        g_cmdSim->SetMemoryClearMode(Mode);
}

// Goes through the UI's switch function and not through g_cmdSim, so there is no pointer to test
// here; SwitchMemory works the same way.
template <QVHardwareMode Mode>
void SwitchHardware() {
    QVUISwitchHardwareMode(nullptr, Mode, false);
}

template <QVMemoryMode Mode>
void SwitchMemory() {
    QVUISwitchMemoryMode(nullptr, Mode);
}

template <QVVideoStandard Standard>
void SetStandard() {
    if (g_cmdSim)
        g_cmdSim->SetVideoStandard(Standard);
}

// Unit counts from zero, so "Cart.DetachSecond" passes 1. The cast gives the last null pointer a
// type, which makes the call pick the overload that takes a QVCartLoadContext pointer.
template <uint32 Unit>
void DetachCart() {
    if (g_cmdSim)
        g_cmdSim->LoadCartridge(Unit, nullptr, (QVCartLoadContext*)nullptr);
}

void OpenHomePage() { SDL_OpenURL(kHomePageURL); }

using Fe = QVFrontEndSettings;
using Kb = QVFrontEndKeyboardOptions;
using Pokey = QVPokeyEmulator;
using Sim = QVSimulator;

// Holds the commands for settings and selections, apart from the first table so that each can be
// fetched by its own function. Rows that choose a value repeat the raw number their setter
// expects, and the order of rows need not follow it: the sharp bilinear row passes 4 and stands
// before bicubic with 2. The two cartridge rows are the ones with a test function.
const QVUICommand kSDL3CommandsExtra[] = {
    Cmd("Audio.ToggleStereo", ToggleSim<&Sim::IsDualPokeysEnabled, &Sim::SetDualPokeysEnabled>),
    Cmd("Audio.ToggleStereoAsMono", TogglePokey<&Pokey::IsStereoAsMonoEnabled, &Pokey::SetStereoAsMonoEnabled>),
    Cmd("Audio.ToggleMonitor", ToggleSim<&Sim::IsAudioMonitorEnabled, &Sim::SetAudioMonitorEnabled>),
    Cmd("Audio.ToggleScope", ToggleSim<&Sim::IsAudioScopeEnabled, &Sim::SetAudioScopeEnabled>),
    Cmd("Audio.ToggleMute", ToggleMute),
    Cmd("Audio.ToggleNonlinearMixing",
        TogglePokey<&Pokey::IsNonlinearMixingEnabled, &Pokey::SetNonlinearMixingEnabled>),
    Cmd("Audio.ToggleSpeakerFilter", TogglePokey<&Pokey::IsSpeakerFilterEnabled, &Pokey::SetSpeakerFilterEnabled>),
    Cmd("Audio.ToggleSerialNoise", TogglePokey<&Pokey::IsSerialNoiseEnabled, &Pokey::SetSerialNoiseEnabled>),
    Cmd("Audio.ToggleSecondaryChannel1", ToggleSecondaryChannel<0>),
    Cmd("Audio.ToggleSecondaryChannel2", ToggleSecondaryChannel<1>),
    Cmd("Audio.ToggleSecondaryChannel3", ToggleSecondaryChannel<2>),
    Cmd("Audio.ToggleSecondaryChannel4", ToggleSecondaryChannel<3>),
    Cmd("Audio.ToggleSlightSid", ToggleDeviceTag<&kTagSlightSid>),
    Cmd("Audio.ToggleCovox", ToggleDeviceTag<&kTagCovox>),

    Cmd("Cassette.Unload", UnloadTape),
    Cmd("Cassette.ToggleSIOPatch", ToggleSim<&Sim::IsCassetteSIOPatchEnabled, &Sim::SetCassetteSIOPatchEnabled>),
    Cmd("Cassette.ToggleAutoBoot", ToggleSim<&Sim::IsCassetteAutoBootEnabled, &Sim::SetCassetteAutoBootEnabled>),
    Cmd("Cassette.ToggleAutoBasicBoot",
        ToggleSim<&Sim::IsCassetteAutoBasicBootEnabled, &Sim::SetCassetteAutoBasicBootEnabled>),
    Cmd("Cassette.ToggleAutoRewind",
        ToggleSim<&Sim::IsCassetteAutoRewindEnabled, &Sim::SetCassetteAutoRewindEnabled>),
    Cmd("Cassette.ToggleRandomizeStartPosition",
        ToggleSim<&Sim::IsCassetteRandomizedStartEnabled, &Sim::SetCassetteRandomizedStartEnabled>),
    Cmd("Cassette.ToggleLoadDataAsAudio", ToggleLoadDataAsAudio),
    Cmd("Cassette.TurboModeNone", SetDeckValue<&Fe::mCassetteTurboMode, 0>),
    Cmd("Cassette.TurboModeCommandControl", SetDeckValue<&Fe::mCassetteTurboMode, 1>),
    Cmd("Cassette.TurboModeProceedSense", SetDeckValue<&Fe::mCassetteTurboMode, 2>),
    Cmd("Cassette.TurboModeInterruptSense", SetDeckValue<&Fe::mCassetteTurboMode, 3>),
    Cmd("Cassette.TurboModeKSOTurbo2000", SetDeckValue<&Fe::mCassetteTurboMode, 4>),
    Cmd("Cassette.TurboModeTurboD", SetDeckValue<&Fe::mCassetteTurboMode, 5>),
    Cmd("Cassette.TurboModeDataControl", SetDeckValue<&Fe::mCassetteTurboMode, 6>),
    Cmd("Cassette.TurboModeAlways", SetDeckValue<&Fe::mCassetteTurboMode, 7>),
    Cmd("Cassette.TogglePolarity", TogglePolarity),
    Cmd("Cassette.PolarityModeNormal", SetDeckValue<&Fe::mCassettePolarityMode, 0>),
    Cmd("Cassette.PolarityModeInverted", SetDeckValue<&Fe::mCassettePolarityMode, 1>),
    Cmd("Cassette.DirectSenseNormal", SetDeckValue<&Fe::mCassetteDirectSenseMode, 0>),
    Cmd("Cassette.DirectSenseLowSpeed", SetDeckValue<&Fe::mCassetteDirectSenseMode, 1>),
    Cmd("Cassette.DirectSenseHighSpeed", SetDeckValue<&Fe::mCassetteDirectSenseMode, 2>),
    Cmd("Cassette.DirectSenseMaxSpeed", SetDeckValue<&Fe::mCassetteDirectSenseMode, 3>),
    Cmd("Cassette.TurboDecoderSlopeNoFilter", SetDeckValue<&Fe::mCassetteTurboDecodeMode, 0>),
    Cmd("Cassette.TurboDecoderSlopeFilter", SetDeckValue<&Fe::mCassetteTurboDecodeMode, 1>),
    Cmd("Cassette.TurboDecoderPeakFilter", SetDeckValue<&Fe::mCassetteTurboDecodeMode, 2>),
    Cmd("Cassette.ToggleTurboPrefilter", ToggleTurboPrefilter),

    Cmd("View.NextFilterMode", NextFilterMode),
    Cmd("View.FilterModePoint", Select<QVUISetDisplayFilterMode, 0>),
    Cmd("View.FilterModeBilinear", Select<QVUISetDisplayFilterMode, 1>),
    Cmd("View.FilterModeSharpBilinear", Select<QVUISetDisplayFilterMode, 4>),
    Cmd("View.FilterModeBicubic", Select<QVUISetDisplayFilterMode, 2>),
    Cmd("View.FilterModeDefault", Select<QVUISetDisplayFilterMode, 3>),
    Cmd("View.FilterSharpnessSofter", Select<QVUISetViewFilterSharpness, -2>),
    Cmd("View.FilterSharpnessSoft", Select<QVUISetViewFilterSharpness, -1>),
    Cmd("View.FilterSharpnessNormal", Select<QVUISetViewFilterSharpness, 0>),
    Cmd("View.FilterSharpnessSharp", Select<QVUISetViewFilterSharpness, 1>),
    Cmd("View.FilterSharpnessSharper", Select<QVUISetViewFilterSharpness, 2>),
    Cmd("View.StretchFitToWindow", Select<QVUISetDisplayStretchMode, 0>),
    Cmd("View.StretchPreserveAspectRatio", Select<QVUISetDisplayStretchMode, 1>),
    Cmd("View.StretchSquarePixels", Select<QVUISetDisplayStretchMode, 2>),
    Cmd("View.StretchSquarePixelsInt", Select<QVUISetDisplayStretchMode, 3>),
    Cmd("View.StretchPreserveAspectRatioInt", Select<QVUISetDisplayStretchMode, 4>),
    Cmd("View.ToggleFPS", ToggleUI<QVUIGetShowFPS, QVUISetShowFPS>),
    Cmd("View.ToggleIndicators", ToggleUI<QVUIGetDisplayIndicators, QVUISetDisplayIndicators>),
    Cmd("View.ToggleIndicatorMargin", ToggleUI<QVUIGetDisplayPadIndicators, QVUISetDisplayPadIndicators>),
    Cmd("View.ToggleAutoHidePointer", ToggleUI<QVUIGetPointerAutoHide, QVUISetPointerAutoHide>),
    Cmd("View.ToggleConstrainPointerFullScreen",
        ToggleUI<QVUIGetConstrainMouseFullScreen, QVUISetConstrainMouseFullScreen>),
    Cmd("View.ToggleTargetPointer", ToggleUI<QVUIGetTargetPointerVisible, QVUISetTargetPointerVisible>),
    Cmd("View.TogglePadBounds", ToggleUI<QVUIGetDrawPadBoundsEnabled, QVUISetDrawPadBoundsEnabled>),
    Cmd("View.TogglePadPointers", ToggleUI<QVUIGetDrawPadPointersEnabled, QVUISetDrawPadPointersEnabled>),
    Cmd("View.ResetPan", ResetPan),
    Cmd("View.ResetZoom", ResetZoom),
    Cmd("View.ResetViewFrame", ResetViewFrame),
    Cmd("View.PanZoomTool", QVUIActivatePanZoomTool),
    Cmd("View.VideoOutputNormal", Select<QVUISetAltViewEnabled, false>),

    Cmd("Input.KeyboardLayoutNatural", SetLayoutMode<0>),
    Cmd("Input.KeyboardLayoutDirect", SetLayoutMode<1>),
    Cmd("Input.KeyboardLayoutCustom", SetLayoutMode<2>),
    Cmd("Input.KeyboardModeCooked", SetKeyboardMode<false, false>),
    Cmd("Input.KeyboardModeRaw", SetKeyboardMode<true, false>),
    Cmd("Input.KeyboardModeFullScan", SetKeyboardMode<true, true>),
    Cmd("Input.KeyboardArrowModeDefault", SetArrowMode<0>),
    Cmd("Input.KeyboardArrowModeAutoCtrl", SetArrowMode<1>),
    Cmd("Input.KeyboardArrowModeRaw", SetArrowMode<2>),
    Cmd("Input.ToggleAllowShiftOnReset", ToggleKeyboardOption<&Kb::mbAllowShiftOnColdReset, false>),
    Cmd("Input.Toggle1200XLFunctionKeys", ToggleKeyboardOption<&Kb::mbEnableFunctionKeys, true>),
    Cmd("Input.ToggleAllowInputMapKeyboardOverlap", ToggleKeyboardOption<&Kb::mbAllowInputMapOverlap, false>),
    Cmd("Input.ToggleAllowInputMapKeyboardModifierOverlap",
        ToggleKeyboardOption<&Kb::mbAllowInputMapModifierOverlap, false>),
    Cmd("Input.ToggleRawInputEnabled", ToggleUI<QVUIGetRawInputEnabled, QVUISetRawInputEnabled>),
    Cmd("Input.ToggleImmediatePotUpdate",
        TogglePokey<&Pokey::IsImmediatePotUpdateEnabled, &Pokey::SetImmediatePotUpdateEnabled>),
    Cmd("Input.ToggleImmediateLightPenUpdate", ToggleImmediateLightPenUpdate),
    Cmd("Input.RecalibrateLightPen", QVUIRecalibrateLightPen),
    Cmd("Input.TogglePotNoise", ToggleSim<&Sim::GetPotNoiseEnabled, &Sim::SetPotNoiseEnabled>),

    Cmd("System.ColdResetComputerOnly", ResetSim<2>),
    Cmd("System.TogglePauseWhenInactive", ToggleUI<QVUIGetPauseWhenInactive, QVUISetPauseWhenInactive>),
    Cmd("System.ToggleWarpSpeed", ToggleUI<QVUIGetTurbo, QVUISetTurbo>),
    Cmd("System.ToggleFPPatch", ToggleSim<&Sim::IsFPPatchEnabled, &Sim::SetFPPatchEnabled>),
    Cmd("System.ToggleKeyboardPresent", ToggleSim<&Sim::IsKeyboardPresent, &Sim::SetKeyboardPresent>),
    Cmd("System.ToggleForcedSelfTest", ToggleSim<&Sim::IsForcedSelfTest, &Sim::SetForcedSelfTest>),
    Cmd("System.ToggleMapRAM", ToggleSim<&Sim::IsMapRAMEnabled, &Sim::SetMapRAMEnabled>),
    Cmd("System.ToggleFloatingIoBus", ToggleSim<&Sim::IsFloatingIoBusEnabled, &Sim::SetFloatingIoBusEnabled>),
    Cmd("System.ToggleMemoryRandomizationEXE", ToggleSim<&Sim::IsRandomFillEXEEnabled, &Sim::SetRandomFillEXEEnabled>),
    Cmd("System.ToggleBASIC", ToggleSim<&Sim::IsBASICEnabled, &Sim::SetBASICEnabled>),
    Cmd("System.ToggleFastBoot", ToggleSim<&Sim::IsFastBootEnabled, &Sim::SetFastBootEnabled>),
    Cmd("System.ToggleUltimate1MB", ToggleUltimate1MB),
    Cmd("System.TogglePreserveExtRAM",
        ToggleSim<&Sim::IsPreserveExtendedMemoryEnabled, &Sim::SetPreserveExtendedMemoryEnabled>),
    Cmd("System.ToggleRTime8", ToggleDeviceTag<&kTagRTime8>),
    Cmd("System.SpeedMatchHardware", Select<QVUISetFrameRateMode, 0>),
    Cmd("System.SpeedMatchBroadcast", Select<QVUISetFrameRateMode, 1>),
    Cmd("System.SpeedInteger", Select<QVUISetFrameRateMode, 2>),
    Cmd("System.SpeedToggleVSyncAdaptive", ToggleUI<QVUIGetFrameRateVSyncAdaptive, QVUISetFrameRateVSyncAdaptive>),
    Cmd("System.MemoryClearModeZero", SetMemoryClearMode<kQVMemoryClearMode_Zero>),
    Cmd("System.MemoryClearModeRandom", SetMemoryClearMode<kQVMemoryClearMode_Random>),
    Cmd("System.MemoryClearModeDRAM1", SetMemoryClearMode<(QVMemoryClearMode)2>),
    Cmd("System.MemoryClearModeDRAM2", SetMemoryClearMode<(QVMemoryClearMode)3>),
    Cmd("System.MemoryClearModeDRAM3", SetMemoryClearMode<(QVMemoryClearMode)4>),
    Cmd("System.HardwareMode800", SwitchHardware<kQVHardwareMode_800>),
    Cmd("System.HardwareMode800XL", SwitchHardware<kQVHardwareMode_800XL>),
    Cmd("System.HardwareMode1200XL", SwitchHardware<kQVHardwareMode_1200XL>),
    Cmd("System.HardwareModeXEGS", SwitchHardware<kQVHardwareMode_XEGS>),
    Cmd("System.HardwareMode130XE", SwitchHardware<kQVHardwareMode_130XE>),
    Cmd("System.HardwareMode5200", SwitchHardware<kQVHardwareMode_5200>),
    Cmd("System.MemoryMode8K", SwitchMemory<kQVMemoryMode_8K>),
    Cmd("System.MemoryMode16K", SwitchMemory<kQVMemoryMode_16K>),
    Cmd("System.MemoryMode24K", SwitchMemory<kQVMemoryMode_24K>),
    Cmd("System.MemoryMode32K", SwitchMemory<kQVMemoryMode_32K>),
    Cmd("System.MemoryMode40K", SwitchMemory<kQVMemoryMode_40K>),
    Cmd("System.MemoryMode48K", SwitchMemory<kQVMemoryMode_48K>),
    Cmd("System.MemoryMode52K", SwitchMemory<kQVMemoryMode_52K>),
    Cmd("System.MemoryMode64K", SwitchMemory<kQVMemoryMode_64K>),
    Cmd("System.MemoryMode128K", SwitchMemory<kQVMemoryMode_128K>),
    Cmd("System.MemoryMode320K", SwitchMemory<kQVMemoryMode_320K>),
    Cmd("System.MemoryMode576K", SwitchMemory<kQVMemoryMode_576K>),
    Cmd("System.MemoryMode1088K", SwitchMemory<kQVMemoryMode_1088K>),
    Cmd("System.VideoStandardNTSC", SetStandard<kQVVideoStandard_NTSC>),
    Cmd("System.VideoStandardPAL", SetStandard<kQVVideoStandard_PAL>),
    Cmd("System.VideoStandardSECAM", SetStandard<kQVVideoStandard_SECAM>),
    Cmd("System.VideoStandardNTSC50", SetStandard<(QVVideoStandard)4>),
    Cmd("System.VideoStandardPAL60", SetStandard<(QVVideoStandard)3>),

    Cmd("Cart.Detach", DetachCart<0>, IsCart0Attached),
    Cmd("Cart.DetachSecond", DetachCart<1>, IsCart1Attached),
    Cmd("Help.Online", OpenHomePage),
};

// The File menu's quick save state. The key binding tables give these no default key; the
// Keyboard Shortcuts window binds them like any other command.
const QVUICommand kQuickStateCommands[] = {
    Cmd("File.QuickSaveState", QVUIQuickSaveState),
    Cmd("File.QuickLoadState", QVUIQuickLoadState, QVUIHasQuickSaveState),
};

// Set on the first registration and not cleared in this code, so the tables are registered at most
// once per run of the program.
bool g_cmdRegistered = false;

}  // namespace appcommands

// Takes effect for the next command that runs. Passing null turns the handlers that test the
// pointer into no-ops, which is what is needed before the simulator is destroyed, since the
// pointer would otherwise dangle.
void QVUICommandsAttachSimulator(QVSimulator* sim) { appcommands::g_cmdSim = sim; }

void QVUIInitSDL3Commands() {
    using namespace appcommands;
    // A repeated call returns here, so the same names are not registered twice.
    if (g_cmdRegistered)
        return;
    g_cmdRegistered = true;
    // The manager is dereferenced without a test, so it has to exist before this function is
    // called.
    QVUICommandManager& registry = *QVUIGetCommandManager();
    // The three tables live as long as the program, so the pointers passed here stay valid whether
    // or not the manager copies the rows.
    registry.RegisterCommands(kSDL3Commands, std::size(kSDL3Commands));
    registry.RegisterCommands(kSDL3CommandsExtra, std::size(kSDL3CommandsExtra));
    registry.RegisterCommands(kQuickStateCommands, std::size(kQuickStateCommands));
}

// Returns the first table alone and writes its length to count. The caller must not free the
// array, and it works before registration and without a simulator.
const QVUICommand* QVUIGetSDL3Commands(size_t& count) {
    count = std::size(appcommands::kSDL3Commands);
    return appcommands::kSDL3Commands;
}

// The second table, under the same terms. Neither getter includes kQuickStateCommands, so a caller
// that joins the two results still lacks the quick save and load rows.
const QVUICommand* QVUIGetSDL3CommandsExtra(size_t& count) {
    count = std::size(appcommands::kSDL3CommandsExtra);
    return appcommands::kSDL3CommandsExtra;
}

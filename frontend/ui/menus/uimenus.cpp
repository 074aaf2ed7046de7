/*
 * Builds the menus of the main bar as a model of items, draws that model with ImGui, and connects
 * menus, dialogs and overlays to the UI frame. QVUIInstallMenus sets the hooks; HookMainMenu then
 * leads to QVUIRenderMainMenu, which draws the bar's menus in turn. A model is built when its menu
 * opens and dropped when it closes, so titles, checks and enabled states show the moment of
 * opening, while most actions read the live state when they run. A click only copies out the
 * item's action, which runs after the bar has ended. Many items merely set a show flag in the
 * shared QVUIState, leaving the drawing to a window renderer.
 */
#include <frontend/ui/menus/uimenus.h>

#include <frontend/debugger/debuggerpane.h>
#include <frontend/debugger/debuggerui.h>
#include <netplay/netplayglue.h>
#include <frontend/ui/menus/uidialogs.h>
#include <frontend/ui/menus/uimenubuilders.h>
#include <frontend/ui/menus/uiframecapture.h>
#include <frontend/ui/menus/uimenufiles.h>
#include <frontend/ui/menus/uipaste.h>
#include <frontend/ui/menus/uirewind.h>
#include <frontend/ui/menus/uitextselect.h>
#include <frontend/ui/netplay/emotes.h>
#include <frontend/ui/netplay/netplayprefs.h>
#include <frontend/ui/netplay/netplayui.h>
#include <frontend/ui/netplay/netplayuistate.h>

#include <base/exception.h>
#include <base/registry.h>
#include <base/string.h>
#include <base/text.h>
#include <base/vector.h>
#include <chips/audio/pokey.h>
#include <chips/video/antic.h>
#include <chips/video/gtia.h>
#include <frontend/tools/cartmapper.h>
#include <frontend/tools/cheater.h>
#include <frontend/tools/gamelibrarywin.h>
#include <frontend/tools/compatdbeditor.h>
#include <frontend/tools/tapecontrol.h>
#include <frontend/tools/tapeeditor.h>
#include <frontend/commands/uiaccel.h>
#include <frontend/commands/uicommands.h>
#include <frontend/display/displaybackend.h>
#include <frontend/platform/uiplatform.h>
#include <frontend/shell/filedialog.h>
#include <frontend/shell/uistateaccess.h>
#include <frontend/ui/uideferred.h>
#include <frontend/ui/uimachine.h>
#include <frontend/ui/uimain.h>
#include <frontend/ui/uicolor.h>
#include <frontend/ui/uidisplay.h>
#include <frontend/ui/uirecord.h>
#include <frontend/ui/uishaderpresets.h>
#include <frontend/ui/uistate.h>
#include <machine/settings.h>
#include <machine/settingsfrontend.h>
#include <machine/simulator.h>
#include <sio/cassette/cassette.h>

#include <SDL.h>
#include <imgui.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <cstdint>
#include <cstdio>
#include <string>

namespace uimenus {

// Null means that nothing is recorded. RecordLastItem tests it for each item, so the recorder can
// be set or removed between frames.
QVUIMenuItemRecorder g_pRecorder = nullptr;

// Reads the rectangle of the last item given to ImGui, so the call has to follow that item
// directly; anything drawn in between would be reported under the wrong label.
void RecordLastItem(const char* label) {
    if (g_pRecorder) {
        const ImVec2 a = ImGui::GetItemRectMin();
        const ImVec2 b = ImGui::GetItemRectMax();
        g_pRecorder(label, a.x, a.y, b.x, b.y);
    }
}

// Records the item whether or not it was clicked, disabled ones included. The result is true only
// in the frame in which the item is chosen.
bool RecordedMenuItem(const char* label, const char* shortcut = nullptr, bool selected = false, bool enabled = true) {
    const bool chosen = ImGui::MenuItem(label, shortcut, selected, enabled);
    RecordLastItem(label);
    return chosen;
}


// Takes the rectangle of the menu's own entry before its contents are drawn. As with
// ImGui::BeginMenu, the caller must call ImGui::EndMenu when the result is true, and only then.
bool RecordedBeginMenu(const char* label, bool enabled = true) {
    const bool open = ImGui::BeginMenu(label, enabled);
    RecordLastItem(label);
    return open;
}

// One check among the group's items: the item whose value is current.
template<class T>
void AddRadioItems(QVUIMenu& menu, const char* const* labels, const T* values, int count, T current, void (*set)(T)) {
    // The two arrays run in parallel and need at least count entries each. If current is not among
    // the values, no item is checked.
    for (int i = 0; i < count; ++i) {
        // A copy for the lambda, which runs long after this loop and so must not refer to the
        // loop's variables.
        const T value = values[i];
        menu.AddItem(labels[i], nullptr, current == value, true, [set, value] { set(value); });
    }
}

// Kind 0 is a warm reset, 1 a cold reset, and any other value a cold reset of the computer only.
void Reset(QVSimulator& sim, int kind) {
    switch (kind) {
        case 0: sim.WarmReset(); break;
        case 1: sim.ColdReset(); break;
        default: sim.ColdResetComputerOnly(); break;
    }
    // A paused machine is set running again by each kind of reset.
    sim.Resume();
    // Only the two cold kinds get here with the setting off: the shift key is then put in the
    // released state, so that a held key does not carry over into the boot. A warm reset leaves it
    // as it is.
    if (kind != 0 && !QVGetFrontEndSettings().mKeyboard.mbAllowShiftOnColdReset)
        sim.GetPokey().SetShiftKeyState(false, true);
}

// Looks the simulator up at the time of the click and does nothing when there is none. Being a
// plain function of one value, it can be handed to AddRadioItems as the setter, like the two
// functions below.
void SetOverscan(QVGTIAEmulator::OverscanMode mode) {
    if (QVSimulator* sim = QVSettingsGetSimulator())
        sim->GetGTIA().SetOverscanMode(mode);
}
void SetVerticalOverscan(QVGTIAEmulator::VerticalOverscanMode mode) {
    if (QVSimulator* sim = QVSettingsGetSimulator())
        sim->GetGTIA().SetVerticalOverscanMode(mode);
}
// The unit is a tenth of a second: the menu passes 10 for "1 Second", 0 for "None" and -1 for
// "Auto".
void SetPowerOnDelay(int tenths) {
    if (QVSimulator* sim = QVSettingsGetSimulator())
        sim->SetPowerOnDelay(tenths);
}

constexpr char kNoShaderRuntime[] = "librashader not found.\nUse Shader Setup or rebuild with --librashader.";

// The selection is 0 for no effect, 1 for the basic effects and 2 for a loaded preset. With 2
// neither of the first two items is checked.
void BuildScreenEffectsMenu(QVUIMenu& menu, int selection) {
    menu.AddItem("(None)", nullptr, selection == 0, true, [] {
        // The preset has to go as well as the mode: BuildViewMenu sets the mode back to 2 whenever
        // it finds a preset still loaded.
        QVUIShaderPresetsClear(QVUIGetDisplayBackend());
        QVUIMenuState().screenEffectsMode = 0;
    });
    menu.AddItem("Basic", nullptr, selection == 1, true, [] {
        // The basic effects and a preset exclude each other, so choosing Basic unloads the preset
        // too.
        QVUIShaderPresetsClear(QVUIGetDisplayBackend());
        QVUIMenuState().screenEffectsMode = 1;
    });
    menu.AddSeparator();
    // The preset browser keeps its own tree of installed packs and recent presets: it draws and
    // loads as it goes, each frame the menu is open.
    menu.AddCustom("Preset", [] {
        // Fetched anew in each draw, since this lambda outlives the call that builds the menu.
        IDisplayBackend* backend = QVUIGetDisplayBackend();
        QVUIRenderShaderPresetMenu(backend);
        const bool runtime = backend && backend->SupportsExternalShaders();
        // Refers to the last item that the preset menu submitted. The flag is needed because ImGui
        // otherwise reports a disabled item as not hovered, and the explanation would not appear.
        if (!runtime && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
            ImGui::SetTooltip("%s", kNoShaderRuntime);
    });
    menu.AddSeparator();
    // The reference is kept so that a tooltip can be added below, for the case in which the item
    // is disabled.
    QVUIMenuItem& parameters = menu.AddItem("Shader Parameters...", nullptr, false, selection != 0, [] {
        IDisplayBackend* backend = QVUIGetDisplayBackend();
        QVUIState& state = QVUIMenuState();
        // Chooses between two windows: a preset has its own parameters, the basic effects have the
        // Screen Effects window. The backend is asked as well as the mode, because the mode is
        // brought up to date only when the View menu is built, and a preset may have been loaded
        // since then.
        if (state.screenEffectsMode == 2 || (backend && backend->HasShaderPreset()))
            state.showShaderParameters = true;
        else
            state.showScreenEffects = true;
    });
    if (selection == 0)
        parameters.mTooltip = "Select Basic or a Preset first.";
    menu.AddItem("Shader Setup...", nullptr, false, true, [] { QVUIMenuState().showShaderSetupHelp = true; });
}

void BuildProfilesMenu(QVUIMenu& menu, QVSimulator& sim) {
    menu.AddItem("Edit Profiles...", nullptr, false, true, [] { QVUIMenuState().showProfiles = true; });
    // The check shows the mode at opening; the click inverts the mode as it is by then.
    menu.AddItem("Temporary Profile", nullptr, QVSettingsGetTemporaryProfileMode(), true,
                 [] { QVSettingsSetTemporaryProfileMode(!QVSettingsGetTemporaryProfileMode()); });
    menu.AddSeparator();
    const uint32 current = QVSettingsGetCurrentProfileId();
    kqfastvector<uint32> ids;
    // Profile 0 is put in by hand ahead of the enumeration, and the visibility test below lets it
    // through unasked.
    ids.push_back(0);
    QVSettingsProfileEnum(ids);
    for (uint32 id : ids) {
        if (id != 0 && !QVSettingsProfileGetVisible(id))
            continue;
        // Profile names are wide strings, while ImGui takes UTF-8. The item is given the converted
        // text.
        const KQStringA name = KQTextWToU8(QVSettingsProfileGetName(id));
        menu.AddItem(name.c_str(), nullptr, id == current, true, [&sim, id] {
            // Compared with the profile current at the click. Choosing the one already in use
            // neither switches nor resumes, so a paused machine stays paused.
            if (id != QVSettingsGetCurrentProfileId()) {
                QVSettingsSwitchProfile(id);
                sim.Resume();
            }
        });
    }
}

// The simulator is captured by reference in the toggles, so it must outlive the built menu. Each
// toggle reads the switch again when clicked and sets the opposite.
void BuildConsoleSwitchesMenu(QVUIMenu& menu, QVSimulator& sim) {
    menu.AddItem("Keyboard Present (XEGS)", nullptr, sim.IsKeyboardPresent(), true,
                 [&sim] { sim.SetKeyboardPresent(!sim.IsKeyboardPresent()); });
    menu.AddItem("Force Self-Test", nullptr, sim.IsForcedSelfTest(), true,
                 [&sim] { sim.SetForcedSelfTest(!sim.IsForcedSelfTest()); });
    // Sends a press and nothing else: unlike the buttons in the table below, this item has no
    // check, does not toggle and is present whether or not a device supports it.
    menu.AddItem("Activate Cart Menu Button", nullptr, false, true, [] { QVUIActivateDeviceButton(2, true); });
    menu.AddItem("Enable Cart Switch", nullptr, sim.GetCartridgeSwitch(), true,
                 [&sim] { sim.SetCartridgeSwitch(!sim.GetCartridgeSwitch()); });
    // Pairs the id used by the device button functions with the item's title.
    struct Button {
        uint32 mId;
        const char* mpLabel;
    };
    // The order here is the order in the menu, not that of the ids: 9 stands before 7 and 8 so
    // that the error button leads its group.
    static constexpr Button kButtons[] = {
        {0, "BlackBox: Dump Screen"},        {1, "BlackBox: Menu"},
        {4, "IDE Plus 2.0: Switch Disks"},   {5, "IDE Plus 2.0: Write Protect"},
        {6, "IDE Plus 2.0: SDX Enable"},     {9, "Indus GT: Error Button"},
        {7, "Indus GT: Track Button"},       {8, "Indus GT: Drive Type Button"},
        {10, "Indus GT: Boot CP/M"},         {11, "Indus GT: Change Density"},
        {12, "Happy: Slow Switch"},          {13, "Happy 1050: Write protect disk"},
        {14, "Happy 1050: Write enable disk"}, {15, "ATR8000: Reset"},
        {16, "XEL-CF3: Swap"},
    };
    // The separator is added ahead of the first supported button only, so a machine with no such
    // device does not end its menu in a bare line.
    bool separated = false;
    for (const Button& b : kButtons) {
        if (!QVUIGetDeviceButtonSupported(b.mId))
            continue;
        if (!separated) {
            menu.AddSeparator();
            separated = true;
        }
        const uint32 id = b.mId;
        // These act as latching buttons: one click presses, the next releases, and the check shows
        // which state held when the menu opened.
        menu.AddItem(b.mpLabel, nullptr, QVUIGetDeviceButtonDepressed(id), true,
                     [id] { QVUIActivateDeviceButton(id, !QVUIGetDeviceButtonDepressed(id)); });
    }
}

// Recording that is switched off disables both rewind items, but the last item stays usable so
// that it can be switched on again.
void BuildRewindMenu(QVUIMenu& menu) {
    const bool enabled = QVUIIsRewindRecordingEnabled();
    menu.AddItem("Quick Rewind", nullptr, false, enabled, QVUIQuickRewind);
    menu.AddItem("Rewind...", nullptr, false, enabled, [] {
        // The window is shown only if the dialog reports that it could open; otherwise the flag is
        // left alone.
        if (QVUIOpenRewindDialog())
            QVUIMenuState().showRewind = true;
    });
    menu.AddSeparator();
    menu.AddItem("Enable Rewind Recording", nullptr, enabled, true,
                 [] { QVUISetRewindRecordingEnabled(!QVUIIsRewindRecordingEnabled()); });
}

// A reset item: the registered command when there is one, else the reset itself.
void AddResetItem(QVUIMenu& menu, QVSimulator& sim, const char* title, const char* command, int kind) {
    // During an online session the user is asked first whether the reset may end it.
    auto reset = [&sim, title, kind] {
        // A true result means that the confirmation has taken charge of the reset and holds the
        // callback for it; false means that there is nothing to ask, and the reset runs here at
        // once. Dropping the test would reset twice or skip the question. The title is captured as
        // a pointer, not as text, so callers must pass strings that live as long as the program,
        // as the literals in BuildSystemMenu do.
        if (!QVNetplayUI_TryConfirmResetEndsSession(title, [&sim, kind] { Reset(sim, kind); }))
            Reset(sim, kind);
    };
    // The computer-only reset passes null here, having no command and so no shortcut to show.
    if (command)
        QVUIMenuAddCommandItem(menu, title, command, false, true, reset);
    else
        menu.AddItem(title, nullptr, false, true, reset);
}

}  // namespace uimenus


// The cycle follows the order of the labels in the Filter Mode submenu, so each step moves one
// entry down and the last returns to the first. The two have to be changed together.
int QVUINextFilterMode(int mode) {
    // Point 0 -> Bilinear 1 -> Sharp Bilinear 4 -> Bicubic 2 -> Default 3 -> Point 0; a mode
    // outside the cycle goes to Bilinear.
    switch (mode) {
        case 0: return 1;
        case 1: return 4;
        case 4: return 2;
        case 2: return 3;
        case 3: return 0;
        default: return 1;
    }
}

// With "F8" and "F9" the result is "F8/F9"; with one of them null it is the other alone, and with
// both null an empty string. The buffer is a reference to an array, so sizeof gives 64, and longer
// text is cut to 63 characters and a terminator.
void QVUIFormatRunStopHint(const char* run, const char* runStop, char (&buffer)[64]) {
    if (run && runStop)
        snprintf(buffer, sizeof buffer, "%s/%s", run, runStop);
    else
        snprintf(buffer, sizeof buffer, "%s", run ? run : runStop ? runStop : "");
}

// Without a simulator the menu stays empty for as long as it is open. The next opening tries
// again.
void BuildViewMenu(QVUIMenu& menu) {
    using namespace uimenus;
    QVSimulator* simulator = QVSettingsGetSimulator();
    if (!simulator)
        return;
    // Several actions below capture this reference, so the built menu relies on the simulator, and
    // its GTIA with it, staying alive.
    QVGTIAEmulator& gtia = simulator->GetGTIA();
    IDisplayBackend* backend = QVUIGetDisplayBackend();
    QVUIState& state = QVUIMenuState();
    // A loaded preset is the screen effects' mode, whether or not their submenu is opened.
    if (backend && backend->HasShaderPreset())
        state.screenEffectsMode = 2;

    // Both clicks of one opening set the state the menu was built with.
    const bool fullscreen = QVUIGetFullscreen();
    // The click runs the lambda given here; the command name is stored on the item for DrawModel,
    // which uses it to offer the shortcut's context menu.
    menu.AddItem("Full Screen", QVUIGetShortcutStringForCommand("View.ToggleFullScreen"), fullscreen, true,
                 [fullscreen] { QVSetFullscreen(!fullscreen); })
        .mCommand = "View.ToggleFullScreen";
    menu.AddSeparator();

    QVUIMenu& filter = menu.AddSubmenu("Filter Mode");
    // Steps from the mode in force at the click, not from the one checked when the menu opened.
    filter.AddItem("Next Mode", nullptr, false, true,
                   [] { QVUISetDisplayFilterMode(QVUINextFilterMode(QVUIGetDisplayFilterMode())); });
    filter.AddSeparator();
    {
        static const char* const kLabels[] = {"Point", "Bilinear", "Sharp Bilinear", "Bicubic", "Default (Any Suitable)"};
        // Values stand in the order of the labels, not by number: the third label, "Sharp
        // Bilinear", is mode 4.
        static constexpr int kValues[] = {0, 1, 4, 2, 3};
        AddRadioItems(filter, kLabels, kValues, 5, QVUIGetDisplayFilterMode(), QVUISetDisplayFilterMode);
    }
    {
        static const char* const kLabels[] = {"Softer", "Soft", "Normal", "Sharp", "Sharper"};
        // Centred on zero, so "Normal" is 0 and each step away from it changes the sharpness by
        // one.
        static constexpr int kValues[] = {-2, -1, 0, 1, 2};
        AddRadioItems(menu.AddSubmenu("Filter Sharpness"), kLabels, kValues, 5, QVUIGetViewFilterSharpness(),
                      QVUISetViewFilterSharpness);
    }
    QVUIMenu& frame = menu.AddSubmenu("Video Frame");
    {
        static const char* const kLabels[] = {"Fit to Window", "Preserve Aspect Ratio",
                                              "Preserve Aspect Ratio (fixed multiples only)", "Square Pixels",
                                              "Square Pixels (fixed multiples only)"};
        // Here too the numbers are out of sequence: 4 belongs to the fixed multiples of the
        // preserved aspect ratio and 3 to those of square pixels.
        static constexpr int kValues[] = {0, 1, 4, 2, 3};
        AddRadioItems(frame, kLabels, kValues, 5, QVUIGetDisplayStretchMode(), QVUISetDisplayStretchMode);
    }
    frame.AddSeparator();
    frame.AddItem("Pan/Zoom Tool", nullptr, QVUIIsPanZoomToolActive(), true,
                  [] { QVUISetPanZoomToolActive(!QVUIIsPanZoomToolActive()); });
    // Does the work of the two items below in one click: zoom 1.0 and offset 0, 0.
    frame.AddItem("Reset Pan and Zoom", nullptr, false, true, [] {
        QVUISetDisplayZoom(1.0f);
        QVUISetDisplayPanOffset(0, 0);
    });
    frame.AddItem("Reset Panning", nullptr, false, true, [] { QVUISetDisplayPanOffset(0, 0); });
    frame.AddItem("Reset Zoom", nullptr, false, true, [] { QVUISetDisplayZoom(1.0f); });

    QVUIMenu& overscan = menu.AddSubmenu("Overscan Mode");
    {
        using O = QVGTIAEmulator::OverscanMode;
        static const char* const kLabels[] = {"OS Screen Only", "Normal", "Widescreen", "Extended", "Full (With Blanking)"};
        static constexpr O kValues[] = {O::kOSScreen, O::kNormal, O::kWidescreen, O::kExtended, O::kFull};
        AddRadioItems(overscan, kLabels, kValues, 5, gtia.GetOverscanMode(), SetOverscan);
    }
    overscan.AddSeparator();
    {
        using V = QVGTIAEmulator::VerticalOverscanMode;
        static const char* const kLabels[] = {"Off", "OS Screen Only", "Normal", "Extended", "Full (With Blanking)"};
        // "Off" maps to kDerived: there is no separate on/off flag for the override, only this
        // value.
        static constexpr V kValues[] = {V::kDerived, V::kOSScreen, V::kNormal, V::kExtended, V::kFull};
        AddRadioItems(overscan.AddSubmenu("Vertical Override"), kLabels, kValues, 5, gtia.GetVerticalOverscanMode(),
                      SetVerticalOverscan);
    }
    overscan.AddItem("Extended PAL Height", nullptr, gtia.IsOverscanPALExtended(), true,
                     [&gtia] { gtia.SetOverscanPALExtended(!gtia.IsOverscanPALExtended()); });
    overscan.AddItem("Indicator Margin", nullptr, QVUIGetDisplayPadIndicators(), true,
                     [] { QVUISetDisplayPadIndicators(!QVUIGetDisplayPadIndicators()); });
    menu.AddSeparator();

    // The adaptive flag is passed back as it stands, so that switching vertical sync off and on
    // does not lose it.
    menu.AddItem("Vertical Sync", nullptr, gtia.IsVSyncEnabled(), true,
                 [&gtia] { gtia.SetVSyncEnabled(!gtia.IsVSyncEnabled(), gtia.IsVSyncAdaptive()); });
    menu.AddItem("Show FPS", nullptr, QVUIGetShowFPS(), true, [] { QVUISetShowFPS(!QVUIGetShowFPS()); });
    QVUIMenu& outputs = menu.AddSubmenu("Video Outputs");
    // Not a toggle: checked while the alternate view is off, and a click turns that view off
    // whatever its state. Leaving the computer's output is done with the next item.
    outputs.AddItem("1 Computer Output", nullptr, !QVUIGetAltViewEnabled(), true, [] { QVUISetAltViewEnabled(false); });
    // Asked once, at building, so an output that becomes available while the menu is open shows up
    // at the next opening.
    if (QVUIIsAltOutputAvailable())
        outputs.AddItem("Next Output", nullptr, false, true, QVUISelectNextAltOutput);
    outputs.AddItem("Auto-Switch Video Output", nullptr, QVUIGetAltViewAutoswitchingEnabled(), true,
                    [] { QVUISetAltViewAutoswitchingEnabled(!QVUIGetAltViewAutoswitchingEnabled()); });
    menu.AddSeparator();

    menu.AddItem("Adjust Colors...", nullptr, false, true, [] { QVUIMenuState().showAdjustColors = true; });
    if (backend && backend->SupportsScreenFX())
        BuildScreenEffectsMenu(menu.AddSubmenu("Screen Effects"), state.screenEffectsMode);
    menu.AddItem("Customize HUD...", nullptr, false, true, [] { QVUIMenuState().showCustomizeHud = true; });
    menu.AddItem("Calibrate...", nullptr, false, true, [] { QVUIMenuState().showCalibration = true; });
    menu.AddSeparator();

    // The debugger's panes, while its window is open.
    const bool debugger = QVUIDebuggerIsOpen();
    // The reason shown on the disabled items. An empty string stands for no tooltip, since
    // DrawModel skips empty ones.
    const char* const why = debugger ? "" : kQVUIMenuNoDebugger;
    menu.AddItem("Display", nullptr, false, debugger, QVUIDebuggerFocusDisplay).mTooltip = why;
    menu.AddItem("Printer Output", nullptr, false, debugger, [] { QVActivateUIPane(8, true, true, 0, 0); }).mTooltip = why;
    menu.AddSeparator();

    QVUIMenuAddCommandItem(menu, "Copy Frame to Clipboard", "Edit.CopyFrame", false, true, QVUIRequestCopyFrame);
    menu.AddItem("Copy Frame to Clipboard (True Aspect)", nullptr, false, false, [] {}).mTooltip =
        "Copying at the true aspect ratio is not available yet.";
    // The window is asked for when the item is chosen, as the parent of the dialog, and not stored
    // in the model.
    QVUIMenuAddCommandItem(menu, "Save Frame...", "Edit.SaveFrame", false, true,
                           [] { QVUIShowSaveFrameDialog(QVUIGetMenuWindow()); });
    menu.AddItem("Save Frame (True Aspect)...", nullptr, false, false, [] {}).mTooltip =
        "Saving at the true aspect ratio is not available yet.";

    QVUIMenu& text = menu.AddSubmenu("Text Selection");
    // Taken once for the whole submenu: the four copy items and Deselect need a selection, Paste
    // Text depends on the clipboard instead, and Select All is enabled in any case.
    const bool selected = QVUIIsTextSelected();
    QVUIMenuAddCommandItem(text, "Copy Text", "Edit.CopyText", false, selected,
                           [] { QVUITextCopy(kQVTextCopyMode_Text); });
    text.AddItem("Copy Escaped Text", nullptr, false, selected, [] { QVUITextCopy(kQVTextCopyMode_Escaped); });
    text.AddItem("Copy Hex", nullptr, false, selected, [] { QVUITextCopy(kQVTextCopyMode_Hex); });
    text.AddItem("Copy Unicode", nullptr, false, selected, [] { QVUITextCopy(kQVTextCopyMode_Unicode); });
    QVUIMenuAddCommandItem(text, "Paste Text", "Edit.PasteText", false, QVUIClipIsTextAvailable(), QVUIPasteText);
    text.AddSeparator();
    QVUIMenuAddCommandItem(text, "Select All", "Edit.SelectAll", false, true, QVUITextSelectAll);
    QVUIMenuAddCommandItem(text, "Deselect", "Edit.Deselect", false, selected, QVUITextDeselect);
    menu.AddSeparator();
    menu.AddItem("Game Library", nullptr, false, true, [] { QVUIMenuState().showGameLibrary = true; });
    menu.AddItem("Switch to Gaming Mode", nullptr, false, true, [] {
        // The mode is set first because the save takes no argument and works from the mode in
        // force.
        QVUISetMode(kQVUIMode_Gaming);
        QVUISaveMode();
        // Keeps the style's scale between 1 and 4: a content scale of 0.75 is applied as 1, and 5
        // as 4.
        QVUIApplyModeStyle(std::clamp(QVUIGetContentScale(), 1.0f, 4.0f));
    });
}

// While an online session is engaged, the items that could make the peers' machines differ are
// replaced by disabled ones whose titles say why. The resets and Hold Keys For Reset remain
// enabled.
void BuildSystemMenu(QVUIMenu& menu) {
    using namespace uimenus;
    QVSimulator* simulator = QVSettingsGetSimulator();
    if (!simulator)
        return;
    QVSimulator& sim = *simulator;
    // Read once, so all items of one opening agree with each other.
    const bool online = QVNetplayGlue::IsSessionEngaged();
    // A disabled stand-in of an item while online play runs.
    auto onlineDisabled = [&menu](const char* title, bool checked = false) {
        // The action can be empty because ImGui::MenuItem returns false for a disabled item. The
        // check still shows the setting's present state where the caller passes one.
        menu.AddItem(title, nullptr, checked, false, [] {});
    };
    if (online)
        onlineDisabled("Profiles (disabled: Playing Online)");
    else
        BuildProfilesMenu(menu.AddSubmenu("Profiles"), sim);
    if (online)
        onlineDisabled("Configure System... (disabled: Playing Online)");
    else
        QVUIMenuAddCommandItem(menu, "Configure System...", "System.Configure", false, true,
                               [] { QVUIMenuState().showSystemConfig = true; });
    menu.AddSeparator();
    // The resets need no disabled form: AddResetItem puts the question about the session before
    // them.
    AddResetItem(menu, sim, "Warm Reset", "System.WarmReset", 0);
    AddResetItem(menu, sim, "Cold Reset", "System.ColdReset", 1);
    AddResetItem(menu, sim, "Cold Reset (Computer Only)", nullptr, 2);
    const bool paused = sim.IsPaused();
    if (online)
        onlineDisabled("Pause (disabled: Playing Online)", paused);
    else
        QVUIMenuAddCommandItem(menu, "Pause", "System.TogglePause", paused, true, [&sim] {
            if (sim.IsPaused())
                sim.Resume();
            else
                sim.Pause();
        });
    menu.AddSeparator();
    if (online) {
        onlineDisabled("Warp Speed (disabled: Playing Online)");
        onlineDisabled("Pause When Inactive (disabled: Playing Online)");
        onlineDisabled("Rewind (disabled: Playing Online)");
    } else {
        menu.AddItem("Warp Speed", nullptr, QVUIGetTurbo(), true, [] { QVUISetTurbo(!QVUIGetTurbo()); });
        menu.AddItem("Pause When Inactive", nullptr, QVUIGetPauseWhenInactive(), true,
                     [] { QVUISetPauseWhenInactive(!QVUIGetPauseWhenInactive()); });
        BuildRewindMenu(menu.AddSubmenu("Rewind"));
    }
    menu.AddSeparator();
    if (online) {
        onlineDisabled("Power-On Delay (disabled: Playing Online)");
    } else {
        QVUIMenu& delays = menu.AddSubmenu("Power-On Delay");
        static const char* const kLabels[] = {"Auto", "None", "1 Second", "2 Seconds", "3 Seconds"};
        // Tenths of a second, with a negative value for the automatic delay.
        static constexpr int kValues[] = {-1, 0, 10, 20, 30};
        const int delay = sim.GetPowerOnDelay();
        for (int i = 0; i < 5; ++i) {
            const int value = kValues[i];
            // Any negative delay counts as -1, so -5 checks "Auto" just as -1 does. A delay
            // outside the list, such as 15, leaves all five items unchecked.
            delays.AddItem(kLabels[i], nullptr, (delay < 0 ? -1 : delay) == value, true,
                           [value] { SetPowerOnDelay(value); });
        }
    }
    menu.AddItem("Hold Keys For Reset", nullptr, false, true, QVUIToggleHoldKeys);
    const bool basic = sim.IsBASICEnabled();
    if (online)
        onlineDisabled("Internal BASIC (disabled: Playing Online)", basic);
    else
        menu.AddItem("Internal BASIC (Boot Without Option Key)", nullptr, basic, true, [&sim] {
            // The setting is changed first, then the machine is cold reset if the reset preference
            // for this kind of change asks for it. This goes to the simulator directly, without
            // the session question of AddResetItem, as the item is built only when no session is
            // engaged.
            sim.SetBASICEnabled(!sim.IsBASICEnabled());
            if (QVUIIsResetNeeded(2))
                sim.ColdReset();
        });
    const bool autoBoot = sim.IsCassetteAutoBootEnabled();
    if (online)
        onlineDisabled("Auto-Boot Tape (disabled: Playing Online)", autoBoot);
    else
        menu.AddItem("Auto-Boot Tape (Hold Start)", nullptr, autoBoot, true,
                     [&sim] { sim.SetCassetteAutoBootEnabled(!sim.IsCassetteAutoBootEnabled()); });
    menu.AddSeparator();
    if (online)
        onlineDisabled("Console Switches (disabled: Playing Online)");
    else
        BuildConsoleSwitchesMenu(menu.AddSubmenu("Console Switches"), sim);
}

// Needs no simulator, so unlike the View and System menus it is filled even when there is none.
void BuildOnlineMenu(QVUIMenu& menu) {
    using namespace uimenus;
    menu.AddItem("Browse Hosted Games...", nullptr, false, true, [] { QVNetplayUI_OpenBrowser(); });
    menu.AddItem("Host Games...", nullptr, false, true, [] { QVNetplayUI_OpenMyHostedGames(); });
    menu.AddSeparator();
    QVNetplayUI::State& online = QVNetplayUI::GetState();
    // The action fetches the state again rather than capturing the reference, then stores it at
    // once so that the choice outlasts the program's run.
    menu.AddItem("Show Session HUD", nullptr, online.showSessionHUD, true, [] {
        QVNetplayUI::State& st = QVNetplayUI::GetState();
        st.showSessionHUD = !st.showSessionHUD;
        QVNetplayUI::SaveToRegistry();
    });
    // Saved with the environment settings, not by the SaveToRegistry call that the item above
    // uses.
    menu.AddItem("Show Emoticons", nullptr, QVEmoteNetplay::GetSendEnabled(), true, [] {
        QVEmoteNetplay::SetSendEnabled(!QVEmoteNetplay::GetSendEnabled());
        QVSaveSettings(kQVSettingsCategory_Environment);
    });
    menu.AddItem("Preferences...", nullptr, false, true, [] { QVNetplayUI::OpenPrefsFromMenu(); });
    // Added only if online play is active at the opening, together with its separator, so the menu
    // does not end in a bare line otherwise.
    if (QVNetplayGlue::IsActive()) {
        menu.AddSeparator();
        menu.AddItem("Stop Hosting", nullptr, false, true, [] { QVNetplayUI_EndSession(); });
    }
}

namespace uimenus {

// Draws the model's items into the open menu; the chosen item's action is copied out, to run
// once the bar is drawn.
void DrawModel(const QVUIMenu& menu, std::function<void()>& chosen) {
    // The index makes each item's ImGui id unique among its siblings, so two items with the same
    // title, such as two profiles of one name, do not collide. A submenu starts again at 0, which
    // is harmless because its ids are nested in the parent's.
    int index = 0;
    for (const QVUIMenuItem& item : menu.GetItems()) {
        ImGui::PushID(index++);
        switch (item.mKind) {
            case QVUIMenuItem::Kind::Separator:
                ImGui::Separator();
                break;
            case QVUIMenuItem::Kind::Submenu: {
                const bool open = RecordedBeginMenu(item.mTitle.c_str(), item.mbEnabled);
                // Tested before the submenu's contents are drawn, while the last item is still the
                // submenu's own entry.
                if (!item.mTooltip.empty() && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
                    ImGui::SetTooltip("%s", item.mTooltip.c_str());
                if (open) {
                    // Nested menus share the same chosen action, so a click at any depth reaches
                    // QVUIRenderMainMenu.
                    DrawModel(*item.mpSubmenu, chosen);
                    ImGui::EndMenu();
                }
                break;
            }
            case QVUIMenuItem::Kind::Custom:
                // Custom items draw and act on the spot: their effects happen while the bar is
                // still open and do not pass through the chosen action.
                item.mDraw();
                break;
            case QVUIMenuItem::Kind::Action:
                // The action is copied, not run, because it may change state that the rest of the
                // bar is still reading. The copy also remains valid if the model is dropped before
                // it runs. An empty shortcut becomes null, which ImGui takes as no shortcut.
                if (RecordedMenuItem(item.mTitle.c_str(), item.mShortcut.empty() ? nullptr : item.mShortcut.c_str(),
                                     item.mbChecked, item.mbEnabled))
                    chosen = item.mAction;
                if (!item.mTooltip.empty() && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
                    ImGui::SetTooltip("%s", item.mTooltip.c_str());
                if (!item.mCommand.empty())
                    QVUIMenuShortcutContextMenu(item.mCommand.c_str());
                break;
        }
        ImGui::PopID();
    }
}

// A menu of the bar drawn from the model: built when it opens, kept while it stays open.
struct ModelMenu {
    // Serves as the label on the bar, as the ImGui id, and as the name given to the recorder.
    const char* mpTitle;
    // Called with an empty menu, once per opening.
    QVUIMenuBuilder mpBuild;
    // Null while the menu is closed; DrawModelMenu keeps it so.
    std::unique_ptr<QVUIMenu> mpBuilt;
};

// Globals, because a model has to survive from one frame to the next while its menu is open. Their
// order here has no effect: the order on the bar is that of the calls in QVUIRenderMainMenu.
ModelMenu g_fileMenu{"File", BuildFileMenu, nullptr};
ModelMenu g_viewMenu{"View", BuildViewMenu, nullptr};
ModelMenu g_systemMenu{"System", BuildSystemMenu, nullptr};
ModelMenu g_inputMenu{"Input", BuildInputMenu, nullptr};
ModelMenu g_cheatMenu{"Cheat", BuildCheatMenu, nullptr};
ModelMenu g_debugMenu{"Debug", BuildDebugMenu, nullptr};
ModelMenu g_onlineMenu{"Online", BuildOnlineMenu, nullptr};
ModelMenu g_recordMenu{"Record", BuildRecordMenu, nullptr};
ModelMenu g_toolsMenu{"Tools", BuildToolsMenu, nullptr};
ModelMenu g_windowMenu{"Window", BuildWindowMenu, nullptr};
ModelMenu g_helpMenu{"Help", BuildHelpMenu, nullptr};

void DrawModelMenu(ModelMenu& menu, std::function<void()>& chosen) {
    if (!RecordedBeginMenu(menu.mpTitle)) {
        // Dropping the model on a closed frame is what makes the next opening build a fresh one.
        // If it were kept, checks and enabled states would stay as they were the first time.
        menu.mpBuilt.reset();
        return;
    }
    // True only in the first frame of an opening; later frames draw the same model, so items do
    // not move or change under the pointer.
    if (!menu.mpBuilt) {
        menu.mpBuilt = std::make_unique<QVUIMenu>();
        menu.mpBuild(*menu.mpBuilt);
    }
    DrawModel(*menu.mpBuilt, chosen);
    ImGui::EndMenu();
}

}  // namespace uimenus

void QVUIRenderMainMenu(SDL_Window* window, QVUIState& state) {
    using namespace uimenus;
    // Cleared first, so that a frame without a bar leaves a height of 0 and not that of the frame
    // before.
    g_menuBarHeight = 0;
    // Dialog results are handled even in frames where the bar itself is not drawn, since this
    // comes ahead of the early return.
    QVUIProcessDeferredMenuDialogs(window);
    QVUIProcessMenuToolDialogs();
    // Must precede the drawing: builders and actions reach the window and the state through
    // QVUIGetMenuWindow and QVUIMenuState.
    QVUISetMenuContext(window, &state);
    if (!ImGui::BeginMainMenuBar())
        return;
    // The bar is the current ImGui window only between begin and end, so its height has to be read
    // here.
    g_menuBarHeight = ImGui::GetWindowSize().y;
    // Stays empty if no item is clicked in this frame.
    std::function<void()> chosen;
    DrawModelMenu(g_fileMenu, chosen);
    DrawModelMenu(g_viewMenu, chosen);
    DrawModelMenu(g_systemMenu, chosen);
    DrawModelMenu(g_inputMenu, chosen);
    DrawModelMenu(g_cheatMenu, chosen);
    DrawModelMenu(g_debugMenu, chosen);
    DrawModelMenu(g_onlineMenu, chosen);
    DrawModelMenu(g_recordMenu, chosen);
    DrawModelMenu(g_toolsMenu, chosen);
    DrawModelMenu(g_windowMenu, chosen);
    DrawModelMenu(g_helpMenu, chosen);
    ImGui::EndMainMenuBar();
    // By now the ImGui menus are closed, so the action may alter settings, switch profiles or open
    // dialogs without disturbing a half-drawn bar.
    if (chosen)
        QVUIRunMenuAction(chosen);
}

namespace uimenus {

// The simulator serves only as a condition here; the menu builders fetch it for themselves.
// Without a backend the bar is still drawn, with a null window.
void HookMainMenu(QVSimulator* sim, QVUIState& state) {
    if (!sim)
        return;
    IDisplayBackend* backend = QVUIGetDisplayBackend();
    QVUIRenderMainMenu(backend ? backend->GetWindow() : nullptr, state);
}

void WindowRecordVideo() {
    IDisplayBackend* backend = QVUIGetDisplayBackend();
    QVUIRenderVideoRecordingDialog(backend ? backend->GetWindow() : nullptr);
}
// Adapts two calls that need neither argument to the hook's signature.
void HookAfterWindows(QVSimulator*, QVUIState&) {
    WindowRecordVideo();
    QVUIRenderMainDisplayTextSelection();
}
void WindowAudioOptions(QVSimulator*, QVUIState& state) { QVUIRenderAudioOptionsDialog(state); }
// Prefers the simulator it is given and falls back on the one from the settings. If both are null
// nothing is drawn and the show flag is left set, so the window appears once a simulator exists.
void WindowAdjustColors(QVSimulator* sim, QVUIState& state) {
    if (QVSimulator* s = sim ? sim : QVSettingsGetSimulator())
        QVUIRenderAdjustColors(*s, state);
}
void WindowDisplaySettings(QVSimulator* sim, QVUIState& state) {
    if (QVSimulator* s = sim ? sim : QVSettingsGetSimulator())
        QVUIRenderDisplaySettings(*s, state);
}
// Drops the two arguments, which the copy request does not need.
void HookPostRender(QVSimulator*, QVUIState&) { QVUIFrameEndCopyRequest(); }

void WindowAbout(QVSimulator*, QVUIState& state) { QVUIRenderAboutDialog(state); }
// With no simulator at all the flag is cleared, so the window counts as closed and does not come
// up by itself later. The tape editor, compatibility database, cheater and game library below do
// the same.
void WindowCassetteControl(QVSimulator* sim, QVUIState& state) {
    if (QVSimulator* s = sim ? sim : QVSettingsGetSimulator())
        QVUIRenderCassetteControl(*s, state, QVUIGetMenuWindow());
    else
        state.showCassetteControl = false;
}
void WindowTapeEditor(QVSimulator* sim, QVUIState& state) {
    if (QVSimulator* s = sim ? sim : QVSettingsGetSimulator())
        QVUIRenderTapeEditor(*s, state, QVUIGetMenuWindow());
    else
        state.showTapeEditor = false;
}
void WindowCartridgeMapper(QVSimulator*, QVUIState& state) { QVUIRenderCartridgeMapper(state); }
void WindowCompatDB(QVSimulator* sim, QVUIState& state) {
    if (QVSimulator* s = sim ? sim : QVSettingsGetSimulator())
        QVUIRenderCompatDB(*s, state);
    else
        state.showCompatDB = false;
}
void WindowCheater(QVSimulator* sim, QVUIState& state) {
    if (QVSimulator* s = sim ? sim : QVSettingsGetSimulator())
        QVUIRenderCheater(*s, state);
    else
        state.showCheater = false;
}
void WindowGameLibrary(QVSimulator* sim, QVUIState& state) {
    if (QVSimulator* s = sim ? sim : QVSettingsGetSimulator())
        QVUIRenderGameLibrary(*s, state, QVUIGetMenuWindow());
    else
        state.showGameLibrary = false;
}
void WindowChangeLog(QVSimulator*, QVUIState& state) { QVUIRenderChangeLogDialog(state); }
void WindowCommandLineHelp(QVSimulator*, QVUIState& state) { QVUIRenderCommandLineHelpDialog(state); }

}  // namespace uimenus

// Takes effect with the next item drawn; passing null stops the recording.
void QVUISetMenuItemRecorder(QVUIMenuItemRecorder recorder) {
    uimenus::g_pRecorder = recorder;
}

void QVUIInstallMenus() {
    using namespace uimenus;
    QVUIFrameHooks& hooks = QVUIGetFrameHooks();
    // Functions that already have the hook's signature are installed directly; the others go
    // through the small Hook functions above.
    hooks.mpCopyFramePending = QVUIFrameStartCopyPending;
    hooks.mpMainMenu = HookMainMenu;
    hooks.mpStatusOverlay = QVUIRenderStatusOverlay;
    hooks.mpAfterWindows = HookAfterWindows;
    hooks.mpPostRender = HookPostRender;
    hooks.mpSaveFrame = QVUIFrameSaveFramePending;
    // Places in the frame's fixed window order.
    QVUISetWindowRenderer(11, WindowAbout);
    QVUISetWindowRenderer(14, WindowCommandLineHelp);
    QVUISetWindowRenderer(15, WindowChangeLog);
    QVUISetWindowRenderer(16, QVUIRenderCompatWarning);
    QVUISetWindowRenderer(26, QVUIRenderRewindDialog);
    // The number gives the place, not the order of these calls: the cassette control, place 4, is
    // set after the tape editor, place 28.
    QVUISetWindowRenderer(8, WindowAudioOptions);
    QVUISetWindowRenderer(5, WindowAdjustColors);
    QVUISetWindowRenderer(6, WindowDisplaySettings);
    QVUISetWindowRenderer(28, WindowTapeEditor);
    QVUISetWindowRenderer(4, WindowCassetteControl);
    QVUISetWindowRenderer(7, WindowCartridgeMapper);
    QVUISetWindowRenderer(25, WindowCheater);
    QVUISetWindowRenderer(23, WindowCompatDB);
    QVUISetWindowRenderer(3, WindowGameLibrary);
}

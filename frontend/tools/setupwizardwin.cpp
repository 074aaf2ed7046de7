/*
 * Draws the setup wizard as one desktop window: a step list on the left, the current page on the
 * right and a row of buttons below. A frame first takes over folders picked since the last one,
 * then handles the window's close box and Escape, then draws the page named by
 * g_setupWiz.currentPage, and only after that asks for the neighbouring pages. The page functions
 * hold no state of their own: they read the live setting, show it, and pass a click on at once to
 * the Wiz_ operations or the options record. Every exit from inside the window runs Wiz_Finish,
 * which resets the shared state, so no page is drawn after it in that frame.
 */
#include <frontend/tools/setupwizardwin.h>

#include <base/text.h>
#include <base/settingsfile.h>
#include <chips/video/gtia.h>
#include <frontend/app/mainwindow.h>
#include <frontend/display/displaybackend.h>
#include <frontend/input/adaptiveinput.h>
#include <frontend/input/inputmanager.h>
#include <frontend/shell/uistateaccess.h>
#include <frontend/tools/setupwizard.h>
#include <frontend/ui/sysconfig/sysconfigpages.h>
#include <frontend/ui/uifonts.h>
#include <frontend/ui/uimain.h>
#include <frontend/ui/uirecord.h>
#include <frontend/ui/uishaderpresets.h>
#include <frontend/ui/uistate.h>
#include <machine/firmwaremanager.h>
#include <machine/options.h>
#include <machine/settings.h>
#include <machine/simulator.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include <imgui.h>

namespace setupwizardwin {

// One line of the step list. A step covers the page numbers mFirst to mLast inclusive, so several
// pages can share one label: pages 10 and 11 both light up "Setup firmware".
struct WizStep {
    int mFirst;
    int mLast;
    const char* mpLabel;
    bool mbHiddenInGamingMode;
};

// The ranges must stay apart and cover every page the wizard can reach. A page outside all of
// them, such as 7, would still be drawn, but no step would be marked as current.
constexpr WizStep kSteps[] = {
    {0, 0, "Welcome", false},          {1, 1, "Interface mode", false}, {2, 4, "Game Library", false},
    {5, 5, "Appearance", false},       {6, 6, "Screen Effects", true},  {10, 19, "Setup firmware", false},
    {20, 29, "Select system", false},  {30, 30, "Experience", false},   {35, 35, "Joystick", false},
    {40, 49, "Finish", false},
};

// Indexed by mThemeMode, so the order of the labels is the meaning of the stored value: 0 follows
// the system, 1 is light, 2 is dark.
constexpr const char* kThemeLabels[] = {"Use system setting", "Light", "Dark"};

// Judges the style by the background colour really in use rather than by the theme option, so it
// also works when the option follows the system. The three channels add up to between 0 and 3 and
// the middle is the limit: a background of 0.1 each gives 0.3 and counts as dark, 0.9 each gives
// 2.7 and counts as light.
bool IsDarkStyle() {
    const ImVec4& bg = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
    return bg.x + bg.y + bg.z < 1.5f;
}

// Yellow that reads well on a dark background would fade on a light one, so the light style gets a
// darker shade; OriginalRomColor does the same with green.
ImVec4 CurrentStepColor() { return IsDarkStyle() ? ImVec4(1.0f, 0.85f, 0.2f, 1.0f) : ImVec4(0.7f, 0.5f, 0.0f, 1.0f); }
ImVec4 OriginalRomColor() { return IsDarkStyle() ? ImVec4(0.3f, 1.0f, 0.3f, 1.0f) : ImVec4(0.0f, 0.5f, 0.0f, 1.0f); }
ImVec4 ScanningColor() { return ImVec4(0.45f, 0.65f, 0.9f, 1.0f); }

// The text goes through "%s" so that a percent sign in a page's wording is printed and not taken
// as a format.
void Wrapped(const char* text) { ImGui::TextWrapped("%s", text); }

void Spacing2() {
    ImGui::Spacing();
    ImGui::Spacing();
}

// Returns true on a click even when the button is already selected, so callers must cope with
// choosing the current value again. The result is kept in a local because the item is recorded
// under its label before returning.
bool Radio(const char* label, bool selected) {
    const bool pressed = ImGui::RadioButton(label, selected);
    QVUIRecordItemRect(label);
    return pressed;
}

bool Button(const char* label) {
    const bool pressed = ImGui::Button(label);
    QVUIRecordItemRect(label);
    return pressed;
}

// An option changed as every options page changes one: when the record now differs from the
// copy taken before, it is marked, its callbacks run, it is saved and written out, and the
// theme is applied.
void CommitOptions(const QVOptions& previous) {
    // Nothing to save when the record equals the copy, so the file write and the theme change
    // below are skipped.
    if (!QVSysConfigCommitOptions(previous))
        return;
    // A failed write is swallowed here: the new value stays in effect for this run and the theme
    // is still applied below.
    try {
        QVRegistryFlushToDisk();
    } catch (...) {
    }
    QVUIApplyTheme();
}

void PageWelcome() {
    Wrapped("Welcome to Quelvan!\n\nThis wizard will help you configure the emulator for the first time. To begin, "
            "click Next.\n\nIf you would like to skip the setup process, click Close to exit this wizard and start the "
            "emulator. All of the settings here can also be set up manually. You can also repeat the first time setup "
            "process via the Tools menu at any time.");
}

void PageMode(SDL_Window* window) {
    Wrapped("Choose your preferred interface mode.\n\nDesktop Mode provides a traditional menu bar with keyboard "
            "shortcuts, suitable for mouse and keyboard, software development and debugging.\n\nGaming Mode "
            "provides a simplified, controller-friendly interface with large buttons and gamepad navigation, "
            "suitable for gamepads and touch screens.");
    Spacing2();
    // Read before the first button is drawn. The second button asks for the mode again, so it
    // already shows a switch made by the first one in this frame.
    const bool desktop = QVUIGetMode() == kQVUIMode_Desktop;
    if (Radio("Desktop Mode", desktop))
        Wiz_ApplyMode(kQVUIMode_Desktop, window);
    ImGui::TextDisabled("  Menu bar, keyboard shortcuts, mouse-driven");
    if (Radio("Gaming Mode", QVUIGetMode() == kQVUIMode_Gaming))
        Wiz_ApplyMode(kQVUIMode_Gaming, window);
    ImGui::TextDisabled("  Large buttons, gamepad/touch navigation");
    ImGui::Spacing();
    Wrapped("You can switch between modes at any time from the View menu (Desktop) or the hamburger menu (Gaming).");
}

// Shows the library's folders and game count, and lets folders be added or removed. Without a
// library the list and the count are left out, while the text and the "Add Folder..." button
// remain.
void PageLibrary(SDL_Window* window) {
    if (QVUIIsGamingMode())
        Wrapped("Gaming Mode uses a Game Library as your home screen. Add folders containing your Atari game files "
                "(.atr, .xex, .car, .cas, etc.) to browse and play them.\n\nYou can also add more folders later from "
                "Settings > Game Library.");
    else
        Wrapped("Add folders containing your Atari game files (.atr, .xex, .car, .cas, etc.) to populate the Game "
                "Library.\n\nThe Game Library is optional in Desktop Mode \xE2\x80\x94 you can also boot individual "
                "files via File > Boot Image.... When populated, the library is browsable from View > Game Library "
                "and shared with Gaming Mode.");
    ImGui::Spacing();

    if (IQVWizGameLibrary* library = QVWizGetGameLibrary()) {
        // Finished results are taken over before the folders and the count are read, so the
        // figures drawn below already include them.
        if (library->IsScanFinished())
            library->ConsumeScanResults();
        // A copy of the list, which stays unchanged while the table is drawn whatever happens to
        // the library.
        const std::vector<QVWizLibrarySource> sources = library->GetSources();
        if (!sources.empty() &&
            ImGui::BeginTable("LibSources", 2, ImGuiTableFlags_RowBg | ImGuiTableFlags_Borders)) {
            ImGui::TableSetupColumn("Folder", ImGuiTableColumnFlags_WidthStretch);
            // The empty heading leaves the column of "Remove" buttons untitled; it has a fixed
            // width, so the folder column gets the rest.
            ImGui::TableSetupColumn("", ImGuiTableColumnFlags_WidthFixed, 60.0f);
            ImGui::TableHeadersRow();
            // Remembers the row to remove until the table is finished; -1 means no button was
            // pressed.
            int removed = -1;
            for (size_t i = 0; i < sources.size(); ++i) {
                ImGui::TableNextRow();
                ImGui::TableNextColumn();
                const KQStringA path = KQTextWToU8(sources[i].mPath.c_str(), (int)sources[i].mPath.size());
                // Printed unformatted, since a folder name may contain percent signs.
                ImGui::TextUnformatted(path.c_str());
                ImGui::TableNextColumn();
                char label[32];
                // ImGui shows only the part before "##" but builds the item's identity from the
                // whole string. Rows 0 and 1 become "Remove##ls0" and "Remove##ls1", both reading
                // "Remove", and a click reaches the right row.
                snprintf(label, sizeof label, "Remove##ls%d", (int)i);
                if (ImGui::SmallButton(label))
                    removed = (int)i;
                QVUIRecordItemRect(label);
            }
            ImGui::EndTable();
            // The shortened list replaces the library's whole list, is saved and then written to
            // disk. The local copy still holds the removed folder, so the row disappears in the
            // next frame.
            if (removed >= 0) {
                std::vector<QVWizLibrarySource> kept = sources;
                kept.erase(kept.begin() + removed);
                library->SetSources(kept);
                library->SaveSettingsToRegistry();
                // If the write fails, the folder is still gone from the running library.
                try {
                    QVRegistryFlushToDisk();
                } catch (...) {
                }
            }
        }
        // While a scan runs, its running tally is shown in place of the library's total. With no
        // scan and no folders there is no line at all.
        if (library->IsScanRunning()) {
            ImGui::TextColored(ScanningColor(), "Scanning... %d games found", (int)library->GetScanGamesFound());
        } else if (!sources.empty()) {
            const uint32 games = library->GetGameCount();
            ImGui::Text("%d game%s in your library.", (int)games, games == 1 ? "" : "s");
        }
    }
    ImGui::Spacing();
    // Only opens the chooser. The picked folder arrives through the callback and is added by
    // Wiz_PumpAsync at the start of a later frame.
    if (Button("Add Folder..."))
        Wiz_TriggerLibFolderPicker(window);
    ImGui::TextDisabled("If you don't have game files yet, skip this step.");
}

void PageAppearance() {
    Wrapped("Choose a visual theme for the user interface. Changes take effect immediately so you can preview each "
            "option.");
    Spacing2();
    // A stored value of 3 or more has no label, so it is shown as 0, "Use system setting". The
    // option itself is not touched until the user picks an entry.
    int theme = g_QVOptions.mThemeMode < 3 ? (int)g_QVOptions.mThemeMode : 0;
    if (QVUIRecordedCombo("Theme", theme, kThemeLabels, 3)) {
        // The copy must be taken before the option is changed, because CommitOptions finds out
        // what changed by comparing against it.
        const QVOptions previous = g_QVOptions;
        g_QVOptions.mThemeMode = (uint8)theme;
        CommitOptions(previous);
    }
    // The option is a fraction and the slider works in whole percent, so 0.85 shows as 85 and is
    // stored again as 85 / 100. Rounding keeps a product just below a whole number from showing
    // one percent too low.
    int opacity = (int)std::lround(g_QVOptions.mWindowOpacity * 100.0f);
    // Taken before the sliders and passed on when each is recorded; nothing in between changes the
    // item width, so one value serves both.
    const float width = ImGui::CalcItemWidth();
    // The slider reports each change during a drag, so the opacity is committed, saved and visible
    // while the user is still moving it.
    if (ImGui::SliderInt("Window opacity (%)", &opacity, 20, 100, "%d")) {
        const QVOptions previous = g_QVOptions;
        g_QVOptions.mWindowOpacity = (float)opacity / 100.0f;
        CommitOptions(previous);
    }
    QVUIRecordItemRect("Window opacity (%)", width);
    // The font size does not go through the options record: the font code is asked for it and told
    // the new one directly.
    int points = QVUIFontsGetUISize();
    if (ImGui::SliderInt("UI font size (pt)", &points, 8, 32, "%d pt"))
        QVUIFontsSetUISize(points);
    QVUIRecordItemRect("UI font size (pt)", width);
    ImGui::TextDisabled("  Affects menus, dialogs, and all UI text.");
    Spacing2();
    Wrapped("These settings can be changed later from Configure System > Emulator > UI (theme, opacity) and "
            "Configure System > Emulator > Fonts (font size).");
}

// Mode 0 is no effects, 1 the built-in ones and 2 a loaded shader preset. The page offers only the
// first two and treats 2 as a variant of the second.
void PageScreenFX(QVUIState& state) {
    Wrapped("Choose whether to apply Quelvan's built-in CRT-style screen effects (scanlines, bloom, distortion, "
            "mask, vignette) to the emulated display.  Changes take effect immediately so you can preview each "
            "option.");
    Wrapped("You can fine-tune individual effects later from View > Adjust Screen Effects, and load external "
            "librashader presets from View > Screen Effects.");
    Spacing2();
    IDisplayBackend* backend = QVUIGetDisplayBackend();
    // A preset may have been loaded elsewhere, so the mode is brought into line with the display
    // back end before the buttons are drawn.
    if (backend && backend->HasShaderPreset())
        state.screenEffectsMode = 2;
    if (Radio("None", state.screenEffectsMode == 0)) {
        // The preset has to be unloaded along with the mode change. If it stayed loaded, the check
        // above would set the mode back to 2 in the next frame.
        QVUIShaderPresetsClear(backend);
        state.screenEffectsMode = 0;
    }
    ImGui::TextDisabled("  Raw emulator output, no post-processing.");
    // Selected for mode 2 as well, yet still worth clicking then: the click unloads the preset and
    // takes the mode from 2 to 1, which also removes the note below.
    if (Radio("Basic Shaders", state.screenEffectsMode != 0)) {
        QVUIShaderPresetsClear(backend);
        state.screenEffectsMode = 1;
    }
    ImGui::TextDisabled("  Built-in scanlines, bloom, distortion, mask, vignette.");
    if (state.screenEffectsMode == 2) {
        ImGui::Spacing();
        Wrapped("Note: a librashader preset is currently active. Choosing None or Basic Shaders here will unload it.");
    }
}

// The table shows which image the firmware manager would pick for each ROM type right now, so a
// successful scan shows up here without further steps.
void PageFirmware(QVSimulator& sim, SDL_Window* window) {
    Wrapped("Quelvan ships with built-in replacements (\"QuelvanOS\") for every standard ROM, so the emulator works "
            "fine without any original ROM image. If you do have original ROMs, loading them improves "
            "compatibility with a small number of timing-sensitive titles.\n\nIf you don't have ROM images or don't "
            "want to set them up now, just click Next \xE2\x80\x94 the built-in firmware will be used.");
    Spacing2();
    static constexpr struct {
        const char* mpLabel;
        QVFirmwareType mType;
    } kRows[] = {
        {"800 OS (OS-B)", kQVFirmwareType_Kernel800_OSB},
        {"XL/XE OS", kQVFirmwareType_KernelXL},
        {"BASIC", kQVFirmwareType_Basic},
        {"5200 OS", kQVFirmwareType_Kernel5200},
    };
    QVFirmwareManager* manager = sim.GetFirmwareManager();
    if (ImGui::BeginTable("FWStatus", 2, ImGuiTableFlags_RowBg | ImGuiTableFlags_Borders)) {
        ImGui::TableSetupColumn("ROM Image");
        ImGui::TableSetupColumn("Status");
        ImGui::TableHeadersRow();
        for (const auto& row : kRows) {
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ImGui::TextUnformatted(row.mpLabel);
            ImGui::TableNextColumn();
            // Without a manager the id is 0, which falls below the limit and reads as built-in.
            // Ids up to 0xFFFF are built-in, 0x10000 and above are the user's own.
            const uint64 id = manager ? manager->GetCompatibleFirmware(row.mType) : 0;
            if (id < kWizFirstUserFirmwareId)
                ImGui::TextDisabled("Built-in (Quelvan)");
            else
                ImGui::TextColored(OriginalRomColor(), "Original ROM");
        }
        ImGui::EndTable();
    }
    ImGui::Spacing();
    if (Button("Scan for firmware..."))
        Wiz_TriggerFirmwareScan(window);
    // The result line stays empty until a scan has run, and Wiz_Finish clears it again with the
    // rest of the state.
    if (!g_setupWiz.scanMessage.empty()) {
        ImGui::SameLine();
        ImGui::TextUnformatted(g_setupWiz.scanMessage.c_str());
    }
}

void PageFirmwareDone() {
    Wrapped("ROM image setup is complete.\n\nIf you want to set up more firmware ROM images in the future, this can "
            "be done through the menu option System > Firmware Images.");
}

void PageSystem(QVSimulator& sim) {
    Wrapped("Select the type of system to emulate. This can be changed later from the System menu.\n\nBoth options "
            "work without original ROMs \xE2\x80\x94 Quelvan ships with its own built-in firmware (\"QuelvanOS\") "
            "covering both XL/XE and the 5200.");
    Spacing2();
    // Read once for both buttons, so exactly one of them is selected in any frame. A change made
    // by a click shows in the next frame.
    const bool is5200 = sim.GetHardwareMode() == kQVHardwareMode_5200;
    if (Radio("Computer (XL/XE)", !is5200))
        Wiz_ChooseSystem(sim, false);
    if (Radio("Atari 5200", is5200))
        Wiz_ChooseSystem(sim, true);
}

void PageVideoStandard(QVSimulator& sim) {
    Wrapped("Select the video standard. NTSC (60Hz) is the North American standard. PAL (50Hz) is the European "
            "standard.\n\nThis affects timing and color palette. Most software is designed for NTSC.");
    Spacing2();
    // The choice is between refresh rates rather than exact standards, so a machine set to PAL60
    // appears under "NTSC (60 Hz)".
    const bool hz60 = Wiz_Is60Hz(sim);
    if (Radio("NTSC (60 Hz)", hz60))
        Wiz_ChooseVideoStandard(sim, true);
    if (Radio("PAL (50 Hz)", !hz60))
        Wiz_ChooseVideoStandard(sim, false);
}

void PageExperience(QVSimulator& sim) {
    Wrapped("Select the emulation experience level.\n\nAuthentic mode enables hardware artifacting, accurate disk "
            "timing, and drive sounds for a more realistic experience.\n\nConvenient mode enables SIO patches for "
            "fast loading and disables hardware artifacts for a cleaner experience.");
    Spacing2();
    // Artifacting alone decides which button is selected. A machine with artifacting on and SIO
    // patches on, a mix of both sets, therefore shows as Authentic.
    const bool authentic = Wiz_IsAuthentic(sim);
    if (Radio("Authentic", authentic))
        Wiz_ChooseExperience(sim, true);
    if (Radio("Convenient", !authentic))
        Wiz_ChooseExperience(sim, false);
}

// Two pages in one: with adaptive input on it only explains what drives port 1, with it off it
// lists the maps to choose from.
void PageJoystick(QVSimulator& sim) {
    // The simulator hands out a more general type; when the cast fails the page says so and stops,
    // as everything below needs the manager.
    QVInputManager* manager = dynamic_cast<QVInputManager*>(sim.GetInputManager());
    if (!manager) {
        ImGui::TextDisabled("Input manager unavailable.");
        return;
    }
    const bool is5200 = sim.GetHardwareMode() == kQVHardwareMode_5200;
    // The value from before the checkbox decides what the rest of the page shows, so ticking the
    // box changes the text below it one frame later.
    const bool adaptive = QVAdaptiveInput::IsEnabled();
    bool checked = adaptive;
    if (ImGui::Checkbox("Adaptive input (recommended)", &checked))
        QVAdaptiveInput::SetEnabled(checked);
    QVUIRecordItemRect("Adaptive input (recommended)");
    ImGui::SameLine();
    ImGui::TextDisabled("(?)");
    if (ImGui::IsItemHovered()) {
        ImGui::BeginTooltip();
        ImGui::PushTextWrapPos(ImGui::GetFontSize() * 35.0f);
        ImGui::TextUnformatted("On (default): keyboard arrows / numpad / any connected gamepad / on-screen joypad in "
                               "Gaming Mode all drive port 1 simultaneously.\n\nOff: lock port 1 to a single source "
                               "you pick below.");
        ImGui::PopTextWrapPos();
        ImGui::EndTooltip();
    }
    ImGui::Spacing();
    if (adaptive) {
        if (is5200)
            Wrapped("Controls are auto-configured.  Whatever input source you have connected \xE2\x80\x94 keyboard or "
                    "gamepad \xE2\x80\x94 drives the 5200 controller on port 1.\n\nYou can change this any time from "
                    "the Input > Port 1 menu, and define your own mappings under Input > Input Mappings.");
        else
            Wrapped("Controls are auto-configured.  Keyboard arrows, numpad, any connected gamepad, and the on-screen "
                    "joypad in Gaming Mode all drive joystick port 1 at the same time.\n\nYou can change this any "
                    "time from the Input > Port 1 menu, and define your own mappings under Input > Input Mappings.");
        // Leaves before the maps are gathered, so no default map is activated while adaptive input
        // is on.
        return;
    }
    if (is5200)
        Wrapped("Pick the input mapping for 5200 controller port 1. The keyboard-to-5200-Controller map is "
                "preselected as a sensible default.\n\nYou can change this any time from the Input > Port 1 menu, "
                "and define your own mappings under Input > Input Mappings.");
    else
        Wrapped("Pick the input mapping for joystick port 1. \"Arrow Keys -> Joystick (port 1)\" is preselected as a "
                "sensible default \xE2\x80\x94 most Atari games use port 1 and the keyboard arrow keys feel natural "
                "for movement.\n\nYou can change this any time from the Input > Port 1 menu, and define your own "
                "mappings under Input > Input Mappings.");
    ImGui::Spacing();
    std::vector<WizPortMapEntry> list;
    // Gathered anew each frame, so the active marks follow the input manager. Index 0 is
    // controller port 1.
    Wiz_GatherPortMaps(*manager, 0, list);
    // The default is set up once per run of the wizard. Without the flag, choosing "None" would be
    // undone in the next frame, because an empty selection is just what the seeding fills in.
    if (!g_setupWiz.port1MapSeeded) {
        Wiz_SeedDefaultPort1Map(*manager, list);
        g_setupWiz.port1MapSeeded = true;
    }
    // Counted after the seeding, which marks the entry it activates, so "None" is not shown as
    // selected in the frame where the default is set.
    bool anyActive = false;
    for (const WizPortMapEntry& entry : list)
        anyActive = anyActive || entry.active;
    if (Radio("None", !anyActive))
        Wiz_ActivatePortMap(*manager, list, nullptr);
    for (size_t i = 0; i < list.size(); ++i) {
        // Two maps may have the same name; the row number keeps their buttons apart for ImGui.
        ImGui::PushID((int)i);
        if (Radio(list[i].name.c_str(), list[i].active))
            Wiz_ActivatePortMap(*manager, list, list[i].map);
        ImGui::PopID();
    }
}

// The console flag comes from the page number, not from the machine: page 40 passes false and page
// 41 true. The interface mode then picks one of two texts for each.
void PageFinish(bool console) {
    const bool gaming = QVUIIsGamingMode();
    if (!console && gaming)
        Wrapped("Setup is now complete.\n\nClick Finish to enter Gaming Mode. The Game Library will be your home "
                "screen \xE2\x80\x94 browse and launch your Atari games from there.\n\nYou can add or remove game "
                "folders at any time from Settings > Game Library.\n\nTo repeat this process, switch to Desktop Mode "
                "and choose Tools > First Time Setup...");
    else if (!console)
        Wrapped("Setup is now complete.\n\nClick Finish to exit and power up the emulated computer. You can then use "
                "the File > Boot Image... menu option to boot a disk, cartridge, or cassette tape image, or start a "
                "program.\n\nIf you want to repeat this process in the future, the setup wizard can be restarted via "
                "the Tools menu.");
    else if (gaming)
        Wrapped("Setup is now complete.\n\nClick Finish to enter Gaming Mode. The 5200 needs a cartridge to work "
                "\xE2\x80\x94 use \"Boot Game\" in the Game Library to attach and start a cartridge image.\n\nTo "
                "repeat this process, switch to Desktop Mode and choose Tools > First Time Setup...");
    else
        Wrapped("Setup is now complete.\n\nClick Finish to exit and power up the emulated console. The 5200 needs a "
                "cartridge to work, so select File > Boot Image... to attach and start a cartridge image.\n\nYou will "
                "probably want to check your controller settings. The default setup binds F2-F4, the digit key row, "
                "arrow keys, and Ctrl/Shift to joystick 1. Alternate bindings can be selected from the Input menu or "
                "new ones can be defined in Input > Input Mappings.\n\nIf you want to repeat this process in the "
                "future, choose Tools > First Time Setup... from the menu.");
}

// Draws the body of the current page inside the content area. A number without a page leaves the
// area empty, and the button row still works.
void RenderPage(QVSimulator& sim, QVUIState& state, SDL_Window* window) {
    switch (g_setupWiz.currentPage) {
        case kWizPage_Welcome:
            PageWelcome();
            break;
        case kWizPage_Mode:
            PageMode(window);
            break;
        case kWizPage_Library:
            PageLibrary(window);
            break;
        case kWizPage_Appearance:
            PageAppearance();
            break;
        case kWizPage_ScreenFX:
            PageScreenFX(state);
            break;
        case kWizPage_Firmware:
            PageFirmware(sim, window);
            break;
        case kWizPage_FirmwareDone:
            PageFirmwareDone();
            break;
        case kWizPage_System:
            PageSystem(sim);
            break;
        case kWizPage_VideoStandard:
            PageVideoStandard(sim);
            break;
        case kWizPage_Experience:
            PageExperience(sim);
            break;
        case kWizPage_Joystick:
            PageJoystick(sim);
            break;
        case kWizPage_FinishComputer:
            PageFinish(false);
            break;
        case kWizPage_Finish5200:
            PageFinish(true);
            break;
        default:
            break;
    }
}

}  // namespace setupwizardwin

using namespace setupwizardwin;

void QVUIRenderSetupWizard(QVSimulator& sim, QVUIState& state, SDL_Window* window) {
    // Comes before every early return, so a picked folder is taken over even in a frame where the
    // window turns out to be hidden or closed.
    Wiz_PumpAsync();

    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    // Size and position are set only when the window appears, so the user can move and resize it
    // afterwards. The 0.5 pivot puts its centre on the given point: in a 1280 by 720 viewport at
    // the origin that is 640, 360, and the top left corner lands at 330, 120.
    ImGui::SetNextWindowSize(ImVec2(620.0f, 480.0f), ImGuiCond_Appearing);
    ImGui::SetNextWindowPos(ImVec2(viewport->Pos.x + viewport->Size.x * 0.5f, viewport->Pos.y + viewport->Size.y * 0.5f),
                            ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    // Begin clears this copy when the close box is clicked. The flag in the state is left to
    // Wiz_Finish, so closing does the full clean-up and does not merely hide the window.
    bool open = state.showSetupWizard;
    const bool visible =
        ImGui::Begin("First Time Setup", &open, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings);
    if (!open) {
        Wiz_Finish(sim, state, window);
        // ImGui needs an End for every Begin, even when Begin returned false, so each early return
        // below has its own.
        ImGui::End();
        return;
    }
    if (!visible) {
        ImGui::End();
        return;
    }
    // The step list and the page are child windows and take the focus when clicked, so they are
    // included; otherwise Escape would stop working after a click on the page.
    if (ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows) &&
        ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), true)) {
        Wiz_Finish(sim, state, window);
        ImGui::End();
        return;
    }

    const bool gaming = QVUIIsGamingMode();
    // The negative height leaves 40 pixels at the bottom for the separator and the buttons; the
    // content area beside it uses the same value so that both end level.
    ImGui::BeginChild("WizSteps", ImVec2(140.0f, -40.0f), true);
    // A step is current when the page lies in its range: on page 21, "Select system" with 20 to 29
    // is coloured and gets the bullet. Steps are labels only and cannot be clicked.
    for (const WizStep& step : kSteps) {
        if (gaming && step.mbHiddenInGamingMode)
            continue;
        if (g_setupWiz.currentPage >= step.mFirst && g_setupWiz.currentPage <= step.mLast) {
            ImGui::PushStyleColor(ImGuiCol_Text, CurrentStepColor());
            ImGui::Bullet();
            ImGui::TextUnformatted(step.mpLabel);
            ImGui::PopStyleColor();
        } else {
            ImGui::TextUnformatted(step.mpLabel);
        }
    }
    ImGui::EndChild();
    ImGui::SameLine();
    ImGui::BeginChild("WizContent", ImVec2(0.0f, -40.0f), false);
    RenderPage(sim, state, window);
    ImGui::EndChild();

    ImGui::Separator();
    // Worked out after the page was drawn, so a choice made there in this frame, such as switching
    // to the 5200, already counts for where the buttons lead.
    const int prev = Wiz_GetPrevPage(g_setupWiz.currentPage);
    // With no page before this one the button is greyed out and cannot be pressed, which keeps -1
    // from ever being stored as the current page.
    ImGui::BeginDisabled(prev < 0);
    if (Button("< Prev"))
        g_setupWiz.currentPage = prev;
    ImGui::EndDisabled();
    ImGui::SameLine();
    // Uses the page number as it stands after "< Prev", so stepping back from a finish page
    // already brings "Next >" in the same frame.
    const int next = Wiz_GetNextPage(g_setupWiz.currentPage);
    bool finished = false;
    if (next < 0) {
        if (Button("Finish")) {
            Wiz_Finish(sim, state, window);
            finished = true;
        }
    } else if (Button("Next >")) {
        // Going back does not clear this mark. Wiz_Finish needs it, together with a changed
        // machine, before it reloads the ROMs and cold-resets; closing straight from the first
        // page of a fresh run leaves the machine running as it was.
        g_setupWiz.nextPressed = true;
        g_setupWiz.currentPage = next;
    }
    // After Finish the state is already reset, so "Close" is left out for this frame and
    // Wiz_Finish cannot run twice.
    if (!finished) {
        ImGui::SameLine();
        if (Button("Close"))
            Wiz_Finish(sim, state, window);
    }
    ImGui::End();
}

// Hooks the wizard into the window list; call it before the window is to be shown. Without a
// simulator there is nothing to set up, so the request to show the window is withdrawn instead of
// staying pending.
void QVUIRegisterSetupWizardWindow() {
    QVUISetWindowRenderer(20, [](QVSimulator* sim, QVUIState& state) {
        if (sim)
            QVUIRenderSetupWizard(*sim, state, g_pWindow);
        else
            state.showSetupWizard = false;
    });
}

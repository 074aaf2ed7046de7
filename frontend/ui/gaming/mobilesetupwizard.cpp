/*
 * Draws the setup wizard for touch, one page per frame, chosen by the page number in g_setupWiz.
 * RenderMobileSetupWizard calls Wiz_PumpAsync, paints the header, hands the middle to Body and
 * builds the footer last, so that the next and previous page are asked for after the body's
 * choices have run. Body reads the online lock once and passes it to the pages that change the
 * machine. The pages hold no state: they read the current settings each frame and act when a
 * widget reports a tap. Small wrappers draw a widget and record its rectangle under a label.
 */
#include "mobilesetupwizard.h"

#include <frontend/input/adaptiveinput.h>
#include <frontend/input/inputmanager.h>
#include <frontend/tools/setupwizard.h>
#include <frontend/ui/gaming/effects.h>
#include <frontend/ui/gaming/filebrowser.h>
#include <frontend/ui/gaming/mobileabout.h>
#include <frontend/ui/gaming/mobileui.h>
#include <frontend/ui/gaming/touchwidgets.h>
#include <frontend/ui/sysconfig/sysconfigpages.h>
#include <frontend/ui/uimachine.h>
#include <frontend/ui/uimain.h>
#include <frontend/ui/uirecord.h>
#include <frontend/ui/uistate.h>

#include <base/settingsfile.h>
#include <base/text.h>
#include <machine/firmware.h>
#include <machine/firmwaremanager.h>
#include <machine/options.h>
#include <machine/simulator.h>

#include <imgui.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace mobilesetupwizard {

// The window has no background of its own because RenderMobileSetupWizard fills the whole display
// first. Its place and size are set anew each frame from the insets, so ImGui is told not to store
// them.
constexpr ImGuiWindowFlags kScreenFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                          ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                                          ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoSavedSettings;

constexpr const char* kMachineLockedNote = "Machine choices are locked while an online session is running.";

struct FirmwareRow {
    const char* mpName;
    QVFirmwareType mType;
};
constexpr FirmwareRow kFirmware[] = {
    {"800 OS (OS-B)", kQVFirmwareType_Kernel800_OSB},
    {"XL/XE OS", kQVFirmwareType_KernelXL},
    {"BASIC", kQVFirmwareType_Basic},
    {"5200 OS", kQVFirmwareType_Kernel5200},
};

// In this list and the next the position is the stored value: theme 1 is "Light" and preset 2 is
// "Quality". Reordering or inserting a label changes what saved settings mean.
constexpr const char* kThemes[] = {"System", "Light", "Dark"};
constexpr const char* kPresets[] = {"Efficient", "Balanced", "Quality"};

float S() { return QVMobileUI_GetContentScale(); }
void Spacer(float h) { ImGui::Dummy(ImVec2(0, h)); }
ImVec4 Colour(QVMobileColor c) { return ImGui::ColorConvertU32ToFloat4(QVMobileColorU32(c)); }

// The text goes through "%s" so that a percent sign in it is printed and not read as a format. The
// record call names no widget: it must come straight after the item it describes.
void Wrapped(const char* text) {
    ImGui::TextWrapped("%s", text);
    QVUIRecordItemRect(text);
}

void Muted(const char* text) {
    QVTouchMutedText(text);
    QVUIRecordItemRect(text);
}

void Coloured(QVMobileColor colour, const char* text) {
    ImGui::PushStyleColor(ImGuiCol_Text, Colour(colour));
    ImGui::TextWrapped("%s", text);
    ImGui::PopStyleColor();
    QVUIRecordItemRect(text);
}

bool Button(const char* label, const ImVec2& size, QVTouchButtonStyle style) {
    const bool pressed = QVTouchButton(label, size, style);
    QVUIRecordItemRect(label);
    return pressed;
}

// A list row; the recorded label marks the selected one with " *".
bool Item(const char* title, const char* subtitle, bool selected) {
    const bool tapped = QVTouchListItem(title, subtitle, selected, false);
    // A selected "PAL (50 Hz)" is recorded as "PAL (50 Hz) *". The joined string is a temporary
    // that lives until the record call returns.
    QVUIRecordItemRect(selected ? (std::string(title) + " *").c_str() : title);
    return tapped;
}

bool SessionEngaged() {
    IQVUIMachine* machine = QVUIGetMachine();
    return machine && machine->IsNetplaySessionEngaged();
}

bool Is5200(QVSimulator& sim) { return sim.GetHardwareMode() == kQVHardwareMode_5200; }

// Writes the settings out at once and swallows what the write throws. It runs in the middle of a
// frame, where an exception leaving the page would skip the ImGui End and Pop calls still due.
// After a failure the setting stays changed in memory.
void FlushSettings() {
    try {
        QVRegistryFlushToDisk();
    } catch (...) {
    }
}

// The library's sources with one more folder; a folder that is already one is added again.
void AddFolderSource(const KQStringW& folder) {
    // This function is handed to the folder picker as its callback, so the library is looked up
    // afresh here. If there is none, the folder is dropped.
    IQVWizGameLibrary* library = QVWizGetGameLibrary();
    if (!library)
        return;
    // A local copy, which the library learns of through SetSources. The scan starts after that, so
    // that it covers the added folder, and the flush comes last to include what
    // SaveSettingsToRegistry wrote.
    std::vector<QVWizLibrarySource> sources = library->GetSources();
    QVWizLibrarySource source;
    source.mPath = folder;
    sources.push_back(source);
    library->SetSources(sources);
    library->SaveSettingsToRegistry();
    library->StartScan();
    FlushSettings();
}

void WizMobile_Welcome() {
    // The three escaped bytes are a dash in UTF-8. A hex escape swallows the hex digits that
    // follow it directly, so the space before "every" is needed: without it the "e" would join the
    // last byte.
    Wrapped("Welcome to Quelvan!\n\nThis wizard helps you set up the emulator.  Tap Next to begin, or Close to skip "
            "\xE2\x80\x94 every option here can also be configured later from the hamburger menu.");
}

void WizMobile_InterfaceMode(SDL_Window* window) {
    const float s = S();
    Wrapped("Choose your preferred interface mode.  You can switch any time from the View menu (Desktop) or the "
            "hamburger menu (Gaming).");
    Spacer(8 * s);
    if (Item("Desktop Mode", "Menu bar, keyboard shortcuts, mouse-driven", QVUIGetMode() == kQVUIMode_Desktop))
        Wiz_ApplyMode(kQVUIMode_Desktop, window);
    Spacer(8 * s);
    if (Item("Gaming Mode", "Large buttons, gamepad/touch navigation", QVUIGetMode() == kQVUIMode_Gaming))
        Wiz_ApplyMode(kQVUIMode_Gaming, window);
}

void WizMobile_GameLibrary(QVMobileUIState& mobile) {
    const float s = S();
    Wrapped("Gaming Mode uses a Game Library as your home screen.  Add folders containing your Atari game files "
            "(.atr, .xex, .car, .cas, etc.) to browse and play them.");
    Spacer(8 * s);
    if (IQVWizGameLibrary* library = QVWizGetGameLibrary()) {
        if (library->IsScanFinished())
            library->ConsumeScanResults();
        std::vector<QVWizLibrarySource> sources = library->GetSources();
        QVTouchSection("Game Folders");
        const float lineH = ImGui::GetTextLineHeight();
        for (size_t i = 0; i < sources.size(); ++i) {
            // Archives and single files are sources too but get no row. The loop still counts
            // them, so i stays the position in the full list: with a folder, a file and a folder,
            // the second row removes entry 2.
            if (sources[i].mbArchive || sources[i].mbFile)
                continue;
            const KQStringA path = KQTextWToU8(sources[i].mPath.c_str(), (int)sources[i].mPath.size());
            const ImVec2 row = ImGui::GetCursorScreenPos();
            const float width = ImGui::GetContentRegionAvail().x;
            ImGui::PushID((int)i);
            ImGui::SetCursorScreenPos(ImVec2(row.x, row.y + (44 * s - lineH) * 0.5f));
            // A long path is cut 44 units before the right edge. The 32 unit button begins 40
            // units from that edge, which leaves 4 units between them and 8 after the button.
            ImGui::PushClipRect(row, ImVec2(row.x + width - 44 * s, row.y + 44 * s), true);
            ImGui::TextUnformatted(path.c_str());
            ImGui::PopClipRect();
            QVUIRecordItemRect(path.c_str());
            ImGui::SetCursorScreenPos(ImVec2(row.x + width - 40 * s, row.y + (44 * s - 32 * s) * 0.5f));
            const bool remove = QVTouchButton("X##rm", ImVec2(32 * s, 32 * s), kQVTouchButtonStyle_TextOnly);
            QVUIRecordItemRect(("X " + std::string(path.c_str())).c_str());
            ImGui::PopID();
            // The text and the button were placed by hand. Going back to the row's start and
            // adding one dummy of the full row size gives the layout a row of fixed height,
            // whatever they measured.
            ImGui::SetCursorScreenPos(row);
            ImGui::Dummy(ImVec2(width, 44 * s));
            // Handled once the row is complete, with the ID popped and the layout moved on. The
            // erase shifts the later entries, so the loop stops here and the rows below the
            // removed one return in the next frame.
            if (remove) {
                sources.erase(sources.begin() + (std::ptrdiff_t)i);
                library->SetSources(sources);
                library->SaveSettingsToRegistry();
                library->StartScan();
                FlushSettings();
                break;
            }
        }
        char status[96];
        if (library->IsScanRunning()) {
            snprintf(status, sizeof status, "Scanning... %d games found", (int)library->GetScanGamesFound());
            Coloured(QVMobileGetPalette().accent, status);
        } else if (!sources.empty()) {
            const uint32 games = library->GetGameCount();
            snprintf(status, sizeof status, "%d game%s in your library.", (int)games, games == 1 ? "" : "s");
            Wrapped(status);
        }
        Spacer(8 * s);
    }
    // Stands outside the library check, so it is there without a library too; AddFolderSource then
    // does nothing.
    if (Button("+ Add Folder", ImVec2(-1, 48 * s), kQVTouchButtonStyle_Accent))
        QVFileBrowser_OpenFolderPicker(mobile, &AddFolderSource, kQVMobileScreen_SetupWizard);
}

void WizMobile_Appearance(QVMobileUIState& mobile) {
    const float s = S();
    Wrapped("Customize the look of Gaming Mode.  Changes apply immediately and are saved to disk so a process kill "
            "won't lose them.");
    Spacer(8 * s);
    QVTouchSection("Theme");
    // A stored mode outside the three labels is shown as System. The option itself keeps its value
    // until the user picks a theme.
    int theme = g_QVOptions.mThemeMode < 3 ? (int)g_QVOptions.mThemeMode : 0;
    const bool themeChanged = QVTouchSegmented("Theme", &theme, kThemes, 3);
    QVUIRecordItemRect("Theme");
    if (themeChanged) {
        // The commit gets the options as they were, so this copy has to be taken before the
        // change. Only after it succeeds are the settings flushed and the theme applied.
        const QVOptions previous = g_QVOptions;
        g_QVOptions.mThemeMode = (uint8)theme;
        if (QVSysConfigCommitOptions(previous)) {
            FlushSettings();
            QVUIApplyTheme();
        }
    }
    Muted("System follows your device's dark/light preference.");
    QVTouchSection("Performance preset");
    int preset = (int)mobile.performancePreset;
    const bool presetChanged = QVTouchSegmented("Preset", &preset, kPresets, 3);
    QVUIRecordItemRect("Preset");
    if (presetChanged) {
        mobile.performancePreset = (uint32)preset;
        QVMobileUI_SaveConfig(mobile);
        QVMobileUI_ApplyPerformancePreset(mobile);
    }
    if (mobile.performancePreset == 3)
        Coloured(QVMobileGetPalette().warning, "Custom \xE2\x80\x94 pick a preset above to revert to bundled defaults.");
    Muted("Bundles screen effects (scanlines, bloom, distortion) and the display filter so you don't have to tune "
          "each one.  Pick Efficient on older devices, Quality on flagships.");
}

void WizMobile_Firmware(QVSimulator& sim, SDL_Window* window, bool locked) {
    const float s = S();
    const QVMobilePalette& pal = QVMobileGetPalette();
    Wrapped("Quelvan ships with built-in replacements (\"QuelvanOS\") for every standard ROM, so emulation works fine "
            "without any original ROM image.\n\nIf you have original ROM images you can scan a folder for them now "
            "for better compatibility with a small number of timing-sensitive titles.  Otherwise just tap Next.");
    Spacer(8 * s);
    QVTouchSection("Firmware Status");
    const QVFirmwareManager* manager = sim.GetFirmwareManager();
    const float lineH = ImGui::GetTextLineHeight();
    for (const FirmwareRow& row : kFirmware) {
        const ImVec2 at = ImGui::GetCursorScreenPos();
        const float width = ImGui::GetContentRegionAvail().x;
        // Firmware ids from kWizFirstUserFirmwareId upwards count as the user's images, lower ones
        // as built-in. Without a manager the row reads "Built-in" as well.
        const bool original = manager && manager->GetCompatibleFirmware(row.mType) >= kWizFirstUserFirmwareId;
        ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + (40 * s - lineH) * 0.5f));
        ImGui::TextUnformatted(row.mpName);
        ImGui::SameLine();
        ImGui::SetCursorScreenPos(ImVec2(at.x + width - 80 * s, at.y + (40 * s - lineH) * 0.5f));
        const char* status = original ? "Original ROM" : "Built-in";
        ImGui::PushStyleColor(ImGuiCol_Text, Colour(original ? pal.success : pal.textMuted));
        ImGui::TextUnformatted(status);
        ImGui::PopStyleColor();
        QVUIRecordItemRect((std::string(row.mpName) + ": " + status).c_str());
        ImGui::SetCursorScreenPos(at);
        ImGui::Dummy(ImVec2(width, 40 * s));
    }
    Spacer(12 * s);
    if (locked)
        Muted(kMachineLockedNote);
    ImGui::BeginDisabled(locked);
    // The lock is tested again at the press, so starting a scan does not depend on the disabled
    // state alone.
    if (Button("Scan for Firmware...", ImVec2(-1, 48 * s), kQVTouchButtonStyle_Accent) && !locked)
        Wiz_TriggerFirmwareScan(window);
    ImGui::EndDisabled();
    if (!g_setupWiz.scanMessage.empty()) {
        Spacer(4 * s);
        Coloured(pal.textMuted, g_setupWiz.scanMessage.c_str());
    }
}

void WizMobile_FirmwareDone() {
    Wrapped("ROM image setup is complete.\n\nYou can add more ROM images later from Settings > Firmware.");
}

// A machine choice between two rows: the page's text, the lock note during an online session,
// then the rows; `choose` gets whether the first row was tapped.
struct MachineRow {
    const char* mpTitle;
    const char* mpSubtitle;
};
// Both rows are drawn before the choice is acted on, so a callback that changes the machine cannot
// alter the marks half way through the page. A tap on the row already marked calls it too. The
// lock is checked again besides the disabled state, which keeps the machine untouched during a
// session.
void MachineChoice(const char* text, bool locked, const MachineRow& first, const MachineRow& second,
                   bool firstCurrent, const std::function<void(bool)>& choose) {
    Wrapped(text);
    Spacer(8 * S());
    if (locked)
        Muted(kMachineLockedNote);
    ImGui::BeginDisabled(locked);
    const bool tappedFirst = Item(first.mpTitle, first.mpSubtitle, firstCurrent);
    Spacer(8 * S());
    const bool tappedSecond = Item(second.mpTitle, second.mpSubtitle, !firstCurrent);
    ImGui::EndDisabled();
    if (!locked && (tappedFirst || tappedSecond))
        choose(tappedFirst);
}

// Wiz_ChooseSystem takes whether the 5200 is wanted, the reverse of the first row, so the flag is
// negated: tapping "Computer (XL/XE)" passes false.
void WizMobile_System(QVSimulator& sim, bool locked) {
    MachineChoice("Pick the type of system to emulate.  This can be changed any time from Settings > Machine.\n\nBoth "
                  "options work without original ROMs \xE2\x80\x94 Quelvan includes built-in firmware (\"QuelvanOS\") "
                  "that covers both XL/XE and the 5200.",
                  locked, {"Computer (XL/XE)", "Disk drives, BASIC, the classic home computer"},
                  {"Atari 5200", "Cartridge-only console with analog joysticks"}, !Is5200(sim),
                  [&sim](bool computer) { Wiz_ChooseSystem(sim, !computer); });
}

void WizMobile_VideoStandard(QVSimulator& sim, bool locked) {
    MachineChoice("Pick the video standard.  NTSC (60Hz) is North American, PAL (50Hz) is European.  Most software is "
                  "designed for NTSC.",
                  locked, {"NTSC (60 Hz)", "North American standard"}, {"PAL (50 Hz)", "European standard"},
                  Wiz_Is60Hz(sim), [&sim](bool ntsc) { Wiz_ChooseVideoStandard(sim, ntsc); });
}

void WizMobile_Experience(QVSimulator& sim, bool locked) {
    MachineChoice("Choose the emulation experience level.", locked,
                  {"Authentic", "Hardware artifacting, accurate disk timing, drive sounds"},
                  {"Convenient", "SIO patches for fast loading, no artifacts"}, Wiz_IsAuthentic(sim),
                  [&sim](bool authentic) { Wiz_ChooseExperience(sim, authentic); });
}

void AdaptiveToggle() {
    bool on = QVAdaptiveInput::IsEnabled();
    const bool changed = QVTouchToggle("Adaptive input (recommended)", &on);
    QVUIRecordItemRect("Adaptive input (recommended)");
    if (changed)
        QVAdaptiveInput::SetEnabled(on);
}

void WizMobile_Joystick(QVSimulator& sim) {
    const float s = S();
    // The cast yields null both when there is no input manager and when it is of another type, and
    // the page then ends with a note.
    QVInputManager* manager = dynamic_cast<QVInputManager*>(sim.GetInputManager());
    if (!manager) {
        Muted("Input manager unavailable.");
        return;
    }
    const bool console = Is5200(sim);
    // With adaptive input on there is nothing to pick, so the page ends after the toggle.
    // Switching it off here shows the list from the next frame, since this test has already been
    // passed.
    if (QVAdaptiveInput::IsEnabled()) {
        if (console)
            Wrapped("Controls are auto-configured.  Whatever input source you have connected \xE2\x80\x94 keyboard, "
                    "gamepad \xE2\x80\x94 drives the 5200 controller on port 1.  The on-screen joypad in Gaming Mode "
                    "also drives it.");
        else
            Wrapped("Controls are auto-configured.  Keyboard arrows, numpad, any connected gamepad, and the "
                    "on-screen joypad in Gaming Mode all drive joystick port 1 at the same time.  Just play.");
        Spacer(8 * s);
        AdaptiveToggle();
        Spacer(4 * s);
        Muted("Turn this off if you want exclusive control \xE2\x80\x94 only one input source bound to port 1.  You "
              "can change this any time from Settings > Controls.");
        return;
    }
    if (console)
        Wrapped("Pick the input mapping for 5200 controller port 1.  A keyboard-to-5200-Controller map is "
                "preselected as a sensible default.\n\nTurn Adaptive Input back on to let every connected source "
                "drive port 1 simultaneously.");
    else
        Wrapped("Pick the input mapping for joystick port 1.  \"Arrow Keys -> Joystick (port 1)\" is preselected as "
                "a sensible default.\n\nTurn Adaptive Input back on to let every connected source (keyboard, "
                "gamepad, on-screen joypad) drive port 1 simultaneously.");
    Spacer(8 * s);
    AdaptiveToggle();
    Spacer(8 * s);
    std::vector<WizPortMapEntry> list;
    Wiz_GatherPortMaps(*manager, 0, list);
    // The default map is seeded once, guarded by a flag in the shared wizard state. Without the
    // flag the seeding would run again each frame and could undo a tap on "None".
    if (!g_setupWiz.port1MapSeeded) {
        Wiz_SeedDefaultPort1Map(*manager, list);
        g_setupWiz.port1MapSeeded = true;
    }
    const bool anyActive = std::any_of(list.begin(), list.end(), [](const WizPortMapEntry& e) { return e.active; });
    QVInputMap* chosen = nullptr;
    bool choose = Button("None", ImVec2(-1, 48 * s), anyActive ? kQVTouchButtonStyle_Plain : kQVTouchButtonStyle_Accent);
    Spacer(4 * s);
    for (size_t i = 0; i < list.size(); ++i) {
        ImGui::PushID((int)i);
        const std::string label = std::string(list[i].name.c_str()) + "##map";
        const bool pressed = QVTouchButton(label.c_str(), ImVec2(-1, 48 * s),
                                           list[i].active ? kQVTouchButtonStyle_Accent : kQVTouchButtonStyle_Plain);
        ImGui::PopID();
        QVUIRecordItemRect(list[i].active ? (std::string(list[i].name.c_str()) + " *").c_str() : list[i].name.c_str());
        // The tap is only noted here and acted on after the loop, so the list is not changed while
        // its rows are still being drawn.
        if (pressed) {
            choose = true;
            chosen = list[i].map;
        }
        Spacer(4 * s);
    }
    if (choose)
        Wiz_ActivatePortMap(*manager, list, chosen);
}

void WizMobile_Finish(QVSimulator& sim) {
    if (Is5200(sim))
        Wrapped("Setup is complete.\n\nTap Done to enter Gaming Mode.  The 5200 needs a cartridge to run \xE2\x80\x94 "
                "pick one from the Game Library home screen.");
    else
        Wrapped("Setup is complete.\n\nTap Done to enter Gaming Mode.  The Game Library is your home screen "
                "\xE2\x80\x94 browse and launch your Atari games from there.");
    Spacer(8 * S());
    Muted("You can run this wizard again from Settings > About > Repeat First Time Setup, or from Tools > First Time "
          "Setup in Desktop Mode.");
}

// Maps the page number to the function that draws it. The lock is read once before the switch, so
// a page's note and its buttons agree within a frame.
void Body(QVSimulator& sim, QVMobileUIState& mobile, SDL_Window* window) {
    const bool locked = SessionEngaged();
    switch (g_setupWiz.currentPage) {
        case kWizPage_Welcome:
            WizMobile_Welcome();
            break;
        case kWizPage_Mode:
            WizMobile_InterfaceMode(window);
            break;
        case kWizPage_Library:
            WizMobile_GameLibrary(mobile);
            break;
        case kWizPage_Appearance:
        case kWizPage_ScreenFX:
            WizMobile_Appearance(mobile);
            break;
        case kWizPage_Firmware:
            WizMobile_Firmware(sim, window, locked);
            break;
        case kWizPage_FirmwareDone:
            WizMobile_FirmwareDone();
            break;
        case kWizPage_System:
            WizMobile_System(sim, locked);
            break;
        case kWizPage_VideoStandard:
            WizMobile_VideoStandard(sim, locked);
            break;
        case kWizPage_Experience:
            WizMobile_Experience(sim, locked);
            break;
        case kWizPage_Joystick:
            WizMobile_Joystick(sim);
            break;
        case kWizPage_FinishComputer:
        case kWizPage_Finish5200:
            WizMobile_Finish(sim);
            break;
        default:
            Muted("(Unknown wizard page.)");
            break;
    }
}

}  // namespace mobilesetupwizard

// Named pages are matched first and number ranges after, so a page listed in the switch wins over
// the range it may fall in. For example 12 is "Firmware" unless a case claims it, and 30 without a
// case gives null if no range holds it, which leaves the header with its title alone.
const char* QVMobileWizard_HeaderName(int page) {
    switch (page) {
        case kWizPage_Welcome:
            return "Welcome";
        case kWizPage_Mode:
            return "Interface mode";
        case kWizPage_Appearance:
            return "Appearance";
        case kWizPage_ScreenFX:
            return "Screen Effects";
        case kWizPage_Experience:
            return "Experience";
        case kWizPage_Joystick:
            return "Joystick";
        default:
            break;
    }
    if (page >= 2 && page <= 4)
        return "Game Library";
    if (page >= 10 && page <= 19)
        return "Firmware";
    if (page >= 20 && page <= 29)
        return "System";
    if (page >= 40 && page <= 49)
        return "Finish";
    return nullptr;
}

void RenderMobileSetupWizard(QVSimulator& sim, QVUIState& ui, QVMobileUIState& mobile, SDL_Window* window) {
    using namespace mobilesetupwizard;
    if (!ui.showSetupWizard) {
        mobile.screen = kQVMobileScreen_GameBrowser;
        return;
    }
    // Runs before anything is drawn, so that changes it makes to the wizard's state show in this
    // same frame.
    Wiz_PumpAsync();

    const QVMobilePalette& pal = QVMobileGetPalette();
    const float s = S();
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    ImGui::GetBackgroundDrawList()->AddRectFilled(ImVec2(0, 0), display, QVMobileColorU32(pal.background));
    const QVTouchLayoutInsets& in = mobile.layout.insets;
    ImGui::SetNextWindowPos(ImVec2((float)in.left, (float)in.top));
    ImGui::SetNextWindowSize(
        ImVec2(display.x - (float)in.left - (float)in.right, display.y - (float)in.top - (float)in.bottom));
    // ImGui wants End for each Begin, even one that returned false; the early returns below call
    // it for the same reason.
    if (!ImGui::Begin("##MobileSetupWizard", nullptr, kScreenFlags)) {
        ImGui::End();
        return;
    }
    // Back ends the wizard and does not go to the previous page. The frame stops here, so the body
    // is not drawn for a wizard that is already finished.
    if (QVMobileScreenBackPressed()) {
        Wiz_Finish(sim, ui, window);
        ImGui::End();
        return;
    }

    // Header band.
    const float bandTop = ImGui::GetCursorPosY();
    ImGui::SetCursorPosY(bandTop + (48 * s - ImGui::GetTextLineHeight()) * 0.5f);
    ImGui::PushStyleColor(ImGuiCol_Text, Colour(pal.titleText));
    ImGui::TextUnformatted("First Time Setup");
    ImGui::PopStyleColor();
    QVUIRecordItemRect("First Time Setup");
    if (const char* name = QVMobileWizard_HeaderName(g_setupWiz.currentPage)) {
        ImGui::SameLine(0, 0);
        const std::string text = std::string("  \xC2\xB7  ") + name;
        ImGui::PushStyleColor(ImGuiCol_Text, Colour(pal.textMuted));
        ImGui::TextUnformatted(text.c_str());
        ImGui::PopStyleColor();
        QVUIRecordItemRect(("Step: " + std::string(name)).c_str());
    }
    ImGui::SetCursorPosY(bandTop + 48 * s);
    ImGui::Separator();
    Spacer(4 * s);

    // Body.
    const ImGuiStyle& style = ImGui::GetStyle();
    // Leaves room for the footer: one 48 unit button, two item gaps, two frame paddings and 4
    // units. With 600 pixels left at scale 1, a gap of 4 and a padding of 3, the body gets 534. It
    // does not go below 80 units, even when the footer is then pushed down.
    const float bodyH = std::max(80 * s, ImGui::GetContentRegionAvail().y -
                                             (48 * s + 2 * style.ItemSpacing.y + 2 * style.FramePadding.y + 4 * s));
    ImGui::BeginChild("WizMobileBody", ImVec2(0, bodyH), false);
    // Called inside the child window, so the drag scrolls the body and leaves header and footer in
    // place. Its end call comes before EndChild for the same reason.
    QVTouchDragScroll();
    Body(sim, mobile, window);
    QVTouchEndDragScroll();
    ImGui::EndChild();

    // Footer.
    ImGui::Separator();
    Spacer(4 * s);
    // Asked for after the body has run, so a choice made there in this frame already counts. A
    // negative number means there is no such page.
    const int prev = Wiz_GetPrevPage(g_setupWiz.currentPage);
    const int next = Wiz_GetNextPage(g_setupWiz.currentPage);
    // Three buttons and the two gaps between them fill the line: 320 pixels with gaps of 8 give
    // about 101 each. Narrow windows get at least 80 units per button.
    const float buttonW = std::max(80 * s, (ImGui::GetContentRegionAvail().x - 2 * style.ItemSpacing.x) / 3);
    const ImVec2 size(buttonW, 48 * s);
    ImGui::BeginDisabled(prev < 0);
    if (Button("< Prev", size, kQVTouchButtonStyle_Plain) && prev >= 0)
        g_setupWiz.currentPage = prev;
    ImGui::EndDisabled();
    ImGui::SameLine();
    // "Next >" and "Done" are one widget to ImGui, so that the pad's focus stays on it when it
    // turns into "Done" on the last page.
    const bool advance =
        QVTouchButton(next < 0 ? "Done###advance" : "Next >###advance", size, kQVTouchButtonStyle_Accent);
    QVUIRecordItemRect(next < 0 ? "Done" : "Next >");
    if (advance && next < 0) {
        // Finishing returns at once, so the negative next page is never stored as the current one.
        Wiz_Finish(sim, ui, window);
        ImGui::End();
        return;
    }
    if (advance) {
        g_setupWiz.nextPressed = true;
        g_setupWiz.currentPage = next;
    }
    ImGui::SameLine();
    if (Button("Close", size, kQVTouchButtonStyle_Plain))
        Wiz_Finish(sim, ui, window);
    ImGui::End();
}

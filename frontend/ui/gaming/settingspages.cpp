/*
 * Draws Gaming Mode's settings as one page whose content depends on a page number shared through
 * QVMobileUI_SettingsReturn(). RenderSettings() reads that number once per frame, draws the title
 * bar and the matching page or the category list, and handles going back after the page is closed.
 * The pages hold hardly any state: a control starts from the current value in the machine, the
 * mobile state or the options, and a change is applied and saved in the same frame. Machine
 * settings that would alter a running online session are locked while one is engaged; a missing
 * machine leaves its controls showing defaults.
 */
#include "settingspages.h"

#include <frontend/ui/netplay/emotes.h>
#include <frontend/ui/netplay/netplayprefs.h>
#include <frontend/ui/netplay/netplayuistate.h>
#include <frontend/gamelibrary/gamebrowser.h>
#include <frontend/gamelibrary/gamelibrary.h>
#include <frontend/display/displaybackend.h>
#include <frontend/shell/uistateaccess.h>
#include <frontend/ui/gaming/effects.h>
#include <frontend/ui/gaming/mobileui.h>
#include <frontend/ui/gaming/settingsfirmware.h>
#include <frontend/ui/gaming/settingslibrary.h>
#include <frontend/ui/gaming/touchcontrols.h>
#include <frontend/ui/gaming/touchtoasts.h>
#include <frontend/ui/gaming/touchwidgets.h>
#include <frontend/ui/uimachine.h>
#include <frontend/ui/uimain.h>
#include <frontend/ui/uirecord.h>

#include <base/exception.h>
#include <base/path.h>
#include <base/settingsfile.h>
#include <base/text.h>
#include <machine/options.h>
#include <machine/settings.h>
#include <machine/settingsfrontend.h>

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace settingspages {

// A middle dot in UTF-8 with two spaces on either side, placed between the parts of a summary.
constexpr const char* kDot = "  \xC2\xB7  ";

// The last artifacting mode seen that was not kNone, which the Display page restores when the
// effect is switched back on. It must not become kNone, or switching on would do nothing; both
// writes in DisplayPage() check for that.
QVArtifactMode g_savedArtifactMode = QVArtifactMode::kAutoHi;

// Indexed by page number minus one, so page 8 is "Game Library" at index 7. The order has to match
// the page constants and the cases of Summary().
constexpr const char* kTitles[9] = {"Machine",  "Display",    "Audio",        "Performance", "Controls",
                                    "Save State", "Firmware", "Game Library", "Online Play"};

constexpr const char* kHardwareItems[] = {"400/800", "600/800XL", "130XE", "5200"};
// Runs parallel to kHardwareItems: the chosen segment's index selects the mode. A new entry needs
// the same place in both arrays, a case in HardwareIndex() and a higher count in the Segmented()
// call.
constexpr QVHardwareMode kHardwareModes[] = {kQVHardwareMode_800, kQVHardwareMode_800XL, kQVHardwareMode_130XE,
                                             kQVHardwareMode_5200};
constexpr const char* kVideoItems[] = {"PAL", "NTSC"};
constexpr const char* kMemoryItems[] = {"16K", "48K", "64K", "128K", "320K", "1088K"};
// Parallel to kMemoryItems. MemoryIndex() searches this array with a fixed count of 6, which has
// to grow with it.
constexpr QVMemoryMode kMemoryModes[] = {kQVMemoryMode_16K,  kQVMemoryMode_48K, kQVMemoryMode_64K,
                                         kQVMemoryMode_128K, kQVMemoryMode_320K, kQVMemoryMode_1088K};
constexpr const char* kJoystickItems[] = {"Analog", "D-Pad 8", "D-Pad 4"};
constexpr const char* kControlSizeItems[] = {"Small", "Medium", "Large"};
constexpr const char* kInterfaceItems[] = {"Small", "Standard", "Large"};
constexpr const char* kThemeItems[] = {"System", "Light", "Dark"};
constexpr const char* kFilterItems[] = {"Sharp", "Bilinear", "Sharp Bi"};
// The filter mode behind each segment. The numbers have a gap: the third segment sets mode 4, and
// FilterIndex() maps it back to 2.
constexpr int kFilterModes[] = {0, 1, 4};
constexpr const char* kPresetItems[] = {"Efficient", "Balanced", "Quality"};

constexpr const char* kSessionNote = "Machine settings cannot be changed during an online session.";
constexpr const char* kSessionTitle = "Online Session";
constexpr const char* kSessionLoadText =
    "A saved state cannot be loaded while an online session is running: the other machine would no longer "
    "match.";

std::string U8(const KQStringW& s) { return KQTextWToU8(s.c_str(), -1).c_str(); }
const char* OnOff(bool on) { return on ? "on" : "off"; }
ImVec4 Color(QVMobileColor c) { return ImGui::ColorConvertU32ToFloat4(QVMobileColorU32(c)); }

// A null machine counts as not engaged, so callers that go on to use the machine test it
// separately.
bool Engaged(IQVUIMachine* m) { return m && m->IsNetplaySessionEngaged(); }

// Called in the middle of drawing, often between BeginDisabled() and EndDisabled(). An exception
// that escaped here would skip the closing ImGui calls, so it ends here.
void SaveCategory(QVSettingsCategory category) {
    try {
        QVSaveSettings(category);
        QVRegistryFlushToDisk();
    } catch (...) {
        // The change stays in effect; it is written with the next save.
    }
}

// Like SaveCategory(), keeps an exception from leaving a half-drawn page.
void ApplyEffects(const QVMobileUIState& state) {
    try {
        QVMobileUI_ApplyVisualEffects(state);
    } catch (...) {
        // The switch is stored; the picture follows on the next application.
    }
}

// A mode without a segment of its own falls to index 1, so XEGS is shown as "600/800XL". That is
// display only: the mode changes when a segment is chosen.
int HardwareIndex(QVHardwareMode mode) {
    switch (mode) {
        case kQVHardwareMode_800: return 0;
        case kQVHardwareMode_130XE: return 2;
        case kQVHardwareMode_5200: return 3;
        default: return 1;
    }
}

const char* HardwareName(QVHardwareMode mode) {
    switch (mode) {
        case kQVHardwareMode_800: return "400/800";
        case kQVHardwareMode_800XL: return "800XL";
        case kQVHardwareMode_5200: return "5200";
        case kQVHardwareMode_130XE: return "130XE";
        default: return "?";
    }
}

int MemoryIndex(QVMemoryMode mode) {
    for (int i = 0; i < 6; ++i)
        if (kMemoryModes[i] == mode)
            return i;
    // A memory mode that is not in the table shows the fifth segment, 320K, as selected.
    return 4;
}

// Mode 0 gives segment 0, mode 4 gives segment 2, and any other value gives the bilinear segment.
int FilterIndex(int mode) { return mode == 0 ? 0 : mode == 4 ? 2 : 1; }

// Rounds milliseconds to the nearest step of ten and keeps the result within 1 to 50. So 44 gives
// 4, 45 gives 5, 0 gives 1 and 600 gives 50.
int LatencyPosition(int ms) { return ms < 5 ? 1 : ms > 504 ? 50 : (ms + 5) / 10; }

// The firmware name a slot type uses by default.
std::string DefaultFirmwareName(IQVUIMachine* m, QVFirmwareType type) {
    // Zero stands for the built-in firmware and is also the result without a machine. Past the
    // next check `m` is therefore known not to be null.
    const uint64 id = m ? m->GetDefaultFirmware(type) : 0;
    if (!id)
        return "Built-in HLE";
    QVFirmwareInfo info;
    // An ID can be set while its details cannot be read; the card then says so instead of showing
    // an empty name.
    return m->GetFirmwareInfo(id, info) ? U8(info.mName) : "(unknown)";
}

// Takes the page number, counted from 1, not the card's index. The snprintf() calls cut their text
// to the 256-byte buffer, which matters for a long nickname; the firmware line is built as a
// string and has no such limit.
std::string Summary(int page, IQVUIMachine* m, const QVMobileUIState& state) {
    char text[256];
    // Without a machine the summaries assume an 800XL, and the checks below then give NTSC and
    // stereo off.
    const QVHardwareMode hw = m ? m->GetHardwareMode() : kQVHardwareMode_800XL;
    switch (page) {
        case 1:
            snprintf(text, sizeof text, "%s%s%s", HardwareName(hw), kDot,
                     m && m->GetVideoStandard() == kQVVideoStandard_PAL ? "PAL" : "NTSC");
            return text;
        case 2:
            snprintf(text, sizeof text, "Size: %s%sFilter, effects",
                     state.interfaceScale == 0 ? "Small" : state.interfaceScale == 2 ? "Large" : "Standard", kDot);
            return text;
        case 3:
            snprintf(text, sizeof text, "Stereo: %s%sDrive sounds: %s", OnOff(m && m->IsDualPokeysEnabled()), kDot,
                     OnOff(QVUIGetDriveSoundsEnabled()));
            return text;
        case 4: {
            static constexpr const char* kNames[] = {"Efficient", "Balanced", "Quality", "Custom"};
            // The range check guards the array: 3 is the custom mix, and a larger stored number
            // reads as "Balanced".
            snprintf(text, sizeof text, "Preset: %s", state.performancePreset < 4 ? kNames[state.performancePreset] : "Balanced");
            return text;
        }
        case 5:
            // The control size is mentioned only while the touch controls are shown.
            if (state.showTouchControls)
                snprintf(text, sizeof text, "Touch: on%sMenu: %s%sSize: %s", kDot, OnOff(state.showHamburgerMenu), kDot,
                         state.config.controlSize == 0   ? "Small"
                         : state.config.controlSize == 2 ? "Large"
                                                         : "Medium");
            else
                snprintf(text, sizeof text, "Touch: off%sMenu: %s", kDot, OnOff(state.showHamburgerMenu));
            return text;
        case 6:
            snprintf(text, sizeof text, "Auto-save: %s%sRestore: %s", OnOff(state.autoSaveOnSuspend), kDot,
                     OnOff(state.autoRestoreOnStart));
            return text;
        case 7: {
            // Picks the OS slot that belongs to the hardware mode. Modes not named here, such as
            // 130XE, use the XL kernel slot.
            const QVFirmwareType os = hw == kQVHardwareMode_800    ? kQVFirmwareType_Kernel800_OSB
                                      : hw == kQVHardwareMode_5200 ? kQVFirmwareType_Kernel5200
                                      : hw == kQVHardwareMode_XEGS ? kQVFirmwareType_KernelXEGS
                                                                   : kQVFirmwareType_KernelXL;
            std::string s = DefaultFirmwareName(m, os);
            // The 5200 has no BASIC, so its summary ends after the OS name.
            if (hw != kQVHardwareMode_5200)
                s += std::string(kDot) + "BASIC: " + DefaultFirmwareName(m, kQVFirmwareType_Basic);
            return s;
        }
        case 8: {
            // Only looks the library up and does not create it, unlike the library page. Until it
            // exists the card reads "(no sources)".
            const QVGameLibrary* lib = GetGameLibrary();
            if (!lib || lib->GetSources().empty())
                return "(no sources)";
            const size_t sources = lib->GetSources().size();
            snprintf(text, sizeof text, "%d games%s%d source%s", (int)lib->GetGames().size(), kDot, (int)sources,
                     sources == 1 ? "" : "s");
            return text;
        }
        default: {
            const auto& prefs = QVNetplayUI::GetState();
            // A nickname takes precedence over the anonymous setting. With neither, the card
            // describes what the page offers.
            if (!prefs.nickname.empty())
                snprintf(text, sizeof text, "%s%sLAN %d / Net %d frames", prefs.nickname.c_str(), kDot,
                         (int)prefs.inputDelayLan, (int)prefs.inputDelayNet);
            else if (prefs.anonymous)
                snprintf(text, sizeof text, "Anonymous%sLAN %d / Net %d frames", kDot, (int)prefs.inputDelayLan,
                         (int)prefs.inputDelayNet);
            else
                snprintf(text, sizeof text, "Nickname, notifications, input delay");
            return text;
        }
    }
}

// ---- rows: each records its rectangle under its label for the tests and the test host

bool Toggle(const char* label, bool* value) {
    const bool changed = QVTouchToggle(label, value);
    QVUIRecordItemRect(label);
    return changed;
}

// Records the whole control under its label and each segment as "label: option", the selected
// one with " *" (the segments lie 26 dp below the top, 8 dp in from either side).
bool Segmented(const char* label, int* value, const char* const* items, int count) {
    // Position and width are read before the widget is drawn, because drawing it moves the cursor.
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const float w = ImGui::GetContentRegionAvail().x;
    const bool changed = QVTouchSegmented(label, value, items, count);
    const float dp = QVTouchContentScale();
    const ImVec2 max(min.x + w, min.y + 74 * dp);
    QVUIRecordRect(label, min.x, min.y, max.x, max.y);
    // Splits the width between the side margins evenly. At a scale of 1, a control 416 wide
    // starting at 0 spans 8 to 408, so four segments are 100 wide each.
    const float x0 = min.x + 8 * dp, segW = (max.x - 8 * dp - x0) / (float)count;
    for (int i = 0; i < count; ++i) {
        std::string name = std::string(label) + ": " + items[i];
        // Read after the widget has run, so in the frame of a tap the mark is already on the new
        // choice.
        if (*value == i)
            name += " *";
        QVUIRecordRect(name.c_str(), x0 + segW * (float)i, min.y + 26 * dp, x0 + segW * (float)(i + 1), max.y);
    }
    return changed;
}

bool Slider(const char* label, int* value, int min, int max, const char* format) {
    const bool changed = QVTouchSlider(label, value, min, max, format);
    // The recorded name carries the value, for example "Opacity: 80", so it changes as the slider
    // moves.
    QVUIRecordItemRect((std::string(label) + ": " + std::to_string(*value)).c_str());
    return changed;
}

void Muted(const char* text) {
    QVTouchMutedText(text);
    QVUIRecordItemRect(text);
}

// ---- the category list

bool CategoryCard(int index, const char* title, const std::string& summary) {
    const float c = QVMobileUI_GetContentScale();
    const QVMobilePalette& pal = QVMobileGetPalette();
    const float w = ImGui::GetContentRegionAvail().x, h = 76 * c;
    const ImVec2 min = ImGui::GetCursorScreenPos(), max(min.x + w, min.y + h);
    ImGui::PushID(index);
    // The Selectable supplies only the hit test and the focus. Its own four colours are made
    // transparent because the card is painted by hand further down.
    ImGui::PushStyleColor(ImGuiCol_Header, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_HeaderHovered, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_HeaderActive, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_NavHighlight, ImVec4(0, 0, 0, 0));
    const bool tapped = ImGui::Selectable("##category", false, 0, ImVec2(w, h));
    // Both queries refer to the last submitted item, so they have to follow the Selectable
    // directly, before another item is added.
    const bool hovered = ImGui::IsItemHovered(), focused = ImGui::IsItemFocused();
    ImGui::PopStyleColor(4);
    ImGui::PopID();
    QVUIRecordItemRect(title);
    QVUIRecordItemRect(("summary: " + summary).c_str());

    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float radius = 10 * c;
    QVMobileDrawGradientRect(min, max, QVMobileColorU32(hovered || focused ? pal.surfaceHoverTop : pal.surfaceTop),
                             QVMobileColorU32(hovered || focused ? pal.surfaceHover : pal.surface), radius);
    dl->AddRect(min, max, QVMobileColorU32(pal.border), radius, 0, 1.0f);
    // Drawn over the plain border, so that keyboard or gamepad focus stays visible now that
    // ImGui's own highlight is transparent.
    if (focused)
        dl->AddRect(min, max, QVMobileColorU32(pal.focusRing), radius, 0, 2 * c);
    dl->AddText(ImVec2(min.x + 16 * c, min.y + 12 * c), QVMobileColorU32(pal.text), title);
    dl->AddText(ImVec2(min.x + 16 * c, min.y + 44 * c), QVMobileColorU32(pal.textMuted), summary.c_str());
    dl->AddText(ImVec2(max.x - 28 * c, (min.y + max.y) / 2 - 8 * c), QVMobileColorU32(pal.textMuted), ">");
    ImGui::Dummy(ImVec2(0, 10 * c));
    // Letting go after dragging the list also ends on a card. Movement beyond the slop marks it as
    // a scroll, and the card is not opened.
    return tapped && !QVTouchIsDraggingBeyondSlop();
}

void CategoryList(QVMobileUIState& state, IQVUIMachine* m) {
    const float c = QVMobileUI_GetContentScale();
    for (int i = 0; i < 9; ++i) {
        // Page numbers start at 1, hence i + 1. The list is still drawn to its end in this frame;
        // RenderSettings() picks up the new page in the next one.
        if (CategoryCard(i, kTitles[i], Summary(i + 1, m, state)))
            QVMobileUI_SettingsReturn().page = i + 1;
    }
    ImGui::Dummy(ImVec2(0, 16 * c));
    const bool about = QVTouchButton("About", ImVec2(-1, 56 * c), kQVTouchButtonStyle_Plain);
    QVUIRecordItemRect("About");
    if (about)
        state.screen = kQVMobileScreen_About;
    ImGui::Dummy(ImVec2(0, 32 * c));
}

// ---- the pages

void MachinePage(IQVUIMachine* m) {
    const bool engaged = Engaged(m);
    QVTouchSection("Machine");
    if (engaged)
        Muted(kSessionNote);
    // Locks the five controls that follow during an online session or without a machine. The
    // Randomization section lies outside the block and stays usable during a session.
    ImGui::BeginDisabled(engaged || !m);
    int hw = m ? HardwareIndex(m->GetHardwareMode()) : 1;
    // The widget call comes first in the condition, so the control is drawn in any case. The tests
    // after it guard the null pointer and keep a session's settings unchanged even if the widget
    // reports a change.
    if (Segmented("Hardware", &hw, kHardwareItems, 4) && m && !engaged) {
        m->SetHardwareMode(kHardwareModes[hw]);
        // Of the settings on this page, the hardware mode is the one that cold-resets the machine
        // here; the others are just set and saved.
        m->ColdReset();
        SaveCategory(kQVSettingsCategory_Hardware);
    }
    // Without a machine this gives 1, NTSC, the same default the category card shows.
    int video = m && m->GetVideoStandard() == kQVVideoStandard_PAL ? 0 : 1;
    if (Segmented("Video Standard", &video, kVideoItems, 2) && m && !engaged) {
        m->SetVideoStandard(video == 0 ? kQVVideoStandard_PAL : kQVVideoStandard_NTSC);
        SaveCategory(kQVSettingsCategory_Hardware);
    }
    int memory = m ? MemoryIndex(m->GetMemoryMode()) : 2;
    if (Segmented("Memory Size", &memory, kMemoryItems, 6) && m && !engaged) {
        m->SetMemoryMode(kMemoryModes[memory]);
        SaveCategory(kQVSettingsCategory_Hardware);
    }
    bool basic = m && m->IsBASICEnabled();
    // Saved under the startup category and not with the hardware, so the wrong category here would
    // leave the change unwritten.
    if (Toggle("BASIC Enabled", &basic) && m && !engaged) {
        m->SetBASICEnabled(basic);
        SaveCategory(kQVSettingsCategory_StartupConfig);
    }
    bool sio = m && m->IsSIOPatchEnabled();
    if (Toggle("SIO Patch", &sio) && m && !engaged) {
        m->SetSIOPatchEnabled(sio);
        SaveCategory(kQVSettingsCategory_Acceleration);
    }
    ImGui::EndDisabled();

    QVTouchSection("Randomization");
    // A reference into the front end's settings: the toggle writes the value itself, which leaves
    // only the save. It needs no machine.
    bool& delay = QVGetFrontEndSettings().mbRandomizeLaunchDelay;
    if (Toggle("Randomize launch delay", &delay))
        SaveCategory(kQVSettingsCategory_Boot);
    Muted("Delays program boot by a random number of cycles so POKEY's RNG seed varies between runs.  Default: on.");
    bool fill = m && m->IsRandomFillEXEEnabled();
    if (Toggle("Randomize memory on EXE load", &fill) && m) {
        m->SetRandomFillEXEEnabled(fill);
        SaveCategory(kQVSettingsCategory_Boot);
    }
    Muted("Fills uninitialised RAM with random bytes before a .xex program loads.  Helps flush out games that relied "
          "on specific power-on RAM patterns.  Default: off.");
}

// An effect switch: the preset becomes the custom mix, the switches are saved and applied.
void EffectToggle(const char* label, bool* value, QVMobileUIState& state) {
    // Toggle() has already changed the switch when it returns true; a return of false means there
    // is nothing to store.
    if (!Toggle(label, value))
        return;
    // 3 is the custom preset, as in Summary() and PerformancePage(). It is set before the save so
    // that the switch and the preset are stored together, and the save comes before applying, so a
    // failure to apply does not lose the choice.
    state.performancePreset = 3;
    QVMobileUI_SaveConfig(state);
    ApplyEffects(state);
}

void DisplayPage(QVMobileUIState& state, IQVUIMachine* m) {
    QVTouchSection("Visual Effects");
    // Read once before the toggle, so the code below still knows the mode that was active when the
    // user switched it off.
    const QVArtifactMode mode = m ? m->GetArtifactingMode() : QVArtifactMode::kNone;
    bool artifacting = mode != QVArtifactMode::kNone;
    if (Toggle("PAL/NTSC Artifacting", &artifacting) && m) {
        if (artifacting) {
            m->SetArtifactingMode(g_savedArtifactMode);
        } else {
            if (mode != QVArtifactMode::kNone)
                g_savedArtifactMode = mode;
            m->SetArtifactingMode(QVArtifactMode::kNone);
        }
        SaveCategory(kQVSettingsCategory_View);
    } else if (mode != QVArtifactMode::kNone) {
        // In frames without a change the current mode is noted as well. A mode chosen elsewhere is
        // thus remembered once this page has been drawn, and comes back after switching off and
        // on.
        g_savedArtifactMode = mode;
    }
    EffectToggle("Scanlines", &state.fxScanlines, state);
    IDisplayBackend* backend = QVUIGetDisplayBackend();
    // These four need a display backend with screen effects. Where it has none, the rows are left
    // out and their stored values stay as they are; scanlines are offered either way.
    if (backend && backend->SupportsScreenFX()) {
        EffectToggle("Bloom", &state.fxBloom, state);
        EffectToggle("CRT Distortion", &state.fxDistortion, state);
        EffectToggle("Aperture Grille", &state.fxApertureGrille, state);
        EffectToggle("Vignette", &state.fxVignette, state);
    }

    QVTouchSection("Interface");
    // A stored size above 2 is shown as "Large". The limited value is written back only when the
    // user picks a segment.
    int scale = (int)std::min<uint32>(state.interfaceScale, 2);
    if (Segmented("Interface Size", &scale, kInterfaceItems, 3)) {
        state.interfaceScale = (uint32)scale;
        QVMobileUI_SaveConfig(state);
    }
    int theme = std::min<int>(g_QVOptions.mThemeMode, 2);
    if (Segmented("Theme", &theme, kThemeItems, 3)) {
        // A full copy from before the change, because the update callbacks are handed the previous
        // options.
        const QVOptions previous = g_QVOptions;
        g_QVOptions.mThemeMode = (uint8)theme;
        // Compares the data part of the options, so choosing the theme already in use runs no
        // callbacks and saves nothing.
        if (!((const QVOptionsData&)previous == (const QVOptionsData&)g_QVOptions)) {
            g_QVOptions.mbDirty = true;
            QVOptionsRunUpdateCallbacks(&previous);
            QVOptionsSave();
            try {
                QVRegistryFlushToDisk();
            } catch (...) {
                // Written with the next flush.
            }
            // Comes last, when the new theme mode is already in the options.
            QVUIApplyTheme();
        }
    }
    Muted("System follows your desktop's dark/light preference.  Light and Dark override it.  Changes are saved "
          "immediately.");

    QVTouchSection("Display");
    int filter = FilterIndex(QVUIGetDisplayFilterMode());
    if (Segmented("Filter Mode", &filter, kFilterItems, 3)) {
        QVUISetDisplayFilterMode(kFilterModes[filter]);
        // The filter is part of what a preset bundles, so choosing one by hand turns the preset
        // into the custom mix. The preset number goes to the mobile configuration, the filter to
        // the view settings, hence two saves.
        state.performancePreset = 3;
        QVMobileUI_SaveConfig(state);
        SaveCategory(kQVSettingsCategory_View);
    }
}

void AudioPage(IQVUIMachine* m) {
    const bool engaged = Engaged(m);
    QVTouchSection("Audio");
    // Only the second POKEY is locked during a session. Downmix, drive sounds and latency below
    // remain adjustable.
    ImGui::BeginDisabled(engaged || !m);
    bool stereo = m && m->IsDualPokeysEnabled();
    if (Toggle("Stereo (Dual POKEY)", &stereo) && m && !engaged) {
        m->SetDualPokeysEnabled(stereo);
        SaveCategory(kQVSettingsCategory_Hardware);
    }
    ImGui::EndDisabled();
    Muted("Enable a second POKEY for software that outputs independent left/right audio.  Mono software sounds the "
          "same either way.  Default: off.");
    if (engaged)
        Muted(kSessionNote);
    bool mono = m && m->IsStereoAsMonoEnabled();
    if (Toggle("Downmix stereo to mono", &mono) && m) {
        m->SetStereoAsMonoEnabled(mono);
        SaveCategory(kQVSettingsCategory_Sound);
    }
    bool drive = QVUIGetDriveSoundsEnabled();
    // Drive sounds are read and set through the UI and not the machine, so this switch works
    // without one.
    if (Toggle("Drive Sounds", &drive)) {
        QVUISetDriveSoundsEnabled(drive);
        SaveCategory(kQVSettingsCategory_Sound);
    }
    Muted("Simulate the mechanical clicks and head-stepping of a real disk drive.  Default: off.");
    int latency = 0;
    // When no latency can be read the slider is left out instead of showing a made-up value.
    if (m && m->GetAudioLatency(latency)) {
        int position = LatencyPosition(latency);
        // The slider moves in steps of ten: the format adds a zero to the position, so 3 reads "30
        // ms", and the setter multiplies by ten. A current latency of 34 shows as "30 ms" and is
        // not rewritten until the slider is moved.
        if (Slider("Latency", &position, 1, 50, "%d0 ms")) {
            m->SetAudioLatency(position * 10);
            SaveCategory(kQVSettingsCategory_Sound);
        }
    }
    Muted("Audio buffer length.  Lower values reduce delay between emulator events and sound but may cause crackling "
          "on slower devices.  Default: 30 ms.");
}

void PerformancePage(QVMobileUIState& state) {
    QVTouchSection("Performance Preset");
    Muted("Choose a preset that bundles visual effects and the display filter for a consistent trade-off.  Pick "
          "Efficient on older devices, Quality on flagships.");
    ImGui::Spacing();
    // For the custom mix -1 matches no segment, so none appears selected. A tap replaces it with 0
    // to 2 before it is stored.
    int preset = state.performancePreset < 3 ? (int)state.performancePreset : -1;
    if (Segmented("Preset", &preset, kPresetItems, 3)) {
        state.performancePreset = (uint32)preset;
        QVMobileUI_SaveConfig(state);
        QVMobileUI_ApplyPerformancePreset(state);
    }
    // Tested after the selector, so the note disappears in the same frame in which a preset is
    // chosen.
    if (state.performancePreset == 3) {
        constexpr const char* kNote =
            "Preset: Custom (you've manually changed a visual setting \xE2\x80\x94 pick a preset above to revert).";
        ImGui::PushStyleColor(ImGuiCol_Text, Color(QVMobileGetPalette().warning));
        ImGui::PushTextWrapPos(0);
        ImGui::TextUnformatted(kNote);
        ImGui::PopTextWrapPos();
        ImGui::PopStyleColor();
        QVUIRecordItemRect(kNote);
    }
}

void ControlsPage(QVMobileUIState& state) {
    QVTouchSection("Controls");
    if (Toggle("Show Touch Controls", &state.showTouchControls))
        QVMobileUI_SaveConfig(state);
    if (Toggle("Show Menu Button", &state.showHamburgerMenu))
        QVMobileUI_SaveConfig(state);
    // Kept by the emote code and saved under the environment category, not in the mobile
    // configuration like its neighbours.
    bool emotes = QVEmoteNetplay::GetSendEnabled();
    if (Toggle("Show Emoticons", &emotes)) {
        QVEmoteNetplay::SetSendEnabled(emotes);
        SaveCategory(kQVSettingsCategory_Environment);
    }
    // Read after the toggle above, so the controls below are greyed out in the frame in which
    // touch controls are switched off.
    const bool hidden = !state.showTouchControls;
    if (hidden)
        Muted("On-screen emoticon button needs \"Show Touch Controls\" enabled to appear.  F1 / R3 still open the "
              "picker when this option is on.");
    ImGui::BeginDisabled(hidden);
    // The style selects a segment, so a stored value outside 0 to 2 is brought into range for
    // display. The same is done for the control size.
    int style = std::clamp(state.config.joystickStyle, 0, 2);
    if (Segmented("Joystick Style", &style, kJoystickItems, 3)) {
        state.config.joystickStyle = style;
        QVMobileUI_SaveConfig(state);
    }
    int size = std::clamp(state.config.controlSize, 0, 2);
    if (Segmented("Control Size", &size, kControlSizeItems, 3)) {
        state.config.controlSize = size;
        QVMobileUI_SaveConfig(state);
    }
    // Adding 0.5 before the cut to an integer rounds to the nearest percent: 0.847 shows as 85,
    // not 84.
    int opacity = (int)(state.config.opacity * 100.0f + 0.5f);
    // The lower end of 10 percent keeps the controls from being made fully invisible with this
    // slider.
    if (Slider("Opacity", &opacity, 10, 100, "%d%%")) {
        state.config.opacity = (float)opacity / 100.0f;
        QVMobileUI_SaveConfig(state);
    }
    if (Toggle("Haptic Feedback", &state.config.hapticEnabled)) {
        QVMobileUI_SaveConfig(state);
        // The touch controls are told as well as the configuration, so the change reaches them at
        // once.
        QVTouchControls_SetHapticEnabled(state.config.hapticEnabled);
    }
    ImGui::EndDisabled();
}

// The success message is pushed only after SaveState() has returned. A KQException skips it and
// shows its own text in a dialog, so it does not unwind through the drawing code.
void SaveStateNow(IQVUIMachine& m) {
    try {
        m.SaveState(QuickSaveStatePath().c_str());
        QVTouchPushFeedback("Saved", "Emulator state saved.", kQVTouchToastSeverity_Success, false, 4000);
    } catch (const KQException& e) {
        ShowInfoModal("Save Failed", e.c_str());
    }
}

// Uses the same path as SaveStateNow(). The missing file is checked before the session, so without
// a state the user is told that and not about the session.
void LoadStateNow(IQVUIMachine& m, QVMobileUIState& state) {
    const KQStringW path = QuickSaveStatePath();
    if (!KQDoesPathExist(path.c_str())) {
        ShowInfoModal("No State", "No saved state available to load.");
        return;
    }
    // Refused here, before the machine is touched, because a load would put the two sides of the
    // session out of step.
    if (Engaged(&m)) {
        ShowInfoModal(kSessionTitle, kSessionLoadText);
        return;
    }
    try {
        // The machine resumes and the game counts as loaded only on success. When LoadState()
        // returns false, this function changes nothing and shows no message.
        if (m.LoadState(path.c_str())) {
            m.Resume();
            state.gameLoaded = true;
            QVTouchPushFeedback("Loaded", "Emulator state restored.", kQVTouchToastSeverity_Success, false, 4000);
        }
    } catch (const KQException& e) {
        ShowInfoModal("Load Failed", e.c_str());
    }
}

void SaveStatePage(QVMobileUIState& state, IQVUIMachine* m) {
    const float c = QVMobileUI_GetContentScale();
    QVTouchSection("Save State");
    if (Toggle("Auto-save on exit / background", &state.autoSaveOnSuspend))
        QVMobileUI_SaveConfig(state);
    Muted("Snapshots the emulator whenever the app goes to background or is closed, so a swipe-away or an incoming "
          "call never loses progress.");
    if (Toggle("Restore on startup", &state.autoRestoreOnStart))
        QVMobileUI_SaveConfig(state);
    Muted("On launch, resume exactly where you left off (requires Auto-save above).");
    ImGui::Spacing();
    // Two equal buttons share the width left after a gap of 8: at a scale of 1, a width of 408
    // gives 200 each.
    const float w = (ImGui::GetContentRegionAvail().x - 8 * c) / 2;
    const bool save = QVTouchButton("Save State Now", ImVec2(w, 56 * c), kQVTouchButtonStyle_Accent);
    QVUIRecordItemRect("Save State Now");
    ImGui::SameLine(0, 8 * c);
    const bool load = QVTouchButton("Load State Now", ImVec2(w, 56 * c), kQVTouchButtonStyle_Plain);
    QVUIRecordItemRect("Load State Now");
    // Acted on after both buttons are drawn, so the row is complete even when a dialog is raised.
    // Without a machine a tap does nothing.
    if (save && m)
        SaveStateNow(*m);
    if (load && m)
        LoadStateNow(*m, state);
}

// Goes back one level per press: from the firmware picker to its slot list, from a page to the
// category list, and from the list to the screen that opened the settings. The picker has to be
// checked first, or back would skip the slot list.
void Back(QVMobileUIState& state) {
    QVMobileSettingsReturn& r = QVMobileUI_SettingsReturn();
    if (r.page == kQVSettingsPage_Firmware && QVSettingsFirmware_GetPicker() != 0) {
        QVSettingsFirmware_ResetPicker();
        return;
    }
    if (r.page != kQVSettingsPage_List) {
        // The counterpart to the save made while the page is drawn: leaving writes the preferences
        // once more.
        if (r.page == kQVSettingsPage_OnlinePlay)
            QVNetplayUI::SaveToRegistry();
        r.page = kQVSettingsPage_List;
        return;
    }
    state.screen = r.returnScreen;
    if (r.returnToNetplayHub) {
        // Cleared as it is used, so a later visit to the settings from another screen does not
        // lead to the netplay hub.
        r.returnToNetplayHub = false;
        QVNetplayUI::SaveToRegistry();
        QVNetplayUI::Navigate(QVNetplayUI::Screen::Hub);
    }
}

}  // namespace settingspages

uint8 QVSettingsPages_GetSavedArtifactMode() { return (uint8)settingspages::g_savedArtifactMode; }

// Puts back the initial value, since the remembered mode otherwise lasts as long as the process
// and would carry over between tests.
void QVSettingsPages_ResetForTests() { settingspages::g_savedArtifactMode = QVArtifactMode::kAutoHi; }

void RenderSettings(QVUIState&, QVMobileUIState& state, SDL_Window*) {
    using namespace settingspages;
    const QVMobilePalette& pal = QVMobileGetPalette();
    const float c = QVMobileUI_GetContentScale();
    // EndPage() is called on this path too, which keeps the pair balanced when there is nothing to
    // draw.
    if (!QVMobileUI_BeginPage("##MobileSettings", state)) {
        QVMobileUI_EndPage();
        return;
    }

    // The back input and the on-screen button are merged into one flag, so using both in a frame
    // still goes back a single level.
    bool back = QVMobileUI_BackPressed();
    if (QVTouchButton("<##settingsback", ImVec2(48 * c, 48 * c), kQVTouchButtonStyle_TextOnly))
        back = true;
    QVUIRecordItemRect("<");
    // Read once and used for the whole frame. A card tapped below changes the shared number, but
    // the title, the ID and the switch keep to this value.
    const sint32 page = QVMobileUI_SettingsReturn().page;
    const char* title = page >= 1 && page <= 9 ? kTitles[page - 1] : "Settings";
    ImGui::SameLine();
    // Centres the title on the 48-unit back button: at a scale of 1 and a line height of 20 it
    // moves down by 14.
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + (48 * c - ImGui::GetTextLineHeight()) / 2);
    ImGui::PushStyleColor(ImGuiCol_Text, Color(pal.titleText));
    ImGui::TextUnformatted(title);
    ImGui::PopStyleColor();
    QVUIRecordItemRect(("title: " + std::string(title)).c_str());
    ImGui::Separator();
    ImGui::Spacing();

    IQVUIMachine* m = QVUIGetMachine();
    // Each page keeps a scroll position of its own: the list is where it was after a page.
    ImGui::PushID(page);
    // ImGui requires EndChild() whatever BeginChild() returns, so the result is not tested. The
    // drag scrolling starts and ends inside the child because that is the window it scrolls.
    ImGui::BeginChild("SettingsScroll", ImVec2(0, 0), false, ImGuiWindowFlags_NoSavedSettings);
    QVTouchDragScroll();
    switch (page) {
        case kQVSettingsPage_Machine: MachinePage(m); break;
        case kQVSettingsPage_Display: DisplayPage(state, m); break;
        case kQVSettingsPage_Audio: AudioPage(m); break;
        case kQVSettingsPage_Performance: PerformancePage(state); break;
        case kQVSettingsPage_Controls: ControlsPage(state); break;
        case kQVSettingsPage_SaveState: SaveStatePage(state, m); break;
        case kQVSettingsPage_Firmware: RenderSettingsPage_Firmware(state); break;
        case kQVSettingsPage_Library: RenderSettingsPage_GameLibrary(state); break;
        case kQVSettingsPage_OnlinePlay:
            // Saved when a preference changed and when the page is left, not every frame.
            if (QVNetplayUI::RenderOnlinePlayPrefsBody())
                QVNetplayUI::SaveToRegistry();
            break;
        default: CategoryList(state, m); break;
    }
    // Leaves room below the last control of a page. The category list adds its own.
    if (page >= 1 && page <= 9)
        ImGui::Dummy(ImVec2(0, 32 * c));
    QVTouchEndDragScroll();
    ImGui::EndChild();
    ImGui::PopID();
    QVMobileUI_EndPage();

    // Done after the page is closed, because Back() may change the page, the screen and the
    // netplay view. The frame just drawn stays consistent, and the next one shows the result.
    if (back)
        Back(state);
}

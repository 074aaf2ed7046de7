#include <frontend/ui/uicolor.h>

#include <base/text.h>
#include <chips/video/artifacting.h>
#include <chips/video/gtia.h>
#include <frontend/shell/filedialog.h>
#include <frontend/ui/uicolorfile.h>
#include <frontend/ui/uideferred.h>
#include <frontend/ui/uimain.h>
#include <frontend/ui/uipalettesolver.h>
#include <frontend/ui/uirecord.h>
#include <frontend/ui/uistate.h>
#include <frontend/display/displaybackend.h>
#include <machine/simulator.h>

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace uicolor {

bool g_bPaletteSolverOpen = false;
bool g_bRelativeMatrix = false;
std::mutex g_pendingMutex;
QVColorSettings g_pendingSettings;
bool g_bPending = false;

constexpr long ColorFourCC(const char (&code)[5]) {
    return ((long)code[0] << 24) | ((long)code[1] << 16) | ((long)code[2] << 8) | (long)code[3];
}

const QVUIDialogFileFilter kColorFileFilter[] = {{"Quelvan color settings (*.qvcolors)", "qvcolors"}};
const QVUIDialogFileFilter kPaletteFileFilter[] = {{"Atari800 palette (*.pal)", "pal"}};

ImU32 ColorOpaque(uint32 rgb) {
    return IM_COL32((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF, 255);
}

bool Header(const char* label, ImGuiTreeNodeFlags flags = 0);

// What changed this frame: a slider or mode combo clears the preset tag.
struct ColorEdit {
    bool mbParamChanged = false;
    bool mbChanged = false;
};

// A slider over value x scale, shown with format (which may be a fixed text).
void ColorSlider(ColorEdit& edit, const char* label, float& value, float lo, float hi, const char* format,
                 float scale = 1.0f) {
    float shown = value * scale;
    const float width = ImGui::CalcItemWidth();
    if (ImGui::SliderFloat(label, &shown, lo, hi, format)) {
        value = shown / scale;
        edit.mbParamChanged = edit.mbChanged = true;
    }
    QVUIRecordItemRect(label, width);
}

// A slider whose text is a value computed from the parameter rather than the parameter.
void RelativeSlider(ColorEdit& edit, const char* label, float& value, float lo, float hi, const char* format,
                    double shown) {
    char text[64];
    snprintf(text, sizeof text, format, shown);
    std::string escaped;
    for (const char* p = text; *p; ++p) {
        escaped += *p;
        if (*p == '%')
            escaped += '%';
    }
    ColorSlider(edit, label, value, lo, hi, escaped.c_str());
}

void DrawPalettePreview(QVGTIAEmulator& gtia) {
    uint32 palette[256];
    gtia.GetPalette(palette);
    const float avail = ImGui::GetContentRegionAvail().x;
    const float cell = std::max(4.0f, std::floor(std::min(16.0f, avail / 16.0f)));
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    for (int row = 0; row < 16; ++row) {
        for (int col = 0; col < 16; ++col) {
            const ImVec2 a(origin.x + col * cell, origin.y + row * cell);
            draw->AddRectFilled(a, ImVec2(a.x + cell, a.y + cell), ColorOpaque(palette[row * 16 + col]));
        }
    }
    // A strip three cells high on black: entries 0x00, 0x94, 0x9A and the two artifact colours.
    uint32 artifacts[2] = {0, 0};
    if (QVArtifactingEngine* engine = gtia.GetArtifactingEngine())
        engine->GetNTSCArtifactColors(artifacts);
    const uint32 strip[5] = {palette[0x00], palette[0x94], palette[0x9A], artifacts[0], artifacts[1]};
    const float top = origin.y + 16 * cell + cell * 0.5f;
    draw->AddRectFilled(ImVec2(origin.x, top), ImVec2(origin.x + 16 * cell, top + 3 * cell), IM_COL32(0, 0, 0, 255));
    for (int i = 0; i < 5; ++i) {
        const float x = origin.x + cell * (1 + i * 3);
        draw->AddRectFilled(ImVec2(x, top), ImVec2(x + 2 * cell, top + 3 * cell), ColorOpaque(strip[i]));
    }
    ImGui::Dummy(ImVec2(16 * cell, 16 * cell + 3.5f * cell));
}

void PresetCombo(ColorEdit& edit, QVNamedColorParams& active) {
    const unsigned count = QVGetColorPresetCount();
    const unsigned current = QVGetColorPresetIndexByTag(active.mPresetTag.c_str());
    std::vector<std::string> names;
    names.push_back("(Custom)");
    for (unsigned i = 0; i < count; ++i)
        names.push_back(KQTextWToU8(QVGetColorPresetNameByIndex(i), -1).c_str());
    std::vector<const char*> items;
    for (const std::string& n : names)
        items.push_back(n.c_str());
    int index = current < count && !active.mPresetTag.empty() ? (int)current + 1 : 0;
    if (!QVUIRecordedCombo("Preset", index, items.data(), (int)items.size()))
        return;
    if (index == 0) {
        active.mPresetTag.clear();
    } else {
        static_cast<QVColorParams&>(active) = QVGetColorPresetByIndex((unsigned)index - 1);
        active.mPresetTag = QVGetColorPresetTagByIndex((unsigned)index - 1);
    }
    edit.mbChanged = true;
}

void ModeCombos(ColorEdit& edit, QVColorParams& p) {
    static const char* const kRamps[] = {"Linear", "XL/XE"};
    int ramp = p.luma_ramp == (QVLumaRampMode)1 ? 1 : 0;
    if (QVUIRecordedCombo("Luma Ramp", ramp, kRamps, 2)) {
        p.luma_ramp = (QVLumaRampMode)ramp;
        edit.mbParamChanged = edit.mbChanged = true;
    }
    static const char* const kMatching[] = {"None", "NTSC/PAL to sRGB", "NTSC/PAL to gamma 2.2",
                                            "NTSC/PAL to gamma 2.4", "NTSC/PAL to Adobe RGB"};
    static constexpr QVColorMatchingMode kModes[] = {QVColorMatchingMode::kNone, QVColorMatchingMode::kSRGB,
                                                     QVColorMatchingMode::kGamma22, QVColorMatchingMode::kGamma24,
                                                     QVColorMatchingMode::kAdobeRGB};
    int matching = 0;
    for (int i = 0; i < 5; ++i) {
        if (kModes[i] == p.color_correction)
            matching = i;
    }
    if (QVUIRecordedCombo("Color Matching", matching, kMatching, 5)) {
        p.color_correction = kModes[matching];
        edit.mbParamChanged = edit.mbChanged = true;
    }
}

void ParameterSliders(ColorEdit& edit, QVColorParams& p) {
    if (Header("Hue", ImGuiTreeNodeFlags_DefaultOpen)) {
        ColorSlider(edit, "Hue Start", p.hue_start, -120, 360, "%.0f\xC2\xB0");
        ColorSlider(edit, "Hue Step", p.hue_range, 0, 540, "%.0f\xC2\xB0");
        ImGui::SameLine();
        ImGui::Text("(%.1f\xC2\xB0/step)", p.hue_range / 15.0f);
    }
    if (Header("Brightness / Contrast", ImGuiTreeNodeFlags_DefaultOpen)) {
        ColorSlider(edit, "Brightness", p.brightness, -50, 50, "%+.0f%%", 100.0f);
        ColorSlider(edit, "Contrast", p.contrast, 0, 200, "%.0f%%", 100.0f);
        ColorSlider(edit, "Saturation", p.saturation, 0, 100, "%.0f%%", 100.0f);
        ColorSlider(edit, "Gamma Correction", p.gamma, 0.5f, 2.6f, "%.2f");
        ColorSlider(edit, "Intensity Scale", p.intensity_scale, 0.5f, 2.0f, "%.2f");
    }
    if (Header("Artifacting")) {
        ColorSlider(edit, "Phase", p.artifacting_hue, -60, 360, "%.0f\xC2\xB0");
        ColorSlider(edit, "Saturation##Art", p.artifacting_saturation, 0, 400, "%.0f%%", 100.0f);
        ColorSlider(edit, "Sharpness", p.artifacting_sharpness, 0, 1, "%.2f");
    }
    if (Header("Color Matrix")) {
        if (g_bRelativeMatrix) {
            RelativeSlider(edit, "R-Y Shift", p.matrix_red_shift, -22.5f, 22.5f, "B%+.1f\xC2\xB0",
                           90.0 - p.matrix_red_shift);
            RelativeSlider(edit, "R-Y Scale", p.matrix_red_scale, 0, 4, "B\xC3\x97%.2f", p.matrix_red_scale * 0.560949);
            RelativeSlider(edit, "G-Y Shift", p.matrix_green_shift, -22.5f, 22.5f, "B%+.1f\xC2\xB0",
                           235.80197 - p.matrix_green_shift);
            RelativeSlider(edit, "G-Y Scale", p.matrix_green_scale, 0, 4, "B\xC3\x97%.2f",
                           p.matrix_green_scale * 0.3454831);
        } else {
            ColorSlider(edit, "R-Y Shift", p.matrix_red_shift, -22.5f, 22.5f, "%.1f\xC2\xB0");
            ColorSlider(edit, "R-Y Scale", p.matrix_red_scale, 0, 4, "%.2f");
            ColorSlider(edit, "G-Y Shift", p.matrix_green_shift, -22.5f, 22.5f, "%.1f\xC2\xB0");
            ColorSlider(edit, "G-Y Scale", p.matrix_green_scale, 0, 4, "%.2f");
        }
        ColorSlider(edit, "B-Y Shift", p.matrix_blue_shift, -22.5f, 22.5f, "%.1f\xC2\xB0");
        ColorSlider(edit, "B-Y Scale", p.matrix_blue_scale, 0, 4, "%.2f");
    }
}

bool Header(const char* label, ImGuiTreeNodeFlags flags) {
    const bool open = ImGui::CollapsingHeader(label, flags);
    QVUIRecordItemRect(label);
    return open;
}

bool MenuItem(const char* label, bool selected = false, bool enabled = true) {
    const bool chosen = ImGui::MenuItem(label, nullptr, selected, enabled);
    QVUIRecordItemRect(label);
    return chosen;
}

bool BeginMenu(const char* label) {
    const bool open = ImGui::BeginMenu(label);
    QVUIRecordItemRect(label);
    return open;
}

SDL_Window* ColorDialogParent() {
    IDisplayBackend* backend = QVUIGetDisplayBackend();
    return backend ? backend->GetWindow() : nullptr;
}

// The menu bar; returns true when sharing is to be confirmed.
bool ColorMenus(ColorEdit& edit, QVColorSettings& settings, QVNamedColorParams& active, bool palActive) {
    bool askShare = false;
    if (!ImGui::BeginMenuBar())
        return false;
    if (BeginMenu("File")) {
        if (MenuItem("Load..."))
            QVUIShowOpenFileDialog(ColorFourCC("colr"), AdjustColorsLoadCallback, nullptr, ColorDialogParent(),
                                   kColorFileFilter, 1, false, nullptr);
        if (MenuItem("Save..."))
            QVUIShowSaveFileDialog(ColorFourCC("colr"), AdjustColorsSaveCallback, nullptr, ColorDialogParent(),
                                   kColorFileFilter, 1, nullptr);
        if (MenuItem("Export Palette..."))
            QVUIShowSaveFileDialog(ColorFourCC("pal "), AdjustColorsExportPaletteCallback, nullptr,
                                   ColorDialogParent(), kPaletteFileFilter, 1, nullptr);
        if (MenuItem("Palette Solver...")) {
            // Already open: to the front.
            if (g_bPaletteSolverOpen)
                ImGui::SetWindowFocus("Palette Solver");
            g_bPaletteSolverOpen = true;
        }
        ImGui::EndMenu();
    }
    if (BeginMenu("View")) {
        if (MenuItem("Show Red/Green Shifts", !g_bRelativeMatrix))
            g_bRelativeMatrix = false;
        if (MenuItem("Show Red/Green Relative Offsets", g_bRelativeMatrix))
            g_bRelativeMatrix = true;
        ImGui::EndMenu();
    }
    if (BeginMenu("Options")) {
        if (MenuItem("Shared NTSC/PAL Settings", !settings.mbUsePALParams) && settings.mbUsePALParams)
            askShare = true;
        if (MenuItem("Separate NTSC and PAL Settings", settings.mbUsePALParams) && !settings.mbUsePALParams) {
            settings.mbUsePALParams = true;
            edit.mbChanged = true;
        }
        ImGui::Separator();
        if (MenuItem("Use PAL Quirks", active.use_pal_quirks, palActive)) {
            active.use_pal_quirks = !active.use_pal_quirks;
            edit.mbChanged = true;
        }
        ImGui::EndMenu();
    }
    ImGui::EndMenuBar();
    return askShare;
}

}  // namespace uicolor

void AdjustColorsLoadCallback(void*, const char* const* paths, int) {
    if (!paths || !paths[0])
        return;
    QVColorSettings settings;
    if (!QVReadColorSettingsFile(KQTextU8ToW(paths[0], -1).c_str(), settings))
        return;
    std::lock_guard<std::mutex> lock(uicolor::g_pendingMutex);
    uicolor::g_pendingSettings = settings;
    uicolor::g_bPending = true;
}

// The chip is read on the main thread, by the deferred step.
void AdjustColorsSaveCallback(void*, const char* const* paths, int) {
    if (paths && paths[0])
        QVUIPushDeferred(kQVDeferredAction_SaveColorSettings, paths[0], 0);
}

void AdjustColorsExportPaletteCallback(void*, const char* const* paths, int) {
    if (paths && paths[0])
        QVUIPushDeferred(kQVDeferredAction_ExportPalette, paths[0], 0);
}

void QVUIRenderAdjustColors(QVSimulator& sim, QVUIState& state) {
    using namespace uicolor;
    QVGTIAEmulator& gtia = sim.GetGTIA();
    ImGui::SetNextWindowSize(ImVec2(500, 720), ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_FirstUseEver, ImVec2(0.5f, 0.5f));
    bool open = true;
    if (!ImGui::Begin("Adjust Colors", &open, ImGuiWindowFlags_MenuBar | ImGuiWindowFlags_NoSavedSettings)) {
        ImGui::End();
        state.showAdjustColors = open;
        if (g_bPaletteSolverOpen)
            QVUIRenderPaletteSolver(sim, g_bPaletteSolverOpen);
        return;
    }
    if (ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows) &&
        ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), true))
        open = false;
    {
        std::lock_guard<std::mutex> lock(g_pendingMutex);
        if (g_bPending) {
            gtia.SetColorSettings(g_pendingSettings);
            g_bPending = false;
        }
    }
    QVColorSettings settings = gtia.GetColorSettings();
    const bool palActive = gtia.IsPALMode();
    QVNamedColorParams& active = palActive ? settings.mPALParams : settings.mNTSCParams;
    QVNamedColorParams& other = palActive ? settings.mNTSCParams : settings.mPALParams;
    ColorEdit edit;

    bool askShare = ColorMenus(edit, settings, active, palActive);
    if (Header("Palette Preview", ImGuiTreeNodeFlags_DefaultOpen))
        DrawPalettePreview(gtia);
    PresetCombo(edit, active);

    bool shared = !settings.mbUsePALParams;
    if (ImGui::Checkbox("Share NTSC/PAL settings", &shared)) {
        if (shared) {
            askShare = true;
        } else {
            settings.mbUsePALParams = true;
            edit.mbChanged = true;
        }
    }
    QVUIRecordItemRect("Share NTSC/PAL settings");
    ImGui::SameLine();
    ImGui::TextDisabled("(%s active)", palActive ? "PAL" : "NTSC");
    if (askShare)
        ImGui::OpenPopup("Confirm Share Palettes");
    if (ImGui::BeginPopupModal("Confirm Share Palettes", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
        ImGui::TextUnformatted("Enabling palette sharing will overwrite the other\nprofile with the current colors. "
                               "Proceed?");
        ImGui::Separator();
        if (ImGui::Button("OK", ImVec2(120, 0))) {
            settings.mbUsePALParams = false;
            edit.mbChanged = true;
            ImGui::CloseCurrentPopup();
        }
        QVUIRecordItemRect("OK");
        ImGui::SameLine();
        if (ImGui::Button("Cancel", ImVec2(120, 0)))
            ImGui::CloseCurrentPopup();
        QVUIRecordItemRect("Cancel");
        ImGui::EndPopup();
    }

    ImGui::Separator();
    ModeCombos(edit, active);
    ImGui::Separator();
    ParameterSliders(edit, active);

    if (edit.mbParamChanged)
        active.mPresetTag.clear();
    if (edit.mbChanged) {
        if (!settings.mbUsePALParams)
            other = active;
        gtia.SetColorSettings(settings);
    }
    ImGui::Separator();
    if (ImGui::Button("Reset to Defaults"))
        gtia.SetColorSettings(QVGTIAEmulator::GetDefaultColorSettings());
    QVUIRecordItemRect("Reset to Defaults");
    ImGui::End();
    state.showAdjustColors = open;
    if (g_bPaletteSolverOpen)
        QVUIRenderPaletteSolver(sim, g_bPaletteSolverOpen);
}

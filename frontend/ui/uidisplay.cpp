#include <frontend/ui/uidisplay.h>

#include <chips/video/gtia.h>
#include <frontend/shell/uistateaccess.h>
#include <frontend/ui/uirecord.h>
#include <frontend/ui/uistate.h>
#include <machine/simulator.h>

#include <imgui.h>

namespace uidisplay {

// The combo's entries in order and the filter modes they stand for.
constexpr int kDisplayFilterModes[] = {0, 1, 4, 2, 3};

int DisplayFilterIndex(int mode) {
    for (int i = 0; i < 5; ++i) {
        if (kDisplayFilterModes[i] == mode)
            return i;
    }
    return 0;
}

void DisplayCheckbox(const char* label, bool (*get)(), void (*set)(bool)) {
    bool value = get();
    if (ImGui::Checkbox(label, &value))
        set(value);
    QVUIRecordItemRect(label);
}

}  // namespace uidisplay

void QVUIRenderDisplaySettings(QVSimulator& sim, QVUIState& state) {
    using namespace uidisplay;
    ImGui::SetNextWindowSize(ImVec2(400, 340), ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_FirstUseEver, ImVec2(0.5f, 0.5f));
    bool open = true;
    if (!ImGui::Begin("Display Settings", &open, ImGuiWindowFlags_NoSavedSettings)) {
        ImGui::End();
        state.showDisplaySettings = open;
        return;
    }
    if (ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows) &&
        ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), true))
        open = false;

    static const char* const kFilters[] = {"Point (Nearest)", "Bilinear", "Sharp Bilinear", "Bicubic",
                                           "Default (Any Suitable)"};
    int filter = DisplayFilterIndex(QVUIGetDisplayFilterMode());
    if (QVUIRecordedCombo("Filter Mode", filter, kFilters, 5))
        QVUISetDisplayFilterMode(kDisplayFilterModes[filter]);

    static const char* const kStretch[] = {"Fit to Window", "Preserve Aspect Ratio", "Square Pixels", "Integer Scale",
                                           "Integer + Aspect Ratio"};
    int stretch = QVUIGetDisplayStretchMode();
    if (stretch < 0 || stretch >= 5)
        stretch = 0;
    if (QVUIRecordedCombo("Stretch Mode", stretch, kStretch, 5))
        QVUISetDisplayStretchMode(stretch);

    static const char* const kOverscan[] = {"Normal", "Extended", "Full", "OS Screen Only", "Widescreen"};
    QVGTIAEmulator& gtia = sim.GetGTIA();
    int overscan = (int)gtia.GetOverscanMode();
    if (overscan >= 5)
        overscan = 0;
    if (QVUIRecordedCombo("Overscan Mode", overscan, kOverscan, 5))
        gtia.SetOverscanMode((QVGTIAEmulator::OverscanMode)overscan);

    ImGui::Separator();
    DisplayCheckbox("Show FPS", QVUIGetShowFPS, QVUISetShowFPS);
    DisplayCheckbox("Show Indicators", QVUIGetDisplayIndicators, QVUISetDisplayIndicators);
    DisplayCheckbox("Auto-Hide Mouse Pointer", QVUIGetPointerAutoHide, QVUISetPointerAutoHide);
    ImGui::End();
    state.showDisplaySettings = open;
}

/*
 * Draws the controller setup window and the light pen and gun window. The setup window applies
 * slider changes to the joystick manager at once, so the live stick view shows them, and keeps a
 * snapshot that is put back unless OK closes it. CloseInputSetup ends capture mode together with
 * that choice. The light pen window has no snapshot: its fields write straight to the port. The
 * unit conversions translate between stored values and slider positions.
 */
#include <frontend/ui/input/uiinputsetup.h>

#include <frontend/input/joysticksdl.h>
#include <frontend/input/lightpen.h>
#include <frontend/ui/input/uiinputprobe.h>
#include <frontend/ui/uistate.h>
#include <frontend/ui/uiwidgets.h>

#include <machine/simulator.h>

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace uiinputsetup {

// One slider step multiplies the power by the tenth root of 4, about 1.149.
constexpr double kPowerStep = 0.13862944;  // ln 4 / 10

bool g_inputSetupWasOpen = false;
// The settings as they were when the window opened, restored by anything but OK.
QVJoystickTransforms g_savedTransforms;
// The values the sliders edit, already applied to the manager.
QVJoystickTransforms g_currentTransforms;

// The common end of the window; keep decides whether the edited or the saved values stay in force.
void CloseInputSetup(QVJoystickManagerSDL3& manager, QVUIState& state, const QVJoystickTransforms& keep) {
    manager.SetTransforms(keep);
    manager.SetCaptureMode(false);
    state.showInputSetup = false;
    g_inputSetupWasOpen = false;
}

// A slider in user units over a stored value.
template <class T>
bool UnitSlider(const char* label, const char* id, T& value, int lo, int hi, const char* format, int (*toUnits)(T),
                T (*fromUnits)(int)) {
    ImGui::TextUnformatted(label);
    int units = toUnits(value);
    const bool changed = ImGui::SliderInt(id, &units, lo, hi, format);
    QVUIInputRecordItem(id);
    // Written only on a real change, because the units are coarser than the value: a dead zone of
    // 7000 shows as 33%, and storing that back would turn it into 7137.
    if (changed)
        value = fromUnits(units);
    return changed;
}

bool DeadZoneSlider(const char* label, const char* id, sint32& value) {
    return UnitSlider<sint32>(label, id, value, 0, 100, "%d%%", QVUIDeadZoneToPercent, QVUIPercentToDeadZone);
}

bool PowerSlider(const char* label, const char* id, float& value) {
    return UnitSlider<float>(label, id, value, -10, 10, "%+d", QVUIPowerToSteps, QVUIStepsToPower);
}

void DrawStick(QVJoystickManagerSDL3& manager) {
    float rawX = 0, rawY = 0, x = 0, y = 0;
    uint32 count = 0;
    // Only the first controller is shown; without one both dots rest in the centre.
    if (const QVJoystickState* states = manager.PollForCapture(count); states && count) {
        // Axis values are fixed point with 65536 as 1.0.
        rawX = states[0].axisValues[0] / 65536.0f;
        rawY = states[0].axisValues[1] / 65536.0f;
        x = states[0].transformedAxisValues[0] / 65536.0f;
        y = states[0].transformedAxisValues[1] / 65536.0f;
    }
    ImGui::TextUnformatted("Left Stick");
    const float size = 120;
    const ImVec2 p0 = ImGui::GetCursorScreenPos();
    // Reserves the square in the layout, since the draw list calls below take up no space
    // themselves.
    ImGui::InvisibleButton("##lstick", ImVec2(size, size));
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImVec2 p1(p0.x + size, p0.y + size);
    const ImVec2 c(p0.x + size / 2, p0.y + size / 2);
    draw->AddRectFilled(p0, p1, 0xFF282828);
    draw->AddRect(p0, p1, 0xFF808080);
    draw->AddLine(ImVec2(p0.x, c.y), ImVec2(p1.x, c.y), 0x80FFC0C0);
    draw->AddLine(ImVec2(c.x, p0.y), ImVec2(c.x, p1.y), 0x80FFC0C0);
    // The raw position is the larger green dot, the transformed one the smaller yellow dot on top,
    // so both stay visible when they coincide. A value of 0.5 lies 30 pixels from the centre.
    draw->AddCircleFilled(ImVec2(c.x + size * rawX / 2, c.y + size * rawY / 2), 4, 0xFF00FF00);
    draw->AddCircleFilled(ImVec2(c.x + size * x / 2, c.y + size * y / 2), 3, 0xFF00FFFF);
}

// An offset field: shows the port's value, stores a change clamped to +-64.
void OffsetField(const char* label, int value, void (*store)(QVLightPenPort&, int), QVLightPenPort& port) {
    ImGui::SetNextItemWidth(120);
    int edited = value;
    if (ImGui::InputInt(label, &edited, 1, 5))
        store(port, std::clamp(edited, -64, 64));
    QVUIInputRecordItem(label);
}

// Each writes one coordinate and the other back unchanged.
void StoreGunH(QVLightPenPort& p, int v) {
    int x, y;
    p.GetGunAdjust(x, y);
    p.SetGunAdjust(v, y);
}
void StoreGunV(QVLightPenPort& p, int v) {
    int x, y;
    p.GetGunAdjust(x, y);
    p.SetGunAdjust(x, v);
}
void StorePenH(QVLightPenPort& p, int v) {
    int x, y;
    p.GetPenAdjust(x, y);
    p.SetPenAdjust(v, y);
}
void StorePenV(QVLightPenPort& p, int v) {
    int x, y;
    p.GetPenAdjust(x, y);
    p.SetPenAdjust(x, v);
}

}  // namespace uiinputsetup

// The percentage follows the square root, giving small dead zones finer control: 16384 is a
// quarter of full range and shows as 50. Negative values count as 0.
int QVUIDeadZoneToPercent(sint32 deadZone) {
    return (int)std::lround(std::sqrt(std::max(0.0, deadZone / 65536.0)) * 100.0);
}

// The inverse, by squaring: 50 gives 16384, and 10 gives 655, which converts back to 10.
sint32 QVUIPercentToDeadZone(int percent) {
    const double v = percent / 100.0;
    return (sint32)std::lround(v * v * 65536.0);
}

int QVUIPowerToSteps(float power) {
    // The lower bound keeps the logarithm finite for zero or negative powers. A power of 2 gives 5
    // steps.
    return (int)std::lround(std::log(std::max(power, 1e-6f)) / uiinputsetup::kPowerStep);
}

// 0 steps is a power of 1, 10 steps is 4 and -10 steps is 0.25.
float QVUIStepsToPower(int steps) { return (float)std::exp(steps * uiinputsetup::kPowerStep); }

void QVUIRenderInputSetup(QVSimulator&, QVUIState& state) { QVUIRenderInputSetup(QVJoystickSDL_Get(), state); }

void QVUIRenderInputSetup(QVJoystickManagerSDL3* manager, QVUIState& state) {
    using namespace uiinputsetup;
    if (!state.showInputSetup) {
        // The flag was cleared from outside while the window was open, which counts as a cancel.
        if (g_inputSetupWasOpen && manager)
            CloseInputSetup(*manager, state, g_savedTransforms);
        g_inputSetupWasOpen = false;
        return;
    }
    if (!manager) {
        state.showInputSetup = false;
        return;
    }
    if (!g_inputSetupWasOpen) {
        // Taken once per opening, before any slider can change the values.
        g_savedTransforms = g_currentTransforms = manager->GetTransforms();
        g_inputSetupWasOpen = true;
        // Stays on until CloseInputSetup, so each way out with a manager has to pass through it.
        manager->SetCaptureMode(true);
        ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
        ImGui::SetNextWindowSize(ImVec2(480, 500), ImGuiCond_Always);
    }
    // A local flag, so that the close button is seen here and handled as a cancel.
    bool open = true;
    const bool visible =
        ImGui::Begin("Input Setup", &open, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings);
    if (!visible) {
        ImGui::End();
        if (!open)
            CloseInputSetup(*manager, state, g_savedTransforms);
        return;
    }
    if (!open || (ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows) &&
                  ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), true))) {
        ImGui::End();
        CloseInputSetup(*manager, state, g_savedTransforms);
        return;
    }
    QVJoystickTransforms& t = g_currentTransforms;
    bool changed = false;
    QVUISeparatorText("Stick");
    // The |= evaluates its right side even when changed is already true, so no slider is skipped.
    // The ids after "##" tell apart sliders with the same text.
    changed |= DeadZoneSlider("Analog dead zone:", "##sadz", t.stickAnalogDeadZone);
    changed |= DeadZoneSlider("Digital dead zone:", "##sddz", t.stickDigitalDeadZone);
    changed |= PowerSlider("Analog power:", "##spwr", t.stickAnalogPower);
    QVUISeparatorText("Triggers");
    changed |= DeadZoneSlider("Analog dead zone:", "##tadz", t.triggerAnalogDeadZone);
    changed |= DeadZoneSlider("Digital dead zone:", "##tddz", t.triggerDigitalDeadZone);
    changed |= PowerSlider("Analog power:", "##tpwr", t.triggerAnalogPower);
    // Applied before DrawStick polls the manager.
    if (changed)
        manager->SetTransforms(t);
    QVUISeparatorText("Live Input");
    DrawStick(*manager);
    ImGui::Separator();
    const bool ok = ImGui::Button("OK", ImVec2(80, 0));
    QVUIInputRecordItem("InputSetup|OK");
    ImGui::SameLine();
    const bool cancel = ImGui::Button("Cancel", ImVec2(80, 0));
    QVUIInputRecordItem("InputSetup|Cancel");
    ImGui::End();
    // OK keeps the edited values; with neither button pressed the window stays open.
    if (ok)
        CloseInputSetup(*manager, state, g_currentTransforms);
    else if (cancel)
        CloseInputSetup(*manager, state, g_savedTransforms);
}

void QVUIRenderLightPenDialog(QVSimulator& sim, QVUIState& state) {
    // A port of another kind becomes null, which closes the window.
    QVUIRenderLightPenDialog(dynamic_cast<QVLightPenPort*>(sim.GetLightPenPort()), state);
}

void QVUIRenderLightPenDialog(QVLightPenPort* port, QVUIState& state) {
    using namespace uiinputsetup;
    if (!state.showLightPen)
        return;
    if (!port) {
        state.showLightPen = false;
        return;
    }
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(340, 260), ImGuiCond_Appearing);
    if (!ImGui::Begin("Light Pen/Gun", &state.showLightPen, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings)) {
        ImGui::End();
        return;
    }
    if (ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows) &&
        ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), true)) {
        state.showLightPen = false;
        ImGui::End();
        return;
    }
    int gx, gy, px, py;
    // Read anew each frame, so the fields follow changes made elsewhere.
    port->GetGunAdjust(gx, gy);
    port->GetPenAdjust(px, py);
    QVUISeparatorText("Gun offset");
    OffsetField("Gun H", gx, StoreGunH, *port);
    OffsetField("Gun V", gy, StoreGunV, *port);
    QVUISeparatorText("Pen offset");
    OffsetField("Pen H", px, StorePenH, *port);
    OffsetField("Pen V", py, StorePenV, *port);
    QVUISeparatorText("Noise");
    static const char* const kNoiseModes[3] = {"None", "Low (CX-75 + 800)", "High (CX-75 + XL/XE)"};
    // A mode beyond the table is displayed as "None" but not written back; the port changes only
    // when an entry is picked.
    const int mode = port->GetNoiseMode() > 2 ? 0 : (int)port->GetNoiseMode();
    if (ImGui::BeginCombo("Noise mode", kNoiseModes[mode])) {
        for (int i = 0; i < 3; ++i) {
            if (ImGui::Selectable(kNoiseModes[i], i == mode))
                port->SetNoiseMode((QVLightPenNoiseMode)i);
            QVUIInputRecordItem((std::string("noise|") + kNoiseModes[i]).c_str());
        }
        ImGui::EndCombo();
    }
    QVUIInputRecordItem("Noise mode");
    ImGui::End();
}

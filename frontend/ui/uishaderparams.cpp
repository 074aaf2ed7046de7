/*
 * Draws the active preset's parameters as checkboxes and sliders and writes their values to the
 * settings on request. The list is read from the display backend on every drawn frame and an edit
 * goes straight back to it, so no values are kept here between frames. Saving stores them under
 * the preset's key name, where LoadShaderPreset looks when the preset is next activated.
 */
#include <frontend/ui/uishaderparams.h>

#include <base/registry.h>
#include <frontend/display/displaybackend.h>
#include <frontend/ui/uimain.h>
#include <frontend/ui/uiscreenfx.h>
#include <frontend/ui/uishaderpresets.h>
#include <frontend/ui/uistate.h>

#include <imgui.h>

#include <cstdio>
#include <string>

namespace uishaderparams {

// A range of 0 to 1 with a step of at least 1 leaves two values, so a checkbox fits; 0 to 1 in
// steps of 0.05 stays a slider.
bool IsSwitch(const LibrashaderParam& p) { return p.minimum == 0.0f && p.maximum == 1.0f && p.step >= 1.0f; }

void RenderParameter(IDisplayBackend& backend, const LibrashaderParam& p) {
    const char* label = p.description.empty() ? p.name.c_str() : p.description.c_str();
    ImGui::PushID(p.name.c_str());
    if (IsSwitch(p)) {
        bool on = p.value >= 0.5f;
        if (ImGui::Checkbox(label, &on))
            backend.SetShaderParameter(p.name.c_str(), on ? 1.0f : 0.0f);
        QVUIScreenToolRecord(p.name.c_str());
    } else {
        ImGui::Text("%s: %.3g", label, p.value);
        float value = p.value;
        const std::string id = "##" + p.name;
        // The empty format keeps the number off the slider, because the text line above it shows
        // the value already.
        if (ImGui::SliderFloat(id.c_str(), &value, p.minimum, p.maximum, ""))
            backend.SetShaderParameter(p.name.c_str(), value);
        QVUIScreenToolRecord(p.name.c_str());
    }
    ImGui::PopID();
}

void SaveParameters(IDisplayBackend& backend) {
    const std::string keyName = QVShaderPresets::PresetKeyName(backend.GetShaderPresetPath());
    if (keyName.empty())
        return;
    KQRegistryAppKey key(("Shader Presets\\Params\\" + keyName).c_str(), true, false);
    for (const LibrashaderParam& p : backend.GetShaderParameters()) {
        char text[32];
        // Six significant digits: 0.1f is stored as "0.1", which LoadShaderPreset parses with
        // strtod.
        snprintf(text, sizeof text, "%.6g", p.value);
        key.setString(p.name.c_str(), text);
    }
}

}  // namespace uishaderparams

void QVUIRenderShaderParameters(QVUIState& state) {
    using namespace uishaderparams;
    if (!state.showShaderParameters)
        return;
    IDisplayBackend* backend = QVUIGetDisplayBackend();
    if (!backend || !backend->HasShaderPreset()) {
        // Clearing the flag closes the window for good, so it does not pop up again when a preset
        // is activated later.
        state.showShaderParameters = false;
        return;
    }
    if (!QVUIScreenToolBegin("Shader Parameters", state.showShaderParameters, 400, 500)) {
        ImGui::End();
        return;
    }
    const std::string path = backend->GetShaderPresetPath();
    if (!path.empty()) {
        ImGui::Text("Preset: %s", QVShaderPresets::PresetFileName(path).c_str());
        ImGui::Separator();
        ImGui::Spacing();
    }
    const std::vector<LibrashaderParam> params = backend->GetShaderParameters();
    if (params.empty()) {
        ImGui::TextColored(ImVec4(0.7f, 0.7f, 0.7f, 1.0f), "This preset has no adjustable parameters.");
        ImGui::End();
        return;
    }
    for (const LibrashaderParam& p : params)
        RenderParameter(*backend, p);
    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();
    const bool save = ImGui::Button("Save Parameters");
    QVUIScreenToolRecord("Save Parameters");
    // SaveParameters asks the backend for the values again, since the copy in params predates this
    // frame's edits.
    if (save && backend->HasShaderPreset())
        SaveParameters(*backend);
    ImGui::SameLine();
    ImGui::TextColored(ImVec4(0.6f, 0.6f, 0.6f, 1.0f), "(saved per preset)");
    ImGui::End();
}

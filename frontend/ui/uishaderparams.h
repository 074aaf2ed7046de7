// "Shader Parameters" (the active preset's parameters as sliders and checkboxes, saved per
// preset) and "Shader Setup" (whether the shader runtime and a shader pack are present, with
// the pack download). Main thread only.
#pragma once

struct QVUIState;

// Draws Shader Parameters while state.showShaderParameters is set and a preset is active.
void QVUIRenderShaderParameters(QVUIState& state);
// Draws Shader Setup while state.showShaderSetupHelp is set.
void QVUIRenderShaderSetupHelp(QVUIState& state);

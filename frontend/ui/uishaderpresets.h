// Shader presets: the menu of the presets found in the installed shader pack (a folder tree
// scanned once), a Browse... dialog, the five most recently used presets, activating a preset
// with the parameter values saved for it, and re-activating the last one at start-up. Main
// thread only, except the file dialog's callback.
#pragma once

#include <atomic>
#include <string>
#include <vector>

class IDisplayBackend;

// Called once at start-up, right after the video display exists.
void QVUIShaderPresetsAutoLoad(IDisplayBackend* backend);
// Called once per UI frame: loads a preset chosen in the Browse... dialog.
void QVUIShaderPresetsPoll(IDisplayBackend* backend);
// The "Preset" submenu, drawn inside the open Screen Effects menu.
void QVUIRenderShaderPresetMenu(IDisplayBackend* backend);
// Drops the active preset (the recent list stays).
void QVUIShaderPresetsClear(IDisplayBackend* backend);

namespace QVShaderPresets {

struct ShaderTreeNode {
    std::string name;  // a folder's name, or a preset's file name without its extension
    std::string path;  // a preset's full path; empty for folders
    bool isFolder = false;
    std::vector<ShaderTreeNode> children;
};

// $XDG_DATA_HOME/quelvan/shaders, else $HOME/.local/share/quelvan/shaders, else "shaders".
std::string GetDefaultShaderDir();
// The folder the pack lives in: the shader folder's "slang-shaders".
std::string GetShaderPackDir();
// Whether the path, following links, is an existing directory; false on any error.
bool DirectoryExists(const std::string& path);
// The settings key name of a preset: its file name cut before the last '.'.
std::string PresetKeyName(const std::string& path);
// The file name: after the last '/', else after the last '\', else the whole path.
std::string PresetFileName(const std::string& path);

// The pack folder's presets; built on first use and again after a pack download.
extern std::vector<ShaderTreeNode> s_shaderTree;
// Cleared by a finished download on its own thread: the next use rebuilds the tree.
extern std::atomic<bool> s_shaderTreeScanned;
void EnsureShaderTreeScanned();
void ScanShaderDirectoryRecursive(const std::string& folder, std::vector<ShaderTreeNode>& out, int depth);
// The presets of a tree, folders not counted.
int CountPresets(const std::vector<ShaderTreeNode>& nodes);

// Makes a preset active, remembers it and re-applies its saved parameters.
void LoadShaderPreset(IDisplayBackend* backend, const std::string& path);
const std::vector<std::string>& GetRecentPresets();

// The Browse... dialog's callback (any thread).
void ShaderPresetFileCallback(void* userData, const char* const* files, int filter);

// Test builds: how often the tree was built; forgetting the tree, the recent list and a pending
// choice.
int GetScanCount();
void ResetForTests();

}  // namespace QVShaderPresets

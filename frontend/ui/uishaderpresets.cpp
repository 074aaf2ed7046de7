/*
 * Finds presets on disk, offers them in a menu and activates the chosen one. The tree menu, the
 * recent list, the file dialog and the start-up load all end in LoadShaderPreset, which updates
 * the recent list, the stored last path and the saved parameter values together. The recent list
 * must be read from the settings before that function runs, because it writes all the slots back.
 * A path from the dialog waits in a mutex-guarded string until the per-frame poll takes it; the
 * tree and the recent list have no lock and belong to the main thread.
 */
#include <frontend/ui/uishaderpresets.h>

#include <base/registry.h>
#include <base/text.h>
#include <frontend/display/displaybackend.h>
#include <frontend/shell/filedialog.h>
#include <frontend/ui/uiscreenfx.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>

namespace QVShaderPresets {

std::vector<ShaderTreeNode> s_shaderTree;
std::atomic<bool> s_shaderTreeScanned{false};

namespace {

constexpr const char* kPresetsKey = "Shader Presets";
constexpr size_t kMaxRecent = 5;
// Folder links are followed while scanning, so this limit is also what ends a link that loops back
// to a parent.
constexpr int kMaxScanDepth = 8;
constexpr long kShaderPresetDialogKey = 0x73686470;  // 'shdp'

std::vector<std::string> s_recentPresets;
bool s_recentPresetsLoaded = false;
std::string s_pendingPresetPath;
// Guards s_pendingPresetPath, which the dialog's callback may write from another thread.
std::mutex s_pendingMutex;
int s_scanCount = 0;

std::string ShaderPresetsWToStd(const KQStringW& s) { return KQTextWToU8(s.c_str(), -1).c_str(); }

void LoadRecentPresets() {
    if (s_recentPresetsLoaded)
        return;
    // Set before reading, so the settings are read once even when they hold no entries. Empty
    // slots are skipped below, which closes gaps: values in Recent0 and Recent2 become entries 0
    // and 1.
    s_recentPresetsLoaded = true;
    KQRegistryAppKey key(kPresetsKey, false, false);
    for (int i = 0; i < (int)kMaxRecent; ++i) {
        char name[24];
        snprintf(name, sizeof name, "Recent%d", i);
        KQStringW value;
        if (key.getString(name, value) && !value.empty())
            s_recentPresets.push_back(ShaderPresetsWToStd(value));
    }
}

// An empty path is a valid value here: it records that no preset is active, and
// QVUIShaderPresetsAutoLoad then loads nothing.
void SaveLastPresetPath(const std::string& path) {
    KQRegistryAppKey key(kPresetsKey, true, false);
    key.setString("LastPreset", KQTextU8ToW(path.c_str(), (int)path.size()).c_str());
}

// Refers to the item drawn last, so call it directly after that item. The tooltip waits until the
// pointer has rested there for 0.4 seconds.
void ShowPathTooltip(const std::string& path) {
    if (ImGui::IsItemHovered() && GImGui->HoveredIdTimer >= 0.40f)
        ImGui::SetTooltip("%s", path.c_str());
}

void RenderShaderTreeMenu(const std::vector<ShaderTreeNode>& nodes, IDisplayBackend* backend,
                          const std::string& activePath) {
    for (const ShaderTreeNode& node : nodes) {
        if (node.isFolder) {
            const bool open = ImGui::BeginMenu(node.name.c_str());
            QVUIScreenToolRecord(node.name.c_str());
            if (open) {
                RenderShaderTreeMenu(node.children, backend, activePath);
                ImGui::EndMenu();
            }
            continue;
        }
        // The full path is the ID because names lack the extension: a.slangp and a.glslp in one
        // folder are both shown as "a" and would otherwise clash.
        ImGui::PushID(node.path.c_str());
        const bool chosen = ImGui::MenuItem(node.name.c_str(), nullptr, !activePath.empty() && activePath == node.path);
        QVUIScreenToolRecord(node.path.c_str());
        ShowPathTooltip(node.path);
        ImGui::PopID();
        // Loading in the middle of the walk is possible because LoadShaderPreset changes the
        // recent list but not the tree that node belongs to.
        if (chosen)
            LoadShaderPreset(backend, node.path);
    }
}

bool ShaderPresetsIsPresetFile(const std::filesystem::path& file) {
    std::string ext = file.extension().string();
    // Lowers ASCII letters only, independent of the locale, so ".SLANGP" matches as well.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](char c) { return (c >= 'A' && c <= 'Z') ? (char)(c + 32) : c; });
    return ext == ".slangp" || ext == ".glslp";
}

}  // namespace

std::string GetDefaultShaderDir() {
    // A variable that is set but empty counts as unset, here and for HOME.
    const char* data = getenv("XDG_DATA_HOME");
    if (data && *data)
        return std::string(data) + "/quelvan/shaders";
    const char* home = getenv("HOME");
    if (home && *home)
        return std::string(home) + "/.local/share/quelvan/shaders";
    return "shaders";
}

std::string GetShaderPackDir() { return GetDefaultShaderDir() + "/slang-shaders"; }

bool DirectoryExists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_directory(path, ec) && !ec;
}

std::string PresetFileName(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        slash = path.rfind('\\');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Cuts at the last dot only: "/x/crt.v2.slangp" gives "crt.v2". A file named just ".slangp" gives
// an empty name, which callers must check before building a settings key from it.
std::string PresetKeyName(const std::string& path) {
    std::string name = PresetFileName(path);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos)
        name.resize(dot);
    return name;
}

void ScanShaderDirectoryRecursive(const std::string& folder, std::vector<ShaderTreeNode>& out, int depth) {
    namespace fs = std::filesystem;
    // The pack folder is depth 0, so folders down to depth 8 are read and anything deeper is left
    // out.
    if (depth > kMaxScanDepth)
        return;
    struct Entry {
        fs::path path;
        std::string name;
        bool directory;
    };
    std::vector<Entry> entries;
    std::error_code ec;
    // The error_code overloads keep this from throwing. A folder that cannot be opened yields no
    // entries, and an error midway ends the loop with those read so far.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        // Kept apart from ec, so that one entry whose type cannot be read does not end the whole
        // listing; it is then treated as a file.
        std::error_code typeError;
        const bool directory = fs::is_directory(it->path(), typeError);
        entries.push_back({it->path(), it->path().filename().string(), directory && !typeError});
    }
    // The iterator gives no particular order. Folders come first, then names in byte order, so "Z"
    // sorts before "a".
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.directory != b.directory)
            return a.directory;
        return a.name < b.name;
    });
    for (const Entry& e : entries) {
        if (e.directory) {
            ShaderTreeNode node;
            node.name = e.name;
            node.isFolder = true;
            ScanShaderDirectoryRecursive(e.path.string(), node.children, depth + 1);
            // The children are scanned first so that a folder without presets at any scanned
            // level, such as one with only shader sources, gets no submenu.
            if (!node.children.empty())
                out.push_back(std::move(node));
        } else if (ShaderPresetsIsPresetFile(e.path)) {
            ShaderTreeNode node;
            node.name = e.path.stem().string();
            node.path = e.path.string();
            out.push_back(std::move(node));
        }
    }
}

void EnsureShaderTreeScanned() {
    if (s_shaderTreeScanned.load())
        return;
    s_shaderTree.clear();
    // Set before the scan, not after: a download that finishes meanwhile clears the flag again,
    // and the next call rebuilds the tree instead of keeping a half-seen pack. A missing pack also
    // counts as scanned, so the disk is not searched on every frame.
    s_shaderTreeScanned.store(true);
    ++s_scanCount;
    const std::string pack = GetShaderPackDir();
    if (DirectoryExists(pack))
        ScanShaderDirectoryRecursive(pack, s_shaderTree, 0);
}

// A folder adds its contents and not itself: two presets beside a subfolder of three make 5.
int CountPresets(const std::vector<ShaderTreeNode>& nodes) {
    int count = 0;
    for (const ShaderTreeNode& node : nodes)
        count += node.isFolder ? CountPresets(node.children) : 1;
    return count;
}

void LoadShaderPreset(IDisplayBackend* backend, const std::string& path) {
    if (!backend || path.empty())
        return;
    // On failure the function leaves before touching the recent list or the settings, so a broken
    // file is not remembered.
    if (!backend->LoadShaderPreset(path.c_str())) {
        fprintf(stderr, "[ShaderPresets] ERROR: Failed to load preset: %s\n", path.c_str());
        return;
    }
    // Removing the path first prevents duplicates: loading C with A, B, C listed gives C, A, B. A
    // new sixth path pushes out the oldest.
    s_recentPresets.erase(std::remove(s_recentPresets.begin(), s_recentPresets.end(), path), s_recentPresets.end());
    s_recentPresets.insert(s_recentPresets.begin(), path);
    if (s_recentPresets.size() > kMaxRecent)
        s_recentPresets.resize(kMaxRecent);
    {
        KQRegistryAppKey key(kPresetsKey, true, false);
        // Writes all five slots, the unused ones as empty text, so that no older value survives
        // behind a shorter list.
        for (size_t i = 0; i < kMaxRecent; ++i) {
            char name[24];
            snprintf(name, sizeof name, "Recent%d", (int)i);
            const std::string value = i < s_recentPresets.size() ? s_recentPresets[i] : std::string();
            key.setString(name, KQTextU8ToW(value.c_str(), (int)value.size()).c_str());
        }
    }
    SaveLastPresetPath(path);
    if (backend->HasShaderPreset()) {
        // Uses the backend's own path, as SaveParameters does, so both arrive at the same key
        // name.
        const std::string keyName = PresetKeyName(backend->GetShaderPresetPath());
        if (!keyName.empty()) {
            KQRegistryAppKey params(("Shader Presets\\Params\\" + keyName).c_str(), false, false);
            for (const LibrashaderParam& p : backend->GetShaderParameters()) {
                KQStringA value;
                // A parameter with no saved value keeps what the backend gave it on loading.
                if (params.getString(p.name.c_str(), value) && !value.empty())
                    backend->SetShaderParameter(p.name.c_str(), (float)strtod(value.c_str(), nullptr));
            }
        }
    }
    fprintf(stderr, "[ShaderPresets] Activated preset: %s\n", path.c_str());
}

const std::vector<std::string>& GetRecentPresets() { return s_recentPresets; }

void ShaderPresetFileCallback(void*, const char* const* files, int) {
    // No list or an empty one means nothing was chosen. Otherwise the path is only stored, because
    // loading must happen on the main thread; a second choice before the next poll replaces the
    // first.
    if (!files || !files[0])
        return;
    std::lock_guard<std::mutex> lock(s_pendingMutex);
    s_pendingPresetPath = files[0];
}

int GetScanCount() { return s_scanCount; }

// The scan counter is kept, so a test has to compare it with an earlier reading.
void ResetForTests() {
    s_shaderTree.clear();
    s_shaderTreeScanned.store(false);
    s_recentPresets.clear();
    s_recentPresetsLoaded = false;
    std::lock_guard<std::mutex> lock(s_pendingMutex);
    s_pendingPresetPath.clear();
}

}  // namespace QVShaderPresets

void QVUIShaderPresetsAutoLoad(IDisplayBackend* backend) {
    using namespace QVShaderPresets;
    // Must come before LoadShaderPreset, which would otherwise overwrite the stored recent list
    // with just this one preset.
    LoadRecentPresets();
    KQRegistryAppKey key(kPresetsKey, false, false);
    KQStringW last;
    if (key.getString("LastPreset", last) && !last.empty() && backend && backend->SupportsExternalShaders())
        LoadShaderPreset(backend, ShaderPresetsWToStd(last));
}

void QVUIShaderPresetsPoll(IDisplayBackend* backend) {
    using namespace QVShaderPresets;
    std::string path;
    {
        std::lock_guard<std::mutex> lock(s_pendingMutex);
        // The swap empties the pending path, so each choice is loaded once, and the lock is
        // released before the load so the callback need not wait for it.
        path.swap(s_pendingPresetPath);
    }
    if (!path.empty())
        LoadShaderPreset(backend, path);
}

void QVUIShaderPresetsClear(IDisplayBackend* backend) {
    if (!backend)
        return;
    backend->ClearShaderPreset();
    // Without this the next start would bring the cleared preset back.
    QVShaderPresets::SaveLastPresetPath(std::string());
    fprintf(stderr, "[ShaderPresets] Cleared shader preset \xE2\x80\x94 built-in effects restored\n");
}

void QVUIRenderShaderPresetMenu(IDisplayBackend* backend) {
    using namespace QVShaderPresets;
    LoadRecentPresets();
    EnsureShaderTreeScanned();
    const bool supported = backend && backend->SupportsExternalShaders();
    const bool active = backend && backend->HasShaderPreset();
    const bool open = ImGui::BeginMenu("Preset", supported);
    QVUIScreenToolRecord("Preset");
    if (!open)
        return;
    if (s_shaderTree.empty()) {
        ImGui::MenuItem("(No shader packs installed)", nullptr, false, false);
        QVUIScreenToolRecord("(No shader packs installed)");
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
            ImGui::SetTooltip("Use Shader Setup to download shader packs.");
    } else {
        RenderShaderTreeMenu(s_shaderTree, backend, active ? backend->GetShaderPresetPath() : std::string());
    }
    ImGui::Separator();
    const bool browse = ImGui::MenuItem("Browse...");
    QVUIScreenToolRecord("Browse...");
    if (browse) {
        const std::string pack = GetShaderPackDir();
        std::string location;
        // The dialog opens in the pack folder only if this file can be read there; otherwise it
        // gets no start folder.
        if (FILE* f = fopen((pack + "/stock.slangp").c_str(), "rb")) {
            fclose(f);
            location = pack;
        }
        // Static, so the filters still exist if the dialog outlasts this call.
        static const QVUIDialogFileFilter kFilters[] = {{"Shader Presets (*.slangp, *.glslp)", "slangp;glslp"},
                                                        {"All Files (*.*)", "*"}};
        QVUIShowOpenFileDialog(kShaderPresetDialogKey, ShaderPresetFileCallback, nullptr, backend ? backend->GetWindow() : nullptr,
                               kFilters, 2, false, location.empty() ? nullptr : location.c_str());
    }
    if (!s_recentPresets.empty()) {
        ImGui::Separator();
        ImGui::MenuItem("Recent", nullptr, false, false);
        const std::string current = active ? backend->GetShaderPresetPath() : std::string();
        // The list may change when an entry is chosen: draw from a copy.
        const std::vector<std::string> recent = s_recentPresets;
        for (const std::string& entry : recent) {
            // Two recent presets can share a file name in different folders, so the full path is
            // the ID.
            ImGui::PushID(entry.c_str());
            const bool chosen = ImGui::MenuItem(PresetFileName(entry).c_str(), nullptr, active && entry == current);
            QVUIScreenToolRecord(("recent:" + entry).c_str());
            ShowPathTooltip(entry);
            ImGui::PopID();
            if (chosen)
                LoadShaderPreset(backend, entry);
        }
    }
    ImGui::EndMenu();
}

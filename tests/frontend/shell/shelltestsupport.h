// Helpers of the shell tests: a headless ImGui context driven frame by frame, with keys and a
// look at the windows it drew.
#pragma once

#include <support/testfiles.h>

#include <base/settingsfile.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <stdlib.h>
#include <string>

// Points the settings folder at a fresh temporary folder for the object's lifetime.
class ShellScopedConfigDir {
public:
    ShellScopedConfigDir() {
        if (const char* old = getenv("XDG_CONFIG_HOME")) {
            mbHadOld = true;
            mOld = old;
        }
        setenv("XDG_CONFIG_HOME", (mDir / "").c_str(), 1);
        QVResetConfigDirCache();
        QVGetConfigDir();  // creates the folder
    }
    ~ShellScopedConfigDir() {
        if (mbHadOld)
            setenv("XDG_CONFIG_HOME", mOld.c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        QVResetConfigDirCache();
    }
    ShellScopedConfigDir(const ShellScopedConfigDir&) = delete;
    ShellScopedConfigDir& operator=(const ShellScopedConfigDir&) = delete;

    // The settings folder itself.
    std::string Path() const { return mDir / "quelvan"; }

private:
    QVTestTempDir mDir;
    bool mbHadOld = false;
    std::string mOld;
};

class ShellHeadlessImGui {
public:
    ShellHeadlessImGui() {
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(1024, 768);
        io.DeltaTime = 1.0f / 60.0f;
        io.IniFilename = nullptr;
        for (int k = 0; k < ImGuiKey_COUNT; ++k)
            io.KeyMap[k] = k;
        unsigned char* pixels;
        int w, h;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        io.GetClipboardTextFn = [](void* user) -> const char* { return ((std::string*)user)->c_str(); };
        io.SetClipboardTextFn = [](void* user, const char* text) { *(std::string*)user = text; };
        io.ClipboardUserData = &mClipboard;
    }
    ~ShellHeadlessImGui() { ImGui::DestroyContext(); }
    ShellHeadlessImGui(const ShellHeadlessImGui&) = delete;
    ShellHeadlessImGui& operator=(const ShellHeadlessImGui&) = delete;

    // One frame with the key held (ImGuiKey_COUNT: none) and the mouse at pos, pressed or not.
    void Frame(const std::function<void()>& draw, int key = ImGuiKey_COUNT, ImVec2 mouse = ImVec2(-1, -1),
               bool mouseDown = false) {
        ImGuiIO& io = ImGui::GetIO();
        for (bool& down : io.KeysDown)
            down = false;
        if (key != ImGuiKey_COUNT)
            io.KeysDown[key] = true;
        io.MousePos = mouse;
        io.MouseDown[0] = mouseDown;
        ImGui::NewFrame();
        draw();
        ImGui::Render();
    }

    // Clicks at the centre of the last item rect recorded under the given window and id.
    ImGuiWindow* FindWindow(const char* name) { return ImGui::FindWindowByName(name); }

    std::string mClipboard;
};

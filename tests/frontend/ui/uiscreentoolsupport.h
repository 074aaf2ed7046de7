// Helpers of the screen tool window tests: a display back end with scripted capabilities and a
// preset runtime that keeps parameters, and a headless frame driver that clicks widgets at the
// rectangles the windows report.
#pragma once

#include "uitestsupport.h"

#include <frontend/display/displaybackend.h>
#include <frontend/ui/uiscreenfx.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

class ScreenToolBackend : public IDisplayBackend {
public:
    bool mbScreenFX = true;
    bool mbExternal = true;
    // Preset loads fail for paths containing this text.
    std::string mRejectPaths = "broken";
    std::string mPreset;
    std::vector<LibrashaderParam> mParams;  // what a loaded preset offers
    std::vector<std::string> mLog;

    int GetType() const override { return kDisplayBackendOpenGL; }
    void UploadFrame(const void*, int, int, int) override {}
    void BeginFrame() override {}
    void RenderFrame(float, float, float, float, int, int) override {}
    void Present() override {}
    bool ReadPixels(void*, int, int, int, int, int) override { return false; }
    void OnResize(int, int) override {}
    bool SupportsScreenFX() const override { return mbScreenFX; }
    void UpdateScreenFX(const KQVideoDisplayScreenFXInfo&) override {}
    void SetFilterMode(int) override {}
    void SetFilterSharpness(float) override {}
    bool SupportsExternalShaders() const override { return mbExternal; }
    bool LoadShaderPreset(const char* path) override {
        mLog.push_back(std::string("load ") + path);
        mPreset.clear();  // the old preset goes first
        if (!mbExternal || std::string(path).find(mRejectPaths) != std::string::npos)
            return false;
        mPreset = path;
        return true;
    }
    void ClearShaderPreset() override {
        mLog.push_back("clear");
        mPreset.clear();
    }
    std::string GetShaderPresetPath() const override { return mPreset; }
    bool HasShaderPreset() const override { return !mPreset.empty(); }
    std::vector<LibrashaderParam> GetShaderParameters() const override {
        return mPreset.empty() ? std::vector<LibrashaderParam>() : mParams;
    }
    bool SetShaderParameter(const char* name, float value) override {
        char line[128];
        snprintf(line, sizeof line, "set %s %g", name, value);
        mLog.push_back(line);
        for (LibrashaderParam& p : mParams)
            if (p.name == name) {
                p.value = value;
                return true;
            }
        return false;
    }
    SDL_Renderer* GetSDLRenderer() override { return nullptr; }
    SDL_Window* GetWindow() override { return nullptr; }
    bool HasTexture() const override { return false; }
    int GetTextureWidth() const override { return 0; }
    int GetTextureHeight() const override { return 0; }
    uintptr_t GetImGuiTextureID() const override { return 0; }

    float Param(const char* name) const {
        for (const LibrashaderParam& p : mParams)
            if (p.name == name)
                return p.value;
        return -1.0f;
    }
};

inline std::map<std::string, ImVec4>& ScreenToolRects() {
    static std::map<std::string, ImVec4> rects;
    return rects;
}

inline void ScreenToolRecordRect(const char* label, float x0, float y0, float x1, float y1) {
    ScreenToolRects()[label] = ImVec4(x0, y0, x1, y1);
}

// Whole UI frames over a simulator (or none) with the screen tool windows installed and the
// back end made the active one.
class ScreenToolFrames {
public:
    ScreenToolFrames(QVSimulator* sim, IDisplayBackend* backend) : mpSim(sim) {
        QVUIInstallScreenToolWindows();
        QVUISetScreenToolRecorder(ScreenToolRecordRect);
        QVUISetDisplayBackend(backend);
    }
    ~ScreenToolFrames() {
        QVUISetScreenToolRecorder(nullptr);
        QVUISetDisplayBackend(nullptr);
    }

    QVUIState mState;

    void Frame(bool down = false, int key = ImGuiKey_COUNT) {
        ImGuiIO& io = ImGui::GetIO();
        io.MouseDown[0] = down;
        for (bool& k : io.KeysDown)
            k = false;
        if (key != ImGuiKey_COUNT)
            io.KeysDown[key] = true;
        ScreenToolRects().clear();
        QVUIRenderFrame(mpSim, nullptr, mState);
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i)
            Frame();
    }
    bool Has(const char* label) const { return ScreenToolRects().count(label) != 0; }
    // Moves to a point of the widget (fraction of its width, 0 left .. 1 right), presses and
    // releases there.
    void ClickAt(const char* label, float fx) {
        ASSERT_TRUE(Has(label)) << label;
        const ImVec4 r = ScreenToolRects()[label];
        const float x = std::clamp(r.x + (r.z - r.x) * fx, r.x + 1.0f, r.z - 1.0f);
        ImGui::GetIO().MousePos = ImVec2(x, (r.y + r.w) * 0.5f);
        Frame();
        Frame(true);
        Frame();
        Frame();
    }
    void Click(const char* label) { ClickAt(label, 0.5f); }
    void Press(int key) {
        Frame(false, key);
        Frame();
    }

private:
    QVSimulator* mpSim;
};

// A display back end for the screen tool windows' tests and the test host: scripted screen
// effect and shader support, and a preset runtime that keeps parameters and logs its calls. It
// draws nothing.
#pragma once

#include <frontend/display/displaybackend.h>

#include <cstdio>
#include <string>
#include <vector>

// Stands in for a real display back end by answering from public fields that a test may change at
// any time. Loading a preset, clearing it and setting a parameter each append a line to the log,
// so a test can check what was called and in what order. The stored preset path alone decides
// whether a preset counts as loaded and whether parameters are offered. Drawing, texture and
// window calls do nothing or return empty values.
class ScreenToolBackend : public IDisplayBackend {
public:
    bool mbScreenFX = true;
    bool mbExternal = true;
    // Preset loads fail for paths containing this text.
    std::string mRejectPaths = "broken";
    std::string mPreset;
    // Loads and clears leave these values untouched, so a test that needs a fresh value must set
    // it itself.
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
        // %g keeps six significant digits, so 0.123456789 is logged as 0.123457, and a longer line
        // is cut to 127 characters.
        snprintf(line, sizeof line, "set %s %g", name, value);
        // Logged before the lookup, so a call with an unknown name shows up too.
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

    // Reads the values even while no preset is loaded, unlike GetShaderParameters. An unknown name
    // gives -1, so pick expected values other than that.
    float Param(const char* name) const {
        for (const LibrashaderParam& p : mParams)
            if (p.name == name)
                return p.value;
        return -1.0f;
    }
};

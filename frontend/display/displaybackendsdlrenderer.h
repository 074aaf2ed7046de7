// The display back end of the SDL renderer: one streaming texture drawn into the window
// rectangle, without screen effects or shader presets. Used when OpenGL 3.3 is unavailable.
#pragma once

#include <frontend/display/displaybackend.h>

struct SDL_Texture;

class DisplayBackendSDLRenderer final : public IDisplayBackend {
public:
    DisplayBackendSDLRenderer(SDL_Window* window, SDL_Renderer* renderer);
    ~DisplayBackendSDLRenderer() override;

    int GetType() const override { return kDisplayBackendSDLRenderer; }
    void UploadFrame(const void* pixels, int w, int h, int pitch) override;
    void BeginFrame() override;
    void RenderFrame(float x, float y, float w, float h, int srcW, int srcH) override;
    void Present() override;
    bool ReadPixels(void* dst, int dstPitch, int x, int y, int w, int h) override;
    void OnResize(int, int) override {}
    bool SupportsScreenFX() const override { return false; }
    void UpdateScreenFX(const KQVideoDisplayScreenFXInfo&) override {}
    void SetFilterMode(int mode) override;
    void SetFilterSharpness(float) override {}
    bool SupportsExternalShaders() const override { return false; }
    bool LoadShaderPreset(const char*) override { return false; }
    void ClearShaderPreset() override {}
    std::string GetShaderPresetPath() const override { return {}; }
    bool HasShaderPreset() const override { return false; }
    std::vector<LibrashaderParam> GetShaderParameters() const override { return {}; }
    bool SetShaderParameter(const char*, float) override { return false; }
    SDL_Renderer* GetSDLRenderer() override { return mpRenderer; }
    SDL_Window* GetWindow() override { return mpWindow; }
    bool HasTexture() const override { return mpTexture != nullptr; }
    int GetTextureWidth() const override { return mTextureWidth; }
    int GetTextureHeight() const override { return mTextureHeight; }
    uintptr_t GetImGuiTextureID() const override { return (uintptr_t)mpTexture; }

private:
    SDL_Window* mpWindow;
    SDL_Renderer* mpRenderer;
    SDL_Texture* mpTexture = nullptr;
    int mTextureWidth = 0;
    int mTextureHeight = 0;
    // The filter a new texture gets (the UI's filter mode, as last set).
    int mFilterMode = 1;
};

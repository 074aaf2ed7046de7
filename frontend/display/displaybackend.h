// The object that owns the drawing surface of the main window: it takes the prepared frame as
// 32-bit XRGB pixels, draws it into a rectangle of the window and presents. Two back ends exist:
// OpenGL with screen effects and shader presets, and the SDL renderer without either.
#pragma once

#include <core/videodisplay.h>

#include <cstdint>
#include <string>
#include <vector>

struct SDL_Window;
struct SDL_Renderer;

// One parameter of a shader preset; value is the live value in copies handed out.
struct LibrashaderParam {
    std::string name;
    std::string description;
    float value = 0;
    float minimum = 0;
    float maximum = 0;
    float step = 0;
};

enum : int {
    kDisplayBackendSDLRenderer = 0,
    kDisplayBackendOpenGL = 1,
};

class IDisplayBackend {
public:
    virtual ~IDisplayBackend() = default;

    virtual int GetType() const = 0;
    // pixels: 0x00RRGGBB words, pitch bytes apart.
    virtual void UploadFrame(const void* pixels, int w, int h, int pitch) = 0;
    virtual void BeginFrame() = 0;
    // The rectangle in window pixels, origin at the top left.
    virtual void RenderFrame(float x, float y, float w, float h, int srcW, int srcH) = 0;
    virtual void Present() = 0;
    // The w x h rectangle at (x, y) (top-left window coordinates), top row first.
    virtual bool ReadPixels(void* dst, int dstPitch, int x, int y, int w, int h) = 0;
    virtual void OnResize(int w, int h) = 0;
    virtual bool SupportsScreenFX() const = 0;
    virtual void UpdateScreenFX(const KQVideoDisplayScreenFXInfo& info) = 0;
    // 0 point, 1 bilinear, 2 bicubic, 3 default, 4 sharp bilinear.
    virtual void SetFilterMode(int mode) = 0;
    virtual void SetFilterSharpness(float sharpness) = 0;
    virtual bool SupportsExternalShaders() const = 0;
    virtual bool LoadShaderPreset(const char* path) = 0;
    virtual void ClearShaderPreset() = 0;
    virtual std::string GetShaderPresetPath() const = 0;
    virtual bool HasShaderPreset() const = 0;
    virtual std::vector<LibrashaderParam> GetShaderParameters() const = 0;
    virtual bool SetShaderParameter(const char* name, float value) = 0;
    virtual SDL_Renderer* GetSDLRenderer() = 0;
    virtual SDL_Window* GetWindow() = 0;
    virtual bool HasTexture() const = 0;
    virtual int GetTextureWidth() const = 0;
    virtual int GetTextureHeight() const = 0;
    // The texture as the UI's texture id: an SDL texture or a GL texture name.
    virtual uintptr_t GetImGuiTextureID() const = 0;
};

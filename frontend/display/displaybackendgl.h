// The OpenGL 3.3 display back end: the frame texture, drawn into the window rectangle through
// the passthrough program or through the screen-effects program (PAL chroma blend, bicubic,
// bloom, sharp bilinear, scanlines, masks, colour correction, gamma, distortion, vignette),
// optionally followed by a shader preset; plus the frame read-back.
#pragma once

#include <frontend/display/displaybackend.h>
#include <frontend/display/glutil.h>
#include <frontend/display/librashaderruntime.h>

#include <SDL.h>

#include <unordered_map>

// One linked variant of the screen-effects program with its uniform locations. OpenGL reports -1
// for a uniform the variant does not use, and the glUniform calls ignore that location, so a value
// can be set without first testing whether the variant has the feature.
struct ScreenFXProgram {
    GLuint mProgram = 0;
    GLint mSourceTex = -1;
    GLint mGammaTex = -1;
    GLint mScanlineTex = -1;
    GLint mMaskTex = -1;
    GLint mSharpnessInfo = -1;
    GLint mScanlineInfo = -1;
    GLint mColorCorrectM0 = -1;
    GLint mColorCorrectM1 = -1;
    GLint mColorCorrectM2 = -1;
    GLint mDistortionScales = -1;
    GLint mImageUVSize = -1;
    GLint mVignetteIntensity = -1;
    bool mbFailureLogged = false;
};

// One bit per feature, so a combination fits the uint8 that keys mPrograms: sharp, scanlines and
// gamma together give 0x01 + 0x02 + 0x04 = 0x07. All eight bits are taken, and a ninth feature
// needs a wider type throughout. In the fragment source the sRGB and dot mask code sits inside the
// colour correction block, so 0x10 and 0x20 change the picture only together with 0x08.
enum : uint8 {
    kScreenFXSharp = 0x01,
    kScreenFXScanlines = 0x02,
    kScreenFXGamma = 0x04,
    kScreenFXColorCorrect = 0x08,
    kScreenFXCCSRGB = 0x10,
    kScreenFXDotMask = 0x20,
    kScreenFXDistortion = 0x40,
    kScreenFXVignette = 0x80,
};

// The preprocessor lines of a feature mask, in bit order.
std::string GLGetScreenFXDefines(uint8 mask);

// Holds plain OpenGL object names, which mean something only in their context, so the methods that
// reach OpenGL need that context current on the calling thread.
class DisplayBackendGL final : public IDisplayBackend {
public:
    // libraryFolder: where the shader preset library is looked for first (null: the program's
    // own folder).
    DisplayBackendGL(SDL_Window* window, SDL_GLContext context, const char* libraryFolder = nullptr);
    ~DisplayBackendGL() override;

    // A copy would hold the same texture and program names as the original, with no way to tell
    // which of the two owns them.
    DisplayBackendGL(const DisplayBackendGL&) = delete;
    DisplayBackendGL& operator=(const DisplayBackendGL&) = delete;

    int GetType() const override { return kDisplayBackendOpenGL; }
    void UploadFrame(const void* pixels, int w, int h, int pitch) override;
    void BeginFrame() override;
    void RenderFrame(float x, float y, float w, float h, int srcW, int srcH) override;
    void Present() override;
    bool ReadPixels(void* dst, int pitch, int x, int y, int w, int h) override;
    void OnResize(int w, int h) override;
    bool SupportsScreenFX() const override { return true; }
    void UpdateScreenFX(const KQVideoDisplayScreenFXInfo& info) override;
    void SetFilterMode(int mode) override;
    // Only stores the value; no texture or program is rebuilt here.
    void SetFilterSharpness(float sharpness) override { mFilterSharpness = sharpness; }
    // The preset calls below all forward to mShaderRuntime, which holds the preset state.
    bool SupportsExternalShaders() const override { return mShaderRuntime.IsAvailable(); }
    bool LoadShaderPreset(const char* path) override { return mShaderRuntime.LoadPreset(path); }
    void ClearShaderPreset() override { mShaderRuntime.ClearPreset(); }
    std::string GetShaderPresetPath() const override { return mShaderRuntime.GetPresetPath(); }
    bool HasShaderPreset() const override { return mShaderRuntime.HasPreset(); }
    std::vector<LibrashaderParam> GetShaderParameters() const override { return mShaderRuntime.GetParameters(); }
    bool SetShaderParameter(const char* name, float value) override {
        return mShaderRuntime.SetParameter(name, value);
    }
    // There is no SDL renderer behind this back end, so callers must be ready for null.
    SDL_Renderer* GetSDLRenderer() override { return nullptr; }
    SDL_Window* GetWindow() override { return mpWindow; }
    // OpenGL never hands out 0 as a texture name, so 0 stands for no texture.
    bool HasTexture() const override { return mFrameTexture != 0; }
    int GetTextureWidth() const override { return mTextureWidth; }
    int GetTextureHeight() const override { return mTextureHeight; }
    // The texture name widened to an integer. It is 0 until there is a frame texture and can
    // change when that texture is created again.
    uintptr_t GetImGuiTextureID() const override { return mFrameTexture; }

    GLint CompilePassthroughProgram();
    void DrawFullscreen(GLuint program);

    // Diagnostics: the feature mask of the last screen-effects draw, the lookup-texture
    // rebuilds and the frame-texture creations so far.
    uint8 GetLastFeatureMask() const { return mLastFeatureMask; }
    // Diagnostics: the fragment source of screen-effect variants built from now on.
    void SetScreenFXSource(const char* source) { mpScreenFXSource = source; }
    uint32 GetLookupBuildCount() const { return mLookupBuildCount; }
    uint32 GetTextureCreateCount() const { return mTextureCreateCount; }
    bool IsLookupDirty() const { return mbLookupDirty; }

private:
    void RenderFrameInner(float x, float y, float w, float h, int srcW, int srcH);
    void RenderScreenFX(float x, float y, float w, float h, int srcW, int srcH);
    void DrawPassthrough(GLuint texture, float x, float y, float w, float h);
    const ScreenFXProgram& GetScreenFXProgram(uint8 mask);
    void UpdateLookupTextures();
    void UploadLookup(GLuint& texture, int& texW, int& texH, int w, int h, bool linear, bool xrgb);
    void ApplyFrameFilter(GLuint texture) const;
    GLuint RenderPAL(GLuint source);
    bool RenderBicubic(int srcW, int srcH, int dstW, int dstH, GLuint source);
    bool RenderBloomV2(int srcW, GLuint source);
    void EnsureBloomPyramid(int w, int h);
    bool BuildBloomPrograms();

    SDL_Window* mpWindow;
    SDL_GLContext mContext;
    // The viewport the filter passes restore when they finish, and the size of the full-size bloom
    // targets.
    int mWindowWidth = 0;
    int mWindowHeight = 0;
    GLuint mFrameTexture = 0;
    int mTextureWidth = 0;
    int mTextureHeight = 0;
    GLuint mVertexArray = 0;
    GLuint mPassthroughProgram = 0;
    GLint mPassthroughSourceTex = -1;
    // Variants by feature mask; a uint8 key limits the map to 256 programs.
    std::unordered_map<uint8, ScreenFXProgram> mPrograms;
    KQVideoDisplayScreenFXInfo mScreenFX;
    bool mbLookupDirty = true;
    int mFilterMode = 1;
    float mFilterSharpness = 0;
    GLuint mGammaTexture = 0;
    GLuint mScanlineTexture = 0;
    GLuint mMaskTexture = 0;
    int mScanlineTextureHeight = 0;
    int mMaskTextureWidth = 0;
    int mMaskTextureHeight = 0;
    // Bicubic weights, one row of texels per axis, with one texel for each output column or row.
    GLuint mBicubicFilterH = 0;
    GLuint mBicubicFilterV = 0;
    // The sizes the two filter textures were built for. Widths belong to the horizontal one and
    // heights to the vertical one, so a change on one axis rebuilds only that axis.
    int mBicubicSrcW = 0, mBicubicDstW = 0, mBicubicSrcH = 0, mBicubicDstH = 0;
    GLuint mBicubicProgram = 0;
    GLint mBicubicSourceTex = -1, mBicubicFilterTex = -1, mBicubicSrcSize = -1, mBicubicFilterCoord = -1;
    // Intermediate image of the first bicubic pass, already at the output width but still at the
    // source height.
    GLRenderTarget mBicubicHorizontal;
    GLRenderTarget mBicubicResult;
    // The blur pyramid: level 0 has half the window size, and each further level halves it again.
    GLRenderTarget mBloomLevels[6];
    // The source in linear light. It feeds the first downsample and is read again by the final
    // pass, so nothing may overwrite it in between.
    GLRenderTarget mBloomLinear;
    GLRenderTarget mBloomResult;
    // The size the bloom targets were last created for, 0 before the first bloom frame.
    int mBloomWidth = 0;
    int mBloomHeight = 0;
    GLuint mBloomLinearizeProgram = 0;
    GLuint mBloomDownsampleProgram = 0;
    GLuint mBloomUpsampleProgram = 0;
    GLuint mBloomFinalProgram = 0;
    GLint mBloomLinearizeSourceTex = -1;
    GLint mBloomDownSourceTex = -1, mBloomDownUVStep = -1;
    GLint mBloomUpSourceTex = -1, mBloomUpUVStep = -1, mBloomUpTexSize = -1, mBloomUpBlendFactors = -1;
    GLint mBloomFinalSourceTex = -1, mBloomFinalBaseTex = -1, mBloomFinalUVStep = -1, mBloomFinalTexSize = -1,
          mBloomFinalBlendFactors = -1, mBloomFinalShoulderCurve = -1, mBloomFinalThresholds = -1,
          mBloomFinalBaseUVStep = -1, mBloomFinalBaseWeights = -1;
    GLuint mPALProgram = 0;
    // With the signed flag set, the PAL shader stretches levels 64 to 191 of 255 over the full
    // range: 64 becomes 0, and 191 becomes (191 - 64) / 127 = 1.
    GLint mPALSourceTex = -1, mPALChromaOffset = -1, mPALSignedRGB = -1;
    GLRenderTarget mPALTarget;
    // Working memory for building filter rows, kept to reuse its allocation. Its contents hold
    // only until the next build.
    std::vector<uint32> mScratch;
    LibrashaderRuntime mShaderRuntime;
    int mPresetFrameCount = 0;
    GLRenderTarget mPresetInput;
    GLRenderTarget mPresetOutput;
    // The framebuffer the filter passes bind again after drawing into their own targets; 0 is the
    // window's own.
    GLuint mOutputFramebuffer = 0;

    // SetScreenFXSource stores the pointer without copying the text, so the text must live as long
    // as variants may still be built from it.
    const char* mpScreenFXSource;
    uint8 mLastFeatureMask = 0;
    uint32 mLookupBuildCount = 0;
    uint32 mTextureCreateCount = 0;
};

/*
 * Draws the emulated picture with OpenGL. UploadFrame puts the pixels in a texture, and
 * RenderFrame draws it either directly or through optional PAL, bicubic and bloom passes followed
 * by one screen-effects shader built for the effects in use. With a shader preset loaded, that
 * result goes to an offscreen target, through the preset and then to the window. BeginFrame comes
 * before the drawing and Present after it. The passes share the window size and output framebuffer
 * members, which RenderFrame swaps while drawing offscreen, and a dirty flag that delays
 * rebuilding the lookup textures.
 */
#include <frontend/display/displaybackendgl.h>

#include <frontend/display/displayshaders.h>

#include <core/displayfx.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace displaybackendgl {

// The render path of the last frame, for all back ends of the process: -1 none yet, 0
// passthrough, 1 screen effects.
int g_lastRenderPath = -1;

// Indexed by sharpness -2 to 2 plus 2; each factor is about 1.26 times the one before.
const float kSharpnessFactors[5] = {1.259f, 1.587f, 2.0f, 2.52f, 3.175f};

// An all-zero matrix means no colour correction; an identity matrix counts as one.
bool HasMatrix(const KQVideoDisplayScreenFXInfo& fx) {
    for (const auto& row : fx.mColorCorrectionMatrix.m) {
        for (float v : row) {
            if (v != 0.0f)
                return true;
        }
    }
    return false;
}

// Each setting is compared with its neutral value, which is 1 for gamma and 0 for the amounts. The
// PAL offset is tested with != so that negative offsets count.
bool HasEffects(const KQVideoDisplayScreenFXInfo& fx) {
    return fx.mbBloomEnabled || fx.mScreenMask.mType != kKQDMaskNone || fx.mDistortionViewAngleX > 0.0f ||
           fx.mVignetteIntensity > 0.0f || fx.mGamma != 1.0f || fx.mScanlineIntensity > 0.0f || HasMatrix(fx) ||
           fx.mPALBlendingOffset != 0.0f;
}

}  // namespace displaybackendgl

std::string GLGetScreenFXDefines(uint8 mask) {
    // The order is tied to the kScreenFX bit values, since bit n picks entry n. Mask 0x21 has bits
    // 0 and 5 set and yields FEAT_SHARP and FEAT_DOT_MASK.
    static const char* const kDefines[8] = {
        "#define FEAT_SHARP\n",         "#define FEAT_SCANLINES\n", "#define FEAT_GAMMA\n",
        "#define FEAT_COLOR_CORRECT\n", "#define FEAT_CC_SRGB\n",   "#define FEAT_DOT_MASK\n",
        "#define FEAT_DISTORTION\n",    "#define FEAT_VIGNETTE\n",
    };
    std::string text;
    for (int bit = 0; bit < 8; ++bit) {
        if (mask & (1u << bit))
            text += kDefines[bit];
    }
    return text;
}

DisplayBackendGL::DisplayBackendGL(SDL_Window* window, SDL_GLContext context, const char* libraryFolder)
    : mpWindow(window), mContext(context), mpScreenFXSource(kDisplayShaderScreenFXFS) {
    // The GL calls below act on the current context, so this comes first.
    SDL_GL_MakeCurrent(window, context);
    fprintf(stderr, "[GL] Renderer: %s\n", (const char*)glGetString(GL_RENDERER));
    fprintf(stderr, "[GL] Version:  %s\n", (const char*)glGetString(GL_VERSION));
    // Core profile contexts refuse to draw without a bound vertex array, even when no vertex
    // attributes are used.
    glGenVertexArrays(1, &mVertexArray);
    CompilePassthroughProgram();
    SDL_GL_GetDrawableSize(window, &mWindowWidth, &mWindowHeight);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_CULL_FACE);
    mShaderRuntime.Init(libraryFolder);
}

// GL names can be deleted only while their context is current, so the context is made current
// first and deleted last. The backend owns the context but not the window.
DisplayBackendGL::~DisplayBackendGL() {
    SDL_GL_MakeCurrent(mpWindow, mContext);
    mShaderRuntime.Shutdown();
    const GLuint textures[] = {mFrameTexture, mGammaTexture, mScanlineTexture, mMaskTexture, mBicubicFilterH,
                               mBicubicFilterV};
    for (GLuint t : textures) {
        if (t)
            glDeleteTextures(1, &t);
    }
    mPresetInput.Destroy();
    mPresetOutput.Destroy();
    mBicubicHorizontal.Destroy();
    mBicubicResult.Destroy();
    mPALTarget.Destroy();
    mBloomLinear.Destroy();
    mBloomResult.Destroy();
    for (GLRenderTarget& level : mBloomLevels)
        level.Destroy();
    const GLuint programs[] = {mPassthroughProgram,     mBicubicProgram,       mBloomLinearizeProgram,
                               mBloomDownsampleProgram, mBloomUpsampleProgram, mBloomFinalProgram,
                               mPALProgram};
    for (GLuint p : programs) {
        if (p)
            glDeleteProgram(p);
    }
    for (auto& entry : mPrograms) {
        // Variants that failed to build are cached too, with program 0.
        if (entry.second.mProgram)
            glDeleteProgram(entry.second.mProgram);
    }
    if (mVertexArray)
        glDeleteVertexArrays(1, &mVertexArray);
    SDL_GL_DeleteContext(mContext);
}

GLint DisplayBackendGL::CompilePassthroughProgram() {
    mPassthroughProgram = GLCreateProgram(kDisplayShaderFlipVS, kDisplayShaderPassthroughFS);
    if (!mPassthroughProgram)
        return 0;
    mPassthroughSourceTex = glGetUniformLocation(mPassthroughProgram, "uSourceTex");
    return mPassthroughSourceTex;
}

// Viewport, framebuffer and textures are the caller's job. Uniforms set earlier still apply
// because GL stores them in the program object.
void DisplayBackendGL::DrawFullscreen(GLuint program) {
    glBindVertexArray(mVertexArray);
    glUseProgram(program);
    GLDrawFullscreenTriangle();
    glUseProgram(0);
    glBindVertexArray(0);
}

void DisplayBackendGL::ApplyFrameFilter(GLuint texture) const {
    // Point and bicubic modes sample single texels; the others, sharp bilinear included, let GL
    // interpolate.
    const GLint filter = mFilterMode == 0 || mFilterMode == 2 ? GL_NEAREST : GL_LINEAR;
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
}

void DisplayBackendGL::UploadFrame(const void* pixels, int w, int h, int pitch) {
    if (!pixels || w <= 0 || h <= 0)
        return;
    // An unchanged size reuses the texture's storage, so normally only the pixels are sent.
    if (mFrameTexture && mTextureWidth == w && mTextureHeight == h) {
        glBindTexture(GL_TEXTURE_2D, mFrameTexture);
        GLUploadXRGB8888(w, h, pixels, pitch);
        return;
    }
    if (mFrameTexture)
        glDeleteTextures(1, &mFrameTexture);
    mFrameTexture = GLCreateXRGB8888Texture(w, h, false, nullptr);
    ++mTextureCreateCount;
    mTextureWidth = w;
    mTextureHeight = h;
    // Filtering belongs to the texture object, so a new texture needs it set again.
    ApplyFrameFilter(mFrameTexture);
    // Scanlines are computed from the source height and the screen masks from the source width.
    mbLookupDirty = true;
    glBindTexture(GL_TEXTURE_2D, mFrameTexture);
    GLUploadXRGB8888(w, h, pixels, pitch);
}

void DisplayBackendGL::BeginFrame() {
    // This size is in pixels, which on high-DPI displays can differ from the window's size in
    // screen coordinates.
    SDL_GL_GetDrawableSize(mpWindow, &mWindowWidth, &mWindowHeight);
    glViewport(0, 0, mWindowWidth, mWindowHeight);
    glClear(GL_COLOR_BUFFER_BIT);
}

void DisplayBackendGL::Present() {
    SDL_GL_SwapWindow(mpWindow);
}

void DisplayBackendGL::OnResize(int w, int h) {
    mWindowWidth = w;
    mWindowHeight = h;
    // Scanline and mask textures have one texel per output pixel, so they depend on the window
    // size.
    mbLookupDirty = true;
}

void DisplayBackendGL::UpdateScreenFX(const KQVideoDisplayScreenFXInfo& info) {
    // Without the comparison, setting the same values again would rebuild the lookup textures.
    if (!KQVideoDisplayScreenFXInfoDiffers(info, mScreenFX))
        return;
    mScreenFX = info;
    mbLookupDirty = true;
}

void DisplayBackendGL::SetFilterMode(int mode) {
    mFilterMode = mode;
    // Before the first frame there is no texture; UploadFrame then applies the stored mode.
    if (mFrameTexture)
        ApplyFrameFilter(mFrameTexture);
}

bool DisplayBackendGL::ReadPixels(void* dst, int pitch, int x, int y, int w, int h) {
    if (!dst || w < 1 || h < 1)
        return false;
    std::vector<uint8> rows((size_t)w * (size_t)h * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    // Row length 0 packs exactly w pixels per row, which the copy below counts on.
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // GL counts y from the bottom: in a window 600 high, a block at y 10 with height 100 starts at
    // 600 - 10 - 100 = 490.
    glReadPixels(x, mWindowHeight - y - h, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
    // GL rows run bottom-up.
    for (int i = 0; i < h; ++i)
        memcpy((uint8*)dst + (ptrdiff_t)i * pitch, rows.data() + (size_t)(h - 1 - i) * (size_t)w * 4, (size_t)w * 4);
    return true;
}

// Without a preset the picture goes straight to the window. With one, it is drawn at the origin of
// a target the size of the rectangle, passed through the preset, and copied to its place.
void DisplayBackendGL::RenderFrame(float x, float y, float w, float h, int srcW, int srcH) {
    if (srcW <= 0 || srcH <= 0 || !mFrameTexture)
        return;
    if (!mShaderRuntime.HasPreset()) {
        RenderFrameInner(x, y, w, h, srcW, srcH);
        return;
    }

    const int W = (int)w, H = (int)h;
    if (W <= 0 || H <= 0)
        return;
    if (!mPresetInput.Matches(W, H) || !mPresetInput.mFramebuffer)
        mPresetInput.Create(W, H, GL_RGBA8);
    mPresetInput.Bind();
    glClear(GL_COLOR_BUFFER_BIT);
    // The inner passes take viewports and mask coordinates from the window size, so the target's
    // size stands in for it. The output framebuffer member tells passes with their own targets
    // where to return. Both must be restored before the final copy, which needs the real window
    // height.
    const int savedW = mWindowWidth, savedH = mWindowHeight;
    mWindowWidth = W;
    mWindowHeight = H;
    mOutputFramebuffer = mPresetInput.mFramebuffer;
    RenderFrameInner(0, 0, w, h, srcW, srcH);
    mOutputFramebuffer = 0;
    mWindowWidth = savedW;
    mWindowHeight = savedH;

    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    ++mPresetFrameCount;
    if (!mPresetOutput.Matches(W, H) || !mPresetOutput.mFramebuffer)
        mPresetOutput.Create(W, H, GL_RGBA8);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, mPresetInput.mFramebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, mPresetOutput.mFramebuffer);
    // Swapped source rows turn the picture over, so row 0 becomes row H - 1. The copy also gives
    // the preset a separate source, because sampling a texture while drawing into it is undefined
    // in GL.
    glBlitFramebuffer(0, H, W, 0, 0, 0, W, H, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // Despite their names, mPresetOutput is the source here, and the result is read back from
    // mPresetInput.
    mShaderRuntime.Apply(mPresetOutput.mTexture, mPresetInput.mTexture, W, H, W, H, mPresetFrameCount);

    // The preset runtime makes its own GL calls, so the state that the later passes assume is set
    // again. A scissor left on, for example, would clip the copy to the window.
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_SCISSOR_TEST);
    GLSetFramebufferSRGB(false);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);

    const int dx = (int)x, dy = mWindowHeight - (int)(y + h);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, mPresetInput.mFramebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // The second flip undoes the first, so the picture is upright in the window.
    glBlitFramebuffer(0, H, W, 0, dx, dy, dx + W, dy + H, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glViewport(0, 0, mWindowWidth, mWindowHeight);
}

void DisplayBackendGL::DrawPassthrough(GLuint texture, float x, float y, float w, float h) {
    // The viewport confines the full-screen triangle to the rectangle, with y turned to GL's
    // bottom origin: window height 600, y 50 and h 400 give 600 - 450 = 150.
    glViewport((int)x, mWindowHeight - (int)(y + h), (int)w, (int)h);
    glBindVertexArray(mVertexArray);
    glUseProgram(mPassthroughProgram);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    glUniform1i(mPassthroughSourceTex, 0);
    GLDrawFullscreenTriangle();
    glUseProgram(0);
    glBindVertexArray(0);
    glViewport(0, 0, mWindowWidth, mWindowHeight);
}

void DisplayBackendGL::RenderFrameInner(float x, float y, float w, float h, int srcW, int srcH) {
    const KQVideoDisplayScreenFXInfo& fx = mScreenFX;
    const bool effects = displaybackendgl::HasEffects(fx);
    // Bicubic and sharp bilinear need shader passes, so they take the effects path even with all
    // effects off.
    const bool effectsPath = effects || mFilterMode == 2 || mFilterMode == 4;
    // Logged only when the path changes; the initial -1 differs from both values, so the first
    // frame is logged.
    if ((int)effectsPath != displaybackendgl::g_lastRenderPath) {
        displaybackendgl::g_lastRenderPath = effectsPath;
        fprintf(stderr,
                "[GL] Render path: %s (effects=%d bicubic=%d sharp=%d gamma=%.2f scanline=%.1f bloom=%d distort=%.2f "
                "mask=%d pal=%.2f fbo=%u)\n",
                effectsPath ? "ScreenFX" : "Passthrough", (int)effects, (int)(mFilterMode == 2),
                (int)(mFilterMode == 4), fx.mGamma, fx.mScanlineIntensity, (int)fx.mbBloomEnabled,
                fx.mDistortionViewAngleX, (int)fx.mScreenMask.mType, fx.mPALBlendingOffset, mOutputFramebuffer);
    }
    if (effectsPath)
        RenderScreenFX(x, y, w, h, srcW, srcH);
    else
        DrawPassthrough(mFrameTexture, x, y, w, h);
}

// Variants are compiled on first use and cached by mask. A failed build is cached as program 0, so
// it is not compiled again each frame and the caller can fall back.
const ScreenFXProgram& DisplayBackendGL::GetScreenFXProgram(uint8 mask) {
    auto it = mPrograms.find(mask);
    if (it != mPrograms.end())
        return it->second;
    ScreenFXProgram entry;
    const std::string defines = GLGetScreenFXDefines(mask);
    const GLuint vs = GLCompileShader(GL_VERTEX_SHADER, kDisplayShaderFlipVS);
    // The defines go ahead of the shared source so that its feature tests see them.
    const char* const sources[2] = {defines.c_str(), mpScreenFXSource};
    const GLuint fs = GLCompileShaderMulti(GL_FRAGMENT_SHADER, sources, 2);
    if (vs && fs) {
        entry.mProgram = GLLinkProgram(vs, fs);
    } else {
        if (vs)
            glDeleteShader(vs);
        if (fs)
            glDeleteShader(fs);
    }
    if (const GLuint p = entry.mProgram) {
        entry.mSourceTex = glGetUniformLocation(p, "uSourceTex");
        entry.mGammaTex = glGetUniformLocation(p, "uGammaTex");
        entry.mScanlineTex = glGetUniformLocation(p, "uScanlineTex");
        entry.mMaskTex = glGetUniformLocation(p, "uMaskTex");
        entry.mSharpnessInfo = glGetUniformLocation(p, "uSharpnessInfo");
        entry.mScanlineInfo = glGetUniformLocation(p, "uScanlineInfo");
        entry.mColorCorrectM0 = glGetUniformLocation(p, "uColorCorrectM0");
        entry.mColorCorrectM1 = glGetUniformLocation(p, "uColorCorrectM1");
        entry.mColorCorrectM2 = glGetUniformLocation(p, "uColorCorrectM2");
        entry.mDistortionScales = glGetUniformLocation(p, "uDistortionScales");
        entry.mImageUVSize = glGetUniformLocation(p, "uImageUVSize");
        entry.mVignetteIntensity = glGetUniformLocation(p, "uVignetteIntensity");
        glUseProgram(p);
        // Sampler units are stored in the program, so setting them once is enough: source 0, gamma
        // 1, scanlines 2, mask 3. RenderScreenFX must bind to the same units. A location of -1
        // means that the variant does not use the sampler.
        const GLint units[4] = {entry.mSourceTex, entry.mGammaTex, entry.mScanlineTex, entry.mMaskTex};
        for (int i = 0; i < 4; ++i) {
            if (units[i] >= 0)
                glUniform1i(units[i], i);
        }
        glUseProgram(0);
    }
    return mPrograms.emplace(mask, entry).first->second;
}

// Expects w * h pixels in mScratch. With an unchanged size they replace the texture's contents;
// otherwise the texture is recreated and the caller's stored size updated.
void DisplayBackendGL::UploadLookup(GLuint& texture, int& texW, int& texH, int w, int h, bool linear, bool xrgb) {
    if (texture && texW == w && texH == h) {
        glBindTexture(GL_TEXTURE_2D, texture);
        if (xrgb) {
            GLUploadXRGB8888(w, h, mScratch.data(), 0);
        } else {
            glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, mScratch.data());
        }
        return;
    }
    if (texture)
        glDeleteTextures(1, &texture);
    texture = xrgb ? GLCreateXRGB8888Texture(w, h, linear, mScratch.data())
                   : GLCreateTexture2D(w, h, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, mScratch.data(), linear);
    texW = w;
    texH = h;
}

void DisplayBackendGL::UpdateLookupTextures() {
    // Returning before the flag is cleared keeps the rebuild pending until a frame has been
    // uploaded.
    if (!mbLookupDirty || mTextureWidth <= 0 || mTextureHeight <= 0)
        return;
    mbLookupDirty = false;
    ++mLookupBuildCount;
    const KQVideoDisplayScreenFXInfo& fx = mScreenFX;
    const bool maskOn = fx.mScreenMask.mType != kKQDMaskNone;
    const bool matrix = displaybackendgl::HasMatrix(fx);
    const int W = mWindowWidth, H = mWindowHeight;

    // Masks and colour matrices need the ramp even at gamma 1, since their shader variants look
    // colours up in it.
    if (maskOn || matrix || fx.mGamma != 1.0f) {
        mScratch.assign(256, 0);
        KQDisplayCreateGammaRamp(mScratch.data(), 256, maskOn || matrix, fx.mColorCorrectionGamma, fx.mGamma);
        // The ramp's size never changes, so it is derived from whether the texture exists instead
        // of being stored.
        int gw = mGammaTexture ? 256 : 0, gh = mGammaTexture ? 1 : 0;
        UploadLookup(mGammaTexture, gw, gh, 256, 1, true, false);
    }

    if (fx.mScanlineIntensity > 0.0f && H > 0) {
        // One texel per output row is enough, because scanlines do not vary across the width.
        mScratch.assign((size_t)H, 0);
        KQDisplayCreateScanlineMaskTexture(mScratch.data(), 4, (uint32)mTextureHeight, (uint32)H, (uint32)H,
                                           fx.mScanlineIntensity, false);
        int sw = mScanlineTexture ? 1 : 0;
        UploadLookup(mScanlineTexture, sw, mScanlineTextureHeight, 1, H, true, false);
    }

    if (maskOn && W > 0 && H > 0) {
        const float dstW = (float)W, srcW = (float)mTextureWidth;
        int mw = W, mh = H;
        if (fx.mScreenMask.mType == kKQDMaskApertureGrille) {
            // An aperture grille varies only horizontally, so one row serves the whole height: at
            // 1920x1080 that is 1920 texels instead of 2073600.
            mh = 1;
            mScratch.assign((size_t)W, 0);
            KQDisplayCreateApertureGrilleTexture(mScratch.data(), (uint32)W, 0.0f,
                                                 KQDisplayApertureGrilleParams(fx.mScreenMask, dstW, srcW));
        } else {
            mScratch.assign((size_t)W * (size_t)H, 0);
            if (fx.mScreenMask.mType == kKQDMaskSlotMask)
                KQDisplayCreateSlotMaskTexture(mScratch.data(), (ptrdiff_t)W * 4, (uint32)W, (uint32)H, 0.0f, 0.0f,
                                               0.0f, 0.0f, KQDisplaySlotMaskParams(fx.mScreenMask, dstW, srcW));
            else
                KQDisplayCreateTriadDotMaskTexture(mScratch.data(), (ptrdiff_t)W * 4, (uint32)W, (uint32)H, 0.0f,
                                                   0.0f, 0.0f, 0.0f,
                                                   KQDisplayTriadDotMaskParams(fx.mScreenMask, dstW, srcW));
        }
        UploadLookup(mMaskTexture, mMaskTextureWidth, mMaskTextureHeight, mw, mh, false, true);
    }
}

// Blends the frame into a target of its own size and returns that texture, or the source unchanged
// when the program cannot be built.
GLuint DisplayBackendGL::RenderPAL(GLuint source) {
    if (!mPALProgram) {
        mPALProgram = GLCreateProgram(kDisplayShaderNoFlipVS, kDisplayShaderPALFS);
        if (!mPALProgram)
            return source;
        mPALSourceTex = glGetUniformLocation(mPALProgram, "uSourceTex");
        mPALChromaOffset = glGetUniformLocation(mPALProgram, "uChromaOffset");
        mPALSignedRGB = glGetUniformLocation(mPALProgram, "uSignedRGB");
    }
    if (!mPALTarget.Matches(mTextureWidth, mTextureHeight) || !mPALTarget.mFramebuffer)
        mPALTarget.Create(mTextureWidth, mTextureHeight, GL_RGBA8);
    // Without a target the frame goes on unblended.
    if (!mPALTarget.mFramebuffer)
        return source;
    mPALTarget.Bind();
    glBindVertexArray(mVertexArray);
    glUseProgram(mPALProgram);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, source);
    // Linear sampling lets a fractional chroma offset mix neighbouring rows. The mode's own filter
    // is put back after the draw.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glUniform1i(mPALSourceTex, 0);
    // Rows become texture coordinates: an offset of 1 in a 240-row frame gives -1/240, about
    // -0.0042.
    glUniform2f(mPALChromaOffset, 0.0f, -mScreenFX.mPALBlendingOffset / (float)mTextureHeight);
    glUniform1i(mPALSignedRGB, mScreenFX.mbSignedRGBEncoding ? 1 : 0);
    GLDrawFullscreenTriangle();
    glUseProgram(0);
    glBindVertexArray(0);
    // Returns to the current output rather than always to the window, since a preset may have
    // redirected it.
    glBindFramebuffer(GL_FRAMEBUFFER, mOutputFramebuffer);
    ApplyFrameFilter(source);
    return mPALTarget.mTexture;
}

void DisplayBackendGL::RenderScreenFX(float x, float y, float w, float h, int srcW, int srcH) {
    // Runs before the mask is built, because several bits are set only if their lookup texture
    // exists.
    UpdateLookupTextures();
    const KQVideoDisplayScreenFXInfo& fx = mScreenFX;
    const bool noMatrix = !displaybackendgl::HasMatrix(fx);
    const bool maskActive = fx.mScreenMask.mType != kKQDMaskNone && mMaskTexture;

    uint8 mask = 0;
    if (mFilterMode == 4)
        mask |= kScreenFXSharp;
    if (fx.mScanlineIntensity > 0.0f && mScanlineTexture)
        mask |= kScreenFXScanlines;
    if (maskActive) {
        // The dot mask is applied together with colour correction and gamma, so it brings in both
        // even without a matrix.
        mask |= kScreenFXDotMask | kScreenFXColorCorrect | kScreenFXGamma;
        // A colour correction gamma of zero or below selects the sRGB curve instead of a power.
        if (fx.mColorCorrectionGamma <= 0.0f)
            mask |= kScreenFXCCSRGB;
    }
    if (noMatrix) {
        if (fx.mGamma != 1.0f && mGammaTexture)
            mask |= kScreenFXGamma;
    } else {
        mask |= kScreenFXColorCorrect;
        if (fx.mColorCorrectionGamma <= 0.0f)
            mask |= kScreenFXCCSRGB;
        if (mGammaTexture)
            mask |= kScreenFXGamma;
    }
    if (fx.mDistortionViewAngleX > 0.0f)
        mask |= kScreenFXDistortion;
    if (fx.mVignetteIntensity > 0.0f)
        mask |= kScreenFXVignette;
    mLastFeatureMask = mask;

    // T is the newest picture. Each pass replaces it only on success, so a failed pass is skipped
    // and the next one works on the previous result.
    GLuint T = mFrameTexture;
    if (fx.mPALBlendingOffset != 0.0f)
        T = RenderPAL(T);
    if (mFilterMode == 2 && RenderBicubic(srcW, srcH, (int)w, (int)h, T))
        T = mBicubicResult.mTexture;
    if (fx.mbBloomEnabled && RenderBloomV2(srcW, T))
        T = mBloomResult.mTexture;

    // Reached when only the passes above were wanted, such as bicubic scaling with no other
    // effect.
    if (!mask) {
        DrawPassthrough(T, x, y, w, h);
        return;
    }
    // The reference is to the cached entry, so the logged flag set below persists and each variant
    // reports its failure once.
    ScreenFXProgram& program = const_cast<ScreenFXProgram&>(GetScreenFXProgram(mask));
    if (!program.mProgram) {
        // A variant the driver rejected: the picture without those effects beats no picture.
        if (!program.mbFailureLogged) {
            program.mbFailureLogged = true;
            fprintf(stderr, "[GL] ERROR: Screen effects variant 0x%02X unavailable, drawing without effects\n", mask);
        }
        DrawPassthrough(T, x, y, w, h);
        return;
    }

    glViewport((int)x, mWindowHeight - (int)(y + h), (int)w, (int)h);
    glBindVertexArray(mVertexArray);
    glUseProgram(program.mProgram);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, T);
    const bool gammaBound = (mask & kScreenFXGamma) && mGammaTexture;
    const bool scanBound = (mask & kScreenFXScanlines) && mScanlineTexture;
    const bool maskBound = (mask & kScreenFXDotMask) && mMaskTexture;
    if (gammaBound) {
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, mGammaTexture);
    }
    if (scanBound) {
        glActiveTexture(GL_TEXTURE2);
        glBindTexture(GL_TEXTURE_2D, mScanlineTexture);
    }
    if (maskBound) {
        glActiveTexture(GL_TEXTURE3);
        glBindTexture(GL_TEXTURE_2D, mMaskTexture);
    }
    // Unit 0 is made active again because other methods bind textures without choosing a unit.
    glActiveTexture(GL_TEXTURE0);

    if ((mask & kScreenFXSharp) && program.mSharpnessInfo >= 0) {
        // The sharpness is truncated and clamped: 0 picks 2.0 and passes 1.0 and 2.0, while 2
        // picks 3.175 and passes about 1.59 and 3.175. Neither factor goes below 1.
        const int index = std::clamp((int)mFilterSharpness, -2, 2) + 2;
        const float k = displaybackendgl::kSharpnessFactors[index];
        glUniform4f(program.mSharpnessInfo, std::max(0.5f * k, 1.0f), std::max(k, 1.0f), 1.0f / (float)srcW,
                    1.0f / (float)srcH);
    }
    if ((mask & (kScreenFXScanlines | kScreenFXDotMask)) && program.mScanlineInfo >= 0)
        glUniform4f(program.mScanlineInfo, w / (float)mWindowWidth, h / (float)mWindowHeight, x / (float)mWindowWidth,
                    y / (float)mWindowHeight);
    if (mask & kScreenFXColorCorrect) {
        float m[9];
        // A dot mask turns on colour correction without a matrix; the identity then leaves the
        // colours unchanged.
        if (noMatrix) {
            const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
            std::copy(identity, identity + 9, m);
        } else {
            for (int i = 0; i < 9; ++i)
                m[i] = fx.mColorCorrectionMatrix.m[i / 3][i % 3];
        }
        if (maskActive && fx.mbMaskIntensityCompensation) {
            // A mask that lets (almost) no light through has nothing to make up for.
            const float scale = fx.mScreenMask.GetMaskIntensityScale();
            if (scale > 1e-3f) {
                // Dividing brightens the picture by what the mask takes away: a scale of 0.5
                // doubles each coefficient.
                for (float& v : m)
                    v /= scale;
            }
        }
        if (program.mColorCorrectM0 >= 0)
            glUniform4f(program.mColorCorrectM0, m[0], m[3], m[6], 0.0f);
        if (program.mColorCorrectM1 >= 0)
            glUniform4f(program.mColorCorrectM1, m[1], m[4], m[7], 1.0f);
        if (program.mColorCorrectM2 >= 0)
            glUniform3f(program.mColorCorrectM2, m[2], m[5], m[8]);
    }
    if ((mask & kScreenFXDistortion) && program.mDistortionScales >= 0) {
        KQDisplayDistortionMapping mapping;
        // The mapping depends on the aspect ratio of the drawn rectangle, not that of the window.
        mapping.Init(fx.mDistortionViewAngleX, fx.mDistortionYRatio, w / h);
        glUniform3f(program.mDistortionScales, mapping.mScaleX, mapping.mScaleY, mapping.mSqRadius);
    }
    if ((mask & kScreenFXVignette) && program.mVignetteIntensity >= 0)
        glUniform1f(program.mVignetteIntensity, fx.mVignetteIntensity);

    GLDrawFullscreenTriangle();

    // Units 1 to 3 are released only if they were bound above, and unit 0 is left active for the
    // calls that follow.
    if (maskBound) {
        glActiveTexture(GL_TEXTURE3);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    if (scanBound) {
        glActiveTexture(GL_TEXTURE2);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    if (gammaBound) {
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    glActiveTexture(GL_TEXTURE0);
    glUseProgram(0);
    glBindVertexArray(0);
    glViewport(0, 0, mWindowWidth, mWindowHeight);
}

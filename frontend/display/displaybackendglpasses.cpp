// The multi-pass filters of the OpenGL back end: separable bicubic resampling and the bloom
// pyramid. Each reads the working texture and leaves its result in a render target.
#include <frontend/display/displaybackendgl.h>

#include <frontend/display/displayshaders.h>

#include <core/displayfx.h>

#include <algorithm>

namespace displaybackendglpasses {

// Replaces the filter texture of one axis with a row of dst texels, one per output pixel. The old
// texture is deleted first because the creation call returns a new name that overwrites it. The
// previous contents of scratch are lost, and dst must be positive, which RenderBicubic checks
// before calling.
void RebuildFilter(std::vector<uint32>& scratch, GLuint& texture, int src, int dst) {
    if (texture)
        glDeleteTextures(1, &texture);
    scratch.assign((size_t)dst, 0);
    KQDisplayCreateBicubicTexture(scratch.data(), (uint32)dst, (uint32)src);
    texture = GLCreateXRGB8888Texture(dst, 1, true, scratch.data());
}

}  // namespace displaybackendglpasses

// Resamples in two passes, first the width and then the height, leaving the picture in
// mBicubicResult. A 320x240 source shown at 1280x960 goes through a 1280x240 intermediate image.
// Each false return comes before the first draw, so a caller can still go on with the unfiltered
// source.
bool DisplayBackendGL::RenderBicubic(int srcW, int srcH, int dstW, int dstH, GLuint source) {
    if (dstW <= 0 || dstH <= 0)
        return false;
    // Built on first use. After a failure the name stays 0, so the next call tries again.
    if (!mBicubicProgram) {
        // Both passes use the flipping vertex shader. The two flips cancel out, so the result has
        // its rows in the source's order.
        mBicubicProgram = GLCreateProgram(kDisplayShaderFlipVS, kDisplayShaderBicubicFS);
        if (!mBicubicProgram)
            return false;
        mBicubicSourceTex = glGetUniformLocation(mBicubicProgram, "uSourceTex");
        mBicubicFilterTex = glGetUniformLocation(mBicubicProgram, "uFilterTex");
        mBicubicSrcSize = glGetUniformLocation(mBicubicProgram, "uSrcSize");
        mBicubicFilterCoord = glGetUniformLocation(mBicubicProgram, "uFilterCoord");
        // Sampler units are stored in the program, so setting them once is enough, but the program
        // has to be in use while they are set.
        glUseProgram(mBicubicProgram);
        glUniform1i(mBicubicSourceTex, 0);
        glUniform1i(mBicubicFilterTex, 1);
        glUseProgram(0);
    }
    if (!mBicubicFilterH || mBicubicSrcW != srcW || mBicubicDstW != dstW) {
        displaybackendglpasses::RebuildFilter(mScratch, mBicubicFilterH, srcW, dstW);
        mBicubicSrcW = srcW;
        mBicubicDstW = dstW;
    }
    if (!mBicubicFilterV || mBicubicSrcH != srcH || mBicubicDstH != dstH) {
        displaybackendglpasses::RebuildFilter(mScratch, mBicubicFilterV, srcH, dstH);
        mBicubicSrcH = srcH;
        mBicubicDstH = dstH;
    }
    // The framebuffer is tested besides the size, so that a target left without one is created
    // again even when its size matches.
    if (!mBicubicHorizontal.Matches(dstW, srcH) || !mBicubicHorizontal.mFramebuffer)
        mBicubicHorizontal.Create(dstW, srcH, GL_RGBA8);
    if (!mBicubicResult.Matches(dstW, dstH) || !mBicubicResult.mFramebuffer)
        mBicubicResult.Create(dstW, dstH, GL_RGBA8);
    if (!mBicubicHorizontal.mFramebuffer || !mBicubicResult.mFramebuffer)
        return false;

    glBindVertexArray(mVertexArray);
    glUseProgram(mBicubicProgram);

    mBicubicHorizontal.Bind();
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, source);
    // The shader takes one tap with texture() between two texels and needs linear filtering to
    // blend them. Its other taps use texelFetch, which ignores the filter.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, mBicubicFilterH);
    glUniform2f(mBicubicSrcSize, (float)srcW, (float)srcH);
    glUniform1f(mBicubicFilterCoord, 0.0f);
    GLDrawFullscreenTriangle();
    // Unit 0 must be active again before the parameters are set, or they would go to the filter
    // texture on unit 1. Filter settings belong to the texture itself, so the source leaves here
    // with nearest filtering, whatever it had before.
    glActiveTexture(GL_TEXTURE0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);

    mBicubicResult.Bind();
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, mBicubicHorizontal.mTexture);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, mBicubicFilterV);
    // The input of the second pass is the intermediate image, so its width is already dstW. A
    // filter coordinate of 1 makes the shader step along y.
    glUniform2f(mBicubicSrcSize, (float)dstW, (float)srcH);
    glUniform1f(mBicubicFilterCoord, 1.0f);
    GLDrawFullscreenTriangle();
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);

    // Later draws would land in the render target if the output framebuffer and the window
    // viewport were not put back.
    glBindFramebuffer(GL_FRAMEBUFFER, mOutputFramebuffer);
    glViewport(0, 0, mWindowWidth, mWindowHeight);
    glUseProgram(0);
    glBindVertexArray(0);
    return true;
}

// Builds whichever of the four programs are still missing, each on its own, so one failure does
// not cost a rebuild of the others. Returns true only when all four exist.
bool DisplayBackendGL::BuildBloomPrograms() {
    if (!mBloomLinearizeProgram) {
        mBloomLinearizeProgram = GLCreateProgram(kDisplayShaderFlipVS, kDisplayShaderBloomLinearizeFS);
        if (mBloomLinearizeProgram)
            mBloomLinearizeSourceTex = glGetUniformLocation(mBloomLinearizeProgram, "uSourceTex");
    }
    if (!mBloomDownsampleProgram) {
        mBloomDownsampleProgram = GLCreateProgram(kDisplayShaderFlipVS, kDisplayShaderBloomDownsampleFS);
        if (const GLuint p = mBloomDownsampleProgram) {
            mBloomDownSourceTex = glGetUniformLocation(p, "uSourceTex");
            mBloomDownUVStep = glGetUniformLocation(p, "uUVStep");
        }
    }
    if (!mBloomUpsampleProgram) {
        mBloomUpsampleProgram = GLCreateProgram(kDisplayShaderFlipVS, kDisplayShaderBloomUpsampleFS);
        if (const GLuint p = mBloomUpsampleProgram) {
            mBloomUpSourceTex = glGetUniformLocation(p, "uSourceTex");
            mBloomUpUVStep = glGetUniformLocation(p, "uUVStep");
            mBloomUpTexSize = glGetUniformLocation(p, "uTexSize");
            mBloomUpBlendFactors = glGetUniformLocation(p, "uBlendFactors");
        }
    }
    if (!mBloomFinalProgram) {
        mBloomFinalProgram = GLCreateProgram(kDisplayShaderFlipVS, kDisplayShaderBloomFinalFS);
        if (const GLuint p = mBloomFinalProgram) {
            mBloomFinalSourceTex = glGetUniformLocation(p, "uSourceTex");
            mBloomFinalBaseTex = glGetUniformLocation(p, "uBaseTex");
            mBloomFinalUVStep = glGetUniformLocation(p, "uUVStep");
            mBloomFinalTexSize = glGetUniformLocation(p, "uTexSize");
            mBloomFinalBlendFactors = glGetUniformLocation(p, "uBlendFactors");
            mBloomFinalShoulderCurve = glGetUniformLocation(p, "uShoulderCurve");
            mBloomFinalThresholds = glGetUniformLocation(p, "uThresholds");
            mBloomFinalBaseUVStep = glGetUniformLocation(p, "uBaseUVStep");
            mBloomFinalBaseWeights = glGetUniformLocation(p, "uBaseWeights");
            // This program reads two textures, so its units are fixed once here. The other three
            // read only unit 0 and have it set when they draw.
            glUseProgram(p);
            glUniform1i(mBloomFinalSourceTex, 0);
            glUniform1i(mBloomFinalBaseTex, 1);
            glUseProgram(0);
        }
    }
    return mBloomLinearizeProgram && mBloomDownsampleProgram && mBloomUpsampleProgram && mBloomFinalProgram;
}

// Creates the targets again only when the size changes. The size is recorded before the creation,
// so RenderBloomV2 checks every framebuffer before it draws.
void DisplayBackendGL::EnsureBloomPyramid(int w, int h) {
    if (w != mBloomWidth || h != mBloomHeight) {
        mBloomWidth = w;
        mBloomHeight = h;
        // Half floats keep the dark steps of linear light and sums above 1. The result can be
        // 8-bit because the final shader has already encoded it as sRGB.
        mBloomLinear.Create(w, h, GL_RGBA16F);
        mBloomResult.Create(w, h, GL_RGBA8);
        // A 1920x1080 window gives levels of 960x540, 480x270, 240x135, 120x67, 60x33 and 30x16.
        // The clamp to 1 keeps a small window from asking for a texture of size 0.
        int lw = w / 2, lh = h / 2;
        for (GLRenderTarget& level : mBloomLevels) {
            lw = std::max(lw, 1);
            lh = std::max(lh, 1);
            level.Create(lw, lh, GL_RGBA16F);
            lw /= 2;
            lh /= 2;
        }
    }
    // Programs that failed to build are tried again on every bloom frame.
    BuildBloomPrograms();
}

// Converts the source to linear light, shrinks it down the pyramid, adds the levels back up from
// the smallest, and combines the sum with the linear image in mBloomResult. It returns false
// before drawing anything if a program or target is missing. srcW is a divisor and must not be 0.
bool DisplayBackendGL::RenderBloomV2(int srcW, GLuint source) {
    EnsureBloomPyramid(mWindowWidth, mWindowHeight);
    if (!mBloomLinearizeProgram || !mBloomDownsampleProgram || !mBloomUpsampleProgram || !mBloomFinalProgram)
        return false;
    if (!mBloomLinear.mFramebuffer || !mBloomResult.mFramebuffer)
        return false;
    for (const GLRenderTarget& level : mBloomLevels) {
        if (!level.mFramebuffer)
            return false;
    }

    KQDBloomV2ControlParams control;
    control.mbReserved = false;
    control.mbShoulderEnabled = true;
    // Output pixels per source pixel: a window 1280 wide with a source 320 wide gives 4.
    control.mScale = (float)mWindowWidth / (float)srcW;
    control.mRadius = mScreenFX.mBloomRadius;
    control.mDirectIntensity = mScreenFX.mBloomDirectIntensity;
    control.mIndirectIntensity = mScreenFX.mBloomIndirectIntensity;
    const KQDBloomV2Params params = KQDComputeBloomV2Parameters(control);

    glBindVertexArray(mVertexArray);
    // The first passes must replace what their targets hold, so blending left on by earlier
    // drawing has to go.
    glDisable(GL_BLEND);
    glActiveTexture(GL_TEXTURE0);

    mBloomLinear.Bind();
    glUseProgram(mBloomLinearizeProgram);
    glBindTexture(GL_TEXTURE_2D, source);
    glUniform1i(mBloomLinearizeSourceTex, 0);
    GLDrawFullscreenTriangle();

    glUseProgram(mBloomDownsampleProgram);
    glUniform1i(mBloomDownSourceTex, 0);
    // Each level is drawn from the one before it, the first from the linear image. The UV step is
    // therefore one texel of the texture being read, not of the target.
    const GLRenderTarget* from = &mBloomLinear;
    for (const GLRenderTarget& level : mBloomLevels) {
        level.Bind();
        glBindTexture(GL_TEXTURE_2D, from->mTexture);
        glUniform2f(mBloomDownUVStep, 1.0f / (float)from->mWidth, 1.0f / (float)from->mHeight);
        GLDrawFullscreenTriangle();
        from = &level;
    }

    glUseProgram(mBloomUpsampleProgram);
    glUniform1i(mBloomUpSourceTex, 0);
    glEnable(GL_BLEND);
    // The target becomes the shader colour plus its old colour times the shader's alpha. The
    // shader puts the first blend factor into the colour and the second into alpha, so factors of
    // 0.6 and 0.4 would keep 40 % of the level's own light.
    glBlendFunc(GL_ONE, GL_SRC_ALPHA);
    // The order matters, since each step passes on the sum of all smaller levels. Level 5 goes
    // into level 4 with factor pair 0, and level 1 goes into level 0 with pair 4. Each draw also
    // flips the picture, which matches the one flip by which neighbouring levels differ.
    for (int i = 5; i >= 1; --i) {
        const GLRenderTarget& src = mBloomLevels[i];
        mBloomLevels[i - 1].Bind();
        glBindTexture(GL_TEXTURE_2D, src.mTexture);
        glUniform2f(mBloomUpUVStep, 1.0f / (float)src.mWidth, 1.0f / (float)src.mHeight);
        glUniform2f(mBloomUpTexSize, (float)src.mWidth, (float)src.mHeight);
        const kqfloat2 factors = params.mBlendFactors[5 - i];
        glUniform2f(mBloomUpBlendFactors, factors.x, factors.y);
        GLDrawFullscreenTriangle();
    }
    // The final shader writes an alpha of 1, so with this blend function its output would be added
    // to the old result.
    glDisable(GL_BLEND);

    const GLRenderTarget& level0 = mBloomLevels[0];
    mBloomResult.Bind();
    glUseProgram(mBloomFinalProgram);
    glBindTexture(GL_TEXTURE_2D, level0.mTexture);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, mBloomLinear.mTexture);
    glUniform2f(mBloomFinalUVStep, 1.0f / (float)level0.mWidth, 1.0f / (float)level0.mHeight);
    glUniform2f(mBloomFinalTexSize, (float)level0.mWidth, (float)level0.mHeight);
    // The zeros here and in the two vectors below only fill components the final shader does not
    // read.
    glUniform2f(mBloomFinalBlendFactors, params.mTotalScale, 0.0f);
    // Coefficients of a cubic, highest power first. The shader caps its input at mLimitX,
    // multiplies by mMidSlope up to mShoulderX, and uses the cubic above that.
    glUniform4f(mBloomFinalShoulderCurve, params.mShoulder[0], params.mShoulder[1], params.mShoulder[2],
                params.mShoulder[3]);
    glUniform4f(mBloomFinalThresholds, params.mMidSlope, params.mShoulderX, params.mLimitX, 0.0f);
    // Turns a distance in pixels into UV units of the linear image, which has the bloom size.
    glUniform2f(mBloomFinalBaseUVStep, params.mBaseTapDistance / (float)mBloomWidth,
                params.mBaseTapDistance / (float)mBloomHeight);
    glUniform4f(mBloomFinalBaseWeights, params.mCornerWeight, params.mSideWeight, params.mCenterWeight, 0.0f);
    GLDrawFullscreenTriangle();
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);

    glBindFramebuffer(GL_FRAMEBUFFER, mOutputFramebuffer);
    glViewport(0, 0, mWindowWidth, mWindowHeight);
    glUseProgram(0);
    glBindVertexArray(0);
    return true;
}

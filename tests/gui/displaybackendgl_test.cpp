/*
 * Draws test cards through DisplayBackendGL in real OpenGL windows and compares the pixels that
 * come back with the images expected. A frame runs from an upload through BeginFrame and
 * RenderFrame to ReadPixels, and the window capture comes after Present. The record given to
 * UpdateScreenFX and the filter mode choose the render path, which the tests watch through the
 * feature mask, the log and the counters of textures and lookup builds. The fixture's tests work
 * on mBackend, while the OpenGL ES test opens its own window and switches the active profile.
 */
#include "glbackendfixture.h"
#include "guitestsupport.h"

#include <frontend/display/displaybackendgl.h>
#include <frontend/display/displayshaders.h>
#include <frontend/display/glutil.h>

#include <core/displayfx.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace displaybackendgl_test {

using guitest::Image;

using guitest::kWindowH;
using guitest::kWindowW;

class DisplayBackendGLTest : public guitest::GLBackendFixture {};

TEST_F(DisplayBackendGLTest, PassthroughNearestAtIntegerScaleIsExactInReadPixelsAndTheWindow) {
    // The last case reaches 40 + 912 = 952 across and 100 + 524 = 624 down, and the row below it
    // is read too, so the window must be at least 625 high.
    struct Case {
        int w, h, factor, x, y;
    } cases[] = {{336, 240, 2, 17, 9}, {456, 262, 1, 0, 0}, {456, 262, 2, 40, 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " x" << c.factor);
        const Image card = guitest::LoadCard(c.w, c.h);
        ASSERT_EQ(card.w, c.w);
        mBackend->SetFilterMode(0);
        Upload(card);
        const Image expected = guitest::ScaleNearest(card, c.factor);
        std::string where;
        const Image shown = Draw(card, c.x, c.y, expected.w, expected.h);
        EXPECT_EQ(guitest::MaxChannelDifference(shown, expected, &where), 0) << where;
        EXPECT_EQ(mBackend->GetLastFeatureMask(), 0);

        // Outside the rectangle the window stays black, above and below alike.
        if (c.y > 0) {
            EXPECT_EQ(Read(c.x, c.y - 1, 1, 1).px[0], 0u);
        }
        EXPECT_EQ(Read(c.x, c.y + expected.h, 1, 1).px[0], 0u);

        // GL is read before this swap, because the back buffer's contents are undefined
        // afterwards; the capture then checks what reached the window itself.
        mBackend->Present();
        const Image window = guitest::CaptureWindow(mWindow);
        ASSERT_EQ(window.w, kWindowW) << "import -window failed";
        Image region;
        region.w = expected.w;
        region.h = expected.h;
        for (int y = 0; y < expected.h; ++y)
            for (int x = 0; x < expected.w; ++x)
                region.px.push_back(window.at(c.x + x, c.y + y));
        EXPECT_EQ(guitest::MaxChannelDifference(region, expected, &where), 0) << "captured window " << where;
    }
}

TEST_F(DisplayBackendGLTest, RowsLongerThanTheFrameUploadInPlaceThroughTheRowLength) {
    const Image card = guitest::LoadCard(336, 240);
    mBackend->SetFilterMode(0);
    // Rows 400 words apart, the tail of each row a colour that must never show.
    std::vector<uint32> padded((size_t)400 * 240, 0xFF00FF);
    for (int y = 0; y < 240; ++y)
        std::copy(card.px.begin() + (ptrdiff_t)y * 336, card.px.begin() + (ptrdiff_t)(y + 1) * 336,
                  padded.begin() + (ptrdiff_t)y * 400);
    mBackend->UploadFrame(padded.data(), 336, 240, 400 * 4);
    EXPECT_EQ(mBackend->GetTextureCreateCount(), 1u);
    EXPECT_EQ(guitest::MaxChannelDifference(Draw(card, 0, 0, 336, 240), card), 0);

    // The same size again reuses the texture, packed rows included; the row length was reset.
    Upload(card);
    EXPECT_EQ(mBackend->GetTextureCreateCount(), 1u);
    // Starts at -1 so that a failed query is not taken for 0. A row length left set would skew
    // later uploads made in the same context.
    GLint rowLength = -1;
    glGetIntegerv(GL_UNPACK_ROW_LENGTH, &rowLength);
    EXPECT_EQ(rowLength, 0);
    EXPECT_EQ(guitest::MaxChannelDifference(Draw(card, 0, 0, 336, 240), card), 0);

    // A new size makes a new texture.
    const Image other = guitest::LoadCard(456, 262);
    Upload(other);
    EXPECT_EQ(mBackend->GetTextureCreateCount(), 2u);
    EXPECT_EQ(mBackend->GetTextureWidth(), 456);
    EXPECT_EQ(guitest::MaxChannelDifference(Draw(other, 0, 0, 456, 262), other), 0);
}

TEST_F(DisplayBackendGLTest, ReadPixelsCopiesTheRowsAskedForAndRejectsEmptyRequests) {
    const Image card = guitest::LoadCard(336, 240);
    mBackend->SetFilterMode(0);
    Upload(card);
    mBackend->BeginFrame();
    mBackend->RenderFrame(0, 0, 336, 240, 336, 240);
    // One row, into a buffer with a canary after it.
    std::vector<uint8> row(336 * 4 + 4, 0xAB);
    // y counts from the top of the picture, whereas glReadPixels counts from the bottom: row 200
    // here has to equal row 200 of the card. Exactly 336 * 4 = 1344 bytes may be written before
    // the canary.
    ASSERT_TRUE(mBackend->ReadPixels(row.data(), 336 * 4, 0, 200, 336, 1));
    const Image got = guitest::FromRGBA(std::vector<uint8>(row.begin(), row.begin() + 336 * 4), 336, 1);
    for (int x = 0; x < 336; ++x)
        ASSERT_EQ(got.px[(size_t)x], card.at(x, 200)) << x;
    EXPECT_EQ(row[336 * 4], 0xAB);
    EXPECT_EQ(row[336 * 4 + 3], 0xAB);

    uint8 pixel[4];
    EXPECT_FALSE(mBackend->ReadPixels(nullptr, 4, 0, 0, 1, 1));
    EXPECT_FALSE(mBackend->ReadPixels(pixel, 4, 0, 0, 0, 1));
    EXPECT_FALSE(mBackend->ReadPixels(pixel, 4, 0, 0, 1, 0));
}

TEST_F(DisplayBackendGLTest, FeatureMasksFollowTheRecordAndTheFilterMode) {
    const Image card = guitest::LoadCard(336, 240);
    Upload(card);
    KQVideoDisplayScreenFXInfo matrix;
    // An identity matrix changes no colour but still counts as a matrix, so it sets bit 0x08.
    matrix.mColorCorrectionMatrix = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    matrix.mColorCorrectionGamma = 2.2f;
    KQVideoDisplayScreenFXInfo srgbMatrix = matrix;
    // A correction gamma of 0 selects the sRGB curve, which adds bit 0x10: 0x0C becomes 0x1C.
    srgbMatrix.mColorCorrectionGamma = 0;
    KQVideoDisplayScreenFXInfo vignette;
    vignette.mVignetteIntensity = 0.5f;
    KQVideoDisplayScreenFXInfo gamma;
    gamma.mGamma = 1.5f;
    KQVideoDisplayScreenFXInfo grille;
    grille.mScreenMask.mType = kKQDMaskApertureGrille;
    KQVideoDisplayScreenFXInfo grilleGamma = grille;
    grilleGamma.mColorCorrectionGamma = 2.2f;
    KQVideoDisplayScreenFXInfo scan;
    scan.mScanlineIntensity = 0.5f;
    KQVideoDisplayScreenFXInfo curve;
    curve.mDistortionViewAngleX = 60;
    curve.mDistortionYRatio = 0.5f;
    // A screen mask with no matrix still turns on the colour stages: 0x20 for the mask plus 0x10,
    // 0x08 and 0x04 make 0x3C. With a power-law gamma the 0x10 drops out and 0x2C remains. Bicubic
    // filtering has no bit, so its mask is 0.
    struct Case {
        const char* name;
        KQVideoDisplayScreenFXInfo fx;
        int filter;
        int mask;
    } cases[] = {
        {"vignette", vignette, 1, 0x80},
        {"sharp bilinear", {}, 4, 0x01},
        {"bicubic", {}, 2, 0x00},
        {"gamma", gamma, 1, 0x04},
        {"mask without matrix, sRGB", grille, 1, 0x3C},
        {"mask without matrix, power law", grilleGamma, 1, 0x2C},
        {"matrix, power law", matrix, 1, 0x0C},
        {"matrix, sRGB", srgbMatrix, 0, 0x1C},
        {"scanlines", scan, 3, 0x02},
        {"distortion", curve, 1, 0x40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mBackend->UpdateScreenFX(c.fx);
        mBackend->SetFilterMode(c.filter);
        mBackend->BeginFrame();
        mBackend->RenderFrame(0, 0, 672, 480, 336, 240);
        EXPECT_EQ(mBackend->GetLastFeatureMask(), c.mask);
        // An error flag stays set until it is read, so reading it here ties it to this case.
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    }
}

TEST_F(DisplayBackendGLTest, RenderPathIsLoggedOnlyWhenItChanges) {
    const Image card = guitest::LoadCard(336, 240);
    Upload(card);
    mBackend->SetFilterMode(0);
    auto frame = [&] {
        mBackend->BeginFrame();
        mBackend->RenderFrame(0, 0, 336, 240, 336, 240);
    };
    // The last path is one value for the process: start from a known one.
    frame();
    KQVideoDisplayScreenFXInfo fx;
    fx.mVignetteIntensity = 0.25f;
    mBackend->UpdateScreenFX(fx);
    testing::internal::CaptureStderr();
    frame();
    frame();
    mBackend->UpdateScreenFX({});
    frame();
    frame();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("[GL] Render path: ScreenFX (effects=1 bicubic=0 sharp=0 gamma=1.00 scanline=0.0 bloom=0 "
                       "distort=0.00 mask=0 pal=0.00 fbo=0)\n"),
              std::string::npos)
        << log;
    // Two frames with the vignette and two without make two changes of path, so two lines for four
    // frames.
    size_t count = 0;
    for (size_t at = log.find("[GL] Render path"); at != std::string::npos; at = log.find("[GL] Render path", at + 1))
        ++count;
    EXPECT_EQ(count, 2u) << log;
    EXPECT_NE(log.find("[GL] Render path: Passthrough"), std::string::npos) << log;
}

TEST_F(DisplayBackendGLTest, LookupTexturesAreRebuiltOnlyWhenTheRecordOrTheSizesChange) {
    const Image card = guitest::LoadCard(336, 240);
    Upload(card);
    KQVideoDisplayScreenFXInfo fx;
    fx.mScanlineIntensity = 0.3f;
    fx.mScreenMask.mType = kKQDMaskSlotMask;
    fx.mScreenMask.mDotPitch = 1.0f;
    fx.mScreenMask.mOpenness = 0.6f;
    mBackend->UpdateScreenFX(fx);
    // Four uploads of one size with one record need a single build: rendering clears the dirty
    // mark, and an upload of the same size does not set it again.
    for (int i = 0; i < 4; ++i) {
        Upload(card);
        mBackend->BeginFrame();
        mBackend->RenderFrame(0, 0, 672, 480, 336, 240);
    }
    const uint32 built = mBackend->GetLookupBuildCount();
    EXPECT_EQ(built, 1u);

    // An equal record changes nothing; a NaN never equals.
    KQVideoDisplayScreenFXInfo same = fx;
    mBackend->UpdateScreenFX(same);
    EXPECT_FALSE(mBackend->IsLookupDirty());
    KQVideoDisplayScreenFXInfo nan = fx;
    // NaN compares unequal even to itself, so the record differs from its own copy and each update
    // with it marks the lookup textures again.
    nan.mBloomRadius = std::numeric_limits<float>::quiet_NaN();
    mBackend->UpdateScreenFX(nan);
    EXPECT_TRUE(mBackend->IsLookupDirty());
    mBackend->BeginFrame();
    mBackend->RenderFrame(0, 0, 672, 480, 336, 240);
    EXPECT_EQ(mBackend->GetLookupBuildCount(), built + 1);
    mBackend->UpdateScreenFX(nan);
    EXPECT_TRUE(mBackend->IsLookupDirty());

    // A window resize and a new frame size mark them too.
    mBackend->BeginFrame();
    // Drawing clears the mark, so that the next check sees the effect of the resize alone; the
    // same is done before the new frame size.
    mBackend->RenderFrame(0, 0, 672, 480, 336, 240);
    mBackend->OnResize(kWindowW, kWindowH);
    EXPECT_TRUE(mBackend->IsLookupDirty());
    mBackend->BeginFrame();
    mBackend->RenderFrame(0, 0, 672, 480, 336, 240);
    Upload(guitest::LoadCard(456, 262));
    EXPECT_TRUE(mBackend->IsLookupDirty());
}

TEST_F(DisplayBackendGLTest, AVariantTheDriverRejectsDrawsWithoutEffectsAndSaysSoOnce) {
    const Image card = guitest::LoadCard(336, 240);
    // Replaces the source before this test draws an effect, so variant 0x80 is compiled from it.
    // The passthrough path does not use this text and can still draw the card.
    mBackend->SetScreenFXSource("this is not a shader");
    KQVideoDisplayScreenFXInfo fx;
    fx.mVignetteIntensity = 0.5f;
    mBackend->UpdateScreenFX(fx);
    mBackend->SetFilterMode(0);
    Upload(card);
    testing::internal::CaptureStderr();
    const Image first = Draw(card, 0, 0, 336, 240);
    // The second draw must give the same picture without repeating the message.
    const Image second = Draw(card, 0, 0, 336, 240);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(guitest::MaxChannelDifference(first, card), 0);
    EXPECT_EQ(guitest::MaxChannelDifference(second, card), 0);
    EXPECT_NE(log.find("[GL] ERROR: Shader compile error (fragment):\n"), std::string::npos) << log;
    const std::string line = "[GL] ERROR: Screen effects variant 0x80 unavailable, drawing without effects\n";
    const size_t at = log.find(line);
    EXPECT_NE(at, std::string::npos) << log;
    EXPECT_EQ(log.find(line, at + 1), std::string::npos) << log;
}

// Every program of the back end compiles for OpenGL ES 3.0, and the passthrough path shows the
// card exactly through the swizzled texture.
TEST(DisplayBackendGLES, ProgramsCompileAndTheCardShowsExactly) {
    std::string error;
    ASSERT_TRUE(guitest::InitVideo(&error)) << error;
    guitest::GLWindow w = guitest::OpenGLWindow(640, 480, true);
    ASSERT_TRUE(w.window) << SDL_GetError();
    // Makes ES the active profile, which the preamble depends on; the end of the test sets it back
    // to desktop for tests that follow in this process.
    ASSERT_TRUE(GLLoadFunctions(kGLProfileES));
    // ES fragment shaders have no default precision for float, so without that line the shaders
    // would have to declare their own.
    EXPECT_STREQ(GLGetShaderPreamble(GL_FRAGMENT_SHADER),
                 "#version 300 es\nprecision highp float;\nprecision highp int;\nprecision highp sampler2D;\n");
    {
        // Scoped so that the back end is destroyed while its window still exists.
        DisplayBackendGL backend(w.window, w.context, "/nonexistent");
        const char* const fragments[] = {kDisplayShaderPassthroughFS,     kDisplayShaderPALFS,
                                         kDisplayShaderBicubicFS,         kDisplayShaderBloomLinearizeFS,
                                         kDisplayShaderBloomDownsampleFS, kDisplayShaderBloomUpsampleFS,
                                         kDisplayShaderBloomFinalFS};
        for (const char* fs : fragments) {
            const GLuint program = GLCreateProgram(kDisplayShaderFlipVS, fs);
            EXPECT_NE(program, 0u);
            glDeleteProgram(program);
        }
        // The variants the feature rules can produce.
        const uint8 colour[] = {0x00, 0x04, 0x08, 0x0C, 0x18, 0x1C, 0x2C, 0x3C};
        for (uint8 c : colour) {
            for (uint8 free = 0; free < 16; ++free) {
                // Spreads the four bits of free over the positions the colour list leaves open:
                // 0x01, 0x02, 0x40 and 0x80. With c = 0x2C and free = 13 the parts are 0x01 and 12
                // << 4 = 0xC0, giving 0xED. Eight colours by sixteen values make 128 programs.
                const uint8 mask = (uint8)(c | (free & 3) | (free & 12) << 4);
                const std::string defines = GLGetScreenFXDefines(mask);
                // The defines go first, so that they are in force for the shader text after them.
                const char* const sources[2] = {defines.c_str(), kDisplayShaderScreenFXFS};
                const GLuint program = GLCreateProgramMultiFS(kDisplayShaderFlipVS, sources, 2);
                EXPECT_NE(program, 0u) << (int)mask;
                glDeleteProgram(program);
            }
        }

        const Image card = guitest::LoadCard(336, 240);
        backend.SetFilterMode(0);
        backend.UploadFrame(card.px.data(), card.w, card.h, card.w * 4);
        backend.BeginFrame();
        backend.RenderFrame(0, 0, 336, 240, 336, 240);
        std::vector<uint8> rgba(336 * 240 * 4);
        ASSERT_TRUE(backend.ReadPixels(rgba.data(), 336 * 4, 0, 0, 336, 240));
        EXPECT_EQ(guitest::MaxChannelDifference(guitest::FromRGBA(rgba, 336, 240), card), 0);
    }
    SDL_DestroyWindow(w.window);
    GLSetActiveProfile(kGLProfileDesktop);
}

TEST(GLScreenFXDefines, LinesFollowTheBitOrder) {
    EXPECT_EQ(GLGetScreenFXDefines(0), "");
    // 0xA5 is 1010 0101, bits 0, 2, 5 and 7, and the lines come out from the lowest bit up.
    EXPECT_EQ(GLGetScreenFXDefines(0xA5), "#define FEAT_SHARP\n#define FEAT_GAMMA\n#define FEAT_DOT_MASK\n"
                                          "#define FEAT_VIGNETTE\n");
}

}  // namespace displaybackendgl_test

/*
 * Draws cards through the SDL renderer backend into a 1024x768 window and compares the pixels read
 * back with the expected image. SetUp gives each test its own window, renderer and backend. A test
 * uploads a card before it calls Draw, because Draw takes only the size from the card it is given
 * and shows what the backend already holds.
 */
#include "guitestsupport.h"

#include <frontend/display/displaybackendsdlrenderer.h>

#include <gtest/gtest.h>

namespace displaybackendsdl_test {

using guitest::Image;

class DisplayBackendSDLTest : public testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(guitest::InitVideo(&error)) << error;
        mWindow = SDL_CreateWindow("renderer test", 0, 0, 1024, 768, SDL_WINDOW_SHOWN);
        ASSERT_TRUE(mWindow) << SDL_GetError();
        mRenderer = SDL_CreateRenderer(mWindow, -1, 0);
        ASSERT_TRUE(mRenderer) << SDL_GetError();
        mBackend = std::make_unique<DisplayBackendSDLRenderer>(mWindow, mRenderer);
    }

    void TearDown() override {
        // The backend was built on the window and renderer, so it goes before them.
        mBackend.reset();
        // TearDown also runs after a failed assertion in SetUp, so either pointer can still be
        // null.
        if (mRenderer)
            SDL_DestroyRenderer(mRenderer);
        if (mWindow)
            SDL_DestroyWindow(mWindow);
    }

    Image Draw(const Image& card, int x, int y, int w, int h) {
        mBackend->BeginFrame();
        mBackend->RenderFrame((float)x, (float)y, (float)w, (float)h, card.w, card.h);
        std::vector<uint8> rgba((size_t)w * (size_t)h * 4);
        // Read before any Present, since SDL does not keep the back buffer's contents past it.
        EXPECT_TRUE(mBackend->ReadPixels(rgba.data(), w * 4, x, y, w, h));
        return guitest::FromRGBA(rgba, w, h);
    }

    SDL_Window* mWindow = nullptr;
    SDL_Renderer* mRenderer = nullptr;
    std::unique_ptr<DisplayBackendSDLRenderer> mBackend;
};

TEST_F(DisplayBackendSDLTest, NearestAtIntegerScaleShowsTheCardExactly) {
    mBackend->SetFilterMode(0);
    for (int factor : {1, 2}) {
        const Image card = guitest::LoadCard(factor == 1 ? 456 : 336, factor == 1 ? 262 : 240);
        mBackend->UploadFrame(card.px.data(), card.w, card.h, card.w * 4);
        // At factor 2 the 336x240 card becomes 672x480; drawn from (13, 21) it ends at (685, 501),
        // inside the window.
        const Image expected = guitest::ScaleNearest(card, factor);
        std::string where;
        EXPECT_EQ(guitest::MaxChannelDifference(Draw(card, 13, 21, expected.w, expected.h), expected, &where), 0)
            << factor << " " << where;
        mBackend->Present();
    }
}

TEST_F(DisplayBackendSDLTest, TheTextureFollowsTheUploadedSize) {
    EXPECT_EQ(mBackend->GetType(), 0);
    EXPECT_FALSE(mBackend->SupportsScreenFX());
    EXPECT_FALSE(mBackend->SupportsExternalShaders());
    EXPECT_EQ(mBackend->GetShaderPresetPath(), "");
    EXPECT_FALSE(mBackend->HasTexture());
    EXPECT_EQ(mBackend->GetImGuiTextureID(), 0u);
    EXPECT_EQ(mBackend->GetSDLRenderer(), mRenderer);

    const Image card = guitest::LoadCard(336, 240);
    // Null pixels or a zero width must leave the backend without a texture.
    mBackend->UploadFrame(nullptr, 336, 240, 336 * 4);
    mBackend->UploadFrame(card.px.data(), 0, 240, 0);
    EXPECT_FALSE(mBackend->HasTexture());
    mBackend->UploadFrame(card.px.data(), 336, 240, 336 * 4);
    const uintptr_t first = mBackend->GetImGuiTextureID();
    ASSERT_NE(first, 0u);
    // A second upload of the same size must keep the texture, so the ID stays the same.
    mBackend->UploadFrame(card.px.data(), 336, 240, 336 * 4);
    EXPECT_EQ(mBackend->GetImGuiTextureID(), first);
    const Image other = guitest::LoadCard(456, 262);
    mBackend->UploadFrame(other.px.data(), 456, 262, 456 * 4);
    EXPECT_EQ(mBackend->GetTextureWidth(), 456);
    EXPECT_EQ(mBackend->GetTextureHeight(), 262);
    mBackend->SetFilterMode(0);
    // Nearest filtering at 1:1 allows an exact match.
    EXPECT_EQ(guitest::MaxChannelDifference(Draw(other, 0, 0, 456, 262), other), 0);
}

}  // namespace displaybackendsdl_test

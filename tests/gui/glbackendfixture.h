// The fixture of the OpenGL back end tests: a 1024 x 768 window with a 3.3 core context and a
// back end that finds no shader preset library, with helpers that draw and read back.
#pragma once

#include "guitestsupport.h"

#include <frontend/display/displaybackendgl.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace guitest {

constexpr int kWindowW = 1024;
constexpr int kWindowH = 768;

class GLBackendFixture : public testing::Test {
protected:
    virtual std::string LibraryFolder() const { return "/nonexistent"; }

    void SetUp() override {
        std::string error;
        ASSERT_TRUE(guitest::InitVideo(&error)) << error;
        guitest::GLWindow w = guitest::OpenGLWindow(kWindowW, kWindowH, false);
        ASSERT_TRUE(w.window) << SDL_GetError();
        mWindow = w.window;
        ASSERT_TRUE(GLLoadFunctions(kGLProfileDesktop));
        mBackend = std::make_unique<DisplayBackendGL>(w.window, w.context, LibraryFolder().c_str());
    }

    void TearDown() override {
        mBackend.reset();
        if (mWindow)
            SDL_DestroyWindow(mWindow);
    }

    void Upload(const Image& img) { mBackend->UploadFrame(img.px.data(), img.w, img.h, img.w * 4); }

    // Draws the frame into (x, y, w, h) of a cleared window and reads that rectangle back.
    Image Draw(const Image& card, int x, int y, int w, int h) {
        mBackend->BeginFrame();
        mBackend->RenderFrame((float)x, (float)y, (float)w, (float)h, card.w, card.h);
        return Read(x, y, w, h);
    }

    Image Read(int x, int y, int w, int h) {
        std::vector<uint8> rgba((size_t)w * (size_t)h * 4);
        EXPECT_TRUE(mBackend->ReadPixels(rgba.data(), w * 4, x, y, w, h));
        return guitest::FromRGBA(rgba, w, h);
    }

    SDL_Window* mWindow = nullptr;
    std::unique_ptr<DisplayBackendGL> mBackend;
};

}  // namespace guitest

/*
 * Keeps one pane picture in a texture of whichever API the display backend uses, a GL texture name
 * or an SDL streaming texture. Upload creates the texture on first use, reuses it while the
 * picture fits and otherwise goes through Destroy to make another. The stored width and height are
 * those of the allocation, not of the last picture.
 */
#include <frontend/debugger/panetexture.h>

#include <frontend/display/displaybackend.h>
#include <frontend/display/glutil.h>
#include <frontend/ui/uimain.h>

#include <SDL.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

uint32 QVPaneTexture::GetMaxSize() {
    IDisplayBackend* backend = QVUIGetDisplayBackend();
    if (!backend)
        return UINT32_MAX;
    if (backend->GetType() == kDisplayBackendOpenGL) {
        // Stays 0 if the query fails, which selects the 2048 fallback.
        GLint size = 0;
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
        return size > 0 ? (uint32)size : 2048u;
    }
    SDL_RendererInfo info{};
    SDL_Renderer* renderer = backend->GetSDLRenderer();
    if (!renderer || SDL_GetRendererInfo(renderer, &info) != 0)
        return 2048u;
    // 0 means no limit.
    const int size = std::min(info.max_texture_width ? info.max_texture_width : INT32_MAX,
                              info.max_texture_height ? info.max_texture_height : INT32_MAX);
    return (uint32)size;
}

void QVPaneTexture::Destroy() {
    if (mGL) {
        const GLuint texture = mGL;
        glDeleteTextures(1, &texture);
        mGL = 0;
    }
    if (mpSDL) {
        SDL_DestroyTexture(mpSDL);
        mpSDL = nullptr;
    }
    mWidth = mHeight = 0;
}

uintptr_t QVPaneTexture::GetImTextureID() const {
    IDisplayBackend* backend = QVUIGetDisplayBackend();
    return backend && backend->GetType() == kDisplayBackendOpenGL ? (uintptr_t)mGL : (uintptr_t)mpSDL;
}

// Pixels are tightly packed, w to a row. allocW and allocH must be at least w and h, because the
// whole picture is written into the allocation. The linear flag takes effect only when a texture
// is created.
bool QVPaneTexture::Upload(const uint32* pixels, int w, int h, int allocW, int allocH, bool exact, bool linear) {
    IDisplayBackend* backend = QVUIGetDisplayBackend();
    if (!backend || w <= 0 || h <= 0)
        return false;
    // A 256x256 allocation is kept for a 100x50 picture, but exact remakes it, and a 300x50
    // picture remakes it either way.
    const bool remake = mWidth < w || mHeight < h || (exact && (mWidth != w || mHeight != h));
    if (backend->GetType() == kDisplayBackendOpenGL) {
        if (mGL && remake)
            Destroy();
        if (!mGL) {
            mGL = GLCreateXRGB8888Texture(allocW, allocH, linear, nullptr);
            if (!mGL)
                return false;
            mWidth = allocW;
            mHeight = allocH;
        }
        // The upload call takes no texture name, so the target must be bound first.
        glBindTexture(GL_TEXTURE_2D, mGL);
        GLUploadXRGB8888(w, h, pixels, 0);
        return true;
    }
    if (mpSDL && remake)
        Destroy();
    if (!mpSDL) {
        SDL_Renderer* renderer = backend->GetSDLRenderer();
        if (!renderer)
            return false;
        mpSDL = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, allocW, allocH);
        if (!mpSDL)
            return false;
        SDL_SetTextureScaleMode(mpSDL, linear ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
        mWidth = allocW;
        mHeight = allocH;
    }
    void* dst = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(mpSDL, nullptr, &dst, &pitch) != 0)
        return false;
    // Copied row by row because SDL's pitch is in bytes and may exceed w * 4.
    for (int y = 0; y < h; ++y)
        memcpy((uint8*)dst + (size_t)y * (size_t)pitch, pixels + (size_t)y * (size_t)w, (size_t)w * 4);
    SDL_UnlockTexture(mpSDL);
    return true;
}

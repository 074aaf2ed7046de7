/*
 * Shows frames through an SDL renderer using a single streaming texture. UploadFrame fills the
 * texture, creating it again when the frame size changes, and RenderFrame draws it between the
 * clear in BeginFrame and the flip in Present. ReadPixels reads the current render target, so it
 * belongs before Present, after which SDL leaves the back buffer undefined. The texture is owned
 * here; the window and renderer are not destroyed.
 */
#include <frontend/display/displaybackendsdlrenderer.h>

#include <SDL.h>

#include <algorithm>
#include <cstring>

DisplayBackendSDLRenderer::DisplayBackendSDLRenderer(SDL_Window* window, SDL_Renderer* renderer)
    : mpWindow(window), mpRenderer(renderer) {}

DisplayBackendSDLRenderer::~DisplayBackendSDLRenderer() {
    if (mpTexture)
        SDL_DestroyTexture(mpTexture);
}

void DisplayBackendSDLRenderer::UploadFrame(const void* pixels, int w, int h, int pitch) {
    if (!pixels || w <= 0 || h <= 0)
        return;
    // A failed creation leaves the pointer null, so the next upload tries again even at the same
    // size.
    if (!mpTexture || mTextureWidth != w || mTextureHeight != h) {
        if (mpTexture)
            SDL_DestroyTexture(mpTexture);
        mpTexture = SDL_CreateTexture(mpRenderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, w, h);
        mTextureWidth = w;
        mTextureHeight = h;
        if (!mpTexture)
            return;
        // The scale mode belongs to the texture, so a new one has to be given the stored filter
        // again.
        SDL_SetTextureScaleMode(mpTexture, mFilterMode == 0 ? SDL_ScaleModeNearest : SDL_ScaleModeLinear);
    }
    SDL_UpdateTexture(mpTexture, nullptr, pixels, pitch);
}

void DisplayBackendSDLRenderer::BeginFrame() {
    SDL_SetRenderDrawColor(mpRenderer, 0, 0, 0, 255);
    SDL_RenderClear(mpRenderer);
}

void DisplayBackendSDLRenderer::RenderFrame(float x, float y, float w, float h, int, int) {
    if (!mpTexture)
        return;
    SDL_SetTextureBlendMode(mpTexture, SDL_BLENDMODE_NONE);
    const SDL_FRect rect = {x, y, w, h};
    SDL_RenderCopyF(mpRenderer, mpTexture, nullptr, &rect);
}

void DisplayBackendSDLRenderer::Present() {
    SDL_RenderPresent(mpRenderer);
}

bool DisplayBackendSDLRenderer::ReadPixels(void* dst, int dstPitch, int x, int y, int w, int h) {
    if (!dst || w < 1 || h < 1)
        return false;
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ABGR8888);
    if (!surface)
        return false;
    const SDL_Rect rect = {x, y, w, h};
    // Bytes R, G, B, A in memory, as the OpenGL back end reads them.
    if (SDL_RenderReadPixels(mpRenderer, &rect, SDL_PIXELFORMAT_ABGR8888, surface->pixels, surface->pitch) != 0) {
        SDL_FreeSurface(surface);
        return false;
    }
    // Rows are copied one at a time because the two pitches can differ. Only w * 4 bytes of each
    // are written, leaving any padding in dst untouched.
    const int rows = std::min(h, surface->h);
    const size_t rowBytes = (size_t)std::min(w, surface->w) * 4;
    for (int r = 0; r < rows; ++r)
        memcpy((char*)dst + (ptrdiff_t)r * dstPitch, (const char*)surface->pixels + (ptrdiff_t)r * surface->pitch,
               rowBytes);
    SDL_FreeSurface(surface);
    return true;
}

void DisplayBackendSDLRenderer::SetFilterMode(int mode) {
    mFilterMode = mode;
    if (mpTexture)
        SDL_SetTextureScaleMode(mpTexture, mode == 0 ? SDL_ScaleModeNearest : SDL_ScaleModeLinear);
}

// A picture a debugger pane draws itself (a printed page, a memory bitmap) as a texture of the
// active display back end: an OpenGL texture with the OpenGL back end, otherwise an SDL
// streaming texture of the main window's renderer. Main thread only, with the back end alive.
#pragma once

#include <base/types.h>

#include <cstdint>

struct SDL_Texture;

class QVPaneTexture {
public:
    QVPaneTexture() = default;
    ~QVPaneTexture() { Destroy(); }
    QVPaneTexture(const QVPaneTexture&) = delete;
    QVPaneTexture& operator=(const QVPaneTexture&) = delete;

    // The largest width and height the active back end takes (no back end: no limit).
    static uint32 GetMaxSize();

    void Destroy();
    // The texture for ImGui::Image by the back end's type; 0 when there is none.
    uintptr_t GetImTextureID() const;
    int32 GetWidth() const { return mWidth; }
    int32 GetHeight() const { return mHeight; }

    // Puts w x h pixels (0xAARRGGBB, rows w apart) at the top left. A texture smaller than
    // w x h (with exact: of any other size) is made again at allocW x allocH. Linear or nearest
    // filtering. False, with nothing drawn, when there is no back end or renderer or the texture
    // cannot be made.
    bool Upload(const uint32* pixels, int w, int h, int allocW, int allocH, bool exact, bool linear);

private:
    uint32 mGL = 0;
    SDL_Texture* mpSDL = nullptr;
    int32 mWidth = 0, mHeight = 0;
};

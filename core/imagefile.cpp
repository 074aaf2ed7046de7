#include <core/imagefile.h>

#include <core/resources.h>

#include <base/exception.h>
#include <base/string.h>
#include <base/text.h>
#include <pixmap/blt.h>
#include <pixmap/pixmap.h>

#include <SDL.h>
#include <SDL_image.h>

#include <climits>
#include <cstring>

namespace {

// Frees a surface when the scope ends, also by an exception.
class SurfaceHolder {
public:
    explicit SurfaceHolder(SDL_Surface* s) : mpSurface(s) {}
    ~SurfaceHolder() {
        if (mpSurface)
            SDL_FreeSurface(mpSurface);
    }
    SurfaceHolder(const SurfaceHolder&) = delete;
    SurfaceHolder& operator=(const SurfaceHolder&) = delete;

    SDL_Surface* get() const { return mpSurface; }

private:
    SDL_Surface* mpSurface;
};

}  // namespace

void QVLoadFrameFromMemory(KQPixmapBuffer& px, const void* data, size_t size) {
    if (!data || !size || size > (size_t)INT_MAX)
        throw KQException("Invalid image data.");

    SDL_RWops* rw = SDL_RWFromConstMem(data, (int)size);
    if (!rw)
        throw KQException("SDL_IOFromConstMem failed: %s", SDL_GetError());

    // Closes the stream in every case.
    SurfaceHolder surface(IMG_Load_RW(rw, 1));
    if (!surface.get())
        throw KQException("Unable to decode image: %s", SDL_GetError());

    QVSurfaceToPixmap(surface.get(), px);
}

void QVLoadFrame(KQPixmapBuffer& px, const wchar_t* path) {
    if (!path)
        throw KQException("No filename.");

    const KQStringA u8 = KQTextWToU8(path, -1);
    SDL_RWops* rw = SDL_RWFromFile(u8.c_str(), "rb");
    if (!rw)
        throw KQException("Cannot open %s: %s", u8.c_str(), SDL_GetError());

    SurfaceHolder surface(IMG_Load_RW(rw, 1));
    if (!surface.get())
        throw KQException("Unable to decode %s: %s", u8.c_str(), SDL_GetError());

    QVSurfaceToPixmap(surface.get(), px);
}

void QVSurfaceToPixmap(SDL_Surface* surface, KQPixmapBuffer& px) {
    SurfaceHolder converted(SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_ARGB8888, 0));
    SDL_Surface* s = converted.get();
    if (!s)
        throw KQException("SDL_ConvertSurface failed: %s", SDL_GetError());

    px.init(s->w, s->h, kKQPixmapFormat_XRGB8888);

    // A fresh surface of this format needs no lock (no RLE); lock anyway when it asks.
    const bool locked = SDL_MUSTLOCK(s) && SDL_LockSurface(s) == 0;
    const uint8* src = (const uint8*)s->pixels;
    uint8* dst = (uint8*)px.data;
    for (int y = 0; y < s->h; ++y) {
        memcpy(dst, src, (size_t)s->w * 4);
        src += s->pitch;
        dst += px.pitch;
    }
    if (locked)
        SDL_UnlockSurface(s);
}

void QVSaveFrame(const KQPixmap& px, const wchar_t* path) {
    if (!path)
        throw KQException("No filename.");

    const KQStringA u8 = KQTextWToU8(path, -1);

    KQPixmapBuffer rgb;
    rgb.init(px.width, px.height, kKQPixmapFormat_RGB888);
    // Writing the buffer's undefined bytes would save a wrong picture without a word.
    if (!KQPixmapBlt(rgb, px))
        throw KQException("Failed to save PNG %s: %s", u8.c_str(), "unsupported pixel format");

    // RGB888 holds blue, green, red in memory: SDL's BGR24.
    SurfaceHolder surface(SDL_CreateRGBSurfaceWithFormatFrom(rgb.data, rgb.width, rgb.height, 24,
                                                             (int)rgb.pitch, SDL_PIXELFORMAT_BGR24));
    if (!surface.get())
        throw KQException("SDL_CreateSurfaceFrom failed: %s", SDL_GetError());

    if (IMG_SavePNG(surface.get(), u8.c_str()) != 0)
        throw KQException("Failed to save PNG %s: %s", u8.c_str(), SDL_GetError());
}

bool QVLoadImageResource(uint32 id, KQPixmapBuffer& px) {
    const QVEmbeddedResource* res = FindEmbeddedResource(id, EmbeddedKind::KernelROM);
    if (!res)
        res = FindEmbeddedResource(id, EmbeddedKind::Misc);
    if (!res || !res->mpData)
        return false;

    try {
        QVLoadFrameFromMemory(px, res->mpData, res->mSize);
    } catch (const KQException&) {
        return false;
    }
    return true;
}

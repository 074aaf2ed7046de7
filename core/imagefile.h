// Image files through the host's image library: decoding PNG, BMP and the other formats it
// reads into 32-bit pixmaps, and writing pixmaps as PNG files. Failures throw KQException.
#pragma once

#include <base/types.h>

#include <cstddef>

struct KQPixmap;
class KQPixmapBuffer;
struct SDL_Surface;

// Decodes an image held in memory into px (XRGB8888; the fourth byte of each pixel holds the
// image's alpha).
void QVLoadFrameFromMemory(KQPixmapBuffer& px, const void* data, size_t size);

// Decodes an image file.
void QVLoadFrame(KQPixmapBuffer& px, const wchar_t* path);

// Converts a decoded surface into px as QVLoadFrameFromMemory describes; the surface is left
// to the caller.
void QVSurfaceToPixmap(SDL_Surface* surface, KQPixmapBuffer& px);

// Writes px as a 24-bit PNG file.
void QVSaveFrame(const KQPixmap& px, const wchar_t* path);

// Decodes a built-in resource of either kind as an image; false when it is absent or does not
// decode.
bool QVLoadImageResource(uint32 id, KQPixmapBuffer& px);

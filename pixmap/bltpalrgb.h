// Row converters for palette sources and between the four RGB formats (XRGB1555, RGB565,
// RGB888, XRGB8888). Each converts a w x h block (both at least 1) between two plain buffers;
// pitches are signed byte distances between row starts. No clipping, no allocation.
//
// Channel rules: narrowing keeps a channel's top bits; widening repeats the top bits of the
// narrow value below it (5 bits: v*8 + v/4; 6 bits: v*4 + v/16). Ignored source bits (bit 15
// of XRGB1555, the top byte of XRGB8888) are dropped and written as 0.
#pragma once

#include <base/types.h>

#include <cstddef>

using KQPixmapPaletteExpander = void (*)(void* dst, ptrdiff_t dstPitch, const void* src, ptrdiff_t srcPitch,
                                         uint32 w, uint32 h, const void* palette);
using KQPixmapRowConverter = void (*)(void* dst, ptrdiff_t dstPitch, const void* src, ptrdiff_t srcPitch,
                                      uint32 w, uint32 h);

// Palette expanders: each index selects an entry of the output element's size (1, 2, 3 or 4
// bytes) from palette, copied as it is. The bit-packed sources run from a row's last pixel to
// its first and read no byte past ceil(w * bits / 8), so a row may be expanded in place.
void KQPixmapBlt_Pal1_to_Any8_reference(void*, ptrdiff_t, const void*, ptrdiff_t, uint32, uint32, const void*);
void KQPixmapBlt_Pal1_to_Any16_reference(void*, ptrdiff_t, const void*, ptrdiff_t, uint32, uint32, const void*);
void KQPixmapBlt_Pal1_to_Any24_reference(void*, ptrdiff_t, const void*, ptrdiff_t, uint32, uint32, const void*);
void KQPixmapBlt_Pal1_to_Any32_reference(void*, ptrdiff_t, const void*, ptrdiff_t, uint32, uint32, const void*);
void KQPixmapBlt_Pal2_to_Any8_reference(void*, ptrdiff_t, const void*, ptrdiff_t, uint32, uint32, const void*);
void KQPixmapBlt_Pal2_to_Any16_reference(void*, ptrdiff_t, const void*, ptrdiff_t, uint32, uint32, const void*);
void KQPixmapBlt_Pal2_to_Any24_reference(void*, ptrdiff_t, const void*, ptrdiff_t, uint32, uint32, const void*);
void KQPixmapBlt_Pal2_to_Any32_reference(void*, ptrdiff_t, const void*, ptrdiff_t, uint32, uint32, const void*);
void KQPixmapBlt_Pal4_to_Any8_reference(void*, ptrdiff_t, const void*, ptrdiff_t, uint32, uint32, const void*);
void KQPixmapBlt_Pal4_to_Any16_reference(void*, ptrdiff_t, const void*, ptrdiff_t, uint32, uint32, const void*);
void KQPixmapBlt_Pal4_to_Any24_reference(void*, ptrdiff_t, const void*, ptrdiff_t, uint32, uint32, const void*);
void KQPixmapBlt_Pal4_to_Any32_reference(void*, ptrdiff_t, const void*, ptrdiff_t, uint32, uint32, const void*);
void KQPixmapBlt_Pal8_to_Any8_reference(void*, ptrdiff_t, const void*, ptrdiff_t, uint32, uint32, const void*);
void KQPixmapBlt_Pal8_to_Any16_reference(void*, ptrdiff_t, const void*, ptrdiff_t, uint32, uint32, const void*);
void KQPixmapBlt_Pal8_to_Any24_reference(void*, ptrdiff_t, const void*, ptrdiff_t, uint32, uint32, const void*);
void KQPixmapBlt_Pal8_to_Any32_reference(void*, ptrdiff_t, const void*, ptrdiff_t, uint32, uint32, const void*);

void KQPixmapBlt_XRGB1555_to_RGB565_reference(void*, ptrdiff_t, const void*, ptrdiff_t, uint32, uint32);
void KQPixmapBlt_XRGB1555_to_RGB888_reference(void*, ptrdiff_t, const void*, ptrdiff_t, uint32, uint32);
void KQPixmapBlt_XRGB1555_to_XRGB8888_reference(void*, ptrdiff_t, const void*, ptrdiff_t, uint32, uint32);
void KQPixmapBlt_RGB565_to_XRGB1555_reference(void*, ptrdiff_t, const void*, ptrdiff_t, uint32, uint32);
void KQPixmapBlt_RGB565_to_RGB888_reference(void*, ptrdiff_t, const void*, ptrdiff_t, uint32, uint32);
void KQPixmapBlt_RGB565_to_XRGB8888_reference(void*, ptrdiff_t, const void*, ptrdiff_t, uint32, uint32);
void KQPixmapBlt_RGB888_to_XRGB1555_reference(void*, ptrdiff_t, const void*, ptrdiff_t, uint32, uint32);
void KQPixmapBlt_RGB888_to_RGB565_reference(void*, ptrdiff_t, const void*, ptrdiff_t, uint32, uint32);
void KQPixmapBlt_RGB888_to_XRGB8888_reference(void*, ptrdiff_t, const void*, ptrdiff_t, uint32, uint32);
void KQPixmapBlt_XRGB8888_to_XRGB1555_reference(void*, ptrdiff_t, const void*, ptrdiff_t, uint32, uint32);
void KQPixmapBlt_XRGB8888_to_RGB565_reference(void*, ptrdiff_t, const void*, ptrdiff_t, uint32, uint32);
void KQPixmapBlt_XRGB8888_to_RGB888_reference(void*, ptrdiff_t, const void*, ptrdiff_t, uint32, uint32);

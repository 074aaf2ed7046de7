// Stretch blits: a rectangle of one pixmap scaled onto a rectangle of another of the same
// format, by nearest-neighbour sampling or bilinear filtering. Rectangles are in 16.16
// fixed-point pixels (pixel x covers [x, x + 1)); a destination rectangle given right to left
// or bottom to top mirrors the image. Plain integer arithmetic, no format conversion; outside
// the source the edge pixels repeat.
//
// Nearest: Pal8 (indices only), XRGB1555, RGB565, RGB888, XRGB8888. Bilinear: XRGB1555 and
// XRGB8888, with the source rectangle inside the source. False when refused (nothing drawn);
// true otherwise, also when the rectangles leave nothing to draw.
#pragma once

#include <base/types.h>

struct KQPixmap;

bool KQPixmapStretchBltNearest(const KQPixmap& dst, const KQPixmap& src);
bool KQPixmapStretchBltNearest(const KQPixmap& dst, sint32 dx1, sint32 dy1, sint32 dx2, sint32 dy2, const KQPixmap& src,
                               sint32 sx1, sint32 sy1, sint32 sx2, sint32 sy2);
bool KQPixmapStretchBltBilinear(const KQPixmap& dst, const KQPixmap& src);
bool KQPixmapStretchBltBilinear(const KQPixmap& dst, sint32 dx1, sint32 dy1, sint32 dx2, sint32 dy2, const KQPixmap& src,
                                sint32 sx1, sint32 sy1, sint32 sx2, sint32 sy2);

bool KQPixmapStretchBltNearest_reference(const KQPixmap& dst, sint32 dx1, sint32 dy1, sint32 dx2, sint32 dy2,
                                         const KQPixmap& src, sint32 sx1, sint32 sy1, sint32 sx2, sint32 sy2);
bool KQPixmapStretchBltBilinear_reference(const KQPixmap& dst, sint32 dx1, sint32 dy1, sint32 dx2, sint32 dy2,
                                          const KQPixmap& src, sint32 sx1, sint32 sy1, sint32 sx2, sint32 sy2);

// Copying pixels between pixmaps, converting between formats on the way.
//
// Routes: a plain copy between pixmaps of the same format; conversion between any two of
// XRGB1555, RGB565, RGB888 and XRGB8888; and palette images (Pal1, Pal2, Pal4, Pal8) into
// those four, through the palette converted to the destination's format. Other pairs have no
// route yet.
#pragma once

#include <pixmap/pixmap.h>

// Converts the common area of src (the smaller width by the smaller height) into dst. True when
// done, also when the common area is empty; false, writing nothing, when no route exists for the
// two formats (or a palette source has no palette).
bool KQPixmapBlt(const KQPixmap& dst, const KQPixmap& src);

// Copies the top-left w x h pixels (w, h at least 1) of every plane between two pixmaps of the
// destination's format: a chunky format's row in whole blocks, chroma planes rounded up.
void KQPixmapCopyPlanes(const KQPixmap& dst, const KQPixmap& src, sint32 w, sint32 h);

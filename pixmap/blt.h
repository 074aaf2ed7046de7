// Copying pixels between pixmaps, converting between formats on the way.
//
// Routes: a plain row copy between pixmaps of the same format, and conversion between
// RGB888 and XRGB8888. Other pairs have no route yet.
#pragma once

#include <pixmap/pixmap.h>

// Converts the common area of src (the smaller width by the smaller height) into dst. True when
// done, also when the common area is empty; false when no route exists for the two formats.
bool KQPixmapBlt(const KQPixmap& dst, const KQPixmap& src);

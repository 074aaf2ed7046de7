// Blitters between two pixel formats: the plane copier for equal formats, otherwise a pipeline
// planned on the formats' tokens (pixmap/pixmaptoken.h), which first brings the source to the
// destination's colour space and then to its sample layout and chroma siting.
#pragma once

#include <pixmap/uberblitter.h>

#include <base/refcount.h>

// A blitter sized for the source's width and height; only the formats and that size are read.
// Null when no route exists: a destination in palette space, Null or ARGB8888 on either side,
// or XVYU as the source of a conversion.
kqautoptr<IKQPixmapBlitter> KQPixmapCreateBlitter(const KQPixmapLayout& dst, const KQPixmapLayout& src);
kqautoptr<IKQPixmapBlitter> KQPixmapCreateBlitter(const KQPixmap& dst, const KQPixmap& src);

// The two fonts built into the program: Roboto Medium for the UI and a Fira Mono derivative
// (Fira Code Regular; ImGui draws no ligatures) for fixed-width text.
#pragma once

#include <base/types.h>

struct QVBuiltinFontData {
    const uint8* mpData;
    uint32 mSize;
};

QVBuiltinFontData QVGetBuiltinFontRobotoMedium();
QVBuiltinFontData QVGetBuiltinFontFiraMono();

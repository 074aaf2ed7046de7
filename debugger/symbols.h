// Symbols as a lookup returns them.
#pragma once

#include <base/types.h>

// The nearest symbol a lookup found. The name points into the store.
struct QVSymbol {
    const char* mpName;
    uint32 mOffset;  // base-relative
    uint16 mFlags;
    uint16 mLine;
    uint16 mFileId;
};

// A symbol as a lookup returns it: name, position and where it was defined.
#pragma once

#include <base/types.h>

struct QVSymbol {
    const char* mpName;  // owned by the store that answered
    uint32 mOffset;      // a store's offset; the address itself when the debugger answers
    uint16 mFlags;       // 1 read, 2 write, 4 execute
    uint16 mLine;        // 0 = none
    uint16 mFileId;      // 0 = none
};

// What the PNG decoder and encoder share: the file signature and the Paeth predictor.
#pragma once

#include <base/types.h>

#include <cstdlib>

namespace nsKQPNG {

constexpr uint8 kPNGSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

// The neighbour nearest to left + up - upper-left: left when its distance is not above the
// others, else up when its distance is not above upper-left's, else upper-left.
inline uint8 Paeth(uint8 a, uint8 b, uint8 c) {
    const int p = (int)a + (int)b - (int)c;
    const int pa = abs(p - (int)a), pb = abs(p - (int)b), pc = abs(p - (int)c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

}  // namespace nsKQPNG

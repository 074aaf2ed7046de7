#include <base/floatmath.h>

#include <cstring>

bool KQVerifyFiniteFloats(const float* values, uint32 n) {
    // An all-ones exponent marks infinity and NaN; OR-ing the verdicts keeps the loop
    // branch-free so it vectorises.
    uint32 bad = 0;
    for (uint32 i = 0; i < n; ++i) {
        uint32 bits;
        std::memcpy(&bits, &values[i], 4);
        bad |= (uint32)((bits & 0x7F800000) == 0x7F800000);
    }
    return bad == 0;
}

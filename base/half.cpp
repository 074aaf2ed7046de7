#include <base/half.h>

#include <cstring>

uint16 KQConvertFloatToHalf(const void* f) {
    uint32 x;
    std::memcpy(&x, f, 4);
    const uint16 sign = (uint16)((x >> 16) & 0x8000);
    const uint32 a = x & 0x7FFFFFFF;

    if (a >= 0x7F800000) {
        if (a == 0x7F800000)
            return sign | 0x7C00;
        return sign | ((a & 0x00400000) ? 0x7E00 : 0x7D00);
    }

    // 65520 is halfway between the largest half (65504) and 65536; the tie goes to the even
    // mantissa, which overflows into infinity.
    if (a >= 0x477FF000)
        return sign | 0x7C00;

    if (a >= 0x38800000) {
        // Normal half: rebias the exponent (127 -> 15) and round away 13 mantissa bits; a carry
        // out of the mantissa correctly bumps the exponent.
        uint32 v = a - 0x38000000;
        v += 0xFFF + ((v >> 13) & 1);
        return sign | (uint16)(v >> 13);
    }

    // Subnormal half, in units of 2^-24. At most 2^-25 (half the smallest subnormal, where the
    // tie goes to even zero) the result is a signed zero.
    if (a <= 0x33000000)
        return sign;

    const uint32 shift = 126 - (a >> 23);  // 14..24
    const uint32 m = (a & 0x007FFFFF) | 0x00800000;
    uint32 h = m >> shift;
    const uint32 rem = m & ((1u << shift) - 1);
    const uint32 halfway = 1u << (shift - 1);
    if (rem > halfway || (rem == halfway && (h & 1)))
        ++h;  // may carry into the smallest normal half, which is the right encoding
    return sign | (uint16)h;
}

void KQConvertHalfToFloat(uint16 h, void* f) {
    const uint32 sign = (uint32)(h & 0x8000) << 16;
    const uint32 e = (h >> 10) & 0x1F;
    uint32 m = h & 0x3FF;
    uint32 bits;

    if (e == 0x1F) {
        // Infinity or NaN; the payload (and with it the quiet bit) moves to the top of the
        // float mantissa.
        bits = sign | 0x7F800000 | (m << 13);
    } else if (e != 0) {
        bits = sign | ((e + 112) << 23) | (m << 13);
    } else if (m == 0) {
        bits = sign;
    } else {
        // Subnormal half: normalise into a float exponent.
        uint32 exp = 113;
        while (!(m & 0x400)) {
            m <<= 1;
            --exp;
        }
        bits = sign | (exp << 23) | ((m & 0x3FF) << 13);
    }

    std::memcpy(f, &bits, 4);
}

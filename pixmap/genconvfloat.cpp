// The float, half-float and sRGB converters of pixmap/genconv.h.
#include <pixmap/genconv.h>

#include <base/half.h>

#include <array>
#include <cmath>
#include <cstring>

namespace {
namespace genfloat {

constexpr float kByteToFloat = 0.003921569f;  // the float nearest 1/255

inline const float* FloatRow(const void* p) { return (const float*)p; }

// v * 255 + 0.5 truncated toward zero, clamped to 0..255; NaN gives 0.
inline uint8 FloatToByte(float v) {
    const float t = v * 255.0f + 0.5f;
    // The test is written negated so that NaN, which fails any comparison, returns 0 before the
    // integer cast. For v = 0.5, t is 128.0 and the byte is 128.
    if (!(t >= 1.0f))
        return 0;
    return t >= 255.0f ? 255 : (uint8)(sint32)t;
}

// Adding 786,432.0 (1.5 * 2^19) leaves v * 255 in the low bits with four fraction bits; the
// table's 0xB6C00000 cancels the constant's exponent bits and adds B. NaN gives 0.
inline uint8 FloatToByteDithered(float v, uint32 tableEntry) {
    // The bits of a positive quiet NaN plus the table entry come out as a large positive number,
    // which the last line would turn into 255, so NaN has to leave here.
    if (v != v)
        return 0;
    // For v = 0.5 the sum is 786559.5. Once the table entry has cancelled the constant's bits, t
    // is 2040 + B, which gives 127 for B below 8 and 128 from B = 8.
    const float f = v * 255.0f + 786432.0f;
    uint32 bits;
    memcpy(&bits, &f, 4);
    const uint32 t = bits + tableEntry;
    // Below 4096 the value is a byte with four fraction bits. A v slightly under zero borrows and
    // sets the sign bit, giving 0, while a v past the top stays positive and gives 255.
    if (t < 4096)
        return (uint8)(t >> 4);
    return (sint32)t >= 0 ? 255 : 0;
}

// The sRGB encoding curve, then FloatToByte; NaN gives 0.
inline uint8 LinearToSrgbByte(float v) {
    float e;
    // Negative input and NaN both fail this test, which keeps them away from powf. For v = 0.5 the
    // curve gives about 0.7354, which becomes byte 188.
    if (!(v >= 0.0f))
        e = 0.0f;
    else if (v < 0.0031308f)
        e = v * 12.92f;
    else if (v < 1.0f)
        e = 1.055f * powf(v, 0.41666666f) - 0.055f;
    else
        e = 1.0f;
    return FloatToByte(e);
}

std::array<float, 256> MakeSrgbToLinear() {
    std::array<float, 256> t{};
    for (int c = 0; c < 256; ++c) {
        const double v = c / 255.0;
        // Code 10 is 0.0392 and code 11 is 0.0431, so the integer test splits the codes on either
        // side of the sRGB threshold 0.04045.
        t[(size_t)c] = (float)(c <= 10 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4));
    }
    return t;
}

// Filled by a dynamic initializer, since std::pow runs at startup. Static initializers in other
// source files must not rely on the contents yet.
const std::array<float, 256> kSrgbToLinear = MakeSrgbToLinear();

}  // namespace genfloat
}  // namespace

const float* const kKQSrgbToLinearFTab = genfloat::kSrgbToLinear.data();

void KQPixmapGen_8_To_32F::Compute(void* dst, sint32 y) {
    const uint8* s = (const uint8*)SourceRow(y);
    float* d = (float*)dst;
    // The product for 255 rounds to exactly 1.0f, so full white survives the multiplication by a
    // rounded reciprocal.
    for (uint32 i = 0; i < mWidth; ++i)
        d[i] = (float)s[i] * genfloat::kByteToFloat;
}

void KQPixmapGen_32F_To_8::Compute(void* dst, sint32 y) {
    const float* s = genfloat::FloatRow(SourceRow(y));
    uint8* d = (uint8*)dst;
    for (uint32 i = 0; i < mWidth; ++i)
        d[i] = genfloat::FloatToByte(s[i]);
}

void KQPixmapGen_32F_To_8_Dithered::Compute(void* dst, sint32 y) {
    const float* s = genfloat::FloatRow(SourceRow(y));
    // The matrix repeats every four rows and columns. Masking with 3 also keeps a negative y
    // within 0..3.
    const uint32* row = kDitherMatrix.entry[y & 3];
    uint8* d = (uint8*)dst;
    for (uint32 i = 0; i < mWidth; ++i)
        d[i] = genfloat::FloatToByteDithered(s[i], row[i & 3]);
}

void KQPixmapGen_16F_To_32F::Compute(void* dst, sint32 y) {
    const uint8* s = (const uint8*)SourceRow(y);
    float* d = (float*)dst;
    // The half is put together from two bytes, low byte first, so the source row needs no 16-bit
    // alignment.
    for (uint32 i = 0; i < mWidth; ++i)
        KQConvertHalfToFloat((uint16)(s[2 * i] | s[2 * i + 1] << 8), &d[i]);
}

void KQPixmapGen_32F_To_16F::Compute(void* dst, sint32 y) {
    const float* s = genfloat::FloatRow(SourceRow(y));
    uint8* d = (uint8*)dst;
    for (uint32 i = 0; i < mWidth; ++i) {
        const uint16 h = KQConvertFloatToHalf(&s[i]);
        d[2 * i] = (uint8)h;
        d[2 * i + 1] = (uint8)(h >> 8);
    }
}

void KQPixmapGen_X8R8G8B8_To_X32B32G32R32F::Compute(void* dst, sint32 y) {
    const uint8* s = (const uint8*)SourceRow(y);
    float* d = (float*)dst;
    for (uint32 i = 0; i < mWidth; ++i, s += 4, d += 4) {
        // Source bytes are B, G, R and an ignored fourth, so the indices run backwards to give
        // floats in R, G, B order.
        d[0] = (float)s[2] * genfloat::kByteToFloat;
        d[1] = (float)s[1] * genfloat::kByteToFloat;
        d[2] = (float)s[0] * genfloat::kByteToFloat;
        d[3] = 1.0f;
    }
}

void KQPixmapGen_X8R8G8B8_To_X32B32G32R32F_Linear::Compute(void* dst, sint32 y) {
    const uint8* s = (const uint8*)SourceRow(y);
    float* d = (float*)dst;
    for (uint32 i = 0; i < mWidth; ++i, s += 4, d += 4) {
        d[0] = kKQSrgbToLinearFTab[s[2]];
        d[1] = kKQSrgbToLinearFTab[s[1]];
        d[2] = kKQSrgbToLinearFTab[s[0]];
        d[3] = 1.0f;
    }
}

namespace {
namespace genfloat {

// Four-float pixels (R, G, B, ignored) to bytes B, G, R, 0 through a per-channel conversion
// that also sees the column.
template<class Channel>
void FloatsToXRGB(void* dst, const void* src, uint32 w, Channel channel) {
    const float* s = FloatRow(src);
    uint8* d = (uint8*)dst;
    for (uint32 i = 0; i < w; ++i, s += 4, d += 4) {
        d[0] = channel(s[2], i);
        d[1] = channel(s[1], i);
        d[2] = channel(s[0], i);
        d[3] = 0;
    }
}

}  // namespace genfloat
}  // namespace

void KQPixmapGen_X32B32G32R32F_To_X8R8G8B8::Compute(void* dst, sint32 y) {
    genfloat::FloatsToXRGB(dst, SourceRow(y), mWidth, [](float v, uint32) { return genfloat::FloatToByte(v); });
}

void KQPixmapGen_X32B32G32R32F_To_X8R8G8B8_Dithered::Compute(void* dst, sint32 y) {
    const uint32* row = kDitherMatrix.entry[y & 3];
    // The three channels of a pixel share one matrix entry, so equal R, G and B floats still give
    // equal bytes.
    genfloat::FloatsToXRGB(dst, SourceRow(y), mWidth,
                           [row](float v, uint32 i) { return genfloat::FloatToByteDithered(v, row[i & 3]); });
}

void KQPixmapGen_X32B32G32R32F_Linear_To_X8R8G8B8::Compute(void* dst, sint32 y) {
    genfloat::FloatsToXRGB(dst, SourceRow(y), mWidth, [](float v, uint32) { return genfloat::LinearToSrgbByte(v); });
}

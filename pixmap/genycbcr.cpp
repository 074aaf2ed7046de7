/*
 * Converts picture rows between YCbCr planes and RGB pixels, and between the Rec. 601 and Rec. 709
 * forms of YCbCr, in bytes or floats. Init binds the sources and takes the size, Start starts the
 * sources and then sizes the row window, and Compute pulls the source rows for one y and fills one
 * window entry. Nodes with planar output write three rows per entry, Cr first, then Y, then Cb,
 * spaced by mWindowPitch, and GetRow picks one of them by index. Fixed nodes use constant tables,
 * while generic nodes derive their coefficients from a basis in the constructor. Two small byte
 * shufflers for 16-bit data close the file.
 */
#include <pixmap/genycbcr.h>

#include <base/cpufeatures.h>
#include <base/diagnostics.h>

#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The triples follow from the two leading weights: 1.772 is 2 * (1 - 0.114) and 1.402 is 2 * (1 -
// 0.299). The generic encoders read the weights and the generic decoders the triples, so the two
// must be changed together or a round trip no longer matches.
const KQPixmapGenYCbCrBasis g_KQPixmapGenYCbCrBasis_601 = {0.299f, 0.114f, {0.0f, -0.3441363f, 1.772f},
                                                            {1.402f, -0.7141363f, 0.0f}};
const KQPixmapGenYCbCrBasis g_KQPixmapGenYCbCrBasis_709 = {0.2126f, 0.0722f, {0.0f, -0.1873243f, 1.8556f},
                                                            {1.5748f, -0.4681243f, 0.0f}};

namespace {
namespace genycc {

// Replaces the type and colour space fields of a token and keeps its other bits. A type or space
// of 0 means that the source's own value is carried over; nonzero arguments must already sit in
// their field's bit position.
uint32 OutputToken(uint32 sourceToken, uint32 type, uint32 space) {
    using namespace nsKQPixmapToken;
    if (!type)
        type = Type(sourceToken);
    if (!space)
        space = Space(sourceToken);
    return (sourceToken & ~(uint32)(kTypeMask | kSpaceMask)) | type | space;
}

}  // namespace genycc
}  // namespace

void KQPixmapGenYCbCrToRGBBase::Init(IKQPixmapGen* luma, uint32 lumaIndex, IKQPixmapGen* cb, uint32 cbIndex,
                                     IKQPixmapGen* cr, uint32 crIndex) {
    mLumaSource = {luma, lumaIndex};
    mCbSource = {cb, cbIndex};
    mCrSource = {cr, crIndex};
    // The size comes from luma alone. The Compute methods read mWidth samples from the chroma rows
    // too, so both chroma sources have to be at least as wide as luma.
    mWidth = (uint32)luma->GetWidth((int)lumaIndex);
    mHeight = (uint32)luma->GetHeight((int)lumaIndex);
}

void KQPixmapGenYCbCrToRGBBase::Start() {
    mLumaSource.gen->Start();
    mCbSource.gen->Start();
    mCrSource.gen->Start();
    // An entry holds mRowsPerEntry rows of this size. The byte YCbCr to YCbCr node, for example,
    // passes 1 byte per sample and 3 rows to the base constructor, its float form 4 bytes and 3
    // rows.
    StartWindow(mBytesPerSample * (size_t)mWidth, mRowsPerEntry);
}

// The output index is ignored, so the planes of a triple report the same token, which is derived
// from the luma source.
uint32 KQPixmapGenYCbCrToRGBBase::GetType(uint32) const {
    return genycc::OutputToken(mLumaSource.gen->GetType(mLumaSource.index), mOutType, mOutSpace);
}

const void* KQPixmapGenYCbCrToRGBBase::GetRow(sint32 y, uint32 index) {
    // With one row per entry the index has no effect. With three, 0 is Cr, 1 is Y and 2 is Cb,
    // matching the order in which the Compute methods lay them out.
    return GetEntry(y) + (mRowsPerEntry > 1 ? (size_t)index * (size_t)mWindowPitch : 0);
}

// Compute for a triple writes at one and two pitches beyond its destination, whereas this call
// fills a single row, so a triple must go through the window and be copied. A one-row node can
// compute straight into dst.
void KQPixmapGenYCbCrToRGBBase::ProcessRow(void* dst, sint32 y) {
    // A triple's rows are computed together; output 0 comes out of the cache.
    if (mRowsPerEntry > 1)
        memcpy(dst, GetRow(y, 0), mBytesPerSample * (size_t)mWidth);
    else
        Compute(dst, y);
}

void KQPixmapGenOneSourceToTriple::Init(IKQPixmapGen* src, uint32 index) {
    InitSource(src, index, (uint32)src->GetWidth((int)index), (uint32)src->GetHeight((int)index));
}

void KQPixmapGenOneSourceToTriple::Start() {
    mpSource->Start();
    // Three rows per entry without exception; Compute depends on that room when it steps by
    // mWindowPitch.
    StartWindow(mBytesPerSample * (size_t)mWidth, 3);
}

uint32 KQPixmapGenOneSourceToTriple::GetType(uint32) const {
    return genycc::OutputToken(mpSource->GetType(mSourceIndex), mOutType, mOutSpace);
}

const void* KQPixmapGenOneSourceToTriple::GetRow(sint32 y, uint32 index) {
    return GetEntry(y) + (size_t)index * (size_t)mWindowPitch;
}

void KQPixmapGenOneSourceToTriple::ProcessRow(void* dst, sint32 y) {
    // Copies output 0, the Cr row. Calling Compute on dst would write two further rows past it.
    memcpy(dst, GetRow(y, 0), mBytesPerSample * (size_t)mWidth);
}

///////////////////////////////////////////////////////////////////////////////
// Fixed YCbCr to XRGB8888.

namespace {
namespace genycc {

// Limited-range weights divided by 255, so that the sums in the decoder lie on a 0 to 1 scale
// until they are multiplied by 255 just before rounding.
struct FixedDecode {
    float kY, kCrR, kCrG, kCbG, kCbB;
};

constexpr FixedDecode kDecode601 = {(float)(1.164 / 255.0), (float)(1.596 / 255.0), (float)(-0.813 / 255.0),
                                    (float)(-0.391 / 255.0), (float)(2.018 / 255.0)};
constexpr FixedDecode kDecode709 = {(float)(1.164 / 255.0), (float)(1.793 / 255.0), (float)(-0.533 / 255.0),
                                    (float)(-0.213 / 255.0), (float)(2.112 / 255.0)};

// The caller has already added 0.5, so truncation rounds to nearest for positive values, and
// anything between -1 and 0 becomes 0. With the tables above the input stays within about -289 to
// 547, well inside what the cast can hold.
inline uint8 ClampTruncated(float v) {
    const sint32 i = (sint32)v;
    return (uint8)(i < 0 ? 0 : i > 255 ? 255 : i);
}

void DecodeScalar(uint8* d, const uint8* ly, const uint8* lcb, const uint8* lcr, uint32 x, uint32 w,
                  const FixedDecode& k) {
    for (; x < w; ++x) {
        // With the 601 table, Y 81, Cb 90, Cr 240 gives a luma term of 75.66 on the byte scale. R
        // is 75.66 + 112 * 1.596 + 0.5 = 254.9, stored as 254, while G and B land just below zero
        // and become 0.
        const float y = (float)(ly[x] - 16) * k.kY;
        const float cb = (float)(lcb[x] - 128);
        const float cr = (float)(lcr[x] - 128);
        // The grouping of the additions matches the vector loop. Float addition is not
        // associative, so regrouping one of the two could make the last pixels of a row round
        // differently from the rest.
        const float g = (cb * k.kCbG + (cr * k.kCrG + y)) * 255.0f + 0.5f;
        const float b = (cb * k.kCbB + y) * 255.0f + 0.5f;
        const float r = (cr * k.kCrR + y) * 255.0f + 0.5f;
        d[4 * x] = ClampTruncated(b);
        d[4 * x + 1] = ClampTruncated(g);
        d[4 * x + 2] = ClampTruncated(r);
        d[4 * x + 3] = 255;
    }
}

#if defined(__SSE2__)
// Reads exactly four bytes through memcpy, so p needs no alignment and nothing past the group is
// touched. The bias is subtracted as an integer, before the conversion to float, as in the scalar
// form.
inline __m128 Load4Bytes(const uint8* p, int bias) {
    uint32 v;
    memcpy(&v, p, 4);
    const __m128i z = _mm_setzero_si128();
    const __m128i i = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128((int)v), z), z);
    return _mm_cvtepi32_ps(_mm_sub_epi32(i, _mm_set1_epi32(bias)));
}

// Four pixels at a time with the scalar form's operations in the same order; the saturating
// packs clamp as the scalar form does.
uint32 DecodeSSE2(uint8* d, const uint8* ly, const uint8* lcb, const uint8* lcr, uint32 w, const FixedDecode& k) {
    const __m128 kY = _mm_set1_ps(k.kY), kCrR = _mm_set1_ps(k.kCrR), kCrG = _mm_set1_ps(k.kCrG);
    const __m128 kCbG = _mm_set1_ps(k.kCbG), kCbB = _mm_set1_ps(k.kCbB);
    const __m128 k255 = _mm_set1_ps(255.0f), kHalf = _mm_set1_ps(0.5f);
    uint32 x = 0;
    // Runs while four whole pixels remain and returns how many were done, a multiple of four,
    // which is where the scalar loop takes over.
    for (; x + 4 <= w; x += 4) {
        const __m128 y = _mm_mul_ps(Load4Bytes(ly + x, 16), kY);
        const __m128 cb = Load4Bytes(lcb + x, 128);
        const __m128 cr = Load4Bytes(lcr + x, 128);
        const __m128 g = _mm_add_ps(
            _mm_mul_ps(_mm_add_ps(_mm_mul_ps(cb, kCbG), _mm_add_ps(_mm_mul_ps(cr, kCrG), y)), k255), kHalf);
        const __m128 b = _mm_add_ps(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(cb, kCbB), y), k255), kHalf);
        const __m128 r = _mm_add_ps(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(cr, kCrR), y), k255), kHalf);
        // The signed pack changes nothing, because the values fit easily in 16 bits; the clamp to
        // 0..255 happens in the unsigned pack two lines below.
        const __m128i bg = _mm_packs_epi32(_mm_cvttps_epi32(b), _mm_cvttps_epi32(g));  // b0-3 g0-3
        const __m128i ra = _mm_packs_epi32(_mm_cvttps_epi32(r), _mm_set1_epi32(255));  // r0-3 255
        const __m128i bytes = _mm_packus_epi16(bg, ra);  // b0-3 g0-3 r0-3 ff x4
        // Shifting by four bytes puts the g group under the b group, so the interleave yields b, g
        // pairs. Joining these with the r, 255 pairs as 16-bit units gives the B, G, R, 255 byte
        // order of the scalar form.
        const __m128i bgLanes = _mm_unpacklo_epi8(bytes, _mm_srli_si128(bytes, 4));                        // b0 g0 b1 g1 ...
        const __m128i raLanes = _mm_unpacklo_epi8(_mm_srli_si128(bytes, 8), _mm_srli_si128(bytes, 12));  // r0 ff r1 ff ...
        _mm_storeu_si128((__m128i*)(d + 4 * x), _mm_unpacklo_epi16(bgLanes, raLanes));
    }
    return x;
}
#endif

// x carries the progress from the vector loop to the scalar one. A width of 10 gives 8 pixels to
// SSE2 and 2 to the scalar loop; without SSE2, x stays 0 and the scalar loop does the whole row.
void Decode(void* dst, const void* ly, const void* lcb, const void* lcr, uint32 w, const FixedDecode& k) {
    uint32 x = 0;
#if defined(__SSE2__)
    if (SSE2_enabled)
        x = DecodeSSE2((uint8*)dst, (const uint8*)ly, (const uint8*)lcb, (const uint8*)lcr, w, k);
#endif
    DecodeScalar((uint8*)dst, (const uint8*)ly, (const uint8*)lcb, (const uint8*)lcr, x, w, k);
}

}  // namespace genycc
}  // namespace

void KQPixmapGenYCbCr601ToRGB32::Compute(void* dst, sint32 y) {
    genycc::Decode(dst, mLumaSource.Row(y), mCbSource.Row(y), mCrSource.Row(y), mWidth, genycc::kDecode601);
}

void KQPixmapGenYCbCr709ToRGB32::Compute(void* dst, sint32 y) {
    genycc::Decode(dst, mLumaSource.Row(y), mCbSource.Row(y), mCrSource.Row(y), mWidth, genycc::kDecode709);
}

///////////////////////////////////////////////////////////////////////////////
// Fixed float YCbCr to four floats.

namespace {
namespace genycc {

constexpr float kChromaZero = 0.5019608f;  // 128 / 255
constexpr float kLumaBlack = 0.0627451f;   // 16 / 255

// The FixedDecode chroma weights without the division by 255, because float samples are already on
// the 0 to 1 scale.
struct FloatDecode {
    float cR, gR, gB, bB;
};
constexpr FloatDecode kFloatDecode601 = {1.596f, -0.813f, -0.391f, 2.018f};
constexpr FloatDecode kFloatDecode709 = {1.793f, -0.533f, -0.213f, 2.112f};

void DecodeFloat(void* dst, const void* ly, const void* lcb, const void* lcr, uint32 w, const FloatDecode& k) {
    const float* sy = (const float*)ly;
    const float* scb = (const float*)lcb;
    const float* scr = (const float*)lcr;
    float* d = (float*)dst;
    for (uint32 x = 0; x < w; ++x, d += 4) {
        // Black at 16/255 maps to 0 and white at 235/255 to about 0.9997. Nothing is clamped here,
        // so samples beyond the nominal range give floats below 0 or above 1.
        const float f = (sy[x] - kLumaBlack) * 1.164f;
        const float cb = scb[x] - kChromaZero;
        const float cr = scr[x] - kChromaZero;
        d[0] = cr * k.cR + f;
        d[1] = cb * k.gB + (cr * k.gR + f);
        d[2] = cb * k.bB + f;
        d[3] = 1.0f;
    }
}

}  // namespace genycc
}  // namespace

void KQPixmapGenYCbCr601ToRGB32F::Compute(void* dst, sint32 y) {
    genycc::DecodeFloat(dst, mLumaSource.Row(y), mCbSource.Row(y), mCrSource.Row(y), mWidth, genycc::kFloatDecode601);
}

void KQPixmapGenYCbCr709ToRGB32F::Compute(void* dst, sint32 y) {
    genycc::DecodeFloat(dst, mLumaSource.Row(y), mCbSource.Row(y), mCrSource.Row(y), mWidth, genycc::kFloatDecode709);
}

///////////////////////////////////////////////////////////////////////////////
// Fixed XRGB8888 to YCbCr.

namespace {
namespace genycc {

// Weights of R, G, B and the offset of one output, fraction bits given by the encoder.
struct EncodeRow {
    sint32 r, g, b, offset;
};
// The rows stand in the order of the output planes. shift is the number of fraction bits, and the
// weights and offsets of a table must be scaled to match it.
struct FixedEncode {
    EncodeRow cr, y, cb;
    int shift;
};

// The offsets hold the zero level plus a rounding half: 8421376 is 128 * 65536 + 32768 and 1081344
// is 16 * 65536 + 32768. The 709 table does the same with 15 bits, 4210688 being 128 * 32768 +
// 16384.
constexpr FixedEncode kEncode601 = {
    {28784, -24103, -4681, 8421376}, {16829, 33039, 6416, 1081344}, {-9714, -19071, 28784, 8421376}, 16};
constexpr FixedEncode kEncode709 = {
    {14392, -13073, -1320, 4210688}, {5983, 20127, 2032, 540672}, {-3298, -11094, 14392, 4210688}, 15};

// No clamp is needed with these tables: for byte input, chroma stays within 16..240 and luma
// within 16..235. Pure red through the 601 table gives Y 81, Cb 90, Cr 240. New weights would need
// this range checked again.
inline uint8 EncodeOne(const EncodeRow& k, sint32 r, sint32 g, sint32 b, int shift) {
    return (uint8)((k.r * r + k.g * g + k.b * b + k.offset) >> shift);
}

void EncodeScalar(uint8* cr, uint8* luma, uint8* cb, const uint8* s, uint32 x, uint32 w, const FixedEncode& k) {
    for (; x < w; ++x) {
        const sint32 b = s[4 * x], g = s[4 * x + 1], r = s[4 * x + 2];
        cr[x] = EncodeOne(k.cr, r, g, b, k.shift);
        luma[x] = EncodeOne(k.y, r, g, b, k.shift);
        cb[x] = EncodeOne(k.cb, r, g, b, k.shift);
    }
}

#if defined(__SSE2__)
// 16-bit multiply-add of (R, B) pairs and (G, G) pairs; a green weight beyond the 16-bit range
// is split between the two halves of its pair.
struct EncodeLanes {
    __m128i rb, gg, offset;
};

EncodeLanes MakeLanes(const EncodeRow& k) {
    // The 601 luma weight 33039 does not fit a signed 16-bit lane, so it becomes 32767 + 272. Both
    // halves multiply the same G, so the multiply-add still yields 33039 * G. The R and B weights
    // are not split and must fit by themselves.
    const sint32 g0 = k.g > 32767 ? 32767 : k.g;
    const sint32 g1 = k.g - g0;
    // R's weight goes in the low word and B's in the high word, the same layout as the pixel
    // pairs. The uint16 casts keep a negative weight from spreading its sign bits into the other
    // word.
    return {_mm_set1_epi32((sint32)((uint32)(uint16)k.r | (uint32)(uint16)k.b << 16)),
            _mm_set1_epi32((sint32)((uint32)(uint16)g0 | (uint32)(uint16)g1 << 16)), _mm_set1_epi32(k.offset)};
}

// The shift is a template parameter so that the intrinsic receives a compile-time constant. It has
// to equal the shift of the table that the lanes were made from.
template<int kShift>
inline __m128i EncodeLanesApply(const EncodeLanes& l, __m128i rb, __m128i gg) {
    return _mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(rb, l.rb), _mm_madd_epi16(gg, l.gg)), l.offset),
                          kShift);
}

template<int kShift>
uint32 EncodeSSE2(uint8* cr, uint8* luma, uint8* cb, const uint8* s, uint32 w, const FixedEncode& k) {
    const EncodeLanes lcr = MakeLanes(k.cr), ly = MakeLanes(k.y), lcb = MakeLanes(k.cb);
    const __m128i low = _mm_set1_epi32(0xFF);
    // (R, B) and (G, G) word pairs of four pixels.
    const auto pairs = [&](__m128i p, __m128i& rb, __m128i& gg) {
        // G is byte 1 of the pixel. It is copied into both words so that each half of a split
        // weight meets the same value.
        const __m128i g = _mm_and_si128(_mm_srli_epi32(p, 8), low);
        // R, byte 2, moves down to the low word and B, byte 0, up to the high word. The masks drop
        // the fourth byte and leave words of 0..255, which are nonnegative as the signed multiply
        // needs.
        rb = _mm_or_si128(_mm_and_si128(_mm_srli_epi32(p, 16), low), _mm_slli_epi32(_mm_and_si128(p, low), 16));
        gg = _mm_or_si128(g, _mm_slli_epi32(g, 16));
    };
    const auto store8 = [](uint8* row, __m128i a, __m128i b) {
        // Eight results narrow to words and then to bytes. The second pack repeats its input, so
        // only the low eight bytes are stored. The results already lie in 16..240, so saturation
        // does not alter them.
        const __m128i words = _mm_packs_epi32(a, b);
        _mm_storel_epi64((__m128i*)row, _mm_packus_epi16(words, words));
    };
    uint32 x = 0;
    // Eight pixels take 32 source bytes and fill one 8-byte store per plane. The remaining 0 to 7
    // pixels go to the scalar loop, which computes the same integers.
    for (; x + 8 <= w; x += 8) {
        __m128i rb0, gg0, rb1, gg1;
        pairs(_mm_loadu_si128((const __m128i*)(s + 4 * x)), rb0, gg0);
        pairs(_mm_loadu_si128((const __m128i*)(s + 4 * x + 16)), rb1, gg1);
        store8(cr + x, EncodeLanesApply<kShift>(lcr, rb0, gg0), EncodeLanesApply<kShift>(lcr, rb1, gg1));
        store8(luma + x, EncodeLanesApply<kShift>(ly, rb0, gg0), EncodeLanesApply<kShift>(ly, rb1, gg1));
        store8(cb + x, EncodeLanesApply<kShift>(lcb, rb0, gg0), EncodeLanesApply<kShift>(lcb, rb1, gg1));
    }
    return x;
}
#endif

// Splits one window entry into its three planes. entry must have room for three rows at this
// pitch.
void Encode(uint8* entry, ptrdiff_t pitch, const void* src, uint32 w, const FixedEncode& k) {
    uint8* cr = entry;
    uint8* luma = entry + pitch;
    uint8* cb = entry + 2 * pitch;
    const uint8* s = (const uint8*)src;
    uint32 x = 0;
#if defined(__SSE2__)
    // Any shift other than 16 is handled with 15, so a table with a third scale would need its own
    // instantiation here.
    if (SSE2_enabled)
        x = k.shift == 16 ? EncodeSSE2<16>(cr, luma, cb, s, w, k) : EncodeSSE2<15>(cr, luma, cb, s, w, k);
#endif
    EncodeScalar(cr, luma, cb, s, x, w, k);
}

}  // namespace genycc
}  // namespace

void KQPixmapGenRGB32ToYCbCr601::Compute(void* dst, sint32 y) {
    genycc::Encode((uint8*)dst, mWindowPitch, SourceRow(y), mWidth, genycc::kEncode601);
}

void KQPixmapGenRGB32ToYCbCr709_SSE2::Compute(void* dst, sint32 y) {
    genycc::Encode((uint8*)dst, mWindowPitch, SourceRow(y), mWidth, genycc::kEncode709);
}

///////////////////////////////////////////////////////////////////////////////
// Fixed four floats to float YCbCr.

namespace {
namespace genycc {

struct FloatEncodeRow {
    float r, g, b, offset;
};
struct FloatEncode {
    FloatEncodeRow cr, y, cb;
};

// Limited-range output on the 0 to 1 scale: the offsets are 128/255 and 16/255, and the luma
// weights add up to about 219/255. White therefore gives 0.8588 + 0.0627 = 0.9216, which is
// 235/255.
constexpr FloatEncode kFloatEncode601 = {{0.43921569f, -0.367788315f, -0.0714273974f, 0.501960814f},
                                         {0.256788194f, 0.50412941f, 0.0979058966f, 0.0627451017f},
                                         {-0.148222893f, -0.290992796f, 0.43921569f, 0.501960814f}};
constexpr FloatEncode kFloatEncode709 = {{0.43921569f, -0.398942202f, -0.0402734987f, 0.501960814f},
                                         {0.182585895f, 0.614230573f, 0.0620070994f, 0.0627451017f},
                                         {-0.100643702f, -0.338571995f, 0.43921569f, 0.501960814f}};

inline float EncodeFloatOne(const FloatEncodeRow& k, float r, float g, float b) {
    return b * k.b + (r * k.r + g * k.g) + k.offset;
}

void EncodeFloat(uint8* entry, ptrdiff_t pitch, const void* src, uint32 w, const FloatEncode& k) {
    float* cr = (float*)entry;
    // pitch counts bytes, so it is added to the byte pointer before the cast; adding it to a float
    // pointer would step four times too far.
    float* luma = (float*)(entry + pitch);
    float* cb = (float*)(entry + 2 * pitch);
    const float* s = (const float*)src;
    for (uint32 x = 0; x < w; ++x, s += 4) {
        cr[x] = EncodeFloatOne(k.cr, s[0], s[1], s[2]);
        luma[x] = EncodeFloatOne(k.y, s[0], s[1], s[2]);
        cb[x] = EncodeFloatOne(k.cb, s[0], s[1], s[2]);
    }
}

}  // namespace genycc
}  // namespace

void KQPixmapGenRGB32FToYCbCr601::Compute(void* dst, sint32 y) {
    genycc::EncodeFloat((uint8*)dst, mWindowPitch, SourceRow(y), mWidth, genycc::kFloatEncode601);
}

void KQPixmapGenRGB32FToYCbCr709::Compute(void* dst, sint32 y) {
    genycc::EncodeFloat((uint8*)dst, mWindowPitch, SourceRow(y), mWidth, genycc::kFloatEncode709);
}

///////////////////////////////////////////////////////////////////////////////
// Fixed Rec. 601 <-> Rec. 709.

namespace {
namespace genycc {

// Y' = Y + ((yCb Cb + yCr Cr + yOffset) >> 16), the chroma outputs (.. >> 16); only bits 16-23
// of each sum count.
struct MatrixSwap8 {
    sint32 yCb, yCr, yOffset, cbCb, cbCr, cbOffset, crCb, crCr, crOffset;
};
// The offsets keep neutral colours in place. With Cb = Cr = 128 the luma correction is (-21200 *
// 128 + 2746377) >> 16 = 0, and both chroma sums shift down to 128. The reverse table has the same
// property.
constexpr MatrixSwap8 k601To709 = {-7573, -13627, 2746377, 66758, 7512, -1085078, 4918, 67196, -809251};
constexpr MatrixSwap8 k709To601 = {6508, 12563, -2408320, 64871, -7252, 1046144, -4748, 64448, 779776};

void Swap8(uint8* entry, ptrdiff_t pitch, const uint8* ly, const uint8* lcb, const uint8* lcr, uint32 w,
           const MatrixSwap8& k) {
    uint8* cr = entry;
    uint8* luma = entry + pitch;
    uint8* cb = entry + 2 * pitch;
    for (uint32 x = 0; x < w; ++x) {
        const sint32 u = lcb[x], v = lcr[x];
        // The correction may be negative, and the right shift then rounds down. In the 601 to 709
        // direction, Y 81, Cb 90, Cr 240 has a sum of -1205673, which shifts to -19 and gives Y
        // 62; Cb becomes 102 and Cr stays 240.
        luma[x] = (uint8)(ly[x] + ((k.yCb * u + k.yCr * v + k.yOffset) >> 16));
        cb[x] = (uint8)((k.cbCb * u + k.cbCr * v + k.cbOffset) >> 16);
        cr[x] = (uint8)((k.crCb * u + k.crCr * v + k.crOffset) >> 16);
    }
}

// yCr comes before yCb here, the reverse of MatrixSwap8. The tables are filled by position, so
// numbers copied from one form to the other must be swapped.
struct MatrixSwapF {
    float yCr, yCb, cbCb, cbCr, crCb, crCr;
};
constexpr MatrixSwapF k601To709F = {-0.207937598f, -0.115549698f, 1.01863968f, 0.114618003f, 0.0750494003f, 1.02532709f};
// The two luma weights are the integer table's 12563 and 6508 brought back to floats.
constexpr MatrixSwapF k709To601F = {12563.0f / 65536.0f, 6508.0f / 65536.0f, 0.989853799f, -0.110652499f,
                                    -0.0724529997f, 0.983397782f};

void SwapF(uint8* entry, ptrdiff_t pitch, const float* ly, const float* lcb, const float* lcr, uint32 w,
           const MatrixSwapF& k) {
    float* cr = (float*)entry;
    float* luma = (float*)(entry + pitch);
    float* cb = (float*)(entry + 2 * pitch);
    for (uint32 x = 0; x < w; ++x) {
        const float u = lcb[x], v = lcr[x];
        luma[x] = v * k.yCr + (u * k.yCb + ly[x]);
        cb[x] = u * k.cbCb + v * k.cbCr;
        cr[x] = u * k.crCb + v * k.crCr;
    }
}

}  // namespace genycc
}  // namespace

void KQPixmapGenYCbCr601ToYCbCr709::Compute(void* dst, sint32 y) {
    genycc::Swap8((uint8*)dst, mWindowPitch, (const uint8*)mLumaSource.Row(y), (const uint8*)mCbSource.Row(y),
                  (const uint8*)mCrSource.Row(y), mWidth, genycc::k601To709);
}

void KQPixmapGenYCbCr709ToYCbCr601::Compute(void* dst, sint32 y) {
    genycc::Swap8((uint8*)dst, mWindowPitch, (const uint8*)mLumaSource.Row(y), (const uint8*)mCbSource.Row(y),
                  (const uint8*)mCrSource.Row(y), mWidth, genycc::k709To601);
}

void KQPixmapGenYCbCr601ToYCbCr709_32F::Compute(void* dst, sint32 y) {
    genycc::SwapF((uint8*)dst, mWindowPitch, (const float*)mLumaSource.Row(y), (const float*)mCbSource.Row(y),
                  (const float*)mCrSource.Row(y), mWidth, genycc::k601To709F);
}

void KQPixmapGenYCbCr709ToYCbCr601_32F::Compute(void* dst, sint32 y) {
    genycc::SwapF((uint8*)dst, mWindowPitch, (const float*)mLumaSource.Row(y), (const float*)mCbSource.Row(y),
                  (const float*)mCrSource.Row(y), mWidth, genycc::k709To601F);
}

///////////////////////////////////////////////////////////////////////////////
// Generic nodes.

namespace {
namespace genycc {

// The nearest integer to v * 65536, in single precision.
inline sint32 Fixed16(float v) { return (sint32)std::nearbyint(v * 65536.0f); }

// A 16.16 sum: 0 below 1, 255 from 2^24 on.
inline uint8 ClampFixed16(sint32 sum) { return sum < 1 ? 0 : sum >= 0x1000000 ? 255 : (uint8)(sum >> 16); }

}  // namespace genycc
}  // namespace

KQPixmapGenYCbCrToRGB32Generic::KQPixmapGenYCbCrToRGB32Generic(const KQPixmapGenYCbCrBasis& basis, bool limitedRange) {
    // The coefficients are for full-range input, with luma 0 to 255 spanning black to white, so
    // limitedRange has to be false.
    KQASSERT(!limitedRange);
    (void)limitedRange;
    mYScale = 65536;
    mCrToR = genycc::Fixed16(basis.crToRGB[0]);
    mCrToG = genycc::Fixed16(basis.crToRGB[1]);
    mCbToG = genycc::Fixed16(basis.cbToRGB[1]);
    mCbToB = genycc::Fixed16(basis.cbToRGB[2]);
    // Folds the subtraction of 128 from the chroma sample and the rounding half into one constant.
    // For Rec. 601, mCrToR is 91881 and the offset 32768 - 11760768 = -11728000. At Cr = 128 the
    // chroma part cancels and R equals Y.
    mROffset = 32768 - 128 * mCrToR;
    mGOffset = 32768 - 128 * (mCbToG + mCrToG);
    mBOffset = 32768 - 128 * mCbToB;
}

void KQPixmapGenYCbCrToRGB32Generic::Compute(void* dst, sint32 y) {
    const uint8* ly = (const uint8*)mLumaSource.Row(y);
    const uint8* lcb = (const uint8*)mCbSource.Row(y);
    const uint8* lcr = (const uint8*)mCrSource.Row(y);
    uint8* d = (uint8*)dst;
    for (uint32 x = 0; x < mWidth; ++x, d += 4) {
        const sint32 luma = mYScale * ly[x], cb = lcb[x], cr = lcr[x];
        // The sum is in 16.16 form. Saturated colours go past both ends, for instance a high luma
        // with a high Cb, so the clamp is needed before the value is cut to a byte.
        d[0] = genycc::ClampFixed16(luma + mCbToB * cb + mBOffset);
        d[1] = genycc::ClampFixed16(luma + mCrToG * cr + mCbToG * cb + mGOffset);
        d[2] = genycc::ClampFixed16(luma + mCrToR * cr + mROffset);
        d[3] = 255;
    }
}

// Four of the six basis entries are kept. The Cb to R and Cr to B entries are 0 in both bases
// above and are left out of the sums, so a basis with other values there would not be honoured.
KQPixmapGenYCbCrToRGB32FGeneric::KQPixmapGenYCbCrToRGB32FGeneric(const KQPixmapGenYCbCrBasis& basis)
    : mCrToR(basis.crToRGB[0]), mCrToG(basis.crToRGB[1]), mCbToG(basis.cbToRGB[1]), mCbToB(basis.cbToRGB[2]) {}

void KQPixmapGenYCbCrToRGB32FGeneric::Compute(void* dst, sint32 y) {
    const float* ly = (const float*)mLumaSource.Row(y);
    const float* lcb = (const float*)mCbSource.Row(y);
    const float* lcr = (const float*)mCrSource.Row(y);
    float* d = (float*)dst;
    for (uint32 x = 0; x < mWidth; ++x, d += 4) {
        const float cb = lcb[x] - genycc::kChromaZero, cr = lcr[x] - genycc::kChromaZero;
        // Luma enters as it is, without the black level and gain that the limited-range
        // DecodeFloat applies. The results are not clamped.
        d[0] = mCrToR * cr + ly[x];
        d[1] = mCbToG * cb + (mCrToG * cr + ly[x]);
        d[2] = cb * mCbToB + ly[x];
        d[3] = 1.0f;
    }
}

KQPixmapGenRGB32ToYCbCrGeneric::KQPixmapGenRGB32ToYCbCrGeneric(const KQPixmapGenYCbCrBasis& basis, bool limitedRange,
                                                               uint32 space)
    : KQPixmapGenRGB32ToYCbCrBase(space) {
    // As in the generic decoder, the coefficients and offsets are full range, so the flag must be
    // false.
    KQASSERT(!limitedRange);
    (void)limitedRange;
    const float kr = basis.kr, kb = basis.kb;
    const float kg = (1.0f - kr) - kb;
    // Cb is (B - Y) * s and Cr is (R - Y) * t. Dividing by 1 - kb brings the largest difference,
    // reached at pure blue, to 0.5. Writing Y out in R, G and B gives the nine weights below; for
    // Rec. 601, mCbR is -0.1687 * 65536, rounded to -11058.
    const float s = 0.5f / (1.0f - kb);
    const float t = 0.5f / (1.0f - kr);
    mYR = genycc::Fixed16(kr);
    mYG = genycc::Fixed16(kg);
    mYB = genycc::Fixed16(kb);
    mCbR = genycc::Fixed16(-kr * s);
    mCbG = genycc::Fixed16(-kg * s);
    mCbB = genycc::Fixed16((1.0f - kb) * s);
    mCrR = genycc::Fixed16((1.0f - kr) * t);
    mCrG = genycc::Fixed16(-kg * t);
    mCrB = genycc::Fixed16(-kb * t);
    // Luma has just the rounding half, because full range has no black offset. The chroma offset
    // is 128 * 65536 plus the same half.
    mYOffset = 32768;
    mCbOffset = mCrOffset = 8421376;
}

void KQPixmapGenRGB32ToYCbCrGeneric::Compute(void* dst, sint32 y) {
    const uint8* s = (const uint8*)SourceRow(y);
    uint8* cr = (uint8*)dst;
    uint8* luma = cr + mWindowPitch;
    uint8* cb = luma + mWindowPitch;
    for (uint32 x = 0; x < mWidth; ++x, s += 4) {
        const sint32 b = s[0], g = s[1], r = s[2];
        // For the 601 and 709 bases the three rounded weights add up to 65536, so white gives
        // exactly 255 and no clamp is needed.
        luma[x] = (uint8)((mYR * r + mYG * g + mYB * b + mYOffset) >> 16);
        const sint32 u = mCbR * r + mCbG * g + mCbB * b + mCbOffset;
        const sint32 v = mCrR * r + mCrG * g + mCrB * b + mCrOffset;
        // Pure blue gives 32768 * 255 + 8421376 = 0x1000000, which would shift to 256 and wrap to
        // 0, so the top end is clamped. At the other end, yellow with the 601 basis still gives 1,
        // so there is no test for the low side.
        cb[x] = u >= 0x1000000 ? 255 : (uint8)(u >> 16);
        cr[x] = v >= 0x1000000 ? 255 : (uint8)(v >> 16);
    }
}

KQPixmapGenRGB32FToYCbCrGeneric::KQPixmapGenRGB32FToYCbCrGeneric(const KQPixmapGenYCbCrBasis& basis, uint32 space)
    : KQPixmapGenRGB32FToYCbCrBase(space),
      mYR(basis.kr),
      mYG((1.0f - basis.kr) - basis.kb),
      mYB(basis.kb),
      mCbScale(0.5f / (1.0f - basis.kb)),
      mCrScale(0.5f / (1.0f - basis.kr)) {}

void KQPixmapGenRGB32FToYCbCrGeneric::Compute(void* dst, sint32 y) {
    const float* s = (const float*)SourceRow(y);
    float* cr = (float*)dst;
    float* luma = (float*)((uint8*)dst + mWindowPitch);
    float* cb = (float*)((uint8*)dst + 2 * mWindowPitch);
    for (uint32 x = 0; x < mWidth; ++x, s += 4) {
        const float l = mYB * s[2] + (mYR * s[0] + mYG * s[1]);
        luma[x] = l;
        // For gray input B - l and R - l vanish up to rounding, so chroma sits at 128/255. Pure
        // blue gives 0.5 + 0.502, slightly above 1, and is passed on unclamped.
        cb[x] = (s[2] - l) * mCbScale + genycc::kChromaZero;
        cr[x] = (s[0] - l) * mCrScale + genycc::kChromaZero;
    }
}

///////////////////////////////////////////////////////////////////////////////

namespace {
namespace genycc {

struct Matrix3 {
    float m[3][3];
};

// Rows R, G, B; columns Y, Cb, Cr.
Matrix3 YCbCrToRGBMatrix(const KQPixmapGenYCbCrBasis& basis, bool limitedRange) {
    // Limited range spreads luma over 219 steps and chroma over 224, so the matrix stretches them
    // back to 255. The zero levels are not part of the matrix; the caller accounts for them in the
    // offsets.
    const float lY = limitedRange ? 255.0f / 219.0f : 1.0f;
    const float lC = limitedRange ? 255.0f / 224.0f : 1.0f;
    Matrix3 a;
    for (int i = 0; i < 3; ++i) {
        // Luma adds equally to R, G and B. This is also why the chroma outputs of the combined
        // matrix do not depend on Y, apart from rounding.
        a.m[i][0] = lY;
        a.m[i][1] = basis.cbToRGB[i] * lC;
        a.m[i][2] = basis.crToRGB[i] * lC;
    }
    return a;
}

// The inverse from the cofactors and the determinant.
Matrix3 Inverse(const Matrix3& a) {
    const auto& m = a.m;
    Matrix3 c;
    // The cofactors are stored already transposed, so c needs just the division by det to be the
    // inverse.
    c.m[0][0] = m[1][1] * m[2][2] - m[1][2] * m[2][1];
    c.m[0][1] = m[0][2] * m[2][1] - m[0][1] * m[2][2];
    c.m[0][2] = m[0][1] * m[1][2] - m[0][2] * m[1][1];
    c.m[1][0] = m[1][2] * m[2][0] - m[1][0] * m[2][2];
    c.m[1][1] = m[0][0] * m[2][2] - m[0][2] * m[2][0];
    c.m[1][2] = m[0][2] * m[1][0] - m[0][0] * m[1][2];
    c.m[2][0] = m[1][0] * m[2][1] - m[1][1] * m[2][0];
    c.m[2][1] = m[0][1] * m[2][0] - m[0][0] * m[2][1];
    c.m[2][2] = m[0][0] * m[1][1] - m[0][1] * m[1][0];
    // Expands along the first row of a, whose cofactors stand in the first column of c. This must
    // run before the loop below scales c. The division is unconditional, so the matrix has to be
    // invertible.
    const float det = m[0][0] * c.m[0][0] + m[0][1] * c.m[1][0] + m[0][2] * c.m[2][0];
    for (auto& row : c.m)
        for (float& v : row)
            v /= det;
    return c;
}

// Returns a times b, so the combined matrix applies b to a colour first and a second.
Matrix3 Multiply(const Matrix3& a, const Matrix3& b) {
    Matrix3 r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j];
    return r;
}

// The nearest integer to offset * 255 * 65536, plus the rounding half.
inline sint32 FixedOffset(float offset) { return (sint32)std::nearbyint(offset * 255.0f * 65536.0f) + 32768; }

}  // namespace genycc
}  // namespace

KQPixmapGenYCbCrToYCbCrCoefs KQPixmapGenComputeYCbCrToYCbCr(const KQPixmapGenYCbCrBasis& dstBasis, bool dstLimitedRange,
                                                              const KQPixmapGenYCbCrBasis& srcBasis, bool srcLimitedRange) {
    // Read from right to left: source YCbCr to RGB, then RGB to destination YCbCr. Swapping the
    // arguments would give a different matrix.
    const genycc::Matrix3 t = genycc::Multiply(genycc::Inverse(genycc::YCbCrToRGBMatrix(dstBasis, dstLimitedRange)),
                                               genycc::YCbCrToRGBMatrix(srcBasis, srcLimitedRange));
    const float c = genycc::kChromaZero;
    // Black levels on the 0 to 1 scale, m for the source and n for the destination; full range has
    // none.
    const float m = srcLimitedRange ? genycc::kLumaBlack : 0.0f;
    const float n = dstLimitedRange ? genycc::kLumaBlack : 0.0f;
    KQPixmapGenYCbCrToYCbCrCoefs k;
    k.yFromY = t.m[0][0];
    k.yFromCb = t.m[0][1];
    k.yFromCr = t.m[0][2];
    // The conversion subtracts the source zero levels, applies the matrix and adds the
    // destination's; multiplied out, the constants gather here. For one basis going from full to
    // limited range, yFromY is 219/255 and yOffset 16/255, so Y 255 becomes 235.
    k.yOffset = -c * t.m[0][2] - c * t.m[0][1] - m * t.m[0][0] + n;
    k.cbFromCb = t.m[1][1];
    k.cbFromCr = t.m[1][2];
    // The Y column of the chroma rows is zero apart from rounding, so the struct has no field for
    // it; its small remainder is still counted in the offset.
    k.cbOffset = -c * t.m[1][2] - c * t.m[1][1] - m * t.m[1][0] + c;
    k.crFromCb = t.m[2][1];
    k.crFromCr = t.m[2][2];
    k.crOffset = -c * t.m[2][2] - c * t.m[2][1] - m * t.m[2][0] + c;
    return k;
}

KQPixmapGenYCbCrToYCbCrGeneric::KQPixmapGenYCbCrToYCbCrGeneric(const KQPixmapGenYCbCrBasis& dstBasis,
                                                               bool dstLimitedRange,
                                                               const KQPixmapGenYCbCrBasis& srcBasis,
                                                               bool srcLimitedRange, uint32 space)
    : KQPixmapGenYCbCrToRGBBase(0, space, 1, 3) {
    const KQPixmapGenYCbCrToYCbCrCoefs k =
        KQPixmapGenComputeYCbCrToYCbCr(dstBasis, dstLimitedRange, srcBasis, srcLimitedRange);
    mYFromY = genycc::Fixed16(k.yFromY);
    mYFromCb = genycc::Fixed16(k.yFromCb);
    mYFromCr = genycc::Fixed16(k.yFromCr);
    // The weights are free of scale, but the offsets are on the 0 to 1 scale while the samples run
    // to 255, hence the separate helper with its factor of 255. An offset of 16/255 becomes about
    // 16 * 65536 + 32768.
    mYOffset = genycc::FixedOffset(k.yOffset);
    mCbFromCb = genycc::Fixed16(k.cbFromCb);
    mCbFromCr = genycc::Fixed16(k.cbFromCr);
    mCbOffset = genycc::FixedOffset(k.cbOffset);
    mCrFromCb = genycc::Fixed16(k.crFromCb);
    mCrFromCr = genycc::Fixed16(k.crFromCr);
    mCrOffset = genycc::FixedOffset(k.crOffset);
}

void KQPixmapGenYCbCrToYCbCrGeneric::Compute(void* dst, sint32 y) {
    const uint8* ly = (const uint8*)mLumaSource.Row(y);
    const uint8* lcb = (const uint8*)mCbSource.Row(y);
    const uint8* lcr = (const uint8*)mCrSource.Row(y);
    uint8* cr = (uint8*)dst;
    uint8* luma = cr + mWindowPitch;
    uint8* cb = luma + mWindowPitch;
    for (uint32 x = 0; x < mWidth; ++x) {
        const sint32 l = ly[x], u = lcb[x], v = lcr[x];
        // The clamp covers both ends, because going from limited to full range pushes samples
        // below black or above white out of the byte range.
        luma[x] = genycc::ClampFixed16(mYFromY * l + mYFromCb * u + mYFromCr * v + mYOffset);
        cb[x] = genycc::ClampFixed16(mCbFromCb * u + mCbFromCr * v + mCbOffset);
        cr[x] = genycc::ClampFixed16(mCrFromCb * u + mCrFromCr * v + mCrOffset);
    }
}

KQPixmapGenYCbCrToYCbCrGeneric_32F::KQPixmapGenYCbCrToYCbCrGeneric_32F(const KQPixmapGenYCbCrBasis& dstBasis,
                                                                       bool dstLimitedRange,
                                                                       const KQPixmapGenYCbCrBasis& srcBasis,
                                                                       bool srcLimitedRange, uint32 space)
    : KQPixmapGenYCbCrToRGBBase(0, space, 4, 3),
      mCoefs(KQPixmapGenComputeYCbCrToYCbCr(dstBasis, dstLimitedRange, srcBasis, srcLimitedRange)) {}

void KQPixmapGenYCbCrToYCbCrGeneric_32F::Compute(void* dst, sint32 y) {
    const float* ly = (const float*)mLumaSource.Row(y);
    const float* lcb = (const float*)mCbSource.Row(y);
    const float* lcr = (const float*)mCrSource.Row(y);
    float* cr = (float*)dst;
    float* luma = (float*)((uint8*)dst + mWindowPitch);
    float* cb = (float*)((uint8*)dst + 2 * mWindowPitch);
    const KQPixmapGenYCbCrToYCbCrCoefs& k = mCoefs;
    for (uint32 x = 0; x < mWidth; ++x) {
        const float l = ly[x], u = lcb[x], v = lcr[x];
        // Same sums as the byte node without rounding or clamping, so values outside 0 to 1 pass
        // through.
        luma[x] = k.yFromY * l + k.yFromCb * u + k.yFromCr * v + k.yOffset;
        cb[x] = k.cbFromCb * u + k.cbFromCr * v + k.cbOffset;
        cr[x] = k.crFromCb * u + k.crFromCr * v + k.crOffset;
    }
}

///////////////////////////////////////////////////////////////////////////////

void KQPixmapGen_Swap8In16::Init(IKQPixmapGen* src, int index, uint32 width, uint32 height, uint32 rowBytes) {
    InitSource(src, (uint32)index, width, height);
    // The row length in bytes is given by the caller rather than derived from the width. It sets
    // both the window size and the number of bytes swapped, so it must not exceed the source row.
    mRowBytes = (sint32)rowBytes;
    src->AddWindowRequest(0, 0);
}

void KQPixmapGen_Swap8In16::Start() {
    mpSource->Start();
    StartWindow((uint32)mRowBytes);
}

void KQPixmapGen_Swap8In16::Compute(void* dst, sint32 y) {
    const uint8* s = (const uint8*)SourceRow(y);
    uint8* d = (uint8*)dst;
    sint32 k = 0;
    for (; k + 1 < mRowBytes; k += 2) {
        // Both bytes are read from the source after the first write, so the two rows must not
        // overlap.
        d[k] = s[k + 1];
        d[k + 1] = s[k];
    }
    // An odd last byte has no partner and is copied as it is: bytes 1 2 3 4 5 become 2 1 4 3 5.
    if (k < mRowBytes)
        d[k] = s[k];
}

void KQPixmapGen_B8x2_To_B8R8::Init(IKQPixmapGen* first, uint32 firstIndex, IKQPixmapGen* second, uint32 secondIndex) {
    mpFirst = first;
    mFirstIndex = firstIndex;
    mpSecond = second;
    mSecondIndex = secondIndex;
    // The first source sets the size; the second must supply at least as many columns, because
    // Compute reads mWidth bytes from both.
    mWidth = (uint32)first->GetWidth((int)firstIndex);
    mHeight = (uint32)first->GetHeight((int)firstIndex);
    first->AddWindowRequest(0, 0);
    second->AddWindowRequest(0, 0);
}

void KQPixmapGen_B8x2_To_B8R8::Start() {
    mpFirst->Start();
    mpSecond->Start();
    StartWindow(2 * (size_t)mWidth);
}

uint32 KQPixmapGen_B8x2_To_B8R8::GetType(uint32) const {
    // The other token bits come from the first source; the second source's type is not consulted.
    return nsKQPixmapToken::WithType(mpFirst->GetType(mFirstIndex), nsKQPixmapToken::kType_B8R8);
}

void KQPixmapGen_B8x2_To_B8R8::Compute(void* dst, sint32 y) {
    // This pointer is still read after the second GetRow call, so both rows have to stay valid
    // together, which matters when the two inputs are outputs of one generator.
    const uint8* a = (const uint8*)mpFirst->GetRow(y, mFirstIndex);
    const uint8* b = (const uint8*)mpSecond->GetRow(y, mSecondIndex);
    uint8* d = (uint8*)dst;
    for (uint32 i = 0; i < mWidth; ++i) {
        d[2 * i] = a[i];
        d[2 * i + 1] = b[i];
    }
}

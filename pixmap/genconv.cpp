/*
 * Implements pipeline nodes that each deliver one output row at a time, pulling the rows they need
 * from the nodes they were wired to in Init. The leaf node hands out pointers straight into the
 * caller's pixmap. Converters, byte extractors and packers fill a row in Compute, while the field
 * nodes only renumber rows and pass the source's pointer on. A node's Start first starts its
 * sources, then prepares its own window where it has one. Init must precede Start, because row
 * sizes come from the stored width, and SetSource must bind pixels or palette before rows are
 * pulled.
 */
#include <pixmap/genconv.h>

#include <pixmap/bltpalrgb.h>

#include <base/cpufeatures.h>

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

void KQPixmapGenSrc::Init(uint32 w, uint32 h, uint32 token, uint32 rowBytes) {
    mWidth = w;
    mHeight = h;
    mToken = token;
    mRowBytes = rowBytes;
}

// Only the pointer is kept, so the pixels must stay valid for as long as rows are read. The
// address of row y is data + pitch * y with a signed pitch, so a bottom-up pixmap works if data
// points at its top row. The palette is ignored here; the palette converters receive it through
// their own SetSource.
void KQPixmapGenSrc::SetSource(const void* data, ptrdiff_t pitch, const uint32*) {
    mpData = (const uint8*)data;
    mPitch = pitch;
}

const void* KQPixmapGenSrc::GetRow(sint32 y, uint32) {
    // The upper clamp has to come first: with a height of 0 it yields -1, which the second test
    // turns into row 0. Filters that reach over an edge thus see the border row repeated, e.g.
    // rows -2 and -1 both read row 0.
    if (y >= (sint32)mHeight)
        y = (sint32)mHeight - 1;
    if (y < 0)
        y = 0;
    return mpData + mPitch * y;
}

void KQPixmapGenSrc::ProcessRow(void* dst, sint32 y) { memcpy(dst, GetRow(y, 0), mRowBytes); }

// The row is built once here and shared by all values of y, so callers of GetRow must treat it as
// read-only. rowBytes is independent of w; it alone sets the buffer's size and what ProcessRow
// copies.
void KQPixmapGenFill8::Init(uint8 fill, uint32 rowBytes, uint32 w, uint32 h, uint32 token) {
    mWidth = w;
    mHeight = h;
    mToken = token;
    mRow.resize(rowBytes);
    memset(mRow.data(), fill, rowBytes);
}

void KQPixmapGenFill8::ProcessRow(void* dst, sint32) { memcpy(dst, mRow.data(), mRow.size()); }

///////////////////////////////////////////////////////////////////////////////

namespace {
namespace genconv {

// The caller has already added the byte offset to s, so the last byte read is s[kStride * (w -
// 1)]; w counts output samples, not source bytes. For Y0 Cb Y1 Cr data, stride 2 at offset 0 gives
// luma, and stride 4 at offsets 1 and 3 gives Cb and Cr.
template<uint32 kStride>
void ExtractBytes(uint8* d, const uint8* s, uint32 w) {
    for (uint32 i = 0; i < w; ++i)
        d[i] = s[kStride * i];
}

}  // namespace genconv
}  // namespace

// w and h are the size of the extracted plane, which can differ from the source's: a chroma plane
// has one sample for every two luma samples of a 4:2:2 row.
void KQPixmapGen_8In16::Init(IKQPixmapGen* src, uint32 index, int offset, uint32 w, uint32 h) {
    InitSource(src, index, w, h);
    mOffset = offset;
}

void KQPixmapGen_8In16::Start() {
    mpSource->Start();
    // One byte per output sample, so the width is also the row size in bytes.
    StartWindow(mWidth);
}

uint32 KQPixmapGen_8In16::GetType(uint32) const {
    return nsKQPixmapToken::WithType(mpSource->GetType(mSourceIndex), nsKQPixmapToken::kType_B8);
}

void KQPixmapGen_8In16::Compute(void* dst, sint32 y) {
    genconv::ExtractBytes<2>((uint8*)dst, (const uint8*)SourceRow(y) + mOffset, mWidth);
}

void KQPixmapGen_8In32::Init(IKQPixmapGen* src, uint32 index, int offset, uint32 w, uint32 h) {
    InitSource(src, index, w, h);
    mOffset = offset;
}

void KQPixmapGen_8In32::Start() {
    mpSource->Start();
    StartWindow(mWidth);
}

uint32 KQPixmapGen_8In32::GetType(uint32) const {
    return nsKQPixmapToken::WithType(mpSource->GetType(mSourceIndex), nsKQPixmapToken::kType_B8);
}

void KQPixmapGen_8In32::Compute(void* dst, sint32 y) {
    genconv::ExtractBytes<4>((uint8*)dst, (const uint8*)SourceRow(y) + mOffset, mWidth);
}

///////////////////////////////////////////////////////////////////////////////

void KQPixmapGenBase_Pal_To_X8R8G8B8::SetSource(const void*, ptrdiff_t, const uint32* palette) {
    // The palette is borrowed, not copied: it must outlive the row reads and have an entry for
    // each index that occurs in the pixels.
    mpPalette = palette;
}

void KQPixmapGen_Pal1_To_X8R8G8B8::Compute(void* dst, sint32 y) {
    // The blitter is used for a single row, hence height 1 and pitches of 0. mWidth counts pixels,
    // not the bytes that hold the packed indices.
    KQPixmapBlt_Pal1_to_Any32_reference(dst, 0, SourceRow(y), 0, mWidth, 1, mpPalette);
}

void KQPixmapGen_Pal2_To_X8R8G8B8::Compute(void* dst, sint32 y) {
    KQPixmapBlt_Pal2_to_Any32_reference(dst, 0, SourceRow(y), 0, mWidth, 1, mpPalette);
}

void KQPixmapGen_Pal4_To_X8R8G8B8::Compute(void* dst, sint32 y) {
    KQPixmapBlt_Pal4_to_Any32_reference(dst, 0, SourceRow(y), 0, mWidth, 1, mpPalette);
}

void KQPixmapGen_Pal8_To_X8R8G8B8::Compute(void* dst, sint32 y) {
    KQPixmapBlt_Pal8_to_Any32_reference(dst, 0, SourceRow(y), 0, mWidth, 1, mpPalette);
}

///////////////////////////////////////////////////////////////////////////////

void KQPixmapGen_X1R5G5B5_To_X8R8G8B8::Compute(void* dst, sint32 y) {
    KQPixmapBlt_XRGB1555_to_XRGB8888_reference(dst, 0, SourceRow(y), 0, mWidth, 1);
}

void KQPixmapGen_R5G6B5_To_X8R8G8B8::Compute(void* dst, sint32 y) {
    KQPixmapBlt_RGB565_to_XRGB8888_reference(dst, 0, SourceRow(y), 0, mWidth, 1);
}

void KQPixmapGen_R8G8B8_To_A8R8G8B8::Compute(void* dst, sint32 y) {
    const uint8* s = (const uint8*)SourceRow(y);
    uint8* d = (uint8*)dst;
    // Reading byte by byte keeps the last pixel within the 3 * mWidth bytes of the source row,
    // which a four-byte load would overrun.
    for (uint32 i = 0; i < mWidth; ++i, s += 3, d += 4) {
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
        d[3] = 255;
    }
}

void KQPixmapGen_X8R8G8B8_To_X1R5G5B5::Compute(void* dst, sint32 y) {
    KQPixmapBlt_XRGB8888_to_XRGB1555_reference(dst, 0, SourceRow(y), 0, mWidth, 1);
}

void KQPixmapGen_R5G6B5_To_X1R5G5B5::Compute(void* dst, sint32 y) {
    KQPixmapBlt_RGB565_to_XRGB1555_reference(dst, 0, SourceRow(y), 0, mWidth, 1);
}

void KQPixmapGen_X8R8G8B8_To_R5G6B5::Compute(void* dst, sint32 y) {
    KQPixmapBlt_XRGB8888_to_RGB565_reference(dst, 0, SourceRow(y), 0, mWidth, 1);
}

void KQPixmapGen_X1R5G5B5_To_R5G6B5::Compute(void* dst, sint32 y) {
    KQPixmapBlt_XRGB1555_to_RGB565_reference(dst, 0, SourceRow(y), 0, mWidth, 1);
}

void KQPixmapGen_X8R8G8B8_To_R8G8B8::Compute(void* dst, sint32 y) {
    KQPixmapBlt_XRGB8888_to_RGB888_reference(dst, 0, SourceRow(y), 0, mWidth, 1);
}

///////////////////////////////////////////////////////////////////////////////
// Ordered dither to 16-bit RGB. Red and blue of a pixel are converted together in one 32-bit
// multiply-add, (p & 0xFF00FF) * 249 plus the table's value in both halves.

namespace {
namespace genconv {

constexpr uint32 kOrderedDither[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

// Red and blue get 128 B in both 16-bit halves; green its own scale times B.
constexpr KQPixmapDither16Table MakeDither16(uint32 greenScale) {
    KQPixmapDither16Table t{};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            // The factor 0x10001 copies the value into both halves: B = 10 gives 1280 = 0x500,
            // stored as 0x05000500.
            t.entry[y][x][0] = 128 * kOrderedDither[y][x] * 0x10001;
            t.entry[y][x][1] = greenScale * kOrderedDither[y][x];
        }
    return t;
}

constexpr KQPixmapDitherFloatTable MakeDitherFloat() {
    KQPixmapDitherFloatTable t{};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            t.entry[y][x] = 0xB6C00000u + kOrderedDither[y][x];
    return t;
}

}  // namespace genconv
}  // namespace

// Green is multiplied in place at bits 8 to 15, so its dither weight carries an extra factor of
// 256: 128 * 256 for five bits, and 64 * 256 = 16384 for six.
const KQPixmapDither16Table KQPixmapGen_X8R8G8B8_To_X1R5G5B5_Dithered::kDitherMatrix = genconv::MakeDither16(128 * 256);
const KQPixmapDither16Table KQPixmapGen_X8R8G8B8_To_R5G6B5_Dithered::kDitherMatrix = genconv::MakeDither16(16384);
const KQPixmapDitherFloatTable KQPixmapGen_32F_To_8_Dithered::kDitherMatrix = genconv::MakeDitherFloat();
const KQPixmapDitherFloatTable KQPixmapGen_X32B32G32R32F_To_X8R8G8B8_Dithered::kDitherMatrix =
    genconv::MakeDitherFloat();

namespace {
namespace genconv {

// memcpy allows unaligned rows and avoids aliasing trouble. The masks applied to the result expect
// blue in the lowest byte, as a little-endian load of B, G, R, X gives.
inline uint32 LoadPixel32(const uint8* p) {
    uint32 v;
    memcpy(&v, p, 4);
    return v;
}

inline void StorePixel16(uint8* p, uint32 v) {
    const uint16 w = (uint16)v;
    memcpy(p, &w, 2);
}

// kGreenBits 5 (XRGB1555) or 6 (RGB565); x counts the columns already done.
template<int kGreenBits>
void DitherTo16Scalar(uint8* d, const uint8* s, uint32 x, uint32 w, const uint32 (*table)[2]) {
    // The table is indexed by the absolute column, so starting at a later x keeps the pattern in
    // step with the columns already written.
    for (; x < w; ++x) {
        const uint32 p = LoadPixel32(s + 4 * x);
        const uint32* t = table[x & 3];
        // The blue half peaks at 255 * 249 + 1920 = 65415, below 65536, so it cannot carry into
        // red. 255 maps to 31 even with B = 0 (63495 >> 11) and 0 stays 0 even with B = 15 (1920
        // >> 11). In between the matrix decides: c = 100 gives 24900, which becomes 12 for B = 0
        // and 13 for B = 15.
        const uint32 rb = (p & 0xFF00FF) * 249 + t[0];
        if constexpr (kGreenBits == 5) {
            const uint32 g = (p & 0xFF00) * 249 + t[1];
            // Each shift combines dropping the fraction with moving to the target field: red's
            // five bits sit at 27 to 31 of rb and go to 10 to 14, green's sit at 19 to 23 of g and
            // go to 5 to 9.
            StorePixel16(d + 2 * x, ((rb >> 17) & 0x7C00) | ((g >> 14) & 0x3E0) | ((rb >> 11) & 0x1F));
        } else {
            // With 253 and a 10-bit shift, 255 still reaches 63 without dither (64515 >> 10), and
            // the maximum of 64515 + 960 stays below 65536.
            const uint32 g = (p & 0xFF00) * 253 + t[1];
            StorePixel16(d + 2 * x, ((rb >> 16) & 0xF800) | ((g >> 13) & 0x7E0) | ((rb >> 11) & 0x1F));
        }
    }
}

#if defined(__SSE2__)
// Four pixels at a time in 16-bit lanes: (blue, red) and (green, X) of each pixel, multiplied,
// dithered and shifted exactly as the scalar form does it in the halves of 32-bit words.
// Returns the columns done (a multiple of 4, so the dither phase of the tail is unchanged).
template<int kGreenBits>
uint32 DitherTo16SSE2(uint8* d, const uint8* s, uint32 w, const uint32 matrixRow[4]) {
    // These weights are rebuilt from the raw matrix row, while the scalar tail uses the pre-scaled
    // table. A change to a scale must be made in both, or the last columns of a row will dither
    // differently from the rest.
    alignas(16) uint16 lo[8], gr[8];
    for (int j = 0; j < 4; ++j) {
        const uint32 b = matrixRow[j];
        lo[2 * j] = lo[2 * j + 1] = (uint16)(128 * b);
        gr[2 * j] = (uint16)((kGreenBits == 5 ? 128 : 64) * b);
        gr[2 * j + 1] = 0;
    }
    const __m128i ditherLo = _mm_load_si128((const __m128i*)lo);
    const __m128i ditherG = _mm_load_si128((const __m128i*)gr);
    const __m128i byteMask = _mm_set1_epi32(0x00FF00FF);
    const __m128i mulG = _mm_set1_epi16(kGreenBits == 5 ? 249 : 253);
    const __m128i mulLo = _mm_set1_epi16(249);
    const __m128i mask5 = _mm_set1_epi32(0x1F);

    uint32 x = 0;
    for (; x + 4 <= w; x += 4) {
        const __m128i p = _mm_loadu_si128((const __m128i*)(s + 4 * x));
        const __m128i rb = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_and_si128(p, byteMask), mulLo), ditherLo), 11);
        // The shift leaves green in the even lanes and X in the odd ones. X goes through the same
        // multiply, and the 32-bit masks below then discard it.
        const __m128i gx = _mm_srli_epi16(p, 8);
        __m128i v;
        if constexpr (kGreenBits == 5) {
            const __m128i g = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(gx, mulG), ditherG), 11);
            // After the 16-bit shift, blue lies at bits 0 to 4 and red at bits 16 to 20 of each
            // 32-bit pixel; shifting by 6 takes red to 10 to 14. The result is at most 0x7FFF, so
            // the signed pack below needs no sign extension in this case.
            v = _mm_or_si128(_mm_or_si128(_mm_and_si128(rb, mask5), _mm_and_si128(_mm_srli_epi32(rb, 6), _mm_set1_epi32(0x7C00))),
                             _mm_slli_epi32(_mm_and_si128(g, mask5), 5));
        } else {
            const __m128i g = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(gx, mulG), ditherG), 10);
            v = _mm_or_si128(_mm_or_si128(_mm_and_si128(rb, mask5), _mm_and_si128(_mm_srli_epi32(rb, 5), _mm_set1_epi32(0xF800))),
                             _mm_slli_epi32(_mm_and_si128(g, _mm_set1_epi32(0x3F)), 5));
            v = _mm_srai_epi32(_mm_slli_epi32(v, 16), 16);  // packs saturates: sign-extend first
        }
        // Stores exactly eight bytes, four 16-bit pixels, so nothing is written beyond the columns
        // counted in x.
        _mm_storel_epi64((__m128i*)(d + 2 * x), _mm_packs_epi32(v, v));
    }
    return x;
}
#endif

template<int kGreenBits>
void DitherTo16(void* dst, const void* src, uint32 w, sint32 y, const KQPixmapDither16Table& table) {
    const uint32(*row)[2] = table.entry[y & 3];
    uint32 x = 0;
#if defined(__SSE2__)
    // The vector loop takes whole groups of four and the scalar loop finishes: for w = 10 it
    // covers columns 0 to 7, leaving 8 and 9. Without SSE2, x stays 0 and the scalar loop does the
    // whole row.
    if (SSE2_enabled)
        x = DitherTo16SSE2<kGreenBits>((uint8*)dst, (const uint8*)src, w, kOrderedDither[y & 3]);
#endif
    DitherTo16Scalar<kGreenBits>((uint8*)dst, (const uint8*)src, x, w, row);
}

}  // namespace genconv
}  // namespace

void KQPixmapGen_X8R8G8B8_To_X1R5G5B5_Dithered::Compute(void* dst, sint32 y) {
    genconv::DitherTo16<5>(dst, SourceRow(y), mWidth, y, kDitherMatrix);
}

void KQPixmapGen_X8R8G8B8_To_R5G6B5_Dithered::Compute(void* dst, sint32 y) {
    genconv::DitherTo16<6>(dst, SourceRow(y), mWidth, y, kDitherMatrix);
}

///////////////////////////////////////////////////////////////////////////////

void KQPixmapGenB8x3Packer::Init(IKQPixmapGen* luma, uint32 lumaIndex, IKQPixmapGen* cb, uint32 cbIndex,
                                 IKQPixmapGen* cr, uint32 crIndex) {
    // The luma source alone sets the output size. The chroma sources must already match it: equal
    // height, and per row either half the luma width rounded up for the 4:2:2 packers or the full
    // width for the 32-bit one.
    mLumaSource = {luma, lumaIndex};
    mCbSource = {cb, cbIndex};
    mCrSource = {cr, crIndex};
    mWidth = (uint32)luma->GetWidth((int)lumaIndex);
    mHeight = (uint32)luma->GetHeight((int)lumaIndex);
}

void KQPixmapGenB8x3Packer::Start() {
    mLumaSource.gen->Start();
    mCbSource.gen->Start();
    mCrSource.gen->Start();
    // RowBytes depends on mWidth, so Init must have run. The 4:2:2 packers round up to whole
    // four-byte units: width 5 gives 12 bytes, matching the three units Pack422 writes.
    StartWindow(RowBytes());
}

namespace {
namespace genconv {

// kLumaFirst false: Cb Y0 Cr Y1; true: Y0 Cb Y1 Cr. The last luma sample doubles on an odd width.
template<bool kLumaFirst>
void Pack422(uint8* d, const uint8* luma, const uint8* cb, const uint8* cr, uint32 w) {
    // Runs once per started luma pair, so each chroma row must hold (w + 1) / 2 samples: w = 5
    // reads cb[0] to cb[2].
    for (uint32 k = 0; 2 * k < w; ++k, d += 4) {
        const uint8 y0 = luma[2 * k];
        const uint8 y1 = 2 * k + 1 < w ? luma[2 * k + 1] : y0;
        if constexpr (kLumaFirst) {
            d[0] = y0;
            d[1] = cb[k];
            d[2] = y1;
            d[3] = cr[k];
        } else {
            d[0] = cb[k];
            d[1] = y0;
            d[2] = cr[k];
            d[3] = y1;
        }
    }
}

// Everything in the token except the pixel type comes from the luma source; the chroma tokens are
// not consulted.
uint32 PackerType(IKQPixmapGen* luma, uint32 index, uint32 type) {
    return nsKQPixmapToken::WithType(luma->GetType(index), type);
}

}  // namespace genconv
}  // namespace

uint32 KQPixmapGen_B8x3_To_B8G8_R8G8::GetType(uint32) const {
    return genconv::PackerType(mLumaSource.gen, mLumaSource.index, nsKQPixmapToken::kType_B8G8_R8G8);
}

void KQPixmapGen_B8x3_To_B8G8_R8G8::Compute(void* dst, sint32 y) {
    // All three planes are asked for the same row y, and their pointers are in use together until
    // the row is packed.
    genconv::Pack422<false>((uint8*)dst, (const uint8*)mLumaSource.gen->GetRow(y, mLumaSource.index),
                            (const uint8*)mCbSource.gen->GetRow(y, mCbSource.index),
                            (const uint8*)mCrSource.gen->GetRow(y, mCrSource.index), mWidth);
}

uint32 KQPixmapGen_B8x3_To_G8B8_G8R8::GetType(uint32) const {
    return genconv::PackerType(mLumaSource.gen, mLumaSource.index, nsKQPixmapToken::kType_G8B8_G8R8);
}

void KQPixmapGen_B8x3_To_G8B8_G8R8::Compute(void* dst, sint32 y) {
    genconv::Pack422<true>((uint8*)dst, (const uint8*)mLumaSource.gen->GetRow(y, mLumaSource.index),
                           (const uint8*)mCbSource.gen->GetRow(y, mCbSource.index),
                           (const uint8*)mCrSource.gen->GetRow(y, mCrSource.index), mWidth);
}

uint32 KQPixmapGen_B8x3_To_X8R8G8B8::GetType(uint32) const {
    return genconv::PackerType(mLumaSource.gen, mLumaSource.index, nsKQPixmapToken::kType_X8R8G8B8);
}

void KQPixmapGen_B8x3_To_X8R8G8B8::Compute(void* dst, sint32 y) {
    const uint8* luma = (const uint8*)mLumaSource.gen->GetRow(y, mLumaSource.index);
    const uint8* cb = (const uint8*)mCbSource.gen->GetRow(y, mCbSource.index);
    const uint8* cr = (const uint8*)mCrSource.gen->GetRow(y, mCrSource.index);
    uint8* d = (uint8*)dst;
    for (uint32 i = 0; i < mWidth; ++i, d += 4) {
        // Cb, Y and Cr take the places of blue, green and red, with one chroma sample per pixel.
        d[0] = cb[i];
        d[1] = luma[i];
        d[2] = cr[i];
        d[3] = 255;
    }
}

///////////////////////////////////////////////////////////////////////////////

void KQPixmapGen_MergeFields::Init(IKQPixmapGen* even, uint32 evenIndex, IKQPixmapGen* odd, uint32 oddIndex, uint32 w,
                                   uint32 h, uint32 rowBytes) {
    mFields[0] = {even, evenIndex};
    mFields[1] = {odd, oddIndex};
    mWidth = w;
    mHeight = h;
    mRowBytes = rowBytes;
}

void KQPixmapGen_MergeFields::AddWindowRequest(int minDY, int maxDY) {
    for (const Field& f : mFields)
        f.gen->AddWindowRequest(minDY >> 1, maxDY >> 1);
}

void KQPixmapGen_MergeFields::Start() {
    mFields[0].gen->Start();
    mFields[1].gen->Start();
}

const void* KQPixmapGen_MergeFields::GetRow(sint32 y, uint32) {
    // Row 5 is row 2 of the odd field. Row -1 also selects the odd field, as its row -1; no
    // clamping happens here, so the field's generator must cope with rows outside its range.
    const Field& f = mFields[y & 1];
    return f.gen->GetRow(y >> 1, f.index);
}

void KQPixmapGen_MergeFields::ProcessRow(void* dst, sint32 y) { memcpy(dst, GetRow(y, 0), mRowBytes); }

void KQPixmapGen_SplitFields::Init(IKQPixmapGen* src, uint32 index, uint32 rowBytes) {
    mpSource = src;
    mSourceIndex = index;
    mWidth = (uint32)src->GetWidth((int)index);
    const uint32 h = (uint32)src->GetHeight((int)index);
    // The even field gets the extra row of an odd height: h = 5 splits into rows 0, 2, 4 and rows
    // 1, 3.
    mFieldHeights[0] = (h + 1) >> 1;
    mFieldHeights[1] = h >> 1;
    mRowBytes = rowBytes;
}

void KQPixmapGen_SplitFields::AddWindowRequest(int minDY, int maxDY) {
    // Field row y + d is frame row 2y + 2d or 2y + 2d + 1 depending on the output, so the range
    // covers both: a request of -1 to 1 becomes -2 to 3.
    mpSource->AddWindowRequest(2 * minDY, 2 * maxDY + 1);
}

const void* KQPixmapGen_SplitFields::GetRow(sint32 y, uint32 index) {
    // index must be 0 or 1, since it is added directly to the frame row.
    return mpSource->GetRow(2 * y + (sint32)index, mSourceIndex);
}

// ProcessRow has no output index, so it copies from output 0, the even rows; odd rows are reached
// through GetRow with index 1.
void KQPixmapGen_SplitFields::ProcessRow(void* dst, sint32 y) { memcpy(dst, GetRow(y, 0), mRowBytes); }

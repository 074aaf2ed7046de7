// 32-clock forms of the renderer's lores and hires shuffle paths: the same rules as the 16-clock
// byte-shuffle forms, with the layer colour row in both halves of a 256-bit register. The
// halves of a 256-bit unpack are clocks 0-7 and 16-23 | 8-15 and 24-31 after a quadword
// permute, so every pair of stores writes the line's pixels in order. The renderer calls them
// only while SSSE3, AVX and AVX2 are enabled.
#include <chips/video/gtiarenderer.h>

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#include <algorithm>
#include <cstddef>

namespace {

// The constants of the forms, one load each (made from immediates they take three steps each).
struct alignas(32) QVGTIAWideBytes {
    uint8 mLow4[32];
    uint8 mHigh4[32];

    constexpr QVGTIAWideBytes() : mLow4(), mHigh4() {
        for (int i = 0; i < 32; ++i) {
            mLow4[i] = 0x0F;
            mHigh4[i] = 0xF0;
        }
    }
};
constexpr QVGTIAWideBytes kQVGTIAWideBytes;

// Their address, hidden: the compiler would make the bytes from immediates again.
inline const QVGTIAWideBytes* QVGTIAWideBytesAddress() {
    const QVGTIAWideBytes* p = &kQVGTIAWideBytes;
    __asm__("" : "+r"(p));
    return p;
}

struct QVGTIAWideMasks {
    __m256i mLow4;
    __m256i mHigh4;
};

// The colours of the 32 clocks from x: the mixed form takes each object combination's row for
// its clocks (see the 16-clock form). (Buffers and clock come in apart, so that every access
// takes the clock as its index.)
template<bool kMixed>
__attribute__((target("avx2"))) inline __m256i QVGTIAWideGroupColors(const uint8* layerColors, __m256i row0,
                                                                   const QVGTIAWideMasks& masks,
                                                                   const uint8* layerBytes, ptrdiff_t x,
                                                                   __m256i layers) {
    const __m256i pf = _mm256_and_si256(layers, masks.mLow4);
    __m256i k = _mm256_shuffle_epi8(row0, pf);
    if (kMixed) {
        const __m256i objects = _mm256_and_si256(layers, masks.mHigh4);
        uint32 pending = ~(uint32)_mm256_movemask_epi8(_mm256_cmpeq_epi8(objects, _mm256_setzero_si256()));
        while (pending) {
            const uint8 combination = layerBytes[x + __builtin_ctz(pending)] & 0xF0;
            const __m256i sel = _mm256_cmpeq_epi8(objects, _mm256_set1_epi8((char)combination));
            const __m256i row =
                _mm256_broadcastsi128_si256(_mm_load_si128((const __m128i*)(layerColors + combination)));
            k = _mm256_blendv_epi8(k, _mm256_shuffle_epi8(row, pf), sel);
            pending &= ~(uint32)_mm256_movemask_epi8(sel);
        }
    }
    return k;
}

// The colours of a lit hires half-pixel: PF1's luma with the colour's hue.
__attribute__((target("avx2"), always_inline)) inline __m256i QVGTIAWideLitColors(__m256i k, const QVGTIAWideMasks& masks,
                                                                                __m256i luma) {
    return _mm256_or_si256(_mm256_and_si256(k, masks.mHigh4), luma);
}

// With kReuse, the colours of a group whose 32 layer bytes are those remembered at its clocks
// (the last line that took this path there, under the same table) are the remembered ones, and
// so are their lit half-pixels' colours (seenColors + 256; the table's PF1 with them);
// otherwise both are computed and remembered. (The lores forms leave the lit colours they
// load unused.)
template<bool kMixed, bool kReuse>
__attribute__((target("avx2"))) inline __m256i QVGTIAWideLineColors(const uint8* layerColors, __m256i row0,
                                                                  const QVGTIAWideMasks& masks,
                                                                  const uint8* layerBytes, ptrdiff_t x,
                                                                  __m256i layers, uint8* seenLayers,
                                                                  uint8* seenColors, __m256i luma, __m256i& lit) {
    if (kReuse) {
        const __m256i diff = _mm256_xor_si256(_mm256_loadu_si256((const __m256i*)(seenLayers + x)), layers);
        if (_mm256_testz_si256(diff, diff)) {
            lit = _mm256_loadu_si256((const __m256i*)(seenColors + 256 + x));
            return _mm256_loadu_si256((const __m256i*)(seenColors + x));
        }
        const __m256i k = QVGTIAWideGroupColors<kMixed>(layerColors, row0, masks, layerBytes, x, layers);
        lit = QVGTIAWideLitColors(k, masks, luma);
        _mm256_storeu_si256((__m256i*)(seenLayers + x), layers);
        _mm256_storeu_si256((__m256i*)(seenColors + x), k);
        _mm256_storeu_si256((__m256i*)(seenColors + 256 + x), lit);
        return k;
    }
    const __m256i k = QVGTIAWideGroupColors<kMixed>(layerColors, row0, masks, layerBytes, x, layers);
    lit = QVGTIAWideLitColors(k, masks, luma);
    return k;
}

// The lores and hires pixels of the 32 clocks from x.
template<bool kMixed, bool kReuse>
__attribute__((target("avx2"), always_inline)) inline void QVGTIALoresGroup(uint8* dst, const uint8* layerBytes,
                                                                          const uint8* layerColors, __m256i row0,
                                                                          const QVGTIAWideMasks& masks,
                                                                          uint8* seenLayers, uint8* seenColors,
                                                                          __m256i luma, ptrdiff_t x) {
    const __m256i layers = _mm256_loadu_si256((const __m256i*)(layerBytes + x));
    __m256i lit;
    __m256i v = QVGTIAWideLineColors<kMixed, kReuse>(layerColors, row0, masks, layerBytes, x, layers, seenLayers,
                                                     seenColors, luma, lit);
    v = _mm256_permute4x64_epi64(v, 0xD8);
    _mm256_storeu_si256((__m256i*)(dst + 2 * x), _mm256_unpacklo_epi8(v, v));
    _mm256_storeu_si256((__m256i*)(dst + 2 * x + 32), _mm256_unpackhi_epi8(v, v));
}

struct QVGTIAHiresConstants {
    __m256i mRow0;
    QVGTIAWideMasks mMasks;
    __m256i mLuma;
    __m256i mLitRow0;  // the lit colours of row0's entries (the form without objects)
};

template<bool kMixed, bool kReuse>
__attribute__((target("avx2"), always_inline)) inline void QVGTIAHiresGroup(uint8* dst, const uint8* layerBytes,
                                                                          const uint8* hiresBytes,
                                                                          const uint8* layerColors,
                                                                          const QVGTIAHiresConstants& c,
                                                                          uint8* seenLayers, uint8* seenColors,
                                                                          ptrdiff_t x) {
    const __m256i layers = _mm256_loadu_si256((const __m256i*)(layerBytes + x));
    const __m256i hires = _mm256_loadu_si256((const __m256i*)(hiresBytes + x));
    __m256i lit;
    __m256i k;
    if (!kMixed && !kReuse) {
        // Without objects the lit colours come from their own row, one shuffle as the colours'.
        const __m256i pf = _mm256_and_si256(layers, c.mMasks.mLow4);
        k = _mm256_shuffle_epi8(c.mRow0, pf);
        lit = _mm256_shuffle_epi8(c.mLitRow0, pf);
    } else {
        k = QVGTIAWideLineColors<kMixed, kReuse>(layerColors, c.mRow0, c.mMasks, layerBytes, x, layers, seenLayers,
                                                 seenColors, c.mLuma, lit);
    }
    // The blends look at bit 7 of each byte: a hires byte (0-3) shifted left by 6 has its bit 1
    // there, by 7 its bit 0 (the 16-bit shifts carry nothing into bit 7 of the byte above).
    const __m256i m1 = _mm256_slli_epi16(hires, 6);
    const __m256i m0 = _mm256_slli_epi16(hires, 7);
    const __m256i first = _mm256_permute4x64_epi64(_mm256_blendv_epi8(k, lit, m1), 0xD8);
    const __m256i second = _mm256_permute4x64_epi64(_mm256_blendv_epi8(k, lit, m0), 0xD8);
    _mm256_storeu_si256((__m256i*)(dst + 2 * x), _mm256_unpacklo_epi8(first, second));
    _mm256_storeu_si256((__m256i*)(dst + 2 * x + 32), _mm256_unpackhi_epi8(first, second));
}

// The groups of a span run from x1 on; the last one ends at x2 and may overlap the one before
// (its bytes come out the same).
template<bool kMixed, bool kReuse>
__attribute__((target("avx2"), always_inline)) inline void QVGTIARenderLoresWide(uint8* dst, const uint8* layerBytes, const uint8* layerColors,
                                                         uint8* seenLayers, uint8* seenColors, uint8 luma, int x1, int x2) {
    const __m256i row0 = _mm256_broadcastsi128_si256(_mm_load_si128((const __m128i*)layerColors));
    const QVGTIAWideBytes* const bytes = QVGTIAWideBytesAddress();
    const QVGTIAWideMasks masks = {_mm256_load_si256((const __m256i*)bytes->mLow4),
                                   _mm256_load_si256((const __m256i*)bytes->mHigh4)};
    const __m256i lumas = _mm256_set1_epi8((char)luma);
    const ptrdiff_t last = x2 - 32;
    for (ptrdiff_t x = x1; x < last; x += 32)
        QVGTIALoresGroup<kMixed, kReuse>(dst, layerBytes, layerColors, row0, masks, seenLayers, seenColors, lumas, x);
    QVGTIALoresGroup<kMixed, kReuse>(dst, layerBytes, layerColors, row0, masks, seenLayers, seenColors, lumas, last);
}

template<bool kMixed, bool kReuse>
__attribute__((target("avx2"), always_inline)) inline void QVGTIARenderHiresWide(uint8* dst, const uint8* layerBytes, const uint8* hiresBytes,
                                                         const uint8* layerColors, uint8* seenLayers, uint8* seenColors,
                                                         uint8 luma, int x1, int x2) {
    const QVGTIAWideBytes* const bytes = QVGTIAWideBytesAddress();
    const __m256i row0 = _mm256_broadcastsi128_si256(_mm_load_si128((const __m128i*)layerColors));
    const QVGTIAWideMasks masks = {_mm256_load_si256((const __m256i*)bytes->mLow4),
                                   _mm256_load_si256((const __m256i*)bytes->mHigh4)};
    const __m256i lumas = _mm256_set1_epi8((char)luma);
    const QVGTIAHiresConstants c = {
        row0,
        masks,
        lumas,
        kMixed || kReuse ? _mm256_setzero_si256() : QVGTIAWideLitColors(row0, masks, lumas),
    };
    const ptrdiff_t last = x2 - 32;
#pragma GCC unroll 8
    for (ptrdiff_t x = x1; x < last; x += 32)
        QVGTIAHiresGroup<kMixed, kReuse>(dst, layerBytes, hiresBytes, layerColors, c, seenLayers, seenColors, x);
    QVGTIAHiresGroup<kMixed, kReuse>(dst, layerBytes, hiresBytes, layerColors, c, seenLayers, seenColors, last);
}

}  // namespace

// The kernels inline into these (one function a line rather than two).
template<bool kMixed>
__attribute__((target("avx2"))) void QVGTIARenderer::RenderLoresWide(int x1, int x2) {
    if (x2 - x1 < 32) {
        RenderLoresShuffle<kMixed>(x1, x2);
        return;
    }
    const uint8* const colors = LayerColors();
    // Objects make the colours dear: lines that repeat their layer bytes reuse them (and keep
    // the lit colours of a hires line at the same clocks).
    if (kMixed && mbLineReuse)
        QVGTIARenderLoresWide<kMixed, true>(mpDst, mpLayers, colors, mSeenLayers, mSeenColors,
                                            mpColorTable[kColorPF1] & 0x0F, x1, x2);
    else
        QVGTIARenderLoresWide<kMixed, false>(mpDst, mpLayers, colors, nullptr, nullptr, 0, x1, x2);
}

template<bool kMixed>
__attribute__((target("avx2"))) void QVGTIARenderer::RenderHiresWide(int x1, int x2) {
    if (x1 == 34 && x2 == 222) {
        if (kMixed && mbLineReuse)
            return RenderHiresWindow<kMixed, true>(mpDst);
        return RenderHiresWindow<kMixed, false>(mpDst);
    }
    if (x2 - x1 < 32) {
        RenderHiresShuffle<kMixed>(x1, x2);
        return;
    }
    const uint8* const colors = LayerColors();
    const uint8 luma = mpColorTable[kColorPF1] & 0x0F;
    if (kMixed && mbLineReuse)
        QVGTIARenderHiresWide<kMixed, true>(mpDst, mpLayers, mpHires, colors, mSeenLayers, mSeenColors, luma, x1, x2);
    else
        QVGTIARenderHiresWide<kMixed, false>(mpDst, mpLayers, mpHires, colors, nullptr, nullptr, luma, x1, x2);
}

// The display window's six groups unrolled, each at a fixed clock (dst: the line's row). The
// table rebuilt first when stale, out of line, so that the common call calls nothing.
template<bool kMixed, bool kReuse>
__attribute__((target("avx2"), noinline, hot)) void QVGTIARenderer::RenderHiresWindow(uint8* dst) {
    if (mbLayerColorsStale) [[unlikely]]
        return RenderHiresWindowRebuilt<kMixed, kReuse>(dst);
    const uint8* const colors = mLayerColors;
    const uint8 luma = mpColorTable[kColorPF1] & 0x0F;
    QVGTIARenderHiresWide<kMixed, kReuse>(dst, mpLayers, mpHires, colors, kReuse ? mSeenLayers : nullptr,
                                          kReuse ? mSeenColors : nullptr, luma, 34, 222);
}

template<bool kMixed, bool kReuse>
__attribute__((noinline)) void QVGTIARenderer::RenderHiresWindowRebuilt(uint8* dst) {
    RebuildLayerColors();
    RenderHiresWindow<kMixed, kReuse>(dst);
}

// The held hand-off's constants: the byte of each half-pixel of the first and the second group
// of eight of 16 bytes (lane 0 bytes 0-3 or 8-11, lane 1 bytes 4-7 or 12-15, four half-pixels
// each) and its hires bit, left half-pixel first.
struct alignas(32) QVGTIAHeldBytes {
    uint8 mSpread[2][32];
    uint8 mBits[32];

    constexpr QVGTIAHeldBytes() : mSpread(), mBits() {
        for (int i = 0; i < 32; ++i) {
            mSpread[0][i] = (uint8)(i >> 2);
            mSpread[1][i] = (uint8)(8 + (i >> 2));
            mBits[i] = (uint8)(8 >> (i & 3));
        }
    }
};
constexpr QVGTIAHeldBytes kQVGTIAHeldBytes;

// The display window (row bytes 68-443) of a line whose layer bytes are PF2 at clocks 48-207
// and 0 elsewhere, and whose hires bytes there are the held bytes' pairs: layer 0's colour
// around, PF2's or its lit colour in between, 32 half-pixels (eight bytes) a store, from one
// load of 16 bytes in both lanes for two. Each half-pixel's bit, masked in place (0 or its bit
// value), picks its colour from a table: PF2's at 0, the lit one at 1, 2, 4 and 8 (mHeldColors,
// made with the layer colours).
__attribute__((target("avx2"), noinline, hot)) void QVGTIARenderer::RenderHeldWindow(uint8* dst, const uint8* packed) {
    if (mbLayerColorsStale) [[unlikely]]
        return RenderHeldWindowRebuilt(dst, packed);
    const QVGTIAHeldBytes* c = &kQVGTIAHeldBytes;
    __asm__("" : "+r"(c));
    const __m256i outside = _mm256_loadu_si256((const __m256i*)mHeldColors[0]);
    const __m256i colors = _mm256_loadu_si256((const __m256i*)mHeldColors[1]);
    const __m256i spread0 = _mm256_load_si256((const __m256i*)c->mSpread[0]);
    const __m256i spread1 = _mm256_load_si256((const __m256i*)c->mSpread[1]);
    const __m256i bits = _mm256_load_si256((const __m256i*)c->mBits);
    // Clocks 34-47 and 208-221 (each store overlaps the block, which is stored after it).
    _mm256_storeu_si256((__m256i*)(dst + 68), outside);
    _mm256_storeu_si256((__m256i*)(dst + 444 - 32), outside);
    uint8* const row = dst + 2 * 48;
#pragma GCC unroll 5
    for (int i = 0; i < 80; i += 16) {
        const __m256i v = _mm256_broadcastsi128_si256(_mm_loadu_si128((const __m128i*)(packed + i)));
        const __m256i on0 = _mm256_and_si256(_mm256_shuffle_epi8(v, spread0), bits);
        const __m256i on1 = _mm256_and_si256(_mm256_shuffle_epi8(v, spread1), bits);
        _mm256_storeu_si256((__m256i*)(row + 4 * i), _mm256_shuffle_epi8(colors, on0));
        _mm256_storeu_si256((__m256i*)(row + 4 * i + 32), _mm256_shuffle_epi8(colors, on1));
    }
}

__attribute__((noinline)) void QVGTIARenderer::RenderHeldWindowRebuilt(uint8* dst, const uint8* packed) {
    RebuildLayerColors();
    RenderHeldWindow(dst, packed);
}

__attribute__((target("avx2"))) void QVGTIARenderer::FillWide(uint8* dst, size_t n, uint8 value) {
    const __m256i v = _mm256_set1_epi8((char)value);
    // The display window (clocks 34-221) of a blank line: twelve stores, the last one ending
    // at the end.
    if (n == 2 * (222 - 34)) {
#pragma GCC unroll 12
        for (size_t i = 0; i + 32 <= 2 * (222 - 34); i += 32)
            _mm256_storeu_si256((__m256i*)(dst + i), v);
        _mm256_storeu_si256((__m256i*)(dst + 2 * (222 - 34) - 32), v);
        return;
    }
    size_t i = 0;
    for (; i + 128 <= n; i += 128) {
        _mm256_storeu_si256((__m256i*)(dst + i), v);
        _mm256_storeu_si256((__m256i*)(dst + i + 32), v);
        _mm256_storeu_si256((__m256i*)(dst + i + 64), v);
        _mm256_storeu_si256((__m256i*)(dst + i + 96), v);
    }
    for (; i + 32 <= n; i += 32)
        _mm256_storeu_si256((__m256i*)(dst + i), v);
    // The last store ends at the end and may overlap the one before.
    if (i < n)
        _mm256_storeu_si256((__m256i*)(dst + n - 32), v);
}

#else

template<bool kMixed>
void QVGTIARenderer::RenderLoresWide(int x1, int x2) {
    RenderLoresShuffle<kMixed>(x1, x2);
}

template<bool kMixed>
void QVGTIARenderer::RenderHiresWide(int x1, int x2) {
    RenderHiresShuffle<kMixed>(x1, x2);
}

#endif

template void QVGTIARenderer::RenderLoresWide<false>(int, int);
template void QVGTIARenderer::RenderLoresWide<true>(int, int);
template void QVGTIARenderer::RenderHiresWide<false>(int, int);
template void QVGTIARenderer::RenderHiresWide<true>(int, int);
#if defined(__x86_64__) || defined(__i386__)
template void QVGTIARenderer::RenderHiresWindow<false, false>(uint8*);
template void QVGTIARenderer::RenderHiresWindow<true, false>(uint8*);
template void QVGTIARenderer::RenderHiresWindow<true, true>(uint8*);
#endif

// Byte-shuffle forms of the renderer's lores and hires paths: 16 colour clocks at a time, the
// colour of each looked up from its layer nibble with one shuffle. The mixed forms serve lines
// with objects: the clocks that carry player or missile bits are then redone by the general
// per-clock rule, so every byte is the general rule's. The renderer calls them only while SSSE3
// is enabled.
#include <chips/video/gtiarenderer.h>

#if defined(__x86_64__) || defined(__i386__)

#include <tmmintrin.h>

#include <algorithm>

namespace {

struct alignas(16) ShuffleTables {
    __m128i mLookup;
    __m128i mNibble;
};

// One bit per clock of the group that carries an object bit.
__attribute__((target("ssse3"))) inline uint32 ObjectClocks(__m128i layers) {
    const __m128i objects = _mm_and_si128(layers, _mm_set1_epi8((char)0xF0));
    return ~(uint32)_mm_movemask_epi8(_mm_cmpeq_epi8(objects, _mm_setzero_si128())) & 0xFFFF;
}

__attribute__((target("ssse3"))) inline __m128i LookUp(const ShuffleTables& t, __m128i layers) {
    return _mm_shuffle_epi8(t.mLookup, _mm_and_si128(layers, t.mNibble));
}

}  // namespace

template<bool kMixed>
__attribute__((target("ssse3"))) void QVGTIARenderer::RenderLoresShuffle(int x1, int x2) {
    alignas(16) uint8 table[16];
    FastColorTable(table);
    const ShuffleTables t{_mm_load_si128((const __m128i*)table), _mm_set1_epi8(0x0F)};
    const Rows rows = GetRows();

    if (x2 - x1 < 16) {
        if (kMixed)
            RenderLores(x1, x2);
        else
            RenderLoresFast(x1, x2);
        return;
    }
    // The last group ends at x2 and may overlap the one before: its bytes come out the same.
    for (int x = x1;; x = std::min(x + 16, x2 - 16)) {
        const __m128i layers = _mm_loadu_si128((const __m128i*)(rows.mpLayers + x));
        const __m128i v = LookUp(t, layers);
        _mm_storeu_si128((__m128i*)(rows.mpDst + 2 * x), _mm_unpacklo_epi8(v, v));
        _mm_storeu_si128((__m128i*)(rows.mpDst + 2 * x + 16), _mm_unpackhi_epi8(v, v));
        if (kMixed) {
            for (uint32 objects = ObjectClocks(layers); objects; objects &= objects - 1)
                LoresPixel(rows, x + __builtin_ctz(objects));
        }
        if (x == x2 - 16)
            break;
    }
}

template<bool kMixed>
__attribute__((target("ssse3"))) void QVGTIARenderer::RenderHiresShuffle(int x1, int x2) {
    alignas(16) uint8 table[16];
    FastColorTable(table);
    const uint8 lum = mpColorTable[kColorPF1] & 0x0F;
    const ShuffleTables t{_mm_load_si128((const __m128i*)table), _mm_set1_epi8(0x0F)};
    const __m128i hueMask = _mm_set1_epi8((char)0xF0);
    const __m128i lumVec = _mm_set1_epi8((char)lum);
    const __m128i bit1 = _mm_set1_epi8(2);
    const __m128i bit0 = _mm_set1_epi8(1);
    const Rows rows = GetRows();

    if (x2 - x1 < 16) {
        if (kMixed)
            RenderHires(x1, x2);
        else
            RenderHiresFast(x1, x2);
        return;
    }
    for (int x = x1;; x = std::min(x + 16, x2 - 16)) {
        const __m128i layers = _mm_loadu_si128((const __m128i*)(rows.mpLayers + x));
        const __m128i hires = _mm_loadu_si128((const __m128i*)(rows.mpHires + x));
        const __m128i k = LookUp(t, layers);
        const __m128i kl = _mm_or_si128(_mm_and_si128(k, hueMask), lumVec);
        const __m128i m1 = _mm_cmpeq_epi8(_mm_and_si128(hires, bit1), bit1);
        const __m128i m0 = _mm_cmpeq_epi8(_mm_and_si128(hires, bit0), bit0);
        const __m128i first = _mm_or_si128(_mm_and_si128(m1, kl), _mm_andnot_si128(m1, k));
        const __m128i second = _mm_or_si128(_mm_and_si128(m0, kl), _mm_andnot_si128(m0, k));
        _mm_storeu_si128((__m128i*)(rows.mpDst + 2 * x), _mm_unpacklo_epi8(first, second));
        _mm_storeu_si128((__m128i*)(rows.mpDst + 2 * x + 16), _mm_unpackhi_epi8(first, second));
        if (kMixed) {
            for (uint32 objects = ObjectClocks(layers); objects; objects &= objects - 1)
                HiresPixel(rows, x + __builtin_ctz(objects), lum);
        }
        if (x == x2 - 16)
            break;
    }
}

#else

template<bool kMixed>
void QVGTIARenderer::RenderLoresShuffle(int x1, int x2) {
    if (kMixed)
        RenderLores(x1, x2);
    else
        RenderLoresFast(x1, x2);
}

template<bool kMixed>
void QVGTIARenderer::RenderHiresShuffle(int x1, int x2) {
    if (kMixed)
        RenderHires(x1, x2);
    else
        RenderHiresFast(x1, x2);
}

#endif

template void QVGTIARenderer::RenderLoresShuffle<false>(int, int);
template void QVGTIARenderer::RenderLoresShuffle<true>(int, int);
template void QVGTIARenderer::RenderHiresShuffle<false>(int, int);
template void QVGTIARenderer::RenderHiresShuffle<true>(int, int);

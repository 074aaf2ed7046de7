// Byte-shuffle forms of the renderer's lores and hires paths: 16 colour clocks at a time, the
// colour of each looked up from its layer nibble with one shuffle into a row of the layer colour
// table. The mixed forms serve lines with objects: each object combination present in a group
// takes its own row for its clocks, so every byte is the general rule's. The renderer calls
// them only while SSSE3 is enabled.
#include <chips/video/gtiarenderer.h>

#if defined(__x86_64__) || defined(__i386__)

#include <tmmintrin.h>

#include <algorithm>

namespace {

// The colours of a group of 16 clocks. The playfield nibble indexes a row of the layer colour
// table: row 0 for clocks without objects and, in the mixed form, the row of each object
// combination present in the group for its clocks. layerBytes: the group's layer bytes.
template<bool kMixed>
__attribute__((target("ssse3"))) inline __m128i ShuffleGroupColors(const uint8* layerColors, __m128i row0,
                                                              const uint8* layerBytes, __m128i layers) {
    const __m128i pf = _mm_and_si128(layers, _mm_set1_epi8(0x0F));
    __m128i k = _mm_shuffle_epi8(row0, pf);
    if (kMixed) {
        const __m128i objects = _mm_and_si128(layers, _mm_set1_epi8((char)0xF0));
        uint32 pending = ~(uint32)_mm_movemask_epi8(_mm_cmpeq_epi8(objects, _mm_setzero_si128())) & 0xFFFF;
        while (pending) {
            const uint8 combination = layerBytes[__builtin_ctz(pending)] & 0xF0;
            const __m128i sel = _mm_cmpeq_epi8(objects, _mm_set1_epi8((char)combination));
            const __m128i row = _mm_load_si128((const __m128i*)(layerColors + combination));
            k = _mm_or_si128(_mm_and_si128(sel, _mm_shuffle_epi8(row, pf)), _mm_andnot_si128(sel, k));
            pending &= ~(uint32)_mm_movemask_epi8(sel);
        }
    }
    return k;
}

}  // namespace

// Entry i of the table is colour[priority[i]]: priorities 0-15 pick from the first 16 colour
// entries, 16-23 from the last 8.
__attribute__((target("ssse3"))) void QVGTIARenderer::RebuildLayerColorsShuffle() {
    const __m128i low = _mm_loadu_si128((const __m128i*)mpColorTable);
    const __m128i high = _mm_loadl_epi64((const __m128i*)(mpColorTable + 16));
    const __m128i fifteen = _mm_set1_epi8(15);
    for (int row = 0; row < 256; row += 16) {
        const __m128i p = _mm_load_si128((const __m128i*)(mpPriorityTable + row));
        const __m128i upper = _mm_cmpgt_epi8(p, fifteen);
        const __m128i v = _mm_or_si128(_mm_and_si128(upper, _mm_shuffle_epi8(high, p)),
                                       _mm_andnot_si128(upper, _mm_shuffle_epi8(low, p)));
        _mm_store_si128((__m128i*)(mLayerColors + row), v);
    }
}

template<bool kMixed>
__attribute__((target("ssse3"))) void QVGTIARenderer::RenderLoresShuffle(int x1, int x2) {
    if (x2 - x1 < 16) {
        if (kMixed)
            RenderLores(x1, x2);
        else
            RenderLoresFast(x1, x2);
        return;
    }
    const uint8* const layerColors = LayerColors();
    const __m128i row0 = _mm_load_si128((const __m128i*)layerColors);
    uint8* const dst = mpDst;
    const uint8* const layerBytes = mpLayers;
    // The last group ends at x2 and may overlap the one before: its bytes come out the same.
    for (int x = x1;; x = std::min(x + 16, x2 - 16)) {
        const __m128i layers = _mm_loadu_si128((const __m128i*)(layerBytes + x));
        const __m128i v = ShuffleGroupColors<kMixed>(layerColors, row0, layerBytes + x, layers);
        _mm_storeu_si128((__m128i*)(dst + 2 * x), _mm_unpacklo_epi8(v, v));
        _mm_storeu_si128((__m128i*)(dst + 2 * x + 16), _mm_unpackhi_epi8(v, v));
        if (x == x2 - 16)
            break;
    }
}

template<bool kMixed>
__attribute__((target("ssse3"))) void QVGTIARenderer::RenderHiresShuffle(int x1, int x2) {
    if (x2 - x1 < 16) {
        if (kMixed)
            RenderHires(x1, x2);
        else
            RenderHiresFast(x1, x2);
        return;
    }
    const uint8* const layerColors = LayerColors();
    const __m128i row0 = _mm_load_si128((const __m128i*)layerColors);
    const __m128i hueMask = _mm_set1_epi8((char)0xF0);
    const __m128i lumVec = _mm_set1_epi8((char)(mpColorTable[kColorPF1] & 0x0F));
    const __m128i bit1 = _mm_set1_epi8(2);
    const __m128i bit0 = _mm_set1_epi8(1);
    uint8* const dst = mpDst;
    const uint8* const layerBytes = mpLayers;
    const uint8* const hiresBytes = mpHires;
    for (int x = x1;; x = std::min(x + 16, x2 - 16)) {
        const __m128i layers = _mm_loadu_si128((const __m128i*)(layerBytes + x));
        const __m128i hires = _mm_loadu_si128((const __m128i*)(hiresBytes + x));
        const __m128i k = ShuffleGroupColors<kMixed>(layerColors, row0, layerBytes + x, layers);
        const __m128i kl = _mm_or_si128(_mm_and_si128(k, hueMask), lumVec);
        const __m128i m1 = _mm_cmpeq_epi8(_mm_and_si128(hires, bit1), bit1);
        const __m128i m0 = _mm_cmpeq_epi8(_mm_and_si128(hires, bit0), bit0);
        const __m128i first = _mm_or_si128(_mm_and_si128(m1, kl), _mm_andnot_si128(m1, k));
        const __m128i second = _mm_or_si128(_mm_and_si128(m0, kl), _mm_andnot_si128(m0, k));
        _mm_storeu_si128((__m128i*)(dst + 2 * x), _mm_unpacklo_epi8(first, second));
        _mm_storeu_si128((__m128i*)(dst + 2 * x + 16), _mm_unpackhi_epi8(first, second));
        if (x == x2 - 16)
            break;
    }
}

#else

void QVGTIARenderer::RebuildLayerColorsShuffle() {
    for (int i = 0; i < 256; ++i)
        mLayerColors[i] = mpColorTable[mpPriorityTable[i]];
}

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

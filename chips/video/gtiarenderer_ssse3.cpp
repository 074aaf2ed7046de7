// Byte-shuffle forms of the renderer's lores and hires fast paths: 16 colour clocks at a time,
// the colour of each looked up from its layer nibble with one shuffle. They give the same bytes
// as the portable fast paths; the renderer calls them only while SSSE3 is enabled.
#include <chips/video/gtiarenderer.h>

#if defined(__x86_64__) || defined(__i386__)

#include <tmmintrin.h>

__attribute__((target("ssse3"))) void QVGTIARenderer::RenderLoresFast_SSSE3(int x1, int x2) {
    alignas(16) uint8 table[16];
    FastColorTable(table);
    const __m128i lookup = _mm_load_si128((const __m128i*)table);
    const __m128i nibble = _mm_set1_epi8(0x0F);

    int x = x1;
    for (; x + 16 <= x2; x += 16) {
        const __m128i layers = _mm_loadu_si128((const __m128i*)(mpLayers + x));
        const __m128i v = _mm_shuffle_epi8(lookup, _mm_and_si128(layers, nibble));
        _mm_storeu_si128((__m128i*)(mpDst + 2 * x), _mm_unpacklo_epi8(v, v));
        _mm_storeu_si128((__m128i*)(mpDst + 2 * x + 16), _mm_unpackhi_epi8(v, v));
    }
    if (x < x2)
        RenderLoresFast(x, x2);
}

__attribute__((target("ssse3"))) void QVGTIARenderer::RenderHiresFast_SSSE3(int x1, int x2) {
    alignas(16) uint8 table[16];
    FastColorTable(table);
    const uint8 lum = mpColorTable[kColorPF1] & 0x0F;
    const __m128i lookup = _mm_load_si128((const __m128i*)table);
    const __m128i nibble = _mm_set1_epi8(0x0F);
    const __m128i hueMask = _mm_set1_epi8((char)0xF0);
    const __m128i lumVec = _mm_set1_epi8((char)lum);
    const __m128i bit1 = _mm_set1_epi8(2);
    const __m128i bit0 = _mm_set1_epi8(1);

    int x = x1;
    for (; x + 16 <= x2; x += 16) {
        const __m128i layers = _mm_loadu_si128((const __m128i*)(mpLayers + x));
        const __m128i hires = _mm_loadu_si128((const __m128i*)(mpHires + x));
        const __m128i k = _mm_shuffle_epi8(lookup, _mm_and_si128(layers, nibble));
        const __m128i kl = _mm_or_si128(_mm_and_si128(k, hueMask), lumVec);
        const __m128i m1 = _mm_cmpeq_epi8(_mm_and_si128(hires, bit1), bit1);
        const __m128i m0 = _mm_cmpeq_epi8(_mm_and_si128(hires, bit0), bit0);
        const __m128i first = _mm_or_si128(_mm_and_si128(m1, kl), _mm_andnot_si128(m1, k));
        const __m128i second = _mm_or_si128(_mm_and_si128(m0, kl), _mm_andnot_si128(m0, k));
        _mm_storeu_si128((__m128i*)(mpDst + 2 * x), _mm_unpacklo_epi8(first, second));
        _mm_storeu_si128((__m128i*)(mpDst + 2 * x + 16), _mm_unpackhi_epi8(first, second));
    }
    if (x < x2)
        RenderHiresFast(x, x2);
}

#else

void QVGTIARenderer::RenderLoresFast_SSSE3(int x1, int x2) {
    RenderLoresFast(x1, x2);
}

void QVGTIARenderer::RenderHiresFast_SSSE3(int x1, int x2) {
    RenderHiresFast(x1, x2);
}

#endif

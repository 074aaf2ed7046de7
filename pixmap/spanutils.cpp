/*
 * Resizes rows of bytes by fixed ratios of 2 and 4 and shifts rows between two sample alignments.
 * The horizontal functions read one row and repeat its edge samples where a kernel would reach
 * outside; the vertical ones blend two, four or eight rows picked by the caller, column by column.
 * w counts input samples when compressing horizontally, where ceil(w / ratio) bytes are written,
 * and output samples elsewhere. Where SSE2 is enabled, two of the reductions take a vector path
 * that gives the same bytes as the scalar code.
 */
#include <pixmap/spanutils.h>

#include <base/cpufeatures.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {
namespace spanutil {

// s[i] with i clamped to 0 .. w - 1.
inline uint32 At(const uint8* s, int i, int w) { return s[i < 0 ? 0 : i >= w ? w - 1 : i]; }

// Outputs [0, n) of a horizontal reduction by kRatio whose kernel reaches kLeft samples left and
// kRight samples right of s[kRatio * k]: edge outputs read clamped, the rest straight.
template<int kRatio, int kLeft, int kRight, class Kernel>
void Compress(uint8* d, const uint8* s, int w, Kernel kernel) {
    const int n = (w + kRatio - 1) / kRatio;
    // Outputs whose whole window lies inside the row.
    int first = (kLeft + kRatio - 1) / kRatio;
    // With ratio 2 and one sample either side, w = 9 gives n = 5, first = 1 and last = 7 / 2 = 3:
    // outputs 1 to 3 read straight, while 0 and 4 go through the clamp.
    int last = (w - 1 - kRight) / kRatio;  // the last such output, when w - 1 >= kRight
    // No window fits inside the row, so the straight range is made empty and the first loop
    // produces the whole output.
    if (w - 1 < kRight || last < first) {
        first = n;
        last = n - 1;
    }
    const auto clamped = [&](int k) {
        uint32 v[kLeft + kRight + 1];
        for (int i = 0; i <= kLeft + kRight; ++i)
            v[i] = At(s, kRatio * k - kLeft + i, w);
        d[k] = (uint8)kernel(v);
    };
    for (int k = 0; k < first && k < n; ++k)
        clamped(k);
    for (int k = first; k <= last; ++k) {
        uint32 v[kLeft + kRight + 1];
        const uint8* p = s + kRatio * k - kLeft;
        for (int i = 0; i <= kLeft + kRight; ++i)
            v[i] = p[i];
        d[k] = (uint8)kernel(v);
    }
    for (int k = last + 1 > first ? last + 1 : first; k < n; ++k)
        clamped(k);
}

}  // namespace spanutil
}  // namespace

namespace nsKQPixmapSpanUtils {

void horiz_expand2x_coaligned(uint8* d, const uint8* s, int w) {
    // k is the index of the last source sample, so s[j + 1] stays within the row. With w = 6, k is
    // 2 and outputs 4 and 5 both repeat s[2]. d must not be s, since d[1] is written before s[1]
    // is read.
    const int k = (w - 1) / 2;
    for (int j = 0; j < k; ++j) {
        d[2 * j] = s[j];
        d[2 * j + 1] = (uint8)((s[j] + s[j + 1] + 1) >> 1);
    }
    for (int i = 2 * k; i < w; ++i)
        d[i] = s[k];
}

void horiz_expand2x_centered(uint8* d, const uint8* s, int w) {
    if (w <= 0)
        return;
    const int k = (w - 1) / 2;
    d[0] = s[0];
    // Outputs lie a quarter and three quarters of the way between samples: 100 and 200 give 125
    // and 175.
    for (int j = 0; j < k; ++j) {
        d[2 * j + 1] = (uint8)((3 * s[j] + s[j + 1] + 2) >> 2);
        d[2 * j + 2] = (uint8)((s[j] + 3 * s[j + 1] + 2) >> 2);
    }
    // The pairs end at d[2k], so an even width has one output left to fill.
    if (!(w & 1))
        d[w - 1] = s[k];
}

void horiz_expand4x_coaligned(uint8* d, const uint8* s, int w) {
    // Samples 100 and 200 give 100, 125, 150, 175; the last one to four outputs repeat s[k].
    const int k = (w - 1) / 4;
    for (int j = 0; j < k; ++j) {
        const uint32 a = s[j], b = s[j + 1];
        d[4 * j] = (uint8)a;
        d[4 * j + 1] = (uint8)((3 * a + b + 2) >> 2);
        d[4 * j + 2] = (uint8)((a + b + 1) >> 1);
        d[4 * j + 3] = (uint8)((a + 3 * b + 2) >> 2);
    }
    for (int i = 4 * k; i < w; ++i)
        d[i] = s[k];
}

void horiz_compress2x_coaligned(uint8* d, const uint8* s, int w) {
    int k = 0;
#if defined(__SSE2__)
    // Eight outputs at a time from k = 1 on, while s[2k - 2] .. s[2k + 15] lie inside the row;
    // the rest, edges included, by the general form (which gives the same bytes).
    if (SSE2_enabled && w >= 18) {
        const __m128i low = _mm_set1_epi16(0xFF);
        const __m128i two = _mm_set1_epi16(2);
        // Starts at 1 because k = 0 would load from s[-2]. w >= 18 guarantees one round, so k == 0
        // further down means that this path was not taken.
        for (k = 1; 2 * k + 15 <= w - 1; k += 8) {
            const __m128i cur = _mm_loadu_si128((const __m128i*)(s + 2 * k));
            const __m128i prev = _mm_loadu_si128((const __m128i*)(s + 2 * k - 2));
            // The even bytes of cur are the centres s[2k] and its odd bytes the right neighbours;
            // the odd bytes of prev are the left neighbours s[2k - 1]. The sum is at most 4 * 255
            // + 2 = 1022, which fits a 16-bit lane.
            const __m128i centre = _mm_and_si128(cur, low);
            const __m128i right = _mm_srli_epi16(cur, 8);
            const __m128i left = _mm_srli_epi16(prev, 8);
            const __m128i sum = _mm_add_epi16(_mm_add_epi16(left, right), _mm_add_epi16(_mm_add_epi16(centre, centre), two));
            const __m128i out = _mm_srli_epi16(sum, 2);
            _mm_storel_epi64((__m128i*)(d + k), _mm_packus_epi16(out, out));
        }
        // Output 0 reads a clamped left neighbour.
        d[0] = (uint8)((3 * s[0] + s[1] + 2) >> 2);
    }
#endif
    const auto kernel = [](const uint32* v) { return (v[0] + 2 * v[1] + v[2] + 2) >> 2; };
    if (k == 0) {
        spanutil::Compress<2, 1, 1>(d, s, w, kernel);
        return;
    }
    // The tail: outputs k .. ceil(w / 2) - 1 of the same row, the last ones clamped.
    const int n = (w + 1) / 2;
    // For w = 20, one vector round leaves k = 9 and n = 10, so this writes output 9 from s[17] to
    // s[19]. The clamp matters for odd w, where the last right neighbour is past the row.
    for (; k < n; ++k) {
        uint32 v[3];
        for (int i = 0; i < 3; ++i)
            v[i] = spanutil::At(s, 2 * k - 1 + i, w);
        d[k] = (uint8)kernel(v);
    }
}

void horiz_compress2x_centered(uint8* d, const uint8* s, int w) {
    // The window s[2k - 1] to s[2k + 2] is symmetric about the midpoint of s[2k] and s[2k + 1].
    // The weights sum to 8, so a flat row keeps its value.
    spanutil::Compress<2, 1, 2>(d, s, w,
                                [](const uint32* v) { return (v[0] + 3 * (v[1] + v[2]) + v[3] + 4) >> 3; });
}

void horiz_compress4x_coaligned(uint8* d, const uint8* s, int w) {
    spanutil::Compress<4, 2, 2>(d, s, w, [](const uint32* v) {
        return (v[0] + 4 * (v[1] + v[3]) + 6 * v[2] + v[4] + 8) >> 4;
    });
}

void horiz_compress4x_centered(uint8* d, const uint8* s, int w) {
    // The window s[4k - 2] to s[4k + 5] is centred on the group s[4k] to s[4k + 3], and the
    // weights sum to 128.
    spanutil::Compress<4, 2, 5>(d, s, w, [](const uint32* v) {
        return (v[0] + v[7] + 7 * (v[1] + v[6]) + 21 * (v[2] + v[5]) + 35 * (v[3] + v[4]) + 64) >> 7;
    });
}

void horiz_realign_to_centered(uint8* d, const uint8* s, int w) {
    // Running forwards lets d be s: output k needs s[k] and s[k + 1], neither of which has been
    // overwritten yet.
    for (int k = 0; k < w - 1; ++k)
        d[k] = (uint8)((3 * s[k] + s[k + 1] + 2) >> 2);
    if (w > 0)
        d[w - 1] = s[w - 1];
}

// Not an exact inverse of horiz_realign_to_centered: 0, 100 becomes 25, 100 there and then 25, 81
// here.
void horiz_realign_to_coaligned(uint8* d, const uint8* s, int w) {
    if (w <= 0)
        return;
    // Backwards, so that the row may be realigned in place.
    for (int k = w - 1; k >= 1; --k)
        d[k] = (uint8)((s[k - 1] + 3 * s[k] + 2) >> 2);
    d[0] = s[0];
}

void vert_expand2x_centered(uint8* d, const uint8* const* rows, int w, uint8 phase) {
    // Just the top bit of phase counts: below 0x80 row 0 has weight 3, from 0x80 on row 1 has it.
    const uint8* near = rows[phase & 0x80 ? 1 : 0];
    const uint8* far = rows[phase & 0x80 ? 0 : 1];
    for (int i = 0; i < w; ++i)
        d[i] = (uint8)((3 * near[i] + far[i] + 2) >> 2);
}

void vert_expand4x_centered(uint8* d, const uint8* const* rows, int w, uint8 phase) {
    const uint32 b = 2 * ((uint32)phase >> 6) + 1;  // weight of row 1: 1, 3, 5, 7
    // The weights sum to 8; phase 0x50 gives 5 and 3, its low six bits being ignored.
    const uint32 a = 8 - b;
    const uint8* r0 = rows[0];
    const uint8* r1 = rows[1];
    for (int i = 0; i < w; ++i)
        d[i] = (uint8)((a * r0[i] + b * r1[i] + 4) >> 3);
}

void vert_compress2x_centered_fast(uint8* d, const uint8* const* rows, int w, uint8) {
    const uint8* r0 = rows[0];
    const uint8* r1 = rows[1];
    for (int i = 0; i < w; ++i)
        d[i] = (uint8)((r0[i] + r1[i] + 1) >> 1);
}

void vert_compress2x_centered(uint8* d, const uint8* const* rows, int w, uint8) {
    const uint8 *r0 = rows[0], *r1 = rows[1], *r2 = rows[2], *r3 = rows[3];
    int i = 0;
#if defined(__SSE2__)
    if (SSE2_enabled) {
        const __m128i zero = _mm_setzero_si128();
        const __m128i four = _mm_set1_epi16(4);
        const auto eighths = [&](__m128i a, __m128i b, __m128i c, __m128i e) {
            const __m128i inner = _mm_add_epi16(b, c);
            // Adding inner three times gives the weight 3. The sum with rounding is at most 8 *
            // 255 + 4 = 2044, so 16-bit lanes suffice.
            const __m128i sum = _mm_add_epi16(_mm_add_epi16(a, e), _mm_add_epi16(_mm_add_epi16(inner, inner), inner));
            return _mm_srli_epi16(_mm_add_epi16(sum, four), 3);
        };
        for (; i + 16 <= w; i += 16) {
            const __m128i a = _mm_loadu_si128((const __m128i*)(r0 + i));
            const __m128i b = _mm_loadu_si128((const __m128i*)(r1 + i));
            const __m128i c = _mm_loadu_si128((const __m128i*)(r2 + i));
            const __m128i e = _mm_loadu_si128((const __m128i*)(r3 + i));
            const __m128i lo = eighths(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero),
                                       _mm_unpacklo_epi8(c, zero), _mm_unpacklo_epi8(e, zero));
            const __m128i hi = eighths(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero),
                                       _mm_unpackhi_epi8(c, zero), _mm_unpackhi_epi8(e, zero));
            _mm_storeu_si128((__m128i*)(d + i), _mm_packus_epi16(lo, hi));
        }
    }
#endif
    // Continues from i: the last w % 16 pixels after the vector loop, or the whole row without it.
    for (; i < w; ++i)
        d[i] = (uint8)((r0[i] + 3 * (r1[i] + r2[i]) + r3[i] + 4) >> 3);
}

void vert_compress4x_centered(uint8* d, const uint8* const* rows, int w, uint8) {
    const uint8 *r0 = rows[0], *r1 = rows[1], *r2 = rows[2], *r3 = rows[3];
    const uint8 *r4 = rows[4], *r5 = rows[5], *r6 = rows[6], *r7 = rows[7];
    // The weights of horiz_compress4x_centered applied down eight rows, centred between rows 3 and
    // 4.
    for (int i = 0; i < w; ++i)
        d[i] = (uint8)((r0[i] + r7[i] + 7 * (r1[i] + r6[i]) + 21 * (r2[i] + r5[i]) + 35 * (r3[i] + r4[i]) + 64) >> 7);
}

}  // namespace nsKQPixmapSpanUtils

/*
 * Runs the per-sample arithmetic of Vorbis decoding over buffers owned by the caller, with no
 * state beyond one constant gain table. The unsuffixed entries forward straight to SSE2 code with
 * no processor test; only the de-interleaver first looks at the channel count. Floor, decoupling
 * and conversion kernels accept any length, because what does not fill a vector block is finished
 * one value at a time. Overlap-add and two-channel de-interleaving have no such tail and rely on
 * the caller's multiple of 4. The scalar forms define the results that the vector forms must
 * reproduce, so both have to change together.
 */
#include <media/audio/vorbiskernels.h>

#include <base/floatmath.h>

#include <algorithm>
#include <cstdlib>
#include <emmintrin.h>

// Linear gains indexed by floor height, rising by a factor of about 1.065 per entry up to exactly
// 1.0 at index 255. The line renderers index it without a range check. Heights between two end
// points stay between them, so it is enough that both end points lie in 0..255.
const float g_QVVorbisInverseDbTable[256] = {
    1.0649863e-07f, 1.1341951e-07f, 1.2079015e-07f, 1.2863978e-07f, 1.369995e-07f, 1.459025e-07f,
    1.5538409e-07f, 1.6548181e-07f, 1.7623574e-07f, 1.8768856e-07f, 1.998856e-07f, 2.1287531e-07f,
    2.2670913e-07f, 2.4144197e-07f, 2.5713223e-07f, 2.7384212e-07f, 2.9163792e-07f, 3.1059022e-07f,
    3.307741e-07f, 3.5226967e-07f, 3.7516213e-07f, 3.995423e-07f, 4.2550681e-07f, 4.5315863e-07f,
    4.8260745e-07f, 5.1397001e-07f, 5.4737063e-07f, 5.8294188e-07f, 6.2082472e-07f, 6.6116939e-07f,
    7.0413591e-07f, 7.4989464e-07f, 7.9862701e-07f, 8.5052631e-07f, 9.0579829e-07f, 9.6466215e-07f,
    1.0273513e-06f, 1.0941144e-06f, 1.1652161e-06f, 1.2409384e-06f, 1.3215816e-06f, 1.4074654e-06f,
    1.4989305e-06f, 1.5963394e-06f, 1.7000785e-06f, 1.8105592e-06f, 1.9282195e-06f, 2.053526e-06f,
    2.1869757e-06f, 2.3290977e-06f, 2.4804558e-06f, 2.6416496e-06f, 2.813319e-06f, 2.9961443e-06f,
    3.1908505e-06f, 3.3982101e-06f, 3.6190449e-06f, 3.8542307e-06f, 4.1047006e-06f, 4.3714472e-06f,
    4.6555283e-06f, 4.9580708e-06f, 5.2802739e-06f, 5.6234162e-06f, 5.9888571e-06f, 6.3780467e-06f,
    6.7925284e-06f, 7.2339453e-06f, 7.7040477e-06f, 8.2047e-06f, 8.7378876e-06f, 9.3057251e-06f,
    9.9104636e-06f, 1.0554501e-05f, 1.1240392e-05f, 1.1970856e-05f, 1.2748789e-05f, 1.3577278e-05f,
    1.4459606e-05f, 1.5399271e-05f, 1.6400005e-05f, 1.7465769e-05f, 1.8600793e-05f, 1.9809577e-05f,
    2.1096914e-05f, 2.2467912e-05f, 2.3928002e-05f, 2.5482977e-05f, 2.7139005e-05f, 2.890265e-05f,
    3.078091e-05f, 3.2781227e-05f, 3.4911533e-05f, 3.7180282e-05f, 3.9596467e-05f, 4.2169668e-05f,
    4.4910092e-05f, 4.7828602e-05f, 5.0936775e-05f, 5.4246932e-05f, 5.7772202e-05f, 6.1526567e-05f,
    6.552491e-05f, 6.9783084e-05f, 7.4317984e-05f, 7.9147583e-05f, 8.4291038e-05f, 8.976875e-05f,
    9.5602423e-05f, 0.00010181521f, 0.00010843174f, 0.00011547824f, 0.00012298267f, 0.00013097477f,
    0.00013948625f, 0.00014855085f, 0.00015820454f, 0.00016848555f, 0.00017943469f, 0.00019109536f,
    0.00020351382f, 0.0002167393f, 0.00023082423f, 0.00024582449f, 0.00026179955f, 0.00027881275f,
    0.00029693157f, 0.00031622787f, 0.00033677815f, 0.00035866388f, 0.00038197188f, 0.00040679457f,
    0.00043323037f, 0.0004613841f, 0.00049136748f, 0.00052329927f, 0.00055730622f, 0.00059352309f,
    0.00063209358f, 0.00067317061f, 0.00071691698f, 0.00076350628f, 0.00081312325f, 0.00086596457f,
    0.00092223985f, 0.00098217221f, 0.0010459992f, 0.0011139743f, 0.0011863665f, 0.0012634633f,
    0.0013455702f, 0.0014330129f, 0.0015261382f, 0.0016253153f, 0.0017309374f, 0.0018434235f,
    0.0019632196f, 0.0020908006f, 0.0022266726f, 0.0023713743f, 0.0025254795f, 0.0026895993f,
    0.0028643848f, 0.0030505287f, 0.0032487691f, 0.0034598925f, 0.0036847359f, 0.0039241905f,
    0.0041792067f, 0.0044507948f, 0.0047400328f, 0.0050480668f, 0.0053761187f, 0.005725489f,
    0.0060975635f, 0.0064938175f, 0.0069158226f, 0.0073652514f, 0.0078438874f, 0.0083536273f,
    0.0088964924f, 0.009474637f, 0.010090352f, 0.01074608f, 0.011444421f, 0.012188144f,
    0.012980198f, 0.013823725f, 0.014722068f, 0.015678791f, 0.016697686f, 0.017782796f,
    0.018938422f, 0.020169148f, 0.021479854f, 0.022875736f, 0.024362329f, 0.025945531f,
    0.027631618f, 0.029427277f, 0.031339627f, 0.03337625f, 0.035545226f, 0.037855156f,
    0.0403152f, 0.042935107f, 0.045725275f, 0.048696756f, 0.051861349f, 0.05523159f,
    0.058820851f, 0.062643364f, 0.066714279f, 0.07104975f, 0.075666964f, 0.080584228f,
    0.085821047f, 0.09139818f, 0.097337745f, 0.1036633f, 0.11039993f, 0.11757434f,
    0.12521498f, 0.13335215f, 0.14201812f, 0.15124726f, 0.16107617f, 0.17154381f,
    0.18269168f, 0.19456401f, 0.20720787f, 0.22067343f, 0.23501402f, 0.25028655f,
    0.26655158f, 0.28387362f, 0.30232131f, 0.32196787f, 0.34289113f, 0.36517414f,
    0.3889052f, 0.41417846f, 0.44109413f, 0.4697589f, 0.50028646f, 0.53279793f,
    0.56742209f, 0.60429639f, 0.64356697f, 0.68538958f, 0.72993004f, 0.77736503f,
    0.82788259f, 0.88168305f, 0.9389798f, 1.0f,
};

// ---------------------------------------------------------------------------------------------
// Floor-1 line

void QVVorbisRenderFloorLine_Scalar(uint32 x0, uint32 y0, uint32 x1, uint32 y1, float* v, uint32 n) {
    // Besides skipping lines that start beyond the buffer, this keeps adx positive: x1 equal to x0
    // would divide by zero below, and a smaller x1 would wrap the unsigned subtraction.
    if (x0 >= n || x1 <= x0)
        return;

    // Integer line walk: each step in x adds base to y, and the leftover slope ady gathers in err
    // until it makes one more unit. From y 10 to 3 over 4 steps, dy is -7, base -1, ady 3 and sy
    // -2, so the heights are 10, 9, 7, 5, and a fourth step would land exactly on 3.
    const int dy = (int)y1 - (int)y0;
    const int adx = (int)(x1 - x0);
    const int base = dy / adx;
    // Division truncates toward zero, so this is the remainder of abs(dy) by adx, in 0..adx-1 for
    // either direction of slope. That bound is why a single subtraction of adx is enough per step.
    const int ady = abs(dy) - abs(base) * adx;
    // The step used on a carry goes one unit further in the direction of dy. The sign has to come
    // from dy, since base is 0 for any slope shallower than one.
    const int sy = dy < 0 ? base - 1 : base + 1;
    // Only the drawing is clipped to n. The slope above uses the full x1, so a clipped line keeps
    // the heights it would have had unclipped.
    const uint32 end = std::min(x1, n);

    int y = (int)y0;
    int err = 0;
    // The first value takes y0 itself, before any step. The value at x1 is never touched, so a
    // line that continues from there does not scale it twice.
    v[x0] *= g_QVVorbisInverseDbTable[y];
    for (uint32 x = x0 + 1; x < end; ++x) {
        err += ady;
        if (err >= adx) {
            err -= adx;
            y += sy;
        } else {
            y += base;
        }
        v[x] *= g_QVVorbisInverseDbTable[y];
    }
}

// Eight y values at a time: y and the error term of each lane advance by eight steps at once,
// which is the scalar walk's single step repeated (one carry at most, as the remainder of
// eight steps is below the run length).
void QVVorbisRenderFloorLine_SSE2(uint32 x0, uint32 y0, uint32 x1, uint32 y1, float* v, uint32 n) {
    if (x0 >= n || x1 <= x0)
        return;

    const uint32 end = std::min(x1, n);
    // Runs of 15 values or fewer do not repay the setup. On the vector path adx is at most 16383,
    // which keeps 8 * ady below 131064.
    if (end - x0 <= 15 || x1 - x0 > 16383) {
        QVVorbisRenderFloorLine_Scalar(x0, y0, x1, y1, v, n);
        return;
    }

    const int dy = (int)y1 - (int)y0;
    const int adx = (int)(x1 - x0);
    const int base = dy / adx;
    const int ady = abs(dy) - abs(base) * adx;
    const int sign = dy < 0 ? -1 : 1;

    // The first eight steps by the scalar rule.
    alignas(16) sint32 ys[8], errs[8];
    int y = (int)y0, err = 0;
    // Lane t holds the height and error after t single steps, so lane 0 is the untouched start and
    // the eight lanes cover x0 to x0 + 7.
    for (int t = 0; t < 8; ++t) {
        if (t) {
            err += ady;
            if (err >= adx) {
                err -= adx;
                y += base + sign;
            } else {
                y += base;
            }
        }
        ys[t] = y;
        errs[t] = err;
    }

    // Eight steps add 8 * ady to the error; its whole multiples of adx go into the height step and
    // the rest stays as error. For dy -53 over adx 20, base is -2 and ady 13, so step8 is 104, r8
    // is 4 and q8 is -16 - 5 = -21.
    const int step8 = 8 * ady;
    const __m128i r8 = _mm_set1_epi32(step8 % adx);
    const __m128i q8 = _mm_set1_epi32(8 * base + sign * (step8 / adx));
    const __m128i adxMinus1 = _mm_set1_epi32(adx - 1);
    const __m128i adxV = _mm_set1_epi32(adx);
    const __m128i signV = _mm_set1_epi32(sign);
    __m128i yLo = _mm_load_si128((const __m128i*)ys), yHi = _mm_load_si128((const __m128i*)(ys + 4));
    __m128i eLo = _mm_load_si128((const __m128i*)errs), eHi = _mm_load_si128((const __m128i*)(errs + 4));

    uint32 x = x0;
    for (; x + 8 <= end; x += 8) {
        // SSE2 has no gather instruction, so the heights go through memory for the table lookups.
        // All eight are valid indices here because the loop admits only blocks that lie wholly
        // before end.
        _mm_store_si128((__m128i*)ys, yLo);
        _mm_store_si128((__m128i*)(ys + 4), yHi);
        const __m128 gLo = _mm_setr_ps(g_QVVorbisInverseDbTable[ys[0]], g_QVVorbisInverseDbTable[ys[1]],
                                       g_QVVorbisInverseDbTable[ys[2]], g_QVVorbisInverseDbTable[ys[3]]);
        const __m128 gHi = _mm_setr_ps(g_QVVorbisInverseDbTable[ys[4]], g_QVVorbisInverseDbTable[ys[5]],
                                       g_QVVorbisInverseDbTable[ys[6]], g_QVVorbisInverseDbTable[ys[7]]);
        _mm_storeu_ps(v + x, _mm_mul_ps(_mm_loadu_ps(v + x), gLo));
        _mm_storeu_ps(v + x + 4, _mm_mul_ps(_mm_loadu_ps(v + x + 4), gHi));

        eLo = _mm_add_epi32(eLo, r8);
        eHi = _mm_add_epi32(eHi, r8);
        yLo = _mm_add_epi32(yLo, q8);
        yHi = _mm_add_epi32(yHi, q8);
        // The compare is strictly greater-than, hence adx - 1 to express err >= adx. Its all-ones
        // mask then selects adx and sign in just the lanes that carry.
        const __m128i cLo = _mm_cmpgt_epi32(eLo, adxMinus1), cHi = _mm_cmpgt_epi32(eHi, adxMinus1);
        eLo = _mm_sub_epi32(eLo, _mm_and_si128(cLo, adxV));
        eHi = _mm_sub_epi32(eHi, _mm_and_si128(cHi, adxV));
        yLo = _mm_add_epi32(yLo, _mm_and_si128(cLo, signV));
        yHi = _mm_add_epi32(yHi, _mm_and_si128(cHi, signV));
    }

    // The vectors were already advanced past the last full block, so lane t now belongs to x + t.
    // Fewer than eight values remain; lanes beyond end may hold heights off the line and must not
    // be looked up.
    _mm_store_si128((__m128i*)ys, yLo);
    _mm_store_si128((__m128i*)(ys + 4), yHi);
    for (int t = 0; x < end; ++x, ++t)
        v[x] *= g_QVVorbisInverseDbTable[ys[t]];
}

void QVVorbisRenderFloorLine(uint32 x0, uint32 y0, uint32 x1, uint32 y1, float* v, uint32 n) {
    QVVorbisRenderFloorLine_SSE2(x0, y0, x1, y1, v, n);
}

// ---------------------------------------------------------------------------------------------
// Decoupling: a magnitude of zero of either sign takes the second branch.

void QVVorbisDecoupleChannels_Scalar(float* magnitude, float* angle, uint32 n) {
    // Both inputs are copied first because the results overwrite them. The pair (5, 2) becomes (5,
    // 3), (5, -2) becomes (3, 5), (-5, 2) becomes (-5, -3) and (-5, -2) becomes (-3, -5).
    for (uint32 i = 0; i < n; ++i) {
        const float m = magnitude[i], a = angle[i];
        if (m > 0) {
            if (a > 0) {
                angle[i] = m - a;
            } else {
                angle[i] = m;
                magnitude[i] = m + a;
            }
        } else {
            if (a > 0) {
                angle[i] = m + a;
            } else {
                angle[i] = m;
                magnitude[i] = m - a;
            }
        }
    }
}

// With s = (M > 0 ? A : -A): A > 0 gives (M, M - s), otherwise (M + s, M).
void QVVorbisDecoupleChannels_SSE2(float* magnitude, float* angle, uint32 n) {
    const __m128 zero = _mm_setzero_ps();
    const __m128 signBit = _mm_set1_ps(-0.0f);
    uint32 i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128 m = _mm_loadu_ps(magnitude + i), a = _mm_loadu_ps(angle + i);
        const __m128 mPositive = _mm_cmpgt_ps(m, zero);
        const __m128 aPositive = _mm_cmpgt_ps(a, zero);
        // Flips the sign of a in the lanes where m is not greater than zero. A NaN magnitude fails
        // the compare too, and so follows the scalar else branch.
        const __m128 s = _mm_xor_ps(a, _mm_andnot_ps(mPositive, signBit));
        // SSE2 has no blend, so each result is put together from two masked halves: the angle's
        // sign decides which output keeps m and which takes the sum or difference.
        const __m128 newM = _mm_or_ps(_mm_and_ps(aPositive, m), _mm_andnot_ps(aPositive, _mm_add_ps(m, s)));
        const __m128 newA = _mm_or_ps(_mm_and_ps(aPositive, _mm_sub_ps(m, s)), _mm_andnot_ps(aPositive, m));
        _mm_storeu_ps(magnitude + i, newM);
        _mm_storeu_ps(angle + i, newA);
    }
    // Finishes the last zero to three pairs.
    QVVorbisDecoupleChannels_Scalar(magnitude + i, angle + i, n - i);
}

void QVVorbisDecoupleChannels(float* magnitude, float* angle, uint32 n) {
    QVVorbisDecoupleChannels_SSE2(magnitude, angle, n);
}

// ---------------------------------------------------------------------------------------------
// Overlap-add

void QVVorbisOverlapAdd_Scalar(float* cur, float* prev, const float* w, size_t c) {
    for (size_t j = 0; j < c; ++j) {
        // k mirrors j in the 2c-long block: with c = 4, j runs 0 to 3 while k runs 7 down to 4.
        // The window is read at both places, so it needs 2c entries.
        const size_t k = 2 * c - 1 - j;
        const float p = prev[j], x = cur[j], y = cur[k];
        // The unwindowed first half is saved for the next call before cur[j] is overwritten. It
        // pairs there with the next block, as p does here.
        prev[j] = x;
        cur[j] = p * w[k] - w[j] * y;
        cur[k] = y * w[k] + p * w[j];
    }
}

void QVVorbisOverlapAdd_SSE2(float* cur, float* prev, const float* w, size_t c) {
    const auto reverse = [](__m128 v) { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 1, 2, 3)); };
    // There is no scalar tail. With c a multiple of 4, the front block ends by c and the mirrored
    // one starts at c or later, so the two stores never overlap.
    for (size_t j = 0; j < c; j += 4) {
        // With c = 8 and j = 0, k is 12; loading 12 to 15 and reversing gives 15, 14, 13, 12, the
        // partners of 0 to 3. The sum is reversed again before it is stored.
        const size_t k = 2 * c - 4 - j;  // the four mirrored values, in descending order when reversed
        const __m128 p = _mm_loadu_ps(prev + j), x = _mm_loadu_ps(cur + j);
        const __m128 y = reverse(_mm_loadu_ps(cur + k));
        const __m128 wj = _mm_loadu_ps(w + j), wk = reverse(_mm_loadu_ps(w + k));
        _mm_storeu_ps(prev + j, x);
        _mm_storeu_ps(cur + j, _mm_sub_ps(_mm_mul_ps(p, wk), _mm_mul_ps(wj, y)));
        _mm_storeu_ps(cur + k, reverse(_mm_add_ps(_mm_mul_ps(y, wk), _mm_mul_ps(p, wj))));
    }
}

// c is passed on unchanged, so the multiple-of-4 requirement of the SSE2 form holds for this entry
// as well.
void QVVorbisOverlapAdd(float* cur, float* prev, const float* window, size_t c) {
    QVVorbisOverlapAdd_SSE2(cur, prev, window, c);
}

// ---------------------------------------------------------------------------------------------
// Residue de-interleaving

void QVVorbisDeinterleaveResidue2_Scalar(float* const* dst, const float* src, size_t count) {
    float* a = dst[0];
    float* b = dst[1];
    for (size_t k = 0; k < count; ++k) {
        a[k] = src[2 * k];
        b[k] = src[2 * k + 1];
    }
}

void QVVorbisDeinterleaveResidue2_SSE2(float* const* dst, const float* src, size_t count) {
    float* a = dst[0];
    float* b = dst[1];
    for (size_t k = 0; k < count; k += 4) {
        const __m128 lo = _mm_loadu_ps(src + 2 * k), hi = _mm_loadu_ps(src + 2 * k + 4);
        // lo holds a0 b0 a1 b1 and hi holds a2 b2 a3 b3; taking the even positions of both gives
        // a0 to a3, the odd ones b0 to b3.
        _mm_storeu_ps(a + k, _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0)));
        _mm_storeu_ps(b + k, _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1)));
    }
}

void QVVorbisDeinterleaveResidue(float* const* dst, const float* src, size_t count, size_t channels) {
    // Stereo takes the vector path and with it the multiple-of-4 rule for count. Other channel
    // counts use the plain loop, which accepts any count.
    if (channels == 2) {
        QVVorbisDeinterleaveResidue2_SSE2(dst, src, count);
        return;
    }
    for (size_t j = 0; j < channels; ++j) {
        float* d = dst[j];
        for (size_t k = 0; k < count; ++k)
            d[k] = src[k * channels + j];
    }
}

// ---------------------------------------------------------------------------------------------
// Conversion to 16 bits. NaN converts as -1, in every form (the comparisons pick the bound).

namespace {

inline sint16 VorbisToS16(float x) {
    // The order of the operands matters: a NaN fails the comparison and takes the constant, where
    // the reversed test would let it through.
    x = x > -1.0f ? x : -1.0f;
    x = x < 1.0f ? x : 1.0f;
    // The scale is 32767 on both sides, so -1 gives -32767 and -32768 is never produced. An input
    // of 0.5 scales to 16383.5 and rounds to the even 16384.
    return (sint16)KQRoundToInt32(x * 32767.0f);
}

inline __m128i VorbisToS32x4(__m128 x) {
    // maxps returns its second operand when either is NaN, so the bound must come second to match
    // the scalar comparison.
    x = _mm_max_ps(x, _mm_set1_ps(-1.0f));
    x = _mm_min_ps(x, _mm_set1_ps(1.0f));
    // The conversion follows the current SSE rounding mode, which by default is nearest with ties
    // to even. Another mode would make the vector lanes differ from the header's stated rounding.
    return _mm_cvtps_epi32(_mm_mul_ps(x, _mm_set1_ps(32767.0f)));
}

}  // namespace

void QVVorbisConvertF32ToS16_Scalar(sint16* dst, const float* src, size_t n) {
    for (size_t i = 0; i < n; ++i)
        dst[i] = VorbisToS16(src[i]);
}

void QVVorbisConvertF32ToS16x2_Scalar(sint16* dst, const float* left, const float* right, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        dst[2 * i] = VorbisToS16(left[i]);
        dst[2 * i + 1] = VorbisToS16(right[i]);
    }
}

void QVVorbisConvertF32ToS16Rep2_Scalar(sint16* dst, const float* src, size_t n) {
    for (size_t i = 0; i < n; ++i)
        dst[2 * i] = dst[2 * i + 1] = VorbisToS16(src[i]);
}

void QVVorbisConvertF32ToS16_SSE2(sint16* dst, const float* src, size_t n) {
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m128i lo = VorbisToS32x4(_mm_loadu_ps(src + i));
        const __m128i hi = VorbisToS32x4(_mm_loadu_ps(src + i + 4));
        // The pack saturates to 16 bits, but the clamp has already limited the values to
        // -32767..32767, so it only narrows them.
        _mm_storeu_si128((__m128i*)(dst + i), _mm_packs_epi32(lo, hi));
    }
    QVVorbisConvertF32ToS16_Scalar(dst + i, src + i, n - i);
}

void QVVorbisConvertF32ToS16x2_SSE2(sint16* dst, const float* left, const float* right, size_t n) {
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128i l = VorbisToS32x4(_mm_loadu_ps(left + i));
        const __m128i r = VorbisToS32x4(_mm_loadu_ps(right + i));
        // The unpacks give l0 r0 l1 r1 and l2 r2 l3 r3, which the pack joins into four frames in
        // order.
        _mm_storeu_si128((__m128i*)(dst + 2 * i), _mm_packs_epi32(_mm_unpacklo_epi32(l, r), _mm_unpackhi_epi32(l, r)));
    }
    // i counts frames, so the output offset is twice the input offset.
    QVVorbisConvertF32ToS16x2_Scalar(dst + 2 * i, left + i, right + i, n - i);
}

void QVVorbisConvertF32ToS16Rep2_SSE2(sint16* dst, const float* src, size_t n) {
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128i s = VorbisToS32x4(_mm_loadu_ps(src + i));
        // Unpacking s with itself doubles each sample in place, giving s0 s0 s1 s1 and so on, as
        // if left and right were the same buffer.
        _mm_storeu_si128((__m128i*)(dst + 2 * i), _mm_packs_epi32(_mm_unpacklo_epi32(s, s), _mm_unpackhi_epi32(s, s)));
    }
    QVVorbisConvertF32ToS16Rep2_Scalar(dst + 2 * i, src + i, n - i);
}

void QVVorbisConvertF32ToS16(sint16* dst, const float* src, size_t n) {
    QVVorbisConvertF32ToS16_SSE2(dst, src, n);
}

void QVVorbisConvertF32ToS16x2(sint16* dst, const float* left, const float* right, size_t n) {
    QVVorbisConvertF32ToS16x2_SSE2(dst, left, right, n);
}

void QVVorbisConvertF32ToS16Rep2(sint16* dst, const float* src, size_t n) {
    QVVorbisConvertF32ToS16Rep2_SSE2(dst, src, n);
}

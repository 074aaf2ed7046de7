// The FFT kernels, written once over a vector of kW floats and included by fftkernels_sse2.cpp
// (kW = 4) and fftkernels_avx2.cpp (kW = 8). The including file opens the helper namespace
// QVFFT_KERNEL_NS with the vector type V and its primitives (Ld, St, LdU, StU, Splat, Fma,
// Reverse, ShiftInPartner, Transpose), and defines QVFFT_TARGET (the function attribute) and
// QVFFT_NAME(name) (the exported name with its suffix). No include guard: it is meant to be
// included once per form, possibly in one translation unit.
//
// Workspace layout: complex index c (a multiple of kW) starts a block of kW real parts at float
// 2c followed by kW imaginary parts.

namespace QVFFT_KERNEL_NS {

struct CV {
    V re, im;
};

QVFFT_TARGET inline CV Mul(CV a, CV b) {
    return {Fma(a.re, b.re, -(a.im * b.im)), Fma(a.re, b.im, a.im * b.re)};
}

// a times the conjugate of b.
QVFFT_TARGET inline CV MulConj(CV a, CV b) {
    return {Fma(a.re, b.re, a.im * b.im), Fma(a.im, b.re, -(a.re * b.im))};
}

QVFFT_TARGET inline CV Add(CV a, CV b) { return {a.re + b.re, a.im + b.im}; }
QVFFT_TARGET inline CV Sub(CV a, CV b) { return {a.re - b.re, a.im - b.im}; }
// a - i b and a + i b.
QVFFT_TARGET inline CV SubI(CV a, CV b) { return {a.re + b.im, a.im - b.re}; }
QVFFT_TARGET inline CV AddI(CV a, CV b) { return {a.re - b.im, a.im + b.re}; }

QVFFT_TARGET inline CV LdBlock(const float* ws, size_t c) { return {Ld(ws + 2 * c), Ld(ws + 2 * c + kW)}; }
QVFFT_TARGET inline void StBlock(float* ws, size_t c, CV v) {
    St(ws + 2 * c, v.re);
    St(ws + 2 * c + kW, v.im);
}

// kW complex values from an interleaved array, and back.
QVFFT_TARGET inline CV LdInterleaved(const float* p) {
    CV v;
    Deinterleave(p, v.re, v.im);
    return v;
}

QVFFT_TARGET inline void StInterleaved(float* p, CV v) { Interleave(p, v.re, v.im); }

// A grouped twiddle table: pair k (a multiple of kW) or element p of triple k.
QVFFT_TARGET inline CV LdPair(const float* tw, size_t k) { return {LdU(tw + 2 * k), LdU(tw + 2 * k + kW)}; }
QVFFT_TARGET inline CV LdTriple(const float* tw, size_t k, int p) {
    return {LdU(tw + 6 * k + 2 * p * kW), LdU(tw + 6 * k + (2 * p + 1) * kW)};
}

// Float index of the real part of complex value c in the workspace.
constexpr size_t WsRe(size_t c) {
    return 2 * (c - c % kW) + c % kW;
}

// A four-point DFT of x into the outputs first, first + 2, first + 4, first + 6.
template<bool kInverse, class T>
QVFFT_TARGET inline void Radix4Outputs(T* re, T* im, const T* xr, const T* xi, int first) {
    const T e0r = xr[0] + xr[2], e0i = xi[0] + xi[2];
    const T e1r = xr[0] - xr[2], e1i = xi[0] - xi[2];
    const T e2r = xr[1] + xr[3], e2i = xi[1] + xi[3];
    const T e3r = xr[1] - xr[3], e3i = xi[1] - xi[3];
    re[first] = e0r + e2r;
    im[first] = e0i + e2i;
    re[first + 4] = e0r - e2r;
    im[first + 4] = e0i - e2i;
    if constexpr (!kInverse) {
        re[first + 2] = e1r + e3i;
        im[first + 2] = e1i - e3r;
        re[first + 6] = e1r - e3i;
        im[first + 6] = e1i + e3r;
    } else {
        re[first + 2] = e1r - e3i;
        im[first + 2] = e1i + e3r;
        re[first + 6] = e1r + e3i;
        im[first + 6] = e1i - e3r;
    }
}

// An eight-point DFT in place, e^(-i) forward and e^(+i) inverse, over scalars or vectors.
template<bool kInverse, class T>
QVFFT_TARGET inline void Radix8Butterfly(T* re, T* im) {
    const float h = 0.70710677f;
    T ar[4], ai[4], br[4], bi[4];
    for (int j = 0; j < 4; ++j) {
        ar[j] = re[j] + re[j + 4];
        ai[j] = im[j] + im[j + 4];
        br[j] = re[j] - re[j + 4];
        bi[j] = im[j] - im[j + 4];
    }

    // b[j] times e^(-+ i pi j / 4).
    T cr[4], ci[4];
    cr[0] = br[0];
    ci[0] = bi[0];
    if constexpr (!kInverse) {
        cr[1] = (br[1] + bi[1]) * h;
        ci[1] = (bi[1] - br[1]) * h;
        cr[2] = bi[2];
        ci[2] = -br[2];
        cr[3] = (bi[3] - br[3]) * h;
        ci[3] = -(bi[3] + br[3]) * h;
    } else {
        cr[1] = (br[1] - bi[1]) * h;
        ci[1] = (bi[1] + br[1]) * h;
        cr[2] = -bi[2];
        ci[2] = br[2];
        cr[3] = -(br[3] + bi[3]) * h;
        ci[3] = (br[3] - bi[3]) * h;
    }

    // Two four-point DFTs: the even outputs from a, the odd ones from c.
    Radix4Outputs<kInverse>(re, im, ar, ai, 0);
    Radix4Outputs<kInverse>(re, im, cr, ci, 1);
}

// Scalar butterflies, for transforms with fewer than kW radix-8 groups.
QVFFT_TARGET inline void DITRadix8Scalar(float* ws, const float* src, const uint32* bitrev, uint32 n) {
    const uint32 groups = n / 16;
    const size_t stride = 2 * groups;  // floats between the inputs of one butterfly
    for (uint32 k = 0; k < groups; ++k) {
        float re[8], im[8];
        for (int q = 0; q < 8; ++q) {
            re[q] = src[2 * k + q * stride];
            im[q] = src[2 * k + q * stride + 1];
        }
        Radix8Butterfly<false>(re, im);
        float* group = ws + bitrev[k];
        for (int q = 0; q < 8; ++q) {
            group[WsRe((size_t)q)] = re[q];
            group[WsRe((size_t)q) + kW] = im[q];
        }
    }
}

QVFFT_TARGET inline void DIFRadix8Scalar(float* dst, const float* ws, const uint32* bitrev, uint32 n) {
    const uint32 groups = n / 16;
    const size_t stride = 2 * groups;
    for (uint32 k = 0; k < groups; ++k) {
        float re[8], im[8];
        const float* group = ws + bitrev[k];
        for (int q = 0; q < 8; ++q) {
            re[q] = group[WsRe((size_t)q)];
            im[q] = group[WsRe((size_t)q) + kW];
        }
        Radix8Butterfly<true>(re, im);
        for (int q = 0; q < 8; ++q) {
            dst[2 * k + q * stride] = re[q];
            dst[2 * k + q * stride + 1] = im[q];
        }
    }
}

// Joins four sub-transforms of kS complex values each.
template<uint32 kS>
QVFFT_TARGET void DITRadix4(float* ws, const float* tw, uint32 n) {
    const size_t m = n / 2;
    for (size_t base = 0; base < m; base += 4 * kS) {
        for (size_t k = 0; k < kS; k += kW) {
            const CV a0 = LdBlock(ws, base + k);
            const CV a1 = Mul(LdBlock(ws, base + kS + k), LdTriple(tw, k, 1));
            const CV a2 = Mul(LdBlock(ws, base + 2 * kS + k), LdTriple(tw, k, 0));
            const CV a3 = Mul(LdBlock(ws, base + 3 * kS + k), LdTriple(tw, k, 2));
            const CV t0 = Add(a0, a1), t1 = Sub(a0, a1), t2 = Add(a2, a3), t3 = Sub(a2, a3);
            StBlock(ws, base + k, Add(t0, t2));
            StBlock(ws, base + kS + k, SubI(t1, t3));
            StBlock(ws, base + 2 * kS + k, Sub(t0, t2));
            StBlock(ws, base + 3 * kS + k, AddI(t1, t3));
        }
    }
}

// The adjoint of DITRadix4: splits into four sub-transforms with conjugate twiddles.
template<uint32 kS>
QVFFT_TARGET void DIFRadix4(float* ws, const float* tw, uint32 n) {
    const size_t m = n / 2;
    for (size_t base = 0; base < m; base += 4 * kS) {
        for (size_t k = 0; k < kS; k += kW) {
            const CV y0 = LdBlock(ws, base + k), y1 = LdBlock(ws, base + kS + k);
            const CV y2 = LdBlock(ws, base + 2 * kS + k), y3 = LdBlock(ws, base + 3 * kS + k);
            const CV u0 = Add(y0, y2), u1 = Sub(y0, y2), u2 = Add(y1, y3), u3 = Sub(y1, y3);
            StBlock(ws, base + k, Add(u0, u2));
            StBlock(ws, base + kS + k, MulConj(Sub(u0, u2), LdTriple(tw, k, 1)));
            StBlock(ws, base + 2 * kS + k, MulConj(AddI(u1, u3), LdTriple(tw, k, 0)));
            StBlock(ws, base + 3 * kS + k, MulConj(SubI(u1, u3), LdTriple(tw, k, 2)));
        }
    }
}

// Joins two sub-transforms of kS complex values each, or (inverse) splits into them.
template<uint32 kS, bool kInverse>
QVFFT_TARGET void Radix2(float* ws, const float* tw, uint32 n) {
    const size_t m = n / 2;
    for (size_t base = 0; base < m; base += 2 * kS) {
        for (size_t k = 0; k < kS; k += kW) {
            const CV a = LdBlock(ws, base + k);
            const CV b = LdBlock(ws, base + kS + k);
            if constexpr (!kInverse) {
                const CV bw = Mul(b, LdPair(tw, k));
                StBlock(ws, base + k, Add(a, bw));
                StBlock(ws, base + kS + k, Sub(a, bw));
            } else {
                StBlock(ws, base + k, Add(a, b));
                StBlock(ws, base + kS + k, MulConj(Sub(a, b), LdPair(tw, k)));
            }
        }
    }
}

// The values at M - k for the kW values of k from k0, from the workspace blocks or from an
// interleaved array (index M read as 0).
QVFFT_TARGET inline CV Mirror(CV next, CV prev) {
    return {ShiftInPartner(next.re, prev.re), ShiftInPartner(next.im, prev.im)};
}

QVFFT_TARGET inline CV LdMirrorBlocks(const float* ws, size_t k0, size_t m) {
    const size_t c = (m - k0) & (m - 1);
    return Mirror(LdBlock(ws, c), LdBlock(ws, (c - kW) & (m - 1)));
}

QVFFT_TARGET inline CV LdMirrorInterleaved(const float* p, size_t k0, size_t m) {
    const size_t c = (m - k0) & (m - 1);
    return Mirror(LdInterleaved(p + 2 * c), LdInterleaved(p + 2 * ((c - kW) & (m - 1))));
}

}  // namespace QVFFT_KERNEL_NS

QVFFT_TARGET void QVFFT_NAME(QVFFT_DIT_Radix8)(float* ws, const float* src, const uint32* bitrev, uint32 n) {
    using namespace QVFFT_KERNEL_NS;
    const uint32 groups = n / 16;
    if (groups < kW) {
        DITRadix8Scalar(ws, src, bitrev, n);
        return;
    }

    const size_t stride = 2 * groups;
    for (uint32 k = 0; k < groups; k += kW) {
        V re[8], im[8];
        for (int j = 0; j < 8; ++j)
            Deinterleave(src + 2 * k + j * stride, re[j], im[j]);
        Radix8Butterfly<false>(re, im);

        for (int half = 0; half < 8 / kW; ++half) {
            V* r = re + half * kW;
            V* i = im + half * kW;
            Transpose(r);
            Transpose(i);
            for (int l = 0; l < kW; ++l) {
                float* group = ws + bitrev[k + l] + 2 * kW * half;
                St(group, r[l]);
                St(group + kW, i[l]);
            }
        }
    }
}

QVFFT_TARGET void QVFFT_NAME(QVFFT_DIF_Radix8)(float* dst, const float* ws, const uint32* bitrev, uint32 n) {
    using namespace QVFFT_KERNEL_NS;
    const uint32 groups = n / 16;
    if (groups < kW) {
        DIFRadix8Scalar(dst, ws, bitrev, n);
        return;
    }

    const size_t stride = 2 * groups;
    for (uint32 k = 0; k < groups; k += kW) {
        V re[8], im[8];
        for (int half = 0; half < 8 / kW; ++half) {
            V* r = re + half * kW;
            V* i = im + half * kW;
            for (int l = 0; l < kW; ++l) {
                const float* group = ws + bitrev[k + l] + 2 * kW * half;
                r[l] = Ld(group);
                i[l] = Ld(group + kW);
            }
            Transpose(r);
            Transpose(i);
        }
        Radix8Butterfly<true>(re, im);
        for (int j = 0; j < 8; ++j)
            Interleave(dst + 2 * k + j * stride, re[j], im[j]);
    }
}

QVFFT_TARGET void QVFFT_NAME(QVFFT_DIT_Radix4)(float* ws, const float* tw, uint32 n, uint32 stage) {
    using namespace QVFFT_KERNEL_NS;
    switch (stage) {
        case 4: DITRadix4<8>(ws, tw, n); break;
        case 6: DITRadix4<32>(ws, tw, n); break;
        case 8: DITRadix4<128>(ws, tw, n); break;
        case 10: DITRadix4<512>(ws, tw, n); break;
        case 12: DITRadix4<2048>(ws, tw, n); break;
        default: KQRaiseInternalFailure("FFT radix-4 stage");
    }
}

QVFFT_TARGET void QVFFT_NAME(QVFFT_DIF_Radix4)(float* ws, const float* tw, uint32 n, uint32 stage) {
    using namespace QVFFT_KERNEL_NS;
    switch (stage) {
        case 4: DIFRadix4<8>(ws, tw, n); break;
        case 6: DIFRadix4<32>(ws, tw, n); break;
        case 8: DIFRadix4<128>(ws, tw, n); break;
        case 10: DIFRadix4<512>(ws, tw, n); break;
        case 12: DIFRadix4<2048>(ws, tw, n); break;
        default: KQRaiseInternalFailure("FFT radix-4 stage");
    }
}

QVFFT_TARGET void QVFFT_NAME(QVFFT_DIT_Radix2)(float* ws, const float* tw, uint32 n, uint32 stage) {
    using namespace QVFFT_KERNEL_NS;
    switch (stage) {
        case 4: Radix2<8, false>(ws, tw, n); break;
        case 6: Radix2<32, false>(ws, tw, n); break;
        case 8: Radix2<128, false>(ws, tw, n); break;
        case 10: Radix2<512, false>(ws, tw, n); break;
        case 12: Radix2<2048, false>(ws, tw, n); break;
        default: KQRaiseInternalFailure("FFT radix-2 stage");
    }
}

QVFFT_TARGET void QVFFT_NAME(QVFFT_DIF_Radix2)(float* ws, const float* tw, uint32 n, uint32 stage) {
    using namespace QVFFT_KERNEL_NS;
    switch (stage) {
        case 4: Radix2<8, true>(ws, tw, n); break;
        case 6: Radix2<32, true>(ws, tw, n); break;
        case 8: Radix2<128, true>(ws, tw, n); break;
        case 10: Radix2<512, true>(ws, tw, n); break;
        case 12: Radix2<2048, true>(ws, tw, n); break;
        default: KQRaiseInternalFailure("FFT radix-2 stage");
    }
}

// X[k] = (Z[k] + conj Z[M-k]) / 2 + W (Z[k] - conj Z[M-k]) (-i), W already halved.
QVFFT_TARGET void QVFFT_NAME(QVFFT_DIT_R2C)(float* dst, const float* ws, const float* tw, uint32 n) {
    using namespace QVFFT_KERNEL_NS;
    const size_t m = n / 2;
    const V half = Splat(0.5f);
    for (size_t k = 0; k < m; k += kW) {
        const CV z = LdBlock(ws, k);
        const CV p = LdMirrorBlocks(ws, k, m);
        const CV w = LdPair(tw, k);
        const V dr = z.re - p.re, di = z.im + p.im;
        CV x;
        x.re = Fma(w.re, di, Fma(w.im, dr, (z.re + p.re) * half));
        x.im = Fma(w.im, di, Fma(-w.re, dr, (z.im - p.im) * half));
        StInterleaved(dst + 2 * k, x);
    }

    const float z0r = ws[0], z0i = ws[kW];
    dst[0] = z0r + z0i;
    dst[1] = z0r - z0i;
    dst[m] = ws[WsRe(m / 2)];
    dst[m + 1] = -ws[WsRe(m / 2) + kW];
}

// The exact inverse of the step above: Z[k] = (X[k] + conj X[M-k]) / 2
// + i conj(W) (X[k] - conj X[M-k]).
QVFFT_TARGET void QVFFT_NAME(QVFFT_DIF_C2R)(float* ws, const float* src, const float* tw, uint32 n) {
    using namespace QVFFT_KERNEL_NS;
    const size_t m = n / 2;
    const V half = Splat(0.5f);
    for (size_t k = 0; k < m; k += kW) {
        const CV x = LdInterleaved(src + 2 * k);
        const CV p = LdMirrorInterleaved(src, k, m);
        const CV w = LdPair(tw, k);
        const V er = x.re - p.re, ei = x.im + p.im;
        CV z;
        z.re = Fma(w.im, er, Fma(-w.re, ei, (x.re + p.re) * half));
        z.im = Fma(w.re, er, Fma(w.im, ei, (x.im - p.im) * half));
        StBlock(ws, k, z);
    }

    const float x0 = src[0], xm = src[1];
    ws[0] = (x0 + xm) * 0.5f;
    ws[kW] = (x0 - xm) * 0.5f;
    ws[WsRe(m / 2)] = src[m];
    ws[WsRe(m / 2) + kW] = -src[m + 1];
}

// z[k] = (X[2k] + i X[N-1-2k]) t[k], written interleaved.
QVFFT_TARGET void QVFFT_NAME(QVFFT_IMDCT_PreTransform)(float* out, const float* x, const float* tw, uint32 n) {
    using namespace QVFFT_KERNEL_NS;
    const size_t m = n / 2;
    for (size_t k = 0; k < m; k += kW) {
        V even, unused, odd, oddUnused;
        Deinterleave(x + 2 * k, even, unused);
        Deinterleave(x + n - 2 * k - 2 * kW, oddUnused, odd);
        StInterleaved(out + 2 * k, Mul({even, Reverse(odd)}, LdPair(tw, k)));
    }
}

// V[k] = Y[k] t[k]; out[(N/2 + 2k) mod N] = Im V[k], out[(N/2 + 2k + 1) mod N] = -Re V[N/2-1-k].
QVFFT_TARGET void QVFFT_NAME(QVFFT_IMDCT_PostTransform)(float* dst, const float* ws, const float* tw, uint32 n) {
    using namespace QVFFT_KERNEL_NS;
    const size_t m = n / 2;
    for (size_t k = 0; k < m; k += kW) {
        const CV v = Mul(LdBlock(ws, k), LdPair(tw, k));
        const size_t q = m - kW - k;
        const CV yq = LdBlock(ws, q), tq = LdPair(tw, q);
        const CV vq = Mul({Reverse(yq.re), Reverse(yq.im)}, {Reverse(tq.re), Reverse(tq.im)});
        Interleave(dst + ((m + 2 * k) & (n - 1)), v.im, -vq.re);
    }
}

QVFFT_TARGET void QVFFT_NAME(QVFFT_MultiplyAdd)(float* dst, const float* a, const float* b, int n) {
    using namespace QVFFT_KERNEL_NS;
    if (n <= 0)
        return;

    const float a0 = a[0], b0 = b[0], d0 = dst[0];
    const float a1 = n > 1 ? a[1] : 0.0f, b1 = n > 1 ? b[1] : 0.0f, d1 = n > 1 ? dst[1] : 0.0f;

    int i = 0;
    for (; i + 2 * kW <= n; i += 2 * kW) {
        const CV p = Mul(LdInterleaved(a + i), LdInterleaved(b + i));
        StInterleaved(dst + i, Add(LdInterleaved(dst + i), p));
    }
    for (; i + 2 <= n; i += 2) {
        const float re = a[i] * b[i] - a[i + 1] * b[i + 1];
        const float im = a[i] * b[i + 1] + a[i + 1] * b[i];
        dst[i] += re;
        dst[i + 1] += im;
    }

    dst[0] = d0 + a0 * b0;
    if (n > 1)
        dst[1] = d1 + a1 * b1;
}

#undef QVFFT_KERNEL_NS
#undef QVFFT_TARGET
#undef QVFFT_NAME

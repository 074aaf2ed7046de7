#include <pixmap/pngencoder.h>

#include <pixmap/blt.h>
#include <pixmap/pixmap.h>
#include <pixmap/png.h>
#include <pixmap/pngdeflate.h>

#include <base/crc.h>
#include <base/exception.h>
#include <base/fraction.h>
#include <base/vector.h>

#include <cmath>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cstring>
#include <memory>

namespace {

class KQImageEncoderPNG final : public IKQImageEncoderPNG {
public:
    void SetPAR(double par) override { mPAR = par; }
    void Encode(const KQPixmap& px, const void*& data, uint32& size, bool quick) override;

private:
    void Append(const void* p, size_t n) {
        const size_t at = mOutput.size();
        mOutput.resize(at + n);
        if (n)
            memcpy(mOutput.data() + at, p, n);
    }

    void Append32(uint32 v) {
        const uint8 b[4] = {(uint8)(v >> 24), (uint8)(v >> 16), (uint8)(v >> 8), (uint8)v};
        Append(b, 4);
    }

    // Length, type, data and the CRC-32 of type and data.
    void AppendChunk(const char* type, const void* p, size_t n) {
        Append32((uint32)n);
        Append(type, 4);
        Append(p, n);
        uint32 crc = KQCRCTable::CRC32.Process(0xFFFFFFFF, type, 4);
        crc = KQCRCTable::CRC32.Process(crc, p, n);
        Append32(~crc);
    }

    void AppendAspect();

    kqfastvector<uint8> mOutput;
    double mPAR = 1.0;
};

void Store32(uint8* p, uint32 v) {
    p[0] = (uint8)(v >> 24);
    p[1] = (uint8)(v >> 16);
    p[2] = (uint8)(v >> 8);
    p[3] = (uint8)v;
}

// The five PNG filters of bytes [from, n) of one row (the filter-type byte leads each
// candidate), with the sum of their magnitudes read as signed bytes added to score[]; bpp bytes
// between a byte and its left neighbour.
void FilterScalar(uint8* const cand[5], uint32 score[5], const uint8* row, const uint8* prior, size_t from, size_t n,
                  size_t bpp) {
    for (size_t i = from; i < n; ++i) {
        const uint8 a = i >= bpp ? row[i - bpp] : 0;
        const uint8 b = prior[i];
        const uint8 c = i >= bpp ? prior[i - bpp] : 0;
        const uint8 out[5] = {row[i], (uint8)(row[i] - a), (uint8)(row[i] - b),
                              (uint8)(row[i] - (uint8)(((uint32)a + b) >> 1)), (uint8)(row[i] - nsKQPNG::Paeth(a, b, c))};
        for (int f = 0; f < 5; ++f) {
            cand[f][i + 1] = out[f];
            const sint32 v = (sint8)out[f];
            score[f] += (uint32)(v < 0 ? -v : v);
        }
    }
}

#if defined(__SSE2__)
// |v| of signed bytes, as unsigned bytes (|-128| = 128).
inline __m128i AbsSigned(__m128i v) {
    const __m128i negative = _mm_cmpgt_epi8(_mm_setzero_si128(), v);
    return _mm_sub_epi8(_mm_xor_si128(v, negative), negative);
}

// The Paeth predictor on eight bytes widened to 16 bits: a when |p - a| is not above the
// others, else b when |p - b| is not above |p - c|, else c.
inline __m128i Paeth16(__m128i a, __m128i b, __m128i c) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i pa0 = _mm_sub_epi16(b, c), pb0 = _mm_sub_epi16(a, c);
    const __m128i pc0 = _mm_add_epi16(pa0, pb0);
    const __m128i pa = _mm_max_epi16(pa0, _mm_sub_epi16(zero, pa0));
    const __m128i pb = _mm_max_epi16(pb0, _mm_sub_epi16(zero, pb0));
    const __m128i pc = _mm_max_epi16(pc0, _mm_sub_epi16(zero, pc0));
    const __m128i useA = _mm_andnot_si128(_mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc)),
                                          _mm_set1_epi16(-1));
    const __m128i useB = _mm_andnot_si128(_mm_cmpgt_epi16(pb, pc), _mm_set1_epi16(-1));
    const __m128i bc = _mm_or_si128(_mm_and_si128(useB, b), _mm_andnot_si128(useB, c));
    return _mm_or_si128(_mm_and_si128(useA, a), _mm_andnot_si128(useA, bc));
}
#endif

// The five candidates of one row and their scores; a vector path for whole 16-byte groups past
// the first pixel gives the same bytes as the scalar loop.
void FilterRow(uint8* const cand[5], uint32 score[5], const uint8* row, const uint8* prior, size_t n, size_t bpp) {
    for (int f = 0; f < 5; ++f)
        score[f] = 0;
    size_t i = 0;
#if defined(__SSE2__)
    if (n > bpp) {
        FilterScalar(cand, score, row, prior, 0, bpp, bpp);
        i = bpp;
        const __m128i zero = _mm_setzero_si128();
        __m128i sums[5] = {zero, zero, zero, zero, zero};
        for (; i + 16 <= n; i += 16) {
            const __m128i x = _mm_loadu_si128((const __m128i*)(row + i));
            const __m128i a = _mm_loadu_si128((const __m128i*)(row + i - bpp));
            const __m128i b = _mm_loadu_si128((const __m128i*)(prior + i));
            const __m128i c = _mm_loadu_si128((const __m128i*)(prior + i - bpp));
            // floor((a + b) / 2): the rounding-up average less the dropped bit.
            const __m128i avg = _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi8(1)));
            const __m128i lo = Paeth16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero), _mm_unpacklo_epi8(c, zero));
            const __m128i hi = Paeth16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero), _mm_unpackhi_epi8(c, zero));
            const __m128i out[5] = {x, _mm_sub_epi8(x, a), _mm_sub_epi8(x, b), _mm_sub_epi8(x, avg),
                                    _mm_sub_epi8(x, _mm_packus_epi16(lo, hi))};
            for (int f = 0; f < 5; ++f) {
                _mm_storeu_si128((__m128i*)(cand[f] + i + 1), out[f]);
                sums[f] = _mm_add_epi64(sums[f], _mm_sad_epu8(AbsSigned(out[f]), zero));
            }
        }
        for (int f = 0; f < 5; ++f)
            score[f] += (uint32)(_mm_cvtsi128_si32(sums[f]) + _mm_extract_epi16(sums[f], 4) +
                                 (_mm_extract_epi16(sums[f], 5) << 16));
    }
#endif
    FilterScalar(cand, score, row, prior, i, n, bpp);
}

// The last continued-fraction convergent of n/d whose terms both fit in 31 bits.
KQFraction Within31Bits(KQFraction f) {
    uint64 n = f.mNumerator, d = f.mDenominator;
    uint64 p0 = 0, q0 = 1, p1 = 1, q1 = 0;
    while (d) {
        const uint64 a = n / d;
        const uint64 p2 = a * p1 + p0, q2 = a * q1 + q0;
        if (p2 > 0x7FFFFFFF || q2 > 0x7FFFFFFF)
            break;
        p0 = p1;
        q0 = q1;
        p1 = p2;
        q1 = q2;
        const uint64 r = n % d;
        n = d;
        d = r;
    }
    return KQFraction((uint32)p1, (uint32)q1);
}

}  // namespace

// pHYs with unit 0: the aspect ratio alone, pixels per unit X = its denominator, Y = its
// numerator. Only finite positive ratios are recorded, each term within the 31 bits the
// format allows.
void KQImageEncoderPNG::AppendAspect() {
    if (mPAR == 1.0 || !(mPAR > 0) || !std::isfinite(mPAR))
        return;
    KQFraction f(mPAR);
    if (f.mNumerator > 0x7FFFFFFF || f.mDenominator > 0x7FFFFFFF)
        f = Within31Bits(f);
    if (!f.mNumerator || !f.mDenominator)
        return;
    uint8 phys[9];
    Store32(phys, f.mDenominator);
    Store32(phys + 4, f.mNumerator);
    phys[8] = 0;
    AppendChunk("pHYs", phys, sizeof phys);
}

void KQImageEncoderPNG::Encode(const KQPixmap& px, const void*& data, uint32& size, bool quick) {
    KQPixmap src = px;
    if (src.format == kKQPixmapFormat_ARGB8888)
        src.format = kKQPixmapFormat_XRGB8888;
    if (KQPixmapGetInfo(src.format).bytesPerBlock == 0 || src.width <= 0 || src.height <= 0)
        throw KQException("Cannot write an empty image as PNG.");

    const uint32 w = (uint32)src.width, h = (uint32)src.height;
    KQPixmapBuffer rgb;
    rgb.init((int)w, (int)h, kKQPixmapFormat_RGB888);
    if (!KQPixmapBlt(rgb, src))
        throw KQException("Cannot write a %s image as PNG.", KQPixmapGetInfo(src.format).name);

    mOutput.clear();
    Append(nsKQPNG::kPNGSignature, sizeof nsKQPNG::kPNGSignature);
    uint8 ihdr[13];
    Store32(ihdr, w);
    Store32(ihdr + 4, h);
    ihdr[8] = 8;   // bits per sample
    ihdr[9] = 2;   // truecolour
    ihdr[10] = 0;  // Deflate
    ihdr[11] = 0;  // adaptive filtering
    ihdr[12] = 0;  // not interlaced
    AppendChunk("IHDR", ihdr, sizeof ihdr);
    AppendAspect();

    auto deflate = std::make_unique<KQPNGDeflateEncoder>();
    deflate->Init(quick);

    const size_t rowBytes = (size_t)w * 3;
    // Five candidate rows, each led by its filter-type byte, and a zero row above the first.
    kqfastvector<uint8> scratch((rowBytes + 1) * 5 + rowBytes);
    uint8* cand[5];
    for (int f = 0; f < 5; ++f) {
        cand[f] = scratch.data() + (rowBytes + 1) * (size_t)f;
        cand[f][0] = (uint8)f;
    }
    uint8* const zeroRow = scratch.data() + (rowBytes + 1) * 5;
    memset(zeroRow, 0, rowBytes);

    for (uint32 y = 0; y < h; ++y) {
        // RGB888 holds blue, green, red; PNG wants red, green, blue. The swapped row is the
        // prior row of the next one.
        uint8* row = (uint8*)rgb.data + rgb.pitch * (ptrdiff_t)y;
        for (size_t x = 0; x < rowBytes; x += 3) {
            const uint8 t = row[x];
            row[x] = row[x + 2];
            row[x + 2] = t;
        }
        const uint8* prior = y ? row - rgb.pitch : zeroRow;
        uint32 score[5];
        FilterRow(cand, score, row, prior, rowBytes, 3);

        // Ties keep the earlier filter.
        int best = 0;
        for (int f = 1; f < 5; ++f)
            if (score[f] < score[best])
                best = f;
        deflate->Write(cand[best], rowBytes + 1);
    }
    deflate->Finish();

    // A chunk's length is a 31-bit quantity.
    const kqfastvector<uint8>& z = deflate->GetOutput();
    if (z.size() > 0x7FFFFFFF - mOutput.size() - 24)
        throw KQException("The image is too large for one PNG data chunk.");
    AppendChunk("IDAT", z.data(), z.size());
    AppendChunk("IEND", nullptr, 0);

    data = mOutput.data();
    size = (uint32)mOutput.size();
}

IKQImageEncoderPNG* KQCreateImageEncoderPNG() { return new KQImageEncoderPNG; }

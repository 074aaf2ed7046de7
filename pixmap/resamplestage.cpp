/*
 * Resamples pixmaps one row at a time: row stages walk a 16.16 source position u that grows by
 * dudx per output pixel, and column stages blend several source rows into one under a single
 * phase. In both, bits 8 to 15 of the position pick one of 256 phases; row stages also take the
 * bits above as sample index, while column stages leave the choice of rows to the caller. Table
 * stages look up their taps by phase in tables filled once from a filter, as integers where 16384
 * is 1.0 or as floats. Where SSE2 is present it handles groups of pixels, and a scalar loop then
 * finishes the row with the same arithmetic.
 */
#include <pixmap/resamplestage.h>

#include <pixmap/resamplefilter.h>

#include <base/allocator.h>
#include <base/cpufeatures.h>
#include <base/memory.h>

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {
namespace rsstage {

// Has no general body, so the table class works only for the two element types specialised below,
// each with its own generator.
template<class T>
void GenerateInto(T* table, const IKQResamplerFilter& filter);
template<>
void GenerateInto<sint32>(sint32* table, const IKQResamplerFilter& filter) {
    KQResamplerGenerateTable(table, filter);
}
template<>
void GenerateInto<float>(float* table, const IKQResamplerFilter& filter) {
    KQResamplerGenerateTableF(table, filter);
}

template<class T>
inline T Load(const uint8* p) {
    // Copying through memcpy lets p have any alignment and avoids aliasing trouble; compilers turn
    // it into a plain load.
    T v;
    memcpy(&v, p, sizeof v);
    return v;
}

template<class T>
inline void Store(uint8* p, T v) {
    memcpy(p, &v, sizeof v);
}

// acc >> 14 for 0 <= acc < 0x400000, 0 below, 255 above.
inline uint32 ClampAccumulator(sint32 acc) {
    // The unsigned cast turns negative sums into huge values, so one compare catches both ends. A
    // full white sample gives 255 * 16384 + 8192 = 4186112, still below 0x400000, and shifts down
    // to 255.
    if ((uint32)acc < 0x400000)
        return (uint32)acc >> 14;
    return acc < 0 ? 0 : 255;
}

// The difference may be negative and relies on an arithmetic shift that rounds down: a = 20, b =
// 10, f = 128 gives -1152 >> 8 = -5, hence 15. With f = 0 the result is exactly a; f stops at 255,
// so b is approached but carries at most 255/256 of the weight.
inline uint8 Lerp8(sint32 a, sint32 b, sint32 f) { return (uint8)(a + (((b - a) * f + 128) >> 8)); }

// Blends red and blue in one multiply and green in another. A negative blue difference borrows
// from red and the product may wrap, but adding c back cancels both modulo 2^32, so each channel
// equals what Lerp8 gives. The masks drop the fraction bits that land between channels, and the
// top byte comes out 0.
inline uint32 Lerp32(uint32 c, uint32 d, uint32 f) {
    const uint32 rb = ((c & 0xFF00FF) + ((((d & 0xFF00FF) - (c & 0xFF00FF)) * f + 0x800080) >> 8)) & 0xFF00FF;
    const uint32 g = ((c & 0xFF00) + ((((d & 0xFF00) - (c & 0xFF00)) * f + 0x8000) >> 8)) & 0xFF00;
    return rb | g;
}

// For u = 0x00028000 the sample index is 2 and the phase 128, halfway to sample 3. The lowest 8
// bits only matter for accumulating steps.
inline uint32 PhaseOf(uint32 u) { return (u >> 8) & 255; }

// The one tap of a phase that weighs 1.0 while every other weighs 0 (an output row that equals
// a source row, common when enlarging by whole factors with sharp filters), or -1.
inline sint32 UnitTap(const sint32* t, sint32 kw) {
    // A second tap of 16384 falls into the else branch and returns -1, as does any other nonzero
    // tap. A row of zeros also ends as -1, so callers filter it normally.
    sint32 unit = -1;
    for (sint32 k = 0; k < kw; ++k) {
        if (t[k] == 16384 && unit < 0)
            unit = k;
        else if (t[k] != 0)
            return -1;
    }
    return unit;
}

}  // namespace rsstage
}  // namespace

template<class T>
KQResamplerStageTable<T>::KQResamplerStageTable(const IKQResamplerFilter& filter) {
    // A filter width of zero or less becomes an empty table with width 0, which the integer table
    // stages test for before touching any taps.
    const sint32 w = filter.GetFilterWidth();
    mWidth = w > 0 ? w : 0;
    const size_t entries = 256 * (size_t)mWidth;
    if (!entries)
        return;
    mpTable = (T*)KQAlignedMalloc(sizeof(T) * entries, 16);
    if (!mpTable)
        kqallocator_base::throw_oom();
    // The destructor does not run for an object whose constructor throws, so the block has to be
    // released here before passing the exception on.
    try {
        rsstage::GenerateInto(mpTable, filter);
    } catch (...) {
        KQAlignedFree(mpTable);
        throw;
    }
}

template<class T>
KQResamplerStageTable<T>::~KQResamplerStageTable() {
    KQAlignedFree(mpTable);
}

// The template's members are defined only in this source file, so both element types are
// instantiated here for use elsewhere.
template class KQResamplerStageTable<sint32>;
template class KQResamplerStageTable<float>;

// Packs neighbouring taps as two signed 16-bit halves of one word, the form _mm_madd_epi16
// multiplies and sums in one go.
KQResamplerPairedTaps::KQResamplerPairedTaps(const KQResamplerStageTable<sint32>& table) {
    const sint32 w = table.Width();
    // One tap outside 16 bits, about -2.0 to just under 2.0, rejects the whole table before
    // anything is allocated. The stages check mPairs.Phase(0) for null and otherwise filter from
    // the full 32-bit taps.
    for (size_t i = 0; i < 256 * (size_t)w; ++i)
        if (table.data()[i] < -32768 || table.data()[i] > 32767)
            return;
    // Rounds up, so 5 taps take 3 pairs and the last pair has a zero upper half.
    mPairsPerPhase = (w + 1) / 2;
    if (!mPairsPerPhase)
        return;
    mpPairs = (uint32*)KQAlignedMalloc(sizeof(uint32) * 256 * (size_t)mPairsPerPhase, 16);
    if (!mpPairs)
        kqallocator_base::throw_oom();
    for (uint32 p = 0; p < 256; ++p) {
        const sint32* t = table.Phase(p);
        uint32* d = mpPairs + p * (uint32)mPairsPerPhase;
        // The mask keeps the sign bits of a negative even tap out of its neighbour: taps -1 and
        // 16384 pack to 0x4000FFFF.
        for (sint32 k = 0; k < w; k += 2)
            d[k / 2] = ((uint32)t[k] & 0xFFFF) | (k + 1 < w ? (uint32)t[k + 1] << 16 : 0);
    }
}

KQResamplerPairedTaps::~KQResamplerPairedTaps() { KQAlignedFree(mpPairs); }

///////////////////////////////////////////////////////////////////////////////

void KQResamplerRowStageSeparablePoint8::Process(void* dst, const void* src, uint32 w, uint32 u, uint32 dudx) {
    uint8* d = (uint8*)dst;
    const uint8* s = (const uint8*)src;
    // The index is truncated, not rounded, so any centring must already be in u. Starting at
    // 0x8000 with a step of 0x8000 picks samples 0, 1, 1, 2.
    for (uint32 i = 0; i < w; ++i, u += dudx)
        d[i] = s[u >> 16];
}

void KQResamplerRowStageSeparablePoint16::Process(void* dst, const void* src, uint32 w, uint32 u, uint32 dudx) {
    // Moves two bytes as a unit, so the pixel's bit layout does not matter and neither pointer
    // needs alignment.
    for (uint32 i = 0; i < w; ++i, u += dudx)
        memcpy((uint8*)dst + 2 * i, (const uint8*)src + 2 * (size_t)(u >> 16), 2);
}

void KQResamplerRowStageSeparablePoint32::Process(void* dst, const void* src, uint32 w, uint32 u, uint32 dudx) {
    for (uint32 i = 0; i < w; ++i, u += dudx)
        memcpy((uint8*)dst + 4 * i, (const uint8*)src + 4 * (size_t)(u >> 16), 4);
}

void KQResamplerRowStageSeparableLinear8::Process(void* dst, const void* src, uint32 w, uint32 u, uint32 dudx) {
    uint8* d = (uint8*)dst;
    const uint8* s = (const uint8*)src;
    for (uint32 i = 0; i < w; ++i, u += dudx) {
        const uint32 n = u >> 16;
        // Sample n + 1 is read even when the phase is 0, so the source row must extend one sample
        // past the last index reached.
        d[i] = rsstage::Lerp8(s[n], s[n + 1], (sint32)rsstage::PhaseOf(u));
    }
}

void KQResamplerRowStageSeparableLinear8_phaseZeroStepHalf::Process(void* dst, const void* src, uint32 w, uint32,
                                                                     uint32) {
    uint8* d = (uint8*)dst;
    const uint8* s = (const uint8*)src;
    // Fixed form of the linear stage for u = 0 and dudx = 0x8000, which is why both arguments are
    // ignored. Even outputs copy a sample and odd ones average two, rounding up: 10 and 13 give
    // 12, just as Lerp8 does at phase 128. An odd w ends on a copy and needs no sample beyond it.
    for (uint32 i = 0; i < w; ++i)
        d[i] = (i & 1) ? (uint8)((s[(i - 1) / 2] + s[(i + 1) / 2] + 1) >> 1) : s[i / 2];
}

// The vector forms below compute each channel as (c (256 - f) + d f + 128) >> 8, which equals
// c + (((d - c) f + 128) >> 8) for every c, d and f and stays within 16 bits unsigned.

void KQResamplerRowStageSeparableLinear32::Process(void* dst, const void* src, uint32 w, uint32 u, uint32 dudx) {
    const uint8* s = (const uint8*)src;
    uint32 i = 0;
#if defined(__SSE2__)
    if (SSE2_enabled) {
        uint8* d = (uint8*)dst;
        const __m128i z = _mm_setzero_si128();
        const __m128i round = _mm_set1_epi32(128);
        const __m128i mask = _mm_set1_epi32(0x00FFFFFF);
        const auto pixel = [&](uint32 at) {
            // One 8-byte load fetches the pixel at the index and its right neighbour; interleaving
            // them puts both values of a channel side by side for the multiply-add.
            const __m128i two = _mm_loadl_epi64((const __m128i*)(s + 4 * (size_t)(at >> 16)));
            const __m128i mixed = _mm_unpacklo_epi8(_mm_unpacklo_epi8(two, _mm_srli_si128(two, 4)), z);
            const uint32 f = rsstage::PhaseOf(at);
            // The low half weighs the left pixel and the high half the right one, matching the
            // interleaving order. The two weights sum to 256.
            const __m128i taps = _mm_set1_epi32((sint32)((256 - f) | f << 16));
            return _mm_srli_epi32(_mm_add_epi32(_mm_madd_epi16(mixed, taps), round), 8);
        };
        // u advances together with i, so the scalar loop below picks up at the right source
        // position for the remaining 0 to 3 pixels.
        for (; i + 4 <= w; i += 4, u += 4 * dudx) {
            const __m128i ab = _mm_packs_epi32(pixel(u), pixel(u + dudx));
            const __m128i ce = _mm_packs_epi32(pixel(u + 2 * dudx), pixel(u + 3 * dudx));
            // Clears the fourth byte, because Lerp32 leaves it 0 and pixels of one row must not
            // differ by which loop wrote them.
            _mm_storeu_si128((__m128i*)(d + 4 * i), _mm_and_si128(_mm_packus_epi16(ab, ce), mask));
        }
    }
#endif
    for (; i < w; ++i, u += dudx) {
        const uint8* p = s + 4 * (size_t)(u >> 16);
        rsstage::Store<uint32>((uint8*)dst + 4 * i,
                               rsstage::Lerp32(rsstage::Load<uint32>(p), rsstage::Load<uint32>(p + 4), rsstage::PhaseOf(u)));
    }
}

void KQResamplerColStageSeparableLinear8::Process(void* dst, const void* const* srcRows, uint32 w, sint32 phase) {
    const uint8* a = (const uint8*)srcRows[0];
    const uint8* b = (const uint8*)srcRows[1];
    // Only the fraction of the position counts here; srcRows[0] and srcRows[1] must already be the
    // two rows around it.
    const sint32 f = (sint32)rsstage::PhaseOf((uint32)phase);
    uint8* d = (uint8*)dst;
    for (uint32 i = 0; i < w; ++i)
        d[i] = rsstage::Lerp8(a[i], b[i], f);
}

void KQResamplerColStageSeparableLinear32::Process(void* dst, const void* const* srcRows, uint32 w, sint32 phase) {
    const uint8* a = (const uint8*)srcRows[0];
    const uint8* b = (const uint8*)srcRows[1];
    const uint32 f = rsstage::PhaseOf((uint32)phase);
    uint32 i = 0;
#if defined(__SSE2__)
    if (SSE2_enabled) {
        uint8* d = (uint8*)dst;
        const __m128i z = _mm_setzero_si128();
        // The weights sum to 256, so the largest sum is 255 * 256 + 128 = 65408. It fits 16 bits
        // unsigned, which is why the low half of each product suffices and the shift must be the
        // logical one.
        const __m128i wa = _mm_set1_epi16((short)(256 - f)), wb = _mm_set1_epi16((short)f);
        const __m128i round = _mm_set1_epi16(128);
        const __m128i mask = _mm_set1_epi32(0x00FFFFFF);
        const auto blend = [&](__m128i x, __m128i y) {
            return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(x, wa), _mm_mullo_epi16(y, wb)), round), 8);
        };
        for (; i + 4 <= w; i += 4) {
            const __m128i x = _mm_loadu_si128((const __m128i*)(a + 4 * i));
            const __m128i y = _mm_loadu_si128((const __m128i*)(b + 4 * i));
            const __m128i lo = blend(_mm_unpacklo_epi8(x, z), _mm_unpacklo_epi8(y, z));
            const __m128i hi = blend(_mm_unpackhi_epi8(x, z), _mm_unpackhi_epi8(y, z));
            _mm_storeu_si128((__m128i*)(d + 4 * i), _mm_and_si128(_mm_packus_epi16(lo, hi), mask));
        }
    }
#endif
    for (; i < w; ++i)
        rsstage::Store<uint32>((uint8*)dst + 4 * i,
                               rsstage::Lerp32(rsstage::Load<uint32>(a + 4 * i), rsstage::Load<uint32>(b + 4 * i), f));
}

///////////////////////////////////////////////////////////////////////////////
// Integer table stages.

void KQResamplerRowStageSeparableTable8::Process(void* dst, const void* src, uint32 w, uint32 u, uint32 dudx) {
    const sint32 kw = mTable.Width();
    // A table without taps has no phase rows to read, so the output is plain zero.
    if (!kw) {
        memset(dst, 0, w);
        return;
    }
    uint8* d = (uint8*)dst;
    const uint8* s = (const uint8*)src;
    for (uint32 i = 0; i < w; ++i, u += dudx) {
        // The first tap falls on the indexed sample itself, not around it, so u must already be
        // shifted back by the filter's reach, and kw samples from there must be readable.
        const uint8* p = s + (u >> 16);
        const sint32* t = mTable.Phase(rsstage::PhaseOf(u));
        // Half of 16384, so the final shift rounds to nearest: two taps of 8192 on samples 10 and
        // 13 sum to 196608, which shifts to 12.
        sint32 acc = 8192;
        for (sint32 k = 0; k < kw; ++k)
            acc += p[k] * t[k];
        d[i] = (uint8)rsstage::ClampAccumulator(acc);
    }
}

namespace {
namespace rsstage {

// Blue, green and red of kw pixels at p.
inline uint32 Filter32Scalar(const uint8* p, const sint32* t, sint32 kw) {
    // The fourth byte of the source pixels is skipped and the result's top byte is 0. The clamp is
    // needed because negative taps can push a sum below 0 or above 255.
    sint32 b = 8192, g = 8192, r = 8192;
    for (sint32 k = 0; k < kw; ++k, p += 4) {
        b += p[0] * t[k];
        g += p[1] * t[k];
        r += p[2] * t[k];
    }
    return ClampAccumulator(b) | ClampAccumulator(g) << 8 | ClampAccumulator(r) << 16;
}

#if defined(__SSE2__)
// Four int32 sums B, G, R, X to a pixel with X = 0: the shift, then saturating packs clamp
// exactly as ClampAccumulator does.
inline __m128i FinishPixels(__m128i a, __m128i b, __m128i c, __m128i d) {
    // The arithmetic shift keeps negative sums negative, so the unsigned pack turns them into 0.
    // Pixels a to d end up in memory in that order.
    const __m128i ab = _mm_packs_epi32(_mm_srai_epi32(a, 14), _mm_srai_epi32(b, 14));
    const __m128i cd = _mm_packs_epi32(_mm_srai_epi32(c, 14), _mm_srai_epi32(d, 14));
    return _mm_and_si128(_mm_packus_epi16(ab, cd), _mm_set1_epi32(0x00FFFFFF));
}

// One pixel from kw (even) source pixels: pairs of pixels interleaved channel by channel and
// multiplied with a pair of taps at once.
inline __m128i Filter32PixelSSE2(const uint8* p, const uint32* pairs, sint32 npairs) {
    const __m128i z = _mm_setzero_si128();
    __m128i acc = _mm_set1_epi32(8192);
    // Each step consumes two whole pixels. With an odd tap count the last load would reach one
    // pixel beyond the filter's span, so the caller takes this path for even widths only.
    for (sint32 k = 0; k < npairs; ++k, p += 8) {
        const __m128i two = _mm_loadl_epi64((const __m128i*)p);
        const __m128i mixed = _mm_unpacklo_epi8(_mm_unpacklo_epi8(two, _mm_srli_si128(two, 4)), z);
        acc = _mm_add_epi32(acc, _mm_madd_epi16(mixed, _mm_set1_epi32((sint32)pairs[k])));
    }
    return acc;
}
#endif

}  // namespace rsstage
}  // namespace

void KQResamplerRowStageSeparableTable32::Process(void* dst, const void* src, uint32 w, uint32 u, uint32 dudx) {
    const sint32 kw = mTable.Width();
    if (!kw) {
        memset(dst, 0, 4 * (size_t)w);
        return;
    }
    uint8* d = (uint8*)dst;
    const uint8* s = (const uint8*)src;
    uint32 i = 0;
#if defined(__SSE2__)
    // The null check covers tables whose taps did not fit 16 bits.
    if (SSE2_enabled && kw == 2 && mPairs.Phase(0)) {
        // Two taps (linear and sharp linear): one pair of source pixels per output.
        const uint32* pairs = mPairs.Phase(0);
        const __m128i z = _mm_setzero_si128();
        const __m128i round = _mm_set1_epi32(8192);
        const auto pixel = [&](uint32 at) {
            const __m128i two = _mm_loadl_epi64((const __m128i*)(s + 4 * (size_t)(at >> 16)));
            const __m128i mixed = _mm_unpacklo_epi8(_mm_unpacklo_epi8(two, _mm_srli_si128(two, 4)), z);
            // With two taps there is exactly one pair per phase, so the phase indexes the pairs
            // directly.
            const __m128i taps = _mm_set1_epi32((sint32)pairs[rsstage::PhaseOf(at)]);
            return _mm_add_epi32(round, _mm_madd_epi16(mixed, taps));
        };
        for (; i + 4 <= w; i += 4, u += 4 * dudx) {
            const __m128i a = pixel(u), b = pixel(u + dudx), c = pixel(u + 2 * dudx), e = pixel(u + 3 * dudx);
            _mm_storeu_si128((__m128i*)(d + 4 * i), rsstage::FinishPixels(a, b, c, e));
        }
    } else if (SSE2_enabled && !(kw & 1) && mPairs.Phase(0)) {
        // Longer even filters loop over their pairs for every output pixel.
        const sint32 npairs = mPairs.PairsPerPhase();
        for (; i + 4 <= w; i += 4) {
            __m128i px[4];
            // u moves inside this inner loop, once per pixel, so the outer loop advances only i.
            for (int j = 0; j < 4; ++j, u += dudx)
                px[j] = rsstage::Filter32PixelSSE2(s + 4 * (size_t)(u >> 16), mPairs.Phase(rsstage::PhaseOf(u)), npairs);
            _mm_storeu_si128((__m128i*)(d + 4 * i), rsstage::FinishPixels(px[0], px[1], px[2], px[3]));
        }
    }
#endif
    // Besides the last few pixels, this handles the entire row for odd tap counts, tables without
    // pairs and builds or processors without SSE2.
    for (; i < w; ++i, u += dudx)
        rsstage::Store<uint32>(d + 4 * i,
                               rsstage::Filter32Scalar(s + 4 * (size_t)(u >> 16), mTable.Phase(rsstage::PhaseOf(u)), kw));
}

void KQResamplerColStageSeparableTable8::Process(void* dst, const void* const* srcRows, uint32 w, sint32 phase) {
    const sint32 kw = mTable.Width();
    if (!kw) {
        memset(dst, 0, w);
        return;
    }
    const uint32 ph = rsstage::PhaseOf((uint32)phase);
    const sint32* t = mTable.Phase(ph);
    uint8* d = (uint8*)dst;
    // The phase is constant along the row, so one test decides for all of it. Copying is exact,
    // since (v * 16384 + 8192) >> 14 gives v back.
    if (const sint32 unit = rsstage::UnitTap(t, kw); unit >= 0) {
        memcpy(d, srcRows[unit], w);
        return;
    }
    uint32 i = 0;
#if defined(__SSE2__)
    // Odd tap counts are fine here, unlike in the row stage, because each tap reads its own row
    // and a missing partner can be replaced by zeros.
    if (SSE2_enabled && mPairs.Phase(0)) {
        const uint32* pairs = mPairs.Phase(ph);
        const __m128i z = _mm_setzero_si128();
        for (; i + 8 <= w; i += 8) {
            // Eight pixels need 32-bit sums, so they are split into two halves of four, both
            // starting with the rounding term.
            __m128i lo = _mm_set1_epi32(8192), hi = lo;
            for (sint32 k = 0; k < kw; k += 2) {
                const __m128i a = _mm_loadl_epi64((const __m128i*)((const uint8*)srcRows[k] + i));
                // For the last tap of an odd filter there is no srcRows[k + 1] to read; zeros
                // stand in, and the packed upper tap is 0 as well.
                const __m128i b = k + 1 < kw ? _mm_loadl_epi64((const __m128i*)((const uint8*)srcRows[k + 1] + i)) : z;
                const __m128i mixed = _mm_unpacklo_epi8(a, b);
                const __m128i taps = _mm_set1_epi32((sint32)pairs[k / 2]);
                lo = _mm_add_epi32(lo, _mm_madd_epi16(_mm_unpacklo_epi8(mixed, z), taps));
                hi = _mm_add_epi32(hi, _mm_madd_epi16(_mm_unpackhi_epi8(mixed, z), taps));
            }
            const __m128i words = _mm_packs_epi32(_mm_srai_epi32(lo, 14), _mm_srai_epi32(hi, 14));
            // The second pack repeats the words only to fill the register; just its low 8 bytes
            // are stored.
            _mm_storel_epi64((__m128i*)(d + i), _mm_packus_epi16(words, words));
        }
    }
#endif
    for (; i < w; ++i) {
        sint32 acc = 8192;
        for (sint32 k = 0; k < kw; ++k)
            acc += ((const uint8*)srcRows[k])[i] * t[k];
        d[i] = (uint8)rsstage::ClampAccumulator(acc);
    }
}

void KQResamplerColStageSeparableTable32::Process(void* dst, const void* const* srcRows, uint32 w, sint32 phase) {
    const sint32 kw = mTable.Width();
    if (!kw) {
        memset(dst, 0, 4 * (size_t)w);
        return;
    }
    const uint32 ph = rsstage::PhaseOf((uint32)phase);
    const sint32* t = mTable.Phase(ph);
    uint8* d = (uint8*)dst;
    uint32 i = 0;
    if (const sint32 unit = rsstage::UnitTap(t, kw); unit >= 0) {
        // The source row with its top bytes cleared, as the general form leaves them.
        const uint8* row = (const uint8*)srcRows[unit];
#if defined(__SSE2__)
        if (SSE2_enabled) {
            const __m128i mask = _mm_set1_epi32(0x00FFFFFF);
            for (; i + 4 <= w; i += 4)
                _mm_storeu_si128((__m128i*)(d + 4 * i),
                                 _mm_and_si128(_mm_loadu_si128((const __m128i*)(row + 4 * i)), mask));
        }
#endif
        // Applies the same mask to the pixels left over, or to the whole row without SSE2. A plain
        // memcpy would let the source's top bytes through.
        for (; i < w; ++i)
            rsstage::Store<uint32>(d + 4 * i, rsstage::Load<uint32>(row + 4 * i) & 0x00FFFFFF);
        return;
    }
#if defined(__SSE2__)
    if (SSE2_enabled && kw == 2 && mPairs.Phase(0)) {
        // Two taps: both rows' channels interleaved and weighed with one multiply-add.
        const __m128i taps = _mm_set1_epi32((sint32)mPairs.Phase(ph)[0]);
        const __m128i z = _mm_setzero_si128();
        const __m128i round = _mm_set1_epi32(8192);
        const uint8* r0 = (const uint8*)srcRows[0];
        const uint8* r1 = (const uint8*)srcRows[1];
        const auto weigh = [&](__m128i mixed) { return _mm_add_epi32(round, _mm_madd_epi16(mixed, taps)); };
        for (; i + 4 <= w; i += 4) {
            const __m128i a = _mm_loadu_si128((const __m128i*)(r0 + 4 * i));
            const __m128i b = _mm_loadu_si128((const __m128i*)(r1 + 4 * i));
            // Byte interleaving sets each channel of the upper row next to the same channel of the
            // lower one; widening with zeros then yields four pixels, one per register.
            const __m128i lo = _mm_unpacklo_epi8(a, b), hi = _mm_unpackhi_epi8(a, b);
            _mm_storeu_si128((__m128i*)(d + 4 * i),
                             rsstage::FinishPixels(weigh(_mm_unpacklo_epi8(lo, z)), weigh(_mm_unpackhi_epi8(lo, z)),
                                                   weigh(_mm_unpacklo_epi8(hi, z)), weigh(_mm_unpackhi_epi8(hi, z))));
        }
    } else if (SSE2_enabled && mPairs.Phase(0)) {
        // The same scheme for any other tap count, odd ones included, taking two source rows per
        // pass.
        const uint32* pairs = mPairs.Phase(ph);
        const __m128i z = _mm_setzero_si128();
        for (; i + 4 <= w; i += 4) {
            // One register per output pixel, holding its four channel sums.
            __m128i acc[4];
            for (__m128i& a : acc)
                a = _mm_set1_epi32(8192);
            // All taps for four pixels are summed before moving right, so only these four
            // registers carry state and no intermediate row is needed.
            for (sint32 k = 0; k < kw; k += 2) {
                const __m128i a = _mm_loadu_si128((const __m128i*)((const uint8*)srcRows[k] + 4 * i));
                const __m128i b =
                    k + 1 < kw ? _mm_loadu_si128((const __m128i*)((const uint8*)srcRows[k + 1] + 4 * i)) : z;
                const __m128i taps = _mm_set1_epi32((sint32)pairs[k / 2]);
                const __m128i lo = _mm_unpacklo_epi8(a, b), hi = _mm_unpackhi_epi8(a, b);
                acc[0] = _mm_add_epi32(acc[0], _mm_madd_epi16(_mm_unpacklo_epi8(lo, z), taps));
                acc[1] = _mm_add_epi32(acc[1], _mm_madd_epi16(_mm_unpackhi_epi8(lo, z), taps));
                acc[2] = _mm_add_epi32(acc[2], _mm_madd_epi16(_mm_unpacklo_epi8(hi, z), taps));
                acc[3] = _mm_add_epi32(acc[3], _mm_madd_epi16(_mm_unpackhi_epi8(hi, z), taps));
            }
            _mm_storeu_si128((__m128i*)(d + 4 * i), rsstage::FinishPixels(acc[0], acc[1], acc[2], acc[3]));
        }
    }
#endif
    // Does the same sums channel by channel from the unpacked taps, so it also serves filters
    // whose taps exceed 16 bits.
    for (; i < w; ++i) {
        sint32 b = 8192, g = 8192, r = 8192;
        for (sint32 k = 0; k < kw; ++k) {
            const uint8* p = (const uint8*)srcRows[k] + 4 * i;
            b += p[0] * t[k];
            g += p[1] * t[k];
            r += p[2] * t[k];
        }
        rsstage::Store<uint32>(d + 4 * i, rsstage::ClampAccumulator(b) | rsstage::ClampAccumulator(g) << 8 |
                                               rsstage::ClampAccumulator(r) << 16);
    }
}

///////////////////////////////////////////////////////////////////////////////
// Float table stages: products added in tap order from 0, no clamping.

void KQResamplerRowStageSeparableTable32F::Process(void* dst, const void* src, uint32 w, uint32 u, uint32 dudx) {
    // Width 0 needs no special case: the tap loop does not run and the output is 0.0. Results may
    // lie below 0 or above 1, so any later step must cope with that overshoot.
    const sint32 kw = mTable.Width();
    float* d = (float*)dst;
    const float* s = (const float*)src;
    for (uint32 i = 0; i < w; ++i, u += dudx) {
        const float* p = s + (u >> 16);
        const float* t = mTable.Phase(rsstage::PhaseOf(u));
        float acc = 0.0f;
        for (sint32 k = 0; k < kw; ++k)
            acc += t[k] * p[k];
        d[i] = acc;
    }
}

void KQResamplerRowStageSeparableTable32Fx4::Process(void* dst, const void* src, uint32 w, uint32 u, uint32 dudx) {
    const sint32 kw = mTable.Width();
    float* d = (float*)dst;
    const float* s = (const float*)src;
    // d steps by four floats per pixel, while u still counts whole pixels and is scaled by 4 only
    // when forming the source address.
    for (uint32 i = 0; i < w; ++i, u += dudx, d += 4) {
        const float* p = s + 4 * (size_t)(u >> 16);
        const float* t = mTable.Phase(rsstage::PhaseOf(u));
#if defined(__SSE2__)
        if (SSE2_enabled) {
            __m128 acc = _mm_setzero_ps();
            // One tap weighs all four channels of a pixel, and the taps are added in the same
            // order as in the scalar form, since float sums depend on order.
            for (sint32 k = 0; k < kw; ++k)
                acc = _mm_add_ps(acc, _mm_mul_ps(_mm_set1_ps(t[k]), _mm_loadu_ps(p + 4 * k)));
            _mm_storeu_ps(d, acc);
            continue;
        }
#endif
        float acc[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        for (sint32 k = 0; k < kw; ++k)
            for (int c = 0; c < 4; ++c)
                acc[c] += t[k] * p[4 * k + c];
        memcpy(d, acc, sizeof acc);
    }
}

namespace {
namespace rsstage {

// n floats of one destination row from kw source rows.
void FilterColumnsF(float* d, const void* const* srcRows, size_t n, const float* t, sint32 kw) {
    size_t i = 0;
#if defined(__SSE2__)
    if (SSE2_enabled) {
        for (; i + 4 <= n; i += 4) {
            __m128 acc = _mm_setzero_ps();
            for (sint32 k = 0; k < kw; ++k)
                acc = _mm_add_ps(acc, _mm_mul_ps(_mm_set1_ps(t[k]), _mm_loadu_ps((const float*)srcRows[k] + i)));
            _mm_storeu_ps(d + i, acc);
        }
    }
#endif
    // Finishes the 0 to 3 floats left over, or all n without SSE2.
    for (; i < n; ++i) {
        float acc = 0.0f;
        for (sint32 k = 0; k < kw; ++k)
            acc += t[k] * ((const float*)srcRows[k])[i];
        d[i] = acc;
    }
}

}  // namespace rsstage
}  // namespace

void KQResamplerColStageSeparableTable32F::Process(void* dst, const void* const* srcRows, uint32 w, sint32 phase) {
    rsstage::FilterColumnsF((float*)dst, srcRows, w, mTable.Phase(rsstage::PhaseOf((uint32)phase)), mTable.Width());
}

void KQResamplerColStageSeparableTable32Fx4::Process(void* dst, const void* const* srcRows, uint32 w, sint32 phase) {
    // Four floats per pixel, so the count is 4 * w, widened first so the product cannot wrap in 32
    // bits where size_t is 64 bits wide.
    rsstage::FilterColumnsF((float*)dst, srcRows, 4 * (size_t)w, mTable.Phase(rsstage::PhaseOf((uint32)phase)),
                            mTable.Width());
}

// FLAC subframes: constant, verbatim, fixed and LPC predictors, Rice-coded residuals. Bits are
// read through unaligned big-endian loads at an offset from the end of the owned input; the 8
// zero bytes behind that input keep loads near the end inside the buffer.
#include <media/audio/audioreaderflac.h>

#include <base/cpufeatures.h>

#include <array>
#include <cstring>
#include <utility>

// Forced inlining lets the bit position and end pointer stay in registers through the decode
// loops, and turns a constant bit count into constant shifts.
#define QV_FLAC_INLINE inline __attribute__((always_inline))

namespace {

using BitReader = QVAudioReaderFLAC::BitReader;

// The memcpy makes the load legal at any alignment. The byte swap assumes a little-endian host and
// puts the first stream byte in the top bits, where the readers expect it.
QV_FLAC_INLINE uint32 LoadBE32(const uint8* p) {
    uint32 v;
    memcpy(&v, p, 4);
    return __builtin_bswap32(v);
}

QV_FLAC_INLINE uint64 LoadBE64(const uint8* p) {
    uint64 v;
    memcpy(&v, p, 8);
    return __builtin_bswap64(v);
}

// Makes n bits available (n <= 64).
QV_FLAC_INLINE void Need(BitReader& br, uint32 n) {
    // mBitPos counts bits relative to mpEnd, so it is zero or below while data remains, and -n
    // means exactly n bits are left. Refill may move the data, hence position and end are replaced
    // together. It loops because one refill need not supply all n bits.
    while (br.mBitPos + (sint32)n > 0) {
        const auto [pos, end] = br.mpReader->Refill(br.mBitPos);
        br.mBitPos = pos;
        br.mpEnd = end;
    }
}

// n = 1..25.
QV_FLAC_INLINE uint32 ReadBits(BitReader& br, uint32 n) {
    Need(br, n);
    // With a negative position, the arithmetic shift rounds down to the byte and & 7 gives the bit
    // within it: -13 becomes byte -2, bit 3. Shifting that offset out of the 32-bit load can cost
    // 7 bits, so 25 remain certain. n = 0 is not allowed, as the final shift would then be by 32.
    const uint32 w = LoadBE32(br.mpEnd + (br.mBitPos >> 3)) << (br.mBitPos & 7);
    br.mBitPos += (sint32)n;
    return w >> (32 - n);
}

// Same limits as ReadBits. The field sits at the top of the word, so its first bit is the sign bit
// and the arithmetic right shift extends it.
QV_FLAC_INLINE sint32 ReadSigned(BitReader& br, uint32 n) {
    Need(br, n);
    const uint32 w = LoadBE32(br.mpEnd + (br.mBitPos >> 3)) << (br.mBitPos & 7);
    br.mBitPos += (sint32)n;
    return (sint32)w >> (32 - n);
}

// n = 1..56.
QV_FLAC_INLINE uint64 ReadBits64(BitReader& br, uint32 n) {
    Need(br, n);
    // A 64-bit load less an offset of up to 7 bits leaves at least 57 bits, enough for the stated
    // 56.
    const uint64 w = LoadBE64(br.mpEnd + (br.mBitPos >> 3)) << (br.mBitPos & 7);
    br.mBitPos += (sint32)n;
    return w >> (64 - n);
}

// For signed fields too wide for ReadSigned, such as 26 to 31 bit escaped residuals. The result is
// cut to 32 bits, so n should not exceed 32.
QV_FLAC_INLINE sint32 ReadSigned64(BitReader& br, uint32 n) {
    Need(br, n);
    const uint64 w = LoadBE64(br.mpEnd + (br.mBitPos >> 3)) << (br.mBitPos & 7);
    br.mBitPos += (sint32)n;
    return (sint32)((sint64)w >> (64 - n));
}

// Counts leading zeros without needing LZCNT. The result is undefined for w = 0; both calls in
// ReadUnary come after a test for nonzero.
struct ClzBSR {
    static QV_FLAC_INLINE uint32 Count(uint32 w) { return (uint32)__builtin_clz(w); }
};

struct ClzLZCNT {
    // As an instruction of its own, so that the loops around it need no target attribute; only
    // run where the processor reports LZCNT (elsewhere it decodes as BSR).
    static QV_FLAC_INLINE uint32 Count(uint32 w) {
        uint32 r;
        asm("lzcnt %1, %0" : "=r"(r) : "rm"(w) : "cc");
        return r;
    }
};

// The zero bits before the next 1 bit, which is left unread. Runs of zero bytes are skipped a
// byte at a time, across refills; the end of the stream throws.
template<class Clz>
QV_FLAC_INLINE uint32 ReadUnary(BitReader& br) {
    // The fast path looks at one 32-bit load without calling Need. Bytes behind the input are
    // zero, so a 1 bit found here lies inside the real data, and an exhausted buffer gives w = 0
    // and falls through to the slow path.
    sint32 p = br.mBitPos;
    const uint32 w = LoadBE32(br.mpEnd + (p >> 3)) << (p & 7);
    if (w) {
        const uint32 lz = Clz::Count(w);
        br.mBitPos = p + (sint32)lz;
        return lz;
    }
    // Here the rest of the current byte is known to be zero, so it is counted and skipped to reach
    // a byte boundary. At bit 3 of a byte, q starts at 5.
    uint32 q = 0;
    if (p & 7) {
        q = 8 - (uint32)(p & 7);
        p += (sint32)q;
    }
    const uint8* end = br.mpEnd;
    for (;;) {
        for (; p < 0; p += 8) {
            const uint8 b = end[p >> 3];
            if (b) {
                const uint32 lz = Clz::Count((uint32)b << 24);
                br.mBitPos = p + (sint32)lz;
                br.mpEnd = end;
                return q + lz;
            }
            q += 8;
        }
        // The local position p is passed, not br.mBitPos, which still points at the start of the
        // run. The count q carries on across the refill, and br is written back once the 1 bit is
        // found.
        const auto [pos, newEnd] = br.mpReader->Refill(p);
        p = pos;
        end = newEnd;
    }
}

// Decodes count residuals with K as a compile-time constant, so shifts and masks are immediates.
// ReadUnary leaves the stop bit unread; it is then fetched with the K remainder bits in one read
// of K + 1 bits and masked off. That read fits ReadBits up to K = 24.
template<int K, class Clz>
QV_FLAC_INLINE void RiceBody(BitReader& br, sint32* dst, uint32 count) {
    for (uint32 i = 0; i < count; ++i) {
        const uint32 q = ReadUnary<Clz>(br);
        uint32 r;
        if constexpr (K <= 24)
            r = ReadBits(br, K + 1) & ((1u << K) - 1);
        else
            r = (uint32)ReadBits64(br, K + 1) & ((1u << K) - 1);
        // Quotient and remainder form a zigzag value: even is v / 2, odd is -(v + 1) / 2. With K =
        // 2, q = 1 and r = 1, v is 5 and the residual is -3; v = 6 would give 3.
        const uint32 v = (K < 32 ? (q << K) : 0) | r;
        dst[i] = (sint32)((v >> 1) ^ (0u - (v & 1)));
    }
}

template<int K>
void RiceBSR(BitReader& br, sint32* dst, uint32 count) {
    RiceBody<K, ClzBSR>(br, dst, count);
}

template<int K>
void RiceLZCNT(BitReader& br, sint32* dst, uint32 count) {
    RiceBody<K, ClzLZCNT>(br, dst, count);
}

using RiceFn = void (*)(BitReader&, sint32*, uint32);

// Builds a table indexed by the Rice parameter, one instantiation per K, so the parameter is
// dispatched once per partition and not per sample.
template<size_t... K>
constexpr std::array<RiceFn, sizeof...(K)> MakeRiceTable(bool lzcnt, std::index_sequence<K...>) {
    return lzcnt ? std::array<RiceFn, sizeof...(K)>{&RiceLZCNT<(int)K>...}
                 : std::array<RiceFn, sizeof...(K)>{&RiceBSR<(int)K>...};
}

// Parameters 0 to 30 need 31 entries; 31 is the escape code of the 5-bit form and is handled
// before the lookup.
constexpr auto kRiceBSR = MakeRiceTable(false, std::make_index_sequence<31>());
constexpr auto kRiceLZCNT = MakeRiceTable(true, std::make_index_sequence<31>());

// One sample per step: samples[order + i] += (sum coefs[j] samples[i + j]) >> shift, with the
// products and sum wrapping in 32 bits (narrow) or exact in 64 bits (wide).
template<int Order>
void ReconstructLPC(sint32* s, uint32 count, const sint32* c, int shift) {
    // s holds Order finished samples followed by residuals, and each residual is replaced in
    // place, feeding the next steps. With coefs {-1, 3}, shift 1, samples 10, 20 and residual 5,
    // the sum is 50, shifted 25, and the sample becomes 30. The sum is made signed before shifting
    // so that negative sums round down.
    for (uint32 i = 0; i < count; ++i) {
        uint32 sum = 0;
        for (int j = 0; j < Order; ++j)
            sum += (uint32)c[j] * (uint32)s[i + j];
        s[i + Order] = (sint32)((uint32)s[i + Order] + (uint32)((sint32)sum >> shift));
    }
}

template<int Order>
void ReconstructLPC_Wide(sint32* s, uint32 count, const sint32* c, int shift) {
    for (uint32 i = 0; i < count; ++i) {
        sint64 sum = 0;
        for (int j = 0; j < Order; ++j)
            sum += (sint64)c[j] * s[i + j];
        s[i + Order] = (sint32)((uint32)s[i + Order] + (uint32)(sint32)(sum >> shift));
    }
}

using ReconstructFn = void (*)(sint32*, uint32, const sint32*, int);

template<size_t... I>
constexpr std::array<ReconstructFn, sizeof...(I)> MakeReconstructTable(bool wide, std::index_sequence<I...>) {
    return wide ? std::array<ReconstructFn, sizeof...(I)>{&ReconstructLPC_Wide<(int)I + 1>...}
                : std::array<ReconstructFn, sizeof...(I)>{&ReconstructLPC<(int)I + 1>...};
}

// Entry i serves order i + 1, so callers index with order - 1.
constexpr auto kReconstructNarrow = MakeReconstructTable(false, std::make_index_sequence<32>());
constexpr auto kReconstructWide = MakeReconstructTable(true, std::make_index_sequence<32>());

}  // namespace

// count excludes the order warm-up samples at the front of samples. An order outside 1 to 32
// leaves the samples unchanged.
void QVFLACReconstructLPC_Scalar(sint32* samples, uint32 count, const sint32* coefs, int shift, int order, bool wide) {
    if (order >= 1 && order <= 32)
        (wide ? kReconstructWide : kReconstructNarrow)[order - 1](samples, count, coefs, shift);
}

// Fills samples with one channel's block. The type picks the parser: 0 constant, 1 verbatim, 8 to
// 12 fixed with order 0 to 4, 32 to 63 LPC with order 1 to 32. The gaps are rejected first, so the
// subtractions below cannot give an order out of range.
void QVAudioReaderFLAC::ParseSubFrame(BitReader& br, std::span<sint32> samples, uint32 sampleBits) {
    if (ReadBits(br, 1))
        throw QVFLACDecodeException("An invalid subframe header was encountered.");
    const uint32 type = ReadBits(br, 6);
    if ((type >= 2 && type <= 7) || (type >= 13 && type <= 31))
        throw QVFLACDecodeException("An invalid subframe type was encountered.");

    uint32 wasted = 0;
    if (ReadBits(br, 1)) {
        // Counted one bit at a time, stopping as soon as the count can no longer be valid.
        wasted = 1;
        // The bits 0, 0, 1 after the flag give wasted = 3. Stopping at sampleBits keeps at least
        // one bit of width for the reads that follow.
        while (!ReadBits(br, 1)) {
            if (++wasted >= sampleBits)
                break;
        }
        if (wasted >= sampleBits)
            throw QVFLACDecodeException("An invalid wasted bit count was encountered.");
    }
    const uint32 w = sampleBits - wasted;
    const uint32 n = (uint32)samples.size();

    if (type == 0) {
        const sint32 v = ReadSigned(br, w);
        for (uint32 i = 0; i < n; ++i)
            samples[i] = v;
    } else if (type == 1) {
        for (uint32 i = 0; i < n; ++i)
            samples[i] = ReadSigned(br, w);
    } else if (type <= 12) {
        ParseFixedSubFrame(br, samples, w, type - 8);
    } else {
        ParseLPCSubFrame(br, samples, w, type - 31);
    }

    // The parsers work at the reduced width, so the dropped low zero bits are restored last, after
    // prediction. With 3 wasted bits, a decoded 5 becomes 40. The unsigned shift keeps negative
    // samples well defined.
    if (wasted)
        for (uint32 i = 0; i < n; ++i)
            samples[i] = (sint32)((uint32)samples[i] << wasted);
}

void QVAudioReaderFLAC::ParseFixedSubFrame(BitReader& br, std::span<sint32> samples, uint32 width, uint32 order) {
    const uint32 n = (uint32)samples.size();
    if (n < order)
        throw QVFLACDecodeException("A subframe has a fixed predictor with a higher order than the block size.");
    for (uint32 i = 0; i < order; ++i)
        samples[i] = ReadSigned(br, width);
    ParseResiduals(br, samples, order);

    // Unsigned arithmetic makes overflow from bad data wrap instead of being undefined. Each loop
    // runs forward because it reads samples it has just restored. Order 0 needs no step, as the
    // residuals are the samples.
    uint32* s = (uint32*)samples.data();
    switch (order) {
        case 1:
            for (uint32 i = 1; i < n; ++i)
                s[i] += s[i - 1];
            break;
        case 2:
            for (uint32 i = 2; i < n; ++i)
                s[i] += 2 * s[i - 1] - s[i - 2];
            break;
        case 3:
            for (uint32 i = 3; i < n; ++i)
                s[i] += 3 * s[i - 1] - 3 * s[i - 2] + s[i - 3];
            break;
        case 4:
            for (uint32 i = 4; i < n; ++i)
                s[i] += 4 * s[i - 1] - 6 * s[i - 2] + 4 * s[i - 3] - s[i - 4];
            break;
        default:
            break;
    }
}

void QVAudioReaderFLAC::ParseLPCSubFrame(BitReader& br, std::span<sint32> samples, uint32 width, uint32 order) {
    const uint32 n = (uint32)samples.size();
    if (n < order)
        throw QVFLACDecodeException("A subframe has an LPC predictor with a higher order than the block size.");
    for (uint32 i = 0; i < order; ++i)
        samples[i] = ReadSigned(br, width);

    const uint32 precisionField = ReadBits(br, 4);
    if (precisionField == 15)
        throw QVFLACDecodeException("Invalid QLP coefficient precision specified in LPC-encoded frame.");
    const uint32 precision = precisionField + 1;
    const sint32 shift = ReadSigned(br, 5);
    if (shift < 0)
        throw QVFLACDecodeException("Invalid QLP quantization shift: negative shift not supported.");

    alignas(16) sint32 coefs[32] = {};
    uint32 magnitude = 0;
    for (uint32 k = 1; k <= order; ++k) {
        const sint32 c = ReadSigned(br, precision);
        // The stream gives the coefficient for the most recent sample first. Storing in reverse
        // lets coefs[j] pair with samples[i + j], oldest first, as the reconstruction loops
        // expect.
        coefs[order - k] = c;
        magnitude += (uint32)(c < 0 ? -c : c);
    }

    ParseResiduals(br, samples, order);

    // 32 bits hold every sum only while sum |c| * 2^(w - 1) stays below 2^31: at exactly
    // 2^(32 - w) a sum of -2^31 samples times negative coefficients reaches +2^31.
    const bool narrow = (uint64)magnitude < (1ull << (32 - width));
#if defined(__x86_64__) || defined(__i386__)
    const bool ssse3 = (g_lCPUExtensionsEnabled & kKQCPUExtSSSE3) != 0;
    // The vector kernels take orders 2 to 16 under limits on width and coefficient sum; other
    // cases use the scalar loops. At width 16, narrow requires a coefficient sum below 65,536.
    if (order >= 2 && order <= 16) {
        if (narrow && width <= 16) {
            (ssse3 ? QVFLACReconstructLPC_Narrow_SSSE3 : QVFLACReconstructLPC_Narrow_SSE2)(samples.data(), n - order,
                                                                                          coefs, shift, (int)order);
            return;
        }
        if (!narrow && ssse3 && width <= 24 && magnitude <= (1u << 19)) {
            QVFLACReconstructLPC_Medium_SSSE3(samples.data(), n - order, coefs, shift, (int)order);
            return;
        }
    }
#endif
    QVFLACReconstructLPC_Scalar(samples.data(), n - order, coefs, shift, (int)order, !narrow);
}

void QVAudioReaderFLAC::ParseResiduals(BitReader& br, std::span<sint32> samples, uint32 order) {
    const uint32 method = ReadBits(br, 2);
    if (method & 2)
        throw QVFLACDecodeException("Invalid residual coding method specified in subframe.");
    const uint32 paramBits = method ? 5 : 4;
    const uint32 escape = method ? 31 : 15;
    const uint32 partitionOrder = ReadBits(br, 4);
    const uint32 n = (uint32)samples.size();
    const uint32 len = n >> partitionOrder;
    // The partitions must divide the block exactly, and the first must cover the warm-up samples,
    // or len - order would wrap below. With n = 4,096, order 8 and partition order 3, the counts
    // are 504 and then seven times 512, which fills samples exactly.
    if (len < order || (len << partitionOrder) != n)
        throw QVFLACDecodeException("Invalid residual partition size specified for block size.");

    const auto& rice = (g_lCPUExtensionsEnabled & kKQCPUExtLZCNT) ? kRiceLZCNT : kRiceBSR;
    sint32* dst = samples.data() + order;
    for (uint32 part = 0; part < (1u << partitionOrder); ++part) {
        const uint32 count = part ? len : len - order;
        const uint32 k = ReadBits(br, paramBits);
        // An escaped partition stores plain signed values of e bits. Zero bits means all residuals
        // are zero and is handled apart, since the readers cannot take n = 0.
        if (k == escape) {
            const uint32 e = ReadBits(br, 5);
            if (e == 0)
                memset(dst, 0, count * sizeof(sint32));
            else if (e <= 24)
                for (uint32 i = 0; i < count; ++i)
                    dst[i] = ReadSigned(br, e);
            else
                for (uint32 i = 0; i < count; ++i)
                    dst[i] = ReadSigned64(br, e);
        } else {
            rice[k](br, dst, count);
        }
        dst += count;
    }
}

#undef QV_FLAC_INLINE

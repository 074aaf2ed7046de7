// ANTIC's playfield decode: fetched screen and font bytes become one byte per display cycle
// (two colour clocks), handed to GTIA as the beam needs them. Lores bytes hold two one-hot
// playfield codes (high nibble first: 0 background, 1 PF0, 2 PF1, 4 PF2, 8 PF3); hires bytes
// the cycle's four hires bits.
//
// Output for fetch cycle c lands at display cycle c + 6 (character modes) or c + 4.
#include <chips/video/antic.h>

#include <base/cpufeatures.h>
#include <chips/video/anticmodes.h>
#include <chips/video/gtia.h>

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace {

// Two 2-bit pixels to one byte of two playfield codes: 00 BAK, 01 PF0, 10 PF1, 11 PF2.
constexpr uint8 Expand160(uint32 pair, uint8 code3) {
    // The upper pixel of the pair goes to the high nibble, so it is displayed first. For pair 1001
    // the codes are 2 and 1, giving 0x21. Only code 11 depends on code3.
    const uint8 codes[4] = {0, 1, 2, code3};
    return (uint8)((codes[(pair >> 2) & 3] << 4) | codes[pair & 3]);
}

// Built at compile time and indexed by one nibble of font or screen data, so a fetched byte takes
// two lookups, high nibble first.
struct DecodeTables {
    uint8 mExpand160[16];
    uint8 mExpand160Alt[16];      // 11 is PF3 (inverse characters of modes 4 and 5)
    // The second index is the font nibble and the last one the output byte. Colour n sets bit n of
    // the playfield code, so colours 0 to 3 become PF0 to PF3.
    uint8 mExpandMode6[4][16][2]; // four 1-bit pixels of one colour clock, colour by code bits
    uint8 mExpandMode8[16][4];    // two 2-bit pixels of four colour clocks
    uint8 mExpandMode9[16][4];    // four 1-bit pixels of two colour clocks
    uint8 mExpandModeA[16][2];    // two 2-bit pixels of two colour clocks
    uint8 mExpandModeB[16][2];    // four 1-bit pixels of one colour clock

    constexpr DecodeTables() : mExpand160(), mExpand160Alt(), mExpandMode6(), mExpandMode8(), mExpandMode9(),
                               mExpandModeA(), mExpandModeB() {
        // The same code in both nibbles makes a pixel that fills a whole display cycle.
        constexpr uint8 kWide[4] = {0x00, 0x11, 0x22, 0x44};
        for (uint32 i = 0; i < 16; ++i) {
            mExpand160[i] = Expand160(i, 4);
            mExpand160Alt[i] = Expand160(i, 8);
            for (uint32 colour = 0; colour < 4; ++colour) {
                const uint8 m = (uint8)(1 << colour);
                mExpandMode6[colour][i][0] = (uint8)(((i & 8) ? m << 4 : 0) | ((i & 4) ? m : 0));
                mExpandMode6[colour][i][1] = (uint8)(((i & 2) ? m << 4 : 0) | ((i & 1) ? m : 0));
            }
            // For i = 0110 the pixels are 01 and 10, so the four bytes are 0x11, 0x11, 0x22, 0x22.
            mExpandMode8[i][0] = mExpandMode8[i][1] = kWide[i >> 2];
            mExpandMode8[i][2] = mExpandMode8[i][3] = kWide[i & 3];
            for (uint32 k = 0; k < 4; ++k)
                mExpandMode9[i][k] = (i & (8 >> k)) ? 0x11 : 0x00;
            mExpandModeA[i][0] = kWide[i >> 2];
            mExpandModeA[i][1] = kWide[i & 3];
            mExpandModeB[i][0] = (uint8)(((i & 8) ? 0x10 : 0) | ((i & 4) ? 0x01 : 0));
            mExpandModeB[i][1] = (uint8)(((i & 2) ? 0x10 : 0) | ((i & 1) ? 0x01 : 0));
        }
    }
};

constexpr DecodeTables kTables;

// Abnormal decode outputs by the shifter's top bits.
constexpr uint8 kExpandModeAb8[4] = {0x00, 0x11, 0x22, 0x44};
// Indexed by two 1-bit pixels, the left one in the high nibble. A set bit gives PF0 and a clear
// one background.
constexpr uint8 kExpandModeAbB[4] = {0x00, 0x01, 0x10, 0x11};

// Whether a mode 3 character shows font data on a row: ordinary characters on rows 0..7,
// lowercase ones (bits 5 and 6 set) on rows 2..9, their top two font rows as descenders.
inline bool Mode3Shows(uint8 code, uint32 row) {
    // The two conditions combine as exclusive or. An ordinary code on row 8 makes both true and is
    // blank; on row 5 only the second holds and it shows. A lowercase code fails the first on any
    // row, so only row >= 2 decides. Rows 10 to 15 show for both kinds.
    return (((code & 0x60) != 0x60) && (row & 6) == 0) != (row >= 2);
}

inline uint32 NextDecodeOffset(uint32 offset) {
    // Positions run 0 to 62, a cycle of 63. Those from 48 up lie beyond the line's data, and the
    // abnormal decoders read them as 0xFF.
    return offset >= 62 ? 0 : offset + 1;
}

}  // namespace

// The reference form of the mode 2 decode. The three pointers belong to the character at cycle
// first, and the return value is the cycle after the last character written. Characters are not
// split, so it can pass end by one: first 10 and end 13 decode two characters and return 14.
uint32 QVAnticDecodeMode2(uint8* dst, const uint8* data, const uint8* chars, uint32 first, uint32 end,
                          uint8 inverseMask, uint8 blankMask) {
    uint32 c = first;
    for (uint32 i = 0; c < end; ++i, c += 2) {
        const uint8 o = data[i];
        uint8 v = chars[i];
        // Bit 7 of the screen code selects blanking, then inversion. In that order a blanked
        // character still turns solid if the inverse mask is 0xFF.
        if (o & 0x80)
            v = (uint8)((v & blankMask) ^ inverseMask);
        dst[2 * i] = v >> 4;
        dst[2 * i + 1] = v & 15;
    }
    return c;
}

#if defined(__SSE2__)
namespace {

// The SSE2 form's body, also inlined into the decode of the hand-off.
__attribute__((always_inline)) inline uint32 QVAnticDecodeMode2Vector(uint8* dst, const uint8* data,
                                                                      const uint8* chars, uint32 first,
                                                                      uint32 end, uint8 inverseMask,
                                                                      uint8 blankMask) {
    // The count below is an unsigned subtraction, which would wrap for an empty range.
    if (end <= first)
        return first;
    // Rounds a half character up, as the scalar loop does: 3 cycles make 2 characters.
    const uint32 bytes = (end - first + 1) >> 1;
    const __m128i inverse = _mm_set1_epi8((char)inverseMask);
    const __m128i blank = _mm_set1_epi8((char)blankMask);
    const __m128i nibble = _mm_set1_epi8(0x0F);
    // The shown font byte of each of 16 characters, split into its high and low nibbles.
    const auto decode = [&](uint32 i, __m128i& hi, __m128i& lo) __attribute__((always_inline)) {
        // Both loads take 16 bytes even when fewer characters remain, so the source buffers must
        // be readable that far.
        const __m128i o = _mm_loadu_si128((const __m128i*)(data + i));
        const __m128i ch = _mm_loadu_si128((const __m128i*)(chars + i));
        // As a signed byte, a code with bit 7 set is negative, so this gives 0xFF for inverse
        // characters and 0 for the others.
        const __m128i inverted = _mm_cmplt_epi8(o, _mm_setzero_si128());
        const __m128i alt = _mm_xor_si128(_mm_and_si128(ch, blank), inverse);
        const __m128i v = _mm_or_si128(_mm_andnot_si128(inverted, ch), _mm_and_si128(inverted, alt));
        // SSE2 has no byte shift. The 16-bit shift pulls bits of the neighbouring byte into the
        // upper nibble, and the mask removes them.
        hi = _mm_and_si128(_mm_srli_epi16(v, 4), nibble);
        lo = _mm_and_si128(v, nibble);
    };
    uint32 i = 0;
    __m128i hi, lo;
    for (; i + 16 <= bytes; i += 16) {
        decode(i, hi, lo);
        // Interleaving puts a character's high nibble before its low one, giving the scalar form's
        // byte order.
        _mm_storeu_si128((__m128i*)(dst + 2 * i), _mm_unpacklo_epi8(hi, lo));
        _mm_storeu_si128((__m128i*)(dst + 2 * i + 16), _mm_unpackhi_epi8(hi, lo));
    }
    if (i < bytes) {
        // The last 1..15 characters; the bytes of their last 16-byte group beyond the end are 0.
        const uint32 left = bytes - i;
        // Lanes past the last character are computed from whatever the buffers hold there, which
        // is why the result is masked before it is stored.
        decode(i, hi, lo);
        const __m128i lanes = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
        // Two output bytes per character. With 5 left, count is 10: lanes 0 to 9 keep their values
        // and 10 to 15 become 0.
        const __m128i count = _mm_set1_epi8((char)(2 * left));
        _mm_storeu_si128((__m128i*)(dst + 2 * i), _mm_and_si128(_mm_unpacklo_epi8(hi, lo), _mm_cmplt_epi8(lanes, count)));
        // Eight characters fill the first 16 bytes, so the second group is stored only from the
        // ninth on. The destination needs room to the end of the last group stored, and anything
        // there beyond the returned cycle is overwritten with 0.
        if (left > 8) {
            const __m128i upper = _mm_add_epi8(lanes, _mm_set1_epi8(16));
            _mm_storeu_si128((__m128i*)(dst + 2 * i + 16),
                             _mm_and_si128(_mm_unpackhi_epi8(hi, lo), _mm_cmplt_epi8(upper, count)));
        }
    }
    return first + 2 * bytes;
}

}  // namespace
#endif

// A callable entry with the same return value as the scalar form. When built without SSE2 it is
// the scalar form, which writes nothing after the last character.
uint32 QVAnticDecodeMode2_SSE2(uint8* dst, const uint8* data, const uint8* chars, uint32 first, uint32 end,
                               uint8 inverseMask, uint8 blankMask) {
#if defined(__SSE2__)
    return QVAnticDecodeMode2Vector(dst, data, chars, first, end, inverseMask, blankMask);
#else
    return QVAnticDecodeMode2(dst, data, chars, first, end, inverseMask, blankMask);
#endif
}

#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
namespace {

// The AVX2 form's constants, one load each (made from immediates they take three steps each).
struct alignas(32) QVAnticDecodeWideBytes {
    // At offset 0, with mLanes at 32 and its upper half at 64. The aligned loads depend on these
    // offsets and on the struct's own 32-byte alignment.
    uint8 mNibble[32];
    uint8 mLanes[64];  // 0..63

    constexpr QVAnticDecodeWideBytes() : mNibble(), mLanes() {
        for (int i = 0; i < 32; ++i)
            mNibble[i] = 0x0F;
        for (int i = 0; i < 64; ++i)
            mLanes[i] = (uint8)i;
    }
};
constexpr QVAnticDecodeWideBytes kQVAnticDecodeWideBytes;

// Their address, hidden: the compiler would make the bytes from immediates again.
inline const QVAnticDecodeWideBytes* QVAnticDecodeWideBytesAddress() {
    const QVAnticDecodeWideBytes* p = &kQVAnticDecodeWideBytes;
    // The empty statement claims to modify p, so the compiler can no longer tell which constants
    // it points to and has to load them.
    __asm__("" : "+r"(p));
    return p;
}

// The high and low nibbles of the shown font bytes of 32 characters, quadwords 0, 2, 1, 3: each
// lane's low half then unpacks to 16 characters in order.
__attribute__((target("avx2"), always_inline)) inline void QVAnticDecodeMode2Step32(
    const uint8* data, const uint8* chars, __m256i inverse, __m256i blank, __m256i nibble, __m256i& hi,
    __m256i& lo) {
    const __m256i o = _mm256_loadu_si256((const __m256i*)data);
    const __m256i ch = _mm256_loadu_si256((const __m256i*)chars);
    // AVX2 offers only a greater-than compare for bytes, so the sign test is written as 0 > o.
    const __m256i inverted = _mm256_cmpgt_epi8(_mm256_setzero_si256(), o);
    const __m256i alt = _mm256_xor_si256(_mm256_and_si256(ch, blank), inverse);
    // The AVX2 unpacks work within 128-bit lanes. Moving the quadwords to 0, 2, 1, 3 first puts
    // characters 0-15 in the low halves and 16-31 in the high halves, so unpacklo yields the first
    // 32 output bytes and unpackhi the next 32.
    const __m256i v = _mm256_permute4x64_epi64(_mm256_blendv_epi8(ch, alt, inverted), 0xD8);
    hi = _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble);
    lo = _mm256_and_si256(v, nibble);
}

}  // namespace

__attribute__((target("avx2"))) uint32 QVAnticDecodeMode2_AVX2(uint8* dst, const uint8* data, const uint8* chars,
                                                               uint32 first, uint32 end, uint8 inverseMask,
                                                               uint8 blankMask) {
    if (end <= first)
        return first;
    const uint32 bytes = (end - first + 1) >> 1;
    const QVAnticDecodeWideBytes* const k = QVAnticDecodeWideBytesAddress();
    const __m256i inverse = _mm256_set1_epi8((char)inverseMask);
    const __m256i blank = _mm256_set1_epi8((char)blankMask);
    const __m256i nibble = _mm256_load_si256((const __m256i*)k->mNibble);
    uint32 i = 0;
    __m256i hi, lo;
    // Two overlapping steps replace one full step and a masked tail. Character 8 starts at output
    // byte 16, hence the second pair of stores at dst + 16 and dst + 48, ending exactly at byte
    // 80.
    if (bytes == 40) {
        // A whole line of the normal width: characters 0-31 and 8-39, the second group's first
        // half written again with the same bytes (80 bytes, as the groups below would write).
        QVAnticDecodeMode2Step32(data, chars, inverse, blank, nibble, hi, lo);
        _mm256_storeu_si256((__m256i*)dst, _mm256_unpacklo_epi8(hi, lo));
        _mm256_storeu_si256((__m256i*)(dst + 32), _mm256_unpackhi_epi8(hi, lo));
        QVAnticDecodeMode2Step32(data + 8, chars + 8, inverse, blank, nibble, hi, lo);
        _mm256_storeu_si256((__m256i*)(dst + 16), _mm256_unpacklo_epi8(hi, lo));
        _mm256_storeu_si256((__m256i*)(dst + 48), _mm256_unpackhi_epi8(hi, lo));
        return first + 80;
    }
    for (; i + 32 <= bytes; i += 32) {
        QVAnticDecodeMode2Step32(data + i, chars + i, inverse, blank, nibble, hi, lo);
        _mm256_storeu_si256((__m256i*)(dst + 2 * i), _mm256_unpacklo_epi8(hi, lo));
        _mm256_storeu_si256((__m256i*)(dst + 2 * i + 32), _mm256_unpackhi_epi8(hi, lo));
    }
    if (i < bytes) {
        // The last 1..31 characters in 16-byte groups, as the SSE2 form: the bytes of the last
        // group beyond the end are 0, the groups after it are not written.
        const uint32 left = bytes - i;
        // Reads 32 bytes from both sources whatever is left, so they must be readable beyond the
        // last character.
        QVAnticDecodeMode2Step32(data + i, chars + i, inverse, blank, nibble, hi, lo);
        const __m256i lanes = _mm256_load_si256((const __m256i*)k->mLanes);
        // At most 62, so it stays positive in the signed byte compares below.
        const __m256i count = _mm256_set1_epi8((char)(2 * left));
        const __m256i first32 = _mm256_and_si256(_mm256_unpacklo_epi8(hi, lo), _mm256_cmpgt_epi8(count, lanes));
        // The size of the stores follows the 16-byte groups in use: up to 8 characters write 16
        // bytes, up to 16 write 32, up to 24 write 48, and more write 64. With 20 left, count is
        // 40, so 48 bytes are written and the last 8 are 0.
        if (left <= 8) {
            _mm_storeu_si128((__m128i*)(dst + 2 * i), _mm256_castsi256_si128(first32));
        } else {
            _mm256_storeu_si256((__m256i*)(dst + 2 * i), first32);
            if (left > 16) {
                const __m256i upper = _mm256_load_si256((const __m256i*)(k->mLanes + 32));
                const __m256i second32 =
                    _mm256_and_si256(_mm256_unpackhi_epi8(hi, lo), _mm256_cmpgt_epi8(count, upper));
                if (left <= 24)
                    _mm_storeu_si128((__m128i*)(dst + 2 * i + 32), _mm256_castsi256_si128(second32));
                else
                    _mm256_storeu_si256((__m256i*)(dst + 2 * i + 32), second32);
            }
        }
    }
    return first + 2 * bytes;
}
#else
__attribute__((hot)) uint32 QVAnticDecodeMode2_AVX2(uint8* dst, const uint8* data, const uint8* chars, uint32 first, uint32 end,
                               uint8 inverseMask, uint8 blankMask) {
    return QVAnticDecodeMode2_SSE2(dst, data, chars, first, end, inverseMask, blankMask);
}
#endif

// ---- decode -------------------------------------------------------------------------------------

// Inlined into the hand-off to GTIA, its only other caller; the common mode 2 line goes straight
// to its vector decode.
__attribute__((always_inline)) inline void QVAnticEmulator::DecodeTo(int offset) {
    const uint32 mode = mDLControl & 15;
    // Character output lands two cycles later than bitmap output, so the target is two lower and
    // both kinds are decoded up to display cycle mX + offset + 3.
    sint32 target = (sint32)mX + offset - (mode < 8 ? 2 : 0);
    if (target > (sint32)mPFDMAVEnd)
        target = (sint32)mPFDMAVEnd;
    // Tested while still signed: early in a line the target can be negative, and as unsigned it
    // would look like a huge cycle.
    if (target <= 0)
        return;
    const uint32 t = (uint32)target;

    uint32 c = mPFDecodeCounter;
    // Decoding has not reached the fetch window yet. Without an abnormal DMA pattern the cycles
    // before it are skipped; with one they are run to keep the shifter and its offset in step. An
    // empty window leaves nothing to decode.
    if (c < mPFDMAStart) {
        if (mPFDMAEnd <= mPFDMAStart)
            return;
        if (!mPFAbnormalDMAPattern) {
            c = mPFDMAStart;
        } else {
            DecodePreWindow(c, t);
            c = mPFDecodeCounter;
        }
    }

    if (c >= t)
        return;

    // Tested before the mode, because the fast mode 2 paths and DecodeNormal assume one byte per
    // regular fetch slot. Rows 8 and 9 of mode 2 go to DecodeNormal, since there the screen code
    // decides whether font data shows.
    if (mPFAbnormalDecodePattern) {
        DecodeAbnormal(c, t);
    } else if (mode == 2 && (mRowCounter & 14) != 8) {
        // Two cycles per character. The mode 2 decoders return whole characters, so a resumed line
        // keeps c on a character boundary relative to the window start.
        const uint32 index = (c - mPFDMAStart) >> 1;
#if defined(__SSE2__)
        constexpr long kWide = kKQCPUExtAVX | kKQCPUExtAVX2;
        // Both flags must be set, not just one of them.
        if ((g_lCPUExtensionsEnabled & kWide) == kWide) {
            // The returned cycle is stored rather than t, as it can be one past t when the target
            // falls within a character.
            mPFDecodeCounter = QVAnticDecodeMode2_AVX2(mPFDecodeBuffer + c + 6, mPFDataBuffer + index,
                                                       mPFCharBuffer + index, c, t, mInverseMask, mBlankMask);
            return;
        }
        if (SSE2_enabled) {
            mPFDecodeCounter = QVAnticDecodeMode2Vector(mPFDecodeBuffer + c + 6, mPFDataBuffer + index,
                                                        mPFCharBuffer + index, c, t, mInverseMask, mBlankMask);
            return;
        }
#endif
        mPFDecodeCounter = QVAnticDecodeMode2(mPFDecodeBuffer + c + 6, mPFDataBuffer + index, mPFCharBuffer + index,
                                              c, t, mInverseMask, mBlankMask);
    } else {
        DecodeNormal(c, t);
    }
}

void QVAnticEmulator::Decode(int offset) { DecodeTo(offset); }

// Runs the cycles from c to the window start or t, whichever comes first, and changes only decoder
// state: the shifter, the data offset and the counter. DecodeAbnormal continues from these values.
void QVAnticEmulator::DecodePreWindow(uint32 c, uint32 t) {
    // Abnormal DMA from the previous line: the shifter keeps loading on the old fetch clock
    // before the window opens, without output.
    const uint32 mode = mDLControl & 15;
    const uint32 rate = kQVAnticModes[mode].mRate;
    const uint8 a = mPFAbnormalDMAPattern;
    const uint32 start = mPFDMAStart;
    const uint32 stop = std::min(start, t);
    uint8 shifter = mPFAbnormalDecodeShifter;

    for (; c < stop; ++c) {
        // Modes 8 and 9 shift only on cycles whose parity matches a set pattern bit. With a = 0x04
        // an even c shifts by 2 and an odd c not at all.
        uint32 step = rate == 3 ? 4 : 2;
        if (mode == 8 || mode == 9)
            step = ((a >> (c & 1)) & 0x55) ? 2 : 0;
        shifter = (uint8)(shifter << step);
        // The phase tested is that of c - 2, so at cycle 10 it is bit 0. A load replaces the
        // shifted contents, and offsets 48 to 62 load 0xFF.
        if (a & (1 << ((c + 6) & 7)))
            shifter = mPFDecodeOffset - 48 < 16 ? 0xFF : mPFDataBuffer[mPFDecodeOffset];
        if (c >= 5) {
            // The offset moves two cycles ahead of the load that uses it, so this tests the load
            // phase of c + 2. Once c + 2 reaches the window, the current line's decode pattern
            // applies, counted from the window start.
            const bool advance = c + 2 < start ? ((a >> (c & 7)) & 1) != 0
                                               : ((mPFAbnormalDecodePattern >> ((c + 2 - start) & 7)) & 1) != 0;
            if (advance)
                mPFDecodeOffset = NextDecodeOffset(mPFDecodeOffset);
        }
    }

    // Taken only by the call that reaches the window. Adding 62 modulo 63 steps the offset back by
    // one: 5 becomes 4 and 0 becomes 62.
    if (start <= t)
        mPFDecodeOffset = (mPFDecodeOffset + 62) % 63;
    mPFAbnormalDecodeShifter = shifter;
    // (The counter may go back here, below output already decoded on the line.)
    mPFDecodeWrittenTo |= mPFDecodeCounter;
    // Must follow the line above, which still needs the old counter. The OR there is never smaller
    // than either operand, so it stays an upper bound.
    mPFDecodeCounter = stop;
}

// Decodes whole bytes of a regular fetch line, starting at c, which must lie a whole number of
// steps after the window start.
void QVAnticEmulator::DecodeNormal(uint32 c, uint32 t) {
    const uint32 mode = mDLControl & 15;
    const uint32 start = mPFDMAStart;
    const uint32 row = mRowCounter;
    uint8* out = mPFDecodeBuffer + c + (mode < 8 ? 6 : 4);

    // Log2 of the cycles one byte covers: 8 in modes 8 and 9, 4 at rate 2, otherwise 2. The same
    // step advances the output, since a cycle makes one byte.
    const uint32 shift = mode >= 8 && mode <= 9 ? 3 : kQVAnticModes[mode].mRate == 2 ? 2 : 1;
    const uint32 step = 1u << shift;

    for (; c < t; c += step, out += step) {
        // The mask keeps the index within 0 to 127. In mode 8, for example, cycle start + 16 reads
        // byte 2.
        const uint32 index = ((c - start) >> shift) & 127;
        const uint8 o = mPFDataBuffer[index];
        const uint8 ch = mPFCharBuffer[index];
        switch (mode) {
            case 2:
            case 3: {
                const bool inverse = (o & 0x80) != 0;
                bool shows;
                if (mode == 2)
                    shows = (row & 14) != 8 || (o & 0x60) == 0x60;
                else
                    shows = Mode3Shows(o, row);
                // Inversion comes after blanking, so an inverse character still shows its inverted
                // background on rows without font data.
                uint8 v = shows ? (inverse ? (uint8)(ch & mBlankMask) : ch) : 0;
                if (inverse)
                    v ^= mInverseMask;
                out[0] = v >> 4;
                out[1] = v & 15;
                break;
            }
            case 4:
            case 5: {
                const uint8* table = (o & 0x80) ? kTables.mExpand160Alt : kTables.mExpand160;
                out[0] = table[ch >> 4];
                out[1] = table[ch & 15];
                break;
            }
            case 6:
            case 7:
                // The top two bits of the screen code choose the colour. The font byte covers four
                // cycles, two per nibble.
                memcpy(out, kTables.mExpandMode6[o >> 6][ch >> 4], 2);
                memcpy(out + 2, kTables.mExpandMode6[o >> 6][ch & 15], 2);
                break;
            case 8:
                memcpy(out, kTables.mExpandMode8[o >> 4], 4);
                memcpy(out + 4, kTables.mExpandMode8[o & 15], 4);
                break;
            case 9:
                memcpy(out, kTables.mExpandMode9[o >> 4], 4);
                memcpy(out + 4, kTables.mExpandMode9[o & 15], 4);
                break;
            case 10:
                memcpy(out, kTables.mExpandModeA[o >> 4], 2);
                memcpy(out + 2, kTables.mExpandModeA[o & 15], 2);
                break;
            case 11:
            case 12:
                memcpy(out, kTables.mExpandModeB[o >> 4], 2);
                memcpy(out + 2, kTables.mExpandModeB[o & 15], 2);
                break;
            case 13:
            case 14:
                out[0] = kTables.mExpand160[o >> 4];
                out[1] = kTables.mExpand160[o & 15];
                break;
            default:  // F
                out[0] = o >> 4;
                out[1] = o & 15;
                break;
        }
    }
    // Can be past t by up to a step less one: in mode 8 a target of start + 3 leaves start + 8.
    // The next call then begins on a byte boundary and decodes nothing twice.
    mPFDecodeCounter = c;
}

void QVAnticEmulator::DecodeAbnormal(uint32 c, uint32 t) {
    // DMA that ran outside its window feeds an 8-bit shift register on the abnormal fetch
    // clock; each cycle shows the register's top bits.
    const uint32 mode = mDLControl & 15;
    const uint32 rate = kQVAnticModes[mode].mRate;
    const uint32 start = mPFDMAStart;
    const uint32 row = mRowCounter;
    const uint8 d = mPFAbnormalDecodePattern;
    // Used near the end of the window, when the regular fetch phases no longer advance the offset
    // but the remaining ones do.
    const uint8 dAfterWindow = (uint8)(d & ~QVAnticPhaseMask(rate, 0));
    uint8* out = mPFDecodeBuffer + c + (mode < 8 ? 6 : 4);
    uint8 shifter = mPFAbnormalDecodeShifter;
    // A reference to the member, so the attribute of the last load survives between calls. Its
    // meaning depends on the mode: an inversion mask in 2 to 5, a colour number in 6 and 7.
    uint8& inv = mPFDMAAbnormalCharInv;

    // Font bytes have their own position, separate from mPFDecodeOffset. It moves by one per load
    // and wraps at 128.
    auto nextChar = [this] { return mPFCharBuffer[mPFDecodeCharOffset++ & 127]; };

    for (; c < t; ++c) {
        const uint32 p = (c - start) & 7;
        const uint32 pos = mPFDecodeOffset;
        const bool inWindow = pos < 48;
        const uint8 dataByte = inWindow || pos - 48 >= 16 ? mPFDataBuffer[pos & 127] : 0xFF;

        uint32 step;
        // Bits used up per cycle. Mode 8 shifts only on cycles of the same parity as a set pattern
        // bit.
        switch (mode) {
            case 6: case 7: case 10: case 11: case 12: step = 2; break;
            case 8: step = ((d >> (p & 1)) & 0x55) ? 2 : 0; break;
            case 9: step = 1; break;
            default: step = 4; break;
        }
        shifter = (uint8)(shifter << step);

        // A load follows the shift and overwrites its result, so the new byte's top bits appear in
        // this same cycle.
        if (d & (1 << p)) {
            switch (mode) {
                case 2: {
                    uint8 v;
                    // Outside the window inv keeps its last value, and the blank mask applies
                    // whatever the code.
                    if (inWindow) {
                        const bool inverse = (dataByte & 0x80) != 0;
                        inv = inverse ? mInverseMask : 0;
                        v = (uint8)(nextChar() & (inverse ? mBlankMask : 0xFF));
                    } else {
                        v = (uint8)(nextChar() & mBlankMask);
                    }
                    // nextChar has already run, so blank rows consume a font byte too and the
                    // position stays in step.
                    shifter = (row & 14) == 8 ? 0 : v;
                    break;
                }
                case 3: {
                    // Beyond the window the code counts as 0xFF, an inverse lowercase character,
                    // which is blank on rows 0 and 1.
                    const uint8 o = inWindow ? dataByte : 0xFF;
                    const bool inverse = (o & 0x80) != 0;
                    inv = inverse ? mInverseMask : 0;
                    const uint8 ch = nextChar();
                    shifter = Mode3Shows(o, row) ? (inverse ? (uint8)(ch & mBlankMask) : ch) : 0;
                    break;
                }
                case 4:
                case 5:
                    shifter = nextChar();
                    if (inWindow)
                        inv = (dataByte & 0x80) ? mInverseMask : 0;
                    break;
                case 6:
                case 7:
                    shifter = nextChar();
                    if (inWindow)
                        inv = dataByte >> 6;
                    break;
                default:
                    shifter = dataByte;
                    break;
            }
        }

        // As in DecodePreWindow, the offset moves two cycles before the load: a load at phase 0 is
        // prepared at phase 6.
        const uint8 advanceMask = c + 2 < mPFDMAVEnd ? d : dAfterWindow;
        if (advanceMask & (1 << ((p + 2) & 7)))
            mPFDecodeOffset = NextDecodeOffset(mPFDecodeOffset);

        switch (mode) {
            // Inversion is applied on output, not to the register, so zeros shifted in after the
            // last load are inverted as well. With inv at 0xFF an empty register shows 15.
            case 2:
            case 3:
                *out++ = (uint8)((shifter ^ inv) >> 4);
                break;
            case 4:
            case 5: {
                // Here inv only serves as a flag: a nonzero value selects the PF3 table.
                const uint8* table = inv ? kTables.mExpand160Alt : kTables.mExpand160;
                *out++ = table[(shifter >> 4) & 15];
                break;
            }
            // Entry 0 holds the nibble's upper two bits, the two pixels shown before the next
            // shift by 2. Masking inv keeps a value left by another mode within the four colours.
            case 6:
            case 7:
                *out++ = kTables.mExpandMode6[inv & 3][(shifter >> 4) & 15][0];
                break;
            case 8:
            case 10:
                *out++ = kExpandModeAb8[shifter >> 6];
                break;
            // A single bit is left, so the result is 0x00 or 0x11, a PF0 pixel filling the cycle.
            case 9:
                *out++ = kExpandModeAb8[shifter >> 7];
                break;
            case 11:
            case 12:
                *out++ = kExpandModeAbB[shifter >> 6];
                break;
            case 13:
            case 14:
                *out++ = kTables.mExpand160[shifter >> 4];
                break;
            default:
                *out++ = shifter >> 4;
                break;
        }
    }

    mPFAbnormalDecodeShifter = shifter;
    mPFDecodeCounter = t;
}

// ---- hand-off to GTIA -------------------------------------------------------------------------------

void QVAnticEmulator::SyncWithGTIAPending(int offset) {
    // Must come first: it fills the decode buffer beyond the last cycle handed over below.
    DecodeTo(offset);

    // Exclusive end, so cycle mX + offset itself is included. It stays signed because offset may
    // take it below zero.
    const sint32 end = (sint32)mX + offset + 1;
    // With no display range nothing is sent, but the counter still moves forward, never back.
    if (mPFDisplayEnd <= mPFDisplayStart) {
        if ((sint32)mPFDisplayCounter < end)
            mPFDisplayCounter = (uint32)end;
        return;
    }

    const uint32 s = std::max(mPFDisplayStart, mPFDisplayCounter);
    const sint32 e = std::min<sint32>(end, (sint32)mPFDisplayEnd);
    if ((sint32)s >= e)
        return;

    // Without a playfield width the cycles count as done, so a later width change does not send
    // them.
    if (!mPFWidth) {
        mPFDisplayCounter = (uint32)e;
        return;
    }

    mbPFPushed = true;
    const uint32 count = (uint32)e - s;
    // With DMA off the cycles are still pushed, as zeros, which is background in lores and no set
    // bits in hires.
    if (mbPFDMAActive) {
        const uint8* src = mPFDecodeBuffer + s;
        if (mbPFHiresMode) {
            // Hires positions count two per cycle, hence 2 * s. In the delayed case the previous
            // cycle's low two bits lead: 0011 followed by 1100 gives 1111. This reads the byte
            // before src, so s must be at least 1.
            if (!mbHScrollDelay) {
                mpGTIA->UpdatePlayfield320(2 * s, src, count);
            } else {
                // An odd HSCROL delays the playfield by one colour clock.
                for (uint32 i = 0; i < count; ++i)
                    mpGTIA->UpdatePlayfield320(2 * (s + i), (uint8)(((src[(int)i - 1] << 2) + (src[i] >> 2)) & 15));
            }
        } else {
            if (!mbHScrollDelay) {
                mpGTIA->UpdatePlayfield160(s, src, count);
            } else {
                // The previous cycle's low nibble moves to the front: 0x12 followed by 0x48 gives
                // 0x24.
                for (uint32 i = 0; i < count; ++i)
                    mpGTIA->UpdatePlayfield160(s + i, (uint8)((src[(int)i - 1] << 4) | (src[i] >> 4)));
            }
        }
    } else {
        for (uint32 i = 0; i < count; ++i) {
            if (mbPFHiresMode)
                mpGTIA->UpdatePlayfield320(2 * (s + i), 0);
            else
                mpGTIA->UpdatePlayfield160(s + i, 0);
        }
    }
    // The next call resumes here, so no cycle is sent twice.
    mPFDisplayCounter = (uint32)e;
}

/*
 * Hashes byte streams with SHA-256, and offers several interchangeable block functions that
 * advance the same eight-word state over whole 64-byte blocks. The engine takes input of any
 * length, carries an incomplete block from one Process call to the next, and hands full blocks to
 * the dispatcher, which picks a block function from the CPU feature flags. Finalize pads what is
 * left, compresses it and writes the state out big-endian. The block functions neither pad nor
 * count bytes, so callers must pass complete blocks, in message order.
 */
#include <base/sha256.h>

#include <base/cpufeatures.h>

#include <cstring>
#include <immintrin.h>

namespace nsQVChecksum {
// The 16-byte alignment is required: the vector and SHA paths read this table with aligned loads,
// at indexes that are multiples of four. The four words after the round constants are read as
// &K[64], so nothing may be inserted before them.
alignas(16) const uint32 K[68] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
    // pshufb mask that reverses the bytes of each 32-bit lane
    0x00010203, 0x04050607, 0x08090a0b, 0x0c0d0e0f,
};
}  // namespace nsQVChecksum

using nsQVChecksum::K;

namespace {

constexpr QVChecksumStateSHA256 kInitialState = {{
    0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19,
}};

// n must be 1 to 31; with 0 the left shift would be by 32, which is undefined.
inline uint32 Rotr(uint32 v, int n) { return (v >> n) | (v << (32 - n)); }

// Goes through memcpy so that p may have any alignment; the swap assumes a little-endian host.
inline uint32 LoadBE32(const uint8* p) {
    uint32 v;
    memcpy(&v, p, 4);
    return __builtin_bswap32(v);
}

inline void StoreBE32(uint8* p, uint32 v) {
    v = __builtin_bswap32(v);
    memcpy(p, &v, 4);
}

inline uint32 BigSigma0(uint32 a) { return Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22); }
inline uint32 BigSigma1(uint32 e) { return Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25); }
inline uint32 SmallSigma0(uint32 w) { return Rotr(w, 7) ^ Rotr(w, 18) ^ (w >> 3); }
inline uint32 SmallSigma1(uint32 w) { return Rotr(w, 17) ^ Rotr(w, 19) ^ (w >> 10); }
// Takes the bit of f where e is 1 and the bit of g where e is 0, without needing ~e. With e=1,
// f=0, g=1 it gives 1 ^ (1 & 1) = 0, the bit of f.
inline uint32 Ch(uint32 e, uint32 f, uint32 g) { return g ^ (e & (f ^ g)); }
inline uint32 Maj(uint32 a, uint32 b, uint32 c) { return (a & b) | (c & (a | b)); }

// One round with the working variables passed in rotated order instead of being shifted:
// only d and h change. kw is the round constant plus the schedule word.
[[gnu::always_inline]] inline void Round(uint32 a, uint32 b, uint32 c, uint32& d, uint32 e, uint32 f,
                                         uint32 g, uint32& h, uint32 kw) {
    const uint32 t1 = h + BigSigma1(e) + Ch(e, f, g) + kw;
    d += t1;
    // h now holds the new a, and d the new e. The next call therefore passes h first, which stands
    // in for shifting all eight variables.
    h = t1 + BigSigma0(a) + Maj(a, b, c);
}

// Eight rounds starting at round r; kw(i) supplies constant plus schedule word of round r + i.
template <class KW>
[[gnu::always_inline]] inline void EightRounds(uint32 (&v)[8], KW&& kw) {
    // After eight rotations each variable is back in its own slot, so v can go straight into the
    // next call. The kw calls must stay in ascending order: the scalar version computes its
    // schedule inside kw, and later words need earlier ones.
    uint32 &a = v[0], &b = v[1], &c = v[2], &d = v[3], &e = v[4], &f = v[5], &g = v[6], &h = v[7];
    Round(a, b, c, d, e, f, g, h, kw(0));
    Round(h, a, b, c, d, e, f, g, kw(1));
    Round(g, h, a, b, c, d, e, f, kw(2));
    Round(f, g, h, a, b, c, d, e, kw(3));
    Round(e, f, g, h, a, b, c, d, kw(4));
    Round(d, e, f, g, h, a, b, c, kw(5));
    Round(c, d, e, f, g, h, a, b, kw(6));
    Round(b, c, d, e, f, g, h, a, kw(7));
}

// ---- Vector message schedule (SSE2 only; instantiated for SSE2 and SSSE3) ----

template <int N>
[[gnu::always_inline]] inline __m128i RotrV(__m128i v) {
    return _mm_or_si128(_mm_srli_epi32(v, N), _mm_slli_epi32(v, 32 - N));
}

// SSE2 has no byte shuffle, so this swaps the bytes in each 16-bit half and then the halves of
// each lane: 01 02 03 04 becomes 02 01 04 03, then 04 03 02 01.
[[gnu::always_inline]] inline __m128i ByteSwapV(__m128i v) {
    v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xB1), 0xB1);
}

// Lanes 1..3 of lo followed by lane 0 of hi (palignr by 4 bytes).
[[gnu::always_inline]] inline __m128i Align4(__m128i hi, __m128i lo) {
    return _mm_or_si128(_mm_srli_si128(lo, 4), _mm_slli_si128(hi, 12));
}

[[gnu::always_inline]] inline __m128i SmallSigma0V(__m128i w) {
    return _mm_xor_si128(_mm_xor_si128(RotrV<7>(w), RotrV<18>(w)), _mm_srli_epi32(w, 3));
}

[[gnu::always_inline]] inline __m128i SmallSigma1V(__m128i w) {
    return _mm_xor_si128(_mm_xor_si128(RotrV<17>(w), RotrV<19>(w)), _mm_srli_epi32(w, 10));
}

// x0..x3 hold schedule words t..t+15; stores constant plus word for rounds t..t+3 into kw and
// moves the window on by four words (computing t+16..t+19 while rounds remain that need them).
[[gnu::always_inline]] inline void ScheduleStep(__m128i (&x)[4], uint32* kw, int t) {
    // Both addresses must be 16-byte aligned, so kw has to be aligned and t a multiple of four.
    _mm_store_si128(reinterpret_cast<__m128i*>(kw),
                    _mm_add_epi32(x[0], _mm_load_si128(reinterpret_cast<const __m128i*>(&K[t]))));
    __m128i next = x[0];
    // The call with t = 44 produces words 60 to 63, the last ones needed. From 48 on the window
    // only rotates.
    if (t < 48) {
        // x[0] already supplies W[t] to W[t+3], the terms 16 back. This aligned pair gives W[t+1]
        // to W[t+4], the terms 15 back, and the next one W[t+9] to W[t+12], the terms 7 back.
        next = _mm_add_epi32(next, SmallSigma0V(Align4(x[1], x[0])));
        next = _mm_add_epi32(next, Align4(x[3], x[2]));
        // W[t+16] and W[t+17] depend on W[t+14] and W[t+15]...
        next = _mm_add_epi32(next, _mm_move_epi64(SmallSigma1V(_mm_shuffle_epi32(x[3], 0xEE))));
        // ...and W[t+18], W[t+19] on the two words just finished.
        next = _mm_add_epi32(next, _mm_unpacklo_epi64(_mm_setzero_si128(),
                                                      SmallSigma1V(_mm_shuffle_epi32(next, 0x44))));
    }
    x[0] = x[1];
    x[1] = x[2];
    x[2] = x[3];
    x[3] = next;
}

[[gnu::always_inline]] inline void VectorCompress(QVChecksumStateSHA256& state, const uint8* p,
                                                  size_t blocks) {
    // Holds the inputs of eight rounds, filled in two aligned halves of four and used up before
    // the next pass overwrites them.
    alignas(16) uint32 kw[8];
    uint32 s[8];
    memcpy(s, state.mH, sizeof s);

    for (; blocks; --blocks, p += 64) {
        __m128i x[4];
        for (int i = 0; i < 4; ++i)
            x[i] = ByteSwapV(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i)));

        uint32 v[8];
        memcpy(v, s, sizeof v);
        for (int t = 0; t < 64; t += 8) {
            ScheduleStep(x, kw, t);
            ScheduleStep(x, kw + 4, t + 4);
            EightRounds(v, [&](int i) { return kw[i]; });
        }
        // Adds the chaining value from before the block to the result of its rounds; the sum is
        // the input of the next block.
        for (int i = 0; i < 8; ++i)
            s[i] += v[i];
    }

    memcpy(state.mH, s, sizeof s);
}

// ---- SHA instruction extension ----

#define QV_SHA_TARGET gnu::target("sha,ssse3,sse4.1")

// Rounds 4g..4g+3 for group g, with the message words of the last four groups in m[g & 3].
// Groups 0-3 arrive with m loaded; the schedule of later groups runs three groups ahead.
template <int G>
[[gnu::always_inline, QV_SHA_TARGET]] inline void ShaGroup(__m128i& abef, __m128i& cdgh, __m128i (&m)[4]) {
    __m128i msg = _mm_add_epi32(m[G & 3], _mm_load_si128(reinterpret_cast<const __m128i*>(&K[4 * G])));
    // Each instruction does two rounds using the low two lanes of msg and returns the new ABEF,
    // while the old ABEF serves as the new CDGH. So the two variables trade roles here and trade
    // back in the second call, after the shuffle has brought down the upper two words.
    cdgh = _mm_sha256rnds2_epu32(cdgh, abef, msg);
    // Completes the words of group G + 1, whose slot still holds group G - 3 with its msg1 step
    // applied two groups ago. The alignr adds the words 7 back and msg2 the terms 2 back. Group 14
    // completes group 15, the last.
    if constexpr (G >= 3 && G <= 14) {
        __m128i& nextGroup = m[(G + 1) & 3];
        nextGroup = _mm_add_epi32(nextGroup, _mm_alignr_epi8(m[G & 3], m[(G - 1) & 3], 4));
        nextGroup = _mm_sha256msg2_epu32(nextGroup, m[G & 3]);
    }
    msg = _mm_shuffle_epi32(msg, 0x0E);
    abef = _mm_sha256rnds2_epu32(abef, cdgh, msg);
    // Begins group G + 3 in the slot of group G - 1. This has to follow the alignr above, which
    // still reads that slot's unmodified words. It stops at 12 because that already begins group
    // 15.
    if constexpr (G >= 1 && G <= 12)
        m[(G - 1) & 3] = _mm_sha256msg1_epu32(m[(G - 1) & 3], m[G & 3]);
}

// The comma fold runs the groups strictly left to right, which the schedule carried in m depends
// on.
template <int... G>
[[gnu::always_inline, QV_SHA_TARGET]] inline void ShaAllGroups(__m128i& abef, __m128i& cdgh, __m128i (&m)[4]) {
    (ShaGroup<G>(abef, cdgh, m), ...);
}

}  // namespace

void QVChecksumUpdateSHA256_Reference(QVChecksumStateSHA256& state, const void* data, size_t blocks) {
    const uint8* p = static_cast<const uint8*>(data);

    for (; blocks; --blocks, p += 64) {
        uint32 w[64];
        for (int t = 0; t < 16; ++t)
            w[t] = LoadBE32(p + 4 * t);
        // Expands the 16 message words to 64 up front, the plain form of what the other versions
        // compute in a rolling window.
        for (int t = 16; t < 64; ++t)
            w[t] = SmallSigma1(w[t - 2]) + w[t - 7] + SmallSigma0(w[t - 15]) + w[t - 16];

        uint32 a = state.mH[0], b = state.mH[1], c = state.mH[2], d = state.mH[3];
        uint32 e = state.mH[4], f = state.mH[5], g = state.mH[6], h = state.mH[7];
        for (int t = 0; t < 64; ++t) {
            const uint32 t1 = h + BigSigma1(e) + Ch(e, f, g) + K[t] + w[t];
            const uint32 t2 = BigSigma0(a) + Maj(a, b, c);
            // The shift runs from h down to a so that each variable is copied before it is
            // overwritten; t1 and t2 were taken from the old values.
            h = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }

        state.mH[0] += a;
        state.mH[1] += b;
        state.mH[2] += c;
        state.mH[3] += d;
        state.mH[4] += e;
        state.mH[5] += f;
        state.mH[6] += g;
        state.mH[7] += h;
    }
}

void QVChecksumUpdateSHA256_Scalar(QVChecksumStateSHA256& state, const void* data, size_t blocks) {
    const uint8* p = static_cast<const uint8*>(data);
    uint32 s[8];
    memcpy(s, state.mH, sizeof s);

    for (; blocks; --blocks, p += 64) {
        // 16-word ring: schedule word t replaces word t - 16 in place.
        uint32 w[16];
        for (int t = 0; t < 16; ++t)
            w[t] = LoadBE32(p + 4 * t);

        uint32 v[8];
        memcpy(v, s, sizeof v);
        for (int t = 0; t < 16; t += 8)
            EightRounds(v, [&](int i) { return K[t + i] + w[t + i]; });
        for (int t = 16; t < 64; t += 8) {
            EightRounds(v, [&](int i) {
                const int j = (t + i) & 15;
                // Before the update w[j] holds the word 16 back, and offsets 14, 9 and 1 reach the
                // words 2, 7 and 15 back. For round 18, j is 2 and w[(2 + 14) & 15] is w[0], which
                // already holds word 16.
                w[j] += SmallSigma1(w[(j + 14) & 15]) + w[(j + 9) & 15] + SmallSigma0(w[(j + 1) & 15]);
                return K[t + i] + w[j];
            });
        }
        for (int i = 0; i < 8; ++i)
            s[i] += v[i];
    }

    memcpy(state.mH, s, sizeof s);
}

void QVChecksumUpdateSHA256_SSE2(QVChecksumStateSHA256& state, const void* data, size_t blocks) {
    VectorCompress(state, static_cast<const uint8*>(data), blocks);
}

// The body is the one the SSE2 version uses; the attribute lets the compiler emit SSSE3
// instructions for it, so it may run only on a CPU that has them.
[[gnu::target("ssse3")]]
void QVChecksumUpdateSHA256_SSSE3(QVChecksumStateSHA256& state, const void* data, size_t blocks) {
    VectorCompress(state, static_cast<const uint8*>(data), blocks);
}

[[QV_SHA_TARGET]]
void QVChecksumUpdateSHA256_SHA(QVChecksumStateSHA256& state, const void* data, size_t blocks) {
    const uint8* p = static_cast<const uint8*>(data);
    const __m128i byteSwap = _mm_load_si128(reinterpret_cast<const __m128i*>(&K[64]));

    // The round instructions want the state as the lane groups ABEF and CDGH (A in the top lane).
    __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&state.mH[0]));
    __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&state.mH[4]));
    // Lane names read from the top lane down. The alignr joins AB from cdab with EF from efgh, and
    // the blend takes CD from cdab and GH from efgh.
    const __m128i cdab = _mm_shuffle_epi32(dcba, 0xB1);
    const __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1B);
    __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
    __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);

    for (; blocks; --blocks, p += 64) {
        // The sum after the rounds is lane by lane, so it works in this layout too, and the state
        // is converted back just once, after the last block.
        const __m128i abefSaved = abef;
        const __m128i cdghSaved = cdgh;
        __m128i m[4];
        for (int i = 0; i < 4; ++i)
            m[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i)), byteSwap);

        ShaAllGroups<0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15>(abef, cdgh, m);

        abef = _mm_add_epi32(abef, abefSaved);
        cdgh = _mm_add_epi32(cdgh, cdghSaved);
    }

    const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
    const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
    dcba = _mm_blend_epi16(feba, dchg, 0xF0);
    hgfe = _mm_alignr_epi8(dchg, feba, 8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&state.mH[0]), dcba);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&state.mH[4]), hgfe);
}

void QVChecksumUpdateSHA256_Optimized(QVChecksumStateSHA256& state, const void* data, size_t blocks) {
    if (!SSE2_enabled) {
        QVChecksumUpdateSHA256_Scalar(state, data, blocks);
        return;
    }

    const auto extensions = g_lCPUExtensionsEnabled;
    constexpr long kSHAWithSSSE3 = kKQCPUExtSHA | kKQCPUExtSSSE3;
    // Compares against the whole mask because a plain nonzero test would pass with just one of the
    // two bits set.
    if ((extensions & kSHAWithSSSE3) == kSHAWithSSSE3)
        QVChecksumUpdateSHA256_SHA(state, data, blocks);
    else if (extensions & kKQCPUExtSSSE3)
        QVChecksumUpdateSHA256_SSSE3(state, data, blocks);
    else
        QVChecksumUpdateSHA256_SSE2(state, data, blocks);
}

void QVChecksumUpdateSHA256(QVChecksumStateSHA256& state, const void* data, size_t blocks) {
    QVChecksumUpdateSHA256_Optimized(state, data, blocks);
}

void QVChecksumEngineSHA256::Reset() {
    mState = kInitialState;
    mBufferLevel = 0;
    mTotalBytes = 0;
}

void QVChecksumEngineSHA256::Process(const void* data, size_t len) {
    // With a zero length data is not touched, so it may be null.
    if (!len)
        return;

    const uint8* p = static_cast<const uint8*>(data);
    mTotalBytes += len;

    if (mBufferLevel) {
        // Tops up the pending block first. With 60 bytes buffered and 200 arriving, 4 complete it,
        // the remaining 196 give three blocks compressed directly from the input, and 4 bytes are
        // buffered.
        const size_t take = len < 64 - mBufferLevel ? len : 64 - mBufferLevel;
        memcpy(mBuffer + mBufferLevel, p, take);
        mBufferLevel += take;
        p += take;
        len -= take;
        if (mBufferLevel < 64)
            return;
        QVChecksumUpdateSHA256_Optimized(mState, mBuffer, 1);
        mBufferLevel = 0;
    }

    if (len >= 64) {
        QVChecksumUpdateSHA256_Optimized(mState, p, len >> 6);
        p += len & ~size_t(63);
        len &= 63;
    }

    if (len)
        memcpy(mBuffer, p, len);
    // Keeps the level between 0 and 63 on return, which Finalize relies on to have room for its
    // marker byte.
    mBufferLevel = len;
}

// Compresses the padding into mState, so the engine needs a Reset before it can hash another
// message.
QVChecksumSHA256 QVChecksumEngineSHA256::Finalize() {
    mBuffer[mBufferLevel++] = 0x80;
    // The last 8 bytes of the final block hold the length. With 55 bytes buffered the marker
    // brings the level to 56 and one block is enough; with 56 it reaches 57, so this block is
    // zero-filled and compressed and the length goes into a second one.
    if (mBufferLevel > 56) {
        memset(mBuffer + mBufferLevel, 0, 64 - mBufferLevel);
        QVChecksumUpdateSHA256_Optimized(mState, mBuffer, 1);
        mBufferLevel = 0;
    }
    memset(mBuffer + mBufferLevel, 0, 56 - mBufferLevel);
    // The length counts message bits only: mTotalBytes grows in Process, not with the padding.
    const uint64 bits = mTotalBytes * 8;
    StoreBE32(mBuffer + 56, uint32(bits >> 32));
    StoreBE32(mBuffer + 60, uint32(bits));
    QVChecksumUpdateSHA256_Optimized(mState, mBuffer, 1);

    QVChecksumSHA256 digest;
    for (int i = 0; i < 8; ++i)
        StoreBE32(digest.mDigest + 4 * i, mState.mH[i]);
    return digest;
}

QVChecksumSHA256 QVComputeChecksumSHA256(const void* data, size_t len) {
    QVChecksumEngineSHA256 engine;
    engine.Process(data, len);
    return engine.Finalize();
}

#undef QV_SHA_TARGET

#include <base/deflate.h>

#include <base/inflate.h>

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Base match length of length symbols 257-285, then a stop value: the symbol for a length L
// is 256 + the first index k with L < len_pack_tbl[k].
constexpr uint32 len_pack_tbl[30] = {
    3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23,  27,
    31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258, 0xFFFFFFFF,
};

// Distance code of distance d: kDistTab[d - 1] for d <= 256, else kDistTab[(d - 1) >> 7] + 14.
// Codes 0-3 are distances 1-4; above, each pair of codes covers one power of two, split by the
// bit below the top one.
constexpr std::array<uint8, 256> kDistTab = [] {
    std::array<uint8, 256> t{};
    for (uint32 v = 0; v < 256; ++v) {
        if (v < 4) {
            t[v] = (uint8)v;
        } else {
            uint32 top = 0;
            while ((v >> (top + 1)) != 0)
                ++top;
            t[v] = (uint8)(2 * top + ((v >> (top - 1)) & 1));
        }
    }
    return t;
}();

// Length symbol minus 257 of each match length 3-258, from len_pack_tbl's rule.
constexpr std::array<uint8, 256> kLenCode = [] {
    std::array<uint8, 256> t{};
    for (uint32 len = 3; len <= 258; ++len) {
        uint32 k = 0;
        while (!(len < len_pack_tbl[k]))
            ++k;
        t[len - 3] = (uint8)(k - 1);
    }
    return t;
}();

inline uint32 DistCode(uint32 d) {
    return d <= 256 ? kDistTab[d - 1] : kDistTab[(d - 1) >> 7] + 14u;
}

inline uint32 DeflateLoad32(const uint8* p) {
    uint32 v;
    memcpy(&v, p, 4);
    return v;
}

inline uint64 Load64(const uint8* p) {
    uint64 v;
    memcpy(&v, p, 8);
    return v;
}

inline uint32 Hash3(const uint8* p) {
    return ((DeflateLoad32(p) & 0xFFFFFF) * 0x1CA73u) >> 16;
}

// kBits: 16 for the quick level; the fast level keeps its heads in a smaller, cache-resident
// part of the table.
template<uint32 kBits = 16>
inline uint32 Hash4(const uint8* p) {
    return (DeflateLoad32(p) * 0x1CA73271u) >> (32 - kBits);
}

// Hash of the first 5 bytes, for the long chains of the thorough level.
inline uint32 HashPrefix5(const uint8* p) {
    return (uint32)(((Load64(p) & 0xFFFFFFFFFFull) * 0x9E3779B97F4A7C15ull) >> 48);
}

inline uint16 ReverseBits(uint32 code, uint32 len) {
    uint32 r = 0;
    for (uint32 i = 0; i < len; ++i) {
        r = (r << 1) | (code & 1);
        code >>= 1;
    }
    return (uint16)r;
}

// Length of the common prefix of a and b beyond the first `start` bytes, up to limit (which
// may be overshot by up to 7 bytes; the caller clamps).
inline uint32 MatchLength(const uint8* a, const uint8* b, uint32 start, uint32 limit) {
    uint32 len = start;
    while (len < limit) {
        const uint64 x = Load64(a + len) ^ Load64(b + len);
        if (x)
            return len + ((uint32)__builtin_ctzll(x) >> 3);
        len += 8;
    }
    return len;
}

}  // namespace

///////////////////////////////////////////////////////////////////////////////////////////////
// Huffman code construction

void KQDeflateHuffmanTable::Init() {
    memset(mFrequency, 0, sizeof mFrequency);
}

void KQDeflateHuffmanTable::BuildCode(int maxLength) {
    // Used symbols first, in increasing order, then the unused ones.
    int used = 0;
    for (int i = 0; i < 288; ++i) {
        if (mFrequency[i])
            mSymbolOrder[used++] = (uint16)i;
    }
    int unused = used;
    for (int i = 0; i < 288; ++i) {
        if (!mFrequency[i])
            mSymbolOrder[unused++] = (uint16)i;
    }

    memset(mLengthCount, 0, sizeof mLengthCount);

    if (used < 2) {
        mLengthCount[1] = 1;
        return;
    }

    std::sort(mSymbolOrder, mSymbolOrder + used,
              [this](uint16 a, uint16 b) { return mFrequency[a] > mFrequency[b]; });

    // Minimum-redundancy code lengths computed in place (Moffat and Katajainen) over the
    // frequencies in increasing order. After the two passes, a[0 .. n-2] hold the depths of
    // the internal nodes, the root (depth 0) at n - 2.
    const int n = used;
    uint32 a[288];
    for (int i = 0; i < n; ++i)
        a[i] = mFrequency[mSymbolOrder[n - 1 - i]];

    a[0] += a[1];
    int root = 0;
    int leaf = 2;
    for (int next = 1; next < n - 1; ++next) {
        if (leaf >= n || a[root] < a[leaf]) {
            a[next] = a[root];
            a[root++] = (uint32)next;
        } else {
            a[next] = a[leaf++];
        }

        if (leaf >= n || (root < next && a[root] < a[leaf])) {
            a[next] += a[root];
            a[root++] = (uint32)next;
        } else {
            a[next] += a[leaf++];
        }
    }

    a[n - 2] = 0;
    for (int next = n - 3; next >= 0; --next)
        a[next] = a[a[next]] + 1;

    // Leaf counts per length from the internal nodes, root's children outward. A node at or
    // below the limit keeps its leaves at the limit, which over-subscribes the code; the Kraft
    // pass below repairs that.
    mLengthCount[1] = 2;
    for (int i = n - 3; i >= 0; --i) {
        const uint32 d = a[i];
        if (d < (uint32)maxLength) {
            --mLengthCount[d];
            mLengthCount[d + 1] += 2;
        } else {
            ++mLengthCount[maxLength];
        }
    }

    sint32 kraft = 0;
    for (int len = 1; len <= maxLength; ++len)
        kraft += (sint32)mLengthCount[len] << (16 - len);

    if (kraft > 65536) {
        sint32 excess = kraft - 65536;
        int len = maxLength - 1;
        while (excess > 0 && len >= 1) {
            if (mLengthCount[len]) {
                --mLengthCount[len];
                ++mLengthCount[len + 1];
                excess -= 1 << (15 - len);
                if (len < maxLength - 1)
                    ++len;
            } else {
                --len;
            }
        }

        // An overshoot leaves the code incomplete; shorten codes until it is whole again. The
        // deficit is a multiple of the weight of the longest codes, so a code to move exists.
        sint32 deficit = -excess;
        len = 2;
        while (deficit > 0 && len <= maxLength) {
            if (mLengthCount[len] && deficit >= (1 << (16 - len))) {
                --mLengthCount[len];
                ++mLengthCount[len - 1];
                deficit -= 1 << (16 - len);
                --len;
            } else {
                ++len;
            }
        }
    }
}

uint32 KQDeflateHuffmanTable::GetOutputSize() const {
    uint32 size = 0;
    int idx = 0;
    for (int len = 1; len < 16; ++len) {
        for (int i = 0; i < mLengthCount[len]; ++i)
            size += mFrequency[mSymbolOrder[idx++]] * (uint32)len;
    }
    return size;
}

uint32 KQDeflateHuffmanTable::GetStaticOutputSize() const {
    uint32 size = 0;
    for (int i = 0; i < 144; ++i)
        size += mFrequency[i] * 8;
    for (int i = 144; i < 256; ++i)
        size += mFrequency[i] * 9;
    for (int i = 256; i < 280; ++i)
        size += mFrequency[i] * 7;
    for (int i = 280; i < 288; ++i)
        size += mFrequency[i] * 8;
    return size;
}

uint32 KQDeflateHuffmanTable::GetCodeCount(int n) const {
    uint32 sum = 0;
    for (int i = 0; i < n; ++i)
        sum += mFrequency[i];
    return sum;
}

uint32 KQDeflateHuffmanTable::GetLenExtraBits() const {
    uint32 bits = 0;
    for (int i = 265; i < 285; ++i)
        bits += mFrequency[i] * (uint32)((i - 261) >> 2);
    return bits;
}

void KQDeflateHuffmanTable::BuildEncodingTable(uint16* codes, uint8* lengths, int n) {
    memset(lengths, 0, (size_t)n);

    int idx = 0;
    for (int len = 1; len < 16; ++len) {
        for (int i = 0; i < mLengthCount[len]; ++i) {
            const uint16 sym = mSymbolOrder[idx++];
            if (sym < n)
                lengths[sym] = (uint8)len;
        }
    }

    uint32 count[16] = {};
    for (int i = 0; i < n; ++i)
        ++count[lengths[i]];
    count[0] = 0;

    uint32 next[16] = {};
    uint32 code = 0;
    for (int len = 1; len < 16; ++len) {
        code = (code + count[len - 1]) << 1;
        next[len] = code;
    }

    for (int i = 0; i < n; ++i) {
        const uint32 len = lengths[i];
        codes[i] = len ? ReverseBits(next[len]++, len) : 0;
    }
}

void KQDeflateHuffmanTable::BuildStaticLengthEncodingTable(uint16* codes, uint8* lengths) {
    memset(mLengthCount, 0, sizeof mLengthCount);
    mLengthCount[7] = 24;
    mLengthCount[8] = 152;
    mLengthCount[9] = 112;

    int idx = 0;
    for (int i = 256; i < 280; ++i)
        mSymbolOrder[idx++] = (uint16)i;
    for (int i = 0; i < 144; ++i)
        mSymbolOrder[idx++] = (uint16)i;
    for (int i = 280; i < 288; ++i)
        mSymbolOrder[idx++] = (uint16)i;
    for (int i = 144; i < 256; ++i)
        mSymbolOrder[idx++] = (uint16)i;

    BuildEncodingTable(codes, lengths, 288);
}

void KQDeflateHuffmanTable::BuildStaticDistanceEncodingTable(uint16* codes, uint8* lengths) {
    memset(mLengthCount, 0, sizeof mLengthCount);
    mLengthCount[5] = 32;
    for (int i = 0; i < 288; ++i)
        mSymbolOrder[i] = (uint16)i;

    BuildEncodingTable(codes, lengths, 32);
}

///////////////////////////////////////////////////////////////////////////////////////////////
// Encoder

void KQDeflateEncoder::Init(KQDeflateCompressionLevel level, DataFunction input, DataFunction output) {
    memset(mHashHead, 0, sizeof mHashHead);
    memset(mHashNext, 0, sizeof mHashNext);
    memset(mLongHead, 0, sizeof mLongHead);
    memset(mLongNext, 0, sizeof mLongNext);
    // Compares and hashes near the end of the input read a few bytes past it (never deciding
    // a match); clearing the window keeps those reads defined.
    memset(mWindow, 0, sizeof mWindow);

    mLevel = level;
    mInputFn = std::move(input);
    mOutputFn = std::move(output);
    mMaxDistance = kMaxDistance;
    mSymbolCount = 0;
    mMatchCount = 0;
    mPendingLen = 0;
    mAccum = 0;
    mBitCount = 0;
    mPos = kWindowBase;
    mBlockStart = kWindowBase;
    mWindowFill = 0;
    mFedPos = kWindowBase;
    mOutputLevel = 0;
}

void KQDeflateEncoder::Write(const void* data, size_t len) {
    const uint8* src = (const uint8*)data;
    while (len) {
        if (mWindowFill >= kWindowSize)
            Compress(false);

        const size_t tc = std::min<size_t>(len, kWindowSize - mWindowFill);
        memcpy(mWindow + kWindowBase + mWindowFill, src, tc);
        mWindowFill += (uint32)tc;
        src += tc;
        len -= tc;
    }
}

void KQDeflateEncoder::Compress(bool final) {
    const uint32 end = kWindowBase + mWindowFill;
    if (mFedPos < end) {
        if (mInputFn)
            mInputFn(mWindow + mFedPos, end - mFedPos);
        mFedPos = end;
    }

    if (mLevel == kKQDeflateLevel_Store)
        CompressStore(final);
    else if (mLevel == kKQDeflateLevel_Best)
        Compress2<true, 0, 0, 16>(final);
    else if (mLevel == kKQDeflateLevel_Fast)
        Compress2<false, kFastTries, kFastInsertAll, kFastHashBits>(final);
    else
        Compress2<false, 16, 258, 16>(final);

    TryShiftWindow();
}

// The matcher. kLazy selects the thorough level: 3-byte hash, whole chains, lazy evaluation
// with a deferred match. Otherwise a greedy matcher with the 4-byte hash over at most kTries
// candidates, which chains every position of a match up to kInsertAll bytes long and only the
// last two of a longer one, with a kHashBits-bit hash (the quick level: 16 candidates, every
// position, 16 bits; the fast level: kFastTries, kFastInsertAll, kFastHashBits).
template<bool kLazy, uint32 kTries, uint32 kInsertAll, uint32 kHashBits>
void KQDeflateEncoder::Compress2(bool final) {
    const uint32 windowEnd = kWindowBase + mWindowFill;
    // Unless final, keep back enough input for a full-length match starting at the last
    // position matched (and, lazily, at the one after).
    constexpr uint32 kKeepBack = kLazy ? 261 : 262;
    uint32 end;
    if (final)
        end = windowEnd;
    else if (windowEnd > kKeepBack)
        end = windowEnd - kKeepBack;
    else
        return;

    const uint8* const w = mWindow;
    uint16* const head = mHashHead;
    uint16* const next = mHashNext;

    uint32 pos = mPos;
    while (pos < end) {
        if (mSymbolCount >= kMaxSymbols) {
            mPos = pos;
            EndBlock(false);
            pos = mPos;
            continue;
        }

        const uint32 minLen = kLazy ? std::max<uint32>(3, mPendingLen) : 4;
        const uint32 avail = std::min<uint32>(258, windowEnd - pos);
        const uint32 limit = pos > mMaxDistance + kWindowBase ? pos - mMaxDistance : kWindowBase;
        const uint32 h = kLazy ? Hash3(w + pos) : Hash4<kHashBits>(w + pos);

        uint32 bestLen = minLen - 1;
        uint32 bestDist = 0;

        if (avail >= minLen) {
            const uint8* const cur = w + pos;
            if constexpr (kLazy) {
                const uint32 first = DeflateLoad32(cur) & 0xFFFFFF;
                uint8 probe = cur[bestLen];

                // A candidate can only win by matching bestLen + 1 bytes. Once that covers the
                // long chain's prefix, the walk continues on the long chain, which holds
                // exactly the positions sharing that prefix, in the same order: the result is
                // that of the whole 3-byte chain, with far fewer candidates visited.
                // Beyond distance 512 a candidate must beat bestLen by 2, so from bestLen 3 on
                // only the long chain's positions can win there: the walk switches to it at the
                // first candidate that far (switchBelow).
                const uint32 farStart = pos > 512 ? pos - 512 : 0;
                bool onLongChain = bestLen + 1 >= kLongPrefix;
                const uint16* chain = onLongChain ? mLongNext : next;
                uint32 cand = onLongChain ? mLongHead[HashPrefix5(cur)] : head[h];
                uint32 switchBelow = !onLongChain && bestLen >= 3 ? farStart : 0;

                while (cand >= limit) {
                    if (cand < switchBelow) {
                        onLongChain = true;
                        chain = mLongNext;
                        switchBelow = 0;
                        const uint32 unseen = cand;
                        cand = mLongHead[HashPrefix5(cur)];
                        while (cand > unseen)
                            cand = chain[cand - kWindowBase];
                        continue;
                    }
                    const uint8* const p = w + cand;
                    if (p[bestLen] == probe && (DeflateLoad32(p) & 0xFFFFFF) == first) {
                        const uint32 len = std::min(MatchLength(p, cur, 3, avail), avail);
                        const uint32 dist = pos - cand;
                        if (len > bestLen + (dist >= 513 ? 1 : 0)) {
                            bestLen = len;
                            bestDist = dist;
                            if (len >= avail)
                                break;
                            probe = cur[bestLen];

                            if (!onLongChain && bestLen >= 3)
                                switchBelow = farStart;
                            if (!onLongChain && bestLen + 1 >= kLongPrefix) {
                                // Switch, skipping the positions this walk has already seen.
                                onLongChain = true;
                                chain = mLongNext;
                                switchBelow = 0;
                                const uint32 seen = cand;
                                cand = mLongHead[HashPrefix5(cur)];
                                while (cand >= seen)
                                    cand = chain[cand - kWindowBase];
                                continue;
                            }
                        }
                    }
                    cand = chain[cand - kWindowBase];
                }
            } else {
                const uint32 first = DeflateLoad32(cur);
                uint8 probe = cur[bestLen];
                uint32 cand = head[h];
                for (uint32 tries = 0; tries < kTries && cand >= limit; ++tries) {
                    const uint8* const p = w + cand;
                    if (p[bestLen] == probe && DeflateLoad32(p) == first) {
                        uint32 len = std::min(MatchLength(p, cur, 4, avail), avail);
                        const uint32 dist = pos - cand;
                        if (len > bestLen + (dist >= 513 ? 1 : 0)) {
                            bestLen = len;
                            bestDist = dist;
                            if (len >= avail)
                                break;
                            probe = cur[bestLen];
                        }
                    }
                    cand = next[cand - kWindowBase];
                }
            }
        }

        // Positions at or above 65536 only occur in the last bytes of a full window; their
        // truncated values fall below the window base and read as "none".
        next[pos - kWindowBase] = head[h];
        head[h] = (uint16)pos;

        if constexpr (kLazy) {
            InsertLong(pos);
            if (!mPendingLen) {
                if (bestDist) {
                    mSymbols[mSymbolCount++] = (uint16)(257 + kLenCode[bestLen - 3]);
                    mMatchLengths[mMatchCount] = (uint8)(bestLen - 3);
                    mMatchDistances[mMatchCount++] = (uint16)bestDist;
                    mPendingLen = bestLen;
                } else {
                    mSymbols[mSymbolCount++] = w[pos];
                }
                ++pos;
            } else if (bestDist && bestLen > mPendingLen) {
                // A longer match one byte later: the deferred match becomes a literal.
                mSymbols[mSymbolCount - 1] = w[pos - 1];
                mSymbols[mSymbolCount++] = (uint16)(257 + kLenCode[bestLen - 3]);
                mMatchLengths[mMatchCount - 1] = (uint8)(bestLen - 3);
                mMatchDistances[mMatchCount - 1] = (uint16)bestDist;
                mPendingLen = bestLen;
                ++pos;
            } else {
                // The deferred match stands; skip the rest of it.
                const uint32 matchEnd = pos - 1 + mPendingLen;
                for (uint32 q = pos + 1; q < matchEnd; ++q) {
                    const uint32 hq = Hash3(w + q);
                    next[q - kWindowBase] = head[hq];
                    head[hq] = (uint16)q;
                    InsertLong(q);
                }
                pos = matchEnd;
                mPendingLen = 0;
            }
        } else {
            if (bestDist) {
                mSymbols[mSymbolCount++] = (uint16)(257 + kLenCode[bestLen - 3]);
                mMatchLengths[mMatchCount] = (uint8)(bestLen - 3);
                mMatchDistances[mMatchCount++] = (uint16)bestDist;
                const uint32 matchEnd = pos + bestLen;
                // The last positions keep near candidates for what follows a long run.
                constexpr uint32 kInsertTail = 2;
                const uint32 firstInserted = bestLen <= kInsertAll ? pos + 1 : matchEnd - kInsertTail;
                for (uint32 q = firstInserted; q < matchEnd; ++q) {
                    const uint32 hq = Hash4<kHashBits>(w + q);
                    next[q - kWindowBase] = head[hq];
                    head[hq] = (uint16)q;
                }
                pos = matchEnd;
            } else {
                mSymbols[mSymbolCount++] = w[pos];
                ++pos;
            }
        }
    }

    mPos = pos;
}

void KQDeflateEncoder::CommitPendingMatch() {
    if (!mPendingLen)
        return;

    // The deferred match began at the position before the current one, which is not yet in
    // its chain.
    const uint32 matchEnd = mPos - 1 + mPendingLen;
    for (uint32 q = mPos; q < matchEnd; ++q) {
        const uint32 hq = Hash3(mWindow + q);
        mHashNext[q - kWindowBase] = mHashHead[hq];
        mHashHead[hq] = (uint16)q;
        InsertLong(q);
    }
    mPos = matchEnd;
    mPendingLen = 0;
}

void KQDeflateEncoder::CompressStore(bool final) {
    (void)final;
    const uint32 end = kWindowBase + mWindowFill;
    if (mPos >= end)
        return;

    mPos = end;
    FlushAsStoredBlock(false);
    mBlockStart = mPos;
}

void KQDeflateEncoder::SlideChains(uint16* head, uint32 headCount, uint16* next) {
    // Saturating subtraction (kShift itself also becomes 0).
#if defined(__SSE2__)
    const __m128i shift = _mm_set1_epi16((short)kShift);
    for (uint32 i = 0; i < headCount; i += 8) {
        __m128i* const p = (__m128i*)(head + i);
        _mm_storeu_si128(p, _mm_subs_epu16(_mm_loadu_si128(p), shift));
    }
    for (uint32 i = 0; i < 65536 - kShift; i += 8)
        _mm_storeu_si128((__m128i*)(next + i),
                         _mm_subs_epu16(_mm_loadu_si128((const __m128i*)(next + i + kShift)), shift));
#else
    for (uint32 i = 0; i < headCount; ++i) {
        const uint16 v = head[i];
        head[i] = (uint16)(v >= kShift ? v - kShift : 0);
    }
    for (uint32 i = 0; i < 65536 - kShift; ++i) {
        const uint16 v = next[i + kShift];
        next[i] = (uint16)(v >= kShift ? v - kShift : 0);
    }
#endif
    memset(next + 65536 - kShift, 0, kShift * sizeof next[0]);
}

void KQDeflateEncoder::InsertLong(uint32 pos) {
    const uint32 h = HashPrefix5(mWindow + pos);
    mLongNext[pos - kWindowBase] = mLongHead[h];
    mLongHead[h] = (uint16)pos;
}

void KQDeflateEncoder::TryShiftWindow() {
    // Slide once the position has passed three quarters of the window.
    if (mPos < kWindowBase + 3 * kShift)
        return;

    memmove(mWindow + kWindowBase, mWindow + kWindowBase + kShift, mWindowFill - kShift);
    mPos -= kShift;
    mWindowFill -= kShift;
    mFedPos -= kShift;
    mBlockStart = mBlockStart >= kShift + kWindowBase ? mBlockStart - kShift : 0;

    SlideChains(mHashHead, mLevel == kKQDeflateLevel_Fast ? 1u << kFastHashBits : 65536u, mHashNext);
    if (mLevel == kKQDeflateLevel_Best)
        SlideChains(mLongHead, 65536, mLongNext);
}

void KQDeflateEncoder::EndBlock(bool final) {
    if (mSymbolCount) {
        CommitPendingMatch();
        mSymbols[mSymbolCount++] = 256;
        Flush(final);
        mSymbolCount = 0;
        mMatchCount = 0;
        mBlockStart = mPos;
    } else if (final) {
        // Empty final block with the fixed code: BFINAL, BTYPE 1, end-of-block (7 zero bits).
        PutBits(3, 10);
    }
}

void KQDeflateEncoder::ForceNewBlock() {
    Compress(false);
    EndBlock(false);
}

void KQDeflateEncoder::FlushToByteBoundary() {
    Compress(true);
    EndBlock(false);

    if (mBitCount & 7) {
        // Empty stored block: header, padding to the byte, LEN 0, NLEN 0xFFFF.
        PutBits(0, 3);
        PutBits(0, (8 - (mBitCount & 7)) & 7);
        PutBits(0xFFFF0000, 32);
    }

    FlushBits();
    FlushOutput();
}

void KQDeflateEncoder::Finish() {
    Compress(true);
    EndBlock(true);

    FlushBits();
    if (mBitCount) {
        mOutputBuffer[mOutputLevel++] = (uint8)mAccum;
        mAccum = 0;
        mBitCount = 0;
    }
    FlushOutput();
}

void KQDeflateEncoder::StoreWord() {
    const uint32 word = (uint32)mAccum;
    memcpy(mOutputBuffer + mOutputLevel, &word, 4);
    mOutputLevel += 4;
    mAccum >>= 32;
    mBitCount -= 32;

    if (mOutputLevel > 4096)
        FlushOutput();
}

void KQDeflateEncoder::FlushBits() {
    while (mBitCount >= 8) {
        mOutputBuffer[mOutputLevel++] = (uint8)mAccum;
        mAccum >>= 8;
        mBitCount -= 8;
    }
}

void KQDeflateEncoder::FlushOutput() {
    if (mOutputLevel) {
        mOutputFn(mOutputBuffer, mOutputLevel);
        mOutputLevel = 0;
    }
}

void KQDeflateEncoder::FlushAsStoredBlock(bool final) {
    const uint32 len = mPos - mBlockStart;

    PutBits(final ? 1 : 0, 3);
    PutBits(0, (8 - (mBitCount & 7)) & 7);
    PutBits(len | ((~len & 0xFFFF) << 16), 32);
    FlushBits();
    FlushOutput();

    if (len)
        mOutputFn(mWindow + mBlockStart, len);
}

void KQDeflateEncoder::Flush(bool final) {
    KQDeflateHuffmanTable litTable;
    KQDeflateHuffmanTable distTable;

    uint32 m = 0;
    for (uint32 i = 0; i < mSymbolCount; ++i) {
        const uint32 sym = mSymbols[i];
        ++litTable.mFrequency[sym];
        if (sym > 256)
            ++distTable.mFrequency[DistCode(mMatchDistances[m++])];
    }

    litTable.BuildCode(15);
    distTable.BuildCode(15);
    litTable.BuildEncodingTable(mLitCodes, mLitLengths, 288);
    distTable.BuildEncodingTable(mDistCodes, mDistLengths, 32);

    // Code lengths of 286 literal/length and 30 distance symbols, run-length coded.
    uint8 lengths[316];
    memcpy(lengths, mLitLengths, 286);
    memcpy(lengths + 286, mDistLengths, 30);

    uint8 rleSyms[316];
    uint8 rleExtra[316];
    uint32 rleCount = 0;
    uint32 rleExtraBits = 0;
    KQDeflateHuffmanTable clTable;

    int prev = -1;
    for (uint32 i = 0; i < 316;) {
        const uint8 len = lengths[i];
        if (len == 0 && i + 2 < 316 && lengths[i + 1] == 0 && lengths[i + 2] == 0) {
            uint32 run = 3;
            while (run < 138 && i + run < 316 && lengths[i + run] == 0)
                ++run;
            if (run <= 10) {
                rleSyms[rleCount] = 17;
                rleExtra[rleCount++] = (uint8)(run - 3);
                rleExtraBits += 3;
            } else {
                rleSyms[rleCount] = 18;
                rleExtra[rleCount++] = (uint8)(run - 11);
                rleExtraBits += 7;
            }
            prev = 0;
            i += run;
        } else if (len == prev && i + 2 < 316 && lengths[i + 1] == len && lengths[i + 2] == len) {
            uint32 run = 3;
            while (run < 6 && i + run < 316 && lengths[i + run] == len)
                ++run;
            rleSyms[rleCount] = 16;
            rleExtra[rleCount++] = (uint8)(run - 3);
            rleExtraBits += 2;
            i += run;
        } else {
            rleSyms[rleCount] = len;
            rleExtra[rleCount++] = 0;
            prev = len;
            ++i;
        }
    }

    for (uint32 i = 0; i < rleCount; ++i)
        ++clTable.mFrequency[rleSyms[i]];

    clTable.BuildCode(7);
    uint16 clCodes[19];
    uint8 clLengths[19];
    clTable.BuildEncodingTable(clCodes, clLengths, 19);

    uint32 hclen = 4;
    for (uint32 i = 0; i < 19; ++i) {
        if (clLengths[nsKQDeflate::hclen_tbl[i]])
            hclen = std::max(hclen, i + 1);
    }

    const uint32 lenExtra = litTable.GetLenExtraBits();
    const uint32 dynamicSize = litTable.GetOutputSize() + distTable.GetOutputSize() +
                               clTable.GetOutputSize() + rleExtraBits + lenExtra + 3 * hclen + 14;
    const uint32 fixedSize = litTable.GetStaticOutputSize() + lenExtra + 5 * distTable.GetCodeCount(30);
    const uint32 storedSize = 8 * (mPos - mBlockStart) + ((5 - mBitCount) & 7) + 32;

    if (mBlockStart && storedSize < dynamicSize && storedSize < fixedSize) {
        FlushAsStoredBlock(final);
        return;
    }

    if (dynamicSize < fixedSize) {
        PutBits((final ? 1 : 0) | (2 << 1), 3);
        PutBits(29 | (29 << 5) | ((hclen - 4) << 10), 14);
        for (uint32 i = 0; i < hclen; ++i)
            PutBits(clLengths[nsKQDeflate::hclen_tbl[i]], 3);

        for (uint32 i = 0; i < rleCount; ++i) {
            const uint32 sym = rleSyms[i];
            PutBits(clCodes[sym], clLengths[sym]);
            if (sym == 16)
                PutBits(rleExtra[i], 2);
            else if (sym == 17)
                PutBits(rleExtra[i], 3);
            else if (sym == 18)
                PutBits(rleExtra[i], 7);
        }
    } else {
        PutBits((final ? 1 : 0) | (1 << 1), 3);
        litTable.BuildStaticLengthEncodingTable(mLitCodes, mLitLengths);
        distTable.BuildStaticDistanceEncodingTable(mDistCodes, mDistLengths);
    }

    using nsKQDeflate::dist_bits_tbl;
    using nsKQDeflate::dist_tbl;
    using nsKQDeflate::len_bits_tbl;
    using nsKQDeflate::len_tbl;

    m = 0;
    for (uint32 i = 0; i < mSymbolCount; ++i) {
        const uint32 sym = mSymbols[i];
        if (sym <= 256) {
            PutBits(mLitCodes[sym], mLitLengths[sym]);
            continue;
        }

        const uint32 lc = sym - 257;
        const uint32 len = mMatchLengths[m] + 3u;
        PutBits(mLitCodes[sym] | ((len - len_tbl[lc]) << mLitLengths[sym]), mLitLengths[sym] + len_bits_tbl[lc]);

        const uint32 dist = mMatchDistances[m++];
        const uint32 dc = DistCode(dist);
        PutBits(mDistCodes[dc] | ((dist - dist_tbl[dc]) << mDistLengths[dc]), mDistLengths[dc] + dist_bits_tbl[dc]);
    }
}

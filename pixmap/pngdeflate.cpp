#include <pixmap/pngdeflate.h>

#include <base/inflate.h>

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

using nsKQDeflate::dist_bits_tbl;
using nsKQDeflate::dist_tbl;
using nsKQDeflate::hclen_tbl;
using nsKQDeflate::len_bits_tbl;
using nsKQDeflate::len_tbl;

// Chain entries start below every valid candidate.
constexpr sint32 kNoPosition = -131072;
// Matching stops this far before the buffered end until the input is final: a longest match
// (258) plus the hash's six bytes.
constexpr uint32 kLookAhead = 264;
constexpr sint32 kSlideAt = 49152;
constexpr sint32 kKeep = 32768;
constexpr uint32 kMinMatch = 6;
constexpr uint32 kMaxMatch = 258;

// Length symbol minus 257 of each match length 3-258 (the largest base not above the length),
// and distance code of each distance (the first code whose next base is above it).
struct CodeTables {
    uint8 lengthCode[kMaxMatch + 1];
    uint8 distCode[32769];

    CodeTables() {
        for (uint32 len = 3, code = 0; len <= kMaxMatch; ++len) {
            while (code < 28 && len_tbl[code + 1] <= len)
                ++code;
            lengthCode[len] = (uint8)code;
        }
        for (uint32 d = 1, code = 0; d <= 32768; ++d) {
            while (dist_tbl[code + 1] <= d)
                ++code;
            distCode[d] = (uint8)code;
        }
    }
};

const CodeTables& Codes() {
    static const CodeTables tables;
    return tables;
}

uint16 ReverseBits(uint32 code, int len) {
    uint32 r = 0;
    for (int i = 0; i < len; ++i, code >>= 1)
        r = (r << 1) | (code & 1);
    return (uint16)r;
}

// Canonical codes (RFC 1951): by length, then by symbol number, each length's first code
// following the previous length's last shifted left by one; stored bit-reversed.
void CanonicalCodes(uint16* codes, const int* lengths, int count) {
    uint32 next[17] = {};
    for (int i = 0; i < count; ++i)
        ++next[lengths[i]];
    uint32 code = 0, previous = 0;
    for (int len = 1; len <= 16; ++len) {
        const uint32 here = next[len];
        code = (code + previous) << 1;
        next[len] = code;
        previous = here;
    }
    for (int i = 0; i < count; ++i)
        codes[i] = lengths[i] ? ReverseBits(next[lengths[i]]++, lengths[i]) : 0;
}

// The fixed literal/length code: 8 bits for 0-143, 9 for 144-255, 7 for 256-279, 8 for 280-287.
int FixedLength(int sym) { return sym < 144 ? 8 : sym < 256 ? 9 : sym < 280 ? 7 : 8; }

uint64 Load64(const uint8* p) {
    uint64 v;
    memcpy(&v, p, 8);
    return v;
}

// Common length of a and b from offset start, at most limit; the loads may read up to 7 bytes
// past limit.
uint32 MatchLength(const uint8* a, const uint8* b, uint32 start, uint32 limit) {
    uint32 len = start;
    while (len < limit) {
        const uint64 x = Load64(a + len) ^ Load64(b + len);
        if (x)
            return std::min(limit, len + ((uint32)__builtin_ctzll(x) >> 3));
        len += 8;
    }
    return limit;
}

// Bytes equal to p[0] from p on, at most limit; may read up to 7 bytes past limit.
uint32 RunLength(const uint8* p, uint32 limit) {
    const uint64 pattern = 0x0101010101010101ull * p[0];
    uint32 len = 0;
    while (len < limit) {
        const uint64 x = Load64(p + len) ^ pattern;
        if (x)
            return std::min(limit, len + ((uint32)__builtin_ctzll(x) >> 3));
        len += 8;
    }
    return limit;
}

}  // namespace

///////////////////////////////////////////////////////////////////////////////////////////////
// Huffman codes

void KQPNGHuffmanTable::Init() {
    memset(mHistogram, 0, sizeof mHistogram);
    memset(mCounts, 0, sizeof mCounts);
    memset(mLengthCounts, 0, sizeof mLengthCounts);
    for (int i = 0; i < 288; ++i)
        mSymbolOrder[i] = (uint16)i;
}

void KQPNGHuffmanTable::BuildCode(int maxBits) {
    memcpy(mCounts, mHistogram, sizeof mCounts);
    int n = 0;
    for (int i = 0; i < 288; ++i)
        n += mHistogram[i] != 0;

    // Symbols by decreasing count, the smaller symbol first among equal counts.
    for (int i = 0; i < 288; ++i)
        mSymbolOrder[i] = (uint16)i;
    std::sort(mSymbolOrder, mSymbolOrder + 288, [this](uint16 a, uint16 b) {
        return (sint64)mCounts[a] * 512 + (287 - a) > (sint64)mCounts[b] * 512 + (287 - b);
    });
    std::sort(mHistogram, mHistogram + 288);

    memset(mLengthCounts, 0, sizeof mLengthCounts);
    if (n < 3) {
        mLengthCounts[1] = 2;
        return;
    }

    // Minimum-redundancy code lengths in place (Moffat and Katajainen) over the ascending
    // weights: afterwards W[0 .. n - 2] hold the depths of the internal nodes, the root at n - 2.
    sint32* const W = mHistogram + 288 - n;
    W[0] += W[1];
    int root = 0, leaf = 2;
    for (int next = 1; next < n - 1; ++next) {
        for (int child = 0; child < 2; ++child) {
            sint32 v;
            if (root < next && (leaf >= n || W[root] < W[leaf])) {
                v = W[root];
                W[root++] = next;
            } else {
                v = W[leaf++];
            }
            W[next] = child ? W[next] + v : v;
        }
    }
    W[n - 2] = 0;
    for (int next = n - 3; next >= 0; --next)
        W[next] = W[W[next]] + 1;

    // Leaves per length, root's children outward; a node at or below the limit keeps its
    // leaves at the limit, which the Kraft repair below pays for.
    mLengthCounts[1] = 2;
    for (int i = n - 3; i >= 0; --i) {
        const int d = W[i];
        if (d < maxBits) {
            --mLengthCounts[d];
            mLengthCounts[d + 1] += 2;
        } else {
            ++mLengthCounts[maxBits];
        }
    }

    sint32 kraft = 0;
    for (int len = 1; len <= maxBits; ++len)
        kraft += (sint32)mLengthCounts[len] << (16 - len);
    if (kraft <= 65536)
        return;

    // Lengthen codes from maxBits - 1 down until the code is no longer over-subscribed.
    sint32 excess = kraft - 65536;
    int j = maxBits - 1;
    while (excess > 0 && j >= 1) {
        if (!mLengthCounts[j]) {
            --j;
            continue;
        }
        --mLengthCounts[j];
        ++mLengthCounts[j + 1];
        excess -= 1 << (15 - j);
        if (j < maxBits - 1)
            ++j;
    }
    // An overshoot leaves it incomplete: shorten codes until it is whole.
    sint32 deficit = -excess;
    j = 2;
    while (deficit > 0 && j <= maxBits) {
        if (mLengthCounts[j] && deficit >= (1 << (16 - j))) {
            --mLengthCounts[j];
            ++mLengthCounts[j - 1];
            deficit -= 1 << (16 - j);
            j = std::max(j - 1, 2);
        } else {
            ++j;
        }
    }
}

void KQPNGHuffmanTable::BuildEncodingTable(uint16* codes, int* lengths, int count) {
    int idx = 0;
    for (int len = 1; len <= 16; ++len)
        for (int i = 0; i < mLengthCounts[len]; ++i) {
            const int sym = mSymbolOrder[idx++];
            if (sym < count)
                lengths[sym] = len;
        }
    CanonicalCodes(codes, lengths, count);
}

void KQPNGHuffmanTable::BuildStaticLengthEncodingTable(uint16* codes, int* lengths) {
    for (int sym = 0; sym < 288; ++sym)
        lengths[sym] = FixedLength(sym);
    CanonicalCodes(codes, lengths, 288);
}

void KQPNGHuffmanTable::BuildStaticDistanceEncodingTable(uint16* codes, int* lengths) {
    std::fill(lengths, lengths + 32, 5);
    CanonicalCodes(codes, lengths, 32);
}

uint32 KQPNGHuffmanTable::GetOutputSize() const {
    uint32 bits = 0;
    int idx = 0;
    for (int len = 1; len <= 16; ++len)
        for (int i = 0; i < mLengthCounts[len]; ++i)
            bits += (uint32)mCounts[mSymbolOrder[idx++]] * (uint32)len;
    return bits;
}

uint32 KQPNGHuffmanTable::GetStaticOutputSize() const {
    uint32 bits = 0;
    for (int sym = 0; sym < 288; ++sym)
        bits += (uint32)mCounts[sym] * (uint32)FixedLength(sym);
    return bits;
}

uint32 KQPNGHuffmanTable::GetCodeCount(int n) const {
    uint32 sum = 0;
    for (int i = 0; i < n; ++i)
        sum += (uint32)mCounts[i];
    return sum;
}

///////////////////////////////////////////////////////////////////////////////////////////////
// Encoder

KQPNGDeflateEncoder::KQPNGDeflateEncoder() {
    // The slack past the input is read by compares and hashes near the end; keep it defined.
    memset(mWindow, 0, sizeof mWindow);
    Codes();
}

void KQPNGDeflateEncoder::Init(bool quick) {
    for (Chains* chains : {&mSix, &mLong}) {
        std::fill(std::begin(chains->heads), std::end(chains->heads), kNoPosition);
        std::fill(std::begin(chains->links), std::end(chains->links), kNoPosition);
        std::fill(std::begin(chains->hashes), std::end(chains->hashes), 0);
        std::fill(std::begin(chains->counts), std::end(chains->counts), 0);
    }
    std::fill(std::begin(mRunStarts), std::end(mRunStarts), kNoPosition);
    mLongNext = 0;
    mLongRollValid = false;
    mMaxDistance = quick ? 1024 : 32768;
    mAccum = 0;
    mBitCount = 0;
    mPos = 0;
    mWindowFill = 0;
    mWindowBase = 0;
    mBlockStart = 0;
    mLengthExtraBits = 0;
    mPendingLength = 0;
    mSymbolCount = 0;
    mMatchCount = 0;
    mAdler = KQAdler32Checker();
    mOutput.clear();
    // CMF: Deflate, 32 KiB window. FLG: maximum compression, check bits for a multiple of 31.
    mOutput.push_back(0x78);
    mOutput.push_back(0xDA);
}

void KQPNGDeflateEncoder::Write(const void* data, size_t n) {
    const uint8* src = (const uint8*)data;
    mAdler.Process(src, n);
    while (n) {
        if (mWindowFill == kWindowSize)
            Compress(false);
        const size_t chunk = std::min<size_t>(n, kWindowSize - mWindowFill);
        memcpy(mWindow + mWindowFill, src, chunk);
        mWindowFill += (uint32)chunk;
        src += chunk;
        n -= chunk;
    }
}

// The long hash: a polynomial of the bytes modulo 2^32, rolled along from one position to the
// next, scattered to 16 bits.
constexpr uint32 kRollBase = 0x01000193;

constexpr uint32 RollOut(uint32 bytes) {
    uint32 m = 1;
    for (uint32 i = 1; i < bytes; ++i)
        m *= kRollBase;
    return m;
}

uint32 RollHash(const uint8* b, uint32 bytes) {
    uint32 h = 0;
    for (uint32 i = 0; i < bytes; ++i)
        h = h * kRollBase + b[i];
    return h;
}

// The hash of the bytes one position on: out leaves it, in joins it.
template <uint32 bytes>
uint32 RollOn(uint32 h, uint8 out, uint8 in) {
    static constexpr uint32 kOut = RollOut(bytes);
    return (h - out * kOut) * kRollBase + in;
}

sint32 Scatter(uint32 h) { return (sint32)((h * 0x9E3779B1u) >> 16); }

// In best mode the position leaving the count and the one joining it share a slot.
inline void KQPNGDeflateEncoder::Link(Chains& chains, sint32 pos, sint32 h) {
    if (pos >= mMaxDistance)
        --chains.counts[chains.hashes[(pos - mMaxDistance) & 32767]];
    ++chains.counts[h];
    chains.hashes[pos & 32767] = (uint16)h;
    chains.links[pos & 32767] = chains.heads[h];
    chains.heads[h] = pos;
}

// Positions go in one after another, so each one's run start follows from the previous one's.
inline void KQPNGDeflateEncoder::Insert(sint32 pos, const uint8* b, sint32 runStart) {
    Link(mSix, pos, Hash(b));
    mRunStarts[pos & 32767] = runStart;
}

void KQPNGDeflateEncoder::Insert(sint32 pos) {
    const uint8* const b = mWindow + (pos - mWindowBase);
    Insert(pos, b, pos > mWindowBase && b[-1] == b[0] ? mRunStarts[(pos - 1) & 32767] : pos);
}

void KQPNGDeflateEncoder::Insert(sint32 from, sint32 to) {
    if (from >= to)
        return;
    Insert(from);
    const uint8* b = mWindow + (from - mWindowBase);
    sint32 runStart = mRunStarts[from & 32767];
    for (sint32 pos = from + 1; pos < to; ++pos) {
        ++b;
        if (b[-1] != b[0])
            runStart = pos;
        Insert(pos, b, runStart);
    }
}

void KQPNGDeflateEncoder::LongCatchUp(sint32 last) {
    if (mLongNext > last)
        return;
    const uint8* b = mWindow + (mLongNext - mWindowBase);
    uint32 roll = mLongRollValid ? mLongRoll : RollHash(b, kLongBytes);
    for (sint32 q = mLongNext;; ++q, ++b) {
        Link(mLong, q, Scatter(roll));
        if (q == last)
            break;
        roll = RollOn<kLongBytes>(roll, b[0], b[kLongBytes]);
    }
    mLongNext = last + 1;
    // Roll on while the next position's bytes are all in.
    mLongRollValid = mLongNext + (sint32)kLongBytes <= mWindowBase + (sint32)mWindowFill;
    if (mLongRollValid)
        mLongRoll = RollOn<kLongBytes>(roll, b[0], b[kLongBytes]);
}

// The result is that of walking the six-byte chain from the nearest candidate back to lowest:
// the first candidate of the greatest length, where a candidate replaces the best only when
// strictly longer, and the walk stops at a match of every available byte. The search visits
// the same candidates in the same order, or skips ones that cannot replace the best.
//
// Until the first match, and while the best covers no more than a run of equal bytes that
// begins the input here, the walk follows the chain of the first six bytes. When the input
// begins with a run of at least six equal bytes, every candidate does too, and within one run of
// the window the lengths follow from the run lengths alone: a candidate whose run is shorter
// than ours matches its run, one whose run is longer matches ours, and only the one whose run is
// as long as ours can match beyond it. So each run of the window needs one comparison, at the
// place the full walk would have settled on, and the walk goes on below the run's start.
//
// Once a best match of len bytes is known, only a candidate that agrees in all of the first
// len + 1 bytes can replace it, so six or kLongBytes of them at an offset k pick out the
// candidates just as well: the candidates c whose position c + k lies in the chain of those
// bytes. Positions from p on are not in the chains yet, so the candidates above p - k come from
// the chain of the first six bytes. Of the offsets, the search takes the one whose chain holds
// the fewest positions within the match distance.
uint32 KQPNGDeflateEncoder::FindMatch(sint32 p, sint32 lowest, uint32 avail, uint32& distance) {
    const uint8* const cur = mWindow + (p - mWindowBase);
    uint32 bestLen = kMinMatch - 1;
    distance = 0;
    // A match of len at candidate c; true when it takes every available byte.
    auto Offer = [&](uint32 len, sint32 c) {
        if (len > bestLen) {
            bestLen = len;
            distance = (uint32)(p - c);
        }
        return len == avail;
    };

    uint32 first4;
    memcpy(&first4, cur, 4);
    const uint32 run = RunLength(cur, avail);
    // Candidates above below have been tried; more when some are left.
    sint32 below = p;
    bool more = false;
    for (sint32 c = mSix.heads[Hash(p)]; c >= lowest; c = mSix.links[below & 32767]) {
        const uint8* const cand = mWindow + (c - mWindowBase);
        uint32 cand4;
        memcpy(&cand4, cand, 4);
        const bool six = cand4 == first4 && cand[4] == cur[4] && cand[5] == cur[5];
        below = c;
        bool done = false;
        if (six && run >= kMinMatch) {
            // c lies in a run of cur[0] of at least six bytes, whose lower part the chain walks
            // one position after another down to the run's start. A run shorter than ours
            // matches its own length, a longer one ours; only the one as long as ours needs
            // comparing beyond it.
            const uint32 candRun = RunLength(cand, run + 1);
            const sint32 start = mRunStarts[c & 32767];
            const sint32 lo = std::max(start, lowest);
            const sint32 exact = c - (sint32)(run - std::min(candRun, run));
            if (candRun > run) {
                done = Offer(run, c);
            } else if (exact >= lo) {
                const uint8* e = mWindow + (exact - mWindowBase);
                done = (bestLen < run || e[bestLen] == cur[bestLen]) && Offer(MatchLength(e, cur, run, avail), exact);
            } else {
                done = Offer(candRun + (uint32)(c - lo), lo);
            }
            // Below a run that reaches past lowest, the links may be stale.
            if (start < lowest)
                return distance ? bestLen : 0;
            below = start;
        } else if (six && cand[bestLen] == cur[bestLen]) {
            done = Offer(MatchLength(cand, cur, kMinMatch, avail), c);
        }
        if (done)
            return bestLen;
        if (distance && bestLen >= run) {
            more = true;
            break;
        }
    }
    if (!more)
        return distance ? bestLen : 0;

    // Candidates from next down, by the chain of the six or the kLongBytes bytes at offset k of
    // their positions (at q, once next lies below p - k). The offset and chain are the ones with
    // the fewest candidates to try: those in the chain, and at most the positions above p - k.
    sint32 next = below - 1;
    uint32 k = 0, fewest = ~0u;
    bool longChain = false;
    uint32 scanned = 0, scannedLong = 0, roll = 0;
    auto ChooseOffset = [&]() {
        // Offset at plus reach: the positions above p - at still to try.
        const sint32 reach = next - p + 1;
        auto Consider = [&](uint32 at, uint32 inChain, bool isLong) {
            const uint32 tries = inChain + (uint32)std::max<sint32>(reach + (sint32)at, 0);
            if (tries < fewest) {
                fewest = tries;
                k = at;
                longChain = isLong;
            }
        };
        // Six bytes are looked up only while the best is too short for the long ones.
        for (; scanned + kMinMatch <= std::min(bestLen + 1, kLongBytes - 1); ++scanned)
            Consider(scanned, mSix.counts[Hash(p + (sint32)scanned)], false);
        if (bestLen + 1 < kLongBytes)
            return;
        if (!scannedLong) {
            LongCatchUp(p - 1);
            roll = RollHash(cur, kLongBytes);
            Consider(0, mLong.counts[Scatter(roll)], true);
            scannedLong = 1;
        }
        for (; scannedLong + kLongBytes <= bestLen + 1; ++scannedLong) {
            roll = RollOn<kLongBytes>(roll, cur[scannedLong - 1], cur[scannedLong + kLongBytes - 1]);
            Consider(scannedLong, mLong.counts[Scatter(roll)], true);
        }
    };
    ChooseOffset();
    const sint32* links = mSix.links;
    sint32 q = 0;
    bool onChain = false;
    // Above p - k, the chain of the first six bytes, on from where the walk above stopped.
    sint32 near = mSix.links[below & 32767];
    while (next >= lowest) {
        sint32 c;
        if (next >= p - (sint32)k) {
            while (near > next)
                near = mSix.links[near & 32767];
            if (near < p - (sint32)k) {
                next = p - (sint32)k - 1;
                continue;
            }
            c = near;
        } else {
            if (!onChain) {
                links = longChain ? mLong.links : mSix.links;
                q = longChain ? mLong.heads[Scatter(RollHash(cur + k, kLongBytes))] : mSix.heads[Hash(p + (sint32)k)];
                while (q > next + (sint32)k)
                    q = links[q & 32767];
                onChain = true;
            }
            c = q - (sint32)k;
            if (c < lowest)
                break;
        }
        const uint8* const cand = mWindow + (c - mWindowBase);
        next = c - 1;
        if (cand[bestLen] == cur[bestLen]) {
            const uint32 shorter = bestLen;
            if (Offer(MatchLength(cand, cur, 0, avail), c))
                break;
            // A longer best may allow a shorter chain; one that is short already is kept.
            if (bestLen != shorter && fewest > 32) {
                const bool oldLong = longChain;
                const uint32 oldK = k;
                ChooseOffset();
                onChain = onChain && longChain == oldLong && k == oldK;
                if (!onChain)
                    continue;
            }
        }
        if (onChain)
            q = links[q & 32767];
    }
    return bestLen;
}

void KQPNGDeflateEncoder::Compress(bool final) {
    const sint32 end = mWindowBase + (sint32)mWindowFill;
    const sint32 limit = final ? end : end - (sint32)kLookAhead;
    const CodeTables& codes = Codes();
    sint32 p = mPos;

    while (p < limit) {
        if (mSymbolCount >= kMaxSymbols) {
            mPos = p;
            EndBlock(false);
            p = mPos;
            continue;
        }

        const uint32 avail = (uint32)std::min<sint32>(end - p, (sint32)kMaxMatch);
        const sint32 lowest = std::max(p - mMaxDistance, 0);
        const uint8* const cur = mWindow + (p - mWindowBase);
        uint32 bestDist = 0;
        const uint32 bestLen = avail >= kMinMatch ? FindMatch(p, lowest, avail, bestDist) : 0;

        uint32 lengthCode = 0;
        if (bestDist) {
            lengthCode = codes.lengthCode[bestLen];
            // Counted for every match found, also one that lazy matching then drops.
            mLengthExtraBits += len_bits_tbl[lengthCode];
        }

        if (!mPendingLength) {
            if (bestDist) {
                mSymbols[mSymbolCount++] = (uint16)(257 + lengthCode);
                mMatchLengths[mMatchCount] = (uint8)(bestLen - 3);
                mMatchDistances[mMatchCount++] = (uint16)bestDist;
                mPendingLength = bestLen;
            } else {
                mSymbols[mSymbolCount++] = *cur;
            }
            Insert(p);
            ++p;
        } else if (bestDist && bestLen > mPendingLength) {
            // A longer match one byte later: the pending match becomes its first byte.
            mSymbols[mSymbolCount - 1] = cur[-1];
            mSymbols[mSymbolCount++] = (uint16)(257 + lengthCode);
            mMatchLengths[mMatchCount - 1] = (uint8)(bestLen - 3);
            mMatchDistances[mMatchCount - 1] = (uint16)bestDist;
            mPendingLength = bestLen;
            Insert(p);
            ++p;
        } else {
            mPos = p;
            SettlePendingMatch();
            p = mPos;
        }
    }
    mPos = p;
    // The long chains take the positions in batches, before their bytes leave the window.
    LongCatchUp(std::min(mPos - 1, end - (sint32)kLongBytes));

    if (mPos - mWindowBase >= kSlideAt) {
        const sint32 keepFrom = mPos - kKeep;
        const uint32 drop = (uint32)(keepFrom - mWindowBase);
        memmove(mWindow, mWindow + drop, mWindowFill - drop);
        mWindowFill -= drop;
        mWindowBase = keepFrom;
        if (mWindowBase >= (1 << 30))
            Rebase();
    }
}

// Positions are absolute; long inputs move every position down by a multiple of the link
// table's size, so that links keep their slots, with every stale entry still below reach.
void KQPNGDeflateEncoder::Rebase() {
    const sint32 shift = (mWindowBase - 65536) & ~32767;
    auto move = [shift](sint32& v) { v = v - shift < kNoPosition ? kNoPosition : v - shift; };
    for (Chains* chains : {&mSix, &mLong}) {
        for (sint32& v : chains->heads)
            move(v);
        for (sint32& v : chains->links)
            move(v);
    }
    for (sint32& v : mRunStarts)
        move(v);
    mLongNext -= shift;
    mPos -= shift;
    mWindowBase -= shift;
    mBlockStart -= shift;
}

void KQPNGDeflateEncoder::SettlePendingMatch() {
    if (!mPendingLength)
        return;
    // The match began at the position before this one, which is already in its chain.
    const sint32 next = mPos + (sint32)mPendingLength - 1;
    Insert(mPos, next);
    mPos = next;
    mPendingLength = 0;
}

void KQPNGDeflateEncoder::ForceNewBlock() {
    Compress(false);
    EndBlock(false);
}

void KQPNGDeflateEncoder::EndBlock(bool final) {
    if (!mSymbolCount) {
        if (final)
            PutBits(1 | (1 << 1), 3 + 7);  // BFINAL, fixed codes, end of block (seven 0 bits)
        return;
    }
    SettlePendingMatch();
    mSymbols[mSymbolCount++] = 256;
    Flush(mSymbolCount, mMatchCount, final, false);
    mSymbolCount = 0;
    mMatchCount = 0;
    mBlockStart = mPos;
    mLengthExtraBits = 0;
}

uint32 KQPNGDeflateEncoder::Flush(uint32 symbols, uint32 matches, bool final, bool estimateOnly) {
    const CodeTables& codes = Codes();
    KQPNGHuffmanTable lit, dist, lenCodes;
    for (uint32 i = 0, m = 0; i < symbols; ++i) {
        const uint16 sym = mSymbols[i];
        ++lit.mHistogram[sym];
        if (sym > 256)
            ++dist.mHistogram[codes.distCode[mMatchDistances[m++]]];
    }
    lit.BuildCode(15);
    dist.BuildCode(15);
    std::fill(std::begin(mLitLengths), std::end(mLitLengths), 0);
    std::fill(std::begin(mDistLengths), std::end(mDistLengths), 0);
    lit.BuildEncodingTable(mLitCodes, mLitLengths, 288);
    dist.BuildEncodingTable(mDistCodes, mDistLengths, 32);

    // The 286 literal/length and 30 distance code lengths, run-length coded with the
    // code-length alphabet; runs may cross from one table into the other.
    int lengths[316];
    std::copy(mLitLengths, mLitLengths + 286, lengths);
    std::copy(mDistLengths, mDistLengths + 30, lengths + 286);
    uint8 rleSymbols[316], rleExtra[316];
    uint32 rleCount = 0, rleExtraBits = 0;
    int last = -1;
    for (int i = 0; i < 316;) {
        const int v = lengths[i];
        const bool threeMore = i + 2 < 316;
        if (threeMore && v == 0 && lengths[i + 1] == 0 && lengths[i + 2] == 0) {
            int run = 3;
            while (run < 138 && i + run < 316 && lengths[i + run] == 0)
                ++run;
            rleSymbols[rleCount] = run >= 11 ? 18 : 17;
            rleExtra[rleCount++] = (uint8)(run >= 11 ? run - 11 : run - 3);
            rleExtraBits += run >= 11 ? 7 : 3;
            last = 0;
            i += run;
        } else if (threeMore && v == last && lengths[i + 1] == v && lengths[i + 2] == v) {
            int run = 3;
            while (run < 6 && i + run < 316 && lengths[i + run] == v)
                ++run;
            rleSymbols[rleCount] = 16;
            rleExtra[rleCount++] = (uint8)(run - 3);
            rleExtraBits += 2;
            i += run;
        } else {
            rleSymbols[rleCount] = (uint8)v;
            rleExtra[rleCount++] = 0;
            last = v;
            ++i;
        }
    }
    for (uint32 i = 0; i < rleCount; ++i)
        ++lenCodes.mHistogram[rleSymbols[i]];
    lenCodes.BuildCode(7);
    uint16 clCodes[19];
    int clLengths[19] = {};
    lenCodes.BuildEncodingTable(clCodes, clLengths, 19);

    // Estimates without the 3 header bits and the distance extra bits. Dynamic: 5 + 5 + 4 bits
    // of counts and 19 code-length code lengths of 3 bits.
    const uint32 dynamicBits = lit.GetOutputSize() + dist.GetOutputSize() + mLengthExtraBits + lenCodes.GetOutputSize() +
                               rleExtraBits + 71;
    const uint32 fixedBits = lit.GetStaticOutputSize() + mLengthExtraBits + 5 * matches;
    const uint32 storedBits = 8 * (uint32)(mPos - mBlockStart) + ((5 - mBitCount) & 7) + 32;
    // A stored block copies its bytes from the window: a span that has left it is compressed.
    const bool canStore = mBlockStart >= mWindowBase;

    enum { kStored, kFixed, kDynamic } type;
    if (canStore && storedBits < dynamicBits && storedBits < fixedBits)
        type = kStored;
    else if (dynamicBits < fixedBits)
        type = kDynamic;
    else
        type = kFixed;
    if (estimateOnly)
        return type == kStored ? storedBits : type == kDynamic ? dynamicBits : fixedBits;

    if (type == kStored) {
        WriteStored(final);
        return storedBits;
    }
    if (type == kDynamic) {
        PutBits((final ? 1 : 0) | (2 << 1), 3);
        PutBits(29 | (29 << 5) | (15 << 10), 14);
        for (int i = 0; i < 19; ++i)
            PutBits((uint32)clLengths[hclen_tbl[i]], 3);
        for (uint32 i = 0; i < rleCount; ++i) {
            const uint8 sym = rleSymbols[i];
            PutBits(clCodes[sym], (uint32)clLengths[sym]);
            if (sym >= 16)
                PutBits(rleExtra[i], sym == 16 ? 2 : sym == 17 ? 3 : 7);
        }
    } else {
        PutBits((final ? 1 : 0) | (1 << 1), 3);
        lit.BuildStaticLengthEncodingTable(mLitCodes, mLitLengths);
        dist.BuildStaticDistanceEncodingTable(mDistCodes, mDistLengths);
    }

    for (uint32 i = 0, m = 0; i < symbols; ++i) {
        const uint32 sym = mSymbols[i];
        PutBits(mLitCodes[sym], (uint32)mLitLengths[sym]);
        if (sym <= 256)
            continue;
        const uint32 lc = sym - 257;
        if (len_bits_tbl[lc])
            PutBits(mMatchLengths[m] + 3u - len_tbl[lc], len_bits_tbl[lc]);
        const uint32 distance = mMatchDistances[m++];
        const uint32 dc = codes.distCode[distance];
        PutBits(mDistCodes[dc], (uint32)mDistLengths[dc]);
        if (dist_bits_tbl[dc])
            PutBits(distance - dist_tbl[dc], dist_bits_tbl[dc]);
    }
    return type == kDynamic ? dynamicBits : fixedBits;
}

void KQPNGDeflateEncoder::WriteStored(bool final) {
    const uint8* p = mWindow + (mBlockStart - mWindowBase);
    uint32 left = (uint32)(mPos - mBlockStart);
    do {
        const uint32 len = std::min<uint32>(left, 65535);
        left -= len;
        PutBits(final && !left ? 1 : 0, 3);
        PutBits(0, (8 - (mBitCount & 7)) & 7);
        PutBits(len | (~len & 0xFFFF) << 16, 32);
        FlushBits();
        mOutput.resize(mOutput.size() + len);
        memcpy(mOutput.end() - len, p, len);
        p += len;
    } while (left);
}

void KQPNGDeflateEncoder::StoreWord() {
    const uint8 b[4] = {(uint8)mAccum, (uint8)(mAccum >> 8), (uint8)(mAccum >> 16), (uint8)(mAccum >> 24)};
    const size_t at = mOutput.size();
    mOutput.resize(at + 4);
    memcpy(mOutput.data() + at, b, 4);
    mAccum >>= 32;
    mBitCount -= 32;
}

void KQPNGDeflateEncoder::FlushBits() {
    while (mBitCount >= 8) {
        mOutput.push_back((uint8)mAccum);
        mAccum >>= 8;
        mBitCount -= 8;
    }
    if (mBitCount) {
        mOutput.push_back((uint8)mAccum);
        mAccum = 0;
        mBitCount = 0;
    }
}

void KQPNGDeflateEncoder::Finish() {
    while (mPos < mWindowBase + (sint32)mWindowFill)
        Compress(true);
    EndBlock(true);
    FlushBits();
    const uint32 adler = mAdler.Adler32();
    for (int shift = 24; shift >= 0; shift -= 8)
        mOutput.push_back((uint8)(adler >> shift));
}

uint64 KQPNGDeflateEncoder::EstimateOutputSize() {
    Compress(false);
    uint64 bits = (uint64)mOutput.size() * 8 + mBitCount;
    if (mSymbolCount)
        bits += Flush(mSymbolCount, mMatchCount, false, true);
    return bits;
}

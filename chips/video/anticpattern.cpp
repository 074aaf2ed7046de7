// ANTIC's DMA pattern: which machine cycles of the line hold the bus and for what. It is rebuilt
// only when its inputs change (a cache key), so an ordinary cycle costs the loop one lookup.
//
// Playfield fetches run on a clock of the mode's rate from the window start to its end,
// character fetches three cycles behind them. Fetches that land on cycles 106..113 (or wrap to
// cycle 0) take effect inside ANTIC without a bus cycle. Nine memory refresh cycles each take
// the first free cycle of their slot; one whose slot is full is dropped, except the ninth,
// which slides right until it finds a free cycle.
#include <chips/video/antic.h>

#include <base/cpufeatures.h>
#include <chips/video/anticmodes.h>
#include <cpu/cpudebug.h>

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

void QVAnticSetDMACycles(uint8 pattern[128], uint32 start, uint32 end, uint8 phaseMask, uint8 code) {
    for (uint32 j = start; j < end && j < 128; ++j) {
        if (phaseMask & (1 << (j & 7)))
            pattern[j] |= code;
    }
}

void QVAnticSetDMACycles_SSE2(uint8 pattern[128], uint32 start, uint32 end, uint8 phaseMask, uint8 code) {
#if defined(__SSE2__)
    if (end <= start)
        return;
    // One 16-byte group covers two turns of the 8-cycle phase: lane j takes the code when
    // bit (j mod 8) of the mask is set and (j - start) mod 256 < end - start.
    const __m128i bits = _mm_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
    const __m128i phase = _mm_cmpeq_epi8(_mm_and_si128(_mm_set1_epi8((char)phaseMask), bits), bits);
    const __m128i codes = _mm_and_si128(phase, _mm_set1_epi8((char)code));
    const __m128i bias = _mm_set1_epi8((char)0x80);
    const __m128i limit = _mm_set1_epi8((char)(((end - start) & 0xFF) ^ 0x80));
    __m128i index = _mm_sub_epi8(_mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
                                 _mm_set1_epi8((char)start));
    const __m128i sixteen = _mm_set1_epi8(16);
    for (uint32 i = 0; i < 128; i += 16) {
        // Unsigned (j - start) < end - start as a signed compare of biased bytes.
        const __m128i inRange = _mm_cmplt_epi8(_mm_xor_si128(index, bias), limit);
        __m128i* p = (__m128i*)(pattern + i);
        _mm_store_si128(p, _mm_or_si128(_mm_load_si128(p), _mm_and_si128(inRange, codes)));
        index = _mm_add_epi8(index, sixteen);
    }
#else
    QVAnticSetDMACycles(pattern, start, end, phaseMask, code);
#endif
}

uint8 QVAnticEmulator::GetRate() const {
    return kQVAnticModes[mDLControl & 15].mRate;
}

inline uint32 QVAnticEmulator::GetDMAPatternKey() const {
    const uint8 mode = mDLControl & 15;
    const uint32 key = ((mPFDMAStart << 16) | (mPFDMAVEnd << 8) | (mbPFDMAActive ? 0x80 : 0) |
                        (mbPFDMAEnabled ? 0x40 : 0) | (mPFWidth ? 0x20 : 0) | mode) +
                       ((uint32)mPFAbnormalDMAPattern << 24);
    // Without a fetch window and abnormal DMA the pattern holds only the refresh and special
    // cycles, whatever the mode and flags: blank and vertical-blank lines share one key, so
    // that the per-line flag changes there cost no rebuild.
    return mPFDMAStart >= mPFDMAVEnd && !mPFAbnormalDMAPattern ? kEmptyPatternKey : key;
}

__attribute__((hot)) void QVAnticEmulator::UpdateDMAPattern() {
    mLineTimingKey = ~0u;
    const uint32 key = GetDMAPatternKey();
    if (key != mPatternCacheKey) {
        TakeDMAPattern(key);
        return;
    }
    if (mAnalysisMode == 1)
        UpdateActivityMapRow();
}

__attribute__((hot)) void QVAnticEmulator::UpdateDMAPatternForEnable() {
    const uint32 last = mPatternCacheKey;
    // The first vertical-blank line's cycle 7 clears the mode without a new pattern: then the key
    // is made from the state.
    if ((last != kEmptyPatternKey) & ((last & 15) == (mDLControl & 15u))) [[likely]] {
        TakeDMAPattern(last ^ 0x40);
        return;
    }
    // (The line may keep its fetch window: only the pattern follows.)
    const uint32 timingKey = mLineTimingKey;
    UpdateDMAPattern();
    mLineTimingKey = timingKey;
}

__attribute__((hot)) void QVAnticEmulator::TakeDMAPattern(uint32 key) {
    mPatternCacheKey = key;
    // A pattern (and the abnormal decode pattern built with it) depends on its key alone; the few
    // a display alternates between are kept, and only the flags of the special cycles that come
    // and go are set again. A key is in the cache at most once.
    static_assert(kPatternCacheSize == 4);
#if defined(__SSE2__)
    const __m128i eq = _mm_cmpeq_epi32(_mm_load_si128((const __m128i*)mPatternCacheKeys), _mm_set1_epi32((int)key));
    const uint32 hits = (uint32)_mm_movemask_ps(_mm_castsi128_ps(eq));
#else
    uint32 hits = 0;
    for (uint32 i = 0; i < kPatternCacheSize; ++i)
        hits |= (uint32)(mPatternCacheKeys[i] == key) << i;
#endif
    if (hits) {
        const PatternCacheEntry& e = mPatternCache[__builtin_ctz(hits)];
        memcpy(mDMAPattern, e.mPattern, sizeof mDMAPattern);
        mPFAbnormalDecodePattern = e.mAbnormalDecodePattern;
        mStretchStopsBase = e.mStopsBase;
        mStretchQuietCycles = e.mQuietCycles;
        mbPatternEarlyFetches = e.mbEarlyFetches;
        mStretchHolds = e.mHolds;
        mStretchChars = e.mChars;
        mStretchScreens = e.mScreens;
        mStretchMasksId = e.mMasksId;
    } else {
        BuildDMAPattern(mDLControl & 15);
        mPatternCacheKeys[mPatternCacheNext] = key;
        PatternCacheEntry& e = mPatternCache[mPatternCacheNext];
        mPatternCacheNext = (uint8)((mPatternCacheNext + 1) % kPatternCacheSize);
        memcpy(e.mPattern, mDMAPattern, sizeof mDMAPattern);
        e.mAbnormalDecodePattern = mPFAbnormalDecodePattern;
        e.mStopsBase = mStretchStopsBase;
        e.mQuietCycles = mStretchQuietCycles;
        e.mbEarlyFetches = mbPatternEarlyFetches;
        e.mHolds = mStretchHolds;
        e.mChars = mStretchChars;
        e.mScreens = mStretchScreens;
        e.mMasksId = mStretchMasksId;
    }
    ApplyTransientSpecialCycles();
    if (mAnalysisMode == 1)
        UpdateActivityMapRow();
}

void QVAnticEmulator::UpdateActivityMapRow() {
    for (uint32 c = mX; c < kCyclesPerLine; ++c)
        mActivityMap[mY][c] = mDMAPattern[c] & 1;
}

void QVAnticEmulator::BuildDMAPattern(uint8 mode) {
    uint8* const p = mDMAPattern;
    memset(p, 0, sizeof mDMAPattern);

    auto fill = SSE2_enabled ? QVAnticSetDMACycles_SSE2 : QVAnticSetDMACycles;
    const uint32 rate = kQVAnticModes[mode].mRate;
    const uint32 start = mPFDMAStart;
    const uint32 vend = mPFDMAVEnd;
    const uint8 abnormal = mPFAbnormalDMAPattern;
    // Modes 8..F latch their data two cycles later in the fetch clock's phase.
    const uint8 abnormalPF = mode < 8 ? abnormal : QVAnticRotateLeft(abnormal, 2);

    uint8 pfCode = (mbPFDMAEnabled && start < vend) ? 3 : 0;
    uint8 charCode = (mode - 2u < 6u && start < vend) ? 5 : 0;

    mPFAbnormalDecodePattern = 0;
    if (abnormal) {
        const uint32 phase = start & 7;
        mPFAbnormalDecodePattern = QVAnticRotateRight((uint8)(abnormalPF | QVAnticPhaseMask(rate, phase)), phase);
        if (pfCode)
            pfCode |= kActionAbnormal;
        if (charCode)
            charCode |= kActionAbnormal;
    }

    // Without a playfield width the fetch clock still runs, but nothing reaches the bus.
    if (!mPFWidth) {
        if (pfCode)
            pfCode = (uint8)((pfCode & 0x0E) | kActionVirtual);
        if (charCode)
            charCode = (uint8)((charCode & 0xEE) | kActionVirtual);
    }

    if (mbPFDMAActive) {
        if (pfCode) {
            uint8 k = 0;
            if (abnormal) {
                k = abnormalPF;
                pfCode |= kActionAbnormal;
                fill(p, 0, std::min<uint32>(start, 115), k, pfCode);
            }
            k |= QVAnticPhaseMask(rate, start & 7);
            fill(p, start, std::min<uint32>(vend, 115), k, pfCode);
            k &= (uint8)~QVAnticPhaseMask(rate, vend & 7);
            if (k && vend <= 114)
                fill(p, vend, 115, k, (uint8)(pfCode | kActionAbnormal));
        }

        if (charCode) {
            uint8 m = QVAnticRotateLeft(abnormal, 3);
            if (abnormal) {
                charCode |= kActionAbnormal;
                fill(p, 0, std::min<uint32>(start + 3, 115), m, charCode);
            }
            m |= QVAnticPhaseMask(rate, (start + 3) & 7);
            fill(p, start + 3, std::min<uint32>(vend + 3, 115), m, charCode);
            m &= (uint8)~QVAnticPhaseMask(rate, (vend + 3) & 7);
            if (m && vend + 3 <= 114)
                fill(p, vend + 3, 115, m, (uint8)(charCode | kActionAbnormal));
        }

        for (uint32 c = 106; c <= 114; ++c) {
            if (p[c])
                p[c] = (uint8)((p[c] & 0xEE) | kActionVirtual);
        }
        if (p[0])
            p[0] = (uint8)((p[0] & 0xEE) | kActionVirtual);
    }

    // Memory refresh.
    for (uint32 k = 0; k < 8; ++k) {
        for (uint32 c = 25 + 4 * k; c < 29 + 4 * k; ++c) {
            if (!(p[c] & kActionHalt)) {
                p[c] |= kActionHalt;
                break;
            }
        }
    }
    for (uint32 c = 57; c < 128; ++c) {
        if (!(p[c] & kActionHalt)) {
            p[c] |= kActionHalt;
            break;
        }
    }

    // Special cycles. Fetches that fell on cycle 114 happen at the next line's cycle 0; a
    // fetch on cycles 1..6 meets ANTIC's own display-list or player/missile fetch.
    p[0] = (uint8)(p[0] | p[114] | kActionSpecial);
    for (uint32 c = 1; c <= 6; ++c) {
        if (p[c] & 7)
            p[c] = (uint8)((p[c] & 0x47) | kActionConflict | kActionAbnormal);
    }
    for (uint32 c = 0; c < 8; ++c)
        p[c] |= kActionSpecial;
    for (uint32 c : {8u, 10u, 16u})
        p[c] |= kActionSpecial;
    p[114] = kActionSpecial;
    BuildStretchMasks();
    // The cycles whose flag comes and goes without it (ApplyTransientSpecialCycles), as the cache
    // keeps them.
    for (uint32 c : {6u, 10u})
        p[c] &= (uint8)~kActionSpecial;
}

// The stretch masks of a new pattern (mStretchStops follows in UpdateStretchStops).
void QVAnticEmulator::BuildStretchMasks() {
    QVAnticCycleMask stops = 0;
    uint64 quiet = 0;
    QVAnticCycleMask holds = 0;
    QVAnticCycleMask chars = 0;
    QVAnticCycleMask screens = 0;
    for (uint32 c = 0; c < 128; ++c) {
        const uint8 entry = mDMAPattern[c];
        const uint8 action = entry & 0x3F;
        const bool transient = c == 6 || c == 9 || c == 10 || c == 105 || c == 112;
        const bool runs = action <= kActionHalt || action == kActionHalt + kActionPlayfield ||
                          action == kActionHalt + kActionCharacter;
        if (c < 64 && action <= kActionHalt)
            quiet |= 1ull << c;
        if (!runs || ((entry & kActionSpecial) && !transient))
            stops |= (QVAnticCycleMask)1 << c;
        const QVAnticCycleMask reversed = (QVAnticCycleMask)1 << (127 - c);
        if (entry & kActionHalt)
            holds |= reversed;
        if (action == kActionHalt + kActionCharacter)
            chars |= reversed;
        if (action == kActionHalt + kActionPlayfield)
            screens |= reversed;
    }
    mStretchStopsBase = stops;
    mStretchQuietCycles = quiet;
    uint64 early;
    memcpy(&early, mDMAPattern + 10, sizeof early);
    mbPatternEarlyFetches = (early & 0x00001E1E1E1E1E1Eull) != 0;
    mStretchHolds = holds;
    mStretchChars = chars;
    mStretchScreens = screens;
    mStretchMasksId = mNextStretchMasksId++;
}

void QVAnticEmulator::UpdateLineSpecialCycles() { UpdateLineSpecialCyclesInline(mX); }

// Cycles 9 (an NMI enabled one cycle late) and 105 (the end of a WSYNC halt) are special only
// while they have work; AdvanceSpecial and OnWSyncEvent keep their flags between rebuilds.
// Cycles 6, 10 and 112 likewise (UpdateLineSpecialCycles). A pattern the cache gives has them
// clear (ApplyTransientSpecialCycles): this is for the pattern in place.
void QVAnticEmulator::SetTransientSpecialCycles() {
    // (Called where the line shortcuts change: the next cycle 1 makes its fetch window again.)
    mLineTimingKey = ~0u;
    mDMAPattern[9] = (uint8)((mDMAPattern[9] & ~kActionSpecial) | (mbDeferredNMI ? kActionSpecial : 0));
    mDMAPattern[105] = (uint8)((mDMAPattern[105] & ~kActionSpecial) | (mWSyncActive ? kActionSpecial : 0));
    mLineSpecialFlags = 0xFF;
    UpdateLineSpecialCyclesInline(mX);  // and the stretch stops
}

// The rest of CarryAbnormalDMA (antic.h), for a line of mode 2 or more.
void QVAnticEmulator::CarryAbnormalDMAGeneral() {
    const uint32 mode = mDLControl & 15;
    const uint32 rate = GetRate();
    uint32 s = mPFDMALatchedStart ? mPFDMALatchedStart : mPFDMAStart;
    uint32 v = mPFDMALatchedVEnd ? mPFDMALatchedVEnd : mPFDMAVEnd;
    if (mode >= 8) {
        s += 6;
        v -= 2;
    }

    if (mPFDMAVEnd > mPFDMAStart) {
        const sint32 h = (sint32)v - (16 >> rate);
        // An end past cycle 113 carries nothing into the next line.
        if (h >= 109 && h <= 113)
            mPFEndingDMAPattern = (uint8)((QVAnticPhaseMask(rate, 7) >> (113 - h)) & 0x38);
    }

    const uint8 before = mPFAbnormalDMAPattern;
    uint8 r = before;
    if (mPFDMAStart <= 113)
        r |= QVAnticPhaseMask(rate, s & 7);
    if (mPFDMALatchedVEnd || mPFWidth)
        r &= (uint8)~QVAnticPhaseMask(rate, v & 7);
    mPFAbnormalDMAPattern = QVAnticRotateRight(r, 2);

    if (before || r)
        UpdateDMAPattern();
}

// GTIA's scanline pipeline: the catch-up that replays queued register changes at their colour
// clock and merges objects span by span, the playfield hand-off from ANTIC, and the start of
// each line (its end, with the queue and object rebasing and the per-line records, is in
// gtiasprites.cpp, where the merge inlines into it).
#include <chips/video/gtia.h>

#include <base/cpufeatures.h>
#include <chips/video/gtiarenderer.h>
#include <chips/video/videoclear.h>
#include <chips/video/videoconnections.h>
#include <pixmap/pixmap.h>

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define QV_GTIA_WIDE_EXPANSION 1
#endif

namespace {

// The objects (bit i: object i) whose position or latch a queued register change writes.
constexpr uint8 kGtiaObjectsOfChange[QVGTIAEmulator::kRegMissileDMA + 1] = {
    0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0, 0, 0, 0, 0, 0x01, 0x02, 0x04, 0x08, 0xF0,
    0,    0,    0,    0,    0,    0,    0,    0,    0, 0, 0, 0, 0, 0,    0xF0,
};
static_assert(kGtiaObjectsOfChange[0x10] == 0x08 && kGtiaObjectsOfChange[0x11] == 0xF0 &&
              kGtiaObjectsOfChange[QVGTIAEmulator::kRegMissileDMA] == 0xF0);

// A decoded playfield byte as the two layer bytes (lores: the two playfield codes) or the two
// hires bytes of its colour clocks.
struct PlayfieldPairs {
    uint8 mLores[256][2];
    uint8 mHires[16][2];

    constexpr PlayfieldPairs() : mLores(), mHires() {
        for (int i = 0; i < 256; ++i) {
            mLores[i][0] = (uint8)(i >> 4);
            mLores[i][1] = (uint8)(i & 15);
        }
        for (int i = 0; i < 16; ++i) {
            mHires[i][0] = (uint8)((i >> 2) & 3);
            mHires[i][1] = (uint8)(i & 3);
        }
    }
};

constexpr PlayfieldPairs kPairs;

#ifdef QV_GTIA_WIDE_EXPANSION
// Whether the 32-byte forms of the playfield expansion may run.
inline bool QVGTIAWideExpansionEnabled() {
    constexpr long kSet = kKQCPUExtAVX | kKQCPUExtAVX2;
    return (g_lCPUExtensionsEnabled & kSet) == kSet;
}

// The expansion's constants, one load each (made from immediates they take three steps each).
struct alignas(32) QVGTIAExpansionBytes {
    uint8 mLow2[32];
    uint8 mLow4[32];
    uint8 mPF2[32];

    constexpr QVGTIAExpansionBytes() : mLow2(), mLow4(), mPF2() {
        for (int i = 0; i < 32; ++i) {
            mLow2[i] = 0x03;
            mLow4[i] = 0x0F;
            mPF2[i] = 0x04;
        }
    }
};
constexpr QVGTIAExpansionBytes kQVGTIAExpansionBytes;

// Their address, hidden: the compiler would make the bytes from immediates again.
inline const QVGTIAExpansionBytes* QVGTIAExpansionBytesAddress() {
    const QVGTIAExpansionBytes* p = &kQVGTIAExpansionBytes;
    __asm__("" : "+r"(p));
    return p;
}

// The 32 bytes from i. The quadword permute puts bytes 0-7 and 8-15 in the low halves of the
// two lanes, so the in-lane unpacks come out in order.
template<int kShift, bool kPF2>
__attribute__((target("avx2"), always_inline)) inline void QVGTIAExpandPairsGroup(uint8* dst, uint8* pf,
                                                                                const uint8* bytes, size_t i,
                                                                                __m256i mask, __m256i pf2) {
    const __m256i v = _mm256_permute4x64_epi64(_mm256_loadu_si256((const __m256i*)(bytes + i)), 0xD8);
    const __m256i hi = _mm256_and_si256(_mm256_srli_epi16(v, kShift), mask);
    const __m256i lo = _mm256_and_si256(v, mask);
    _mm256_storeu_si256((__m256i*)(dst + 2 * i), _mm256_unpacklo_epi8(hi, lo));
    _mm256_storeu_si256((__m256i*)(dst + 2 * i + 32), _mm256_unpackhi_epi8(hi, lo));
    if (kPF2) {
        _mm256_storeu_si256((__m256i*)(pf + 2 * i), pf2);
        _mm256_storeu_si256((__m256i*)(pf + 2 * i + 32), pf2);
    }
}

// The two 2- or 4-bit fields of each byte (bits 2-3 and 0-1, or 4-7 and 0-3) as two bytes, 32
// bytes at a time (count >= 32; the last group ends at count and may overlap the one before);
// with kPF2 the playfield bytes of the same clocks become PF2.
template<int kShift, bool kPF2>
__attribute__((target("avx2"), hot)) void QVGTIAExpandPairsWide(uint8* dst, uint8* pf, const uint8* bytes, uint32 count) {
    const QVGTIAExpansionBytes* const c = QVGTIAExpansionBytesAddress();
    const __m256i mask = _mm256_load_si256((const __m256i*)(kShift == 2 ? c->mLow2 : c->mLow4));
    const __m256i pf2 = kPF2 ? _mm256_load_si256((const __m256i*)c->mPF2) : _mm256_setzero_si256();
    // A whole line of the normal playfield width (160 colour clocks) in three groups at fixed
    // offsets.
    if (count == 80) {
        QVGTIAExpandPairsGroup<kShift, kPF2>(dst, pf, bytes, 0, mask, pf2);
        QVGTIAExpandPairsGroup<kShift, kPF2>(dst, pf, bytes, 32, mask, pf2);
        QVGTIAExpandPairsGroup<kShift, kPF2>(dst, pf, bytes, 48, mask, pf2);
        return;
    }
    const size_t last = count - 32;
    for (size_t i = 0; i < last; i += 32)
        QVGTIAExpandPairsGroup<kShift, kPF2>(dst, pf, bytes, i, mask, pf2);
    QVGTIAExpandPairsGroup<kShift, kPF2>(dst, pf, bytes, last, mask, pf2);
}

// Whether count bytes (count >= 32) are all 0.
__attribute__((target("avx2"))) bool QVGTIAAllZeroWide(const uint8* bytes, uint32 count) {
    // A whole line of the normal playfield width.
    if (count == 80) {
        const __m256i any = _mm256_or_si256(_mm256_loadu_si256((const __m256i*)bytes),
                                            _mm256_or_si256(_mm256_loadu_si256((const __m256i*)(bytes + 32)),
                                                            _mm256_loadu_si256((const __m256i*)(bytes + 48))));
        return _mm256_testz_si256(any, any) != 0;
    }
    __m256i any = _mm256_loadu_si256((const __m256i*)(bytes + count - 32));
    for (uint32 i = 0; i + 32 < count; i += 32)
        any = _mm256_or_si256(any, _mm256_loadu_si256((const __m256i*)(bytes + i)));
    return _mm256_testz_si256(any, any) != 0;
}

// Both line buffers, 32 bytes a store (the last one of each overlaps the one before).
template<size_t kSize>
__attribute__((target("avx2"), hot)) void QVGTIAClearLineBuffersWide(uint8* a, uint8* b) {
    static_assert(kSize % 16 == 0 && kSize >= 32);
    const __m256i zero = _mm256_setzero_si256();
#pragma GCC unroll 8
    for (size_t i = 0; i + 32 <= kSize; i += 32) {
        _mm256_storeu_si256((__m256i*)(a + i), zero);
        _mm256_storeu_si256((__m256i*)(b + i), zero);
    }
    if (kSize % 32) {
        _mm256_storeu_si256((__m256i*)(a + kSize - 32), zero);
        _mm256_storeu_si256((__m256i*)(b + kSize - 32), zero);
    }
}
#endif

}  // namespace

void QVGTIAEmulator::SetScanTarget(const KQPixmap* pixmap) {
    mbExplicitScanTarget = pixmap != nullptr;
    mExplicitScanTarget = pixmap ? *pixmap : KQPixmap{};
    UpdateLineRows();
}

void QVGTIAEmulator::UpdateLineRows() {
    mpLineRows = nullptr;
    mLineRowPitch = 0;
    mLineRowCount = 0;
    mbLineRowsMapped = false;
    if (mpFrame) {
        if (mFrameProps.mbPALExtended) {
            mbLineRowsMapped = true;
            return;
        }
        mpLineRows = (uint8*)mScanPixmap.data;
        mLineRowPitch = mScanPixmap.pitch;
        mLineRowCount = mScanPixmap.height > 0 ? (uint32)mScanPixmap.height : 0;
    } else if (mbExplicitScanTarget) {
        mpLineRows = (uint8*)mExplicitScanTarget.data;
        mLineRowPitch = mExplicitScanTarget.pitch;
        mLineRowCount = mExplicitScanTarget.height > 0 ? (uint32)mExplicitScanTarget.height : 0;
    }
}

void QVGTIAEmulator::AddRegisterChange(sint32 x, uint8 reg, uint8 value) {
    // Changes mostly arrive in order of position.
    const RegisterChange rc{(sint16)x, reg, value};
    mQueuedObjects |= kGtiaObjectsOfChange[reg];
    if (mRCQueue.size() == mRCIndex || mRCQueue.back().mX <= x) {
        mRCQueue.push_back(rc);
        return;
    }
    size_t pos = mRCQueue.size();
    while (pos > mRCIndex && mRCQueue[pos - 1].mX > x)
        --pos;
    mRCQueue.insert(mRCQueue.begin() + pos, rc);
}

void QVGTIAEmulator::Sync(int offset) {
    mpConnections->GTIARequestAnticSync(offset);
    const sint32 x = (sint32)mpConnections->GTIAGetXClock();
    SyncTo(std::min<sint32>(x, 226) + 2);
}

void QVGTIAEmulator::SyncTo(int position) {
    // Every reader of the line buffers catches up first (the frame's immediate render too).
    // (The held hand-off's expansion out of line, so that the common call saves nothing.)
    if (mbHiresHeld) [[unlikely]]
        return AfterHeldHires([](QVGTIAEmulator& g, int p) { g.SyncTo(p); }, position);
    if (mX >= position)
        return;
    // Nothing queued: one span up to the position.
    if (mRCQueue.empty())
        return CatchUpSpan(position);
    while (mX < position) {
        const uint32 count = (uint32)mRCQueue.size();
        const uint32 first = mRCIndex;
        while (mRCIndex < count && mRCQueue[mRCIndex].mX <= mX)
            ++mRCIndex;
        if (mRCIndex != first) {
            UpdateRegisters(&mRCQueue[first], mRCIndex - first);
            if (mRCIndex == count) {
                // Nothing left pending: the queue starts over (so that an empty queue is the
                // only one with nothing pending), and the rest is one span.
                mQueuedObjects = 0;
                mRCQueue.clear();
                mRCIndex = 0;
                return CatchUpSpan(position);
            }
        }

        sint32 x2 = position;
        if (mRCIndex < count && mRCQueue[mRCIndex].mX < position)
            x2 = mRCQueue[mRCIndex].mX;
        CatchUpSpan(x2);
    }
}

// ---- playfield from ANTIC -------------------------------------------------------------------------

// Whether count bytes are all 0: a whole line of the normal playfield width (a blank line's) in
// five loads inline.
inline bool QVGTIAAllZero(const uint8* bytes, uint32 count) {
#if defined(__SSE2__)
    if (count == 80) {
        const auto at = [bytes](int i) { return _mm_loadu_si128((const __m128i*)(bytes + i)); };
        const __m128i any = _mm_or_si128(_mm_or_si128(_mm_or_si128(at(0), at(16)), _mm_or_si128(at(32), at(48))), at(64));
        return _mm_movemask_epi8(_mm_cmpeq_epi8(any, _mm_setzero_si128())) == 0xFFFF;
    }
#endif
#ifdef QV_GTIA_WIDE_EXPANSION
    if (count >= 32 && QVGTIAWideExpansionEnabled())
        return QVGTIAAllZeroWide(bytes, count);
#endif
    uint64 any = 0;
    uint32 i = 0;
    for (; i + 8 <= count; i += 8) {
        uint64 w;
        memcpy(&w, bytes + i, 8);
        any |= w;
    }
    for (; i < count; ++i)
        any |= bytes[i];
    return !any;
}

// Zero lores bytes into clean line buffers change nothing, not even where the renderer starts
// (clocks 0-33 stay background).
void QVGTIAEmulator::UpdatePlayfield160(uint32 cycle, uint8 byte) {
    ExpandHeldHires();
    if (!byte && mbLineBuffersClean)
        return;
    mbLineBuffersClean = false;
    if (cycle < 17)
        mpRenderer->RenderLeftBorder();
    uint8* dst = mpPlayfield + 2 * cycle;
    dst[0] = byte >> 4;
    dst[1] = byte & 15;
}

// The 16-byte and byte forms of the expansions, out of line so that the 32-byte form's
// dispatch needs no stack frame.
namespace {

__attribute__((noinline)) void QVGTIAExpandLores(uint8* dst, const uint8* bytes, uint32 count) {
    uint32 i = 0;
#if defined(__SSE2__)
    if (SSE2_enabled) {
        const __m128i nibble = _mm_set1_epi8(0x0F);
        for (; i + 16 <= count; i += 16) {
            const __m128i v = _mm_loadu_si128((const __m128i*)(bytes + i));
            const __m128i hi = _mm_and_si128(_mm_srli_epi16(v, 4), nibble);
            const __m128i lo = _mm_and_si128(v, nibble);
            _mm_storeu_si128((__m128i*)(dst + 2 * i), _mm_unpacklo_epi8(hi, lo));
            _mm_storeu_si128((__m128i*)(dst + 2 * i + 16), _mm_unpackhi_epi8(hi, lo));
        }
    }
#endif
    for (; i < count; ++i)
        memcpy(dst + 2 * i, kPairs.mLores[bytes[i]], 2);
}

__attribute__((noinline)) void QVGTIAExpandHires(uint8* dst, uint8* pf, const uint8* bytes, uint32 count) {
    uint32 i = 0;
#if defined(__SSE2__)
    if (SSE2_enabled) {
        const __m128i three = _mm_set1_epi8(3);
        const __m128i pf2 = _mm_set1_epi8(4);
        for (; i + 16 <= count; i += 16) {
            const __m128i v = _mm_loadu_si128((const __m128i*)(bytes + i));
            const __m128i hi = _mm_and_si128(_mm_srli_epi16(v, 2), three);
            const __m128i lo = _mm_and_si128(v, three);
            _mm_storeu_si128((__m128i*)(dst + 2 * i), _mm_unpacklo_epi8(hi, lo));
            _mm_storeu_si128((__m128i*)(dst + 2 * i + 16), _mm_unpackhi_epi8(hi, lo));
            _mm_storeu_si128((__m128i*)(pf + 2 * i), pf2);
            _mm_storeu_si128((__m128i*)(pf + 2 * i + 16), pf2);
        }
    }
#endif
    if (i < count)
        memset(pf + 2 * i, 4, 2 * (size_t)(count - i));
    for (; i < count; ++i)
        memcpy(dst + 2 * i, kPairs.mHires[bytes[i] & 15], 2);
}

}  // namespace

void QVGTIAEmulator::UpdatePlayfield160(uint32 cycle, const uint8* bytes, uint32 count) {
    if (mbHiresHeld) [[unlikely]]
        return AfterHeldHires([](QVGTIAEmulator& g, uint32 c, const uint8* b, uint32 n) { g.UpdatePlayfield160(c, b, n); },
                              cycle, bytes, count);
    if (mbLineBuffersClean) {
        if (QVGTIAAllZero(bytes, count))
            return;
        mbLineBuffersClean = false;
    }
    if (cycle < 17)
        mpRenderer->RenderLeftBorder();
    uint8* dst = mpPlayfield + 2 * cycle;
#ifdef QV_GTIA_WIDE_EXPANSION
    if (count >= 32 && QVGTIAWideExpansionEnabled())
        return QVGTIAExpandPairsWide<4, false>(dst, nullptr, bytes, count);
#endif
    QVGTIAExpandLores(dst, bytes, count);
}

void QVGTIAEmulator::UpdatePlayfield320(uint32 x, uint8 byte) {
    ExpandHeldHires();
    mbLineBuffersClean = false;
    if (x < 34)
        mpRenderer->RenderLeftBorder();
    mpPlayfield[x] = 4;
    mpPlayfield[x + 1] = 4;
    mpHires[x] = (byte >> 2) & 3;
    mpHires[x + 1] = byte & 3;
}

__attribute__((hot)) void QVGTIAEmulator::UpdatePlayfield320(uint32 x, const uint8* bytes, uint32 count) {
    if (mbHiresHeld) [[unlikely]]
        return AfterHeldHires([](QVGTIAEmulator& g, uint32 c, const uint8* b, uint32 n) { g.UpdatePlayfield320(c, b, n); },
                              x, bytes, count);
#ifdef QV_GTIA_WIDE_EXPANSION
    if (count >= 32 && QVGTIAWideExpansionEnabled()) {
        // A whole normal-width line into clean buffers, on a line without object data (whose
        // line end is then mostly the common one): held (see mbHiresHeld).
        if (!mbAnySpriteData && ((x == kHeldHiresClock) & (count == kHeldHiresBytes) & mbLineBuffersClean)) {
            memcpy(mHeldHires, bytes, kHeldHiresBytes);
            mbLineBuffersClean = false;
            mbHiresHeld = true;
            return;
        }
        mbLineBuffersClean = false;
        if (x < 34)
            mpRenderer->RenderLeftBorder();
        return QVGTIAExpandPairsWide<2, true>(mpHires + x, mpPlayfield + x, bytes, count);
    }
#endif
    mbLineBuffersClean = false;
    if (x < 34)
        mpRenderer->RenderLeftBorder();
    QVGTIAExpandHires(mpHires + x, mpPlayfield + x, bytes, count);
}

__attribute__((noinline)) void QVGTIAEmulator::ExpandHeldHiresNow() {
    mbHiresHeld = false;
    // After the common line end's render the buffers were counted clean again.
    mbLineBuffersClean = false;
    constexpr uint32 x = kHeldHiresClock;
#ifdef QV_GTIA_WIDE_EXPANSION
    // (Held only while the wide forms were on.)
    if (QVGTIAWideExpansionEnabled())
        return QVGTIAExpandPairsWide<2, true>(mpHires + x, mpPlayfield + x, mHeldHires, kHeldHiresBytes);
#endif
    QVGTIAExpandHires(mpHires + x, mpPlayfield + x, mHeldHires, kHeldHiresBytes);
}

// ---- line start and end -----------------------------------------------------------------------------

// The line's state, the row of GTIA's renderer and the line buffers, after the line start's
// catch-up (and with the row given to an attached core instead, in the general form).
template<bool kGeneral>
__attribute__((always_inline)) inline void QVGTIAEmulator::StartLine(int y, bool hires) {
    const bool treatment = hires & (mActivePRIOR < 0x40);
    mbHiresMode = hires;
    mbHiresTreatment = treatment;
    // (Side by side in the class, so that these are few stores.)
    mbPMRendered = false;
    mbConversionStarted = false;
    mbPriorToNormalPending = false;
    mbDefectType2Shift = false;
    // A held hand-off is the last line's (its buffers are cleared below unless it was rendered
    // from it and they are clean).
    mbHiresHeld = false;
    mMode10MaskClock = -1000;
    mY = y;
    const bool vblank = (uint32)y - 8 >= 240;
    if (!vblank)
        mLineHires[y - 8] = treatment;

    // (LineRowOf.)
    uint8* dst = nullptr;
    if ((uint32)y < mLineRowCount)
        dst = mpLineRows + (ptrdiff_t)y * mLineRowPitch;
    else if (mbLineRowsMapped) [[unlikely]]
        dst = LineRowOf((uint32)y);
    mpDst = dst;

    if (kGeneral) {
        // An attached core draws the line: GTIA's renderer gets no row.
        if (mpVBXE) {
            VBXEBeginScanline(y, hires, dst);
            dst = nullptr;
            mpDst = nullptr;
        }
    }

    // (The renderer's rows are the line buffers, set with it.) Nothing but the playfield hand-off
    // writes left of the display window.
    if (dst)
        mpRenderer->BeginLine(dst, treatment, vblank);

    // Buffers that hold nothing but 0 since their last clear need none (the clear comes last,
    // as a tail call).
    if (!mbLineBuffersClean) {
        mbLineBuffersClean = mbBlankLineShortcuts;
#ifdef QV_GTIA_WIDE_EXPANSION
        if (QVGTIAWideExpansionEnabled())
            return QVGTIAClearLineBuffersWide<kLineBufferSize>(mpPlayfield, mpHires);
#endif
        QVVideoClearBuffer<kLineBufferSize>(mpPlayfield);
        QVVideoClearBuffer<kLineBufferSize>(mpHires);
    }
}

__attribute__((noinline)) void QVGTIAEmulator::BeginScanlineGeneral(int y, bool hires, bool anticSynced) {
    // Finishes what the previous line still had pending (its position is -2 by now). With no
    // change queued, the catch-up of the line's first clocks would only start objects, which
    // touch nothing this start sets up: the next catch-up does it (every reader of their state
    // catches up first), and only ANTIC's hand-off is due.
    if (mbLineShortcuts && mRCQueue.empty()) {
        if (!anticSynced)
            mpConnections->GTIARequestAnticSync(-1);
    } else {
        Sync(-1);
    }
    // Line 248 first records the frame's line colours and hands out its raw frame (neither
    // reads or writes what the line's start sets up, and the raw frame's receivers get the
    // pixmap alone); the rest is the common start unless a core is attached.
    if (y == 248) {
        FinishFrameLineColors();
        DeliverRawFrame();
    }
    if (mpVBXE) [[unlikely]]
        return StartLine<true>(y, hires);
    StartCommonLine(y, hires);
}

// The common line start calls nothing but the clear.
__attribute__((noinline, hot)) void QVGTIAEmulator::StartCommonLine(int y, bool hires) {
    StartLine<false>(y, hires);
}

#undef QV_GTIA_WIDE_EXPANSION

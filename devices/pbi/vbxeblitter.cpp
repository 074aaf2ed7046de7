// The board's blitter: a list of 21-byte blit control blocks in local memory, each a rectangle
// copied, filled or combined row by row with zoom, pattern repeat and collision detection. The
// blitter spends the memory cycles the display leaves on a scanline at the start of that line,
// so memory changes at once while BLITTER_BUSY and the done interrupt follow the modelled time:
// after the last row the blitter stays busy until the cycles it used have passed.
#include <devices/pbi/vbxe.h>
#include <devices/pbi/vbxesavestate.h>

#include <base/string.h>
#include <cpu/cpuconsole.h>
#include <machine/irqcontroller.h>
#include <machine/simservices.h>

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace {

constexpr uint32 kBlitStopEventId = 1;
constexpr uint32 kBCBSize = 21;
constexpr uint32 kMask = QVVBXEEmulator::kLocalAddressMask;

sint32 SignExtend13(uint32 v) {
    return (sint32)((v & 0x1FFF) ^ 0x1000) - 0x1000;
}

uint32 Addr19(const uint8* p) {
    return (p[0] | (uint32)p[1] << 8 | (uint32)p[2] << 16) & kMask;
}

// What one row works with; the row loops update the collision state in it.
struct BlitRow {
    uint8* mem;
    uint32 src;
    uint32 dst;
    uint32 srcStep;  // two's complement, applied modulo 2^19
    uint32 dstStep;
    uint32 width;
    uint32 zoom;
    uint32 pattern;  // source pixels before the source returns to the row start; 0: never
    uint8 andMask;
    uint8 xorMask;
    uint8 collMask;
    uint8 collCode;
};

// The pixel rules by mode, each writing one destination pixel of a non-zero source value v
// (every value for the copy). The collision state lives in the rule, in registers.
struct BlitPixel {
    uint8 collMask;
    uint8 collCode;

    void Collide(uint8 old) {
        if (collMask && old && ((collMask >> (old >> 5)) & 1)) {
            collCode = old;
            collMask = 0;
        }
    }
};
struct CopyPixel : BlitPixel {
    static constexpr bool kSkipsZero = false;
    static constexpr bool kClearsZero = false;
    void Write(uint8* p, uint8 v) { *p = v; }
};
template<class Op>
struct CombinePixel : BlitPixel {
    static constexpr bool kSkipsZero = true;
    static constexpr bool kClearsZero = false;
    void Write(uint8* p, uint8 v) {
        const uint8 old = *p;
        Collide(old);
        *p = Op::Apply(old, v);
    }
    static uint64 Apply8(uint64 old, uint64 v, uint64 nonZero) { return Op::Apply8(old, v, nonZero); }
};
// Apply8 does the same to eight bytes at once, given the mask of the non-zero bytes of v (a
// zero byte leaves old as it was, or clears it for the AND, as the skip rule does).
constexpr uint64 kBytes01 = 0x0101010101010101ull;
constexpr uint64 kBytes80 = 0x8080808080808080ull;
struct OverlayOp {
    static uint8 Apply(uint8, uint8 v) { return v; }
    static uint64 Apply8(uint64 old, uint64 v, uint64 nonZero) { return (old & ~nonZero) | v; }
};
struct AddOp {
    static uint8 Apply(uint8 old, uint8 v) { return (uint8)(old + v); }
    static uint64 Apply8(uint64 old, uint64 v, uint64) {
        return ((old & ~kBytes80) + (v & ~kBytes80)) ^ ((old ^ v) & kBytes80);
    }
};
struct OrOp {
    static uint8 Apply(uint8 old, uint8 v) { return old | v; }
    static uint64 Apply8(uint64 old, uint64 v, uint64) { return old | v; }
};
struct AndOp {
    static uint8 Apply(uint8 old, uint8 v) { return old & v; }
    static uint64 Apply8(uint64 old, uint64 v, uint64) { return old & v; }
};
struct XorOp {
    static uint8 Apply(uint8 old, uint8 v) { return old ^ v; }
    static uint64 Apply8(uint64 old, uint64 v, uint64) { return old ^ v; }
};
// Mode 4: a zero source pixel clears its destination pixels without reading them.
struct AndPixel : CombinePixel<AndOp> {
    static constexpr bool kClearsZero = true;
};
// Mode 6: nibble overlay; the two nibbles are tested for collisions separately.
struct HiresOverlayPixel : BlitPixel {
    static constexpr bool kSkipsZero = true;
    static constexpr bool kClearsZero = false;
    void Write(uint8* p, uint8 v) {
        const uint8 old = *p;
        if (v & 0x0F) {
            if ((old & 0x0F) && ((collMask >> ((old >> 1) & 7)) & 1)) {
                collCode = (uint8)((collCode & 0xF0) | (old & 0x0F));
                collMask = 0;
            }
            *p = (uint8)(((v & 0xF0) ? (v & 0xF0) : (old & 0xF0)) | (v & 0x0F));
        } else {
            *p = (uint8)((old & 0x0F) | (v & 0xF0));
        }
        if ((v & 0xF0) && (old & 0xF0) && ((collMask >> (old >> 5)) & 1)) {
            collCode = (uint8)((collCode & 0x0F) | (old & 0xF0));
            collMask = 0;
        }
    }
    // Each nibble of a non-zero source nibble replaces the old one.
    static uint64 Apply8(uint64 old, uint64 v, uint64) {
        const auto nonZeroNibbles = [](uint64 n) {
            n |= n >> 2;
            n |= n >> 1;
            return (n & kBytes01) * 0x0F;
        };
        const uint64 replaced =
            nonZeroNibbles(v & (kBytes01 * 0x0F)) | nonZeroNibbles((v >> 4) & (kBytes01 * 0x0F)) << 4;
        return (old & ~replaced) | v;
    }
};

// One row: addresses advance modulo 2^19 only when the row reaches past an end of local memory
// (Wrap); Zoomed writes each pixel zoom times; Pattern returns the source to the row start.
// Everything sits in locals, as the byte stores could alias the row's fields.
template<class Pixel, bool Wrap, bool Zoomed, bool Pattern>
uint32 RowLoop(BlitRow& r) {
    uint8* const mem = r.mem;
    const uint32 s0 = r.src;
    const uint32 sstep = r.srcStep;
    const uint32 dstep = r.dstStep;
    const uint32 zoom = Zoomed ? r.zoom : 1;
    const uint32 skipStep = dstep * zoom;
    const uint32 w = r.width;
    const uint32 pattern = r.pattern;
    const uint8 am = r.andMask;
    const uint8 xm = r.xorMask;
    const auto step = [](uint32 a, uint32 n) { return Wrap ? (a + n) & kMask : a + n; };
    Pixel px{{r.collMask, r.collCode}};
    uint32 s = s0;
    uint32 d = r.dst;
    uint32 count = 0;
    uint32 skipped = 0;
    for (uint32 i = 0; i < w; ++i) {
        const uint8 v = (uint8)((mem[s] & am) ^ xm);
        if (Pixel::kSkipsZero && !v) {
            ++skipped;
            if (Pixel::kClearsZero) {
                for (uint32 z = 0; z < zoom; ++z) {
                    mem[d] = 0;
                    d = step(d, dstep);
                }
            } else {
                d = step(d, skipStep);
            }
        } else if (Zoomed) {
            for (uint32 z = 0; z < zoom; ++z) {
                px.Write(mem + d, v);
                d = step(d, dstep);
            }
        } else {
            px.Write(mem + d, v);
            d = step(d, dstep);
        }
        if (Pattern && ++count == pattern) {
            count = 0;
            s = s0;
        } else {
            s = step(s, sstep);
        }
    }
    r.collMask = px.collMask;
    r.collCode = px.collCode;
    return skipped;
}

// Whether n accesses from a with the step stay inside local memory.
bool SpanInside(uint32 a, uint32 step, uint32 n) {
    const sint64 last = (sint64)a + (sint64)(sint32)step * (sint64)(n - 1);
    return last >= 0 && last <= (sint64)kMask;
}

template<class Pixel>
uint32 RunRow(BlitRow& r) {
    const uint32 sourceSpan = r.pattern ? std::min(r.pattern, r.width) : r.width;
    const bool inside =
        SpanInside(r.src, r.srcStep, sourceSpan) && SpanInside(r.dst, r.dstStep, r.width * r.zoom);
    const bool zoomed = r.zoom != 1;
    const uint32 kind = (inside ? 0 : 4) | (zoomed ? 2 : 0) | (r.pattern ? 1 : 0);
    switch (kind) {
        case 0:
            return RowLoop<Pixel, false, false, false>(r);
        case 1:
            return RowLoop<Pixel, false, false, true>(r);
        case 2:
            return RowLoop<Pixel, false, true, false>(r);
        case 3:
            return RowLoop<Pixel, false, true, true>(r);
        default:
            return RowLoop<Pixel, true, true, true>(r);
    }
}

// Modes 1-6 over a row whose source and destination both go forward by 1 without wrapping,
// where no byte is read after the row wrote it: eight pixels a step once no collision is
// being looked for, the pixels before that one by one.
template<class Pixel>
uint32 ContiguousCombineRow(BlitRow& r) {
    uint8* const src = r.mem + r.src;
    uint8* const dst = r.mem + r.dst;
    const uint32 w = r.width;
    const uint8 am = r.andMask;
    const uint8 xm = r.xorMask;
    Pixel px{{r.collMask, r.collCode}};
    uint32 skipped = 0;
    const auto pixel = [&](uint32 i) {
        const uint8 v = (uint8)((src[i] & am) ^ xm);
        if (!v) {
            ++skipped;
            if (Pixel::kClearsZero)
                dst[i] = 0;
        } else {
            px.Write(dst + i, v);
        }
    };
    uint32 i = 0;
    for (; i < w && px.collMask; ++i)
        pixel(i);
    const uint64 a8 = kBytes01 * am;
    const uint64 x8 = kBytes01 * xm;
    uint32 nonZeroCount = 0;
    const uint32 first = i;
    for (; i + 8 <= w; i += 8) {
        uint64 v, old;
        std::memcpy(&v, src + i, 8);
        std::memcpy(&old, dst + i, 8);
        v = (v & a8) ^ x8;
        uint64 t = v | (v >> 4);
        t |= t >> 2;
        t |= t >> 1;
        t &= kBytes01;
        nonZeroCount += (uint32)((t * kBytes01) >> 56);
        old = Pixel::Apply8(old, v, t * 0xFF);
        std::memcpy(dst + i, &old, 8);
    }
    skipped += (i - first) - nonZeroCount;
    for (; i < w; ++i)
        pixel(i);
    r.collMask = px.collMask;
    r.collCode = px.collCode;
    return skipped;
}

template<class Pixel>
uint32 RunCombineRow(BlitRow& r) {
    const uint32 w = r.width;
    if (r.zoom == 1 && !r.pattern && r.srcStep == 1 && r.dstStep == 1 && r.src + w <= kMask + 1 &&
        r.dst + w <= kMask + 1 && (r.dst <= r.src || r.dst >= r.src + w))
        return ContiguousCombineRow<Pixel>(r);
    return RunRow<Pixel>(r);
}

// (v AND a) XOR x over a run that neither wraps nor overlaps its source, eight bytes a step.
void MaskedCopyRun(uint8* __restrict dst, const uint8* __restrict src, uint32 n, uint8 a, uint8 x) {
    const uint64 a8 = 0x0101010101010101ull * a;
    const uint64 x8 = 0x0101010101010101ull * x;
    uint32 i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64 v;
        std::memcpy(&v, src + i, 8);
        v = (v & a8) ^ x8;
        std::memcpy(dst + i, &v, 8);
    }
    for (; i < n; ++i)
        dst[i] = (uint8)((src[i] & a) ^ x);
}

// Mode 0 zoomed into a destination going forward by 1: each source pixel stores eight copies
// and the next pixel overwrites those past the zoom, until eight bytes no longer fit before the
// row's end, where the pixels store only their own. The destination row must stay inside local
// memory and apart from the source. False leaves the row to the general loop.
bool ZoomedCopyRow(BlitRow& r) {
    const uint32 w = r.width;
    const uint32 zoom = r.zoom;
    const uint32 span = r.pattern ? std::min(r.pattern, w) : w;
    if (r.dstStep != 1 || zoom > 8 || r.dst + w * zoom > QVVBXEEmulator::kLocalMemorySize ||
        !SpanInside(r.src, r.srcStep, span))
        return false;
    const sint64 last = (sint64)r.src + (sint64)(sint32)r.srcStep * (sint64)(span - 1);
    const sint64 lo = std::min<sint64>(r.src, last);
    const sint64 hi = std::max<sint64>(r.src, last);
    if (hi >= (sint64)r.dst && lo < (sint64)(r.dst + w * zoom))
        return false;
    uint8* const mem = r.mem;
    uint8* d = mem + r.dst;
    const uint32 s0 = r.src;
    const uint32 sstep = r.srcStep;
    const uint32 pattern = r.pattern;
    const uint8 am = r.andMask;
    const uint8 xm = r.xorMask;
    const uint32 bytes = w * zoom;
    const uint32 wide = bytes >= 8 ? (bytes - 8) / zoom + 1 : 0;
    uint32 s = s0;
    uint32 count = 0;
    const auto next = [&](auto patterned) {
        if (patterned && ++count == pattern) {
            count = 0;
            s = s0;
        } else {
            s += sstep;
        }
    };
    const auto run = [&](auto patterned) {
        for (uint32 i = 0; i < wide; ++i) {
            const uint64 v8 = kBytes01 * (uint8)((mem[s] & am) ^ xm);
            std::memcpy(d, &v8, 8);
            d += zoom;
            next(patterned);
        }
        for (uint32 i = wide; i < w; ++i) {
            const uint8 v = (uint8)((mem[s] & am) ^ xm);
            for (uint32 z = 0; z < zoom; ++z)
                d[z] = v;
            d += zoom;
            next(patterned);
        }
    };
    if (pattern)
        run(std::true_type{});
    else
        run(std::false_type{});
    return true;
}

// Mode 0 without zoom or pattern: a fill when the AND mask is 0, a block copy when both runs
// go forward without wrapping. False leaves the row to the general loop.
bool CopyRowFast(BlitRow& r) {
    const uint32 w = r.width;
    if (r.dstStep != 1 || r.dst + w > QVVBXEEmulator::kLocalMemorySize)
        return false;
    if (!r.andMask) {
        std::memset(r.mem + r.dst, r.xorMask, w);
        return true;
    }
    if (r.srcStep != 1 || r.src + w > QVVBXEEmulator::kLocalMemorySize)
        return false;
    // A destination that starts inside the source run ahead of it sees bytes the row has
    // already written; every other placement reads only bytes not yet written.
    if (r.dst > r.src && r.dst < r.src + w)
        return false;
    if (r.andMask == 0xFF && !r.xorMask)
        std::memmove(r.mem + r.dst, r.mem + r.src, w);
    else if (r.dst + w <= r.src || r.src + w <= r.dst)
        MaskedCopyRun(r.mem + r.dst, r.mem + r.src, w, r.andMask, r.xorMask);
    else
        return false;
    return true;
}

}  // namespace

QVVBXEEmulator::BlitControlBlock QVVBXEEmulator::DecodeBCB(const uint8 (&b)[21]) {
    BlitControlBlock bcb;
    bcb.mSrcAddr = Addr19(b);
    bcb.mSrcRowStep = SignExtend13(b[3] | (uint32)b[4] << 8);
    bcb.mSrcColStep = (sint8)b[5];
    bcb.mDstAddr = Addr19(b + 6);
    bcb.mDstRowStep = SignExtend13(b[9] | (uint32)b[10] << 8);
    bcb.mDstColStep = (sint8)b[11];
    bcb.mWidth = (b[12] | (uint32)(b[13] & 1) << 8) + 1;
    bcb.mHeight = b[14] + 1u;
    bcb.mAndMask = b[15];
    bcb.mXorMask = b[16];
    bcb.mCollisionMask = b[17];
    bcb.mZoomX = (uint8)((b[18] & 7) + 1);
    bcb.mZoomY = (uint8)(((b[18] >> 4) & 7) + 1);
    bcb.mPattern = b[19];
    bcb.mMode = b[20] & 7;
    bcb.mbNext = (b[20] & 8) != 0;
    return bcb;
}

void QVVBXEEmulator::EncodeBCB(const BlitControlBlock& b, uint8 (&out)[21]) {
    const auto put = [&out](uint32 at, uint32 v, uint32 n) {
        for (uint32 i = 0; i < n; ++i)
            out[at + i] = (uint8)(v >> (8 * i));
    };
    put(0, b.mSrcAddr & kMask, 3);
    put(3, (uint32)b.mSrcRowStep & 0x1FFF, 2);
    out[5] = (uint8)b.mSrcColStep;
    put(6, b.mDstAddr & kMask, 3);
    put(9, (uint32)b.mDstRowStep & 0x1FFF, 2);
    out[11] = (uint8)b.mDstColStep;
    put(12, (b.mWidth - 1) & 0x1FF, 2);
    out[14] = (uint8)(b.mHeight - 1);
    out[15] = b.mAndMask;
    out[16] = b.mXorMask;
    out[17] = b.mCollisionMask;
    out[18] = (uint8)(((b.mZoomX - 1) & 7) | ((b.mZoomY - 1) & 7) << 4);
    out[19] = b.mPattern;
    out[20] = (uint8)((b.mMode & 7) | (b.mbNext ? 8 : 0));
}

void QVVBXEEmulator::SaveBlitterState(QVSaveStateVbxe& s) const {
    s.mBlitterBusy = mBlitterState == kBlitState_Stopping ? 2 : mBlitterState;
    // An idle blitter keeps its budget too: the next line's refill starts from it.
    s.mBlitCyclesPending = (uint32)mBlitCycleBudget;
    if (mBlitterState == kBlitState_Idle)
        return;
    s.mBlitListFetchAddr = mBlitListFetchAddr;
    EncodeBCB(mBCB, s.mBlitControlBlock);
    s.mBlitZoomCounter = (uint8)mBlitZoomCounter;
    s.mbBlitCollisionRecorded = mBlitCollisionMask != mBCB.mCollisionMask;
    if (mpBlitStopEvent && mpScheduler)
        s.mBlitStopDelay = (uint16)std::min<uint32>(mpScheduler->GetTicksToEvent(mpBlitStopEvent), 0xFFFF);
    else if (mBlitterState == kBlitState_Running)
        s.mBlitRowsLeft = (uint16)mBlitRowsLeft;
}

void QVVBXEEmulator::LoadBlitterState(const QVSaveStateVbxe& s) {
    StopBlitter();
    // The deepest debt one row can leave is a widest, most zoomed combining row after a load;
    // a line never refills beyond its own cycles.
    constexpr sint32 kMaxDebt = 2 * 512 * 8 + 512 + 22;
    mBlitCycleBudget = std::clamp((sint32)s.mBlitCyclesPending, -kMaxDebt, kCyclesPerLine);
    if (!s.mBlitterBusy)
        return;
    mBlitListFetchAddr = s.mBlitListFetchAddr & kLocalAddressMask;
    LoadBCB(DecodeBCB(s.mBlitControlBlock));
    mBlitCollisionMask = s.mbBlitCollisionRecorded ? 0 : mBCB.mCollisionMask;
    mBlitRowsLeft = std::min<uint32>(s.mBlitRowsLeft, mBCB.mHeight);
    mBlitZoomCounter = s.mBlitZoomCounter & 7u;
    mBlitStartTime = GetBlitTime();
    if (s.mBlitStopDelay) {
        mBlitterState = kBlitState_Stopping;
        mBlitStopTime = SchedulerNow() + s.mBlitStopDelay;
        if (mpScheduler)
            mpScheduler->SetEvent(s.mBlitStopDelay, this, kBlitStopEventId, mpBlitStopEvent);
    } else {
        mBlitterState = mBlitRowsLeft ? kBlitState_Running : kBlitState_Loading;
    }
}

uint32 QVVBXEEmulator::SchedulerNow() const {
    return mpScheduler ? mpScheduler->GetTick() : 0;
}

uint64 QVVBXEEmulator::GetBlitTime() const {
    const uint32 t = mBlitEndOfLine - (uint32)(mBlitCycleBudget >> 3);
    if (!mpScheduler)
        return t;
    return mpScheduler->GetTick64() + (uint64)(sint64)(sint32)(t - mpScheduler->GetTick());
}

void QVVBXEEmulator::StopBlitter() {
    mBlitterState = kBlitState_Idle;
    if (mpScheduler)
        mpScheduler->UnsetEvent(mpBlitStopEvent);
    mpBlitStopEvent = nullptr;
}

void QVVBXEEmulator::WriteBlitterStart(uint8 value) {
    if (!(value & 1)) {
        StopBlitter();
        return;
    }

    const uint32 now = SchedulerNow();
    if (mBlitterState == kBlitState_Running ||
        (mBlitterState == kBlitState_Stopping && (sint32)(mBlitStopTime - now) > 0))
        return;

    mBlitterState = kBlitState_Loading;
    mBCB.mbNext = true;
    mBlitListFetchAddr = mBlitListAddr;
    const sint32 left = std::max<sint32>(0, (sint32)(mBlitEndOfLine - now)) * 8;
    mBlitCycleBudget = std::min(mBlitCycleBudget, left);
    LoadBlitter();
    RunBlitter(true);
}

void QVVBXEEmulator::LoadBlitter() {
    if (mbBlitLogging)
        DumpBlitListEntry(mBlitListFetchAddr, mbBlitLogCompact, true);

    uint8 raw[kBCBSize];
    for (uint32 i = 0; i < kBCBSize; ++i)
        raw[i] = LocalByte(mBlitListFetchAddr + i);
    mBlitListFetchAddr = (mBlitListFetchAddr + kBCBSize) & kLocalAddressMask;
    LoadBCB(DecodeBCB(raw));

    mBlitterState = kBlitState_Running;
    mBlitRowsLeft = mBCB.mHeight;
    mBlitZoomCounter = 0;
    mBlitCollisionCode = 0;
    mBlitCollisionMask = mBCB.mCollisionMask;
    mBlitCycleBudget -= mBCB.mAndMask ? 21 : 22;
    mBlitStartTime = GetBlitTime();
}

void QVVBXEEmulator::LoadBCB(const BlitControlBlock& bcb) {
    mBCB = bcb;
    const uint32 w = bcb.mWidth;
    const uint32 zx = bcb.mZoomX;
    mBlitRowCost = w * zx;
    mBlitRefund = 0;
    if (bcb.mAndMask)
        mBlitRowCost += w;
    if (!bcb.mAndMask && !bcb.mXorMask)
        return;
    if (bcb.mMode == 0)
        return;
    if (bcb.mMode == 1 && !bcb.mCollisionMask) {
        mBlitRefund = bcb.mAndMask ? zx : 0;
    } else {
        mBlitRowCost += w * zx;
        mBlitRefund = bcb.mAndMask ? zx * 2 : zx;
    }
}

void QVVBXEEmulator::RunBlitter(bool cpuSynchronous) {
    while (mBlitCycleBudget > 0) {
        if (mBlitterState == kBlitState_Loading) {
            if (!mBCB.mbNext) {
                if (mbBlitLogging)
                    QVConsoleTaggedPrintfImpl("VBXE: Blit list completed\n");
                mBlitterState = kBlitState_Stopping;
                mBlitStopTime = mBlitEndOfLine - (uint32)(mBlitCycleBudget >> 3);
                if (mpScheduler)
                    mpScheduler->UnsetEvent(mpBlitStopEvent);
                const uint32 now = SchedulerNow();
                if (mpScheduler && (sint32)(mBlitStopTime - now) > 0) {
                    mpScheduler->SetEvent(mBlitStopTime - now, this, kBlitStopEventId, mpBlitStopEvent);
                    return;
                }
                mBlitterState = kBlitState_Idle;
                RaiseBlitterIRQ(cpuSynchronous);
                return;
            }
            LoadBlitter();
            continue;
        }
        if (mBlitterState != kBlitState_Running)
            return;

        const uint32 skipped = RunBlitterRow();
        mBlitCycleBudget -= (sint32)mBlitRowCost;
        if (mBCB.mMode != 0 && mBCB.mAndMask)
            mBlitCycleBudget += (sint32)(mBlitRefund * skipped);

        mBCB.mDstAddr = (mBCB.mDstAddr + (uint32)mBCB.mDstRowStep) & kLocalAddressMask;
        if (++mBlitZoomCounter >= mBCB.mZoomY) {
            mBlitZoomCounter = 0;
            mBCB.mSrcAddr = (mBCB.mSrcAddr + (uint32)mBCB.mSrcRowStep) & kLocalAddressMask;
            if (--mBlitRowsLeft == 0) {
                mBlitterState = kBlitState_Loading;
                // Each finished block on the recording's "Blitter" row, labelled by its size.
                if (mpTraceRows)
                    mpTraceRows->AddBlitEvent(mBlitStartTime, GetBlitTime(), mBCB.mWidth, mBCB.mHeight,
                                              kBlitTraceColor);
            }
        }
    }
}

uint32 QVVBXEEmulator::RunBlitterRow() {
    if (!mpMemory)
        return 0;
    BlitRow r{mpMemory,
              mBCB.mSrcAddr,
              mBCB.mDstAddr,
              (uint32)mBCB.mSrcColStep,
              (uint32)mBCB.mDstColStep,
              mBCB.mWidth,
              mBCB.mZoomX,
              (mBCB.mPattern & 0x80) ? (mBCB.mPattern & 0x3Fu) + 1 : 0,
              mBCB.mAndMask,
              mBCB.mXorMask,
              mBlitCollisionMask,
              mBlitCollisionCode};
    uint32 skipped = 0;
    switch (mBCB.mMode) {
        case 0:
        case 7:
            if (r.zoom != 1 ? !ZoomedCopyRow(r) : r.pattern || !CopyRowFast(r))
                RunRow<CopyPixel>(r);
            return 0;
        case 1:
            skipped = RunCombineRow<CombinePixel<OverlayOp>>(r);
            break;
        case 2:
            skipped = RunCombineRow<CombinePixel<AddOp>>(r);
            break;
        case 3:
            skipped = RunCombineRow<CombinePixel<OrOp>>(r);
            break;
        case 4:
            skipped = RunCombineRow<AndPixel>(r);
            break;
        case 5:
            skipped = RunCombineRow<CombinePixel<XorOp>>(r);
            break;
        default:
            skipped = RunCombineRow<HiresOverlayPixel>(r);
            break;
    }
    mBlitCollisionMask = r.collMask;
    mBlitCollisionCode = r.collCode;
    return skipped;
}

void QVVBXEEmulator::RaiseBlitterIRQ(bool cpuSynchronous) {
    if (mbIRQStatus)
        return;
    mbIRQStatus = true;
    if (mbIRQEnabled && mpIRQ)
        mpIRQ->Assert(kIRQMask, cpuSynchronous);
}

void QVVBXEEmulator::OnScheduledEvent(uint32 id) {
    if (id != kBlitStopEventId)
        return;
    mpBlitStopEvent = nullptr;
    mBlitterState = kBlitState_Idle;
    RaiseBlitterIRQ(false);
}

bool QVVBXEEmulator::DumpBlitListEntry(uint32 address, bool compact, bool logPrefix) const {
    address &= kLocalAddressMask;
    uint8 raw[kBCBSize];
    for (uint32 i = 0; i < kBCBSize; ++i)
        raw[i] = LocalByte(address + i);
    const BlitControlBlock b = DecodeBCB(raw);
    const char* modeName = kModeNames[b.mMode];
    const bool patterned = (b.mPattern & 0x80) != 0;
    const int patternWidth = (b.mPattern & 0x3F) + 1;

    if (!compact) {
        if (logPrefix)
            QVConsoleTaggedPrintfImpl("VBXE: Starting new blit at $%05X:\n", address);
        QVConsolePrintfImpl("  Source: $%05X Xinc=%+d Yinc=%+d\n", b.mSrcAddr, b.mSrcColStep, b.mSrcRowStep);
        QVConsolePrintfImpl("  Dest:   $%05X Xinc=%+d Yinc=%+d\n", b.mDstAddr, b.mDstColStep, b.mDstRowStep);
        QVConsolePrintfImpl("  Size:   %u x %u\n", b.mWidth, b.mHeight);
        QVConsolePrintfImpl("  Masks:  AND=$%02X, XOR=$%02X, COLL=$%02X\n", b.mAndMask, b.mXorMask, b.mCollisionMask);
        QVConsolePrintfImpl("  Zoom:   %d x %d\n", b.mZoomX, b.mZoomY);
        if (patterned)
            QVConsolePrintfImpl("  Patt:   repeat every %d\n", patternWidth);
        else
            QVConsolePrintfImpl("  Patt:   disabled\n");
        QVConsolePrintfImpl("  Mode:   %d (%s)\n", b.mMode, modeName);
        return b.mbNext;
    }

    KQStringA line;
    if (logPrefix)
        line = "VBXE: Starting new blit at ";
    line.append_sprintf("$%05X: %10s  %3dx%-3d ", address, modeName, (int)b.mWidth, (int)b.mHeight);

    const sint32 w = (sint32)b.mWidth;
    const sint32 h = (sint32)b.mHeight;
    const bool single = w == 1 && h == 1;
    const bool zoomed = (raw[18] & 0x77) != 0;
    bool contiguous = false;
    if (!zoomed && !patterned) {
        const bool packedDst = b.mDstRowStep == w * b.mDstColStep;
        const bool packed = b.mAndMask
                                ? b.mSrcRowStep == w * b.mSrcColStep && b.mDstColStep == b.mSrcColStep && packedDst
                                : packedDst;
        if (packed)
            contiguous = b.mDstColStep == 1 || b.mDstColStep == -1;
    }
    const auto lastByte = [h](uint32 addr, sint32 rowStep) {
        return (uint32)(addr + (uint32)(rowStep * h) - 1) & kLocalAddressMask;
    };

    if (!b.mAndMask) {
        line.append_sprintf("                 $%02X         ", b.mXorMask);
    } else {
        if (single)
            line.append_sprintf(" [$%05X]           ", b.mSrcAddr);
        else if (contiguous)
            line.append_sprintf(" [$%05X-$%05X]    ", b.mSrcAddr, lastByte(b.mSrcAddr, b.mSrcRowStep));
        else
            line.append_sprintf(" [$%05X,%+4d,%+5d]", b.mSrcAddr, b.mSrcColStep, b.mSrcRowStep);
        if (b.mAndMask == 0xFF)
            line += "     ";
        else
            line.append_sprintf(" &$%02X", b.mAndMask);
        if (b.mXorMask)
            line.append_sprintf("^$%02X", b.mXorMask);
        else
            line += "    ";
        if (patterned)
            line.append_sprintf(" pattern:%2d", b.mPattern & 0x7F);
    }
    if (zoomed)
        line.append_sprintf(" zoom:%dx%d", b.mZoomX, b.mZoomY);
    line += " -> ";
    if (single && !zoomed)
        line.append_sprintf(" [$%05X]", b.mDstAddr);
    else if (contiguous)
        line.append_sprintf(" [$%05X-$%05X]", b.mDstAddr, lastByte(b.mDstAddr, b.mDstRowStep));
    else
        line.append_sprintf(" [$%05X,%+4d,%+5d]", b.mDstAddr, b.mDstColStep, b.mDstRowStep);
    if (b.mCollisionMask)
        line.append_sprintf(" [coll $%02X]", b.mCollisionMask);
    line += "\n";

    if (logPrefix)
        QVConsoleTaggedPrintfImpl("%s", line.c_str());
    else
        QVConsoleWrite(line.c_str());
    return b.mbNext;
}

// ANTIC's beam, special cycles, NMIs, WSYNC and line and frame ends.
#include <chips/video/antic.h>

#include <base/cpufeatures.h>
#include <chips/video/gtia.h>
#include <chips/video/videoclear.h>
#include <chips/video/videoconnections.h>
#include <cpu/cpudebug.h>
#include <cpu/cpumemory.h>

#include <cstring>

QVAnticEmulator::QVAnticEmulator() = default;

QVAnticEmulator::~QVAnticEmulator() {
    FreeOldLoad();
    if (mpScheduler) {
        mpScheduler->UnsetEvent(mpEventUpdate);
        mpScheduler->UnsetEvent(mpEventWSync);
        mpScheduler->UnsetEvent(mpEventResetNMI);
    }
}

void QVAnticEmulator::Init(QVAnticEmulatorConnections* connections, QVGTIAEmulator* gtia, QVScheduler* scheduler,
                           IQVSimulatorEventManager* eventManager, uint8* dataBus) {
    mpConnections = connections;
    mpGTIA = gtia;
    mpScheduler = scheduler;
    mpEventManager = eventManager;
    mpDataBus = dataBus;
    mpDataBus2 = dataBus;
    memset(mActivityMap, 0, sizeof mActivityMap);
}

void QVAnticEmulator::SetPALMode(bool pal) {
    mScanlinesPerFrame = pal ? 312 : 262;
    mPolarityLine = pal ? 275 : 251;
}

void QVAnticEmulator::ColdReset() {
    mPFRowDMAPtrBase = 0;
    mPFRowDMAPtrOffset = 0;
    mDLControlPrev = 0;
    mDLControl = 0;
    mRowCounter = 0;
    mbRowStopUseVScroll = false;
    mbDLActive = false;
    mbPFDMAEnabled = false;
    mbPFDMAActive = false;
    mCHACTL = 0;
    mDLIST = 0;
    mHSCROL = 0;
    mVSCROL = 0;
    mPMBASE = 0;
    mCHBASE = 0;
    UpdateFont();
    mPFWidth = 0;
    mPFWidthShift = 0;
    mbHScrollEnabled = false;
    mbFieldPolarityArmed = false;
    mbDLByteToGTIAArmed = false;
    mbPhantomFromDL = false;
    mbPhantomPlayerDMA = false;
    mPFAbnormalDMAPattern = 0;
    mPFEndingDMAPattern = 0;
    mPFAbnormalDecodePattern = 0;
    mWSyncPending = 0;
    mWSyncActive = 0;
    memset(mPFDataBuffer, 0, sizeof mPFDataBuffer);

    mPENH = 0x00;
    mPENV = 0xFF;
    mInverseMask = 0x00;
    mBlankMask = 0xFF;
    mNMIST = 0x7F;
    mPatternCacheKey = ~0u;

    mpScheduler->UnsetEvent(mpEventResetNMI);

    WarmReset();
}

void QVAnticEmulator::WarmReset() {
    ++mFrame;
    ++mVBlankCounter;
    mX = 0;
    mY = 0;
    mLineStartDue = 10;
    mFetchEnableDue = kLineStartDone;
    mFrameStartTime = mpScheduler->GetTick();

    mDMACTL = 0;
    UpdateLineDMAFlags();
    mPFWidth = 0;
    mNMIEN = 0;
    mbDLExtraLoadsPending = false;
    mbMissileDMADisabledLate = false;
    mPFAbnormalDMAPattern = 0;
    mPFEndingDMAPattern = 0;
    mPFAbnormalDecodePattern = 0;
    UpdatePlayfieldTiming();

    mRegisterUpdates.clear();
    mRegisterUpdateHead = 0;
    mpScheduler->UnsetEvent(mpEventUpdate);
    mpScheduler->UnsetEvent(mpEventWSync);
    mWSyncPending = 0;
    mbVScroll2Latched = false;

    ResetBufferPositions();
    UpdateLateSpecialWord();
}

void QVAnticEmulator::UpdateLineDMAFlags() {
    const bool line = mY - 8 < 240;
    mLateHeldCycles = (mDMACTL & 0x08) && line ? 0x3C : 0;
    mpRunLateOrdinaryLine = mLateHeldCycles ? &RunLateOrdinaryLineHeld : &RunLateOrdinaryLineFree;
    mbMissileDMALine = (mDMACTL & 0x0C) && line;
    mbMissileShortFetch = mbMissileDMALine && mbPlainOwnFetches;
    mbDLByteToGTIAArmedLine = (mDMACTL & 0x2C) == 0x20 && line;
    // Single-line resolution: a page each at PMBASE & 0xF8 + 4.., the missiles at + 0x300.
    const bool single = (mDMACTL & 0x10) != 0;
    mMissileShift = single ? 0 : 1;
    mMissileBase = single ? ((mPMBASE & 0xF8u) << 8) + 0x300 : ((mPMBASE & 0xFCu) << 8) + 0x180;
    mPlayerFetchPages = single ? ((mPMBASE & 0xF8u) + 4) | 4u << 8 : ((mPMBASE & 0xFCu) + 2) | 2u << 8;
    mPlayerFetchKey = mPMBASE | (mDMACTL & 0x10u) << 4;
    UpdateLateSpecialWord();
}

void QVAnticEmulator::UpdateLateSpecialWord() {
    const bool held = mLateHeldCycles != 0;
    uint32 word = 1u << 10 | 1u << 16 | GetLateCycle8() | (held ? kLateWordHeld : 0);
    // The players' fetches on their short path; without them, where no phantom byte (below).
    if (!held || mbPlainOwnFetches)
        word |= 0x3C;
    if (!(mbDLExtraLoadsPending && (mDMACTL & 0x20)))
        word |= 1u << 7;
    if (mY == kFirstVBlankLine)
        word |= kLateWordVBlankStart;
    // The line's phantom bytes: the players latch a byte off the bus (without player DMA), cycle
    // 7 a display-list byte.
    uint32 loss = 0;
    if (mbPhantomFromDL)
        loss |= 1u << 7;
    if ((mbPhantomFromDL || mbPhantomPlayerDMA) && !held)
        loss |= 0x3C;
    mLatePhantomLoss = word & loss;
    mLateSpecialWord = word & ~loss;
}

void QVAnticEmulator::SetLineShortcutsEnabled(bool enabled) {
    CatchUpFetchEnable();
    mbLineShortcuts = enabled;
    UpdatePlainOwnFetches();
    UpdatePFWindowCarry();
    SetTransientSpecialCycles();
}

void QVAnticEmulator::ResetBufferPositions() {
    mPFDataWrite = 0;
    mPFDataRead = 0;
    mPFCharWrite = 0;
    mPFDecodeOffset = 0;
    mPFDecodeCharOffset = 0;
}

// ---- special cycles -----------------------------------------------------------------------------

uint8 QVAnticEmulator::ReadOwn(uint32 address) {
    // An abnormal playfield or character fetch that falls on one of ANTIC's own fetch cycles
    // drives its address at the same time: the bus sees the AND of both.
    if (mX - 1 < 7) {
        const uint8 entry = mDMAPattern[mX];
        if (entry & kActionPlayfield)
            address &= PFAddress();
        if (entry & kActionCharacter)
            address &= CharAddress(WrappedCharCode());
    }
    address &= 0xFFFF;
    uint8 v;
    const uintptr entry = mpOwnReadPageTable ? mpOwnReadPageTable[address >> 8] : QVCPUEmulatorMemory::kPageTagged;
    if (!(entry & QVCPUEmulatorMemory::kPageTagged))
        v = *((const uint8*)entry + address);
    else
        v = mpConnections->AnticReadByte(address);
    *mpDataBus = v;
    return v;
}

// The dispatch only picks the cycle's handler and jumps to it: each handler saves only the
// registers it needs, and most special cycles have little work.
constexpr QVAnticEmulator::SpecialCycleTable QVAnticEmulator::MakeSpecialCycleTable() {
    SpecialCycleTable t{};
    for (SpecialCycleHandler& h : t.mHandlers)
        h = &CallSpecialCycle<&QVAnticEmulator::SpecialCycleEntry>;
    t.mHandlers[0] = &CallSpecialCycle<&QVAnticEmulator::SpecialCycle0>;
    t.mHandlers[1] = &CallSpecialCycle<&QVAnticEmulator::SpecialCycle1>;
    t.mHandlers[2] = &CallSpecialCycle<&QVAnticEmulator::SpecialPlayerFetch<0>>;
    t.mHandlers[3] = &CallSpecialCycle<&QVAnticEmulator::SpecialPlayerFetch<1>>;
    t.mHandlers[4] = &CallSpecialCycle<&QVAnticEmulator::SpecialPlayerFetch<2>>;
    t.mHandlers[5] = &CallSpecialCycle<&QVAnticEmulator::SpecialPlayerFetch<3>>;
    t.mHandlers[6] = &CallSpecialCycle<&QVAnticEmulator::SpecialCycle6>;
    t.mHandlers[7] = &CallSpecialCycle<&QVAnticEmulator::SpecialCycle7>;
    t.mHandlers[8] = &CallSpecialCycle<&QVAnticEmulator::SpecialCycle8>;
    t.mHandlers[9] = &CallSpecialCycle<&QVAnticEmulator::SpecialCycle9>;
    t.mHandlers[10] = &CallSpecialCycle<&QVAnticEmulator::SpecialCycle10>;
    t.mHandlers[16] = &CallSpecialCycle<&QVAnticEmulator::SpecialCycle16>;
    t.mHandlers[105] = &CallSpecialCycle<&QVAnticEmulator::SpecialCycle105>;
    t.mHandlers[112] = &CallSpecialCycle<&QVAnticEmulator::SpecialCycle112>;
    t.mHandlers[kCyclesPerLine] = &QVAnticEmulator::AdvanceLineEnd;
    return t;
}

constinit const QVAnticEmulator::SpecialCycleTable QVAnticEmulator::kSpecialCycles = MakeSpecialCycleTable();

inline uint8 QVAnticEmulator::SpecialCycleEntry() { return mDMAPattern[mX] & 0x3F; }

// The line end's hand-off (SyncWithGTIA(0)) of most lines (a line shortcut): without abnormal
// DMA or a scrolling delay, with playfield DMA and a display window, and nothing left to decode
// but, on a text row of mode 2 without descenders, the rest of its fetch window. The rest of
// the display window goes to GTIA as the general path hands it over, without its tests for the
// other cases. False where the general path must run. Reached from the line end's handler alone,
// at x = 114.
__attribute__((always_inline)) inline bool QVAnticEmulator::HandOffLineEnd() {
    if (!mbLineShortcuts || (mPFAbnormalDMAPattern | mPFAbnormalDecodePattern | mbHScrollDelay | !mPFWidth) ||
        !mbPFDMAActive || mPFDisplayEnd <= mPFDisplayStart)
        return false;
    // The decode up to cycle 112 of the fetch window (114 in modes 8 and up), tested against
    // the window's end first (a blank line decodes nothing).
    const uint32 start = mPFDMAStart;
    uint32 c = mPFDecodeCounter;
    bool decode = true;
    if (c < start) {
        decode = mPFDMAEnd > start;
        c = start;
    }
    const uint32 mode = mDLControl & 15;
    const uint32 reach = mode < 8 ? kCyclesPerLine - 2 : kCyclesPerLine;
    if (decode && c < mPFDMAVEnd && c < reach) {
        if (mode != 2 || (mRowCounter & 14) == 8)
            return false;
        const uint32 t = mPFDMAVEnd < reach ? mPFDMAVEnd : reach;
        const uint32 index = (c - start) >> 1;
        uint8* const dst = mPFDecodeBuffer + c + 6;
        const uint8* const data = mPFDataBuffer + index;
        const uint8* const chars = mPFCharBuffer + index;
        constexpr long kWide = kKQCPUExtAVX | kKQCPUExtAVX2;
        if ((g_lCPUExtensionsEnabled & kWide) == kWide)
            mPFDecodeCounter = QVAnticDecodeMode2_AVX2(dst, data, chars, c, t, mInverseMask, mBlankMask);
        else if (SSE2_enabled)
            mPFDecodeCounter = QVAnticDecodeMode2_SSE2(dst, data, chars, c, t, mInverseMask, mBlankMask);
        else
            mPFDecodeCounter = QVAnticDecodeMode2(dst, data, chars, c, t, mInverseMask, mBlankMask);
    }
    // Up to the end of the display window (before cycle 115).
    const uint32 from = mPFDisplayStart > mPFDisplayCounter ? mPFDisplayStart : mPFDisplayCounter;
    const uint32 to = mPFDisplayEnd < kCyclesPerLine + 1 ? mPFDisplayEnd : kCyclesPerLine + 1;
    if (from < to) {
        mbPFPushed = true;
        if (mbPFHiresMode)
            mpGTIA->UpdatePlayfield320(2 * from, mPFDecodeBuffer + from, to - from);
        else if ((mPFDecodeCounter | mPFDecodeWrittenTo) > 1 || !mpGTIA->IsZeroLoresHandOffIdle())
            mpGTIA->UpdatePlayfield160(from, mPFDecodeBuffer + from, to - from);
        // (Else nothing was decoded since the buffer's last clear, as on a blank line: GTIA
        // would find the bytes all 0 and its buffers clean.)
        mPFDisplayCounter = to;
    }
    return true;
}

// Inlined into the line end's handler, its only caller.
inline void QVAnticEmulator::AdvanceScanline() {
    CatchUpLineStart();
    if (!HandOffLineEnd())
        SyncWithGTIA(0);
    // Nothing changes before GTIA's Sync(0) in EndScanline asks for the same position.
    mbLineEndSynced = mbLineShortcuts;
    mpGTIA->EndScanline(mDLControl, mbPFPushed);
    mbLineEndSynced = false;
    // Cycle 112's owed enable (IsFetchEnableOwable): the hand-off and GTIA do not read it, the
    // fetch clock's carry below does.
    CatchUpFetchEnable();

    mX = 0;
    mLineStartDue = 10;
    if (mWSyncActive) {
        *mpDataBus = mHeldBusValue;
        mWSyncBase += kCyclesPerLine;
    }

    // Lines 9-247 (the next line's number) only carry the fetch clock; the others go out of line.
    if (++mY - 9 < kFirstVBlankLine - 9) [[likely]]
        CarryAbnormalDMA();
    else
        AdvanceScanlineEdge();

    mpConnections->AnticEndScanline();

    mbDLByteToGTIAArmed = mbDLByteToGTIAArmedLine;
    mbPhantomFromDL = false;
    mbPhantomPlayerDMA = false;
    mLateSpecialWord |= mLatePhantomLoss;
    mLatePhantomLoss = 0;
    ResetBufferPositions();

    if (mPFAbnormalDMAPattern && mpEventManager)
        mpEventManager->NotifyEvent(kEventAbnormalDMA);
}

void QVAnticEmulator::AdvanceScanlineEdge() {
    if (mY >= mScanlinesPerFrame) {
        AdvanceFrame();
    } else if (mY < kFirstVBlankLine) {
        if (mY == 8)
            UpdateLineDMAFlags();
        CarryAbnormalDMA();
    } else {
        if (mY == kFirstVBlankLine) {
            UpdateLineDMAFlags();
            ++mVBlankCounter;
            mpConnections->AnticEndFrame();
        }
        mbDLExtraLoadsPending = false;
        mbDLActive = false;
        mPFAbnormalDMAPattern = 0;
        if (mY == kFirstVBlankLine + 1)
            UpdateLateSpecialWord();
    }
}

inline uint8 QVAnticEmulator::SpecialLineEnd() {
    AdvanceScanline();
    if (!(mDMAPattern[0] & kActionSpecial))
        return mDMAPattern[0];
    return SpecialCycle0();
}

uint8 QVAnticEmulator::AdvanceLineEnd(QVAnticEmulator& antic) { return antic.SpecialLineEnd(); }

inline uint8 QVAnticEmulator::SpecialCycle0() {
    const uint8 entry = mDMAPattern[0];
    const uint8 dmactl = mDMACTL;
    const uint32 y = mY;
    // The missiles' fetch from a plain page without a conflicting fetch or the activity map.
    if (mbMissileShortFetch && !(entry & 0x3F)) {
        const uint32 address = mMissileBase + (y >> mMissileShift);
        const uintptr page = mpOwnReadPageTable[address >> 8];
        if (!(page & QVCPUEmulatorMemory::kPageTagged)) {
            const uint8 v = *((const uint8*)page + address);
            *mpDataBus = v;
            mbMissileDMADisabledLate = false;
            if (!(dmactl & 0x08)) {
                mbPhantomPlayerDMA = true;
                TakeLatePhantomBits(0x3C);
            }
            mbDLDMAEnabledInTime = (dmactl & 0x20) != 0;
            mDLISTLatch = mDLIST;
            mpGTIA->UpdateMissile((y & 1) != 0, v);
            return kActionHalt;
        }
    }
    return SpecialCycle0Missiles();
}

uint8 QVAnticEmulator::SpecialCycle0Missiles() {
    const uint8 entry = mDMAPattern[0];
    bool fetched = false;
    if ((mbMissileDMADisabledLate || (mDMACTL & 0x0C)) && mY - 8 < 240) {
        mbMissileDMADisabledLate = false;
        const uint32 address = (mDMACTL & 0x10) ? ((mPMBASE & 0xF8) << 8) + 0x300 + mY
                                                : ((mPMBASE & 0xFC) << 8) + 0x180 + (mY >> 1);
        mpGTIA->UpdateMissile((mY & 1) != 0, ReadOwnAt(address, entry));
        fetched = true;
        // Missiles without players: the player slots latch whatever is on the bus.
        if (!(mDMACTL & 0x08)) {
            mbPhantomPlayerDMA = true;
            TakeLatePhantomBits(0x3C);
        }
    }
    mbDLDMAEnabledInTime = (mDMACTL & 0x20) != 0;
    mDLISTLatch = mDLIST;
    return fetched ? OwnFetchAction(entry) : entry & 0x3F;
}

template<uint32 kPlayer>
inline uint8 QVAnticEmulator::SpecialPlayerFetch() {
    const uint8 entry = mDMAPattern[2 + kPlayer];
    const uint32 y = mY;
    const uint8 dmactl = mDMACTL;
    // Nothing but the special flag in the entry: no playfield or character fetch meets this one.
    if (mbPlainOwnFetches && (dmactl & 0x08) && y - 8 < 240 && !(entry & 0x3F)) {
        // At most $FFF7: no wrap.
        const uint32 address = (dmactl & 0x10) ? (((mPMBASE & 0xF8u) + kPlayer) << 8) + 0x400 + y
                                               : ((mPMBASE & 0xFCu) << 8) + 0x200 + 128 * kPlayer + (y >> 1);
        const uintptr page = mpOwnReadPageTable[address >> 8];
        if (!(page & QVCPUEmulatorMemory::kPageTagged)) {
            const uint8 v = *((const uint8*)page + address);
            *mpDataBus = v;
            mpGTIA->UpdatePlayer((y & 1) != 0, (int)kPlayer, v);
            return kActionHalt;
        }
    }
    return SpecialPlayerCycle();
}

uint8 QVAnticEmulator::SpecialPlayerCycle() {
    const uint32 x = mX;
    const uint8 entry = mDMAPattern[x];
    const bool odd = (mY & 1) != 0;
    if ((mDMACTL & 0x08) && mY - 8 < 240) {
        const uint32 n = x - 2;
        const uint32 address = (mDMACTL & 0x10) ? (((mPMBASE & 0xF8) + n) << 8) + 0x400 + mY
                                                : ((mPMBASE & 0xFC) << 8) + 0x200 + 128 * n + (mY >> 1);
        mpGTIA->UpdatePlayer(odd, (int)n, ReadOwnAt(address, entry));
        return OwnFetchAction(entry);
    }
    if (mbPhantomFromDL) {
        if (x >= 4)
            mpGTIA->UpdatePlayer(odd, (int)x - 4, *mpDataBus);
    } else if (mbPhantomPlayerDMA && x >= 3) {
        mpGTIA->UpdatePlayer(odd, (int)x - 3, *mpDataBus);
    }
    return entry & 0x3F;
}

inline uint8 QVAnticEmulator::SpecialCycle6() {
    const uint8 entry = mDMAPattern[6];
    if (mbPhantomFromDL)
        mpGTIA->UpdatePlayer((mY & 1) != 0, 2, *mpDataBus);
    else if (mbPhantomPlayerDMA)
        mpGTIA->UpdatePlayer((mY & 1) != 0, 3, *mpDataBus);
    const bool fetched = (mbDLExtraLoadsPending && (mDMACTL & 0x20)) && FetchExtraDLByte(false);
    mLatchedVScroll2 = mVSCROL;
    mbVScroll2Latched = true;
    return fetched ? OwnFetchAction(entry) : entry & 0x3F;
}

// Inlined into cycle 7's handler, its only caller.
inline void QVAnticEmulator::LatchNMIs() {
    mEarlyNMIEN = mNMIEN;
    mPendingNMIs = 0;
    if (mY == kFirstVBlankLine) {
        mPendingNMIs = 0x40;
        mNMIST = (mNMIST & 0x3F) | 0x40;
        mDLControlPrev = mDLControl;
        mDLControl &= 0x20;
    } else if ((mDLControl & 0x80) && mRowCounter == GetRowStop(mLatchedVScroll2)) {
        mPendingNMIs = 0x80;
        mNMIST = (mNMIST & 0x3F) | 0x80;
    }
}

inline uint8 QVAnticEmulator::SpecialCycle7() {
    const uint8 entry = mDMAPattern[7];
    if (mbPhantomFromDL)
        mpGTIA->UpdatePlayer((mY & 1) != 0, 3, *mpDataBus);
    const bool fetched = (mbDLExtraLoadsPending && (mDMACTL & 0x20)) && FetchExtraDLByte(true);
    if (!mbVScroll2Latched)
        mLatchedVScroll2 = mVSCROL;
    mbVScroll2Latched = false;
    LatchNMIs();
    ResetBufferPositions();
    UpdateLateSpecialWord();
    return fetched ? OwnFetchAction(entry) : entry & 0x3F;
}

inline uint8 QVAnticEmulator::SpecialCycle8() {
    const uint8 entry = mDMAPattern[8];
    mEarlyNMIEN2 = mNMIEN;
    mbDeferredNMI = false;
    if (mY == kFirstVBlankLine)
        mpConnections->AnticOnVBlank();
    if (mEarlyNMIEN & mPendingNMIs) {
        RaiseNMI();
    } else if (mNMIEN & ~mEarlyNMIEN & mPendingNMIs) {
        mbDeferredNMI = true;  // enabled between cycles 7 and 8: one cycle late
        mDMAPattern[9] |= kActionSpecial;
        UpdateStretchStops();
    }
    return entry & 0x3F;
}

inline uint8 QVAnticEmulator::SpecialCycle9() {
    const uint8 entry = mDMAPattern[9];
    mDMAPattern[9] &= (uint8)~kActionSpecial;
    UpdateStretchStops();
    if (mbDeferredNMI) {
        mbDeferredNMI = false;
        RaiseNMI();
    }
    return entry & 0x3F;
}

inline uint8 QVAnticEmulator::SpecialCycle10() {
    LineStartWorkInline();
    return mDMAPattern[10] & 0x3F;
}

inline void QVAnticEmulator::LineStartWorkInline() {
    mLineStartDue = kLineStartDone;
    const uint32 mode = mDLControl & 15;
    if (mode - 2 < 6)
        QVVideoClearBuffer<sizeof mPFCharBuffer>(mPFCharBuffer);
    // Only the decode buffer's part written since the last clear, nothing on a blank line (the
    // readers see it all 0 as before): counters 2-122 wrote below 128.
    constexpr uint32 kHalf = sizeof mPFDecodeBuffer / 2;
    const uint32 written = mPFDecodeCounter | mPFDecodeWrittenTo;
    if (written - 2 < kHalf - 7) {
        QVVideoClearBuffer<kHalf>(mPFDecodeBuffer);
        mPFDecodeWrittenTo = 0;
    } else if (written > 1) {
        QVVideoClearBuffer<sizeof mPFDecodeBuffer>(mPFDecodeBuffer);
        mPFDecodeWrittenTo = 0;
    }
    if (mY - 8 < 240) {
        mpGTIA->SetVBLANK(QVGTIAEmulator::kVBlankModeOff);
        mbFieldPolarityArmed = false;
    } else {
        // A hires mode left enabled into vertical blank shows as a hires pattern.
        if (mPFPushMode == 3 && mPFWidth) {
            mpGTIA->SetVBLANK(QVGTIAEmulator::kVBlankModeBugHires);
            memset(mPFDecodeBuffer, 0x0A, 240);
            mPFDecodeWrittenTo = 240 - 6;
        } else {
            mpGTIA->SetVBLANK(QVGTIAEmulator::kVBlankModeOn);
        }
        if (mY == kFirstVBlankLine) {
            mbFieldPolarityArmed = mPFPushMode == 3;
            mFieldPolarityDMAOffCycle = 0;
        }
    }
    mPFDisplayCounter = 0;
    mPFDecodeCounter = 1;
    mPFDMALastCheckX = 0;
}

void QVAnticEmulator::LineStartWork() { LineStartWorkInline(); }

inline uint8 QVAnticEmulator::SpecialCycle16() {
    const uint8 entry = mDMAPattern[16];
    if (mLineStartDue != kLineStartDone)
        LineStartWorkInline();
    // GTIA's line start asks for the playfield up to the cycle before this one first: handed
    // over here, without the call through the machine (cycle 10's work is done).
    SyncWithGTIAAfterLineStart(-1);
    mpGTIA->BeginScanline((int)mY, mPFPushMode == 3, true);
    mbPFPushed = false;
    return entry & 0x3F;
}

inline uint8 QVAnticEmulator::SpecialCycle105() {
    const uint8 entry = mDMAPattern[105];
    mDMAPattern[105] &= (uint8)~kActionSpecial;
    UpdateStretchStops();
    if (mWSyncActive) {
        mWSyncActive = 0;
        mWSyncHaltedTotal = mWSyncBase - mHaltedCycles + 105;
        mpConnections->AnticNegateRDY();
    }
    return entry & 0x3F;
}

inline uint8 QVAnticEmulator::SpecialCycle112() {
    const uint8 entry = mDMAPattern[112];
    // The next mode line's screen fetches that fall on cycles 112 and 113 happen now.
    if (mRowCounter == GetRowStop(mLatchedVScroll) && !mbPFDMAEnabled) {
        mbPFDMAEnabled = true;
        mPFDataWrite = 48;
        // Without a fetch window or abnormal DMA the pattern holds no fetches either way (a line
        // shortcut): it stays, and so may the next line's fetch window (mLineTimingKey).
        // Otherwise only the pattern follows the enable: the next line may keep the fetch window.
        if (!IsFetchEnableQuiet())
            UpdateDMAPatternForEnable();
    }
    return entry & 0x3F;
}

void QVAnticEmulator::FetchEnableWork() {
    mFetchEnableDue = kLineStartDone;
    // Cycle 112's work, owed where its cycles hold no fetch either way (IsFetchEnableOwable): the
    // pattern follows the enable at the next cycle 1 (FetchInstruction) or pattern update.
    if (mRowCounter == GetRowStop(mLatchedVScroll) && !mbPFDMAEnabled) {
        mbPFDMAEnabled = true;
        mPFDataWrite = 48;
    }
}

// Inlined into RunLateSpecialCycles, its only caller.
template<bool kAll>
__attribute__((always_inline)) inline void QVAnticEmulator::RunLatePlayerFetches(uint32 late, uint32 x,
                                                                                 sint32 countdown) {
    static_assert(kOwnPageTagged == QVCPUEmulatorMemory::kPageTagged);
    QVScheduler& sch = *mpScheduler;
    const uint32 y = mY;
    const bool odd = (y & 1) != 0;
    const uint32 pages = GetPlayerFetchPages();
    const uint32 page = pages & 0xFF;
    const uintptr* const table = mpOwnReadPageTable;
    // The players' bytes: in single-line resolution at offset y of a page each, else at y / 2 of
    // the two pages' halves.
    const uint8* p0;
    const uint8* p1;
    const uint8* p2;
    const uint8* p3;
    if (pages >> 8 == 4) {
        p0 = (const uint8*)table[page] + (page << 8) + y;
        p1 = (const uint8*)table[page + 1] + ((page + 1) << 8) + y;
        p2 = (const uint8*)table[page + 2] + ((page + 2) << 8) + y;
        p3 = (const uint8*)table[page + 3] + ((page + 3) << 8) + y;
    } else {
        p0 = (const uint8*)table[page] + (page << 8) + (y >> 1);
        p1 = p0 + 128;
        p2 = (const uint8*)table[page + 1] + ((page + 1) << 8) + (y >> 1);
        p3 = p2 + 128;
    }
    // The collaborators in locals: GTIA's calls and the bus stores leave them as they were.
    QVGTIAEmulator& gtia = *mpGTIA;
    uint8* const bus = mpDataBus;
    sint32* const tick = &sch.mCountdown;
    // An idle byte (GTIAEmulator::IsPlayerByteIdle) has GTIA read nothing, the position and tick
    // included, which the caller sets after the fetches. GTIA reads no bus: the bus takes the
    // last byte once, after them (a store through it could be any byte of GTIA's to the compiler).
    const auto take = [&](uint32 n, uint8 v) __attribute__((always_inline)) {
        mX = 2 + n;
        *tick = countdown + (sint32)(2 + n - x);
        gtia.UpdatePlayerTaken(odd, (int)n, v);
    };
    if constexpr (kAll) {
        // The mask once for the line: without it each byte is compared alone (a byte GTIA
        // takes queues a change of its own player only).
        const uint8 v0 = *p0;
        const uint8 v1 = *p1;
        const uint8 v2 = *p2;
        const uint8 v3 = *p3;
        if (!gtia.GetUnidlePlayers()) [[likely]] {
            if (v0 != gtia.GetPlayerLatch(0))
                take(0, v0);
            if (v1 != gtia.GetPlayerLatch(1))
                take(1, v1);
            if (v2 != gtia.GetPlayerLatch(2))
                take(2, v2);
            if (v3 != gtia.GetPlayerLatch(3))
                take(3, v3);
        } else {
            if (!gtia.IsPlayerByteIdle(0, v0))
                take(0, v0);
            if (!gtia.IsPlayerByteIdle(1, v1))
                take(1, v1);
            if (!gtia.IsPlayerByteIdle(2, v2))
                take(2, v2);
            if (!gtia.IsPlayerByteIdle(3, v3))
                take(3, v3);
        }
        *bus = v3;
    } else {
        uint8 last = 0;
        const auto fetch = [&](uint32 n, const uint8* p) __attribute__((always_inline)) {
            if (late & (4u << n)) {
                const uint8 v = *p;
                last = v;
                if (!gtia.IsPlayerByteIdle((int)n, v))
                    take(n, v);
            }
        };
        fetch(0, p0);
        fetch(1, p1);
        fetch(2, p2);
        fetch(3, p3);
        *bus = last;  // late has one of the players' cycles at least
    }
}

void QVAnticEmulator::RunLateSpecialCyclesGeneral(uint32 late) {
    QVScheduler& sch = *mpScheduler;
    const uint32 x = mX;
    const sint32 countdown = sch.mCountdown;
    // In order, each at its own position and tick; their actions are their pattern entries' (the
    // players' fetches hold the CPU).
    const auto at = [&](uint32 c) __attribute__((always_inline)) {
        mX = c;
        sch.mCountdown = countdown + (sint32)(c - x);
    };
    // Cycles 2-5 without player DMA have no work; with it, the fetches of SpecialPlayerFetch's
    // short path, whose conditions hold (GetLateSpecialCycles).
    if ((late & 0x3C) && GetLateHeldCycles())
        RunLatePlayerFetches<false>(late, x, countdown);
    if (late & 1u << 7) {
        at(7);
        (void)SpecialCycle7();
    }
    if (late & 1u << 8) {
        at(8);
        (void)SpecialCycle8();
    }
    if (late & 1u << 10) {
        at(10);
        (void)SpecialCycle10();
    }
    if (late & 1u << 16) {
        at(16);
        (void)SpecialCycle16();
        // GTIA's line start may schedule an event (a video board's blitter), which re-arms the
        // countdown: step back by the offset rather than restore the old value.
        mX = x;
        sch.mCountdown -= (sint32)(16 - x);
        return;
    }
    mX = x;
    sch.mCountdown = countdown;
}

// The late cycles of kLateOrdinaryLine from cycle 1, with what GetLateSpecialCycles found for
// them: line 248, which keeps cycles 7, 8, 10 and 16, is never such a line; cycle 7 neither fetches
// nor latches a player byte, cycle 8 raises and defers no NMI (cycle 7 latches none that NMIEN lets
// through, and NMIEN cannot change meanwhile) and the players' cycles without player DMA latch
// nothing.
template<bool kHeld>
__attribute__((always_inline)) inline void QVAnticEmulator::RunLateOrdinaryLine() {
    QVScheduler& sch = *mpScheduler;
    const sint32 countdown = sch.mCountdown;
    if constexpr (kHeld)
        RunLatePlayerFetches<true>(0x3C, 1, countdown);
    // Cycles 7 and 8 call nothing and read neither the position nor the tick: they run where the
    // players' cycles left both.
    if (!mbVScroll2Latched)
        mLatchedVScroll2 = mVSCROL;
    mbVScroll2Latched = false;
    mEarlyNMIEN = mNMIEN;
    mPendingNMIs = 0;
    if ((mDLControl & 0x80) && mRowCounter == GetRowStop(mLatchedVScroll2)) {
        mPendingNMIs = 0x80;
        mNMIST = (mNMIST & 0x3F) | 0x80;
        // Cycle 8's bit of the word from the NMI latched (the one cycle 7 would latch before).
        mLateSpecialWord = (mLateSpecialWord & ~(1u << 8)) | (mNMIEN & 0x80 ? 0 : 1u << 8);
    }
    ResetBufferPositions();
    mEarlyNMIEN2 = mNMIEN;
    mbDeferredNMI = false;
    // Cycle 16.
    mX = 16;
    sch.mCountdown = countdown + 15;
    (void)SpecialCycle16();
    mX = 1;
    // Relative, as in RunLateSpecialCyclesGeneral: the line start may have re-armed the countdown.
    sch.mCountdown -= 15;
}

void QVAnticEmulator::RunLateOrdinaryLineHeld(QVAnticEmulator& antic) { antic.RunLateOrdinaryLine<true>(); }

void QVAnticEmulator::RunLateOrdinaryLineFree(QVAnticEmulator& antic) { antic.RunLateOrdinaryLine<false>(); }

// ---- NMIs ---------------------------------------------------------------------------------------

void QVAnticEmulator::RaiseNMI() {
    if (mY == kFirstVBlankLine)
        mpConnections->AnticAssertNMI_VBI();
    else
        mpConnections->AnticAssertNMI_DLI();
}

void QVAnticEmulator::RequestNMI() {
    if (mpEventResetNMI)
        return;
    sint32 delay = ((sint32)kFirstVBlankLine - (sint32)mY) * (sint32)kCyclesPerLine - (sint32)mX + 7;
    if (delay <= 0) {
        delay += (sint32)(mScanlinesPerFrame * kCyclesPerLine);
        if (delay < 1)
            delay = 1;
    }
    mpEventResetNMI = mpScheduler->AddEvent((uint32)delay, this, kEventIdResetNMI);
}

void QVAnticEmulator::OnScheduledEvent(uint32 id) {
    switch (id) {
        case kEventIdUpdate:
            mpEventUpdate = nullptr;
            ExecuteQueuedUpdates();
            break;
        case kEventIdWSync:
            mpEventWSync = nullptr;
            OnWSyncEvent();
            break;
        case kEventIdResetNMI:
            mpEventResetNMI = nullptr;
            mNMIST |= 0x20;
            mpConnections->AnticAssertNMI_RES();
            break;
        default:
            break;
    }
}

// ---- WSYNC --------------------------------------------------------------------------------------
//
// The halt begins two cycles after the write, and only on a CPU read cycle (RDY does not stop
// a 6502 that is writing), so each write cycle that follows delays it by one more. It lasts
// until cycle 105.

void QVAnticEmulator::OnWSyncEvent() {
    if (--mWSyncPending == 0) {
        if (mpConnections->AnticIsNextCPUCycleWrite()) {
            mWSyncPending = 1;
        } else {
            mpConnections->AnticAssertRDY();
            mWSyncActive = 1;
            mDMAPattern[105] |= kActionSpecial;
            UpdateStretchStops();
            mWSyncBase = mWSyncHaltedTotal + mHaltedCycles - mX - 1;
            mHeldBusValue = mpConnections->AnticGetCPUHeldCycleValue();
            if (mX <= 112)
                *mpDataBus = mHeldBusValue;
        }
    }
    if (mWSyncPending)
        mpEventWSync = mpScheduler->AddEvent(1, this, kEventIdWSync);
}

// ---- line and frame ends ------------------------------------------------------------------------

void QVAnticEmulator::AdvanceFrame() {
    mY = 0;
    UpdateLineDMAFlags();
    mbDLActive = false;

    uint8 polarity = 0;
    if (mbFieldPolarityArmed)
        polarity = mFieldPolarityDMAOffCycle < 20 ? 1 : 2;
    mpGTIA->SetNextFieldPolarity(polarity);

    if (mAnalysisMode)
        memset(mActivityMap, 0, sizeof mActivityMap);

    ++mFrame;
    mFrameStartTime = mpScheduler->GetTick();

    if (mpTraceOutput)
        TraceFrame();
}

void QVAnticEmulator::TraceFrame() {
    const uint64 t = mpScheduler->GetTick64();
    const uint64 frameTicks = (uint64)mScanlinesPerFrame * kCyclesPerLine;
    mpTraceOutput->OnFrame(t, t + frameTicks);

    // Runs of mode lines of the frame just ended: a line that starts an instruction of another
    // mode ends a run, one of mode 2..F opens the next.
    const uint64 t0 = t - frameTicks;
    uint32 runStart = 0;
    uint8 runMode = 0;
    for (uint32 y = 8; y <= kFirstVBlankLine; ++y) {
        const DLHistoryEntry& e = mDLHistory[y];
        const bool starts = y < kFirstVBlankLine && (e.mFlags & 0x80);
        const uint8 mode = e.mControl & 15;
        if (y < kFirstVBlankLine && !(starts && mode != runMode))
            continue;
        if (runMode >= 2)
            mpTraceOutput->OnModeLines(t0 + (uint64)runStart * kCyclesPerLine, t0 + (uint64)y * kCyclesPerLine,
                                       runMode);
        runStart = y;
        runMode = y < kFirstVBlankLine ? mode : 0;
    }
}

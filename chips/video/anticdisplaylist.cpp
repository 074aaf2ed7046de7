// ANTIC's display list: the instruction fetch and row counting of cycle 1, the address bytes of
// cycles 6 and 7, the playfield fetch window and its edges, and the character row address.
#include <chips/video/antic.h>

#include <chips/video/anticmodes.h>
#include <chips/video/gtia.h>
#include <chips/video/videoconnections.h>

namespace {

// The displayed cycles by playfield width.
constexpr uint32 kAnticDisplayWindow[4][2] = {{110, 110}, {32, 96}, {24, 104}, {22, 112}};

}  // namespace

// The instruction fetch of a mode line's first row (FetchInstruction, display list active);
// answers whether ANTIC read the instruction.
__attribute__((noinline)) bool QVAnticEmulator::StartModeLine(DLHistoryEntry& history) {
    bool fetched = false;
    mbDLExtraLoadsPending = false;
    mDLControlPrev = mDLControl;

    history.mPFAddress = (uint16)(mPFRowDMAPtrBase + mPFRowDMAPtrOffset);
    history.mScroll = (uint8)((mVSCROL << 4) + mHSCROL);
    history.mFlags = (uint8)(0x80 | (mCHBASE >> 1));

    if (mbDLDMAEnabledInTime) {
        mDLControl = ReadOwnAt(mDLISTLatch, mDMAPattern[mX]);
        mDLIST = (uint16)((mDLIST & 0xFC00) | ((mDLIST + 1) & 0x3FF));
        fetched = true;
    }
    history.mControl = mDLControl;

    // The tests below follow the display list's modes, which the host mispredicts: they are
    // selects and tables.
    const uint8 mode = mDLControl & 15;
    const QVAnticModeInfo& info = kQVAnticModes[mode];
    mbDLExtraLoadsPending = (mode == 1) | ((mode != 0) & ((mDLControl & 0x40) != 0));
    mRowCount = mode == 0 ? ((mDLControl >> 4) & 7) + 1u : info.mRows;
    mPFPushMode = info.mPushMode;
    mbPFHiresMode = info.mHires;
    mPFPushCycleMask = info.mPushCycleMask;
    mPFWidthShift = info.mWidthShift;

    // Abnormal DMA continues on the new mode's fetch clock: by rate, none; the pattern with the
    // one that ended the last line; its first 4 cycles repeated; its first 2 repeated.
    static constexpr uint8 kKeep[4] = {0, 0xFF, 15, 3};
    static constexpr uint8 kRepeat[4] = {0, 1, 0x11, 0x55};
    static constexpr uint8 kEnding[4] = {0, 0xFF, 0, 0};
    const uint32 rate = info.mRate;
    mPFAbnormalDMAPattern =
        (uint8)(((mPFAbnormalDMAPattern & kKeep[rate]) * kRepeat[rate]) | (mPFEndingDMAPattern & kEnding[rate]));

    // Vertical scrolling: the first scrolled mode line starts at row VSCROL, the first
    // unscrolled one after a scrolled region ends at row VSCROL.
    const bool prevScroll = ((mDLControlPrev & 15) >= 2) & ((mDLControlPrev & 0x20) != 0);
    const bool newScroll = (mode >= 2) & ((mDLControl & 0x20) != 0);
    if (prevScroll != newScroll) [[unlikely]] {
        if (newScroll)
            mRowCounter = mVSCROL;
        else
            mbRowStopUseVScroll = true;
    }

    mbHScrollEnabled = ((mDLControl & 0x10) != 0) & (mode >= 2);
    mbPFDMAEnabled = true;
    mbPFDMAActive = true;
    // The late word's cycle 7 by the address bytes, its cycle 8 as without the DLI bit (with it,
    // FetchInstruction makes it from the row next; no phantom byte was taken yet).
    mLateSpecialWord = (mLateSpecialWord & ~(1u << 7)) | 1u << 8 |
                       (uint32)!(mbDLExtraLoadsPending & ((mDMACTL & 0x20) != 0)) << 7;
    return fetched;
}

// Inlined into cycle 1's handler, its only caller.
__attribute__((always_inline)) inline bool QVAnticEmulator::FetchInstruction() {
    bool fetched = false;

    mbPFDMAEnabled = false;
    mbPFDMAActive = false;
    mPFDMALastCheckX = 0;
    mPFDMALatchedStart = 0;
    mPFDMALatchedVEnd = 0;
    mPFDMALatchedEnd = 0;
    mPFDisplayStart = 110;
    mPFDisplayEnd = 110;

    DLHistoryEntry& history = mDLHistory[mY];
    history.mDLAddress = mDLISTLatch;
    history.mDMACTL = mDMACTL;
    history.mFlags &= 0x7F;

    if (mY == 8) {
        // The first display line restarts the list with the instruction line 248 saved.
        mbDLActive = true;
        mRowCounter = 0;
        mRowCount = 1;
        mbRowStopUseVScroll = false;
        mbRowAdvance = false;
        mDLControl = mDLControlPrev;
    }

    const uint32 rowStop = GetRowStop(mLatchedVScroll);
    mLatchedVScroll = mVSCROL;

    if (mRowCounter != rowStop) {
        mRowCounter = (mRowCounter + 1) & 15;
        mbPFDMAActive = true;
        if ((mDLControl & 15) != 1) {
            mbDLExtraLoadsPending = false;
            // Cycle 7 fetches no address byte (and no phantom byte was taken yet).
            mLateSpecialWord |= 1u << 7;
        }
    } else {
        mRowCounter = 0;
        mbRowStopUseVScroll = false;

        if (mbDLActive)
            fetched = StartModeLine(history);
    }
    // The row decides cycle 8's bit of the late word on a line with the DLI bit alone.
    if (mDLControl & 0x80) [[unlikely]]
        mLateSpecialWord = (mLateSpecialWord & ~(1u << 8)) | GetLateCycle8();

    if (mbHScrollEnabled) {
        mPFHScrollDMAOffset = (mHSCROL >> 1) & 7;
        mbHScrollDelay = (mHSCROL & 1) != 0;
    } else {
        mPFHScrollDMAOffset = 0;
        mbHScrollDelay = false;
    }
    UpdateCurrentCharRow();
    // The fetch window of cycle 1 (no edges latched yet) depends on these alone; while they and
    // the pattern stay as the last line left them (but for the playfield DMA enable, which only
    // the pattern follows), so does the window.
    const uint32 timingKey = (uint32)(mDLControl & 15) | (uint32)mPFWidth << 4 | (uint32)mbHScrollEnabled << 6 |
                             mPFHScrollDMAOffset << 8 | (uint32)mPFAbnormalDMAPattern << 16;
    if (timingKey == mLineTimingKey) {
        mPFDisplayStart = kAnticDisplayWindow[mPFWidth][0];
        mPFDisplayEnd = kAnticDisplayWindow[mPFWidth][1];
        mbPFDMAActive = true;
        // One test of both (the enable differs row by row on a mode line).
        if ((mPatternCacheKey != kEmptyPatternKey) & (((mPatternCacheKey & 0x40) != 0) != mbPFDMAEnabled)) {
            // The key of the last pattern with the enable's bit flipped: the pattern comes with
            // the line's special flags (ApplyTransientSpecialCycles).
            TakeDMAPattern(mPatternCacheKey ^ 0x40);
            mPFAbnormalDecodeShifter = 0;
            return fetched;
        }
        if (mAnalysisMode == 1)
            UpdateActivityMapRow();
    } else {
        UpdatePlayfieldTiming();
        // (Kept with the line shortcuts alone; their setter clears it.)
        mLineTimingKey = mbLineShortcuts ? timingKey : ~0u;
    }
    UpdateLineSpecialCyclesInline(1);
    mPFAbnormalDecodeShifter = 0;
    return fetched;
}

__attribute__((hot)) uint8 QVAnticEmulator::SpecialCycle1() {
    const uint8 entry = mDMAPattern[1];
    if (!FetchInstruction())
        return entry & 0x3F;
    // With display-list DMA alone, GTIA's missile and player latches pick the instruction byte
    // off the bus.
    if (mbDLByteToGTIAArmed) {
        mpGTIA->UpdateMissile((mY & 1) != 0, mDLControl);
        mbPhantomFromDL = true;
        TakeLatePhantomBits(1u << 7 | (mLateHeldCycles ? 0 : 0x3C));
        UpdateLineSpecialCycles();
    }
    return OwnFetchAction(entry);
}

bool QVAnticEmulator::FetchExtraDLByte(bool high) {
    if (!mbDLExtraLoadsPending || !(mDMACTL & 0x20))
        return false;

    const uint8 v = ReadOwn(mDLIST);
    mDLIST = (uint16)((mDLIST & 0xFC00) | ((mDLIST + 1) & 0x3FF));
    if (!high) {
        mDLNext = v;
        return true;
    }

    const uint16 address = (uint16)((v << 8) | mDLNext);
    if ((mDLControl & 15) == 1) {
        mDLIST = address;
        if (mDLControl & 0x40) {
            // JVB: no instruction fetch until line 8 of the next frame.
            mbDLExtraLoadsPending = false;
            mbDLActive = false;
            mDLControl &= 0xB0;
            mRowCount = 1;
            // Of the flags that follow (GetLineSpecialFlags) only cycle 112's may change by the
            // row count, and only where this row did not enable the playfield DMA (cycle 6's,
            // past, is made again at the next cycle 1): an instruction fetched on this line
            // enabled it.
            if (!mbPFDMAEnabled)
                UpdateLineSpecialCycles();
        }
    } else {
        mDLHistory[mY].mPFAddress = address;
        mPFRowDMAPtrBase = address & 0xF000;
        mPFRowDMAPtrOffset = address & 0x0FFF;
        mbDLExtraLoadsPending = false;
    }
    return true;
}

// ---- fetch window ---------------------------------------------------------------------------------

void QVAnticEmulator::UpdatePlayfieldTiming() {
    // Horizontal scrolling fetches one width class more than it shows.
    mPFFetchWidth = (mbHScrollEnabled && (mPFWidth == 1 || mPFWidth == 2)) ? (uint8)(mPFWidth + 1) : mPFWidth;

    mPFDisplayStart = kAnticDisplayWindow[mPFWidth][0];
    mPFDisplayEnd = kAnticDisplayWindow[mPFWidth][1];

    const uint32 mode = mDLControl & 15;
    uint32 start = 114;
    uint32 end = 114;
    if (mode >= 2) {
        static constexpr uint32 kFetchWindow[4][2] = {{114, 114}, {26, 90}, {18, 98}, {10, 106}};
        start = kFetchWindow[mPFFetchWidth][0];
        end = kFetchWindow[mPFFetchWidth][1];
        if (mode >= 8 && mPFFetchWidth) {
            start += 2;
            end += 2;
        }
        start += mPFHScrollDMAOffset;
        end += mPFHScrollDMAOffset;
    }

    mPFDMAStart = mPFDMALatchedStart ? mPFDMALatchedStart : start;
    mPFDMAEnd = mPFDMALatchedEnd ? mPFDMALatchedEnd : end;
    mPFDMAVEnd = mPFDMALatchedVEnd ? mPFDMALatchedVEnd : end;
    if (mPFDMAEnd > 106)
        mPFDMAEnd = 106;
    UpdatePFWindowCarry();

    if (mPFDMALatchedStart) {
        mbPFDMAActive = true;
    } else {
        // DMA switched on after the fetch clock would have started does not start this line.
        sint32 limit = (sint32)start - (mode < 8 ? 2 : 4);
        if (limit < 10)
            limit = 10;
        mbPFDMAActive = (sint32)mX <= limit;
    }

    UpdateDMAPattern();
}

void QVAnticEmulator::LatchPlayfieldEdges() {
    if (mPFWidth) {
        const sint32 d = mPFDMALastCheckX + 1 + ((mDLControl & 8) ? 2 : 0);
        const sint32 range = (sint32)mX - mPFDMALastCheckX;
        auto latch = [&](uint32 edge, uint32& latched) {
            const sint32 diff = (sint32)edge - d;
            if (diff >= 0 && diff <= range)
                latched = edge;
        };
        latch(mPFDMAStart, mPFDMALatchedStart);
        latch(mPFDMAEnd, mPFDMALatchedEnd);
        latch(mPFDMAVEnd, mPFDMALatchedVEnd);
    }
    mPFDMALastCheckX = (sint32)mX;
}

// ---- character rows -----------------------------------------------------------------------------

void QVAnticEmulator::UpdateFont() {
    mCharBase40 = (uint32)(mCHBASE & 0xFC) << 8;
    mCharBase20 = (uint32)(mCHBASE & 0xFE) << 8;
}

// ANTIC's registers as the CPU sees them, the delayed CHBASE queue, the light pen latches, the
// determinism fingerprint and the debugger dumps.
#include <chips/video/antic.h>

#include <chips/video/videoconnections.h>
#include <cpu/cpuconsole.h>

#include <cstdio>
#include <cstring>

namespace {

// Decodes a CPU access by the low four bits of the register number, so 0x1B reaches the same
// register as 0x0B. A write first lets CatchUpLineWork finish what the line still owes, then
// updates the stored value together with the masks, flags and DMA timing derived from it. CHBASE
// takes a longer path: WriteByte queues it, and ExecuteQueuedUpdates stores it once its tick has
// come. The beam position in mX and mY decides what VCOUNT reads and which latches a write still
// reaches. The dumps and the fingerprint only read the chip's state.
enum : uint8 {
    kRegDMACTL = 0x0,
    kRegCHACTL = 0x1,
    kRegDLISTL = 0x2,
    kRegDLISTH = 0x3,
    kRegHSCROL = 0x4,
    kRegVSCROL = 0x5,
    kRegPMBASE = 0x7,
    kRegCHBASE = 0x9,
    kRegWSYNC = 0xA,
    kRegVCOUNT = 0xB,
    kRegPENH = 0xC,
    kRegPENV = 0xD,
    kRegNMIEN = 0xE,
    kRegNMIRES = 0xF,
};

}  // namespace

// Four registers give a value here; the others read as 0xFF, even those that can be written. Their
// stored values come from ReadBackWriteRegister instead.
uint8 QVAnticEmulator::ReadByte(uint8 reg) const {
    switch (reg & 15) {
        case kRegVCOUNT: {
            // VCOUNT moves on to the next line at cycle 111, and wraps to 0 one cycle later.
            if (mX < 111)
                return (uint8)(mY >> 1);
            const uint32 next = mY + 1;
            if (mX > 111 && next >= mScanlinesPerFrame)
                return 0;
            return (uint8)(next >> 1);
        }
        case kRegPENH:
            return mPENH;
        case kRegPENV:
            return mPENV;
        case kRegNMIRES:
            return mNMIST | 0x1F;
        default:
            return 0xFF;
    }
}

// The result is signed and wider than a byte so that -1, for a register without a stored write
// value, cannot be confused with a stored 0xFF. After a CHBASE write this still returns the old
// value until the queued update has run.
sint32 QVAnticEmulator::ReadBackWriteRegister(uint8 reg) const {
    switch (reg & 15) {
        case kRegDMACTL: return mDMACTL;
        case kRegCHACTL: return mCHACTL;
        case kRegDLISTL: return mDLIST & 0xFF;
        case kRegDLISTH: return mDLIST >> 8;
        case kRegHSCROL: return mHSCROL;
        case kRegVSCROL: return mVSCROL;
        case kRegPMBASE: return mPMBASE;
        case kRegCHBASE: return mCHBASE;
        case kRegNMIEN: return mNMIEN;
        default: return -1;
    }
}

void QVAnticEmulator::GetRegisterState(QVAnticRegisterState& state) const {
    state.mDMACTL = mDMACTL;
    state.mCHACTL = mCHACTL;
    state.mDLIST = mDLIST;
    state.mHSCROL = mHSCROL;
    state.mVSCROL = mVSCROL;
    state.mPMBASE = mPMBASE;
    state.mCHBASE = mCHBASE;
    state.mNMIEN = mNMIEN;
}

void QVAnticEmulator::WriteByte(uint8 reg, uint8 value) {
    // Must come before any register changes, so that work already due on this line still sees the
    // old values.
    CatchUpLineWork();
    switch (reg & 15) {
        case kRegDMACTL:
            WriteDMACTL(value & 0x3F);
            break;

        case kRegCHACTL:
            value &= 0x07;
            if (value != mCHACTL) {
                // The output up to the current cycle belongs to the old CHACTL, so it is brought
                // up to date before the masks change.
                SyncWithGTIA(0);
                mCHACTL = value;
                // The two masks have opposite senses: bit 1 set gives an inverse mask of 0xFF,
                // while bit 0 set gives a blank mask of 0x00. A value of 3 thus yields 0xFF and
                // 0x00. EndLoadStateInternal derives them the same way and has to stay in step.
                mInverseMask = (value & 2) ? 0xFF : 0x00;
                mBlankMask = (value & 1) ? 0x00 : 0xFF;
                UpdateCurrentCharRow();
            }
            break;

        // The next instruction fetch reads from DLIST as latched at cycle 0.
        case kRegDLISTL:
            // Each write replaces one half of the pointer: with DLIST at 1234, writing 56 here
            // gives 1256. Between the two writes of a new address the pointer is a mix of old and
            // new.
            mDLIST = (uint16)((mDLIST & 0xFF00) | value);
            break;
        case kRegDLISTH:
            mDLIST = (uint16)((mDLIST & 0x00FF) | (value << 8));
            break;

        case kRegHSCROL:
            WriteHSCROL(value & 0x0F);
            break;

        case kRegVSCROL:
            // Cycle 7 latches the VSCROL of cycle 6, from before a write in that cycle.
            if (mX == 6 && !mbVScroll2Latched) {
                // The flag keeps a second write in the same cycle from replacing the value latched
                // by the first.
                mLatchedVScroll2 = mVSCROL;
                mbVScroll2Latched = true;
            }
            mVSCROL = value & 0x0F;
            // The unsigned subtraction makes cycle 0 wrap to a huge number, so the test holds for
            // cycles 1 to 108 only. Outside them the register changes but the line's latched value
            // stays.
            if (mX - 1 < 108) {
                mLatchedVScroll = mVSCROL;
                UpdateLineSpecialCycles();
            }
            UpdateLateSpecialWord();
            break;

        case kRegPMBASE:
            mPMBASE = value & 0xFC;
            UpdateLineDMAFlags();
            break;

        case kRegCHBASE:
            // The value takes effect two ticks later; mCHBASE and the font derived from it stay
            // unchanged until then.
            QueueRegisterUpdate(2, kRegCHBASE, value);
            break;

        case kRegWSYNC:
            // A write is ignored while an earlier one is still counting down, except in cycle 104
            // with the count at 1, where the count starts again at 2.
            if (mWSyncPending == 0 || (mWSyncPending == 1 && mX == 104)) {
                mWSyncPending = 2;
                if (!mpEventWSync)
                    mpEventWSync = mpScheduler->AddEvent(1, this, kEventIdWSync);
                mpConnections->AnticForceNextCPUCycleSlow();
            }
            break;

        case kRegNMIEN:
            mNMIEN = value & 0xC0;
            UpdateLateSpecialWord();
            break;

        case kRegNMIRES:
            // A reset in the cycle that latches an NMI leaves that NMI's status bit.
            mNMIST = 0x1F;
            // Cycle 7 is the one where pending NMIs are latched, so their bits are put back over
            // the reset value.
            if (mX == 7 && mPendingNMIs)
                mNMIST = (uint8)(mPendingNMIs | 0x1F);
            break;

        default:
            break;
    }
}

// Takes a value already masked to six bits. The order matters: edges, polarity and GTIA output are
// settled with the old mDMACTL and mPFWidth, and only then are the new values stored and the
// timing rebuilt.
void QVAnticEmulator::WriteDMACTL(uint8 value) {
    if (value == mDMACTL)
        return;

    if (mPFWidth)
        LatchPlayfieldEdges();
    mPFDMALastCheckX = (sint32)mX;

    // Records the cycle at which the playfield width goes from nonzero to zero, within six lines
    // counted from mPolarityLine. The unsigned difference also rejects lines before it.
    if (mbFieldPolarityArmed && mY - mPolarityLine < 6 && mPFWidth && !(value & 3))
        mFieldPolarityDMAOffCycle = mX;

    SyncWithGTIA(0);

    // Switching player/missile DMA off in the last cycle of a line comes too late for the
    // next line's missile fetch.
    if (mX == 113 && mY - 7 < 240 && (mDMACTL & 0x0C) && !(value & 0x0C))
        mbMissileDMADisabledLate = true;

    mDMACTL = value;
    UpdateLineDMAFlags();
    mPFWidth = value & 3;
    UpdatePlayfieldTiming();
}

// The fine scroll splits in two: bit 0 becomes a delay flag, bits 1 to 3 a DMA offset. Going from
// 5 to 6 changes both parts, clearing the delay and setting the offset to 3. With scrolling
// disabled for the line, only the register is stored.
void QVAnticEmulator::WriteHSCROL(uint8 value) {
    if (value != mHSCROL && mbHScrollEnabled) {
        const uint8 changed = value ^ mHSCROL;
        if (changed & 1) {
            SyncWithGTIA(0);
            mbHScrollDelay = (value & 1) != 0;
        }
        if (changed & 0x0E) {
            // The edges have to be latched while the old offset is still in force, before
            // UpdatePlayfieldTiming moves them.
            LatchPlayfieldEdges();
            mPFHScrollDMAOffset = value >> 1;
            UpdatePlayfieldTiming();
        }
    }
    mHSCROL = value;
}

// ---- queued register updates ----------------------------------------------------------------------

void QVAnticEmulator::QueueRegisterUpdate(uint32 delay, uint8 reg, uint8 value) {
    const uint32 now = mpScheduler->GetTick();
    size_t pos = mRegisterUpdates.size();
    // Walks back over entries due later than the new one, which keeps the queue in order of time.
    // An entry due at the same tick stays in front, so of two such writes the later one is applied
    // last and wins. The walk stops at mRegisterUpdateHead because entries before it are already
    // done.
    while (pos > mRegisterUpdateHead && mRegisterUpdates[pos - 1].mTime - now > delay)
        --pos;
    mRegisterUpdates.insert(mRegisterUpdates.begin() + pos, QueuedRegisterUpdate{now + delay, reg, value});
    // A new first entry moves the event to its own time; otherwise the event already set for an
    // earlier entry remains right.
    if (pos == mRegisterUpdateHead)
        mpScheduler->SetEvent(delay, this, kEventIdUpdate, mpEventUpdate);
}

void QVAnticEmulator::ExecuteQueuedUpdates() {
    CatchUpLineWork();
    const uint32 now = mpScheduler->GetTick();
    const uint32 count = (uint32)mRegisterUpdates.size();
    while (mRegisterUpdateHead < count) {
        const QueuedRegisterUpdate& update = mRegisterUpdates[mRegisterUpdateHead];
        // The signed difference keeps the comparison right when the tick counter wraps around
        // between queueing and execution.
        if ((sint32)(update.mTime - now) > 0)
            break;
        if (update.mReg == kRegCHBASE) {
            SyncWithGTIA(0);
            mCHBASE = update.mValue;
            UpdateFont();
            UpdateCurrentCharRow();
        }
        ++mRegisterUpdateHead;
    }

    // Done entries are dropped in bulk, once they make up more than half of a queue of over 32, so
    // that the remaining ones are not shifted for each update.
    if (count > 32 && mRegisterUpdateHead > count / 2) {
        mRegisterUpdates.erase(mRegisterUpdates.begin(), mRegisterUpdates.begin() + mRegisterUpdateHead);
        mRegisterUpdateHead = 0;
    }
    if (mRegisterUpdateHead < mRegisterUpdates.size()) {
        mpScheduler->SetEvent(mRegisterUpdates[mRegisterUpdateHead].mTime - now, this, kEventIdUpdate, mpEventUpdate);
    } else {
        mRegisterUpdates.clear();
        mRegisterUpdateHead = 0;
    }
}

// ---- light pen ----------------------------------------------------------------------------------

void QVAnticEmulator::SetLightPenPosition(bool halfClock) {
    // Two steps per cycle: cycle 100 gives 200, or 201 with halfClock set.
    mPENH = (uint8)(2 * mX + (halfClock ? 1 : 0));
    mPENV = (uint8)(mY >> 1);
}

void QVAnticEmulator::SetLightPenPosition(sint32 horizontal, sint32 vertical) {
    mPENH = (uint8)horizontal;
    mPENV = (uint8)(vertical / 2);
}

// ---- fingerprint --------------------------------------------------------------------------------

uint32 QVAnticEmulator::GetNetplayDeterminismFingerprint() const {
    // This is the 32-bit FNV-1a hash. The order in which values are fed in is part of the result,
    // so peers that compare fingerprints must feed them identically.
    uint32 hash = 2166136261u;
    auto byte = [&](uint8 v) { hash = (hash ^ v) * 16777619u; };
    auto word = [&](uint32 v) {
        // Taking the low byte first by shifting makes the hash independent of the host's byte
        // order.
        for (int i = 0; i < 4; ++i)
            byte((uint8)(v >> (8 * i)));
    };

    word(mX);
    word(mY);
    // Time enters as an offset from the frame start, so two machines with different absolute tick
    // counts can still agree.
    word(mpScheduler->GetTick() - mFrameStartTime);
    for (uint8 v : {mDMACTL, mCHACTL, mHSCROL, mVSCROL, mPMBASE, mCHBASE, mNMIEN, mNMIST})
        byte(v);
    word(mDLIST);
    byte(mDLControl);
    word(mRowCounter);
    // Zero is never returned, which leaves it free for a caller to mean no fingerprint.
    return hash ? hash : 1;
}

// ---- dumps --------------------------------------------------------------------------------------

void QVAnticEmulator::DumpStatus() const {
    static const char* const kWidthNames[4] = {"none", "narrow", "normal", "wide"};
    QVConsolePrintfImpl("DMACTL = %02X  : %s%s%s%s%s\n", mDMACTL, kWidthNames[mDMACTL & 3],
                        (mDMACTL & 0x04) ? " missiles" : "", (mDMACTL & 0x08) ? " players" : "",
                        (mDMACTL & 0x10) ? " 1-line" : " 2-line", (mDMACTL & 0x20) ? " dlist" : "");
    QVConsolePrintfImpl("CHACTL = %02X  :%s%s%s\n", mCHACTL, (mCHACTL & 4) ? " reflect" : "",
                        (mCHACTL & 2) ? " invert" : "", (mCHACTL & 1) ? " blank" : "");
    QVConsolePrintfImpl("DLIST  = %04X\n", mDLIST);
    QVConsolePrintfImpl("HSCROL = %02X\n", mHSCROL);
    QVConsolePrintfImpl("VSCROL = %02X\n", mVSCROL);
    QVConsolePrintfImpl("PMBASE = %02X\n", mPMBASE);
    QVConsolePrintfImpl("CHBASE = %02X\n", mCHBASE);
    QVConsolePrintfImpl("NMIEN  = %02X  :%s%s\n", mNMIEN, (mNMIEN & 0x80) ? " dli" : "", (mNMIEN & 0x40) ? " vbi" : "");
    QVConsolePrintfImpl("NMIST  = %02X  :%s%s%s\n", mNMIST, (mNMIST & 0x80) ? " dli" : "",
                        (mNMIST & 0x40) ? " vbi" : "", (mNMIST & 0x20) ? " reset" : "");
    QVConsolePrintfImpl("PENH/V = %02X %02X\n", mPENH, mPENV);
}

void QVAnticEmulator::DumpDMALineBuffer() const {
    for (uint32 row = 0; row < 48; row += 16) {
        char line[64];
        // A row takes 3 characters plus 16 times 3, then the newline and the terminator: 53 of the
        // 64 bytes.
        int n = snprintf(line, sizeof line, "%02X:", row);
        for (uint32 i = 0; i < 16; ++i)
            n += snprintf(line + n, sizeof line - (size_t)n, " %02X", mPFDataBuffer[row + i]);
        snprintf(line + n, sizeof line - (size_t)n, "\n");
        QVConsoleWrite(line);
    }
}

void QVAnticEmulator::DumpDMAPattern() const {
    char line[kCyclesPerLine + 2];
    line[kCyclesPerLine] = '\n';
    line[kCyclesPerLine + 1] = 0;

    // The three rows printed first form a ruler of hundreds, tens and units above the pattern, so
    // column c stands for cycle c.
    for (uint32 c = 0; c < kCyclesPerLine; ++c)
        line[c] = (c == 100 || c == 110) ? '1' : ' ';
    QVConsoleWrite(line);
    for (uint32 c = 0; c < kCyclesPerLine; ++c)
        line[c] = (c % 10) ? ' ' : (char)('0' + (c / 10) % 10);
    QVConsoleWrite(line);
    for (uint32 c = 0; c < kCyclesPerLine; ++c)
        line[c] = (char)('0' + c % 10);
    QVConsoleWrite(line);

    for (uint32 c = 0; c < kCyclesPerLine; ++c) {
        const uint8 e = mDMAPattern[c];
        char ch = '.';
        // The abnormal flag is tested first, so a cycle that is also virtual or halted still shows
        // as abnormal. If both fetch kinds or neither is set, it becomes '#'.
        if (e & kActionAbnormal) {
            const uint8 kind = e & (kActionPlayfield | kActionCharacter);
            ch = kind == kActionPlayfield ? 'f' : kind == kActionCharacter ? 'c' : '#';
        } else if (e & kActionVirtual) {
            ch = 'V';
        } else if (e & kActionHalt) {
            ch = (e & kActionPlayfield) ? 'F' : (e & kActionCharacter) ? 'C' : 'R';
        }
        line[c] = ch;
    }
    const char busy = '#';
    // Cycles 0 to 5 are overlaid from DMACTL, not from the pattern. Either the missile or the
    // player bit claims cycle 0, and a cycle the pattern already halts shows '#' instead of a
    // letter.
    if (mDMACTL & 0x0C)
        line[0] = (mDMAPattern[0] & kActionHalt) ? busy : 'M';
    if (mDMACTL & 0x08) {
        for (uint32 c = 2; c <= 5; ++c)
            line[c] = (mDMAPattern[c] & kActionHalt) ? busy : 'P';
    }
    if (mDMACTL & 0x20)
        line[1] = (mDMAPattern[1] & kActionHalt) ? busy : 'D';
    QVConsoleWrite(line);

    // The field width places the caret under the current cycle: at mX = 0 it is 1 wide, which is
    // the first column.
    QVConsolePrintfImpl("%*c\n", (int)mX + 1, '^');
    QVConsoleWrite("Legend: (M)issile (P)layer (D)isplayList (R)efresh Play(F)ield (C)haracter (V)irtual (cf#)Abnormal\n");
    QVConsoleWrite("\n");
}

void QVAnticEmulator::DumpDMAActivityMap() const {
    if (mAnalysisMode != 1) {
        QVConsoleWrite("ANTIC DMA timing analysis mode must be enabled to use the .dmamap command.\n");
        return;
    }
    for (uint32 y = 8; y < kFirstVBlankLine; ++y) {
        char cells[kCyclesPerLine + 1];
        uint32 busy = 0;
        for (uint32 c = 0; c < kCyclesPerLine; ++c) {
            // Bit 0 of a map entry marks a cycle taken from the CPU. The two numbers after each
            // row are the taken and the free cycles, and add up to the line length.
            const bool held = (mActivityMap[y][c] & 1) != 0;
            busy += held;
            cells[c] = held ? '*' : '.';
        }
        cells[kCyclesPerLine] = 0;
        QVConsolePrintfImpl("%3u: %s | %3u:%-3u\n", y, cells, busy, kCyclesPerLine - busy);
    }
}

// Debugger support of the main CPU: PC breakpoints, step conditions and executed-path marks.
// Nothing here runs while the debug-flags byte is zero; the path marks and the step-over check
// are compiled into the programs only while enabled.
#include <algorithm>
#include <cstring>
#include <base/exception.h>
#include <cpu/cpu.h>
#include <cpu/cpuconsole.h>
#include <cpu/cpustates.h>

using namespace QV6502States;

QVCPUStepCondition& QVCPUStepCondition::CreateSingleStep() {
    *this = QVCPUStepCondition();
    return *this;
}

QVCPUStepCondition& QVCPUStepCondition::CreateAtStackLevel(uint8 s) {
    *this = QVCPUStepCondition();
    mStackBase = (uint8)(s + 128);
    mStackRange = 128;
    return *this;
}

QVCPUStepCondition& QVCPUStepCondition::CreateNMI() {
    *this = QVCPUStepCondition();
    mbNMIOnly = true;
    return *this;
}

QVCPUStepConditionLink& QVCPUStepConditionLink::operator=(const QVCPUStepConditionLink&) {
    if (mpCondition)
        KQRaiseInternalFailure("QVCPUStepConditionLink &QVCPUStepConditionLink::operator=(const QVCPUStepConditionLink &)");
    return *this;
}

// ---- PC breakpoints -------------------------------------------------------------------------

// The fast paths run on while PC breakpoints and step conditions are the only debugging aids: the
// one-cycle and the stretch's opcode fetch look at the address's flag and the step filter
// (IsFetchLeftToFastPath), the whole instructions keep off the pages marked in
// mPCBreakpointPages and hand back every instruction whose next fetch lies outside the filter. A
// fetch at a breakpoint or outside the filter goes to the full instance, whose check
// (ProcessDebugging) stops there or asks the conditions.
void QVCPUEmulator::SetBreakpoint(uint16 addr) {
    if (mAddrFlags[addr] & kAddrFlagBreakpoint)
        return;
    mAddrFlags[addr] |= kAddrFlagBreakpoint;
    mPCBreakpointPages[addr >> 8] = 1;
    if (mPCBreakpointCount++ == 0) {
        SetDebugFlags(kDebugFlagPCBreakpoints);
        UpdateInsnStretch();
    }
}

void QVCPUEmulator::ClearBreakpoint(uint16 addr) {
    if (!(mAddrFlags[addr] & kAddrFlagBreakpoint))
        return;
    mAddrFlags[addr] &= ~kAddrFlagBreakpoint;
    UpdatePCBreakpointPage(addr);
    if (--mPCBreakpointCount == 0) {
        mDebugFlags &= ~kDebugFlagPCBreakpoints;
        UpdateInsnStretch();
    }
}

void QVCPUEmulator::SetAllBreakpoints() {
    if (mPCBreakpointCount > 65535)
        return;
    for (uint8& flags : mAddrFlags)
        flags |= kAddrFlagBreakpoint;
    memset(mPCBreakpointPages, 1, sizeof mPCBreakpointPages);
    mPCBreakpointCount = 65536;
    SetDebugFlags(kDebugFlagPCBreakpoints);
    UpdateInsnStretch();
}

void QVCPUEmulator::ClearAllBreakpoints() {
    if (!mPCBreakpointCount)
        return;
    mPCBreakpointCount = 0;
    mDebugFlags &= ~kDebugFlagPCBreakpoints;
    UpdateInsnStretch();
    for (uint8& flags : mAddrFlags)
        flags &= ~kAddrFlagBreakpoint;
    memset(mPCBreakpointPages, 0, sizeof mPCBreakpointPages);
}

void QVCPUEmulator::UpdatePCBreakpointPage(uint16 addr) {
    const uint8* const page = &mAddrFlags[addr & 0xFF00];
    mPCBreakpointPages[addr >> 8] = std::any_of(page, page + 256, [](uint8 f) { return (f & kAddrFlagBreakpoint) != 0; });
}

// Step conditions (mbStepFilterValid) take the instances that check the step filter, with or
// without PC breakpoints; the step-over states are only ever compiled in while one is linked.
void QVCPUEmulator::UpdateInsnStretch() {
    const bool breaks = mPCBreakpointCount != 0;
    const bool steps = mbStepFilterValid;
    const bool plain = mbInsnPrograms && !mbStepOverStatesNeeded && !steps;
    mbInsnStretch = plain && !breaks && !mbMemoryReadTraps;
    mbInsnStretchBreaks = plain && breaks;
    mbInsnStretchTraps = plain && !breaks && mbMemoryReadTraps;
    mbInsnStretchSteps = mbInsnPrograms && steps && !mbMemoryReadTraps;
}

void QVCPUEmulator::SetMemoryReadTraps(bool enable) {
    mbMemoryReadTraps = enable;
    UpdateInsnStretch();
}

namespace {
sint32 FindNextFlagged(const uint8* flags, sint32 addr, uint8 mask) {
    uint32 start = (uint32)addr + 1;
    if (addr < 0 || start > 0xFFFF)
        start = 0;
    for (uint32 a = start; a < 0x10000; ++a) {
        if (flags[a] & mask)
            return (sint32)a;
    }
    return -1;
}
}  // namespace

sint32 QVCPUEmulator::GetNextBreakpoint(sint32 addr) const {
    return FindNextFlagged(mAddrFlags, addr, kAddrFlagBreakpoint);
}

// ---- paths ----------------------------------------------------------------------------------

void QVCPUEmulator::ResetAllPaths() {
    for (uint8& flags : mAddrFlags)
        flags &= ~(kAddrFlagPathStart | kAddrFlagInPath);
}

sint32 QVCPUEmulator::GetNextPathInstruction(sint32 addr) const {
    return FindNextFlagged(mAddrFlags, addr, kAddrFlagPathStart | kAddrFlagInPath);
}

void QVCPUEmulator::RedecodeInsnWithoutBreak() {
    PointAtInFlight(kStateReadOpcodeNoBreak);
}

// ---- step conditions ------------------------------------------------------------------------

void QVCPUEmulator::AddStepCondition(QVCPUStepCondition& cond) {
    if (cond.mbLinked)
        KQRaiseInternalFailure("void QVCPUEmulator::AddStepCondition(QVCPUStepCondition &)");

    cond.mpNext = mpStepConditions;
    cond.mbLinked = true;
    mpStepConditions = &cond;
    RecomputeStepConditions();
}

void QVCPUEmulator::RemoveStepCondition(QVCPUStepCondition& cond) {
    if (!cond.mbLinked)
        return;
    if (!mpStepConditions)
        KQRaiseInternalFailure("void QVCPUEmulator::RemoveStepCondition(QVCPUStepCondition &)");

    for (QVCPUStepCondition** pp = &mpStepConditions; *pp; pp = &(*pp)->mpNext) {
        if (*pp == &cond) {
            if (mpStepConditionCursor == &cond)
                mpStepConditionCursor = cond.mpNext;
            *pp = cond.mpNext;
            break;
        }
    }
    cond.mbLinked = false;
    cond.mpNext = nullptr;
    RecomputeStepConditions();
}

bool QVCPUEmulator::IsStepConditionSatisfied(const QVCPUStepCondition& cond) const {
    return cond.mbLinked && !cond.mbNMIOnly && cond.IsMetByPosition(mPC, mS);
}

// The filter is the region (PC range and stack window) in which no attached condition can be
// met: the intersection of the conditions' own regions. It lets a step over a subroutine run at
// full speed inside it.
void QVCPUEmulator::RecomputeStepConditions() {
    mbStepFilterValid = false;
    mStepFilterPCStart = 0;
    mStepFilterPCLength = 0;
    mStepFilterStackBase = 0;
    mStepFilterStackRange = 0;
    mDebugFlags &= ~(kDebugFlagStepConditions | kDebugFlagNMIStepConditions);

    bool stepOver = false;
    bool first = true;
    for (const QVCPUStepCondition* cond = mpStepConditions; cond; cond = cond->mpNext) {
        if (cond->mbNMIOnly) {
            SetDebugFlags(kDebugFlagNMIStepConditions);
            continue;
        }

        mbStepFilterValid = true;
        SetDebugFlags(kDebugFlagStepConditions);
        stepOver |= cond->mbWatchReturns;

        if (first) {
            first = false;
            mStepFilterPCStart = cond->mPCStart;
            mStepFilterPCLength = cond->mPCLength;
            mStepFilterStackBase = cond->mStackBase;
            mStepFilterStackRange = cond->mStackRange;
            continue;
        }

        // PC ranges intersect as plain intervals.
        if (!mStepFilterPCLength || !cond->mPCLength) {
            mStepFilterPCStart = 0;
            mStepFilterPCLength = 0;
        } else {
            const uint32 start = std::max<uint32>(mStepFilterPCStart, cond->mPCStart);
            const uint32 end = std::min<uint32>(mStepFilterPCStart + mStepFilterPCLength, cond->mPCStart + cond->mPCLength);
            if (end > start) {
                mStepFilterPCStart = (uint16)start;
                mStepFilterPCLength = (uint16)(end - start);
            } else {
                mStepFilterPCStart = 0;
                mStepFilterPCLength = 0;
            }
        }

        // Stack windows intersect as arcs of the circle of 256 values.
        const uint8 b1 = mStepFilterStackBase;
        const uint8 r1 = mStepFilterStackRange;
        const uint8 b2 = cond->mStackBase;
        const uint8 r2 = cond->mStackRange;
        if ((uint8)(b2 - b1) < r1) {
            mStepFilterStackBase = b2;
            mStepFilterStackRange = std::min<uint8>((uint8)(b1 + r1 - b2), r2);
        } else if ((uint8)(b1 - b2) < r2) {
            mStepFilterStackBase = b1;
            mStepFilterStackRange = std::min<uint8>(r1, (uint8)(b2 + r2 - b1));
        } else {
            mStepFilterStackBase = 0;
            mStepFilterStackRange = 0;
        }
    }

    if (stepOver != mbStepOverStatesNeeded) {
        mbStepOverStatesNeeded = stepOver;
        if (mCPUMode != QVCPUMode::k65C816 && mbStepOverAlternates) {
            SelectStepOverPrograms6502();
        } else {
            mbStepOverAlternates = mCPUMode != QVCPUMode::k65C816;
            RebuildDecodeTables();
        }
    }
    UpdateInsnStretch();
}

// An NMI-only condition becomes a plain one, met at the next boundary, once an NMI is taken.
void QVCPUEmulator::OnNMITaken() {
    bool changed = false;
    for (QVCPUStepCondition* cond = mpStepConditions; cond; cond = cond->mpNext) {
        if (cond->mbNMIOnly) {
            cond->mbNMIOnly = false;
            changed = true;
        }
    }
    if (changed)
        RecomputeStepConditions();
}

uint8 QVCPUEmulator::ProcessDebugging() {
    if ((mAddrFlags[mPC] & kAddrFlagBreakpoint) && mpBreakpointManager) {
        const uint32 address = ((uint32)mK << 16) + mPC;
        const kqfastvector<uint32>* list = mpBreakpointManager->FindPCBreakpoints(0, mPC);
        uint32 code = 0;
        if (list)
            code = mpBreakpointManager->CheckPCBreakpoints(0, address, list);
        else if (mpBreakpointManager->HasInsnStepBreakpoints(0))
            code = mpBreakpointManager->CheckPCBreakpoints(0, address, nullptr);
        if (code) {
            mbStoppedMidInsn = true;
            PointAtInFlight(kStateReadOpcodeNoBreak);
            return (uint8)code;
        }
    }

    if (mbStepFilterValid && (uint16)(mPC - mStepFilterPCStart) >= mStepFilterPCLength &&
        (uint8)(mS - mStepFilterStackBase) >= mStepFilterStackRange) {
        bool stop = false;
        for (QVCPUStepCondition* cond = mpStepConditions; cond; cond = mpStepConditionCursor) {
            mpStepConditionCursor = cond->mpNext;
            if (cond->mbNMIOnly || !cond->IsMetByPosition(mPC, mS))
                continue;
            if (!cond->mpCallback) {
                stop = true;
                continue;
            }
            PointAtInFlight(kStateReadOpcodeNoBreak);
            const uint8 r = cond->mpCallback(this, mPC, false, cond->mpUserData);
            if (r == kQVStepStop) {
                stop = true;
            } else if (r == kQVStepRaiseStackWindow) {
                cond->mStackBase = (uint8)(mS - 128);
                cond->mStackRange = 128;
            }
        }
        mpStepConditionCursor = nullptr;
        RecomputeStepConditions();

        if (stop) {
            mbStoppedMidInsn = true;
            PointAtInFlight(kStateReadOpcodeNoBreak);
            return kQVCPUStopStepCondition;
        }
    }

    if (mbTraceToConsole)
        DumpStatus(false);

    return kQVCPUStopNone;
}

// Run where a call or interrupt has pushed its return address (the step-over states of JSR and
// of the interrupt sequences): conditions that watch returns decide how far to run.
void QVCPUEmulator::ProcessStepOver() {
    if ((uint8)(mS - mStepFilterStackBase + 2) < mStepFilterStackRange)
        return;

    bool changed = false;
    for (QVCPUStepCondition* cond = mpStepConditions; cond; cond = mpStepConditionCursor) {
        mpStepConditionCursor = cond->mpNext;
        if (!cond->mbWatchReturns || !cond->mbLinked || cond->mbNMIOnly || !cond->IsMetByPosition(mPC, mS))
            continue;

        const uint8 r = cond->mpCallback ? cond->mpCallback(this, mPC, true, cond->mpUserData) : (uint8)kQVStepStop;
        if (r == kQVStepStop) {
            cond->mbWatchReturns = false;
            cond->mStackBase = 0;
            cond->mStackRange = 0;
            cond->mPCStart = 0;
            cond->mPCLength = 0;
            changed = true;
        } else if (r == kQVStepRaiseStackWindow) {
            cond->mStackBase = (uint8)(mS - 127);
            cond->mStackRange = 128;
            changed = true;
        }
    }
    mpStepConditionCursor = nullptr;

    if (changed)
        RecomputeStepConditions();
}

// ---- status line ----------------------------------------------------------------------------

// One line per instruction: registers in the widths the CPU runs with, the flags as letters (a
// space for a clear flag), then the disassembled instruction.
void QVCPUEmulator::DumpStatus(bool bankRegisters) {
    const auto flag = [this](uint8 bit, char letter) { return (mP & bit) ? letter : ' '; };
    const char n = flag(0x80, 'N');
    const char v = flag(0x40, 'V');
    const char d = flag(0x08, 'D');
    const char i = flag(0x04, 'I');
    const char z = flag(0x02, 'Z');
    const char c = flag(0x01, 'C');

    if (mCPUMode != QVCPUMode::k65C816) {
        QVConsoleTaggedPrintfImpl("A=%02X X=%02X Y=%02X S=%02X P=%02X (%c%c%c%c%c%c)  ", mA, mX, mY, mS, mP, n, v, d,
                                  i, z, c);
    } else if (mbEmulationFlag) {
        QVConsoleTaggedPrintfImpl("C=%02X%02X X=%02X Y=%02X S=%02X P=%02X (%c%c%c%c%c%c)  ", mAH, mA, mX, mY, mS, mP,
                                  n, v, d, i, z, c);
    } else {
        const char acc = (mP & 0x20) ? 'C' : 'A';
        const char m = flag(0x20, 'M');
        if (mP & 0x10)
            QVConsoleTaggedPrintfImpl("%c=%02X%02X X=--%02X Y=--%02X S=%02X%02X P=%02X (%c%c%cX%c%c%c%c)  ", acc, mAH,
                                      mA, mX, mY, mSH, mS, mP, n, v, m, d, i, z, c);
        else
            QVConsoleTaggedPrintfImpl("%c=%02X%02X X=%02X%02X Y=%02X%02X S=%02X%02X P=%02X (%c%c%c %c%c%c%c)  ", acc,
                                      mAH, mA, mXH, mX, mYH, mY, mSH, mS, mP, n, v, m, d, i, z, c);
    }

    QVDisassembleInsn(mInsnPC, mK);

    if (bankRegisters && mCPUMode == QVCPUMode::k65C816)
        QVConsolePrintfImpl("              B=%02X D=%04X\n", mB, mD);
}

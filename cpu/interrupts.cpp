// When the main CPU takes an IRQ or an NMI, measured against the moments the lines changed, and
// how it reacts to RDY and ABORT. Programs depend on these latencies to the cycle (display-list
// interrupts that change colours mid-line, timer IRQs).
//
// Every stamp is a value of CPUGetUnhaltedAndRDYCycle() ("now"); differences are taken modulo
// 2^32 and compared unsigned.
#include <cpu/cpu.h>
#include <cpu/cpuaccess.h>
#include <cpu/cpustates.h>

using namespace QV6502States;

// The IRQ input is sampled lazily: a line held for 3 cycles is recognised (acknowledged at
// assert time + 3), and a recognised IRQ whose line has dropped is forgotten 2 cycles after
// its acknowledge time if no boundary took it.
void QVCPUEmulator::UpdateIRQState(uint32 now) {
    switch (mIntFlags & (kIntFlagIRQAsserted | kIntFlagIRQActive)) {
        case kIntFlagIRQAsserted:
            if (now - mIRQAssertTime >= 3) {
                SetIntFlags(kIntFlagIRQActive);
                mIRQAcknowledgeTime = mIRQAssertTime + 3;
            }
            break;
        case kIntFlagIRQActive:
            if (now - mIRQAcknowledgeTime >= 2)
                mIntFlags &= ~kIntFlagIRQActive;
            break;
        default:
            break;
    }
}

// Run at an instruction boundary while any interrupt flag is set. True when an interrupt
// sequence was selected; the interpreter continues with it in the same cycle.
bool QVCPUEmulator::CheckInterrupt() {
    const uint32 now = mpCallbacks->CPUGetUnhaltedAndRDYCycle();

    // An NMI needs 2 cycles from its edge, 3 when this fetch follows a taken branch that
    // stayed in its page (the branch's last cycle does not poll).
    if (mIntFlags & kIntFlagNMIPending) {
        if (now - mNMIAssertTime >= (now == mBranchStamp ? 3u : 2u)) {
            mIntFlags &= ~kIntFlagNMIPending;
            NoteInterruptTaken(kHistoryMarkNMI);
            mpNextState = GetInsnProgram(kExtOpcodeNMI);
            if (mDebugFlags & kDebugFlagNMIStepConditions)
                OnNMITaken();
            return true;
        }
    }

    if (mIntFlags & kIntFlagIJustCleared) {
        // CLI or PLP has just cleared I: one more instruction runs before an IRQ is taken.
        mIntFlags &= ~kIntFlagIJustCleared;
    } else if ((mIntFlags & (kIntFlagIRQAsserted | kIntFlagIRQActive)) &&
               ((mIntFlags & kIntFlagIJustSet) || !(mP & 0x04))) {
        if (mBranchStamp == mIRQAssertTime + 1) {
            // Asserted in the last cycle of a taken branch that stayed in its page: seen one
            // cycle later.
            mIRQAssertTime = mBranchStamp;
        } else {
            UpdateIRQState(now);
            if ((mIntFlags & kIntFlagIRQActive) && now != mIRQAcknowledgeTime) {
                NoteInterruptTaken(kHistoryMarkIRQ);
                mpNextState = GetInsnProgram(kExtOpcodeIRQ);
                return true;
            }
        }
    }

    mIntFlags &= ~kIntFlagIJustSet;
    return false;
}

// The same check for the accelerated 65C816, whose instruction boundaries fall between machine
// cycles: a pending NMI is taken at once, and there is no branch delay to honour.
bool QVCPUEmulator::CheckInterruptAccel() {
    if (mIntFlags & kIntFlagNMIPending) {
        mIntFlags &= ~kIntFlagNMIPending;
        NoteInterruptTaken(kHistoryMarkNMI);
        mpNextState = GetInsnProgram(kExtOpcodeNMI);
        if (mDebugFlags & kDebugFlagNMIStepConditions)
            OnNMITaken();
        return true;
    }

    if (mIntFlags & kIntFlagIJustCleared) {
        mIntFlags &= ~kIntFlagIJustCleared;
    } else if ((mIntFlags & (kIntFlagIRQAsserted | kIntFlagIRQActive)) &&
               ((mIntFlags & kIntFlagIJustSet) || !(mP & 0x04))) {
        const uint32 now = mpCallbacks->CPUGetUnhaltedAndRDYCycle();
        UpdateIRQState(now);
        if ((mIntFlags & kIntFlagIRQActive) && now != mIRQAcknowledgeTime) {
            NoteInterruptTaken(kHistoryMarkIRQ);
            mpNextState = GetInsnProgram(kExtOpcodeIRQ);
            return true;
        }
    }

    mIntFlags &= ~kIntFlagIJustSet;
    return false;
}

void QVCPUEmulator::AssertIRQ(sint32 cycleOffset) {
    if (mIntFlags & kIntFlagIRQAsserted)
        return;

    const uint32 now = mpCallbacks->CPUGetUnhaltedAndRDYCycle();
    if ((mIntFlags & kIntFlagIRQActive) && now - mIRQAcknowledgeTime >= 2)
        mIntFlags &= ~kIntFlagIRQActive;

    SetIntFlags(kIntFlagIRQAsserted);
    mIRQAssertTime = now + (uint32)cycleOffset;
}

void QVCPUEmulator::NegateIRQ() {
    if (!(mIntFlags & kIntFlagIRQAsserted))
        return;

    const uint32 now = mpCallbacks->CPUGetUnhaltedAndRDYCycle();
    if (!(mIntFlags & kIntFlagIRQActive) && now - mIRQAssertTime >= 3) {
        SetIntFlags(kIntFlagIRQActive);
        mIRQAcknowledgeTime = mIRQAssertTime + 3;
    }
    mIntFlags &= ~kIntFlagIRQAsserted;
}

void QVCPUEmulator::AssertNMI() {
    if (mIntFlags & kIntFlagNMIPending)
        return;

    SetIntFlags(kIntFlagNMIPending);
    mNMIAssertTime = mpCallbacks->CPUGetUnhaltedAndRDYCycle();
}

// RDY halts the CPU; an interrupt due at the boundary where it stops is entered before the halt.
void QVCPUEmulator::AssertRDY() {
    if ((*mpNextState == kStateReadOpcode || *mpNextState == kStateReadOpcodeNoBreak) && mIntFlags) {
        if (mSubCycles >= 2)
            CheckInterruptAccel();
        else
            CheckInterrupt();
    }
}

void QVCPUEmulator::NegateRDY() {
    if (mIntFlags & kIntFlagNMIPending)
        mNMIAssertTime = mpCallbacks->CPUGetUnhaltedAndRDYCycle() - 1;
}

void QVCPUEmulator::AssertABORT() {
    if (GetInsnProgramOffset(kExtOpcodeABORT))
        mpNextState = GetInsnProgram(kExtOpcodeABORT);
}

uint8 QVCPUEmulator::GetHeldCycleValue() const {
    if (mCPUMode == QVCPUMode::k65C816) {
        const QVCPUPageEntry page = mpMemory->mCPUReadBankMap[mK][mPC >> 8];
        if (page & QVCPUEmulatorMemory::kPageTagged) {
            const uint8 bus = mpMemory->mBusValue;
            const uint8 v = mpMemory->CPUExtReadByte(mPC, mK);
            mpMemory->mBusValue = bus;
            return v;
        }
        return *(const uint8*)(page + mPC);
    }

    const QVCPUPageEntry page = mpMemory->mCPUReadPageMap[mPC >> 8];
    if (page & QVCPUEmulatorMemory::kPageTagged) {
        // The read may have side effects like any bus read; only the bus value is kept.
        const uint8 bus = mpMemory->mBusValue;
        const uint8 v = mpMemory->CPUReadByte(mPC);
        mpMemory->mBusValue = bus;
        return v;
    }
    return *(const uint8*)(page + mPC);
}

namespace {

// Bus direction of each micro-operation: 0 no access (or not always), 1 read, 2 write.
struct BusDirectionTable {
    uint8 mDir[256] = {};

    constexpr BusDirectionTable() {
        const auto reads = [this](int first, int last) {
            for (int i = first; i <= last; ++i)
                mDir[i] = 1;
        };
        const auto writes = [this](int first, int last) {
            for (int i = first; i <= last; ++i)
                mDir[i] = 2;
        };
        writes(kStateWrite, kStateWriteA);
        writes(kStatePush, kStatePushPCHM1);
        writes(kStateWrite816, kStateWriteH16_DpBug);
        writes(kStatePush816, kStatePushPCHM1_816);
        writes(kState816_MoveWriteP, kState816_MoveWriteN);

        reads(kStateReadOpcode, kStateReadOpcodeNoBreak);
        reads(kStateReadDummyOpcode, kStateReadDummyOpcode);
        reads(kStateReadImm, kStateReadAddrHYSHX);
        reads(kStateRead, kStateReadIndYAddrSHA);
        reads(kStateReadImplied, kStateReadImplied);
        reads(kStatePop, kStatePopPCHP1);
        reads(kStateIncXWait, kStateIncXWait);
        reads(kStateDecXWait, kStateDecXWait);
        reads(kStateJccFalseRead, kStateJccFalseRead);
        reads(kStateReadRel, kStateReadRel);
        // 65C816: the in-page direct-page forms read like the others, and REP, SEP and BRL end
        // with an internal read at PC. AddrAddY makes no access: STA [dp],Y writes next.
        reads(kStateReadImmL16, kStateReadIndAddrDpLongB);
        reads(kStateReadAddrL16, kStateReadAddrAddYForced);
        reads(kStateSep, kStateJ16AddToPath);
        reads(kStateReadIndAddr16, kStateReadAddrSOY);
        reads(kStateRead816, kStateReadH16_NoCarry);
        reads(kStatePop816, kStatePopPCHP1_816);
        reads(kState816_MoveRead, kState816_MoveRead);
        reads(kStateReadDummyStack, kStateC02_ReadDummyAddrP1InPage);
    }
};

constexpr BusDirectionTable kBusDirection;

}  // namespace

// Scans forward from the next micro-operation to the first one that surely uses the bus.
// Every program ends with an opcode fetch, so the scan always ends.
bool QVCPUEmulator::IsNextCycleWrite() const {
    for (const uint8* p = mpNextState;; ++p) {
        if (const uint8 dir = kBusDirection.mDir[*p])
            return dir == 2;
    }
}

// A stamp that is between 2^31 and 2^31 + 2^30 cycles old is moved 2^30 cycles forward, so that
// no stamp ever looks recent again after the counter wraps.
void QVCPUEmulator::PeriodicCleanup() {
    const uint32 now = mpCallbacks->CPUGetUnhaltedAndRDYCycle();
    for (uint32* stamp : {&mNMIAssertTime, &mBranchStamp, &mIRQAssertTime, &mIRQAcknowledgeTime}) {
        if (((now - *stamp) >> 30) == 2)
            *stamp += 1u << 30;
    }
}

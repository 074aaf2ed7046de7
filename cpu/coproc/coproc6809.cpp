// The 6809 co-processor outside its cycle loop: construction, resets, interrupt inputs, the
// debugger's register exchange, and the history and breakpoint switches, which patch the decode
// heap in place so that the cycle loop never tests them.
#include <cpu/coproc/coproc6809.h>
#include <cpu/coproc/coproc6809states.h>
#include <cpu/cpubreakpointhandler.h>
#include <cpu/cpuexecstate.h>
#include <cpu/cpuhistory.h>

#include <cstring>

using namespace QVCoProc6809States;

namespace {

constexpr uint8 kFlagF = 0x40;
constexpr uint8 kFlagI = 0x10;

}  // namespace

const uint8 QVCoProc6809::kInitialState = kStateStartInsnCheckBreak;
const uint8 QVCoProc6809::kInitialStateNoBreak = kStateStartInsn;

// The start pointer is set at once rather than left null, so a Run before the first reset runs
// from address 0 instead of crashing.
QVCoProc6809::QVCoProc6809() : mpNextState(&kInitialStateNoBreak) {
    QVCPUDecoderGenerator6809 generator;
    generator.RebuildTables(mDecoderTables, false, false, false);
}

// ---- memory ---------------------------------------------------------------------------------

uint8 QVCoProc6809::DebugReadByte(uint16 address) const {
    const uintptr e = mReadMap[address >> 8];
    if (e & 1) {
        const QVCoProcReadMemNode& n = *(const QVCoProcReadMemNode*)(e - 1);
        return n.mpDebugRead(address, n.mpContext);
    }
    return *(const uint8*)(e + address);
}

uint8 QVCoProc6809::ReadByte(uint16 address) {
    const uintptr e = mReadMap[address >> 8];
    if (e & 1)
        return ReadByteSlow(e, address);
    return *(const uint8*)(e + address);
}

uint8 QVCoProc6809::ReadByteSlow(uintptr node, uint32 address) {
    const QVCoProcReadMemNode& n = *(const QVCoProcReadMemNode*)(node - 1);
    return n.mpRead(address, n.mpContext);
}

void QVCoProc6809::WriteByteSlow(uintptr node, uint32 address, uint8 value) {
    const QVCoProcWriteMemNode& n = *(const QVCoProcWriteMemNode*)(node - 1);
    n.mpWrite(address, value, n.mpContext);
}

// ---- interrupts -----------------------------------------------------------------------------

void QVCoProc6809::AssertIrq() {
    if (mIrqLine)
        return;
    mIrqLine = 1;
    if (!(mCC & kFlagI))
        mIntCheck = 1;
}

void QVCoProc6809::AssertFirq() {
    if (mFirqLine)
        return;
    mFirqLine = 1;
    if (!(mCC & kFlagF))
        mIntCheck = 1;
}

void QVCoProc6809::AssertNmi() {
    if (mNmiLatch)
        return;
    mNmiLatch = 1;
    if (mNmiArmed)
        mIntCheck = 1;
}

void QVCoProc6809::ArmNmi() {
    mNmiArmed = 1;
    if (mNmiLatch)
        mIntCheck = 1;
}

// A level that the new CC unmasks becomes due. This also covers a mask that was already clear
// with its line asserted (after SetExecState), as the hardware would take that interrupt too.
void QVCoProc6809::SetCC(uint8 cc) {
    mCC = cc;
    if (!mIntCheck && ((mFirqLine && !(cc & kFlagF)) || (mIrqLine && !(cc & kFlagI))))
        mIntCheck = 1;
}

void QVCoProc6809::RecordInterrupt(bool irq, bool nmi) {
    if (!mpHistory)
        return;
    mHistoryIrqMark = irq;
    mHistoryNmiMark = nmi;
}

// ---- transfers ------------------------------------------------------------------------------

// EXG and TFR register codes: 0 D, 1 X, 2 Y, 3 U, 4 S, 5 PC, 8 A, 9 B, 10 CC, 11 DP. An 8-bit
// register drives only the low half of the internal transfer bus, whose high half then reads
// $FF: a 16-bit register receiving it gets $FFxx, as on the chip. An undefined code reads $FFFF.
uint16 QVCoProc6809::ReadTransferRegister(uint32 code) const {
    switch (code) {
        case 0: return (uint16)((mA << 8) | mB);
        case 1: return mX;
        case 2: return mY;
        case 3: return mU;
        case 4: return mS;
        case 5: return mPC;
        case 8: return (uint16)(0xFF00 | mA);
        case 9: return (uint16)(0xFF00 | mB);
        case 10: return (uint16)(0xFF00 | mCC);
        case 11: return (uint16)(0xFF00 | mDP);
    }
    return 0xFFFF;
}

// An 8-bit register takes the low byte; a write to an undefined code is discarded.
void QVCoProc6809::WriteTransferRegister(uint32 code, uint16 value) {
    switch (code) {
        case 0:
            mA = (uint8)(value >> 8);
            mB = (uint8)value;
            break;
        case 1: mX = value; break;
        case 2: mY = value; break;
        case 3: mU = value; break;
        case 4:
            mS = value;
            ArmNmi();
            break;
        case 5: mPC = value; break;
        case 8: mA = (uint8)value; break;
        case 9: mB = (uint8)value; break;
        case 10: SetCC((uint8)value); break;
        case 11: mDP = (uint8)value; break;
    }
}

// ---- instruction starts ---------------------------------------------------------------------

bool QVCoProc6809::CheckBreakpoint() {
    return mpBreakpointHandler && mpBreakpointHandler->CheckBreakpoint(mPC);
}

const uint8* QVCoProc6809::GetStartState() const {
    return mpBreakpointMap ? &kInitialState : &kInitialStateNoBreak;
}

const uint8* QVCoProc6809::RegenerateDecodeTables() {
    mbTablesDirty = false;
    QVCPUDecoderGenerator6809 generator;
    generator.RebuildTables(mDecoderTables, false, mpHistory != nullptr, mpBreakpointMap != nullptr);
    return GetStartState();
}

// ---- history --------------------------------------------------------------------------------

// Runs just after the opcode fetch (of the prefix byte for the $10 and $11 pages). The record
// holds five instruction bytes: the opcode, the three after it and, in the bank slot, a fifth.
void QVCoProc6809::AddHistory() {
    if (!mpHistory)
        return;
    QVCPUHistoryEntry& e = mpHistory[mHistoryCounter++ & (kHistoryLength - 1)];
    const uint16 pc = (uint16)(mPC - 1);
    const uint32 time = GetTime();
    e.mCycle = time;
    e.mUnhaltedCycle = time;
    e.mEA = QVCPUHistoryEntry::kNoEffectiveAddress;
    e.mA = mA;
    e.mX = (uint8)mX;
    e.mY = (uint8)mY;
    e.mS = (uint8)mS;
    e.mPC = pc;
    e.mP = mCC;
    e.mFlags = (uint8)((mHistoryIrqMark ? QVCPUHistoryEntry::kFlagIRQ : 0) |
                       (mHistoryNmiMark ? QVCPUHistoryEntry::kFlagNMI : 0) | QVCPUHistoryEntry::kFlagEmulation);
    mHistoryIrqMark = 0;
    mHistoryNmiMark = 0;
    for (uint32 i = 0; i < 4; ++i)
        e.mOpcode[i] = DebugReadByte((uint16)(pc + i));
    e.mExt[0] = mB;
    e.mExt[1] = (uint8)(mX >> 8);
    e.mExt[2] = (uint8)(mY >> 8);
    e.mExt[3] = (uint8)(mS >> 8);
    e.mB = DebugReadByte((uint16)(pc + 4));
    e.mK = mDP;
    e.mD = mU;
}

// Attaching or detaching turns every start operation of the heap into RegenerateTables and
// drops the history operations, so the instruction in flight finishes without history and the
// next instruction start rebuilds the tables.
void QVCoProc6809::SetHistoryBuffer(QVCPUHistoryEntry* ring) {
    const bool had = mpHistory != nullptr;
    mpHistory = ring;
    if (had == (ring != nullptr))
        return;

    mbTablesDirty = true;
    mHistoryIrqMark = 0;
    mHistoryNmiMark = 0;
    uint8* heap = mDecoderTables.mInsnHeap;
    for (uint32 i = 0; i < mDecoderTables.mInsnHeapLength; ++i) {
        uint8& op = heap[i];
        if (op == kStateStartInsn || op == kStateStartInsnCheckBreak)
            op = kStateRegenerateTables;
        else if (op == kStateAddHistory)
            op = kStateNop;
    }

    // A start program outside the heap would begin the next instruction without passing through
    // RegenerateTables: rebuild now, while no program is in flight.
    if (mpNextState == &kInitialState || mpNextState == &kInitialStateNoBreak)
        RegenerateDecodeTables();
}

// ---- breakpoints ----------------------------------------------------------------------------

void QVCoProc6809::SetBreakpointMap(const bool* map, IQVCPUBreakpointHandler* handler) {
    const bool had = mpBreakpointMap != nullptr;
    mpBreakpointMap = map;
    mpBreakpointHandler = handler;
    if (had == (map != nullptr))
        return;

    const uint8 from = map ? kStateStartInsn : kStateStartInsnCheckBreak;
    const uint8 to = map ? kStateStartInsnCheckBreak : kStateStartInsn;
    uint8* heap = mDecoderTables.mInsnHeap;
    for (uint32 i = 0; i < mDecoderTables.mInsnHeapLength; ++i) {
        if (heap[i] == from)
            heap[i] = to;
    }
    if (!map && mpNextState == &kInitialState)
        mpNextState = &kInitialStateNoBreak;
}

// ---- debugger and owner ---------------------------------------------------------------------

void QVCoProc6809::GetExecState(QVCPUExecState& state) const {
    memset(&state, 0, sizeof state);
    state.mPC = mInsnPC;
    state.m6809_A = mA;
    state.m6809_B = mB;
    state.m6809_X = mX;
    state.m6809_Y = mY;
    state.m6809_S = mS;
    state.m6809_U = mU;
    state.m6809_CC = mCC;
    state.m6809_DP = mDP;
    // A pending table rebuild stands in for the start operation it replaced.
    const uint8 op = *mpNextState;
    state.mbAtInsnStep = op == kStateStartInsn || (op == kStateRegenerateTables && !mpBreakpointMap);
}

void QVCoProc6809::SetExecState(const QVCPUExecState& state) {
    if (state.mPC != mInsnPC) {
        mPC = state.mPC;
        mInsnPC = state.mPC;
        mpNextState = &kInitialStateNoBreak;
        if (mbTablesDirty)
            RegenerateDecodeTables();
    }
    mA = state.m6809_A;
    mB = state.m6809_B;
    mX = state.m6809_X;
    mY = state.m6809_Y;
    mS = state.m6809_S;
    mU = state.m6809_U;
    mCC = state.m6809_CC;
    mDP = state.m6809_DP;
}

void QVCoProc6809::ColdReset() {
    mA = 0;
    mB = 0;
    mDP = 0;
    mX = 0;
    mY = 0;
    mS = 0;
    mU = 0;
    mPC = 0;
    WarmReset();
}

// The vector's low byte is read first. The IRQ and FIRQ lines and a pending interrupt check
// survive; a latched NMI does not.
void QVCoProc6809::WarmReset() {
    const uint8 lo = ReadByte(0xFFFF);
    const uint8 hi = ReadByte(0xFFFE);
    mPC = (uint16)((hi << 8) | lo);
    mInsnPC = mPC;
    if (mbTablesDirty)
        RegenerateDecodeTables();
    mpNextState = GetStartState();
    mNmiLatch = 0;
    mNmiArmed = 0;
    mCC |= kFlagI | kFlagF;
    mDP = 0;
}

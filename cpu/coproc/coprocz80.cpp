// The Z80 co-processor outside its T-state loop: construction, resets, interrupt inputs, the
// debugger's register exchange, and the history and breakpoint switches, which patch the decode
// heap in place so that the loop never tests them.
#include <cpu/coproc/coprocz80.h>
#include <cpu/coproc/coprocz80states.h>
#include <cpu/cpubreakpointhandler.h>
#include <cpu/cpuexecstate.h>
#include <cpu/cpuhistory.h>

using namespace QVCoProcZ80States;

// These one-byte programs lie outside the decode heap, so patching or rebuilding the heap leaves
// them valid. The first tests breakpoints, the second does not.
const uint8 QVCoProcZ80::kInitialStates[2] = {kStateStartInsnCheckBreak, kStateStartInsn};

QVCoProcZ80::QVCoProcZ80()
    : mpNextState(kInitialState),
      mEndByte(kStateStartInsn),
      mfnPortRead([](uint8) -> uint8 { return 0xFF; }),
      mfnPortWrite([](uint8, uint8) {}),
      mfnIntVector([]() -> uint8 { return 0x00; }),
      mfnIntAck([]() {}),
      mfnHaltChange([](bool) {}) {
    // Built without history and breakpoint operations, matching the null ring and map and the
    // plain end byte set above.
    QVCPUDecoderGeneratorZ80 generator;
    generator.RebuildTables(mDecoderTables, false, false, false);
}

// ---- memory ---------------------------------------------------------------------------------

uint8 QVCoProcZ80::ReadByteSlow(uintptr node, uint32 address) {
    // The node argument is the table entry with its tag still on; subtracting 1 gives the node's
    // address.
    const QVCoProcReadMemNode& n = *(const QVCoProcReadMemNode*)(node - 1);
    return n.mpRead(address, n.mpContext);
}

uint8 QVCoProcZ80::DebugReadByte(uint16 address) const {
    const uintptr e = mReadMap[address >> 8];
    if (e & 1) {
        const QVCoProcReadMemNode& n = *(const QVCoProcReadMemNode*)(e - 1);
        return n.mpDebugRead(address, n.mpContext);
    }
    // Direct entries are biased by their page number, so the full address is added, not just its
    // low byte.
    return *(const uint8*)(e + address);
}

void QVCoProcZ80::WriteByteSlow(uintptr node, uint32 address, uint8 value) {
    const QVCoProcWriteMemNode& n = *(const QVCoProcWriteMemNode*)(node - 1);
    n.mpWrite(address, value, n.mpContext);
}

// ---- instruction starts ---------------------------------------------------------------------

bool QVCoProcZ80::CheckBreakpoint() {
    // A map without a handler stops nothing.
    return mpBreakpointHandler && mpBreakpointHandler->CheckBreakpoint(mPC);
}

const uint8* QVCoProcZ80::GetStartState() const {
    return mpBreakpointMap ? kInitialState : kInitialStateNoBreak;
}

// The programs are written again from the start of the heap and may change length, so a pointer
// into the old heap becomes meaningless. Callers in this file do this when mpNextState is outside
// the heap or is about to be replaced.
void QVCoProcZ80::RegenerateDecodeTables() {
    mbTablesDirty = false;
    QVCPUDecoderGeneratorZ80 generator;
    generator.RebuildTables(mDecoderTables, false, mpHistory != nullptr, mpBreakpointMap != nullptr);
    // mEndByte is not part of the heap, so it has to be brought into line separately.
    mEndByte = mpBreakpointMap ? kStateStartInsnCheckBreak : kStateStartInsn;
}

// A byte-by-byte replacement works because the heap holds operation codes and no operands. Program
// lengths stay the same, so the offsets and a pointer into an instruction in flight remain valid.
void QVCoProcZ80::RewriteHeap(uint8 from, uint8 to) {
    uint8* heap = mDecoderTables.mInsnHeap;
    for (uint32 i = 0; i < mDecoderTables.mInsnHeapLength; ++i) {
        if (heap[i] == from)
            heap[i] = to;
    }
}

bool QVCoProcZ80::IsHalted() const {
    // There is no separate halt flag; the position in HALT's program is the state.
    return *mpNextState == kStateHaltWait;
}

// ---- history --------------------------------------------------------------------------------

// Runs right after the opcode fetch. The 6502-shaped register slots carry the Z80's registers.
void QVCoProcZ80::AddHistory() {
    if (!mpHistory)
        return;
    // The mask works because the ring length is a power of two: record 131072 goes back to entry
    // 0. The counter itself runs on, and its wrap at 2^32 also falls on entry 0.
    QVCPUHistoryEntry& e = mpHistory[mHistoryCounter++ & (kHistoryLength - 1)];
    const uint32 t = GetTime();
    // The fetch has already advanced mPC past the opcode. The cast handles an opcode at $FFFF,
    // where mPC has wrapped to 0.
    const uint16 pc = (uint16)(mPC - 1);
    e.mCycle = t;
    e.mUnhaltedCycle = t;
    e.mEA = QVCPUHistoryEntry::kNoEffectiveAddress;
    e.mA = mA;
    // F, B, C and D go into the X, Y, S and P slots; E, H and L follow in mExt, and SP takes the
    // 16-bit mD slot.
    e.mX = mF;
    e.mY = mB;
    e.mS = mC;
    e.mPC = pc;
    e.mP = mD;
    e.mFlags = (uint8)((mHistoryIrqMark ? QVCPUHistoryEntry::kFlagIRQ : 0) |
                       (mHistoryNmiMark ? QVCPUHistoryEntry::kFlagNMI : 0) | QVCPUHistoryEntry::kFlagEmulation);
    // Clearing the marks here flags just the first instruction recorded after they were set.
    mHistoryIrqMark = 0;
    mHistoryNmiMark = 0;
    // Debug reads keep recording free of handler side effects. Four bytes hold the longest Z80
    // instruction, such as DD CB d op, and the casts wrap the address at the top of memory.
    e.mOpcode[0] = DebugReadByte(pc);
    e.mOpcode[1] = DebugReadByte(mPC);
    e.mOpcode[2] = DebugReadByte((uint16)(mPC + 1));
    e.mOpcode[3] = DebugReadByte((uint16)(mPC + 2));
    e.mExt[0] = mE;
    e.mExt[1] = mH;
    e.mExt[2] = mL;
    e.mExt[3] = 0;
    e.mB = 0;
    e.mK = 0;
    e.mD = mSP;
}

// Attaching or detaching turns every start operation of the heap into RegenerateTables and
// drops the history operations, so the instruction in flight finishes without history and the
// next instruction start rebuilds the tables. With no program in flight the rebuild happens now.
void QVCoProcZ80::SetHistoryBuffer(QVCPUHistoryEntry* ring) {
    const bool had = mpHistory != nullptr;
    mpHistory = ring;
    // Swapping one ring for another needs no table change, since AddHistory looks at mpHistory
    // when it runs.
    if (had == (ring != nullptr))
        return;

    // These three places are outside the heap, so nothing in flight depends on the old programs.
    if (mpNextState == kInitialState || mpNextState == kInitialStateNoBreak || mpNextState == &mEndByte) {
        RegenerateDecodeTables();
        return;
    }

    // The flag lets a reset or a PC change do the rebuild if it abandons the program before a
    // patched start operation is reached.
    mbTablesDirty = true;
    uint8* heap = mDecoderTables.mInsnHeap;
    for (uint32 i = 0; i < mDecoderTables.mInsnHeapLength; ++i) {
        // Each replacement is one byte for one byte, so the instruction in flight keeps its place.
        uint8& op = heap[i];
        if (op == kStateStartInsn || op == kStateStartInsnCheckBreak)
            op = kStateRegenerateTables;
        else if (op == kStateAddHistory)
            op = kStateNop;
    }
}

// ---- breakpoints ----------------------------------------------------------------------------

void QVCoProcZ80::SetBreakpointMap(const bool* map, IQVCPUBreakpointHandler* handler) {
    const bool had = mpBreakpointMap != nullptr;
    mpBreakpointMap = map;
    mpBreakpointHandler = handler;
    // A new map or handler of the same kind is picked up through the pointers; the heap changes
    // just when breakpoints are switched on or off.
    if (had == (map != nullptr))
        return;

    if (map) {
        RewriteHeap(kStateStartInsn, kStateStartInsnCheckBreak);
        mEndByte = kStateStartInsnCheckBreak;
    } else {
        RewriteHeap(kStateStartInsnCheckBreak, kStateStartInsn);
        mEndByte = kStateStartInsn;
        // A core waiting at the testing start program would otherwise still perform its test
        // although the map is gone.
        if (mpNextState == kInitialState)
            mpNextState = kInitialStateNoBreak;
    }
}

// ---- debugger and owner ---------------------------------------------------------------------

void QVCoProcZ80::GetExecState(QVCPUExecState& state) const {
    // Clearing first gives zero to the fields that the Z80 does not fill. The PC reported is that
    // of the instruction start, not the fetch position inside it.
    state = {};
    state.mPC = mInsnPC;
    state.mA = mA;
    state.mZ80_F = mF;
    state.mZ80_B = mB;
    state.mZ80_C = mC;
    state.mZ80_D = mD;
    state.mZ80_E = mE;
    state.mZ80_H = mH;
    state.mZ80_L = mL;
    state.mZ80_A2 = mAltA;
    state.mZ80_F2 = mAltF;
    state.mZ80_B2 = mAltB;
    state.mZ80_C2 = mAltC;
    state.mZ80_D2 = mAltD;
    state.mZ80_E2 = mAltE;
    state.mZ80_H2 = mAltH;
    state.mZ80_L2 = mAltL;
    state.mZ80_I = mI;
    state.mZ80_R = mR;
    state.mZ80_IX = mIX;
    state.mZ80_IY = mIY;
    state.mZ80_SP = mSP;
    state.mZ80_IFF1 = mIFF1;
    state.mZ80_IFF2 = mIFF2;
    state.mbAtInsnStep = *mpNextState == kStateStartInsn;
}

void QVCoProcZ80::SetExecState(const QVCPUExecState& state) {
    // The comparison is with mInsnPC because that is what GetExecState reports. Reading the state,
    // changing a register and writing it back therefore leaves the instruction in flight where it
    // is.
    if (state.mPC != mInsnPC) {
        mPC = state.mPC;
        mInsnPC = state.mPC;
        // Starting without the test lets the core leave an address that itself carries a
        // breakpoint.
        mpNextState = kInitialStateNoBreak;
        if (mbTablesDirty)
            RegenerateDecodeTables();
    }
    mA = state.mA;
    mF = state.mZ80_F;
    mB = state.mZ80_B;
    mC = state.mZ80_C;
    mD = state.mZ80_D;
    mE = state.mZ80_E;
    mH = state.mZ80_H;
    mL = state.mZ80_L;
    mAltA = state.mZ80_A2;
    mAltF = state.mZ80_F2;
    mAltB = state.mZ80_B2;
    mAltC = state.mZ80_C2;
    mAltD = state.mZ80_D2;
    mAltE = state.mZ80_E2;
    mAltH = state.mZ80_H2;
    mAltL = state.mZ80_L2;
    mI = state.mZ80_I;
    mR = state.mZ80_R;
    mIX = state.mZ80_IX;
    mIY = state.mZ80_IY;
    mSP = state.mZ80_SP;
    mIFF1 = state.mZ80_IFF1;
    mIFF2 = state.mZ80_IFF2;
}

void QVCoProcZ80::AssertIrq() {
    mIrqLine = 1;
    mIntCheckRequest = 1;
}

void QVCoProcZ80::NegateIrq() {
    mIrqLine = 0;
    mIntCheckRequest = mEiDelay;
}

// The latch holds the request after the call returns, so there is no counterpart that withdraws
// it.
void QVCoProcZ80::AssertNmi() {
    mNmiLatch = 1;
    mIntCheckRequest = 1;
}

// Clears the registers that a warm reset leaves alone, among them A, F, SP and the alternate set.
// The cycle counters are untouched by either reset, so time runs on.
void QVCoProcZ80::ColdReset() {
    mA = mF = mB = mC = mD = mE = mH = mL = 0;
    mAltA = mAltF = mAltB = mAltC = mAltD = mAltE = mAltH = mAltL = 0;
    mIX = 0;
    mIY = 0;
    mSP = 0;
    mWZ = 0;
    mQ = 0;
    mPrevQ = 0;
    WarmReset();
}

// The first instruction begins after four T-states. The IRQ line is an input and stays.
void QVCoProcZ80::WarmReset() {
    mPC = 0;
    mInsnPC = 0;
    mI = 0;
    mR = 0;
    mIM = 0;
    mIFF1 = 0;
    mIFF2 = 0;
    // A line still held through the reset asks for a check again, although IFF1 is now 0.
    mIntCheckRequest = mIrqLine;
    mNmiLatch = 0;
    mEiDelay = 0;
    mHistoryIrqMark = 0;
    mHistoryNmiMark = 0;
    // The reset abandons the program in flight, and with it the pending RegenerateTables
    // operation, so a postponed rebuild is done here. mpNextState is replaced just below, so
    // overwriting the heap does no harm.
    if (mbTablesDirty)
        RegenerateDecodeTables();
    mpNextState = GetStartState();
    mEndByte = mpBreakpointMap ? kStateStartInsnCheckBreak : kStateStartInsn;
    mWait = 4;
}

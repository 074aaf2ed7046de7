// The 65802 co-processor outside its cycle loop: construction, resets, table selection, the
// debugger's register exchange, and the history and breakpoint switches, which patch the decode
// heap in place so that the cycle loop never tests them.
#include <cpu/coproc/coproc65802.h>
#include <cpu/cpubreakpointhandler.h>
#include <cpu/cpuexecstate.h>
#include <cpu/cpuhistory.h>

#include <cstring>

using namespace QVCoProc65816States;

const uint8 QVCoProc65802::kInitialState[2] = {kStateStartInsnCheckBreak, kStateStartInsn};
const uint8* const QVCoProc65802::kInitialStateNoBreak = &QVCoProc65802::kInitialState[1];

QVCoProc65802::QVCoProc65802()
    : mpNextState(kInitialStateNoBreak), mpDecodeTable(mDecoderTables.mInsnOffsets[0]) {
    QVCPUDecoderGenerator65816 generator;
    generator.RebuildTables(mDecoderTables, false, false, false);
}

// ---- memory ---------------------------------------------------------------------------------

uint8 QVCoProc65802::ReadByteSlow(uintptr node, uint32 address) {
    const QVCoProcReadMemNode& n = *(const QVCoProcReadMemNode*)(node - 1);
    return n.mpRead(address, n.mpContext);
}

uint8 QVCoProc65802::ReadByte(uint16 address) {
    const uintptr e = mReadMap[address >> 8];
    if (e & 1)
        return ReadByteSlow(e, address);
    return *(const uint8*)(e + address);
}

uint8 QVCoProc65802::DebugReadByte(uint16 address) const {
    const uintptr e = mReadMap[address >> 8];
    if (e & 1) {
        const QVCoProcReadMemNode& n = *(const QVCoProcReadMemNode*)(e - 1);
        return n.mpDebugRead(address, n.mpContext);
    }
    return *(const uint8*)(e + address);
}

void QVCoProc65802::WriteByteSlow(uintptr node, uint32 address, uint8 value) {
    const QVCoProcWriteMemNode& n = *(const QVCoProcWriteMemNode*)(node - 1);
    n.mpWrite(address, value, n.mpContext);
}

// ---- tables ---------------------------------------------------------------------------------

// After any change of E, M, X or D's low byte. Leaving a mode forces the register halves the
// new mode cannot hold: emulation mode keeps SH = 1 and XH = YH = 0, 8-bit index registers
// keep XH = YH = 0.
void QVCoProc65802::UpdateDecodeTable() {
    if (mbEmulation) {
        if (mModeIndex != 0) {
            mModeIndex = 0;
            mSH = 1;
            mXH = mYH = 0;
        }
    } else {
        const uint32 mode = ((mP >> 4) & 3) + 1;
        if (mode != mModeIndex) {
            mModeIndex = mode;
            if (mP & 0x10)
                mXH = mYH = 0;
        }
    }
    mpDecodeTable = mDecoderTables.mInsnOffsets[mModeIndex + ((mD & 0xFF) ? 5 : 0)];
}

void QVCoProc65802::RegenerateDecodeTables() {
    QVCPUDecoderGenerator65816 generator;
    generator.RebuildTables(mDecoderTables, false, mpHistory != nullptr, mpBreakpointMap != nullptr);
}

// A start operation, or a rebuild that leads to one.
bool QVCoProc65802::IsAtInsnStart() const {
    const uint8 op = *mpNextState;
    return op == kStateStartInsn || op == kStateStartInsnCheckBreak || op == kStateRegenerateTables;
}

// At an instruction boundary the previous program's last operation, the next opcode fetch, has
// not run yet, so the instruction PC still names the finished instruction: the debugger is shown
// the one about to run.
uint16 QVCoProc65802::GetReportedPC() const {
    return IsAtInsnStart() ? mPC : mInsnPC;
}

// ---- history --------------------------------------------------------------------------------

// Runs just after the opcode fetch; the record carries the time after that fetch.
void QVCoProc65802::AddHistory() {
    QVCPUHistoryEntry& e = mpHistory[mHistoryCounter++ & (kHistoryLength - 1)];
    const uint16 pc = (uint16)(mPC - 1);
    e.mCycle = GetTime();
    e.mUnhaltedCycle = e.mCycle;
    e.mEA = QVCPUHistoryEntry::kNoEffectiveAddress;
    e.mA = mA;
    e.mX = mX;
    e.mY = mY;
    e.mS = mS;
    e.mPC = pc;
    e.mP = mP;
    e.mFlags = mbEmulation ? QVCPUHistoryEntry::kFlagEmulation : 0;
    for (uint32 i = 0; i < 4; ++i)
        e.mOpcode[i] = DebugReadByte((uint16)(pc + i));
    e.mExt[0] = mAH;
    e.mExt[1] = mXH;
    e.mExt[2] = mYH;
    e.mExt[3] = mSH;
    e.mB = mB;
    e.mK = mK;
    e.mD = mD;
}

// Attaching or detaching turns every start operation of the heap into RegenerateTables and
// drops the history operations: the instruction in flight finishes without a record and its end
// rebuilds the tables for the new setting.
void QVCoProc65802::SetHistoryBuffer(QVCPUHistoryEntry* ring) {
    const bool had = mpHistory != nullptr;
    mpHistory = ring;
    if (had == (ring != nullptr))
        return;

    uint8* heap = mDecoderTables.mInsnHeap;
    for (uint32 i = 0; i < mDecoderTables.mInsnHeapLength; ++i) {
        if (heap[i] == kStateStartInsn || heap[i] == kStateStartInsnCheckBreak)
            heap[i] = kStateRegenerateTables;
        else if (heap[i] == kStateAddHistory)
            heap[i] = kStateNop;
    }
}

// ---- breakpoints ----------------------------------------------------------------------------

void QVCoProc65802::SetBreakpointMap(const bool* map, IQVCPUBreakpointHandler* handler) {
    const bool had = mpBreakpointMap != nullptr;
    mpBreakpointMap = map;
    mpBreakpointHandler = handler;
    if (had == (map != nullptr))
        return;

    // Operations already turned into RegenerateTables stay: the rebuild reads the new state.
    const uint8 from = map ? kStateStartInsn : kStateStartInsnCheckBreak;
    const uint8 to = map ? kStateStartInsnCheckBreak : kStateStartInsn;
    uint8* heap = mDecoderTables.mInsnHeap;
    for (uint32 i = 0; i < mDecoderTables.mInsnHeapLength; ++i) {
        if (heap[i] == from)
            heap[i] = to;
    }
    if (!map && mpNextState == kInitialState)
        mpNextState = kInitialStateNoBreak;
}

// ---- debugger and owner ---------------------------------------------------------------------

void QVCoProc65802::GetExecState(QVCPUExecState& state) const {
    memset(&state, 0, sizeof state);
    state.mPC = GetReportedPC();
    state.mA = mA;
    state.mX = mX;
    state.mY = mY;
    state.mS = mS;
    state.mP = mP;
    state.mAH = mAH;
    state.mXH = mXH;
    state.mYH = mYH;
    state.mSH = mSH;
    state.mB = mB;
    state.mK = mK;
    state.mD = mD;
    state.mbEmulationFlag = mbEmulation;
    state.mbAtInsnStep = IsAtInsnStart();
}

void QVCoProc65802::SetExecState(const QVCPUExecState& state) {
    if (state.mPC != GetReportedPC()) {
        mPC = state.mPC;
        mInsnPC = state.mPC;
        mpNextState = kInitialStateNoBreak;
    }
    mA = state.mA;
    mX = state.mX;
    mY = state.mY;
    mS = state.mS;

    uint8 p = state.mP;
    if (state.mbEmulationFlag)
        p |= 0x30;
    bool reselect = ((p ^ mP) & 0x30) != 0;
    mP = p;

    mAH = state.mAH;
    if (!(p & 0x10)) {
        mXH = state.mXH;
        mYH = state.mYH;
    }
    if (!mbEmulation)
        mSH = state.mSH;

    mB = state.mB;
    mK = state.mK;
    if (state.mD != mD) {
        mD = state.mD;
        reselect = true;
    }

    if (state.mbEmulationFlag != mbEmulation) {
        mbEmulation = state.mbEmulationFlag;
        if (mbEmulation) {
            mXH = mYH = 0;
            mSH = 1;
        }
        reselect = true;
    }
    if (reselect)
        UpdateDecodeTable();
}

void QVCoProc65802::ColdReset() {
    mA = mAH = 0;
    mX = mXH = 0;
    mY = mYH = 0;
    mS = 0xFF;
    mSH = 0x01;
    mP = 0x30;
    WarmReset();
}

// The reset sequence itself takes no cycles here. A, the low bytes of X, Y and S and the other
// P bits stay; the chip leaves emulation mode's constraints in force.
void QVCoProc65802::WarmReset() {
    const uint8 lo = ReadByte(0xFFFC);
    const uint8 hi = ReadByte(0xFFFD);
    mPC = (uint16)(lo | (hi << 8));
    mP = (mP & 0xC7) | 0x30;
    mbEmulation = true;
    mD = 0;
    mB = 0;
    mK = 0;
    mSH = 1;
    mXH = mYH = 0;
    mModeIndex = 0;
    mpDecodeTable = mDecoderTables.mInsnOffsets[0];
    mInsnPC = mPC;
    mpNextState = GetStartState();
}

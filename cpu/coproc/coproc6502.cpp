// The 6502 co-processor outside its cycle loop: construction, resets, the debugger's register
// exchange, and the history and breakpoint switches, which patch the decode heap in place so
// that the cycle loop never tests them.
#include <cpu/coproc/coproc6502.h>
#include <cpu/coproc/coproc6502states.h>
#include <cpu/coproc/coproc6502tracecache.h>
#include <cpu/cpubreakpointhandler.h>
#include <cpu/cpuexecstate.h>
#include <cpu/cpuhistory.h>

#include <cstring>

using namespace QVCoProc6502States;

const uint8 QVCoProc6502::kInitialState = kStateStartInsnCheckBreak;
const uint8 QVCoProc6502::kInitialStateNoBreak = kStateStartInsn;

QVCoProc6502::QVCoProc6502(bool is65C02, bool enableTraceCache)
    : mpNextState(&kInitialStateNoBreak), mbIs65C02(is65C02) {
    if (!is65C02 && enableTraceCache)
        mpTraceCache = QVCoProcTraceCache::Create(kTraceCacheSize, 64);

    QVCPUDecoderGenerator6502 generator;
    generator.RebuildTables(mDecoderTables, false, false, false, is65C02, mpTraceCache != nullptr);
}

QVCoProc6502::~QVCoProc6502() {
    if (mpTraceCache)
        mpTraceCache->Destroy();
}

// ---- memory ---------------------------------------------------------------------------------

uint8 QVCoProc6502::ReadByte(uint16 address) {
    const uintptr e = mReadMap[address >> 8];
    if (e & 1)
        return ReadByteSlow(e, address);
    return *(const uint8*)(e + address);
}

uint8 QVCoProc6502::DebugReadByte(uint16 address) const {
    const uintptr e = mReadMap[address >> 8];
    if (e & 1)
        return DebugReadByteSlow(e, address);
    return *(const uint8*)(e + address);
}

uint8 QVCoProc6502::ReadByteSlow(uintptr node, uint32 address) {
    const QVCoProcReadMemNode& n = *(const QVCoProcReadMemNode*)(node - 1);
    return n.mpRead(address, n.mpContext);
}

uint8 QVCoProc6502::DebugReadByteSlow(uintptr node, uint32 address) const {
    const QVCoProcReadMemNode& n = *(const QVCoProcReadMemNode*)(node - 1);
    return n.mpDebugRead(address, n.mpContext);
}

void QVCoProc6502::WriteByteSlow(uintptr node, uint32 address, uint8 value) {
    const QVCoProcWriteMemNode& n = *(const QVCoProcWriteMemNode*)(node - 1);
    n.mpWrite(address, value, n.mpContext);
}

// ---- instruction starts ---------------------------------------------------------------------

// The SO input: a pulse sets V at the next instruction start.
void QVCoProc6502::DoExtra() {
    if (mSetOverflowRequest & 1)
        mP |= 0x40;
    mSetOverflowRequest = 0;
}

bool QVCoProc6502::CheckBreakpoint() {
    return mpBreakpointHandler && mpBreakpointHandler->CheckBreakpoint(mPC);
}

const uint8* QVCoProc6502::GetStartState() const {
    return mpBreakpointMap ? &kInitialState : &kInitialStateNoBreak;
}

const uint8* QVCoProc6502::RegenerateDecodeTables() {
    mbTablesDirty = false;
    QVCPUDecoderGenerator6502 generator;
    generator.RebuildTables(mDecoderTables, false, mpHistory != nullptr, mpBreakpointMap != nullptr, mbIs65C02,
                            mpTraceCache != nullptr);
    return GetStartState();
}

// Stands at an instruction start: a start operation of the tables, or, inside a trace, a byte
// whose exit leads to an instruction start.
bool QVCoProc6502::IsAtInsnStart() const {
    const uint8* p = mpNextState;
    if (mpTraceCache && mpTraceCache->Contains(p))
        return p[mpTraceCache->mSize] == 0xFF;
    return *p == kStateStartInsn || *p == kStateStartInsnCheckBreak || *p == kStateRegenerateTables;
}

// ---- history --------------------------------------------------------------------------------

// Runs in the cycle after the opcode fetch; the record carries the fetch's tick.
void QVCoProc6502::AddHistory(uint32 cycle) {
    if (!mpHistory)
        return;
    QVCPUHistoryEntry& e = mpHistory[mHistoryCounter++ & (kHistoryLength - 1)];
    const uint16 pc = (uint16)(mPC - 1);
    e.mCycle = cycle;
    e.mUnhaltedCycle = cycle;
    e.mEA = QVCPUHistoryEntry::kNoEffectiveAddress;
    e.mA = mA;
    e.mX = mX;
    e.mY = mY;
    e.mS = mS;
    e.mPC = pc;
    e.mP = mP;
    e.mFlags = 0;
    e.mOpcode[0] = DebugReadByte(pc);
    e.mOpcode[1] = DebugReadByte((uint16)(pc + 1));
    e.mOpcode[2] = DebugReadByte((uint16)(pc + 2));
    e.mGlobalPCBase = 0;
    e.mB = 0;
    e.mK = 0;
    e.mD = 0;
}

// The trace header is the opcode-fetch cycle itself and holds the instruction's bytes.
void QVCoProc6502::AddHistoryFromTrace(const uint8* header, uint32 cycle) {
    if (!mpHistory)
        return;
    QVCPUHistoryEntry& e = mpHistory[mHistoryCounter++ & (kHistoryLength - 1)];
    e.mCycle = cycle;
    e.mUnhaltedCycle = cycle;
    e.mEA = QVCPUHistoryEntry::kNoEffectiveAddress;
    e.mA = mA;
    e.mX = mX;
    e.mY = mY;
    e.mS = mS;
    e.mPC = mInsnPC;
    e.mP = mP;
    e.mFlags = 0;
    e.mOpcode[0] = header[4];
    e.mOpcode[1] = header[5];
    e.mOpcode[2] = header[6];
    e.mGlobalPCBase = 0;
    e.mB = 0;
    e.mK = 0;
    e.mD = 0;
}

// Attaching or detaching turns every start operation of the heap into RegenerateTables and
// drops the history operations, so the instruction in flight finishes without history and the
// next instruction start rebuilds the tables.
void QVCoProc6502::SetHistoryBuffer(QVCPUHistoryEntry* ring) {
    const bool had = mpHistory != nullptr;
    mpHistory = ring;
    if (had == (ring != nullptr))
        return;

    // Traces carry the history form they were compiled with.
    if (mpTraceCache) {
        ExitTrace();
        FlushTraceCache();
    }

    mbTablesDirty = true;
    uint8* heap = mDecoderTables.mInsnHeap;
    for (uint32 i = 0; i < mDecoderTables.mInsnHeapLength; i += kQVCPUStateLen6502[heap[i]]) {
        uint8& op = heap[i];
        if (op == kStateStartInsn || op == kStateStartInsnCheckBreak)
            op = kStateRegenerateTables;
        else if (op == kStateAddHistory || op == kStateAddHistoryEA)
            op = kStateNop;
    }

    // A start program outside the heap would fetch the next opcode without passing through
    // RegenerateTables: rebuild now, while no program is in flight.
    if (mpNextState == &kInitialState || mpNextState == &kInitialStateNoBreak)
        RegenerateDecodeTables();
}

// ---- breakpoints ----------------------------------------------------------------------------

void QVCoProc6502::SetBreakpointMap(const bool* map, IQVCPUBreakpointHandler* handler) {
    const bool had = mpBreakpointMap != nullptr;
    mpBreakpointMap = map;
    mpBreakpointHandler = handler;
    if (had == (map != nullptr))
        return;

    // Traces end in the start operation of the map state they were compiled for.
    if (mpTraceCache) {
        ExitTrace();
        FlushTraceCache();
    }

    const uint8 from = map ? kStateStartInsn : kStateStartInsnCheckBreak;
    const uint8 to = map ? kStateStartInsnCheckBreak : kStateStartInsn;
    uint8* heap = mDecoderTables.mInsnHeap;
    for (uint32 i = 0; i < mDecoderTables.mInsnHeapLength; i += kQVCPUStateLen6502[heap[i]]) {
        if (heap[i] == from)
            heap[i] = to;
    }
    if (!map && mpNextState == &kInitialState)
        mpNextState = &kInitialStateNoBreak;
}

// ---- debugger and owner ---------------------------------------------------------------------

void QVCoProc6502::GetExecState(QVCPUExecState& state) const {
    memset(&state, 0, sizeof state);
    state.mPC = mInsnPC;
    state.mA = mA;
    state.mX = mX;
    state.mY = mY;
    state.mS = mS;
    state.mP = mP;
    state.mbEmulationFlag = true;
    state.mbAtInsnStep = IsAtInsnStart();
}

void QVCoProc6502::SetExecState(const QVCPUExecState& state) {
    if (state.mPC != mInsnPC)
        Jump(state.mPC);
    mSetOverflowRequest = 0;
    mA = state.mA;
    mX = state.mX;
    mY = state.mY;
    mS = state.mS;
    mP = state.mP | 0x30;
}

// The instruction in flight is abandoned, so a pending table rebuild can happen now.
void QVCoProc6502::Jump(uint16 address) {
    mPC = address;
    mInsnPC = address;
    mpNextState = &kInitialStateNoBreak;
    if (mbTablesDirty)
        RegenerateDecodeTables();
}

void QVCoProc6502::ColdReset() {
    mA = 0;
    mX = 0;
    mY = 0;
    mP = 0x30;
    mS = 0xFF;
    mPC = 0;
    WarmReset();
}

// The reset sequence itself takes no cycles here; S, A, X, Y and the trace cache stay as they
// are, and I is kept.
void QVCoProc6502::WarmReset() {
    const uint8 lo = ReadByte(0xFFFC);
    const uint8 hi = ReadByte(0xFFFD);
    mPC = (uint16)(lo | (hi << 8));
    mP = (mP & 0xC7) | 0x30;
    mInsnPC = mPC;
    if (mbTablesDirty)
        RegenerateDecodeTables();
    mpNextState = GetStartState();
}

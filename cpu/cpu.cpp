// Life cycle, registers and options of the main CPU.
#include <base/exception.h>
#include <cpu/cpu.h>
#include <cpu/cpuaccess.h>
#include <cpu/cpuhistory.h>
#include <cpu/cpustates.h>
#include <cstdlib>
#include <cstring>

using namespace QV6502States;

static_assert(kStateC02_Sbc == 133 && kStateDtoB == 170 && kStateReserved171 == 171 && kState816_SetBankPBR == 240,
              "micro-operation values are stored in save states and must not move");

namespace {
constexpr QVEnumLookupEntry kCPUModeEntries[] = {
    QVEnumEntry("6502", QVCPUMode::k6502),
    QVEnumEntry("65c02", QVCPUMode::k65C02),
    QVEnumEntry("65c816", QVCPUMode::k65C816),
};
constexpr QVEnumLookupTable kCPUModeTable = QVMakeEnumLookupTable(kCPUModeEntries, QVCPUMode::k6502);
}  // namespace

template<>
const QVEnumLookupTable& QVGetEnumLookupTable<QVCPUMode>() {
    return kCPUModeTable;
}

// The label tables of the fast interpreter instances (interpreterops.h,
// QV_EXPORTED_DISPATCH_TABLE): labels have addresses only inside their function, so the tables
// are reached by the symbol names of those function-local statics in the instances that
// interpreter6502.cpp and interpreter65816.cpp instantiate. A renamed or re-parameterised
// instance fails to link here instead of running with a stale table.
extern const void* const gQVCPUFastDispatch6502[256] __asm__("_ZZN13QVCPUEmulator7Run6502ILb1ELb0EEEvvE17kExportedDispatch");
extern const void* const gQVCPUFastDispatch65816[256] __asm__("_ZZN13QVCPUEmulator8Run65816ILb0ELb1EEEhvE17kExportedDispatch");
// The same for the whole-instruction handlers of the stretch's two instances (interpreter6502.cpp).
extern const void* const gQVCPUInsnHandlers6502[256] __asm__("_ZZN13QVCPUEmulator17RunWholeInsns6502ILb0ELb0ELb0ELb0EEEhvE13kInsnHandlers");
extern const void* const gQVCPUInsnHandlers6502Plain[256] __asm__("_ZZN13QVCPUEmulator17RunWholeInsns6502ILb1ELb0ELb0ELb0EEEhvE13kInsnHandlers");
// And of the debugger's instances (RunWholeInsnsDebug6502): the two that keep off pages with PC
// breakpoints and the two that read through traps.
extern const void* const gQVCPUInsnHandlers6502Breaks[256] __asm__("_ZZN13QVCPUEmulator22RunWholeInsnsDebug6502ILb0ELb1ELb0ELb0EEEhvE13kInsnHandlers");
extern const void* const gQVCPUInsnHandlers6502PlainBreaks[256] __asm__("_ZZN13QVCPUEmulator22RunWholeInsnsDebug6502ILb1ELb1ELb0ELb0EEEhvE13kInsnHandlers");
extern const void* const gQVCPUInsnHandlers6502Traps[256] __asm__("_ZZN13QVCPUEmulator22RunWholeInsnsDebug6502ILb0ELb0ELb1ELb0EEEhvE13kInsnHandlers");
extern const void* const gQVCPUInsnHandlers6502PlainTraps[256] __asm__("_ZZN13QVCPUEmulator22RunWholeInsnsDebug6502ILb1ELb0ELb1ELb0EEEhvE13kInsnHandlers");
// And of the two that check the step filter as well as the breakpoints' pages.
extern const void* const gQVCPUInsnHandlers6502Steps[256] __asm__("_ZZN13QVCPUEmulator22RunWholeInsnsDebug6502ILb0ELb1ELb0ELb1EEEhvE13kInsnHandlers");
extern const void* const gQVCPUInsnHandlers6502PlainSteps[256] __asm__("_ZZN13QVCPUEmulator22RunWholeInsnsDebug6502ILb1ELb1ELb0ELb1EEEhvE13kInsnHandlers");

namespace {
// What the fast opcode fetch reads through while a fetch flag is set (mpFetchMemory): every page
// tagged, so the fetch leaves its fast path before it touches anything; nothing is ever read or
// written through it.
class QVCPUFetchBlockedMemory final : public QVCPUEmulatorMemory {
public:
    constexpr QVCPUFetchBlockedMemory() {
        for (QVCPUPageEntry& e : mCPUReadPageMap)
            e = kPageTagged;
        for (QVCPUPageEntry& e : mCPUWritePageMap)
            e = kPageTagged;
    }
    uint8 CPUReadByte(uint32) override { Unreachable(); }
    uint8 CPUExtReadByte(uint16, uint8) override { Unreachable(); }
    sint32 CPUExtReadByteAccel(uint16, uint8, bool) override { Unreachable(); }
    uint8 CPUDebugReadByte(uint16) const override { Unreachable(); }
    uint8 CPUDebugExtReadByte(uint16, uint8) const override { Unreachable(); }
    void CPUWriteByte(uint16, uint8) override { Unreachable(); }
    void CPUExtWriteByte(uint16, uint8, uint8) override { Unreachable(); }
    sint32 CPUExtWriteByteAccel(uint16, uint8, uint8, bool) override { Unreachable(); }

private:
    [[noreturn]] static void Unreachable() { KQRaiseInternalFailure("QVCPUFetchBlockedMemory"); }
};

constinit QVCPUFetchBlockedMemory gQVCPUFetchBlockedMemory;
}  // namespace

QVCPUEmulatorMemory* const QVCPUEmulator::spFetchBlockedMemory = &gQVCPUFetchBlockedMemory;

void QVCPUEmulator::FillInterpreterTables() {
    memcpy(mFastDispatch6502, gQVCPUFastDispatch6502, sizeof mFastDispatch6502);
    memcpy(mFastDispatch65816, gQVCPUFastDispatch65816, sizeof mFastDispatch65816);
    memcpy(mInsnDispatch6502[0], gQVCPUInsnHandlers6502, sizeof mInsnDispatch6502[0]);
    memcpy(mInsnDispatch6502[1], gQVCPUInsnHandlers6502Plain, sizeof mInsnDispatch6502[1]);
    memcpy(mInsnDispatchBreaks6502[0], gQVCPUInsnHandlers6502Breaks, sizeof mInsnDispatchBreaks6502[0]);
    memcpy(mInsnDispatchBreaks6502[1], gQVCPUInsnHandlers6502PlainBreaks, sizeof mInsnDispatchBreaks6502[1]);
    memcpy(mInsnDispatchTraps6502[0], gQVCPUInsnHandlers6502Traps, sizeof mInsnDispatchTraps6502[0]);
    memcpy(mInsnDispatchTraps6502[1], gQVCPUInsnHandlers6502PlainTraps, sizeof mInsnDispatchTraps6502[1]);
    memcpy(mInsnDispatchSteps6502[0], gQVCPUInsnHandlers6502Steps, sizeof mInsnDispatchSteps6502[0]);
    memcpy(mInsnDispatchSteps6502[1], gQVCPUInsnHandlers6502PlainSteps, sizeof mInsnDispatchSteps6502[1]);
    for (int v = 0; v < 257; ++v)
        mNZ[v] = (uint8)((v & 0x80) | ((uint8)v ? 0 : 0x02));
}

QVCPUEmulator::QVCPUEmulator() {
    constexpr size_t kHistoryBytes = sizeof(QVCPUHistoryEntry) * kHistoryLength;
    mpHistoryBase = (QVCPUHistoryEntry*)calloc(kHistoryLength, sizeof(QVCPUHistoryEntry));
    if (!mpHistoryBase)
        throw KQAllocationFailedException(kHistoryBytes);
    mpHistoryPos = mpHistoryBase;

    memset(mInFlight, 0, sizeof mInFlight);
    memset(mDecodeTable, 0, sizeof mDecodeTable);
    memset(mDecodeHeap, 0, sizeof mDecodeHeap);
    memset(mAddrFlags, 0, sizeof mAddrFlags);
    memset(mPCBreakpointPages, 0, sizeof mPCBreakpointPages);
    memset(mAnchors, 0, sizeof mAnchors);
    mpDecodePtr = mDecodeHeap;
    FillInterpreterTables();

    mInFlight[0] = kStateReadOpcode;
    mpNextState = mInFlight;
    RebuildDecodeTables();
}

QVCPUEmulator::~QVCPUEmulator() {
    free(mpHistoryBase);
}

void QVCPUEmulator::Init(QVCPUEmulatorMemory* memory, QVCPUHookManager* hookManager, QVCPUEmulatorCallbacks* callbacks) {
    mpMemory = memory;
    BlockFastFetch();
    mpHookManager = hookManager;
    mpCallbacks = callbacks;

    mDebugFlags &= ~(kDebugFlagStepConditions | kDebugFlagConsoleTrace | kDebugFlagNMIStepConditions);
    mbStepFilterValid = false;
    UpdateInsnStretch();
    mbTraceToConsole = false;
    Reset();
    mBranchStamp = 0xFFFFFFFF;

    memset(mpHistoryBase, 0, sizeof(QVCPUHistoryEntry) * kHistoryLength);
    mpHistoryPos = mpHistoryBase;
    mHistoryWrapCount = 0;
}

void QVCPUEmulator::ColdReset() {
    Reset();
    mBranchStamp = 0xFFFFFFFF;
}

void QVCPUEmulator::WarmReset() {
    Reset();
}

// The register part of a reset. A, X and Y keep their values, as on the chip; the reset sequence
// then loads PC from $FFFC.
void QVCPUEmulator::Reset() {
    mpNextState = GetInsnProgram(kExtOpcodeReset);
    mIntFlags = 0;
    mbNMIHijack = false;
    mbStoppedMidInsn = false;
    mbEmulationFlag = true;
    mHistoryMarks = 0;
    mInsnPC = 0xFFFC;
    mPC = 0xFFFC;
    mP = 0x34;
    if (mCPUMode == QVCPUMode::k65C816) {
        // The 65C816 resets into emulation mode with the direct page and both banks at 0.
        mSH = 1;
        mD = 0;
        mXH = mYH = 0;
        mB = mK = 0;
        Update65816DecodeTable();
    }

    if (mpVerifier)
        mpVerifier->OnReset();
}

void QVCPUEmulator::SetCPUMode(QVCPUMode mode, uint32 subCycles) {
    if (mode != QVCPUMode::k65C816)
        subCycles = 1;
    else if (subCycles < 1)
        subCycles = 1;
    else if (subCycles > 24)
        subCycles = 24;
    if (mode == mCPUMode && subCycles == mSubCycles)
        return;

    mSubCycles = subCycles;
    mSubCycleCountdown = 1;
    mbResynchronise = true;

    const bool modeChanged = mode != mCPUMode;
    if (modeChanged) {
        mCPUMode = mode;
        mbEmulationFlag = true;
        mP |= 0x30;
        mXH = mYH = 0;
        mD = 0;
        mB = mK = 0;
        mSH = 1;
        mAH = 0;
    }

    if (mode != QVCPUMode::k65C816) {
        mDecodeMode = (uint8)mode;
        mDecodeTableIndex = 0;
        mInterpreterSelector = 0;
    } else {
        mInterpreterSelector = subCycles > 1 ? 2 : 1;
        if (modeChanged)
            mDecodeMode = 2;
    }
    RebuildDecodeTables();

    if (modeChanged)
        Reset();
}

uint8 QVCPUEmulator::Advance() {
    switch (mInterpreterSelector) {
        case 1:
            return Advance65816();
        case 2:
            return Advance65816HiSpeed(false);
        default:
            return Advance6502();
    }
}

void QVCPUEmulator::SetP(uint8 v) {
    if (mbEmulationFlag)
        v |= 0x30;
    if (v == mP)
        return;
    mP = v;
    if (v & 0x10)
        mXH = mYH = 0;
    if (mCPUMode == QVCPUMode::k65C816)
        Update65816DecodeTable();
}

void QVCPUEmulator::SetXH(uint8 v) {
    if (!(mP & 0x10))
        mXH = v;
}

void QVCPUEmulator::SetYH(uint8 v) {
    if (!(mP & 0x10))
        mYH = v;
}

void QVCPUEmulator::SetSH(uint8 v) {
    if (!mbEmulationFlag)
        mSH = v;
}

void QVCPUEmulator::SetD(uint16 v) {
    if (mCPUMode != QVCPUMode::k65C816)
        return;
    mD = v;
    Update65816DecodeTable();
}

void QVCPUEmulator::SetK(uint8 v) {
    if (mCPUMode == QVCPUMode::k65C816)
        mK = v;
}

void QVCPUEmulator::SetB(uint8 v) {
    if (mCPUMode == QVCPUMode::k65C816)
        mB = v;
}

// Entering emulation mode forces M and X to 1 and the stack into page 1, as XCE does.
void QVCPUEmulator::SetEmulationFlag(bool emulation) {
    if (mCPUMode != QVCPUMode::k65C816 || emulation == mbEmulationFlag)
        return;
    mbEmulationFlag = emulation;
    if (emulation)
        mP |= 0x30;
    Update65816DecodeTable();
}

void QVCPUEmulator::PointAtInFlight(uint8 state) {
    mInFlight[0] = state;
    mpNextState = mInFlight;
}

void QVCPUEmulator::SetPC(uint16 pc) {
    mPC = pc;
    mInsnPC = pc;
    PointAtInFlight(kStateReadOpcodeNoBreak);
}

void QVCPUEmulator::Jump(uint16 pc) {
    mPC = pc;
    PointAtInFlight(kStateReadOpcode);
}

void QVCPUEmulator::Ldy(uint8 v) {
    mY = v;
    mP = (mP & 0x7D) | (v & 0x80) | (v ? 0 : 0x02);
}

void QVCPUEmulator::Push(uint8 v) {
    WriteByte(0x100 + mS, v);
    --mS;
}

void QVCPUEmulator::PushWord(uint16 v) {
    Push((uint8)(v >> 8));
    Push((uint8)v);
}

uint8 QVCPUEmulator::Pop() {
    ++mS;
    return ReadByte(0x100 + mS);
}

void QVCPUEmulator::InjectOpcode(uint8 opcode) {
    mOpcode = opcode;
    mpNextState = GetInsnProgram(opcode);
}

bool QVCPUEmulator::IsAtInsnStep() const {
    const uint8* p = mpNextState;
    if (*p == kStateHeatMap)
        ++p;
    return *p == kStateReadOpcodeNoBreak;
}

bool QVCPUEmulator::IsInstructionInProgress() const {
    const uint8* p = mpNextState;
    if (*p == kStateHeatMap)
        ++p;
    return *p != kStateReadOpcode && *p != kStateReadOpcodeNoBreak;
}

uint32 QVCPUEmulator::GetXPC() const {
    return mPC + mpMemory->mpCPUReadAddressPageMap[mPC >> 8];
}

void QVCPUEmulator::SetIllegalInsnsEnabled(bool enable) {
    if (mbIllegalInsnsEnabled != enable) {
        mbIllegalInsnsEnabled = enable;
        RebuildDecodeTables();
    }
}

void QVCPUEmulator::SetStopOnBRK(bool enable) {
    if (mbStopOnBRK != enable) {
        mbStopOnBRK = enable;
        RebuildDecodeTables();
    }
}

void QVCPUEmulator::SetNMIBlockingEnabled(bool enable) {
    if (mbNMIBlockingEnabled != enable) {
        mbNMIBlockingEnabled = enable;
        RebuildDecodeTables();
    }
}

void QVCPUEmulator::SetPathfindingEnabled(bool enable) {
    if (mbPathfindingEnabled != enable) {
        mbPathfindingEnabled = enable;
        RebuildDecodeTables();
    }
}

void QVCPUEmulator::SetVerifier(IQVCPUVerifier* verifier) {
    if (mpVerifier != verifier) {
        mpVerifier = verifier;
        RebuildDecodeTables();
    }
}

// Rebuilding rewrites the whole heap, so the rest of the instruction in flight is first copied
// out and finished from the copy; the next instruction uses the new programs.
void QVCPUEmulator::RebuildDecodeTables() {
    if (IsHeapPointer(mpNextState)) {
        GetProgramPosition(mpNextState, mInFlightExtOpcode, mInFlightCyclesDone);
        mInFlightOrigin = (uint16)(mpNextState - mDecodeHeap);
        uint32 n = 0;
        while (n < sizeof mInFlight - 1 && mpNextState[n] != kStateReadOpcode) {
            mInFlight[n] = mpNextState[n];
            ++n;
        }
        mInFlight[n] = kStateReadOpcode;
        mpNextState = mInFlight;
    }

    switch (mCPUMode) {
        case QVCPUMode::k6502:
        case QVCPUMode::k65C02:
            RebuildDecodeTables6502(mCPUMode == QVCPUMode::k65C02);
            break;
        case QVCPUMode::k65C816:
            RebuildDecodeTables65816();
            Update65816DecodeTable(true);
            break;
    }
}

void QVCPUEmulator::DecodeHeapOverflow() {
    KQRaiseInternalFailure("void QVCPUEmulator::Emit(uint8)");
}

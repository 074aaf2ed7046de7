// The debugging work of the interpreters, inlined into each of them: history records at the
// opcode fetch, PC hooks, and the micro-operations that add an effective address to the newest
// record and run the heat map. None of it runs while history, hooks and the heat map are off:
// the fetch reaches it only through the debug flags, and the operations are compiled into the
// programs only while their option is on. For the CPU's own sources only.
#pragma once

#include <cpu/cpu.h>
#include <cpu/cpuaccess.h>
#include <cpu/cpuheatmap.h>
#include <cpu/cpuhistory.h>
#include <cpu/cpuhookmanager.h>
#include <cpu/cpustates.h>

// At an opcode fetch on an address whose hook bit is set: asks the hook manager. Returns 0 when
// no hook claimed the address. Otherwise the answer is an opcode to run instead of the one at PC,
// and both history marks are set, which flags the record of a substituted instruction. A hook
// that answers $4C has moved the CPU itself (SetPC or Jump); one that did not fetches again at PC.
inline uint8 QVCPUEmulator::RunPCHook() {
    if (!mpHookManager)
        return 0;
    PointAtInFlight(QV6502States::kStateReadOpcodeNoBreak);
    const uint8 opcode = mpHookManager->OnHookHit(mPC);
    if (opcode)
        mHistoryMarks = kHistoryMarkIRQ | kHistoryMarkNMI;
    return opcode;
}

// Takes the next record of the ring and fills what every mode records; PC has already moved
// past the opcode. The interrupt marks go into the record and are cleared.
inline QVCPUHistoryEntry& QVCPUEmulator::BeginHistoryEntry(uint8 flags) {
    if (mpHistoryPos == mpHistoryBase + kHistoryLength) {
        mHistoryWrapCount += kHistoryLength;
        mpHistoryPos = mpHistoryBase;
    }
    QVCPUHistoryEntry& e = *mpHistoryPos++;
    mpCallbacks->CPUGetHistoryTimes(&e);
    e.mEA = QVCPUHistoryEntry::kNoEffectiveAddress;
    e.mPC = (uint16)(mPC - 1);
    e.mP = mP;
    e.mA = mA;
    e.mX = mX;
    e.mY = mY;
    e.mS = mS;
    e.mOpcode[0] = mOpcode;
    e.mFlags = mHistoryMarks | flags;
    mHistoryMarks = 0;
    return e;
}

inline void QVCPUEmulator::RecordHistory6502() {
    QVCPUHistoryEntry& e = BeginHistoryEntry(QVCPUHistoryEntry::kFlagEmulation);
    e.mOpcode[1] = DebugReadByte(mPC);
    e.mOpcode[2] = DebugReadByte((uint16)(mPC + 1));
    e.mGlobalPCBase = mpMemory->mpCPUReadAddressPageMap[(uint16)(mPC - 1) >> 8];
    e.mB = 0;
    e.mK = 0;
    e.mD = 0;
}

// subCycleIndex: the sub-cycle of a fast fetch of the accelerated CPU, otherwise 0.
inline void QVCPUEmulator::RecordHistory65816(uint32 subCycleIndex) {
    QVCPUHistoryEntry& e = BeginHistoryEntry(
        (uint8)((mbEmulationFlag ? QVCPUHistoryEntry::kFlagEmulation : 0) | (subCycleIndex << QVCPUHistoryEntry::kSubCycleShift)));
    const QVCPUEmulatorMemory& mem = *mpMemory;
    const QVCPUPageEntry* readMap = mem.mCPUReadBankMap[mK];
    for (uint32 i = 0; i < 3; ++i) {
        const uint16 addr = (uint16)(mPC + i);
        const QVCPUPageEntry page = readMap[addr >> 8];
        e.mOpcode[1 + i] = (page & QVCPUEmulatorMemory::kPageTagged) ? mem.CPUDebugExtReadByte(addr, mK)
                                                                      : *(const uint8*)(page + addr);
    }
    e.mExt[0] = mAH;
    e.mExt[1] = mXH;
    e.mExt[2] = mYH;
    e.mExt[3] = mSH;
    e.mB = mB;
    e.mK = mK;
    e.mD = mD;
}

// kStateAddEAToHistory: the record is the newest one (the instruction's own). Before the first
// record after Init there is none; the address then lands in the last slot, which no reader
// visits until the ring has wrapped.
inline void QVCPUEmulator::AddEAToHistory(uint32 ea) {
    QVCPUHistoryEntry* e = mpHistoryPos != mpHistoryBase ? mpHistoryPos - 1 : mpHistoryBase + kHistoryLength - 1;
    e->mEA = ea;
}

// kStateHeatMap. JMP (abs) has replaced the address register with its target by now; the heat
// map checks the pointer's bytes, so the pointer is read again from the operand.
inline void QVCPUEmulator::RunHeatMapStep() {
    if (!mpHeatMap)
        return;
    uint16 addr = mAddr;
    if (mOpcode == 0x6C)
        addr = (uint16)(DebugReadByte((uint16)(mInsnPC + 1)) + (DebugReadByte((uint16)(mInsnPC + 2)) << 8));
    mpHeatMap->ProcessInsn(*this, mOpcode, addr, mInsnPC);
}

// Decode tables of the 65816-family co-processor: the whole 65C816 instruction set compiled into
// byte programs of micro-operations, one program per opcode in each of ten tables (emulation
// mode, the four native width combinations, and the same five with a non-zero direct-page low
// byte), plus the NMI and IRQ entry programs. A micro-operation that touches the bus, or stands
// for an internal cycle, takes one CPU cycle, so the programs fix every instruction's timing and
// bus order. The history and breakpoint switches are compiled in; nothing tests them per cycle.
#pragma once

#include <base/types.h>

namespace QVCoProc65816States {

// Cycle column in the comments: "cycle" = one CPU cycle; "page" = one only when the page changes.
enum : uint8 {
    // Sequencing and bookkeeping. 1, 2 and 3 occur in a heap only as these operations, which
    // lets the core patch them in place.
    kStateNop = 0x00,
    kStateStartInsnCheckBreak = 0x01,  // cycle: breakpoint test, then as StartInsn
    kStateStartInsn = 0x02,            // cycle: opcode fetch
    kStateAddHistory = 0x03,
    kStateDummyReadPC = 0x05,  // cycle
    kStateBreakRequest = 0x08,  // reserved; never compiled by the co-processor
    kStateWait = 0x1E,          // cycle, no bus access
    kStateWaitBranchPage = 0x71,  // cycle; a branch skips it when the target stays in the page
    kStateRegenerateTables = 0x73,
    kStateHaltWai = 0x7D,  // cycle, for ever
    kStateHaltStp = 0x7E,  // cycle, for ever

    // Operand and address fetches at PC (cycle each).
    kStateReadImm = 0x09,
    kStateReadAddrLo = 0x0A,
    kStateReadAddrHi = 0x0B,
    kStateReadImm16Lo = 0x83,
    kStateReadImm16Hi = 0x84,
    kStateReadDpAddr = 0x85,
    kStateReadDpXAddr = 0x86,
    kStateReadDpXAddrWrap = 0x87,
    kStateReadDpYAddr = 0x88,
    kStateReadDpYAddrWrap = 0x89,
    kStateReadAbsLo = 0x90,
    kStateReadAbsHi = 0x91,
    kStateReadAbsHiAddX = 0x92,
    kStateReadBank = 0x9B,
    kStateReadBankAddX = 0x9C,
    kStateReadStackRelAddr = 0x9D,

    // Pointer and index steps.
    kStateReadPtrHiWrap = 0x8A,      // cycle
    kStateReadPtrHi = 0x8B,          // cycle
    kStateReadPtrHiData16 = 0x8D,    // cycle
    kStateReadPtrBank = 0x8E,        // cycle
    kStateAddYLong = 0x8F,
    kStateAddXPageCheck = 0x93,      // page
    kStateAddX = 0x94,               // cycle
    kStateAddYPageCheck = 0x95,      // page
    kStateAddY = 0x96,               // cycle
    kStateReadPtrHiNoBank = 0x97,    // cycle
    kStateReadPtrLo = 0x98,          // cycle
    kStateReadAddr1Data16 = 0x99,    // cycle
    kStateReadAddr2Bank = 0x9A,      // cycle
    kStateAddYToData16 = 0x9E,       // cycle
    kStateAddPCToData16 = 0xEA,
    kStateBankZero = 0xEB,
    kStateBankFromK = 0xEC,

    // Data reads and writes (cycle each).
    kStateWriteData = 0xB1,
    kStateWriteData16Lo = 0xB2,
    kStateWriteData16Hi = 0xB3,
    kStateWriteData16HiDp = 0xB4,
    kStateReadData = 0xB5,
    kStateReadData16Lo = 0xB7,
    kStateReadData16Hi = 0xB8,
    kStateReadData16HiDp = 0xB9,
    kStateReadDataAtX = 0xE7,

    // Register transfers.
    kStateDataFromA = 0x1F,
    kStateDataFromX = 0x20,
    kStateDataFromY = 0x21,
    kStateDataFromS = 0x22,
    kStateDataFromP = 0x23,
    kStateDataFromPIrq = 0x24,
    kStateDataFromPBrk = 0x25,
    kStateDataZero = 0x26,
    kStateAFromData = 0x27,
    kStateXFromData = 0x28,
    kStateYFromData = 0x29,
    kStateSFromData = 0x2A,
    kStatePFromDataEmu = 0x2B,
    kStateSetNZ8 = 0x2D,
    kStateBitNV8 = 0x2F,
    kStateJumpAddr = 0x30,
    kStateDataFromB = 0x9F,
    kStateDataFromK = 0xA0,
    kStateData16Zero = 0xA1,
    kStateData16FromA = 0xA2,
    kStateData16FromX = 0xA3,
    kStateData16FromY = 0xA4,
    kStateData16FromS = 0xA5,
    kStateData16FromD = 0xA6,
    kStateBFromData = 0xA7,
    kStatePFromDataNative = 0xA9,
    kStateAFromData16 = 0xAA,
    kStateXFromData16 = 0xAB,
    kStateYFromData16 = 0xAC,
    kStateSFromData16 = 0xAD,
    kStateDFromData16 = 0xAE,
    kStateSetNZ16 = 0xAF,
    kStateBitNV16 = 0xB0,
    kStateJumpLong = 0xE6,

    // Vectors: PC (and K) for the vector fetch that follows.
    kStateVectorNmiEmu = 0x32,
    kStateVectorIrqEmu = 0x33,
    kStateVectorCopNative = 0xE0,
    kStateVectorCopEmu = 0xE1,
    kStateVectorNmiNative = 0xE2,
    kStateVectorIrqNative = 0xE3,
    kStateVectorBrkNative = 0xE4,
    kStateEnterInterrupt = 0xE5,

    // Stack (cycle each). The Emu forms stay in page 1.
    kStatePushDataEmu = 0x38,
    kStatePushPCLEmu = 0x39,
    kStatePushPCHEmu = 0x3A,
    kStatePopDataEmu = 0x3D,
    kStatePopPCLEmu = 0x3E,
    kStatePopPCHEmuInc = 0x40,
    kStatePushData = 0xCD,
    kStatePushData16Lo = 0xCE,
    kStatePushData16Hi = 0xCF,
    kStatePushK = 0xD0,
    kStatePushPCL = 0xD1,
    kStatePushPCH = 0xD2,
    kStatePushRetLo = 0xD3,
    kStatePushRetHi = 0xD4,
    kStatePopData = 0xD5,
    kStatePopData16Lo = 0xD6,
    kStatePopData16Hi = 0xD7,
    kStatePopK = 0xD8,
    kStatePopPCL = 0xD9,
    kStatePopPCH = 0xDA,
    kStatePopPCHInc = 0xDB,
    // JSR abs in emulation mode: the 6502's own push of PC-1, inside page 1.
    kStatePushRetHiEmu = 0xF0,
    kStatePushRetLoEmu = 0xF1,

    // Flags.
    kStateCmp8 = 0x43,
    kStateCpx8 = 0x44,
    kStateCpy8 = 0x45,
    kStateInc8 = 0x46,
    kStateDec8 = 0x48,
    kStateAnd8 = 0x4B,
    kStateOra8 = 0x53,
    kStateEor8 = 0x54,
    kStateAsl8 = 0x55,
    kStateLsr8 = 0x56,
    kStateRol8 = 0x57,
    kStateRor8 = 0x58,
    kStateBitZ8 = 0x59,
    kStateSei = 0x5A,
    kStateCli = 0x5B,
    kStateSec = 0x5C,
    kStateClc = 0x5D,
    kStateSed = 0x5E,
    kStateCld = 0x5F,
    kStateClv = 0x60,
    kStateTrb8 = 0x7F,
    kStateTsb8 = 0x80,
    kStateAdc8 = 0x81,  // skips the Nop after it in binary mode
    kStateSbc8 = 0x82,  // likewise
    kStateBitZ16 = 0xC6,
    kStateTrb16 = 0xC7,
    kStateTsb16 = 0xC8,
    kStateOra16 = 0xBA,
    kStateAnd16 = 0xBB,
    kStateEor16 = 0xBC,
    kStateAdc16 = 0xBD,
    kStateCmp16 = 0xBE,
    kStateSbc16 = 0xBF,
    kStateInc16 = 0xC0,
    kStateDec16 = 0xC1,
    kStateRol16 = 0xC2,
    kStateRor16 = 0xC3,
    kStateAsl16 = 0xC4,
    kStateLsr16 = 0xC5,
    kStateCpx16 = 0xC9,
    kStateCpy16 = 0xCA,
    kStateXba = 0xCB,
    kStateXce = 0xCC,
    kStateSep = 0xDC,  // cycle
    kStateRep = 0xDD,  // cycle

    // Branches: not taken skips the next operation; taken reads at PC while PC moves (cycle).
    kStateBranchIfN = 0x61,
    kStateBranchIfNotN = 0x62,
    kStateBranchIfC = 0x63,
    kStateBranchIfNotC = 0x64,
    kStateBranchIfZ = 0x65,
    kStateBranchIfNotZ = 0x66,
    kStateBranchIfV = 0x67,
    kStateBranchIfNotV = 0x68,
    kStateBranchTaken = 0x7B,
    kStateBranchLong = 0xDE,  // cycle

    // Block moves (cycle).
    kStateBlockMoveDec = 0xE8,
    kStateBlockMoveInc = 0xE9,
};

}  // namespace QVCoProc65816States

struct QVCPUDecoderTables65816 {
    static constexpr uint32 kEntryNMI = 256;
    static constexpr uint32 kEntryIRQ = 257;
    static constexpr uint32 kEntries = 258;
    static constexpr uint32 kTableCount = 10;
    static constexpr uint32 kHeapSize = 20480;

    // Table t: 0 emulation, 1-4 native with M X = 00, 01, 10, 11; 5-9 the same with D's low
    // byte not zero. Offsets count from the start of the heap.
    uint16 mInsnOffsets[kTableCount][kEntries];
    uint8 mInsnHeap[kHeapSize];
    uint32 mInsnHeapLength;
};

// Compiles a table set; made on the stack for one build.
class QVCPUDecoderGenerator65816 {
public:
    void RebuildTables(QVCPUDecoderTables65816& tables, bool breakOnBrk, bool history, bool breakpoints);

    // Appends one opcode's program body (without the start operations) and returns true.
    bool DecodeInsn(uint8 opcode, bool dlNonZero, bool emulation, bool wideA, bool wideIndex);

    // Address sequences; each leaves the effective address in bank:addr.
    void Decode65816AddrDp(bool dl);
    void Decode65816AddrDpX(bool dl, bool emulation);
    void Decode65816AddrDpY(bool dl, bool emulation);
    void Decode65816AddrDpInd(bool dl, bool emulation);
    void Decode65816AddrDpIndX(bool dl, bool emulation);
    void Decode65816AddrDpIndY(bool dl, bool emulation, bool forceFixup);
    void Decode65816AddrDpLongInd(bool dl);
    void Decode65816AddrDpLongIndY(bool dl);
    void Decode65816AddrStackRel();
    void Decode65816AddrStackRelInd();
    void Decode65816AddrAbs();
    void Decode65816AddrAbsX(bool forceFixup);
    void Decode65816AddrAbsY(bool forceFixup);
    void Decode65816AddrAbsLong();
    void Decode65816AddrAbsLongX();

private:
    void Emit(uint8 op);
    template<class... T>
    void Emit(uint8 first, T... rest) {
        Emit(first);
        (Emit((uint8)rest), ...);
    }
    void DecodeInterruptEntry(bool emulation, bool nmi);

    uint8* mpDst = nullptr;
    uint8* mpEnd = nullptr;
    bool mbBreakOnBrk = false;
};

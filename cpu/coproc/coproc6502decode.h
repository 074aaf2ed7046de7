// Decode tables of the 6502-family co-processor: one micro-operation program per opcode of the
// NMOS 6502 (undocumented opcodes included) or the 65C02, plus the NMI and IRQ entry programs.
// The programs fix the cycle count and the order of every bus access of each instruction; the
// switches (history, breakpoints, CPU type, trace mode) are compiled in, so the interpreter
// tests none of them per instruction.
#pragma once

#include <base/types.h>

struct QVCPUDecoderTables6502 {
    static constexpr uint32 kEntryNMI = 256;
    static constexpr uint32 kEntryIRQ = 257;
    static constexpr uint32 kHeapSize = 0x5000;

    uint16 mInsnOffsets[258];  // from the start of the heap
    uint8 mInsnHeap[kHeapSize];
    uint32 mInsnHeapLength;

    const uint8* GetProgram(uint32 entry) const { return mInsnHeap + mInsnOffsets[entry]; }
};

// Compiles a table set; made on the stack for one build.
class QVCPUDecoderGenerator6502 {
public:
    void RebuildTables(QVCPUDecoderTables6502& tables, bool breakOnBrk, bool history, bool breakpoints,
                       bool is65C02, bool traceMode);

    // Each appends one opcode's body and returns true, or appends nothing and returns false
    // when its instruction set has no such opcode.
    bool DecodeInsn6502(uint8 opcode);
    bool DecodeInsn6502Ill(uint8 opcode);
    bool DecodeInsn65C02(uint8 opcode);

    // Address fetches of read and read-modify-write instructions, per addressing mode.
    void DecodeReadZp();
    void DecodeReadZpX();
    void DecodeReadZpY();
    void DecodeReadAbs();
    void DecodeReadAbsX();
    void DecodeReadAbsY();
    void DecodeReadIndX();
    void DecodeReadIndY();
    void DecodeReadInd();

private:
    void Emit(uint8 op) { *mpDst++ = op; }
    template<class... T>
    void Emit(uint8 first, T... rest) {
        Emit(first);
        Emit((uint8)rest...);
    }
    void EmitHistoryEA();
    void DecodeRmwAddress(uint8 mode);
    void DecodeInterruptEntry(bool nmi);

    uint8* mpDst = nullptr;
    bool mbBreakOnBrk = false;
    bool mbHistory = false;
    bool mbDecoding65C02 = false;
};

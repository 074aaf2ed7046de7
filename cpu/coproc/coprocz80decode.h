// Decode tables of the Z80 co-processor: one micro-operation program per opcode of the base
// page and of the CB, ED, DD/FD and DD/FD-CB pages, plus the entry programs of the maskable and
// the non-maskable interrupt. The programs fix every instruction's T-states and the order of its
// memory and I/O accesses; history and breakpoints are compiled in, so the interpreter tests
// neither per instruction.
#pragma once

#include <base/types.h>

struct QVCPUDecoderTablesZ80 {
    static constexpr uint32 kPageCB = 256;
    static constexpr uint32 kPageED = 512;
    static constexpr uint32 kPageDDFD = 768;
    static constexpr uint32 kPageIndexCB = 1024;  // by the fourth byte of DD CB d op / FD CB d op
    static constexpr uint32 kEntryIrq = 1280;
    static constexpr uint32 kEntryNmi = 1281;
    static constexpr uint32 kHeapSize = 20480;

    uint16 mInsnOffsets[1282];  // from the start of the heap
    uint8 mInsnHeap[kHeapSize];
    uint32 mInsnHeapLength;

    const uint8* GetProgram(uint32 entry) const { return mInsnHeap + mInsnOffsets[entry]; }
};

// Compiles a table set; made on the stack for one build.
class QVCPUDecoderGeneratorZ80 {
public:
    using Decoder = bool (QVCPUDecoderGeneratorZ80::*)(uint8 opcode);

    void RebuildTables(QVCPUDecoderTablesZ80& tables, bool breakOnBrk, bool history, bool breakpoints);

    // Each appends one opcode's body and returns true, or appends nothing and returns false when
    // the page does not define the opcode. The DD/FD page answers false for every opcode the
    // prefix leaves alone; those run as on the base page after the prefix's 4 T-states.
    bool DecodeInsn(uint8 opcode);
    template<bool Indexed>
    bool DecodeInsnCB(uint8 opcode);
    bool DecodeInsnED(uint8 opcode);
    bool DecodeInsnDDFD(uint8 opcode);

    // Register operands: code op & 7 (0 B, 1 C, 2 D, 3 E, 4 H, 5 L, 6 memory, 7 A), and the pair
    // in opcode bits 4-5 (BC, DE, HL, SP).
    void DecodeArgToData(uint8 op, bool indexed);
    void DecodeDataToArg(uint8 op, bool indexed);
    void DecodeArgToData16(uint8 op);
    void DecodeArgToAddr16(uint8 op);
    void DecodeDataToArg16(uint8 op);

    void DecodeInsns(QVCPUDecoderTablesZ80& tables, uint16 offsets[256], Decoder decoder, bool history,
                     bool breakpoints);

private:
    void Emit(uint8 op);
    template<class... T>
    void Emit(uint8 first, T... rest) {
        Emit(first);
        Emit((uint8)rest...);
    }
    void EmitEnd();
    void DecodeIndexHalfToData(uint8 op);
    void DecodeDataToIndexHalf(uint8 op);

    QVCPUDecoderTablesZ80* mpTables = nullptr;
    uint8* mpDst = nullptr;
    bool mbBreakOnBrk = false;
    bool mbBreakpoints = false;
};

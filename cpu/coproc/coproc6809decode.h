// Decode tables of the 6809 co-processor: one micro-operation program per opcode of the base
// page and of the $10 and $11 pages, one per indexed-addressing postbyte form, and the entry
// programs of IRQ, FIRQ and NMI. The programs fix the cycle count of every instruction; the
// history and breakpoint switches are compiled in, so the interpreter tests neither of them.
#pragma once

#include <base/types.h>

struct QVCPUDecoderTables6809 {
    static constexpr uint32 kPage10 = 256;
    static constexpr uint32 kPage11 = 512;
    static constexpr uint32 kIndexed = 768;   // + postbyte bits 0-4, postbyte bit 7 set
    static constexpr uint32 kIndexed5 = 800;  // postbyte bit 7 clear: 5-bit offset
    static constexpr uint32 kHeapSize = 8192;

    enum : uint32 { kEntryIrq, kEntryIrqCwai, kEntryFirq, kEntryFirqCwai, kEntryNmi, kEntryNmiCwai };

    uint16 mInsnOffsets[801];  // from the start of the heap
    uint8 mInsnHeap[kHeapSize];
    uint16 mIrqOffsets[6];      // by the kEntry… constants
    uint32 mInsnHeapLength;     // bytes of the heap in use

    const uint8* GetProgram(uint32 entry) const { return mInsnHeap + mInsnOffsets[entry]; }
    const uint8* GetIrqProgram(uint32 entry) const { return mInsnHeap + mIrqOffsets[entry]; }
};

// Compiles a table set; made on the stack for one build.
class QVCPUDecoderGenerator6809 {
public:
    using Decoder = bool (QVCPUDecoderGenerator6809::*)(uint8 opcode);

    // breakOnBrk is kept and changes nothing; history starts every base-page program with
    // AddHistory; breakpoints ends every program with StartInsnCheckBreak instead of StartInsn.
    void RebuildTables(QVCPUDecoderTables6809& tables, bool breakOnBrk, bool history, bool breakpoints);

    // Each appends one opcode's body and returns true, or appends nothing and returns false for
    // an opcode its page does not define.
    bool DecodeInsn(uint8 opcode);
    bool DecodeInsn10(uint8 opcode);
    bool DecodeInsn11(uint8 opcode);

    // Address-mode prefixes; the suffix counts their cycles (p: plus the postbyte's).
    void DecodeAddrDirect_2();
    void DecodeAddrExtended_3();
    void DecodeAddrIndexed_2p();

    // One 256-entry dispatch table: offset, AddHistory when asked, body or Jam, end byte.
    void DecodeInsns(QVCPUDecoderTables6809& tables, uint16 offsets[256], Decoder decoder, bool history,
                     bool breakpoints);

private:
    static constexpr uint8 kFlagBreakOnBrk = 0x01;

    void Emit(uint8 op);
    template<class... T>
    void Emit(uint8 first, T... rest) {
        Emit(first);
        Emit((uint8)rest...);
    }
    void EmitEnd(bool breakpoints);
    void DecodeAddrMode(uint32 mode);
    void DecodeRead8(uint32 mode);
    void DecodeRead16(uint32 mode);
    bool DecodeReadModifyWrite(uint8 opcode);
    bool DecodeAccumulator(uint8 opcode);

    uint8 mFlags = 0;
    uint8* mpDst = nullptr;
    uint8* mpEnd = nullptr;
};

// One record of the instruction history: the registers and operand bytes of an executed
// instruction, written at its opcode fetch while history is on. The debugger's history view, the
// tracer and the profiler read these; the co-processor cores of peripherals write the same
// record, so its 32-byte little-endian layout is fixed.
#pragma once

#include <base/types.h>

#include <cstddef>

struct QVCPUHistoryEntry {
    // Bits of mFlags.
    static constexpr uint8 kFlagIRQ = 0x01;  // an IRQ was taken just before this instruction
    static constexpr uint8 kFlagNMI = 0x02;  // an NMI was taken; with kFlagIRQ: substituted by a hook
    static constexpr uint8 kFlagEmulation = 0x04;  // always set on the 6502 and 65C02
    static constexpr uint32 kSubCycleShift = 3;    // bits 3-7: sub-cycle of a fast 65C816 fetch

    static constexpr uint32 kNoEffectiveAddress = 0xFFFFFFFF;

    uint32 mCycle;
    uint32 mUnhaltedCycle;
    uint32 mEA;  // effective address (65C816: bank * 65536 + address)
    uint8 mA;
    uint8 mX;
    uint8 mY;
    uint8 mS;
    uint16 mPC;  // address of the opcode
    uint8 mP;
    uint8 mFlags;
    uint8 mOpcode[4];  // the opcode and the bytes after it (6502 and 65C02: two of them)
    union {
        uint32 mGlobalPCBase;  // 6502 and 65C02: extended-address offset of the opcode's page
        uint8 mExt[4];         // 65C816: AH, XH, YH, SH
    };
    uint8 mB;  // 65C816 data bank; 0 otherwise
    uint8 mK;  // 65C816 program bank; 0 otherwise
    uint16 mD;
};

static_assert(sizeof(QVCPUHistoryEntry) == 32);
static_assert(offsetof(QVCPUHistoryEntry, mEA) == 8 && offsetof(QVCPUHistoryEntry, mPC) == 16 &&
              offsetof(QVCPUHistoryEntry, mFlags) == 19 && offsetof(QVCPUHistoryEntry, mOpcode) == 20 &&
              offsetof(QVCPUHistoryEntry, mGlobalPCBase) == 24 && offsetof(QVCPUHistoryEntry, mK) == 29 &&
              offsetof(QVCPUHistoryEntry, mD) == 30);

// The line assembler's constant tables: each mnemonic's opcodes in the order they are tried,
// and the command names (mnemonics and pseudo-instructions).
#pragma once

#include <base/types.h>

#include <cstddef>

// Addressing modes; the numbers are bit positions in an operand's candidate set.
enum QVAsmMode : uint8 {
    kQVAsmImplied = 0,
    kQVAsmImmediate = 1,
    kQVAsmSignature = 2,
    kQVAsmDP = 3,
    kQVAsmDPX = 4,
    kQVAsmDPY = 5,
    kQVAsmDPInd = 6,
    kQVAsmAbs = 7,
    kQVAsmAbsX = 8,
    kQVAsmAbsY = 9,
    kQVAsmAbsInd = 10,
    kQVAsmAbsIndX = 11,
    kQVAsmDPIndX = 12,
    kQVAsmDPIndY = 13,
    kQVAsmRelative = 14,
    kQVAsmLong = 15,
    kQVAsmLongX = 16,
    kQVAsmDPLongInd = 17,
    kQVAsmDPLongIndY = 18,
    kQVAsmStackRel = 19,
    kQVAsmStackRelIndY = 20,
    kQVAsmRelLong = 21,
    kQVAsmAbsLongInd = 22,
    kQVAsmBlockMove = 23,
    kQVAsmModeEnd = 0x80,
};

struct QVAsmOpcodeEntry {
    uint8 mOpcode;
    uint8 mMode;
};

struct QVAsmCommandEntry {
    const char* mpName;
    const QVAsmOpcodeEntry* mpOpcodes;  // null for a pseudo-instruction
    uint8 mPseudo;                      // 0 for a real instruction
};

// Pseudo-instruction numbers.
enum : uint8 {
    kQVAsmRepeatFirst = 1,   // REQ..RVS
    kQVAsmSkipFirst = 9,     // SEQ..SVS
    kQVAsmJumpFirst = 17,    // JEQ..JVS
    kQVAsmADD = 25,
    kQVAsmSUB = 26,
    kQVAsmPHR = 27,
    kQVAsmPLR = 28,
    kQVAsmINW = 29,  // INW INL IND
    kQVAsmDEW = 32,  // DEW DEL DED
    kQVAsmLastStackable = 34,
    kQVAsmADB = 36,  // ADB SBB ADW SBW
    kQVAsmMVA = 40,  // MVA MVX MVY
    kQVAsmMWA = 43,  // MWA MWX MWY
    kQVAsmCPB = 46,  // CPB CPW CPL CPD
    kQVAsmORG = 50,
    kQVAsmLONGA = 51,
    kQVAsmLONGI = 52,
};

extern const QVAsmCommandEntry kQVAsmCommands[];
extern const size_t kQVAsmCommandCount;

// Condition order EQ NE PL MI CC CS VC VS: the branch tables and the branch opcodes.
extern const QVAsmOpcodeEntry* const kQVAsmBranchOpcodes[8];
extern const uint8 kQVAsmBranchBytes[8];

// Tables the pseudo-instructions expand into.
extern const QVAsmOpcodeEntry kQVAsmOpcodes_LDA[], kQVAsmOpcodes_STA[], kQVAsmOpcodes_LDX[], kQVAsmOpcodes_STX[],
    kQVAsmOpcodes_LDY[], kQVAsmOpcodes_STY[], kQVAsmOpcodes_ADC[], kQVAsmOpcodes_SBC[], kQVAsmOpcodes_CMP[],
    kQVAsmOpcodes_INC[], kQVAsmOpcodes_DEC[], kQVAsmOpcodes_JMP[], kQVAsmOpcodes_BNE[];

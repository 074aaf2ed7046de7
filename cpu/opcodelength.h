// Instruction tables of the 6502 family: for each of seven table indexes an opcode table of
// {addressing mode, mnemonic} pairs and the instruction length of every addressing mode. The
// disassembler formats with them; code walks (cartridge autodetection, the history views) take
// instruction lengths from them.
//
// Table indexes: 0 6502 (undocumented opcodes included), 1 65C02 (with the bit instructions),
// 2 65C816 in emulation mode, 3-6 65C816 native with P.M P.X = 00, 01, 10, 11 (16-bit A and
// index, 16-bit A, 16-bit index, 8-bit both).
#pragma once

#include <base/types.h>
#include <cpu/cpu.h>

// Addressing modes. The accumulator- and index-width immediates grow by a byte with a 16-bit
// register.
enum QVDisasmAddrMode : uint8 {
    kQVDisasmMode_Undefined = 0,     // 65C02 undefined opcodes: one byte, no operand
    kQVDisasmMode_Implied = 1,       // implied or accumulator
    kQVDisasmMode_Relative = 2,
    kQVDisasmMode_RelativeLong = 3,  // BRL, PER
    kQVDisasmMode_Imm8 = 4,
    kQVDisasmMode_ImmA = 5,          // accumulator width
    kQVDisasmMode_ImmX = 6,          // index width
    kQVDisasmMode_Imm16 = 7,
    kQVDisasmMode_Signature = 8,     // COP, WDM
    kQVDisasmMode_Dp = 9,
    kQVDisasmMode_DpX = 10,
    kQVDisasmMode_DpY = 11,
    kQVDisasmMode_Abs = 12,
    kQVDisasmMode_AbsX = 13,
    kQVDisasmMode_AbsY = 14,
    kQVDisasmMode_AbsInd = 15,       // (abs)
    kQVDisasmMode_AbsIndLong = 16,   // [abs]
    kQVDisasmMode_DpIndX = 17,       // (dp,X)
    kQVDisasmMode_DpIndY = 18,       // (dp),Y
    kQVDisasmMode_DpInd = 19,        // (dp)
    kQVDisasmMode_AbsIndX = 20,      // (abs,X)
    kQVDisasmMode_DpBit = 21,        // RMB, SMB
    kQVDisasmMode_DpBitRelative = 22,  // BBR, BBS
    kQVDisasmMode_Long = 23,
    kQVDisasmMode_LongX = 24,
    kQVDisasmMode_StackRel = 25,     // sr,S
    kQVDisasmMode_StackRelIndY = 26,  // (sr,S),Y
    kQVDisasmMode_DpIndLong = 27,    // [dp]
    kQVDisasmMode_DpIndLongY = 28,   // [dp],Y
    kQVDisasmMode_BlockMove = 29,
    kQVDisasmModeCount = 30
};

// Mnemonics in table order.
enum QVDisasmMnemonic : uint8 {
    kQVMn_ADC, kQVMn_ANC, kQVMn_AND, kQVMn_ANE, kQVMn_ARR, kQVMn_ASL, kQVMn_ASR, kQVMn_BCC, kQVMn_BCS,
    kQVMn_BEQ, kQVMn_BIT, kQVMn_BMI, kQVMn_BNE, kQVMn_BPL, kQVMn_BRK, kQVMn_BVC, kQVMn_BVS, kQVMn_CLC,
    kQVMn_CLD, kQVMn_CLI, kQVMn_CLV, kQVMn_CMP, kQVMn_CPX, kQVMn_CPY, kQVMn_DCP, kQVMn_DEC, kQVMn_DEX,
    kQVMn_DEY, kQVMn_EOR, kQVMn_INC, kQVMn_INX, kQVMn_INY, kQVMn_ISB, kQVMn_JMP, kQVMn_JSR, kQVMn_KIL,
    kQVMn_LAS, kQVMn_LAX, kQVMn_LDA, kQVMn_LDX, kQVMn_LDY, kQVMn_LSR, kQVMn_LXA, kQVMn_NOP, kQVMn_ORA,
    kQVMn_PHA, kQVMn_PHP, kQVMn_PLA, kQVMn_PLP, kQVMn_RLA, kQVMn_ROL, kQVMn_ROR, kQVMn_RRA, kQVMn_RTI,
    kQVMn_RTS, kQVMn_SAX, kQVMn_SBC, kQVMn_SBX, kQVMn_SEC, kQVMn_SED, kQVMn_SEI, kQVMn_SHA, kQVMn_SHS,
    kQVMn_SHX, kQVMn_SHY, kQVMn_SLO, kQVMn_SRE, kQVMn_STA, kQVMn_STX, kQVMn_STY, kQVMn_TAX, kQVMn_TAY,
    kQVMn_TSX, kQVMn_TXA, kQVMn_TXS, kQVMn_TYA, kQVMn_BRA, kQVMn_TSB, kQVMn_RMB, kQVMn_BBR, kQVMn_TRB,
    kQVMn_STZ, kQVMn_SMB, kQVMn_BBS, kQVMn_WAI, kQVMn_STP, kQVMn_PLX, kQVMn_PLY, kQVMn_PHX, kQVMn_PHY,
    kQVMn_BRL, kQVMn_COP, kQVMn_JML, kQVMn_JSL, kQVMn_MVN, kQVMn_MVP, kQVMn_PEA, kQVMn_PEI, kQVMn_PER,
    kQVMn_PHB, kQVMn_PHD, kQVMn_PHK, kQVMn_PLB, kQVMn_PLD, kQVMn_REP, kQVMn_RTL, kQVMn_SEP, kQVMn_TCD,
    kQVMn_TCS, kQVMn_TDC, kQVMn_TSC, kQVMn_TXY, kQVMn_TYX, kQVMn_XBA, kQVMn_XCE, kQVMn_WDM,
    kQVMnemonicCount
};

struct QVOpcodeInfo {
    uint8 mMode;      // QVDisasmAddrMode
    uint8 mMnemonic;  // QVDisasmMnemonic
};

inline constexpr uint32 kQVOpcodeTableCount = 7;

// The table index of a disassembly mode with the given P and emulation flag; any mode but the
// 65C02 and the 65C816 takes the 6502's table.
uint32 QVGetOpcodeTableIndex(QVDebugDisasmMode mode, uint8 p, bool emulation);

// The 256 entries of a table index (0-6).
const QVOpcodeInfo* QVGetOpcodeTable(uint32 tableIndex);
// Instruction length of each addressing mode with a table index's register widths.
const uint8* QVGetOpcodeModeLengths(uint32 tableIndex);
// Upper-case name of a mnemonic.
const char* QVGetMnemonicName(uint32 mnemonic);

// Bytes of the instruction with the opcode, operand included; never 0 (the 6502's halts are one
// byte). On the 65C816 the status register's M and X bits decide the size of immediate operands
// outside emulation mode.
uint32 QVGetOpcodeLength(uint8 opcode, uint8 p, bool emulation, QVDebugDisasmMode mode);
uint32 QVGetOpcodeLengthForTable(uint8 opcode, uint32 tableIndex);

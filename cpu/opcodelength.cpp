/*
 * Gives the length in bytes of an instruction, and its mnemonic and addressing mode, for the 6502,
 * the 65C02 and the 65C816. A lookup goes in two steps: the CPU mode, P and the emulation flag
 * become a table index, then the opcode's entry in that index's opcode table yields an addressing
 * mode, which picks a length from the index's row of mode lengths. The 65C816 has one opcode table
 * but several length rows, since its immediates grow with the register widths. All tables are
 * constant data, so the functions keep no state and can be called in any order, and the pointers
 * they return stay valid for the whole run.
 */
#include <cpu/opcodelength.h>

namespace opcodelength_tables {

// Short aliases that keep each table row on one line. They equal the kQVDisasmMode_ constants, so
// a mode stored in an opcode entry can directly index a row of kModeLengths. The enum is unscoped,
// so the names land in opcodelength_tables rather than in the global namespace.
enum : uint8 {
    // U occurs in the 65C02 table only, paired with NOP. The 6502's undocumented opcodes have real
    // modes instead, because many of them take operands.
    U = kQVDisasmMode_Undefined, IMP = kQVDisasmMode_Implied, REL = kQVDisasmMode_Relative,
    // IM8, IMA and IMX are kept apart although all are immediates: IMA follows the accumulator
    // width and IMX the index width on a native 65C816, while IM8 keeps its length. REP and SEP
    // must therefore be IM8: as IMA they would seem to grow by a byte when M is clear.
    RLL = kQVDisasmMode_RelativeLong, IM8 = kQVDisasmMode_Imm8, IMA = kQVDisasmMode_ImmA,
    // SIG marks the signature byte of COP and WDM. BRK is listed as IMP in all three tables, so
    // its length does not count the byte that follows it.
    IMX = kQVDisasmMode_ImmX, SIG = kQVDisasmMode_Signature, ZP = kQVDisasmMode_Dp, ZPX = kQVDisasmMode_DpX,
    // A mode describes the form of the operand bytes, not what the instruction does with them: ABS
    // also serves PEA, and IZP also serves PEI, in the 65C816 table.
    ZPY = kQVDisasmMode_DpY, ABS = kQVDisasmMode_Abs, ABX = kQVDisasmMode_AbsX, ABY = kQVDisasmMode_AbsY,
    IND = kQVDisasmMode_AbsInd, INL = kQVDisasmMode_AbsIndLong, IZX = kQVDisasmMode_DpIndX,
    // ZPB (RMB, SMB) and ZBR (BBR, BBS) occur in the 65C02 table only; the 65C816 uses those
    // opcode columns for its long modes. ZBR has two operand bytes, a direct-page address and a
    // branch offset.
    IZY = kQVDisasmMode_DpIndY, IZP = kQVDisasmMode_DpInd, IAX = kQVDisasmMode_AbsIndX, ZPB = kQVDisasmMode_DpBit,
    ZBR = kQVDisasmMode_DpBitRelative, LNG = kQVDisasmMode_Long, LNX = kQVDisasmMode_LongX,
    // BLK covers MVP and MVN, whose two operand bytes are bank numbers.
    SR = kQVDisasmMode_StackRel, SRY = kQVDisasmMode_StackRelIndY, ILD = kQVDisasmMode_DpIndLong,
    ILY = kQVDisasmMode_DpIndLongY, BLK = kQVDisasmMode_BlockMove,
};

// Builds one table entry: O(IMA, LDA) becomes {IMA, kQVMn_LDA}, so a misspelt mnemonic does not
// compile. The opcode itself is not written anywhere; it is the entry's position. With eight
// entries to a line and two lines to a high nibble, LDA immediate, second on the second line of
// row A0, is $A9. Inserting or dropping an entry shifts every opcode after it.
#define O(mode, name) {mode, kQVMn_##name}

// NMOS 6502 with its undocumented opcodes; the halts are one byte.
constexpr QVOpcodeInfo k6502[256] = {
    O(IMP, BRK), O(IZX, ORA), O(IMP, KIL), O(IZX, SLO), O(ZP, NOP),  O(ZP, ORA),  O(ZP, ASL),  O(ZP, SLO),   // 00
    O(IMP, PHP), O(IMA, ORA), O(IMP, ASL), O(IM8, ANC), O(ABS, NOP), O(ABS, ORA), O(ABS, ASL), O(ABS, SLO),
    O(REL, BPL), O(IZY, ORA), O(IMP, KIL), O(IZY, SLO), O(ZPX, NOP), O(ZPX, ORA), O(ZPX, ASL), O(ZPX, SLO),  // 10
    O(IMP, CLC), O(ABY, ORA), O(IMP, NOP), O(ABY, SLO), O(ABX, NOP), O(ABX, ORA), O(ABX, ASL), O(ABX, SLO),
    O(ABS, JSR), O(IZX, AND), O(IMP, KIL), O(IZX, RLA), O(ZP, BIT),  O(ZP, AND),  O(ZP, ROL),  O(ZP, RLA),   // 20
    O(IMP, PLP), O(IMA, AND), O(IMP, ROL), O(IM8, ANC), O(ABS, BIT), O(ABS, AND), O(ABS, ROL), O(ABS, RLA),
    O(REL, BMI), O(IZY, AND), O(IMP, KIL), O(IZY, RLA), O(ZPX, NOP), O(ZPX, AND), O(ZPX, ROL), O(ZPX, RLA),  // 30
    O(IMP, SEC), O(ABY, AND), O(IMP, NOP), O(ABY, RLA), O(ABX, NOP), O(ABX, AND), O(ABX, ROL), O(ABX, RLA),
    O(IMP, RTI), O(IZX, EOR), O(IMP, KIL), O(IZX, SRE), O(ZP, NOP),  O(ZP, EOR),  O(ZP, LSR),  O(ZP, SRE),   // 40
    O(IMP, PHA), O(IMA, EOR), O(IMP, LSR), O(IM8, ASR), O(ABS, JMP), O(ABS, EOR), O(ABS, LSR), O(ABS, SRE),
    O(REL, BVC), O(IZY, EOR), O(IMP, KIL), O(IZY, SRE), O(ZPX, NOP), O(ZPX, EOR), O(ZPX, LSR), O(ZPX, SRE),  // 50
    O(IMP, CLI), O(ABY, EOR), O(IMP, NOP), O(ABY, SRE), O(ABX, NOP), O(ABX, EOR), O(ABX, LSR), O(ABX, SRE),
    O(IMP, RTS), O(IZX, ADC), O(IMP, KIL), O(IZX, RRA), O(ZP, NOP),  O(ZP, ADC),  O(ZP, ROR),  O(ZP, RRA),   // 60
    O(IMP, PLA), O(IMA, ADC), O(IMP, ROR), O(IM8, ARR), O(IND, JMP), O(ABS, ADC), O(ABS, ROR), O(ABS, RRA),
    O(REL, BVS), O(IZY, ADC), O(IMP, KIL), O(IZY, RRA), O(ZPX, NOP), O(ZPX, ADC), O(ZPX, ROR), O(ZPX, RRA),  // 70
    O(IMP, SEI), O(ABY, ADC), O(IMP, NOP), O(ABY, RRA), O(ABX, NOP), O(ABX, ADC), O(ABX, ROR), O(ABX, RRA),
    O(IM8, NOP), O(IZX, STA), O(IM8, NOP), O(IZX, SAX), O(ZP, STY),  O(ZP, STA),  O(ZP, STX),  O(ZP, SAX),   // 80
    O(IMP, DEY), O(IM8, NOP), O(IMP, TXA), O(IM8, ANE), O(ABS, STY), O(ABS, STA), O(ABS, STX), O(ABS, SAX),
    O(REL, BCC), O(IZY, STA), O(IMP, KIL), O(IZY, SHA), O(ZPX, STY), O(ZPX, STA), O(ZPY, STX), O(ZPY, SAX),  // 90
    O(IMP, TYA), O(ABY, STA), O(IMP, TXS), O(ABY, SHS), O(ABX, SHY), O(ABX, STA), O(ABY, SHX), O(ABY, SHA),
    O(IMX, LDY), O(IZX, LDA), O(IMX, LDX), O(IZX, LAX), O(ZP, LDY),  O(ZP, LDA),  O(ZP, LDX),  O(ZP, LAX),   // A0
    O(IMP, TAY), O(IMA, LDA), O(IMP, TAX), O(IM8, LXA), O(ABS, LDY), O(ABS, LDA), O(ABS, LDX), O(ABS, LAX),
    O(REL, BCS), O(IZY, LDA), O(IMP, KIL), O(IZY, LAX), O(ZPX, LDY), O(ZPX, LDA), O(ZPY, LDX), O(ZPY, LAX),  // B0
    O(IMP, CLV), O(ABY, LDA), O(IMP, TSX), O(ABY, LAS), O(ABX, LDY), O(ABX, LDA), O(ABY, LDX), O(ABY, LAX),
    O(IMX, CPY), O(IZX, CMP), O(IM8, NOP), O(IZX, DCP), O(ZP, CPY),  O(ZP, CMP),  O(ZP, DEC),  O(ZP, DCP),   // C0
    O(IMP, INY), O(IMA, CMP), O(IMP, DEX), O(IM8, SBX), O(ABS, CPY), O(ABS, CMP), O(ABS, DEC), O(ABS, DCP),
    O(REL, BNE), O(IZY, CMP), O(IMP, KIL), O(IZY, DCP), O(ZPX, NOP), O(ZPX, CMP), O(ZPX, DEC), O(ZPX, DCP),  // D0
    O(IMP, CLD), O(ABY, CMP), O(IMP, NOP), O(ABY, DCP), O(ABX, NOP), O(ABX, CMP), O(ABX, DEC), O(ABX, DCP),
    O(IMX, CPX), O(IZX, SBC), O(IM8, NOP), O(IZX, ISB), O(ZP, CPX),  O(ZP, SBC),  O(ZP, INC),  O(ZP, ISB),   // E0
    O(IMP, INX), O(IMA, SBC), O(IMP, NOP), O(IMA, SBC), O(ABS, CPX), O(ABS, SBC), O(ABS, INC), O(ABS, ISB),
    O(REL, BEQ), O(IZY, SBC), O(IMP, KIL), O(IZY, ISB), O(ZPX, NOP), O(ZPX, SBC), O(ZPX, INC), O(ZPX, ISB),  // F0
    O(IMP, SED), O(ABY, SBC), O(IMP, NOP), O(ABY, ISB), O(ABX, NOP), O(ABX, SBC), O(ABX, INC), O(ABX, ISB),
};

// WDC 65C02 with the bit instructions. The undefined opcodes of columns 3 and B are one-byte
// NOPs; column 2's undefined ones read an immediate byte and $D4 a direct page,X operand, as
// the core executes them.
constexpr QVOpcodeInfo k65C02[256] = {
    O(IMP, BRK), O(IZX, ORA), O(IM8, NOP), O(U, NOP),   O(ZP, TSB),  O(ZP, ORA),  O(ZP, ASL),  O(ZPB, RMB),  // 00
    O(IMP, PHP), O(IMA, ORA), O(IMP, ASL), O(U, NOP),   O(ABS, TSB), O(ABS, ORA), O(ABS, ASL), O(ZBR, BBR),
    O(REL, BPL), O(IZY, ORA), O(IZP, ORA), O(U, NOP),   O(ZP, TRB),  O(ZPX, ORA), O(ZPX, ASL), O(ZPB, RMB),  // 10
    O(IMP, CLC), O(ABY, ORA), O(IMP, INC), O(U, NOP),   O(ABS, TRB), O(ABX, ORA), O(ABX, ASL), O(ZBR, BBR),
    O(ABS, JSR), O(IZX, AND), O(IM8, NOP), O(U, NOP),   O(ZP, BIT),  O(ZP, AND),  O(ZP, ROL),  O(ZPB, RMB),  // 20
    O(IMP, PLP), O(IMA, AND), O(IMP, ROL), O(U, NOP),   O(ABS, BIT), O(ABS, AND), O(ABS, ROL), O(ZBR, BBR),
    O(REL, BMI), O(IZY, AND), O(IZP, AND), O(U, NOP),   O(ZPX, BIT), O(ZPX, AND), O(ZPX, ROL), O(ZPB, RMB),  // 30
    O(IMP, SEC), O(ABY, AND), O(IMP, DEC), O(U, NOP),   O(ABX, BIT), O(ABX, AND), O(ABX, ROL), O(ZBR, BBR),
    O(IMP, RTI), O(IZX, EOR), O(IM8, NOP), O(U, NOP),   O(ZP, NOP),  O(ZP, EOR),  O(ZP, LSR),  O(ZPB, RMB),  // 40
    O(IMP, PHA), O(IMA, EOR), O(IMP, LSR), O(U, NOP),   O(ABS, JMP), O(ABS, EOR), O(ABS, LSR), O(ZBR, BBR),
    O(REL, BVC), O(IZY, EOR), O(IZP, EOR), O(U, NOP),   O(ZPX, NOP), O(ZPX, EOR), O(ZPX, LSR), O(ZPB, RMB),  // 50
    O(IMP, CLI), O(ABY, EOR), O(IMP, PHY), O(U, NOP),   O(ABX, NOP), O(ABX, EOR), O(ABX, LSR), O(ZBR, BBR),
    O(IMP, RTS), O(IZX, ADC), O(IM8, NOP), O(U, NOP),   O(ZP, STZ),  O(ZP, ADC),  O(ZP, ROR),  O(ZPB, RMB),  // 60
    O(IMP, PLA), O(IMA, ADC), O(IMP, ROR), O(U, NOP),   O(IND, JMP), O(ABS, ADC), O(ABS, ROR), O(ZBR, BBR),
    O(REL, BVS), O(IZY, ADC), O(IZP, ADC), O(U, NOP),   O(ZPX, STZ), O(ZPX, ADC), O(ZPX, ROR), O(ZPB, RMB),  // 70
    O(IMP, SEI), O(ABY, ADC), O(IMP, PLY), O(U, NOP),   O(IAX, JMP), O(ABX, ADC), O(ABX, ROR), O(ZBR, BBR),
    O(REL, BRA), O(IZX, STA), O(IM8, NOP), O(U, NOP),   O(ZP, STY),  O(ZP, STA),  O(ZP, STX),  O(ZPB, SMB),  // 80
    O(IMP, DEY), O(IMA, BIT), O(IMP, TXA), O(U, NOP),   O(ABS, STY), O(ABS, STA), O(ABS, STX), O(ZBR, BBS),
    O(REL, BCC), O(IZY, STA), O(IZP, STA), O(U, NOP),   O(ZPX, STY), O(ZPX, STA), O(ZPY, STX), O(ZPB, SMB),  // 90
    O(IMP, TYA), O(ABY, STA), O(IMP, TXS), O(U, NOP),   O(ABS, STZ), O(ABX, STA), O(ABX, STZ), O(ZBR, BBS),
    O(IMX, LDY), O(IZX, LDA), O(IMX, LDX), O(U, NOP),   O(ZP, LDY),  O(ZP, LDA),  O(ZP, LDX),  O(ZPB, SMB),  // A0
    O(IMP, TAY), O(IMA, LDA), O(IMP, TAX), O(U, NOP),   O(ABS, LDY), O(ABS, LDA), O(ABS, LDX), O(ZBR, BBS),
    O(REL, BCS), O(IZY, LDA), O(IZP, LDA), O(U, NOP),   O(ZPX, LDY), O(ZPX, LDA), O(ZPY, LDX), O(ZPB, SMB),  // B0
    O(IMP, CLV), O(ABY, LDA), O(IMP, TSX), O(U, NOP),   O(ABX, LDY), O(ABX, LDA), O(ABY, LDX), O(ZBR, BBS),
    O(IMX, CPY), O(IZX, CMP), O(IM8, NOP), O(U, NOP),   O(ZP, CPY),  O(ZP, CMP),  O(ZP, DEC),  O(ZPB, SMB),  // C0
    O(IMP, INY), O(IMA, CMP), O(IMP, DEX), O(IMP, WAI), O(ABS, CPY), O(ABS, CMP), O(ABS, DEC), O(ZBR, BBS),
    O(REL, BNE), O(IZY, CMP), O(IZP, CMP), O(U, NOP),   O(ZPX, NOP), O(ZPX, CMP), O(ZPX, DEC), O(ZPB, SMB),  // D0
    O(IMP, CLD), O(ABY, CMP), O(IMP, PHX), O(IMP, STP), O(ABX, NOP), O(ABX, CMP), O(ABX, DEC), O(ZBR, BBS),
    O(IMX, CPX), O(IZX, SBC), O(IM8, NOP), O(U, NOP),   O(ZP, CPX),  O(ZP, SBC),  O(ZP, INC),  O(ZPB, SMB),  // E0
    O(IMP, INX), O(IMA, SBC), O(IMP, NOP), O(U, NOP),   O(ABS, CPX), O(ABS, SBC), O(ABS, INC), O(ZBR, BBS),
    O(REL, BEQ), O(IZY, SBC), O(IZP, SBC), O(U, NOP),   O(ZPX, NOP), O(ZPX, SBC), O(ZPX, INC), O(ZPB, SMB),  // F0
    O(IMP, SED), O(ABY, SBC), O(IMP, PLX), O(U, NOP),   O(ABX, NOP), O(ABX, SBC), O(ABX, INC), O(ZBR, BBS),
};

// 65C816; WDM reads its signature byte as the core does.
constexpr QVOpcodeInfo k65C816[256] = {
    O(IMP, BRK), O(IZX, ORA), O(SIG, COP), O(SR, ORA),  O(ZP, TSB),  O(ZP, ORA),  O(ZP, ASL),  O(ILD, ORA),  // 00
    O(IMP, PHP), O(IMA, ORA), O(IMP, ASL), O(IMP, PHD), O(ABS, TSB), O(ABS, ORA), O(ABS, ASL), O(LNG, ORA),
    O(REL, BPL), O(IZY, ORA), O(IZP, ORA), O(SRY, ORA), O(ZP, TRB),  O(ZPX, ORA), O(ZPX, ASL), O(ILY, ORA),  // 10
    O(IMP, CLC), O(ABY, ORA), O(IMP, INC), O(IMP, TCS), O(ABS, TRB), O(ABX, ORA), O(ABX, ASL), O(LNX, ORA),
    O(ABS, JSR), O(IZX, AND), O(LNG, JSL), O(SR, AND),  O(ZP, BIT),  O(ZP, AND),  O(ZP, ROL),  O(ILD, AND),  // 20
    O(IMP, PLP), O(IMA, AND), O(IMP, ROL), O(IMP, PLD), O(ABS, BIT), O(ABS, AND), O(ABS, ROL), O(LNG, AND),
    O(REL, BMI), O(IZY, AND), O(IZP, AND), O(SRY, AND), O(ZPX, BIT), O(ZPX, AND), O(ZPX, ROL), O(ILY, AND),  // 30
    O(IMP, SEC), O(ABY, AND), O(IMP, DEC), O(IMP, TSC), O(ABX, BIT), O(ABX, AND), O(ABX, ROL), O(LNX, AND),
    O(IMP, RTI), O(IZX, EOR), O(SIG, WDM), O(SR, EOR),  O(BLK, MVP), O(ZP, EOR),  O(ZP, LSR),  O(ILD, EOR),  // 40
    O(IMP, PHA), O(IMA, EOR), O(IMP, LSR), O(IMP, PHK), O(ABS, JMP), O(ABS, EOR), O(ABS, LSR), O(LNG, EOR),
    O(REL, BVC), O(IZY, EOR), O(IZP, EOR), O(SRY, EOR), O(BLK, MVN), O(ZPX, EOR), O(ZPX, LSR), O(ILY, EOR),  // 50
    O(IMP, CLI), O(ABY, EOR), O(IMP, PHY), O(IMP, TCD), O(LNG, JMP), O(ABX, EOR), O(ABX, LSR), O(LNX, EOR),
    O(IMP, RTS), O(IZX, ADC), O(RLL, PER), O(SR, ADC),  O(ZP, STZ),  O(ZP, ADC),  O(ZP, ROR),  O(ILD, ADC),  // 60
    O(IMP, PLA), O(IMA, ADC), O(IMP, ROR), O(IMP, RTL), O(IND, JMP), O(ABS, ADC), O(ABS, ROR), O(LNG, ADC),
    O(REL, BVS), O(IZY, ADC), O(IZP, ADC), O(SRY, ADC), O(ZPX, STZ), O(ZPX, ADC), O(ZPX, ROR), O(ILY, ADC),  // 70
    O(IMP, SEI), O(ABY, ADC), O(IMP, PLY), O(IMP, TDC), O(IAX, JMP), O(ABX, ADC), O(ABX, ROR), O(LNX, ADC),
    O(REL, BRA), O(IZX, STA), O(RLL, BRL), O(SR, STA),  O(ZP, STY),  O(ZP, STA),  O(ZP, STX),  O(ILD, STA),  // 80
    O(IMP, DEY), O(IMA, BIT), O(IMP, TXA), O(IMP, PHB), O(ABS, STY), O(ABS, STA), O(ABS, STX), O(LNG, STA),
    O(REL, BCC), O(IZY, STA), O(IZP, STA), O(SRY, STA), O(ZPX, STY), O(ZPX, STA), O(ZPY, STX), O(ILY, STA),  // 90
    O(IMP, TYA), O(ABY, STA), O(IMP, TXS), O(IMP, TXY), O(ABS, STZ), O(ABX, STA), O(ABX, STZ), O(LNX, STA),
    O(IMX, LDY), O(IZX, LDA), O(IMX, LDX), O(SR, LDA),  O(ZP, LDY),  O(ZP, LDA),  O(ZP, LDX),  O(ILD, LDA),  // A0
    O(IMP, TAY), O(IMA, LDA), O(IMP, TAX), O(IMP, PLB), O(ABS, LDY), O(ABS, LDA), O(ABS, LDX), O(LNG, LDA),
    O(REL, BCS), O(IZY, LDA), O(IZP, LDA), O(SRY, LDA), O(ZPX, LDY), O(ZPX, LDA), O(ZPY, LDX), O(ILY, LDA),  // B0
    O(IMP, CLV), O(ABY, LDA), O(IMP, TSX), O(IMP, TYX), O(ABX, LDY), O(ABX, LDA), O(ABY, LDX), O(LNX, LDA),
    O(IMX, CPY), O(IZX, CMP), O(IM8, REP), O(SR, CMP),  O(ZP, CPY),  O(ZP, CMP),  O(ZP, DEC),  O(ILD, CMP),  // C0
    O(IMP, INY), O(IMA, CMP), O(IMP, DEX), O(IMP, WAI), O(ABS, CPY), O(ABS, CMP), O(ABS, DEC), O(LNG, CMP),
    O(REL, BNE), O(IZY, CMP), O(IZP, CMP), O(SRY, CMP), O(IZP, PEI), O(ZPX, CMP), O(ZPX, DEC), O(ILY, CMP),  // D0
    O(IMP, CLD), O(ABY, CMP), O(IMP, PHX), O(IMP, STP), O(INL, JML), O(ABX, CMP), O(ABX, DEC), O(LNX, CMP),
    O(IMX, CPX), O(IZX, SBC), O(IM8, SEP), O(SR, SBC),  O(ZP, CPX),  O(ZP, SBC),  O(ZP, INC),  O(ILD, SBC),  // E0
    O(IMP, INX), O(IMA, SBC), O(IMP, NOP), O(IMP, XBA), O(ABS, CPX), O(ABS, SBC), O(ABS, INC), O(LNG, SBC),
    O(REL, BEQ), O(IZY, SBC), O(IZP, SBC), O(SRY, SBC), O(ABS, PEA), O(ZPX, SBC), O(ZPX, INC), O(ILY, SBC),  // F0
    O(IMP, SED), O(ABY, SBC), O(IMP, PLX), O(IMP, XCE), O(IAX, JSR), O(ABX, SBC), O(ABX, INC), O(LNX, SBC),
};

#undef O

// Lengths by addressing mode with 8-bit registers; the three wider sets differ only in the
// accumulator- and index-width immediates.
constexpr uint8 kModeLengths8[kQVDisasmModeCount] = {1, 1, 2, 3, 2, 2, 2, 3, 2, 2, 2, 2, 3, 3, 3,
                                                     3, 3, 2, 2, 2, 3, 2, 3, 4, 4, 2, 2, 2, 2, 3};

// Wraps the array in a struct because a function cannot return a plain array, and
// MakeModeLengths() has to return the whole set by value.
struct ModeLengthTables {
    // The first subscript is the index from QVGetOpcodeTableIndex(), the second the addressing
    // mode.
    uint8 mLengths[kQVOpcodeTableCount][kQVDisasmModeCount];
};

// Fills every row with the 8-bit lengths, then widens the immediates in the native 65C816 rows.
// Rows 0 to 2 (6502, 65C02, 65C816 in emulation) stay as copied, so IMA and IMX entries in those
// CPUs' tables keep their 8-bit length.
constexpr ModeLengthTables MakeModeLengths() {
    ModeLengthTables t{};
    for (uint32 index = 0; index < kQVOpcodeTableCount; ++index) {
        for (uint32 mode = 0; mode < kQVDisasmModeCount; ++mode)
            t.mLengths[index][mode] = kModeLengths8[mode];
    }
    // Native 65C816: index 3 + (M << 1 | X).
    for (uint32 index = 3; index < 7; ++index) {
        // Bit 1 is M and bit 0 is X, as QVGetOpcodeTableIndex() packs them. Row 3 has both clear
        // and widens both immediates, row 4 (X set) widens only ImmA, row 5 (M set) only ImmX, and
        // row 6 keeps the 8-bit lengths.
        const uint32 mx = index - 3;
        // A clear flag means a 16-bit register, so the immediate is the opcode plus two bytes.
        if (!(mx & 2))
            t.mLengths[index][kQVDisasmMode_ImmA] = 3;
        if (!(mx & 1))
            t.mLengths[index][kQVDisasmMode_ImmX] = 3;
    }
    return t;
}

// Evaluated at compile time, so the lengths are ready before any static constructor runs. It also
// means that a kQVOpcodeTableCount below 7 would fail to compile, as the loop above writes rows 3
// to 6.
constexpr ModeLengthTables kModeLengths = MakeModeLengths();

// Indexed by the kQVMn_ value stored in the opcode entries, so the order here must match that
// enumeration; a name out of place would mislabel instructions without any compile error. Each
// element holds three letters and the terminating zero.
constexpr const char kMnemonicNames[kQVMnemonicCount][4] = {
    "ADC", "ANC", "AND", "ANE", "ARR", "ASL", "ASR", "BCC", "BCS", "BEQ", "BIT", "BMI", "BNE", "BPL", "BRK",
    "BVC", "BVS", "CLC", "CLD", "CLI", "CLV", "CMP", "CPX", "CPY", "DCP", "DEC", "DEX", "DEY", "EOR", "INC",
    "INX", "INY", "ISB", "JMP", "JSR", "KIL", "LAS", "LAX", "LDA", "LDX", "LDY", "LSR", "LXA", "NOP", "ORA",
    "PHA", "PHP", "PLA", "PLP", "RLA", "ROL", "ROR", "RRA", "RTI", "RTS", "SAX", "SBC", "SBX", "SEC", "SED",
    "SEI", "SHA", "SHS", "SHX", "SHY", "SLO", "SRE", "STA", "STX", "STY", "TAX", "TAY", "TSX", "TXA", "TXS",
    "TYA", "BRA", "TSB", "RMB", "BBR", "TRB", "STZ", "SMB", "BBS", "WAI", "STP", "PLX", "PLY", "PHX", "PHY",
    "BRL", "COP", "JML", "JSL", "MVN", "MVP", "PEA", "PEI", "PER", "PHB", "PHD", "PHK", "PLB", "PLD", "REP",
    "RTL", "SEP", "TCD", "TCS", "TDC", "TSC", "TXY", "TYX", "XBA", "XCE", "WDM",
};

}  // namespace opcodelength_tables

// P and the emulation flag matter only for the 65C816; the other CPUs have a single index each. A
// mode not listed here is treated as the 6502.
uint32 QVGetOpcodeTableIndex(QVDebugDisasmMode mode, uint8 p, bool emulation) {
    switch (mode) {
        case QVDebugDisasmMode::k65C02: return 1;
        // In emulation mode the registers are 8 bits wide whatever P holds, so P is not looked at.
        // In native mode M is bit 5 and X bit 4 of P, and the shift brings them down to bits 1 and
        // 0: P = $20 gives 3 + 2 = 5, P = $30 gives 6.
        case QVDebugDisasmMode::k65C816: return emulation ? 2 : 3 + ((p >> 4) & 3);
        default: return 0;
    }
}

// Returns 256 entries, so any uint8 opcode is a valid subscript.
const QVOpcodeInfo* QVGetOpcodeTable(uint32 tableIndex) {
    switch (tableIndex) {
        case 0: return opcodelength_tables::k6502;
        case 1: return opcodelength_tables::k65C02;
        // Indices 2 to 6 share this table, since register widths change the lengths but not the
        // modes or mnemonics. An index past the last one also ends here, whereas
        // QVGetOpcodeModeLengths() falls back to row 0, so a caller that pairs the two must pass a
        // valid index.
        default: return opcodelength_tables::k65C816;
    }
}

// The row is to be subscripted with the mMode of an entry from QVGetOpcodeTable() for the same
// index.
const uint8* QVGetOpcodeModeLengths(uint32 tableIndex) {
    return opcodelength_tables::kModeLengths.mLengths[tableIndex < kQVOpcodeTableCount ? tableIndex : 0];
}

// Never returns null: a value past the last mnemonic gives a three-character placeholder, as wide
// as the real names.
const char* QVGetMnemonicName(uint32 mnemonic) {
    return mnemonic < kQVMnemonicCount ? opcodelength_tables::kMnemonicNames[mnemonic] : "???";
}

uint32 QVGetOpcodeLengthForTable(uint8 opcode, uint32 tableIndex) {
    // Clamped before both lookups so that they agree: an index out of range gets the 6502's modes
    // together with the 6502's lengths.
    if (tableIndex >= kQVOpcodeTableCount)
        tableIndex = 0;
    // Opcode to mode, then mode to length. For $A9 the mode is ImmA, which gives 3 at index 3 (M
    // clear) and 2 at index 5 (M set); $A2 is ImmX and gives 3 at both, since X is clear in each.
    return QVGetOpcodeModeLengths(tableIndex)[QVGetOpcodeTable(tableIndex)[opcode].mMode];
}

// The result holds for the P passed in. On a native 65C816 a REP, SEP, PLP or XCE can change the
// width of later immediates, so code that walks through instructions has to supply the P in force
// at each one.
uint32 QVGetOpcodeLength(uint8 opcode, uint8 p, bool emulation, QVDebugDisasmMode mode) {
    return QVGetOpcodeLengthForTable(opcode, QVGetOpcodeTableIndex(mode, p, emulation));
}

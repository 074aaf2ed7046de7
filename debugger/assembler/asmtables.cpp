// Each mnemonic's opcodes in the order the assembler tries them (the 65C816 opcode map, which
// holds the 6502 and 65C02 ones), and the command names.
#include <debugger/assembler/asmtables.h>

// Pastes the short mode name onto kQVAsm, so E(0x09, Immediate) becomes {0x09, kQVAsmImmediate}. A
// mode name that the enum lacks therefore stops the build instead of giving a wrong table.
#define E(op, mode) {op, kQVAsm##mode}
// Closes every opcode table. Loops test the 0x80 bit of the mode, not the opcode, since opcode
// 0x00 is a real entry (BRK). A table without this mark would be read past its end, and Bit()
// would be handed a shift count from whatever follows.
#define END {0, kQVAsmModeEnd}

// EmitOpcode takes the first entry whose mode is in the operand's candidate set, so the order
// decides the encoding. An operand such as $12 offers DP, Abs and Long together; with DP listed
// first it becomes 05 12 rather than 0D 12 00. $1234 no longer offers DP and gets 0D, and $123456
// is left with 0F. DP must stay ahead of Abs, and Abs ahead of Long, here and in the tables below.
const QVAsmOpcodeEntry kQVAsmOpcodes_ORA[] = {E(0x09, Immediate), E(0x05, DP), E(0x15, DPX), E(0x0D, Abs), E(0x1D, AbsX), E(0x19, AbsY), E(0x01, DPIndX), E(0x11, DPIndY), E(0x12, DPInd), E(0x03, StackRel), E(0x13, StackRelIndY), E(0x07, DPLongInd), E(0x17, DPLongIndY), E(0x0F, Long), E(0x1F, LongX), END};
const QVAsmOpcodeEntry kQVAsmOpcodes_AND[] = {E(0x29, Immediate), E(0x25, DP), E(0x35, DPX), E(0x2D, Abs), E(0x3D, AbsX), E(0x39, AbsY), E(0x21, DPIndX), E(0x31, DPIndY), E(0x32, DPInd), E(0x23, StackRel), E(0x33, StackRelIndY), E(0x27, DPLongInd), E(0x37, DPLongIndY), E(0x2F, Long), E(0x3F, LongX), END};
const QVAsmOpcodeEntry kQVAsmOpcodes_EOR[] = {E(0x49, Immediate), E(0x45, DP), E(0x55, DPX), E(0x4D, Abs), E(0x5D, AbsX), E(0x59, AbsY), E(0x41, DPIndX), E(0x51, DPIndY), E(0x52, DPInd), E(0x43, StackRel), E(0x53, StackRelIndY), E(0x47, DPLongInd), E(0x57, DPLongIndY), E(0x4F, Long), E(0x5F, LongX), END};
const QVAsmOpcodeEntry kQVAsmOpcodes_ADC[] = {E(0x69, Immediate), E(0x65, DP), E(0x75, DPX), E(0x6D, Abs), E(0x7D, AbsX), E(0x79, AbsY), E(0x61, DPIndX), E(0x71, DPIndY), E(0x72, DPInd), E(0x63, StackRel), E(0x73, StackRelIndY), E(0x67, DPLongInd), E(0x77, DPLongIndY), E(0x6F, Long), E(0x7F, LongX), END};
// There is no immediate form: 0x89, where the pattern of the neighbouring tables would put it, is
// the immediate BIT. STA #1 thus finds no entry and is reported as an unsupported addressing mode.
const QVAsmOpcodeEntry kQVAsmOpcodes_STA[] = {E(0x85, DP), E(0x95, DPX), E(0x8D, Abs), E(0x9D, AbsX), E(0x99, AbsY), E(0x81, DPIndX), E(0x91, DPIndY), E(0x92, DPInd), E(0x83, StackRel), E(0x93, StackRelIndY), E(0x87, DPLongInd), E(0x97, DPLongIndY), E(0x8F, Long), E(0x9F, LongX), END};
// No DPY entry exists, because the CPU has none for the accumulator. LDA $12,Y offers both DPY and
// AbsY, finds just the second and becomes the three-byte B9 12 00. The MVA, MWA, ADB and CPB
// families load through this table too.
const QVAsmOpcodeEntry kQVAsmOpcodes_LDA[] = {E(0xA9, Immediate), E(0xA5, DP), E(0xB5, DPX), E(0xAD, Abs), E(0xBD, AbsX), E(0xB9, AbsY), E(0xA1, DPIndX), E(0xB1, DPIndY), E(0xB2, DPInd), E(0xA3, StackRel), E(0xB3, StackRelIndY), E(0xA7, DPLongInd), E(0xB7, DPLongIndY), E(0xAF, Long), E(0xBF, LongX), END};
const QVAsmOpcodeEntry kQVAsmOpcodes_CMP[] = {E(0xC9, Immediate), E(0xC5, DP), E(0xD5, DPX), E(0xCD, Abs), E(0xDD, AbsX), E(0xD9, AbsY), E(0xC1, DPIndX), E(0xD1, DPIndY), E(0xD2, DPInd), E(0xC3, StackRel), E(0xD3, StackRelIndY), E(0xC7, DPLongInd), E(0xD7, DPLongIndY), E(0xCF, Long), E(0xDF, LongX), END};
const QVAsmOpcodeEntry kQVAsmOpcodes_SBC[] = {E(0xE9, Immediate), E(0xE5, DP), E(0xF5, DPX), E(0xED, Abs), E(0xFD, AbsX), E(0xF9, AbsY), E(0xE1, DPIndX), E(0xF1, DPIndY), E(0xF2, DPInd), E(0xE3, StackRel), E(0xF3, StackRelIndY), E(0xE7, DPLongInd), E(0xF7, DPLongIndY), E(0xEF, Long), E(0xFF, LongX), END};
// The implied entry is the accumulator form, written without an operand. In a stacked line it is
// also the fallback when no other entry fits: ASL:STA ($80),Y gives 0A 91 80, whereas ASL:STA $80
// finds the DP entry and gives 06 80 85 80.
const QVAsmOpcodeEntry kQVAsmOpcodes_ASL[] = {E(0x0A, Implied), E(0x06, DP), E(0x16, DPX), E(0x0E, Abs), E(0x1E, AbsX), END};
const QVAsmOpcodeEntry kQVAsmOpcodes_LSR[] = {E(0x4A, Implied), E(0x46, DP), E(0x56, DPX), E(0x4E, Abs), E(0x5E, AbsX), END};
const QVAsmOpcodeEntry kQVAsmOpcodes_ROL[] = {E(0x2A, Implied), E(0x26, DP), E(0x36, DPX), E(0x2E, Abs), E(0x3E, AbsX), END};
const QVAsmOpcodeEntry kQVAsmOpcodes_ROR[] = {E(0x6A, Implied), E(0x66, DP), E(0x76, DPX), E(0x6E, Abs), E(0x7E, AbsX), END};
// The accumulator form stands last, but its place does not matter: an operand offers Implied just
// when it is empty, and then offers nothing else. INW, INL and IND also draw their opcodes from
// here.
const QVAsmOpcodeEntry kQVAsmOpcodes_INC[] = {E(0xE6, DP), E(0xF6, DPX), E(0xEE, Abs), E(0xFE, AbsX), E(0x1A, Implied), END};
const QVAsmOpcodeEntry kQVAsmOpcodes_DEC[] = {E(0xC6, DP), E(0xD6, DPX), E(0xCE, Abs), E(0xDE, AbsX), E(0x3A, Implied), END};
// The immediate form takes its width from the accumulator setting, like the arithmetic opcodes;
// 0x89 is listed with them in EmitOpcode.
const QVAsmOpcodeEntry kQVAsmOpcodes_BIT[] = {E(0x24, DP), E(0x2C, Abs), E(0x34, DPX), E(0x3C, AbsX), E(0x89, Immediate), END};
// X cannot index its own load, so the indexed forms use Y. This is one of the two tables with a
// DPY entry: LDX $12,Y becomes B6 12, and LDX $1234,Y becomes BE 34 12.
const QVAsmOpcodeEntry kQVAsmOpcodes_LDX[] = {E(0xA2, Immediate), E(0xA6, DP), E(0xB6, DPY), E(0xAE, Abs), E(0xBE, AbsY), END};
const QVAsmOpcodeEntry kQVAsmOpcodes_LDY[] = {E(0xA0, Immediate), E(0xA4, DP), E(0xB4, DPX), E(0xAC, Abs), E(0xBC, AbsX), END};
// The CPU has no absolute Y-indexed store of X, so STX $12,Y assembles to 96 12 but STX $1234,Y is
// refused. MWX inherits this limit when its target leaves the direct page.
const QVAsmOpcodeEntry kQVAsmOpcodes_STX[] = {E(0x86, DP), E(0x96, DPY), E(0x8E, Abs), END};
const QVAsmOpcodeEntry kQVAsmOpcodes_STY[] = {E(0x84, DP), E(0x94, DPX), E(0x8C, Abs), END};
const QVAsmOpcodeEntry kQVAsmOpcodes_STZ[] = {E(0x64, DP), E(0x74, DPX), E(0x9C, Abs), E(0x9E, AbsX), END};
const QVAsmOpcodeEntry kQVAsmOpcodes_CPX[] = {E(0xE0, Immediate), E(0xE4, DP), E(0xEC, Abs), END};
const QVAsmOpcodeEntry kQVAsmOpcodes_CPY[] = {E(0xC0, Immediate), E(0xC4, DP), E(0xCC, Abs), END};
const QVAsmOpcodeEntry kQVAsmOpcodes_TRB[] = {E(0x14, DP), E(0x1C, Abs), END};
const QVAsmOpcodeEntry kQVAsmOpcodes_TSB[] = {E(0x04, DP), E(0x0C, Abs), END};
// The conditional branches have a single two-byte form. With no RelLong entry to fall back on, a
// target outside -128..127 from the next instruction is an error; the JEQ..JVS pseudo-instructions
// serve distant targets.
const QVAsmOpcodeEntry kQVAsmOpcodes_BCC[] = {E(0x90, Relative), END};
const QVAsmOpcodeEntry kQVAsmOpcodes_BCS[] = {E(0xB0, Relative), END};
const QVAsmOpcodeEntry kQVAsmOpcodes_BEQ[] = {E(0xF0, Relative), END};
const QVAsmOpcodeEntry kQVAsmOpcodes_BMI[] = {E(0x30, Relative), END};
const QVAsmOpcodeEntry kQVAsmOpcodes_BNE[] = {E(0xD0, Relative), END};
const QVAsmOpcodeEntry kQVAsmOpcodes_BPL[] = {E(0x10, Relative), END};
const QVAsmOpcodeEntry kQVAsmOpcodes_BVC[] = {E(0x50, Relative), END};
const QVAsmOpcodeEntry kQVAsmOpcodes_BVS[] = {E(0x70, Relative), END};
// The RelLong entry is not chosen by the mode search, as a plain address also offers Relative,
// which comes first. EmitOpcode looks for it when the distance does not fit a signed byte: BRA
// $0700 at $0600 becomes 82 FD 00.
const QVAsmOpcodeEntry kQVAsmOpcodes_BRA[] = {E(0x80, Relative), E(0x82, RelLong), END};
// With RelLong alone the branch takes three bytes even for a near target, so its size does not
// depend on the distance.
const QVAsmOpcodeEntry kQVAsmOpcodes_BRL[] = {E(0x82, RelLong), END};
const QVAsmOpcodeEntry kQVAsmOpcodes_PER[] = {E(0x62, RelLong), END};
// The operand's size and brackets pick the form: $1234 gives 4C, $012345 gives 5C, ($12) gives 6C
// because there is no DPInd entry to catch it, and [$1234] gives DC. The JEQ..JVS expansion relies
// on both the Abs and the Long entry being present.
const QVAsmOpcodeEntry kQVAsmOpcodes_JMP[] = {E(0x4C, Abs), E(0x6C, AbsInd), E(0x7C, AbsIndX), E(0x5C, Long), E(0xDC, AbsLongInd), END};
// Lacking an Abs entry, JML takes the long form for small addresses as well: JML $1234 becomes 5C
// 34 12 00 and so names bank 0, not the current bank.
const QVAsmOpcodeEntry kQVAsmOpcodes_JML[] = {E(0x5C, Long), E(0xDC, AbsLongInd), END};
// An address of $10000 or more selects 22, the long call that pushes three bytes and needs RTL to
// return. Below that the Abs entry wins and RTS is the matching return.
const QVAsmOpcodeEntry kQVAsmOpcodes_JSR[] = {E(0x20, Abs), E(0x22, Long), E(0xFC, AbsIndX), END};
const QVAsmOpcodeEntry kQVAsmOpcodes_JSL[] = {E(0x22, Long), END};
// The operand is the 16-bit value to push, written like an address without '#'. PEA $12 still
// takes three bytes, F4 12 00.
const QVAsmOpcodeEntry kQVAsmOpcodes_PEA[] = {E(0xF4, Abs), END};
// Written with parentheses and limited to the direct page: PEI ($12) becomes D4 12, while PEI
// ($1234) offers no DPInd and is refused.
const QVAsmOpcodeEntry kQVAsmOpcodes_PEI[] = {E(0xD4, DPInd), END};
// The mask is one byte whatever the register widths are. Assembling REP or SEP does not change the
// assembler's own idea of those widths; LONGA and LONGI do that.
const QVAsmOpcodeEntry kQVAsmOpcodes_REP[] = {E(0xC2, Immediate), END};
const QVAsmOpcodeEntry kQVAsmOpcodes_SEP[] = {E(0xE2, Immediate), END};
// The signature is a bare number below $100, as COP $12; '#' would make it Immediate, which has no
// entry here.
const QVAsmOpcodeEntry kQVAsmOpcodes_COP[] = {E(0x02, Signature), END};
// Operand packs both banks in one value, source low and destination high. MVN $01,$02 becomes 54
// 02 01, since the CPU expects the destination bank first.
const QVAsmOpcodeEntry kQVAsmOpcodes_MVN[] = {E(0x54, BlockMove), END};
const QVAsmOpcodeEntry kQVAsmOpcodes_MVP[] = {E(0x44, BlockMove), END};
const QVAsmOpcodeEntry kQVAsmOpcodes_BRK[] = {E(0x00, Implied), END};
const QVAsmOpcodeEntry kQVAsmOpcodes_CLC[] = {E(0x18, Implied), END};
const QVAsmOpcodeEntry kQVAsmOpcodes_CLD[] = {E(0xD8, Implied), END};
const QVAsmOpcodeEntry kQVAsmOpcodes_CLI[] = {E(0x58, Implied), END};
const QVAsmOpcodeEntry kQVAsmOpcodes_CLV[] = {E(0xB8, Implied), END};
const QVAsmOpcodeEntry kQVAsmOpcodes_DEX[] = {E(0xCA, Implied), END};
const QVAsmOpcodeEntry kQVAsmOpcodes_DEY[] = {E(0x88, Implied), END};
const QVAsmOpcodeEntry kQVAsmOpcodes_INX[] = {E(0xE8, Implied), END};
const QVAsmOpcodeEntry kQVAsmOpcodes_INY[] = {E(0xC8, Implied), END};
const QVAsmOpcodeEntry kQVAsmOpcodes_NOP[] = {E(0xEA, Implied), END};
const QVAsmOpcodeEntry kQVAsmOpcodes_PHA[] = {E(0x48, Implied), END};
const QVAsmOpcodeEntry kQVAsmOpcodes_PHB[] = {E(0x8B, Implied), END};
const QVAsmOpcodeEntry kQVAsmOpcodes_PHD[] = {E(0x0B, Implied), END};
const QVAsmOpcodeEntry kQVAsmOpcodes_PHK[] = {E(0x4B, Implied), END};
const QVAsmOpcodeEntry kQVAsmOpcodes_PHP[] = {E(0x08, Implied), END};
const QVAsmOpcodeEntry kQVAsmOpcodes_PHX[] = {E(0xDA, Implied), END};
const QVAsmOpcodeEntry kQVAsmOpcodes_PHY[] = {E(0x5A, Implied), END};
const QVAsmOpcodeEntry kQVAsmOpcodes_PLA[] = {E(0x68, Implied), END};
const QVAsmOpcodeEntry kQVAsmOpcodes_PLB[] = {E(0xAB, Implied), END};
const QVAsmOpcodeEntry kQVAsmOpcodes_PLD[] = {E(0x2B, Implied), END};
const QVAsmOpcodeEntry kQVAsmOpcodes_PLP[] = {E(0x28, Implied), END};
const QVAsmOpcodeEntry kQVAsmOpcodes_PLX[] = {E(0xFA, Implied), END};
const QVAsmOpcodeEntry kQVAsmOpcodes_PLY[] = {E(0x7A, Implied), END};
const QVAsmOpcodeEntry kQVAsmOpcodes_RTI[] = {E(0x40, Implied), END};
const QVAsmOpcodeEntry kQVAsmOpcodes_RTL[] = {E(0x6B, Implied), END};
const QVAsmOpcodeEntry kQVAsmOpcodes_RTS[] = {E(0x60, Implied), END};
const QVAsmOpcodeEntry kQVAsmOpcodes_SEC[] = {E(0x38, Implied), END};
const QVAsmOpcodeEntry kQVAsmOpcodes_SED[] = {E(0xF8, Implied), END};
const QVAsmOpcodeEntry kQVAsmOpcodes_SEI[] = {E(0x78, Implied), END};
const QVAsmOpcodeEntry kQVAsmOpcodes_STP[] = {E(0xDB, Implied), END};
const QVAsmOpcodeEntry kQVAsmOpcodes_TAX[] = {E(0xAA, Implied), END};
const QVAsmOpcodeEntry kQVAsmOpcodes_TAY[] = {E(0xA8, Implied), END};
const QVAsmOpcodeEntry kQVAsmOpcodes_TCD[] = {E(0x5B, Implied), END};
const QVAsmOpcodeEntry kQVAsmOpcodes_TCS[] = {E(0x1B, Implied), END};
const QVAsmOpcodeEntry kQVAsmOpcodes_TDC[] = {E(0x7B, Implied), END};
const QVAsmOpcodeEntry kQVAsmOpcodes_TSC[] = {E(0x3B, Implied), END};
const QVAsmOpcodeEntry kQVAsmOpcodes_TSX[] = {E(0xBA, Implied), END};
const QVAsmOpcodeEntry kQVAsmOpcodes_TXA[] = {E(0x8A, Implied), END};
const QVAsmOpcodeEntry kQVAsmOpcodes_TXS[] = {E(0x9A, Implied), END};
const QVAsmOpcodeEntry kQVAsmOpcodes_TXY[] = {E(0x9B, Implied), END};
const QVAsmOpcodeEntry kQVAsmOpcodes_TYA[] = {E(0x98, Implied), END};
const QVAsmOpcodeEntry kQVAsmOpcodes_TYX[] = {E(0xBB, Implied), END};
const QVAsmOpcodeEntry kQVAsmOpcodes_WAI[] = {E(0xCB, Implied), END};
// Both entries share the opcode. WDM $05 matches Signature and gives 42 05; a bare WDM matches
// Implied, for which EmitOpcode adds a zero signature, 42 00.
const QVAsmOpcodeEntry kQVAsmOpcodes_WDM[] = {E(0x42, Signature), E(0x42, Implied), END};
const QVAsmOpcodeEntry kQVAsmOpcodes_XBA[] = {E(0xEB, Implied), END};
const QVAsmOpcodeEntry kQVAsmOpcodes_XCE[] = {E(0xFB, Implied), END};
// From here on the tables are alternate spellings of opcodes listed above. INA and DEA differ from
// INC and DEC in having no memory form, which shows in stacked lines: INC:STA $80 gives E6 80 85
// 80, but INA:STA $80 gives 1A 85 80.
const QVAsmOpcodeEntry kQVAsmOpcodes_INA[] = {E(0x1A, Implied), END};
const QVAsmOpcodeEntry kQVAsmOpcodes_DEA[] = {E(0x3A, Implied), END};
const QVAsmOpcodeEntry kQVAsmOpcodes_TAD[] = {E(0x5B, Implied), END};
const QVAsmOpcodeEntry kQVAsmOpcodes_TAS[] = {E(0x1B, Implied), END};
const QVAsmOpcodeEntry kQVAsmOpcodes_TDA[] = {E(0x7B, Implied), END};
const QVAsmOpcodeEntry kQVAsmOpcodes_TSA[] = {E(0x3B, Implied), END};
const QVAsmOpcodeEntry kQVAsmOpcodes_SWA[] = {E(0xEB, Implied), END};

// A row has either an opcode table and number 0, or a null table and a nonzero pseudo number. The
// numbers are used in arithmetic, so each must match its place in the header's enum: JMI is 20,
// and 20 - 17 = 3 selects the MI entry of the branch tables. Names must be upper-case and at most
// eight characters, because FindCommand folds case and rejects longer words. The order of rows is
// free, as lookups go through a hash table.
const QVAsmCommandEntry kQVAsmCommands[] = {
    {"ORA", kQVAsmOpcodes_ORA, 0},
    {"AND", kQVAsmOpcodes_AND, 0},
    {"EOR", kQVAsmOpcodes_EOR, 0},
    {"ADC", kQVAsmOpcodes_ADC, 0},
    {"STA", kQVAsmOpcodes_STA, 0},
    {"LDA", kQVAsmOpcodes_LDA, 0},
    {"CMP", kQVAsmOpcodes_CMP, 0},
    {"SBC", kQVAsmOpcodes_SBC, 0},
    {"ASL", kQVAsmOpcodes_ASL, 0},
    {"LSR", kQVAsmOpcodes_LSR, 0},
    {"ROL", kQVAsmOpcodes_ROL, 0},
    {"ROR", kQVAsmOpcodes_ROR, 0},
    {"INC", kQVAsmOpcodes_INC, 0},
    {"DEC", kQVAsmOpcodes_DEC, 0},
    {"BIT", kQVAsmOpcodes_BIT, 0},
    {"LDX", kQVAsmOpcodes_LDX, 0},
    {"LDY", kQVAsmOpcodes_LDY, 0},
    {"STX", kQVAsmOpcodes_STX, 0},
    {"STY", kQVAsmOpcodes_STY, 0},
    {"STZ", kQVAsmOpcodes_STZ, 0},
    {"CPX", kQVAsmOpcodes_CPX, 0},
    {"CPY", kQVAsmOpcodes_CPY, 0},
    {"TRB", kQVAsmOpcodes_TRB, 0},
    {"TSB", kQVAsmOpcodes_TSB, 0},
    {"BCC", kQVAsmOpcodes_BCC, 0},
    {"BCS", kQVAsmOpcodes_BCS, 0},
    {"BEQ", kQVAsmOpcodes_BEQ, 0},
    {"BMI", kQVAsmOpcodes_BMI, 0},
    {"BNE", kQVAsmOpcodes_BNE, 0},
    {"BPL", kQVAsmOpcodes_BPL, 0},
    {"BVC", kQVAsmOpcodes_BVC, 0},
    {"BVS", kQVAsmOpcodes_BVS, 0},
    {"BRA", kQVAsmOpcodes_BRA, 0},
    {"BRL", kQVAsmOpcodes_BRL, 0},
    {"PER", kQVAsmOpcodes_PER, 0},
    {"JMP", kQVAsmOpcodes_JMP, 0},
    {"JML", kQVAsmOpcodes_JML, 0},
    {"JSR", kQVAsmOpcodes_JSR, 0},
    {"JSL", kQVAsmOpcodes_JSL, 0},
    {"PEA", kQVAsmOpcodes_PEA, 0},
    {"PEI", kQVAsmOpcodes_PEI, 0},
    {"REP", kQVAsmOpcodes_REP, 0},
    {"SEP", kQVAsmOpcodes_SEP, 0},
    {"COP", kQVAsmOpcodes_COP, 0},
    {"MVN", kQVAsmOpcodes_MVN, 0},
    {"MVP", kQVAsmOpcodes_MVP, 0},
    {"BRK", kQVAsmOpcodes_BRK, 0},
    {"CLC", kQVAsmOpcodes_CLC, 0},
    {"CLD", kQVAsmOpcodes_CLD, 0},
    {"CLI", kQVAsmOpcodes_CLI, 0},
    {"CLV", kQVAsmOpcodes_CLV, 0},
    {"DEX", kQVAsmOpcodes_DEX, 0},
    {"DEY", kQVAsmOpcodes_DEY, 0},
    {"INX", kQVAsmOpcodes_INX, 0},
    {"INY", kQVAsmOpcodes_INY, 0},
    {"NOP", kQVAsmOpcodes_NOP, 0},
    {"PHA", kQVAsmOpcodes_PHA, 0},
    {"PHB", kQVAsmOpcodes_PHB, 0},
    {"PHD", kQVAsmOpcodes_PHD, 0},
    {"PHK", kQVAsmOpcodes_PHK, 0},
    {"PHP", kQVAsmOpcodes_PHP, 0},
    {"PHX", kQVAsmOpcodes_PHX, 0},
    {"PHY", kQVAsmOpcodes_PHY, 0},
    {"PLA", kQVAsmOpcodes_PLA, 0},
    {"PLB", kQVAsmOpcodes_PLB, 0},
    {"PLD", kQVAsmOpcodes_PLD, 0},
    {"PLP", kQVAsmOpcodes_PLP, 0},
    {"PLX", kQVAsmOpcodes_PLX, 0},
    {"PLY", kQVAsmOpcodes_PLY, 0},
    {"RTI", kQVAsmOpcodes_RTI, 0},
    {"RTL", kQVAsmOpcodes_RTL, 0},
    {"RTS", kQVAsmOpcodes_RTS, 0},
    {"SEC", kQVAsmOpcodes_SEC, 0},
    {"SED", kQVAsmOpcodes_SED, 0},
    {"SEI", kQVAsmOpcodes_SEI, 0},
    {"STP", kQVAsmOpcodes_STP, 0},
    {"TAX", kQVAsmOpcodes_TAX, 0},
    {"TAY", kQVAsmOpcodes_TAY, 0},
    {"TCD", kQVAsmOpcodes_TCD, 0},
    {"TCS", kQVAsmOpcodes_TCS, 0},
    {"TDC", kQVAsmOpcodes_TDC, 0},
    {"TSC", kQVAsmOpcodes_TSC, 0},
    {"TSX", kQVAsmOpcodes_TSX, 0},
    {"TXA", kQVAsmOpcodes_TXA, 0},
    {"TXS", kQVAsmOpcodes_TXS, 0},
    {"TXY", kQVAsmOpcodes_TXY, 0},
    {"TYA", kQVAsmOpcodes_TYA, 0},
    {"TYX", kQVAsmOpcodes_TYX, 0},
    {"WAI", kQVAsmOpcodes_WAI, 0},
    {"WDM", kQVAsmOpcodes_WDM, 0},
    {"XBA", kQVAsmOpcodes_XBA, 0},
    {"XCE", kQVAsmOpcodes_XCE, 0},
    {"INA", kQVAsmOpcodes_INA, 0},
    {"DEA", kQVAsmOpcodes_DEA, 0},
    {"TAD", kQVAsmOpcodes_TAD, 0},
    {"TAS", kQVAsmOpcodes_TAS, 0},
    {"TDA", kQVAsmOpcodes_TDA, 0},
    {"TSA", kQVAsmOpcodes_TSA, 0},
    {"SWA", kQVAsmOpcodes_SWA, 0},
    {"REQ", nullptr, 1},
    {"RNE", nullptr, 2},
    {"RPL", nullptr, 3},
    {"RMI", nullptr, 4},
    {"RCC", nullptr, 5},
    {"RCS", nullptr, 6},
    {"RVC", nullptr, 7},
    {"RVS", nullptr, 8},
    {"SEQ", nullptr, 9},
    {"SNE", nullptr, 10},
    {"SPL", nullptr, 11},
    {"SMI", nullptr, 12},
    {"SCC", nullptr, 13},
    {"SCS", nullptr, 14},
    {"SVC", nullptr, 15},
    {"SVS", nullptr, 16},
    {"JEQ", nullptr, 17},
    {"JNE", nullptr, 18},
    {"JPL", nullptr, 19},
    {"JMI", nullptr, 20},
    {"JCC", nullptr, 21},
    {"JCS", nullptr, 22},
    {"JVC", nullptr, 23},
    {"JVS", nullptr, 24},
    {"ADD", nullptr, 25},
    {"SUB", nullptr, 26},
    {"PHR", nullptr, 27},
    {"PLR", nullptr, 28},
    {"INW", nullptr, 29},
    {"INL", nullptr, 30},
    {"IND", nullptr, 31},
    {"DEW", nullptr, 32},
    {"DEL", nullptr, 33},
    {"DED", nullptr, 34},
    {"ADB", nullptr, 36},
    {"SBB", nullptr, 37},
    {"ADW", nullptr, 38},
    {"SBW", nullptr, 39},
    {"MVA", nullptr, 40},
    {"MVX", nullptr, 41},
    {"MVY", nullptr, 42},
    {"MWA", nullptr, 43},
    {"MWX", nullptr, 44},
    {"MWY", nullptr, 45},
    {"CPB", nullptr, 46},
    {"CPW", nullptr, 47},
    {"CPL", nullptr, 48},
    {"CPD", nullptr, 49},
    {"ORG", nullptr, 50},
    {"LONGA", nullptr, 51},
    {"LONGI", nullptr, 52},
};
// Must be computed here, after the array: the header declares kQVAsmCommands without a bound, so
// sizeof cannot be applied to it in other sources.
const size_t kQVAsmCommandCount = sizeof(kQVAsmCommands) / sizeof(kQVAsmCommands[0]);

// Indexed by a pseudo number minus the first of its group, so RNE (2 - 1) and JNE (18 - 17) both
// reach entry 1. Opposite conditions sit side by side, which lets index ^ 1 invert one.
const QVAsmOpcodeEntry* const kQVAsmBranchOpcodes[8] = {kQVAsmOpcodes_BEQ, kQVAsmOpcodes_BNE, kQVAsmOpcodes_BPL, kQVAsmOpcodes_BMI,
                                                     kQVAsmOpcodes_BCC, kQVAsmOpcodes_BCS, kQVAsmOpcodes_BVC, kQVAsmOpcodes_BVS};
// The same eight opcodes as bare bytes, for branches whose offset is fixed or filled in afterwards
// instead of worked out from a target address. The order must match the table above entry for
// entry.
const uint8 kQVAsmBranchBytes[8] = {0xF0, 0xD0, 0x10, 0x30, 0x90, 0xB0, 0x50, 0x70};

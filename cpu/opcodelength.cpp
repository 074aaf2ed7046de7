#include <cpu/opcodelength.h>

namespace opcodelength_tables {

// NMOS 6502, undocumented opcodes included; 0 = halts.
constexpr uint8 kLengths6502[256] = {
    1, 2, 0, 2, 2, 2, 2, 2, 1, 2, 1, 2, 3, 3, 3, 3,  // 0x
    2, 2, 0, 2, 2, 2, 2, 2, 1, 3, 1, 3, 3, 3, 3, 3,  // 1x
    3, 2, 0, 2, 2, 2, 2, 2, 1, 2, 1, 2, 3, 3, 3, 3,  // 2x
    2, 2, 0, 2, 2, 2, 2, 2, 1, 3, 1, 3, 3, 3, 3, 3,  // 3x
    1, 2, 0, 2, 2, 2, 2, 2, 1, 2, 1, 2, 3, 3, 3, 3,  // 4x
    2, 2, 0, 2, 2, 2, 2, 2, 1, 3, 1, 3, 3, 3, 3, 3,  // 5x
    1, 2, 0, 2, 2, 2, 2, 2, 1, 2, 1, 2, 3, 3, 3, 3,  // 6x
    2, 2, 0, 2, 2, 2, 2, 2, 1, 3, 1, 3, 3, 3, 3, 3,  // 7x
    2, 2, 2, 2, 2, 2, 2, 2, 1, 2, 1, 2, 3, 3, 3, 3,  // 8x
    2, 2, 0, 2, 2, 2, 2, 2, 1, 3, 1, 3, 3, 3, 3, 3,  // 9x
    2, 2, 2, 2, 2, 2, 2, 2, 1, 2, 1, 2, 3, 3, 3, 3,  // Ax
    2, 2, 0, 2, 2, 2, 2, 2, 1, 3, 1, 3, 3, 3, 3, 3,  // Bx
    2, 2, 2, 2, 2, 2, 2, 2, 1, 2, 1, 2, 3, 3, 3, 3,  // Cx
    2, 2, 0, 2, 2, 2, 2, 2, 1, 3, 1, 3, 3, 3, 3, 3,  // Dx
    2, 2, 2, 2, 2, 2, 2, 2, 1, 2, 1, 2, 3, 3, 3, 3,  // Ex
    2, 2, 0, 2, 2, 2, 2, 2, 1, 3, 1, 3, 3, 3, 3, 3,  // Fx
};

// 65C02 (WDC, with the bit instructions): as the 6502 where the opcodes agree; the NMOS
// halts are (zp) and NOP #, the undocumented opcodes of columns 3 and B one-byte NOPs (WAI and
// STP among them), columns 7 and F the bit instructions.
uint32 Length65C02(uint8 op) {
    switch (op & 0x0F) {
        case 0x02: return 2;
        case 0x03:
        case 0x0B: return 1;
        default: return kLengths6502[op];
    }
}

uint32 Length65816(uint8 op, uint8 p, bool emulation) {
    const bool wideA = !emulation && !(p & 0x20);
    const bool wideXY = !emulation && !(p & 0x10);
    switch (op) {
        case 0x09: case 0x29: case 0x49: case 0x69: case 0x89: case 0xA9: case 0xC9: case 0xE9:
            return wideA ? 3 : 2;
        case 0xA0: case 0xA2: case 0xC0: case 0xE0:
            return wideXY ? 3 : 2;
        case 0x02: case 0x42: case 0xC2: case 0xE2: case 0xD4: return 2;  // COP WDM REP SEP PEI
        case 0x22: case 0x5C: return 4;                                   // JSL JML long
        case 0x62: case 0x82: case 0x44: case 0x54: case 0xF4: case 0xDC: case 0xFC: return 3;
        default: break;
    }
    switch (op & 0x1F) {
        case 0x03: case 0x13: case 0x07: case 0x17: return 2;  // stack relative, [dp], [dp],Y
        case 0x0F: case 0x1F: return 4;                        // long, long,X
        case 0x0B: case 0x1B: return 1;                        // the stack and transfer group
        default: break;
    }
    return Length65C02(op);
}

}  // namespace opcodelength_tables

uint32 QVGetOpcodeLength(uint8 opcode, uint8 p, bool emulation, QVDebugDisasmMode mode) {
    switch (mode) {
        case QVDebugDisasmMode::k6502: return opcodelength_tables::kLengths6502[opcode];
        case QVDebugDisasmMode::k65C02: return opcodelength_tables::Length65C02(opcode);
        case QVDebugDisasmMode::k65C816: return opcodelength_tables::Length65816(opcode, p, emulation);
        default: return 0;
    }
}

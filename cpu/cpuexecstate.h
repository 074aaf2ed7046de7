// The register record that every CPU core exchanges with the debugger: one record for all
// processor families, each core filling the fields of its own. It begins with PC and ends with
// whether the core stands at an instruction boundary.
#pragma once

#include <base/types.h>

struct QVCPUExecState {
    uint16 mPC;

    // 6502, 65C02, 65C816. The Z80 keeps its A in mA; the 8048 and the 8051 keep A and PSW in
    // mA and mP.
    uint8 mA;
    uint8 mX;
    uint8 mY;
    uint8 mS;
    uint8 mP;
    uint8 mAH;
    uint8 mXH;
    uint8 mYH;
    uint8 mSH;
    uint8 mB;  // data bank
    uint8 mK;  // program bank
    uint8 mReserved;
    uint16 mD;  // direct page
    bool mbEmulationFlag;

    // Z80 (A in mA).
    uint8 mZ80_F;
    uint8 mZ80_B;
    uint8 mZ80_C;
    uint8 mZ80_D;
    uint8 mZ80_E;
    uint8 mZ80_H;
    uint8 mZ80_L;
    uint8 mZ80_A2;
    uint8 mZ80_F2;
    uint8 mZ80_B2;
    uint8 mZ80_C2;
    uint8 mZ80_D2;
    uint8 mZ80_E2;
    uint8 mZ80_H2;
    uint8 mZ80_L2;
    uint8 mZ80_R;
    uint8 mZ80_I;
    uint16 mZ80_IX;
    uint16 mZ80_IY;
    uint16 mZ80_SP;
    uint8 mZ80_IFF1;
    uint8 mZ80_IFF2;

    // 6809.
    uint8 m6809_A;
    uint8 m6809_B;
    uint16 m6809_X;
    uint16 m6809_Y;
    uint16 m6809_S;
    uint16 m6809_U;
    uint8 m6809_CC;
    uint8 m6809_DP;

    // 8048 and 8051 (A and PSW in mA and mP): port latches and internal RAM 0-7 and 16-23.
    uint8 m8048_P1;
    uint8 m8048_P2;
    uint8 m8048_Regs[2][8];

    bool mbAtInsnStep;
};

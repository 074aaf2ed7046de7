// ADC and SBC of the NMOS 6502 and the 65C02, binary and decimal, as one definition for every
// 6502-family core. Each takes the accumulator, the status register and the operand as read
// from memory, and updates A and the N, V, Z and C bits of P.
#pragma once

#include <base/types.h>

namespace QVArith6502 {

constexpr uint8 kFlagN = 0x80;
constexpr uint8 kFlagV = 0x40;
constexpr uint8 kFlagD = 0x08;
constexpr uint8 kFlagZ = 0x02;
constexpr uint8 kFlagC = 0x01;
constexpr uint8 kFlagsNVZC = kFlagN | kFlagV | kFlagZ | kFlagC;

inline uint8 NZ(uint8 v) {
    return (v & kFlagN) | (v ? 0 : kFlagZ);
}

inline void AdcBinary(uint8& a, uint8& p, uint8 data) {
    const uint32 sum = a + data + (p & kFlagC);
    uint8 flags = p & ~kFlagsNVZC;
    flags |= NZ((uint8)sum) | (uint8)(sum >> 8);
    flags |= ((a ^ sum) & (data ^ sum) & 0x80) ? kFlagV : 0;
    p = flags;
    a = (uint8)sum;
}

// NMOS: in decimal mode N and V come from the sum after the low-nibble adjust and Z from the
// binary sum (Bruce Clark's decimal tests check all four on every operand pair).
inline void Adc6502(uint8& a, uint8& p, uint8 data) {
    if (!(p & kFlagD)) {
        AdcBinary(a, p, data);
        return;
    }
    const uint32 c = p & kFlagC;
    uint32 lo = (a & 0x0F) + (data & 0x0F) + c;
    if (lo >= 0x0A)
        lo += 6;
    if (lo >= 0x20)
        lo -= 0x10;
    uint32 s = (a & 0xF0) + (data & 0xF0) + lo;
    uint8 flags = p & ~kFlagsNVZC;
    flags |= s & kFlagN;
    flags |= (~(a ^ data) & (a ^ s) & 0x80) ? kFlagV : 0;
    flags |= ((a + data + c) & 0xFF) ? 0 : kFlagZ;
    if (s >= 0xA0)
        s += 0x60;
    flags |= s >= 0x100 ? kFlagC : 0;
    p = flags;
    a = (uint8)s;
}

// NMOS: the flags are always those of the binary subtraction. In decimal mode the low nibble's
// borrow is taken before its adjust, and only the adjusted nibble goes on.
inline void Sbc6502(uint8& a, uint8& p, uint8 data) {
    const uint8 d = (uint8)~data;
    const uint32 c = p & kFlagC;
    const uint8 a0 = a;
    AdcBinary(a, p, d);
    if (p & kFlagD) {
        uint32 lo = (a0 & 0x0F) + (d & 0x0F) + c;
        uint32 h = 0;
        if (lo >= 0x10)
            h = 0x10;
        else
            lo += 0x0A;
        uint32 r = (a0 & 0xF0) + (d & 0xF0) + h + (lo & 0x0F);
        if (r < 0x100)
            r -= 0x60;
        a = (uint8)r;
    }
}

// 65C02 decimal: N and Z from the adjusted result. Returns whether decimal mode was in force
// (the extra cycle the 65C02 then takes).
inline bool Adc65C02(uint8& a, uint8& p, uint8 data) {
    if (!(p & kFlagD)) {
        AdcBinary(a, p, data);
        return false;
    }
    uint32 lo = (p & kFlagC) + (a & 0x0F) + (data & 0x0F);
    if (lo >= 0x0A)
        lo += 6;
    uint32 s = (a & 0xF0) + (data & 0xF0) + (lo < 0x20 ? lo : lo - 0x10);
    uint8 flags = p & ~kFlagsNVZC;
    flags |= ((a ^ s) & ~(data ^ a) & 0x80) ? kFlagV : 0;
    if (s >= 0xA0)
        s += 0x60;
    flags |= s > 0xFF ? kFlagC : 0;
    a = (uint8)s;
    p = flags | NZ(a);
    return true;
}

// 65C02: C and V of the binary subtraction; in decimal mode the binary difference less $60 on a
// borrow out of the byte and less 6 on a borrow out of the low nibble, which holds for invalid
// BCD operands too. N and Z come from the result in both modes.
inline bool Sbc65C02(uint8& a, uint8& p, uint8 data) {
    const uint8 d = (uint8)~data;
    const uint32 borrow = (p & kFlagC) ^ 1;
    const uint32 sum = a + d + (borrow ^ 1);
    uint8 flags = p & ~kFlagsNVZC;
    flags |= (uint8)(sum >> 8);
    flags |= ((a ^ sum) & (d ^ sum) & 0x80) ? kFlagV : 0;
    const bool decimal = (p & kFlagD) != 0;
    if (decimal) {
        const sint32 lo = (sint32)(a & 0x0F) - (data & 0x0F) - (sint32)borrow;
        sint32 r = (sint32)a - data - (sint32)borrow;
        if (r < 0)
            r -= 0x60;
        if (lo < 0)
            r -= 0x06;
        a = (uint8)r;
    } else {
        a = (uint8)sum;
    }
    p = flags | NZ(a);
    return decimal;
}

}  // namespace QVArith6502

// The math pack's conversions between text, 16-bit integers and decimal floats, and its text
// scanning routines, run natively.
#include <sio/fpaccel.h>
#include <sio/fpaccelmem.h>

#include <cpu/cpu.h>

namespace fpaccelconv {

constexpr uint16 kFR0 = 0xD4, kCIX = 0xF2, kINBUFF = 0xF3, kLBUFF = 0x0580;

uint16 ReadInbuff(QVCPUEmulatorMemory& mem) {
    return (uint16)(QVFPMemRead(mem, kINBUFF) | (QVFPMemRead(mem, kINBUFF + 1) << 8));
}

bool IsDigit(uint8 c) {
    return c >= '0' && c <= '9';
}

void AFPError(QVCPUEmulator& cpu) {
    QVFPSetCarry(cpu, true);
    g_QVLCFPAccel <<= "AFP -> error\n";
}

unsigned BCDValue(uint8 b) {
    return (b >> 4) * 10u + (b & 15u);
}

uint8 ToBCDByte(unsigned v) {
    return (uint8)(((v / 10) << 4) | (v % 10));
}

}  // namespace fpaccelconv

void QVAccelAFP(QVCPUEmulator& cpu, QVCPUEmulatorMemory& mem) {
    namespace c = fpaccelconv;
    const uint16 text = c::ReadInbuff(mem);
    const auto at = [&](uint8 i) { return QVFPMemRead(mem, (uint16)(text + i)); };
    uint8 i = QVFPMemRead(mem, c::kCIX);

    while (at(i) == ' ') {
        if (++i == 0) {
            c::AFPError(cpu);
            return;
        }
    }

    uint8 sign = 0x40;
    if (at(i) == '+') {
        ++i;
    } else if (at(i) == '-') {
        sign = 0xC0;
        ++i;
    }

    uint8 digits[10] = {};
    int stored = 0;
    int e = 0;
    bool point = false, nonZero = false, anyDigit = false;
    for (;;) {
        const uint8 ch = at(i);
        if (ch == '.' && !point) {
            point = true;
        } else if (c::IsDigit(ch)) {
            if (ch != '0')
                nonZero = true;
            if (!nonZero) {
                if (point)
                    --e;
            } else {
                if (!point)
                    ++e;
                if (stored < 10)
                    digits[stored++] = (uint8)(ch - '0');
            }
            anyDigit = true;
        } else {
            break;
        }
        if (++i == 0) {
            QVFPMemWrite(mem, c::kCIX, 0);
            c::AFPError(cpu);
            return;
        }
    }
    if (!anyDigit) {
        QVFPMemWrite(mem, c::kCIX, i);
        c::AFPError(cpu);
        return;
    }

    uint8 end = i;
    if (at(i) == 'E') {
        uint8 j = (uint8)(i + 1);
        bool negative = false;
        if (at(j) == '+' || at(j) == '-') {
            negative = at(j) == '-';
            ++j;
        }
        if (c::IsDigit(at(j))) {
            int value = at(j++) - '0';
            if (c::IsDigit(at(j)))
                value = value * 10 + (at(j++) - '0');
            if (value) {
                e += negative ? -value : value;
                end = j;
            }
        }
    }

    QVDecFloat r{};
    if (digits[0] || digits[1]) {
        if (e & 1) {
            for (int k = 9; k > 0; --k)
                digits[k] = digits[k - 1];
            digits[0] = 0;
        }
        if (e > 98) {
            c::AFPError(cpu);
            return;
        }
        if (e >= -95) {
            r.mSignExp = (uint8)(sign + ((e - 1) >> 1));
            for (int k = 0; k < 5; ++k)
                r.mMantissa[k] = (uint8)((digits[2 * k] << 4) | digits[2 * k + 1]);
        }
    }
    QVWriteFR0(mem, r);
    QVFPMemWrite(mem, c::kCIX, end);
    QVFPSetCarry(cpu, false);
    g_QVLCFPAccel("AFP -> %s\n", r.ToString().c_str());
}

void QVAccelFASC(IQVFPAccelContext& ctx) {
    const QVDecFloat v = QVReadFR0(ctx);
    const uint8 b0 = v.mSignExp, b1 = v.mMantissa[0];
    char text[24];
    int n = 0;
    uint16 s = fpaccelconv::kLBUFF;
    if (b0 == 0 || b1 == 0) {
        text[n++] = '0';
    } else {
        if (b0 & 0x80) {
            text[n++] = '-';
            --s;
        }
        const int e = (int)(uint8)(2 * b0) - 128;
        const bool expForm = !(e == -2 || e == 0 || e == 2 || e == 4 || e == 6 || e == 8);
        const auto hi = [](uint8 b) { return (char)('0' + (b >> 4)); };
        const auto lo = [](uint8 b) { return (char)('0' + (b & 15)); };
        bool lead;
        if (e == -2) {
            text[n++] = '0';
            text[n++] = '.';
            --s;
            text[n++] = hi(b1);
            lead = b1 >= 0x10;
        } else if (b1 < 0x10) {
            ++s;
            lead = false;
        } else {
            text[n++] = hi(b1);
            lead = true;
            if (expForm)
                text[n++] = '.';
        }
        text[n++] = lo(b1);
        if (expForm && !lead)
            text[n++] = '.';
        for (int k = 1; k < 5; ++k) {
            if (e == 2 * (k - 1))
                text[n++] = '.';
            text[n++] = hi(v.mMantissa[k]);
            text[n++] = lo(v.mMantissa[k]);
        }
        int strip = expForm ? 8 : e == -2 ? 8 + (lead ? 1 : 0) : 8 - e;
        while (strip-- > 0 && text[n - 1] == '0')
            --n;
        if (text[n - 1] == '.')
            --n;
        if (expForm) {
            const int shown = e + (lead ? 1 : 0);
            const int mag = shown < 0 ? -shown : shown;
            text[n++] = 'E';
            text[n++] = e >= 0 ? '+' : '-';
            text[n++] = (char)('0' + mag / 10);
            text[n++] = (char)('0' + mag % 10);
        }
    }

    ctx.WriteByte(fpaccelconv::kINBUFF, (uint8)s);
    ctx.WriteByte(fpaccelconv::kINBUFF + 1, 0x05);
    bool marked = false;
    for (int k = 0; k < n; ++k) {
        const bool last = k == n - 1;
        ctx.WriteByte((uint16)(s + k), last ? (uint8)(text[k] | 0x80) : (uint8)text[k]);
        if (!last && (text[k] == '.' || text[k] == 'E'))
            marked = true;
    }
    if (s > fpaccelconv::kLBUFF)
        ctx.WriteByte(fpaccelconv::kLBUFF, '0');
    if (!marked)
        ctx.WriteByte((uint16)(s + n), '.');
    text[n] = 0;
    g_QVLCFPAccel("FASC(%s) -> %s\n", v.ToString().c_str(), text);
}

void QVAccelFASC(QVCPUEmulator& cpu, QVCPUEmulatorMemory& mem) {
    QVFPAccelContext ctx(cpu, mem);
    QVAccelFASC(ctx);
}

void QVAccelIFP(IQVFPAccelContext& ctx) {
    namespace c = fpaccelconv;
    const unsigned n = ctx.ReadByte(c::kFR0) + 256u * ctx.ReadByte(c::kFR0 + 1);
    QVDecFloat r{};
    if (n >= 10000)
        r = QVDecFloat{0x42, {(uint8)(n / 10000), c::ToBCDByte(n / 100 % 100), c::ToBCDByte(n % 100), 0, 0}};
    else if (n >= 100)
        r = QVDecFloat{0x41, {c::ToBCDByte(n / 100), c::ToBCDByte(n % 100), 0, 0, 0}};
    else if (n)
        r = QVDecFloat{0x40, {c::ToBCDByte(n), 0, 0, 0, 0}};
    QVWriteFR0(ctx, r);
    g_QVLCFPAccel("IPF($%04X) -> %s\n", n, r.ToString().c_str());
}

void QVAccelFPI(IQVFPAccelContext& ctx) {
    const QVDecFloat v = QVReadFR0(ctx);
    const uint8 b0 = v.mSignExp;
    unsigned result = 0;
    if (b0 >= 0x43) {
        ctx.SetFlagC();
        g_QVLCFPAccel("FPI(%s) -> error\n", v.ToString().c_str());
        return;
    }
    if (b0 == 0x3F) {
        result = v.mMantissa[0] >= 0x50 ? 1 : 0;
    } else if (b0 >= 0x40) {
        const int bytes = b0 - 0x3F;
        for (int k = 0; k < bytes; ++k)
            result = result * 100 + fpaccelconv::BCDValue(v.mMantissa[k]);
        if (result > 65535) {
            ctx.SetFlagC();
            g_QVLCFPAccel("FPI(%s) -> error\n", v.ToString().c_str());
            return;
        }
        if (v.mMantissa[bytes] >= 0x50)
            ++result;
    }
    ctx.WriteByte(fpaccelconv::kFR0, (uint8)result);
    ctx.WriteByte(fpaccelconv::kFR0 + 1, (uint8)(result >> 8));
    ctx.ClearFlagC();
    g_QVLCFPAccel("FPI(%s) -> $%04X\n", v.ToString().c_str(), result & 0xFFFF);
}

void QVAccelSKPSPC(QVCPUEmulator& cpu, QVCPUEmulatorMemory& mem) {
    const uint16 text = fpaccelconv::ReadInbuff(mem);
    uint8 i = QVFPMemRead(mem, fpaccelconv::kCIX);
    while (QVFPMemRead(mem, (uint16)(text + i)) == ' ') {
        if (++i == 0)
            break;
    }
    QVFPMemWrite(mem, fpaccelconv::kCIX, i);
    cpu.SetY(i);
}

void QVAccelISDIGT(QVCPUEmulator& cpu, QVCPUEmulatorMemory& mem) {
    const uint8 cix = QVFPMemRead(mem, fpaccelconv::kCIX);
    const uint8 d = (uint8)(QVFPMemRead(mem, (uint16)(fpaccelconv::ReadInbuff(mem) + cix)) - '0');
    QVFPSetCarry(cpu, d >= 10);
    cpu.SetA(d);
    cpu.SetY(cix);
}

void QVAccelLDBUFA(QVCPUEmulator&, QVCPUEmulatorMemory& mem) {
    QVFPMemWrite(mem, fpaccelconv::kINBUFF, 0x80);
    QVFPMemWrite(mem, fpaccelconv::kINBUFF + 1, 0x05);
}

// The math pack's arithmetic, polynomial, transfer and clearing routines run natively, and the
// access to six-byte decimal floats in emulated memory that they and the debugger share.
#include <sio/fpaccel.h>
#include <sio/fpaccelmem.h>

#include <core/logchannel.h>
#include <cpu/cpu.h>

QVLogChannel g_QVLCFPAccel(false, 0, "FPACCEL", "Floating-point acceleration");
static const bool sFPAccelLogRegistered = (QVLogRegisterChannel(&g_QVLCFPAccel), true);

// ---- context --------------------------------------------------------------------------------

void QVFPAccelContext::SetFlagC() {
    mCPU.SetP((uint8)(mCPU.GetP() | 0x01));
}

void QVFPAccelContext::ClearFlagC() {
    mCPU.SetP((uint8)(mCPU.GetP() & 0xFE));
}

uint8 QVFPAccelContext::ReadByte(uint16 address) const {
    return QVFPMemRead(mMemory, address);
}

void QVFPAccelContext::WriteByte(uint16 address, uint8 value) {
    QVFPMemWrite(mMemory, address, value);
}

// ---- floats in memory -----------------------------------------------------------------------

namespace fpaccelmath {

template<class Read>
QVDecFloat ReadFloatWith(uint16 address, Read&& read) {
    QVDecFloat v;
    v.mSignExp = read(address);
    for (int i = 0; i < 5; ++i)
        v.mMantissa[i] = read((uint16)(address + 1 + i));
    return v;
}

template<class Write>
void WriteFloatWith(uint16 address, const QVDecFloat& v, Write&& write) {
    write(address, v.mSignExp);
    for (int i = 0; i < 5; ++i)
        write((uint16)(address + 1 + i), v.mMantissa[i]);
}

constexpr uint16 kFR0 = 0xD4, kFR1 = 0xE0, kFLPTR = 0xFC;

bool IsMinusZero(const QVDecFloat& v) {
    return v.mSignExp == 0x80;
}

QVDecFloat ZeroIfMinusZero(const QVDecFloat& v) {
    return IsMinusZero(v) ? QVDecFloat{} : v;
}

using BinaryOp = bool (*)(QVDecFloat&, const QVDecFloat&, const QVDecFloat&);

// FR0 := x op y; on failure the carry is set and FR0 keeps its value.
void Binary(IQVFPAccelContext& ctx, const char* name, const QVDecFloat& x, const QVDecFloat& y, BinaryOp op) {
    QVDecFloat r;
    if (!op(r, x, y)) {
        ctx.SetFlagC();
        g_QVLCFPAccel("%s(%s, %s) -> error\n", name, x.ToString().c_str(), y.ToString().c_str());
        return;
    }
    QVWriteFR0(ctx, r);
    ctx.ClearFlagC();
    g_QVLCFPAccel("%s(%s, %s) -> %s\n", name, x.ToString().c_str(), y.ToString().c_str(), r.ToString().c_str());
}

using UnaryFn = QVDecFloatOpt (QVDecFloatOpt::*)() const;

void Unary(IQVFPAccelContext& ctx, const char* name, UnaryFn fn) {
    const QVDecFloat x = QVReadFR0(ctx);
    const QVDecFloatOpt r = (QVDecFloatOpt{x, true}.*fn)();
    if (!r.mbValid) {
        ctx.SetFlagC();
        g_QVLCFPAccel("%s(%s) -> error\n", name, x.ToString().c_str());
        return;
    }
    QVWriteFR0(ctx, r.mValue);
    ctx.ClearFlagC();
    g_QVLCFPAccel("%s(%s) -> %s\n", name, x.ToString().c_str(), r.mValue.ToString().c_str());
}

void SetFLPTRFromXY(QVCPUEmulator& cpu, QVCPUEmulatorMemory& mem) {
    QVFPMemWrite(mem, kFLPTR, cpu.GetX());
    QVFPMemWrite(mem, kFLPTR + 1, cpu.GetY());
}

uint16 ReadWord(QVCPUEmulatorMemory& mem, uint16 address) {
    return (uint16)(QVFPMemRead(mem, address) | (QVFPMemRead(mem, (uint16)(address + 1)) << 8));
}

// Y := 0 with N and Z from it, then A and P as the load routines leave them.
void FinishLoad(QVCPUEmulator& cpu, uint8 a) {
    cpu.Ldy(0);
    cpu.SetA(a);
    cpu.SetP((uint8)((cpu.GetP() & 0x7D) | 0x80));
}

// Zeroes count zero-page bytes from X (wrapping in page 0), then A := 0, X += count, Y := 0.
void ZeroPageRun(QVCPUEmulator& cpu, QVCPUEmulatorMemory& mem, unsigned count) {
    const uint8 x = cpu.GetX();
    for (unsigned i = 0; i < count; ++i)
        QVFPMemWrite(mem, (uint8)(x + i), 0);
    cpu.SetA(0);
    cpu.SetX((uint8)(x + count));
    cpu.Ldy(0);
}

}  // namespace fpaccelmath

QVDecFloat QVReadDecFloat(QVCPUEmulatorMemory& memory, uint16 address) {
    return fpaccelmath::ReadFloatWith(address, [&](uint16 a) { return QVFPMemRead(memory, a); });
}

QVDecFloat QVReadDecFloat(const IQVFPAccelContext& context, uint16 address) {
    return fpaccelmath::ReadFloatWith(address, [&](uint16 a) { return context.ReadByte(a); });
}

QVDecFloat QVDebugReadDecFloat(const QVCPUEmulatorMemory& memory, uint16 address) {
    return fpaccelmath::ReadFloatWith(address, [&](uint16 a) { return QVFPMemDebugRead(memory, a); });
}

void QVWriteDecFloat(QVCPUEmulatorMemory& memory, uint16 address, const QVDecFloat& value) {
    fpaccelmath::WriteFloatWith(address, value, [&](uint16 a, uint8 v) { QVFPMemWrite(memory, a, v); });
}

void QVWriteDecFloat(IQVFPAccelContext& context, uint16 address, const QVDecFloat& value) {
    fpaccelmath::WriteFloatWith(address, value, [&](uint16 a, uint8 v) { context.WriteByte(a, v); });
}

QVDecFloat QVReadFR0(QVCPUEmulatorMemory& memory) { return QVReadDecFloat(memory, fpaccelmath::kFR0); }
QVDecFloat QVReadFR0(const IQVFPAccelContext& context) { return QVReadDecFloat(context, fpaccelmath::kFR0); }
QVDecFloat QVReadFR1(QVCPUEmulatorMemory& memory) { return QVReadDecFloat(memory, fpaccelmath::kFR1); }
QVDecFloat QVReadFR1(const IQVFPAccelContext& context) { return QVReadDecFloat(context, fpaccelmath::kFR1); }
void QVWriteFR0(QVCPUEmulatorMemory& memory, const QVDecFloat& value) { QVWriteDecFloat(memory, fpaccelmath::kFR0, value); }
void QVWriteFR0(IQVFPAccelContext& context, const QVDecFloat& value) { QVWriteDecFloat(context, fpaccelmath::kFR0, value); }

double QVReadDecFloatAsBinary(const uint8 bytes[6]) {
    return QVDecFloat{bytes[0], {bytes[1], bytes[2], bytes[3], bytes[4], bytes[5]}}.ToDouble();
}

double QVReadDecFloatAsBinary(QVCPUEmulatorMemory& memory, uint16 address) {
    return QVReadDecFloat(memory, address).ToDouble();
}

double QVDebugReadDecFloatAsBinary(const QVCPUEmulatorMemory& memory, uint16 address) {
    return QVDebugReadDecFloat(memory, address).ToDouble();
}

// ---- arithmetic -------------------------------------------------------------------------------

void QVAccelFADD(IQVFPAccelContext& ctx) {
    fpaccelmath::Binary(ctx, "FADD", fpaccelmath::ZeroIfMinusZero(QVReadFR0(ctx)), fpaccelmath::ZeroIfMinusZero(QVReadFR1(ctx)), QVDecFloatAdd);
}

void QVAccelFSUB(IQVFPAccelContext& ctx) {
    fpaccelmath::Binary(ctx, "FSUB", fpaccelmath::ZeroIfMinusZero(QVReadFR0(ctx)), -fpaccelmath::ZeroIfMinusZero(QVReadFR1(ctx)), QVDecFloatAdd);
}

void QVAccelFMUL(IQVFPAccelContext& ctx) {
    fpaccelmath::Binary(ctx, "FMUL", QVReadFR0(ctx), QVReadFR1(ctx), QVDecFloatMul);
}

void QVAccelFDIV(IQVFPAccelContext& ctx) {
    fpaccelmath::Binary(ctx, "FDIV", QVReadFR0(ctx), QVReadFR1(ctx), QVDecFloatDiv);
}

void QVAccelLOG(IQVFPAccelContext& ctx) { fpaccelmath::Unary(ctx, "LOG", &QVDecFloatOpt::Log); }
void QVAccelLOG10(IQVFPAccelContext& ctx) { fpaccelmath::Unary(ctx, "LOG10", &QVDecFloatOpt::Log10); }
void QVAccelEXP(IQVFPAccelContext& ctx) { fpaccelmath::Unary(ctx, "EXP", &QVDecFloatOpt::Exp); }
void QVAccelEXP10(IQVFPAccelContext& ctx) { fpaccelmath::Unary(ctx, "EXP10", &QVDecFloatOpt::Exp10); }

void QVAccelNORMALIZE(IQVFPAccelContext& ctx) {
    ctx.ClearFlagC();
    QVDecFloat v = QVReadFR0(ctx);
    if (v.mMantissa[0])
        return;
    int f = 1;
    while (f < 5 && !v.mMantissa[f])
        ++f;
    if (f == 5 || (v.mSignExp & 0x7F) < f + 15) {
        QVWriteFR0(ctx, QVDecFloat{});
        return;
    }
    for (int i = 0; i < 5; ++i)
        v.mMantissa[i] = i + f < 5 ? v.mMantissa[i + f] : 0;
    v.mSignExp = (uint8)(v.mSignExp - f);
    QVWriteFR0(ctx, v);
}

void QVAccelPLYEVL(QVCPUEmulator& cpu, QVCPUEmulatorMemory& mem) {
    const QVDecFloat z = QVReadFR0(mem);
    const uint16 table = (uint16)(cpu.GetX() + 256 * cpu.GetY());
    const unsigned n = cpu.GetA() ? cpu.GetA() : 256;
    QVDecFloat acc{};
    uint16 address = table;
    for (unsigned i = 1;; ++i) {
        if (!QVDecFloatAdd(acc, acc, QVReadDecFloat(mem, address))) {
            QVFPSetCarry(cpu, true);
            return;
        }
        if (i == n) {
            QVWriteFR0(mem, acc);
            QVFPSetCarry(cpu, false);
            g_QVLCFPAccel("PLYEVL(%s,$%04X,%u) -> %s\n", z.ToString().c_str(), table, n, acc.ToString().c_str());
            return;
        }
        if (!QVDecFloatMul(acc, acc, z)) {
            QVFPSetCarry(cpu, true);
            g_QVLCFPAccel("PLYEVL(%s,$%04X,%u) -> error\n", z.ToString().c_str(), table, n);
            return;
        }
        address = (uint16)(address + 6);
    }
}

void QVAccelREDRNG(QVCPUEmulator& cpu, QVCPUEmulatorMemory& mem) {
    QVFPSetCarry(cpu, false);
    const QVDecFloat z = QVReadFR0(mem);
    const QVDecFloat c = QVReadDecFloat(mem, (uint16)(cpu.GetX() + 256 * cpu.GetY()));
    QVDecFloat num, den, q;
    if (!QVDecFloatAdd(num, z, -c) || !QVDecFloatAdd(den, z, c) || !QVDecFloatDiv(q, num, den)) {
        QVFPSetCarry(cpu, true);
        return;
    }
    QVWriteFR0(mem, q);
}

// ---- clearing and transfers --------------------------------------------------------------------

void QVAccelZFR0(QVCPUEmulator& cpu, QVCPUEmulatorMemory& mem) {
    QVWriteFR0(mem, QVDecFloat{});
    cpu.SetA(0);
    cpu.SetX(0xDA);
    cpu.Ldy(0);
    g_QVLCFPAccel <<= "ZFR0\n";
}

void QVAccelZF1(QVCPUEmulator& cpu, QVCPUEmulatorMemory& mem) {
    fpaccelmath::ZeroPageRun(cpu, mem, 6);
    g_QVLCFPAccel <<= "ZF1\n";
}

void QVAccelZFL(QVCPUEmulator& cpu, QVCPUEmulatorMemory& mem) {
    fpaccelmath::ZeroPageRun(cpu, mem, cpu.GetY() ? cpu.GetY() : 256);
    g_QVLCFPAccel <<= "ZFL\n";
}

void QVAccelFLD0R(QVCPUEmulator& cpu, QVCPUEmulatorMemory& mem) {
    fpaccelmath::SetFLPTRFromXY(cpu, mem);
    QVAccelFLD0P(cpu, mem);
}

void QVAccelFLD0P(QVCPUEmulator& cpu, QVCPUEmulatorMemory& mem) {
    const uint16 address = fpaccelmath::ReadWord(mem, fpaccelmath::kFLPTR);
    const QVDecFloat v = QVReadDecFloat(mem, address);
    QVWriteFR0(mem, v);
    fpaccelmath::FinishLoad(cpu, v.mSignExp);
    g_QVLCFPAccel("FLD0P($%04X) -> %s\n", address, v.ToString().c_str());
}

void QVAccelFLD1R(QVCPUEmulator& cpu, QVCPUEmulatorMemory& mem) {
    fpaccelmath::SetFLPTRFromXY(cpu, mem);
    QVAccelFLD1P(cpu, mem);
}

void QVAccelFLD1P(QVCPUEmulator& cpu, QVCPUEmulatorMemory& mem) {
    const uint16 address = fpaccelmath::ReadWord(mem, fpaccelmath::kFLPTR);
    const QVDecFloat v = QVReadDecFloat(mem, address);
    QVWriteDecFloat(mem, fpaccelmath::kFR1, v);
    fpaccelmath::FinishLoad(cpu, QVFPMemRead(mem, fpaccelmath::kFR1));
    g_QVLCFPAccel("FLD1P($%04X) -> %s\n", address, v.ToString().c_str());
}

void QVAccelFST0R(QVCPUEmulator& cpu, QVCPUEmulatorMemory& mem) {
    fpaccelmath::SetFLPTRFromXY(cpu, mem);
    QVAccelFST0P(cpu, mem);
}

void QVAccelFST0P(QVCPUEmulator&, QVCPUEmulatorMemory& mem) {
    const uint16 address = fpaccelmath::ReadWord(mem, fpaccelmath::kFLPTR);
    for (int i = 0; i < 6; ++i)
        QVFPMemWrite(mem, (uint16)(address + i), QVFPMemRead(mem, (uint16)(fpaccelmath::kFR0 + i)));
}

void QVAccelFMOVE(QVCPUEmulator&, QVCPUEmulatorMemory& mem) {
    const QVDecFloat v = QVReadFR0(mem);
    QVWriteDecFloat(mem, fpaccelmath::kFR1, v);
    g_QVLCFPAccel("FMOVE(%s)\n", v.ToString().c_str());
}

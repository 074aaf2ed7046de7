// r: the current target's registers, one register or flag changed, or a temporary set.
#include <debugger/commands/cmdinspect.h>

#include <cpu/cpuconsole.h>
#include <cpu/debugtarget.h>
#include <debugger/commands/cmdargs.h>
#include <debugger/debuggercore.h>

#include <cstring>

namespace cmdregisters {

// One name of a register table: where the value goes.
enum class Slot : uint8 {
    // A slot names where a value is stored, not what was typed: PC serves all four tables and A
    // three of them, while "b" becomes B, ZB or MB depending on the table.
    PC, A, C, X, Y, S, P, D, K, B, E, Flag,
    ZF, ZB, ZC, ZD, ZE, ZH, ZL, ZA2, ZF2, ZB2, ZC2, ZD2, ZE2, ZH2, ZL2, ZI, ZR,
    ZAF, ZBC, ZDE, ZHL, ZAF2, ZBC2, ZDE2, ZHL2, ZIX, ZIY, ZSP,
    MA, MB, MX, MY, MU, MS, MDP, MCC,
    PSW, R,
};

// mArg matters for Slot::Flag and Slot::R alone; the other rows leave it 0 and Store ignores it.
struct Reg {
    const char* mpName;
    Slot mSlot;
    uint8 mArg;  // the flag's bit, or the working register's number
};

// The "p." rows carry a mask, not a bit number: "p.v" is 0x40, which is bit 6.
constexpr Reg k6502Regs[] = {
    {"pc", Slot::PC, 0},    {"a", Slot::A, 0},      {"c", Slot::C, 0},     {"x", Slot::X, 0},
    {"y", Slot::Y, 0},      {"s", Slot::S, 0},      {"p", Slot::P, 0},      {"d", Slot::D, 0},
    {"k", Slot::K, 0},      {"pbr", Slot::K, 0},    {"b", Slot::B, 0},      {"dbr", Slot::B, 0},
    {"e", Slot::E, 0},      {"p.c", Slot::Flag, 0x01}, {"p.z", Slot::Flag, 0x02}, {"p.i", Slot::Flag, 0x04},
    {"p.d", Slot::Flag, 0x08}, {"p.x", Slot::Flag, 0x10}, {"p.m", Slot::Flag, 0x20}, {"p.v", Slot::Flag, 0x40},
    {"p.n", Slot::Flag, 0x80},
};

// A primed name is a separate entry that picks the second register set, so "bc'" changes mZ80_B2
// and mZ80_C2 and leaves mZ80_B and mZ80_C alone.
constexpr Reg kZ80Regs[] = {
    {"pc", Slot::PC, 0},    {"a", Slot::A, 0},      {"f", Slot::ZF, 0},     {"b", Slot::ZB, 0},
    {"c", Slot::ZC, 0},     {"d", Slot::ZD, 0},     {"e", Slot::ZE, 0},     {"h", Slot::ZH, 0},
    {"l", Slot::ZL, 0},     {"a'", Slot::ZA2, 0},   {"f'", Slot::ZF2, 0},   {"b'", Slot::ZB2, 0},
    {"c'", Slot::ZC2, 0},   {"d'", Slot::ZD2, 0},   {"e'", Slot::ZE2, 0},   {"h'", Slot::ZH2, 0},
    {"l'", Slot::ZL2, 0},   {"i", Slot::ZI, 0},     {"r", Slot::ZR, 0},     {"af", Slot::ZAF, 0},
    {"bc", Slot::ZBC, 0},   {"de", Slot::ZDE, 0},   {"hl", Slot::ZHL, 0},   {"af'", Slot::ZAF2, 0},
    {"bc'", Slot::ZBC2, 0}, {"de'", Slot::ZDE2, 0}, {"hl'", Slot::ZHL2, 0}, {"ix", Slot::ZIX, 0},
    {"iy", Slot::ZIY, 0},   {"sp", Slot::ZSP, 0},
};

constexpr Reg k6809Regs[] = {
    {"pc", Slot::PC, 0}, {"a", Slot::MA, 0}, {"b", Slot::MB, 0},   {"x", Slot::MX, 0},   {"y", Slot::MY, 0},
    {"u", Slot::MU, 0},  {"s", Slot::MS, 0}, {"dp", Slot::MDP, 0}, {"cc", Slot::MCC, 0},
};

// Also the 8051's: its snapshot keeps A, PSW and the working registers in the same fields.
constexpr Reg k8048Regs[] = {
    {"pc", Slot::PC, 0}, {"a", Slot::A, 0},  {"psw", Slot::PSW, 0}, {"r0", Slot::R, 0}, {"r1", Slot::R, 1},
    {"r2", Slot::R, 2},  {"r3", Slot::R, 3}, {"r4", Slot::R, 4},    {"r5", Slot::R, 5}, {"r6", Slot::R, 6},
    {"r7", Slot::R, 7},
};

// N is deduced from the array, so a table needs no end marker. The whole name must match, case
// included; the result points into the static table or is null.
template<size_t N>
const Reg* Find(const Reg (&table)[N], const char* name) {
    for (const Reg& r : table) {
        if (!strcmp(r.mpName, name))
            return &r;
    }
    return nullptr;
}

// Splits the low 16 bits: $1234 puts $12 in hi and $34 in lo. Higher bits of v are dropped.
void SetPair(uint8& hi, uint8& lo, sint32 v) {
    hi = (uint8)(v >> 8);
    lo = (uint8)v;
}

// Stores the value; false for pc on the main CPU, which goes through the debugger instead.
bool Store(QVCPUExecState& s, const Reg& reg, sint32 v, bool mainCPU) {
    // Values are cut to the field's width, not refused: $1FF stored in an 8-bit register leaves
    // $FF, and so does -1.
    const uint8 lo = (uint8)v;
    const uint8 hi = (uint8)(v >> 8);
    switch (reg.mSlot) {
        case Slot::PC:
            if (mainCPU)
                return false;
            s.mPC = (uint16)v;
            break;
        case Slot::A: s.mA = lo; break;
        // The 16-bit accumulator: $1234 gives mA $34 and mAH $12, whereas "a" changes mA and keeps
        // mAH.
        case Slot::C: s.mA = lo; s.mAH = hi; break;
        // X, Y and S write both halves, so a value below $100 also clears the high byte.
        case Slot::X: s.mX = lo; s.mXH = hi; break;
        case Slot::Y: s.mY = lo; s.mYH = hi; break;
        case Slot::S: s.mS = lo; s.mSH = hi; break;
        case Slot::P: s.mP = lo; break;
        case Slot::D: s.mD = (uint16)v; break;
        case Slot::K: s.mK = lo; break;
        case Slot::B: s.mB = lo; break;
        case Slot::E: s.mbEmulationFlag = v != 0; break;
        // A nonzero value sets the flag, and the other bits of P stay: with P at $31, storing 0 in
        // "p.c" gives $30.
        case Slot::Flag: s.mP = v ? (uint8)(s.mP | reg.mArg) : (uint8)(s.mP & ~reg.mArg); break;
        case Slot::ZF: s.mZ80_F = lo; break;
        case Slot::ZB: s.mZ80_B = lo; break;
        case Slot::ZC: s.mZ80_C = lo; break;
        case Slot::ZD: s.mZ80_D = lo; break;
        case Slot::ZE: s.mZ80_E = lo; break;
        case Slot::ZH: s.mZ80_H = lo; break;
        case Slot::ZL: s.mZ80_L = lo; break;
        case Slot::ZA2: s.mZ80_A2 = lo; break;
        case Slot::ZF2: s.mZ80_F2 = lo; break;
        case Slot::ZB2: s.mZ80_B2 = lo; break;
        case Slot::ZC2: s.mZ80_C2 = lo; break;
        case Slot::ZD2: s.mZ80_D2 = lo; break;
        case Slot::ZE2: s.mZ80_E2 = lo; break;
        case Slot::ZH2: s.mZ80_H2 = lo; break;
        case Slot::ZL2: s.mZ80_L2 = lo; break;
        case Slot::ZI: s.mZ80_I = lo; break;
        case Slot::ZR: s.mZ80_R = lo; break;
        case Slot::ZAF: SetPair(s.mA, s.mZ80_F, v); break;
        case Slot::ZBC: SetPair(s.mZ80_B, s.mZ80_C, v); break;
        case Slot::ZDE: SetPair(s.mZ80_D, s.mZ80_E, v); break;
        case Slot::ZHL: SetPair(s.mZ80_H, s.mZ80_L, v); break;
        case Slot::ZAF2: SetPair(s.mZ80_A2, s.mZ80_F2, v); break;
        case Slot::ZBC2: SetPair(s.mZ80_B2, s.mZ80_C2, v); break;
        case Slot::ZDE2: SetPair(s.mZ80_D2, s.mZ80_E2, v); break;
        case Slot::ZHL2: SetPair(s.mZ80_H2, s.mZ80_L2, v); break;
        case Slot::ZIX: s.mZ80_IX = (uint16)v; break;
        case Slot::ZIY: s.mZ80_IY = (uint16)v; break;
        case Slot::ZSP: s.mZ80_SP = (uint16)v; break;
        case Slot::MA: s.m6809_A = lo; break;
        case Slot::MB: s.m6809_B = lo; break;
        case Slot::MX: s.m6809_X = (uint16)v; break;
        case Slot::MY: s.m6809_Y = (uint16)v; break;
        case Slot::MU: s.m6809_U = (uint16)v; break;
        case Slot::MS: s.m6809_S = (uint16)v; break;
        case Slot::MDP: s.m6809_DP = lo; break;
        case Slot::MCC: s.m6809_CC = lo; break;
        case Slot::PSW: s.mP = lo; break;
        // The row comes from bit 4 of the PSW already in the snapshot: with PSW at $10, "r3" goes
        // to m8048_Regs[1][3].
        case Slot::R: s.m8048_Regs[(s.mP & 0x10) ? 1 : 0][reg.mArg] = lo; break;
    }
    return true;
}

}  // namespace cmdregisters

using namespace cmdregisters;

// Takes a snapshot of the target's registers, changes the named one and writes the whole snapshot
// back, which is how the others keep their values.
void QVConsoleCmdRegisters(QVDebuggerCmdParser& parser) {
    QVDebugger& dbg = QVGetDebuggerObject();
    if (!parser.GetArgumentCount()) {
        dbg.DumpState(true, nullptr);
        return;
    }

    QVDebuggerCmdName name(true);
    QVDebuggerCmdExprNum value(true, true, INT32_MIN, INT32_MAX);
    parser >> name >> value >> 0;

    const char* typed = name.mName.c_str();
    // The lookup skips a leading '@'; typed keeps it, so the error shows the name as entered.
    const char* reg = typed[0] == '@' ? typed + 1 : typed;
    const sint32 v = value.mValue;

    // Exactly one digit may follow the t: "t3" sets temporary 3, while "t10" goes on to the
    // register tables and is unknown there. Temporaries live in the debugger, so this works before
    // a target is looked up.
    if (reg[0] == 't' && reg[1] >= '0' && reg[1] <= '9' && !reg[2]) {
        dbg.mExprTemporaries[reg[1] - '0'] = v;
        dbg.MarkClientStateChanged();
        return;
    }

    IQVDebugTarget* target = dbg.GetTarget();
    if (!target)
        return;
    QVCPUExecState state{};
    target->GetExecState(state);

    const Reg* entry = nullptr;
    bool family6502 = false;
    // The same name means different registers on different CPUs, so the target's disassembly mode
    // picks the table. Modes without a case of their own use the 6502 names.
    switch (target->GetDisasmMode()) {
        case QVDebugDisasmMode::kZ80: entry = Find(kZ80Regs, reg); break;
        case QVDebugDisasmMode::k6809: entry = Find(k6809Regs, reg); break;
        case QVDebugDisasmMode::k8048:
        case QVDebugDisasmMode::k8051: entry = Find(k8048Regs, reg); break;
        default:
            entry = Find(k6502Regs, reg);
            family6502 = true;
            break;
    }
    if (!entry) {
        QVConsolePrintfImpl("Unknown register '%s'\n", typed);
        return;
    }

    // Store refuses just one case, pc on a 6502-family target at index 0. The snapshot is then
    // unchanged and is dropped, and SetPC does the work.
    if (Store(state, *entry, v, family6502 && dbg.GetTargetIndex() == 0))
        target->SetExecState(state);
    else
        dbg.SetPC((uint16)v);

    // The continuation address follows the new pc, with the program bank from the snapshot on top:
    // mK $02 and pc $1234 give $021234.
    if (family6502 && entry->mSlot == Slot::PC)
        dbg.SetContinuationAddress((uint32)state.mK * 0x10000 + (uint16)v);
    dbg.MarkClientStateChanged();
}

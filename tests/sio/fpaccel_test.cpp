// The math-pack accelerator on the machine with the built-in OS: every one of the 28 entry points
// called from a 6502 program with the hooks off (the OS's own routines run) and on (the native
// routines answer), over generated and edge cases: same memory, same documented exit registers,
// and no emulated time beyond the substituted RTS. The native arithmetic is also checked against
// the host decimal code, and the hooks' switching, listing and mapping conditions.
#include "resources/firmwaremachine.h"

#include <core/decmath.h>
#include <sio/fpaccel.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace fpaccel_test {

// FR0 and FR1 are six bytes each ($D4-$D9 and $E0-$E5); INBUFF and FLPTR are two-byte pointers,
// low byte first.
constexpr uint16 kFR0 = 0xD4, kFR1 = 0xE0, kCIX = 0xF2, kINBUFF = 0xF3, kFLPTR = 0xFC;
// kStubDone is tied to the length of the stub in FPRig::Call: its 27 bytes before the final JMP
// put that JMP at $3000 + $1B. Changing the stub means changing this too.
constexpr uint16 kText = 0x4000, kTable = 0x4100, kStubDone = 0x301B;

// Which exit registers a routine defines: A, X, Y, and the bits of P.
enum : uint8 { kRegA = 1, kRegX = 2, kRegY = 4 };

// What a caller may rely on after each routine. A pMask of 0 carries a second meaning in the
// comparison test: the hooked routine must hand back N, V, Z and C exactly as they were on entry.
struct EntryInfo {
    const char* name;
    uint16 address;
    uint8 regs;
    uint8 pMask;  // the bits of P compared with the OS routine's
};

// In the accelerator's table order.
constexpr EntryInfo kEntries[28] = {
    {"AFP", 0xD800, 0, 0x01},          {"FASC", 0xD8E6, 0, 0x00},
    {"IFP", 0xD9AA, 0, 0x00},          {"FPI", 0xD9D2, 0, 0x01},
    {"FADD", 0xDA66, 0, 0x01},         {"FSUB", 0xDA60, 0, 0x01},
    {"FMUL", 0xDADB, 0, 0x01},         {"FDIV", 0xDB28, 0, 0x01},
    {"LOG", 0xDECD, 0, 0x01},          {"LOG10", 0xDED1, 0, 0x01},
    {"EXP", 0xDDC0, 0, 0x01},          {"EXP10", 0xDDCC, 0, 0x01},
    {"SKPSPC", 0xDBA1, kRegY, 0x00},   {"ISDIGT", 0xDBAF, kRegA | kRegY, 0x01},
    {"NORMALIZE", 0xDC00, 0, 0x01},    {"PLYEVL", 0xDD40, 0, 0x01},
    {"ZFR0", 0xDA44, kRegA | kRegX | kRegY, 0x83},
    {"ZF1", 0xDA46, kRegA | kRegX | kRegY, 0x83},
    {"ZFL", 0xDA48, kRegA | kRegX | kRegY, 0x83},
    {"LDBUFA", 0xDA51, 0, 0x00},
    {"FLD0R", 0xDD89, kRegA | kRegY, 0xC3},  {"FLD0P", 0xDD8D, kRegA | kRegY, 0xC3},
    {"FLD1R", 0xDD98, kRegA | kRegY, 0xC3},  {"FLD1P", 0xDD9C, kRegA | kRegY, 0xC3},
    {"FST0R", 0xDDA7, 0, 0x00},        {"FST0P", 0xDDAB, 0, 0x00},
    {"FMOVE", 0xDDB6, 0, 0x00},        {"REDRNG", 0xDE95, 0, 0x01},
};

// Callers index kEntries with the result directly, so the name has to be one from the table.
int EntryIndex(const char* name) {
    for (int i = 0; i < 28; ++i) {
        if (strcmp(kEntries[i].name, name) == 0)
            return i;
    }
    return -1;
}

// Reads twelve hex digits, which s must have: the sign and exponent byte, then five BCD mantissa
// bytes. The exponent counts powers of 100 from $40, and bit 7 is the sign. "C00150000000" is
// therefore -(01 + 50/100) = -1.5, and "420655350000" is 6 * 10000 + 55 * 100 + 35 = 65535.
QVDecFloat Hex(const char* s) {
    uint8 b[6] = {};
    for (int i = 0; i < 6; ++i) {
        unsigned v = 0;
        sscanf(s + 2 * i, "%2x", &v);
        b[i] = (uint8)v;
    }
    return QVDecFloat{b[0], {b[1], b[2], b[3], b[4], b[5]}};
}

// The inverse of Hex, in upper case so that the result compares equal to the literals in the
// tests.
std::string Bytes(const QVDecFloat& v) {
    char buf[16];
    snprintf(buf, sizeof buf, "%02X%02X%02X%02X%02X%02X", v.mSignExp, v.mMantissa[0], v.mMantissa[1],
             v.mMantissa[2], v.mMantissa[3], v.mMantissa[4]);
    return buf;
}

// Everything a call starts from.
struct CallInput {
    uint8 a = 0, x = 0, y = 0, p = 0;
    QVDecFloat fr0, fr1;
    std::string text;  // at kText (rest of the page $9B), INBUFF = kText
    uint8 cix = 0;
    uint16 flptr = kTable;
    std::vector<QVDecFloat> table;  // at kTable
};

// The registers as the stub stored them at $0600-$0603. The cycles cover the whole stub, not just
// the routine, so they mean something only next to another Call, such as one to a bare RTS.
struct CallResult {
    uint8 a, x, y, p;
    uint64 cycles;
};

// The machine with the built-in OS, NMIs off and interrupts masked, so that a call's effects and
// time are the routine's own.
class FPRig {
public:
    explicit FPRig(FirmwareMachine::Model model = FirmwareMachine::Model::k800)
        : m(model, model == FirmwareMachine::Model::kXL ? 0x10000 : 0xC000) {
        m.WriteIO(0xD40E, 0);
    }

    // Creating the accelerator puts its hooks on this rig's CPU, and destroying it gives the
    // entries back to the OS. Repeating the current state does nothing, so hooks switched off one
    // by one stay off.
    void SetAccelerated(bool on) {
        if (on && !mpAccel)
            mpAccel.reset(QVCreateHLEFPAccelerator(&m.CPU()));
        else if (!on)
            mpAccel.reset();
    }

    // Runs one routine from a small program at $3000. P goes through the stack and is pulled last,
    // because the three loads before it change N and Z. Afterwards PHP comes first and the
    // registers are stored before PLA, which would overwrite A and the flags.
    CallResult Call(uint16 target, uint8 a = 0, uint8 x = 0, uint8 y = 0, uint8 p = 0) {
        const std::vector<uint8> stub = {
            0xA9, (uint8)(p | 0x04), 0x48,              // LDA #p, PHA
            0xA9, a, 0xA2, x, 0xA0, y,                  // LDA, LDX, LDY
            0x28,                                       // PLP
            0x20, (uint8)target, (uint8)(target >> 8),  // JSR target
            0x08, 0x8D, 0x00, 0x06, 0x8E, 0x01, 0x06,   // PHP, STA, STX
            0x8C, 0x02, 0x06, 0x68, 0x8D, 0x03, 0x06,   // STY, PLA, STA
            0x4C, 0x1B, 0x30,                           // JMP * ($301B)
        };
        m.Load(0x3000, stub);
        m.CPU().SetPC(0x3000);
        const uint64 start = m.Cycle();
        // The stub ends in a jump to itself, so reaching that address means the routine returned;
        // the limit ends a routine that never does.
        EXPECT_TRUE(m.RunToPC(kStubDone, 2000000)) << std::hex << target;
        return CallResult{m.Peek(0x600), m.Peek(0x601), m.Peek(0x602), m.Peek(0x603), m.Cycle() - start};
    }

    // Lays out the memory a call reads, then makes the call. The text may be at most 256
    // characters, the size of its page. Table bytes beyond in.table keep what earlier calls left,
    // so two rigs to be compared must be given the same inputs in the same order.
    CallResult Run(uint16 target, const CallInput& in) {
        Write(kFR0, in.fr0);
        Write(kFR1, in.fr1);
        std::vector<uint8> page(256, 0x9B);
        std::copy(in.text.begin(), in.text.end(), page.begin());
        m.Load(kText, page);
        for (size_t i = 0; i < in.table.size(); ++i)
            Write((uint16)(kTable + 6 * i), in.table[i]);
        m.Poke(kINBUFF, (uint8)kText);
        m.Poke(kINBUFF + 1, (uint8)(kText >> 8));
        m.Poke(kCIX, in.cix);
        m.Poke(kFLPTR, (uint8)in.flptr);
        m.Poke(kFLPTR + 1, (uint8)(in.flptr >> 8));
        return Call(target, in.a, in.x, in.y, in.p);
    }

    QVDecFloat Read(uint16 addr) const {
        QVDecFloat v;
        v.mSignExp = m.Peek(addr);
        for (int i = 0; i < 5; ++i)
            v.mMantissa[i] = m.Peek((uint16)(addr + 1 + i));
        return v;
    }
    void Write(uint16 addr, const QVDecFloat& v) {
        m.Poke(addr, v.mSignExp);
        for (int i = 0; i < 5; ++i)
            m.Poke((uint16)(addr + 1 + i), v.mMantissa[i]);
    }

    // Zero page, the text buffer's page, and the test's text and table pages.
    // Zero page first.
    std::vector<uint8> Snapshot() const {
        std::vector<uint8> s;
        // Page 0 has to stay first: the comparison takes an index below 256 as the page-0 address
        // itself. The stack page and page 6, where the stub stores the registers, are not in the
        // list.
        for (uint32 a : {0x0000u, 0x0500u, 0x4000u, 0x4100u, 0x4200u})
            for (uint32 i = 0; i < 256; ++i)
                s.push_back(m.Peek((uint16)(a + i)));
        return s;
    }

    FirmwareMachine m;
    // Declared after the machine, so it is destroyed before the CPU its hooks are on.
    std::unique_ptr<QVHLEFPAccelerator> mpAccel;
};

// ---- case generation ---------------------------------------------------------------------------

class FPGen {
public:
    // The seed fixes the sequence for one build, but each draw moves the generator on. Adding or
    // removing a draw anywhere changes every later case.
    explicit FPGen(uint32 seed) : mRng(seed) {}

    int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(mRng); }

    uint8 BCD() { return (uint8)(Int(0, 9) << 4 | Int(0, 9)); }

    // The low digit of the first mantissa byte is 1-9, so that byte is never zero and the value is
    // normalised. Each later byte is zero about one time in three, which gives short numbers and
    // gaps inside the mantissa.
    QVDecFloat Value(int expLo = 0x0F, int expHi = 0x70) {
        QVDecFloat v;
        v.mSignExp = (uint8)(Int(expLo, expHi) | (Int(0, 1) << 7));
        v.mMantissa[0] = (uint8)(Int(0, 9) << 4 | Int(1, 9));
        for (int i = 1; i < 5; ++i)
            v.mMantissa[i] = Int(0, 2) ? BCD() : 0;
        return v;
    }

    // Mostly ordinary magnitudes, with zeros, minus zeros and the range's ends.
    QVDecFloat Any() {
        // Twelve equally likely draws: one each for zero, minus zero, the low end, the high end
        // and the full range, and the remaining seven for exponents $3C-$44, close enough for two
        // operands to overlap in a sum.
        switch (Int(0, 11)) {
            case 0: return QVDecFloat{};
            case 1: return QVDecFloat{0x80, {}};
            case 2: return Value(0x0F, 0x12);
            case 3: return Value(0x6D, 0x70);
            case 4: return Value();
            default: return Value(0x3C, 0x44);
        }
    }

    // Each part is optional, so texts without a digit, such as "-" or ".E+", come up too. The
    // longest possible text is 36 characters, well inside the text page.
    std::string Number() {
        std::string t(Int(0, 2), ' ');
        if (Int(0, 2) == 0)
            t += Int(0, 1) ? '-' : '+';
        // One digit in four is forced to 0, on top of the zeros drawn by chance, so leading and
        // trailing zeros are common.
        for (int k = Int(0, 14); k > 0; --k)
            t += (char)('0' + (Int(0, 3) ? Int(0, 9) : 0));
        if (Int(0, 1)) {
            t += '.';
            for (int k = Int(0, 12); k > 0; --k)
                t += (char)('0' + Int(0, 9));
        }
        if (Int(0, 2) == 0) {
            t += 'E';
            if (Int(0, 1))
                t += Int(0, 1) ? '-' : '+';
            for (int k = Int(0, 3); k > 0; --k)
                t += (char)('0' + Int(0, 9));
        }
        // One closing character that may or may not continue the number; a second "." after a
        // fraction, for example, must stop the conversion.
        t += " ,X."[Int(0, 3)];
        return t;
    }

    // An input for the routine at table index `entry`.
    CallInput For(int entry) {
        // The general fields are drawn for every routine first; the branches below then replace
        // what a particular routine needs in a certain range or as an address.
        CallInput in;
        in.a = (uint8)Int(0, 255);
        in.x = (uint8)Int(0, 255);
        in.y = (uint8)Int(0, 255);
        // The comparison test checks the returned flags against in.p under the same mask, so no
        // other bit may be set here.
        in.p = (uint8)(Int(0, 255) & 0xC3);  // N, V, Z, C: no decimal mode
        in.fr0 = Any();
        in.fr1 = Any();
        in.text = Number();
        in.cix = (uint8)Int(0, 2);
        // Not aligned to the table's entries. The highest start, 200, still leaves all six bytes
        // inside the page, the last at offset 205.
        in.flptr = (uint16)(kTable + Int(0, 200));
        for (int i = 0; i < 8; ++i)
            in.table.push_back(Int(0, 5) ? Value(0x3A, 0x42) : Any());
        const std::string name = kEntries[entry].name;
        if (name == "FADD" || name == "FSUB") {
            // For example 400123456789 plus C00123456712 cancels all but the last byte, 89 - 12 =
            // 77, and the result has to move up four bytes to 3C7700000000.
            if (Int(0, 2) == 0 && in.fr0.mSignExp) {  // close exponents: carries and cancellation
                in.fr1 = in.fr0;
                in.fr1.mSignExp ^= (uint8)(Int(0, 1) << 7);
                in.fr1.mMantissa[4] = BCD();
            }
        } else if (name == "IFP") {
            // These two bytes lie at $D4 and $D5, the 16-bit integer that IFP converts, so any bit
            // pattern is valid here.
            in.fr0.mSignExp = (uint8)Int(0, 255);
            in.fr0.mMantissa[0] = (uint8)Int(0, 255);
        } else if (name == "FPI") {
            in.fr0 = Int(0, 1) ? Value(0x3E, 0x43) : Any();
            // 65535.5, the value whose rounding runs past 16 bits.
            if (Int(0, 5) == 0)
                in.fr0 = Hex("420655355000");
        } else if (name == "EXP" || name == "EXP10") {
            // Magnitudes from 0.0001 to just under 10000, so both ordinary results and arguments
            // far too large for the number format occur.
            in.fr0 = Value(0x3E, 0x41);
        } else if (name == "ISDIGT" || name == "SKPSPC") {
            in.cix = (uint8)Int(0, 4);
        } else if (name == "NORMALIZE") {
            // Clears up to five randomly chosen mantissa bytes, possibly the same one twice; the
            // next step makes the first byte zero in at least half the cases, so that a shift is
            // needed.
            for (int k = Int(0, 5); k > 0; --k)
                in.fr0.mMantissa[Int(0, 4)] = 0;
            in.fr0.mMantissa[0] = Int(0, 1) ? 0 : in.fr0.mMantissa[0];
        } else if (name == "PLYEVL") {
            in.fr0 = Value(0x3E, 0x40);
            // A is the number of coefficients. It must stay within the eight entries drawn above,
            // which X and Y point to.
            in.a = (uint8)Int(1, 8);
            in.x = (uint8)kTable;
            in.y = (uint8)(kTable >> 8);
        } else if (name == "REDRNG") {
            // The highest offset is 18, so the low byte does not overflow and Y can take the
            // table's high byte unchanged.
            in.x = (uint8)(kTable + 6 * Int(0, 3));
            in.y = (uint8)(kTable >> 8);
        } else if (name == "ZF1" || name == "ZFL") {
            // X is a page-0 address and, for ZFL, Y a length where 0 stands for 256. A long run
            // from a high address wraps to the start of the page: X = $F0 with Y = $20 clears
            // $F0-$FF and $00-$0F.
            in.x = (uint8)Int(0x80, 0xFF);
            if (name == "ZFL")
                in.y = (uint8)(Int(0, 9) == 0 ? 0 : Int(1, 0x60));
        } else if (name == "FLD0R" || name == "FLD1R" || name == "FST0R") {
            const uint16 at = (uint16)(kTable + Int(0, 200));
            in.x = (uint8)at;
            in.y = (uint8)(at >> 8);
        }
        return in;
    }

private:
    std::mt19937 mRng;
};

// Edge inputs from the routines' descriptions, added to every routine's generated cases.
std::vector<CallInput> EdgeInputs(int entry) {
    // Routines without a branch below get an empty list and are covered by the generated cases
    // alone.
    std::vector<CallInput> v;
    const std::string name = kEntries[entry].name;
    auto text = [&](const char* t, uint8 cix = 0) {
        CallInput in;
        in.text = t;
        in.cix = cix;
        in.fr0 = Hex("551234567890");
        v.push_back(in);
    };
    auto fr0 = [&](const char* x, const char* y = "000000000000") {
        CallInput in;
        in.fr0 = Hex(x);
        in.fr1 = Hex(y);
        v.push_back(in);
    };
    if (name == "AFP") {
        for (const char* t : {"  -12.5E+3X", "1E0", "1E ", ".", "-", "12345678901234", "1E-97", "1E+98", "1E+97",
                              "0.000", "-0", "0.05", "1.5E", "1.5E+", "99999999999E87", "1..2", "E5", "007.25E-1,"})
            text(t);
        text("xx  -12.5E+3X", 2);
        // Fills the whole text page, so no $9B follows the blanks and a one-byte index comes back
        // to its start without meeting another character.
        std::string blanks(256, ' ');
        text(blanks.c_str());
    } else if (name == "FASC") {
        // 449999999999 is 9999999999, the largest ten-digit integer; 450100000000 right after it
        // is 1E+10, which is written with an exponent.
        for (const char* x : {"000000000000", "400500000000", "401200000000", "3F5000000000", "450100000000",
                              "451000000000", "C00150000000", "3E1200000000", "BF0500000000", "449999999999",
                              "0F1000000000", "709999999999", "441234567890", "3F0100000000"})
            fr0(x);
    } else if (name == "FPI") {
        for (const char* x : {"3F5000000000", "3F4900000000", "420655355000", "C00100000000", "420655360000",
                              "430100000000", "000000000000", "3E9900000000"})
            fr0(x);
    } else if (name == "FADD" || name == "FSUB" || name == "FMUL" || name == "FDIV") {
        // A minus zero on either side, two operands of the largest magnitude, whose sum and
        // product overflow, and a zero divisor for FDIV.
        fr0("401234000000", "800000000000");
        fr0("800000000000", "401234000000");
        fr0("709999999999", "709999999999");
        fr0("401000000000", "000000000000");
        fr0("0F1000000000", "CF1000000000");
    } else if (name == "LOG" || name == "LOG10") {
        // Zero and -10, which have no logarithm, and 1, whose logarithm is zero.
        fr0("000000000000");
        fr0("C01000000000");
        fr0("400100000000");
    } else if (name == "EXP" || name == "EXP10") {
        // 200, -200 and 0. Ten to the power 200 lies far beyond the largest number, just under
        // 1E+98.
        fr0("410200000000");
        fr0("C10200000000");
        fr0("000000000000");
    } else if (name == "NORMALIZE") {
        // The last one needs a shift of four bytes, which takes its exponent from $12 to $0E, one
        // below the lowest in use, $0F.
        fr0("430000123456");
        fr0("100000000001");
        fr0("C30000000001");
        fr0("120000000056");
    } else if (name == "ZFL") {
        CallInput in;
        in.x = 0x90;
        in.y = 0;
        v.push_back(in);
    }
    return v;
}

// The math pack's own work space in page 0 ($DA-$DF, $E6-$F1, $F5-$FB, $FE-$FF): what is left
// there is not part of any routine's result.
bool IsMathPackScratch(size_t a) {
    // The gaps between these ranges are what page 0 is checked for: FR0, FR1, CIX, INBUFF and
    // FLPTR.
    return (a >= 0xDA && a <= 0xDF) || (a >= 0xE6 && a <= 0xF1) || (a >= 0xF5 && a <= 0xFB) || a >= 0xFE;
}

// For the other routines carry is not an error sign: ISDIGT, for one, answers with it. FR0 must
// therefore not be left out of their comparison.
bool CarryIsError(const EntryInfo& info) {
    for (const char* name : {"AFP", "FPI", "FADD", "FSUB", "FMUL", "FDIV", "LOG", "LOG10", "EXP", "EXP10", "PLYEVL",
                             "REDRNG"}) {
        if (strcmp(info.name, name) == 0)
            return true;
    }
    return false;
}

// ---- tests ---------------------------------------------------------------------------------------

// Every entry, hooks off then on, from the same state: same zero page, text buffer page, test
// pages and defined exit registers; the accelerated call takes the cycles of a call of an RTS.
// LOG and LOG10 on the XL: the 400/800's logarithm keeps the compact reduction of its own.
TEST(FPAccel, EveryEntryMatchesTheBuiltInMathPack) {
    FPRig plain800, fast800, plainXL(FirmwareMachine::Model::kXL), fastXL(FirmwareMachine::Model::kXL);
    fast800.SetAccelerated(true);
    fastXL.SetAccelerated(true);
    // $60 is RTS. A call of this single instruction gives the time a hooked routine must match,
    // since a hook replaces the routine by an RTS at its entry.
    fast800.m.Load(0x5000, {0x60});
    fastXL.m.Load(0x5000, {0x60});
    const uint64 rtsCycles = fast800.Call(0x5000).cycles;
    // Both models must agree here, because one figure is used for the hooked calls on either.
    ASSERT_EQ(fastXL.Call(0x5000).cycles, rtsCycles);
    FPGen g(52);
    int total = 0;
    uint64 romCycles = 0, accelCycles = 0;
    for (int e = 0; e < 28; ++e) {
        const EntryInfo& info = kEntries[e];
        const bool xl = strcmp(info.name, "LOG") == 0 || strcmp(info.name, "LOG10") == 0;
        FPRig& plain = xl ? plainXL : plain800;
        FPRig& fast = xl ? fastXL : fast800;
        std::vector<CallInput> cases = EdgeInputs(e);
        for (int i = 0; i < 150; ++i)
            cases.push_back(g.For(e));
        for (const CallInput& in : cases) {
            // Start both machines from the same memory.
            for (uint32 a : {0x0000u, 0x0500u})
                for (uint32 i = 0; i < 256; ++i)
                    fast.m.Poke((uint16)(a + i), plain.m.Peek((uint16)(a + i)));
            const CallResult r0 = plain.Run(info.address, in);
            const CallResult r1 = fast.Run(info.address, in);
            SCOPED_TRACE(std::string(info.name) + " text \"" + in.text + "\" FR0 " + Bytes(in.fr0) + " FR1 " +
                         Bytes(in.fr1) + " A/X/Y/P " + std::to_string(in.a) + "/" + std::to_string(in.x) + "/" +
                         std::to_string(in.y) + "/" + std::to_string(in.p));
            const std::vector<uint8> s0 = plain.Snapshot(), s1 = fast.Snapshot();
            // After an error (carry set) what FR0 holds is not a result.
            const bool failed = CarryIsError(info) && (r0.p & 1) && (r1.p & 1);
            // FR0 is skipped only when both sides report an error. If just one does, the carry
            // comparison below fails, as every routine in CarryIsError has carry in its pMask.
            for (size_t k = 0; k < s0.size(); ++k) {
                if (!IsMathPackScratch(k) && !(failed && k >= kFR0 && k < kFR0 + 6u)) {
                    ASSERT_EQ(s0[k], s1[k]) << "byte " << k;
                }
            }
            if (info.regs & kRegA) {
                ASSERT_EQ(r0.a, r1.a);
            }
            if (info.regs & kRegX) {
                ASSERT_EQ(r0.x, r1.x);
            }
            if (info.regs & kRegY) {
                ASSERT_EQ(r0.y, r1.y);
            }
            ASSERT_EQ(r0.p & info.pMask, r1.p & info.pMask);
            // The check is against the flags passed in, not against the OS routine's, which may
            // leave N, V, Z and C in any state.
            if (!info.pMask) {
                ASSERT_EQ(r1.p & 0xC3, in.p) << "P untouched";
            }
            // Exact equality, so a hook that charged even one extra cycle would fail.
            ASSERT_EQ(r1.cycles, rtsCycles);
            romCycles += r0.cycles;
            accelCycles += r1.cycles;
            ++total;
        }
    }
    printf("[ figures  ] %d calls on 28 entries, same bytes; %llu emulated cycles in the OS routines, %llu hooked\n",
           total, (unsigned long long)romCycles, (unsigned long long)accelCycles);
}

// The native FADD, FSUB, FMUL and FDIV on generated pairs against the host decimal code, with
// the minus-zero rule of the additions.
TEST(FPAccel, ArithmeticMatchesTheHostDecimalCode) {
    FPRig rig;
    rig.SetAccelerated(true);
    FPGen g(1952);
    int count = 0, failures = 0;
    for (int i = 0; i < 4000; ++i) {
        const int op = i % 4;
        CallInput in;
        in.fr0 = g.Any();
        // One pair in four has equal operands, which gives x - x = 0 and x / x = 1.
        in.fr1 = g.Int(0, 3) ? g.Any() : in.fr0;
        // A random carry on entry; the result must not depend on it.
        in.p = (uint8)(g.Int(0, 1));
        // In an addition or subtraction a lone $80 counts as plain zero, so the host code is given
        // plain zero. Products and quotients get the operand as it is.
        const QVDecFloat x0 = in.fr0.mSignExp == 0x80 && op < 2 ? QVDecFloat{} : in.fr0;
        const QVDecFloat y0 = in.fr1.mSignExp == 0x80 && op < 2 ? QVDecFloat{} : in.fr1;
        QVDecFloat want = in.fr0;
        bool ok;
        switch (op) {
            case 0: ok = QVDecFloatAdd(want, x0, y0); break;
            case 1: ok = QVDecFloatAdd(want, x0, -y0); break;
            case 2: ok = QVDecFloatMul(want, x0, y0); break;
            default: ok = QVDecFloatDiv(want, x0, y0); break;
        }
        // The names must follow the order of the switch above, or the result is compared with
        // another operation's.
        const CallResult r = rig.Run(kEntries[EntryIndex(op == 0 ? "FADD" : op == 1 ? "FSUB" : op == 2 ? "FMUL" : "FDIV")].address, in);
        SCOPED_TRACE(std::to_string(op) + " " + Bytes(in.fr0) + " " + Bytes(in.fr1));
        ASSERT_EQ((r.p & 1) == 0, ok);
        // The expected value after an error is the operand as passed in, before the minus-zero
        // replacement.
        ASSERT_EQ(Bytes(rig.Read(kFR0)), Bytes(ok ? want : in.fr0)) << "an error leaves FR0 as it was";
        ASSERT_EQ(Bytes(rig.Read(kFR1)), Bytes(in.fr1));
        failures += ok ? 0 : 1;
        ++count;
    }
    printf("[ figures  ] %d accelerated operations against the host decimal code, %d errors among them\n", count,
           failures);
}

struct TextCase {
    const char* text;
    uint8 cix;
    const char* fr0;  // null: error
    uint8 cixAfter;
};

// The documented conversions of the native routines.
TEST(FPAccel, DocumentedConversions) {
    FPRig rig;
    rig.SetAccelerated(true);
    // In the first case -12.5E+3 is -12500 = -(1 * 10000 + 25 * 100), so the exponent is $42 plus
    // the sign, $C2, and CIX stops at the X, index 10. Fourteen digits make seven pairs: the
    // exponent is $46, and only the first five pairs are kept.
    const TextCase afp[] = {
        {"  -12.5E+3X", 0, "C20125000000", 10},  {"1E0", 0, "400100000000", 1},
        {"1E ", 0, "400100000000", 1},           {".", 0, nullptr, 1},
        {"-", 0, nullptr, 1},                    {"12345678901234", 0, "461234567890", 14},
        {"1E-97", 0, "000000000000", 5},         {"1E+98", 0, nullptr, 0},
        {"1E+97", 0, "701000000000", 5},         {"0.05", 0, "3F0500000000", 4},
        {"xx  -12.5E+3X", 2, "C20125000000", 12}, {"-0", 0, "000000000000", 2},
    };
    for (const TextCase& c : afp) {
        CallInput in;
        in.text = c.text;
        in.cix = c.cix;
        // A known old value, so that the error cases can show FR0 was left alone.
        in.fr0 = Hex("551234567890");
        const CallResult r = rig.Run(kEntries[EntryIndex("AFP")].address, in);
        SCOPED_TRACE(c.text);
        EXPECT_EQ((r.p & 1) != 0, c.fr0 == nullptr);
        EXPECT_EQ(Bytes(rig.Read(kFR0)), c.fr0 ? c.fr0 : "551234567890");
        EXPECT_EQ(rig.m.Peek(kCIX), c.cixAfter);
    }

    struct FascCase {
        const char* fr0;
        const char* text;
        uint16 start;
    };
    // The digits go out in pairs from $0580. "5" comes from the pair 05 and starts at $0581; "0.5"
    // gets its zero in front, at $057F; the minus of "-1.5" takes the place of the leading zero at
    // $0580.
    const FascCase fasc[] = {
        {"400500000000", "5", 0x581},     {"401200000000", "12", 0x580},     {"3F5000000000", "0.5", 0x57F},
        {"450100000000", "1E+10", 0x581}, {"451000000000", "1.0E+11", 0x580}, {"C00150000000", "-1.5", 0x580},
        {"3E1200000000", "1.2E-03", 0x580}, {"000000000000", "0", 0x580},
    };
    for (const FascCase& c : fasc) {
        CallInput in;
        in.fr0 = Hex(c.fr0);
        rig.Run(kEntries[EntryIndex("FASC")].address, in);
        SCOPED_TRACE(c.text);
        ASSERT_EQ(rig.m.PeekWord(kINBUFF), c.start);
        std::string got;
        // The last character carries bit 7, which ends the loop and is masked off for the
        // comparison.
        for (uint16 a = c.start;; ++a) {
            const uint8 ch = rig.m.Peek(a);
            got += (char)(ch & 0x7F);
            if (ch & 0x80)
                break;
        }
        EXPECT_EQ(got, c.text);
        // A text without a point or exponent gives npos and is not marked. The point that would
        // follow its digits is then still in the buffer: "12" ends at $0581 and "." is at $0582.
        const bool marked = got.find_first_of(".E") < got.size() - 1;
        if (!marked) {
            EXPECT_EQ(rig.m.Peek((uint16)(c.start + got.size())), '.');
        }
        // A start past $0580 means a leading zero was skipped, not removed.
        if (c.start > 0x580) {
            EXPECT_EQ(rig.m.Peek(0x580), '0');
        }
    }

    struct FpiCase {
        const char* fr0;
        int value;  // -1: error
    };
    // Halves round up, so 0.5 gives 1 and 0.49 gives 0. 65535.5 is accepted and its rounding wraps
    // to 0, while 65536 and negative values are errors.
    const FpiCase fpi[] = {{"3F5000000000", 1}, {"3F4900000000", 0}, {"420655355000", 0}, {"C00100000000", -1},
                           {"420655360000", -1}, {"420655350000", 65535}, {"411234000000", 1234}};
    for (const FpiCase& c : fpi) {
        CallInput in;
        in.fr0 = Hex(c.fr0);
        in.p = 0;
        const CallResult r = rig.Run(kEntries[EntryIndex("FPI")].address, in);
        SCOPED_TRACE(c.fr0);
        EXPECT_EQ((r.p & 1) != 0, c.value < 0);
        if (c.value >= 0) {
            EXPECT_EQ(rig.m.PeekWord(kFR0), c.value);
        } else {
            EXPECT_EQ(Bytes(rig.Read(kFR0)), c.fr0);
        }
    }

    CallInput ifp;
    // $FFFF in the first two bytes is the integer 65535. The $77 after it is leftover data that
    // must not reach the result.
    ifp.fr0 = QVDecFloat{0xFF, {0xFF, 0x77, 0, 0, 0}};
    rig.Run(kEntries[EntryIndex("IFP")].address, ifp);
    EXPECT_EQ(Bytes(rig.Read(kFR0)), "420655350000");
}

// Polynomials, normalising, clearing and loading as documented.
TEST(FPAccel, DocumentedHelpers) {
    FPRig rig;
    rig.SetAccelerated(true);
    CallInput in;
    in.fr0 = Hex("400200000000");  // 2
    in.table = {Hex("400300000000"), Hex("400500000000"), Hex("400700000000")};
    in.a = 1;
    in.x = (uint8)kTable;
    in.y = (uint8)(kTable >> 8);
    rig.Run(kEntries[EntryIndex("PLYEVL")].address, in);
    EXPECT_EQ(Bytes(rig.Read(kFR0)), "400300000000") << "one coefficient, never multiplied";
    // Run writes FR0 = 2 again, so the earlier result does not carry over. Evaluated step by step
    // this is (3 * 2 + 5) * 2 + 7 = 29.
    in.a = 3;
    rig.Run(kEntries[EntryIndex("PLYEVL")].address, in);
    EXPECT_EQ(Bytes(rig.Read(kFR0)), "402900000000") << "3*4 + 5*2 + 7, highest power first";

    // Two leading zero bytes take the exponent from $43 to $41. Four would take $10 to $0C, below
    // the range, and the result is zero.
    for (auto [from, to] : {std::pair{"430000123456", "411234560000"}, std::pair{"100000000001", "000000000000"}}) {
        CallInput n;
        n.fr0 = Hex(from);
        // Carry is set on entry, so finding it clear proves that the routine clears it.
        n.p = 1;
        const CallResult r = rig.Run(kEntries[EntryIndex("NORMALIZE")].address, n);
        EXPECT_EQ(Bytes(rig.Read(kFR0)), to);
        EXPECT_EQ(r.p & 1, 0);
    }

    // A non-zero fill makes every byte that was not cleared show up.
    for (uint32 a = 0; a < 256; ++a)
        rig.m.Poke((uint16)a, 0x5A);
    CallInput z;
    z.x = 0x90;
    // 256 bytes from $90: up to $FF, then on from $00 to $8F.
    z.y = 0;
    CallResult r = rig.Run(kEntries[EntryIndex("ZFL")].address, z);
    for (uint32 a = 0; a < 256; ++a) {
        ASSERT_EQ(rig.m.Peek((uint16)a), 0) << a;
    }
    EXPECT_EQ(r.x, 0x90);
    EXPECT_EQ(r.y, 0);
    EXPECT_EQ(r.p & 0x82, 0x02);

    CallInput ld;
    ld.table = {Hex("001234567890")};
    ld.x = (uint8)kTable;
    ld.y = (uint8)(kTable >> 8);
    // V, Z and C set, N clear: the expected $C1 thus needs N to be set and Z to be cleared,
    // although the value's first byte, and A, are 0.
    ld.p = 0x43;
    r = rig.Run(kEntries[EntryIndex("FLD1R")].address, ld);
    EXPECT_EQ(Bytes(rig.Read(kFR1)), "001234567890");
    EXPECT_EQ(r.a, 0);
    EXPECT_EQ(r.y, 0);
    EXPECT_EQ(r.p & 0xC3, 0xC1) << "N set, Z clear, V and C kept, whatever was loaded";
}

// Switching single routines, listing them, and the mapping conditions of the hooks.
TEST(FPAccel, HookSwitchingAndMapping) {
    // The XL model, because the parallel bus and the banking of the OS ROM through port B used
    // below do not exist on the 800.
    FPRig rig(FirmwareMachine::Model::kXL);
    rig.SetAccelerated(true);
    std::vector<std::pair<uint32, bool>> list;
    EXPECT_TRUE(rig.mpAccel->SetHookEnabled(0xDA66, false));
    // An address that is not an entry point is refused.
    EXPECT_FALSE(rig.mpAccel->SetHookEnabled(0x1234, true));
    rig.mpAccel->ListHooks(list);
    ASSERT_EQ(list.size(), 28u);
    for (int i = 0; i < 28; ++i) {
        EXPECT_EQ(list[i].first, kEntries[i].address);
        EXPECT_EQ(list[i].second, kEntries[i].address != 0xDA66);
    }

    rig.m.Load(0x5000, {0x60});
    const uint64 rtsCycles = rig.Call(0x5000).cycles;
    CallInput in;
    in.fr0 = Hex("400100000000");
    in.fr1 = Hex("400200000000");
    EXPECT_GT(rig.Run(0xDA66, in).cycles, rtsCycles) << "FADD unhooked: the OS routine runs";
    EXPECT_EQ(Bytes(rig.Read(kFR0)), "400300000000");
    EXPECT_EQ(rig.Run(0xDA60, in).cycles, rtsCycles) << "FSUB still hooked";
    EXPECT_EQ(Bytes(rig.Read(kFR0)), "C00100000000");
    EXPECT_TRUE(rig.mpAccel->SetHookEnabled(0xDA66, true));
    EXPECT_EQ(rig.Run(0xDA66, in).cycles, rtsCycles);

    // A parallel-bus ROM over the math pack: an RTS at every entry, and the hooks stay quiet.
    FirmwareMachine::PBIDevice device;
    device.mROM.fill(0x60);
    rig.m.AttachPBI(1, &device);
    rig.m.WriteIO(0xD1FF, 1);
    // The time alone cannot tell the device's RTS from a hooked call, which costs the same; the
    // unchanged FR0 below does.
    EXPECT_EQ(rig.Run(0xDA66, in).cycles, rtsCycles);
    EXPECT_EQ(Bytes(rig.Read(kFR0)), "400100000000") << "the device's RTS ran, not the hook";
    rig.m.WriteIO(0xD1FF, 0);

    // The OS ROM banked out: RAM with an RTS under the entry.
    rig.m.WriteIO(0xD303, 0x30);  // PBCTL: the direction register
    // All port B lines become outputs; PBCTL then selects the data register again, where a clear
    // bit 0 switches the OS ROM out.
    rig.m.WriteIO(0xD301, 0xFF);
    rig.m.WriteIO(0xD303, 0x34);
    rig.m.WriteIO(0xD301, 0xFE);
    rig.m.Poke(0xDA66, 0x60);
    rig.Run(0xDA66, in);
    EXPECT_EQ(Bytes(rig.Read(kFR0)), "400100000000") << "RAM ran, not the hook";
    // With the ROM back the hook answers again by itself, without having been installed anew.
    rig.m.WriteIO(0xD301, 0xFF);
    rig.Run(0xDA66, in);
    EXPECT_EQ(Bytes(rig.Read(kFR0)), "400300000000");

    // Destroyed: the OS routines run again.
    rig.SetAccelerated(false);
    EXPECT_GT(rig.Run(0xDA60, in).cycles, rtsCycles);
    EXPECT_EQ(Bytes(rig.Read(kFR0)), "C00100000000");
}

}  // namespace fpaccel_test

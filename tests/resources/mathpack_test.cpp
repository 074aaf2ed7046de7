// The built-in floating-point package at $D800-$DFFF, run on the emulated CPU: every entry point
// against the machine's decimal arithmetic on the host (core/decmath) and a model of the routines'
// documented effects (results, text layout, exit registers), over generated and edge cases and the
// cases of the exact decimal model (tests/core/data/gen_decmath.py).

#include "firmwaretest.h"

#include <core/decmath.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

namespace mathpack_test {

using fwtest::SetWord;

// Operands and results are strings of twelve hex digits in the layout Hex() reads. The result may
// also be the word "fail", which stands for a return with carry set. The case structs come before
// the include because the tables in it are built from them.
struct DecArithCase {
    char op;
    const char* x;
    const char* y;
    const char* result;
};
struct DecConvCase {
    const char* value;
    const char* text;
    double binary;
};
// The letter picks the entry point: L is LOG10, l is LOG, E is EXP10 and anything else is EXP. The
// result is twelve hex digits, or "invalid" where the routine has to report an error.
struct DecFuncCase {
    char func;
    const char* x;
    const char* result;
};
struct DecSetDoubleCase {
    double x;
    const char* result;
};
#include "../core/data/decmath_cases.inc"

constexpr uint16 kAFP = 0xD800, kFASC = 0xD8E6, kIFP = 0xD9AA, kFPI = 0xD9D2, kZFR0 = 0xDA44;
constexpr uint16 kZF1 = 0xDA46, kZFL = 0xDA48, kLDBUFA = 0xDA51, kFSUB = 0xDA60, kFADD = 0xDA66;
constexpr uint16 kFMUL = 0xDADB, kFDIV = 0xDB28, kSKPSPC = 0xDBA1, kISDIGT = 0xDBAF;
constexpr uint16 kNORMALIZE = 0xDC00, kPLYEVL = 0xDD40, kFLD0R = 0xDD89, kFLD0P = 0xDD8D;
constexpr uint16 kFLD1R = 0xDD98, kFLD1P = 0xDD9C, kFST0R = 0xDDA7, kFST0P = 0xDDAB;
constexpr uint16 kFMOVE = 0xDDB6, kEXP = 0xDDC0, kEXP10 = 0xDDCC, kREDRNG = 0xDE95;
constexpr uint16 kLOG = 0xDECD, kLOG10 = 0xDED1;
// Zero-page cells the routines work on. FR0 and FR1 hold six-byte numbers, INBUFF and FLPTR are
// two-byte pointers with the low byte first, and CIX is a one-byte index added to INBUFF.
constexpr uint16 kFR0 = 0xD4, kFR1 = 0xE0, kCIX = 0xF2, kINBUFF = 0xF3, kFLPTR = 0xFC;
constexpr uint16 kLBUFF = 0x0580;

// Reads a number in memory order: one byte of sign and exponent, then five pairs of decimal
// digits. Bit 7 is the sign, the low seven bits are a power of 100 biased by 64, and the point
// follows the first pair. So "C00150000000" is -1.5 and "3F5000000000" is 0.5. The string needs
// all twelve digits, since every pair is scanned at a fixed offset; shorter ones must be padded
// first.
QVDecFloat Hex(const char* s) {
    uint8 b[6] = {};
    for (int i = 0; i < 6; ++i) {
        unsigned v = 0;
        sscanf(s + 2 * i, "%2x", &v);
        b[i] = (uint8)v;
    }
    return QVDecFloat{b[0], {b[1], b[2], b[3], b[4], b[5]}};
}

// The inverse of Hex(), in capitals, so results can be compared directly with the literals in the
// tables. Comparing text makes each check exact to the bit, and a failure prints in the same
// notation as the cases.
std::string Bytes(const QVDecFloat& v) {
    char buf[16];
    snprintf(buf, sizeof buf, "%02X%02X%02X%02X%02X%02X", v.mSignExp, v.mMantissa[0], v.mMantissa[1],
             v.mMantissa[2], v.mMantissa[3], v.mMantissa[4]);
    return buf;
}

// P is the processor status as pushed right after the return. The tests mask it: bit 0 is carry,
// bit 1 zero, bit 6 overflow and bit 7 negative.
struct Regs {
    uint8 a, x, y, p;
};

// A machine with the built-in OS and nothing running: each call is a JSR from a stub at $3000
// with interrupts masked, which stores A, X, Y and P after the return.
class MathPack {
public:
    explicit MathPack(FirmwareMachine::Model model = FirmwareMachine::Model::k800)
        : m(model, model == FirmwareMachine::Model::kXL ? 0x10000 : 0xC000) {}

    // Runs one routine and returns its exit registers. Memory is kept between calls, so a test can
    // leave operands in FR0, FR1 or the pointers for the next call and read results from there
    // afterwards.
    Regs Call(uint16 target, uint8 a = 0, uint8 x = 0, uint8 y = 0, uint8 p = 0x04) {
        // The order of the stub matters. The flags are pulled last before the JSR because the
        // three loads would change N and Z. After the return PHP comes first, and A is stored
        // before PLA overwrites it with the saved status. The final JMP sits 0x1B bytes into the
        // stub and jumps to itself, so adding or removing an instruction means changing both that
        // operand and the address RunToPC waits for.
        const std::vector<uint8> stub = {
            0xA9, (uint8)(p | 0x04), 0x48,                  // LDA #p, PHA
            0xA9, a, 0xA2, x, 0xA0, y,                      // LDA, LDX, LDY
            0x28,                                           // PLP
            0x20, (uint8)target, (uint8)(target >> 8),      // JSR target
            0x08, 0x8D, 0x00, 0x06, 0x8E, 0x01, 0x06,       // PHP, STA, STX
            0x8C, 0x02, 0x06, 0x68, 0x8D, 0x03, 0x06,       // STY, PLA, STA
            0x4C, 0x1B, 0x30,                               // JMP * ($301B)
        };
        m.Load(0x3000, stub);
        m.CPU().SetPC(0x3000);
        EXPECT_TRUE(m.RunToPC(0x301B, 400000)) << std::hex << target;
        return Regs{m.Peek(0x600), m.Peek(0x601), m.Peek(0x602), m.Peek(0x603)};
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

    // FR0 op FR1 through an entry point; the carry is the error flag.
    bool Binary(uint16 entry, const QVDecFloat& x, const QVDecFloat& y, QVDecFloat& out) {
        Write(kFR0, x);
        Write(kFR1, y);
        const Regs r = Call(entry);
        out = Read(kFR0);
        EXPECT_EQ(Bytes(Read(kFR1)), Bytes(y)) << "FR1 is left alone";
        return (r.p & 1) == 0;
    }
    // Leaves FR1 unset and unchecked, unlike Binary. The return value is true when carry is clear;
    // out is filled from FR0 in either case, so callers look at it only after success.
    bool Unary(uint16 entry, const QVDecFloat& x, QVDecFloat& out) {
        Write(kFR0, x);
        const Regs r = Call(entry);
        out = Read(kFR0);
        return (r.p & 1) == 0;
    }

    // Public, so that tests can poke text, pointers and single bytes around the calls.
    FirmwareMachine m;
};

QVDecFloat Zero() {
    return QVDecFloat{};
}

// ---- reference: the routines' documented effects on top of the host decimal arithmetic ------

QVDecFloat MinusZeroRule(const QVDecFloat& v) {
    // Only the first byte decides: 0x80 is a minus sign with a zero exponent byte, and it counts
    // as zero whatever the digits are. 801200000000 becomes 000000000000 just as 800000000000
    // does. Addition and subtraction apply this to their operands; multiplication and division get
    // them unchanged.
    return v.mSignExp == 0x80 ? QVDecFloat{} : v;
}

bool RefBinary(char op, const QVDecFloat& x, const QVDecFloat& y, QVDecFloat& out) {
    switch (op) {
        case '+':
            return QVDecFloatAdd(out, MinusZeroRule(x), MinusZeroRule(y));
        case '-':
            // The rule has to run before the negation. Negating first would turn a y of
            // 800000000000 into a different first byte, which the rule would no longer recognise.
            return QVDecFloatAdd(out, MinusZeroRule(x), -MinusZeroRule(y));
        case '*':
            // Gives out a defined value in case the host routine returns without writing it.
            out = x;
            return QVDecFloatMul(out, x, y);
        default:
            out = x;
            return QVDecFloatDiv(out, x, y);
    }
}

// The 400/800's logarithm, which keeps the compact reduction by sqrt 10 alone (the XL's and the
// host's pick one of four centres): log10 = y P(y^2) + 0.5 + f for y = (z - sqrt 10) /
// (z + sqrt 10), 1 <= z < 10 (a two-digit first byte loses the last digit), ten coefficients.
QVDecFloatOpt CompactLog10(const QVDecFloat& v) {
    // There is no logarithm of zero or of a negative number; the default-constructed result is the
    // one the callers treat as an error.
    if (v.mSignExp == 0 || (v.mSignExp & 0x80))
        return QVDecFloatOpt{};
    // Highest power first, as PlyEvl takes them. With z = sqrt 10 * (1 + y) / (1 - y), log10 z is
    // 0.5 plus an odd series in y, which is why the polynomial runs over y squared and is
    // multiplied by y once more. The last coefficient, 0.8685889644, is the 2 / ln 10 of that
    // series' first term.
    static const QVDecFloat kCoefficients[10] = {
        {0x3F, {0x49, 0x15, 0x57, 0x11, 0x08}}, {0xBF, {0x51, 0x70, 0x49, 0x47, 0x08}},
        {0x3F, {0x39, 0x20, 0x57, 0x61, 0x95}}, {0xBF, {0x04, 0x39, 0x63, 0x03, 0x55}},
        {0x3F, {0x10, 0x09, 0x30, 0x12, 0x64}}, {0x3F, {0x09, 0x39, 0x08, 0x04, 0x60}},
        {0x3F, {0x12, 0x42, 0x58, 0x47, 0x42}}, {0x3F, {0x17, 0x37, 0x12, 0x06, 0x08}},
        {0x3F, {0x28, 0x95, 0x29, 0x71, 0x17}}, {0x3F, {0x86, 0x85, 0x88, 0x96, 0x44}},
    };
    const QVDecFloatOpt sqrt10{QVDecFloat{0x40, {0x03, 0x16, 0x22, 0x77, 0x66}}, true};
    const QVDecFloatOpt half{QVDecFloat{0x3F, {0x50, 0, 0, 0, 0}}, true};
    // The exponent counts powers of 100, so it is doubled to give powers of ten. For 410100000000
    // (100), f is 2 and z is 1.
    int f = 2 * ((v.mSignExp & 0x7F) - 64);
    QVDecFloat z{0x40, {v.mMantissa[0], v.mMantissa[1], v.mMantissa[2], v.mMantissa[3], v.mMantissa[4]}};
    // A first pair of 10 or more means z would be 10 or above, so the digits move right by one
    // nibble and f grows by one. 401234567890 (12.3456789) becomes z = 1.23456789 with f = 1. The
    // loop reads from v, not z, so no digit is shifted twice.
    if (v.mMantissa[0] >= 0x10) {
        ++f;
        for (int i = 4; i > 0; --i)
            z.mMantissa[i] = (uint8)((v.mMantissa[i - 1] << 4) | (v.mMantissa[i] >> 4));
        z.mMantissa[0] = v.mMantissa[0] >> 4;
    }
    const QVDecFloatOpt zo{z, true};
    const QVDecFloatOpt y = (zo - sqrt10) / (zo + sqrt10);
    QVDecFloatOpt r = (y * y).PlyEvl(kCoefficients) * y + half;
    // Adds the whole power of ten as a number with a single digit pair, which limits f to two
    // digits. Exponent bytes from 15 to 112 keep it between -98 and 97. For f = -98 the operand is
    // C09800000000.
    if (f != 0) {
        const int mag = f < 0 ? -f : f;
        const uint8 pair = (uint8)((mag / 10) * 16 + mag % 10);
        r = r + QVDecFloatOpt{QVDecFloat{(uint8)(f < 0 ? 0xC0 : 0x40), {pair, 0, 0, 0, 0}}, true};
    }
    return r;
}

// The expected value for LOG, LOG10, EXP and EXP10. Only the logarithms depend on the machine;
// both exponentials use the same host code for either model.
QVDecFloatOpt RefFunc(uint16 entry, const QVDecFloat& x, FirmwareMachine::Model model) {
    const QVDecFloatOpt v{x, true};
    const bool compact = model != FirmwareMachine::Model::kXL;
    // log10 of e, 0.4342944819. The compact natural logarithm is the decimal one divided by this,
    // so it carries the rounding of both steps, and the comparison is exact to the last digit.
    const QVDecFloatOpt log10e{QVDecFloat{0x3F, {0x43, 0x42, 0x94, 0x48, 0x19}}, true};
    switch (entry) {
        case kLOG:
            return compact ? CompactLog10(x) / log10e : v.Log();
        case kLOG10:
            return compact ? CompactLog10(x) : v.Log10();
        case kEXP:
            return v.Exp();
        default:
            return v.Exp10();
    }
}

// What AFP should leave behind. A clear cixWritten means CIX must keep the value it had before the
// call, which happens on some of the error paths.
struct AfpRef {
    bool error = false;
    bool fr0Written = false;
    bool cixWritten = false;
    QVDecFloat fr0;
    uint8 cix = 0;
};

// Text to number as documented: blanks, a sign, digits with one point (ten kept), an exponent
// of one or two digits; the end index in CIX.
AfpRef RefAFP(const uint8* text, uint8 cix) {
    AfpRef r;
    unsigned i = cix;
    while (text[i & 255] == ' ') {
        // Blanks up to the end of the page are an error that leaves CIX alone.
        if (++i == 256) {
            r.error = true;
            return r;
        }
    }
    // The sign bit and the exponent bias of 64 in one byte, to which the base-100 exponent is
    // added later.
    uint8 sign = 0x40;
    if (text[i] == '+' || text[i] == '-') {
        sign = text[i] == '-' ? 0xC0 : 0x40;
        i = (i + 1) & 255;
    }
    int digits[10] = {};
    // e is where the point lies relative to the first significant digit. "000123.45" gives 3, and
    // ".0012" gives -2 for the two zeros after the point.
    int stored = 0, e = 0;
    bool point = false, nonzero = false, digit = false;
    for (;;) {
        const uint8 c = text[i];
        // Only the first point is taken. A second one ends the number, so "1.2.3" is read as 1.2
        // and the index stops at 3.
        if (c == '.' && !point) {
            point = true;
        } else if (c >= '0' && c <= '9') {
            if (c != '0')
                nonzero = true;
            // Zeros before the first significant digit are not stored. They change e only when
            // they follow the point.
            if (!nonzero) {
                if (point)
                    --e;
            } else {
                // Every digit before the point counts towards e, even after ten have been stored.
                // "12345678901234" keeps 1234567890 with e = 14, so the surplus digits are cut off
                // without rounding but the magnitude stays right.
                if (!point)
                    ++e;
                if (stored < 10)
                    digits[stored++] = c - '0';
            }
            digit = true;
        } else {
            break;
        }
        // Digits that run to the end of the page wrap the index to 0, and this time CIX does
        // receive it.
        if (++i == 256) {
            r.cixWritten = true;
            r.cix = 0;
            r.error = true;
            return r;
        }
    }
    // A sign or a point alone is no number. CIX then names the character where the scan stopped: 1
    // for the text "-".
    if (!digit) {
        r.cixWritten = true;
        r.cix = (uint8)i;
        r.error = true;
        return r;
    }
    // The index stays on the E until a usable exponent has been read, so "1E " and "1E+" are the
    // number 1 with CIX at 1. A small e is not an exponent mark: "1e5" ends there too.
    unsigned end = i;
    if (text[i] == 'E') {
        unsigned j = (i + 1) & 255;
        bool neg = false;
        if (text[j] == '+' || text[j] == '-') {
            neg = text[j] == '-';
            j = (j + 1) & 255;
        }
        if (text[j] >= '0' && text[j] <= '9') {
            int v = text[j] - '0';
            j = (j + 1) & 255;
            // At most two exponent digits are taken. In "1E123" the exponent is 12 and the 3 is
            // left unread.
            if (text[j] >= '0' && text[j] <= '9') {
                v = v * 10 + text[j] - '0';
                j = (j + 1) & 255;
            }
            // An exponent of zero is treated as if it were absent: for "1E0" CIX stays on the E
            // instead of moving past the 0.
            if (v != 0) {
                end = j;
                e += neg ? -v : v;
            }
        }
    }
    QVDecFloat f;
    // Zero is six zero bytes whatever its sign or exponent, so "-0" gives 000000000000, and "0E99"
    // is not an overflow.
    if (stored == 0 || digits[0] == 0) {
        f = QVDecFloat{};
    } else {
        // The exponent counts pairs, so an odd e needs a leading zero digit to line them up.
        // "123.45" has e = 3 and becomes 01 23 45 with the exponent byte 41. With ten digits
        // stored, the last one falls off here.
        if (e & 1) {
            for (int k = 9; k > 0; --k)
                digits[k] = digits[k - 1];
            digits[0] = 0;
        }
        // Too small is zero without an error, too large is an error that leaves CIX alone. "1E-97"
        // has e = -96 and gives zero. "1E+97" has e = 98 and still fits as 701000000000, while
        // "1E+98" fails.
        if (e < -95) {
            f = QVDecFloat{};
        } else if (e > 98) {
            r.error = true;
            return r;
        } else {
            // Half of e - 1, rounded down. C++ division rounds towards zero, so the negative side
            // is written out: for ".5", e - 1 is -1 and must give -1, which makes 3F5000000000.
            // Plain division would give 0 and a value of 50.
            const int half = (e - 1) >= 0 ? (e - 1) / 2 : -((-(e - 1) + 1) / 2);
            f.mSignExp = (uint8)(sign + half);
            for (int k = 0; k < 5; ++k)
                f.mMantissa[k] = (uint8)(digits[2 * k] * 16 + digits[2 * k + 1]);
        }
    }
    r.fr0 = f;
    r.fr0Written = true;
    r.cix = (uint8)end;
    r.cixWritten = true;
    return r;
}

// The text as it should read, and the address that INBUFF should hold on return.
struct FascRef {
    std::string text;
    uint16 start = 0;
};

// Number to text as documented (before the marking of the last character).
FascRef RefFASC(const QVDecFloat& v) {
    FascRef r;
    const uint8 b0 = v.mSignExp;
    const uint8* b = v.mMantissa;
    // A zero first digit pair also prints as "0", even if later pairs are not zero.
    if (b0 == 0 || b[0] == 0) {
        r.text = "0";
        r.start = 0x580;
        return r;
    }
    // The address of the first character. Positive numbers start at LBUFF and a minus sign takes
    // the byte below it; a printed or a suppressed leading zero then moves the start by one more.
    int s = 0x580;
    std::string t;
    if (b0 & 0x80) {
        t = "-";
        s = 0x57F;
    }
    // The power of ten that belongs to the first digit pair. Doubling in eight bits drops the
    // sign: for C0 the result is 0x80, so E is 0.
    const int E = (int)(uint8)(2 * b0) - 128;
    // Exponent bytes 3F to 44, values from 0.01 to just under 10^10, are written plainly.
    // Everything else gets an exponent.
    const bool expForm = !(E == -2 || E == 0 || E == 2 || E == 4 || E == 6 || E == 8);
    bool lead;
    auto hi = [](uint8 x) { return (char)('0' + (x >> 4)); };
    auto lo = [](uint8 x) { return (char)('0' + (x & 15)); };
    if (E == -2) {
        t += "0.";
        --s;
        t += hi(b[0]);
        lead = b[0] >= 0x10;
    } else if (b[0] < 0x10) {
        ++s;
        lead = false;
    } else {
        t += hi(b[0]);
        lead = true;
        // In exponent form exactly one digit stands before the point, so with a two-digit first
        // pair the point goes between its digits and the printed exponent grows by one.
        if (expForm)
            t += '.';
    }
    t += lo(b[0]);
    if (expForm && !lead)
        t += '.';
    for (int k = 1; k < 5; ++k) {
        // In plain form the point falls between two pairs. At E = 8 it would follow the last pair,
        // where this loop does not reach, and the text is just the digits.
        if (E == 2 * (k - 1))
            t += '.';
        t += hi(b[k]);
        t += lo(b[k]);
    }
    // Limits how many zeros may be dropped, so zeros before the point survive: 410100000000 has E
    // = 2, six digits after the point, and ends as "100". The limit also shows in exponent form.
    // 451000000000 has nine zeros after the point but loses only eight, which leaves "1.0E+11".
    int n = expForm ? 8 : E == -2 ? 8 + (lead ? 1 : 0) : 8 - E;
    while (n-- > 0 && !t.empty() && t.back() == '0')
        t.pop_back();
    if (!t.empty() && t.back() == '.')
        t.pop_back();
    if (expForm) {
        const int x = E + (lead ? 1 : 0);
        const int mag = x < 0 ? -x : x;
        t += 'E';
        // The sign can be taken from E because x has the same one: E = -2 is written plainly, so
        // the largest negative E here is -4 and x is at most -3. For 3E1200000000 that gives
        // "1.2E-3".
        t += E >= 0 ? '+' : '-';
        t += (char)('0' + mag / 10);
        t += (char)('0' + mag % 10);
    }
    r.text = t;
    r.start = (uint16)s;
    return r;
}

// Checks FASC's text in memory against the model.
void ExpectFascText(const MathPack& mp, const QVDecFloat& v) {
    const FascRef ref = RefFASC(v);
    const uint16 inbuff = mp.m.PeekWord(kINBUFF);
    ASSERT_EQ(inbuff, ref.start) << Bytes(v) << " " << ref.text;
    std::string got;
    bool hasMark = false;
    for (size_t k = 0; k < ref.text.size(); ++k) {
        const uint8 c = mp.m.Peek((uint16)(inbuff + k));
        // The end of the text is shown by bit 7 of its last character. The bit is stripped before
        // the texts are compared.
        if (k + 1 == ref.text.size()) {
            EXPECT_TRUE(c & 0x80) << Bytes(v) << " " << ref.text;
            hasMark = true;
        }
        got += (char)(c & 0x7F);
    }
    EXPECT_EQ(got, ref.text) << Bytes(v);
    EXPECT_TRUE(hasMark);
    // The suppressed leading zero is still in the buffer in front of the text.
    if (inbuff > kLBUFF) {
        EXPECT_EQ(mp.m.Peek(kLBUFF), '0') << Bytes(v);
    }
    // A whole number in plain form has had its point trimmed, but the point is still in memory
    // just after the marked character. "5" is followed by one; "0.5" and "1E+10" are excluded by
    // the search.
    if (ref.text.substr(0, ref.text.size() - 1).find_first_of(".E") == std::string::npos) {
        EXPECT_EQ(mp.m.Peek((uint16)(inbuff + ref.text.size())), '.') << Bytes(v) << " " << ref.text;
    }
}

// The seed is fixed, and tests that loop over the models build a new generator for each, so both
// machines get the same sequence of operands and a failing case comes back on the next run.
struct Gen {
    std::mt19937 rng{0x51u};
    int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
    // Packs 0 to 99 into one byte: 47 becomes 0x47.
    uint8 BCD(int v) { return (uint8)((v / 10) * 16 + v % 10); }
    // The default exponents, 15 to 112, are the bytes 0F to 70. The first pair is not zero, so the
    // value is normalised. One value in ten has all its later pairs 99, for long carries, and one
    // in ten has them all zero.
    QVDecFloat Value(int expLo = 15, int expHi = 112) {
        QVDecFloat v;
        v.mSignExp = (uint8)(Int(expLo, expHi) | (Int(0, 1) ? 0x80 : 0));
        const int kind = Int(0, 9);
        v.mMantissa[0] = BCD(Int(1, 99));
        for (int k = 1; k < 5; ++k)
            v.mMantissa[k] = kind == 0 ? 0x99 : kind == 1 ? 0 : BCD(Int(0, 99));
        return v;
    }
    // Each digit 0, 4, 5, 9 or any (the multiplication's recoding turns at 5, runs of 9s and
    // 0s carry and borrow far), the first pair not zero, a pair or more of zeros at the end.
    QVDecFloat Digits(int expLo = 0x3A, int expHi = 0x46) {
        static const int kDigit[] = {0, 4, 5, 9};
        QVDecFloat v;
        v.mSignExp = (uint8)(Int(expLo, expHi) | (Int(0, 1) ? 0x80 : 0));
        // Three out of four values use all five pairs; the others end in one to four pairs of
        // zeros.
        const int pairs = Int(0, 3) ? 5 : Int(1, 4);
        for (int k = 0; k < 5; ++k) {
            int d[2];
            for (int& n : d)
                n = Int(0, 4) == 4 ? Int(0, 9) : kDigit[Int(0, 3)];
            v.mMantissa[k] = k < pairs ? (uint8)(d[0] * 16 + d[1]) : 0;
        }
        // The patterns can produce a first pair of 00, which would make the value unnormalised, so
        // it is drawn again.
        if (v.mMantissa[0] == 0)
            v.mMantissa[0] = BCD(Int(1, 99));
        return v;
    }
    // A value of one to three digit pairs, the rest zero (integers, halves, small steps).
    QVDecFloat Short() {
        QVDecFloat v;
        v.mSignExp = (uint8)(Int(0x3E, 0x42) | (Int(0, 1) ? 0x80 : 0));
        const int pairs = Int(1, 3);
        v.mMantissa[0] = BCD(Int(1, 99));
        for (int k = 1; k < 5; ++k)
            v.mMantissa[k] = k < pairs ? BCD(Int(0, 99)) : 0;
        return v;
    }
};

// ---- the arithmetic -------------------------------------------------------------------------

// The routine's carry and result for x op y against the host arithmetic's.
void ExpectLikeTheHost(MathPack& mp, char op, const QVDecFloat& x, const QVDecFloat& y) {
    // The digits are compared only when both sides report success; what FR0 holds after an error
    // is not checked. Callers wrap this in ASSERT_NO_FATAL_FAILURE, since an assertion here
    // returns from this function alone and their loops would go on.
    QVDecFloat want, got;
    const bool wantOk = RefBinary(op, x, y, want);
    const uint16 entry = op == '+' ? kFADD : op == '-' ? kFSUB : op == '*' ? kFMUL : kFDIV;
    const bool ok = mp.Binary(entry, x, y, got);
    SCOPED_TRACE(std::string(1, op) + " " + Bytes(x) + " " + Bytes(y));
    ASSERT_EQ(ok, wantOk);
    if (ok) {
        ASSERT_EQ(Bytes(got), Bytes(want));
    }
}

// The exact decimal model's cases through FADD, FSUB, FMUL and FDIV.
TEST(MathPack, ArithmeticMatchesTheDecimalModel) {
    for (FirmwareMachine::Model model : {FirmwareMachine::Model::k800, FirmwareMachine::Model::kXL}) {
    MathPack mp(model);
    int count = 0;
    for (const DecArithCase& c : kDecArithCases) {
        const uint16 entry = c.op == '+' ? kFADD : c.op == '-' ? kFSUB : c.op == '*' ? kFMUL : kFDIV;
        QVDecFloat got;
        const bool ok = mp.Binary(entry, Hex(c.x), Hex(c.y), got);
        SCOPED_TRACE(std::string(1, c.op) + " " + c.x + " " + c.y);
        if (strcmp(c.result, "fail") == 0) {
            EXPECT_FALSE(ok);
        } else {
            EXPECT_TRUE(ok);
            EXPECT_EQ(Bytes(got), c.result);
        }
        ++count;
    }
    printf("[ figures  ] %d model cases through FADD/FSUB/FMUL/FDIV\n", count);
    }
}

// Products and quotients of short operands, an operand's own quotient among them (where the
// XL's routines stop early), against the host arithmetic on both machines.
TEST(MathPack, ShortOperandsMatchTheHostDecimalCode) {
    for (FirmwareMachine::Model model : {FirmwareMachine::Model::k800, FirmwareMachine::Model::kXL}) {
        MathPack mp(model);
        Gen g;
        for (int i = 0; i < 1200; ++i) {
            const char op = i % 2 ? '*' : '/';
            const QVDecFloat y = g.Short();
            // Multiples of 6 are even, so an operand paired with itself is a division, with the
            // quotient 1. Multiples of 5 put a full-length operand against a short one.
            const QVDecFloat x = i % 6 == 0 ? y : i % 5 == 0 ? g.Value() : g.Short();
            ASSERT_NO_FATAL_FAILURE(ExpectLikeTheHost(mp, op, x, y));
        }
    }
}

// Generated operands (both signs, exponent limits, carries, cancellation, the minus-zero rule)
// against the host arithmetic, on both machines.
TEST(MathPack, ArithmeticMatchesTheHostDecimalCode) {
    for (FirmwareMachine::Model model : {FirmwareMachine::Model::k800, FirmwareMachine::Model::kXL}) {
        MathPack mp(model);
        Gen g;
        int count = 0;
        for (int i = 0; i < 2000; ++i) {
            const char op = "+-*/"[i % 4];
            QVDecFloat x = g.Value(), y = g.Value();
            // About half the rounds adjust the operands, because independent exponents are usually
            // too far apart for the digits of a sum to meet.
            switch (g.Int(0, 9)) {
                case 0: y = Zero(); break;
                case 1: x = Zero(); break;
                // Equal digits with either sign: the sum or the difference cancels to zero or
                // doubles.
                case 2: y = x; y.mSignExp ^= (uint8)(g.Int(0, 1) * 0x80); break;
                // Brings the exponents within six pairs of each other. Five pairs are kept, so
                // this covers full overlap, partial overlap and an operand that is shifted out
                // altogether. The clamp keeps the byte within 15 to 112.
                case 3: y.mSignExp = (uint8)((y.mSignExp & 0x80) | std::min(112, std::max(15, (x.mSignExp & 0x7F) + g.Int(-6, 6)))); break;
                // Minus zero with the digits left in place, where only the first byte may decide.
                case 4: y.mSignExp = 0x80; break;
                // Close to the upper limit, so that carries and products run out of range.
                case 5: x.mSignExp = (uint8)((x.mSignExp & 0x80) | g.Int(108, 112)); x.mMantissa[0] = 0x99; break;
                default: break;
            }
            ASSERT_NO_FATAL_FAILURE(ExpectLikeTheHost(mp, op, x, y));
            ++count;
        }
        printf("[ figures  ] %d generated cases through FADD/FSUB/FMUL/FDIV\n", count);
    }
}

// Products and quotients of digit patterns against the host arithmetic on both machines: an
// operand times or over itself, over itself with its last digit changed (the remainder runs
// out at the end), over a multiple of itself, squares, and the patterns with each other.
TEST(MathPack, DigitPatternsMatchTheHostDecimalCode) {
    for (FirmwareMachine::Model model : {FirmwareMachine::Model::k800, FirmwareMachine::Model::kXL}) {
        MathPack mp(model);
        Gen g;
        for (int i = 0; i < 3000; ++i) {
            const char op = i % 2 ? '*' : '/';
            const QVDecFloat y = g.Digits();
            QVDecFloat x = g.Digits();
            // The special cases all have an even i and so shape divisions; an odd i multiplies two
            // independent patterns.
            switch (i % 10) {
                case 0: x = y; break;
                case 2: x = y; x.mMantissa[4] = (uint8)(x.mMantissa[4] ^ (uint8)g.Int(1, 9)); break;
                case 4: x.mMantissa[0] = (uint8)(y.mMantissa[0] ^ 0x01); break;
                case 6: {
                    // A whole number from 2 to 99 in a single pair. With x = y * k the division
                    // should come back to about k, and the remainder gets small after a digit or
                    // two.
                    const QVDecFloatOpt k{QVDecFloat{0x40, {g.BCD(g.Int(2, 99)), 0, 0, 0, 0}}, true};
                    const QVDecFloatOpt m = QVDecFloatOpt{y, true} * k;
                    if (m.mbValid)
                        x = m.mValue;
                    break;
                }
                default: break;
            }
            ASSERT_NO_FATAL_FAILURE(ExpectLikeTheHost(mp, op, x, y));
        }
    }
}

// Quotients whose remainder is zero early: after the dividend's first digits (its last digit
// still to come), after all of them, and at the end; on both machines.
TEST(MathPack, QuotientsWhoseRemainderRunsOut) {
    static const char* const kCases[][2] = {
        {"401000000001", "400100000000"},  // 10.00000001 / 1: zero before the last digit
        {"402000000002", "400200000000"},  // 20.00000002 / 2
        {"409000000009", "400900000000"},
        {"3F5000000005", "3F0500000000"},
        {"401000000000", "400100000000"},  // 10 / 1
        {"400100000000", "400100000000"},
        {"409999999999", "400300000000"},
        {"400600000000", "3F1200000000"},  // 6 / 0.12: zero after two quotient digits
        {"404999999999", "409999999999"},
        {"400100000000", "403333333333"},
        {"3F9999999998", "3F4999999999"},  // exactly 2
        {"400000000001", "400100000000"},  // an unnormalised dividend
    };
    for (FirmwareMachine::Model model : {FirmwareMachine::Model::k800, FirmwareMachine::Model::kXL}) {
        MathPack mp(model);
        // The non-fatal form lets the remaining quotients run after one has failed.
        for (const auto& c : kCases)
            EXPECT_NO_FATAL_FAILURE(ExpectLikeTheHost(mp, '/', Hex(c[0]), Hex(c[1])));
    }
}

TEST(MathPack, ArithmeticEdges) {
    MathPack mp;
    QVDecFloat r;
    EXPECT_TRUE(mp.Binary(kFADD, Hex("400500000000"), Hex("800000000000"), r));
    EXPECT_EQ(Bytes(r), "400500000000");  // minus zero in FR1 counts as zero
    EXPECT_TRUE(mp.Binary(kFSUB, Hex("800000000000"), Hex("400500000000"), r));
    EXPECT_EQ(Bytes(r), "C00500000000");
    EXPECT_TRUE(mp.Binary(kFMUL, Hex("400200000000"), Hex("400300000000"), r));
    EXPECT_EQ(Bytes(r), "400600000000");
    EXPECT_TRUE(mp.Binary(kFDIV, Hex("400100000000"), Hex("400300000000"), r));
    EXPECT_EQ(Bytes(r), "3F3333333333");
    EXPECT_FALSE(mp.Binary(kFDIV, Hex("400100000000"), Zero(), r));
    // The largest number added to itself carries out of the first pair and would need the exponent
    // byte 71, so it is an error. The small product further down goes the other way: 10 * 100^-48
    // squared is below the range and gives zero with carry clear.
    EXPECT_FALSE(mp.Binary(kFADD, Hex("709999999999"), Hex("709999999999"), r));
    EXPECT_TRUE(mp.Binary(kFADD, Hex("400100000000"), Hex("C00100000000"), r));
    EXPECT_EQ(Bytes(r), "000000000000");
    EXPECT_TRUE(mp.Binary(kFMUL, Hex("101000000000"), Hex("101000000000"), r));
    EXPECT_EQ(Bytes(r), "000000000000");  // below the range
}

// ---- logarithms and powers -------------------------------------------------------------------

// (The model's logarithm is the XL's.)
TEST(MathPack, FunctionsMatchTheDecimalModel) {
    MathPack mp(FirmwareMachine::Model::kXL);
    int count = 0;
    for (const DecFuncCase& c : kDecFuncCases) {
        const uint16 entry = c.func == 'L' ? kLOG10 : c.func == 'l' ? kLOG : c.func == 'E' ? kEXP10 : kEXP;
        QVDecFloat got;
        const bool ok = mp.Unary(entry, Hex(c.x), got);
        SCOPED_TRACE(std::string(1, c.func) + " " + c.x);
        if (strcmp(c.result, "invalid") == 0) {
            EXPECT_FALSE(ok);
        } else {
            EXPECT_TRUE(ok);
            EXPECT_EQ(Bytes(got), c.result);
        }
        ++count;
    }
    printf("[ figures  ] %d model cases through LOG/LOG10/EXP/EXP10\n", count);
}

TEST(MathPack, FunctionsMatchTheHostDecimalCode) {
    for (FirmwareMachine::Model model : {FirmwareMachine::Model::k800, FirmwareMachine::Model::kXL}) {
        MathPack mp(model);
        Gen g;
        int count = 0;
        for (int i = 0; i < 600; ++i) {
            static const uint16 kEntries[] = {kLOG, kLOG10, kEXP, kEXP10};
            const uint16 entry = kEntries[i % 4];
            // Logarithms get the whole range with both signs, so about half of them test the error
            // return. The exponentials get arguments below 10000 in size, which still includes
            // powers that overflow or vanish.
            QVDecFloat x = entry == kLOG || entry == kLOG10 ? g.Value() : g.Value(0x3A, 0x41);
            // 17 has no factor in common with 4, so zero reaches all four entry points in turn.
            if (i % 17 == 0)
                x = Zero();
            const QVDecFloatOpt want = RefFunc(entry, x, model);
            QVDecFloat got;
            const bool ok = mp.Unary(entry, x, got);
            SCOPED_TRACE(std::to_string(entry) + " " + Bytes(x));
            ASSERT_EQ(ok, want.mbValid);
            if (ok) {
                ASSERT_EQ(Bytes(got), Bytes(want.mValue));
            }
            ++count;
        }
        printf("[ figures  ] %d generated cases through LOG/LOG10/EXP/EXP10\n", count);
    }
}

TEST(MathPack, FunctionEdges) {
    MathPack mp;
    QVDecFloat r;
    EXPECT_TRUE(mp.Unary(kLOG10, Hex("410100000000"), r));
    EXPECT_EQ(Bytes(r), "400200000000");
    EXPECT_TRUE(mp.Unary(kLOG10, Hex("400200000000"), r));
    // These are the digits the routine gives, not the nearest decimals: the 400/800 yields ...958
    // for log10 2 where the XL yields ...956, and its 10^2 below is 99.99999998. A change in the
    // order of operations or in a coefficient would show up here.
    EXPECT_EQ(Bytes(r), "3F3010299958");
    EXPECT_FALSE(mp.Unary(kLOG, Zero(), r));
    EXPECT_FALSE(mp.Unary(kLOG, Hex("C00200000000"), r));
    EXPECT_TRUE(mp.Unary(kEXP10, Hex("400200000000"), r));
    EXPECT_EQ(Bytes(r), "409999999998");
    EXPECT_TRUE(mp.Unary(kEXP10, Hex("C00200000000"), r));
    EXPECT_EQ(Bytes(r), "3F0100000000");
    EXPECT_TRUE(mp.Unary(kEXP10, Zero(), r));
    EXPECT_EQ(Bytes(r), "3F9999999998");
    EXPECT_FALSE(mp.Unary(kEXP10, Hex("410100000000"), r));
    EXPECT_TRUE(mp.Unary(kEXP10, Hex("C10100000000"), r));  // 10^-100: zero, no error
    EXPECT_EQ(Bytes(r), "000000000000");

    // The XL's logarithm: exact at 1 and at powers of ten, digits kept near 1 on both sides.
    MathPack xl(FirmwareMachine::Model::kXL);
    // Each row holds the argument, then the expected LOG10, then the expected LOG.
    const char* kXLLogs[][3] = {
        {"400100000000", "000000000000", "000000000000"},  // 1
        {"410100000000", "400200000000", "400460517018"},  // 100: 2, 4.6051701859...
        {"400200000000", "3F3010299956", "3F6931471804"},  // 2: 0.30102999566..., 0.69314718055...
        {"3F9900000000", "BE4364805401", "BF0100503358"},  // 0.99: -0.0043648054024..., -0.010050335853...
        {"400100000100", "3C4342942647", "3C9999994998"},  // 1.000001: 4.3429426475e-7, 9.9999950000e-7
    };
    for (const auto& c : kXLLogs) {
        EXPECT_TRUE(xl.Unary(kLOG10, Hex(c[0]), r)) << c[0];
        EXPECT_EQ(Bytes(r), c[1]) << c[0];
        EXPECT_TRUE(xl.Unary(kLOG, Hex(c[0]), r)) << c[0];
        EXPECT_EQ(Bytes(r), c[2]) << c[0];
    }
}

// PLYEVL (Horner's rule from the highest power, A coefficients at X/Y) and REDRNG, on both
// machines.
TEST(MathPack, PolynomialAndRangeReduction) {
    for (FirmwareMachine::Model model : {FirmwareMachine::Model::k800, FirmwareMachine::Model::kXL}) {
        MathPack mp(model);
        Gen g;
        for (int i = 0; i < 200; ++i) {
            const int n = g.Int(1, 10);
            std::vector<QVDecFloat> coef;
            for (int k = 0; k < n; ++k) {
                coef.push_back(g.Value(0x3C, 0x44));
                mp.Write((uint16)(0x4000 + 6 * k), coef.back());
            }
            const QVDecFloat z = i % 2 ? g.Value(0x3E, 0x41) : g.Digits(0x3E, 0x40);
            // Horner's rule as the routine runs it: add a coefficient, then multiply by z, except
            // after the last one. Three coefficients give (c0 * z + c1) * z + c2. The sum starts
            // from zero, so even c0 passes through an addition, and every intermediate rounding
            // has to agree.
            QVDecFloatOpt acc{QVDecFloat{}, true};
            for (int k = 0; k < n; ++k) {
                acc += QVDecFloatOpt{coef[k], true};
                if (k + 1 < n)
                    acc *= QVDecFloatOpt{z, true};
            }
            mp.Write(kFR0, z);
            // X is the low and Y the high byte of the table address, 0x4000 here. The coefficients
            // lie six bytes apart, so ten of them end well before the constant at 0x4100.
            const Regs r = mp.Call(kPLYEVL, (uint8)n, 0x00, 0x40);
            ASSERT_EQ((r.p & 1) == 0, acc.mbValid) << Bytes(z);
            if (acc.mbValid) {
                ASSERT_EQ(Bytes(mp.Read(kFR0)), Bytes(acc.mValue)) << Bytes(z) << " n=" << n;
            }

            const QVDecFloat c = g.Value(0x3F, 0x41);
            mp.Write(0x4100, c);
            // FR0 holds the polynomial's result by now and has to be loaded with z again.
            mp.Write(kFR0, z);
            const Regs rr = mp.Call(kREDRNG, 0, 0x00, 0x41);
            const QVDecFloatOpt zo{z, true}, co{c, true};
            const QVDecFloatOpt want = (zo - co) / (zo + co);
            ASSERT_EQ((rr.p & 1) == 0, want.mbValid);
            if (want.mbValid) {
                ASSERT_EQ(Bytes(mp.Read(kFR0)), Bytes(want.mValue)) << Bytes(z) << " " << Bytes(c);
            }
        }
        // A single coefficient comes back as it is.
        mp.Write(0x4000, Hex("401234000000"));
        // The largest number as argument shows that a single coefficient involves no
        // multiplication, which would otherwise overflow.
        mp.Write(kFR0, Hex("709999999999"));
        mp.Call(kPLYEVL, 1, 0x00, 0x40);
        EXPECT_EQ(Bytes(mp.Read(kFR0)), "401234000000");

        // Coefficients of minus zero and of zero exponent bytes go into the sums as the model's do.
        const char* kOdd[][2] = {{"800000000000", "401234000000"}, {"800000000000", "800000000000"},
                                 {"801200000000", "C01234000000"}, {"000000000000", "800000000000"}};
        for (const auto& pair : kOdd) {
            const QVDecFloat z = Hex("3F5000000000");
            for (int n = 1; n <= 2; ++n) {
                QVDecFloatOpt acc{QVDecFloat{}, true};
                for (int k = 0; k < n; ++k) {
                    mp.Write((uint16)(0x4000 + 6 * k), Hex(pair[k]));
                    acc += QVDecFloatOpt{Hex(pair[k]), true};
                    if (k + 1 < n)
                        acc *= QVDecFloatOpt{z, true};
                }
                mp.Write(kFR0, z);
                const Regs r = mp.Call(kPLYEVL, (uint8)n, 0x00, 0x40);
                ASSERT_TRUE(acc.mbValid);
                EXPECT_EQ(r.p & 1, 0) << pair[0] << " n=" << n;
                EXPECT_EQ(Bytes(mp.Read(kFR0)), Bytes(acc.mValue)) << pair[0] << " n=" << n;
            }
        }
    }
}

// ---- conversions ------------------------------------------------------------------------------

// Text through AFP: the model's result, CIX and carry, for generated texts and the edges.
TEST(MathPack, TextToNumber) {
    MathPack mp;
    Gen g;
    std::vector<std::string> texts = {
        "  -12.5E+3X", "1E0", "1E ", ".", "-", "12345678901234", "1E-97", "1E+98", "1E+97", "0",
        "-0", "0.000", "000123.4500", ".5", "5.", "1.E5", "1e5", "+7", "--1", "1.2.3", "9E-99",
        "0.0000000000000001234", "123456789012345678901234567890", "1E", "1E+", "3E+5Q", "99E-1",
        "   ", "1234567890.5E-10", "0.01", "100", "65535", "1E99", "1E-99", "5E-98", "   7  ",
    };
    for (int i = 0; i < 1500; ++i) {
        std::string t;
        if (g.Int(0, 3) == 0)
            t += std::string(g.Int(1, 3), ' ');
        if (g.Int(0, 2) == 0)
            t += g.Int(0, 1) ? '-' : '+';
        const int lead = g.Int(0, 3);
        for (int k = 0; k < lead; ++k)
            t += '0';
        const int nd = g.Int(0, 14);
        for (int k = 0; k < nd; ++k)
            t += (char)('0' + g.Int(0, 9));
        if (g.Int(0, 1)) {
            t += '.';
            const int nf = g.Int(0, 12);
            for (int k = 0; k < nf; ++k)
                t += (char)('0' + g.Int(0, 9));
        }
        if (g.Int(0, 2) == 0) {
            t += 'E';
            if (g.Int(0, 1))
                t += g.Int(0, 1) ? '-' : '+';
            const int ne = g.Int(0, 3);
            for (int k = 0; k < ne; ++k)
                t += (char)('0' + g.Int(0, 9));
        }
        // A blank, a comma or a letter: none of them can continue a number, so each ends the scan.
        t += " ,X"[g.Int(0, 2)];
        texts.push_back(t);
    }
    int count = 0;
    for (const std::string& t : texts) {
        uint8 page[256];
        // The rest of the page holds a byte that is no digit, sign, point, blank or E, so the scan
        // stops at the end of the text and not in what the previous case left there.
        memset(page, 0x9B, sizeof page);
        memcpy(page, t.data(), t.size());
        for (int k = 0; k < 256; ++k)
            mp.m.Poke((uint16)(0x4000 + k), page[k]);
        SetWord(mp.m, kINBUFF, 0x4000);
        mp.m.Poke(kCIX, 0);
        // With a known value in FR0, a call that returns without storing a result cannot pass on
        // the previous case's number.
        const QVDecFloat sentinel = Hex("551234567890");
        mp.Write(kFR0, sentinel);
        const Regs r = mp.Call(kAFP);
        const AfpRef ref = RefAFP(page, 0);
        SCOPED_TRACE("\"" + t + "\"");
        ASSERT_EQ((r.p & 1) != 0, ref.error);
        if (!ref.error) {
            ASSERT_EQ(Bytes(mp.Read(kFR0)), Bytes(ref.fr0));
        }
        // Where the model says CIX is not written, it must still be the 0 poked before the call.
        if (ref.cixWritten) {
            ASSERT_EQ(mp.m.Peek(kCIX), ref.cix);
        } else {
            ASSERT_EQ(mp.m.Peek(kCIX), 0);
        }
        ++count;
    }
    printf("[ figures  ] %d texts through AFP\n", count);

    // Documented examples, with a non-zero CIX.
    const char* text = "xx  -12.5E+3X";
    for (size_t k = 0; k <= strlen(text); ++k)
        mp.m.Poke((uint16)(0x4000 + k), (uint8)text[k]);
    // The scan starts at the first blank. The sign is at 4, the exponent digit at 11, and CIX ends
    // on the X at 12. The value -12500 is -1.25 * 100^2, hence C2 01 25.
    mp.m.Poke(kCIX, 2);
    mp.Call(kAFP);
    EXPECT_EQ(Bytes(mp.Read(kFR0)), "C20125000000");
    EXPECT_EQ(mp.m.Peek(kCIX), 12);
}

// Numbers through FASC: the text, its place and marks as documented.
TEST(MathPack, NumberToText) {
    MathPack mp;
    Gen g;
    std::vector<QVDecFloat> values = {Zero(), Hex("400500000000"), Hex("401200000000"), Hex("3F5000000000"),
                                      Hex("450100000000"), Hex("451000000000"), Hex("C00150000000"),
                                      Hex("3E1200000000"), Hex("449999999999"), Hex("3F0100000000"),
                                      Hex("3F1000000000"), Hex("BF0500000000"), Hex("0F1000000000"),
                                      Hex("709999999999"), Hex("C31234567890"), Hex("440123456789")};
    for (int i = 0; i < 1500; ++i)
        values.push_back(g.Int(0, 1) ? g.Value() : g.Value(0x3D, 0x46));
    int count = 0;
    for (const QVDecFloat& v : values) {
        mp.Write(kFR0, v);
        mp.Call(kFASC);
        ExpectFascText(mp, v);
        // The assertions are inside the helper and only return from there; without this test the
        // loop would go on after a failure.
        if (::testing::Test::HasFatalFailure())
            return;
        ++count;
    }
    printf("[ figures  ] %d values through FASC\n", count);
}

// FASC then AFP gives the number back (ten digits survive the text).
TEST(MathPack, TextRoundTrip) {
    MathPack mp;
    Gen g;
    for (int i = 0; i < 300; ++i) {
        QVDecFloat v = g.Value(0x20, 0x60);
        mp.Write(kFR0, v);
        mp.Call(kFASC);
        const uint16 at = mp.m.PeekWord(kINBUFF);
        uint8 last = 0;
        // Walks to the marked last character. It relies on FASC having set bit 7, as there is no
        // other limit.
        for (uint16 k = 0; !(last & 0x80); ++k)
            last = mp.m.Peek((uint16)(at + k));
        // mark the end for AFP: clear bit 7
        for (uint16 k = 0;; ++k) {
            const uint8 c = mp.m.Peek((uint16)(at + k));
            if (c & 0x80) {
                mp.m.Poke((uint16)(at + k), c & 0x7F);
                // The byte after the text may be a leftover point or digit that AFP would read on
                // into, so a byte that ends the number is put there. INBUFF still points at the
                // text from FASC, and only CIX has to be reset.
                mp.m.Poke((uint16)(at + k + 1), 0x9B);
                break;
            }
        }
        mp.m.Poke(kCIX, 0);
        // Clears the original number out of FR0, so the comparison can succeed only if AFP has
        // stored it anew.
        mp.Write(kFR0, Zero());
        mp.Call(kAFP);
        ASSERT_EQ(Bytes(mp.Read(kFR0)), Bytes(v));
    }
}

// IFP and FPI on both machines (the XL's IFP has its own layout), then FPI's rounding and range.
TEST(MathPack, IntegerConversions) {
    for (FirmwareMachine::Model model : {FirmwareMachine::Model::k800, FirmwareMachine::Model::kXL}) {
        SCOPED_TRACE(model == FirmwareMachine::Model::kXL ? "XL" : "400/800");
        MathPack both(model);
        // Every integer up to 1100, then steps of 97, which covers numbers of one to five digits
        // without running all 65536.
        for (uint32 n = 0; n < 65536; n += (n < 1100 ? 1 : 97)) {
            SetWord(both.m, kFR0, (uint16)n);
            both.Call(kIFP);
            QVDecFloat want;
            want.SetDouble((double)n);
            ASSERT_EQ(Bytes(both.Read(kFR0)), Bytes(want)) << n;
            // Converts back what IFP has just left in FR0, so the pair must return the starting
            // integer.
            both.Call(kFPI);
            ASSERT_EQ(both.m.PeekWord(kFR0), n);
        }
    }
    MathPack mp;
    // Halves round up: 0.5 gives 1 and 0.49 gives 0, and 9999.5 carries through to 10000. 65536 is
    // an error, but 65535.5 is accepted and rounds to 65536, whose low 16 bits are 0. Negative
    // numbers are errors.
    struct Case {
        const char* value;
        int result;  // -1: error
    } cases[] = {
        {"3F5000000000", 1}, {"3F4900000000", 0}, {"3E9900000000", 0}, {"420655355000", 0},
        {"C00100000000", -1}, {"430100000000", -1}, {"420655360000", -1}, {"420655354900", 65535},
        {"000000000000", 0}, {"401250000000", 13}, {"41123449", 1234}, {"420099995000", 10000},
    };
    for (const Case& c : cases) {
        std::string hex = c.value;
        // Hex() needs twelve digits, so the short literal 41123449 is filled up with zeros to
        // 1234.49.
        hex.resize(12, '0');
        mp.Write(kFR0, Hex(hex.c_str()));
        // Carry is set on entry, so a clear carry afterwards must come from FPI itself.
        const Regs r = mp.Call(kFPI, 0, 0, 0, 0x01);
        SCOPED_TRACE(c.value);
        if (c.result < 0) {
            EXPECT_TRUE(r.p & 1);
        } else {
            EXPECT_FALSE(r.p & 1);
            EXPECT_EQ(mp.m.PeekWord(kFR0), c.result);
        }
    }
}

// ---- small routines and their exit registers -----------------------------------------------

TEST(MathPack, ClearLoadStoreAndScan) {
    MathPack mp;
    for (uint16 a = 0xD4; a <= 0xDB; ++a)
        mp.m.Poke(a, 0x77);
    // Enters with N, V, Z and C all set to see which flags the routine changes. Six bytes from D4
    // are cleared and X ends just past them at DA, where the filler must survive.
    Regs r = mp.Call(kZFR0, 0x12, 0x34, 0x56, 0xC3);
    EXPECT_EQ(r.a, 0);
    EXPECT_EQ(r.x, 0xDA);
    EXPECT_EQ(r.y, 0);
    EXPECT_EQ(r.p & 0x83, 0x03) << "Z set, N clear, C kept";
    for (uint16 a = 0xD4; a <= 0xD9; ++a) {
        EXPECT_EQ(mp.m.Peek(a), 0);
    }
    EXPECT_EQ(mp.m.Peek(0xDA), 0x77);

    for (uint16 a = 0x80; a < 0x90; ++a)
        mp.m.Poke(a, 0x66);
    // ZF1 clears the six bytes at X, here 82 to 87; the filler on both sides shows that it stops
    // in time.
    r = mp.Call(kZF1, 0, 0x82, 0, 0x00);
    EXPECT_EQ(r.x, 0x88);
    EXPECT_EQ(r.y, 0);
    EXPECT_EQ(mp.m.Peek(0x81), 0x66);
    EXPECT_EQ(mp.m.Peek(0x87), 0);
    EXPECT_EQ(mp.m.Peek(0x88), 0x66);
    // ZFL takes the count in Y. Four bytes from FE wrap around within the zero page to 00 and 01,
    // and X wraps to 02.
    r = mp.Call(kZFL, 0, 0xFE, 4);
    EXPECT_EQ(r.x, 0x02);
    EXPECT_EQ(mp.m.Peek(0xFF), 0);
    EXPECT_EQ(mp.m.Peek(0x01), 0);

    const QVDecFloat v = Hex("3F1234567890");
    mp.Write(0x4321, v);
    r = mp.Call(kFLD0R, 0x99, 0x21, 0x43, 0x43);
    EXPECT_EQ(Bytes(mp.Read(kFR0)), Bytes(v));
    EXPECT_EQ(r.a, 0x3F);
    EXPECT_EQ(r.y, 0);
    // N is set although A ends as 3F, so the flags do not describe the byte in A. They are part of
    // the expected exit state.
    EXPECT_EQ(r.p & 0xC3, 0xC1) << "N set, Z clear, V and C kept";
    r = mp.Call(kFLD1R, 0x99, 0x21, 0x43, 0x00);
    EXPECT_EQ(Bytes(mp.Read(kFR1)), Bytes(v));
    EXPECT_EQ(r.p & 0x82, 0x80);
    SetWord(mp.m, kFLPTR, 0x4321);
    // Clears FR0, which still holds the same number from the call before last, so that the load
    // through FLPTR is really tested.
    mp.Write(kFR0, Zero());
    mp.Call(kFLD0P);
    EXPECT_EQ(Bytes(mp.Read(kFR0)), Bytes(v));
    mp.Write(kFR0, Hex("C51111111111"));
    mp.Call(kFST0R, 0, 0x00, 0x44);
    EXPECT_EQ(Bytes(mp.Read(0x4400)), "C51111111111");
    // Copies FR0 to FR1. It uses the number stored just before, so it also shows that FST0R leaves
    // FR0 intact.
    mp.Call(kFMOVE);
    EXPECT_EQ(Bytes(mp.Read(kFR1)), "C51111111111");

    // Two leading zero pairs move the digits up by two places and lower the exponent byte from 43
    // to 41. Carry goes in set and must come out clear.
    mp.Write(kFR0, Hex("430000123456"));
    r = mp.Call(kNORMALIZE, 0, 0, 0, 0x01);
    EXPECT_EQ(Bytes(mp.Read(kFR0)), "411234560000");
    EXPECT_FALSE(r.p & 1);
    // Four leading zero pairs would lower the exponent byte from 10 to 0C, which is below the
    // range, so the number becomes zero.
    mp.Write(kFR0, Hex("100000000001"));
    mp.Call(kNORMALIZE);
    EXPECT_EQ(Bytes(mp.Read(kFR0)), "000000000000");

    const char* text = "   7X";
    for (size_t k = 0; k <= strlen(text); ++k)
        mp.m.Poke((uint16)(0x4000 + k), (uint8)text[k]);
    SetWord(mp.m, kINBUFF, 0x4000);
    // The scan starts at the second blank and stops at index 3, on the 7, with the same index in
    // Y.
    mp.m.Poke(kCIX, 1);
    r = mp.Call(kSKPSPC);
    EXPECT_EQ(mp.m.Peek(kCIX), 3);
    EXPECT_EQ(r.y, 3);
    // A digit comes back as its value with carry clear, here from a set carry. Any other character
    // sets carry and leaves its code less '0' in A, as the X below shows.
    r = mp.Call(kISDIGT, 0, 0, 0, 0x01);
    EXPECT_EQ(r.a, 7);
    EXPECT_EQ(r.y, 3);
    EXPECT_FALSE(r.p & 1);
    mp.m.Poke(kCIX, 4);
    r = mp.Call(kISDIGT);
    EXPECT_EQ(r.a, (uint8)('X' - '0'));
    EXPECT_TRUE(r.p & 1);
    mp.Call(kLDBUFA);
    EXPECT_EQ(mp.m.PeekWord(kINBUFF), kLBUFF);
}

}  // namespace mathpack_test

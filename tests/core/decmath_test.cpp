/*
 * Tests a decimal floating-point type of six bytes: a sign bit with a 7-bit power-of-100 exponent,
 * then five bytes of two decimal digits each. Hex and Bytes convert between such values and
 * strings of 12 hex digits, so results can be compared byte for byte, including unnormalised ones.
 * Bulk tables drive the arithmetic, conversion and function tests, and tables written out below
 * pin the edges: truncation, exponent limits, the forms of zero and the validity flag of
 * QVDecFloatOpt. Logarithms and powers are also compared with libm, and the logarithms by a Python
 * script that reads a temporary file.
 */
#include <core/decmath.h>

#include <support/testpaths.h>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <random>
#include <string>

namespace decmath_test {

struct DecArithCase {
    char op;
    const char* x;
    const char* y;
    const char* result;  // "fail" when the operation must fail
};

struct DecConvCase {
    const char* value;
    const char* text;
    double binary;
};

// func selects the method: L is Log10, l is Log, E is Exp10 and e is Exp.
struct DecFuncCase {
    char func;
    const char* x;
    const char* result;  // "invalid" when the result must be invalid
};

struct DecSetDoubleCase {
    double x;
    const char* result;
};

// Generated from an exact decimal model of truncated base-100 arithmetic; see data/gen_decmath.py.
#include "data/decmath_cases.inc"

// Reads one byte from each pair of hex digits. The low seven bits of the first byte are the
// exponent plus 64, and the first digit pair is the whole part: "410123450000" is 1.2345 * 100^1 =
// 123.45. A string of the wrong length fails the running test but does not stop it.
QVDecFloat Hex(const char* s) {
    EXPECT_EQ(strlen(s), 12u) << s;
    uint8 b[6] = {};
    for (int i = 0; i < 6; ++i) {
        unsigned v = 0;
        sscanf(s + 2 * i, "%2x", &v);
        b[i] = (uint8)v;
    }
    return QVDecFloat{b[0], {b[1], b[2], b[3], b[4], b[5]}};
}

std::string Bytes(const QVDecFloat& v) {
    char buf[16];
    snprintf(buf, sizeof buf, "%02X%02X%02X%02X%02X%02X", v.mSignExp, v.mMantissa[0], v.mMantissa[1],
             v.mMantissa[2], v.mMantissa[3], v.mMantissa[4]);
    return buf;
}

// The value is printed even when the flag is clear, so a test can tell an invalid zero from an
// invalid result that kept its operand.
std::string Bytes(const QVDecFloatOpt& v) {
    return (v.mbValid ? "" : "invalid ") + Bytes(v.mValue);
}

QVDecFloatOpt Opt(const char* hex) {
    return QVDecFloatOpt{Hex(hex), true};
}

// The last byte, 9A, is not a pair of decimal digits, so a correctly formed result can't equal
// this by chance. Finding it intact shows that a failed call left its output alone.
const QVDecFloat kSentinel{0x55, {0x12, 0x34, 0x56, 0x78, 0x9A}};
// Every primitive and its QVDecFloatOpt operator against the model, including dst aliasing.
TEST(DecMath, ArithmeticMatchesTruncatedModel) {
    for (const DecArithCase& c : kDecArithCases) {
        SCOPED_TRACE(std::string(1, c.op) + " " + c.x + " " + c.y);
        const QVDecFloat x = Hex(c.x);
        const QVDecFloat y = Hex(c.y);
        const bool expectOk = strcmp(c.result, "fail") != 0;

        QVDecFloat dst = kSentinel;
        bool ok = false;
        QVDecFloatOpt opt;
        switch (c.op) {
            case '+':
                ok = QVDecFloatAdd(dst, x, y);
                opt = QVDecFloatOpt{x, true} + QVDecFloatOpt{y, true};
                break;
            case '-':
                ok = QVDecFloatAdd(dst, x, -y);
                opt = QVDecFloatOpt{x, true} - QVDecFloatOpt{y, true};
                break;
            case '*':
                ok = QVDecFloatMul(dst, x, y);
                opt = QVDecFloatOpt{x, true} * QVDecFloatOpt{y, true};
                break;
            case '/':
                ok = QVDecFloatDiv(dst, x, y);
                opt = QVDecFloatOpt{x, true} / QVDecFloatOpt{y, true};
                break;
        }

        ASSERT_EQ(ok, expectOk);
        if (ok) {
            EXPECT_EQ(Bytes(dst), c.result);
            EXPECT_EQ(Bytes(opt), c.result);
        } else {
            EXPECT_EQ(Bytes(opt), "invalid 000000000000");
            // An unchanged dst is required of a failed multiplication and of division by zero. For
            // an overflowing sum or quotient just the return value counts.
            if (c.op == '*' || (c.op == '/' && (y.mSignExp == 0 || y.mMantissa[0] == 0))) {
                EXPECT_EQ(dst, kSentinel);
            }
        }

        // Compound form, writing over its own left operand.
        QVDecFloatOpt acc{x, true};
        switch (c.op) {
            case '+': acc += QVDecFloatOpt{y, true}; break;
            case '-': acc -= QVDecFloatOpt{y, true}; break;
            case '*': acc *= QVDecFloatOpt{y, true}; break;
            case '/': acc /= QVDecFloatOpt{y, true}; break;
        }
        EXPECT_EQ(acc.mbValid, expectOk);
        if (expectOk) {
            EXPECT_EQ(Bytes(acc.mValue), c.result);
        }

        // Writing over the right operand.
        QVDecFloat over = c.op == '-' ? -y : y;
        // The operand was already negated for '-', so both signs share the addition. A routine
        // that stored part of its result before it had finished reading the right operand would go
        // wrong here.
        switch (c.op) {
            case '+':
            case '-': ok = QVDecFloatAdd(over, x, over); break;
            case '*': ok = QVDecFloatMul(over, x, over); break;
            case '/': ok = QVDecFloatDiv(over, x, over); break;
        }
        EXPECT_EQ(ok, expectOk);
        if (expectOk) {
            EXPECT_EQ(Bytes(over), c.result);
        }
    }
}

TEST(DecMath, ConversionsMatchExactValues) {
    for (const DecConvCase& c : kDecConvCases) {
        SCOPED_TRACE(c.value);
        const QVDecFloat v = Hex(c.value);
        EXPECT_STREQ(v.ToString().c_str(), c.text);
        EXPECT_EQ(v.ToString().size(), strlen(c.text));
        EXPECT_EQ(v.ToDouble(), c.binary);

        // Products and quotients may reach exponent 49, one past what SetDouble accepts.
        QVDecFloat back = kSentinel;
        // 112 is exponent 48, since 112 - 64 = 48; with 99 as the leading pair that reaches just
        // under 1e98. Non-zero values below 1e-98 don't belong in this table, as SetDouble turns
        // them into zero and the round trip would fail.
        if ((v.mSignExp & 0x7F) <= 112) {
            ASSERT_TRUE(back.SetDouble(v.ToDouble()));
            EXPECT_EQ(back, v);
        } else {
            EXPECT_FALSE(back.SetDouble(v.ToDouble()));
        }
    }
}

TEST(DecMath, SetDoubleRoundsToTenDigits) {
    for (const DecSetDoubleCase& c : kDecSetDoubleCases) {
        SCOPED_TRACE(c.x);
        QVDecFloat v = kSentinel;
        const bool ok = v.SetDouble(c.x);
        if (strcmp(c.result, "fail") == 0) {
            EXPECT_FALSE(ok);
            EXPECT_EQ(v, kSentinel);
        } else {
            EXPECT_TRUE(ok);
            EXPECT_EQ(Bytes(v), c.result);
        }
    }
}

TEST(DecMath, SetDoubleEdges) {
    // Exponents step by powers of 100, so 0.1 is 10 * 100^-1 and is stored as 3F 10. Negative zero
    // and values too small to hold both come out as plain zero, without a sign.
    const struct {
        double x;
        const char* result;
    } cases[] = {
        {123.45, "410123450000"},
        {0.1, "3F1000000000"},
        {-1.0, "C00100000000"},
        {0.0, "000000000000"},
        {-0.0, "000000000000"},
        {1e-99, "000000000000"},
        {-9.9e-99, "000000000000"},
        {1e-98, "0F0100000000"},
        {9.99999999949e97, "709999999999"},
        {123456789.5, "440123456790"},   // half rounds up; the 1 of 01 leaves nine digits
        {9999999999.5, "450100000000"},  // carry out of all ten digits
        {-1234567890.4, "C41234567890"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        QVDecFloat v = kSentinel;
        EXPECT_TRUE(v.SetDouble(c.x));
        EXPECT_EQ(Bytes(v), c.result);
    }

    // 9.9999999999e97 rounds up into the next power of 100, past the largest exponent.
    for (double bad : {1e98, -1e98, 9.9999999999e97, 1e300, std::numeric_limits<double>::infinity(),
                       std::numeric_limits<double>::quiet_NaN()}) {
        QVDecFloat v = kSentinel;
        EXPECT_FALSE(v.SetDouble(bad)) << bad;
        EXPECT_EQ(v, kSentinel);
    }
}

TEST(DecMath, ToStringAndToDoubleSpecialForms) {
    // By these cases ToString prints "0" when the whole first byte is 0 and "-0" for the other
    // zeros, even one whose sign bit is clear (410000000000). The exponent in the text is a power
    // of ten and is left out when it is 0.
    const struct {
        const char* value;
        const char* text;
        double binary;
    } cases[] = {
        {"400100000000", "1", 1.0},
        {"401000000000", "1E+01", 10.0},
        {"3F5000000000", "5E-01", 0.5},
        {"410123450000", "1.2345E+02", 123.45},
        {"C00250000000", "-2.5", -2.5},
        {"000000000000", "0", 0.0},
        {"800000000000", "-0", 0.0},
        {"001234567890", "0", 0.0},          // exponent bits 0: zero whatever the digits
        {"410000000000", "-0", 0.0},         // unnormalised: leading base-100 digit 0
        {"C10012345678", "-0", 0.0},
        {"FF1234567891", "-1.234567891E+127", -1.234567891e127},  // longest text
        {"010100000000", "1E-126", 1e-126},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const QVDecFloat v = Hex(c.value);
        EXPECT_STREQ(v.ToString().c_str(), c.text);
        // -0.0 equals 0.0 in this comparison, so the sign of a zero is checked through the text
        // alone.
        EXPECT_EQ(v.ToDouble(), c.binary);
    }
    // Sign, digit, point, nine digits and E+127: 1 + 1 + 1 + 9 + 5 = 17 characters.
    EXPECT_EQ(Hex("FF1234567891").ToString().size(), 17u);
}

TEST(DecMath, AddAlignsByTruncation) {
    // Each step of exponent difference moves the smaller operand right by a whole byte, two
    // digits, and drops what falls off. In 1 + 0.9999999999 the second becomes 00 99 99 99 99,
    // giving 01 99 99 99 99.
    const struct {
        const char* x;
        const char* y;
        const char* result;
    } cases[] = {
        {"400100000000", "C00100000000", "000000000000"},  // 1 + -1
        {"C00100000000", "400100000000", "000000000000"},
        {"400100000000", "3F9999999999", "400199999999"},  // 1.99999999: the last digits are lost
        {"409999999999", "3C0100000000", "410100000000"},  // carry renormalises
        {"461234567890", "409999999999", "461234567890"},  // exponents 6 apart: larger returned
        {"409999999999", "461234567890", "461234567890"},
        {"460000000001", "C00100000000", "460000000001"},  // returned as is, even unnormalised
        {"461234567890", "420100000000", "461234567891"},  // 4 apart: one digit survives
        {"461234567890", "419999999999", "461234567890"},  // 5 apart: every digit shifted out
        {"400500000000", "001234567890", "400500000000"},  // byte 0 of the smaller one is 0
        {"6F5000000000", "6F5000000000", "700100000000"},  // largest exponent reached
        {"130100000001", "930100000000", "0F0100000000"},  // cancellation to the smallest exponent
        {"120100000001", "920100000000", "000000000000"},  // ... and one below it: zero
        {"C02000000000", "400500000000", "C01500000000"},  // sign of the larger magnitude
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.x) + " + " + c.y);
        QVDecFloat dst = kSentinel;
        EXPECT_TRUE(QVDecFloatAdd(dst, Hex(c.x), Hex(c.y)));
        EXPECT_EQ(Bytes(dst), c.result);
    }

    QVDecFloat dst;
    // Both sums carry out of the top byte at exponent 48, the limit for addition: 50 + 50 = 100 in
    // the first, and in the second a 1 four bytes down that ripples through all the 99s.
    EXPECT_FALSE(QVDecFloatAdd(dst, Hex("705000000000"), Hex("705000000000")));
    EXPECT_FALSE(QVDecFloatAdd(dst, Hex("F09999999999"), Hex("EC0100000000")));
}

TEST(DecMath, MulTruncatesAndLimits) {
    // Exponent bytes add and lose one bias of 64: 60 and 51 give 71 hex, which is exponent 49.
    // Products may reach that, one more than sums, and below -49 they become zero.
    const struct {
        const char* x;
        const char* y;
        const char* result;
    } cases[] = {
        {"400200000000", "400300000000", "400600000000"},
        {"C00200000000", "400300000000", "C00600000000"},
        {"C00200000000", "C00300000000", "400600000000"},
        {"3F3333333333", "400300000000", "3F9999999999"},  // truncated, not rounded up to 1
        {"409999999999", "409999999999", "419999999998"},  // 9999.999998|0000000001
        {"000000000000", "400500000000", "000000000000"},
        // A zero mantissa is multiplied like any other: the exponent stays when it is in range.
        {"400000000000", "400500000000", "400000000000"},
        {"000000000000", "7F0100000000", "3F0000000000"},
        {"600100000000", "510100000000", "710100000000"},  // exponent 49 is still accepted
        {"280100000000", "270100000000", "0F0100000000"},  // exponent -49
        {"280100000000", "260100000000", "000000000000"},  // below: zero
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.x) + " * " + c.y);
        QVDecFloat dst = kSentinel;
        EXPECT_TRUE(QVDecFloatMul(dst, Hex(c.x), Hex(c.y)));
        EXPECT_EQ(Bytes(dst), c.result);
    }

    QVDecFloat dst = kSentinel;
    // These exponents alone give 49, which is allowed. 10 * 10 = 100 then carries into one more
    // byte and lifts it to 50, so it is the digits that push this product over the limit.
    EXPECT_FALSE(QVDecFloatMul(dst, Hex("601000000000"), Hex("511000000000")));  // exponent 50
    EXPECT_EQ(dst, kSentinel);
}

TEST(DecMath, DivTruncatesAndRejectsZero) {
    // Exponent bytes subtract and the bias is added back: 70 - 3F + 40 is 71 hex, exponent 49. A
    // dividend whose digits are smaller than the divisor's costs one step, as in 1 / 3, which is
    // stored as 3F 33 33 33 33 33.
    const struct {
        const char* x;
        const char* y;
        const char* result;
    } cases[] = {
        {"400100000000", "400300000000", "3F3333333333"},
        {"400200000000", "C00400000000", "BF5000000000"},
        {"400200000000", "400300000000", "3F6666666666"},
        {"C09999999999", "3F3333333333", "C10300000000"},  // 300.0000000|3
        {"000000000000", "400500000000", "000000000000"},
        {"400000000000", "400500000000", "000000000000"},  // unnormalised dividend counts as 0
        {"700100000000", "3F0100000000", "710100000000"},  // exponent 49 is still accepted
        {"100100000000", "500100000000", "000000000000"},  // below exponent -49: zero
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.x) + " / " + c.y);
        QVDecFloat dst = kSentinel;
        EXPECT_TRUE(QVDecFloatDiv(dst, Hex(c.x), Hex(c.y)));
        EXPECT_EQ(Bytes(dst), c.result);
    }

    // Each of these divisors counts as zero: all bytes 0, the sign bit alone, an exponent with a
    // leading digit pair of 0, and a first byte of 0 in front of other digits.
    for (const char* zero : {"000000000000", "800000000000", "400000000000", "001234567890"}) {
        QVDecFloat dst = kSentinel;
        EXPECT_FALSE(QVDecFloatDiv(dst, Hex("400500000000"), Hex(zero))) << zero;
        EXPECT_EQ(dst, kSentinel);
    }

    QVDecFloat dst;
    EXPECT_FALSE(QVDecFloatDiv(dst, Hex("700100000000"), Hex("3E0100000000")));  // exponent 50
}

TEST(DecMath, OrderingAndSign) {
    const QVDecFloat minus5 = Hex("C00500000000");
    const QVDecFloat three = Hex("400300000000");
    const QVDecFloat zero = Hex("000000000000");
    const QVDecFloat minus1 = Hex("C00100000000");
    EXPECT_LT(minus5, three);
    EXPECT_GT(zero, minus1);

    // Pairs in strictly increasing order.
    const char* ordered[][2] = {
        {"C00500000000", "400300000000"},
        {"C00200000000", "C00100000000"},  // negatives compare reversed
        {"C10100000000", "C09999999999"},
        {"400100000000", "400200000000"},
        {"409999999999", "410100000000"},  // exponent first
        {"400100000000", "400100000001"},
        {"800000000000", "000000000000"},  // the sign bit alone decides
    };
    // Both operand orders are tried, so a comparison that is right one way round but wrong the
    // other is caught. The last pair means that negative zero is less than zero and not equal to
    // it, unlike IEEE doubles.
    for (const auto& p : ordered) {
        SCOPED_TRACE(std::string(p[0]) + " < " + p[1]);
        const QVDecFloat a = Hex(p[0]);
        const QVDecFloat b = Hex(p[1]);
        EXPECT_TRUE(a < b);
        EXPECT_TRUE(a <= b);
        EXPECT_FALSE(a > b);
        EXPECT_FALSE(a >= b);
        EXPECT_TRUE(b > a);
        EXPECT_TRUE(b >= a);
        EXPECT_FALSE(b < a);
        EXPECT_TRUE(a != b);
        EXPECT_FALSE(a == b);
    }

    for (const QVDecFloat& v : {minus5, three, zero}) {
        EXPECT_TRUE(v == v);
        EXPECT_TRUE(v <= v && v >= v);
        EXPECT_FALSE(v < v || v > v || v != v);
    }

    EXPECT_EQ(Bytes(-three), "C00300000000");
    EXPECT_EQ(Bytes(-minus5), "400500000000");
    EXPECT_EQ(Bytes(-Hex("001234567890")), "001234567890");  // byte 0 of 0: unchanged
    EXPECT_EQ(Bytes(-Hex("800000000000")), "000000000000");
    EXPECT_EQ(Bytes(minus5.Abs()), "400500000000");
    EXPECT_EQ(Bytes(three.Abs()), "400300000000");
}

TEST(DecMath, OptPropagatesInvalidity) {
    const QVDecFloatOpt two = Opt("400200000000");
    // The value 3 behind a clear flag lets the checks below tell a result that was zeroed from one
    // that kept its operand.
    const QVDecFloatOpt bad{Hex("400300000000"), false};

    for (const QVDecFloatOpt& r : {two + bad, bad + two, two - bad, bad * two, two / bad,
                                   two / Opt("000000000000"), Opt("705000000000") + Opt("705000000000")})
        EXPECT_EQ(Bytes(r), "invalid 000000000000");

    // Subtraction negates with the zero rule: a right operand with byte 0 of 0 is ignored.
    EXPECT_EQ(Bytes(two - Opt("001234567890")), "400200000000");
    EXPECT_EQ(Bytes(two - Opt("400300000000")), "C00100000000");

    // With an invalid operand the compound forms change nothing.
    QVDecFloatOpt acc = two;
    acc += bad;
    acc -= bad;
    acc *= bad;
    acc /= bad;
    // acc stays valid as well as unchanged, whereas two + bad is invalid, so a += b and a = a + b
    // can't be swapped for each other when b may be invalid.
    EXPECT_EQ(Bytes(acc), "400200000000");
    QVDecFloatOpt left = bad;
    left += two;
    EXPECT_EQ(Bytes(left), "invalid 400300000000");

    // A failing multiply keeps the value and clears the flag.
    QVDecFloatOpt big = Opt("601000000000");
    big *= Opt("511000000000");
    EXPECT_EQ(Bytes(big), "invalid 601000000000");
    QVDecFloatOpt q = two;
    q /= Opt("000000000000");
    EXPECT_FALSE(q.mbValid);

    EXPECT_STREQ(bad.ToString().c_str(), "invalid");
    EXPECT_STREQ(two.ToString().c_str(), "2");
}

TEST(DecMath, PlyEvl) {
    // Coefficients run from the highest power down and are folded in by multiply and add: (2 * 5 +
    // 3) * 5 + 4 = 69.
    const QVDecFloat coeffs[] = {Hex("400200000000"), Hex("400300000000"), Hex("400400000000")};
    EXPECT_EQ(Bytes(Opt("400500000000").PlyEvl(coeffs)), "406900000000");  // 2x^2 + 3x + 4 at 5
    EXPECT_EQ(Bytes(Opt("C00100000000").PlyEvl(coeffs)), "400300000000");  // at -1
    EXPECT_EQ(Bytes(Opt("400500000000").PlyEvl({})), "000000000000");
    EXPECT_EQ(Bytes(QVDecFloatOpt{Hex("400500000000"), false}.PlyEvl(coeffs)), "invalid 000000000000");

    // 10^64 * 10^64 overflows on the second step; the later addition cannot revive it.
    const QVDecFloat huge[] = {Hex("600100000000"), Hex("400100000000")};
    EXPECT_EQ(Bytes(Opt("600100000000").PlyEvl(huge)), "invalid 000000000000");
    EXPECT_EQ(Bytes(Opt("500100000000").PlyEvl(huge)), "700100000000");  // 10^96 + 1, truncated
}

TEST(DecMath, LogarithmsAndPowers) {
    EXPECT_EQ(Bytes(Opt("410100000000").Log10()), "400200000000");
    EXPECT_EQ(Bytes(Opt("400200000000").Log10()), "3F3010299956");  // 0.30102999566...
    EXPECT_EQ(Bytes(Opt("400100000000").Log10()), "000000000000");
    EXPECT_EQ(Bytes(Opt("3F9900000000").Log10()), "BE4364805401");  // -0.0043648054024500...
    EXPECT_EQ(Bytes(QVDecFloatOpt{Hex("410100000000"), false}.Log10()), "400200000000");  // flag ignored
    for (const char* bad : {"000000000000", "C00200000000", "800000000000"}) {
        EXPECT_EQ(Bytes(Opt(bad).Log10()), "invalid 000000000000") << bad;
        EXPECT_EQ(Bytes(Opt(bad).Log()), "invalid 000000000000") << bad;
    }

    // These are the routine's own truncated results: 10^2 gives 99.99999998 and 10^0 gives
    // 0.9999999998. A more exact method would fail here, so the bytes fix the behaviour and not
    // the mathematical value.
    EXPECT_EQ(Bytes(Opt("400200000000").Exp10()), "409999999998");
    EXPECT_EQ(Bytes(Opt("C00200000000").Exp10()), "3F0100000000");
    EXPECT_EQ(Bytes(Opt("000000000000").Exp10()), "3F9999999998");
    EXPECT_EQ(Bytes(Opt("410100000000").Exp10()), "invalid 000000000000");
    EXPECT_EQ(Bytes(Opt("C10100000000").Exp10()), "000000000000");  // 10^-100: zero
    // For an invalid operand Exp10 hands the operand back, while Exp returns an invalid zero.
    EXPECT_EQ(Bytes(QVDecFloatOpt{Hex("400200000000"), false}.Exp10()), "invalid 400200000000");
    EXPECT_EQ(Bytes(QVDecFloatOpt{Hex("400200000000"), false}.Exp()), "invalid 000000000000");

    for (const DecFuncCase& c : kDecFuncCases) {
        SCOPED_TRACE(std::string(1, c.func) + " " + c.x);
        const QVDecFloatOpt x = Opt(c.x);
        QVDecFloatOpt r;
        switch (c.func) {
            case 'L': r = x.Log10(); break;
            case 'l': r = x.Log(); break;
            case 'E': r = x.Exp10(); break;
            case 'e': r = x.Exp(); break;
        }
        if (strcmp(c.result, "invalid") == 0) {
            EXPECT_EQ(Bytes(r), "invalid 000000000000");
        } else {
            EXPECT_EQ(Bytes(r), std::string(c.result));
        }
    }
}

// Log10 and Log against the exact logarithms of python's decimal module (log_accuracy.py): over
// random arguments of every size, the whole numbers to 1000 and arguments within 10^-4 of 1 on
// both sides, the mean error is below that of the reduction by sqrt 10 alone and the largest not
// above it.
TEST(DecMath, LogarithmsAreAtLeastAsAccurateAsTheReductionBySqrt10) {
    const std::string path = "/tmp/qv_logaccuracy_" + std::to_string(getpid());
    {
        // The enclosing block ends the stream's life, which flushes and closes the file before the
        // script opens it.
        std::ofstream out(path);
        // Writes one line per argument: its bytes, then its Log10 and Log, each as bytes or the
        // word invalid. The script's reading has to agree with this order.
        const auto put = [&](const QVDecFloat& v) {
            const QVDecFloatOpt x{v, true};
            const QVDecFloatOpt l10 = x.Log10(), ln = x.Log();
            out << Bytes(v) << ' ' << (l10.mbValid ? Bytes(l10.mValue) : "invalid") << ' '
                << (ln.mbValid ? Bytes(ln.mValue) : "invalid") << '\n';
        };
        // Packs a number below 100 as two decimal digits: 47 becomes 4 * 16 + 7 = 0x47.
        const auto bcd = [](unsigned v) { return (uint8)((v / 10) * 16 + v % 10); };
        std::mt19937 rng(0x106u);
        for (int i = 0; i < 1200; ++i) {
            // Exponent bytes 0x30 to 0x50 span 100^-16 to 100^16, with the sign bit clear. The
            // first digit pair is at least 1, which keeps the value normalised and above zero, as
            // a logarithm needs.
            QVDecFloat v{(uint8)std::uniform_int_distribution<int>(0x30, 0x50)(rng), {}};
            for (int k = 0; k < 5; ++k)
                v.mMantissa[k] = bcd(std::uniform_int_distribution<unsigned>(k == 0 ? 1 : 0, 99)(rng));
            put(v);
        }
        for (int k = 1; k <= 1000; ++k) {
            QVDecFloat v;
            ASSERT_TRUE(v.SetDouble(k));
            put(v);
        }
        for (int i = 0; i < 300; ++i) {
            // d supplies the last six digits: 123456 gives 1.00123456, and its complement 876543
            // gives 0.9999876543. Starting at 1 keeps the first argument off exactly 1.
            const unsigned d = std::uniform_int_distribution<unsigned>(1, 999999)(rng);
            put(QVDecFloat{0x40, {0x01, 0x00, bcd(d / 10000 % 100), bcd(d / 100 % 100), bcd(d % 100)}});
            const unsigned e = 999999 - d;
            put(QVDecFloat{0x3F, {0x99, 0x99, bcd(e / 10000 % 100), bcd(e / 100 % 100), bcd(e % 100)}});
        }
    }
    const std::string command =
        std::string(QV_PYTHON3) + " '" + QVTestSourceDir(__FILE__) + "/log_accuracy.py' '" + path + "'";
    const int status = system(command.c_str());
    // Removed before the check, so the file goes away when the script fails too.
    remove(path.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
}

// The polynomials approximate the true functions to the machine's accuracy: 10^x to about six
// digits, log10 x to about eight decimal places.
TEST(DecMath, LogarithmsAndPowersApproximateLibm) {
    for (double x = 1e-97; x < 1e97; x *= 1.37) {
        QVDecFloat v;
        ASSERT_TRUE(v.SetDouble(x));
        // SetDouble rounds x to ten digits at most, so the reference is computed from the value
        // really stored; otherwise that rounding would count against the logarithm.
        const double exact = v.ToDouble();
        const QVDecFloatOpt l10 = QVDecFloatOpt{v, true}.Log10();
        const QVDecFloatOpt ln = QVDecFloatOpt{v, true}.Log();
        ASSERT_TRUE(l10.mbValid && ln.mbValid) << x;
        // log10 stays below 100 here and has room for eight decimals. A natural logarithm reaches
        // about 223, which takes two bytes for the whole part and leaves six decimals, hence the
        // wider bound.
        EXPECT_NEAR(l10.mValue.ToDouble(), std::log10(exact), 3e-8) << x;
        EXPECT_NEAR(ln.mValue.ToDouble(), std::log(exact), 3e-6) << x;
    }

    for (double t = -97; t < 97; t += 0.0937) {
        QVDecFloat v;
        ASSERT_TRUE(v.SetDouble(t));
        const double exact = v.ToDouble();
        const QVDecFloatOpt p10 = QVDecFloatOpt{v, true}.Exp10();
        const QVDecFloatOpt pe = QVDecFloatOpt{v, true}.Exp();
        ASSERT_TRUE(p10.mbValid) << t;
        // The results run over nearly 200 powers of ten, so the error is judged as a ratio rather
        // than a difference.
        EXPECT_NEAR(p10.mValue.ToDouble() / std::pow(10.0, exact), 1.0, 5e-6) << t;
        if (std::fabs(exact) < 220) {
            ASSERT_TRUE(pe.mbValid) << t;
            EXPECT_NEAR(pe.mValue.ToDouble() / std::exp(exact), 1.0, 5e-6) << t;
        }
    }
}

}  // namespace decmath_test

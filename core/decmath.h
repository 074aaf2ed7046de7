// The emulated machine's six-byte decimal floating point: conversions, text, ordering and the
// arithmetic, logarithm, power and polynomial routines, reproducing the math pack's results
// digit for digit (truncation, range limits and all). Used to accelerate the OS math routines
// and to show such numbers in the debugger.
#pragma once

#include <base/types.h>
#include <span>

// Text of a decimal float: at most 17 characters and a terminator, held by value.
struct QVDecFloatString {
    char mText[18] = {};

    const char* c_str() const { return mText; }
    size_t size() const;
};

// Byte 0: sign (bit 7) and power-of-100 exponent in excess-64 form (bits 0-6). Bytes 1-5: ten
// BCD digits, most significant first; the first base-100 digit is non-zero when normalised.
// Zero is six zero bytes. Valid exponents are 15 to 112.
struct QVDecFloat {
    uint8 mSignExp = 0;
    uint8 mMantissa[5] = {};

    // Rounds to ten digits; false on overflow, leaving the value unchanged. Magnitudes below
    // 1e-98 give zero. Non-finite inputs fail as well.
    bool SetDouble(double x);

    // Nearest double of the decoded value; 0 when byte 0 or byte 1 is 0.
    double ToDouble() const;

    // Exponent notation with trailing zeros removed: "1.2345E+02", "5E-01", "1".
    QVDecFloatString ToString() const;

    // Flips the sign, except that a value whose byte 0 is 0 stays as it is.
    QVDecFloat operator-() const;
    QVDecFloat Abs() const;
};

static_assert(sizeof(QVDecFloat) == 6);

bool operator==(const QVDecFloat& x, const QVDecFloat& y);
bool operator!=(const QVDecFloat& x, const QVDecFloat& y);
bool operator<(const QVDecFloat& x, const QVDecFloat& y);
bool operator<=(const QVDecFloat& x, const QVDecFloat& y);
bool operator>(const QVDecFloat& x, const QVDecFloat& y);
bool operator>=(const QVDecFloat& x, const QVDecFloat& y);

// The three primitives may write dst over x or y. A failed add or divide leaves dst without a
// meaningful value; a failed multiply leaves it unchanged; a divide by zero leaves it unchanged.
bool QVDecFloatAdd(QVDecFloat& dst, const QVDecFloat& x, const QVDecFloat& y);  // false on overflow
bool QVDecFloatMul(QVDecFloat& dst, const QVDecFloat& x, const QVDecFloat& y);  // false on overflow
bool QVDecFloatDiv(QVDecFloat& dst, const QVDecFloat& x, const QVDecFloat& y);  // false on /0 or overflow

// A decimal float with a validity flag; an invalid value normally carries zero bytes.
struct QVDecFloatOpt {
    QVDecFloat mValue;
    bool mbValid = false;

    // Horner's rule at this value, coefficients from the highest power down.
    QVDecFloatOpt PlyEvl(std::span<const QVDecFloat> coefficients) const;

    QVDecFloatOpt Log10() const;  // invalid for zero or negative values; ignores mbValid
    QVDecFloatOpt Log() const;
    QVDecFloatOpt Exp10() const;  // invalid when the result would overflow
    QVDecFloatOpt Exp() const;

    QVDecFloatString ToString() const;  // "invalid" when not valid

    // With both operands valid, the value becomes the result and the flag its success; with
    // either invalid nothing changes.
    QVDecFloatOpt& operator+=(const QVDecFloatOpt& y);
    QVDecFloatOpt& operator-=(const QVDecFloatOpt& y);
    QVDecFloatOpt& operator*=(const QVDecFloatOpt& y);
    QVDecFloatOpt& operator/=(const QVDecFloatOpt& y);
};

// Valid only when both operands are valid and the operation succeeds; otherwise invalid zero.
QVDecFloatOpt operator+(const QVDecFloatOpt& x, const QVDecFloatOpt& y);
QVDecFloatOpt operator-(const QVDecFloatOpt& x, const QVDecFloatOpt& y);
QVDecFloatOpt operator*(const QVDecFloatOpt& x, const QVDecFloatOpt& y);
QVDecFloatOpt operator/(const QVDecFloatOpt& x, const QVDecFloatOpt& y);

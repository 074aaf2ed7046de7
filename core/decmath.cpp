// Decimal floating point of the emulated machine's math pack. Every step is exact integer work
// on base-100 digits so that results match the machine's routines, which truncate instead of
// rounding; host floating point is used only to convert to and from double.
#include <core/decmath.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// A BCD byte stands for 10 * high nibble + low nibble; nibbles above 9 are not rejected.
constexpr int DigitValue(uint8 b) {
    return (b >> 4) * 10 + (b & 15);
}

constexpr uint8 ToBCD(unsigned v) {
    return (uint8)(((v / 10) << 4) + v % 10);
}

constexpr uint64 kPow100[] = {
    1ULL,
    100ULL,
    10000ULL,
    1000000ULL,
    100000000ULL,
    10000000000ULL,
};

// The ten digits read as one decimal integer.
uint64 MantissaValue(const QVDecFloat& v) {
    uint64 m = 0;
    for (uint8 b : v.mMantissa)
        m = m * 100 + (uint64)DigitValue(b);
    return m;
}

// Writes a ten-digit integer as five base-100 digits; a value too large for them (only from
// malformed digits) keeps its excess in the first byte's encoding.
void SetMantissa(QVDecFloat& v, uint64 m) {
    for (int i = 4; i > 0; --i) {
        v.mMantissa[i] = ToBCD((unsigned)(m % 100));
        m /= 100;
    }
    v.mMantissa[0] = ToBCD((unsigned)m);
}

bool MagnitudeLess(const QVDecFloat& x, const QVDecFloat& y) {
    const int ex = x.mSignExp & 0x7F;
    const int ey = y.mSignExp & 0x7F;
    if (ex != ey)
        return ex < ey;
    return memcmp(x.mMantissa, y.mMantissa, 5) < 0;
}

int Compare(const QVDecFloat& x, const QVDecFloat& y) {
    if ((x.mSignExp ^ y.mSignExp) & 0x80)
        return (x.mSignExp & 0x80) ? -1 : 1;

    const int c = memcmp(&x, &y, 6);
    const int order = c < 0 ? -1 : c > 0 ? 1 : 0;
    return (x.mSignExp & 0x80) ? -order : order;
}

constexpr QVDecFloat kOne{0x40, {0x01, 0x00, 0x00, 0x00, 0x00}};
constexpr QVDecFloat kTen{0x40, {0x10, 0x00, 0x00, 0x00, 0x00}};
constexpr QVDecFloat kLog10E{0x3F, {0x43, 0x42, 0x94, 0x48, 0x19}};

// log10(z) for 1 <= z < 10: z takes the centre c of its interval (1 below 1.39, 1.93 below 2.68,
// 3.73 below 5.18, 7.2 above; its first two digit pairs against the bounds'), log10 z =
// log10 c + y * P(y^2) for y = (z - c) / (z + c), |y| <= 0.164. The odd series' coefficients highest power first.
constexpr int kLogBoundCount = 3;
constexpr uint8 kLogBounds[kLogBoundCount][2] = {{0x01, 0x39}, {0x02, 0x68}, {0x05, 0x18}};
constexpr QVDecFloat kLogCentres[kLogBoundCount + 1] = {
    {0x40, {0x01, 0x00, 0x00, 0x00, 0x00}},
    {0x40, {0x01, 0x93, 0x00, 0x00, 0x00}},
    {0x40, {0x03, 0x73, 0x00, 0x00, 0x00}},
    {0x40, {0x07, 0x20, 0x00, 0x00, 0x00}},
};
constexpr QVDecFloat kLogCentreLogs[kLogBoundCount + 1] = {
    {0x00, {0x00, 0x00, 0x00, 0x00, 0x00}},
    {0x3F, {0x28, 0x55, 0x57, 0x30, 0x90}},
    {0x3F, {0x57, 0x17, 0x08, 0x83, 0x18}},
    {0x3F, {0x85, 0x73, 0x32, 0x49, 0x64}},
};
constexpr QVDecFloat kLogCoefficients[6] = {
    {0x3F, {0x08, 0x46, 0x04, 0x49, 0x03}}, {0x3F, {0x09, 0x63, 0x36, 0x41, 0x34}},
    {0x3F, {0x12, 0x40, 0x86, 0x58, 0x11}}, {0x3F, {0x17, 0x37, 0x17, 0x77, 0x72}},
    {0x3F, {0x28, 0x95, 0x29, 0x65, 0x46}}, {0x3F, {0x86, 0x85, 0x88, 0x96, 0x38}},
};

// sqrt(10^t) for |t| <= 0.5; the power is the square of this polynomial.
constexpr QVDecFloat kPowCoefficients[10] = {
    {0x3D, {0x17, 0x94, 0x19, 0x00, 0x00}},
    {0x3D, {0x57, 0x33, 0x05, 0x00, 0x00}},
    {0x3E, {0x05, 0x54, 0x76, 0x62, 0x00}},
    {0x3E, {0x32, 0x19, 0x62, 0x27, 0x00}},
    {0x3F, {0x01, 0x68, 0x60, 0x30, 0x36}},
    {0x3F, {0x07, 0x32, 0x03, 0x27, 0x41}},
    {0x3F, {0x25, 0x43, 0x34, 0x56, 0x75}},
    {0x3F, {0x66, 0x27, 0x37, 0x30, 0x50}},
    {0x40, {0x01, 0x15, 0x12, 0x92, 0x55}},
    {0x3F, {0x99, 0x99, 0x99, 0x99, 0x99}},
};

QVDecFloatOpt Valid(const QVDecFloat& v) {
    return QVDecFloatOpt{v, true};
}

}  // namespace

size_t QVDecFloatString::size() const {
    return strlen(mText);
}

bool QVDecFloat::SetDouble(double x) {
    if (!std::isfinite(x))
        return false;

    const double m = std::fabs(x);
    if (m < 1e-98) {
        *this = QVDecFloat{};
        return true;
    }

    // a estimates the power of 100; b brings the ten digits in front of the point.
    int a = (int)std::floor(std::log(m) * 0.2171472409516259);
    double b = std::pow(100.0, (double)(4 - a)) * m;
    int e = a;
    if (b >= 1e10) {
        e = a + 1;
        b /= 100.0;
    } else if (b < 1e8) {
        e = a - 1;
        b *= 100.0;
    }

    uint64 d = (uint64)(b + 0.5);
    if (d == 10000000000ULL) {
        ++e;
        d = 100000000ULL;
    }

    if (e < -49) {
        *this = QVDecFloat{};
        return true;
    }
    if (e > 48)
        return false;

    SetMantissa(*this, d);
    mSignExp = (uint8)((e + 64) | (x < 0 ? 0x80 : 0));
    return true;
}

double QVDecFloat::ToDouble() const {
    if (mSignExp == 0 || mMantissa[0] == 0)
        return 0;

    const uint64 m = MantissaValue(*this);
    const int k = (mSignExp & 0x7F) - 68;
    double r;

    // With an exactly representable scale (100^11 = 1e22 is the last) one multiply or divide
    // rounds once, to the nearest double. Beyond it the decimal reader rounds correctly.
    static constexpr double kExactPow100[] = {1e0, 1e2, 1e4, 1e6, 1e8, 1e10,
                                              1e12, 1e14, 1e16, 1e18, 1e20, 1e22};
    if (k >= 0 && k <= 11) {
        r = (double)m * kExactPow100[k];
    } else if (k < 0 && k >= -11) {
        r = (double)m / kExactPow100[-k];
    } else {
        char buf[48];
        snprintf(buf, sizeof buf, "%llue%d", (unsigned long long)m, 2 * k);
        r = strtod(buf, nullptr);
    }

    return (mSignExp & 0x80) ? -r : r;
}

QVDecFloatString QVDecFloat::ToString() const {
    QVDecFloatString s;
    char* p = s.mText;

    if ((mSignExp & 0x7F) == 0) {
        strcpy(p, mSignExp == 0x80 ? "-0" : "0");
        return s;
    }
    if (mMantissa[0] == 0) {
        strcpy(p, "-0");
        return s;
    }

    if (mSignExp & 0x80)
        *p++ = '-';

    // Nibbles of the mantissa; the first significant one is the first, or the second when the
    // leading base-100 digit is below 10.
    char digits[10];
    for (int i = 0; i < 5; ++i) {
        digits[2 * i] = (char)('0' + (mMantissa[i] >> 4));
        digits[2 * i + 1] = (char)('0' + (mMantissa[i] & 15));
    }

    const bool highDigit = (mMantissa[0] >> 4) != 0;
    const int first = highDigit ? 0 : 1;
    int last = 9;
    while (last > first && digits[last] == '0')
        --last;

    *p++ = digits[first];
    if (last > first) {
        *p++ = '.';
        for (int i = first + 1; i <= last; ++i)
            *p++ = digits[i];
    }

    const int exp10 = 2 * ((mSignExp & 0x7F) - 64) + (highDigit ? 1 : 0);
    if (exp10 != 0) {
        const int mag = exp10 < 0 ? -exp10 : exp10;
        *p++ = 'E';
        *p++ = exp10 < 0 ? '-' : '+';
        if (mag >= 100)
            *p++ = '1';
        *p++ = (char)('0' + (mag / 10) % 10);
        *p++ = (char)('0' + mag % 10);
    }

    *p = 0;
    return s;
}

QVDecFloat QVDecFloat::operator-() const {
    QVDecFloat r = *this;
    if (r.mSignExp)
        r.mSignExp ^= 0x80;
    return r;
}

QVDecFloat QVDecFloat::Abs() const {
    QVDecFloat r = *this;
    r.mSignExp &= 0x7F;
    return r;
}

bool operator==(const QVDecFloat& x, const QVDecFloat& y) {
    return memcmp(&x, &y, 6) == 0;
}

bool operator!=(const QVDecFloat& x, const QVDecFloat& y) {
    return !(x == y);
}

bool operator<(const QVDecFloat& x, const QVDecFloat& y) {
    return Compare(x, y) < 0;
}

bool operator<=(const QVDecFloat& x, const QVDecFloat& y) {
    return Compare(x, y) <= 0;
}

bool operator>(const QVDecFloat& x, const QVDecFloat& y) {
    return Compare(x, y) > 0;
}

bool operator>=(const QVDecFloat& x, const QVDecFloat& y) {
    return Compare(x, y) >= 0;
}

bool QVDecFloatAdd(QVDecFloat& dst, const QVDecFloat& x, const QVDecFloat& y) {
    const bool swap = MagnitudeLess(x, y);
    const QVDecFloat& a = swap ? y : x;
    const QVDecFloat& b = swap ? x : y;

    if (b.mSignExp == 0) {
        dst = a;
        return true;
    }

    int exp = a.mSignExp & 0x7F;
    const int shift = exp - (b.mSignExp & 0x7F);
    if (shift > 5) {
        dst = a;
        return true;
    }

    // The smaller operand is aligned by whole bytes; digits pushed off the end are lost.
    uint8 bm[5] = {};
    for (int i = shift; i < 5; ++i)
        bm[i] = b.mMantissa[i - shift];

    const uint8 sign = a.mSignExp & 0x80;
    QVDecFloat r;
    r.mSignExp = a.mSignExp;

    if (((a.mSignExp ^ b.mSignExp) & 0x80) == 0) {
        int carry = 0;
        for (int i = 4; i >= 0; --i) {
            int sum = DigitValue(a.mMantissa[i]) + DigitValue(bm[i]) + carry;
            carry = sum >= 100 ? 1 : 0;
            sum -= carry * 100;
            r.mMantissa[i] = ToBCD((unsigned)sum);
        }

        if (carry) {
            if (++exp > 112) {
                dst = r;
                return false;
            }
            memmove(r.mMantissa + 1, r.mMantissa, 4);
            r.mMantissa[0] = 0x01;
            r.mSignExp = (uint8)(sign | exp);
        }

        dst = r;
        return true;
    }

    int borrow = 0;
    for (int i = 4; i >= 0; --i) {
        int diff = DigitValue(a.mMantissa[i]) - DigitValue(bm[i]) - borrow;
        borrow = diff < 0 ? 1 : 0;
        diff += borrow * 100;
        r.mMantissa[i] = ToBCD((unsigned)diff);
    }

    // Renormalise by whole bytes; cancellation below the smallest exponent gives zero.
    while (r.mMantissa[0] == 0) {
        --exp;
        if (exp <= 14 || MantissaValue(r) == 0) {
            dst = QVDecFloat{};
            return true;
        }
        memmove(r.mMantissa, r.mMantissa + 1, 4);
        r.mMantissa[4] = 0;
    }

    r.mSignExp = (uint8)(sign | exp);
    dst = r;
    return true;
}

bool QVDecFloatMul(QVDecFloat& dst, const QVDecFloat& x, const QVDecFloat& y) {
    // Exact 20-digit product in base 100, column sums first, then carries from the bottom.
    uint64 col[10] = {};
    for (int i = 0; i < 5; ++i) {
        const uint64 dx = (uint64)DigitValue(x.mMantissa[i]);
        for (int j = 0; j < 5; ++j)
            col[i + j + 1] += dx * (uint64)DigitValue(y.mMantissa[j]);
    }
    for (int k = 9; k > 0; --k) {
        col[k - 1] += col[k] / 100;
        col[k] %= 100;
    }

    const int sum = (x.mSignExp & 0x7F) + (y.mSignExp & 0x7F);
    int exp;
    const uint64* digits;
    if (col[0] != 0) {
        exp = sum - 127;
        digits = col;
    } else {
        exp = sum - 128;
        digits = col + 1;
    }

    if (exp < -49) {
        dst = QVDecFloat{};
        return true;
    }
    if (exp > 49)
        return false;

    dst.mSignExp = (uint8)((0x40 + exp) | ((x.mSignExp ^ y.mSignExp) & 0x80));
    for (int i = 0; i < 5; ++i)
        dst.mMantissa[i] = ToBCD((unsigned)digits[i]);
    return true;
}

bool QVDecFloatDiv(QVDecFloat& dst, const QVDecFloat& x, const QVDecFloat& y) {
    if (y.mSignExp == 0 || y.mMantissa[0] == 0)
        return false;

    if (x.mSignExp == 0 || x.mMantissa[0] == 0) {
        dst = QVDecFloat{};
        return true;
    }

    // floor(X * 10^10 / Y) in two steps so that every intermediate fits 64 bits.
    const uint64 xm = MantissaValue(x);
    const uint64 ym = MantissaValue(y);
    const uint64 hi = xm * 10000 / ym;
    const uint64 rem = xm * 10000 % ym;
    const uint64 q = hi * 1000000 + rem * 1000000 / ym;

    int exp = (x.mSignExp & 0x7F) - (y.mSignExp & 0x7F);
    const uint8 sign = (x.mSignExp ^ y.mSignExp) & 0x80;

    uint64 m;
    if (q / kPow100[5] != 0) {
        m = q / 100;
    } else {
        m = q;
        --exp;
    }

    SetMantissa(dst, m);

    if (exp < -49) {
        dst = QVDecFloat{};
        return true;
    }
    if (exp > 49)
        return false;

    dst.mSignExp = (uint8)((0x40 + exp) | sign);
    return true;
}

QVDecFloatOpt operator+(const QVDecFloatOpt& x, const QVDecFloatOpt& y) {
    QVDecFloatOpt r;
    if (x.mbValid && y.mbValid && QVDecFloatAdd(r.mValue, x.mValue, y.mValue))
        r.mbValid = true;
    else
        r = QVDecFloatOpt{};
    return r;
}

QVDecFloatOpt operator-(const QVDecFloatOpt& x, const QVDecFloatOpt& y) {
    return x + QVDecFloatOpt{-y.mValue, y.mbValid};
}

QVDecFloatOpt operator*(const QVDecFloatOpt& x, const QVDecFloatOpt& y) {
    QVDecFloatOpt r;
    if (x.mbValid && y.mbValid && QVDecFloatMul(r.mValue, x.mValue, y.mValue))
        r.mbValid = true;
    else
        r = QVDecFloatOpt{};
    return r;
}

QVDecFloatOpt operator/(const QVDecFloatOpt& x, const QVDecFloatOpt& y) {
    QVDecFloatOpt r;
    if (x.mbValid && y.mbValid && QVDecFloatDiv(r.mValue, x.mValue, y.mValue))
        r.mbValid = true;
    else
        r = QVDecFloatOpt{};
    return r;
}

QVDecFloatOpt& QVDecFloatOpt::operator+=(const QVDecFloatOpt& y) {
    if (mbValid && y.mbValid)
        mbValid = QVDecFloatAdd(mValue, mValue, y.mValue);
    return *this;
}

QVDecFloatOpt& QVDecFloatOpt::operator-=(const QVDecFloatOpt& y) {
    if (mbValid && y.mbValid)
        mbValid = QVDecFloatAdd(mValue, mValue, -y.mValue);
    return *this;
}

QVDecFloatOpt& QVDecFloatOpt::operator*=(const QVDecFloatOpt& y) {
    if (mbValid && y.mbValid)
        mbValid = QVDecFloatMul(mValue, mValue, y.mValue);
    return *this;
}

QVDecFloatOpt& QVDecFloatOpt::operator/=(const QVDecFloatOpt& y) {
    if (mbValid && y.mbValid)
        mbValid = QVDecFloatDiv(mValue, mValue, y.mValue);
    return *this;
}

QVDecFloatOpt QVDecFloatOpt::PlyEvl(std::span<const QVDecFloat> coefficients) const {
    if (!mbValid)
        return QVDecFloatOpt{};

    QVDecFloatOpt acc = Valid(QVDecFloat{});
    for (const QVDecFloat& c : coefficients)
        acc = acc * *this + Valid(c);
    return acc;
}

QVDecFloatOpt QVDecFloatOpt::Log10() const {
    const QVDecFloat& v = mValue;
    if (v.mSignExp == 0 || (v.mSignExp & 0x80))
        return QVDecFloatOpt{};

    // v = z * 10^f with z in [1, 10): when the leading base-100 digit has two decimal digits,
    // the mantissa moves one nibble right and its last digit is lost.
    int f = 2 * ((v.mSignExp & 0x7F) - 64);
    QVDecFloat z;
    z.mSignExp = 0x40;
    if ((v.mMantissa[0] >> 4) == 0) {
        memcpy(z.mMantissa, v.mMantissa, 5);
    } else {
        ++f;
        z.mMantissa[0] = v.mMantissa[0] >> 4;
        for (int i = 1; i < 5; ++i)
            z.mMantissa[i] = (uint8)((v.mMantissa[i - 1] << 4) | (v.mMantissa[i] >> 4));
    }

    int k = 0;
    while (k < kLogBoundCount && memcmp(z.mMantissa, kLogBounds[k], 2) >= 0)
        ++k;
    QVDecFloat c = kLogCentres[k], lc = kLogCentreLogs[k];
    if (k == kLogBoundCount && f == -1) {  // from 0.518 to 1: log10 z - 1 without the sums
        c = kTen;
        lc = QVDecFloat{};
        f = 0;
    }
    const QVDecFloatOpt zo = Valid(z);
    const QVDecFloatOpt y = (zo - Valid(c)) / (zo + Valid(c));
    QVDecFloatOpt r = (y * y).PlyEvl(kLogCoefficients) * y;
    if (lc.mSignExp != 0)
        r = r + Valid(lc);

    // |f| reaches 127 only for exponents outside the valid range; a BCD byte's digit value
    // (10 * high nibble + low nibble) still holds it.
    if (f != 0) {
        const unsigned mag = (unsigned)(f < 0 ? -f : f);
        r = r + Valid(QVDecFloat{(uint8)(f < 0 ? 0xC0 : 0x40), {ToBCD(mag), 0, 0, 0, 0}});
    }
    return r;
}

QVDecFloatOpt QVDecFloatOpt::Log() const {
    return Log10() / Valid(kLog10E);
}

QVDecFloatOpt QVDecFloatOpt::Exp10() const {
    if (!mbValid)
        return *this;

    const QVDecFloat& v = mValue;
    if (v.mSignExp & 0x80) {
        const QVDecFloatOpt r = Valid(v.Abs()).Exp10();
        if (!r.mbValid)
            return Valid(QVDecFloat{});
        return Valid(kOne) / r;
    }

    if (v.mSignExp > 0x40)
        return QVDecFloatOpt{};

    // 10^v = 10^h * 10^t with h an integer and |t| <= 0.5 when v >= 1.
    int h = 0;
    QVDecFloatOpt t = *this;
    if (v.mSignExp == 0x40) {
        h = DigitValue(v.mMantissa[0]);
        QVDecFloat frac = v;
        frac.mMantissa[0] = 0x01;
        t = Valid(frac) - Valid(kOne);
        if (v.mMantissa[1] >= 0x50) {
            t = t - Valid(kOne);
            ++h;
        }
    }

    const QVDecFloatOpt p = t.PlyEvl(kPowCoefficients);
    QVDecFloatOpt r = p * p;
    if (h & 1)
        r = r * Valid(kTen);
    if (!r.mbValid)
        return QVDecFloatOpt{};

    const int exp = r.mValue.mSignExp + h / 2;
    if (exp < 15)
        return Valid(QVDecFloat{});
    if (exp > 112)
        return QVDecFloatOpt{};

    r.mValue.mSignExp = (uint8)exp;
    return r;
}

QVDecFloatOpt QVDecFloatOpt::Exp() const {
    return (*this * Valid(kLog10E)).Exp10();
}

QVDecFloatString QVDecFloatOpt::ToString() const {
    if (mbValid)
        return mValue.ToString();

    QVDecFloatString s;
    strcpy(s.mText, "invalid");
    return s;
}

#!/usr/bin/env python3
"""Writes decmath_cases.inc: expected results of the six-byte decimal float routines.

The model works on exact decimal values (python's decimal module), not on bytes:
  - a value is sign * M * 100^(e - 68) with M a ten-digit integer below 10^10 and e = byte 0's
    low seven bits; normalised values have M >= 10^8;
  - add: the smaller operand is truncated to the larger one's grid of ten digits (it is dropped
    when the exponents differ by more than 5), the exact sum is truncated to ten digits;
    an exponent above 112 fails, one below 15 gives zero;
  - mul, div: the exact product or quotient is truncated to ten digits; an exponent outside
    -49..49 (unbiased) fails above and gives zero below; dividing by zero fails;
  - SetDouble rounds the exact binary value half up to ten digits (exponent above 48 fails,
    below -49 gives zero); ToDouble is the correctly rounded double of the exact value;
  - ToString prints the significant digits and the decimal exponent of the exact value;
  - Log10, Log, Exp10 and Exp follow the machine's reduction and polynomials, every step done
    with the model's add, mul and div.

Run: python3 gen_decmath.py  (writes decmath_cases.inc next to this script; fixed seed).
"""
import os
import random
from decimal import Decimal, Context, ROUND_DOWN, ROUND_HALF_UP

CTX = Context(prec=100, rounding=ROUND_DOWN, Emin=-999999, Emax=999999)
TEN10 = 10 ** 10
TEN8 = 10 ** 8


def decode(b):
    """Exact value of six bytes (normalised or zero operands only)."""
    e = b[0] & 0x7F
    m = 0
    for x in b[1:]:
        m = m * 100 + (x >> 4) * 10 + (x & 15)
    v = CTX.multiply(Decimal(m), Decimal(1).scaleb(2 * (e - 68)))
    return -v if b[0] & 0x80 else v


def split(m):
    """Positive exact m -> (unbiased power of 100 of its leading base-100 digit, scaled m)."""
    e = m.adjusted() // 2          # m = d.ddd * 10^adjusted, floor division toward -inf
    return e, m.scaleb(-2 * (e - 4), CTX)   # scaled into [1e8, 1e10)


def encode(e, mant, negative):
    digits = [int(c) for c in '%010d' % mant]
    body = [digits[2 * i] * 16 + digits[2 * i + 1] for i in range(5)]
    return [(e + 64) | (0x80 if negative else 0)] + body


ZERO = [0] * 6


def truncated(v):
    """(unbiased exponent, bytes) of v truncated to ten digits; v != 0."""
    e, s = split(abs(v))
    mant = int(s.to_integral_value(rounding=ROUND_DOWN))
    assert TEN8 <= mant < TEN10
    return e, encode(e, mant, v < 0)


def neg(b):
    return b if b[0] == 0 else [b[0] ^ 0x80] + b[1:]


def model_add(x, y):
    vx, vy = decode(x), decode(y)
    a, b = (y, x) if abs(vy) > abs(vx) else (x, y)
    if b[0] == 0:
        return True, a
    ea, eb = a[0] & 0x7F, b[0] & 0x7F
    if ea - eb > 5:
        return True, a
    unit = Decimal(1).scaleb(2 * (ea - 68))
    vb = decode(b)
    bt = CTX.multiply(CTX.divide_int(abs(vb), unit), unit)
    s = CTX.add(decode(a), bt if vb > 0 else -bt)
    if s == 0:
        return True, ZERO
    e, r = truncated(s)
    if e + 64 > 112:
        return False, None
    if e + 64 < 15:
        return True, ZERO
    return True, r


def limit(v):
    if v == 0:
        return True, ZERO
    e, r = truncated(v)
    if e > 49:
        return False, None
    if e < -49:
        return True, ZERO
    return True, r


def model_mul(x, y):
    return limit(CTX.multiply(decode(x), decode(y)))


def model_div(x, y):
    if y[0] == 0:
        return False, None
    if x[0] == 0:
        return True, ZERO
    return limit(CTX.divide(decode(x), decode(y)))


def model_set_double(d):
    """None when d is too close to a rounding tie for a double computation to be trusted."""
    m = abs(Decimal(d))
    if m < Decimal(1e-98):
        return True, ZERO
    e, s = split(m)
    frac = s - int(s)
    if abs(frac - Decimal('0.5')) < Decimal('1e-4') or s > TEN10 - 1:
        return None
    mant = int(s.to_integral_value(rounding=ROUND_HALF_UP))
    if e > 48:
        return False, None
    if e < -49:
        return True, ZERO
    return True, encode(e, mant, d < 0)


def to_string(b):
    v = decode(b)
    digits = ('%d' % abs(v.scaleb(-v.adjusted(), CTX).scaleb(9, CTX))).rstrip('0')
    text = ('-' if v < 0 else '') + digits[0]
    if len(digits) > 1:
        text += '.' + digits[1:]
    x = v.adjusted()
    if x:
        text += 'E%s%02d' % ('-' if x < 0 else '+', abs(x))
    return text


# Logarithm and power routines, composed from the model's add, mul and div above (None for an
# invalid result). Constants as stored by the machine.
ONE = [0x40, 0x01, 0, 0, 0, 0]
TEN = [0x40, 0x10, 0, 0, 0, 0]
LOG10E = [0x3F, 0x43, 0x42, 0x94, 0x48, 0x19]
# LOG's reduction: z (1 <= z < 10) takes the centre c of its interval (the first two digit pairs
# of z against the bounds'), log10 z = log10 c + y P(y^2) for y = (z - c) / (z + c),
# |y| <= 0.164; from 0.518 to 1 the centre is 10 and nothing is added.
LOG_BOUNDS = [[0x01, 0x39], [0x02, 0x68], [0x05, 0x18]]
LOG_CENTRES = ['400100000000', '400193000000', '400373000000', '400720000000']
LOG_CENTRE_LOGS = ['000000000000', '3F2855573090', '3F5717088318', '3F8573324964']
LOG_COEFFS = ['3F0846044903', '3F0963364134', '3F1240865811', '3F1737177772', '3F2895296546',
              '3F8685889638']
POW_COEFFS = ['3D1794190000', '3D5733050000', '3E0554766200', '3E3219622700', '3F0168603036',
              '3F0732032741', '3F2543345675', '3F6627373050', '400115129255', '3F9999999999']


def unhex(h):
    return [int(h[i:i + 2], 16) for i in range(0, 12, 2)]


def lift(fn):
    def wrapped(a, b):
        if a is None or b is None:
            return None
        ok, r = fn(a, b)
        return r if ok else None
    return wrapped


f_add = lift(model_add)
f_mul = lift(model_mul)
f_div = lift(model_div)


def f_sub(a, b):
    return None if b is None else f_add(a, neg(b))


def plyevl(coeffs, x):
    acc = ZERO
    for c in coeffs:
        acc = f_add(f_mul(acc, x), unhex(c))
    return acc


def log10(v):
    if v[0] == 0 or v[0] & 0x80:
        return None
    digits = '%010d' % int(abs(decode(v)).scaleb(-2 * ((v[0] & 0x7F) - 68)))
    f = 2 * ((v[0] & 0x7F) - 64)
    if digits[0] != '0':
        f += 1
        digits = '0' + digits[:9]       # z in [1, 10): the tenth digit is lost
    z = encode(0, int(digits), False)
    k = sum(1 for b in LOG_BOUNDS if z[1:3] >= b)
    c, lc = unhex(LOG_CENTRES[k]), unhex(LOG_CENTRE_LOGS[k])
    if k == len(LOG_BOUNDS) and f == -1:
        c, lc, f = TEN, ZERO, 0
    y = f_div(f_sub(z, c), f_add(z, c))
    r = f_mul(plyevl(LOG_COEFFS, f_mul(y, y)), y)
    if lc != ZERO:
        r = f_add(r, lc)
    if f:
        r = f_add(r, encode(0, abs(f) * 10 ** 8, f < 0))
    return r


def exp10(v):
    if v[0] & 0x80:
        r = exp10(neg(v))
        return ZERO if r is None else f_div(ONE, r)
    if v[0] > 0x40:
        return None
    h, t = 0, v
    if v[0] == 0x40:
        x = decode(v)
        h = int(x)
        t = ZERO if x == h else truncated(x - h)[1]
        if x - h >= Decimal('0.5'):
            t = f_sub(t, ONE)
            h += 1
    p = plyevl(POW_COEFFS, t)
    r = f_mul(p, p)
    if h % 2:
        r = f_mul(r, TEN)
    if r is None:
        return None
    e = r[0] + h // 2
    if e < 15:
        return ZERO
    if e > 112:
        return None
    return [e] + r[1:]


rng = random.Random(0x6d617468)


def rand_mantissa():
    pick = rng.random()
    if pick < 0.1:
        return [99] * 5                               # carries all the way
    if pick < 0.2:
        return [rng.randint(1, 99)] + [0] * 4         # short values
    if pick < 0.3:
        return [rng.randint(1, 99)] + [rng.choice((0, 99)) for _ in range(4)]
    return [rng.randint(1, 99)] + [rng.randint(0, 99) for _ in range(4)]


def make(exp, digits, negative):
    return [exp | (0x80 if negative else 0)] + [(d // 10) * 16 + d % 10 for d in digits]


def rand_value(exp):
    return make(exp, rand_mantissa(), rng.random() < 0.5)


def add_operands():
    pick = rng.random()
    if pick < 0.05:
        return rand_value(rng.randint(15, 112)), ZERO
    if pick < 0.1:
        return ZERO, rand_value(rng.randint(15, 112))
    if pick < 0.3:
        # nearly equal magnitudes: heavy cancellation, also at the bottom of the range
        ex = rng.choice((15, 16, 17, rng.randint(15, 112)))
        x = rand_value(ex)
        y = list(x)
        y[rng.randint(2, 5)] = make(0, [rng.randint(0, 99)], False)[1]
        y[0] ^= rng.choice((0, 0x80))
        return x, y
    if pick < 0.45:
        # carries at the top of the range
        ex = rng.choice((110, 111, 112))
        return make(ex, [99] * 4 + [rng.randint(0, 99)], False), \
            make(ex - rng.randint(0, 6), rand_mantissa(), False)
    ex = rng.randint(15, 112)
    ey = min(112, max(15, ex + rng.randint(-7, 7)))
    return rand_value(ex), rand_value(ey)


def muldiv_operands():
    if rng.random() < 0.5:
        return rand_value(rng.randint(15, 112)), rand_value(rng.randint(15, 112))
    return rand_value(rng.randint(40, 88)), rand_value(rng.randint(40, 88))


def hexbytes(b):
    return ''.join('%02X' % v for v in b)


def main():
    lines = []
    arith = []
    for _ in range(900):
        x, y = add_operands()
        arith.append(('+', x, y, model_add(x, y)))
    for _ in range(700):
        x, y = add_operands()
        arith.append(('-', x, y, model_add(x, neg(y))))
    for _ in range(900):
        x, y = muldiv_operands()
        arith.append(('*', x, y, model_mul(x, y)))
    for _ in range(900):
        x, y = muldiv_operands()
        if rng.random() < 0.03:
            y = ZERO
        if rng.random() < 0.03:
            x = ZERO
        arith.append(('/', x, y, model_div(x, y)))

    lines.append('// Generated by gen_decmath.py; do not edit.')
    lines.append('// op, x, y, expected result ("fail" when the operation reports failure)')
    lines.append('static const DecArithCase kDecArithCases[] = {')
    texts = {}
    for op, x, y, (ok, r) in arith:
        res = hexbytes(r) if ok else 'fail'
        lines.append('    {\'%s\', "%s", "%s", "%s"},' % (op, hexbytes(x), hexbytes(y), res))
        for v in (x, y, r if ok else None):
            if v is not None and v != ZERO:
                texts[hexbytes(v)] = v
    lines.append('};')

    lines.append('// value, ToString, ToDouble')
    lines.append('static const DecConvCase kDecConvCases[] = {')
    keys = sorted(texts)
    rng.shuffle(keys)
    for k in keys[:800]:
        v = texts[k]
        lines.append('    {"%s", "%s", %s},' % (k, to_string(v), float(decode(v)).hex()))
    lines.append('};')

    lines.append('// double, expected SetDouble result ("fail" when it fails)')
    lines.append('static const DecSetDoubleCase kDecSetDoubleCases[] = {')
    count = 0
    while count < 500:
        if rng.random() < 0.3:
            # few significant digits: the nearest double lies just off an exact ten-digit value
            d = float(Decimal(rng.randint(1, 10 ** rng.randint(1, 10))).scaleb(rng.randint(-108, 90)))
        else:
            d = rng.uniform(1.0, 10.0) * 10.0 ** rng.randint(-101, 100)
        if rng.random() < 0.5:
            d = -d
        res = model_set_double(d)
        if res is None:
            continue
        ok, r = res
        lines.append('    {%s, "%s"},' % (d.hex(), hexbytes(r) if ok else 'fail'))
        count += 1
    lines.append('};')

    funcs = []
    for _ in range(150):
        x = make(rng.choice((rng.randint(15, 112), rng.randint(60, 68))), rand_mantissa(), False)
        funcs.append(('L', x, log10(x)))
        x = make(rng.randint(30, 100), rand_mantissa(), False)
        r = log10(x)
        funcs.append(('l', x, None if r is None else f_div(r, LOG10E)))
    for _ in range(100):
        # log10 of 1 <= x < 10 keeps every digit of the series, most sharply near the ends
        lead = rng.choice((1, 1, 9, rng.randint(1, 9)))
        x = make(0x40, [lead] + [rng.randint(0, 99) for _ in range(4)], False)
        funcs.append(('L', x, log10(x)))
    for _ in range(200):
        # 1 <= |x| < 100 by the integer-part path, |x| < 1 directly, and |x| >= 100 (too large)
        x = rand_value(rng.choice((0x40, 0x40, 0x40, rng.randint(0x30, 0x3F), 0x41)))
        funcs.append(('E', x, exp10(x)))
        x = rand_value(rng.choice((0x40, 0x40, 0x41, rng.randint(0x30, 0x3F))))
        scaled = f_mul(x, LOG10E)
        funcs.append(('e', x, None if scaled is None else exp10(scaled)))
    lines.append('// function (L Log10, l Log, E Exp10, e Exp), x, expected result or "invalid"')
    lines.append('static const DecFuncCase kDecFuncCases[] = {')
    for fn, x, r in funcs:
        lines.append('    {\'%s\', "%s", "%s"},' % (fn, hexbytes(x), 'invalid' if r is None else hexbytes(r)))
    lines.append('};')

    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'decmath_cases.inc')
    with open(out, 'w') as f:
        f.write('\n'.join(lines) + '\n')


if __name__ == '__main__':
    main()

#!/usr/bin/env python3
"""Checks the accuracy of the decimal logarithms against exact values (python's decimal module).

Input (the file named by the argument): one line per argument, "x log10 ln" as twelve hex digits
each, the results of QVDecFloatOpt::Log10 and Log ("invalid" for none). For each argument the
error is measured in units of the tenth significant digit of the exact value; the same is done for
the reduction by sqrt 10 alone (y = (z - sqrt 10) / (z + sqrt 10), ten coefficients, + 0.5), built
from the decimal model's add, multiply and divide. Exit 0 when, for both functions, over all the
arguments and over those at least 0.01 away from 1, the largest error is not above that
reduction's and the mean error below it; the figures are printed.
"""
import os
import sys
from decimal import Context, Decimal

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), 'data'))
import gen_decmath as m  # noqa: E402

EXACT = Context(prec=50)
SQRT10 = m.unhex('400316227766')
HALF = m.unhex('3F5000000000')
COMPACT_COEFFS = ['3F4915571108', 'BF5170494708', '3F3920576195', 'BF0439630355', '3F1009301264',
                  '3F0939080460', '3F1242584742', '3F1737120608', '3F2895297117', '3F8685889644']


def compact_log10(v):
    digits = '%010d' % int(abs(m.decode(v)).scaleb(-2 * ((v[0] & 0x7F) - 68)))
    f = 2 * ((v[0] & 0x7F) - 64)
    if digits[0] != '0':
        f += 1
        digits = '0' + digits[:9]
    z = m.encode(0, int(digits), False)
    y = m.f_div(m.f_sub(z, SQRT10), m.f_add(z, SQRT10))
    r = m.f_add(m.f_mul(m.plyevl(COMPACT_COEFFS, m.f_mul(y, y)), y), HALF)
    if f:
        r = m.f_add(r, m.encode(0, abs(f) * 10 ** 8, f < 0))
    return r


def error(result, exact):
    """|result - exact| in units of exact's tenth significant digit (1e12 for a missing result)."""
    if result is None:
        return Decimal(10) ** 12
    value = m.decode(result) if result[0] & 0x7F else Decimal(0)
    if exact == 0:
        return Decimal(0) if value == 0 else Decimal(10) ** 12
    return abs(value - exact) / Decimal(10) ** (exact.copy_abs().adjusted() - 9)


def main():
    # per group (all arguments; those at least 0.01 away from 1) and function: count, sum of the
    # errors (ours, the reduction's), largest errors
    groups = {g: {n: [0, 0, 0, 0, 0] for n in ('log10', 'ln')} for g in ('all', 'away from 1')}
    with open(sys.argv[1]) as f:
        for line in f:
            x, l10, ln = line.split()
            xv = m.unhex(x)
            exact10 = EXACT.log10(m.decode(xv))
            exactln = EXACT.ln(m.decode(xv))
            old10 = compact_log10(xv)
            oldln = m.f_div(old10, m.LOG10E)
            away = abs(m.decode(xv) - 1) >= Decimal('0.01')
            for name, got, old, exact in (('log10', l10, old10, exact10), ('ln', ln, oldln, exactln)):
                e = error(None if got == 'invalid' else m.unhex(got), exact)
                o = error(old, exact)
                for g in ('all', 'away from 1') if away else ('all',):
                    s = groups[g][name]
                    s[0] += 1
                    s[1] += e
                    s[2] += o
                    s[3] = max(s[3], e)
                    s[4] = max(s[4], o)
    ok = True
    for g, names in groups.items():
        for name, (n, e, o, we, wo) in names.items():
            if n == 0:
                return 1
            print('%s, %s (%d): mean error %.3f (by sqrt 10 alone %.3f), largest %.4g (%.4g)' %
                  (name, g, n, e / n, o / n, we, wo))
            ok = ok and e < o and we <= wo
    return 0 if ok else 1


if __name__ == '__main__':
    sys.exit(main())

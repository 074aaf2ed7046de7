#!/usr/bin/python3
"""Prints the coefficients of the odd polynomials of BASIC and the math pack, highest power first,
and the largest error of t P(t^2) against the function with those coefficients rounded to what
five BCD digit pairs hold. P is fitted by weighted least squares (relative error) at Chebyshev points of z = t^2.

  sin: kSinPoly in basic.s, sin(2 pi t) / t for |t| <= 1/4
  atn: kAtnPoly in basic.s, atan(t) / (2 pi t) for |t| <= 1/2
  log: kMPLogCoef in mathpack.s, log10((1 + t) / (1 - t)) / t for |t| <= 0.164 (the largest
       (z - c) / (z + c) of LOG's reduction)

  /usr/bin/python3 trigpoly.py sin|atn|log [count]     (count: 6 for sin, 7 for atn, 6 for log)
"""
import sys
from decimal import Decimal

import numpy as np
from numpy.polynomial import chebyshev as cheb

# name: (the function of t, the largest |t|, the default count)
FUNCTIONS = {
    "sin": (lambda t: np.sin(2 * np.pi * t), 0.25, 6),
    "atn": (lambda t: np.arctan(t) / (2 * np.pi), 0.5, 7),
    "log": (lambda t: np.log10((1 + t) / (1 - t)), 0.164, 6),
}


def bcd_round(v):
    d = Decimal(repr(v))
    a, e = abs(d), 0
    while a >= 100:
        a, e = a / 100, e + 1
    while a < 1:
        a, e = a * 100, e - 1
    return (a.quantize(Decimal("1e-8")) * Decimal(100) ** e).copy_sign(d)


def bcd_bytes(d):
    """The six bytes of a rounded value: sign and excess-64 power of 100, five digit pairs."""
    if d == 0:
        return [0] * 6
    a, e = abs(d), 0
    while a >= 100:
        a, e = a / 100, e + 1
    while a < 1:
        a, e = a * 100, e - 1
    digits = int(a * Decimal(10) ** 8)
    pairs = [(digits // 10 ** (8 - 2 * i)) % 100 for i in range(5)]
    return [(0x80 if d < 0 else 0) | (0x40 + e)] + [(p // 10) * 16 + p % 10 for p in pairs]


def main():
    name = sys.argv[1] if len(sys.argv) > 1 else "sin"
    func, limit, count = FUNCTIONS[name]
    if len(sys.argv) > 2:
        count = int(sys.argv[2])
    nodes = 4000
    zmax = limit * limit
    z = (np.cos(np.pi * (np.arange(nodes) + 0.5) / nodes) + 1) / 2 * zmax
    f = func(np.sqrt(z)) / np.sqrt(z)
    c = cheb.chebfit(z * 2 / zmax - 1, f, count - 1, w=1 / np.abs(f))
    power = np.polynomial.Polynomial(cheb.cheb2poly(c))(np.polynomial.Polynomial([-1, 2 / zmax])).coef
    rounded = [bcd_round(x) for x in power]
    t = np.linspace(-limit, limit, 200001)
    approx = t * np.polynomial.Polynomial([float(x) for x in rounded])(t * t)
    for x in reversed(rounded):
        print("        .byte " + ", ".join("$%02X" % b for b in bcd_bytes(x)) + "      ; " + str(x))
    print("largest error", np.max(np.abs(approx - func(t))))


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""Prints the coefficients of the BASIC's SIN and COS (kSinPoly in basic.s): sin(2 pi t) / t as a
polynomial in z = t^2 for |t| <= 1/4, fitted by weighted least squares (relative error) at
Chebyshev points of z, each rounded to what five BCD digit pairs hold, highest power first; then
the largest error of t P(t^2) against sin(2 pi t) with those rounded coefficients.

  /usr/bin/python3 sinpoly.py [count]      (count: 6)
"""
import sys
from decimal import Decimal

import numpy as np
from numpy.polynomial import chebyshev as cheb


def bcd_round(v):
    d = Decimal(repr(v))
    a, e = abs(d), 0
    while a >= 100:
        a, e = a / 100, e + 1
    while a < 1:
        a, e = a * 100, e - 1
    return (a.quantize(Decimal("1e-8")) * Decimal(100) ** e).copy_sign(d)


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 6
    nodes = 4000
    z = (np.cos(np.pi * (np.arange(nodes) + 0.5) / nodes) + 1) / 2 / 16
    f = np.sin(2 * np.pi * np.sqrt(z)) / np.sqrt(z)
    c = cheb.chebfit(z * 32 - 1, f, count - 1, w=1 / np.abs(f))
    power = np.polynomial.Polynomial(cheb.cheb2poly(c))(np.polynomial.Polynomial([-1, 32])).coef
    rounded = [bcd_round(x) for x in power]
    t = np.linspace(-0.25, 0.25, 200001)
    approx = t * np.polynomial.Polynomial([float(x) for x in rounded])(t * t)
    for x in reversed(rounded):
        print(x)
    print("largest error", np.max(np.abs(approx - np.sin(2 * np.pi * t))))


if __name__ == "__main__":
    main()

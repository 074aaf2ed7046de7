#!/usr/bin/python3
"""Independent checks of the modems' line sounds, on blocks the test renders to raw float32.

  peaks FILE RATE COUNT      the COUNT strongest spectral peaks of the block (Hann-windowed
                             FFT, amplitude-corrected), one "frequency amplitude" line each
  carrier v22|v32 FILE RATE CARRIER SCRAMBLER VOLUME
                             models the carrier with its scrambler in double precision, prints
                             the largest difference to the block and then the sample indices
                             of the symbol steps and their two-bit steps, one "index step" line
"""
import math
import sys

import numpy as np


def flattop(n):
    t = 2 * np.pi * np.arange(n) / (n - 1)
    a = [0.21557895, 0.41663158, 0.277263158, 0.083578947, 0.006947368]
    return a[0] - a[1] * np.cos(t) + a[2] * np.cos(2 * t) - a[3] * np.cos(3 * t) + a[4] * np.cos(4 * t)


def peaks(path, rate, count):
    """Frequencies from a Hann window's interpolated peak, amplitudes from a flat-top window
    (whose scalloping loss is negligible wherever the tone falls between bins)."""
    x = np.fromfile(path, dtype=np.float32).astype(np.float64)
    n = len(x)
    w = np.hanning(n)
    spec = np.abs(np.fft.rfft(x * w)) * 2.0 / w.sum()
    f = flattop(n)
    flat = np.abs(np.fft.rfft(x * f)) * 2.0 / f.sum()
    found = []
    s = spec.copy()
    for _ in range(count):
        k = int(np.argmax(s))
        # Parabolic interpolation on the log magnitude for the frequency between bins.
        if 0 < k < len(s) - 1 and spec[k - 1] > 0 and spec[k + 1] > 0:
            a, b, c = np.log(spec[k - 1]), np.log(spec[k]), np.log(spec[k + 1])
            p = 0.5 * (a - c) / (a - 2 * b + c)
        else:
            p = 0.0
        found.append(((k + p) * rate / n, flat[max(0, k - 3) : k + 4].max()))
        lo, hi = max(0, k - 12), min(len(s), k + 13)
        s[lo:hi] = 0
    for f, a in found:
        print(f"{f:.3f} {a:.5f}")


def carrier(kind, path, rate, freq, scrambler, volume):
    x = np.fromfile(path, dtype=np.float32).astype(np.float64)
    if kind == "v22":
        table = [-1j, 1, 1j, -1]
        inc = 0x13395A1
    else:
        table = [1, 1j, -1, -1j]
        inc = 0x4CE5682
        freq = 1800.0
    amp = 0.5 * volume
    step = np.exp(1j * 2 * math.pi / rate * freq)
    z = amp * table[0]
    s = scrambler
    clock = 0
    model = np.zeros(len(x))
    steps = []
    for n in range(len(x)):
        model[n] = z.real
        z *= step
        clock += inc
        if clock & 0x80000000:
            clock &= 0x7FFFFFFF
            r = s & 3
            if kind == "v22":
                s = (s ^ (r * 0x24000)) >> 2
            else:
                s = (s ^ ((s & 0x1F) * 0x840000)) >> 5
            z *= table[r]
            steps.append((n, r))
    print(f"{np.max(np.abs(model - x)):.6f}")
    for n, r in steps:
        print(n, r)


if __name__ == "__main__":
    if sys.argv[1] == "peaks":
        peaks(sys.argv[2], float(sys.argv[3]), int(sys.argv[4]))
    else:
        carrier(sys.argv[2], sys.argv[3], float(sys.argv[4]), float(sys.argv[5]), int(sys.argv[6]),
                float(sys.argv[7]))

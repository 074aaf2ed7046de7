"""Independent model of the resampler's row and column stages: numpy convolutions with the
published kernels (triangle, Keys cubic with parameter a, Lanczos-3), clamp-to-edge, each
phase's kernel normalised to sum 1.

Argument: a case file; each line is
  row <filter> <scale> <a> <channels> <count> <u> <dudx> <pad> <source.bin>
  col <filter> <scale> <a> <channels> <count> <phase> <rows> <source.bin>
with sources of float32 samples (row: one row of the unpadded source; col: <rows> rows of
count * channels samples). Prints, for each case, the count * channels filtered values.
"""
import math
import sys

import numpy as np


def width(name, scale):
    reach = {"linear": 1.0, "cubic": 2.0, "lanczos3": 3.0}[name]
    return 2 * math.ceil(reach / scale)


def shape(name, d, a):
    t = np.abs(d)
    if name == "linear":
        return np.maximum(0.0, 1.0 - t)
    if name == "cubic":
        inner = (a + 2) * t**3 - (a + 3) * t**2 + 1
        outer = a * t**3 - 5 * a * t**2 + 8 * a * t - 4 * a
        return np.where(t < 1, inner, np.where(t < 2, outer, 0.0))
    if name == "lanczos3":
        return np.where(t < 3, np.sinc(d) * np.sinc(d / 3), 0.0)
    raise ValueError(name)


def kernel(name, scale, a, phase):
    w = width(name, scale)
    f = phase / 256.0
    d = (np.arange(w) - (w // 2 - 1) - f) * scale
    k = shape(name, d, a)
    return k / k.sum()


def main():
    out = []
    for line in open(sys.argv[1]):
        parts = line.split()
        if not parts:
            continue
        kind, name = parts[0], parts[1]
        scale, a = float(parts[2]), float(parts[3])
        channels, count = int(parts[4]), int(parts[5])
        if kind == "row":
            u, dudx, pad = int(parts[6]), int(parts[7]), int(parts[8])
            src = np.fromfile(parts[9], dtype=np.float32).astype(np.float64).reshape(-1, channels)
            n = src.shape[0]
            for i in range(count):
                ui = (u + i * dudx) & 0xFFFFFFFF
                k = kernel(name, scale, a, (ui >> 8) & 255)
                idx = np.clip((ui >> 16) - pad + np.arange(len(k)), 0, n - 1)
                out.extend((k[:, None] * src[idx]).sum(axis=0))
        else:
            phase, rows = int(parts[6]), int(parts[7])
            src = np.fromfile(parts[8], dtype=np.float32).astype(np.float64).reshape(rows, count * channels)
            k = kernel(name, scale, a, (phase >> 8) & 255)
            out.extend((k[:, None] * src).sum(axis=0))
        out.append("=")
    sys.stdout.write("\n".join(repr(float(v)) if v != "=" else v for v in out) + "\n")


main()

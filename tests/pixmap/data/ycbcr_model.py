"""Independent model of the YCbCr conversions: the BT.601 and BT.709 matrices in double
precision, limited range (luma 16-235, chroma 16-240) or full range (0-255 around 128).

Arguments: a file of byte triples and one operation:
  dec <601|709> <limited|full>                       YCbCr triples (Y, Cb, Cr) to RGB
  enc <601|709> <limited|full>                       RGB triples (R, G, B) to YCbCr
  ycc <601|709> <limited|full> <601|709> <limited|full>  YCbCr from the first to the second
Prints one converted triple a line (rounded and clamped to bytes), in the same channel order.
"""
import sys

import numpy as np

WEIGHTS = {"601": (0.299, 0.114), "709": (0.2126, 0.0722)}


def to_rgb(t, matrix, rng):
    kr, kb = WEIGHTS[matrix]
    kg = 1 - kr - kb
    y, cb, cr = t[:, 0], t[:, 1] - 128.0, t[:, 2] - 128.0
    if rng == "limited":
        y, cb, cr = (y - 16) / 219, cb / 224, cr / 224
    else:
        y, cb, cr = y / 255, cb / 255, cr / 255
    r = y + 2 * (1 - kr) * cr
    b = y + 2 * (1 - kb) * cb
    g = (y - kr * r - kb * b) / kg
    return np.stack([r, g, b], axis=1)


def to_ycbcr(rgb, matrix, rng):
    kr, kb = WEIGHTS[matrix]
    kg = 1 - kr - kb
    r, g, b = rgb[:, 0], rgb[:, 1], rgb[:, 2]
    y = kr * r + kg * g + kb * b
    pb = (b - y) / (2 * (1 - kb))
    pr = (r - y) / (2 * (1 - kr))
    if rng == "limited":
        return np.stack([16 + 219 * y, 128 + 224 * pb, 128 + 224 * pr], axis=1)
    return np.stack([255 * y, 128 + 255 * pb, 128 + 255 * pr], axis=1)


def main():
    t = np.fromfile(sys.argv[1], dtype=np.uint8).reshape(-1, 3).astype(np.float64)
    op = sys.argv[2]
    if op == "dec":
        out = 255 * to_rgb(t, sys.argv[3], sys.argv[4])
    elif op == "enc":
        out = to_ycbcr(t / 255, sys.argv[3], sys.argv[4])
    else:
        out = to_ycbcr(to_rgb(t, sys.argv[3], sys.argv[4]), sys.argv[5], sys.argv[6])
    out = np.clip(np.floor(out + 0.5), 0, 255).astype(int)
    sys.stdout.write("\n".join("%d %d %d" % tuple(v) for v in out) + "\n")


main()

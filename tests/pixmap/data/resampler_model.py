"""Independent model of the pixmap resampler: the rectangle mapping and clipping, then a
separable float convolution per axis (horizontal first) with clamp-to-edge taps, kernels
normalised to sum 1 at 256 phases a pixel, the prefilter widening kernels by the shrink ratio.

Argument: a case file; each line is
  <fh> <fv> <interp> <A> <sharpX> <sharpY> <linear> <channels> <srcW> <srcH> <dstW> <dstH>
  <dL> <dT> <dR> <dB> <sL> <sT> <sR> <sB> <shiftX> <shiftY> <bias> <source.bin>
filters 0 point, 1 linear, 2 cubic, 3 lanczos3, 4 sharp-linear; the source is srcW x srcH
pixels of <channels> bytes (in chroma units when a shift is given). Prints, for each case, the
written rectangle "x0 y0 x1 y1" and then its values, row by row, channel by channel.
"""
import math
import sys

import numpy as np


def reach(mode):
    return {1: 1.0, 2: 2.0, 3: 3.0}[mode]


def shape(mode, d, a):
    t = np.abs(d)
    if mode == 1:
        return np.maximum(0.0, 1.0 - t)
    if mode == 2:
        inner = (a + 2) * t**3 - (a + 3) * t**2 + 1
        outer = a * t**3 - 5 * a * t**2 + 8 * a * t - 4 * a
        return np.where(t < 1, inner, np.where(t < 2, outer, 0.0))
    return np.where(t < 3, np.sinc(d) * np.sinc(d / 3), 0.0)


def axis_matrix(mode, interp, a, sharp, positions, step, n):
    """Rows of weights over the n source samples for each output position."""
    m = np.zeros((len(positions), n))
    shrink = abs(step) > 1 and not interp and mode in (1, 2) or (abs(step) > 1 and mode == 3)
    scale = 1.0 / abs(step) if shrink else 1.0
    for i, p in enumerate(positions):
        if mode == 0:
            m[i, min(max(int(math.floor(p)), 0), n - 1)] = 1.0
            continue
        w = 2 if mode == 4 else 2 * math.ceil(reach(mode) / scale)
        u = p - (w - 1) / 2.0
        first = math.floor(u)
        f = math.floor((u - first) * 256) / 256.0
        if mode == 4:
            wa = min(max(0.5 + sharp * (0.5 - f), 0.0), 1.0)
            k = np.array([wa, 1.0 - wa])
        else:
            k = shape(mode, (np.arange(w) - (w // 2 - 1) - f) * scale, a)
            k = k / k.sum()
        for t in range(w):
            m[i, min(max(first + t, 0), n - 1)] += k[t]
    return m


def map_axis(d_lo, d_hi, s_lo, s_hi, size):
    """Single precision, as the resampler computes it."""
    f = np.float32
    lo, hi, src_lo, src_hi = f(d_lo), f(d_hi), f(s_lo), f(s_hi)
    if lo > hi:
        lo, hi, src_lo, src_hi = hi, lo, src_hi, src_lo
    step = f((src_hi - src_lo) / (hi - lo))
    if lo < 0:
        src_lo = f(src_lo - f(lo * step))
        lo = f(0)
    return lo, min(hi, f(size)), src_lo, step


def positions(first, lo, src, step, count):
    """Source positions of the outputs in 16.16 fixed point, as the nodes step them."""
    f = np.float32
    offset = f(f(f(f(first) + f(0.5)) - lo) * step) + src
    o16 = int(float(offset) * 65536.0)
    s16 = int(float(step) * 65536.0)
    return [(o16 + i * s16) / 65536.0 for i in range(count)]


def srgb_to_linear(v):
    v = v / 255.0
    return np.where(v <= 0.04045, v / 12.92, ((v + 0.055) / 1.055) ** 2.4)


def linear_to_srgb(v):
    v = np.clip(v, 0.0, 1.0)
    return 255.0 * np.where(v <= 0.0031308, v * 12.92, 1.055 * v ** (1 / 2.4) - 0.055)


def main():
    out = []
    for line in open(sys.argv[1]):
        p = line.split()
        if not p:
            continue
        fh, fv, interp = int(p[0]), int(p[1]), p[2] == "1"
        a, sharp_x, sharp_y, linear = float(p[3]), float(p[4]), float(p[5]), p[6] == "1"
        ch, sw, sh, dw, dh = (int(v) for v in p[7:12])
        d_l, d_t, d_r, d_b, s_l, s_t, s_r, s_b = (float(v) for v in p[12:20])
        shift_x, shift_y, bias = int(p[20]), int(p[21]), float(p[22])
        src = np.fromfile(p[23], dtype=np.uint8).astype(np.float64).reshape(sh, sw, ch)

        lo_x, hi_x, src_x, step_x = map_axis(d_l, d_r, s_l, s_r, dw)
        lo_y, hi_y, src_y, step_y = map_axis(d_t, d_b, s_t, s_b, dh)
        f = np.float32
        lo_x, hi_x, src_x = (f(f(v / f(2**shift_x)) + f(bias)) for v in (lo_x, hi_x, src_x))
        lo_y, hi_y, src_y = (f(v / f(2**shift_y)) for v in (lo_y, hi_y, src_y))
        x0, x1 = math.ceil(lo_x - f(0.5)), math.ceil(hi_x - f(0.5))
        y0, y1 = math.ceil(lo_y - f(0.5)), math.ceil(hi_y - f(0.5))
        px = positions(x0, lo_x, src_x, step_x, max(x1 - x0, 0))
        py = positions(y0, lo_y, src_y, step_y, max(y1 - y0, 0))
        step_x, step_y = float(step_x), float(step_y)
        mx = axis_matrix(fh, interp, a, sharp_x, px, step_x, sw)
        my = axis_matrix(fv, interp, a, sharp_y, py, step_y, sh)
        img = srgb_to_linear(src) if linear else src
        res = np.einsum("ij,jkc->ikc", my, np.einsum("xk,jkc->jxc", mx, img))
        if linear:
            res = linear_to_srgb(res)
        out.append("%d %d %d %d" % (x0, y0, x1, y1))
        out.extend(repr(float(v)) for v in res.reshape(-1))
    sys.stdout.write("\n".join(out) + "\n")


main()

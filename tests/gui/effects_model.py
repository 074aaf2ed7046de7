#!/usr/bin/python3
"""numpy models of the OpenGL screen effects, checked against a window read back by the test.

    effects_model.py MODE CARD OUT ARGS...

CARD is the frame as uploaded, OUT the window rectangle read back (both: width and height as
little-endian 32-bit words, then 0x00RRGGBB words, top row first). Exit status 0 when the
picture agrees with the model within the tolerance; otherwise the worst pixel is printed."""
import math
import sys

import numpy as np


def load(path):
    raw = np.fromfile(path, dtype="<u4")
    w, h = int(raw[0]), int(raw[1])
    px = raw[2:2 + w * h].reshape(h, w)
    return np.stack([(px >> 16) & 255, (px >> 8) & 255, px & 255], axis=-1).astype(np.float64)


def verdict(name, got, want, tol):
    diff = np.abs(got - want)
    worst = diff.max()
    if worst > tol:
        y, x, c = np.unravel_index(int(diff.argmax()), diff.shape)
        print("%s: worst difference %g at (%d, %d) channel %d: got %s, model %s" %
              (name, worst, x, y, c, got[y, x], want[y, x]))
        return 1
    return 0


def gamma(card, out, g):
    ramp = np.floor(255 * (np.arange(256) / 256.0) ** (1 / g) + 0.5)
    return verdict("gamma", out, ramp[card.astype(int)], 2)


def scanlines(card, out, window_h, top, intensity):
    h = card.shape[0]
    step = h / window_h
    rows = np.arange(window_h)
    if step > 0.5:
        m = np.full(window_h, 0.5)
    else:
        p = 0.25 + 0.5 * step + rows * step
        m = 0.5 - 0.5 * np.cos(2 * math.pi * (p - np.floor(p)))
    k = intensity ** 2.2
    m = (m * (1 - k) + k) ** (1 / 2.2)
    m = np.floor(m * 255 + 0.5) / 255
    top = int(top)
    want = card * m[top:top + out.shape[0], None, None]
    return verdict("scanlines", out, want, 2)


def vignette(card, out, intensity):
    h, w = out.shape[:2]
    vx = (np.arange(w) + 0.5) / w - 0.5
    vy = (np.arange(h) + 0.5) / h - 0.5
    f = np.clip(1 - intensity * 4 * (vx[None, :] ** 2 + vy[:, None] ** 2), 0, 1)
    return verdict("vignette", out, card * f[..., None], 2)


def distortion(card, out, angle, ratio):
    """Nearest sampling: each pixel must show one of the 3x3 texels around the mapped point,
    or black where the mapping leaves the image."""
    h, w = out.shape[:2]
    ch, cw = card.shape[:2]
    s = math.sin(math.radians(angle) * 0.5)
    t = ratio * s / (w / h)
    m = min(s, t)
    k = 2 / math.sqrt(1 - m * m)
    sx, sy, r2 = k * s, k * t, k * k / 4
    ys, xs = np.mgrid[0:h, 0:w]
    vx = (xs + 0.5) / w - 0.5
    vy = (ys + 0.5) / h - 0.5
    d = np.sqrt(np.maximum(r2 - (sx * vx) ** 2 - (sy * vy) ** 2, 1e-5))
    u = vx / d + 0.5
    v = vy / d + 0.5
    outside = (u < 0) | (u > 1) | (v < 0) | (v > 1)
    margin = 1e-3
    edge = (np.abs(u) < margin) | (np.abs(u - 1) < margin) | (np.abs(v) < margin) | (np.abs(v - 1) < margin)
    tx = np.clip(np.floor(u * cw).astype(int), 0, cw - 1)
    ty = np.clip(np.floor(v * ch).astype(int), 0, ch - 1)
    best = np.full((h, w), 1e9)
    for dy in (-1, 0, 1):
        for dx in (-1, 0, 1):
            ref = card[np.clip(ty + dy, 0, ch - 1), np.clip(tx + dx, 0, cw - 1)]
            best = np.minimum(best, np.abs(out - ref).max(axis=-1))
    best = np.where(outside, out.max(axis=-1), best)
    best = np.where(edge, 0, best)
    worst = best.max()
    if worst > 2:
        y, x = np.unravel_index(int(best.argmax()), best.shape)
        print("distortion: (%d, %d) shows %s, mapped to texel (%d, %d) %s, outside=%s" %
              (x, y, out[y, x], tx[y, x], ty[y, x], card[ty[y, x], tx[y, x]], outside[y, x]))
        return 1
    if np.count_nonzero(outside) == 0:
        print("distortion: no pixel left the image; the case shows nothing")
        return 1
    return 0


def filter_bytes(n, size):
    """The weight texture as the generator defines it: 4*outer, 16*centre bias, lerp, in bytes."""
    step = size / n
    out = np.zeros((n, 3))
    u = 0.5 * step
    for j in range(n):
        x = min(max(u, 0.5), size - 0.5)
        u += step
        if x < 1.5 or x > size - 1.5:
            continue
        t = x - (math.floor(x - 0.5) + 0.5)
        a = (1.25 * t - 2.25) * t * t + 1
        b = ((-1.25 * t + 1.5) * t + 0.75) * t
        outer = 0.75 * t * (1 - t)
        centre = (a if t < 0.5 else b) / (a + b) - ((1 - t) if t < 0.5 else t)
        out[j] = [4 * outer, 16 * centre, 1 - t]
    return np.clip(np.floor(out * 255 + 0.5), 0, 255)


def resample_rows(img, dst):
    """One pass along the first axis: three texel taps, one bilinear tap and the weights."""
    n = img.shape[0]
    weights = filter_bytes(dst, n)
    out = np.zeros((dst,) + img.shape[1:])
    for j in range(dst):
        s = (j + 0.5) * n / dst
        i = int(math.floor(s - 0.5))
        t = s - (i + 0.5)
        at = lambda k: img[min(max(k, 0), n - 1)]
        p1, p3, p4 = at(i - 1), at(i), at(i + 2)
        p2 = at(i) * (1 - t) + at(i + 1) * t
        outer, centre, lerp = weights[j, 0] / 255 / 4, weights[j, 1] / 255 / 16, weights[j, 2] / 255
        c1 = p4 * (1 - lerp) + p1 * lerp
        c2 = p2 * (1 - centre) + p3 * centre
        out[j] = (c2 - c1) * outer + c2
    return np.clip(out, 0, 255)


def bicubic(card, out):
    h, w = out.shape[:2]
    horizontal = np.floor(resample_rows(card.transpose(1, 0, 2), w).transpose(1, 0, 2) + 0.5)
    # The vertical pass reads the horizontal result upside down, as the texture holds it.
    want = resample_rows(horizontal[::-1], h)[::-1]
    return verdict("bicubic", out, want, 3)


MODES = {"gamma": gamma, "scanlines": scanlines, "vignette": vignette, "distortion": distortion,
         "bicubic": bicubic}

if __name__ == "__main__":
    mode, card, out = sys.argv[1], load(sys.argv[2]), load(sys.argv[3])
    sys.exit(MODES[mode](card, out, *[float(a) for a in sys.argv[4:]]))

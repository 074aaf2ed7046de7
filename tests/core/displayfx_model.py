#!/usr/bin/python3
"""Independent numpy models of the display's screen-effect generators. The test writes the
generator's output (little-endian 32-bit words, or floats for the mappings) to a file; this
script computes the same table from the definitions and compares:

    displayfx_model.py MODE FILE ARGS...

Masks are modelled by 256x supersampling of the phosphor openings under the generators'
triangular kernels. Exit status 0 when every value is within the tolerance; otherwise the
worst difference is printed."""
import math
import sys

import numpy as np

SS = 256  # samples per pixel


def words(path):
    return np.fromfile(path, dtype="<u4")


def channels(w):
    return np.stack([(w >> 16) & 255, (w >> 8) & 255, w & 255], axis=-1).astype(np.int64)


def report(name, got, want, tol):
    diff = np.abs(np.asarray(got, np.float64) - np.asarray(want, np.float64))
    worst = float(diff.max()) if diff.size else 0.0
    if worst > tol:
        at = np.unravel_index(int(diff.argmax()), diff.shape)
        print("%s: worst difference %g at %s (got %s, model %s)" % (name, worst, at, np.asarray(got)[at],
                                                                   np.asarray(want)[at]))
        return 1
    return 0


def gamma(path, n, cc, ccg, g):
    x = np.arange(n, dtype=np.float64) / n
    e = 1.0 / g
    if cc and ccg <= 0:
        enc = np.where(x < 0.0031308, 12.92 * x, 1.055 * x ** (1 / 2.4) - 0.055)
        y = enc ** e
    elif cc:
        y = x ** (e / ccg)
    else:
        y = x ** e
    v = np.floor(y * 255 + 0.5)
    got = words(path)
    if np.any((got >> 24) != (got & 255)) or np.any(((got >> 8) & 255) != (got & 255)):
        print("gamma: bytes differ within an entry")
        return 1
    return report("gamma", got & 255, v, 1)


def scanlines(path, src_h, n, intensity, linear):
    step = src_h / n
    if step > 0.5:
        m = np.full(n, 0.5)
    else:
        phase = 0.25 + 0.5 * step
        p = phase + np.arange(n) * step
        m = 0.5 - 0.5 * np.cos(2 * math.pi * (p - np.floor(p)))
    k = intensity ** 2.2
    m = m * (1 - k) + k
    if not linear:
        m = m ** (1 / 2.2)
    return report("scanlines", words(path) & 255, np.floor(m * 255 + 0.5), 1)


def stripe_coverage(xs, pitch, centre, half, offset):
    f = np.mod((xs - offset) / pitch, 1.0)
    return (np.abs(f - centre) <= half).astype(np.float64)


def grille_row(n, pitch, centres, half, offset):
    """Per channel: coverage under the four-pixel triangle (full coverage 8 -> 255)."""
    xs = (np.arange(n * SS) + 0.5) / SS
    u = np.mod(xs, 1.0)
    out = np.zeros((n, 3))
    for ch, c in enumerate(centres):
        cov = stripe_coverage(xs, pitch, c, half, offset).reshape(n, SS)
        # Weights of a pixel's samples for outputs m = j+3, j+2, j+1, j.
        parts = [2 * u, 2 + 2 * u, 4 - 2 * u, 2 - 2 * u]
        acc = np.zeros(n + 3)
        for shift, k in zip((3, 2, 1, 0), parts):
            acc[shift:shift + n] += (cov * k.reshape(n, SS)).sum(axis=1) / SS
        out[:, ch] = acc[:n] * 31.875
    return out


def grille(path, n, dst_w, src_w, pitch, openness):
    p = dst_w * pitch / src_w
    want = np.floor(grille_row(n, p, (1 / 6, 0.5, 5 / 6), openness / 6, 0.0) + 0.5).clip(0, 255)
    return report("aperture grille", channels(words(path)), want, 1)


def slot(path, w, h, dst_w, src_w, pitch, openness):
    p = dst_w * pitch / src_w
    row_a = grille_row(w, 2 * p, (1 / 12, 1 / 4, 5 / 12), openness / 12, 0.0)
    row_b = grille_row(w, 2 * p, (1 / 12 + 0.5, 1 / 4 + 0.5, 5 / 12 + 0.5), openness / 12, 0.0)
    half_h = (2 + openness) * p / 6
    want = np.zeros((h, w, 3))
    for y in range(h):
        s = y + (np.arange(16) + 0.5) / 16
        da = np.abs(s - np.round(s / p) * p)
        sb = s - p / 2
        db = np.abs(sb - np.round(sb / p) * p)
        wa = np.count_nonzero(da < half_h) / 16
        wb = np.count_nonzero(db < half_h) / 16
        want[y] = wa * row_a + wb * row_b
    got = channels(words(path)).reshape(h, w, 3)
    return report("slot mask", got, want, 2)


def dots(path, w, h, dst_w, src_w, pitch, openness):
    a = (pitch / 1.5) * dst_w / src_w
    px, py = 3 * a, 2 * 0.8660254 * a
    r = 0.5 * a * openness
    y2 = 1.3660254 * a
    centres = [((0.5 * a, 0.5 * a), (2 * a, y2)), ((1.5 * a, 0.5 * a), (3 * a, y2)), ((a, y2), (2.5 * a, 0.5 * a))]
    xs = (np.arange(w * SS) + 0.5) / SS
    # A sample's place within its pixel is the same in every pixel.
    u = np.mod(xs[:SS], 1.0)
    near, far = 2 - 2 * u, 2 * u

    def dx2(cx):
        """Squared horizontal distance of every sample to the nearest repeat of an opening."""
        dx = xs - cx
        dx -= np.round(dx / px) * px
        return dx * dx

    want = np.zeros((h, w, 3))
    for ch, pair in enumerate(centres):
        dxs = [dx2(cx) for cx, _ in pair]
        for y in range(h):
            acc = np.zeros(w + 1)
            for k in range(8):
                sy = y + (k + 0.5) / 8
                cov = np.zeros(w * SS)
                for (cx, cy), d2 in zip(pair, dxs):
                    dy = cy - sy
                    dy -= math.copysign(math.floor(abs(dy / py) + 0.5), dy / py) * py
                    cov += (d2 + dy * dy < r * r)
                cov = cov.reshape(w, SS)
                acc[:w] += (cov @ near) / SS
                acc[1:] += (cov @ far) / SS
            want[y, :, ch] = acc[:w] * 15.9375
    got = channels(words(path)).reshape(h, w, 3)
    return report("dot triad", got, want, 1)


def bicubic(path, n, size):
    step = size / n
    out = np.zeros((n, 3))
    u = 0.5 * step
    for i in range(n):
        # Positions advance by repeated addition, as the generator's do: where one lands on a
        # texel centre, rounding decides the side.
        x = min(max(u, 0.5), size - 0.5)
        u += step
        if x < 1.5 or x > size - 1.5:
            continue
        t = x - (math.floor(x - 0.5) + 0.5)
        # Keys' cubic convolution, a = -0.75, at distances t and 1 - t.
        a = (1.25 * t - 2.25) * t * t + 1
        b = ((-1.25 * t + 1.5) * t + 0.75) * t
        outer = 0.75 * t * (1 - t)
        centre = (a if t < 0.5 else b) / (a + b) - ((1 - t) if t < 0.5 else t)
        out[i] = [4 * outer * 255, 16 * centre * 255, (1 - t) * 255]
    want = np.floor(out + 0.5).clip(0, 255)
    return report("bicubic", channels(words(path)), want, 1)


def distortion(path, angle, ratio, aspect):
    """FILE holds x, y, mapped x, mapped y, inside flag as floats per point."""
    rows = np.fromfile(path, dtype="<f4").reshape(-1, 5).astype(np.float64)
    s = math.sin(math.radians(angle) * 0.5)
    t = ratio * s / aspect
    m = min(s, t)
    k = 2 / math.sqrt(1 - m * m)
    sx, sy, r2 = k * s, k * t, k * k / 4
    v = rows[:, :2] - 0.5
    d = np.maximum(r2 - (sx * v[:, 0]) ** 2 - (sy * v[:, 1]) ** 2, 1e-5)
    q = v / np.sqrt(d)[:, None]
    mx = np.abs(q).max(axis=1)
    inside = mx <= 0.5
    q[~inside] *= (1 / (2 * mx[~inside]))[:, None]
    bad = report("distortion", rows[:, 2:4], q + 0.5, 2e-4)
    if np.any(inside != (rows[:, 4] > 0.5)):
        print("distortion: inside flags differ at %s" % np.nonzero(inside != (rows[:, 4] > 0.5))[0][:8])
        bad = 1
    return bad


def bloom(path, scale, radius, direct, indirect, shoulder_x, shoulder_y, limit_x, limit_slope):
    got = np.fromfile(path, dtype="<f4").astype(np.float64)
    t = math.log2(max(radius * scale / 2.2, 0.001))
    w = []
    for k in range(8):
        u = k - t
        w.append(2 ** (-1.5 * (u - 2)) if u >= 2 else (u - 1 if u >= 1 else 0.0))
    total = sum(w)
    g = [wk * (indirect / total if total > 0 else 0.0) for wk in w]
    lim = lambda v: 0.01 if v < 0.01 else min(v, 100.0)
    want = np.zeros(25)
    acc = lim(g[7] + g[6])
    want[0:2] = [g[7] / acc, g[6] / acc]
    for i in range(1, 5):
        nxt = lim(acc + g[6 - i])
        want[2 * i:2 * i + 2] = [acc / nxt, g[6 - i] / nxt]
        acc = nxt
    want[10] = acc
    v = g[0] + g[1]
    want[20] = 1 + 0.2 * g[1] / max(v, 1e-5)
    want[21:24] = [25 * v / 256, 30 * v / 256, 36 * v / 256 + direct]
    lx = max(0.1, limit_x)
    sx = 0.0 if shoulder_x < 0 else min(lx, shoulder_x)
    sy = 0.0 if shoulder_y < 0 else min(1.0, shoulder_y)
    mid = sy / sx if sx > 0 else 1.0
    want[16:19] = [mid, sx, lx]
    h = lx - sx
    if h < 1e-5:
        want[12:16] = [0, 0, 0, sy]
    else:
        # The Hermite cubic through (S, U) with slope mid and (limit, 1) with the limit slope,
        # solved as a linear system rather than by the closed form.
        A = np.array([[sx ** 3, sx ** 2, sx, 1], [3 * sx ** 2, 2 * sx, 1, 0], [lx ** 3, lx ** 2, lx, 1],
                      [3 * lx ** 2, 2 * lx, 1, 0]])
        want[12:16] = np.linalg.solve(A, [sy, mid, 1.0, limit_slope])
    return report("bloom", got, want, 2e-3 * max(1.0, float(np.abs(want).max())))


MODES = {"gamma": gamma, "scanlines": scanlines, "grille": grille, "slot": slot, "dots": dots,
         "bicubic": bicubic, "distortion": distortion, "bloom": bloom}

if __name__ == "__main__":
    mode, path = sys.argv[1], sys.argv[2]
    args = [float(a) if "." in a or "e" in a else int(a) for a in sys.argv[3:]]
    sys.exit(MODES[mode](path, *args))

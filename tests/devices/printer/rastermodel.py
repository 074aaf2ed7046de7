#!/usr/bin/env python3
"""Independent model of the printer output rasterizer's 8 x 8 sampling.

rastermodel.py SCENE OUT

SCENE lines: "view OX OY PPU UPP X Y W H R", "dot X Y", "vec COLOUR X1 Y1 X2 Y2" (floats in hex).
OUT gets the pixels, top row first, one hex word each. All arithmetic is single precision in the
rasterizer's order, so the pixels must match exactly.
"""
import sys

import numpy as np

f32 = np.float32
D = [f32(v) for v in (-0.4921875, -0.3046875, -0.2109375, -0.0234375, 0.0234375, 0.2109375, 0.3046875, 0.4921875)]
E = [f32(v) for v in (-0.4375, 0.0625, -0.1875, 0.3125, -0.3125, 0.1875, -0.0625, 0.4375)]
ORDER = [1, 63, 25, 62, 49, 24, 29, 61, 53, 48, 7, 23, 17, 28, 10, 60, 34, 52, 20, 47, 57, 6, 41, 22, 43, 16, 14,
         27, 31, 9, 12, 59, 36, 33, 45, 51, 3, 19, 55, 46, 37, 56, 4, 5, 38, 40, 39, 21, 35, 42, 58, 15, 44, 13, 32,
         26, 2, 30, 50, 8, 54, 11, 18, 0]


def intensity(n):
    t = f32(1) - f32(n) / f32(64)
    s = f32(12.92) * t if t < f32(0.0031308) else f32(1.055) * np.power(t, f32(0.41666666)) - f32(0.055)
    return int(np.rint(f32(255) * s))


def dither(level, channel):
    """Samples (row k, column c) that take ink at this level: a 8 x 8 boolean grid."""
    start = (0, 7, 14)[channel]
    cleared = {ORDER[(start + j) % 64] for j in range(level)}
    grid = np.zeros((8, 8), bool)
    for k in range(8):
        for c in range(8):
            grid[k, c] = (8 * k + 7 - c) not in cleared
    return grid


def main():
    dots, vecs = [], []
    for line in open(sys.argv[1]):
        p = line.split()
        if p[0] == "view":
            ox, oy, ppu, upp = (f32(float.fromhex(v)) for v in p[1:5])
            x, y, w, h = (int(v) for v in p[5:9])
            r = f32(float.fromhex(p[9]))
        elif p[0] == "dot":
            dots.append((f32(float.fromhex(p[1])), f32(float.fromhex(p[2])), 0))
        else:
            vecs.append((int(p[1], 16),) + tuple(f32(float.fromhex(v)) for v in p[2:6]))
    rgb = bool(vecs)
    z = upp
    a = f32(8) * ppu
    left = f32(x) * z + ox
    right = f32(x + w) * z + ox
    limit = f32(8 * w)
    half_z = z * f32(0.5)
    grids = {}

    def channel_grid(colour, channel):
        level = min((colour >> (16 - 8 * channel)) & 0xFF, 64)
        key = (level, channel)
        if key not in grids:
            grids[key] = np.tile(dither(level, channel), (1, w))
        return grids[key]

    def ink(mask, spans, colour):
        cover = np.zeros((8, 8 * w), bool)
        for k, (first, end) in enumerate(spans):
            if first < end:
                cover[k, first:end] = True
        if not rgb:
            mask[0] |= cover
        else:
            for c in range(3):
                mask[c] |= cover & channel_grid(colour, c)

    def ceil_clamp(v):
        return int(np.ceil(min(max(v, f32(0)), limit)))

    table = [intensity(n) for n in range(65)]
    out = []
    for i in range(h):
        cy = (f32(i) + f32(0.5)) * z + f32(y) * z + oy
        top, bottom = cy - half_z, cy + half_z
        rl, rr = left - half_z, right + half_z
        items = list(dots)
        for colour, x1, y1, x2, y2 in vecs:
            for px, py in ((x1, y1), (x2, y2)):
                if rl - r <= px < rr + r and top - r <= py < bottom + r:
                    items.append((px, py, colour))
        mask = np.zeros((3 if rgb else 1, 8, 8 * w), bool)
        for dx_, dy_, colour in items:
            if not abs(dy_ - cy) < half_z + r:
                continue
            spans = []
            for k in range(8):
                v = dy_ - (cy + D[k] * z)
                half = f32(np.sqrt(max(r * r - v * v, f32(0)))) * a
                u = (dx_ - left) * a + E[k]
                spans.append((ceil_clamp(u - half), ceil_clamp(u + half)))
            ink(mask, spans, colour)
        for colour, x1, y1, x2, y2 in vecs:
            dx, dy = x2 - x1, y2 - y1
            len2 = dx * dx + dy * dy
            if len2 < f32(0.0001):
                continue
            s = f32(0) if len2 <= f32(0.000001) else r / f32(np.sqrt(len2))
            nx, ny = -dy * s, dx * s
            start = [f32(-1)] * 8
            end = [limit + f32(1)] * 8
            emptied = [False] * 8
            y0 = cy + D[0] * z
            step = z * f32(0.125) * a

            def slanted(xe, ye, g, is_left):
                base = ((y0 - ye) * g + (xe - left)) * a - f32(0.5)
                for k in range(8):
                    u = base + f32(k) * step * g
                    if is_left:
                        start[k] = max(start[k], u)
                    else:
                        end[k] = min(end[k], u)

            def level(ye, keep_below):
                for k in range(8):
                    ry = cy + D[k] * z
                    if not ((ry >= ye) if keep_below else (ry < ye)):
                        emptied[k] = True

            if abs(dy) >= f32(0.0001):
                g = dx / dy
                slanted(x1 + nx, y1 + ny, g, dy > 0)
                slanted(x1 - nx, y1 - ny, g, dy < 0)
            else:
                level(y1 + ny, dx < 0)
                level(y1 - ny, dx > 0)
            if abs(dx) >= f32(0.0001):
                g = -dy / dx
                slanted(x2, y2, g, dx < 0)
                slanted(x1, y1, g, dx > 0)
            else:
                level(y2, dy < 0)
                level(y1, dy > 0)
            # A sample row beyond a level edge stays empty whatever its shift.
            spans = [(0, 0) if emptied[k] else (ceil_clamp(start[k] + E[k]), ceil_clamp(end[k] + E[k]))
                     for k in range(8)]
            ink(mask, spans, colour)
        row = []
        for p in range(w):
            counts = [int(mask[c, :, 8 * p:8 * p + 8].sum()) for c in range(mask.shape[0])]
            if rgb:
                row.append(table[counts[0]] << 16 | table[counts[1]] << 8 | table[counts[2]])
            else:
                row.append(table[counts[0]] * 0x010101)
        out.append(row)
    with open(sys.argv[2], "w") as fp:
        for row in out:
            fp.write(" ".join("%06x" % v for v in row) + "\n")


if __name__ == "__main__":
    main()

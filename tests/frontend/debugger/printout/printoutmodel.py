#!/usr/bin/python3
"""An independent model of the print-out page rasteriser (numpy, single-precision arithmetic in
the order the renderer's definition gives it).

    printoutmodel.py SCENE.txt OUT.raw

SCENE.txt lines:
    view ORIGIN_X ORIGIN_Y PIXELS_PER_MM WIDTH HEIGHT DOT_RADIUS PAGE_WIDTH PIN_PITCH PIN0_TOP PINS
    line Y                      a printed line at head position Y
    column X MASK               a head column on the last line (bit k fires pin k)
    stroke COLOUR X1 Y1 X2 Y2   a pen stroke, COLOUR linear 0..64 per channel (hex)

Writes WIDTH x HEIGHT little-endian 0xAARRGGBB pixels.  Every shape is considered for every row
(no culling): a shape that the renderer's queries leave out cannot reach the row.
"""
import sys

import numpy as np

f32 = np.float32
GREY, WHITE = 0xFF808080, 0xFFFFFFFF
SUBROWS = [f32(-0.375), f32(-0.125), f32(0.125), f32(0.375)]


def screen_channel(c):
    s = c / 64.0
    e = 12.92 * s if s < 0.0031308 else 1.055 * s ** (1 / 2.4) - 0.055
    return min(255, max(0, round(255.0 * e)))  # round() halves to even


def screen(colour):
    out = 0
    for shift in (0, 8, 16, 24):
        out |= screen_channel((colour >> shift) & 0xFF) << shift
    return out | 0xFF000000


def main(scene, out_path):
    lines, strokes = [], []
    for text in open(scene):
        f = text.split()
        if not f:
            continue
        if f[0] == 'view':
            ox, oy, ppm = f32(f[1]), f32(f[2]), f32(f[3])
            width, height = int(f[4]), int(f[5])
            R, page, pitch = f32(f[6]), f32(f[7]), f32(f[8])
            pin0top, pins = f[9] == '1', int(f[10])
        elif f[0] == 'line':
            lines.append((f32(f[1]), []))
        elif f[0] == 'column':
            lines[-1][1].append((f32(f[1]), int(f[2], 0)))
        elif f[0] == 'stroke':
            strokes.append((int(f[1], 16), f32(f[2]), f32(f[3]), f32(f[4]), f32(f[5])))
    mmpp = f32(f32(1) / ppm)

    # Printed dots, black, in line, column and pin order.
    dots = []
    for y, columns in sorted(lines, key=lambda l: l[0]):
        for x, mask in columns:
            for k in range(min(pins, 32)):
                if mask >> k & 1:
                    from_top = k if pin0top else pins - 1 - k
                    dots.append((x, f32(y + f32(f32(from_top) * pitch)), 0))

    img = np.empty((height, width), dtype=np.uint32)
    p = int(np.ceil(f32(-ox) * ppm))
    q = int(np.ceil(f32(page - ox) * ppm))
    r = int(np.ceil(f32(-oy) * ppm))
    img[:] = GREY
    lo, hi = max(p, 0), min(q, width)
    if lo < hi:
        img[max(r, 0):, lo:hi] = WHITE

    half = f32(f32(0.5) * mmpp)
    view_right = f32(ox + f32(f32(width) * mmpp))
    cols = np.arange(width, dtype=np.float32)

    def span(cov, colour_row, a, b, colour):
        pa = f32(f32(a - ox) * ppm)
        pb = f32(f32(b - ox) * ppm)
        j0 = max(0, int(np.floor(pa)))
        j1 = min(int(np.ceil(pb)), width)
        if j1 <= j0:
            return
        j = cols[j0:j1]
        c = (np.minimum(pb, j + f32(1)) - np.maximum(pa, j)) * f32(256)
        c = np.clip(c, f32(0), f32(256)).astype(np.int64)
        cov[j0:j1] = np.minimum(cov[j0:j1] + c, 256)
        cr = colour_row[j0:j1]
        cr[(c != 0) & (cr == 0)] = colour

    for i in range(height):
        y = f32(oy + f32(f32(f32(i) + f32(0.5)) * mmpp))
        left, right = f32(ox - half), f32(view_right + half)
        top, bottom = f32(y - half), f32(y + half)
        row_dots = list(dots)
        row_strokes = []
        for s in strokes:
            colour, x1, y1, x2, y2 = s
            row_strokes.append(s)
            for ex, ey in ((x1, y1), (x2, y2)):
                if left - R <= ex < right + R and top - R <= ey < bottom + R:
                    row_dots.append((ex, ey, colour))
        cov = np.zeros((4, width), dtype=np.int64)
        colour_row = np.zeros(width, dtype=np.uint32)
        ys = [f32(y + f32(o * mmpp)) for o in SUBROWS]
        for dx, dy, colour in row_dots:
            if not abs(f32(dy - y)) < f32(half + R):
                continue
            k = screen(colour)
            for s in range(4):
                d = f32(ys[s] - dy)
                h2 = f32(f32(R * R) - f32(d * d))
                if h2 > 0:
                    h = np.sqrt(h2)
                    span(cov[s], colour_row, f32(dx - h), f32(dx + h), k)
        for colour, x1, y1, x2, y2 in row_strokes:
            dx, dy = f32(x2 - x1), f32(y2 - y1)
            len2 = f32(f32(dx * dx) + f32(dy * dy))
            if len2 < f32(1e-6):
                continue
            k = screen(colour)
            scale = f32(R / np.sqrt(len2))
            nx, ny = f32(f32(-dy) * scale), f32(dx * scale)
            cx = [f32(x1 + nx), f32(x1 - nx), f32(x2 - nx), f32(x2 + nx)]
            cy = [f32(y1 + ny), f32(y1 - ny), f32(y2 - ny), f32(y2 + ny)]
            for s in range(4):
                a, b = f32(1e10), f32(-1e10)
                for e in range(4):
                    g = (e + 1) & 3
                    y0, y1e = cy[e], cy[g]
                    if ys[s] < min(y0, y1e) or ys[s] > max(y0, y1e):
                        continue
                    if y0 == y1e:
                        x = f32(f32(0.5) * f32(cx[e] + cx[g]))
                    else:
                        x = f32(cx[e] + f32(f32(f32(ys[s] - y0) / f32(y1e - y0)) * f32(cx[g] - cx[e])))
                    a, b = min(a, x), max(b, x)
                if b > a:
                    span(cov[s], colour_row, a, b, k)
        total = cov.sum(axis=0)
        for j in np.nonzero(total)[0]:
            alpha = min(f32(f32(int(total[j])) / f32(1024)), f32(1))
            src = int(colour_row[j]) or 0xFF000000
            old = int(img[i, j])
            out = 0xFF000000
            for shift in (0, 8, 16):
                o, n = (old >> shift) & 0xFF, (src >> shift) & 0xFF
                out |= (o + int(f32(f32(n - o) * alpha))) << shift
            img[i, j] = out
    img.astype('<u4').tofile(out_path)


if __name__ == '__main__':
    main(sys.argv[1], sys.argv[2])

#!/usr/bin/python3
"""Independent model of a graphical print-out's culling and colour conversion.

    printeroutputs_model.py color OUT
        writes, one a line, the linear level (0..64) of each sRGB channel value 0..255.
    printeroutputs_model.py cull IN OUT
        IN holds "spec WIDTH MARGIN RADIUS PITCH PIN0TOP PINS", then "column Y X MASK",
        "stroke X1 Y1 X2 Y2" and "rect L T R B" lines. For each rect OUT gets four lines:
        the centres "x,y" of the dots whose circle touches it, the centres of the dots within
        one pin pitch of it, and the indices of the strokes within the dot radius and within
        one pin pitch of it (distances in the plane, from the dot centre or the segment)."""
import math
import sys


def srgb_to_level(v):
    t = v / 255.0
    lin = t / 12.92 if t < 0.04045 else ((t + 0.055) / 1.055) ** 2.4
    return int(math.floor(lin * 64.0 + 0.5))


def point_rect(px, py, r):
    dx = max(r[0] - px, 0.0, px - r[2])
    dy = max(r[1] - py, 0.0, py - r[3])
    return math.hypot(dx, dy)


def point_segment(px, py, x1, y1, x2, y2):
    dx, dy = x2 - x1, y2 - y1
    n = dx * dx + dy * dy
    t = 0.0 if n == 0 else max(0.0, min(1.0, ((px - x1) * dx + (py - y1) * dy) / n))
    return math.hypot(px - (x1 + t * dx), py - (y1 + t * dy))


def segments_cross(a, b, c, d):
    def orient(p, q, r):
        return (q[0] - p[0]) * (r[1] - p[1]) - (q[1] - p[1]) * (r[0] - p[0])
    return (orient(a, b, c) * orient(a, b, d) < 0) and (orient(c, d, a) * orient(c, d, b) < 0)


def segment_rect(x1, y1, x2, y2, r):
    if point_rect(x1, y1, r) == 0 or point_rect(x2, y2, r) == 0:
        return 0.0
    corners = [(r[0], r[1]), (r[2], r[1]), (r[2], r[3]), (r[0], r[3])]
    for i in range(4):
        if segments_cross((x1, y1), (x2, y2), corners[i], corners[(i + 1) % 4]):
            return 0.0
    best = min(point_rect(x1, y1, r), point_rect(x2, y2, r))
    for cx, cy in corners:
        best = min(best, point_segment(cx, cy, x1, y1, x2, y2))
    return best


def cull(src, dst):
    dots, strokes, rects = [], [], []
    for line in open(src):
        f = line.split()
        if f[0] == "spec":
            radius, pitch, top, pins = float(f[3]), float(f[4]), f[5] == "1", int(f[6])
        elif f[0] == "column":
            y, x, mask = float(f[1]), float(f[2]), int(f[3])
            for k in range(pins):
                if mask >> k & 1:
                    row = k if top else pins - 1 - k
                    dots.append((x, y + row * pitch))
        elif f[0] == "stroke":
            strokes.append(tuple(float(v) for v in f[1:5]))
        elif f[0] == "rect":
            rects.append(tuple(float(v) for v in f[1:5]))
    eps = 1e-4
    with open(dst, "w") as out:
        for r in rects:
            d = [point_rect(x, y, r) for x, y in dots]
            s = [segment_rect(*st, r) for st in strokes]
            out.write(" ".join("%.5f,%.5f" % dots[i] for i in range(len(dots)) if d[i] <= radius - eps) + "\n")
            out.write(" ".join("%.5f,%.5f" % dots[i] for i in range(len(dots)) if d[i] <= pitch + eps) + "\n")
            out.write(" ".join(str(i) for i in range(len(strokes)) if s[i] <= radius - eps) + "\n")
            out.write(" ".join(str(i) for i in range(len(strokes)) if s[i] <= pitch + eps) + "\n")


if __name__ == "__main__":
    if sys.argv[1] == "color":
        with open(sys.argv[2], "w") as out:
            for v in range(256):
                out.write("%d\n" % srgb_to_level(v))
    else:
        cull(sys.argv[2], sys.argv[3])

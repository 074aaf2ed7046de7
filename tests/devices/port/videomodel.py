#!/usr/bin/python3
"""A float32 model of the video generator's test picture and of what a digitizer sampling it
sees. Usage:

  videomodel.py picture OUT          640 x 480 grey bytes, then 640 x 480 excuse bytes (1 where a
                                     pixel centre lies within 0.01 of a triangle's edge)
  videomodel.py capture IN OUT       IN: lines "k line threshold"; OUT: per line "bit excused"
                                     (the comparator bit of field k of a capture on that line)
"""
import sys

import numpy as np

W, H = 640, 480
f32 = np.float32


def triangles():
    two_pi = f32(6.28318530717958647692)
    for i in range(1, 16):
        d = f32(63 - i) * f32(200) / f32(64)
        pts = []
        for k in range(3):
            theta = (f32(i) / f32(15) + f32(k)) / f32(3) * two_pi
            pts.append((f32(320) + d * np.cos(theta, dtype=f32), f32(240) - d * np.sin(theta, dtype=f32)))
        yield i, pts


def picture():
    grey = np.zeros((H, W), dtype=np.uint8)
    excuse = np.zeros((H, W), dtype=bool)
    cy, cx = np.mgrid[0:H, 0:W].astype(f32)
    cx += f32(0.5)
    cy += f32(0.5)
    for i, pts in triangles():
        sides = []
        for a, b in ((pts[0], pts[1]), (pts[1], pts[2]), (pts[2], pts[0])):
            s = (b[0] - a[0]) * (cy - a[1]) - (b[1] - a[1]) * (cx - a[0])
            sides.append(s)
            # Distance of each centre from the edge segment, in float64.
            ax, ay, bx, by = float(a[0]), float(a[1]), float(b[0]), float(b[1])
            px, py = cx.astype(np.float64), cy.astype(np.float64)
            t = np.clip(((px - ax) * (bx - ax) + (py - ay) * (by - ay)) / ((bx - ax) ** 2 + (by - ay) ** 2), 0, 1)
            dist = np.hypot(px - (ax + t * (bx - ax)), py - (ay + t * (by - ay)))
            excuse |= dist < 0.01
        inside = ((sides[0] >= 0) & (sides[1] >= 0) & (sides[2] >= 0)) | (
            (sides[0] <= 0) & (sides[1] <= 0) & (sides[2] <= 0))
        grey[inside] = 17 * i
    return grey, excuse


def sample(grey, excuse, x, y):
    """The grey level at sample position x (float32) of row y, and whether it is excused."""
    if y < 0 or y >= H:
        return 0, False
    p = int(np.trunc((x - f32(8)) * f32(0.90909094) * f32(256) - f32(128) + f32(0.5)))
    if p < -256 or p > 163839:
        return 0, False
    if p < 0:
        a, b, ex = 0, int(grey[y, 0]), bool(excuse[y, 0])
    elif p > 163583:
        a, b, ex = int(grey[y, W - 1]), 0, bool(excuse[y, W - 1])
    else:
        a, b = int(grey[y, p >> 8]), int(grey[y, (p >> 8) + 1])
        ex = bool(excuse[y, p >> 8] or excuse[y, (p >> 8) + 1])
    return a + (((b - a) * (p & 255) + 128) >> 8), ex


def main():
    grey, excuse = picture()
    if sys.argv[1] == "picture":
        with open(sys.argv[2], "wb") as f:
            f.write(grey.tobytes())
            f.write(excuse.astype(np.uint8).tobytes())
        return
    out = []
    with open(sys.argv[2]) as f:
        for line in f:
            k, ln, threshold = (int(v) for v in line.split())
            if k < 50 or k > 369:
                out.append("0 0")
                continue
            y = 2 * ln + (k & 1) - 40
            x = (f32(k - 50 - 160) + f32(0.5)) / f32(7.15909) * f32(13.5) + f32(360) - f32(0.5)
            level, ex = sample(grey, excuse, x, y)
            luma = (54 * level + 183 * level + 19 * level + 128) // 256
            out.append("%d %d" % (0 if luma < threshold else 1, 1 if ex else 0))
    with open(sys.argv[3], "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()

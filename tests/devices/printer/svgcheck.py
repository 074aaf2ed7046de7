#!/usr/bin/env python3
"""Compares the rasterizer's pixels with librsvg's rendering of the same black scene.

svgcheck.py SCENE OURS WORKDIR

SCENE is rastermodel.py's input (black dots, and strokes of one pen); OURS the rasterizer's
pixels in rastermodel.py's output format. The scene becomes an SVG of circles and round-capped
lines at the view's size; rsvg-convert's coverage (1 - v / 255) through the sRGB curve must give
our pixels exactly where a pixel lies wholly outside or inside the shapes, and on edges our
coverage (read back through the sRGB table) lies within 10 of the 64 samples of librsvg's.
Prints "ok"; any failure raises.
"""
import subprocess
import sys

import numpy as np
from PIL import Image


def srgb(t):
    t = np.asarray(t, dtype=np.float64)
    return np.where(t < 0.0031308, 12.92 * t, 1.055 * np.power(np.maximum(t, 0), 1 / 2.4) - 0.055)


def main():
    scene, ours_path, work = sys.argv[1:4]
    shapes = []
    for line in open(scene):
        p = line.split()
        if p[0] == "view":
            ox, oy, ppu, upp = (float.fromhex(v) for v in p[1:5])
            x, y, w, h = (int(v) for v in p[5:9])
            r = float.fromhex(p[9])
        elif p[0] == "dot":
            shapes.append(("dot", float.fromhex(p[1]), float.fromhex(p[2])))
        else:
            shapes.append(("vec",) + tuple(float.fromhex(v) for v in p[2:6]))

    def px(X, Y):
        return (X - ox) * ppu - x, (Y - oy) * ppu - y

    body = []
    for s in shapes:
        if s[0] == "dot":
            cx, cy = px(s[1], s[2])
            body.append(f'<circle cx="{cx:.6f}" cy="{cy:.6f}" r="{r * ppu:.6f}" fill="black"/>')
        else:
            x1, y1 = px(s[1], s[2])
            x2, y2 = px(s[3], s[4])
            body.append(f'<line x1="{x1:.6f}" y1="{y1:.6f}" x2="{x2:.6f}" y2="{y2:.6f}" stroke="black" '
                        f'stroke-width="{2 * r * ppu:.6f}" stroke-linecap="round"/>')
    svg = (f'<svg xmlns="http://www.w3.org/2000/svg" width="{w}" height="{h}" viewBox="0 0 {w} {h}">'
           f'<rect width="{w}" height="{h}" fill="white"/>' + "".join(body) + "</svg>")
    open(f"{work}/scene.svg", "w").write(svg)
    subprocess.run(["rsvg-convert", "-w", str(w), "-h", str(h), "-o", f"{work}/scene.png", f"{work}/scene.svg"],
                   check=True)
    v = np.asarray(Image.open(f"{work}/scene.png").convert("L"), dtype=np.float64)
    ours = np.array([[int(t, 16) & 0xFF for t in row.split()] for row in open(ours_path) if row.strip()],
                    dtype=np.float64)
    assert ours.shape == v.shape, (ours.shape, v.shape)

    # Pixels wholly outside every shape or wholly inside one, from each pixel centre's distance
    # to the shapes' axes, with the margin of the farthest sample (at -0.555, 0.49 pixels from it).
    gy, gx = np.mgrid[0:h, 0:w] + 0.5
    nearest = np.full((h, w), np.inf)
    for s in shapes:
        x1, y1 = px(s[1], s[2])
        x2, y2 = (x1, y1) if s[0] == "dot" else px(s[3], s[4])
        dx, dy = x2 - x1, y2 - y1
        t = np.zeros_like(gx) if dx * dx + dy * dy == 0 else np.clip(((gx - x1) * dx + (gy - y1) * dy) /
                                                                      (dx * dx + dy * dy), 0, 1)
        nearest = np.minimum(nearest, np.hypot(gx - (x1 + t * dx), gy - (y1 + t * dy)))
    radius = r * ppu
    empty = nearest > radius + 0.75
    full = nearest < radius - 0.75
    expected = np.rint(255 * srgb(1 - (1 - v / 255)))
    for name, where in (("empty", empty), ("full", full)):
        bad = np.argwhere(where & (ours != expected))
        assert not len(bad), (name, [(int(a), int(b), ours[a, b], v[a, b]) for a, b in bad[:8]])
    assert empty.sum() > 0 and full.sum() > 0

    # Edges: 64 samples cannot follow the sRGB curve's steep end (one sample near black is up to
    # 34 levels), so coverage is compared: ours, read back through our table, within 10 of the 64
    # samples of librsvg's (a sample row, plus the dots' samples sitting 1/16 pixel left of
    # centre).
    edge = ~empty & ~full
    table = [round(255 * float(srgb(1 - n / 64))) for n in range(65)]
    inked = np.vectorize(lambda q: min(range(65), key=lambda n: abs(table[n] - q)))(ours)
    diff = np.abs(inked - 64 * (1 - v / 255))
    print("edge pixels %d, largest coverage difference %.2f samples, mean %.2f" %
          (edge.sum(), diff[edge].max(), diff[edge].mean()))
    bad = np.argwhere(edge & (diff > 10))
    assert not len(bad), ("edge", [(int(a), int(b), inked[a, b], v[a, b]) for a, b in bad[:8]])
    print("ok")


if __name__ == "__main__":
    main()

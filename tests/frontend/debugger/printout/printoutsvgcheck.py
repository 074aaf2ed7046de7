#!/usr/bin/python3
"""Compares an SVG rendering with the rasteriser's PNG of the same page.

    printoutsvgcheck.py OURS.png THEIRS.png DOTS STROKES

DOTS is "x,y;x,y;..." (expected dot centres in pixels), STROKES "x,y,RRGGBB;..." (pixels that lie
wholly inside a stroke and the colour they must have). Prints the largest distance between the
two images' darkness-weighted centroids around each dot, then "colours ok" or the first pixel
whose colour differs.
"""
import sys

import numpy as np
from PIL import Image


def load(path):
    return np.asarray(Image.open(path).convert('RGB'), dtype=float)


def centroid(img, x, y, r=4):
    x0, y0 = int(round(x)) - r, int(round(y)) - r
    win = 255.0 - img[y0:y0 + 2 * r + 1, x0:x0 + 2 * r + 1].mean(axis=2)
    ys, xs = np.mgrid[y0:y0 + 2 * r + 1, x0:x0 + 2 * r + 1]
    total = win.sum()
    if total <= 0:
        return None
    return (xs * win).sum() / total + 0.5, (ys * win).sum() / total + 0.5


def main(ours_path, theirs_path, dots, strokes):
    ours, theirs = load(ours_path), load(theirs_path)
    if ours.shape != theirs.shape:
        print('sizes differ %r %r' % (ours.shape, theirs.shape))
        return
    worst = 0.0
    for item in filter(None, dots.split(';')):
        x, y = map(float, item.split(','))
        a, b = centroid(ours, x, y), centroid(theirs, x, y)
        if a is None or b is None:
            print('no dot at %g,%g' % (x, y))
            return
        worst = max(worst, float(np.hypot(a[0] - b[0], a[1] - b[1])), float(np.hypot(a[0] - x, a[1] - y)))
    print('%.3f' % worst)
    for item in filter(None, strokes.split(';')):
        x, y, colour = item.split(',')
        want = [int(colour[i:i + 2], 16) for i in (0, 2, 4)]
        got = [int(v) for v in theirs[int(y), int(x)]]
        if got != want:
            print('colour at %s,%s: %r, not %r' % (x, y, got, want))
            return
    print('colours ok')


if __name__ == '__main__':
    main(*sys.argv[1:5])

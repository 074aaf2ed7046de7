#!/usr/bin/env python3
"""Fixtures and an independent sampling model for the still image video source tests.

  stillimage_model.py make DIR     writes the test pictures into DIR with PIL
  stillimage_model.py samples DIR  prints "name x y value" lines: value is the 0xRRGGBB colour
                                   the source should give at sample x of line y

The expected colours come from PIL's bilinear resampling (an affine transform to one pixel) of
the picture with a black column added on each side, at the position the frame maps to: the
picture fills the 720 x 480 frame in its tighter dimension with samples 10/11 as wide as square
pixels, centred; positions are rounded to 1/256 pixel. Positions past the outermost pixel centres take the edge pixel.
"""
import sys

import numpy
from PIL import Image, ImageDraw

FIXTURES = {"grad640.png": (640, 480), "wide1280.png": (1280, 480), "tall300.png": (300, 600)}


def make(path, w, h):
    im = Image.new("RGB", (w, h))
    px = im.load()
    for y in range(h):
        for x in range(w):
            px[x, y] = (x * 255 // (w - 1), y * 255 // (h - 1), (x + y) * 255 // (w + h - 2))
    d = ImageDraw.Draw(im)
    for x in range(0, w, 40):
        d.line([(x, 0), (x, h - 1)], fill=(255, 255, 255))
    for y in range(0, h, 40):
        d.line([(0, y), (w - 1, y)], fill=(0, 0, 0))
    im.save(path)


def samples(directory):
    for name, (w, h) in FIXTURES.items():
        im = Image.open(directory + "/" + name).convert("RGB")
        padded = Image.new("RGB", (w + 2, h))
        padded.paste(im, (1, 0))
        # The mapping in single precision, as the source computes it, down to the 1/256 pixel.
        f = numpy.float32
        d = min(f(w) / f(654.54), f(h) / f(480))
        xs = d * f(0.9090909)
        xo = xs * f(-360) + f(w) * f(0.5) + f(1)
        ys = d
        yo = d * f(-240) + f(h) * f(0.5)
        for y in list(range(-1, 481, 7)) + [480]:
            for k in list(range(0, 2881, 37)) + [1440]:
                x = k / 4
                if y < 0 or y >= 480:
                    print(name, x, y, 0)
                    continue
                sx = int((f(x) * xs + xo) * f(256) + f(0.5))
                sy = int((f(y) * ys + yo) * f(256) + f(0.5))
                if sx < 128 or sx >= (w + 2) * 256 + 384 or sy < 0 or sy >= h * 256:
                    print(name, x, y, 0)
                    continue
                bx = sx / 256
                by = sy / 256
                cx = min(max(bx, 0.5), w + 1.5)
                cy = min(max(by, 0.5), h - 0.5)
                one = padded.transform((1, 1), Image.AFFINE, (1, 0, cx - 0.5, 0, 1, cy - 0.5),
                                       resample=Image.BILINEAR)
                r, g, b = one.getpixel((0, 0))
                print(name, x, y, (r << 16) | (g << 8) | b)


def main():
    if sys.argv[1] == "make":
        for name, (w, h) in FIXTURES.items():
            make(sys.argv[2] + "/" + name, w, h)
        Image.new("RGB", (16384, 1), (200, 100, 50)).save(sys.argv[2] + "/side16384.png")
        Image.new("RGB", (1, 16385), (200, 100, 50)).save(sys.argv[2] + "/side16385.png")
        Image.new("RGB", (640, 480), (255, 255, 255)).save(sys.argv[2] + "/white.png")
        halves = Image.new("RGB", (640, 480))
        halves.paste((255, 255, 255), (0, 0, 320, 480))
        halves.save(sys.argv[2] + "/halves.png")
        with open(sys.argv[2] + "/garbage.png", "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n not a picture")
    else:
        samples(sys.argv[2])


main()

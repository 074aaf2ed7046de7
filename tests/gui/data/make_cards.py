#!/usr/bin/python3
"""Writes the test cards of the display tests: colour stripes (top third), a one-pixel checker
(middle third) and red, green, blue and grey ramps (bottom third), at 336x240 and 456x262."""
import numpy as np
from PIL import Image

STRIPES = [(255, 255, 255), (255, 255, 0), (0, 255, 255), (0, 255, 0),
           (255, 0, 255), (255, 0, 0), (0, 0, 255), (0, 0, 0)]


def card(w, h):
    img = np.zeros((h, w, 3), np.uint8)
    third = h // 3
    for x in range(w):
        img[:third, x] = STRIPES[x * 8 // w]
    yy, xx = np.mgrid[third:2 * third, 0:w]
    img[third:2 * third] = (((xx + yy) & 1) * 255)[..., None]
    ramp = (np.arange(w) * 255 // (w - 1)).astype(np.uint8)
    rows = h - 2 * third
    for y in range(rows):
        band = y * 4 // rows
        line = np.zeros((w, 3), np.uint8)
        if band < 3:
            line[:, band] = ramp
        else:
            line[:] = ramp[:, None]
        img[2 * third + y] = line
    return img


if __name__ == "__main__":
    for w, h in ((336, 240), (456, 262)):
        Image.fromarray(card(w, h), "RGB").save("card_%dx%d.png" % (w, h))

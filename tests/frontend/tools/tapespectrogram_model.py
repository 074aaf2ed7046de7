#!/usr/bin/python3
"""numpy model of the tape editor's spectrogram and colour tables.

    tapespectrogram_model.py INPUT

INPUT is little-endian float32: the area height, the row count, then columns of 128 samples.
Prints "window" and its 128 values, "palette" and its 256 colours (0xAABBGGRR, decimal),
"density Z SHIFT" with the entries for zooms -1 to -12, and one "column" line of row indices
for each column of samples.
"""
import math
import sys

import numpy as np

POINTS = 128


def window():
    x = np.arange(POINTS, dtype=np.float32) / np.float32(64)
    pi4 = np.float32(4) * np.float32(math.pi)
    y = pi4 * pi4 * x * (np.float32(2) - x) / np.float32(4)
    one = np.float32(1)
    return np.float32(0.0003759386) * (one + y + y * y + y * y * y / np.float32(4) + y ** 4 / np.float32(36))


def srgb(v):
    v = min(max(v, 0.0), 1.0)
    return 12.92 * v if v <= 0.0031308 else 1.055 * v ** (1 / 2.4) - 0.055


def palette():
    out = []
    for i in range(256):
        L = i / 255
        C = 0.5 * L * (1 - L)
        h = 2 * math.pi * (L + 0.5)
        a, b = C * math.cos(h), C * math.sin(h)
        lab = np.array([L, a, b])
        m1 = np.array([[1, 0.3963377774, 0.2158037573], [1, -0.1055613458, -0.0638541728],
                       [1, -0.0894841775, -1.291485548]])
        m2 = np.array([[4.0767416621, -3.3077115913, 0.2309699292], [-1.2684380046, 2.6097574011, -0.3413193965],
                       [-0.0041960863, -0.7034186147, 1.707614701]])
        rgb = m2 @ ((m1 @ lab) ** 3)
        r, g, bl = (int(255 * srgb(c) + 0.5) for c in rgb)
        out.append(0xFF000000 | bl << 16 | g << 8 | r)
    return out


def density(z):
    a = min(-z, 8)
    entries = [64 + int(min(i * 2.0 ** (1 - a), 1.0) ** 0.45454544 * 191 + 0.5) for i in range(2 ** a + 1)]
    return -z - a, [0xFF000000 | g << 16 | g << 8 | g for g in entries]


def column(samples, win, rows, height):
    spectrum = np.fft.rfft((samples * win).astype(np.float64))
    power = np.log(np.maximum(np.abs(spectrum[:64]) ** 2, 1e-9))
    power[0] = 0

    def b(k):
        return power[k] if 0 <= k < 64 else 0.0

    step = np.float32(26.666664) / np.float32(height)
    out = []
    for y in range(rows):
        f = float(np.float32(31.999998) - np.float32(y) * step)
        k = math.floor(f)
        t = f - k
        p0, p1, p2, p3 = b(k - 1), b(k), b(k + 1), b(k + 2)
        v = 0.5 * (2 * p1 + (p2 - p0) * t + (2 * p0 - 5 * p1 + 4 * p2 - p3) * t * t + (3 * (p1 - p2) + p3 - p0) * t ** 3)
        out.append(int(min(max(v * 18, 0), 255)))
    return out


def main():
    data = np.fromfile(sys.argv[1], dtype='<f4')
    height, rows = float(data[0]), int(data[1])
    win = window()
    print('window ' + ' '.join('%.9g' % w for w in win))
    print('palette ' + ' '.join(str(c) for c in palette()))
    for z in range(-1, -13, -1):
        shift, entries = density(z)
        print('density %d %d %s' % (z, shift, ' '.join(str(c) for c in entries)))
    cols = data[2:].reshape(-1, POINTS)
    for c in cols:
        print('column ' + ' '.join(str(v) for v in column(c, win, rows, height)))
    return 0


if __name__ == '__main__':
    sys.exit(main())

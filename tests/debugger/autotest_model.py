"""The test-automation commands' frame measures, from frames the tests write out.

Each file holds the width and height (32-bit little-endian) and then the rows: one byte per
pixel for "checksum", four (blue, green, red, unused) for "analyze".
usage: autotest_model.py checksum FILE...
       autotest_model.py analyze WIDTH DESCRIPTION FILE...
"""
import math
import sys

import numpy as np


def read(path, bpp):
    data = open(path, 'rb').read()
    w, h = np.frombuffer(data[:8], dtype='<u4')
    return np.frombuffer(data[8:], dtype=np.uint8).reshape(int(h), int(w) * bpp), int(w), int(h)


def checksum(path):
    rows, w, h = read(path, 1)
    if w == 0 or h == 0:
        return 0
    px = rows.astype(np.int64)
    s1 = np.cumsum(px, axis=1)
    a = int(s1.sum()) % 65535            # each row's s2 is the sum of its running s1
    b = int(px.sum()) % 65535
    return a * 65536 + b


def analyze(width, desc, path):
    rows, w, h = read(path, 4)
    n = w * h
    px = rows.reshape(h, w, 4).astype(np.float64)
    parts = []
    for c in (2, 1, 0):
        v = px[:, :, c]
        mean = v.sum() / n if n else 0.0
        var = (np.square(v).sum() / n - mean * mean) * (n / (n - 1) if n >= 2 else 0.0) if n else 0.0
        parts.append((mean / 255, math.sqrt(max(var, 0.0)) / 255))
    return '%-*s | %4u x %-4u | R %5.3f +/- %5.3f | G %5.3f +/- %5.3f | B %5.3f +/- %5.3f' % (
        width, desc, w, h, parts[0][0], parts[0][1], parts[1][0], parts[1][1], parts[2][0], parts[2][1])


if sys.argv[1] == 'checksum':
    for p in sys.argv[2:]:
        print('Image checksum: %08X' % checksum(p))
else:
    for p in sys.argv[4:]:
        print(analyze(int(sys.argv[2]), sys.argv[3], p))

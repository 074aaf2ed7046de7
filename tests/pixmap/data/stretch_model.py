#!/usr/bin/python3
# Bilinear stretch model for the stretch-blit tests, in floating point with numpy.
#
# Arguments, 14 for each stretch: source file, format (8 for XRGB8888, 5 for XRGB1555), source
# width and height, destination width and height, the eight 16.16 coordinates dx1 dy1 dx2 dy2
# sx1 sy1 sx2 sy2. The source file holds the pixels as little-endian 32-bit words, row by row.
# Prints each destination as one hex word per pixel, row by row, "-" where nothing is drawn,
# and a line "=" after each.
#
# Destination pixel c covers [c, c + 1); it is drawn when its centre lies in (d1, d2]. Its
# source position is the centre mapped linearly from [d1, d2] onto [s1, s2], taken half a
# pixel back for filtering; positions before the first or past the last sample take that
# sample. Each pass blends two samples with a weight of the fraction cut to 8 bits (5 for
# XRGB1555), rounding the blend, horizontally first.
import sys
import numpy as np


def taps(d1, d2, s1, s2, dsize, ssize, bits):
    """Drawn destination indices, first source tap, second tap and weight."""
    centres = np.arange(dsize) + 0.5
    drawn = np.nonzero((centres > d1) & (centres <= d2))[0]
    pos = s1 + (centres[drawn] - d1) * (s2 - s1) / (d2 - d1) - 0.5
    k = np.floor(pos).astype(np.int64)
    w = np.floor((pos - k) * (1 << bits)).astype(np.int64)
    low, high = pos < 0, pos >= ssize - 1
    k0 = np.where(low, 0, np.where(high, ssize - 1, k))
    k1 = np.where(low | high, k0, k + 1)
    w = np.where(low | high, 0, w)
    return drawn, k0, k1, w


def stretch(a):
    fmt, sw, sh, dw, dh = (int(v) for v in a[1:6])
    dx1, dy1, dx2, dy2, sx1, sy1, sx2, sy2 = (int(v) / 65536.0 for v in a[6:14])
    src = np.fromfile(a[0], dtype='<u4').reshape(sh, sw)
    bits, shifts = (8, (0, 8, 16)) if fmt == 8 else (5, (0, 5, 10))
    chan = np.stack([(src >> s) & ((1 << bits) - 1) for s in shifts], axis=-1).astype(np.int64)

    if dx2 < dx1:
        dx1, dx2, sx1, sx2 = dx2, dx1, sx2, sx1
    if dy2 < dy1:
        dy1, dy2, sy1, sy2 = dy2, dy1, sy2, sy1

    def blend(c0, c1, w):
        return c0 + np.floor_divide((c1 - c0) * w + (1 << (bits - 1)), 1 << bits)

    cols, x0, x1, wx = taps(dx1, dx2, sx1, sx2, dw, sw, bits)
    rows, y0, y1, wy = taps(dy1, dy2, sy1, sy2, dh, sh, bits)
    horiz = blend(chan[:, x0], chan[:, x1], wx[None, :, None])
    out = blend(horiz[y0], horiz[y1], wy[:, None, None])

    result = [['-'] * dw for _ in range(dh)]
    for i, r in enumerate(rows):
        for j, c in enumerate(cols):
            result[r][c] = '%x' % sum(int(out[i, j, n]) << s for n, s in enumerate(shifts))
    print('\n'.join(' '.join(row) for row in result))
    print('=')


args = sys.argv[1:]
for i in range(0, len(args), 14):
    stretch(args[i:i + 14])

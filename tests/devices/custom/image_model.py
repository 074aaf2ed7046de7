#!/usr/bin/python3
# An independent numpy model of the image methods blt, blt_expand_1 and blt_tile_map on random
# arguments, out-of-range ones included (then nothing changes).
#
# Usage: image_model.py SEED COUNT
# Each line: op, "self" or "other" (blt's source), the integer arguments, then hex of: the
# destination pixels (W x H, 32-bit little-endian), the source pixels (SW x SH), the segment
# (SEG bytes), the tile strip (TW x 256*TH) and the destination after.
import sys

import numpy as np

W, H = 23, 17
SW, SH = 19, 13
SEG = 96
TW, TH = 3, 2
EXTREMES = [-(1 << 31), -1, 0, (1 << 31) - 1]


def pick(rng, lo, hi):
    r = rng.random()
    if r < 0.05:
        return int(rng.choice(EXTREMES))
    return int(rng.integers(lo, hi))


def blt(dst, src, dx, dy, sx, sy, w, h):
    if w < 1 or h < 1:
        return dst
    cx, cy = min(sx, dx, 0), min(sy, dy, 0)
    if min(sx, dx) <= -w or min(sy, dy) <= -h:
        return dst
    if dx >= dst.shape[1] or dy >= dst.shape[0] or sx >= src.shape[1] or sy >= src.shape[0]:
        return dst
    w2 = min(w, src.shape[1] - sx, dst.shape[1] - dx) + cx
    h2 = min(h, src.shape[0] - sy, dst.shape[0] - dy) + cy
    if w2 <= 0 or h2 <= 0:
        return dst
    out = dst.copy()
    block = src[sy - cy:sy - cy + h2, sx - cx:sx - cx + w2].copy()
    out[dy - cy:dy - cy + h2, dx - cx:dx - cx + w2] = block
    return out


def expand1(dst, seg, dx, dy, offset, stride, w, h, c0, c1):
    if dx < 0 or dy < 0 or w < 1 or h < 1 or dx >= W or dy >= H or w > W - dx or h > H - dy:
        return dst
    if offset < 0 or offset >= len(seg):
        return dst
    b = (w + 7) // 8
    if b > len(seg) - offset:
        return dst
    last = offset + (h - 1) * stride
    if stride < 0 and last < 0:
        return dst
    if stride > 0 and last > len(seg) - b:
        return dst
    out = dst.copy()
    for r in range(h):
        row = seg[offset + r * stride:offset + r * stride + b]
        bits = np.unpackbits(row)[:w]  # most significant bit first
        out[dy + r, dx:dx + w] = np.where(bits == 1, np.uint32(c1 & 0xFFFFFFFF), np.uint32(c0 & 0xFFFFFFFF))
    return out


def tilemap(dst, tiles, seg, dx, dy, tw, th, mo, ms, mw, mh):
    if tw < 1 or th < 1 or dx < 0 or dy < 0 or mw < 1 or mh < 1 or dx >= W or dy >= H:
        return dst
    if dx + tw * mw > W or dy + th * mh > H or tw > tiles.shape[1] or th * 256 > tiles.shape[0]:
        return dst
    if mo < 0 or ms < 0 or mo >= len(seg) or (mh >= 2 and ms >= len(seg)):
        return dst
    if mo + mw + (mh - 1) * (mw + ms) - 1 >= len(seg):
        return dst
    out = dst.copy()
    for r in range(mh):
        for c in range(mw):
            t = int(seg[mo + r * (mw + ms) + c])
            out[dy + r * th:dy + (r + 1) * th, dx + c * tw:dx + (c + 1) * tw] = tiles[t * th:(t + 1) * th, 0:tw]
    return out


def hexof(a):
    return a.astype('<u4').tobytes().hex() if a.dtype == np.uint32 else a.tobytes().hex()


def main():
    seed, count = int(sys.argv[1]), int(sys.argv[2])
    rng = np.random.default_rng(seed)
    for i in range(count):
        dst = rng.integers(0, 1 << 32, (H, W), dtype=np.uint64).astype(np.uint32)
        src = rng.integers(0, 1 << 32, (SH, SW), dtype=np.uint64).astype(np.uint32)
        seg = rng.integers(0, 256, SEG, dtype=np.uint8)
        tiles = rng.integers(0, 1 << 32, (256 * TH, TW), dtype=np.uint64).astype(np.uint32)
        op = ['blt', 'blt_expand_1', 'blt_tile_map'][i % 3]
        which = 'other'
        if op == 'blt':
            which = 'self' if rng.random() < 0.4 else 'other'
            args = [pick(rng, -30, 30), pick(rng, -20, 20), pick(rng, -30, 30), pick(rng, -20, 20),
                    pick(rng, -2, 30), pick(rng, -2, 22)]
            s = dst if which == 'self' else src
            after = blt(dst, s, *args)
        elif op == 'blt_expand_1':
            args = [pick(rng, -2, W + 2), pick(rng, -2, H + 2), pick(rng, -4, SEG + 4), pick(rng, -6, 7),
                    pick(rng, -1, W + 2), pick(rng, -1, H + 2), int(rng.integers(-(1 << 31), 1 << 31)),
                    int(rng.integers(-(1 << 31), 1 << 31))]
            after = expand1(dst, seg, *args)
        else:
            args = [pick(rng, -2, 12), pick(rng, -2, 10), TW if rng.random() < 0.8 else pick(rng, 0, 5),
                    TH if rng.random() < 0.8 else pick(rng, 0, 4), pick(rng, -2, SEG), pick(rng, -1, 20),
                    pick(rng, 0, 8), pick(rng, 0, 9)]
            after = tilemap(dst, tiles, seg, *args)
        print(op, which, ' '.join(str(x) for x in args), hexof(dst), hexof(src), hexof(seg), hexof(tiles), hexof(after))


main()

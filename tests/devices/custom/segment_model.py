#!/usr/bin/python3
# An independent numpy model of the segment methods translate, copy_rect and reverse_bits on
# random arguments, out-of-range ones included (then nothing changes).
#
# Usage: segment_model.py SEED COUNT
# Each line: op, source segment (A or B), table segment (A or B, translate only), the integer
# arguments, the hex bytes of A and B before, and the hex bytes of A after. A is the receiver.
import sys

import numpy as np

SIZE_A = 700
SIZE_B = 400
EXTREMES = [-(1 << 31), -1, 0, (1 << 31) - 1]


def u32(v):
    return v & 0xFFFFFFFF


def in_range(offset, count, length):
    return offset >= 0 and count > 0 and offset < length and count <= length - offset


def pick(rng, size):
    r = rng.random()
    if r < 0.05:
        return int(rng.choice(EXTREMES))
    if r < 0.15:
        return int(rng.integers(-5, 5))
    return int(rng.integers(-3, size + 4))


def translate(a, b, src_name, tab_name, dst, so, count, to):
    src = a if src_name == 'A' else b
    tab = a if tab_name == 'A' else b
    if count < 1 or not in_range(dst, count, len(a)) or not in_range(so, count, len(src)):
        return a
    if to < 0 or to >= len(tab) or len(tab) - to < 256:
        return a
    if tab_name == 'A':
        d = u32(dst - to)
        if not (count + 256 <= d <= (1 << 32) - count - 256):
            return a
    if src_name == 'A' and dst != so:
        d = u32(dst - so)
        if not (count <= d <= (1 << 32) - count):
            return a
    out = a.copy()
    table = tab[to:to + 256].copy()
    out[dst:dst + count] = table[src[so:so + count]]
    return out


def copy_rect(a, b, src_name, dst, dskip, so, sskip, w, h):
    src = a if src_name == 'A' else b
    if min(dst, dskip, so, sskip) < 0 or w < 1 or h < 1:
        return a
    if dst + (w + dskip) * (h - 1) + w > len(a) or so + (w + sskip) * (h - 1) + w > len(src):
        return a
    rows = np.stack([src[so + r * (w + sskip):so + r * (w + sskip) + w] for r in range(h)])
    out = a.copy()
    for r in range(h):
        out[dst + r * (w + dskip):dst + r * (w + dskip) + w] = rows[r]
    return out


def reverse_bits(a, offset, count):
    if not in_range(offset, count, len(a)):
        return a
    out = a.copy()
    v = out[offset:offset + count]
    r = np.zeros_like(v)
    for bit in range(8):
        r |= ((v >> bit) & 1) << (7 - bit)
    out[offset:offset + count] = r
    return out


def main():
    seed, count = int(sys.argv[1]), int(sys.argv[2])
    rng = np.random.default_rng(seed)
    for i in range(count):
        a = rng.integers(0, 256, SIZE_A, dtype=np.uint8)
        b = rng.integers(0, 256, SIZE_B, dtype=np.uint8)
        op = ['translate', 'copy_rect', 'reverse_bits'][i % 3]
        src = 'A' if rng.random() < 0.5 else 'B'
        tab = 'A' if rng.random() < 0.5 else 'B'
        if op == 'translate':
            n = int(rng.integers(1, 40)) if rng.random() < 0.8 else pick(rng, SIZE_A)
            args = [pick(rng, SIZE_A), pick(rng, SIZE_A), n, pick(rng, SIZE_A)]
            if rng.random() < 0.3:  # in place
                args[1] = args[0]
            after = translate(a, b, src, tab, *args)
        elif op == 'copy_rect':
            w = int(rng.integers(1, 20)) if rng.random() < 0.9 else pick(rng, 50)
            h = int(rng.integers(1, 12)) if rng.random() < 0.9 else pick(rng, 50)
            args = [pick(rng, 300), int(rng.integers(-1, 30)), pick(rng, 300), int(rng.integers(-1, 30)), w, h]
            if src == 'A' and rng.random() < 0.5:  # overlapping moves
                args[2] = max(0, args[0] + int(rng.integers(-40, 40)))
            after = copy_rect(a, b, src, *args)
        else:
            args = [pick(rng, SIZE_A), pick(rng, SIZE_A)]
            after = reverse_bits(a, *args)
        print(op, src, tab, ' '.join(str(x) for x in args), a.tobytes().hex(), b.tobytes().hex(), after.tobytes().hex())


main()

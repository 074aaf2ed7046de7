#!/usr/bin/env python3
"""Independent model of a 6845-type CRT controller for the controller tests.

Prints one line per case: chip model, the 32 values written to R0-R31, the 32 values read back,
the horizontal and vertical scan rates for a 2 MHz character clock, the cursor's scan-line mask,
row and column (blink phase at its start), then a count and that many triples of machine time,
vertical blank flag and completion time of a transparent access started then.

Register widths are those of the chip's data sheet; the update address R18:R19 exists on model 1
only, which also has the full R8. The cases: two common 80-column timings, then random register
sets from a seeded generator.
"""
import random
import sys

CLOCK = 2000000.0
WIDTHS = [8, 8, 8, 8, 7, 5, 7, 7, 2, 5, 7, 5, 6, 8, 6, 8]


def mask_of(model, reg):
    if reg < 16:
        if reg == 8 and model == 1:
            return 0xFF
        return (1 << WIDTHS[reg]) - 1
    if model == 1 and reg == 18:
        return 0x3F
    if model == 1 and reg == 19:
        return 0xFF
    return 0


def timing(r):
    line = r[0] + 1
    lines = (r[4] + 1) * (r[9] + 1) + r[5]
    shown = (r[9] + 1) * r[6]
    return line, lines, shown


def vblank(r, t):
    line, lines, shown = timing(r)
    return 1 if (t % (line * lines)) // line >= shown else 0


def latch(r, t):
    line, lines, shown = timing(r)
    pos = t % (line * lines)
    y, h = divmod(pos, line)
    if y < shown and h < r[1]:
        return t + r[1] - h + 4
    followed = y + 1 < shown or y == lines - 1
    if followed and h == line - 2:
        return t + 3
    if followed and h == line - 1:
        return t + r[1] + 5
    return t + 4


def cursor(r):
    mode = (r[10] >> 5) & 3
    if mode == 1:
        mask = 0
    else:
        first, last = r[10] & 31, r[11] & 31
        lines = set(range(first, last + 1)) if first <= last else set(range(first, 32)) | set(range(0, last + 1))
        mask = sum(1 << j for j in lines if j <= (r[9] & 31))
    off = (((r[14] << 8) | r[15]) - ((r[12] << 8) | r[13])) % 16384
    if r[1] == 0:
        return mask, off, off
    return mask, off // r[1], off % r[1]


def times(r, rng):
    line, lines, shown = timing(r)
    frame = line * lines
    out = []
    for y in sorted({0, max(shown - 1, 0), min(shown, lines - 1), lines - 1}):
        for h in sorted({0, max(r[1] - 1, 0), min(r[1], line - 1), max(line - 2, 0), line - 1}):
            out.append(rng.randrange(0, 50) * frame + y * line + h)
    out += [rng.randrange(0, 1 << 40) for _ in range(12)]
    return out


def emit(model, written, rng):
    r = [v & mask_of(model, i) for i, v in enumerate(written)]
    h = CLOCK / (r[0] + 1)
    v = h / ((r[4] + 1) * (r[9] + 1) + r[5])
    mask, row, col = cursor(r)
    ts = times(r, rng)
    fields = [model] + written + r + ["%.9g" % h, "%.9g" % v, mask, row, col, len(ts)]
    for t in ts:
        fields += [t, vblank(r, t), latch(r, t)]
    print(" ".join(str(f) for f in fields))


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 100
    rng = random.Random(6845)
    # 80 x 24 and 80 x 25 character screens, steady and blinking cursors.
    fixed = [
        (0, [99, 80, 82, 15, 25, 6, 24, 25, 0, 7, 0x46, 7, 0, 0, 0, 85] + [0] * 16),
        (1, [113, 80, 86, 10, 26, 6, 25, 26, 0xFC, 8, 0x6A, 9, 0x07, 0xF0, 0x08, 0x30, 0, 0, 0x12, 0x34] + [0] * 12),
        (1, [127, 80, 96, 9, 31, 0, 24, 28, 0, 7, 0x27, 3, 0x3F, 0xFF, 0, 0] + [0xFF] * 16),
    ]
    for model, regs in fixed:
        emit(model, regs, rng)
    for _ in range(count):
        model = rng.randrange(2)
        written = [rng.randrange(256) for _ in range(32)]
        emit(model, written, rng)


main()

#!/usr/bin/env python3
"""A model of the video board's overlay on one scanline: decode from local memory, priority
against GTIA's layers, transparency, palettes and collisions, over a playfield of single
layers (one object or playfield colour per colour clock, PRIOR 0, no attribute map).

Generates cases from a seed and prints for each:

  X <version> <mode> <attr> <priority> <control> <hscroll> <colmask> <address> <charbase>
    <9 colour registers> <222 layer bytes> <512 overlay bytes> <2048 font bytes>
  R <912 pixels> <COLDETECT as read>

all in hex, byte strings without separators. mode: 0 SR, 1 HR, 2 LR, 3 text; control is
VIDEO_CONTROL. Palette entry i of palette n is red (i >> 4) * 2, green (i & 15) * 2, blue n * 2,
with its luma (54 R + 183 G + 19 B + 128) / 256 in bits 24-31.
"""
import random
import sys

MASK = 0x7FFFF
BOUNDS = [(64, 192), (48, 208), (44, 212)]  # narrow, normal, wide (colour clocks)
LAYERS = [0x00, 0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80]


def colour(palette, index):
    r, g, b = (index >> 4) * 2, (index & 15) * 2, palette * 2
    return (r << 16) | (g << 8) | b | (((54 * r + 183 * g + 19 * b + 128) >> 8) << 24)


def swap(v):
    return ((v << 4) | (v >> 4)) & 0xFF


def translate(layer, background):
    """Players kept, PF0 bit 0, PF1 bit 1, PF2 or PF3 bit 2; bit 3 the background."""
    v = (layer & 0xF3) | (4 if layer & 0x0C else 0)
    if background and not layer & 0x0F:
        v |= 8
    return v


def playfield_colour(layer, regs, xcolor):
    """COLPM0-3, COLPF0-3, COLBK by the one object present."""
    order = {0x10: 0, 0x20: 1, 0x40: 2, 0x80: 3, 0x01: 4, 0x02: 5, 0x04: 6, 0x08: 7, 0x00: 8}
    v = regs[order[layer]]
    return v if xcolor else v & 0xFE


def render(case):
    version, mode, attr, priority, control, hscroll, colmask, address, charbase, regs, layers, ov, font = case
    xcolor = control & 2
    transparent = not control & 4
    trans15 = control & 8
    width = 0 if (attr & 3) == 3 else attr & 3
    start, end = BOUNDS[width]
    ov_palette = (attr >> 4) & 3
    pf_palette = attr >> 6
    mask = ~swap(priority) & 0xFF

    # The font first, then the overlay bytes over it where they meet; both wrap at 19 bits.
    memory = {}
    for i, v in enumerate(font):
        memory[(charbase + i) & MASK] = v
    for i, v in enumerate(ov):
        memory[(address + i) & MASK] = v

    def local(a):
        return memory.get(a & MASK, 0)

    row = [0] * 912
    for c in range(222):
        px = colour(pf_palette, playfield_colour(layers[c], regs, xcolor))
        row[4 * c:4 * c + 4] = [px] * 4
    row[888:912] = [colour(pf_palette, playfield_colour(0, regs, xcolor))] * 24

    # Decode: text reads two colour clocks beyond the edge for its scroll.
    text = mode == 3
    pixels = [0] * 940
    visible = [False] * 940
    last = end + 2 if text and hscroll else end
    for c in range(start, last):
        k = c - start
        n = 4 * c
        if mode == 2:
            pixels[n:n + 4] = [local(address + k)] * 4
        elif mode == 0:
            b0, b1 = local(address + 2 * k), local(address + 2 * k + 1)
            pixels[n:n + 4] = [b0, b0, b1, b1]
        elif mode == 1:
            b0, b1 = local(address + 2 * k), local(address + 2 * k + 1)
            pixels[n:n + 4] = [b0 >> 4, b0 & 15, b1 >> 4, b1 & 15]
        else:
            code = local(address + 2 * (k >> 1))
            a = local(address + 2 * (k >> 1) + 1)
            f = local(charbase + 8 * code)
            bits = f & 15 if k & 1 else f >> 4
            for i in range(4):
                lit = bool(bits & (8 >> i))
                pixels[n + i] = (a & 0x7F) if lit else ((a & 0x7F) + 0x80 if a & 0x80 else 0x80)
                visible[n + i] = lit or bool(a & 0x80)

    detect = 0
    s = hscroll if text else 0
    for h in range(2 * start, 2 * end):
        layer = layers[h >> 1]
        p = mask & (translate(layer, True) if version >= 126 else layer)
        coll = translate(layer, False)
        os = [pixels[2 * h + s], pixels[2 * h + s + 1]]
        if not transparent:
            if colmask and any(colmask >> (o >> 5) & 1 for o in os):
                detect |= coll
            if not p:
                row[2 * h] = colour(ov_palette, os[0])
                row[2 * h + 1] = colour(ov_palette, os[1])
            continue
        if p:
            continue
        for i, o in enumerate(os):
            drawn = visible[2 * h + s + i] if text else o != 0
            if trans15 and (o & 15) == 15:
                drawn = False
            if drawn:
                row[2 * h + i] = colour(ov_palette, o)
                if colmask and colmask >> (o >> 5) & 1:
                    detect |= coll
    return row, swap(detect)


def make_case(rng, n):
    version = [124, 126][n & 1]
    mode = (n >> 1) % 4
    width = rng.randrange(4)
    attr = width | rng.randrange(4) << 4 | rng.randrange(4) << 6
    priority = rng.choice([0xFF, 0x00, 0x0F, 0xF0, 0x1F, rng.randrange(256)])
    control = rng.choice([0, 2, 4, 6, 8, 10, 12, 14])
    hscroll = rng.randrange(8) if mode == 3 else 0
    colmask = rng.choice([0, 0x01, 0xFF, rng.randrange(256)])
    address = rng.choice([0x20000, 0x7FF80, 0x7FFFF])
    charbase = rng.choice([0x30000, 0x7F800])
    regs = [rng.randrange(256) for _ in range(9)]
    layers = [rng.choice(LAYERS) for _ in range(222)]
    ov = [rng.randrange(256) for _ in range(512)]
    if mode != 3:
        # Plenty of transparent colours.
        ov = [v if rng.random() < 0.7 else rng.choice([0, 0x0F, 0x1F, 0xFF]) for v in ov]
    font = [rng.randrange(256) for _ in range(2048)]
    return (version, mode, attr, priority, control, hscroll, colmask, address, charbase, regs, layers, ov, font)


def main():
    seed, count = int(sys.argv[1]), int(sys.argv[2])
    rng = random.Random(seed)
    out = []
    for n in range(count):
        case = make_case(rng, n)
        version, mode, attr, priority, control, hscroll, colmask, address, charbase, regs, layers, ov, font = case
        row, detect = render(case)
        out.append("X %d %d %02x %02x %02x %d %02x %05x %05x %s %s %s %s" % (
            version, mode, attr, priority, control, hscroll, colmask, address, charbase,
            bytes(regs).hex(), bytes(layers).hex(), bytes(ov).hex(), bytes(font).hex()))
        out.append("R %s %02x" % ("".join("%08x" % p for p in row), detect))
    print("\n".join(out))


if __name__ == "__main__":
    main()

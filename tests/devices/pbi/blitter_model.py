#!/usr/bin/env python3
"""A model of the video board's blitter: blit lists of 21-byte control blocks run over local
memory with the board's cycle budget, on a board whose display takes no memory cycles (912
per scanline of 114 machine cycles).

Local memory starts as fill(seed, address) (below); the list is written over it. The start
register is written start_offset machine cycles after a scanline began (the budget then holds a
full line). Prints for each case:

  C <seed> <list address> <start offset> <entries>
  L <list bytes>
  R <cycles until BUSY reads 0> <collision code> <written bytes>
  W <aaaaavv for every byte whose value differs from the start>

in hex (decimal counts), byte strings without separators.

With "list <seed> <address> <runs>" it prints, in the same form, a list for the machine test's
kernel (copy, add and overlay with collisions over [$10000, $1C000)) run that many times over
fill(seed) memory, the cycles being the sum of the runs started at a line's start.
"""
import random
import sys

MASK = 0x7FFFF
LINE = 114
BOARD_CYCLES = 912


def fill(seed, a):
    x = (a * 0x9E3779B1 + seed * 0x85EBCA77) & 0xFFFFFFFF
    x ^= x >> 15
    x = (x * 0x2C1B3C6D) & 0xFFFFFFFF
    x ^= x >> 12
    if (x & 3) == 0:
        return 0
    return (x >> 16) & 0xFF


class Memory:
    def __init__(self, seed):
        self.seed = seed
        self.cells = {}

    def __getitem__(self, a):
        a &= MASK
        v = self.cells.get(a)
        return fill(self.seed, a) if v is None else v

    def __setitem__(self, a, v):
        self.cells[a & MASK] = v & 0xFF

    def changes(self):
        return sorted((a, v) for a, v in self.cells.items() if v != fill(self.seed, a))


def s13(v):
    v &= 0x1FFF
    return v - 0x2000 if v & 0x1000 else v


def s8(v):
    return v - 256 if v & 0x80 else v


def decode(mem, at):
    b = [mem[at + i] for i in range(21)]
    return {
        'src': (b[0] | b[1] << 8 | b[2] << 16) & MASK,
        'src_y': s13(b[3] | b[4] << 8),
        'src_x': s8(b[5]),
        'dst': (b[6] | b[7] << 8 | b[8] << 16) & MASK,
        'dst_y': s13(b[9] | b[10] << 8),
        'dst_x': s8(b[11]),
        'w': (b[12] | (b[13] & 1) << 8) + 1,
        'h': b[14] + 1,
        'and': b[15],
        'xor': b[16],
        'coll': b[17],
        'zx': (b[18] & 7) + 1,
        'zy': ((b[18] >> 4) & 7) + 1,
        'pattern': b[19],
        'mode': b[20] & 7,
        'next': (b[20] >> 3) & 1,
    }


def costs(c):
    """Row cost and per-skipped-pixel refund, in board cycles."""
    w, zx = c['w'], c['zx']
    cost = w * zx
    refund = 0
    if c['and']:
        cost += w
    if c['and'] == 0 and c['xor'] == 0:
        return cost, refund
    if c['mode'] != 0:
        if c['mode'] == 1 and c['coll'] == 0:
            refund = zx if c['and'] else 0
        else:
            cost += w * zx
            refund = 2 * zx if c['and'] else zx
    return cost, refund


class Blitter:
    def __init__(self, mem):
        self.mem = mem
        self.code = 0
        self.cmask = 0

    def collide(self, old):
        if old and (self.cmask >> (old >> 5)) & 1:
            self.code = old
            self.cmask = 0

    def collide_hr(self, v, old):
        if v & 0x0F:
            if (old & 0x0F) and (self.cmask >> ((old >> 1) & 7)) & 1:
                self.code = (self.code & 0xF0) | (old & 0x0F)
                self.cmask = 0
        if (v & 0xF0) and (old & 0xF0) and (self.cmask >> (old >> 5)) & 1:
            self.code = (self.code & 0x0F) | (old & 0xF0)
            self.cmask = 0

    def row(self, c, src, dst):
        """One destination row; returns the skipped source pixels."""
        mem = self.mem
        mode = c['mode']
        p = (c['pattern'] & 0x3F) + 1 if c['pattern'] & 0x80 else None
        s, d = src, dst
        skipped = 0
        for i in range(c['w']):
            v = (mem[s] & c['and']) ^ c['xor']
            for _ in range(c['zx']):
                if mode in (0, 7):
                    mem[d] = v
                elif v == 0:
                    if mode == 4:
                        mem[d] = 0
                else:
                    old = mem[d]
                    if mode == 6:
                        self.collide_hr(v, old)
                        if v & 0x0F == 0:
                            mem[d] = (old & 0x0F) | (v & 0xF0)
                        else:
                            hi = v & 0xF0 if v & 0xF0 else old & 0xF0
                            mem[d] = hi | (v & 0x0F)
                    else:
                        self.collide(old)
                        mem[d] = {1: v, 2: (old + v) & 0xFF, 3: old | v, 4: old & v, 5: old ^ v}[mode]
                d = (d + c['dst_x']) & MASK
            if v == 0 and mode not in (0, 7):
                skipped += 1
            if p is not None and (i + 1) % p == 0:
                s = src
            else:
                s = (s + c['src_x']) & MASK
        return skipped


def run_list(mem, list_addr, start_offset):
    """Returns (cycles from the start write until BUSY reads 0, collision code)."""
    b = Blitter(mem)
    line_start = 0
    now = start_offset
    eol = LINE
    budget = min(BOARD_CYCLES, (eol - now) * 8)
    addr = list_addr
    state = 'load'
    nxt = True
    c = None
    rows = zcount = cost = refund = 0

    def load():
        nonlocal addr, c, rows, zcount, cost, refund, budget, state
        c = decode(mem, addr)
        addr = (addr + 21) & MASK
        state = 'run'
        rows = c['h']
        zcount = 0
        b.code = 0
        b.cmask = c['coll']
        cost, refund = costs(c)
        budget -= 21 if c['and'] else 22

    load()
    while True:
        # Spend the budget of this line.
        while budget > 0 and state in ('load', 'run'):
            if state == 'load':
                if not c['next']:
                    stop = eol - (budget >> 3)
                    return max(stop, now) - start_offset, b.code
                load()
                continue
            skipped = b.row(c, c['src'], c['dst'])
            budget -= cost
            if c['mode'] != 0 and c['and']:
                budget += refund * skipped
            c['dst'] = (c['dst'] + c['dst_y']) & MASK
            zcount += 1
            if zcount >= c['zy']:
                zcount = 0
                c['src'] = (c['src'] + c['src_y']) & MASK
                rows -= 1
                if rows == 0:
                    state = 'load'
        line_start += LINE
        now = line_start
        eol = now + LINE
        budget = min(BOARD_CYCLES, budget + BOARD_CYCLES)


def random_bcb(rng, nxt):
    big = rng.random() < 0.1
    w = rng.randint(100, 512) if big else rng.choice([1, 2, 3, 4, 7, 8, 16, 33, 64])
    h = 1 if big else rng.choice([1, 2, 3, 5, 16])
    col_steps = [1, 1, 1, -1, 2, 0, rng.randint(-128, 127)]
    sx = rng.choice(col_steps)
    dx = rng.choice(col_steps)
    sy = rng.choice([w * sx, 320, -320, rng.randint(-4096, 4095)])
    dy = rng.choice([w * dx, 320, 256, rng.randint(-4096, 4095)])
    zoom = 0 if rng.random() < 0.5 else rng.randint(0, 7) | rng.randint(0, 7) << 4
    if w * ((zoom & 7) + 1) * h * ((zoom >> 4) + 1) > 20000:
        zoom = 0
    pattern = rng.choice([0, 0, 0, 0x83, 0x80 | rng.randint(0, 63), rng.randint(0, 0x7F)])
    and_mask = rng.choice([0, 0xFF, 0xFF, 0x0F, 0xF0, rng.randint(0, 255)])
    xor_mask = rng.choice([0, 0, 0x55, rng.randint(0, 255)])
    coll = rng.choice([0, 0, 0x02, 0xFF, rng.randint(0, 255)])
    mode = rng.randint(0, 7)
    src = rng.choice([rng.randint(0, MASK), MASK - rng.randint(0, 300), 0x10000])
    dst = rng.choice([rng.randint(0, MASK), MASK - rng.randint(0, 300), src + rng.randint(-8, 8), 0x20000])
    out = [src & 0xFF, src >> 8 & 0xFF, src >> 16 & 7 | rng.choice([0, 0xF8]),
           sy & 0xFF, sy >> 8 & 0x1F | rng.choice([0, 0xE0]), sx & 0xFF,
           dst & 0xFF, dst >> 8 & 0xFF, dst >> 16 & 7,
           dy & 0xFF, dy >> 8 & 0x1F, dx & 0xFF,
           (w - 1) & 0xFF, (w - 1) >> 8 | rng.choice([0, 0xFE]), h - 1,
           and_mask, xor_mask, coll, zoom | rng.choice([0, 0x08, 0x80]), pattern,
           mode | (8 if nxt else 0) | rng.choice([0, 0xF0])]
    return [v & 0xFF for v in out]


def write_list(mem, at, data):
    for i, v in enumerate(data):
        mem[at + i] = v


def cases(seed, count):
    rng = random.Random(seed)
    for n in range(count):
        case_seed = rng.randint(1, 0xFFFF)
        entries = rng.choice([1, 1, 2, 3, 4])
        data = []
        for e in range(entries):
            data += random_bcb(rng, e + 1 < entries)
        list_addr = rng.choice([rng.randint(0, MASK), MASK - 10, 0x40000])
        offset = rng.randint(0, LINE - 1)
        mem = Memory(case_seed)
        write_list(mem, list_addr, data)
        cycles, code = run_list(mem, list_addr, offset)
        changes = mem.changes()
        print('C %d %05X %d %d' % (case_seed, list_addr, offset, entries))
        print('L ' + ''.join('%02X' % v for v in data))
        print('R %d %02X %d' % (cycles, code, len(changes)))
        print('W ' + ''.join('%05X%02X' % (a, v) for a, v in changes))


def kernel_list(seed, at):
    """A list over [$10000, $20000) for the machine test's kernel."""
    rng = random.Random(seed)
    entries = 3
    data = []
    for e in range(entries):
        w = rng.choice([16, 32, 40, 64])
        h = rng.choice([4, 8, 12])
        mode = [0, 2, 1][e]
        src = 0x10000 + rng.randint(0, 0x3000)
        dst = 0x18000 + rng.randint(0, 0x3000)
        zoom = rng.randint(0, 1) | rng.randint(0, 1) << 4
        and_mask = [0xFF, 0xFF, 0x3F][e]
        xor_mask = [0x00, rng.randint(1, 255), 0x00][e]
        coll = [0, 0, 0xFF][e]
        data += [src & 0xFF, src >> 8 & 0xFF, src >> 16, 64, 0, 1,
                 dst & 0xFF, dst >> 8 & 0xFF, dst >> 16, 128, 0, 1,
                 w - 1, 0, h - 1, and_mask, xor_mask, coll, zoom, 0, mode | (8 if e + 1 < entries else 0)]
    return data


def main():
    if len(sys.argv) >= 2 and sys.argv[1] == 'list':
        seed, at, runs = int(sys.argv[2]), int(sys.argv[3], 16), int(sys.argv[4])
        data = kernel_list(seed, at)
        mem = Memory(seed)
        write_list(mem, at, data)
        cycles = 0
        for _ in range(runs):
            n, code = run_list(mem, at, 0)
            cycles += n
        changes = mem.changes()
        print('C %d %05X 0 3' % (seed, at))
        print('L ' + ''.join('%02X' % v for v in data))
        print('R %d %02X %d' % (cycles, code, len(changes)))
        print('W ' + ''.join('%05X%02X' % (a, v) for a, v in changes))
        return
    seed = int(sys.argv[1]) if len(sys.argv) > 1 else 1
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 40
    cases(seed, count)


if __name__ == '__main__':
    main()

#!/usr/bin/env python3
"""A model of the video board's extended display list walker.

Generates display lists from a seed, walks two frames of lines 8-247 over each, and prints for
every line the history record and the memory cycles the display fetches took:

  X <base> <enable> <bytes...>      one case: the list's address, VIDEO_CONTROL bit 0, its bytes
  L <entry> <addr> <hs> <vs> <attr> <pri> <map> <xdlbytes> <mapcyc> <ovcyc> <budget>

all numbers in hex but the budget (signed decimal).
"""
import random
import sys

MASK = 0x7FFFF
MODE_TABLE = [[4, 4, 4, 4], [2, 3, 1, 0], [0, 0, 0, 0]]
OV_CYCLES = [[0, 0, 0], [128, 160, 168], [256, 320, 336], [256, 320, 336], [195, 243, 255]]


def make_list(rng):
    """A list of random entries; each field appears at random, the end bit now and then."""
    out = []
    for _ in range(rng.randint(1, 12)):
        c0 = rng.randrange(256)
        c1 = rng.randrange(256)
        if rng.random() < 0.6:
            c1 &= ~0x80
        out += [c0, c1]
        if c0 & 0x20:
            out.append(rng.choice([0, 1, 2, 7, 30, rng.randrange(256)]))
        if c0 & 0x40:
            out += [rng.randrange(256) for _ in range(5)]
        if c0 & 0x80:
            out += [rng.randrange(256), rng.randrange(256)]
        if c1 & 0x01:
            out.append(rng.randrange(256))
        if c1 & 0x02:
            out += [rng.randrange(256) for _ in range(5)]
        if c1 & 0x04:
            out += [rng.randrange(256) for _ in range(2)] + [rng.choice([0, 7, 31, rng.randrange(256)]) for _ in range(2)]
        if c1 & 0x08:
            out += [rng.randrange(256), rng.randrange(256)]
        if c1 & 0x80:
            break
    return out


class Walker:
    def __init__(self, mem):
        self.mem = mem
        self.budget = 0
        self.ov_addr = 0
        self.ov_step = 0
        self.text_row = 0
        self.chbase = 0
        self.map_addr = 0
        self.map_step = 0
        self.map_row = 0
        self.map_hs = 0

    def byte(self):
        v = self.mem.get(self.fetch & MASK, 0)
        self.fetch += 1
        return v

    def frame(self, enabled, base, out):
        self.active = enabled
        self.fetch = base
        self.repeat = 1
        self.width = 1
        self.mode = 0
        self.map_on = False
        self.cell_w = 8
        self.cell_h = 8
        self.map_hs = 0
        self.map_vs = 0
        self.ov_hs = 0
        self.ov_vs = 0
        self.attr = 0x11
        self.pri = 0xFF
        self.entry = 0
        # The record's mode and map bits change only when an entry is read.
        self.rec_mode = 0
        self.rec_map = False
        for line in range(8, 248):
            self.line(out)

    def entry_read(self):
        self.entry = self.fetch & MASK
        start = self.fetch
        c0 = self.byte()
        c1 = self.byte()
        reset_map = False
        if c0 & 4:
            self.mode = 0
        elif c0 & 3:
            self.mode = MODE_TABLE[(c0 & 3) - 1][(c1 >> 4) & 3]
        if c0 & 0x10:
            self.map_on = False
        elif c0 & 8:
            self.map_on = True
            reset_map = True
        self.repeat = self.byte() + 1 if c0 & 0x20 else 1
        if c0 & 0x40:
            b = [self.byte() for _ in range(5)]
            self.ov_addr = (b[0] | b[1] << 8 | b[2] << 16) & MASK
            self.ov_step = b[3] | (b[4] & 15) << 8
        if c0 & 0x80:
            self.ov_hs = self.byte() & 7
            self.ov_vs = self.byte() & 7
        if c1 & 1:
            self.chbase = self.byte() * 2048
        if c1 & 2:
            b = [self.byte() for _ in range(5)]
            self.map_addr = (b[0] | b[1] << 8 | b[2] << 16) & MASK
            self.map_step = b[3] | (b[4] & 15) << 8
            reset_map = True
        if c1 & 4:
            self.map_hs = self.byte() & 31
            self.map_vs = self.byte() & 31
            self.cell_w = (self.byte() & 31) + 1
            self.cell_h = (self.byte() & 31) + 1
        if c1 & 8:
            self.attr = self.byte()
            self.pri = self.byte()
            w = self.attr & 3
            self.width = 0 if w == 3 else w
        if c1 & 0x80:
            self.active = False
        self.rec_mode = self.mode
        self.rec_map = self.map_on
        self.text_row = self.ov_vs
        if reset_map:
            self.map_row = self.map_vs
        return self.fetch - start, reset_map

    def line(self, out):
        nbytes, reset_map = 0, False
        self.repeat -= 1
        if self.repeat != 0:
            self.text_row = (self.text_row + 1) & 7
        elif not self.active:
            self.repeat = -1
            self.map_on = False
            self.mode = 0
        else:
            nbytes, reset_map = self.entry_read()
        entry = self.entry | self.rec_mode << 19 | int(self.rec_map) << 22 | int(self.active) << 23
        addr = (self.ov_addr & 0xFFFFF) | self.ov_step << 20 | (self.map_addr & 0xFFFFF) << 32 | self.map_step << 52
        mapw = (self.chbase >> 11) | (self.cell_w - 1) << 8 | (self.cell_h - 1) << 13 | self.map_vs << 18 | self.map_hs << 23
        map_cycles = 172 if self.map_on and (reset_map or self.map_row == 0) else 0
        ov_cycles = OV_CYCLES[self.mode][self.width]
        self.budget = min(912, self.budget + 912 - (ov_cycles + nbytes + map_cycles))
        out.append("L %x %x %x %x %x %x %x %x %x %x %d" % (entry, addr, self.ov_hs, self.ov_vs, self.attr, self.pri,
                                                          mapw, nbytes, map_cycles, ov_cycles, self.budget))
        # End of the line: the address advance.
        if self.mode:
            if self.mode != 4 or self.repeat == 1 or self.text_row == 7:
                self.ov_addr = (self.ov_addr + self.ov_step) & MASK
        if self.map_on:
            self.map_row = (self.map_row + 1) & 31
            if self.map_row == self.cell_h:
                self.map_row = 0
                self.map_addr = (self.map_addr + self.map_step) & MASK


def main():
    seed, count = int(sys.argv[1]), int(sys.argv[2])
    rng = random.Random(seed)
    for case in range(count):
        data = make_list(rng)
        base = rng.choice([0x1000, rng.randrange(0x80000), 0x80000 - rng.randint(1, len(data))])
        enabled = case % 10 != 9
        mem = {(base + i) & MASK: b for i, b in enumerate(data)}
        print("X %x %d %s" % (base, int(enabled), " ".join("%x" % b for b in data)))
        w = Walker(mem)
        out = []
        for _ in range(2):
            w.frame(enabled, base, out)
        print("\n".join(out))


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""A cycle-by-cycle model of the 6522 VIA, written from the R6522 data sheet, and the register
sequences the chip is checked over. Every cycle the counters step and the shift clock advances
before the accesses of that cycle. For each case it prints the operations and what they must
give: register reads, debug reads of all sixteen registers, and the changes of the output word
and of the interrupt output (the last value of each cycle).

Output word: bits 0-7 port A, 8-15 port B, 16 CA2, 17 CB2."""

import random
import sys


class Via:
    def __init__(self):
        self.pa_in = 0xFF
        self.pb_in = 0xFF
        self.ca1 = self.ca2_in = self.cb1 = self.cb2_in = 1
        self.irq = 0
        self.reset()

    def reset(self):
        self.ora = self.orb = self.ddra = self.ddrb = 0
        self.pa_latch = self.pb_latch = 0
        self.acr = self.pcr = self.ifr = self.ier = 0
        self.ca2_out = self.cb2_out = 1
        self.t1 = 0
        self.t1_after_zero = False
        self.t1_latch = 0
        self.t1_load = None
        self.t1_armed = False
        self.pb7 = 1
        self.t2 = 0
        self.t2_latch_lo = 0
        self.t2_load = None
        self.t2_armed = False
        self.sr = 0
        self.sr_bits = 0
        self.sr_on = False
        self.sr_clock = 1
        self.sr_out = 1
        self.sr_wait = 0
        self.ca2_raise = False
        self.cb2_raise = False

    # -- helpers
    def shift_mode(self):
        return (self.acr >> 2) & 7

    def ca2_ctl(self):
        return (self.pcr >> 1) & 7

    def cb2_ctl(self):
        return (self.pcr >> 5) & 7

    def flag(self, bit):
        self.ifr |= bit

    def irq_level(self):
        return 1 if (self.ifr & self.ier & 0x7F) else 0

    def pins_a(self):
        return self.pa_in & ((self.ora | (~self.ddra & 0xFF)) & 0xFF)

    def output(self):
        pa = (self.ora | ~self.ddra) & 0xFF
        pb = (self.orb | ~self.ddrb) & 0xFF
        if self.acr & 0x80:
            pb = (pb & 0x7F) | (0x80 if self.pb7 else 0)
        m = self.shift_mode()
        cb2 = self.sr_out if m >= 4 else (1 if m else self.cb2_out)
        return pa | (pb << 8) | (self.ca2_out << 16) | (cb2 << 17)

    def half_period(self):
        return 1 if self.shift_mode() in (2, 6) else self.t2_latch_lo + 2

    # -- one cycle passes
    def cycle(self):
        # timer 1: N ... 0, then one cycle at $FFFF, then the latch again
        if self.t1_load is not None:
            self.t1 = self.t1_load
            self.t1_load = None
            self.t1_after_zero = False
        elif self.t1_after_zero:
            self.t1 = self.t1_latch
            self.t1_after_zero = False
        elif self.t1 == 0:
            self.t1 = 0xFFFF
            self.t1_after_zero = True
            if self.acr & 0x40:
                self.flag(0x40)
                if self.acr & 0x80:
                    self.pb7 ^= 1
            elif self.t1_armed:
                self.t1_armed = False
                if self.acr & 0x80:
                    self.pb7 = 1
                self.flag(0x40)
        else:
            self.t1 -= 1
        # timer 2
        if self.t2_load is not None:
            self.t2 = self.t2_load
            self.t2_load = None
        elif not (self.acr & 0x20):
            if self.t2 == 0:
                self.t2 = 0xFFFF
                if self.t2_armed:
                    self.t2_armed = False
                    self.flag(0x20)
            else:
                self.t2 -= 1
        # shift clock
        if self.sr_on and self.shift_mode() not in (3, 7):
            self.sr_wait -= 1
            if self.sr_wait == 0:
                self.shift_edge(0 if self.sr_clock else 1)
                if self.sr_on:
                    self.sr_wait = self.half_period()
        if self.ca2_raise:
            self.ca2_raise = False
            self.ca2_out = 1
        if self.cb2_raise:
            self.cb2_raise = False
            self.cb2_out = 1

    def shift_edge(self, rising):
        m = self.shift_mode()
        self.sr_clock = rising
        if not rising:
            if m >= 4:
                self.sr_out = self.sr >> 7
                self.sr = ((self.sr << 1) | (self.sr >> 7)) & 0xFF
            return
        if m < 4:
            self.sr = ((self.sr << 1) | self.cb2_in) & 0xFF
        self.sr_bits += 1
        if self.sr_bits == 8:
            self.sr_bits = 0
            if m != 4:
                self.sr_on = False
                self.flag(0x04)

    def start_shift(self):
        if self.shift_mode() == 0:
            return
        self.sr_bits = 0
        self.sr_on = True
        self.sr_clock = 1
        self.sr_wait = self.half_period()

    # -- register access
    def port_a_access(self):
        c = self.ca2_ctl()
        self.ifr &= ~(0x02 | (0 if c in (1, 3) else 0x01))
        if c in (4, 5):
            self.ca2_out = 0
            self.ca2_raise = c == 5

    def port_b_access(self, write):
        c = self.cb2_ctl()
        self.ifr &= ~(0x10 | (0 if c in (1, 3) else 0x08))
        if write and c in (4, 5):
            self.cb2_out = 0
            self.cb2_raise = c == 5

    def peek(self, r):
        if r == 0:
            src = self.pb_latch if self.acr & 2 else self.pb_in
            v = (self.orb & self.ddrb) | (src & ~self.ddrb & 0xFF)
            if self.acr & 0x80:
                v = (v & 0x7F) | (0x80 if self.pb7 else 0)
            return v
        if r in (1, 15):
            return self.pa_latch if self.acr & 1 else self.pins_a()
        return [None, None, self.ddrb, self.ddra, self.t1 & 0xFF, self.t1 >> 8, self.t1_latch & 0xFF,
                self.t1_latch >> 8, self.t2 & 0xFF, self.t2 >> 8, self.sr, self.acr, self.pcr,
                self.ifr | (0x80 if self.irq_level() else 0), self.ier | 0x80][r]

    def read(self, r):
        v = self.peek(r)
        if r == 0:
            self.port_b_access(False)
        elif r == 1:
            self.port_a_access()
        elif r == 4:
            self.ifr &= ~0x40
        elif r == 8:
            self.ifr &= ~0x20
        elif r == 10:
            self.ifr &= ~0x04
            self.start_shift()
        return v

    def write(self, r, v):
        if r == 0:
            self.orb = v
            self.port_b_access(True)
        elif r == 1:
            self.ora = v
            self.port_a_access()
        elif r == 2:
            self.ddrb = v
        elif r == 3:
            self.ddra = v
        elif r in (4, 6):
            self.t1_latch = (self.t1_latch & 0xFF00) | v
        elif r == 5:
            self.t1_latch = (self.t1_latch & 0xFF) | (v << 8)
            self.t1_load = self.t1_latch
            self.t1_armed = True
            if self.acr & 0x80:
                self.pb7 = 0
            self.ifr &= ~0x40
        elif r == 7:
            self.t1_latch = (self.t1_latch & 0xFF) | (v << 8)
            self.ifr &= ~0x40
        elif r == 8:
            self.t2_latch_lo = v
        elif r == 9:
            self.t2_load = self.t2_latch_lo | (v << 8)
            self.t2_armed = True
            self.ifr &= ~0x20
        elif r == 10:
            self.sr = v
            self.ifr &= ~0x04
            self.start_shift()
        elif r == 11:
            old = self.shift_mode()
            self.acr = v
            if self.shift_mode() != old:
                self.sr_on = False
                self.sr_clock = 1
        elif r == 12:
            olda, oldb = self.ca2_ctl(), self.cb2_ctl()
            self.pcr = v
            if self.ca2_ctl() != olda:
                self.ca2_out = 0 if self.ca2_ctl() == 6 else 1
                self.ca2_raise = False
            if self.cb2_ctl() != oldb:
                self.cb2_out = 0 if self.cb2_ctl() == 6 else 1
                self.cb2_raise = False
        elif r == 13:
            self.ifr &= ~(v & 0x7F)
        elif r == 14:
            if v & 0x80:
                self.ier |= v & 0x7F
            else:
                self.ier &= ~v & 0x7F
        else:
            self.ora = v

    # -- pins
    def set_pb(self, v, mask):
        old = self.pb_in
        self.pb_in = (self.pb_in & ~mask & 0xFF) | (v & mask)
        if (old & ~self.pb_in & 0x40) and (self.acr & 0x20):
            self.t2 = (self.t2 - 1) & 0xFFFF
            if self.t2 == 0 and self.t2_armed:
                self.t2_armed = False
                self.flag(0x20)

    def set_ca1(self, lvl):
        if lvl == self.ca1:
            return
        self.ca1 = lvl
        if lvl != (self.pcr & 1):
            return
        if self.acr & 1:
            self.pa_latch = self.pins_a()
        if self.ca2_ctl() == 4:
            self.ca2_raise = True
        self.flag(0x02)

    def set_ca2(self, lvl):
        if lvl == self.ca2_in:
            return
        self.ca2_in = lvl
        c = self.ca2_ctl()
        if c < 4 and lvl == (1 if c & 2 else 0):
            self.flag(0x01)

    def set_cb1(self, lvl):
        if lvl == self.cb1:
            return
        self.cb1 = lvl
        if self.sr_on and self.shift_mode() in (3, 7):
            self.shift_edge(lvl)
        if lvl == (1 if self.pcr & 0x10 else 0):
            if self.acr & 2:
                self.pb_latch = self.pb_in
            if self.cb2_ctl() == 4:
                self.cb2_raise = True
            self.flag(0x10)

    def set_cb2(self, lvl):
        if lvl == self.cb2_in:
            return
        self.cb2_in = lvl
        c = self.cb2_ctl()
        if c < 4 and lvl == (1 if c & 2 else 0):
            self.flag(0x08)


def run(ops):
    """ops: (cycle, kind, a, b) with distinct increasing cycles; kinds W R D A B ca1 ca2 cb1 cb2."""
    via = Via()
    results = []
    outs = [(0, via.output())]
    irqs = [(0, 0)]

    def note(t):
        outs.append((t, via.output()))
        irqs.append((t, via.irq_level()))

    t = 0
    for (when, kind, a, b) in ops:
        while t < when:
            t += 1
            via.cycle()
            note(t)
        if kind == 'W':
            via.write(a, b)
        elif kind == 'R':
            results.append('read %d %d' % (t, via.read(a)))
        elif kind == 'D':
            results.append('dbg %d %s' % (t, ' '.join(str(via.peek(r)) for r in range(16))))
        elif kind == 'A':
            via.pa_in = (via.pa_in & ~b & 0xFF) | (a & b)
        elif kind == 'B':
            via.set_pb(a, b)
        else:
            getattr(via, 'set_' + kind)(a)
        note(t)
    return results, outs, irqs


def fix_log(log):
    """Collapse to the last value per cycle and drop repeats."""
    out = []
    for t, v in log:
        if out and out[-1][0] == t:
            out.pop()
        if not out or out[-1][1] != v:
            out.append((t, v))
    return out


def seq(*items):
    """Items of (kind, a, b) spaced by the given gap: ('gap', n) moves the next cycle on."""
    ops, t = [], 1
    for it in items:
        if it[0] == 'gap':
            t += it[1] - 1
            continue
        ops.append((t, it[0], it[1] if len(it) > 1 else 0, it[2] if len(it) > 2 else 0))
        t += 1
    return ops


def probes(n):
    return [('D',)] * n


CASES = {
    'T1OneShot': seq(('W', 14, 0xC0), ('W', 4, 10), ('W', 5, 0), *probes(14), ('gap', 5), ('R', 4),
                     ('D',), ('gap', 30), ('D',), ('W', 5, 0), *probes(13)),
    'T1FreeRunPB7': seq(('W', 11, 0xC0), ('W', 14, 0xC0), ('W', 4, 5), ('W', 5, 0), *probes(20),
                        ('W', 6, 2), *probes(12), ('R', 13), ('W', 13, 0x40), ('D',), ('gap', 40), ('D',)),
    'T1OneShotPB7': seq(('W', 11, 0x80), ('W', 2, 0x0F), ('W', 6, 20), ('W', 7, 0), ('W', 5, 0), ('gap', 25),
                        ('D',), ('W', 7, 1), ('D',), ('gap', 300), ('D',)),
    'T1LatchHighClears': seq(('W', 11, 0x40), ('W', 14, 0xC0), ('W', 4, 3), ('W', 5, 0), ('gap', 8), ('D',),
                             ('W', 7, 0), ('D',), ('gap', 7), ('D',), ('W', 7, 0), ('R', 13)),
    'T2OneShot': seq(('W', 14, 0xA0), ('W', 8, 8), ('W', 9, 0), *probes(14), ('R', 8), ('D',),
                     ('gap', 70000), ('D',), ('W', 9, 1), ('gap', 200), ('D',), ('gap', 70), ('D',)),
    'T2PulseCounting': seq(('W', 11, 0x20), ('W', 14, 0xA0), ('W', 8, 3), ('W', 9, 0),
                           *[('B', v, 0x40) for _ in range(5) for v in (0, 0x40)], ('D',), ('W', 11, 0), ('gap', 5),
                           ('D',), ('W', 11, 0x20), ('D',)),
    'ShiftOutPhi2': seq(('W', 14, 0x84), ('W', 11, 0x18), ('W', 10, 0xA5), *probes(18), ('W', 10, 0x3C),
                        ('gap', 20), ('R', 10), ('D',)),
    'ShiftInPhi2': seq(('W', 11, 0x08), ('R', 10), ('cb2', 0), ('gap', 3), ('cb2', 1), ('gap', 2), ('cb2', 0),
                       ('gap', 5), ('cb2', 1), *probes(6), ('R', 10)),
    'ShiftOutT2': seq(('W', 8, 3), ('W', 11, 0x14), ('W', 10, 0x81), ('gap', 90), ('D',), ('W', 11, 0x10),
                      ('W', 10, 0xC3), ('gap', 200), ('D',), ('W', 11, 0)),
    'ShiftInT2': seq(('W', 8, 1), ('W', 11, 0x04), ('W', 10, 0), ('gap', 7), ('cb2', 0), ('gap', 9), ('cb2', 1),
                     ('gap', 30), ('D',)),
    'ShiftExternalCB1': seq(('W', 11, 0x0C), ('W', 12, 0x10), ('W', 10, 0),
                            *[x for i in range(8) for x in (('cb2', (0x5A >> (7 - i)) & 1), ('cb1', 0), ('cb1', 1))],
                            ('D',), ('W', 11, 0x1C), ('W', 10, 0x96),
                            *[x for i in range(9) for x in (('cb1', 0), ('cb1', 1))], ('D',)),
    'CA1LatchAndEdges': seq(('W', 11, 0x01), ('A', 0x12, 0xFF), ('ca1', 0), ('A', 0x34, 0xFF), ('R', 1), ('ca1', 1),
                            ('D',), ('W', 12, 0x01), ('ca1', 0), ('ca1', 1), ('R', 15), ('R', 13), ('R', 1),
                            ('R', 13), ('W', 11, 0), ('R', 1)),
    'CA2Handshake': seq(('W', 12, 0x08), ('R', 1), ('D',), ('ca1', 0), ('D',), ('D',), ('W', 1, 5), ('ca1', 1),
                        ('ca1', 0), ('R', 15), ('W', 12, 0x0A), ('R', 1), ('D',), ('D',), ('W', 12, 0x0C),
                        ('W', 12, 0x0E), ('W', 12, 0x08), ('W', 15, 1)),
    'CB2Handshake': seq(('W', 12, 0x80), ('R', 0), ('D',), ('W', 0, 3), ('D',), ('cb1', 0), ('D',), ('D',),
                        ('W', 12, 0xA0), ('W', 0, 4), ('D',), ('D',), ('W', 12, 0xC0), ('W', 12, 0xE0)),
    'CA2CB2InputEdges': seq(('W', 14, 0x89), ('ca2', 0), ('R', 13), ('R', 1), ('R', 13), ('W', 12, 0x04),
                            ('ca2', 1), ('ca2', 0), ('R', 13), ('W', 12, 0x02), ('ca2', 1), ('ca2', 0), ('R', 1),
                            ('R', 13), ('W', 13, 0x01), ('cb2', 0), ('R', 13), ('R', 0), ('R', 13),
                            ('W', 12, 0x60), ('cb2', 1), ('R', 0), ('R', 13)),
    'InterruptRegisters': seq(('W', 14, 0xFF), ('R', 14), ('W', 14, 0x3F), ('R', 14), ('ca1', 0), ('R', 13),
                              ('W', 14, 0x82), ('R', 13), ('W', 13, 0x7F), ('R', 13), ('ca1', 1), ('ca1', 0),
                              ('W', 14, 0x02), ('R', 13), ('R', 14)),
    'PortsAndDirections': seq(('W', 3, 0xF0), ('W', 1, 0x5A), ('D',), ('A', 0x0F, 0xFF), ('D',), ('W', 2, 0x81),
                              ('W', 0, 0x00), ('B', 0x3C, 0xFF), ('D',), ('W', 11, 0x02), ('cb1', 0),
                              ('B', 0xC3, 0xFF), ('R', 0), ('W', 11, 0), ('R', 0), ('W', 3, 0), ('W', 2, 0)),
}


def random_case(rng):
    ops, t = [], 1
    regs_w = [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15]
    for _ in range(rng.randint(20, 60)):
        k = rng.random()
        if k < 0.45:
            r = rng.choice(regs_w)
            v = rng.randrange(256)
            if r in (4, 6, 8):
                v = rng.randrange(24)
            elif r in (5, 7, 9):
                v = rng.choice((0, 0, 0, 1))
            ops.append((t, 'W', r, v))
        elif k < 0.65:
            ops.append((t, 'R', rng.randrange(16), 0))
        elif k < 0.75:
            ops.append((t, 'D', 0, 0))
        elif k < 0.8:
            ops.append((t, 'A', rng.randrange(256), rng.randrange(256)))
        elif k < 0.87:
            ops.append((t, 'B', rng.randrange(256), rng.randrange(256)))
        else:
            ops.append((t, rng.choice(('ca1', 'ca2', 'cb1', 'cb2')), rng.randrange(2), 0))
        t += rng.randint(1, 40)
    ops.append((t + 50, 'D', 0, 0))
    return ops


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 40
    rng = random.Random(6522)
    cases = list(CASES.items()) + [('Random%d' % i, random_case(rng)) for i in range(count)]
    for name, ops in cases:
        results, outs, irqs = run(ops)
        print('case', name, len(ops))
        for (t, kind, a, b) in ops:
            print('op', t, kind, a, b)
        print('results', len(results))
        for line in results:
            print(line)
        outs, irqs = fix_log(outs), fix_log(irqs)
        print('outs', len(outs), ' '.join('%d:%d' % p for p in outs))
        print('irqs', len(irqs), ' '.join('%d:%d' % p for p in irqs))


if __name__ == '__main__':
    main()

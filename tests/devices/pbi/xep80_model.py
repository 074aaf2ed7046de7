#!/usr/bin/env python3
"""An independent model of the XEP80's word interpretation: the replies a script of 9-bit
words gets (one reply per word, sent after the reply before it has ended), and the video
memory, row pointers and cursor afterwards. Covers the command set, cursor reports, printable
characters, end of line with scrolling, the cursor moves, clear screen, backspace, tabs, line
and character deletion and insertion, and tab-stop marks.

Input: one script per line, words in hex. Output per script: a line "R w w ..." with every
reply word in order, then "S x y left right rowptrs-hex", then "V" and the 8 KB in hex."""
import sys


def rev(v):
    return int('{:08b}'.format(v)[::-1], 2)


class Xep:
    def __init__(self):
        self.replies = []
        self.soft_reset()

    def soft_reset(self):
        self.vram = bytearray([0x9B]) * 8192
        for a in range(0x1900, 0x1A00):
            self.vram[a] = 0
        self.vram[0x1902] = 1
        for a in range(0x1907, 8192, 8):
            self.vram[a] = 1
        self.escape = self.list = self.burst = self.graphics = self.printer = False
        self.left, self.right = 0, 79
        self.extra = 0
        self.last = 0
        self.x = self.y = 0
        self.scroll = 0
        self.curs = 0
        self.srow = 0
        self.rep = (0xFF, 0xFF)
        self.rows = list(range(25))
        self.latch = [0xFF, 0xFF]

    def setcurs(self):
        self.curs = (self.rows[self.y] * 256 + self.x) & 0xFFFF

    def cell(self):
        return (self.rows[self.y] & 0x1F) * 256 + self.x

    def report(self, pre=()):
        c = min(self.x, 80)
        dx, dy = c != self.rep[0], self.y != self.rep[1]
        if dx and dy:
            out = [0x180 | c, 0x1E0 + self.y]
        elif dy:
            out = [0x1E0 + self.y]
        else:
            out = [0x100 | c]
        self.rep = (c, self.y)
        self.replies.extend(list(pre) + out)

    def clear_row(self, r):
        base = (self.rows[r] & 0x1F) * 256 + self.scroll
        for i in range(80):
            self.vram[(base + i) % 8192] = 0x9B

    def scroll_up(self):
        self.rows[0:24] = self.rows[1:24] + [self.rows[0]]
        self.clear_row(23)
        if self.y:
            self.y -= 1

    def advance(self, extend):
        if self.x != self.right:
            self.x = (self.x + 1) & 0xFF
            return
        self.x = self.left
        if self.y == 24:
            return
        if self.y == 23:
            self.scroll_up()
            self.y += 1
            return
        self.y += 1
        if extend:
            if self.y != 23:
                taken = self.rows[23]
                self.rows[self.y + 1:24] = self.rows[self.y:23]
                self.rows[self.y] = taken
            self.clear_row(self.y)

    def at(self, r, col):
        return (self.rows[r] & 0x1F) * 256 + (col & 0xFF)

    def open_row(self, r):
        if r < 23:
            self.rows[r:24] = [self.rows[23]] + self.rows[r:23]
        self.clear_row(r)

    def backspace(self):
        if self.x != self.left:
            self.x = (self.x - 1) & 0xFF
            self.vram[self.at(self.y, self.x)] = 0x20
        elif self.y and self.vram[self.at(self.y - 1, self.right)] != 0x9B:
            self.y -= 1
            self.x = self.right
            self.vram[self.at(self.y, self.x)] = 0x20

    def tab(self):
        while True:
            if self.vram[self.cell()] == 0x9B:
                self.vram[self.cell()] = 0x20
            if self.x == self.right:
                self.advance(True)
                return
            self.x = (self.x + 1) & 0xFF
            if self.vram[0x1900 + self.x]:
                return

    def line_end(self, first, last):
        for r in range(first, last + 1):
            if self.vram[self.at(r, self.right)] == 0x9B:
                return r
        return 23

    def delete_line(self):
        if self.y == 24:
            return
        e = self.line_end(self.y, 23)
        n = e - self.y + 1
        self.rows[self.y:24] = self.rows[e + 1:24] + self.rows[self.y:e + 1]
        for r in range(24 - n, 24):
            self.clear_row(r)

    def delete_char(self):
        if self.y == 24 or self.left >= self.right:
            return
        e = self.line_end(self.y, 22)
        carry = 0x9B
        for r in range(e, self.y, -1):
            row = [self.vram[self.at(r, i)] for i in range(self.left, self.right + 1)]
            for i, v in enumerate(row[1:] + [carry]):
                self.vram[self.at(r, self.left + i)] = v
            carry = row[0]
        row = [self.vram[self.at(self.y, i)] for i in range(self.x, self.right + 1)]
        for i, v in enumerate(row[1:]):
            self.vram[self.at(self.y, self.x + i)] = v
        self.vram[self.at(self.y, self.right)] = carry

    def insert_char(self):
        if self.y == 24 or self.left >= self.right or self.x > self.right:
            return
        ins, r, col = 0x20, self.y, self.x
        while True:
            cells = [self.at(r, i) for i in range(col, self.right + 1)]
            vals = [self.vram[a] for a in cells]
            pushed = vals[-1]
            for a, v in zip(cells, [ins] + vals[:-1]):
                self.vram[a] = v
            col = self.left
            if pushed != 0x9B:
                if r == 23:
                    return
                ins, r = pushed, r + 1
                continue
            if self.vram[self.at(r, self.right)] == 0x9B:
                return
            if r == 23:
                self.scroll_up()
                return
            r += 1
            self.open_row(r)
            ins = 0x9B

    def text(self, c):
        literal = False
        if self.escape:
            self.escape = False
            literal = True
        elif self.list or (self.y == 24 and c != 0x7D):
            literal = True
        if not literal:
            if c == 0x1B:
                self.escape = True
                return
            if c == 0x1C:
                self.y = 23 if self.y == 0 else self.y - 1
            elif c == 0x1D:
                self.y = 0 if self.y >= 23 else self.y + 1
            elif c == 0x1E:
                self.x = self.right if self.x == self.left else self.x - 1
            elif c == 0x1F:
                if self.vram[self.cell()] == 0x9B:
                    self.vram[self.cell()] = 0x20
                self.x = self.left if self.x == self.right else self.x + 1
            elif c == 0x7D:
                self.x, self.y = self.left, 0
                for r in range(24):
                    self.clear_row(r)
            elif c == 0x7E:
                self.backspace()
            elif c == 0x7F:
                self.tab()
            elif c == 0x9C:
                self.delete_line()
            elif c == 0x9D:
                if self.y != 24:
                    self.open_row(self.y)
                    self.x = self.left
            elif c == 0xFE:
                self.delete_char()
                return
            elif c == 0xFF:
                self.insert_char()
                return
            elif c == 0x9E:
                self.vram[0x1900 + self.x] = 0
                return
            elif c == 0x9F:
                self.vram[0x1900 + self.x] = 1
                return
            elif c == 0xFD:
                return
            if c in (0x1C, 0x1D, 0x1E, 0x1F, 0x7D, 0x7E, 0x7F, 0x9C, 0x9D):
                self.setcurs()
                return
        if c == 0x9B:
            self.x = self.left
            if self.y != 24:
                if self.y == 23:
                    self.scroll_up()
                self.y += 1
            self.setcurs()
            return
        a = self.cell()
        ext = self.vram[a] == 0x9B
        self.vram[a] = c
        self.advance(ext)
        self.setcurs()

    def char(self, c):
        if self.printer:
            return
        self.last = c
        if self.graphics:
            self.vram[self.curs & 0x1FFF] = rev(c)
            self.curs = (self.curs + 1) & 0xFFFF
        else:
            self.text(c)
        if not self.burst:
            self.report()

    def addr(self):
        return self.last * 256 + self.extra

    def command(self, c):
        if c <= 0x4F:
            self.x = c
            self.rep = (c, self.rep[1])
            self.setcurs()
        elif c <= 0x5F:
            self.x = (c & 15) * 16 + (self.x & 15)
            self.rep = (self.x, self.rep[1])
            self.setcurs()
        elif c <= 0x6F:
            self.left = c & 15
        elif c <= 0x7F:
            self.left = (c & 15) * 16 + (self.left & 15)
        elif c <= 0x98:
            self.y = c - 0x80
            self.rep = (self.rep[0], self.y)
            self.setcurs()
        elif c == 0x99:
            self.graphics = True
            self.curs = 0x4000
        elif c == 0x9A:
            pass
        elif 0xA0 <= c <= 0xAF:
            self.right = 0x40 + (c & 15)
        elif 0xB0 <= c <= 0xBF:
            self.right = (c & 15) * 16 + (self.right & 15)
        elif c == 0xC0:
            ch = self.vram[self.cell()]
            if self.x == self.right:
                self.x = self.left
                if self.y < 23:
                    self.y += 1
                elif self.y == 23:
                    self.y = 0
            else:
                self.x += 1
            self.setcurs()
            self.report([ch])
        elif c == 0xC1:
            self.replies.append(self.x)
        elif c == 0xC2:
            self.soft_reset()
            self.replies.append(1)
        elif c == 0xC3:
            self.replies.append(1)
        elif c in (0xC4, 0xC5, 0xC6):
            v = {0xC4: rev(self.last), 0xC5: 0x20, 0xC6: 0x9B}[c]
            self.vram = bytearray([v]) * 8192
            self.replies.append(1)
        elif c == 0xC7:
            self.replies.append(self.vram[self.curs & 0x1FFF])
        elif c == 0xCB:
            self.replies.append(3 if self.graphics else 0)
        elif c == 0xD0:
            self.list = False
        elif c == 0xD1:
            self.list = True
        elif c == 0xD2:
            self.burst = self.printer = False
        elif c == 0xD3:
            self.burst, self.printer = True, False
        elif c in (0xD4, 0xD5, 0xD6):
            n = c - 0xD4
            self.rows = [(r & 0x9F) + n * 32 for r in self.rows]
            self.srow = (((self.srow >> 8) & 0x9F) + n * 32) * 256
        elif c == 0xDB:
            while self.y > 0 and self.vram[(self.rows[self.y - 1] & 0x1F) * 256 + self.right] != 0x9B:
                self.y -= 1
        elif c == 0xDC:
            self.scroll = self.x
        elif c == 0xDD:
            self.printer = self.burst = True
        elif c in (0xE1, 0xE4, 0xE6, 0xEE, 0xF0, 0xF2, 0xF9):
            self.extra = self.last
        elif c == 0xE2:
            self.curs = self.addr()
        elif c == 0xE3:
            self.vram[self.curs & 0x1FFF] = self.last
        elif c == 0xE5:
            r = self.extra & 0x3F
            if 0x20 <= r <= 0x38:
                self.rows[r - 0x20] = self.last
            self.extra = self.last
        elif c == 0xF3:
            self.srow = self.addr()
        # the rest touch only display registers that this model leaves out

    def word(self, w):
        if w & 0x100:
            self.command(w & 0xFF)
        else:
            self.char(w)


def main():
    for line in open(sys.argv[1]):
        words = [int(t, 16) for t in line.split()]
        if not words:
            continue
        x = Xep()
        for w in words:
            x.word(w)
        print('R ' + ' '.join('%03x' % r for r in x.replies))
        print('S %d %d %d %d %s' % (x.x, x.y, x.left, x.right, bytes(x.rows).hex()))
        print('V ' + x.vram.hex())


main()

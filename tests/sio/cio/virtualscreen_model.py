#!/usr/bin/env python3
"""An independent model of the virtual text screen's editing rules.

Reads lines "width height hex-bytes" from standard input: a screen of that size just opened
(margins 2 and width - 1, tab stops every eight columns from 7, OS tab bytes $01 $01 $01),
then every byte printed through the editor. Prints one line per input line: the cursor column
and row, the logical-line map (1 = the row starts a logical line) and the screen bytes in hex.
"""
import sys


class Screen:
    def __init__(self, width, height):
        self.w, self.h = width, height
        self.left, self.right = 2, width - 1
        self.rows = [bytearray(b' ' * width) for _ in range(height)]
        self.starts = [True] * height
        self.tabs = set(range(7, 256, 8))
        self.x, self.y = self.left, 0
        self.esc = False

    # -- rows ---------------------------------------------------------------------------------
    def begin(self, r):
        while r > 0 and not self.starts[r]:
            r -= 1
        return r

    def end(self, r):
        r += 1
        while r < self.h and not self.starts[r]:
            r += 1
        return r

    def blank(self):
        return bytearray(b' ' * self.w)

    def empty(self, r):
        return all(c == 0x20 for c in self.rows[r][self.left:self.right + 1])

    def insert_row(self, r):
        self.rows.insert(r, self.blank())
        self.starts.insert(r, self.starts[r])
        del self.rows[self.h:]
        del self.starts[self.h:]

    def remove_row(self, r):
        del self.rows[r]
        del self.starts[r]
        self.rows.append(self.blank())
        self.starts.append(True)

    def scroll(self):
        n = min(self.end(0), self.h)
        self.rows = self.rows[n:] + [self.blank() for _ in range(n)]
        self.starts = self.starts[n:] + [True] * n
        self.y = self.h - n

    # -- output -------------------------------------------------------------------------------
    def raw(self, c):
        self.rows[self.y][self.x] = c
        self.x += 1
        if self.x > self.right:
            self.x = self.left
            self.y += 1
            if self.y >= self.h:
                self.scroll()
            elif self.starts[self.y]:
                self.insert_row(self.y)
            self.starts[self.y] = False

    def put(self, c):
        # The OS's three tab bytes cover logical columns 0-23 at every call.
        self.tabs = {t for t in self.tabs if t >= 24} | {7, 15, 23}
        if c == 0x9B:
            self.x = self.left
            self.y += 1
            if self.y >= self.h:
                self.scroll()
            self.starts[self.y] = True
            return
        if self.esc:
            self.esc = False
            self.raw(c)
            return
        if c == 0x1B:
            self.esc = True
        elif c == 0x1C:
            self.y = self.y - 1 if self.y else self.h - 1
        elif c == 0x1D:
            self.y = self.y + 1 if self.y + 1 < self.h else 0
        elif c == 0x1E:
            self.x = self.x - 1 if self.x > self.left else self.right
        elif c == 0x1F:
            self.x = self.x + 1 if self.x < self.right else self.left
        elif c == 0x7D:
            self.rows = [self.blank() for _ in range(self.h)]
            self.starts = [True] * self.h
            self.tabs = set(range(7, 256, 8))
            self.x, self.y = self.left, 0
        elif c == 0x7E:
            self.backspace()
        elif c == 0x7F:
            self.tab()
        elif c == 0x9C:
            top = self.begin(self.y)
            n = self.end(top) - top
            for _ in range(n):
                self.remove_row(top)
            self.y, self.x = top, self.left
        elif c == 0x9D:
            keep = self.starts[self.y]
            self.rows.insert(self.y, self.blank())
            self.starts.insert(self.y, keep)
            del self.rows[self.h:]
            del self.starts[self.h:]
            if self.y + 1 < self.h:
                self.starts[self.y + 1] = True
            self.x = self.left
        elif c in (0x9E, 0x9F):
            col = self.x + self.w * (self.y - self.begin(self.y))
            if col <= 255:
                (self.tabs.add if c == 0x9F else self.tabs.discard)(col)
        elif c == 0xFD:
            pass
        elif c == 0xFE:
            self.delete_char()
        elif c == 0xFF:
            self.insert_char()
        else:
            self.raw(c)

    def backspace(self):
        if self.x > self.left:
            self.x -= 1
            self.rows[self.y][self.x] = 0x20
            return
        if self.y == 0 or self.starts[self.y]:
            return
        self.x = self.right
        last = self.y + 1 >= self.h or self.starts[self.y + 1]
        if last and self.empty(self.y):
            self.remove_row(self.y)
        self.y -= 1
        self.rows[self.y][self.right] = 0x20

    def tab(self):
        extra = self.w * (self.y - self.begin(self.y))
        while True:
            if self.x < self.right:
                self.x += 1
            else:
                self.x = self.left
                if self.y == self.h - 1:
                    self.scroll()
                    return
                self.y += 1
                if self.starts[self.y]:
                    return
                extra += self.w
            if self.x + extra <= 255 and (self.x + extra) in self.tabs:
                return

    def delete_char(self):
        # The logical line as one run of cells from the cursor, shifted left by one.
        stop = self.end(self.y)
        cells = [(self.y, x) for x in range(self.x, self.right + 1)]
        for r in range(self.y + 1, stop):
            cells += [(r, x) for x in range(self.left, self.right + 1)]
        values = [self.rows[r][x] for r, x in cells][1:] + [0x20]
        for (r, x), v in zip(cells, values):
            self.rows[r][x] = v
        if not self.starts[self.y] and self.empty(self.y):
            self.remove_row(self.y)

    def insert_char(self):
        stop = self.end(self.y)
        cells = [(self.y, x) for x in range(self.x, self.right + 1)]
        for r in range(self.y + 1, stop):
            cells += [(r, x) for x in range(self.left, self.right + 1)]
        values = [self.rows[r][x] for r, x in cells]
        out = values[-1] if values else 0x20
        values = [0x20] + values[:-1]
        for (r, x), v in zip(cells, values):
            self.rows[r][x] = v
        if stop < self.h and out != 0x20:
            self.insert_row(stop)
            self.starts[stop] = False
            self.rows[stop][self.left] = out


def main():
    for line in sys.stdin:
        parts = line.split()
        if len(parts) < 2:
            continue
        s = Screen(int(parts[0]), int(parts[1]))
        for c in bytes.fromhex(parts[2] if len(parts) > 2 else ''):
            s.put(c)
        print(s.x, s.y, ''.join('1' if b else '0' for b in s.starts), b''.join(s.rows).hex())


main()

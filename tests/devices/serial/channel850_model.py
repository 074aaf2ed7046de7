#!/usr/bin/python3
# A model of one 850 serial port, written from the module's rules rather than from the code:
# the rate setting, output parity, send translation with the line feed after CR, and receive
# translation. One case per line on standard input:
#
#   rate xlat replacement baudex | bytes to send | bytes received
#
# (hex bytes, the three groups split by "|"). For each case one line goes out:
#
#   baud period wordsize | bytes the peripheral saw, "R" after each refused call | bytes read
#
# Sending works as the host's R: does: each byte is offered until the port takes it; when the
# 32-byte queue refuses one, the peripheral takes everything queued before the retry.
import sys

CLOCK = 1789772.5
RATES = [300, 45.5, 50, 56.875, 75, 110, 134.5, 150, 300, 600, 1200, 1800, 2400, 4800, 9600, 19200]
# What the peripheral is told of the three fractional rates.
TOLD = {45.5: 45, 56.875: 57, 134.5: 135}


def period(rate):
    return int(CLOCK * 10 / rate + 0.5)


def rate_setting(config, baudex):
    rate = RATES[config & 15]
    baud, per = TOLD.get(rate, rate), period(rate)
    if baudex:
        if config & 0x40:
            baud, per = 230400, 78
        elif config & 15 == 1:
            baud, per = 57600, 311
        elif config & 15 == 3:
            baud, per = 115200, 155
    return baud, per, 8 - ((config >> 4) & 3)


def with_parity(c, mode):
    if mode == 1:
        return odd(c)
    if mode == 2:
        return even(c)
    if mode == 3:
        return c | 0x80
    return c


def even(c):
    # Flip the top bit so that the whole byte has an even number of ones.
    return c ^ 0x80 if bin(c).count("1") & 1 else c


def odd(c):
    return c if bin(c).count("1") & 1 else c ^ 0x80


class Port:
    def __init__(self, xlat):
        self.translate = not (xlat & 0x20)
        self.heavy = bool(xlat & 0x10)
        self.append_lf = self.translate and bool(xlat & 0x40)
        self.parity = xlat & 3
        self.mask = 0x7F if xlat & 0x0C else 0xFF
        self.queue = []
        self.lf_owed = False

    def lf(self):
        return 0x8A if self.parity in (1, 3) else 0x0A

    def put(self, c):
        if self.lf_owed:
            if len(self.queue) == 32:
                return False
            self.queue.append(self.lf())
            self.lf_owed = False
            return True
        if self.translate:
            if c == 0x9B:
                c = 0x0D
            if self.heavy:
                if c != 0x0D and (c < 0x20 or c > 0x7C):
                    return True
            else:
                c &= 0x7F
        if len(self.queue) == 32:
            return False
        self.queue.append(with_parity(c, self.parity))
        if c == 0x0D and self.append_lf:
            if len(self.queue) == 32:
                self.lf_owed = True
                return False
            self.queue.append(self.lf())
        return True

    def get(self, c, replacement):
        c &= self.mask
        if self.translate:
            c &= 0x7F
            if c == 0x0D:
                return 0x9B
            if self.heavy and (c < 0x20 or c > 0x7C):
                return replacement
        return c


def hexes(s):
    return [int(x, 16) for x in s.split()]


def main():
    for line in sys.stdin:
        head, send, recv = line.split("|")
        rate, xlat, replacement, baudex = hexes(head)
        baud, per, size = rate_setting(rate, baudex)
        port = Port(xlat)
        wire = []
        for c in hexes(send):
            while not port.put(c):
                wire.extend("%02X" % b for b in port.queue)
                wire.append("R")
                port.queue = []
        wire.extend("%02X" % b for b in port.queue)
        got = ["%02X" % port.get(c, replacement) for c in hexes(recv)]
        print("%d %d %d | %s | %s" % (baud, per, size, " ".join(wire), " ".join(got)))


main()

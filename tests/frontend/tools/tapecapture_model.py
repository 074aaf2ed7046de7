#!/usr/bin/python3
"""A model of the tape editor's SIO capture, written from the cassette record format.

Reads lines from stdin: "byte START END VALUE FRAMING HALFBIT" for one byte the deck's decoder
delivered, and "dump" to print the capture so far:

    range START END
    block START END VALIDATED_END BAUD FIRST COUNT CHECKSUM_POS VALID SUSPICIOUS_BIT VALUE
    rec START O0 .. O9 DATA FLAGS        (every record, in order, after the blocks)
"""
import struct
import sys

GAP = 1599
CONTROL = (0xFA, 0xFC, 0xFE)


def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


def add(s, v):
    s += v
    return (s & 0xFF) + (s >> 8)


class Capture:
    def __init__(self):
        self.blocks = []
        self.recs = []
        self.start = 0
        self.end = 0
        self.sum = 0
        self.index = None
        self.framing = 0

    def suspicious(self, block, missing, count, checksum):
        total = 0x55 * missing + sum(self.recs[block['first'] + i]['data'] for i in range(count))
        folded = (total - 1) % 255 + 1 if total else 255
        for k in range(8):
            bit = 1 << k
            if (folded - checksum - bit) % 255 == 0:
                value = 1
            elif (checksum - folded - bit) % 255 == 0:
                value = 0
            else:
                continue
            block['susp'] = k + 1
            block['suspval'] = value
            block['cs'] = count
            return

    def byte(self, start, end, value, framing, half):
        if half == 0:
            return
        if not self.blocks or (self.start != self.end and start < self.end):
            self.blocks = []
            self.recs = []
            self.start = self.end = start
        if not self.blocks or start - self.end >= GAP:
            self.blocks.append(dict(start=start, end=start, vend=start, baud=f32(31960.223 / (half * 2 / 56)),
                                    first=len(self.recs), count=0, cs=0, valid=0, susp=0, suspval=0))
            self.recs.append(dict(start=start, offs=[0] * 10, data=0, flags=0))
            self.sum = 0
            self.index = None
            self.framing = 0
        b = self.blocks[-1]
        if framing:
            self.framing += 1
        d = b['count']
        data = [self.recs[b['first'] + i]['data'] for i in range(d)]
        if d == 2:
            if data[0] in CONTROL:
                self.index = 129
                self.sum = add(self.sum, 0xAA)
            elif data[1] in CONTROL:
                self.index = 130
                self.sum = add(self.sum, 0x55)
            else:
                self.index = 131
        elif self.index is not None and d >= self.index and value == self.sum:
            if not b['valid']:
                b['cs'] = d
                if not self.framing:
                    b['valid'] = 1
                    b['vend'] = b['end']
            elif not self.framing:
                b['cs'] = d
        if d != 2 and d == self.index and not b['valid']:
            self.suspicious(b, 131 - d, d, value)
        self.sum = add(self.sum, value)
        b['count'] = d + 1
        b['end'] = end
        r = self.recs[-1]
        r['data'] = value
        r['flags'] |= 1 if framing else 0
        r['start'] = max(r['start'], start)
        # Bit centres: the exact times in cycles, taken to whole samples one step at a time.
        t = half + 28
        offs = [t // 56]
        t += 2 * half
        offs.append(t // 56)
        for _ in range(8):
            t += 2 * half
            offs.append(t // 56)
        r['offs'] = offs
        self.recs.append(dict(start=end, offs=[0] * 10, data=0, flags=0))
        self.end = end

    def dump(self):
        print('range %d %d' % (self.start, self.end))
        for b in self.blocks:
            print('block %d %d %d %.3f %d %d %d %d %d %d' % (b['start'], b['end'], b['vend'], b['baud'], b['first'],
                                                              b['count'], b['cs'], b['valid'], b['susp'], b['suspval']))
        for r in self.recs:
            print('rec %d %s %d %d' % (r['start'], ' '.join(str(o) for o in r['offs']), r['data'], r['flags']))


def main():
    c = Capture()
    for line in sys.stdin:
        w = line.split()
        if not w:
            continue
        if w[0] == 'byte':
            c.byte(*(int(x) for x in w[1:]))
        elif w[0] == 'dump':
            c.dump()
    return 0


if __name__ == '__main__':
    sys.exit(main())

#!/usr/bin/python3
"""Independent model of the saved CPU trace's column predictors and sparse block codec.

Usage: savedtrace_model.py JOB OUT

JOB is a text file of lines:
    width W                      row width in bytes
    rows FILE                    the group's raw rows (count = file size / W)
    predictor NAME k=v ...       one predictor, in decoding order (repeatable)
    encode                       run the predictors (reverse order) and the sparse codec
    decode FILE                  decode a sparse block and run the predictors in order

After 'encode' OUT holds the predicted rows followed by the sparse block; the two lengths are
printed on stdout as "rows N" and "block N". After 'decode' OUT holds the rows.
"""
import sys


def fold(r, n):
    mask = (1 << n) - 1
    r &= mask
    if r >> (n - 1):
        r ^= (1 << (n - 1)) - 1
    return ((r << 1) | (r >> (n - 1))) & mask


def unfold(y, n):
    mask = (1 << n) - 1
    y = ((y >> 1) | (y << (n - 1))) & mask
    if y >> (n - 1):
        y ^= (1 << (n - 1)) - 1
    return y


def get(row, off, n):
    return int.from_bytes(row[off:off + n], 'little')


def put(row, off, n, v):
    row[off:off + n] = (v & ((1 << (8 * n)) - 1)).to_bytes(n, 'little')


class Predictor:
    def __init__(self, name, p):
        self.name = name
        self.p = p
        self.reset()

    def reset(self):
        self.prev = 0
        self.prevb = [0] * 32
        self.table = {}
        self.key = 0
        self.flags = 0

    def run(self, rows, enc):
        n = self.name
        p = self.p
        for row in rows:
            if n == 'XOR':
                for i in range(p['size']):
                    o = p['offset'] + i
                    if enc:
                        v = row[o]
                        row[o] = v ^ self.prevb[i]
                    else:
                        v = row[o] ^ self.prevb[i]
                        row[o] = v
                    self.prevb[i] = v
            elif n == 'VertDelta8':
                for i in range(p['count']):
                    o = p['offset'] + i
                    if enc:
                        v = row[o]
                        row[o] = (v - self.prevb[i]) & 255
                    else:
                        v = (row[o] + self.prevb[i]) & 255
                        row[o] = v
                    self.prevb[i] = v
            elif n == 'EA':
                o = p['offset']
                if enc:
                    v = get(row, o, 4)
                    e = v ^ self.prev
                    if v >= 0xff000000:
                        e &= 0xff000000
                    put(row, o, 4, e)
                    self.prev ^= e
                else:
                    self.prev ^= get(row, o, 4)
                    put(row, o, 4, self.prev if self.prev < 0xff000000 else 0xffffffff)
            elif n == 'PC':
                o = p['offset']
                t = self.table.get(self.prev, 0)
                if enc:
                    c = get(row, o, 2)
                    d = (c - self.prev - 1) & 0xffff
                    self.table[self.prev] = d
                    put(row, o, 2, fold(d - t, 16))
                else:
                    d = (unfold(get(row, o, 2), 16) + t) & 0xffff
                    self.table[self.prev] = d
                    c = (self.prev + d + 1) & 0xffff
                    put(row, o, 2, c)
                self.prev = c
            elif n == 'Insn':
                pc = get(row, p['pc_offset'], 2)
                fb, fs = p['flags_bit_offset'] // 8, p['flags_bit_offset'] % 8
                if enc:
                    m = 0
                    for i in range(p['insn_size']):
                        k = (pc + i) & 0xffff
                        o = p['insn_offset'] + i
                        v, t = row[o], self.table.get(k, 0)
                        if v == t:
                            row[o] = 0
                            if v == 0 and (self.flags >> i) & 1:
                                m |= 1 << i
                        elif v:
                            self.table[k] = v
                            row[o] = v ^ t
                        else:
                            m |= 1 << i
                    self.flags = m
                    row[fb] |= (m << fs) & 255
                else:
                    f = row[fb] >> fs
                    for i in range(p['insn_size']):
                        if not (f >> i) & 1:
                            k = (pc + i) & 0xffff
                            o = p['insn_offset'] + i
                            d = self.table.get(k, 0) ^ row[o]
                            self.table[k] = d
                            row[o] = d
            elif n in ('HorizDelta16', 'HorizDelta32'):
                w = 2 if n.endswith('16') else 4
                s = 1 if enc else -1
                put(row, p['offset'], w, get(row, p['offset'], w) - s * get(row, p['pred_offset'], w))
            elif n in ('VertDelta16', 'VertDelta32'):
                w = 2 if n.endswith('16') else 4
                o, b = p['offset'], p['bias']
                if enc:
                    v = get(row, o, w)
                    put(row, o, w, v - self.prev - b)
                    self.prev = v
                else:
                    self.prev = (self.prev + get(row, o, w) + b) & ((1 << (8 * w)) - 1)
                    put(row, o, w, self.prev)
            elif n in ('Delta16TablePrev8', 'Delta32TablePrev8'):
                w = 2 if '16' in n else 4
                o = p['offset']
                t = self.table.get(self.key, 0)
                if enc:
                    v = get(row, o, w)
                    put(row, o, w, v - t)
                else:
                    v = (get(row, o, w) + t) & ((1 << (8 * w)) - 1)
                    put(row, o, w, v)
                self.table[self.key] = v
                self.key = row[p['op_offset']]
            elif n == 'Xor32Table8':
                o = p['offset']
                k = row[p['pred_offset']]
                v = get(row, o, 4)
                t = self.table.get(k, 0)
                put(row, o, 4, v ^ t)
                self.table[k] = v if enc else v ^ t
            elif n == 'Xor32TablePrev16':
                o = p['offset']
                t = self.table.get(self.key, 0)
                v = get(row, o, 4)
                put(row, o, 4, v ^ t)
                self.table[self.key] = v if enc else v ^ t
                self.key = get(row, p['pc_offset'], 2)
            elif n in ('SignMag16', 'SignMag32'):
                w = 2 if n.endswith('16') else 4
                for i in range(p.get('values', 1)):
                    o = p['offset'] + w * i
                    v = get(row, o, w)
                    put(row, o, w, fold(v, 8 * w) if enc else unfold(v, 8 * w))
            else:
                raise SystemExit('unknown predictor ' + n)


def sparse_encode(rows, w):
    out = bytearray()
    for row in rows:
        mask = 0
        data = bytearray()
        for k in range(w):
            if row[k]:
                mask |= 1 << k
                data.append(row[k])
        out += mask.to_bytes((w + 7) // 8, 'little')
        out += data
    return out


def sparse_decode(block, w, count):
    mb = (w + 7) // 8
    pos = 0
    rows = []
    for _ in range(count):
        if pos >= len(block):
            raise ValueError('row past the end')
        mask = int.from_bytes(block[pos:pos + mb], 'little')
        pos += mb
        if mask >> w:
            raise ValueError('mask bit past the row')
        row = bytearray(w)
        for k in range(w):
            if (mask >> k) & 1:
                if pos >= len(block):
                    raise ValueError('short')
                row[k] = block[pos]
                pos += 1
        rows.append(row)
    if pos != len(block):
        raise ValueError('bytes left over')
    return rows


def main():
    job, outpath = sys.argv[1], sys.argv[2]
    width = 0
    rows = []
    preds = []
    for line in open(job):
        f = line.split()
        if not f:
            continue
        if f[0] == 'width':
            width = int(f[1])
        elif f[0] == 'rows':
            data = open(f[1], 'rb').read()
            rows = [bytearray(data[i:i + width]) for i in range(0, len(data), width)]
        elif f[0] == 'predictor':
            preds.append(Predictor(f[1], {k: int(v, 0) for k, v in (a.split('=') for a in f[2:])}))
        elif f[0] == 'encode':
            for pr in reversed(preds):
                pr.reset()
                pr.run(rows, True)
            block = sparse_encode(rows, width)
            with open(outpath, 'wb') as o:
                for row in rows:
                    o.write(row)
                o.write(block)
            print('rows', len(rows) * width)
            print('block', len(block))
        elif f[0] == 'decode':
            block = open(f[1], 'rb').read()
            rows = sparse_decode(block, width, int(f[2]))
            for pr in preds:
                pr.reset()
                pr.run(rows, False)
            with open(outpath, 'wb') as o:
                for row in rows:
                    o.write(row)


if __name__ == '__main__':
    main()

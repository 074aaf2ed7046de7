"""An independent model of the Atari DOS 2 family and SpartaDOS volume layouts, written from
the public descriptions (Inside Atari DOS and the DOS 2.0S/2.5 manuals, the MyDOS 4.5
documentation, the SpartaDOS X disk-format description), for the file-system tests.

DOS 2 family: VTOC in sector 360 (byte 0 code, 1-2 total, 3-4 free, bitmap from byte 10, MSB
first, 1 = free); MyDOS continues a longer VTOC into sectors 359, 358, ...; DOS 2.5 keeps the
bitmap of sectors 720-1023 in sector 1024 (bytes 84-121, free count in 122-123). Directory:
sectors 361-368, eight 16-byte entries each (flags, count, first sector, 8+3 name). Data
sectors end in three bytes: file number << 2 | link bits 9-8 (MyDOS 16-bit links: the whole
byte is bits 15-8), link bits 7-0, byte count.

SpartaDOS: header in sector 1 (root map at 9, total 11, free 13, bitmap count 15, first bitmap
sector 16, sector size 33); sector maps (next, previous, then data sector numbers); directories
are files of 23-byte entries (flags, map, 24-bit length, 8+3 name, date, time), entry 0 the
header.

Usage:
  dosfs_model.py read IMAGE    lists the files: "F path size sha256 [yyyy-mm-dd hh:mm:ss]"
                               and "D path", after a first line "FS name"
  dosfs_model.py make DIR      writes the fixture images and prints "name file-lines" manifests
                               through 'read' of each
  dosfs_model.py zip OUT MEMBER FILE
"""
import hashlib
import os
import struct
import sys
import zipfile


# ---------------------------------------------------------------- images

def read_atr(path):
    data = open(path, 'rb').read()
    if data[:2] != b'\x96\x02':
        raise SystemExit('not an ATR image')
    size = struct.unpack('<H', data[4:6])[0]
    body = data[16:]
    sectors = []
    pos = 0
    while pos < len(body):
        n = 128 if (size == 256 and len(sectors) < 3) else size
        sectors.append(bytearray(body[pos:pos + n]))
        pos += n
    return size, sectors


def write_atr(path, size, sectors):
    body = b''.join(bytes(s) for s in sectors)
    paragraphs = len(body) // 16
    header = struct.pack('<BBHHB9x', 0x96, 0x02, paragraphs & 0xFFFF, size, paragraphs >> 16)
    with open(path, 'wb') as f:
        f.write(header + body)


def blank(size, count):
    return [bytearray(128 if (size == 256 and i < 3) else size) for i in range(count)]


# ---------------------------------------------------------------- DOS 2 family

class Dos2:
    def __init__(self, size, sectors):
        self.size = size
        self.sec = sectors
        self.count = len(sectors)
        v = sectors[359]
        self.code = v[0]
        self.dos25 = self.count == 1040 and size == 128 and self.code == 2
        self.dos1 = self.code == 1
        total = v[1] | v[2] << 8
        self.mydos = (not self.dos25 and not self.dos1 and
                      (self.code >= 3 or self.count >= 721 or (self.count == 720 and total == 708)))

    def visible(self, flags):
        if flags == 0:
            return False
        if self.mydos and flags & 0x10:
            return True
        if flags & 0x80:
            return False
        return (flags & 0x41) == 0x40 or (self.dos25 and (flags & 0x43) == 0x03)

    def entries(self, start):
        for k in range(8):
            s = self.sec[start - 1 + k]
            for j in range(8):
                e = s[j * 16:j * 16 + 16]
                if e[0] == 0:
                    return
                yield k * 8 + j, e

    def read_file(self, index, e):
        flags = e[0]
        links16 = self.mydos and flags & 0x04
        sector = e[3] | e[4] << 8
        out = bytearray()
        seen = set()
        S = self.size
        while sector:
            if sector in seen or sector > self.count:
                raise SystemExit('broken chain')
            seen.add(sector)
            d = self.sec[sector - 1]
            if not flags & 0x02:
                last = d[S - 1] & 0x80
                n = d[S - 1] & 0x7F if last else S - 3
                out += d[:n]
                if last:
                    break
            else:
                n = d[S - 1] & 0x7F if S == 128 else d[S - 1]
                out += d[:n]
            hi = d[S - 3]
            if not links16:
                if hi >> 2 != index:
                    raise SystemExit('file number mismatch')
                hi &= 3
            sector = hi << 8 | d[S - 2]
        return bytes(out)

    def walk(self, start=361, prefix=''):
        for index, e in self.entries(start):
            if not self.visible(e[0]):
                continue
            name = e[5:13].decode('latin-1').rstrip()
            ext = e[13:16].decode('latin-1').rstrip()
            full = prefix + name + ('.' + ext if ext else '')
            if self.mydos and e[0] & 0x10:
                yield 'D', full, None
                yield from self.walk(e[3] | e[4] << 8, full + '/')
            else:
                yield 'F', full, self.read_file(index, e)

    def name(self):
        if self.mydos:
            return 'MyDOS'
        if self.dos25:
            return 'Atari DOS 2.5'
        if self.dos1:
            return 'Atari DOS 1.x'
        return 'Atari DOS 2.0D' if self.size == 256 else 'Atari DOS 2.0S'


class Dos2Writer:
    """Builds a DOS 2.0S (720 x 128), DOS 2.5 (1040 x 128) or MyDOS volume."""

    def __init__(self, size, count, kind):
        self.size, self.count, self.kind = size, count, kind
        self.sec = blank(size, count)
        large = kind == 'mydos' and count >= (944 if size == 128 else 1024)
        if large:
            # MyDOS: (code - 2) x 256 bytes of VTOC, enough for a bit per sector.
            self.vtoc_bytes = 256 * (((count + 8) // 8 + 10 + 255) // 256)
        else:
            self.vtoc_bytes = 256 if kind == 'dos25' else size
        self.vtoc = bytearray(self.vtoc_bytes)
        self.vtoc[0] = self.vtoc_bytes // 256 + 2 if large else 2
        last = {'dos2': 719, 'dos25': 1023, 'mydos': count}[kind]
        for s in range(0, last + 1):
            self.set_free(s, True)
        for s in list(range(0, 4)) + list(range(360, 369)):
            self.set_free(s, False)
        if kind == 'dos25':
            self.set_free(720, False)
        if kind == 'mydos':
            for k in range(self.vtoc_bytes // size):
                self.set_free(360 - k, False)
        self.total = 707 if kind == 'dos25' else self.free_count()
        self.dirs = {361: []}

    def set_free(self, s, free):
        i, bit = 10 + s // 8, 0x80 >> (s & 7)
        if free:
            self.vtoc[i] |= bit
        else:
            self.vtoc[i] &= ~bit & 0xFF

    def is_free(self, s):
        return bool(self.vtoc[10 + s // 8] & (0x80 >> (s & 7)))

    def free_count(self):
        top = {'dos2': 720, 'dos25': 1024, 'mydos': self.count + 1}[self.kind]
        return sum(1 for s in range(top) if self.is_free(s))

    def links16(self):
        return self.kind == 'mydos' and self.vtoc[0] > 2

    def take(self, n, highest):
        got = [s for s in range(1, highest + 1) if self.is_free(s)][:n]
        if len(got) < n:
            raise SystemExit('disk full')
        for s in got:
            self.set_free(s, False)
        return got

    def add_file(self, name, data, directory=361):
        S = self.size
        index = len(self.dirs[directory])
        per = S - 3
        n = max(1, (len(data) + per - 1) // per)
        highest = {'dos2': 719, 'dos25': 1023, 'mydos': self.count if self.links16() else min(self.count, 1023)}
        secs = self.take(n, highest[self.kind])
        for i, s in enumerate(secs):
            chunk = data[i * per:(i + 1) * per]
            nxt = secs[i + 1] if i + 1 < n else 0
            d = self.sec[s - 1]
            d[:len(chunk)] = chunk
            d[S - 3] = (nxt >> 8) if self.links16() else (index << 2 | nxt >> 8)
            d[S - 2] = nxt & 0xFF
            d[S - 1] = len(chunk)
        flags = 0x42
        if self.links16():
            flags = 0x46
        elif self.kind == 'dos25' and max(secs) >= 720:
            flags = 0x03
        self.dirs[directory].append([flags, n, secs[0], name])
        return index, secs

    def add_dir(self, name, directory=361):
        first = None
        for b in range(4, self.count - 8):
            if all(self.is_free(s) for s in range(b, b + 8)):
                first = b
                break
        for s in range(first, first + 8):
            self.set_free(s, False)
        self.dirs[directory].append([0x10, 8, first, name])
        self.dirs[first] = []
        return first

    def finish(self, path):
        S = self.size
        for start, ents in self.dirs.items():
            for i, (flags, n, first, name) in enumerate(ents):
                base, _, ext = name.partition('.')
                e = bytes([flags]) + struct.pack('<HH', n, first) + base.ljust(8).encode() + ext.ljust(3).encode()
                s = self.sec[start - 1 + i // 8]
                s[(i % 8) * 16:(i % 8) * 16 + 16] = e
        v = self.vtoc
        v[1:3] = struct.pack('<H', self.total)
        if self.kind == 'dos25':
            low = sum(bin(b).count('1') for b in v[10:100])
            v[3:5] = struct.pack('<H', low)
            self.sec[359][:100] = v[:100]
            second = bytearray(128)
            second[0:122] = v[16:138]
            second[122:124] = struct.pack('<H', sum(bin(b).count('1') for b in v[100:138]))
            self.sec[1023] = second
        else:
            v[3:5] = struct.pack('<H', self.free_count())
            for k in range(self.vtoc_bytes // S):
                self.sec[359 - k][:] = v[k * S:(k + 1) * S]
        write_atr(path, S, self.sec)


# ---------------------------------------------------------------- SpartaDOS

class Sdx:
    def __init__(self, size, sectors):
        self.size = size
        self.sec = sectors
        self.h = sectors[0]

    def sector(self, n):
        return self.sec[n - 1]

    def read_map(self, first, length):
        out = bytearray()
        m = first
        per = (self.size - 4) // 2
        while m and len(out) < length:
            ms = self.sector(m)
            for i in range(per):
                if len(out) >= length:
                    break
                d = ms[4 + 2 * i] | ms[5 + 2 * i] << 8
                out += self.sector(d) if d else bytes(self.size)
            m = ms[0] | ms[1] << 8
        return bytes(out[:length])

    def walk(self, dirmap=None, prefix=''):
        if dirmap is None:
            dirmap = self.h[9] | self.h[10] << 8
        head = self.read_map(dirmap, 23)
        length = head[3] | head[4] << 8 | head[5] << 16
        data = self.read_map(dirmap, length)
        for off in range(23, length, 23):
            e = data[off:off + 23]
            if e[0] == 0:
                break
            if not e[0] & 0x08:
                continue
            name = e[6:14].decode('latin-1').rstrip()
            ext = e[14:17].decode('latin-1').rstrip()
            full = prefix + name + ('.' + ext if ext else '')
            m = e[1] | e[2] << 8
            size = e[3] | e[4] << 8 | e[5] << 16
            date = None
            if any(e[17:23]):
                y = e[19] + 1900 + (100 if e[19] < 50 else 0)
                date = '%04d-%02d-%02d %02d:%02d:%02d' % (y, e[18], e[17], e[20], e[21], e[22])
            if e[0] & 0x20:
                yield 'D', full, None, date
                yield from self.walk(m, full + '/')
            else:
                yield 'F', full, self.read_map(m, size), date

    def name(self):
        return 'SpartaDOS 1.x' if self.h[32] < 0x20 else 'SpartaDOS X'


class SdxWriter:
    """A SpartaDOS X volume laid out by the published description."""

    def __init__(self, size, count):
        self.size, self.count = size, count
        self.sec = blank(size, count)
        self.per = (size - 4) // 2
        shift = {128: 10, 256: 11, 512: 12}[size]
        self.bitmap_count = (count >> shift) + 1
        self.bitmap_first = 4 if size < 512 else 2
        self.used = set(range(0, self.bitmap_first + self.bitmap_count))
        self.next_free = self.bitmap_first + self.bitmap_count

    def alloc(self):
        s = self.next_free
        self.next_free += 1
        self.used.add(s)
        return s

    def write_data(self, data):
        """Stores data behind a chain of maps; returns the first map sector."""
        S = self.size
        chunks = [data[i:i + S] for i in range(0, len(data), S)]
        maps = []
        first = self.alloc()
        maps.append(first)
        m, slot, prev = first, 0, 0
        ms = bytearray(S)
        for c in chunks:
            if slot == self.per:
                nxt = self.alloc()
                ms[0:2] = struct.pack('<H', nxt)
                ms[2:4] = struct.pack('<H', prev)
                self.sec[m - 1][:] = ms
                prev, m, slot, ms = m, nxt, 0, bytearray(S)
            d = self.alloc()
            self.sec[d - 1][:len(c)] = c
            ms[4 + 2 * slot:6 + 2 * slot] = struct.pack('<H', d)
            slot += 1
        ms[2:4] = struct.pack('<H', prev)
        self.sec[m - 1][:] = ms
        return first

    def entry(self, flags, first, length, name, date=(0, 0, 0, 0, 0, 0)):
        base, _, ext = name.partition('.')
        return (bytes([flags]) + struct.pack('<H', first) + struct.pack('<I', length)[:3] +
                base.ljust(8).encode() + ext.ljust(3).encode() + bytes(date))

    def build_dir(self, name, items, parent):
        """items: (name, bytes) for files, (name, list) for directories. Returns the map."""
        # The directory's own map is allocated first so that children can point back to it.
        first = self.alloc()
        body = []
        for iname, content, *date in items:
            d = tuple(date[0]) if date else (1, 2, 99, 3, 4, 5)
            if isinstance(content, list):
                m = self.build_dir(iname, content, first)
                length = 23 * (1 + len(content))
                body.append(self.entry(0x28, m, length, iname, d))
            else:
                m = self.write_data(content)
                body.append(self.entry(0x08, m, len(content), iname, d))
        length = 23 * (1 + len(body))
        data = self.entry(0x28, parent, length, name) + b''.join(body)
        S = self.size
        chunks = [data[i:i + S] for i in range(0, len(data), S)]
        ms = bytearray(S)
        for i, c in enumerate(chunks):
            d = self.alloc()
            self.sec[d - 1][:len(c)] = c
            ms[4 + 2 * i:6 + 2 * i] = struct.pack('<H', d)
        self.sec[first - 1][:] = ms
        return first

    def finish(self, path, items):
        root = self.build_dir('MAIN', items, 0)
        S = self.size
        h = bytearray(128)
        h[0:9] = bytes([0, 3 if S < 512 else 1, 0, 0x30, 0x40, 0x07, 0x4C, 0x80 if S < 512 else 0x40, 0x30])
        h[9:11] = struct.pack('<H', root)
        h[11:13] = struct.pack('<H', self.count)
        free = [s for s in range(1, self.count + 1) if s not in self.used]
        h[13:15] = struct.pack('<H', len(free))
        h[15] = self.bitmap_count
        h[16:18] = struct.pack('<H', self.bitmap_first)
        h[22:30] = b'MODEL   '
        h[31] = S & 0xFF if S < 512 else 1
        h[32] = 0x21
        h[33:35] = struct.pack('<H', S)
        h[35:37] = struct.pack('<H', self.per)
        self.sec[0][:128] = h
        bits_per = S * 8
        for s in free:
            b = self.sec[self.bitmap_first - 1 + s // bits_per]
            b[(s // 8) % S] |= 0x80 >> (s & 7)
        write_atr(path, S, self.sec)


# ---------------------------------------------------------------- commands

def read_image(path):
    size, sectors = read_atr(path)
    lines = []
    if sectors[0][7] in (0x80, 0x40):
        fs = Sdx(size, sectors)
        lines.append('FS ' + fs.name())
        for kind, name, data, date in fs.walk():
            if kind == 'D':
                lines.append('D ' + name)
            else:
                lines.append('F %s %d %s%s' % (name, len(data), hashlib.sha256(data).hexdigest(),
                                                ' ' + date if date else ''))
    else:
        fs = Dos2(size, sectors)
        lines.append('FS ' + fs.name())
        for kind, name, data in fs.walk():
            if kind == 'D':
                lines.append('D ' + name)
            else:
                lines.append('F %s %d %s' % (name, len(data), hashlib.sha256(data).hexdigest()))
    return lines


def pseudo(seed, n):
    out = bytearray(n)
    x = seed * 2654435761 & 0xFFFFFFFF
    for i in range(n):
        x = (x * 1103515245 + 12345) & 0xFFFFFFFF
        out[i] = x >> 16 & 0xFF
    return bytes(out)


def make(out):
    # DOS 2.0S with files of the edge sizes.
    w = Dos2Writer(128, 720, 'dos2')
    for i, n in enumerate([0, 1, 125, 126, 250, 3000]):
        w.add_file('FILE%d.DAT' % i, pseudo(i + 1, n))
    w.finish(os.path.join(out, 'dos20s.atr'))

    # DOS 2.5 whose second file reaches past sector 719 (flags $03).
    w = Dos2Writer(128, 1040, 'dos25')
    w.add_file('LOW.BIN', pseudo(7, 700 * 125 - 2000))
    w.add_file('HIGH.BIN', pseudo(8, 9000))
    w.finish(os.path.join(out, 'dos25.atr'))

    # MyDOS, 1,440 sectors of 256 bytes (16-bit links), a subdirectory with a nested one.
    w = Dos2Writer(256, 1440, 'mydos')
    w.add_file('TOP.TXT', pseudo(9, 600))
    sub = w.add_dir('SUB')
    w.add_file('INNER.BIN', pseudo(10, 260000), sub)
    deeper = w.add_dir('DEEP', sub)
    w.add_file('LEAF', pseudo(11, 253), deeper)
    w.finish(os.path.join(out, 'mydos1440.atr'))

    # SpartaDOS X of 128 and 256 bytes with nested folders and dates.
    for size in (128, 256):
        w = SdxWriter(size, 720 if size == 128 else 1440)
        w.finish(os.path.join(out, 'sdx%d.atr' % size), [
            ('README.TXT', pseudo(12, 1000), (31, 12, 49, 23, 59, 58)),
            ('EMPTY', b''),
            ('FOLDER', [('A.BIN', pseudo(13, 20000)), ('INNER', [('B', pseudo(14, 129))])]),
            ('OLD.DAT', pseudo(15, 5), (1, 1, 50, 0, 0, 1)),
        ])

    # Validation fixtures: each flips one fact of a clean DOS 2.0S or SpartaDOS volume.
    def dos2_base():
        w = Dos2Writer(128, 720, 'dos2')
        i, secs = w.add_file('A.DAT', pseudo(20, 400))
        w.add_file('B.DAT', pseudo(21, 300))
        return w, secs

    w, secs = dos2_base()
    w.finish(os.path.join(out, 'v_clean.atr'))
    w, secs = dos2_base()
    w.set_free(secs[1], True)  # a used sector marked free
    w.finish(os.path.join(out, 'v_usedfree.atr'))
    w, secs = dos2_base()
    w.set_free(600, False)  # a lost sector
    w.finish(os.path.join(out, 'v_lost.atr'))
    w, secs = dos2_base()
    w.sec[secs[2] - 1][125] = (0 << 2) | (secs[0] >> 8)  # the last sector links back to the first
    w.sec[secs[2] - 1][126] = secs[0] & 0xFF
    w.finish(os.path.join(out, 'v_loop.atr'))
    w, secs = dos2_base()
    w.sec[secs[1] - 1][125] = (5 << 2) | (w.sec[secs[1] - 1][125] & 3)  # wrong file number
    w.finish(os.path.join(out, 'v_filenum.atr'))
    w, secs = dos2_base()
    w.dirs[361][0][0] = 0x43  # open for writing
    w.finish(os.path.join(out, 'v_openwrite.atr'))
    w, secs = dos2_base()
    w.finish(os.path.join(out, 'v_freecount.atr'))
    size, sectors = read_atr(os.path.join(out, 'v_freecount.atr'))
    sectors[359][3] += 1  # free count off by one
    write_atr(os.path.join(out, 'v_freecount.atr'), size, sectors)

    items = [('X.BIN', pseudo(22, 700)), ('Y.BIN', pseudo(23, 100))]
    SdxWriter(128, 720).finish(os.path.join(out, 'vs_clean.atr'), items)
    SdxWriter(128, 720).finish(os.path.join(out, 'vs_0810.atr'), items)
    size, sectors = read_atr(os.path.join(out, 'vs_0810.atr'))
    sdx = Sdx(size, sectors)
    root = sdx.h[9] | sdx.h[10] << 8
    rootdata = sdx.sector(root)[4] | sdx.sector(root)[5] << 8
    sectors[rootdata - 1][23] |= 0x10  # in use and deleted at once
    write_atr(os.path.join(out, 'vs_0810.atr'), size, sectors)
    SdxWriter(128, 720).finish(os.path.join(out, 'vs_freecount.atr'), items)
    size, sectors = read_atr(os.path.join(out, 'vs_freecount.atr'))
    sectors[0][13] += 1  # header free count one above the bitmap
    write_atr(os.path.join(out, 'vs_freecount.atr'), size, sectors)
    SdxWriter(128, 720).finish(os.path.join(out, 'vs_lost.atr'), items)
    size, sectors = read_atr(os.path.join(out, 'vs_lost.atr'))
    sectors[3][600 // 8] &= ~(0x80 >> (600 & 7)) & 0xFF  # a lost sector, free count to match
    sectors[0][13] -= 1
    write_atr(os.path.join(out, 'vs_lost.atr'), size, sectors)
    SdxWriter(128, 720).finish(os.path.join(out, 'vs_usedfree.atr'), items)
    size, sectors = read_atr(os.path.join(out, 'vs_usedfree.atr'))
    sectors[3][0] |= 0x80 >> 2  # sector 2 (a boot sector) marked free
    sectors[0][13] += 1
    write_atr(os.path.join(out, 'vs_usedfree.atr'), size, sectors)
    SdxWriter(128, 720).finish(os.path.join(out, 'vs_openwrite.atr'), items)
    size, sectors = read_atr(os.path.join(out, 'vs_openwrite.atr'))
    sectors[rootdata - 1][23] |= 0x80
    write_atr(os.path.join(out, 'vs_openwrite.atr'), size, sectors)

    for name in sorted(os.listdir(out)):
        if name.endswith('.atr') and not name.startswith('v'):
            for line in read_image(os.path.join(out, name)):
                print(name, line)


def main():
    cmd = sys.argv[1]
    if cmd == 'read':
        print('\n'.join(read_image(sys.argv[2])))
    elif cmd == 'make':
        make(sys.argv[2])
    elif cmd == 'zip':
        with zipfile.ZipFile(sys.argv[2], 'w', zipfile.ZIP_DEFLATED) as z:
            z.write(sys.argv[4], sys.argv[3])
    else:
        raise SystemExit('unknown command')


if __name__ == '__main__':
    main()

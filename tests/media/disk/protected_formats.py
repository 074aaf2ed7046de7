#!/usr/bin/env python3
"""Independent readers and fixture writers of the DCM, ATX and PRO disk image formats, written
from their public descriptions (the published DCM notes, the ATX file format description, the
PRO record layout).

  dcm-decode IN OUT      decodes a DCM into a raw dump: every sector at its full size (the
                         first three at 128 bytes), missing ones zero; prints "count size"
  dcm-fixture OUT RAW    writes a hand-made DCM using every record type and the raw dump it
                         must decode to
  atx-fixtures DIR       writes the ATX fixtures and prints one manifest line per sector copy
  fuzz-seeds DIR         writes small DCM, ATX and PRO seeds for the disk image fuzzer
  partition-seeds DIR    writes block devices with APT tables for the partition fuzzer
                         (4 bytes of sector count, then the first sectors)
  atx-dump IN            lists every track record of an ATX: "track side mfm long" and one
                         line per entry "number status position size sha256-of-data"
"""
import hashlib
import os
import struct
import sys


# ---------------------------------------------------------------------------------- DCM

def dcm_decode(data):
    pos = 0
    sectors = {}
    work = bytearray(256)
    count, size = 0, 128
    while True:
        archive, info, first = data[pos], data[pos + 1], struct.unpack_from('<H', data, pos + 2)[0]
        pos += 4
        assert archive in (0xF9, 0xFA), 'archive type'
        dens = info & 0x60
        if dens == 0x00:
            count, size = 720, 128
        elif dens == 0x20:
            count, size = 720, 256
        elif dens == 0x40:
            count, size = 1040, 128
        else:
            size = 128
        sec = first
        while True:
            t = data[pos]
            pos += 1
            kind = t & 0x7F
            if kind == 0x45:
                break
            if kind == 0x41:
                n = data[pos]
                chunk = data[pos + 1:pos + 2 + n]
                pos += n + 2
                work[0:n + 1] = bytes(reversed(chunk))
            elif kind == 0x42:
                work[0:124] = bytes([data[pos]]) * 124
                work[124:128] = data[pos + 1:pos + 5]
                pos += 5
            elif kind == 0x43:
                end = data[pos]
                pos += 1
                work[0:end] = data[pos:pos + end]
                pos += end
                cur = end
                fill = True
                while cur < size:
                    end = data[pos] or 256
                    pos += 1
                    assert cur <= end <= size, 'run end'
                    if fill:
                        work[cur:end] = bytes([data[pos]]) * (end - cur)
                        pos += 1
                    else:
                        work[cur:end] = data[pos:pos + end - cur]
                        pos += end - cur
                    cur = end
                    fill = not fill
            elif kind == 0x44:
                n = data[pos]
                work[n:size] = data[pos + 1:pos + 1 + size - n]
                pos += 1 + size - n
            elif kind == 0x46:
                pass
            elif kind == 0x47:
                work[0:size] = data[pos:pos + size]
                pos += size
            else:
                raise ValueError('record type %02x' % t)
            sectors[sec] = bytes(work[0:128 if sec <= 3 else size])
            if t & 0x80:
                sec += 1
            else:
                sec = struct.unpack_from('<H', data, pos)[0]
                pos += 2
        if info & 0x80:
            break
    count = max([count] + list(sectors))
    out = bytearray()
    for s in range(1, count + 1):
        n = 128 if s <= 3 else size
        out += sectors.get(s, bytes(n)).ljust(n, b'\0')
    return count, size, bytes(out)


def dcm_fixture():
    """A single-density DCM of two passes using every record type, and its expected dump."""
    raw = {s: bytes(128) for s in range(1, 721)}
    recs = bytearray()
    # Pass 1: G for sector 1, A (head changed) for 2, B for 3, then jump to 10: C.
    s1 = bytes((i * 5 + 3) & 0xFF for i in range(128))
    recs += b'\xC7' + s1                          # G, next is 2
    raw[1] = s1
    s2 = bytearray(s1)
    s2[0:4] = b'\x11\x22\x33\x44'
    recs += b'\xC1' + bytes([3]) + bytes(reversed(s2[0:4]))   # A n=3, stored last byte first
    raw[2] = bytes(s2)
    s3 = bytes([0x5A]) * 124 + b'\x01\x02\x03\x04'
    recs += b'\x42' + b'\x5A\x01\x02\x03\x04' + struct.pack('<H', 10)   # B, next is 10
    raw[3] = s3
    # C: literal 3 bytes, fill to 100 with 0xEE, literal to 110, fill to 128 with 0.
    s10 = bytearray(128)
    s10[0:3] = b'\x07\x08\x09'
    s10[3:100] = b'\xEE' * 97
    s10[100:110] = bytes(range(200, 210))
    recs += b'\xC3' + bytes([3]) + b'\x07\x08\x09' + bytes([100, 0xEE]) + bytes([110]) + bytes(range(200, 210)) \
        + bytes([128, 0])
    raw[10] = bytes(s10)
    # D: tail from 120 changed; then F repeats for 12; E ends the pass.
    s11 = bytearray(s10)
    s11[120:128] = b'ABCDEFGH'
    recs += b'\xC4' + bytes([120]) + b'ABCDEFGH'
    raw[11] = bytes(s11)
    recs += b'\x46' + struct.pack('<H', 700)       # F for 12, next is 700
    raw[12] = bytes(s11)
    recs += b'\xC6'                                # F for 700 (the working sector carries on)
    raw[700] = bytes(s11)
    pass1 = bytes([0xFA, 0x00]) + struct.pack('<H', 1) + bytes(recs) + b'\x45'
    # Pass 2 (last): density 0x60 keeps the count; a G record for 720.
    s720 = bytes((i ^ 0xA5) for i in range(128))
    pass2 = bytes([0xF9, 0xE0]) + struct.pack('<H', 720) + b'\xC7' + s720 + b'\x45'
    raw[720] = s720
    return pass1 + pass2, b''.join(raw[s] for s in range(1, 721))


# ---------------------------------------------------------------------------------- ATX

TURN = 26042


class Track:
    def __init__(self, track, side=0, mfm=False, code=0, full_long=False):
        self.track, self.side, self.mfm, self.code, self.full_long = track, side, mfm, code, full_long
        self.entries = []   # (number, status, position, data or None)
        self.extras = []    # (type, index, value)

    def add(self, number, status, position, data):
        self.entries.append((number, status, position, data))
        return len(self.entries) - 1

    def encode(self):
        n = len(self.entries)
        data_start = 32 + 8 + 8 * n + 8
        blob = bytearray()
        offsets = []
        for number, status, position, data in self.entries:
            offsets.append(data_start + len(blob))
            if data is not None:
                blob += data
        lst = struct.pack('<IBBH', 8 + 8 * n, 1, 0, 0)
        for (number, status, position, data), off in zip(self.entries, offsets):
            lst += struct.pack('<BBHI', number, status, position, off)
        body = lst + struct.pack('<IBBH', 8 + len(blob), 0, 0, 0) + blob
        for t, i, v in self.extras:
            body += struct.pack('<IBBH', 8, t, i, v)
        body += bytes(8)
        flags = (2 if self.mfm else 0) | (4 if self.full_long else 0)
        hdr = struct.pack('<IHHBBHHBBII8x', 32 + len(body), 0, 0, self.track, self.side, n, 0, self.code, 0, flags, 32)
        return hdr + body


def atx_file(tracks, trailer=b''):
    body = b''.join(t.encode() for t in tracks) + trailer
    hdr = struct.pack('<4sHHHHIHB9xII12x', b'AT8X', 1, 1, 0, 0, 0, 0, 0, 48, 48 + len(body))
    return hdr + body


def sector_bytes(track, number, n, salt=0):
    return bytes(((track * 31 + number * 7 + i * 3 + salt) & 0xFF) for i in range(n))


def atx_fixtures(folder):
    manifest = []

    def emit(name, tracks, trailer=b''):
        with open(os.path.join(folder, name), 'wb') as f:
            f.write(atx_file(tracks, trailer))

    def note(name, track, side, number, status, position, data):
        sha = hashlib.sha256(data).hexdigest() if data is not None else '-'
        manifest.append('%s %d %d %d %d %d %s' % (name, track, side, number, status, position, sha))

    # An 18-sector FM disk of 40 tracks: sector 3 of track 1 has a phantom, sector 5 a weak
    # chunk, sector 7 is missing, sector 9 is listed twice with a CRC error on one copy.
    tracks = []
    for t in range(40):
        tr = Track(t)
        for s in range(1, 19):
            if t == 1 and s == 7:
                tr.add(s, 0x10, 1000 + s * 1400, None)
                note('protected.atx', t, 0, s, 0x10, 1000 + s * 1400, None)
                continue
            status = 0
            if t == 1 and s == 5:
                status = 0x40
            data = sector_bytes(t, s, 128)
            i = tr.add(s, status, (s * 1447) % TURN, data)
            note('protected.atx', t, 0, s, status, (s * 1447) % TURN, data)
            if t == 1 and s == 5:
                tr.extras.append((0x10, i, 100))
            if t == 1 and s in (3, 9):
                d2 = sector_bytes(t, s, 128, 99)
                st = 0x08 if s == 9 else 0
                tr.add(s, st, (s * 1447 + 13000) % TURN, d2)
                note('protected.atx', t, 0, s, st, (s * 1447 + 13000) % TURN, d2)
        tracks.append(tr)
    emit('protected.atx', tracks)

    # A long sector: 256 stored bytes of a 512-byte sector on an FM track of 128-byte sectors.
    tr = Track(0, full_long=True)
    for s in range(1, 19):
        status = 0x04 if s == 4 else 0
        data = sector_bytes(0, s, 256 if s == 4 else 128)
        i = tr.add(s, status, s * 1400, data)
        if s == 4:
            tr.extras.append((0x11, i, 2))
    emit('long.atx', [tr])

    # Two sides of 42 tracks.
    tracks = []
    for t in range(42):
        for side in (0, 1):
            tr = Track(t, side)
            for s in range(1, 19):
                tr.add(s, 0, s * 1400, sector_bytes(t + 50 * side, s, 128))
            tracks.append(tr)
    emit('twosided.atx', tracks)

    # Sector numbers 0 and 19 are dropped; track 0 listed twice is refused.
    tr = Track(0)
    for s in (0, 1, 19):
        tr.add(s, 0, s * 100, sector_bytes(0, s, 128))
    emit('dropped.atx', [tr])
    emit('duplicate.atx', [Track(0), Track(0)])
    print('\n'.join(manifest))


def atx_dump(path):
    data = open(path, 'rb').read()
    pos = struct.unpack_from('<I', data, 28)[0]
    end = struct.unpack_from('<I', data, 32)[0]
    assert end == len(data), 'end offset %d of %d' % (end, len(data))
    while pos < len(data):
        size, rtype = struct.unpack_from('<IH', data, pos)
        track, side, count = data[pos + 8], data[pos + 9], struct.unpack_from('<H', data, pos + 10)[0]
        code, flags, first = data[pos + 14], struct.unpack_from('<I', data, pos + 16)[0], \
            struct.unpack_from('<I', data, pos + 20)[0]
        rec = data[pos:pos + size]
        c = first
        entries, extras = [], []
        while True:
            csize, ctype, cidx, cval = struct.unpack_from('<IBBH', rec, c)
            if csize == 0:
                break
            if ctype == 1:
                for i in range(count):
                    entries.append(struct.unpack_from('<BBHI', rec, c + 8 + 8 * i))
            elif ctype in (0x10, 0x11):
                extras.append((ctype, cidx, cval))
            c += csize
        print('track %d %d %d %d %d' % (track, side, flags & 2 and 1, flags & 4 and 1, code))
        for i, (number, status, position, off) in enumerate(entries):
            d = rec[off:off + (128 << code if not status & 0x10 else 0)]
            print('%d %d %d %s' % (number, status, position, hashlib.sha256(d).hexdigest() if d else '-'))
        for t, i, v in extras:
            print('extra %d %d %d' % (t, i, v))
        pos += size


def pro_file(version, records, sectors):
    out = bytearray(struct.pack('>H', len(records)) + b'P' + version + bytes(2) + struct.pack('>H', sectors) + bytes(8))
    for status, count, entries, fill in records:
        rec = bytearray([0x18, status, 0xE0, 0, 0, count]) + bytes(6)
        rec[6:6 + len(entries)] = bytes(entries)
        out += rec + bytes([fill]) * 128
    return bytes(out)


def fuzz_seeds(folder):
    os.makedirs(folder, exist_ok=True)
    dcm, _ = dcm_fixture()
    open(os.path.join(folder, 'f.dcm'), 'wb').write(dcm)
    tr = Track(0)
    for s in range(1, 19):
        i = tr.add(s, 0x40 if s == 2 else (0x04 if s == 3 else 0), s * 1400, sector_bytes(0, s, 256 if s == 3 else 128))
        if s == 2:
            tr.extras.append((0x10, i, 10))
        if s == 3:
            tr.extras.append((0x11, i, 2))
    tr.add(5, 0x10, 9000, None)
    tr.full_long = True
    open(os.path.join(folder, 'small.atx'), 'wb').write(atx_file([tr]))
    recs = [(0xFF, 0, [0], s) for s in range(8)]
    recs[1] = (0xFF, 1, [0, 1], 1)
    recs.append((0xF7, 0, [], 0x55))
    open(os.path.join(folder, 'p3.pro'), 'wb').write(pro_file(b'3', recs, 8))
    recs[1] = (0xFF, 1, [0, 0, 1], 1)
    open(os.path.join(folder, 'p2.pro'), 'wb').write(pro_file(b'2', recs, 0))


def partition_seeds(folder):
    os.makedirs(folder, exist_ok=True)

    def table(entries, nxt=0, prev=0):
        s = bytearray(512)
        s[0:16] = struct.pack('<B3sBBBBII', 0, b'APT', 0, len(entries) + 1, 0, 0, nxt, prev)
        for i, (flags, start, length, pid) in enumerate(entries, 1):
            s[16 * i:16 * i + 13] = struct.pack('<BBIIHB', flags, 0, start, length, pid, 0)
        return bytes(s)

    plain = table([(0x01, 16, 40, 1), (0x02 | 0x08, 56, 20, 2), (0x03, 76, 8, 3)])
    open(os.path.join(folder, 'apt0'), 'wb').write(struct.pack('<I', 200) + plain)
    mbr = bytearray(512)
    mbr[446 + 4] = 0x7F
    mbr[446 + 8:446 + 12] = struct.pack('<I', 1)
    mbr[510:512] = b'\x55\xAA'
    open(os.path.join(folder, 'mbr'), 'wb').write(struct.pack('<I', 200) + bytes(mbr) + plain)
    first = table([(0x03, 16, 8, 1)], nxt=2)
    second = table([(0x01 | 0x0C, 30, 8, 2)], prev=0)
    open(os.path.join(folder, 'chain'), 'wb').write(struct.pack('<I', 64) + first + bytes(512) + second)


def main():
    cmd = sys.argv[1]
    if cmd == 'dcm-decode':
        count, size, raw = dcm_decode(open(sys.argv[2], 'rb').read())
        open(sys.argv[3], 'wb').write(raw)
        print(count, size)
    elif cmd == 'dcm-fixture':
        dcm, raw = dcm_fixture()
        open(sys.argv[2], 'wb').write(dcm)
        open(sys.argv[3], 'wb').write(raw)
    elif cmd == 'atx-fixtures':
        atx_fixtures(sys.argv[2])
    elif cmd == 'fuzz-seeds':
        fuzz_seeds(sys.argv[2])
    elif cmd == 'partition-seeds':
        partition_seeds(sys.argv[2])
    elif cmd == 'atx-dump':
        atx_dump(sys.argv[2])
    else:
        sys.exit('unknown command')


if __name__ == '__main__':
    main()

#!/usr/bin/env python3
"""Writes one file of each kind the machine loads, and gzip and zip wrappers around some.

usage: machine_media_files.py DIR

Layouts from the published formats: ATR (16-byte header: $96 $02, size in 16-byte paragraphs,
sector size, high paragraphs), XFD (sectors alone), CAR ("CART", mapper and checksum as 32-bit
big-endian, four zero bytes, the ROM), raw ROMs, DOS executables ($FF $FF, then segments of
start, end and data; a segment writing $02E2-$02E3 sets the init vector), tokenised BASIC (by
its name), CAS ("FUJI", "baud" and "data" chunks of id, 16-bit length and 16-bit aux), SAP
("SAP" header lines, then the binary part), gzip and zip with Python's modules.
"""
import gzip
import io
import struct
import sys
import zipfile


def atr(sectors=720, size=128):
    data = bytes(((n * 7 + j) & 0xFF) for n in range(sectors) for j in range(size))
    paragraphs = len(data) // 16
    return struct.pack('<BBHHB9x', 0x96, 0x02, paragraphs & 0xFFFF, size, paragraphs >> 16) + data


def rom(length, seed):
    return bytes(((i * 31) + seed * 17 + 1) & 0xFF for i in range(length))


def car(mapper, data):
    return b'CART' + struct.pack('>II', mapper, sum(data) & 0xFFFFFFFF) + bytes(4) + data


def xex(segments):
    out = b'\xff\xff'
    for start, data in segments:
        out += struct.pack('<HH', start, start + len(data) - 1) + data
    return out


def cas():
    record = bytes([0x55, 0x55, 0xFC]) + bytes(range(128))
    record += bytes([sum(record) % 255])
    chunk = lambda cid, data, aux: cid + struct.pack('<HH', len(data), aux) + data
    return chunk(b'FUJI', b'', 0) + chunk(b'baud', b'', 600) + chunk(b'data', record, 250)


def sap():
    header = b'SAP\r\nAUTHOR "Nobody"\r\nNAME "Test"\r\nTYPE B\r\nINIT 2000\r\nPLAYER 2003\r\n'
    return header + xex([(0x2000, bytes([0x60, 0xEA, 0xEA, 0x60]))])


def gz(data, name):
    out = io.BytesIO()
    with gzip.GzipFile(filename=name, mode='wb', fileobj=out, mtime=0) as f:
        f.write(data)
    return out.getvalue()


def zipped(members):
    out = io.BytesIO()
    with zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED) as z:
        for name, data in members:
            z.writestr(name, data)
    return out.getvalue()


def main():
    out = sys.argv[1]
    program = xex([(0x2000, bytes([0xA9, 0x00, 0x60])), (0x02E0, bytes([0x00, 0x20]))])
    over_basic = xex([(0xA000, bytes(16)), (0x02E0, bytes([0x00, 0xA0]))])
    # The BASIC window written only after the first init call: no conflict.
    late_basic = xex([(0x2000, bytes([0x60])), (0x02E2, bytes([0x00, 0x20])), (0xA000, bytes(16))])
    files = {
        'disk.atr': atr(),
        'disk.xfd': bytes(((n * 3 + j) & 0xFF) for n in range(720) for j in range(128)),
        'game.car': car(1, rom(8192, 1)),
        'game5200.car': car(4, rom(32768, 2)),
        'raw8.rom': rom(8192, 3),
        'raw16.rom': rom(16384, 4),
        'prog.xex': program,
        'overbasic.xex': over_basic,
        'latebasic.xex': late_basic,
        'prog.bas': bytes([0, 0, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01]),
        'tape.cas': cas(),
        'music.sap': sap(),
        'disk.atr.gz': gz(atr(), 'disk.atr'),
        'bundle.zip': zipped([('readme.txt', b'hello'), ('inner.xex', program)]),
        'nested.zip': zipped([('disk.atz', gz(atr(), ''))]),
        'unknown.dat': b'nothing to see here',
    }
    for name, data in files.items():
        with open(f'{out}/{name}', 'wb') as f:
            f.write(data)


if __name__ == '__main__':
    main()

"""Reads an ATR or XFD disk image as the public format description lays it out, and prints its
geometry and the SHA-256 of every sector, for the media tests to compare with what they saved.

ATR: 16-byte header; bytes 0-1 are 0x96 0x02, bytes 2-3 and 6 the data length in 16-byte
paragraphs, bytes 4-5 the sector size. Sectors follow in order; in images of 256-byte sectors
the first three take 128 bytes each. XFD: sectors back to back, 256 bytes when the file is a
multiple of 256 of at least 720 sectors, else 128.

Usage: atr_reader.py FILE. Output: "ATR|XFD size count", then one hex digest per sector (of
its 128 bytes for boot sectors of ATR images, of the whole sector otherwise).
"""
import hashlib
import struct
import sys


def read_atr(data):
    magic, paragraphs_low, size, paragraphs_high = struct.unpack('<HHHB', data[:7])
    if magic != 0x0296:
        raise SystemExit('not an ATR image')
    length = (paragraphs_high << 16 | paragraphs_low) * 16
    body = data[16:]
    if len(body) != length:
        raise SystemExit('header says %d data bytes, file has %d' % (length, len(body)))
    sectors = []
    pos = 0
    while pos < len(body):
        n = 128 if (size <= 256 and len(sectors) < 3) else size
        sectors.append(body[pos:pos + n])
        pos += n
    if pos != len(body):
        raise SystemExit('partial sector at the end')
    return 'ATR', size, sectors


def read_xfd(data):
    size = 256 if len(data) % 256 == 0 and len(data) >= 720 * 256 else 128
    return 'XFD', size, [data[i:i + size] for i in range(0, len(data) - size + 1, size)]


def main():
    with open(sys.argv[1], 'rb') as f:
        data = f.read()
    kind, size, sectors = read_atr(data) if data[:2] == b'\x96\x02' else read_xfd(data)
    print(kind, size, len(sectors))
    for s in sectors:
        print(hashlib.sha256(s).hexdigest())


if __name__ == '__main__':
    main()

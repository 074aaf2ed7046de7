"""Writes the disk image fixtures of the media tests, byte by byte from the published layouts.

ATR: a 16-byte header (0x96 0x02, the data length in 16-byte paragraphs as a 24-bit number in
bytes 2-3 and 6, the sector size in bytes 4-5, nine zeros), then the sectors; the first three
sectors of a double-density image take 128 bytes each. XFD: the sectors back to back, no
header.

Usage: disk_fixtures.py DIR. Writes the files into DIR and prints one line per file:
name, length, CRC-32 (hex) and SHA-256 (hex) of the whole file.
"""
import hashlib
import os
import struct
import sys
import zlib


def pattern(sector, length):
    """The contents of a 1-based sector: never all zero."""
    return bytes(((sector * 7 + j * 13 + 1 + (sector >> 8) * 3) & 0xFF) for j in range(length))


def atr_header(data_length, sector_size, paragraphs=None):
    if paragraphs is None:
        paragraphs = data_length // 16
    return struct.pack('<BBHHB9x', 0x96, 0x02, paragraphs & 0xFFFF, sector_size,
                       (paragraphs >> 16) & 0xFF)


def packed(count, size):
    """Boot sectors at 128 bytes, the rest at the sector size."""
    return b''.join(pattern(n, 128 if n <= 3 else size) for n in range(1, count + 1))


def unpacked(count, size):
    """Every sector at the full size; boot sectors hold 128 bytes and 128 zeros."""
    return b''.join(pattern(n, 128) + bytes(size - 128) if n <= 3 else pattern(n, size)
                    for n in range(1, count + 1))


def shifted(count, size):
    """Boot sectors at 128-byte steps at the start, the rest of the first 768 bytes zero."""
    head = pattern(1, 128) + pattern(2, 128) + pattern(3, 128) + bytes(3 * size - 384)
    return head + b''.join(pattern(n, size) for n in range(4, count + 1))


def main():
    out = sys.argv[1]
    files = {}

    files['sd720.atr'] = atr_header(720 * 128, 128) + packed(720, 128)
    files['ed1040.atr'] = atr_header(1040 * 128, 128) + packed(1040, 128)
    data = packed(720, 256)
    files['dd720_packed.atr'] = atr_header(len(data), 256) + data
    data = unpacked(720, 256)
    files['dd720_unpacked.atr'] = atr_header(len(data), 256) + data
    data = shifted(720, 256)
    files['dd720_shifted.atr'] = atr_header(len(data), 256) + data
    # Too short for the shifted test to see the third sector's second half: not shifted.
    data = shifted(3, 256)[:512]
    files['dd2_shortshifted.atr'] = atr_header(len(data), 256) + data
    files['hd1440.atr'] = atr_header(1440 * 512, 512) + b''.join(pattern(n, 512) for n in range(1, 1441))
    files['size0.atr'] = atr_header(720 * 128, 0) + packed(720, 128)
    files['size8193.atr'] = atr_header(8193, 8193) + pattern(1, 8193)
    files['size8192.atr'] = atr_header(8192 * 2, 8192) + pattern(1, 8192) + pattern(2, 8192)
    data = packed(720, 128)[:-50]
    files['partial.atr'] = atr_header(len(data), 128) + data
    files['empty.atr'] = atr_header(0, 128)
    files['short.atr'] = bytes([0x96, 0x02, 0, 0, 0x80])

    files['sd720.xfd'] = b''.join(pattern(n, 128) for n in range(1, 721))
    files['ed1040.xfd'] = b''.join(pattern(n, 128) for n in range(1, 1041))
    files['dd720.xfd'] = b''.join(pattern(n, 256) for n in range(1, 721))
    # Headerless by content: 720 × 128 with no known header; one more byte is nothing.
    files['sd720.dsk'] = files['sd720.xfd']
    files['sd720_plus1.dsk'] = files['sd720.xfd'] + b'\x01'
    # Named .xfd, taken as XFD by name; the partial sector is dropped.
    files['plus1.xfd'] = files['sd720.xfd'] + b'\x01'

    for name, content in sorted(files.items()):
        with open(os.path.join(out, name), 'wb') as f:
            f.write(content)
        print(name, len(content), '%08x' % (zlib.crc32(content) & 0xFFFFFFFF),
              hashlib.sha256(content).hexdigest())

    # Large files, sparse: only the header is written. Disks of up to 0x2000110 bytes load, with
    # their SHA-256; larger ones are refused before anything is read.
    for name, length in (('sha_limit.atr', 0x2000110), ('sha_over.atr', 0x2000190),
                         ('huge.atr', 0x10000011)):
        header = atr_header(length - 16, 128)
        with open(os.path.join(out, name), 'wb') as f:
            f.write(header)
            f.truncate(length)
        if length <= 0x2000190:
            content = header + bytes(length - 16)
            print(name, length, '%08x' % (zlib.crc32(content) & 0xFFFFFFFF), hashlib.sha256(content).hexdigest())


if __name__ == '__main__':
    main()

"""Splits a DOS 2 binary load file into its segments, as the DOS 2 manual describes the format:
the file starts with the word $FFFF; then segments follow, each a start address and an end
address (little-endian words, end included) and the bytes between; any segment may be
preceded by another $FFFF word.

Usage: xex_split.py FILE. Prints "offset start length" for each segment (offset: where its
start address is), then "ok", or "fail" when the file is cut short or has a segment that ends
before it starts.
"""
import struct
import sys


def split(data):
    segments = []
    if data[:2] != b'\xff\xff':
        return segments, False
    pos = 2
    while pos < len(data):
        if len(data) - pos < 2:
            return segments, False
        if data[pos:pos + 2] == b'\xff\xff':
            pos += 2
            continue
        if len(data) - pos < 4:
            return segments, False
        start, end = struct.unpack_from('<HH', data, pos)
        if end < start:
            return segments, False
        length = end - start + 1
        if len(data) - pos - 4 < length:
            return segments, False
        segments.append((pos, start, length))
        pos += 4 + length
    return segments, True


def main():
    with open(sys.argv[1], 'rb') as f:
        segments, ok = split(f.read())
    for offset, start, length in segments:
        print(offset, start, length)
    print('ok' if ok else 'fail')


if __name__ == '__main__':
    main()

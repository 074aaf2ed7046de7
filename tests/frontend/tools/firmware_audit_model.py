#!/usr/bin/env python3
"""Matches image files against the table of known dumps by (size, CRC-32).

usage: firmware_audit_model.py TABLE FILES

TABLE holds "size crc32" lines (hex CRC) in table order; FILES one image path a line. Prints one
line per image: the index of the first table record with the image's size and CRC-32, or -1
(also for a missing file and for a size outside the ones the identification takes).
"""
import sys
import zlib

SIZES = {1024, 2048, 4096, 6144, 8192, 10240, 16384, 32768, 65536}


def main():
    table = {}
    with open(sys.argv[1]) as f:
        for index, line in enumerate(f):
            size, crc = line.split()
            table.setdefault((int(size), int(crc, 16)), index)
    with open(sys.argv[2]) as f:
        for path in f.read().splitlines():
            try:
                data = open(path, 'rb').read()
            except OSError:
                print(-1)
                continue
            if len(data) not in SIZES:
                print(-1)
                continue
            print(table.get((len(data), zlib.crc32(data)), -1))


if __name__ == '__main__':
    main()

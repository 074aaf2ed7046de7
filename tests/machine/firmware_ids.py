#!/usr/bin/env python3
"""Checks registered firmware ids against their paths.

usage: firmware_ids.py DUMP

DUMP holds one "KEYNAME<TAB>PATH" line per registered image (the registry's key name under
Firmware\\Available and the stored "Path" value, UTF-8). The id is 64-bit FNV-1a over the path's
characters as 32-bit units, each lower-cased the way the C library does in the "C" locale (A-Z
only), with bit 63 set; the key name is that id as 16 upper-case hexadecimal digits.
"""
import sys

FNV_OFFSET = 0xCBF29CE484222325
FNV_PRIME = 0x100000001B3


def firmware_id(path: str) -> int:
    h = FNV_OFFSET
    for ch in path:
        c = ord(ch)
        if ord('A') <= c <= ord('Z'):
            c += 32
        h ^= c
        h = (h * FNV_PRIME) & 0xFFFFFFFFFFFFFFFF
    return h | (1 << 63)


def main():
    bad = 0
    count = 0
    with open(sys.argv[1], encoding='utf-8') as f:
        for line in f:
            key, path = line.rstrip('\n').split('\t')
            count += 1
            want = '%016X' % firmware_id(path)
            if key != want:
                print(f'{path!r}: key {key}, expected {want}')
                bad += 1
    print(f'{count} ids checked')
    sys.exit(1 if bad or not count else 0)


if __name__ == '__main__':
    main()

#!/usr/bin/env python3
"""Reference model of the kernel ROM fingerprints: the CRC-32 of zlib and the Fletcher-32
checksum over kernel segments, each given as offset:length in an image file, in order.

    kernel_checksum_model.py IMAGE OFFSET:LENGTH ...

prints the CRC-32 and the checksum as two hex numbers.
"""
import sys
import zlib


def fold(s):
    return (s & 0xFFFF) + (s >> 16)


def main():
    data = open(sys.argv[1], 'rb').read()
    segments = [tuple(int(v, 0) for v in arg.split(':')) for arg in sys.argv[2:]]
    crc = 0
    s1 = s2 = 0
    for offset, length in segments:
        seg = data[offset:offset + length]
        crc = zlib.crc32(seg, crc)
        words = [seg[i] | seg[i + 1] << 8 for i in range(0, len(seg), 2)]
        for i, w in enumerate(words, 1):
            s1 += w
            s2 += s1
            if i % 359 == 0 or i == len(words):
                s1, s2 = fold(s1), fold(s2)
    s1, s2 = fold(s1), fold(s2)
    print('%08x %08x' % (crc, ((s2 & 0xFFFF) << 16) | s1))


main()

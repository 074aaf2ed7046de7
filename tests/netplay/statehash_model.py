#!/usr/bin/python3
"""Independent model of the online-play state hash.

Reads the dump a test writes, in the order the hash takes the machine:
    9 bytes   PC lo, PC hi, instruction PC lo, instruction PC hi, A, X, Y, S, P
    65536     main RAM $0000-$FFFF
    4         the scheduler tick's low 32 bits, low byte first
    4         POKEY fingerprint, 4 ANTIC fingerprint, 15 x 4 disk drive D1-D15 fingerprints
and prints the 32-bit FNV-1a of it in decimal (0 given as 1).
"""
import struct
import sys

data = open(sys.argv[1], "rb").read()
assert len(data) == 9 + 65536 + 4 + 4 + 4 + 15 * 4, len(data)
h = 0x811C9DC5
for b in data:
    h = ((h ^ b) * 0x01000193) & 0xFFFFFFFF
print(h or 1)
# The breakdown: the CPU bytes and each 16 KB bank from a fresh basis.
def fnv(chunk):
    v = 0x811C9DC5
    for b in chunk:
        v = ((v ^ b) * 0x01000193) & 0xFFFFFFFF
    return v
print(fnv(data[:9]))
for bank in range(4):
    print(fnv(data[9 + 0x4000 * bank:9 + 0x4000 * (bank + 1)]))
print(struct.unpack_from("<I", data, 9 + 65536)[0])
